/*
 * Runs the course list window: three stacked pages, a search box, the loading and empty notices,
 * and mouse handling that moves and resizes the window. A list load goes through
 * currentSearchClassPage to loadData, and its reply ends in onListFinished or showListFailure.
 * Each load takes a new listGeneration, and replies or queued steps that carry an older number are
 * dropped. After a load the spinner is taken down by the timer, once awaitingReply is false, and
 * not by the reply. Closing passes through closeEvent, which has the application close the main
 * window first and refuses while that window is still visible.
 */
#include "activity-list-dialog.hpp"

#include "account-requests.hpp"
#include "account-resources.hpp"
#include "class-list-share-popup-widget.hpp"
#include "class-list-widget-item.hpp"
#include "class-list-widget.hpp"
#include "course-list-query.hpp"
#include "log-upload.hpp"
#include "customer-service-widget.hpp"
#include "personal-information.hpp"
#include "platform-settings.hpp"
#include "popup-shape.hpp"
#include "RMessageBox.hpp"
#include "upgrade-widget.hpp"
#include "ziz-app.hpp"

#include "ui_NewClassList.h"

#include <util/base.h>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTimerEvent>

// The overlays are placed in page_1's coordinates, so changePosUI takes these two off the window's
// size before it centres them.
static constexpr int LeftBarWidth = 72;
static constexpr int TitleBarHeight = 60;
static constexpr int CornerSize = 5;
// The two values updateResizeHover gives resizeDir; a mouse press reads it to choose between
// moving and resizing.
static constexpr int NoCorner = 8;
static constexpr int BottomRightCorner = 6;

// Builds the window without asking for the course list; ActivityInit does that later. The pages
// must exist before initOtherUI, which parents its overlays to page_1.
ActivityListDialog::ActivityListDialog(QWidget *parent) : ActivityDialog(parent), ui(new Ui_NewClassList)
{
	InitAccountResources();
	ui->setupUi(this);
	setAttribute(Qt::WA_StyledBackground, true);

	page_1 = new classListWidget(ui->stackedWidget);
	page_2 = new CustomerServiceWidget(ui->stackedWidget);
	page_3 = new upgradeWidget(ui->stackedWidget);
	ui->stackedWidget->addWidget(page_1);
	ui->stackedWidget->addWidget(page_2);
	ui->stackedWidget->addWidget(page_3);
	page_3->setMainDialog(this);
	page_1->setMainWidget(this);

	manager = new QNetworkAccessManager(this);
	userInfo = CurrentApp()->getUserInfo();
	// The queued connection below stores its argument in an event, and Qt can do that only for a
	// registered type.
	qRegisterMetaType<mvrfunction>("mvrfunction");
	// Queued, so a function passed to dispatch runs from the event loop and not inside the network
	// callback that emitted it.
	connect(this, &ActivityListDialog::dispatch, this, &ActivityListDialog::handle, Qt::QueuedConnection);

	QScreen *screen = QGuiApplication::primaryScreen();
	const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1100, 745);
	const int w = qMin(area.width(), 1100);
	const int h = qMin(area.height(), 745);
	resize(w, h);
	// On a free area of 1920 by 1040 the window keeps its 1100 by 745 and lands at (410, 147); on
	// a smaller area it shrinks to fit.
	move(qMax(0, (area.width() - w) / 2), qMax(0, (area.height() - h) / 2));

	// Without tracking, Qt reports no moves while the buttons are up, and the resize cursor of
	// updateResizeHover would not follow the pointer.
	for (QWidget *tracked : std::initializer_list<QWidget *>{this, ui->stackedWidget, page_1, page_2, page_3})
		tracked->setMouseTracking(true);
	for (QWidget *hand : std::initializer_list<QWidget *>{ui->avatar, ui->close_pushbtn, ui->CustomerService,
							      ui->min_pushbtn, ui->upgrade, ui->teacher,
							      ui->listwidget, ui->find_btn})
		hand->setCursor(Qt::PointingHandCursor);

	QButtonGroup *pages = new QButtonGroup(this);
	pages->setExclusive(true);
	pages->addButton(ui->listwidget);
	pages->addButton(ui->upgrade);
	pages->addButton(ui->CustomerService);
	// The search box acts on the course list, so it is shown with page_1 and hidden with the other
	// two pages.
	connect(ui->listwidget, &QToolButton::clicked, this, [this]() {
		ui->stackedWidget->setCurrentWidget(page_1);
		ui->lineEdit->show();
	});
	connect(ui->CustomerService, &QToolButton::clicked, this, [this]() {
		ui->stackedWidget->setCurrentWidget(page_2);
		ui->lineEdit->hide();
	});
	connect(ui->upgrade, &QToolButton::clicked, this, [this]() {
		ui->stackedWidget->setCurrentWidget(page_3);
		ui->lineEdit->hide();
	});

	setUpSearchBox();
	ui->stackedWidget->setCurrentWidget(page_1);

	sharePopup = new ClassListSharePopupWidget(this);
	sharePopup->hide();
	personalInfo = new PersonalInformation(this);
	personalInfo->hide();
	personalInfo->id->setText(QStringLiteral("ID: %1").arg(userInfo->uid));
	// Applies the style's font now; the popup has not been shown yet, and the name would otherwise
	// be measured and cut with another font.
	personalInfo->name->ensurePolished();
	personalInfo->name->setText(personalInfo->name->fontMetrics().elidedText(
		userInfo->nickname, Qt::ElideRight, qMax(personalInfo->name->width(), personalInfo->name->minimumWidth())));
	connect(personalInfo, &PersonalInformation::closeClassListMain, this,
		&ActivityListDialog::on_logoutButton_clicked);

	// Both are watched by eventFilter: a press on the avatar opens the personal popup, and the
	// box's focus shows or hides find_btn.
	ui->avatar->installEventFilter(this);
	ui->lineEdit->installEventFilter(this);

	connect(ui->min_pushbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
	connect(ui->close_pushbtn, &QPushButton::clicked, this, &ActivityListDialog::closeDialog);

	initOtherUI();
}

ActivityListDialog::~ActivityListDialog()
{
	/* Unfinished replies go with the manager, before any card or page they
	 * could reach. */
	delete manager;
	manager = nullptr;
	// Frees the set of pointers; the widgets it names are children of this window and go with the
	// QWidget base.
	delete ui;
}

void ActivityListDialog::setUpSearchBox()
{
	QHBoxLayout *row = new QHBoxLayout(ui->lineEdit);
	row->setContentsMargins(9, 1, 5, 1);
	row->setSpacing(5);
	QLabel *icon = new QLabel(ui->lineEdit);
	icon->setFixedSize(15, 15);
	icon->setPixmap(QPixmap(QStringLiteral(":/res/images/searchForPic.png")));
	icon->setCursor(Qt::ArrowCursor);
	row->addWidget(icon);
	row->addStretch();
	clearButton = new QPushButton(ui->lineEdit);
	clearButton->setObjectName("clearButton");
	clearButton->setFixedSize(20, 20);
	clearButton->setCursor(Qt::PointingHandCursor);
	clearButton->setStyleSheet(QStringLiteral("background-image: url(:/res/images/findClose.png);"
						  "background-repeat: no-repeat;background-color: transparent;"
						  "background-position:center;border:none;"));
	row->addWidget(clearButton);
	// The left 27 keeps the text clear of the icon, which ends at 9 + 15 = 24 pixels.
	ui->lineEdit->setTextMargins(27, 1, 17, 1);

	ui->find_btn->hide();
	// A button that took the focus would send the box a FocusOut, on which eventFilter hides
	// find_btn before the click is complete.
	ui->find_btn->setFocusPolicy(Qt::NoFocus);
	clearButton->hide();

	connect(ui->find_btn, &QPushButton::clicked, this, [this]() {
		ui->lineEdit->clearFocus();
		ui->find_btn->hide();
		searchFromBox();
	});
	connect(clearButton, &QPushButton::clicked, this, [this]() {
		ui->lineEdit->clearFocus();
		// Emptied before loadingCourses, which reads its keyword from the box and so asks for the
		// unfiltered list.
		ui->lineEdit->clear();
		clearButton->hide();
		loadingCourses();
	});
	// loadingCourses shows clearButton once a keyword is searched for; here it is taken away when
	// the text is gone. Typing alone does not bring it up.
	connect(ui->lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
		if (text.isEmpty())
			clearButton->hide();
	});
}

// Shared by find_btn and the Enter keys. An empty box starts no load; the full list comes back
// through clearButton or refreshClassList.
void ActivityListDialog::searchFromBox()
{
	if (ui->lineEdit->text().isEmpty())
		return;
	loadingCourses();
}

void ActivityListDialog::initOtherUI()
{
	// The spinner and the empty notice are children of page_1, so they disappear with it when
	// another page is chosen.
	loadingWidget = new QWidget(page_1);
	loadingWidget->setObjectName("loadingWidget");
	loadingWidget->setAttribute(Qt::WA_StyledBackground, true);
	loadingWidget->resize(100, 100);
	loadingWidget->setStyleSheet(QStringLiteral("border:none;background:#969696aa;border-radius:5px"));
	loading = new QLabel(loadingWidget);
	loading->setGeometry(24, 8, 52, 52);
	loading->setFixedSize(52, 52);
	loading->setScaledContents(true);
	loading->setStyleSheet(QStringLiteral("background:transparent"));
	loadingMovie = new QMovie(QStringLiteral(":/res/images/loading.gif"), QByteArray(), this);
	loading->setMovie(loadingMovie);
	loadingText = new QLabel(QStringLiteral("加载中"), loadingWidget);
	loadingText->setGeometry(26, 64, 76, 32);
	loadingText->setStyleSheet(QStringLiteral("background:transparent;font-size:16px;color:#ffffff;"));
	loadingWidget->hide();

	defaultImage = new QLabel(page_1);
	defaultImage->setObjectName("defaultImage");
	defaultImage->setFixedSize(128, 76);
	defaultImage->setScaledContents(true);
	defaultImage->setPixmap(QPixmap(QStringLiteral(":/res/images/no_course_default.png")));
	defaultImage->setStyleSheet(QStringLiteral("border:none;"));
	defaultImage->hide();

	emptyText = new QLabel(QStringLiteral("没有获取到课程哦~"), page_1);
	emptyText->setObjectName("emptyText");
	emptyText->resize(196, 20);
	emptyText->setAlignment(Qt::AlignCenter);
	emptyText->setStyleSheet(
		QStringLiteral("border:none;background-color:rgba(0,0,0,0);font-size:14px;color:#999999;"));
	emptyText->hide();

	changePosUI();
}

// Centres the overlays for the window's present size; it is called again before they are shown. At
// 1100 by 745 the spinner goes to (464, 292), the picture to (450, 287) and the text to y = 377,
// 14 pixels under the picture's lower edge at 363.
void ActivityListDialog::changePosUI()
{
	const int W = width();
	const int H = height();
	loadingWidget->move((W - LeftBarWidth - loadingWidget->width()) / 2,
			    (H - TitleBarHeight - loadingWidget->height()) / 2);
	defaultImage->move((W - LeftBarWidth - defaultImage->width()) / 2, (H - 170) / 2);
	emptyText->move((W - LeftBarWidth - emptyText->width()) / 2, (H - 170) / 2 + 90);
}

void ActivityListDialog::ActivityInit()
{
	QUrl avatar(userInfo->avatar, QUrl::TolerantMode);
	if (IsFetchableUrl(avatar)) {
		/* A request of its own: the avatar's host gets no platform header. */
		QNetworkReply *reply = GetOutsidePicture(manager, avatar);
		// After an error finished follows as well, so deleteLater is asked for twice; Qt still
		// deletes the reply once.
		connect(reply, &QNetworkReply::errorOccurred, this,
			[reply](QNetworkReply::NetworkError) { reply->deleteLater(); });
		connect(reply, &QNetworkReply::finished, this, [this, reply]() {
			reply->deleteLater();
			onAvatarFinished(ReadReply(reply));
		});
	} else {
		/* Any other scheme is never fetched: the failure look at once. */
		onAvatarFinished(QByteArray());
	}
	loadingCourses();
}

// Success and failure share this path: bytes that are empty or refused decode to a null pixmap,
// which goes through the same rounding and onto both avatar labels.
void ActivityListDialog::onAvatarFinished(const QByteArray &bytes)
{
	QPixmap picture = DecodeOutsidePicture(bytes);
	QPixmap mask = QPixmap(QStringLiteral(":/res/images/mask.png"))
			       .scaled(35, 35, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	getRoundQPixmap(picture, mask, QSize(35, 35));
	personalInfo->avatar->setPixmap(picture);
	ui->avatar->setPixmap(picture);
}

void ActivityListDialog::refreshActivityList()
{
	page_1->on_refreshButton_clicked();
}

// Starts a search afresh: status, times and page go back to their defaults. The keyword is fixed
// in baseQuery here, so later page turns and filter changes keep searching for it, whatever has
// been typed into the box since.
void ActivityListDialog::loadingCourses()
{
	const QString keyword = ui->lineEdit->text();
	baseQuery = CourseListBaseQuery(SiteBaseUrl(), userInfo->user_id, keyword);
	if (!keyword.isEmpty())
		clearButton->show();
	page_1->setClassStatus(ClassStatusAll);
	page_1->setStartTime(0);
	page_1->setEndTime(0);
	page_1->setCurrentPage(1);
	currentSearchClassPage(1);
}

// Combines baseQuery with the filters page_1 holds. It does not tell page_1 the page number; the
// callers here call setCurrentPage first, because onListFinished takes shownPage from page_1.
void ActivityListDialog::currentSearchClassPage(int page)
{
	loadData(CourseListPageQuery(baseQuery, page_1->getFindClassStatus(), page_1->getStartTime(),
				     page_1->getEndTime(), page));
}

// Unlike loadingCourses this keeps the filters set in page_1 and the keyword in baseQuery; just
// the page goes back to 1.
void ActivityListDialog::loadingClassifiedCourses()
{
	page_1->setCurrentPage(1);
	currentSearchClassPage(1);
}

void ActivityListDialog::refreshClassList()
{
	ui->lineEdit->clear();
	clearButton->hide();
	loadingCourses();
}

void ActivityListDialog::dropListReply()
{
	if (!listReply)
		return;
	QNetworkReply *old = listReply;
	// The member is cleared and the signals are cut before abort, because abort emits
	// errorOccurred and finished at once and would report a failure for a load that was given up
	// on purpose.
	listReply = nullptr;
	old->disconnect(this);
	old->abort();
	old->deleteLater();
}

void ActivityListDialog::loadData(const QString &url)
{
	dropListReply();
	// The handlers below capture this number. Once load 4 has begun, whatever still arrives from
	// load 3 finds 3 != 4 and leaves the window alone.
	const quint64 generation = ++listGeneration;

	ui->close_pushbtn->setEnabled(false);
	changePosUI();
	defaultImage->hide();
	emptyText->hide();
	replyEmpty = false;
	loadingWidget->show();
	loadingWidget->raise();
	loadingMovie->start();
	if (loadTimerId)
		killTimer(loadTimerId);
	// The spinner goes at the first tick after the reply is dealt with: a reply after 300 ms takes
	// it down at about 1 s, one after 1400 ms at about 2 s. A new load replaces the timer, so the
	// second is counted anew.
	loadTimerId = startTimer(1000, Qt::CoarseTimer);
	awaitingReply = true;
	page_1->setUiEnabled(false);
	// Makes toRecord ignore clicks on courses until endLoading clears it.
	isLoading = true;

	QT_WARNING_PUSH
	QT_WARNING_DISABLE_DEPRECATED
	if (manager->networkAccessible() == QNetworkAccessManager::NotAccessible)
		manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
	QT_WARNING_POP

	request.setUrl(QUrl(url, QUrl::TolerantMode));
	request.setRawHeader("Accept", "application/json");
	// Read from userInfo at each load, so a changed token counts from the next load on.
	request.setRawHeader("Authorization", userInfo->token.toUtf8());
	request.setTransferTimeout(RequestTimeoutMs());
	QNetworkReply *reply = manager->get(request);
	listReply = reply;
	connect(reply, &QNetworkReply::errorOccurred, this, [this, reply, generation](QNetworkReply::NetworkError code) {
		onListError(reply, generation, static_cast<int>(code));
	});
	connect(reply, &QNetworkReply::finished, this,
		[this, reply, generation]() { onListFinished(reply, generation); });
}

// Undoes the locks of loadData. The spinner is left to timerEvent, which keeps it up until its
// next tick.
void ActivityListDialog::endLoading()
{
	page_1->setUiEnabled(true);
	ui->close_pushbtn->setEnabled(true);
	isLoading = false;
}

// On a failed request this runs before onListFinished, which then sees the reply's error and
// returns. A dropped load is still logged here but brings up no box.
void ActivityListDialog::onListError(QNetworkReply *reply, quint64 generation, int code)
{
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	blog(LOG_ERROR, "loadData::ClassList refresh Error %d. error string %s. Http status: %d", code,
	     reply->errorString().toUtf8().constData(), status);
	reply->deleteLater();
	if (generation != listGeneration)
		return;
	// The message box runs an event loop of its own, so it is opened through the queue, after the
	// reply has finished emitting its signals. The number is compared again there, as a new load
	// may start in between.
	emit dispatch([this, generation]() { showListFailure(generation, true); });
}

void ActivityListDialog::showListFailure(quint64 generation, bool requestFailed)
{
	if (generation != listGeneration)
		return;
	// Cleared before the box opens: the timer keeps ticking in the box's event loop and can take
	// the spinner down while the message is read.
	awaitingReply = false;
	/* The rows stay, and with them the page they are and its page count. */
	page_1->setCurrentPage(shownPage);
	page_1->setTotalPage(page_1->getTotalPage());
	// With no rows on the page a failed request also brings up the empty notice at the next tick;
	// an unreadable answer, passed as false, does not.
	replyEmpty = requestFailed && page_1->getItemCount() == 0;
	// The window may be deleted while the box is open, so self is tested before a member is read
	// again.
	QPointer<ActivityListDialog> self(this);
	(new TextMessageBox(nullptr, QStringLiteral("加载课程列表失败,请重试"), QStringLiteral("确定")))->exec();
	/* A load started while the box was up owns the controls now. */
	if (self && generation == listGeneration)
		endLoading();
}

void ActivityListDialog::onListFinished(QNetworkReply *reply, quint64 generation)
{
	reply->deleteLater();
	// Compared before listReply is cleared, so that a late reply cannot wipe the pointer to the
	// newer one.
	if (generation != listGeneration)
		return;
	listReply = nullptr;
	/* The error step reports a failed request, whatever its body says. */
	if (reply->error() != QNetworkReply::NoError)
		return;
	const QByteArray body = ReadReply(reply);
	const CourseListReply judged = JudgeCourseListReply(body);
	if (judged == CourseListReply::Unreadable) {
		/* An answer that is no list (an error page, a cut body) fails as a
		 * failed request does. */
		blog(LOG_INFO, "ActivityListDialog::parserAndsave there is no activity");
		emit dispatch([this, generation]() { showListFailure(generation, false); });
		return;
	}
	/* A good reply: its rows take the place of those shown. */
	page_1->clearItem();
	if (judged == CourseListReply::Empty) {
		page_1->setTotalPage(1);
		replyEmpty = true;
	} else {
		// parserAndsave runs the event loop between cards. If the window went or a newer load
		// began there, the steps below must not run: the newer load owns the page and the
		// controls.
		QPointer<ActivityListDialog> self(this);
		parserAndsave(body);
		if (!self || generation != listGeneration)
			return;
		replyEmpty = false;
	}
	// Noted once the rows are in place. If page 3 is then asked for from page 2 and fails,
	// showListFailure sets page_1 back to 2.
	shownPage = page_1->getCurrentPage();
	endLoading();
	awaitingReply = false;
}

// Adds a card for each object in "activities" and skips entries of another kind. A missing list
// adds nothing, and a missing total_page counts as 0. The caller has removed the old rows already
// and must check afterwards whether it was cut short.
void ActivityListDialog::parserAndsave(const QByteArray &json)
{
	const quint64 generation = listGeneration;
	QPointer<ActivityListDialog> self(this);
	QJsonParseError error;
	QJsonDocument doc = QJsonDocument::fromJson(json, &error);
	if (error.error != QJsonParseError::NoError)
		blog(LOG_INFO, "ActivityListDialog::parserAndsave there is no activity");
	const QJsonObject root = doc.object();
	page_1->setTotalPage(root.value("total_page").toInt(0));

	const QJsonArray activities = root.value("activities").toArray();
	for (const QJsonValue &value : activities) {
		if (!value.isObject())
			continue;
		ClassItemData item = ReadClassItem(value.toObject(), userInfo->nickname);
		page_1->addItem(new ClassListWidgetItem(nullptr, this, manager, item));
		/* Cards appear one by one; a newer load meanwhile ends this one. */
		QCoreApplication::processEvents();
		// self comes first: with the window gone, listGeneration can no longer be read.
		if (!self || generation != listGeneration)
			return;
	}
}

// Stands apart from the list load: it takes no generation and locks no controls. The list is asked
// for again once the platform has confirmed the deletion and its box is closed.
void ActivityListDialog::deleteActivity(const QString &activityId)
{
	QNetworkRequest del = TimedRequest(
		QUrl(CourseDeleteAddress(SiteBaseUrl(), activityId, userInfo->user_id), QUrl::TolerantMode));
	del.setRawHeader("Accept", "application/json");
	del.setRawHeader("Authorization", userInfo->token.toUtf8());
	/* What the network stack sends for an empty body anyway, said aloud. */
	del.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
	QNetworkReply *reply = manager->post(del, QByteArray());
	// finished also comes after an error, so this one handler covers failures and answers.
	connect(reply, &QNetworkReply::finished, this, [this, reply]() {
		// The deletion waits for the event loop, so the reply can still be read below; no branch
		// touches it once its box is open.
		reply->deleteLater();
		const QByteArray body = ReadReply(reply);
		QPointer<ActivityListDialog> self(this);
		/* One box per delete: only a 2xx reply with a body is the
		 * platform's verdict; a server error or no answer asks to try
		 * again. */
		if (body.isEmpty() || !IsHttpSuccess(reply)) {
			(new TextMessageBox(nullptr, QStringLiteral("删除课程失败，请再次尝试."), QStringLiteral("确定")))
				->exec();
			return;
		}
		if (IsCourseDeleted(body)) {
			(new TextMessageBox(nullptr, QStringLiteral("删除课程成功."), QStringLiteral("确定")))->exec();
			if (self)
				refreshActivityList();
			return;
		}
		blog(LOG_WARNING, "ActivityListDialog::deleteActivity Error");
		(new TextMessageBox(nullptr, QStringLiteral("删除课程失败，学员已报名的付费课程无法删除."),
				    QStringLiteral("确定")))
			->exec();
	});
}

// The checks run in order and the first that holds ends the call: a live in progress, a load in
// progress, a course that has ended, and a course that is in the record already.
void ActivityListDialog::toRecord(ClassItemData item)
{
	if (CurrentApp()->IsZIZRun()) {
		(new TextMessageBox(nullptr, QStringLiteral("直播间正在直播,请关闭直播后切换课程"), QStringLiteral("确定")))
			->exec();
		return;
	}
	if (isLoading)
		return;
	if (item.status == QStringLiteral("结束")) {
		(new TextMessageBox(nullptr, QStringLiteral("课程已结束"), QStringLiteral("确定")))->exec();
		return;
	}
	// The course in the record is opened again without writing the record anew or showing the
	// spinner.
	if (QString::number(item.id) == userInfo->class_info.activity_id &&
	    userInfo->class_info.type == ClassTypeStandard) {
		CurrentApp()->MainInit();
		page_1->on_refreshButton_clicked();
		return;
	}
	// Held until startMain is done, so a second click in the meantime stops at the isLoading check
	// above.
	isLoading = true;
	changePosUI();
	loadingWidget->show();
	loadingWidget->raise();
	loadingMovie->start();
	startMain(item);
}

void ActivityListDialog::startMain(ClassItemData item)
{
	blog(LOG_INFO, "user_id: %d", userInfo->user_id);
	blog(LOG_INFO, "activityId: %lld", static_cast<long long>(item.id));

	/* The type decides first: a refused course never enters the record. */
	const ClassType type = getClassType(item);
	if (type == ClassTypeStandard) {
		ShareInfo &share = userInfo->share_info;
		share.lecturer = item.lecturer;
		share.share_url = item.share_url;
		share.title = item.title;
		share.spare_text = item.spare_text;
		ClassInfo &course = userInfo->class_info;
		course.video_id = QString::number(item.video_id);
		// Kept as text; toRecord compares it with QString::number of a clicked course's id to
		// recognise the current course.
		course.activity_id = QString::number(item.id);
		course.background = item.background;
		course.type = type;
		course.title = item.title;
		course.push_url = item.push_url;
		course.start_time = tranTime(QString::number(item.started_at));
		course.cover = item.cover;
	}

	/* Each of these runs the event loop; the window may be gone after it. */
	QPointer<ActivityListDialog> self(this);
	// Gives the spinner that toRecord showed a chance to be painted before MainInit is called.
	QCoreApplication::processEvents();
	if (!self)
		return;

	if (type == ClassTypeStandard) {
		CurrentApp()->MainInit();
		if (self)
			page_1->on_refreshButton_clicked();
	} else {
		RMessageBox::message(this, QStringLiteral("提示"),
				     QStringLiteral("当前课程为连麦模式,请使用手机或Windows直播助手直播."), false);
	}
	if (!self)
		return;

	loadingWidget->hide();
	isLoading = false;
}

void ActivityListDialog::on_teacher_clicked()
{
	const QString address = TeacherWebUrl() + QString("/#/teacherIndex?access_token=%1&from=pc&u=%2&openmode=pc")
							  .arg(userInfo->token)
							  .arg(userInfo->user_id);
	QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

bool ActivityListDialog::mainWindowStillOpen() const
{
	/* A main window that refused its close (a live it was told to keep)
	 * stays visible; an accepted close hides it before it goes. */
	ZIZMainWindow *main = CurrentApp()->GetMainWindow();
	// No main window at all counts as closed.
	return main && main->isVisible();
}

void ActivityListDialog::on_logoutButton_clicked()
{
	// closeEvent reads this flag: false closes the window but leaves the program running for the
	// sign-in window. When the close is refused the flag goes back to true and the stored setting
	// stays as it was.
	quitOnClose = false;
	if (!close()) {
		quitOnClose = true;
		return;
	}
	QSettings settings(QStringLiteral("Brevan"), QStringLiteral("mivora"));
	settings.beginGroup(QStringLiteral("LoginDialog"));
	settings.setValue(QStringLiteral("tagAuto"), false);
	settings.endGroup();
	settings.sync();
	CurrentApp()->showLogin();
}

void ActivityListDialog::closeDialog()
{
	blog(LOG_INFO, "mivoraQuit From ClassListWindow.");
	quitOnClose = true;
	// The window leaves the screen at once, before closeEvent has the main window closed; if the
	// close is refused it is shown again.
	hide();
	QCoreApplication::processEvents();
	if (!close())
		show();
}

void ActivityListDialog::closeEvent(QCloseEvent *event)
{
	// Must come before the test below, which reads the outcome of this call from whether the main
	// window is still visible.
	CurrentApp()->ZIZMainClose(quitOnClose);
	if (mainWindowStillOpen()) {
		event->ignore();
		return;
	}
	event->accept();
	// Ends the event loop on a quit; a logout skips this, since showLogin still needs the loop.
	if (quitOnClose)
		QCoreApplication::exit(0);
}

// The receiving end of dispatch; an empty function is skipped.
void ActivityListDialog::handle(mvrfunction func)
{
	if (func)
		func();
}

void ActivityListDialog::timerEvent(QTimerEvent *event)
{
	// Ticks while a reply is awaited change nothing; the first one after it clears the spinner and
	// ends the timer.
	if (event->timerId() != loadTimerId || awaitingReply)
		return;
	loadingWidget->hide();
	loadingMovie->stop();
	ui->close_pushbtn->setEnabled(true);
	killTimer(loadTimerId);
	// Qt's timer ids are above 0, so 0 tells loadData that there is no timer to kill.
	loadTimerId = 0;
	if (replyEmpty) {
		changePosUI();
		defaultImage->show();
		emptyText->show();
	}
}

// With a window of 1100 by 745 and a cornerHeight of 5 the corner covers x 1095 to 1099 and y 740
// to 744; eventFilter passes 3, which leaves y 742 to 744.
void ActivityListDialog::updateResizeHover(const QPoint &pos, int cornerHeight)
{
	const bool corner = pos.x() >= width() - CornerSize && pos.x() <= width() - 1 &&
			    pos.y() >= height() - cornerHeight && pos.y() <= height() - 1;
	resizeDir = corner ? BottomRightCorner : NoCorner;
	setCursor(corner ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
}

void ActivityListDialog::mousePressEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton) {
		if (resizeDir == NoCorner) {
			dragging = true;
			// The grabbed point within the window. mouseMoveEvent subtracts it from the pointer's
			// screen position: grabbed at (200, 30) and dragged to (700, 330), the window moves to
			// (500, 300).
			dragStart = event->localPos().toPoint();
		} else {
			resizing = true;
		}
	}
	ActivityDialog::mousePressEvent(event);
}

void ActivityListDialog::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton) {
		dragging = false;
		resizing = false;
	}
	ActivityDialog::mouseReleaseEvent(event);
}

void ActivityListDialog::mouseMoveEvent(QMouseEvent *event)
{
	const QPoint pos = event->localPos().toPoint();
	const bool held = event->buttons() & Qt::LeftButton;
	if (held && dragging) {
		/* Only the left 60 pixels, the top 120 and the bottom 59 drag. */
		const bool inside = pos.x() >= 60 && pos.y() >= 120 && pos.y() <= ui->OptionWidget->height() - 60;
		if (!inside)
			move(event->globalPos() - dragStart);
	} else if (held && resizing) {
		if (resizeDir == BottomRightCorner)
			resize(pos.x(), pos.y());
	} else {
		// Skipped during a move or a resize, so resizeDir keeps the value it had at the press.
		updateResizeHover(pos, CornerSize);
	}
	ActivityDialog::mouseMoveEvent(event);
}

// Enter typed in the search box arrives here too, because QLineEdit passes that key on to its
// parent.
void ActivityListDialog::keyPressEvent(QKeyEvent *event)
{
	if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
		searchFromBox();
	ActivityDialog::keyPressEvent(event);
}

void ActivityListDialog::showPersonalPopup()
{
	const QPoint origin = mapToGlobal(QPoint(0, 0));
	// Screen coordinates: the popup overlaps the right edge of OptionWidget by 3 pixels and stands
	// level with the avatar.
	personalInfo->move(origin.x() + ui->OptionWidget->width() - 3, origin.y() + ui->avatar->y());
	personalInfo->show();
}

bool ActivityListDialog::eventFilter(QObject *watched, QEvent *event)
{
	if (watched == this)
		return false;
	switch (event->type()) {
	case QEvent::MouseMove: {
		QMouseEvent *move = static_cast<QMouseEvent *>(event);
		// The move is reported in the child's coordinates, while the resize and the corner test
		// need the window's.
		const QPoint pos = mapFromGlobal(move->globalPos());
		if ((move->buttons() & Qt::LeftButton) && resizing && resizeDir == BottomRightCorner)
			resize(pos.x(), pos.y());
		else
			updateResizeHover(pos, 3);
		// Ends the move here, so the watched widget does not get it; the other events go on to the
		// base class.
		return true;
	}
	case QEvent::Enter:
	case QEvent::Leave:
		// The name picks out the course cards, and the cast guards the call should another class
		// carry that name.
		if (watched->objectName() == QLatin1String("classListWidgetItem")) {
			if (ClassListWidgetItem *card = qobject_cast<ClassListWidgetItem *>(watched))
				card->mouseMoveCurrentItem(event->type() == QEvent::Enter);
		}
		break;
	case QEvent::MouseButtonPress:
		if (watched == ui->avatar)
			showPersonalPopup();
		break;
	case QEvent::FocusIn:
		if (watched == ui->lineEdit)
			ui->find_btn->show();
		break;
	case QEvent::FocusOut:
		if (watched == ui->lineEdit)
			ui->find_btn->hide();
		break;
	default:
		break;
	}
	return ActivityDialog::eventFilter(watched, event);
}

void ActivityListDialog::changeEvent(QEvent *event)
{
	// ActivationChange comes when the window gains and when it loses activation; isActiveWindow
	// lets just the gain through.
	if (event->type() == QEvent::ActivationChange &&
	    QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow())
		CurrentApp()->ZIZMainHideTool();
	ActivityDialog::changeEvent(event);
}

void ActivityListDialog::resizeEvent(QResizeEvent *event)
{
	// A shape cut for the old size would not fit the new one, so it is renewed at each resize.
	ShapeRoundedWindow(this, 4);
	ActivityDialog::resizeEvent(event);
}

/* ---- members nothing calls -------------------------------------------------- */

double ScaleForDpi(double dpi)
{
	// 96 dpi counts as 1.0. The ratio is rounded to a step: 120 dpi gives 1.25, 144 gives 1.5, and
	// from 1.8 upward the answer is 2.0, so 300 dpi gives 2.0 as well.
	const double ratio = dpi / 96.0;
	if (ratio < 1.1)
		return 1.0;
	if (ratio < 1.4)
		return 1.25;
	if (ratio < 1.6)
		return 1.5;
	if (ratio < 1.8)
		return 1.75;
	return 2.0;
}

double scaleUI()
{
	const QList<QScreen *> screens = QGuiApplication::screens();
	// The first screen decides for the whole program; with no screen the scale is 1.0.
	return screens.isEmpty() ? 1.0 : ScaleForDpi(screens.first()->logicalDotsPerInch());
}

// Starts no timer and sets no isLoading, so the spinner stays until hideLoadingWidget or another
// step takes it down.
void ActivityListDialog::showLoadingWidget()
{
	changePosUI();
	loadingWidget->show();
	loadingWidget->raise();
	loadingMovie->start();
}

void ActivityListDialog::hideLoadingWidget()
{
	loadingWidget->hide();
	loadingMovie->stop();
}

void ActivityListDialog::UploadLog(const char *folder, const char *fileName, bool final)
{
	UploadLogNow(folder, fileName, final);
}
