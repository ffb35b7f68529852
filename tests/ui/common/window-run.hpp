#pragma once

/* The start-up and tear-down that every main-window test harness shares:
 * the private servers, the private folders beside a working "bin" folder,
 * and the application object started as the program starts it. Header
 * only, so harnesses that link no support library can use it. */

#include "guarded-platform.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"
#include "ziz-locale.hpp"
#include "ziz-log.hpp"

#include <ziz-fixtures/dbus-session.hpp>
#include <ziz-fixtures/pulse.hpp>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <util/profiler.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace winrun {

struct ServerOptions {
	ziz::fixtures::Xvfb::Options x;
	bool pulse = false;
	/* A private session bus: 0 none, 1 with a Secret Service, 2 without. */
	int bus = 0;
};

/* The X server, and on request a PulseAudio daemon and a session bus. They
 * stop in the reverse order when the object goes. */
class Servers {
public:
	explicit Servers(const ServerOptions &options)
		: options(options), xvfb(options.x), bus(BusOptions(options.bus))
	{
	}

	/* Each start reports its own failure on stderr. */
	bool StartX()
	{
		if (xvfb.start())
			return true;
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return false;
	}
	bool StartOthers()
	{
		if (options.pulse && !pulse.start()) {
			fprintf(stderr, "PulseAudio: %s\n", pulse.error().c_str());
			return false;
		}
		if (options.bus && !bus.start()) {
			fprintf(stderr, "D-Bus: %s\n", bus.error().c_str());
			return false;
		}
		return true;
	}
	bool Start() { return StartX() && StartOthers(); }

private:
	static ziz::fixtures::DBusSession::Options BusOptions(int bus)
	{
		ziz::fixtures::DBusSession::Options o;
		o.secretService = bus == 1;
		return o;
	}

	ServerOptions options;
	ziz::fixtures::Xvfb xvfb;
	ziz::fixtures::PulseAudio pulse;
	ziz::fixtures::DBusSession bus;
};

/* Where a run keeps its private configuration and working folder. */
struct Folders {
	std::string root;
	std::string configDir;
	std::string workDir;
};

/* Lays out "config", "home" and "run/bin" beside "run/data/rur-evuvid"
 * (made by `makeData`) under `root`, points the environment at them in
 * `language` ("en-US" or "zh-CN"), enters the working folder and writes
 * global.ini with the language and `globalIni`'s lines. */
inline bool PrepareFolders(ziz::fixtures::TempDir &root, const std::string &language, const std::string &globalIni,
			   const std::function<bool(const std::string &)> &makeData, Folders &env)
{
	env.root = root.path();
	env.configDir = root.mkdir("config");
	env.workDir = root.mkdir("run/bin");
	root.mkdir("run/data");
	if (!makeData(root.path() + "/run/data/rur-evuvid"))
		return false;
	root.mkdir("home");

	const bool english = language == "en-US";
	setenv("XDG_CONFIG_HOME", env.configDir.c_str(), 1);
	setenv("HOME", (root.path() + "/home").c_str(), 1);
	setenv("LANGUAGE", english ? "en_US" : "zh_CN", 1);
	setenv("LANG", english ? "en_US.UTF-8" : "zh_CN.UTF-8", 1);
	setenv("LC_ALL", "C.UTF-8", 1);
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	if (chdir(env.workDir.c_str()) != 0)
		return false;

	root.mkdir("config/mivora");
	ziz::fixtures::writeFile(env.configDir + "/mivora/global.ini",
				 "[General]\nLanguage=" + language + "\n" + globalIni);
	return true;
}

#ifdef MIVORA_DATA_DIR
/* The shipped data folder as one link. */
inline bool LinkData(const std::string &target)
{
	return symlink(MIVORA_DATA_DIR, target.c_str()) == 0;
}
#endif

struct AppOptions {
	/* Install the application's translator, as the program does. */
	bool translator = false;
	/* Write this run's log file (needed for log uploads). */
	bool logFile = false;
	/* Called once the application is set up, before libziz starts, and
	 * again after the window is gone. */
	std::function<void()> installLog;
	std::function<void()> removeLog;
	/* Platform addresses the client reaches and finds closed (see
	 * GuardPlatform); the others are a tripwire's but for what the test
	 * sets. The main window asks the QR service for the course's share
	 * picture at every opening. */
	std::set<std::string> closedAddresses = {"QrServiceUrl"};
};

/* Creates the application (the login dialog never opens), starts libziz,
 * runs `body` and deletes whatever main window is left. The platform's
 * addresses are a tripwire's but for those the test gives (see
 * guarded-platform.hpp): a client that reaches another fails the run. */
template<typename F> int RunApp(int argc, char **argv, const AppOptions &options, F body)
{
	ziz::fixtures::PlatformGuard guard;
	if (!StartPlatformGuard(guard))
		return 1;
	profiler_name_store_t *store = profiler_name_store_create();
	int ret = 1;
	{
		ZIZApp app(argc, argv, store);
		ZIZApp::WindowFactory().openLogin = []() {};
		try {
			app.AppInit();
		} catch (const char *key) {
			fprintf(stderr, "AppInit: %s\n", key);
			return 1;
		}
		GuardPlatform(guard, options.closedAddresses);
		ZIZTranslator translator;
		if (options.translator)
			app.installTranslator(&translator);
		LogFileStream logStream;
		if (options.logFile && !create_log_file(logStream))
			return 1;
		if (options.installLog)
			options.installLog();
		if (!app.ZIZInit()) {
			fprintf(stderr, "libziz did not start\n");
			return 1;
		}
		ret = body();
		delete ZIZBasic::Get();
		if (options.removeLog)
			options.removeLog();
		if (options.logFile)
			remove_log_handler();
	}
	profiler_name_store_free(store);
	return GuardedResult(guard, ret);
}

} // namespace winrun
