#pragma once

/* The application object: owns the global configuration, the locale table,
 * the libziz instance, the sleep inhibitor and the user record for the whole
 * process, and leads from the login dialog to the course list and the main
 * window. Everything here runs on the GUI thread unless a comment says
 * otherwise. */

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTranslator>

#include <util/platform.h>
#include <util/profiler.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "activity-dialog.hpp"
#include "file-names.hpp"
#include "qt-wrappers.hpp"
#include "user-info.hpp"
#include "window-main.hpp"
#include "ziz-config.hpp"
#include "ziz-holders.hpp"
#include "ziz-locale.hpp"

/* Options of the command line; set by main before the application exists. */
extern bool opt_start_streaming;
extern bool opt_start_recording;
extern bool opt_start_replaybuffer;
extern bool opt_minimize_tray;
extern bool opt_allow_opengl;
extern bool opt_always_on_top;
extern bool opt_studio_mode;
extern std::string opt_starting_collection;
extern std::string opt_starting_profile;
extern std::string opt_starting_scene;

/* Whether a window of the client draws with OpenGL. None does today, so the
 * windowing plug-in loads no GL integration: Mesa's software GL with LLVM
 * would cost about half the memory at start and half the time to the login
 * window. The embedded web view of the outside-account login draws with GL:
 * set this to true when that window exists. Read by main before the
 * application object is made. */
constexpr bool kClientWindowsUseOpenGL = false;

/* How the window flow creates its windows. The defaults build the real
 * dialogs; tests put recording doubles in their place. */
struct ZIZWindowFactory {
	/* Creates a login dialog that deletes itself on close and opens it. */
	std::function<void()> openLogin;
	std::function<ActivityDialog *()> createActivityList;
	std::function<ZIZMainWindow *()> createMainWindow;
};

class ZIZApp : public QApplication {
	Q_OBJECT

	std::string locale;
	std::string theme;
	ConfigFile globalConfig;
	TextLookup textLookup;
	ZIZContext zizContext;
	QPointer<ZIZMainWindow> mainWindow;
	QPointer<ActivityDialog> activityWindow;
	profiler_name_store_t *profilerNameStore = nullptr;
	os_inhibit_t *sleepInhibitor = nullptr;
	int sleepInhibitRefs = 0;
	bool enableHotkeysInFocus = true;
	/* Set while the settings dialog is open: no hotkey acts at all. */
	bool hotkeysHeld = false;
	UserInfo_t userInfo = nullptr;
	QPalette defaultPalette;
	/* The course list is closing and closes the main window with it. */
	bool courseListClosing = false;

	bool InitGlobalConfig();
	bool InitGlobalConfigDefaults();
	bool InitLocale();
	bool InitTheme();
	void ApplyHotkeyRule();

public:
	ZIZApp(int &argc, char **argv, profiler_name_store_t *store);
	~ZIZApp() override;
	/* What the destructor ends, once: the log uploads, the windows, the
	 * user record, the sleep hold. Also run when the display is lost. */
	void EndRun();
	/* Shuts the engine down ahead of the destructor (a lost display). */
	void EndEngine();

	/* Folders, configuration, locale, theme and old-file moves; throws a
	 * locale key (const char *) on failure. */
	void AppInit();
	/* Starts libziz and opens the login dialog; false when libziz did not
	 * start. */
	bool ZIZInit();

	void showLogin();
	void showActivityList();
	/* Asks the course list to reload; not while it is closing. */
	void refreshActivitylist();
	void MainInit();
	/* The course list's close (quit or log-out): closes the main window,
	 * which then does not reload the list that goes. */
	void ZIZMainClose(bool quit);
	void ZIZMainHideTool();
	bool IsZIZRun();

	void EnableInFocusHotkeys(bool enable);
	/* While held no hotkey acts, in the background either. */
	void HoldHotkeys(bool hold);

	bool UpdatePre22MultiviewLayout(const char *layout);

	/* Themes: false only when no theme file was found. */
	bool SetTheme(std::string name, std::string path = "");
	void ParseExtraThemeData(const char *path);
	static void AddExtraThemeColor(QPalette &palette, int group, const char *name, uint32_t color);

	inline config_t *GlobalConfig() const { return globalConfig; }
	inline const char *GetLocale() const { return locale.c_str(); }
	inline const char *GetTheme() const { return theme.c_str(); }
	inline lookup_t *GetTextLookup() const { return textLookup; }
	inline ZIZMainWindow *GetMainWindow() const { return mainWindow.data(); }
	inline ActivityDialog *GetActivityWindow() const { return activityWindow.data(); }
	inline profiler_name_store_t *GetProfilerNameStore() const { return profilerNameStore; }
	inline UserInfo_t GetUserInfo() const { return userInfo; }
	inline int SleepInhibitCount() const { return sleepInhibitRefs; }
	inline bool InFocusHotkeysEnabled() const { return enableHotkeysInFocus; }
	/* Whether a press in one of the program's windows may act now. */
	inline bool InFocusHotkeysAct() const { return enableHotkeysInFocus && !hotkeysHeld; }

	/* Any thread: `key` must stay valid while the table lives. */
	inline const char *GetString(const char *key) const
	{
		const char *out = key;
		if (textLookup)
			text_lookup_getstr(textLookup, key, &out);
		return out;
	}
	bool TranslateString(const char *lookupVal, const char **out) const;

	const char *GetLastLog() const;
	const char *GetCurrentLog() const;
	const char *GetLastCrashLog() const;

	std::string GetVersionString() const;
	bool IsPortableMode();

	const char *InputAudioSource() const;
	const char *OutputAudioSource() const;
	const char *GetRenderModule() const;

	inline void PushSleepInhibit()
	{
		if (sleepInhibitor && sleepInhibitRefs++ == 0)
			os_inhibit_sleep_set_active(sleepInhibitor, true);
	}
	inline void PopSleepInhibit()
	{
		if (!sleepInhibitor || sleepInhibitRefs <= 0)
			return;
		if (--sleepInhibitRefs == 0)
			os_inhibit_sleep_set_active(sleepInhibitor, false);
	}

	/* Catches locale keys thrown out of event handlers: logs the key, shows
	 * its text and ends the event loop with -1. */
	bool notify(QObject *receiver, QEvent *event) override;
	/* The same for a key caught elsewhere (main's guarded block). */
	static void ReportStartupKey(const char *key);

	static ZIZWindowFactory &WindowFactory();

public slots:
	void Exec(VoidFunc func);
	Q_INVOKABLE UserInfo_t getUserInfo();

signals:
	void StyleChanged();
};

inline ZIZApp *CurrentApp()
{
	return static_cast<ZIZApp *>(qApp);
}

inline config_t *AppGlobalConfig()
{
	return CurrentApp()->GlobalConfig();
}

/* The locale text of `key`, or the key itself; any thread. */
inline const char *LocaleText(const char *key)
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	return app ? app->GetString(key) : key;
}

inline QString LocaleQText(const char *key)
{
	return QString::fromUtf8(LocaleText(key));
}
