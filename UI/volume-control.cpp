/*
 * Draws a decibel meter and ties it to a volume slider and a mute box. A level goes from
 * ZIZVolumeLevel to setLevels, which stores it and raises the shown peaks; paintEvent later runs
 * the timed decay and passes a snapshot of each shown channel to the bar painters. levelLock
 * guards the levels, the channel count and the decibel limits. It is not recursive, so code
 * holding it must not call the locking getters, GetShown or StepBallistics. Volume runs both ways,
 * slider to fader and fader callback to slider, and blocked signals keep one from setting off the
 * other.
 */
#include "volume-control.hpp"

#include "ignore-scroll-widgets.hpp"
#include "slider-absoluteset-style.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

// Weak, so the meters alone keep the timer alive: it ends with the last one, and the next meter
// made starts a fresh one.
std::weak_ptr<VolumeMeterTimer> VolumeMeter::updateTimer;

/* ======================================================================== */
/* Meter                                                                    */
/* ======================================================================== */

VolumeMeter::VolumeMeter(QWidget *parent, ziz_volmeter_t *volmeter_, bool vertical_)
	: QWidget(parent), volmeter(volmeter_), vertical(vertical_)
{
	tickFont = QFont("Arial");
	tickFont.setPixelSize(7);
	audio_t *audio = ziz_get_audio();
	// Read once and kept; paintEvent uses it to pick the slot of a mono source. Without an audio
	// output it counts as stereo.
	outputChannels = audio ? int(audio_output_get_channels(audio)) : 2;

	{
		// The level arrays have no initial values, so they are filled before anything can read
		// them. The scope has to close before handleChannelCofigurationChange, which takes the
		// same lock and would otherwise deadlock.
		std::lock_guard<std::mutex> lock(levelLock);
		resetLevels();
	}
	handleChannelCofigurationChange();

	timerRef = updateTimer.lock();
	if (!timerRef) {
		timerRef = std::make_shared<VolumeMeterTimer>();
		// 34 ms gives about 29 repaints a second.
		timerRef->start(34);
		updateTimer = timerRef;
	}
	timerRef->AddVolControl(this);
}

VolumeMeter::~VolumeMeter()
{
	// The timer's list holds plain pointers, so the meter must leave it before its memory goes.
	timerRef->RemoveVolControl(this);
	delete tickCache;
}

void VolumeMeter::resetLevels()
{
	// Zero stands for "no level since the reset", which paintEvent treats as idle.
	levelTime = 0;
	for (int c = 0; c < kChannels; c++) {
		inMagnitude[c] = LevelFloor;
		inPeak[c] = LevelFloor;
		inInputPeak[c] = LevelFloor;
		shownMagnitude[c] = LevelFloor;
		shownPeak[c] = LevelFloor;
		shownPeakHold[c] = LevelFloor;
		shownInputPeakHold[c] = LevelFloor;
		peakHoldTime[c] = 0;
		inputPeakHoldTime[c] = 0;
	}
}

void VolumeMeter::handleChannelCofigurationChange()
{
	// The engine is asked before the lock is taken, so levelLock is not held during the call.
	const int channels = ziz_volmeter_get_nr_channels(volmeter);
	std::lock_guard<std::mutex> lock(levelLock);
	if (channels == shownChannels)
		return;
	shownChannels = channels;
	// Each channel takes a 3 pixel bar and a 1 pixel gap, and the rest is room for the tick strip.
	// Two horizontal channels need 4 * 2 + 8 = 16 pixels: bars down to row 7, then 9 rows of
	// ticks.
	if (vertical)
		setMinimumSize(4 * channels + 14, 130);
	else
		setMinimumSize(130, 4 * channels + 8);
	resetLevels();
}

void VolumeMeter::setLevels(const float magnitude[kChannels], const float peak[kChannels],
			    const float inputPeak[kChannels])
{
	const uint64_t ts = os_gettime_ns();
	{
		std::lock_guard<std::mutex> lock(levelLock);
		levelTime = ts;
		for (int c = 0; c < kChannels; c++) {
			inMagnitude[c] = magnitude[c];
			inPeak[c] = peak[c];
			inInputPeak[c] = inputPeak[c];
		}
	}
	/* Taken twice on purpose: a paint may run its own step in between. */
	std::lock_guard<std::mutex> lock(levelLock);
	// With zero seconds nothing decays: a louder peak shows at once, while falling peaks and the
	// magnitude average wait for the paint step, which knows the elapsed time.
	calculateBallistics(ts, 0.0);
}

/* A hold set later than `ts` (a paint and the audio thread race for the
 * lock) has not aged at all. */
static double SecondsSince(uint64_t ts, uint64_t then)
{
	// Both times are unsigned, so without the comparison a later `then` would wrap to a huge age
	// and end the hold at once.
	return ts > then ? double(ts - then) * 1e-9 : 0.0;
}

void VolumeMeter::calculateBallisticsForChannel(int c, uint64_t ts, qreal dt)
{
	// Peaks rise instantly and fall at a fixed rate, but not below the incoming level. At 11.76
	// dB/s and 0.034 s, a shown -10 dB over an incoming -30 dB drops by 0.4 to -10.4 dB.
	if (inPeak[c] >= shownPeak[c] || std::isnan(shownPeak[c])) {
		shownPeak[c] = inPeak[c];
	} else {
		const float decay = float(peakDecayRate * dt);
		const float v = shownPeak[c] - decay;
		shownPeak[c] = inPeak[c] > v ? inPeak[c] : (v > 0.0f ? 0.0f : v);
	}

	// An equal peak also restarts the hold. Once the hold runs out, the mark drops straight to the
	// current peak instead of decaying, and a new hold begins.
	if (inPeak[c] >= shownPeakHold[c] || !std::isfinite(shownPeakHold[c]) ||
	    SecondsSince(ts, peakHoldTime[c]) > peakHoldDuration) {
		shownPeakHold[c] = inPeak[c];
		peakHoldTime[c] = ts;
	}

	if (inInputPeak[c] >= shownInputPeakHold[c] || !std::isfinite(shownInputPeakHold[c]) ||
	    SecondsSince(ts, inputPeakHoldTime[c]) > inputPeakHoldDuration) {
		shownInputPeakHold[c] = inInputPeak[c];
		inputPeakHoldTime[c] = ts;
	}

	// A shown NaN or infinity could not be averaged back to a usable number, so the incoming value
	// replaces it.
	if (!std::isfinite(shownMagnitude[c])) {
		shownMagnitude[c] = inMagnitude[c];
	} else {
		// Moves the average by the share of the integration time that has passed. From -40 towards
		// -20 dB with 0.034 s of 0.3 s: 0.1133 * 20 * 0.99 = 2.24, giving -37.76 dB.
		const float attack =
			float((dt / magnitudeIntegrationTime) * double(inMagnitude[c] - shownMagnitude[c]) * 0.99);
		const float v = shownMagnitude[c] + attack;
		const float floor = float(minimumLevel);
		// Keeps the average between the scale's minimum and 0 dB; after a reset this lifts
		// LevelFloor to the minimum on the first step.
		shownMagnitude[c] = floor > v ? floor : (v > 0.0f ? 0.0f : v);
	}
}

void VolumeMeter::calculateBallistics(uint64_t ts, qreal dt)
{
	for (int c = 0; c < kChannels; c++)
		calculateBallisticsForChannel(c, ts, dt);
}

void VolumeMeter::StepBallistics(uint64_t ts, qreal seconds)
{
	std::lock_guard<std::mutex> lock(levelLock);
	calculateBallistics(ts, seconds);
}

VolumeMeter::Shown VolumeMeter::GetShown(int c) const
{
	std::lock_guard<std::mutex> lock(levelLock);
	return Shown{shownMagnitude[c], shownPeak[c], shownPeakHold[c], shownInputPeakHold[c]};
}

void VolumeMeter::setPeakMeterType(enum ziz_peak_meter_type type)
{
	// The engine call stays outside levelLock, which the audio thread waits for in setLevels. The
	// limits set below replace values written earlier through the properties.
	ziz_volmeter_set_peak_meter_type(volmeter, type);
	std::lock_guard<std::mutex> lock(levelLock);
	if (type == TRUE_PEAK_METER) {
		warningLevel = -13.0;
		errorLevel = -2.0;
	} else {
		warningLevel = -20.0;
		errorLevel = -9.0;
	}
}

void VolumeMeter::ClipEnding()
{
	// Started by name from paintHMeter, so it has to remain a slot. If the peak is still at the
	// end of the bar, the next paint sets the flag again.
	clipping = false;
}

void VolumeMeter::mousePressEvent(QMouseEvent *)
{
	// Qt passes the focus on to the focus proxy, which VolControl sets to its slider.
	setFocus(Qt::MouseFocusReason);
}

void VolumeMeter::wheelEvent(QWheelEvent *event)
{
	if (focusProxy())
		QApplication::sendEvent(focusProxy(), event);
}

/* Position of a level along a bar, or INT_MIN for anything off its start
 * (minus infinity, the reset floor, NaN). */
static int LevelPos(double level, int end, double scale, int x)
{
	// The scale is negative, as the minimum level is. With x = 5, a width of 300 and a minimum of
	// -60 it is -5, so -20 dB lands at 305 - 100 = 205 and 0 dB at the end, 305. The work is done
	// in double because LevelFloor times the scale would overflow a float.
	const double pos = double(end) - level * scale;
	if (std::isnan(pos) || pos < double(x) || pos > double(INT_MAX))
		return INT_MIN;
	return int(pos);
}

void VolumeMeter::paintHMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
			      float peakHold)
{
	const int end = x + width;
	// Held only while the limits are read, so the audio thread does not wait for the drawing.
	std::unique_lock<std::mutex> lock(levelLock);
	const double scale = double(width) / minimumLevel;
	int peakPos = LevelPos(peak, end, scale, x);
	const int warnPos = LevelPos(warningLevel, end, scale, x);
	const int errPos = LevelPos(errorLevel, end, scale, x);
	const int holdPos = LevelPos(peakHold, end, scale, x);
	const int magPos = LevelPos(magnitude, end, scale, x);
	lock.unlock();

	// For a second after a clip the whole bar stays in the error colour, whatever the peak does.
	if (clipping)
		peakPos = end;

	auto band = [&](int a, int b, const QColor &color) {
		if (b > a)
			painter.fillRect(a, y, b - a, height, color);
	};

	// Up to the peak the bar uses foreground colours, beyond it background colours, and both
	// change at the warning and error limits. An off-scale peak is INT_MIN, so it takes this
	// branch and no part is lit.
	if (peakPos < x) {
		band(x, warnPos, backgroundNominalColor);
		band(warnPos, errPos, backgroundWarningColor);
		band(errPos, end, backgroundErrorColor);
	} else if (peakPos < warnPos) {
		band(x, peakPos, foregroundNominalColor);
		band(peakPos, warnPos, backgroundNominalColor);
		band(warnPos, errPos, backgroundWarningColor);
		band(errPos, end, backgroundErrorColor);
	} else if (peakPos < errPos) {
		band(x, warnPos, foregroundNominalColor);
		band(warnPos, peakPos, foregroundWarningColor);
		band(peakPos, errPos, backgroundWarningColor);
		band(errPos, end, backgroundErrorColor);
	} else if (peakPos < end) {
		band(x, warnPos, foregroundNominalColor);
		band(warnPos, errPos, foregroundWarningColor);
		band(errPos, peakPos, foregroundErrorColor);
		band(peakPos, end, backgroundErrorColor);
	} else {
		// The flag keeps later paints from starting more timers while one is running.
		if (!clipping) {
			clipping = true;
			QTimer::singleShot(1000, this, SLOT(ClipEnding()));
		}
		band(x, end, foregroundErrorColor);
	}

	// The mark is three pixels wide and ends at its level; it is left out where it would stick out
	// past the start of the bar.
	if (holdPos != INT_MIN && holdPos - 3 >= x) {
		const QColor &color = holdPos < warnPos	 ? foregroundNominalColor
				      : holdPos < errPos ? foregroundWarningColor
							 : foregroundErrorColor;
		band(holdPos - 3, holdPos, color);
	}
	if (magPos != INT_MIN && magPos - 3 >= x)
		band(magPos - 3, magPos, magnitudeColor);
}

/* The same along y: the painter is flipped, so y grows upwards. */
void VolumeMeter::paintVMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
			      float peakHold)
{
	painter.save();
	QTransform t = painter.transform();
	// Swaps the axes and is applied before the painter's own transform. That is why the call below
	// passes x and y, and width and height, exchanged: a bar 3 wide and 200 high is drawn as one
	// 200 long and 3 thick.
	QTransform swap(0, 1, 1, 0, 0, 0);
	painter.setTransform(swap * t);
	paintHMeter(painter, y, x, height, width, magnitude, peak, peakHold);
	painter.restore();
}

void VolumeMeter::paintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold)
{
	std::unique_lock<std::mutex> lock(levelLock);
	QColor color;
	// A level equal to a limit takes the next colour, except at clipLevel: with the default
	// limits, -0.5 dB is still the error colour and only more than that shows clipColor.
	if (peakHold < minimumInputLevel)
		color = backgroundNominalColor;
	else if (peakHold < warningLevel)
		color = foregroundNominalColor;
	else if (peakHold < errorLevel)
		color = foregroundWarningColor;
	else if (peakHold <= clipLevel)
		color = foregroundErrorColor;
	else
		color = clipColor;
	lock.unlock();
	painter.fillRect(x, y, width, height, color);
}

void VolumeMeter::paintHTicks(QPainter &painter, int x, int y, int width, int height)
{
	const qreal minLevel = getMinimumLevel();
	const qreal scale = width / minLevel;
	painter.setFont(tickFont);
	painter.setPen(majorTickColor);
	for (int i = 0; i >= minLevel; i -= 5) {
		// Follows the same mapping as LevelPos, so ticks line up with the bars. With x = 6, a
		// width of 300 and a minimum of -60, the -20 tick falls at 306 - 100 - 1 = 205.
		const int pos = int(x + width - i * scale - 1);
		const QString text = QString::number(i);
		painter.drawText(i == 0 || i == -5 ? pos - 3 : pos - 5, height, text);
		painter.drawLine(pos, y, pos, y + 2);
	}
	painter.setPen(minorTickColor);
	for (int i = 0; i >= minLevel; i--) {
		if (i % 5 == 0)
			continue;
		const int pos = int(x + width - i * scale - 1);
		painter.drawLine(pos, y, pos, y + 1);
	}
}

void VolumeMeter::paintVTicks(QPainter &painter, int x, int y, int height)
{
	const qreal minLevel = getMinimumLevel();
	const qreal scale = height / minLevel;
	painter.setFont(tickFont);
	painter.setPen(majorTickColor);
	for (int i = 0; i >= minLevel; i -= 5) {
		// Positions grow downwards from 0 dB. With y = 11, a height of 300 and a minimum of -60,
		// the -20 tick is at 11 + 99 = 110.
		const int pos = y + int(i * scale - 1);
		const QString text = QString::number(i);
		// Both end labels are pulled towards the middle of the scale: "0" sits lower against its
		// tick than the others, "-60" higher.
		if (i == 0)
			painter.drawText(x + 5, pos + 4, text);
		else if (i == -60)
			painter.drawText(x + 4, pos, text);
		else
			painter.drawText(x + 4, pos + 2, text);
		painter.drawLine(x, pos, x + 2, pos);
	}
	painter.setPen(minorTickColor);
	for (int i = 0; i >= minLevel; i--) {
		if (i % 5 == 0)
			continue;
		const int pos = y + int(i * scale - 1);
		painter.drawLine(x, pos, x + 1, pos);
	}
}

void VolumeMeter::paintEvent(QPaintEvent *event)
{
	const uint64_t ts = os_gettime_ns();
	const qreal dt = qreal(ts - lastPaintTime) * 1e-9;

	const QRect rect = event->region().boundingRect();
	const int width = rect.width();
	const int height = rect.height();

	// Takes levelLock itself, so it has to run before the block below. A changed count also resets
	// the levels before they are stepped.
	handleChannelCofigurationChange();

	bool idle;
	{
		std::lock_guard<std::mutex> lock(levelLock);
		calculateBallistics(ts, dt);
		// With no level for half a second the meter is cleared, so old peaks and holds do not
		// linger, and the input squares are not drawn.
		idle = levelTime == 0 || double(ts - levelTime) * 1e-9 > 0.5;
		if (idle)
			resetLevels();
	}

	const QSize cacheSize = vertical ? QSize(14, height) : QSize(width, 9);
	// The ticks are text and many lines, so they are redrawn only when the strip's size changes.
	if (!tickCache || tickCache->size() != cacheSize) {
		delete tickCache;
		tickCache = new QPixmap(cacheSize);
		tickCache->fill(Qt::transparent);
		QPainter tickPainter(tickCache);
		if (vertical) {
			// The widget painter below is flipped as well. Flipping the ticks here cancels that
			// out, so the labels read upright.
			tickPainter.translate(0, height);
			tickPainter.scale(1, -1);
			paintVTicks(tickPainter, 0, 11, height - 11);
		} else {
			paintHTicks(tickPainter, 6, 0, width - 6, 9);
		}
	}

	QPainter painter(this);
	const int channels = ShownChannels();
	if (vertical) {
		painter.translate(0, height);
		painter.scale(1, -1);
		painter.drawPixmap(4 * channels - 1, 7, *tickCache);
	} else {
		painter.drawPixmap(0, height - 9, *tickCache);
	}

	for (int i = 0; i < channels; i++) {
		// A mono source reads slot 2 when the output has more than two channels, and slot 0
		// otherwise.
		const int k = channels == 1 && outputChannels > 2 ? 2 : i;
		const Shown shown = GetShown(k);
		if (vertical) {
			paintVMeter(painter, 4 * i, 8, 3, height - 10, shown.magnitude, shown.peak, shown.peakHold);
			if (!idle)
				paintInputMeter(painter, 4 * i, 3, 3, 3, shown.inputPeakHold);
		} else {
			paintHMeter(painter, 5, 4 * i, width - 5, 3, shown.magnitude, shown.peak, shown.peakHold);
			if (!idle)
				paintInputMeter(painter, 0, 4 * i, 3, 3, shown.inputPeakHold);
		}
	}

	// Stores the time taken at the start, so the time spent painting counts towards the next decay
	// step.
	lastPaintTime = ts;
}

void VolumeMeterTimer::AddVolControl(VolumeMeter *meter)
{
	meters.append(meter);
}

void VolumeMeterTimer::RemoveVolControl(VolumeMeter *meter)
{
	meters.removeOne(meter);
}

void VolumeMeterTimer::timerEvent(QTimerEvent *)
{
	// update() only schedules a paint, so the list cannot change during the loop. The base handler
	// is not called, so this timer emits no timeout signal.
	for (VolumeMeter *meter : meters)
		meter->update();
}

/* ======================================================================== */
/* Strip                                                                    */
/* ======================================================================== */

void VolControl::ZIZVolumeChanged(void *param, float)
{
	// The new value is not passed on: VolumeChanged reads the fader again, so a call that arrives
	// late still shows the current volume.
	QMetaObject::invokeMethod(static_cast<VolControl *>(param), "VolumeChanged");
}

void VolControl::ZIZVolumeLevel(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
				const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS])
{
	// A direct call, not a queued one, so setLevels runs on the thread that delivers the levels.
	static_cast<VolControl *>(data)->volMeter->setLevels(magnitude, peak, inputPeak);
}

void VolControl::ZIZVolumeMuted(void *data, calldata_t *calldata)
{
	// The flag is read here, during the signal, and travels as a plain bool.
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeMuted",
				  Q_ARG(bool, calldata_bool(calldata, "muted")));
}

VolControl::VolControl(ZIZSource source_, bool showConfig, bool vertical_)
	: source(std::move(source_)),
	  fader(ziz_fader_create(ZIZ_FADER_LOG)),
	  volmeter(ziz_volmeter_create(ZIZ_FADER_LOG)),
	  vertical(vertical_)
{
	nameLabel = new QLabel();
	volLabel = new QLabel();
	mute = new MuteCheckBox();

	const QString sourceName = QString::fromUtf8(ziz_source_get_name(source));
	setObjectName(sourceName);

	if (showConfig) {
		config = new QPushButton(this);
		config->setProperty("themeID", "configIconSmall");
		config->setFlat(true);
		config->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
		config->setMaximumSize(22, 22);
		config->setAutoDefault(false);
		config->setAccessibleName(LocaleQText("VolControl.Properties").arg(sourceName));
		connect(config, &QAbstractButton::clicked, this, &VolControl::EmitConfigClicked);
	}

	QVBoxLayout *mainLayout = new QVBoxLayout;
	mainLayout->setContentsMargins(4, 4, 4, 4);
	mainLayout->setSpacing(2);

	volMeter = new VolumeMeter(nullptr, volmeter, vertical);
	slider = new SliderIgnoreScroll(vertical ? Qt::Vertical : Qt::Horizontal);

	if (vertical) {
		QHBoxLayout *nameRow = new QHBoxLayout;
		QHBoxLayout *dbRow = new QHBoxLayout;
		QHBoxLayout *meterRow = new QHBoxLayout;
		QHBoxLayout *controlsRow = new QHBoxLayout;
		for (QHBoxLayout *row : {nameRow, dbRow, meterRow, controlsRow}) {
			row->setAlignment(Qt::AlignCenter);
			row->setContentsMargins(0, 0, 0, 0);
			row->setSpacing(0);
		}
		nameRow->addWidget(nameLabel);
		dbRow->addWidget(volLabel);
		meterRow->addWidget(volMeter);
		meterRow->addWidget(slider);
		if (config)
			controlsRow->addWidget(config);
		controlsRow->addItem(new QSpacerItem(3, 0));
		controlsRow->addWidget(mute);

		mainLayout->addLayout(nameRow);
		mainLayout->addLayout(dbRow);
		mainLayout->addLayout(meterRow);
		mainLayout->addLayout(controlsRow);
		setMaximumWidth(110);
	} else {
		QHBoxLayout *textRow = new QHBoxLayout;
		textRow->setContentsMargins(0, 0, 0, 0);
		textRow->addWidget(nameLabel);
		textRow->addWidget(volLabel);
		textRow->setAlignment(nameLabel, Qt::AlignLeft);
		textRow->setAlignment(volLabel, Qt::AlignRight);

		QHBoxLayout *volumeRow = new QHBoxLayout;
		volumeRow->setSpacing(5);
		volumeRow->addWidget(slider);
		volumeRow->addWidget(mute);

		QHBoxLayout *bottomRow = new QHBoxLayout;
		bottomRow->setContentsMargins(0, 0, 0, 0);
		bottomRow->setSpacing(0);
		bottomRow->addLayout(volumeRow);
		if (config)
			bottomRow->addWidget(config);

		mainLayout->addLayout(textRow);
		mainLayout->addWidget(volMeter);
		mainLayout->addLayout(bottomRow);
	}
	// Makes the strip the parent of the widgets laid out above, most of which were created without
	// one, so they are deleted with it.
	setLayout(mainLayout);
	volMeter->setFocusProxy(slider);

	QFont font = nameLabel->font();
	font.setPointSize(font.pointSize() - 1);
	nameLabel->setFont(font);
	volLabel->setFont(font);
	nameLabel->setText(sourceName);

	// Range and mute state are set before the connections below, so setting them up does not write
	// to the source.
	slider->setMinimum(0);
	slider->setMaximum(4096);
	mute->setChecked(ziz_source_muted(source));
	mute->setAccessibleName(LocaleQText("VolControl.Mute").arg(sourceName));

	ziz_fader_add_callback(fader, ZIZVolumeChanged, this);
	ziz_volmeter_add_callback(volmeter, ZIZVolumeLevel, this);
	signal_handler_connect(ziz_source_get_signal_handler(source), "mute", ZIZVolumeMuted, this);

	connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
	// `clicked` fires for the user only, not for setChecked, so VolumeMuted can update the box
	// without muting the source again.
	connect(mute, &QCheckBox::clicked, this, &VolControl::SetMuted);

	ziz_fader_attach_source(fader, source);
	ziz_volmeter_attach_source(volmeter, source);

	// A new style of the same kind is wrapped, not the one in use, which the slider does not own
	// alone. If the name gives no style, the default constructor is used.
	QStyle *base = QStyleFactory::create(slider->style()->objectName());
	SliderAbsoluteSetStyle *style = base ? new SliderAbsoluteSetStyle(base) : new SliderAbsoluteSetStyle();
	// setStyle does not take ownership, so the slider is made the parent to free the style.
	style->setParent(slider);
	slider->setStyle(style);

	{
		// Unblocked, this would send the position, rounded to 1/4096, back to the fader as if the
		// user had moved it. The text therefore needs its own update afterwards.
		QSignalBlocker block(slider);
		slider->setValue(int(ziz_fader_get_deflection(fader) * 4096.0));
	}
	updateText();
}

VolControl::~VolControl()
{
	// The callbacks carry `this`, so they are removed before anything is torn down. The meter
	// widget outlives this body as a child, so its destructor must not touch the volmeter
	// destroyed here.
	ziz_fader_remove_callback(fader, ZIZVolumeChanged, this);
	ziz_volmeter_remove_callback(volmeter, ZIZVolumeLevel, this);
	signal_handler_disconnect(ziz_source_get_signal_handler(source), "mute", ZIZVolumeMuted, this);
	ziz_fader_destroy(fader);
	ziz_volmeter_destroy(volmeter);
}

void VolControl::EmitConfigClicked()
{
	emit ConfigClicked();
}

void VolControl::VolumeChanged()
{
	{
		// Blocked for the same reason as in the constructor; a deflection of 0.5 puts the slider
		// at 2048.
		QSignalBlocker block(slider);
		slider->setValue(int(ziz_fader_get_deflection(fader) * 4096.0));
	}
	updateText();
}

void VolControl::VolumeMuted(bool muted)
{
	if (mute->isChecked() != muted)
		mute->setChecked(muted);
}

void VolControl::SetMuted(bool checked)
{
	ziz_source_set_muted(source, checked);
}

void VolControl::SliderChanged(int vol)
{
	// The factor is 1/4096, the inverse of the slider's range: 2048 becomes 0.5.
	ziz_fader_set_deflection(fader, float(vol) * 0.000244140625f);
	updateText();
}

void VolControl::updateText()
{
	// Minus infinity gets fixed text; other values keep one decimal, so -12.34 reads "-12.3 dB".
	const float db = ziz_fader_get_db(fader);
	const QString text = std::isinf(db) && db < 0.0f ? QString("-inf dB")
							: QString::number(double(db), 'f', 1) + " dB";
	volLabel->setText(text);

	const QString name = QString::fromUtf8(ziz_source_get_name(source));
	const char *key = ziz_source_muted(source) ? "VolControl.SliderMuted" : "VolControl.SliderUnmuted";
	// Both values go into one arg() call, so a source name that contains "%2" is not filled in by
	// mistake.
	slider->setAccessibleName(LocaleQText(key).arg(name, text));
}

QString VolControl::GetName() const
{
	return nameLabel->text();
}

void VolControl::SetName(const QString &name)
{
	nameLabel->setText(name);
}

void VolControl::SetMeterDecayRate(qreal dBPerSecond)
{
	volMeter->setPeakDecayRate(dBPerSecond);
}

void VolControl::setPeakMeterType(enum ziz_peak_meter_type type)
{
	volMeter->setPeakMeterType(type);
}
