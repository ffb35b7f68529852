/* The device test's audio: the microphone list over output channel 3, the
 * volume slider on a fader of that source, the level bar fed by a volume
 * meter, the verdict 3000 ms after a check starts, and the prepared (and
 * suspended) test sound. */

#include "device-test-audio.hpp"
#include "device-test-widget.hpp"

#include "ziz-app.hpp"

#include <util/base.h>

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QFile>
#include <QPainter>
#include <QSignalBlocker>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

/* ---- level bar ------------------------------------------------------------- */

RenderArea::RenderArea(QWidget *parent) : QWidget(parent), pixmap(":/res/images/Artboard.png")
{
	setBackgroundRole(QPalette::Base);
	setAutoFillBackground(true);
}

// One pixel column stays unfilled at full level: a 201 pixel bar gives 100 at 0.5 and 200 at 1.0.
// Values outside 0 to 1, which LevelOf can give, are clamped here.
int RenderArea::FilledWidth(int width, double value)
{
	return int(double(width - 1) * std::clamp(value, 0.0, 1.0));
}

void RenderArea::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	const QRect frame = painter.viewport();
	painter.fillRect(frame, Qt::lightGray);
	painter.fillRect(frame.left(), frame.top(), FilledWidth(frame.width(), level), frame.height(), Qt::cyan);
	painter.drawPixmap(frame, pixmap);
}

// setLevel does not repaint, so this tick is what brings a new level to the screen. With forceZero
// the stored level is overwritten first, so a bar left standing by the last meter callback drops
// to empty.
void AudioTimer::timerEvent(QTimerEvent *event)
{
	if (area) {
		if (forceZero)
			area->setLevel(0.0);
		area->update();
	}
	QTimer::timerEvent(event);
}

/* ---- test sound -------------------------------------------------------------- */

Generator::Generator(const QAudioFormat &, qint64, int, QObject *parent, const QString &fileName) : QIODevice(parent)
{
	QFile file(fileName);
	if (file.open(QIODevice::ReadOnly))
		buffer = file.readAll();
}

/* A sample in the format's bytes at `out`, from -1..1. */
static void WriteSample(const QAudioFormat &format, double value, unsigned char *out)
{
	const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
	const bool isSigned = format.sampleType() == QAudioFormat::SignedInt;
	switch (format.sampleSize()) {
	case 8:
		if (isSigned)
			*reinterpret_cast<qint8 *>(out) = qint8(value * 127);
		else
			*out = quint8((1.0 + value) / 2 * 255);
		break;
	case 16: {
		const quint16 v = isSigned ? quint16(qint16(value * 32767)) : quint16((1.0 + value) / 2 * 65535);
		little ? qToLittleEndian(v, out) : qToBigEndian(v, out);
		break;
	}
	case 32: {
		quint32 v;
		if (format.sampleType() == QAudioFormat::Float) {
			// The float's bits are copied into an integer so that the byte order step below serves
			// both kinds.
			const float f = float(value);
			memcpy(&v, &f, sizeof(v));
		} else {
			v = isSigned ? quint32(qint32(value * 2147483647.0)) : quint32((1.0 + value) / 2 * 4294967295.0);
		}
		little ? qToLittleEndian(v, out) : qToBigEndian(v, out);
		break;
	}
	default:
		break;
	}
}

void Generator::generateData(const QAudioFormat &format, qint64 durationUs, int frequency)
{
	const int channelBytes = format.sampleSize() / 8;
	const int frameBytes = channelBytes * format.channelCount();
	const int rate = format.sampleRate();
	buffer.clear();
	position = 0;
	if (frameBytes <= 0 || rate <= 0 || durationUs <= 0)
		return;

	// Multiplying before dividing keeps short tones: 1500 us at 8000 Hz give 12 frames. Only whole
	// frames are made, so in 16-bit stereo the buffer is 48 bytes.
	const qint64 frames = durationUs * rate / 1000000;
	buffer.resize(int(frames * frameBytes));
	auto *out = reinterpret_cast<unsigned char *>(buffer.data());
	for (qint64 i = 0; i < frames; i++) {
		/* The phase restarts every second, so a long tone keeps its precision. */
		const double value = std::sin(2 * M_PI * frequency * double(i % rate) / rate);
		for (int c = 0; c < format.channelCount(); c++, out += channelBytes)
			WriteSample(format, value, out);
	}
}

// Only opens the device; `position` is kept, so a replay has to reset it first, as
// toggleSuspendResume does.
void Generator::start()
{
	open(QIODevice::ReadOnly);
}

void Generator::stop()
{
	close();
}

// Hands out the next part of the buffer: 10000 bytes read in steps of 4096 give 4096, 4096 and
// 1808, then 0. That 0 lets the output run dry, and toggleSuspendResume starts the sound over from
// the idle state.
qint64 Generator::readData(char *data, qint64 maxSize)
{
	if (position >= buffer.size())
		return 0;
	const qint64 count = std::min<qint64>(maxSize, buffer.size() - position);
	memcpy(data, buffer.constData() + position, size_t(count));
	position += count;
	return count;
}

qint64 Generator::writeData(const char *, qint64)
{
	return 0;
}

qint64 Generator::bytesAvailable() const
{
	return buffer.size() + QIODevice::bytesAvailable();
}

/* ---- recorded input level ---------------------------------------------------------- */

/* 16-bit signed little-endian PCM, the format both directions ask for. */
static QAudioFormat Pcm16(int rate, int channels)
{
	QAudioFormat format;
	format.setSampleRate(rate);
	format.setChannelCount(channels);
	format.setSampleSize(16);
	format.setCodec("audio/pcm");
	format.setByteOrder(QAudioFormat::LittleEndian);
	format.setSampleType(QAudioFormat::SignedInt);
	return format;
}

AudioInfo::AudioInfo(const QAudioFormat &format_, QObject *parent) : QIODevice(parent), format(format_) {}

void AudioInfo::start()
{
	open(QIODevice::WriteOnly);
}

void AudioInfo::stop()
{
	close();
}

qint64 AudioInfo::readData(char *, qint64)
{
	return 0;
}

/* The loudest sample of a block over the largest value of its type. */
static qreal BlockLevel(const QAudioFormat &format, const char *data, qint64 size)
{
	// Samples are measured from the type's silent middle, so an unsigned byte of 128 is level 0
	// and a byte of 0 is full level. Signed integers reach one further below zero than above:
	// -32768 over 32767 is slightly more than 1 and is capped. An empty block gives 0.
	const int bytes = format.sampleSize() / 8;
	if (bytes != 1 && bytes != 2 && bytes != 4)
		return 0.0;
	const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
	const QAudioFormat::SampleType type = format.sampleType();
	double loudest = 0.0, largest = 1.0;
	for (qint64 at = 0; at + bytes <= size; at += bytes) {
		const auto *p = reinterpret_cast<const unsigned char *>(data + at);
		double value = 0.0;
		if (bytes == 1) {
			value = type == QAudioFormat::UnSignedInt ? double(*p) - 128 : double(qint8(*p));
			largest = type == QAudioFormat::UnSignedInt ? 128 : 127;
		} else if (bytes == 2) {
			const quint16 v = little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
			value = type == QAudioFormat::UnSignedInt ? double(v) - 32768 : double(qint16(v));
			largest = type == QAudioFormat::UnSignedInt ? 32768 : 32767;
		} else {
			const quint32 v = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
			if (type == QAudioFormat::Float) {
				float f;
				memcpy(&f, &v, sizeof(f));
				value = f;
				largest = 1.0;
			} else {
				value = type == QAudioFormat::UnSignedInt ? double(v) - 2147483648.0 : double(qint32(v));
				largest = type == QAudioFormat::UnSignedInt ? 2147483648.0 : 2147483647.0;
			}
		}
		loudest = std::max(loudest, std::fabs(value));
	}
	return qreal(std::min(loudest / largest, 1.0));
}

qint64 AudioInfo::writeData(const char *data, qint64 size)
{
	lastLevel = BlockLevel(format, data, size);
	emit update();
	return size;
}

void DeviceTest_widgit::createAudioInput()
{
	// The input is stopped and deleted before the device it writes into.
	if (audioInput)
		audioInput->stop();
	delete audioInput;
	delete audioInfo;

	QAudioFormat format = Pcm16(8000, 1);
	const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
	if (!device.isFormatSupported(format))
		format = device.nearestFormat(format);

	audioInfo = new AudioInfo(format, this);
	connect(audioInfo, &AudioInfo::update, this, &DeviceTest_widgit::refreshDisplay);
	audioInput = new QAudioInput(device, format, this);
	audioInfo->start();
	audioInput->start(audioInfo);

	const QSignalBlocker block(ui.mike_horizontalSlider);
	ui.mike_horizontalSlider->setValue(int(audioInput->volume() * 100));
}

void DeviceTest_widgit::refreshDisplay()
{
	if (audioInfo)
		ui.canvas->setLevel(audioInfo->level());
}

/* ---- the dialog's microphone ----------------------------------------------------- */

static constexpr uint32_t MicrophoneChannel = 3;
static constexpr int MicrophoneCheckMs = 3000;

// Averages both readings and maps -100 to 0 and 0 to 1: -40 and -20 average to -30, which gives
// 0.7. Lower or higher readings leave that range and are clamped when painted.
float DeviceTest_widgit::LevelOf(float magnitude, float peak)
{
	return ((magnitude + peak) * 0.5f + 100.0f) / 100.0f;
}

// Called by the volume meter. Any callback counts as heard, however quiet, and that flag is what
// the verdict later asks for; only the first channel feeds the bar, and nothing does while the
// microphone is missing.
void DeviceTest_widgit::ZIZVolumeLevel2(void *data, const float magnitude[], const float peak[], const float[])
{
	auto *self = static_cast<DeviceTest_widgit *>(data);
	self->soundHeard = true;
	if (!self->micMissing)
		self->ui.canvas->setLevel(LevelOf(magnitude[0], peak[0]));
}

// An automatic connection runs sliderChanged at once on the GUI thread and queues it when the
// callback comes from another thread, so the slider is touched on its own thread only.
void DeviceTest_widgit::ZIZVolumeChanged2(void *data, float)
{
	QMetaObject::invokeMethod(static_cast<DeviceTest_widgit *>(data), "sliderChanged", Qt::AutoConnection);
}

// Fills the microphone list, selects the device now on channel 3 and hooks fader and meter to it.
// Returns false, with nothing listed or attached, when the engine offers no device list. Has to
// run before initializeAudioIn, which reads micMissing to decide whether a timed check is needed.
bool DeviceTest_widgit::loadAllAudioInDevice()
{
	ziz_properties_t *props = ziz_get_source_properties(CurrentApp()->InputAudioSource());
	ziz_property_t *devices = props ? ziz_properties_get(props, "device_id") : nullptr;
	if (!devices) {
		ziz_properties_destroy(props);
		return false;
	}

	ui.comboBox_mike->addItem(LocaleQText("Basic.Settings.Audio.Disabled"), QString("disabled"));
	const size_t count = ziz_property_list_item_count(devices);
	for (size_t i = 0; i < count; i++)
		ui.comboBox_mike->addItem(QString::fromUtf8(ziz_property_list_item_name(devices, i)),
					  QString::fromUtf8(ziz_property_list_item_string(devices, i)));

	ZIZSource microphone = ZIZSourceTake(ziz_get_output_source(MicrophoneChannel));
	if (microphone) {
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(microphone));
		const QString id = QString::fromUtf8(ziz_data_get_string(settings, "device_id"));
		const int index = ui.comboBox_mike->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index >= 0) {
			ui.comboBox_mike->setCurrentIndex(index);
		} else {
			// The device in use is not listed: it gets a row of its own at the top, so the box
			// does not show another device as the current one.
			ui.comboBox_mike->insertItem(0, LocaleQText("Basic.Settings.Audio.UnknownAudioDevice"), id);
			ui.comboBox_mike->setCurrentIndex(0);
		}
	} else {
		// Nothing can be heard without a source, so the failed verdict is given now instead of
		// after 3000 ms.
		micMissing = true;
		soundHeard = false;
		on_HasAudioTimerEvent();
	}

	ziz_fader_add_callback(fader, ZIZVolumeChanged2, this);
	ziz_fader_attach_source(fader, microphone);
	ziz_volmeter_add_callback(volmeter, ZIZVolumeLevel2, this);
	ziz_volmeter_attach_source(volmeter, microphone);
	ziz_properties_destroy(props);
	return true;
}

void DeviceTest_widgit::initializeAudioIn()
{
	levelTimer.area = ui.canvas;
	levelTimer.start(34);

	ui.mike_horizontalSlider->setRange(0, 100);
	connect(ui.mike_horizontalSlider, &QSlider::valueChanged, this, &DeviceTest_widgit::mikeSliderChanged);
	sliderChanged();

	micCheckTimer = new QTimer(this);
	/* A coarse timer may decide up to 5 % early. */
	micCheckTimer->setTimerType(Qt::PreciseTimer);
	connect(micCheckTimer, &QTimer::timeout, this, &DeviceTest_widgit::on_HasAudioTimerEvent);
	if (!micMissing)
		micCheckTimer->start(MicrophoneCheckMs);
}

// Gives the verdict and ends the check: the button is enabled either way, and the hint is shown
// only on failure.
void DeviceTest_widgit::on_HasAudioTimerEvent()
{
	ui.consummation->setEnabled(true);
	if (soundHeard) {
		setStatusIcon(ui.mikeStatus, true);
		micOk = true;
	} else {
		setStatusIcon(ui.mikeStatus, false);
		ui.label_mike_title->show();
		micOk = false;
	}
	// loadAllAudioInDevice can come here before the timer exists. The timer repeats, so it is
	// stopped after one verdict.
	if (micCheckTimer)
		micCheckTimer->stop();
}

void DeviceTest_widgit::sliderChanged()
{
	// Without the block, setting the slider would write the rounded value back to the fader
	// through mikeSliderChanged.
	QSignalBlocker block(ui.mike_horizontalSlider);
	ui.mike_horizontalSlider->setValue(int(ziz_fader_get_deflection(fader) * 100.0f));
}

void DeviceTest_widgit::mikeSliderChanged(int value)
{
	ziz_fader_set_deflection(fader, float(value) * 0.01f);
}

void DeviceTest_widgit::deviceChangedIn(int index)
{
	const QByteArray id = ui.comboBox_mike->itemData(index).toString().toUtf8();
	ZIZAudioDevice(CurrentApp()->InputAudioSource(), id.constData(), LocaleText("Basic.AuxDevice1"),
		       MicrophoneChannel);
	ui.label_mike_title->hide();
}

// Applies a choice from the list to one output channel. "disabled" empties the channel, or leaves
// it empty; another id updates the source there or creates one, and a new timed check follows. Of
// the arguments only the id and the channel are used.
void DeviceTest_widgit::ZIZAudioDevice(const char *, const char *deviceId, const char *, int channel)
{
	const bool disabled = deviceId && strcmp(deviceId, "disabled") == 0;
	levelTimer.forceZero = false;

	ZIZSource source = ZIZSourceTake(ziz_get_output_source(uint32_t(channel)));
	if (source && disabled) {
		ziz_set_output_source(uint32_t(channel), nullptr);
		// Cleared before the verdict, which would otherwise still pass on sound heard earlier.
		soundHeard = false;
		micMissing = true;
		on_HasAudioTimerEvent();
		levelTimer.forceZero = true;
		return;
	}
	if (!source && disabled)
		return;

	if (!source) {
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(settings, "device_id", deviceId ? deviceId : "");
		source = ZIZSourceTake(
			ziz_source_create("coreaudio_input_capture", LocaleText("Basic.AuxDevice1"), settings, nullptr));
		if (source) {
			// An empty channel left fader and meter without this source, so both are attached to
			// the new one.
			ziz_set_output_source(uint32_t(channel), source);
			ziz_fader_attach_source(fader, source);
			ziz_volmeter_attach_source(volmeter, source);
		}
	} else {
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
		// The same id again leaves the running source alone.
		if (strcmp(ziz_data_get_string(settings, "device_id"), deviceId ? deviceId : "") != 0) {
			ziz_data_set_string(settings, "device_id", deviceId ? deviceId : "");
			ziz_source_update(source, settings);
		}
	}

	micMissing = false;
	// Restarts a check still running: a new choice after 2000 ms moves the verdict to 5000 ms.
	micCheckTimer->start(MicrophoneCheckMs);
}

/* ---- the dialog's speaker test ------------------------------------------------------ */

void DeviceTest_widgit::initializeAudioOut()
{
	outputFormat = Pcm16(16000, 2);
	if (!outputDevice.isNull() && !outputDevice.isFormatSupported(outputFormat))
		outputFormat = outputDevice.nearestFormat(outputFormat);

	// The old output must no longer read from this generator; deviceChangedOut stops it first.
	delete generator;
	generator = new Generator(outputFormat, 0, 0, this, ":/res/images/testAudioMusic.pcm");
	createAudioOutput();
}

void DeviceTest_widgit::createAudioOutput()
{
	delete audioOutput;
	audioOutput = new QAudioOutput(outputDevice, outputFormat, this);
	generator->start();
	audioOutput->start(generator);
	connect(audioOutput, &QAudioOutput::stateChanged, this, [this]() {
		const QAudio::Error error = audioOutput->error();
		// An underrun, as at the end of the sound, is not counted as a failure.
		const bool failed = error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError;
		setStatusIcon(ui.mikeStatus_out, !failed);
		if (failed)
			blog(LOG_ERROR, "Audio Output Error");
	});
	// Prepared but held: the sound is heard only after toggleSuspendResume.
	if (audioOutput->state() == QAudio::ActiveState)
		audioOutput->suspend();
}

void DeviceTest_widgit::toggleSuspendResume()
{
	switch (audioOutput->state()) {
	case QAudio::SuspendedState:
	case QAudio::StoppedState:
		audioOutput->resume();
		break;
	case QAudio::ActiveState:
		audioOutput->suspend();
		break;
	// The sound has played out; without the reset readData would return 0 at once.
	case QAudio::IdleState:
		generator->position = 0;
		audioOutput->start(generator);
		break;
	default:
		break;
	}
}

void DeviceTest_widgit::deviceChangedOut(int index)
{
	// Reading ends and the old output's signals are cut before both objects are replaced, so from
	// then on the status icon follows the new output only.
	generator->stop();
	audioOutput->stop();
	audioOutput->disconnect(this);
	outputDevice = ui.comboBox_mike_out->itemData(index).value<QAudioDeviceInfo>();
	initializeAudioOut();
}
