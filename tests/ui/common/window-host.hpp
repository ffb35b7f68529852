#pragma once
/* Runs a QtTest class against a real main window: a private X server (and,
 * on request, a private PulseAudio), a private configuration folder, the
 * application object started as the program starts it, and the main window
 * opened through the application's own course-opening path. Works with any
 * form of the main window: tests reach its widgets by object name and use
 * only its public operations. */
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host {

struct Options {
	bool pulse = false;
	/* A tray host owns the X system tray selection (see TrayMessages). */
	bool trayHost = true;
	/* A private session bus: 0 none, 1 with a Secret Service, 2 without. */
	int bus = 0;
	ziz::fixtures::Xvfb::Options x;
	/* Platform addresses the client reaches and finds closed, besides the
	 * harness's own (winrun::AppOptions::closedAddresses). */
	std::set<std::string> closedAddresses;
};

/* Profile keys written into "basic.ini" before the window opens. */
struct Key {
	const char *section;
	const char *name;
	std::string value;
};

/* Writes the keys into the current profile's "basic.ini" (made when
 * missing). Call before OpenMainWindow. */
bool WriteProfile(const std::vector<Key> &keys);
/* The profile folder's path of `file`. */
std::string ProfileFile(const char *file);
/* Opens the course's main window as the course list would; throws what
 * the window's start-up throws. */
ZIZBasic *OpenMainWindow();
/* Deletes the main window (the output handler and scenes go with it). */
void CloseMainWindow();

/* A 640x360, 20 fps canvas, 44.1 kHz stereo: the profile all window tests
 * start from, plus `extra`. */
std::vector<Key> BaseProfile(std::vector<Key> extra = {});

/* Every log line of the process, from its start. */
class Log {
public:
	static Log &Get();
	int Count(const std::string &text);
	bool Contains(const std::string &text) { return Count(text) > 0; }
	std::vector<std::string> Lines();
	/* Runs on the logging thread for every new line. */
	void SetWatcher(std::function<void(const std::string &)> watcher);
	void Install();

private:
	static void Handler(int lvl, const char *format, va_list args, void *param);
	std::mutex mutex;
	std::vector<std::string> lines;
	std::function<void(const std::string &)> watcher;
};

/* A "rtmp_custom" service for `server` and `key`; a new reference. */
ziz_service_t *CustomService(const std::string &server, const std::string &key);

/* A public colour source filling the canvas, added to `scene`. */
void AddColorSource(ziz_scene_t *scene, uint32_t abgr, const char *name);

/* Looks for a visible widget of type T every 10 ms for up to `ms`. */
template<typename T> T *FindVisible(int ms = 5000)
{
	QElapsedTimer t;
	t.start();
	do {
		for (QWidget *w : QApplication::allWidgets())
			if (auto *x = qobject_cast<T *>(w); x && x->isVisible())
				return x;
		QTest::qWait(10);
	} while (t.elapsed() < ms);
	return nullptr;
}

/* The tray balloons shown so far (title and text of each), in order. The
 * host owns the X system tray selection, so the window has a tray icon
 * under the private X server. */
std::vector<QString> TrayMessages();

/* Message boxes, closed by the host as soon as they show so that no test
 * waits on one: title and text of each, in order. */
struct Box {
	QString title, text;
};
std::vector<Box> Boxes();

int Run(int argc, char **argv, Options options, std::function<int(int, char **)> exec);

} // namespace host

#define MIVORA_WINDOW_TEST_MAIN(TestClass, options)                                                 \
	int main(int argc, char **argv)                                                           \
	{                                                                                         \
		return host::Run(argc, argv, options, [](int c, char **v) {                       \
			TestClass test;                                                           \
			return QTest::qExec(&test, c, v);                                          \
		});                                                                               \
	}
