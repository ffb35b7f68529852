/*
 * Builds the statistics window and fills its labels from engine and system figures. The
 * constructor, the refresh timer and Reset all go through Update, which leaves early without a
 * main window, an output handler or a stream output, and otherwise ends by passing the stream
 * output to its row. Frame counts are shown as differences from baselines: the skipped and missed
 * rows use the file-level variables, dropped frames use fields of the row. Showing the window
 * starts the refresh timer and hiding it stops it. The static helpers turn a figure into its text
 * and a theme id, an empty id meaning nothing to flag.
 */
#include "window-basic-stats.hpp"

#include "file-names.hpp"
#include "hotkey-filter.hpp"
#include "window-basic-main-outputs.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <media-io/video-io.h>
#include <util/config-file.h>
#include <ziz.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>
#include <numeric>

/* Baselines of the engine's frame counters, shared by every window and
 * outliving them; all ones until a window or a video reset takes them, so
 * the first refresh after a Reset takes the counters as they are. */
static uint32_t first_encoded = 0xFFFFFFFF;
static uint32_t first_skipped = 0xFFFFFFFF;
static uint32_t first_rendered = 0xFFFFFFFF;
static uint32_t first_lagged = 0xFFFFFFFF;

// The units are powers of 1024, although the texts built from them say MB, GB and TB.
static constexpr uint64_t kMiB = uint64_t(1) << 20;
static constexpr uint64_t kGiB = uint64_t(1) << 30;
static constexpr uint64_t kTiB = uint64_t(1) << 40;

void setThemeID(QWidget *widget, const QString &themeID)
{
	// Refreshes set the same id again and again; leaving here spares the widget a restyle each
	// time.
	if (widget->property("themeID").toString() == themeID)
		return;
	widget->setProperty("themeID", themeID);
	/* A changed property alone does not restyle the widget. */
	const QString sheet = widget->styleSheet();
	widget->setStyleSheet("/* */");
	// Putting the widget's own sheet back keeps its local styling, such as the larger font of a
	// status label.
	widget->setStyleSheet(sheet);
}

/* The running main window, or null once it is gone. */
static ZIZBasic *MainWindow()
{
	ZIZApp *app = CurrentApp();
	// The cast also gives null when the application's main window is of another class.
	return app ? qobject_cast<ZIZBasic *>(app->GetMainWindow()) : nullptr;
}

/* ---- texts and theme ids ----------------------------------------------- */

QString ZIZBasicStats::FreeDiskText(uint64_t bytes)
{
	const char *unit = " MB";
	long double value = (long double)bytes / kMiB;
	// The comparisons are strict, so a size of exactly one unit stays in the smaller one: 1 GiB
	// reads "1024.0 MB", 1.5 GiB reads "1.5 GB".
	if (bytes > kTiB) {
		unit = " TB";
		value = (long double)bytes / kTiB;
	} else if (bytes > kGiB) {
		unit = " GB";
		value = (long double)bytes / kGiB;
	}
	return QString::number(double(value), 'f', 1) + unit;
}

QString ZIZBasicStats::FreeDiskTheme(uint64_t bytes)
{
	// Exactly 1 GiB is already a warning rather than an error, and exactly 5 GiB has no theme.
	if (bytes < kGiB)
		return "error";
	if (bytes < 5 * kGiB)
		return "warning";
	return QString();
}

QString ZIZBasicStats::FpsTheme(double fps, double targetFps)
{
	// With a target of 60, anything below 48 is an error and anything from 48 up to but not
	// including 57 a warning. A target of 0, used when the frame rate is unknown, flags nothing.
	if (fps < targetFps * 0.8)
		return "error";
	if (fps < targetFps * 0.95)
		return "warning";
	return QString();
}

QString ZIZBasicStats::RenderTimeTheme(double ms, double frameIntervalMs)
{
	// At 60 frames per second a frame has about 16.7 ms, so the warning begins above 12.5 ms and
	// the error once rendering takes longer than the whole interval.
	if (ms > frameIntervalMs)
		return "error";
	if (ms > frameIntervalMs * 0.75)
		return "warning";
	return QString();
}

QString ZIZBasicStats::CpuText(double percent)
{
	// The precision counts significant digits, not decimals: 3.456 gives "3.5%" and 12.3 gives
	// "12%".
	return QString::number(percent, 'g', 2) + "%";
}

QString ZIZBasicStats::FramesText(int64_t part, int64_t total, double &percent)
{
	// The percentage is handed back unrounded, so the theme is chosen from the exact value and not
	// from the one decimal shown. A total of 0 counts as 0 percent, which avoids the division.
	percent = total == 0 ? 0.0 : double(part) / double(total) * 100.0;
	return QString("%1 / %2 (%3%)").arg(part).arg(total).arg(QString::number(percent, 'f', 1));
}

QString ZIZBasicStats::FramesTheme(double percent)
{
	// Both limits are exclusive: 5.0 percent is still a warning and 1.0 percent has no theme.
	if (percent > 5.0)
		return "error";
	if (percent > 1.0)
		return "warning";
	return QString();
}

/* The row of a pair of counters against their baselines: both baselines
 * move to the counters when either counter is below its own. */
static void ShowFrameRow(QLabel *label, uint32_t total, uint32_t part, uint32_t &firstTotal, uint32_t &firstPart)
{
	// The counters are unsigned, so a baseline above its counter would wrap the differences below.
	// Both move together because a part and a total counted from different moments give no
	// meaningful percentage. With baselines 1000 and 10, counters 1500 and 25 show "15 / 500
	// (3.0%)", a warning.
	if (total < firstTotal || part < firstPart) {
		firstTotal = total;
		firstPart = part;
	}
	double percent;
	label->setText(
		ZIZBasicStats::FramesText(int64_t(part - firstPart), int64_t(total - firstTotal), percent));
	setThemeID(label, ZIZBasicStats::FramesTheme(percent));
}

/* ---- window ------------------------------------------------------------ */

ZIZBasicStats::ZIZBasicStats(QWidget *parent, bool closeable) : QWidget(parent), refreshTimer(this), timeLeftTimer(this)
{
	// Has to exist before the first Update below, which queries it; the destructor releases it.
	cpuSampler = os_cpu_usage_info_start();
	// Room for 15 samples, one per 2000 ms refresh over the 30000 ms between two estimates.
	bitrateSamples.reserve(30000 / 2000);

	QGridLayout *figures = new QGridLayout();
	auto newValue = [this](const char *objectName) {
		QLabel *label = new QLabel(this);
		label->setObjectName(objectName);
		return label;
	};
	fpsValue = newValue("fpsValue");
	cpuValue = newValue("cpuValue");
	diskFreeValue = newValue("diskFreeValue");
	diskFullValue = newValue("diskFullValue");
	memoryValue = newValue("memoryValue");
	renderTimeValue = newValue("renderTimeValue");
	skippedValue = newValue("skippedValue");
	missedValue = newValue("missedValue");

	auto addRow = [this, figures](int row, int column, const QString &name, QLabel *value) {
		figures->addWidget(new QLabel(name, this), row, column);
		figures->addWidget(value, row, column + 1);
	};
	auto statName = [](const char *row) { return LocaleQText((std::string("Basic.Stats.") + row).c_str()); };
	addRow(0, 0, statName("CPUUsage"), cpuValue);
	addRow(1, 0, statName("HDDSpaceAvailable"), diskFreeValue);
	addRow(2, 0, statName("DiskFullIn"), diskFullValue);
	addRow(3, 0, statName("MemoryUsage"), memoryValue);
	addRow(0, 2, "FPS", fpsValue);
	addRow(1, 2, statName("AverageTimeToRender"), renderTimeValue);
	addRow(2, 2, statName("MissedFrames"), missedValue);
	addRow(3, 2, statName("SkippedFrames"), skippedValue);

	QHBoxLayout *buttons = new QHBoxLayout();
	QPushButton *resetButton = new QPushButton(LocaleQText("Reset"), this);
	resetButton->setObjectName("resetButton");
	buttons->addStretch();
	buttons->addWidget(resetButton);
	QPushButton *closeButton = nullptr;
	if (closeable) {
		closeButton = new QPushButton(LocaleQText("Close"), this);
		closeButton->setObjectName("closeButton");
		buttons->addWidget(closeButton);
	}

	outputGrid = new QGridLayout();
	int column = 0;
	for (const char *key : {"Basic.Settings.Output", "Basic.Stats.Status", "Basic.Stats.DroppedFrames",
				"Basic.Stats.MegabytesSent", "Basic.Stats.Bitrate"}) {
		QLabel *header = new QLabel(LocaleQText(key), this);
		header->setStyleSheet("font-weight: bold");
		outputGrid->addWidget(header, 0, column++);
	}
	// This becomes outputRows[0], the row that Update and Reset address as the stream's.
	AddOutputLabels(LocaleQText("Basic.Stats.Output.Stream"));

	QWidget *outputs = new QWidget(this);
	QVBoxLayout *outputsLayout = new QVBoxLayout(outputs);
	outputsLayout->addLayout(outputGrid);
	outputsLayout->addStretch();
	QScrollArea *scroll = new QScrollArea(this);
	scroll->setWidgetResizable(true);
	scroll->setWidget(outputs);

	QVBoxLayout *mainLayout = new QVBoxLayout(this);
	mainLayout->addLayout(figures);
	mainLayout->addWidget(scroll);
	mainLayout->addLayout(buttons);

	connect(resetButton, &QAbstractButton::clicked, this, &ZIZBasicStats::Reset);
	if (closeButton)
		connect(closeButton, &QAbstractButton::clicked, this, &QWidget::close);

	delete hotkeyFilter;
	hotkeyFilter = CreateShortcutFilter();
	installEventFilter(hotkeyFilter);

	resize(800, 280);
	setWindowTitle(LocaleQText("Basic.Stats"));
	setWindowIcon(QIcon::fromTheme("ziz", QIcon(":/res/images/ziz.png")));
	setWindowModality(Qt::NonModal);
	// Closing destroys the window, so a pointer kept to it elsewhere dangles unless it is a
	// guarded one such as QPointer.
	setAttribute(Qt::WA_DeleteOnClose, true);

	connect(&refreshTimer, &QTimer::timeout, this, &ZIZBasicStats::Update);
	refreshTimer.setInterval(2000);
	if (isVisible())
		refreshTimer.start();
	// Fills the labels before the window is first shown, since showing it only starts the timer.
	// It must come after all labels and the stream row are created.
	Update();

	connect(&timeLeftTimer, &QTimer::timeout, this, &ZIZBasicStats::RecordingTimeLeft);
	// Only the interval is set here; StartRecTimeLeft starts the timer.
	timeLeftTimer.setInterval(30000);

	ZIZBasic *main = MainWindow();
	const char *geometry = main ? config_get_string(main->Config(), "Stats", "geometry") : nullptr;
	if (geometry && *geometry) {
		restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
		// A stored position may lie on a screen that is no longer connected; the window is then
		// centred on the desktop at its current size.
		if (!WindowPositionValid(normalGeometry()))
			setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
							 QApplication::desktop()->geometry()));
	}
}

ZIZBasicStats::~ZIZBasicStats()
{
	delete hotkeyFilter;
	os_cpu_usage_info_destroy(cpuSampler);
}

void ZIZBasicStats::AddOutputLabels(QString name)
{
	OutputLabels row;
	row.nameLabel = new QLabel(name, this);
	row.statusLabel = new QLabel(this);
	row.droppedLabel = new QLabel(this);
	row.sentLabel = new QLabel(this);
	row.bitrateLabel = new QLabel(this);
	// Integer arithmetic for about 1.3 times the default size: 10 pt becomes 13, 9 pt becomes 11.
	row.statusLabel->setStyleSheet(
		QString("font-size: %1pt").arg(row.statusLabel->font().pointSize() * 13 / 10));

	// Grid row 0 holds the headers, so the first output goes to row 1. The count is taken before
	// the append.
	const int gridRow = outputRows.size() + 1;
	outputGrid->addWidget(row.nameLabel, gridRow, 0);
	outputGrid->addWidget(row.statusLabel, gridRow, 1);
	outputGrid->addWidget(row.droppedLabel, gridRow, 2);
	outputGrid->addWidget(row.sentLabel, gridRow, 3);
	outputGrid->addWidget(row.bitrateLabel, gridRow, 4);
	outputRows.append(row);
}

void ZIZBasicStats::InitializeValues()
{
	// Needs no window. Each total is taken along with its part, as ShowFrameRow measures them as a
	// pair; the dropped-frame baselines of the rows are not touched.
	video_t *video = ziz_get_video();
	first_encoded = video_output_get_total_frames(video);
	first_skipped = video_output_get_skipped_frames(video);
	first_rendered = ziz_get_total_frames();
	first_lagged = ziz_get_lagged_frames();
}

void ZIZBasicStats::Update()
{
	ZIZBasic *main = MainWindow();
	if (!main || !main->outputHandler)
		return;

	// Starts zeroed so that, if the engine fills nothing in, the guarded divisions below give a
	// target rate and a frame interval of 0.
	ziz_video_info ovi = {};
	ziz_get_video_info(&ovi);
	ZIZOutput streamOutput = main->outputHandler->streamOutput;
	if (!streamOutput)
		return;

	const double fps = ziz_get_active_fps();
	const double targetFps = ovi.fps_den ? double(ovi.fps_num) / double(ovi.fps_den) : 0.0;
	fpsValue->setText(QString::number(fps, 'f', 2));
	setThemeID(fpsValue, FpsTheme(fps, targetFps));

	cpuValue->setText(CpuText(os_cpu_usage_info_query(cpuSampler)));

	config_t *profile = main->Config();
	const char *mode = config_get_string(profile, "Output", "Mode");
	// The recording folder depends on the output mode: any mode but "Advanced", an unset one
	// included, uses the simple path.
	const char *path = mode && strcmp(mode, "Advanced") == 0 ? config_get_string(profile, "AdvOut", "RecFilePath")
								 : config_get_string(profile, "SimpleOutput", "FilePath");
	// Kept in a member because RecordingTimeLeft divides this last reading by the average data
	// rate.
	freeDiskBytes = os_get_free_disk_space(path ? path : "");
	diskFreeValue->setText(FreeDiskText(freeDiskBytes));
	setThemeID(diskFreeValue, FreeDiskTheme(freeDiskBytes));

	memoryValue->setText(QString::number(double(os_get_proc_resident_size()) / double(kMiB), 'f', 1) + " MB");

	const double renderMs = double(ziz_get_average_frame_time_ns()) / 1000000.0;
	// The frame interval is the inverse of the rate in milliseconds: 60/1 gives about 16.7.
	const double intervalMs = ovi.fps_num ? double(ovi.fps_den) * 1000.0 / double(ovi.fps_num) : 0.0;
	renderTimeValue->setText(QString::number(renderMs, 'f', 1) + " ms");
	setThemeID(renderTimeValue, RenderTimeTheme(renderMs, intervalMs));

	video_t *video = ziz_get_video();
	ShowFrameRow(skippedValue, video_output_get_total_frames(video), video_output_get_skipped_frames(video),
		     first_encoded, first_skipped);
	ShowFrameRow(missedValue, ziz_get_total_frames(), ziz_get_lagged_frames(), first_rendered, first_lagged);

	if (!outputRows.isEmpty())
		outputRows[0].Update(streamOutput, false);
}

void ZIZBasicStats::Reset()
{
	// Restarts the period, so the next timed refresh comes a full 2000 ms after this one.
	refreshTimer.start(2000);

	first_encoded = 0xFFFFFFFF;
	first_skipped = 0xFFFFFFFF;
	first_rendered = 0xFFFFFFFF;
	first_lagged = 0xFFFFFFFF;

	ZIZBasic *main = MainWindow();
	ziz_output_t *output = main && main->outputHandler ? main->outputHandler->streamOutput.Get() : nullptr;
	// The row takes its new baselines before Update draws it. Only the dropped count restarts; the
	// megabytes sent go on from the output's own total.
	if (!outputRows.isEmpty())
		outputRows[0].Reset(output);

	Update();
}

void ZIZBasicStats::OutputLabels::Update(ziz_output_t *output, bool rec)
{
	const uint64_t bytes = output ? ziz_output_get_total_bytes(output) : 0;
	const uint64_t now = os_gettime_ns();

	/* A new stream on the same output counts from zero again. */
	const uint64_t sent = bytes >= lastBytes ? bytes : 0;
	// The previous count has to drop to 0 too, or the unsigned subtraction below would wrap. The
	// rate for this refresh is then 0.
	if (sent == 0)
		lastBytes = 0;

	const long double seconds = (long double)(now - lastTime) / 1000000000.0l;
	// Bytes become kilobits per second: 1,500,000 new bytes in 2 seconds give 6000. Under 10 ms,
	// as when Reset closely follows a refresh, the rate is 0 instead of a figure blown up by the
	// tiny divisor.
	kbps = seconds < 0.01l ? 0.0l : (long double)(sent - lastBytes) * 8.0l / seconds / 1000.0l;

	QString status = LocaleQText("Basic.Stats.Status.Inactive");
	QString theme;
	if (output && ziz_output_active(output)) {
		if (rec) {
			status = LocaleQText("Basic.Stats.Status.Recording");
		} else if (ziz_output_reconnecting(output)) {
			status = LocaleQText("Basic.Stats.Status.Reconnecting");
			theme = "error";
		} else {
			status = LocaleQText("Basic.Stats.Status.Live");
			theme = "good";
		}
	}
	statusLabel->setText(status);
	setThemeID(statusLabel, theme);

	sentLabel->setText(QString("%1 MB").arg(QString::number(double(bytes) / double(kMiB), 'f', 1)));
	bitrateLabel->setText(QString("%1 kb/s").arg(QString::number(double(kbps), 'f', 0)));

	if (!rec) {
		const int32_t total = output ? ziz_output_get_total_frames(output) : 0;
		const int32_t dropped = output ? ziz_output_get_frames_dropped(output) : 0;
		// Counters below their baselines mean the output began counting anew, so the baselines go
		// to 0 and the frames so far are kept: 3 dropped of 120 show "3 / 120 (2.5%)".
		if (total < firstTotal || dropped < firstDropped) {
			firstTotal = 0;
			firstDropped = 0;
		}
		double percent;
		droppedLabel->setText(FramesText(int64_t(dropped) - firstDropped, int64_t(total) - firstTotal, percent));
		setThemeID(droppedLabel, FramesTheme(percent));
	}

	lastBytes = sent;
	lastTime = now;
}

void ZIZBasicStats::OutputLabels::Reset(ziz_output_t *output)
{
	// Without an output the old baselines stay.
	if (!output)
		return;
	firstTotal = ziz_output_get_total_frames(output);
	firstDropped = ziz_output_get_frames_dropped(output);
}

void ZIZBasicStats::RecordingTimeLeft()
{
	/* Nothing to estimate from: the row stays as it is. */
	if (bitrateSamples.empty())
		return;

	const long double average =
		std::accumulate(bitrateSamples.begin(), bitrateSamples.end(), 0.0l) / bitrateSamples.size();
	// Kilobits to bytes: an average of 6000 kb/s is 750,000 bytes per second, so 10 GiB free lasts
	// 14316 seconds, shown as 3 hours and 58 minutes. An average of 0 gives 0 seconds rather than
	// a division by zero.
	const long double bytesPerSecond = average * 0.125l * 1000.0l;
	const int seconds = bytesPerSecond > 0 ? int((long double)freeDiskBytes / bytesPerSecond) : 0;
	// Each estimate averages only the samples gathered since the one before.
	bitrateSamples.clear();

	diskFullValue->setText(QString::asprintf("%d %s, %d %s", seconds / 3600, LocaleText("Hours"),
						 (seconds / 60) % 60, LocaleText("Minutes")));
	// The label's present width becomes its minimum, so a shorter text later does not narrow the
	// column.
	diskFullValue->setMinimumWidth(diskFullValue->width());
}

void ZIZBasicStats::StartRecTimeLeft()
{
	// Stands until a timer tick finds samples to work from, 30 seconds from now at the earliest.
	diskFullValue->setText(LocaleQText("Calculating"));
	timeLeftTimer.start();
}

void ZIZBasicStats::ResetRecTimeLeft()
{
	// Dropped so that a later estimate does not average in samples from before the reset.
	bitrateSamples.clear();
	timeLeftTimer.stop();
	diskFullValue->clear();
}

void ZIZBasicStats::closeEvent(QCloseEvent *event)
{
	ZIZBasic *main = MainWindow();
	// Geometry is stored only from a visible window, in Base64 because the configuration holds
	// text; the constructor decodes it.
	if (main && isVisible()) {
		config_set_string(main->Config(), "Stats", "geometry", saveGeometry().toBase64().constData());
		config_save_safe(main->Config(), "tmp", nullptr);
	}
	QWidget::closeEvent(event);
}

void ZIZBasicStats::showEvent(QShowEvent *)
{
	refreshTimer.start(2000);
}

void ZIZBasicStats::hideEvent(QHideEvent *)
{
	// The disk-full timer is left alone and keeps running while the window is hidden.
	refreshTimer.stop();
}
