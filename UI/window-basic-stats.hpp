#pragma once

/* The statistics window: how the machine, the canvas and the stream keep
 * up, refreshed every 2000 ms while shown. It only reads figures. A
 * top-level window of its own that may outlive the main window: every
 * step that needs the main window checks that one is there. GUI thread. */

#include <util/platform.h>
#include <ziz.hpp>

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QGridLayout;
class QLabel;

class ZIZBasicStats : public QWidget {
	Q_OBJECT

	QLabel *fpsValue = nullptr;
	QLabel *cpuValue = nullptr;
	QLabel *diskFreeValue = nullptr;
	QLabel *diskFullValue = nullptr;
	QLabel *memoryValue = nullptr;
	QLabel *renderTimeValue = nullptr;
	QLabel *skippedValue = nullptr;
	QLabel *missedValue = nullptr;

	QGridLayout *outputGrid = nullptr;

	os_cpu_usage_info_t *cpuSampler = nullptr;

	QTimer refreshTimer;
	QTimer timeLeftTimer;

	uint64_t freeDiskBytes = 0;
	/* kb/s samples of the disk-full estimate; nothing gathers them here. */
	std::vector<long double> bitrateSamples;

public:
	/* One output's row and the figures its rates are counted from. */
	struct OutputLabels {
		QPointer<QLabel> nameLabel;
		QPointer<QLabel> statusLabel;
		QPointer<QLabel> droppedLabel;
		QPointer<QLabel> sentLabel;
		QPointer<QLabel> bitrateLabel;

		uint64_t lastBytes = 0;
		uint64_t lastTime = 0;
		int32_t firstTotal = 0;
		int32_t firstDropped = 0;
		long double kbps = 0.0l;

		/* `output` may be null. */
		void Update(ziz_output_t *output, bool rec);
		void Reset(ziz_output_t *output);
	};

private:
	QList<OutputLabels> outputRows;
	QPointer<QObject> hotkeyFilter;

	void AddOutputLabels(QString name);
	void StartRecTimeLeft();
	void ResetRecTimeLeft();

public:
	ZIZBasicStats(QWidget *parent = nullptr, bool closeable = true);
	~ZIZBasicStats() override;

	/* The engine's frame counters as the baselines of every window's
	 * skipped and missed rows. */
	static void InitializeValues();

	/* One refresh; nothing changes while there is no stream output. */
	void Update();
	/* Restarts the frame counts from zero. */
	void Reset();

	const QList<OutputLabels> &OutputRows() const { return outputRows; }

	/* The texts and theme ids of the figures, as a refresh shows them. */
	static QString FreeDiskText(uint64_t bytes);
	static QString FreeDiskTheme(uint64_t bytes);
	static QString FpsTheme(double fps, double targetFps);
	static QString RenderTimeTheme(double ms, double frameIntervalMs);
	static QString CpuText(double percent);
	/* "<part> / <total> (<percent>%)" and the theme of that percent. */
	static QString FramesText(int64_t part, int64_t total, double &percent);
	static QString FramesTheme(double percent);

protected:
	void closeEvent(QCloseEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private slots:
	void RecordingTimeLeft();
};

/* Sets the widget's "themeID" and has its style evaluated again; nothing
 * when it already has that id. */
void setThemeID(QWidget *widget, const QString &themeID);
