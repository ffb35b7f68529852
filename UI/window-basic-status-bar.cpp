/*
 * Shows figures of the running stream and recording, refreshed by a one-second timer that exists
 * while the bar is active. The start and stop notifications change watchedStream or
 * watchedRecording first and then call Activate or Deactivate, which test these pointers. Each
 * tick runs UpdateStatusBar, which polls the output's counters and turns differences from saved
 * values into rates and warnings. Reconnect signals are passed on to slots of this object, and the
 * ticks then count the remaining seconds down. The CPU text has its own slot, called from outside.
 */
#include "window-basic-status-bar.hpp"

#include "RMessageBox.hpp"
#include "window-basic-main-outputs.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>

/* The live badge is compiled into the static UI library; referencing its
 * initialiser keeps the linker from dropping it. */
static void InitStatusBarResources()
{
	// Q_INIT_RESOURCE must be used outside any namespace, so this function stays out of the
	// anonymous one below. A plain flag is enough, since widgets are built on the GUI thread.
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(status_bar);
		done = true;
	}
}

namespace {

// The fixed 40 by 20 size keeps the layout still when one colour replaces another.
QPixmap FilledPixmap(const QColor &color)
{
	QPixmap pixmap(40, 20);
	pixmap.fill(color);
	return pixmap;
}

// The parent owns the label. A negative indent leaves QLabel's own indent in place.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int indent)
{
	QLabel *label = new QLabel(text, parent);
	label->setObjectName(QString::fromLatin1(name));
	QFont font(QStringLiteral("Microsoft YaHei"));
	font.setPixelSize(12);
	label->setFont(font);
	label->setStyleSheet(QStringLiteral("color:#878787"));
	label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	if (indent >= 0)
		label->setIndent(indent);
	return label;
}

/* A label's current width becomes its minimum, so the bar never shrinks
 * under a changing text and jitters. */
void SetText(QLabel *label, const QString &text)
{
	label->setText(text);
	label->setMinimumWidth(label->width());
}

// Null when the parent is not a ZIZBasic, so callers test the result.
ZIZBasic *MainOf(QObject *bar)
{
	return qobject_cast<ZIZBasic *>(bar->parent());
}

} // namespace

ZIZBasicStatusBar::ZIZBasicStatusBar(QWidget *parent)
	: QStatusBar(parent),
	  delayLabel(MakeLabel(this, "delayLabel", QString(), 20)),
	  droppedFramesLabel(MakeLabel(this, "droppedFramesLabel", QString(), 20)),
	  streamTimeLabel(MakeLabel(this, "streamTimeLabel", QStringLiteral("LIVE: 00:00:00"), 20)),
	  recordTimeLabel(MakeLabel(this, "recordTimeLabel", QStringLiteral("REC: 00:00:00"), 20)),
	  cpuUsageLabel(MakeLabel(this, "cpuUsageLabel", QStringLiteral("CPU: 0.0%, 0.00 fps"), 20)),
	  kbpsLabel(MakeLabel(this, "kbpsLabel", QString(), 10)),
	  statusSquare(new QLabel(this)),
	  liveIconLabel(new QLabel(this)),
	  transparentPixmap(FilledPixmap(QColor(0, 0, 0, 0))),
	  greenPixmap(FilledPixmap(QColor(0, 255, 0))),
	  grayPixmap(FilledPixmap(QColor(72, 72, 72))),
	  redPixmap(FilledPixmap(QColor(255, 0, 0))),
	  reconnectNotice(new MivMessageBox(nullptr, QStringLiteral("当前直播连接质量不佳")))
{
	InitStatusBarResources();
	statusSquare->setObjectName(QStringLiteral("statusSquare"));
	liveIconLabel->setObjectName(QStringLiteral("liveIconLabel"));
	recordTimeLabel->hide();
	statusSquare->setPixmap(transparentPixmap);
	liveIconLabel->setPixmap(transparentPixmap);

	// Without these buttons the notice follows the reconnect state alone: Reconnect and
	// UpdateStreamTime show it, ReconnectSuccess and Deactivate hide it.
	reconnectNotice->ui->okButton->hide();
	reconnectNotice->ui->noButton->hide();
	reconnectNotice->hide();

	networkTips = new NetworkTipsWidget(parent);
	networkTips->hide();

	addPermanentWidget(delayLabel);
	addPermanentWidget(droppedFramesLabel);
	addPermanentWidget(streamTimeLabel);
	addPermanentWidget(recordTimeLabel);
	addPermanentWidget(cpuUsageLabel);

	// The square and the bitrate share one container, so the status bar treats them as a single
	// item and keeps them side by side.
	QWidget *brWidget = new QWidget(this);
	QHBoxLayout *brLayout = new QHBoxLayout(brWidget);
	brLayout->setContentsMargins(0, 0, 0, 0);
	brLayout->addWidget(statusSquare);
	brLayout->addWidget(kbpsLabel);
	addPermanentWidget(brWidget);

	QLabel *spacer = new QLabel(this);
	spacer->setMinimumWidth(10);
	addWidget(spacer);
	addWidget(liveIconLabel);

	setMinimumHeight(30);
	setStyleSheet(QStringLiteral("background-color: #ffffff;QStatusBar::item{border: 0px}"));
}

ZIZBasicStatusBar::~ZIZBasicStatusBar()
{
	// The callbacks carry a raw pointer to this bar, so they are disconnected before anything is
	// torn down.
	reconnectSignal.Disconnect();
	reconnectSuccessSignal.Disconnect();
	delete reconnectNotice;
}

/* ---- Activation ---------------------------------------------------------- */

void ZIZBasicStatusBar::Activate()
{
	// A recording may start while a stream is already shown, or the reverse. The running timer,
	// clocks and frame baselines then stay as they are.
	if (active)
		return;

	statusTimer = new QTimer(this);
	connect(statusTimer, &QTimer::timeout, this, &ZIZBasicStatusBar::UpdateStatusBar);

	totalStreamSeconds = 0;
	totalRecordSeconds = 0;
	lastSkippedFrameCount = 0;
	video_t *video = ziz_get_video();
	// The video counters may already be above zero; these baselines let OverloadCheck count only
	// the frames since activation.
	startSkippedFrameCount = (int)video_output_get_skipped_frames(video);
	startTotalFrameCount = (int)video_output_get_total_frames(video);
	tipsArmed = false;

	statusTimer->start(1000);
	active = true;

	// Gray stands for a stream not yet measured; UpdateDroppedFrames replaces it once the output
	// reports frames.
	if (watchedStream)
		statusSquare->setPixmap(grayPixmap);
}

void ZIZBasicStatusBar::Deactivate()
{
	// Runs when either output stops. The clock of an output no longer watched is reset first; the
	// rest is cleared only if the output handler reports nothing active. Stopping a stream during
	// a recording thus zeroes LIVE while REC goes on counting.
	ZIZBasic *main = MainOf(this);
	if (!main)
		return;

	if (!watchedStream) {
		SetText(streamTimeLabel, QStringLiteral("LIVE: 00:00:00"));
		if (QLabel *live = main->findChild<QLabel *>(QStringLiteral("LiveTime_Label")))
			live->setText(QStringLiteral("00:00:00"));
		totalStreamSeconds = 0;
	}

	if (!watchedRecording) {
		SetText(recordTimeLabel, QStringLiteral("REC: 00:00:00"));
		totalRecordSeconds = 0;
	}

	if (main->outputHandler && main->outputHandler->Active())
		return;

	// Deleting the timer ends the ticks and turns the QPointer null; Activate builds a new one.
	delete statusTimer;
	delayLabel->setText(QString());
	droppedFramesLabel->setText(QString());
	kbpsLabel->setText(QString());
	liveIconLabel->setPixmap(transparentPixmap);
	statusSquare->setPixmap(transparentPixmap);

	tipsArmed = false;
	active = false;
	// OverloadCheck sends one tray warning per active period; this permits the next one.
	overloadedNotify = true;

	reconnectTimeout = 0;
	delaySecTotal = 0;
	delaySecStarting = 0;
	delaySecStopping = 0;
	reconnectNotice->hide();
}

/* ---- Texts ---------------------------------------------------------------- */

void ZIZBasicStatusBar::UpdateDelayMsg()
{
	QString msg;
	// The total decides whether a text shows, the two countdowns decide which. With a total of 20
	// and 5 seconds to the start, the text counts 5; once both countdowns are 0 it shows the plain
	// delay of 20.
	if (delaySecTotal) {
		if (delaySecStarting && !delaySecStopping) {
			msg = LocaleQText("Basic.StatusBar.DelayStartingIn").arg(delaySecStarting);
		} else if (!delaySecStarting && delaySecStopping) {
			msg = LocaleQText("Basic.StatusBar.DelayStoppingIn").arg(delaySecStopping);
		} else if (delaySecStarting && delaySecStopping) {
			// The stopping count fills the first placeholder and the starting count the second, so
			// translations must number them that way.
			msg = LocaleQText("Basic.StatusBar.DelayStartingStoppingIn")
				      .arg(QString::number(delaySecStopping), QString::number(delaySecStarting));
		} else {
			msg = LocaleQText("Basic.StatusBar.Delay").arg(delaySecTotal);
		}
	}
	delayLabel->setText(msg);
}

void ZIZBasicStatusBar::SetTimeText(QLabel *label, const char *prefix, int seconds)
{
	// 3725 seconds give h = 1, m = 62 % 60 = 2 and s = 5, shown as 01:02:05. Hours do not wrap at
	// 24.
	const int h = seconds / 3600;
	const int m = seconds / 60 % 60;
	const int s = seconds % 60;
	SetText(label, QString::asprintf("%s%02d:%02d:%02d", prefix, h, m, s));
}

/* ---- One tick --------------------------------------------------------------- */

void ZIZBasicStatusBar::UpdateBandwidth()
{
	if (!watchedStream)
		return;
	// Measures on every second tick. After ClearReconnectState has set the counter to -1, the
	// first measurement takes three ticks.
	if (++bitrateUpdateSeconds < 2)
		return;

	static int nStreamOutLog = 1;

	uint64_t bytesSent = ziz_output_get_total_bytes(watchedStream);
	const uint64_t bytesSentTime = os_gettime_ns();
	// A total below the last one means the output's counter started again. Both values become 0
	// and this reading shows 0 kb/s; the unsigned subtraction below would otherwise wrap to a huge
	// number.
	if (bytesSent < lastBytesSent)
		bytesSent = 0;
	if (bytesSent == 0)
		lastBytesSent = 0;

	const uint64_t bitsBetween = (bytesSent - lastBytesSent) * 8;
	// Uses the measured time, since a timer can fire late. 1,000,000 bytes in 2 s give 8,000,000 /
	// 2 / 1000 = 4000 kb/s. A zero interval gives 0 and no division.
	const double timePassed = double(bytesSentTime - lastBytesSentTime) / 1000000000.0;
	const double kbitsPerSec = timePassed > 0.0 ? double(bitsBetween) / timePassed / 1000.0 : 0.0;

	SetText(kbpsLabel, QStringLiteral("kb/s: ") + QString::number(kbitsPerSec, 'f', 0));
	// With one measurement in about two seconds, this logs about every 30 seconds. The static
	// counter runs on from one stream to the next.
	if (nStreamOutLog % 15 == 0)
		blog(LOG_INFO, "Stream is %0.2f kb/s", kbitsPerSec);
	nStreamOutLog++;

	liveIconLabel->setPixmap(QPixmap(QStringLiteral(":/res/images/LiveBroadcast.png")).scaled(47, 12));

	lastBytesSent = bytesSent;
	lastBytesSentTime = bytesSentTime;
	bitrateUpdateSeconds = 0;
}

void ZIZBasicStatusBar::UpdateStreamTime()
{
	// Counts ticks, not clock time, and includes a start delay if there is one.
	totalStreamSeconds++;
	const int h = totalStreamSeconds / 3600;
	const int m = totalStreamSeconds / 60 % 60;
	const int s = totalStreamSeconds % 60;

	SetTimeText(streamTimeLabel, "LIVE: ", totalStreamSeconds);
	if (ZIZBasic *main = MainOf(this))
		if (QLabel *live = main->findChild<QLabel *>(QStringLiteral("LiveTime_Label")))
			live->setText(QString::asprintf("%02d:%02d:%02d", h, m, s));

	// Reconnect supplies the seconds. With retries = 2 and 10 seconds left, the notice names 10
	// seconds and attempt 2. At 0, with retries still above 0, the bar reports an attempt under
	// way instead.
	if (reconnectTimeout > 0) {
		reconnectNotice->setText(
			QStringLiteral("连接断开,重新连接 %2 秒(尝试 %1 次)").arg(retries).arg(reconnectTimeout));
		reconnectNotice->show();
		showMessage(LocaleQText("Basic.StatusBar.Reconnecting").arg(retries).arg(reconnectTimeout));
		reconnectTimeout--;
	} else if (retries > 0) {
		showMessage(LocaleQText("Basic.StatusBar.AttemptingReconnect").arg(retries));
	}

	// The text is also updated on the tick that brings a countdown to 0, which switches it to the
	// next wording.
	if (delaySecStopping > 0 || delaySecStarting > 0) {
		if (delaySecStopping > 0)
			delaySecStopping--;
		if (delaySecStarting > 0)
			delaySecStarting--;
		UpdateDelayMsg();
	}
}

void ZIZBasicStatusBar::UpdateRecordTime()
{
	totalRecordSeconds++;
	SetTimeText(recordTimeLabel, "REC: ", totalRecordSeconds);
}

void ZIZBasicStatusBar::ShowNetworkTips()
{
	ZIZBasic *main = MainOf(this);
	if (!main || !main->isVisible() || !networkTips)
		return;

	// Lower right corner of the window, 10 pixels from the right and 20 from the bottom. For a
	// window at (100, 100) of 1280 x 720 and a notice of 300 x 80, that is (1070, 720).
	const QRect g = main->geometry();
	networkTips->move(g.x() + g.width() - networkTips->width() - 10,
			  g.y() + g.height() - networkTips->height() - 20);
	networkTips->showEvent();
}

void ZIZBasicStatusBar::UpdateDroppedFrames()
{
	if (!watchedStream)
		return;

	const int totalFrames = ziz_output_get_total_frames(watchedStream);
	// Before the first frame there is no percentage: leaving here avoids dividing by zero and
	// keeps the square's colour.
	if (!totalFrames)
		return;

	static int framesNum = 1;

	const int totalDropped = ziz_output_get_frames_dropped(watchedStream);
	const double percent = (double)totalDropped / (double)totalFrames * 100.0;

	// Every 30th counted tick arms the network notice and showing it disarms it, so one arming
	// allows at most one notice.
	if (framesNum % 30 == 0) {
		blog(LOG_INFO, "Stream DroppedFrames is %d ( %.2f%%)", totalDropped, percent);
		tipsArmed = true;
	}
	framesNum++;

	SetText(droppedFramesLabel,
		LocaleQText("DroppedFrames").arg(QString::number(totalDropped), QString::number(percent, 'f', 1)));

	static int congestionNum = 1;

	// The larger of the new value and the two-reading average counts, so a rise shows at once and
	// a fall one tick later. With 0.8 before and 0.2 now, 0.5 is used; another 0.2 then shows as
	// 0.2.
	const float congestion = ziz_output_get_congestion(watchedStream);
	const float avgCongestion = std::min((congestion + lastCongestion) * 0.5f, 1.0f);
	const float a = std::min(std::max(congestion, avgCongestion), 1.0f);

	if (a < 0.0001f) {
		statusSquare->setPixmap(greenPixmap);
		congestionNum = 1;
	} else if (std::fabs(1.0f - a) < 0.0001f) {
		statusSquare->setPixmap(redPixmap);
		if (tipsArmed) {
			ShowNetworkTips();
			tipsArmed = false;
			congestionNum = 1;
		}
	} else {
		// Blends from green through yellow to red: a = 0.25 gives red 127 and green 255, 0.5 gives
		// 255 and 255, 0.75 gives 255 and 127.
		const int red = (int)(std::min(1.0f, a * 2.0f) * 255.0f);
		const int green = (int)(std::min(1.0f, (1.0f - a) * 2.0f) * 255.0f);
		statusSquare->setPixmap(FilledPixmap(QColor(red, green, 0)));
		// The count returns to 1 when the square turns green, so short spells of partial
		// congestion show no notice. If the tenth tick finds it unarmed, the next chance is the
		// twentieth.
		if (tipsArmed && congestionNum % 10 == 0) {
			ShowNetworkTips();
			tipsArmed = false;
			congestionNum = 1;
		}
		congestionNum++;
	}

	lastCongestion = congestion;
}

void ZIZBasicStatusBar::OverloadCheck()
{
	video_t *video = ziz_get_video();
	const int skipped = (int)video_output_get_skipped_frames(video) - startSkippedFrameCount;
	const int total = (int)video_output_get_total_frames(video) - startTotalFrameCount;

	// Both limits must be met: more than 10 skips since the last tick, and 0.1 percent skipped
	// since activation. With 12 new skips, 30 in 18000 frames (0.17 percent) warn, 30 in 60000
	// (0.05 percent) do not.
	if (skipped - lastSkippedFrameCount > 10 && total > 0 &&
	    (float)skipped / (float)total * 100.0f >= 0.1f) {
		showMessage(LocaleQText("HighResourceUsage"), 4000);
		if (totalStreamSeconds % 30 != 0)
			blog(LOG_ERROR, "Coding overload! Video output frame skip. Consider lowering video settings or "
					"using faster encoding presets");

		ZIZBasic *main = MainOf(this);
		if (main && !main->isVisible() && overloadedNotify) {
			main->SysTrayNotify(LocaleQText("HighResourceUsage"), QSystemTrayIcon::Warning);
			overloadedNotify = false;
		}
	}

	lastSkippedFrameCount = skipped;
}

void ZIZBasicStatusBar::UpdateStatusBar()
{
	// UpdateBandwidth and UpdateDroppedFrames test watchedStream themselves; the two clock methods
	// do not, so they are guarded here.
	UpdateBandwidth();
	if (watchedStream)
		UpdateStreamTime();
	if (watchedRecording)
		UpdateRecordTime();
	UpdateDroppedFrames();
	OverloadCheck();
}

void ZIZBasicStatusBar::UpdateCPUUsage()
{
	ZIZBasic *main = MainOf(this);
	if (!main)
		return;

	static int nCPUUsageLog = 1;
	const double usage = main->cpuUsageInfo ? os_cpu_usage_info_query(main->cpuUsageInfo) : 0.0;
	const double fps = ziz_get_active_fps();

	cpuUsageLabel->setText(QStringLiteral("CPU: ") + QString::number(usage, 'f', 1) + QStringLiteral("%, ") +
			       QString::number(fps, 'f', 2) + QStringLiteral(" fps"));
	cpuUsageLabel->setMinimumWidth(cpuUsageLabel->width());

	// At one call in 3 seconds, this logs about every 45 seconds while a stream is watched.
	if (nCPUUsageLog % 15 == 0 && watchedStream)
		blog(LOG_INFO, "CPU:  %.2f %%, fps:  %.2f", usage, fps);
	nCPUUsageLog++;
}

/* ---- Reconnects -------------------------------------------------------------- */

void ZIZBasicStatusBar::ZIZOutputReconnect(void *data, calldata_t *params)
{
	// The timeout is read here, so only a plain int is passed on. invokeMethod finds the slot by
	// name and queues it when called from another thread; a renamed slot would fail only at run
	// time.
	auto *bar = static_cast<ZIZBasicStatusBar *>(data);
	int seconds = (int)calldata_int(params, "timeout_sec");
	QMetaObject::invokeMethod(bar, "Reconnect", Q_ARG(int, seconds));
}

void ZIZBasicStatusBar::ZIZOutputReconnectSuccess(void *data, calldata_t *)
{
	auto *bar = static_cast<ZIZBasicStatusBar *>(data);
	QMetaObject::invokeMethod(bar, "ReconnectSuccess");
}

void ZIZBasicStatusBar::Reconnect(int seconds)
{
	ZIZBasic *main = MainOf(this);

	// With a stream watched, retries leaves 0 on the first call, so a series of attempts gives one
	// tray message and one log line.
	if (!retries) {
		if (main)
			main->SysTrayNotify(LocaleQText("Basic.SystemTray.Message.Reconnecting"),
					    QSystemTrayIcon::Warning);
		reconnectNotice->setText(QStringLiteral("已断开连接。 重新连接..."));
		reconnectNotice->show();
		blog(LOG_WARNING, "Live network Has been disconnected. reconnect!");
	}

	reconnectTimeout = seconds;

	if (watchedStream) {
		delaySecTotal = (int)ziz_output_get_active_delay(watchedStream);
		UpdateDelayMsg();
		retries++;
	}
}

void ZIZBasicStatusBar::ClearReconnectState()
{
	retries = 0;
	reconnectTimeout = 0;
	// The -1 gives the first rate an extra tick, and the new time base keeps the outage out of the
	// average.
	bitrateUpdateSeconds = -1;
	lastBytesSent = 0;
	lastBytesSentTime = os_gettime_ns();
	delaySecTotal = 0;
	UpdateDelayMsg();
}

void ZIZBasicStatusBar::ReconnectSuccess()
{
	const QString text = LocaleQText("Basic.StatusBar.ReconnectSuccessful");
	showMessage(text, 4000);
	reconnectNotice->hide();

	if (ZIZBasic *main = MainOf(this))
		main->SysTrayNotify(text, QSystemTrayIcon::Information);

	// This also zeroes the delay total, so the active delay is read from the output afterwards.
	ClearReconnectState();

	if (watchedStream) {
		delaySecTotal = (int)ziz_output_get_active_delay(watchedStream);
		UpdateDelayMsg();
	}
}

/* ---- Notifications from the main window ---------------------------------------- */

void ZIZBasicStatusBar::StreamDelayStarting(int sec)
{
	ZIZBasic *main = MainOf(this);
	if (!main || !main->outputHandler)
		return;

	// Watched from the delay on, before StreamStarted arrives, so that ticks can run the
	// countdown.
	watchedStream = main->outputHandler->streamOutput;
	delaySecStarting = delaySecTotal = sec;
	UpdateDelayMsg();
	Activate();
}

void ZIZBasicStatusBar::StreamDelayStopping(int sec)
{
	delaySecStopping = delaySecTotal = sec;
	UpdateDelayMsg();
}

void ZIZBasicStatusBar::StreamStarted(ziz_output_t *output)
{
	watchedStream = output;

	signal_handler_t *sh = ziz_output_get_signal_handler(output);
	reconnectSignal = ZIZSignal(sh, "reconnect", ZIZOutputReconnect, this);
	reconnectSuccessSignal = ZIZSignal(sh, "reconnect_success", ZIZOutputReconnectSuccess, this);

	// Reset here because Activate returns at once if a delay or a recording has already started
	// the timer.
	retries = 0;
	lastBytesSent = 0;
	lastBytesSentTime = os_gettime_ns();
	Activate();
}

void ZIZBasicStatusBar::StreamStopped()
{
	// A second stop, or a stop without a stream, changes nothing.
	if (!watchedStream)
		return;

	reconnectSignal.Disconnect();
	reconnectSuccessSignal.Disconnect();

	ClearReconnectState();
	watchedStream = nullptr;
	clearMessage();
	Deactivate();
}

void ZIZBasicStatusBar::RecordingStarted(ziz_output_t *output)
{
	watchedRecording = output;
	Activate();
}

void ZIZBasicStatusBar::RecordingStopped()
{
	// Deactivate then resets the REC clock, even if a stream keeps the bar active.
	watchedRecording = nullptr;
	Deactivate();
}
