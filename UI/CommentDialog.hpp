#pragma once

#include "mvr-function.hpp"

/* The lecturer's comment panel.
 *
 * Bayeux side: while a live runs, one BayeuxCpp::Client follows the course's
 * comment channel. Its callbacks come on the transport's worker thread (a new
 * thread after every reconnect); there the panel only reads the message and
 * posts to the GUI thread (queued signals, and dispatch -> handle for the
 * rest): that half is CommentDialog-channel.cpp. Connection state, the
 * reconnect timer and every widget live on the GUI thread (CommentDialog.cpp);
 * only viewerCount and the connection generation are shared. Every event is
 * tagged with the connection it came from and dropped on the GUI thread when
 * that is no longer the panel's.
 *
 * Window side: the comment list sits either in the main window's comment
 * area (docked) or in this frameless, always-on-top window (floating). The
 * panel finds the comment area's widgets by object name (labelTop, Watch_btn,
 * allBannedBtn, stackedWidget, widget_4, commentEdit) when it is built, so it
 * depends on nothing else of the main window; the main window wires its
 * buttons (sendButton among them) to the panel's slots, and may offer the
 * slots onChangeCommentStatus() and waitListWidgetStatus() and the property
 * "waitListShown".
 *
 * Moderation and comments go to the platform's HTTP interface, every request
 * with the transfer time-out. A request counts as done only when the platform
 * says so: a comment that could not be posted goes back into the empty edit,
 * a refused ban, unban or silence changes nothing and is told in a box, and
 * the silence button waits for its request. The lists, the toggle and the
 * replies belong to one course at a time (startCourse).
 *
 * Owned by the main window and destroyed before it; GUI thread only, except
 * for the delegate operations. */

#include "CommentListItem.hpp"
#include "qt-wrappers.hpp"

#include <Client.h>
#include <Delegate.h>
#include <SSLDataSource.h>

#include <QListWidget>
#include <QNetworkReply>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ui_CommentDialog.h"

class QLineEdit;
class QPushButton;
class QStackedWidget;
struct UserInfo;

class CommentDialog : public QWidget, public BayeuxCpp::Delegate, public BayeuxCpp::SSLDataSource {
	Q_OBJECT

public:
	/* `main` is the main window holding the comment area; not owned, and it
	 * must outlive the panel. */
	CommentDialog(QWidget *parent, QWidget *main);
	~CommentDialog() override;

	/* Pages the main window puts into its comment area's stacked widget:
	 * the viewer page first, then the banned list. */
	WatchListWidget *viewerPage() const { return watchListWidget; }
	QListWidget *bannedListWidget() const { return bannedList; }
	QListWidget *commentListWidget() const { return commentList; }

	bool isDialogSeparated() const { return dialogSeparated; }
	void setSeparationStatus(bool separated) { dialogSeparated = separated; }
	bool isSilenced() const { return silenced; }
	bool isCommentTabShown() const { return commentTabShown; }
	int currentViewerCount() const { return viewerCount.load(); }

	/* Replaces `picture` by its circular copy of `size`: the picture shows
	 * where the mask is transparent. A null picture leaves the mask alone. */
	static void getRoundQPixmap(QPixmap &picture, QPixmap &mask, QSize size);

	/* BayeuxCpp::Delegate: called on the client's worker thread (and, for
	 * the messages the GUI thread sends, on the GUI thread); each returns at
	 * once after posting its event to the GUI thread. */
	void onBayeuxTransportConnected(BayeuxCpp::Client *client) override;
	void onBayeuxTransportDisconnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientConnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientDisconnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientSubscribedToChannel(BayeuxCpp::Client *client, const BayeuxCpp::REString &channel) override;
	void onBayeuxClientUnsubscribedFromChannel(BayeuxCpp::Client *client,
						   const BayeuxCpp::REString &channel) override;
	void onBayeuxClientReceivedMessageFromChannel(BayeuxCpp::Client *client, const BayeuxCpp::REVariantMap &data,
						      const BayeuxCpp::REString &channel) override;
	void onBayeuxClientWillSendMessage(BayeuxCpp::Client *client, BayeuxCpp::REVariantMap &message) override;
	void onBayeuxErrorString(BayeuxCpp::Client *client, const BayeuxCpp::REString &errorString) override;

	/* BayeuxCpp::SSLDataSource: no client certificate. The panel never hands
	 * itself to the client as its data source. */
	BayeuxCpp::REString clientLocalCertificateFilePath() const override;
	BayeuxCpp::REString clientPrivateKeyFilePath() const override;
	BayeuxCpp::REString clientPrivateKeyPassPhrase() const override;
	BayeuxCpp::REString clientCACertificateFilePath() const override;

public slots:
	/* Connects to the Bayeux server at `url` and subscribes to `channel`;
	 * true when both were accepted. An existing connection goes first. */
	bool connectServer(QString url, QString channel);
	/* Leaves the channel and the server; the viewer count reads 0. */
	void disconnectServer();

	void onHideCommentDialog();
	void onShowCommentDialog(int x, int y);
	void onCommentDialogMoveEvent(int x, int y);

	void onAddListItemEvent(int userId, QString nickname, bool unused, QString comment, QString avatar);
	void onChangeWatcherNumber(int userId, QString nickname, QString avatar, bool joined);
	void onAddPurchaseEvent(QString text);

	void onSendButton();
	void solt_BannedStatus(int userId, QString nickname, QPixmap avatar, bool ban);
	void onAllBannedBtn();
	void onSwitchListWidget();
	void onSwitchWatchListWidget();

	/* The live room's entry into a course. Another course than the panel's
	 * own starts the panel afresh: both lists empty, the viewer count 0,
	 * the silence toggle off, and replies still due for the old course
	 * change nothing. The same course again keeps all; the connection is
	 * never touched. */
	void startCourse(const QString &activityId, const QString &videoId);
	/* The main window's close: disconnects and empties both lists; true. */
	bool onCloseDialogEvent();
	void clearListWidget();
	/* A confirmed ban adds a banned row; a confirmed unban removes the
	 * viewer's first one. */
	void changeBannedListWidget(bool ban, QPixmap avatar, QString nickname, int userId);

signals:
	void addListItemEvent(int userId, QString nickname, bool unused, QString comment, QString avatar);
	void changeWatcherNumber(int userId, QString nickname, QString avatar, bool joined);
	void addPurchaseEvent(QString text);
	void dispatch(mvrfunction func);
	void sig_changeCommentShow(bool floating);

private slots:
	void handle(const mvrfunction &func);

protected:
	/* Ends every client, waiting for a callback in progress; none follows.
	 * The destructor calls it; a subclass that overrides a delegate
	 * callback calls it first in its own, before its part goes. */
	void stopClients();

	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	UserInfo *userInfo() const;
	bool isOwnUser(int userId) const;

	/* Worker (CommentDialog-channel.cpp): reads one channel message of the
	 * connection of generation `gen` and raises what it asks for. */
	void dispatchMessage(uint64_t gen, const BayeuxCpp::REVariantMap &data);
	/* Worker: the generation a callback of `c` belongs to; 0 (never
	 * current) once the panel has let go of `c`. */
	uint64_t generationOf(BayeuxCpp::Client *c) const;
	/* GUI thread: `c` becomes the current client and a new generation
	 * begins. */
	void setCurrentClient(BayeuxCpp::Client *c);
	/* Worker: runs `func` on the GUI thread if the event still belongs to
	 * the connection of generation `gen`. */
	void post(uint64_t gen, std::function<void()> func);
	/* Tell ThreadSanitizer about Qt's queue: the worker marks each post,
	 * the GUI thread each delivery. Nothing in other builds. */
	static void markHandedToGui();
	static void markTakenFromWorker();

	/* GUI thread: the delegate's events, in the order they were raised. */
	void channelTransportUp();
	void channelClientUp();
	void channelTransportLost(uint64_t gen, BayeuxCpp::Client *c);
	void channelError(const QByteArray &text);
	void channelClientDisconnected(BayeuxCpp::Client *c);
	void applyRoomSilence(const QString &act);
	void scheduleReconnect(int delayMs);
	void reconnect(uint64_t gen);
	/* Deletes the current client at once. */
	void dropClient();
	/* Lets go of the current client after its last frames went out. */
	void retireClient();
	void deleteRetired(BayeuxCpp::Client *c);

	void hideWaitList();
	CommentListItem *rowBySerial(qulonglong serial) const;
	void fetchAvatar(qulonglong serial, const QString &address);
	/* The comment tab (viewer page and input row) or the banned tab. */
	void showAreaTab(bool commentTab);
	void restyleTabs();

	Ui_CommentClass ui;
	QWidget *mainWindow;

	/* Bayeux side: client, serverUrl, channelName and the three flags are
	 * GUI thread only. */
	BayeuxCpp::Client *client = nullptr;
	QString serverUrl;
	QString channelName;
	std::atomic<int> viewerCount{0};
	/* Raised by every connect, disconnect and the destructor; an event or a
	 * reconnect of an older generation does nothing. Read on the workers. */
	std::atomic<uint64_t> generation{0};
	/* The client whose callbacks carry the current generation; written with
	 * the generation, under the lock, so a worker reads the two as a pair. */
	mutable std::mutex currentClientLock;
	BayeuxCpp::Client *currentClient = nullptr;
	bool transportUp = true;
	bool errorLogArmed = true;
	bool bayeuxConnected = false;
	/* A named child of the panel, so the pauses it keeps can be read from
	 * outside. */
	QTimer reconnectTimer{this};
	uint64_t reconnectGeneration = 0;
	/* Released clients still sending their last frames. */
	std::vector<BayeuxCpp::Client *> retiring;

	/* The main window's comment area. */
	QPointer<QStackedWidget> areaStack;
	QPointer<QWidget> areaInputRow;
	QPointer<QLineEdit> areaEdit;
	QPointer<QPushButton> areaSilenceButton;
	QPointer<QPushButton> areaCommentTab;
	QPointer<QPushButton> areaBannedTab;

	/* Window side. */
	QPointer<QListWidget> commentList;
	QPointer<WatchListWidget> watchListWidget;
	QPointer<QListWidget> bannedList;
	/* A child of the panel, so its replies can be watched from outside. */
	QNetworkAccessManager network{this};
	QPixmap avatarMask;
	QPixmap defaultAvatar;
	const int maxCommentRows = 50;
	/* Tells rows apart for avatar replies that outlive their row. */
	qulonglong rowSerial = 0;
	bool commentTabShown = true;
	bool dialogSeparated = false;
	bool silenced = false;
	/* The course the lists and the toggle belong to, and its number: a
	 * reply tagged with an older number is dropped. */
	QString courseActivityId;
	QString courseVideoId;
	uint64_t courseGeneration = 0;
	/* Viewers with a ban or unban request running. */
	QSet<int> moderationPending;
	/* The silence request that runs; the button is off meanwhile. */
	QPointer<QNetworkReply> silenceReply;
	bool mousePressed = false;
	QPoint pressPos;
	int resizeEdge = 8;
	/* Without a compositing manager a translucent window paints black: the
	 * shape is then painted opaque and its corners cut by a mask. */
	bool compositing = false;
};
