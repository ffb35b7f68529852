#pragma once

/* What the comment panel's tests share:
 *  - CommentTestApp: a private X server, a private configuration folder and
 *    the application object, for one test process;
 *  - CommentAreaWindow: a small main window with the comment area's widgets
 *    by object name, which installs a panel as the live room does;
 *  - Recorder: every log line and every Qt debug line, with the time it was
 *    written (any thread);
 *  - small helpers over the platform double's records. */

#include <CommentDialog.hpp>
#include <ziz-app.hpp>
#include <PlatformDouble.h>

#include <ziz-fixtures/platform-guard.hpp>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


namespace commenttest {

/* The lecturer the double knows. */
constexpr int LecturerId = 1001;
constexpr const char *LecturerToken = "T0K3N-1001";
constexpr const char *Channel = "/video/77";

class CommentTestApp {
public:
	/* Starts the X server, sets the locale and the configuration folder,
	 * creates the application from the run folder and fills the user
	 * record; false with error() when something could not start. */
	bool start(int &argc, char **argv);
	~CommentTestApp();
	const std::string &error() const { return error_; }
	ziz::fixtures::Xvfb &xvfb() { return xvfb_; }
	/* Ends the application; `ret`, or 1 when the client reached a platform
	 * address the tests did not give it. */
	int finish(int ret);

private:
	ziz::fixtures::PlatformGuard guard_;
	ziz::fixtures::Xvfb xvfb_;
	std::unique_ptr<ziz::fixtures::TempDir> config_;
	profiler_name_store_t *store_ = nullptr;
	std::unique_ptr<ZIZApp> app_;
	std::string error_;
};

/* Points the panel's requests at the double (and their time-out). */
void UsePlatform(const PlatformDouble &pd, int timeoutMs = 30000);

class CommentAreaWindow : public QMainWindow {
	Q_OBJECT

public:
	CommentAreaWindow();
	/* As the live room: the pages into the stacked widget, the buttons
	 * wired, the panel docked at once. */
	void install(CommentDialog *panel);

	QWidget *commentWidget;
	QPushButton *labelTop;
	QPushButton *Watch_btn;
	QLabel *label_2;
	QPushButton *allBannedBtn;
	QStackedWidget *stackedWidget;
	QWidget *widget_4;
	QLineEdit *commentEdit;
	QPushButton *sendButton;

	CommentDialog *panel = nullptr;
	bool floating = false;

public slots:
	/* Docked and floating alternate; floating opens at the main window's
	 * right edge, top aligned. */
	void onChangeCommentStatus();
};

class Recorder {
public:
	struct Line {
		int level; /* libziz level, or 0 for a Qt debug line */
		std::string text;
		std::chrono::steady_clock::time_point at;
	};

	static Recorder &instance();
	/* Takes over the libziz log handler and Qt's message handler. */
	void install();
	void clear();
	std::vector<Line> lines() const;
	int count(int level, const std::string &text) const;
	int countPrefix(int level, const std::string &prefix) const;
	/* Texts of one level, in order (0: debug lines). */
	std::vector<std::string> texts(int level) const;
	std::vector<std::chrono::steady_clock::time_point> times(int level, const std::string &text) const;

	void add(int level, std::string text);

private:
	mutable std::mutex mutex_;
	std::vector<Line> lines_;
};

/* Runs the event loop until `done` holds or `timeoutMs` passed. */
bool Spin(const std::function<bool()> &done, int timeoutMs);
/* Runs the event loop for `ms`. */
void SpinFor(int ms);

QJsonObject Json(const std::string &text);
/* The client's (dir "in") or the server's (dir "out") frames after `since`. */
QJsonArray Frames(const PlatformDouble &pd, long long since = 0, const char *dir = "in");
/* Each message of one frame (a frame may hold an array of them). */
QJsonArray Messages(const QJsonObject &frame);
/* The client frames' channels in order, one per message. */
std::vector<std::string> Channels(const QJsonArray &frames);
long long LastSeq(const PlatformDouble &pd);
/* HTTP requests the double received after `since`, on `path` (all when empty). */
QJsonArray Requests(const PlatformDouble &pd, long long since = 0, const std::string &path = std::string());
/* A request's header, or an empty text. */
QString Header(const QJsonObject &request, const char *name);
/* Publishes `data` (a JSON object text) on the course's channel. */
bool Publish(const PlatformDouble &pd, const std::string &data);

/* The rows of the panel's comment list. */
std::vector<CommentListItem *> Rows(CommentDialog *panel);
std::vector<BannedListItem *> BannedRows(CommentDialog *panel);

/* The circular default picture the panel gives a row. */
QImage DefaultAvatarImage();

} // namespace commenttest
