/* ZIZInit: the half of making a main window that connects it to the
 * engine. Failures are thrown as locale keys (const char *). */

#include "window-basic-main.hpp"

#include "platform.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-settings.hpp"
#include "window-basic-stats.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/platform.h>
#include <util/profiler.h>

#include <QDockWidget>

/* The plug-in modules are loaded by the first window of the process. */
static bool modulesLoaded = false;

namespace {
/* Ends a profiler scope also when a step throws. */
struct ProfileScope {
	// Only the pointer is kept, so the name must outlive the scope; string literals do.
	const char *name;
	explicit ProfileScope(const char *n) : name(n) { profile_start(name); }
	~ProfileScope() { profile_end(name); }
};
} // namespace

static void AddModulePaths()
{
	char path[512];
	// Without a program data path the function ends here, and the user's own plug-in folder is not
	// added either. The engine puts each module's name in place of %module%.
	if (GetProgramDataPath(path, sizeof(path), "rur-evuvid/plugins/%module%") <= 0)
		return;

	std::string base = path;
	ziz_add_module_path((base + "/bin").c_str(), (base + "/data").c_str());

	char *userBin = os_get_config_path_ptr("rur-evuvid/plugins/%module%/bin");
	char *userData = os_get_config_path_ptr("rur-evuvid/plugins/%module%/data");
	if (userBin && userData)
		ziz_add_module_path(userBin, userData);
	// Both strings belong to this function and are freed on either outcome; bfree accepts null.
	bfree(userBin);
	bfree(userData);
}

static void LoadModulesOnce()
{
	if (modulesLoaded)
		return;
	// The order counts: the paths must be known before the load that searches them, and the
	// post-load step comes once the modules are in, so that one module can rely on another there.
	AddModulePaths();
	blog(LOG_INFO, "---------------------------------");
	ziz_load_all_modules();
	blog(LOG_INFO, "---------------------------------");
	ziz_log_loaded_modules();
	blog(LOG_INFO, "---------------------------------");
	ziz_post_load_modules();
	modulesLoaded = true;
}

// Null stands for success, so ZIZInit can test the result and throw it in one if. A code without a
// case of its own is reported as VideoGPU.
const char *VideoResetErrorKey(int code)
{
	switch (code) {
	case ZIZ_VIDEO_SUCCESS:
		return nullptr;
	case ZIZ_VIDEO_NOT_SUPPORTED:
		return "Error.Initialize.VideoAPI";
	case ZIZ_VIDEO_INVALID_PARAM:
		return "Error.Initialize.VideoInvalid";
	case ZIZ_VIDEO_MODULE_NOT_FOUND:
		return "Error.Initialize.Video";
	default:
		return "Error.Initialize.VideoGPU";
	}
}

// The steps build on each other: the profile's config comes before audio and video, the modules
// before the encoder check, and outputs and service before the saved scenes are loaded. A throw
// leaves the window partly set up, with the steps after it not run.
void ZIZBasic::ZIZInit()
{
	ProfileScope scope("ZIZBasic::ZIZInit");
	config_t *global = AppGlobalConfig();

	const char *sceneCollection = config_get_string(global, "Basic", "SceneCollectionFile");
	if (!sceneCollection || !*sceneCollection)
		throw "Error.Get.Scene.Name";

	char fileName[512];
	// snprintf returns the length it needed, so 512 or more means the name was cut off and would
	// point at another file.
	int len = snprintf(fileName, sizeof(fileName), "mivora/basic/scenes/%s.json", sceneCollection);
	if (len <= 0 || size_t(len) >= sizeof(fileName))
		throw "Error.Directories";

	char savePath[512];
	if (GetConfigPath(savePath, sizeof(savePath), fileName) <= 0)
		throw "Error.Find.Path";

	if (!InitBasicConfig())
		throw "Error.Load.Path";
	bool fellBack = false;
	if (!ResetAudioOrDefaults(fellBack))
		throw "Error.Initialize.Audio";
	if (const char *key = VideoResetErrorKey(ResetVideoOrDefaults(fellBack)))
		throw key;
	if (fellBack) {
		/* The defaults replace the refused values in the file too, and the
		 * lecturer hears of it once, over the course's window. */
		config_save_safe(basicConfig, "tmp", nullptr);
		// Queued, so the modal box waits for the event loop instead of halting start-up half way.
		// With the window as context, the call is dropped if the window is destroyed first.
		QMetaObject::invokeMethod(
			this,
			[this]() {
				ZIZMessageBox::warning(this, LocaleQText("Basic.Settings"),
						       LocaleQText("Basic.Main.StoredSettingsRefused"));
			},
			Qt::QueuedConnection);
	}

	const char *deviceName = config_get_string(basicConfig, "Audio", "MonitoringDeviceName");
	const char *deviceId = config_get_string(basicConfig, "Audio", "MonitoringDeviceId");
	ziz_set_audio_monitoring_device(deviceName, deviceId);
	blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", deviceName ? deviceName : "",
	     deviceId ? deviceId : "");

	InitZIZCallbacks();
	InitHotkeys();

	LoadModulesOnce();

	// Asked only after the modules are loaded, since they register the encoder types. The result
	// sets defaults only, so an encoder the user has saved still wins.
	const bool nvenc = EncoderAvailable("ffmpeg_nvenc") && !config_get_bool(global, "General", "Pre23Defaults");
	const char *encoder = nvenc ? "nvenc" : "x264";
	config_set_default_string(basicConfig, "SimpleOutput", "StreamEncoder", encoder);
	config_set_default_string(basicConfig, "SimpleOutput", "RecEncoder", encoder);
	CheckForSimpleModeX264Fallback();

	blog(LOG_INFO, "==== Startup complete ===============================================");

	ResetOutputs();
	CreateHotkeys();

	if (!InitService())
		throw "Error.Service";

	InitPrimitives();

	sceneDuplicationMode = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
	swapScenesMode = config_get_bool(global, "BasicWindow", "SwapScenesMode");
	editPropertiesMode = config_get_bool(global, "BasicWindow", "EditPropertiesMode");

	/* The command-line option is for the first window only. */
	if (opt_studio_mode) {
		SetPreviewProgramMode(true);
		studioModeFromOption = true;
		opt_studio_mode = false;
	} else {
		SetPreviewProgramMode(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
	}

	// Without a value set by the user, the check box keeps the state the form gave it.
	if (config_has_user_value(global, "BasicWindow", "ShowListboxToolbars"))
		ui->toggleListboxToolbars->setChecked(config_get_bool(global, "BasicWindow", "ShowListboxToolbars"));
	if (config_has_user_value(global, "BasicWindow", "ShowStatusBar"))
		ui->toggleStatusBar->setChecked(config_get_bool(global, "BasicWindow", "ShowStatusBar"));

	{
		ProfileScope loadScope("ZIZBasic::Load");
		// The load runs with the count one lower, and the count is then restored for the two
		// refreshes that follow. The decrement after them is the lasting one, so the three must
		// stay in balance.
		saveDeferCount--;
		Load(savePath);
		saveDeferCount++;
	}

	if (!previewDisplayEnabled && !previewProgramMode)
		QMetaObject::invokeMethod(this, "EnablePreviewDisplay", Qt::QueuedConnection, Q_ARG(bool, false));

	RefreshSceneCollections();
	RefreshProfiles();

	saveDeferCount--;

	auto addDisplay = [this](VIVODAdidavu *window) {
		ziz_display_add_draw_callback(window->GetDisplay(), ZIZBasic::RenderMain, this);
		ziz_video_info ovi;
		if (ziz_get_video_info(&ovi))
			ResizePreview(ovi.base_width, ovi.base_height);
	};
	// The display may be created before or after this point. The signal covers the later case and
	// the check below the earlier one; with only one of them the preview could miss its draw
	// callback.
	connect(ui->preview, &VIVODAdidavu::DisplayCreated, this, addDisplay, Qt::DirectConnection);
	if (ui->preview->GetDisplay())
		addDisplay(ui->preview);

	if (opt_always_on_top || config_get_bool(global, "BasicWindow", "AlwaysOnTop")) {
		SetAlwaysOnTop(this, true);
		ui->actionAlwaysOnTop->setChecked(true);
	}

	show();

	const char *dockState = config_get_string(global, "BasicWindow", "DockState");
	if (dockState && *dockState)
		restoreState(QByteArray::fromBase64(QByteArray(dockState)));

	// Done once: the flag is saved together with the removal of DocksLocked, so the next start
	// skips this block.
	if (config_get_bool(global, "General", "Pre23Defaults") &&
	    !config_get_bool(global, "General", "ResetDockLock23")) {
		config_set_bool(global, "General", "ResetDockLock23", true);
		config_remove_value(global, "BasicWindow", "DocksLocked");
		config_save_safe(global, "tmp", nullptr);
	}

	if (config_get_bool(basicConfig, "General", "OpenStatsOnStartup"))
		on_stats_triggered();

	ZIZBasicStats::InitializeValues();

	QMetaObject::invokeMethod(this, "DeferredSysTrayLoad", Qt::QueuedConnection, Q_ARG(int, 10));

	// Has to follow restoreState, which can make a dock visible again.
	ui->mixerDock->hide();
	ui->controlsDock->hide();
	ui->transitionsDock->hide();
	ui->sourcesDock->hide();
	ui->scenesDock->hide();

	initialized = true;
}
