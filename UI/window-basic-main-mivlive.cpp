/* The live room's set-up and course header, and its buttons that open
 * pop-ups, dialogs and web pages: the main window is the live room. Going
 * live is window-basic-main-golive.cpp, the scene tabs -scene-tabs.cpp, the
 * source bar -source-buttons.cpp, the frame and docking -frame.cpp. GUI
 * thread. */

#include "window-basic-main.hpp"

#include "CommentDialog.hpp"
#include "SceneTabBarWidget.hpp"
#include "class-list-share-popup-widget.hpp"
#include "device-test-message.hpp"
#include "device-test-widget.hpp"
#include "live-room-resources.hpp"
#include "platform-settings.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"
#include "video-control.hpp"
#include "volume-popup.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QUrl>

// Sets up the live room window, fills in its header for the chosen course, and opens its pop-ups,
// device test and web pages. InitMivliveUI has to run first: it takes userInfo from the
// application, creates the network managers, comment dialog and tool widgets, and connects the
// buttons to their handlers. reZIZBasicInit then applies the course held in userInfo and can run
// again when another is chosen. Handlers that depend on the user or on a pop-up do nothing while
// that pointer is null.
QSize LiveRoomDefaultSize(int availableWidth)
{
	// The divisions come first and drop their remainders. A width of 1920 gives w = 192 * 8 = 1536
	// and a height of (1204 / 16) * 9 + 190 = 75 * 9 + 190 = 865.
	if (availableWidth >= 1200) {
		const int w = (availableWidth / 10) * 8;
		return QSize(w, ((w - 332) / 16) * 9 + 190);
	}
	return QSize(960, 543);
}

QRect LiveRoomAvailableArea()
{
	// With no screen attached, a fallback area keeps the size calculation working.
	QScreen *screen = QGuiApplication::primaryScreen();
	return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

QRect LiveRoomDefaultGeometry(const QRect &area, bool fitArea)
{
	// The default height follows from the width alone, so it can exceed a low screen. An area of
	// 1280 by 500 gives 1024 by 577, which fitArea cuts to 1024 by 500.
	QSize size = LiveRoomDefaultSize(area.width());
	if (fitArea)
		size = size.boundedTo(area.size());
	// Half the spare room goes on either side: 1536 by 865 in an area of 1920 by 1040 lands at
	// 192, 87. The max keeps a window larger than the area from getting a negative position.
	return QRect(QPoint(std::max(0, (area.width() - size.width()) / 2), std::max(0, (area.height() - size.height()) / 2)),
		     size);
}

void ZIZBasic::InitMivliveUI()
{
	InitLiveRoomResources();
	userInfo = CurrentApp()->getUserInfo();
	networkManager = new QNetworkAccessManager(this);
	// Kept apart from networkManager because its finished signal is connected to onPPTImageReply.
	// A request of another kind sent through it would end up in that slot as well.
	pageManager = new QNetworkAccessManager(this);

	connect(ui->ShareButton, &QPushButton::clicked, this, &ZIZBasic::ShareButton_clicked);
	InitHoverVolWidget();

	quitOnClose = false;
	ui->menubar->hide();

	setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
	setAttribute(Qt::WA_MouseTracking, true);
	connect(qApp, &QGuiApplication::applicationStateChanged, this, &ZIZBasic::ApplicationStateChanged);

	ui->pushbt_main_restore->hide();
	ui->stopStreamBtn->hide();
	ui->perpareStreamBtn->hide();

	// Must exist before InitMivLiveMic, which takes its pages and connects buttons to it, and
	// before onHideCommentDialog is called on it below.
	commentDialog = new CommentDialog(nullptr, this);
	commentFloating = false;
	commentShown = true;

	connect(ui->startStreamBtn, &QPushButton::clicked, this, &ZIZBasic::startStreamBtn_clicked);
	connect(ui->stopStreamBtn, &QPushButton::clicked, this, &ZIZBasic::stopStreamBtn_clicked);
	connect(ui->volCtrlBtn, &QPushButton::clicked, this, &ZIZBasic::volCtrlBtn_released);
	connect(ui->pushbt_main_set, &QPushButton::clicked, this, &ZIZBasic::pushbt_main_set_clicked);
	connect(ui->tabArea, &SceneTabBarWidget::currentChanged, this, &ZIZBasic::CurrentTabSceneChanged);
	connect(ui->pushbt_main_close, &QPushButton::clicked, this, &ZIZBasic::close_Dialog);
	connect(ui->pushbt_main_max, &QPushButton::clicked, this, &QWidget::showMaximized);
	connect(ui->pushbt_main_mini, &QPushButton::clicked, this, &QWidget::showMinimized);
	connect(ui->testDevice, &QPushButton::clicked, this, &ZIZBasic::testDevButton_clicked);
	connect(ui->pushbt_main_restore, &QPushButton::clicked, this, &ZIZBasic::onRestoreButtonClicked);
	// The second connection on this button. Qt runs the slots in the order they were connected, so
	// showMinimized has been called before onMinButtonClicked runs.
	connect(ui->pushbt_main_mini, &QPushButton::clicked, this, &ZIZBasic::onMinButtonClicked);

	InitMivLiveMic();

	// The casts give the braced list a single element type, which the loop needs because the
	// buttons are of different classes.
	for (QWidget *button :
	     {(QWidget *)ui->pushbt_main_mini, (QWidget *)ui->pushbt_main_restore, (QWidget *)ui->pushbt_main_max,
	      (QWidget *)ui->pushbt_main_close, (QWidget *)ui->selectMonitor, (QWidget *)ui->selectCamera,
	      (QWidget *)ui->selectLocalVideo, (QWidget *)ui->selectPic, (QWidget *)ui->volCtrlBtn,
	      (QWidget *)ui->pushbt_main_set, (QWidget *)ui->perpareStreamBtn, (QWidget *)ui->stopStreamBtn,
	      (QWidget *)ui->startStreamBtn, (QWidget *)ui->LiveListBtn, (QWidget *)ui->testDevice,
	      (QWidget *)ui->ShareButton, (QWidget *)ui->problemButton, (QWidget *)ui->webGotoCoupon,
	      (QWidget *)ui->webGotoShopping})
		button->setCursor(Qt::PointingHandCursor);

	connect(ui->webGotoShopping, &QToolButton::clicked, this, &ZIZBasic::onGotoShopping);
	connect(ui->webGotoCoupon, &QToolButton::clicked, this, &ZIZBasic::onGotoCoupon);
	connect(ui->problemButton, &QToolButton::clicked, this, &ZIZBasic::onOpenProblemList);
	ui->changeCommentStatus->setCursor(Qt::PointingHandCursor);
	ui->CommentShowStatus->setCursor(Qt::PointingHandCursor);
	connect(ui->changeCommentStatus, &QPushButton::clicked, this, &ZIZBasic::onChangeCommentStatus);
	connect(ui->CommentShowStatus, &QPushButton::clicked, this, &ZIZBasic::onCommentShowStatus);

	ui->CommentShowStatus->setIcon(QIcon(":/res/images/CommentShow.png"));
	ui->CommentShowStatus->setIconSize(QSize(40, 35));

	commentDialog->onHideCommentDialog();

	handoutDialog.clear();
	ui->selectPPT->setCursor(Qt::PointingHandCursor);

	// A relative path, so the folder is made in whatever working directory the process has.
	pageFolder = "./temp";
	/* A folder that cannot be made only leaves the hand-out pages without
	 * their cache. */
	os_mkdir(pageFolder.toUtf8().constData());

	ui->prevButton->hide();
	ui->nextButton->hide();
	ui->prevButton->setCursor(Qt::PointingHandCursor);
	ui->nextButton->setCursor(Qt::PointingHandCursor);
	connect(ui->selectPPT, &QToolButton::clicked, this, &ZIZBasic::onSelectPPT);
	connect(ui->prevButton, &QPushButton::clicked, this, &ZIZBasic::onPrevPageButtonClicked);
	connect(ui->nextButton, &QPushButton::clicked, this, &ZIZBasic::onNextPageButtonClicked);
	connect(pageManager, &QNetworkAccessManager::finished, this, &ZIZBasic::onPPTImageReply);

	ui->loadingLabel->hide();

	selectedItem = ToolBarItemNone;
	paintColor = QColor(250, 93, 92);
	paintWidth = 2;
	toolBar = std::make_shared<ToolBar>(this, this);
	toolBar->hide();
	videoControl = std::make_shared<VideoControl>(this, this);
	videoControl->hide();
	toolBarShown = false;
	videoControlShown = false;
	windowMaximized = false;

	ui->leftLabel->setMinimumWidth(10);
	ui->rightLabel->setMinimumWidth(10);

	const QRect place = LiveRoomDefaultGeometry(LiveRoomAvailableArea(), true);
	resize(place.size());
	move(place.topLeft());

	moveCommentDialogBeside();
}

// The stack becomes the parent of the two pages, so they are shown and destroyed with the main
// window's widgets, while the comment dialog still hands them out and receives the clicks
// connected below.
void ZIZBasic::InitMivLiveMic()
{
	ui->stackedWidget->addWidget(commentDialog->viewerPage());
	ui->stackedWidget->addWidget(commentDialog->bannedListWidget());
	ui->stackedWidget->setCurrentWidget(commentDialog->viewerPage());

	CommentDialog *panel = commentDialog;
	connect(ui->labelTop, &QPushButton::clicked, panel, &CommentDialog::onSwitchListWidget);
	connect(ui->Watch_btn, &QPushButton::clicked, panel, &CommentDialog::onSwitchWatchListWidget);
	connect(ui->sendButton, &QPushButton::clicked, panel, &CommentDialog::onSendButton);
	connect(ui->allBannedBtn, &QPushButton::clicked, panel, &CommentDialog::onAllBannedBtn);
}

void ZIZBasic::InitHoverVolWidget()
{
	// A second call keeps the widget already made, so the volume pop-up exists once per window.
	if (volumeWidget)
		return;
	volumeWidget = new MyVolumeWidget(this);
	volumeWidget->hide();
}

// Brings the window over to the course now in userInfo and does nothing without a user.
// InitMivliveUI must have run, since the share pop-up is given its networkManager.
void ZIZBasic::reZIZBasicInit()
{
	if (!userInfo)
		return;
	const ClassInfo &course = userInfo->class_info;

	/* A check begun for the previous course must not start its live, and
	 * the tray, the hotkeys and a check answered without a push URL all
	 * stream to the service of the course now chosen. */
	DropCourseCheck();
	LoadService();
	/* Comments, bans and the silence toggle of the previous course are
	 * not this one's. */
	if (commentDialog)
		commentDialog->startCourse(course.activity_id, course.video_id);

	// A course without a cover gets an empty pixmap, so the previous course's picture does not
	// stay. A cover is stretched to 80 by 40 whatever its proportions.
	ui->label_titlebar_portrait->setPixmap(
		course.cover.isNull() ? QPixmap()
				      : course.cover.scaled(80, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
	/* A label the form gives no room keeps the whole text. */
	auto elided = [](QLabel *label, const QString &text) {
		// One pixel is held back: a label 121 wide elides at 120, and a label 1 wide has room 0
		// and gets the full text.
		const int room = label->width() - 1;
		label->setText(room > 0 ? QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, room) : text);
	};
	elided(ui->classnamelabel, course.title);
	ui->classtimelabel->setText(course.start_time);
	elided(ui->label_titlebar_nick, userInfo->nickname);

	if (course.type != ClassTypeLinkMic) {
		ui->LiveListBtn->hide();
		ui->WaitLabel->hide();
	}

	// The old pop-up was set up with the previous course's share address, so it is replaced, not
	// reused. On the first run the pointer may be null, which delete accepts.
	delete sharePopup;
	sharePopup = new ClassListSharePopupWidget(this);
	sharePopup->setup(userInfo->share_info.share_url, networkManager);
	sharePopup->hide();

	// Lets pending layout work finish before the heights below are read. Other waiting events,
	// clicks and timers included, are handled here too, so slots of this window can run in the
	// middle of this function.
	QCoreApplication::processEvents();

	if (toolBar) {
		// Places the tool bar above the other bars at the window's lower edge. With y 100, height
		// 800 and bars of 60, 40, 50 and 20, the top is 900 - 170 = 730; the tool bar's 50 end at
		// 780, leaving 120 for the other three.
		const int bars = ui->zaduzeSource->height() + (videoControl ? videoControl->height() : 0) +
				 toolBar->height() + ui->statusbar->height();
		toolBar->move(x(), y() + height() - bars);
	}
}

/* ---- pop-ups at the pointer ----------------------------------------------------- */

void ZIZBasic::ShowPopupAtPointer(QWidget *popup, QWidget *button)
{
	const QPoint pointer = QCursor::pos();
	// Centred on the pointer and one button height above it, so the button stays uncovered. A
	// pointer at 500, 700 with a pop-up of 200 by 120 and a button 30 high gives 400, 550, so the
	// pop-up ends at 670.
	popup->move(pointer.x() - popup->width() / 2, pointer.y() - popup->height() - button->height());
	popup->show();
}

void ZIZBasic::ShareButton_clicked()
{
	if (sharePopup)
		ShowPopupAtPointer(sharePopup, ui->ShareButton);
}

void ZIZBasic::volCtrlBtn_released()
{
	if (!volumeWidget)
		return;
	ShowPopupAtPointer(volumeWidget, ui->volCtrlBtn);
	qDebug("ZIZBasic::volCtrlBtn_released %d %d", volumeWidget->x(), volumeWidget->y());
}

/* ---- device test from the test button -------------------------------------------- */

int ZIZBasic::RunDeviceTest(bool fromTestButton)
{
	ZIZScene scene = GetCurrentScene();
	// The scene is searched by source name, not by type, so a camera renamed by the user is not
	// found and the test makes its own. With no display name there is neither search nor creation,
	// and the dialog gets an empty source.
	const char *name = ziz_source_get_display_name("av_capture_input");
	ZIZSource camera;
	if (scene && name)
		if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, name))
			camera = ziz_sceneitem_get_source(item);

	/* Without a camera in the scene the test runs on one of its own,
	 * outside every scene, that goes again afterwards. */
	const bool temporary = !camera;
	if (temporary && name)
		camera = ZIZSourceTake(ziz_source_create("av_capture_input", name, nullptr, nullptr));

	int result;
	{
		// The inner block destroys the dialog before the temporary camera is removed, so the
		// dialog is no longer using it by then.
		DeviceTest_widgit dialog(this, camera, fromTestButton);
		result = dialog.exec();
	}
	// A camera found in the scene is left alone; only one created here is removed.
	if (temporary && camera)
		ziz_source_remove(camera);
	return result;
}

void ZIZBasic::testDevButton_clicked()
{
	RunDeviceTest(true);
}

void ZIZBasic::pushbt_main_set_clicked()
{
	blog(LOG_INFO, "Open Setting Window");
	on_settingsButton_clicked();
}

/* ---- web pages ------------------------------------------------------------------------ */

static void OpenTeacherPage(const char *page, const UserInfo *user)
{
	// Both values go into one arg call, so a "%2" inside the activity id would stay as text and
	// not be replaced by the token.
	const QString address = TeacherWebUrl() + QString(page).arg(user->class_info.activity_id, user->token);
	QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void ZIZBasic::onGotoShopping()
{
	if (userInfo)
		OpenTeacherPage("/#/livecart?aid=%1&access_token=%2&openmode=pc", userInfo);
}

void ZIZBasic::onGotoCoupon()
{
	if (userInfo)
		OpenTeacherPage("/#/liveShop?aid=%1&access_token=%2&openmode=pc", userInfo);
}

void ZIZBasic::onOpenProblemList()
{
	// Needs no user, unlike the two pages above.
	QDesktopServices::openUrl(LiveHelpPageUrl());
}

/* ---- closing and the companions ---------------------------------------------------------- */

void ZIZBasic::close_Dialog()
{
	// Set before close(), which delivers the close event before it returns.
	quitOnClose = false;
	close();
}

void ZIZBasic::externalcClose(bool quit)
{
	quitOnClose = quit;
	close();
}

void ZIZBasic::onHideToolWidget()
{
	// Hides only what is marked as shown and leaves the marks as they are, so they still tell
	// which tools were open.
	if (toolBarShown && toolBar)
		toolBar->hide();
	if (videoControlShown && videoControl)
		videoControl->hide();
}

/* The link-mic wait list is never made in this build; the close still asks
 * to empty it. */
void ZIZBasic::onClearILiveList() {}

void ZIZBasic::onUpdateWaitData(int n)
{
	// Zero has a wording of its own; n = 3 gives "3人等待连麦".
	ui->WaitLabel->setText(n == 0 ? QString::fromUtf8("0人申请连麦") : QString::fromUtf8("%1人等待连麦").arg(n));
}

void ZIZBasic::removeItem(const std::string &) {}

void ZIZBasic::onUpdateWaitUI(ItemInfo) {}

void ZIZBasic::waitListWidgetStatus()
{
	// Works in one direction only: it hides a list marked as shown and clears the mark, so a
	// second call returns here.
	if (!waitListShown || !waitListWidget)
		return;
	waitListWidget->hide();
	waitListShown = false;
}
