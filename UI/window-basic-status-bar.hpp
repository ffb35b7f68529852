#pragma once

/* The main window's status bar: live and recording time, stream bitrate,
 * dropped frames with a congestion square, CPU load and frame rate, the
 * stream delay, the reconnect countdown (in the bar and in a small notice
 * window) and the poor-network notice. The main window's stream and
 * recording slots drive it; it listens to the stream output's reconnect
 * signals itself.
 *
 * Threads: everything runs on the GUI thread; the two reconnect callbacks,
 * raised on libziz threads, only hand over to it. */

#include <ziz.hpp>

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>

class QLabel;
class QTimer;
class MivMessageBox;
class NetworkTipsWidget;

class ZIZBasicStatusBar : public QStatusBar {
	Q_OBJECT

	QLabel *delayLabel;
	QLabel *droppedFramesLabel;
	QLabel *streamTimeLabel;
	QLabel *recordTimeLabel;
	QLabel *cpuUsageLabel;
	QLabel *kbpsLabel;
	QLabel *statusSquare;
	QLabel *liveIconLabel;

	/* Not owned: the outputs being shown. */
	ziz_output_t *watchedStream = nullptr;
	ziz_output_t *watchedRecording = nullptr;
	ZIZSignal reconnectSignal;
	ZIZSignal reconnectSuccessSignal;

	bool active = false;
	bool overloadedNotify = true;
	int retries = 0;
	int totalStreamSeconds = 0;
	int totalRecordSeconds = 0;
	int reconnectTimeout = 0;
	int delaySecTotal = 0;
	int delaySecStarting = 0;
	int delaySecStopping = 0;
	int startSkippedFrameCount = 0;
	int startTotalFrameCount = 0;
	int lastSkippedFrameCount = 0;
	int bitrateUpdateSeconds = 0;
	uint64_t lastBytesSent = 0;
	uint64_t lastBytesSentTime = 0;
	float lastCongestion = 0.0f;
	bool tipsArmed = false;

	QPixmap transparentPixmap;
	QPixmap greenPixmap;
	QPixmap grayPixmap;
	QPixmap redPixmap;

	QPointer<QTimer> statusTimer;
	/* Owned: it has no parent so that it can float over other windows. */
	MivMessageBox *reconnectNotice;
	QPointer<NetworkTipsWidget> networkTips;

	void Activate();
	void Deactivate();

	void UpdateDelayMsg();
	void UpdateBandwidth();
	void UpdateStreamTime();
	void UpdateRecordTime();
	void UpdateDroppedFrames();
	void ShowNetworkTips();
	void OverloadCheck();
	void ClearReconnectState();

	static void ZIZOutputReconnect(void *data, calldata_t *params);
	static void ZIZOutputReconnectSuccess(void *data, calldata_t *params);

	void SetTimeText(QLabel *label, const char *prefix, int seconds);

private slots:
	void Reconnect(int seconds);
	void ReconnectSuccess();
	void UpdateStatusBar();

public slots:
	/* Driven by the main window's 3000 ms timer. */
	void UpdateCPUUsage();

public:
	explicit ZIZBasicStatusBar(QWidget *parent);
	~ZIZBasicStatusBar() override;

	void StreamDelayStarting(int sec);
	void StreamDelayStopping(int sec);
	void StreamStarted(ziz_output_t *output);
	void StreamStopped();
	void RecordingStarted(ziz_output_t *output);
	void RecordingStopped();
};
