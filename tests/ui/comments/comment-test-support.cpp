/*
 * Runs the comment panel on a virtual X display against a double of the platform, and collects
 * what the tests compare. CommentTestApp prepares the environment, display, config folder and
 * guard before it builds the app; UsePlatform() then points the app's settings at the double, and
 * CommentAreaWindow supplies the widgets a CommentDialog is wired to. Tests turn the event loop
 * with Spin() or SpinFor() and read the outcome from the Recorder's log lines, the double's frames
 * and requests, or the panel's rows. The Recorder is one instance for the whole process, fed by
 * the log handlers.
 */
#include "comment-test-support.hpp"

#include "../common/guarded-platform.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QListWidget>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace commenttest {

/* ------------------------------------------------------------------ the app */

bool CommentTestApp::start(int &argc, char **argv)
{
	/* Our own locale, whatever the machine's is. */
	setenv("LANGUAGE", "C", 1);
	setenv("LANG", "C.UTF-8", 1);
	// LC_ALL outranks LANG and the single LC_ variables, so nothing inherited from the machine
	// shows through.
	setenv("LC_ALL", "C.UTF-8", 1);
	if (!xvfb_.start()) {
		error_ = "Xvfb: " + xvfb_.error();
		return false;
	}
	// Qt picks its platform plugin when the application object is built, so this has to be set
	// before that.
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	config_ = std::make_unique<ziz::fixtures::TempDir>("comments-cfg");
	if (!config_->ok()) {
		error_ = config_->error();
		return false;
	}
	// Keeps the app's settings in the temporary folder instead of the user's own; it must be set
	// before AppInit().
	setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
	/* The data files are found from the run folder, as the client does. */
	if (chdir(MIVORA_RUN_BIN) != 0) {
		error_ = "no run folder " MIVORA_RUN_BIN;
		return false;
	}
	if (!guard_.start()) {
		error_ = guard_.error();
		return false;
	}
	// The app is given this store and uses it for its lifetime, so the store is freed only after
	// the app.
	store_ = profiler_name_store_create();
	app_ = std::make_unique<ZIZApp>(argc, argv, store_);
	// AppInit() reports failure by throwing a text key. The app and the store stay allocated then,
	// and the destructor clears them up.
	try {
		app_->AppInit();
	} catch (const char *key) {
		error_ = std::string("AppInit: ") + key;
		return false;
	}
	winrun::GuardPlatform(guard_);

	// The session is filled in directly, so a test starts as the lecturer without logging in.
	UserInfo *user = app_->GetUserInfo();
	user->user_id = LecturerId;
	user->token = LecturerToken;
	user->nickname = "王老师";
	user->class_info.activity_id = "5001";
	user->class_info.video_id = "77";
	return true;
}

CommentTestApp::~CommentTestApp()
{
	// The app goes before the store it was given. After finish() it is already gone and this does
	// nothing. The display and the config folder are members, so they last until this body has
	// ended.
	app_.reset();
	if (store_)
		profiler_name_store_free(store_);
}

// The app is destroyed before the guard gives its result, so whatever happens during its teardown
// still counts.
int CommentTestApp::finish(int ret)
{
	app_.reset();
	return winrun::GuardedResult(guard_, ret);
}

// Call it only after start() has succeeded, since it needs the current app. The avatar address
// points at the double too, so the picture is asked for there.
void UsePlatform(const PlatformDouble &pd, int timeoutMs)
{
	config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());
	config_set_string(AppGlobalConfig(), "Platform", "BayeuxServerUrl", pd.bayeuxUrl().c_str());
	config_set_int(AppGlobalConfig(), "Platform", "NetworkTimeoutMs", timeoutMs);
	CurrentApp()->GetUserInfo()->avatar = QString::fromStdString(pd.siteUrl() + "/img/avatar.png");
}

/* ------------------------------------------------------- the comment area */

CommentAreaWindow::CommentAreaWindow()
{
	// The object name of each member widget equals the member's name, so style sheets and
	// findChild() can use the same names. The Qt parents own the widgets.
	resize(1000, 700);
	auto *central = new QWidget(this);
	central->setObjectName("centralwidget");
	setCentralWidget(central);
	auto *outer = new QHBoxLayout(central);
	// The stretch pushes the comment column to the right edge, the side on which the floating
	// panel opens.
	outer->addStretch(1);

	commentWidget = new QWidget(central);
	commentWidget->setObjectName("commentWidget");
	commentWidget->setFixedWidth(300);
	outer->addWidget(commentWidget);
	auto *column = new QVBoxLayout(commentWidget);

	auto *tabs = new QHBoxLayout;
	labelTop = new QPushButton("评论", commentWidget);
	labelTop->setObjectName("labelTop");
	Watch_btn = new QPushButton("禁言列表", commentWidget);
	Watch_btn->setObjectName("Watch_btn");
	label_2 = new QLabel("禁止发言", commentWidget);
	label_2->setObjectName("label_2");
	allBannedBtn = new QPushButton(commentWidget);
	allBannedBtn->setObjectName("allBannedBtn");
	allBannedBtn->setStyleSheet("background-image:url(:/res/images/littleView.png);");
	tabs->addWidget(labelTop);
	tabs->addWidget(Watch_btn);
	tabs->addWidget(label_2);
	tabs->addWidget(allBannedBtn);
	column->addLayout(tabs);

	stackedWidget = new QStackedWidget(commentWidget);
	stackedWidget->setObjectName("stackedWidget");
	column->addWidget(stackedWidget, 1);

	widget_4 = new QWidget(commentWidget);
	widget_4->setObjectName("widget_4");
	auto *input = new QHBoxLayout(widget_4);
	commentEdit = new QLineEdit(widget_4);
	commentEdit->setObjectName("commentEdit");
	commentEdit->setPlaceholderText("输入评论");
	sendButton = new QPushButton("发送", widget_4);
	sendButton->setObjectName("sendButton");
	input->addWidget(commentEdit);
	input->addWidget(sendButton);
	column->addWidget(widget_4);
}

// Must run before onChangeCommentStatus(), which uses `panel` unchecked, and only once per window:
// a second call with the same panel would connect the buttons again and run each slot twice per
// click. The stack takes over the two pages.
void CommentAreaWindow::install(CommentDialog *p)
{
	panel = p;
	stackedWidget->addWidget(panel->viewerPage());
	stackedWidget->addWidget(panel->bannedListWidget());
	stackedWidget->setCurrentWidget(panel->viewerPage());
	connect(labelTop, &QPushButton::clicked, panel, &CommentDialog::onSwitchListWidget);
	connect(Watch_btn, &QPushButton::clicked, panel, &CommentDialog::onSwitchWatchListWidget);
	connect(sendButton, &QPushButton::clicked, panel, &CommentDialog::onSendButton);
	connect(allBannedBtn, &QPushButton::clicked, panel, &CommentDialog::onAllBannedBtn);
	panel->onHideCommentDialog();
}

void CommentAreaWindow::onChangeCommentStatus()
{
	floating = !floating;
	if (floating) {
		// Lines up the right edges of panel and window: with the window at x = 100 and 1000 wide,
		// a panel 300 wide opens at 800.
		panel->onShowCommentDialog(x() + width() - panel->width(), y());
		commentWidget->hide();
	} else {
		panel->onHideCommentDialog();
		commentWidget->show();
	}
}

/* --------------------------------------------------------------- recorder */

Recorder &Recorder::instance()
{
	static Recorder recorder;
	return recorder;
}

static void LogToRecorder(int level, const char *format, va_list args, void *)
{
	char text[4096];
	// A va_list can be walked only once, so the copy is used up here and the caller's stays
	// intact. Text beyond 4095 bytes is cut off.
	va_list copy;
	va_copy(copy, args);
	vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);
	Recorder::instance().add(level, text);
	fprintf(stderr, "log %d: %s\n", level, text);
}

static void QtToRecorder(QtMsgType type, const QMessageLogContext &, const QString &message)
{
	const QByteArray text = message.toUtf8();
	// Only debug messages are recorded, under level 0; the other Qt messages just go to stderr.
	if (type == QtDebugMsg)
		Recorder::instance().add(0, text.toStdString());
	fprintf(stderr, "qt: %s\n", text.constData());
	if (type == QtFatalMsg)
		abort();
}

// Replaces both handlers for the rest of the process; nothing here puts the former ones back.
void Recorder::install()
{
	base_set_log_handler(LogToRecorder, nullptr);
	qInstallMessageHandler(QtToRecorder);
}

void Recorder::add(int level, std::string text)
{
	// Lines may arrive from several threads. The time is taken under the lock, so the list stays
	// in time order.
	std::lock_guard<std::mutex> lock(mutex_);
	lines_.push_back({level, std::move(text), std::chrono::steady_clock::now()});
}

void Recorder::clear()
{
	std::lock_guard<std::mutex> lock(mutex_);
	lines_.clear();
}

// Hands out a copy, so the counting methods below can walk it without the lock while new lines
// come in.
std::vector<Recorder::Line> Recorder::lines() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return lines_;
}

int Recorder::count(int level, const std::string &text) const
{
	int n = 0;
	for (const Line &l : lines())
		n += l.level == level && l.text == text;
	return n;
}

// A line shorter than the prefix does not match; an empty prefix counts every line of the level.
int Recorder::countPrefix(int level, const std::string &prefix) const
{
	int n = 0;
	for (const Line &l : lines())
		n += l.level == level && l.text.compare(0, prefix.size(), prefix) == 0;
	return n;
}

std::vector<std::string> Recorder::texts(int level) const
{
	std::vector<std::string> out;
	for (const Line &l : lines())
		if (l.level == level)
			out.push_back(l.text);
	return out;
}

std::vector<std::chrono::steady_clock::time_point> Recorder::times(int level, const std::string &text) const
{
	std::vector<std::chrono::steady_clock::time_point> out;
	for (const Line &l : lines())
		if (l.level == level && l.text == text)
			out.push_back(l.at);
	return out;
}

/* ---------------------------------------------------------------- helpers */

bool Spin(const std::function<bool()> &done, int timeoutMs)
{
	QElapsedTimer timer;
	timer.start();
	while (!done()) {
		// The condition is checked once more after the deadline, so a result that came with the
		// last events still counts.
		if (timer.elapsed() > timeoutMs)
			return done();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QThread::msleep(10);
	}
	return true;
}

// Always takes the full time, which suits checks that something does not happen.
void SpinFor(int ms)
{
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < ms) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QThread::msleep(5);
	}
}

// Text that is not a JSON object gives an empty object, so the lookups below yield empty arrays
// instead of failing.
QJsonObject Json(const std::string &text)
{
	return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

QJsonArray Frames(const PlatformDouble &pd, long long since, const char *dir)
{
	QJsonArray out;
	for (const QJsonValue &f : Json(pd.bayeuxFrames(since))["frames"].toArray())
		if (f.toObject()["dir"].toString() == dir)
			out.append(f);
	return out;
}

// A Bayeux frame carries either one message or an array of them; a single one is wrapped so that
// callers can always loop.
QJsonArray Messages(const QJsonObject &frame)
{
	const QJsonValue v = frame["json"];
	return v.isArray() ? v.toArray() : QJsonArray{v};
}

std::vector<std::string> Channels(const QJsonArray &frames)
{
	std::vector<std::string> out;
	for (const QJsonValue &f : frames)
		for (const QJsonValue &m : Messages(f.toObject()))
			out.push_back(m.toObject()["channel"].toString().toStdString());
	return out;
}

// The highest number over frames and requests together: with frames up to 7 and requests up to 9
// it is 9, and 0 when there are none. Taken before an action, it serves as `since` afterwards.
long long LastSeq(const PlatformDouble &pd)
{
	long long seq = 0;
	for (const QJsonValue &f : Json(pd.bayeuxFrames())["frames"].toArray())
		seq = qMax(seq, (long long)f.toObject()["seq"].toDouble());
	for (const QJsonValue &r : Json(pd.requests())["requests"].toArray())
		seq = qMax(seq, (long long)r.toObject()["seq"].toDouble());
	return seq;
}

QJsonArray Requests(const PlatformDouble &pd, long long since, const std::string &path)
{
	return Json(pd.requests(since, path))["requests"].toArray();
}

// Headers come as pairs of name and value. Case is ignored, as HTTP demands, the first match wins,
// and a missing header gives a null string.
QString Header(const QJsonObject &request, const char *name)
{
	for (const QJsonValue &h : request["headers"].toArray())
		if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0)
			return h.toArray()[1].toString();
	return QString();
}

// `data` is pasted in as it is, so it must be valid JSON itself; a plain string needs its own
// quotes. True means that at least one delivery was counted.
bool Publish(const PlatformDouble &pd, const std::string &data)
{
	PlatformDouble::Reply r =
		pd.bayeuxPublish(std::string("{\"channel\":\"") + Channel + "\",\"data\":" + data + "}");
	return r.ok() && Json(r.body)["delivered"].toInt() > 0;
}

// Items with no widget, or with one of another type, are left out, so an index here can differ
// from the list's row. The list keeps the widgets; the pointers last only as long as their rows.
template <typename Row> static std::vector<Row *> RowWidgets(QListWidget *list)
{
	std::vector<Row *> out;
	for (int i = 0; i < list->count(); ++i)
		if (auto *row = qobject_cast<Row *>(list->itemWidget(list->item(i))))
			out.push_back(row);
	return out;
}

std::vector<CommentListItem *> Rows(CommentDialog *panel)
{
	return RowWidgets<CommentListItem>(panel->commentListWidget());
}

std::vector<BannedListItem *> BannedRows(CommentDialog *panel)
{
	return RowWidgets<BannedListItem>(panel->bannedListWidget());
}

// Builds the expected picture with the panel's own rounding routine, so that it can be compared
// with the one in a row. QPixmap needs the app to be running.
QImage DefaultAvatarImage()
{
	QPixmap mask = QPixmap(":/res/images/mask.png").scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	QPixmap picture(":/res/images/default_avatar.png");
	CommentDialog::getRoundQPixmap(picture, mask, QSize(28, 28));
	return picture.toImage();
}

} // namespace commenttest
