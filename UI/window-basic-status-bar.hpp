#pragma once

/* The main window's status bar. This form shows the CPU and frame-rate
 * figure and keeps the live time label; the reconnect notices and the
 * stream statistics come with the full status bar. GUI thread only. */

#include <QPointer>
#include <QStatusBar>

struct ziz_output;
class QLabel;

class ZIZBasicStatusBar : public QStatusBar {
	Q_OBJECT

	QPointer<QLabel> cpuUsage;
	ziz_output *streamOutput = nullptr;
	ziz_output *recordOutput = nullptr;
	bool active = false;

public:
	explicit ZIZBasicStatusBar(QWidget *parent);

	void StreamStarted(ziz_output *output);
	void StreamStopped();
	void RecordingStarted(ziz_output *output);
	void RecordingStopped();
	void StreamDelayStarting(int sec);
	void StreamDelayStopping(int sec);
	void UpdateStreamTime();
	void Deactivate();

public slots:
	/* "CPU: 12.3%, 20.00 fps" from the main window's sampler. */
	void UpdateCPUUsage();
};
