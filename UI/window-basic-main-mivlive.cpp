/* The live room's half of the main window, in the form the window needs
 * to run: its companions, the course header, the buttons that start and
 * stop a live, and the close entry points. The platform road (device test,
 * course check, share pop-up), the comment panel and the frameless window
 * shell come with the live room. GUI thread. */

#include "window-basic-main.hpp"

#include "CommentDialog.hpp"
#include "SceneTabBarWidget.hpp"
#include "log-upload.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-main-outputs.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

void ZIZBasic::InitMivliveUI()
{
	userInfo = CurrentApp()->getUserInfo();
	quitOnClose = false;

	commentDialog = new CommentDialog(nullptr, this);
	toolBar = std::make_shared<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
	toolBar->hide();
	videoControl = std::make_shared<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
	videoControl->hide();
	volumeWidget = new QWidget(this, Qt::Popup);
	QVBoxLayout *volumes = new QVBoxLayout(volumeWidget);
	volumes->setSpacing(0);
	volumes->setContentsMargins(0, 0, 0, 0);
	volumeWidget->hide();

	selectedItem = ToolBarItemNone;
	paintColor = QColor(250, 93, 92);
	paintWidth = 2;

	os_mkdir("./temp");

	ui->menubar->hide();
	ui->pushbt_main_restore->hide();
	ui->stopStreamBtn->hide();
	ui->perpareStreamBtn->hide();
	ui->prevButton->hide();
	ui->nextButton->hide();
	ui->loadingLabel->hide();

	for (QWidget *button : {(QWidget *)ui->problemButton, (QWidget *)ui->pushbt_main_mini,
				(QWidget *)ui->pushbt_main_restore, (QWidget *)ui->pushbt_main_max,
				(QWidget *)ui->pushbt_main_close, (QWidget *)ui->selectMonitor,
				(QWidget *)ui->selectCamera, (QWidget *)ui->selectLocalVideo, (QWidget *)ui->selectPic,
				(QWidget *)ui->selectPPT, (QWidget *)ui->ShareButton, (QWidget *)ui->testDevice,
				(QWidget *)ui->startStreamBtn, (QWidget *)ui->stopStreamBtn, (QWidget *)ui->volCtrlBtn,
				(QWidget *)ui->pushbt_main_set, (QWidget *)ui->webGotoShopping,
				(QWidget *)ui->webGotoCoupon})
		button->setCursor(Qt::PointingHandCursor);
	ui->leftLabel->setMinimumWidth(10);
	ui->rightLabel->setMinimumWidth(10);

	connect(ui->pushbt_main_close, &QPushButton::clicked, this, &ZIZBasic::close_Dialog);
	connect(ui->pushbt_main_mini, &QPushButton::clicked, this, &QWidget::showMinimized);
	connect(ui->pushbt_main_max, &QPushButton::clicked, this, [this]() {
		ui->pushbt_main_max->hide();
		ui->pushbt_main_restore->show();
		showMaximized();
	});
	connect(ui->pushbt_main_restore, &QPushButton::clicked, this, [this]() {
		ui->pushbt_main_restore->hide();
		ui->pushbt_main_max->show();
		showNormal();
	});
	connect(ui->pushbt_main_set, &QPushButton::clicked, this, &ZIZBasic::on_settingsButton_clicked);
	connect(ui->tabArea, &SceneTabBarWidget::currentChanged, this, [this](int n) {
		QString name = LocaleQText("Basic.Main.DefaultSceneName.Text").arg(n);
		ZIZSource scene = ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
		if (scene)
			SetCurrentScene(scene, false, false);
	});
	/* The live road without the platform's device test and course check. */
	connect(ui->startStreamBtn, &QPushButton::clicked, this, [this]() {
		ui->startStreamBtn->hide();
		ui->perpareStreamBtn->show();
		connectCommentDialogServer();
		commentsConnectedForStart = true;
		StartStreaming();
	});
	connect(ui->stopStreamBtn, &QPushButton::clicked, this, [this]() {
		streamStopping = true;
		StopStreaming();
		disconnectCommentDialogServer();
	});

	InitMivLiveMic();

	QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
						      : QRect(0, 0, 1280, 800);
	resize(std::min(area.width(), 1191), std::min(area.height(), 755));
	move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void ZIZBasic::InitMivLiveMic()
{
	ui->stackedWidget->addWidget(new QWidget(ui->stackedWidget));
	ui->stackedWidget->addWidget(new QWidget(ui->stackedWidget));
	ui->stackedWidget->setCurrentIndex(0);
}

void ZIZBasic::reZIZBasicInit()
{
	if (!userInfo)
		return;
	const ClassInfo &course = userInfo->class_info;

	if (!course.cover.isNull())
		ui->label_titlebar_portrait->setPixmap(
			course.cover.scaled(80, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
	QFontMetrics metrics(ui->classnamelabel->font());
	ui->classnamelabel->setText(metrics.elidedText(course.title, Qt::ElideRight, ui->classnamelabel->width()));
	ui->classtimelabel->setText(course.start_time);
	/* The nickname's label takes no room of its own: elide it as the title. */
	ui->label_titlebar_nick->setText(
		metrics.elidedText(userInfo->nickname, Qt::ElideRight, ui->classnamelabel->width()));

	const bool linkMic = course.type == ClassTypeLinkMic;
	ui->LiveListBtn->setVisible(linkMic);
	ui->WaitLabel->setVisible(linkMic);
}

bool ZIZBasic::ISPerpareStreamRun()
{
	return outputHandler && outputHandler->StreamingActive();
}

void ZIZBasic::externalcClose(bool quit)
{
	quitOnClose = quit;
	close();
}

void ZIZBasic::close_Dialog()
{
	quitOnClose = false;
	close();
}

void ZIZBasic::onHideToolWidget()
{
	if (toolBarShown && toolBar)
		toolBar->hide();
	if (videoControlShown && videoControl)
		videoControl->hide();
}

void ZIZBasic::onClearILiveList() {}

void ZIZBasic::onChangeCommentStatus()
{
	commentSeparated = !commentSeparated;
	ui->commentWidget->setVisible(!commentSeparated);
	if (commentDialog)
		commentDialog->setVisible(commentSeparated);
}

void ZIZBasic::changeCommentShowStatus(bool show)
{
	ui->commentWidget->setVisible(show);
}

void ZIZBasic::showVideoControlBar(bool show)
{
	if (show) {
		videoControlShown = !videoControlShown;
		if (videoControl)
			videoControl->setVisible(videoControlShown);
		return;
	}

	/* After a properties dialog of the local video: the source decides
	 * within a second whether it plays; the GUI thread never waits. */
	const char *name = ziz_source_get_display_name("vlc_source");
	ZIZScene scene = GetCurrentScene();
	ziz_sceneitem_t *item = name && scene ? ziz_scene_find_source(scene, name) : nullptr;
	if (!item)
		return;
	ZIZWeakSource weak = ZIZWeakSource::Adopt(ziz_source_get_weak_source(ziz_sceneitem_get_source(item)));
	QTimer::singleShot(1000, this, [this, weak]() {
		ZIZSource source = ZIZSource::Adopt(ziz_weak_source_get_source(weak));
		if (!source)
			return;
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		if (ziz_data_get_int(settings, "playcount") == 0) {
			ziz_source_remove(source);
			return;
		}
		if (!videoControl)
			return;
		QWidget *preview = ui->preview;
		videoControl->resize(preview->width() + 21, 42);
		videoControl->move(preview->mapToGlobal(QPoint(0, preview->height())));
		videoControl->show();
		videoControlShown = true;
	});
}

void ZIZBasic::UploadLog(const char *folder, const char *file, bool final)
{
	UploadLogNow(folder, file, final);
}

/* A short notice over the window that fades out. */
void ZIZBasic::StartStreamingEffect()
{
	QLabel *notice = new QLabel(QString::fromUtf8("直播已开始"), this);
	notice->setAlignment(Qt::AlignCenter);
	notice->setStyleSheet("background:rgba(0,0,0,160);color:white;font-size:18px;border-radius:6px;");
	notice->setFixedSize(210, 90);
	notice->move((width() - notice->width()) / 2, (height() - notice->height()) / 2);
	QGraphicsOpacityEffect *opacity = new QGraphicsOpacityEffect(notice);
	opacity->setOpacity(1.0);
	notice->setGraphicsEffect(opacity);
	notice->show();

	QTimer *fade = new QTimer(notice);
	connect(fade, &QTimer::timeout, notice, [notice, opacity]() {
		qreal value = opacity->opacity() - 0.05;
		if (value <= 0.0) {
			notice->deleteLater();
			return;
		}
		opacity->setOpacity(value);
	});
	fade->start(100);
}

void ZIZBasic::connectCommentDialogServer()
{
	commentsConnected = true;
}

void ZIZBasic::disconnectCommentDialogServer()
{
	commentsConnected = false;
}

void ZIZBasic::on_selectMonitor_clicked() {}
void ZIZBasic::on_selectCamera_clicked() {}
void ZIZBasic::on_selectLocalVideo_clicked() {}
void ZIZBasic::on_selectPic_clicked() {}

void ZIZBasic::mousePressEvent(QMouseEvent *event)
{
	ZIZMainWindow::mousePressEvent(event);
}

void ZIZBasic::mouseReleaseEvent(QMouseEvent *event)
{
	ZIZMainWindow::mouseReleaseEvent(event);
}

void ZIZBasic::mouseMoveEvent(QMouseEvent *event)
{
	ZIZMainWindow::mouseMoveEvent(event);
}

void ZIZBasic::resizeEvent(QResizeEvent *event)
{
	ZIZMainWindow::resizeEvent(event);
}

void ZIZBasic::showEvent(QShowEvent *event)
{
	ZIZMainWindow::showEvent(event);
}

void ZIZBasic::changeEvent(QEvent *event)
{
	ZIZMainWindow::changeEvent(event);
}
