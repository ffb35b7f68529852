/*
 * Runs the application object from start-up to teardown: AppInit prepares folders, settings,
 * language and theme, then ZIZInit starts the engine and opens the login. Windows are made through
 * a replaceable factory and tracked by the application. Failures in AppInit are thrown as C
 * strings, mostly locale keys, and notify shows those that surface during event handling. At the
 * end EndRun must delete the windows before EndEngine or the context's destructor stops the
 * engine. A lost X connection takes the same path from the Qt message handler.
 */
#include "ziz-app.hpp"

#include "activity-list-dialog.hpp"
#include "app-updater.hpp"
#include "kel-login-dailog.hpp"
#include "log-upload.hpp"
#include "platform.hpp"
#include "platform-settings.hpp"
#include "window-basic-main.hpp"
#include "ziz-log.hpp"

#include <util/bmem.h>
#include <util/base.h>
#include <util/platform.h>
#include <ziz-hotkey.h>
#include <ziz.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>

#include <cerrno>
#include <mutex>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

bool opt_start_streaming = false;
bool opt_start_recording = false;
bool opt_start_replaybuffer = false;
bool opt_minimize_tray = false;
bool opt_allow_opengl = false;
bool opt_always_on_top = false;
bool opt_studio_mode = false;
std::string opt_starting_collection;
std::string opt_starting_profile;
std::string opt_starting_scene;

ZIZContext::~ZIZContext()
{
	Shutdown();
}

void ZIZContext::Shutdown()
{
	// The flag makes repeated calls harmless: EndEngine may already have stopped the engine when
	// the destructor calls this again.
	if (started)
		ziz_shutdown();
	started = false;
}

/* The application from the engine's start until its end (GUI thread). */
static ZIZApp *runningApp = nullptr;
static QtMessageHandler previousMessageHandler = nullptr;

/* Qt ends the process with exit() right after it reports a broken X
 * connection, which skips every destructor above main: the windows, and the
 * engine, whose threads the static owners of its modules would then find
 * still running. They end here, while everything is still up, so the exit
 * finds nothing running. */
static void WatchForDisplayLoss(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
	// Passed on first, so the message is reported before anything is torn down.
	previousMessageHandler(type, context, message);
	// Null before the engine has started and again once EndRun has begun, so a warning during the
	// teardown cannot start it a second time. The thread test is needed because widgets may be
	// destroyed on the GUI thread only.
	ZIZApp *app = runningApp;
	if (!app || type != QtWarningMsg || !message.startsWith("The X11 connection broke") ||
	    QThread::currentThread() != app->thread())
		return;
	blog(LOG_WARNING, "The display is gone: the windows and the engine close before the program ends");
	app->EndRun();
	app->EndEngine();
}

bool ZIZContext::Startup(const char *locale, const char *moduleConfigPath, struct profiler_name_store *store)
{
	if (started)
		return true;
	started = ziz_startup(locale, moduleConfigPath, store);
	return started;
}

ZIZWindowFactory &ZIZApp::WindowFactory()
{
	// One instance for the whole program, returned by reference: a caller can replace its
	// functions, and windows opened afterwards come from the new ones.
	static ZIZWindowFactory factory{
		[]() {
			KelLoginDailog *login = new KelLoginDailog(nullptr);
			// Nothing keeps a pointer to the login dialog, so this attribute is what frees it.
			login->setAttribute(Qt::WA_DeleteOnClose, true);
			login->LoginInit();
		},
		[]() -> ActivityDialog * { return new ActivityListDialog(nullptr); },
		[]() -> ZIZMainWindow * { return new ZIZBasic(nullptr); },
	};
	return factory;
}

/* The style sheets name the fonts of another desktop; map them onto the
 * installed CJK and metric-compatible Latin families. */
static void RegisterFontSubstitutions()
{
	const QStringList cjk = {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
	const QStringList latin = {"Liberation Sans", "DejaVu Sans"};
	for (const char *family : {"Microsoft YaHei", "Microsoft YaHei UI", "微软雅黑", "PingFangSC", "PingFang SC",
				   "PingFangSC-Regular", "PingFangSC-Medium", "AdobeHeitiStd-Regular"})
		QFont::insertSubstitutions(family, cjk);
	// The Latin families come first, so Latin text gets matching widths while Chinese characters
	// fall through to the CJK families behind them.
	for (const char *family : {"Helvetica", "Arial"})
		QFont::insertSubstitutions(family, latin + cjk);
	QFont::insertSubstitutions(".SF NS Text", latin + cjk);
}

ZIZApp::ZIZApp(int &argc, char **argv, profiler_name_store_t *store)
	: QApplication(argc, argv), profilerNameStore(store)
{
	RegisterFontSubstitutions();
	defaultPalette = palette();
	sleepInhibitor = os_inhibit_sleep_create("MIV Video/audio");
	userInfo = new UserInfo();
	setWindowIcon(QIcon::fromTheme("ziz", QIcon(":/res/images/ziz.png")));
	qRegisterMetaType<UserInfo_t>("UserInfo_t");
}

ZIZApp::~ZIZApp()
{
	// The members are destroyed after this body, so the windows are gone before the context's
	// destructor stops the engine.
	EndRun();
}

void ZIZApp::EndEngine()
{
	zizContext.Shutdown();
}

void ZIZApp::EndRun()
{
	runningApp = nullptr;

	/* What closed or let go of itself during the quit (the login dialog,
	 * finished replies) waits for an event loop that does not run again:
	 * it goes now, while the application is whole. */
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

	/* Upload threads read this object and log: none may outlive it, and
	 * none may write to the log once main closes it. */
	FinishLogUploads();

	/* Windows hold libziz objects: none may outlive the engine, also when a
	 * start-up key ended the loop while one was open. */
	delete mainWindow.data();
	delete activityWindow.data();

	delete userInfo;
	userInfo = nullptr;

	// The settings are missing if start-up failed before they were loaded. VSync is turned back on
	// only if this program was set to disable it and the user asked for the reset.
	if (globalConfig) {
		bool disableVSync = config_get_bool(globalConfig, "Video", "DisableOSXVSync");
		bool resetVSync = config_get_bool(globalConfig, "Video", "ResetOSXVSyncOnExit");
		if (disableVSync && resetVSync)
			EnableOSXVSync(true);
	}

	// Cleared to null, like `userInfo`, because EndRun can run twice: on a lost display and again
	// from the destructor.
	if (sleepInhibitor) {
		os_inhibit_sleep_set_active(sleepInhibitor, false);
		os_inhibit_sleep_destroy(sleepInhibitor);
		sleepInhibitor = nullptr;
	}

	/* The update layer's network objects and window, and the shipped
	 * settings, belong to this run: none is left for the count of what
	 * the program still holds. */
	end_app_updater();
	ClosePlatformSettings();
}

/* Creates one folder and its parents; "mivora" itself is private (0700). */
static bool MakeUserFolder(const char *rel)
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), rel) <= 0)
		throw "Error.Directories";

	// A folder that already exists is not an error; only a real failure shows the path to the user
	// and throws the key.
	if (os_mkdirs(path) == MKDIR_ERROR) {
		ZIZErrorBox(nullptr, "Failed to create directory %s", path);
		throw "Error.Directories";
	}
	return true;
}

// Must run before the first MakeUserFolder: os_mkdirs would otherwise create the root along with
// its children, without the private mode. A root that already exists keeps the mode it has.
static void MakePrivateRoot()
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), "mivora") <= 0)
		throw "Error.Directories";
	if (os_file_exists(path))
		return;

	std::string parent = path;
	size_t slash = parent.rfind('/');
	if (slash != std::string::npos && slash > 0) {
		parent.resize(slash);
		os_mkdirs(parent.c_str());
	}
	// The folder may have appeared since the check above, for instance through a second instance,
	// so EEXIST counts as success.
	if (mkdir(path, 0700) != 0 && errno != EEXIST) {
		ZIZErrorBox(nullptr, "Failed to create directory %s", path);
		throw "Error.Directories";
	}
}

static void MoveBasicProfileFiles(const char *untitled)
{
	char basicPath[512], profilesPath[512];
	if (GetConfigPath(basicPath, sizeof(basicPath), "mivora/basic") <= 0)
		return;
	if (GetConfigPath(profilesPath, sizeof(profilesPath), "mivora/basic/profiles") <= 0)
		return;
	// An existing profiles folder means the move has been done or is not needed. For this reason
	// AppInit creates that folder only after calling this.
	if (!os_file_exists(basicPath) || os_file_exists(profilesPath))
		return;
	if (os_mkdir(profilesPath) == MKDIR_ERROR)
		return;

	std::string target = std::string(profilesPath) + "/" + untitled;
	if (os_mkdir(target.c_str()) == MKDIR_ERROR)
		return;

	std::string pattern = std::string(basicPath) + "/*.*";
	os_glob_t *glob = nullptr;
	if (os_glob(pattern.c_str(), 0, &glob) != 0)
		return;
	for (size_t i = 0; i < glob->gl_pathc; i++) {
		struct os_globent &ent = glob->gl_pathv[i];
		if (ent.directory)
			continue;
		const char *name = strrchr(ent.path, '/');
		name = name ? name + 1 : ent.path;
		// Left in place for MoveBasicSceneFiles, which runs next and looks for it in the same
		// folder.
		if (strcasecmp(name, "scenes.json") == 0)
			continue;
		std::string dest = target + "/" + name;
		if (os_rename(ent.path, dest.c_str()) != 0)
			break;
	}
	os_globfree(glob);
}

static void MoveBasicSceneFiles(const char *untitled)
{
	char basicPath[512], scenesPath[512];
	if (GetConfigPath(basicPath, sizeof(basicPath), "mivora/basic") <= 0)
		return;
	if (GetConfigPath(scenesPath, sizeof(scenesPath), "mivora/basic/scenes") <= 0)
		return;
	if (!os_file_exists(basicPath) || os_file_exists(scenesPath))
		return;
	if (os_mkdir(scenesPath) == MKDIR_ERROR)
		return;

	std::string from = std::string(basicPath) + "/scenes.json";
	std::string to = std::string(scenesPath) + "/" + untitled + ".json";
	// The result is not checked: without a scenes.json there is nothing to move, and the new
	// folder simply stays empty.
	os_rename(from.c_str(), to.c_str());
}

void ZIZApp::AppInit()
{
	profile_start("ZIZApp::AppInit");
	// A destructor closes the profiler entry, so it is closed on each of the throws below as well.
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZApp::AppInit"); }
	} scopeEnd;

	if (!InitApplicationBundle())
		throw "Failed to initialize application bundle";

	MakePrivateRoot();
	MakeUserFolder("mivora/basic");
	MakeUserFolder("mivora/logs");
	MakeUserFolder("mivora/profiler_data");
	MakeUserFolder("mivora/plugin_config");

	if (!InitGlobalConfig())
		throw "Error.Config";
	if (!InitLocale())
		throw "Error.Locale";
	if (!InitTheme())
		throw "Error.Theme";

	// Needs the locale loaded above, since the translated word becomes the name of the first
	// profile and scene collection, and of their files.
	const char *untitled = LocaleText("Untitled");
	config_set_default_string(globalConfig, "Basic", "Profile", untitled);
	config_set_default_string(globalConfig, "Basic", "ProfileDir", untitled);
	config_set_default_string(globalConfig, "Basic", "SceneCollection", untitled);
	config_set_default_string(globalConfig, "Basic", "SceneCollectionFile", untitled);

	bool stored = false;
	// A default is not a stored value. The first run therefore writes the name and its folder or
	// file together, so that a later change of language does not make the program look for another
	// name.
	if (!config_has_user_value(globalConfig, "Basic", "Profile")) {
		config_set_string(globalConfig, "Basic", "Profile", untitled);
		config_set_string(globalConfig, "Basic", "ProfileDir", untitled);
		stored = true;
	}
	if (!config_has_user_value(globalConfig, "Basic", "SceneCollection")) {
		config_set_string(globalConfig, "Basic", "SceneCollection", untitled);
		config_set_string(globalConfig, "Basic", "SceneCollectionFile", untitled);
		stored = true;
	}
	/* Changes are saved where they are made; closing never saves. */
	if (stored)
		SaveUserConfig(globalConfig);

	if (config_get_bool(globalConfig, "Video", "DisableOSXVSync"))
		EnableOSXVSync(false);

	enableHotkeysInFocus = !config_get_bool(globalConfig, "General", "DisableHotkeysInFocus");

	// Both moves do nothing once their target folder exists, so the two MakeUserFolder calls below
	// have to stay after them.
	MoveBasicProfileFiles(untitled);
	MoveBasicSceneFiles(untitled);

	MakeUserFolder("mivora/basic/profiles");
	MakeUserFolder("mivora/basic/scenes");
}

bool ZIZApp::ZIZInit()
{
	profile_start("ZIZApp::ZIZInit");
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZApp::ZIZInit"); }
	} scopeEnd;

	setAttribute(Qt::AA_UseHighDpiPixmaps);
	qRegisterMetaType<VoidFunc>("VoidFunc");

	char path[512];
	if (GetConfigPath(path, sizeof(path), "mivora/plugin_config") <= 0)
		return false;

	if (!zizContext.Startup(locale.c_str(), path, profilerNameStore))
		return false;
	runningApp = this;
	// A second installation would return WatchForDisplayLoss itself as the previous handler, and
	// each message would then call it without end.
	static std::once_flag hooked;
	std::call_once(hooked, []() { previousMessageHandler = qInstallMessageHandler(WatchForDisplayLoss); });

	blog(LOG_INFO, "Portable mode: %s", portable_mode ? "true" : "false");

	// The login may close before another window is open; Qt must not take that for the end of the
	// program.
	setQuitOnLastWindowClosed(false);

	showLogin();

	connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState) {
		ApplyHotkeyRule();
	});
	ApplyHotkeyRule();
	return true;
}

void ZIZApp::showLogin()
{
	WindowFactory().openLogin();
}

/* The engine's keyboard poll; presses in the program's own windows are
 * gated by the shortcut filter (InFocusHotkeysAct). */
void ZIZApp::ApplyHotkeyRule()
{
	// Held hotkeys are off in every state. Otherwise they work while another program is in front,
	// and in front of this one only if the setting allows it. It is recomputed whenever one of the
	// three inputs changes.
	Qt::ApplicationState state = applicationState();
	ziz_hotkey_enable_background_press(!hotkeysHeld && (state != Qt::ApplicationActive || enableHotkeysInFocus));
}

void ZIZApp::EnableInFocusHotkeys(bool enable)
{
	enableHotkeysInFocus = enable;
	ApplyHotkeyRule();
}

void ZIZApp::HoldHotkeys(bool hold)
{
	hotkeysHeld = hold;
	ApplyHotkeyRule();
}

void ZIZApp::showActivityList()
{
	// One list at a time: a second call reuses the open window, only centring and showing it
	// again.
	if (!activityWindow) {
		ActivityDialog *list = WindowFactory().createActivityList();
		activityWindow = list;
		list->setAttribute(Qt::WA_DeleteOnClose, true);
		list->ActivityInit();
	}

	QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
						      : QRect();
	// Centres in the usable area: 800 x 600 in 1920 x 1040 at the origin lands at (560, 220).
	// Adding the area's own origin keeps this right when a panel takes the left or top edge.
	int x = (area.width() - activityWindow->width()) / 2 + area.x();
	int y = (area.height() - activityWindow->height()) / 2 + area.y();
	activityWindow->move(x, y);
	activityWindow->show();
}

void ZIZApp::refreshActivitylist()
{
	// ZIZMainClose raises `courseListClosing`, so refresh requests made while the main window is
	// closing are dropped.
	if (activityWindow && !courseListClosing)
		activityWindow->refreshActivityList();
}

void ZIZApp::MainInit()
{
	// Creation and ZIZInit happen once per window, whereas the steps below run on every call: an
	// existing window is hidden, set up again and shown.
	if (!mainWindow) {
		ZIZMainWindow *window = WindowFactory().createMainWindow();
		mainWindow = window;
		window->setAttribute(Qt::WA_DeleteOnClose, true);
		window->ZIZInit();
	}

	mainWindow->hide();
	mainWindow->reZIZBasicInit();
	// Clears only the three size states and keeps the other bits, so the window comes back at its
	// normal size however it was left.
	mainWindow->setWindowState(mainWindow->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized |
								 Qt::WindowFullScreen));
	mainWindow->showNormal();
}

void ZIZApp::ZIZMainClose(bool quit)
{
	if (!mainWindow)
		return;
	/* The main window's close runs inside this call. */
	courseListClosing = true;
	mainWindow->externalcClose(quit);
	courseListClosing = false;
}

void ZIZApp::ZIZMainHideTool()
{
	if (mainWindow)
		mainWindow->onHideToolWidget();
}

bool ZIZApp::IsZIZRun()
{
	return mainWindow ? mainWindow->ISPerpareStreamRun() : false;
}

const char *ZIZApp::GetLastLog() const
{
	return GetLastLogName();
}

const char *ZIZApp::GetCurrentLog() const
{
	return GetCurrentLogName();
}

const char *ZIZApp::GetLastCrashLog() const
{
	return GetLastCrashLogName();
}

std::string ZIZApp::GetVersionString() const
{
	return std::string("1.1.9") + " (" + "mac)";
}

bool ZIZApp::IsPortableMode()
{
	return portable_mode;
}

const char *ZIZApp::InputAudioSource() const
{
	return "coreaudio_input_capture";
}

const char *ZIZApp::OutputAudioSource() const
{
	return "coreaudio_output_capture";
}

const char *ZIZApp::GetRenderModule() const
{
	// Without settings or a stored name the OpenGL module is returned; only "Direct3D 11", in any
	// letter case, gives an empty name.
	const char *renderer = globalConfig ? config_get_string(globalConfig, "Video", "Renderer") : nullptr;
	return (renderer && strcasecmp(renderer, "Direct3D 11") == 0) ? "" : "ruriva-opengl.so";
}

void ZIZApp::Exec(VoidFunc func)
{
	func();
}

UserInfo_t ZIZApp::getUserInfo()
{
	// The application keeps ownership: callers must not delete the object, and after EndRun they
	// get null.
	return userInfo;
}

void ZIZApp::ReportStartupKey(const char *key)
{
	// The log gets the raw key, which reads the same in every language; the user sees the
	// translation.
	blog(LOG_ERROR, "%s", key);
	ZIZErrorBox(nullptr, "%s", LocaleText(key));
}

bool ZIZApp::notify(QObject *receiver, QEvent *event)
{
	// Exceptions must not travel through Qt's event loop, so a key thrown in a handler ends the
	// program here with a message. Other exception types are not caught.
	try {
		return QApplication::notify(receiver, event);
	} catch (const char *key) {
		ReportStartupKey(key);
		exit(-1);
	}
	return false;
}
