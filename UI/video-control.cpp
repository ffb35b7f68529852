#include "video-control.hpp"

#include "live-room-resources.hpp"
#include "popup-shape.hpp"
#include "window-basic-main.hpp"

#include <QPainter>
#include <QTimer>

static const char *const kBackground = ":/res/images/VideoControlBackground.png";

QString VideoTimeText(int ms)
{
	const int hours = ms / 3600000;
	const int minutes = (ms / 1000 % 3600) / 60;
	const int seconds = ms / 1000 % 60;
	return QString("%1:%2:%3")
		.arg(hours, 2, 10, QChar('0'))
		.arg(minutes, 2, 10, QChar('0'))
		.arg(seconds, 2, 10, QChar('0'));
}

static QString ButtonStyle(const char *picture)
{
	return QString("border-image: url(%1);\nbackground-repeat: no-repeat;\nbackground-color: transparent;")
		.arg(picture);
}

VideoControl::VideoControl(QWidget *parent, ZIZBasic *main_) : QWidget(parent), main(main_)
{
	InitLiveRoomResources();
	ui.setupUi(this);
	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	setMouseTracking(true);
	/* The bar leaves with the application (see the main window's state
	 * handling); the attribute only matters where tool windows stay. */
	setAttribute(Qt::WA_MacAlwaysShowToolWindow, false);
	ui.ProgressBar->setRange(0, 1000);
	LoadBackground(size());
	ShapeTranslucentWindow(this, background);

	connect(ui.PauseBut, &QPushButton::clicked, this, &VideoControl::PushBut_clicked);
	connect(ui.ProgressBar, &QSlider::sliderMoved, this, &VideoControl::progressBar_changed);
	connect(ui.CloseBut, &QPushButton::clicked, this, &VideoControl::CloseBut_clicked);

	pollTimer = new QTimer(this);
	connect(pollTimer.data(), &QTimer::timeout, this, &VideoControl::onUpdataVlcProgressBarTimer);
}

void VideoControl::LoadBackground(const QSize &size)
{
	background = QPixmap(kBackground).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void VideoControl::resizeView(int width, int height)
{
	LoadBackground(QSize(width, height));
	resize(width, height);
	ShapeTranslucentWindow(this, background);
}

void VideoControl::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.drawPixmap(0, 0, background);
}

void VideoControl::whetherShowVideoControl(bool show)
{
	if (show) {
		this->show();
		if (pollTimer)
			pollTimer->start(1000);
		return;
	}
	hide();
	if (pollTimer)
		pollTimer->stop();
	ui.ProgressBar->setValue(0);
	ui.VideoTime->setText("00:00:00");
	ui.VideoRunTime->setText("00:00:00");
	if (!playing)
		switchButImage();
}

void VideoControl::switchButImage()
{
	playing = !playing;
	ui.PauseBut->setStyleSheet(ButtonStyle(playing ? ":/res/images/VideoStop.png" : ":/res/images/VideoPlay.png"));
}

void VideoControl::setSwitchButImage(bool wantPlaying)
{
	if (playing != wantPlaying)
		switchButImage();
}

/* ---- commands and the poll ----------------------------------------------------------- */

/* Runs `before` on the local video's own settings, sets `keys` true there
 * and applies them; false without a local video. The source may take a
 * flag on its own thread as soon as it is set, so what a command carries
 * is written before its flag. */
template<typename Before>
static bool SendCommand(ZIZBasic *main, std::initializer_list<const char *> keys, Before before)
{
	ZIZSource video = main ? main->FindLocalVideo() : ZIZSource();
	if (!video)
		return false;
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(video));
	before(settings.Get());
	for (const char *key : keys)
		ziz_data_set_bool(settings, key, true);
	ziz_source_update(video, settings);
	return true;
}

void VideoControl::PushBut_clicked()
{
	/* The picture flips on every click, without asking the source: the
	 * same key pauses and resumes. */
	SendCommand(main, {"playback_settings", "pause_paly"}, [this](ziz_data_t *) { switchButImage(); });
}

void VideoControl::progressBar_changed(int value)
{
	SendCommand(main, {"playback_settings", "change_position"},
		    [value](ziz_data_t *settings) { ziz_data_set_double(settings, "play_position", value / 1000.0); });
}

void VideoControl::onUpdataVlcProgressBarTimer()
{
	ZIZSource video = main ? main->FindLocalVideo() : ZIZSource();
	if (!video)
		return;
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(video));
	ziz_data_set_bool(settings, "playback_settings", true);
	ziz_data_set_bool(settings, "update_schedule", true);
	ziz_source_update(video, settings);

	/* What the source wrote before: it applies the update on its own
	 * thread, later. */
	const double position = ziz_data_get_double(settings, "play_position");
	const int elapsed = int(ziz_data_get_int(settings, "play_time"));
	const int total = int(ziz_data_get_int(settings, "play_total_time"));
	if (elapsed != 0)
		ui.VideoRunTime->setText(VideoTimeText(elapsed));
	if (total != 0)
		ui.VideoTime->setText(VideoTimeText(total));
	ui.ProgressBar->setValue(int(position * 1000));
}

void VideoControl::CloseBut_clicked()
{
	ZIZSource video = main ? main->FindLocalVideo() : ZIZSource();
	if (!video)
		return;
	ziz_source_remove(video);
	if (main->videoControlShown)
		main->showVideoControlBar(true);
}
