/* The comment panel's window and its connection: runs on the GUI thread.
 * Widgets, the platform requests, the Bayeux client's life and the reconnect
 * timer live here; the delegate side that the client's worker thread calls
 * is CommentDialog-channel.cpp, and reaches this file only through the
 * queued hand-over. */

#include "CommentDialog.hpp"

#include "account-requests.hpp"
#include "platform-settings.hpp"
#include "RMessageBox.hpp"
#include "round-pixmap.hpp"
#include "sign-in-rules.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <data/ziz-data.h>
#include <util/base.h>

#include <QApplication>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QUrlQuery>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

using namespace BayeuxCpp;

namespace {

constexpr int ReconnectAfterLossMs = 2000;
constexpr int ReconnectAfterErrorMs = 1000;
/* How long a released client may take to get its last frames out. */
constexpr int RetireBoundMs = 2000;
/* How long a new connection waits for the old one's last messages to be
 * written; a stuck old connection delays the new one by this at most. */
constexpr unsigned int OldConnectionFlushMs = 500;

/* Slots touch widgets and GUI-only state: running one elsewhere is a bug
 * that must not go on quietly. */
void RequireGuiThread(const char *where)
{
	if (QThread::currentThread() != QCoreApplication::instance()->thread())
		qFatal("%s called off the GUI thread", where);
}
#define GUI_THREAD_ONLY() RequireGuiThread(Q_FUNC_INFO)

bool CompositingManagerRunning()
{
	if (!QX11Info::isPlatformX11())
		return false;
	xcb_connection_t *conn = QX11Info::connection();
	if (!conn)
		return false;
	const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen());
	xcb_intern_atom_reply_t *atom =
		xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.constData()), nullptr);
	if (!atom)
		return false;
	const xcb_atom_t selection = atom->atom;
	free(atom);
	if (selection == XCB_ATOM_NONE)
		return false;
	xcb_get_selection_owner_reply_t *owner =
		xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
	const bool running = owner && owner->owner != XCB_WINDOW_NONE;
	free(owner);
	return running;
}

/* Ids go into paths and queries percent-encoded; decimal ids are unchanged. */
QString PathPart(const QString &id)
{
	return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QUrl ApiUrl(const QString &path, const QList<QPair<QString, QString>> &query)
{
	QUrl url(ApiBaseUrl() + path);
	QUrlQuery q;
	for (const auto &item : query)
		q.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
	url.setQuery(q);
	return url;
}

/* The platform's own word that a moderation request was carried out. */
bool PlatformSaidOk(QNetworkReply *reply)
{
	if (!IsHttpSuccess(reply))
		return false;
	const QByteArray body = ReadReply(reply).trimmed();
	if (body == "ok")
		return true;
	const QJsonDocument doc = QJsonDocument::fromJson(body);
	return doc.isObject() && doc.object().value("result") == QJsonValue("ok");
}

const char DockedListStyle[] =
	"QListWidget{border:none;margin-bottom:2px;margin-left:2px;margin-right:2px;outline:0px;"
	"background:rgb(244, 244, 244);}"
	"QListWidget::item:selected{background:rgb(244, 244, 244);}"
	"QListWidget::item:selected:active{background:rgb(244, 244, 244);}"
	"QListWidget::item:hover{background:rgb(244, 244, 244);}";
const char BannedListStyle[] =
	"QListWidget{border:none;margin-top:2px;margin-bottom:2px;margin-left:2px;margin-right:2px;outline:0px;"
	"background:rgb(244, 244, 244);}"
	"QListWidget::item:selected{background:rgb(244, 244, 244);}"
	"QListWidget::item:selected:active{background:rgb(244, 244, 244);}"
	"QListWidget::item:hover{background:rgb(244, 244, 244);}";
const char FloatingListStyle[] = "QListWidget{border:none;background:transparent;}"
				 "QListWidget::item:selected{background:transparent;}"
				 "QListWidget::item:selected:active{background:transparent;}"
				 "QListWidget::item:hover{background:transparent;}";

/* With no border of its own a button is drawn by the platform style, which
 * paints the transparent tab left without its underline as a black box. */
QString TabStyle(bool shown)
{
	return QString("%1background-repeat:no-repeat;background-color:transparent;border:none;"
		       "font-family:\"Microsoft YaHei\";font-size:12px;color:#656565;")
		.arg(shown ? "background-image:url(:/res/images/Rectangle.png);background-position:bottom;" : "");
}

QString SilenceButtonStyle(bool silenced)
{
	return QString("background-image:url(:/res/images/%1);background-position:center;"
		       "background-repeat:no-repeat;background-color:transparent;")
		.arg(silenced ? "bigView.png" : "littleView.png");
}

void SetPlaceholderForSilence(QLineEdit *edit, bool on)
{
	if (!edit)
		return;
	edit->setEnabled(!on);
	edit->setPlaceholderText(on ? "当前被禁言" : "输入评论");
}

/* A ban, an unban or the room's silence that the platform did not confirm:
 * nothing changed, and the lecturer is told so. */
void TellModerationFailed(bool on)
{
	(new TextMessageBox(nullptr, on ? "禁言失败,请重试" : "解除禁言失败,请重试", "确定"))->show();
}

void ConfigureList(QListWidget *list, const char *name, const char *style)
{
	list->setObjectName(name);
	list->setFocusPolicy(Qt::NoFocus);
	list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	list->setStyleSheet(style);
}

} // namespace

/* ------------------------------------------------------------- construction */

CommentDialog::CommentDialog(QWidget *parent, QWidget *main) : QWidget(parent), mainWindow(main)
{
	InitCommentPanelResources();
	/* Idempotent; the login dialog registers it too. */
	qRegisterMetaType<mvrfunction>("mvrfunction");

	ui.setupUi(this);
	compositing = CompositingManagerRunning();
	if (compositing)
		setAttribute(Qt::WA_TranslucentBackground);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

	watchListWidget = new WatchListWidget(nullptr);
	setMouseTracking(true);
	ui.widget->setMouseTracking(true);

	commentList = new QListWidget();
	ConfigureList(commentList, "CommentListWidget", DockedListStyle);
	bannedList = new QListWidget();
	ConfigureList(bannedList, "BannedListWidget", BannedListStyle);

	avatarMask = QPixmap(":/res/images/mask.png").scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	defaultAvatar = QPixmap(":/res/images/default_avatar.png");
	getRoundQPixmap(defaultAvatar, avatarMask, QSize(28, 28));

	connect(ui.closeButton, &QToolButton::clicked, this, [this]() {
		/* The main window keeps its own record of docked and floating. */
		if (mainWindow && mainWindow->metaObject()->indexOfSlot("onChangeCommentStatus()") >= 0)
			QMetaObject::invokeMethod(mainWindow, "onChangeCommentStatus");
		else
			onHideCommentDialog();
	});
	connect(this, &CommentDialog::addListItemEvent, this, &CommentDialog::onAddListItemEvent);
	connect(this, &CommentDialog::changeWatcherNumber, this, &CommentDialog::onChangeWatcherNumber);
	connect(this, &CommentDialog::addPurchaseEvent, this, &CommentDialog::onAddPurchaseEvent);
	connect(this, &CommentDialog::dispatch, this, &CommentDialog::handle, Qt::QueuedConnection);

	reconnectTimer.setObjectName("reconnectTimer");
	reconnectTimer.setSingleShot(true);
	/* The pauses are a promise to the server: never shorter. */
	reconnectTimer.setTimerType(Qt::PreciseTimer);
	connect(&reconnectTimer, &QTimer::timeout, this, [this]() { reconnect(reconnectGeneration); });

	/* The comment area exists before the panel: the main window builds its
	 * form first. */
	if (mainWindow) {
		areaStack = mainWindow->findChild<QStackedWidget *>("stackedWidget");
		areaInputRow = mainWindow->findChild<QWidget *>("widget_4");
		areaEdit = mainWindow->findChild<QLineEdit *>("commentEdit");
		areaSilenceButton = mainWindow->findChild<QPushButton *>("allBannedBtn");
		areaCommentTab = mainWindow->findChild<QPushButton *>("labelTop");
		areaBannedTab = mainWindow->findChild<QPushButton *>("Watch_btn");
	}
}

CommentDialog::~CommentDialog()
{
	stopClients();

	delete commentList.data();
	delete watchListWidget.data();
	delete bannedList.data();
}

void CommentDialog::stopClients()
{
	reconnectTimer.stop();
	/* No reply may reach the panel while its members go. */
	for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
		QObject::disconnect(reply, nullptr, this, nullptr);

	setCurrentClient(nullptr);
	/* Deleting a client stops its transport with what is still queued; the
	 * disconnect is given a bounded moment to be written first. */
	if (client) {
		client->disconnect();
		client->waitUntilSent(OldConnectionFlushMs);
		/* Waits for a delivery in progress; no callback follows. */
		delete client;
		client = nullptr;
	}
	for (Client *c : retiring) {
		c->waitUntilSent(OldConnectionFlushMs);
		delete c;
	}
	retiring.clear();
}

/* ---------------------------------------------------------------- connecting */

bool CommentDialog::connectServer(QString url, QString channel)
{
	GUI_THREAD_ONLY();
	if (client) {
		const size_t retired = retiring.size();
		disconnectServer();
		/* The old client's unsubscribe and disconnect leave through its own
		 * worker; the new connection starts once they are written, so the
		 * server sees the old client go before the new one comes. */
		if (retiring.size() > retired)
			retiring.back()->waitUntilSent(OldConnectionFlushMs);
	}
	serverUrl = url;
	channelName = channel;

	client = new Client();
	setCurrentClient(client);
	client->setUrl(serverUrl.toUtf8().constData());
	client->setDelegate(this);
	if (!client->connect()) {
		qDebug("connect failed");
		blog(LOG_ERROR, "Bayeux: client connect failed");
		dropClient();
		serverUrl.clear();
		channelName.clear();
		return false;
	}
	qDebug("connect success");

	if (!client->subscribeToChannel(channelName.toUtf8().constData())) {
		qDebug("subscribe failed");
		blog(LOG_ERROR, "Bayeux: client subscribe failed");
		client->disconnect();
		dropClient();
		serverUrl.clear();
		channelName.clear();
		return false;
	}
	qDebug("subscribe success");
	return true;
}

void CommentDialog::disconnectServer()
{
	GUI_THREAD_ONLY();
	if (client) {
		qDebug("disconnect from comment server.");
		client->unsubscribeAllChannels();
		client->disconnect();
		serverUrl.clear();
		channelName.clear();
		retireClient();
	}
	viewerCount = 0;
	onChangeWatcherNumber(0, QString(), QString(), false);
}

void CommentDialog::dropClient()
{
	reconnectTimer.stop();
	Client *c = client;
	client = nullptr;
	setCurrentClient(nullptr);
	/* Waits for a delivery in progress to return; the callbacks only post,
	 * so this is short. */
	delete c;
}

void CommentDialog::setCurrentClient(Client *c)
{
	std::lock_guard<std::mutex> lock(currentClientLock);
	currentClient = c;
	++generation;
}

void CommentDialog::retireClient()
{
	reconnectTimer.stop();
	Client *c = client;
	client = nullptr;
	setCurrentClient(nullptr);
	/* Deleting the client stops its transport at once, and with it the
	 * unsubscribe and disconnect frames still queued. An open connection is
	 * given a moment: the client goes with the server's disconnect reply,
	 * the end of its connection, or the bound. */
	if (!c->isTransportConnected()) {
		delete c;
		return;
	}
	retiring.push_back(c);
	QTimer::singleShot(RetireBoundMs, this, [this, c]() { deleteRetired(c); });
}

void CommentDialog::deleteRetired(Client *c)
{
	auto it = std::find(retiring.begin(), retiring.end(), c);
	if (it == retiring.end())
		return;
	retiring.erase(it);
	delete c;
}

/* ----------------------------------- channel events (GUI thread, in order) */

void CommentDialog::channelTransportUp()
{
	qDebug("onBayeuxTransportConnected.");
	transportUp = true;
	errorLogArmed = true;
	blog(LOG_INFO, "Bayeux Message TransportConnected");
}

void CommentDialog::channelClientUp()
{
	qDebug("onBayeuxClientConnected.");
	blog(LOG_INFO, "Bayeux Message Connected");
	bayeuxConnected = true;
	transportUp = true;
	errorLogArmed = true;
}

void CommentDialog::channelTransportLost(uint64_t gen, Client *c)
{
	if (gen != generation.load()) {
		/* A released client whose connection has ended is done. */
		deleteRetired(c);
		return;
	}
	qDebug("onBayeuxTransportDisconnected: bayeux reconnecting.");
	transportUp = false;
	if (bayeuxConnected) {
		blog(LOG_WARNING, "Bayeux Message TransportDisconnected");
		bayeuxConnected = false;
	}
	scheduleReconnect(ReconnectAfterLossMs);
}

void CommentDialog::channelError(const QByteArray &text)
{
	if (errorLogArmed) {
		blog(LOG_ERROR, "Bayeux error : %s", LogSafeText(text.toStdString()).c_str());
		errorLogArmed = false;
	}
	if (transportUp) {
		transportUp = false;
		scheduleReconnect(ReconnectAfterErrorMs);
	}
}

void CommentDialog::channelClientDisconnected(Client *c)
{
	qDebug("CommentDialog::onBayeuxClientDisconnected");
	blog(LOG_INFO, "Bayeux Message Disconnected");
	deleteRetired(c);
}

void CommentDialog::applyRoomSilence(const QString &act)
{
	SetPlaceholderForSilence(areaEdit, act == "on");
}

/* ------------------------------------------------- reconnect (GUI thread) */

void CommentDialog::handle(const mvrfunction &func)
{
	GUI_THREAD_ONLY();
	markTakenFromWorker();
	if (func)
		func();
}

void CommentDialog::scheduleReconnect(int delayMs)
{
	/* One pending reconnect at most: the first reason sets the time. */
	if (!client || reconnectTimer.isActive())
		return;
	reconnectGeneration = generation.load();
	reconnectTimer.start(delayMs);
}

void CommentDialog::reconnect(uint64_t gen)
{
	GUI_THREAD_ONLY();
	if (gen != generation.load() || !client)
		return;
	const bool started = client->connect();
	client->subscribeToChannel(channelName.toUtf8().constData());
	/* Refused while the transport is up (a refused subscription is only
	 * asked again); a worker that could not start would report nothing, so
	 * that case tries again later. */
	if (!started && !client->isTransportConnected())
		scheduleReconnect(ReconnectAfterLossMs);
}

/* ------------------------------------------------------------ window side */

UserInfo *CommentDialog::userInfo() const
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	return app ? app->GetUserInfo() : nullptr;
}

bool CommentDialog::isOwnUser(int userId) const
{
	UserInfo *user = userInfo();
	return user && user->user_id == userId;
}

void CommentDialog::hideWaitList()
{
	/* The main window's link-mic wait list; this program never opens it. */
	if (mainWindow && mainWindow->property("waitListShown").toBool())
		QMetaObject::invokeMethod(mainWindow, "waitListWidgetStatus");
}

void CommentDialog::onHideCommentDialog()
{
	GUI_THREAD_ONLY();
	commentList->setStyleSheet(DockedListStyle);
	hideWaitList();
	if (areaStack && areaStack->indexOf(watchListWidget) >= 0)
		areaStack->setCurrentWidget(watchListWidget);
	watchListWidget->ui.stackedWidget->addWidget(commentList);
	watchListWidget->ui.stackedWidget->setCurrentWidget(commentList);
	commentList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

	dialogSeparated = true;
	hide();
	emit sig_changeCommentShow(false);
	commentList->scrollToBottom();
}

void CommentDialog::onShowCommentDialog(int x, int y)
{
	GUI_THREAD_ONLY();
	commentList->setStyleSheet(FloatingListStyle);
	ui.stackedWidget->addWidget(commentList);
	ui.stackedWidget->setCurrentWidget(commentList);
	commentList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

	dialogSeparated = true;
	showNormal();
	emit sig_changeCommentShow(true);
	move(x, y);
	commentList->scrollToBottom();
}

void CommentDialog::onCommentDialogMoveEvent(int x, int y)
{
	GUI_THREAD_ONLY();
	move(x, y);
	hideWaitList();
}

bool CommentDialog::onCloseDialogEvent()
{
	GUI_THREAD_ONLY();
	qDebug("comment dialog close event.");
	disconnectServer();
	clearListWidget();
	return true;
}

void CommentDialog::clearListWidget()
{
	GUI_THREAD_ONLY();
	/* clear() deletes the items and their row widgets. */
	commentList->clear();
	bannedList->clear();
	viewerCount = 0;
}

void CommentDialog::startCourse(const QString &activityId, const QString &videoId)
{
	GUI_THREAD_ONLY();
	if (activityId == courseActivityId && videoId == courseVideoId)
		return;
	courseActivityId = activityId;
	courseVideoId = videoId;

	/* Replies still due belong to the old course: its bans and its
	 * silence must not land on this one's rows and toggle. */
	++courseGeneration;
	moderationPending.clear();
	silenceReply = nullptr;

	clearListWidget();
	onChangeWatcherNumber(0, QString(), QString(), false);
	silenced = false;
	if (areaSilenceButton) {
		areaSilenceButton->setEnabled(true);
		areaSilenceButton->setStyleSheet(SilenceButtonStyle(false));
	}
	SetPlaceholderForSilence(areaEdit, false);
}

void CommentDialog::onChangeWatcherNumber(int, QString, QString, bool)
{
	GUI_THREAD_ONLY();
	markTakenFromWorker();
	if (watchListWidget)
		watchListWidget->ui.WatchNumLable->setText(QString("当前观看人数: %1人").arg(viewerCount.load()));
}

void CommentDialog::onAddPurchaseEvent(QString)
{
	GUI_THREAD_ONLY();
	markTakenFromWorker();
}

void CommentDialog::onAddListItemEvent(int userId, QString nickname, bool, QString comment, QString avatar)
{
	GUI_THREAD_ONLY();
	markTakenFromWorker();
	const QFontMetrics metrics(QFont(".SF NS Text", 11));
	const int textWidth = metrics.horizontalAdvance(comment);
	const int lineHeight = metrics.height();
	const int available = qMax(1, width() - 50);
	const int lines = qMax(1, (textWidth + available - 1) / available);
	qDebug("TextEdit size:%d %d %d %d %d", textWidth, lineHeight, available, lines, textWidth);

	while (commentList->count() >= maxCommentRows)
		delete commentList->takeItem(0);

	auto *item = new QListWidgetItem();
	item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
	item->setData(Qt::UserRole, ++rowSerial);
	commentList->addItem(item);

	const bool own = isOwnUser(userId);
	auto *row = new CommentListItem(watchListWidget);
	row->ui.typeLabel->setVisible(own);
	row->ui.textEdit->setPlainText(comment);
	row->ui.nameLabel->setText(nickname);
	row->ui.picLabel->setPixmap(defaultAvatar);
	row->setUserId(userId);
	row->ui.toolButton->setVisible(!own);
	connect(row, &CommentListItem::sig_BannedStatus, this, &CommentDialog::solt_BannedStatus);
	connect(this, &CommentDialog::sig_changeCommentShow, row, &CommentListItem::solt_changeCommentShow);

	commentList->setItemWidget(item, row);
	item->setSizeHint(QSize(290, lines * lineHeight + 60));
	commentList->scrollToBottom();

	fetchAvatar(rowSerial, avatar);
}

CommentListItem *CommentDialog::rowBySerial(qulonglong serial) const
{
	for (int i = 0; i < commentList->count(); ++i) {
		QListWidgetItem *item = commentList->item(i);
		if (item->data(Qt::UserRole).toULongLong() == serial)
			return qobject_cast<CommentListItem *>(commentList->itemWidget(item));
	}
	return nullptr;
}

void CommentDialog::fetchAvatar(qulonglong serial, const QString &address)
{
	if (address.isEmpty())
		return;
	const QUrl url(address);
	if (!IsFetchableUrl(url)) {
		QPixmap maskOnly;
		getRoundQPixmap(maskOnly, avatarMask, QSize(28, 28));
		if (CommentListItem *row = rowBySerial(serial))
			row->ui.picLabel->setPixmap(maskOnly);
		return;
	}

	/* Avatars come from any viewer's profile. */
	QNetworkReply *reply = GetOutsidePicture(&network, url);
	connect(reply, &QNetworkReply::finished, this, [this, reply, serial]() {
		reply->deleteLater();
		CommentListItem *row = rowBySerial(serial);
		if (!row)
			return;
		QPixmap picture;
		if (reply->error() == QNetworkReply::NoError)
			picture = DecodeOutsidePicture(ReadReply(reply));
		getRoundQPixmap(picture, avatarMask, QSize(28, 28));
		row->ui.picLabel->setPixmap(picture);
	});
}

void CommentDialog::getRoundQPixmap(QPixmap &picture, QPixmap &mask, QSize size)
{
	::getRoundQPixmap(picture, mask, size);
}

/* ------------------------------------------------------------------ requests */

void CommentDialog::onSendButton()
{
	GUI_THREAD_ONLY();
	QLineEdit *edit = areaEdit;
	if (!edit)
		return;
	const QString text = edit->text();
	if (!client || text.count(' ') == text.length())
		return;

	UserInfo *user = userInfo();
	if (!user)
		return;

	ziz_data_t *data = ziz_data_create();
	ziz_data_set_string(data, "type", "COMMENT");
	ziz_data_set_int(data, "userId", user->user_id);
	ziz_data_set_string(data, "nickname", user->nickname.toUtf8().constData());
	ziz_data_set_string(data, "avatar", user->avatar.toUtf8().constData());
	ziz_data_set_string(data, "comment", text.toUtf8().constData());
	ziz_data_set_string(data, "platform", "mac");
	ziz_data_set_string(data, "version", ClientVersion);
	const QByteArray body = ziz_data_get_json(data);
	ziz_data_release(data);

	QNetworkRequest request = TimedRequest(ApiUrl(
		"/api/v3/activities/" + PathPart(user->class_info.activity_id) + "/comments", {{"from", "pc"}}));
	request.setRawHeader("Content-Type", "application/json");
	request.setRawHeader("Authorization", user->token.toUtf8());
	QNetworkReply *reply = network.post(request, body);

	/* The comment comes back through the channel like any other; a failed
	 * post gives the lecturer his text back unless he typed on. */
	QPointer<QLineEdit> guard(edit);
	const uint64_t course = courseGeneration;
	connect(reply, &QNetworkReply::finished, this, [this, reply, guard, text, course]() {
		reply->deleteLater();
		if (course != courseGeneration || IsHttpSuccess(reply))
			return;
		qDebug("in CommentDialog::onSendButton: networkreply error.");
		if (guard && guard->text().isEmpty())
			guard->setText(text);
	});
	edit->clear();
}

void CommentDialog::solt_BannedStatus(int userId, QString nickname, QPixmap avatar, bool ban)
{
	GUI_THREAD_ONLY();
	UserInfo *user = userInfo();
	if (!user)
		return;
	/* One request per viewer at a time: a second press before the answer
	 * would ask the same again. */
	if (moderationPending.contains(userId))
		return;
	QNetworkRequest request = TimedRequest(ApiUrl(
		QString("/api/v3/activities/comment/blacklist/") + (ban ? "add" : "remove"),
		{{"activity_id", user->class_info.activity_id}, {"target_id", QString::number(userId)}}));
	request.setRawHeader("Accept", "application/json");
	request.setRawHeader("Authorization", user->token.toUtf8());
	QNetworkReply *reply = network.post(request, QByteArray());
	moderationPending.insert(userId);

	const uint64_t course = courseGeneration;
	connect(reply, &QNetworkReply::finished, this, [this, reply, userId, nickname, avatar, ban, course]() {
		reply->deleteLater();
		if (course != courseGeneration)
			return;
		moderationPending.remove(userId);
		if (reply->error() != QNetworkReply::NoError)
			qDebug("in CommentDialog::solt_BannedStatus: networkreply error.");
		if (!PlatformSaidOk(reply)) {
			/* Every row keeps its state. */
			TellModerationFailed(ban);
			return;
		}
		for (int i = 0; i < commentList->count(); ++i) {
			auto *row = qobject_cast<CommentListItem *>(commentList->itemWidget(commentList->item(i)));
			if (row && row->userId() == userId)
				row->setCommenBannedPic(ban);
		}
		changeBannedListWidget(ban, avatar, nickname, userId);
	});
}

void CommentDialog::changeBannedListWidget(bool ban, QPixmap avatar, QString nickname, int userId)
{
	GUI_THREAD_ONLY();
	if (ban) {
		auto *row = new BannedListItem(bannedList, userId, nickname, avatar);
		connect(row, &BannedListItem::sig_Banned, this, &CommentDialog::solt_BannedStatus);
		auto *item = new QListWidgetItem();
		item->setSizeHint(QSize(290, 60));
		bannedList->addItem(item);
		bannedList->setItemWidget(item, row);
		return;
	}
	for (int i = 0; i < bannedList->count(); ++i) {
		auto *row = qobject_cast<BannedListItem *>(bannedList->itemWidget(bannedList->item(i)));
		if (row && row->userId() == userId) {
			delete bannedList->takeItem(i);
			return;
		}
	}
}

void CommentDialog::onAllBannedBtn()
{
	GUI_THREAD_ONLY();
	/* The button waits for the request that runs: a second press would ask
	 * for the same act again. */
	if (silenceReply)
		return;
	UserInfo *user = userInfo();
	if (!user)
		return;
	const bool silence = !silenced;
	QNetworkRequest request = TimedRequest(ApiUrl(
		"/api/v1/videos/silence", {{"video_id", user->class_info.video_id}, {"act", silence ? "on" : "off"}}));
	request.setRawHeader("Accept", "application/json");
	request.setRawHeader("Authorization", user->token.toUtf8());
	QNetworkReply *reply = network.post(request, QByteArray());
	silenceReply = reply;
	if (areaSilenceButton)
		areaSilenceButton->setEnabled(false);

	const uint64_t course = courseGeneration;
	connect(reply, &QNetworkReply::finished, this, [this, reply, silence, course]() {
		reply->deleteLater();
		if (course != courseGeneration)
			return;
		silenceReply = nullptr;
		if (areaSilenceButton)
			areaSilenceButton->setEnabled(true);
		if (reply->error() != QNetworkReply::NoError)
			qDebug("in CommentDialog::onAllBannedBtn: networkreply error.");
		if (!PlatformSaidOk(reply)) {
			/* The toggle keeps its state. */
			TellModerationFailed(silence);
			return;
		}
		/* The room is as the confirmed request asked. */
		silenced = silence;
		if (areaSilenceButton)
			areaSilenceButton->setStyleSheet(SilenceButtonStyle(silenced));
		SetPlaceholderForSilence(areaEdit, silenced);
	});
}

/* --------------------------------------------------------------------- tabs */

void CommentDialog::onSwitchListWidget()
{
	GUI_THREAD_ONLY();
	showAreaTab(true);
}

void CommentDialog::onSwitchWatchListWidget()
{
	GUI_THREAD_ONLY();
	showAreaTab(false);
}

void CommentDialog::showAreaTab(bool commentTab)
{
	QWidget *page = commentTab ? static_cast<QWidget *>(watchListWidget) : bannedList;
	if (areaStack && areaStack->indexOf(page) >= 0)
		areaStack->setCurrentWidget(page);
	if (areaInputRow)
		areaInputRow->setVisible(commentTab);
	commentTabShown = commentTab;
	if (!commentTab)
		QCoreApplication::processEvents();
	restyleTabs();
}

void CommentDialog::restyleTabs()
{
	if (areaCommentTab)
		areaCommentTab->setStyleSheet(TabStyle(commentTabShown));
	if (areaBannedTab)
		areaBannedTab->setStyleSheet(TabStyle(!commentTabShown));
}

/* ------------------------------------------------------ the floating window */

void CommentDialog::mousePressEvent(QMouseEvent *event)
{
	pressPos = event->pos();
	mousePressed = true;
}

void CommentDialog::mouseReleaseEvent(QMouseEvent *)
{
	mousePressed = false;
}

void CommentDialog::mouseMoveEvent(QMouseEvent *event)
{
	const QPoint p = event->pos();

	if (mousePressed && resizeEdge == 8 && p.y() <= 199) {
		QPoint mainPos, mainSize;
		if (mainWindow) {
			mainPos = mainWindow->pos();
			mainSize = QPoint(mainWindow->width(), 0);
		}
		const QRect snapBox(qMax(0, mainPos.x() + mainSize.x() - 15), qMax(0, mainPos.y() - 15), 30, 30);
		if (dialogSeparated && snapBox.contains(pos())) {
			dialogSeparated = false;
			move(mainPos.x() + mainSize.x(), mainPos.y());
		} else {
			dialogSeparated = true;
			move(event->globalPos() - pressPos);
		}
		return;
	}

	if ((event->buttons() & Qt::LeftButton) && resizeEdge != 8) {
		QRect g = geometry();
		if (resizeEdge == 1 || resizeEdge == 6)
			g.setHeight(p.y());
		if (resizeEdge == 3 || resizeEdge == 6)
			g.setWidth(p.x());
		if (resizeEdge == 2)
			g.setLeft(g.left() + p.x());
		if (g.width() >= 320 && g.height() >= 320)
			setGeometry(g);
		return;
	}

	const int w = width(), h = height();
	const bool rightBand = p.x() >= w - 3 && p.x() <= w - 1;
	const bool bottomBand = p.y() >= h - 3 && p.y() <= h - 1;
	if (rightBand && bottomBand) {
		setCursor(Qt::SizeFDiagCursor);
		resizeEdge = 6;
	} else if (rightBand && p.y() < h - 25) {
		setCursor(Qt::SizeHorCursor);
		resizeEdge = 3;
	} else if (p.x() < w - 49 && bottomBand) {
		setCursor(Qt::SizeVerCursor);
		resizeEdge = 1;
	} else if (p.x() >= 0 && p.x() <= 2) {
		setCursor(Qt::SizeHorCursor);
		resizeEdge = 2;
	} else {
		setCursor(Qt::ArrowCursor);
		resizeEdge = 8;
	}
}

void CommentDialog::paintEvent(QPaintEvent *event)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	const QRectF shape(0, 0, width() - 1, height() - 1);
	if (compositing) {
		/* Two layers of the translucent grey. */
		const QColor grey(64, 64, 64, 150);
		painter.setBrush(grey);
		painter.drawRoundedRect(shape, 15, 15);
		QPainterPath path;
		path.addRoundedRect(shape, 15, 15);
		painter.fillPath(path, grey);
	} else {
		/* Opaque; the mask cuts the corners. */
		painter.fillRect(rect(), QColor(64, 64, 64));
	}
	painter.end();
	QWidget::paintEvent(event);
}

void CommentDialog::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	if (compositing)
		return;
	QPainterPath path;
	path.addRoundedRect(QRectF(rect()), 15, 15);
	setMask(QRegion(path.toFillPolygon().toPolygon()));
}
