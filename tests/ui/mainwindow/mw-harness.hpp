#pragma once

/* Runs a QtTest class against the real application object and main window:
 * a private X server at a chosen size (and, when asked, a private PulseAudio
 * daemon), a private configuration folder and a private working folder whose
 * "../data/rur-evuvid" is the shipped data, the Chinese locale pinned in
 * global.ini, libziz started as the program starts it, and every log line
 * kept for the test to read. The login dialog is never opened. */

#include "../common/window-run.hpp"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace mw {

/* Every log line of the process, also from engine threads. */
class LogCapture {
	std::mutex mutex;
	std::vector<std::string> lines;
	log_handler_t previous = nullptr;
	void *previousParam = nullptr;

	static void Handler(int level, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		va_list copy;
		va_copy(copy, args);
		char text[8192];
		vsnprintf(text, sizeof(text), format, copy);
		va_end(copy);
		{
			std::lock_guard<std::mutex> lock(self->mutex);
			self->lines.push_back(std::to_string(level) + " " + text);
		}
		if (self->previous)
			self->previous(level, format, args, self->previousParam);
	}

public:
	void Install()
	{
		base_get_log_handler(&previous, &previousParam);
		base_set_log_handler(Handler, this);
	}
	void Remove() { base_set_log_handler(previous, previousParam); }

	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		lines.clear();
	}
	std::vector<std::string> Lines()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return lines;
	}
	/* Index of the first line (from `from` on) holding `text`, or -1. */
	int Find(const std::string &text, int from = 0)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (size_t i = size_t(from); i < lines.size(); i++)
			if (lines[i].find(text) != std::string::npos)
				return int(i);
		return -1;
	}
	bool Contains(const std::string &text) { return Find(text) >= 0; }
	int Count(const std::string &text)
	{
		std::lock_guard<std::mutex> lock(mutex);
		int n = 0;
		for (const std::string &line : lines)
			if (line.find(text) != std::string::npos)
				n++;
		return n;
	}
	int CountLines(const std::string &line)
	{
		std::lock_guard<std::mutex> lock(mutex);
		int n = 0;
		for (const std::string &l : lines)
			if (l == line)
				n++;
		return n;
	}
	std::string All()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::string all;
		for (const std::string &line : lines)
			all += line + "\n";
		return all;
	}
};

inline LogCapture &Log()
{
	static LogCapture capture;
	return capture;
}

/* Notes every message box that shows (title, text, icon) and dismisses it
 * with its escape button, so a test sees what the user would see. */
class BoxRecorder : public QObject {
public:
	struct Box {
		QString title, text;
		QMessageBox::Icon icon;
		Qt::TextFormat format;
	};
	QList<Box> boxes;

	BoxRecorder() { qApp->installEventFilter(this); }
	~BoxRecorder() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		QMessageBox *box = qobject_cast<QMessageBox *>(obj);
		if (box && event->type() == QEvent::Show) {
			boxes.append({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
			QTimer::singleShot(0, box, [box]() { box->done(QMessageBox::Cancel); });
		}
		return false;
	}
};

struct Options {
	int width = 1920;
	int height = 1080;
	bool pulse = false;
	/* Write this run's log file (needed for log uploads). */
	bool logFile = false;
	/* A private session bus: 0 none, 1 with a Secret Service, 2 without. */
	int bus = 0;
	/* Lines for global.ini (after "[General]\nLanguage=zh-CN"). */
	std::string globalIni;
	/* Two heads of width x height side by side (two RandR monitors, which
	 * the server's Xinerama list reports too). Qt 5 makes its screens from
	 * RandR outputs: a test that needs two screens runs with
	 * QT_XCB_NO_XRANDR=1, so Qt takes them from the Xinerama list. */
	bool twoHeads = false;
	/* Platform addresses the client reaches and finds closed, besides the
	 * harness's own (winrun::AppOptions::closedAddresses). */
	std::set<std::string> closedAddresses;
};

using Environment = winrun::Folders;

inline Environment &Env()
{
	static Environment env;
	return env;
}

/* The user record of a chosen standard course. */
inline void ChooseCourse(const QString &pushUrl = "rtmp://127.0.0.1:1/live/lecture?token=t",
			 ClassType type = ClassTypeStandard)
{
	UserInfo_t user = CurrentApp()->getUserInfo();
	user->user_id = 42;
	user->token = "user-token-secret";
	user->nickname = QString::fromUtf8("张老师");
	user->class_info.type = type;
	user->class_info.activity_id = "1001";
	user->class_info.video_id = "2001";
	user->class_info.title = QString::fromUtf8("高等数学");
	user->class_info.push_url = pushUrl;
	user->class_info.start_time = "2024-03-01 09:00";
}

/* Opens a course as the course list does and returns the new window. */
inline ZIZBasic *OpenMainWindow()
{
	CurrentApp()->MainInit();
	return ZIZBasic::Get();
}

/* Closes the running window as the course list does and waits until Qt has
 * deleted it. */
inline bool CloseMainWindow(bool quit = false)
{
	if (!ZIZBasic::Get())
		return true;
	CurrentApp()->ZIZMainClose(quit);
	return QTest::qWaitFor([]() { return ZIZBasic::Get() == nullptr; }, 10000);
}

inline std::string ConfigPath(const std::string &rel)
{
	return Env().configDir + "/" + rel;
}

/* Sets up the servers, folders and environment, creates the application as
 * the program does, runs `body` and tears everything down again. */
template<typename F> int RunWithApp(int argc, char **argv, const Options &options, F body)
{
	winrun::ServerOptions so;
	so.x.width = options.width;
	so.x.height = options.height;
	so.x.twoHeads = options.twoHeads;
	so.pulse = options.pulse;
	so.bus = options.bus;
	winrun::Servers servers(so);
	if (!servers.Start())
		return 1;

	ziz::fixtures::TempDir root{"mainwindow"};
	if (!winrun::PrepareFolders(root, "zh-CN", options.globalIni, winrun::LinkData, Env()))
		return 1;

	winrun::AppOptions app;
	app.translator = true;
	app.logFile = options.logFile;
	app.installLog = []() { Log().Install(); };
	app.removeLog = []() { Log().Remove(); };
	app.closedAddresses.insert(options.closedAddresses.begin(), options.closedAddresses.end());
	return winrun::RunApp(argc, argv, app, body);
}

template<typename T> int RunTests(int argc, char **argv, const Options &options)
{
	return RunWithApp(argc, argv, options, [&]() {
		T test;
		return QTest::qExec(&test, argc, argv);
	});
}

} // namespace mw

#define MW_TEST_MAIN(TestClass, ...)                                           \
	int main(int argc, char **argv)                                        \
	{                                                                      \
		return mw::RunTests<TestClass>(argc, argv, mw::Options{__VA_ARGS__}); \
	}
