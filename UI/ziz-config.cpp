/*
 * Forms the paths of user and program files, saves user INI files with at most one backup per file
 * and run, and prepares the global configuration. InitGlobalConfig drives most of it: it opens
 * mivora/global.ini, applies the collection and profile named on the command line, sets the
 * version markers, converts an old layout word and saves once if something changed. The two Find
 * functions turn a display name into the file or folder name stored beside it.
 * InitGlobalConfigDefaults must run last, because one default depends on a marker set just before.
 */
#include "ziz-config.hpp"

#include "ziz-app.hpp"

#include <util/bmem.h>
#include <util/platform.h>
#include <util/dstr.h>
#include <ziz-data.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>

bool portable_mode = false;

// Packs a version so that plain integer comparison orders it: 20.1.0 becomes (20 << 24) + (1 <<
// 16) = 335609856, which lies below 21.0.0. The minor number must stay below 256 and the patch
// below 65536, or they spill into the field above.
#define MAKE_VERSION(major, minor, patch) (((uint64_t)(major) << 24) | ((uint64_t)(minor) << 16) | (uint64_t)(patch))

int GetConfigPath(char *path, size_t size, const char *name)
{
	if (!portable_mode)
		return os_get_config_path(path, size, name);

	int len;
	if (name && *name)
		len = snprintf(path, size, "../config/%s", name);
	else
		len = snprintf(path, size, "../config");
	// snprintf returns the length it needed, without the closing null. With a size of 512, a
	// length of 511 fits, while 512 means the path was cut and gives -1.
	return (len < 0 || (size_t)len >= size) ? -1 : len;
}

char *GetConfigPathPtr(const char *name)
{
	if (!portable_mode)
		return os_get_config_path_ptr(name);

	// In portable mode a path that does not fit these 512 bytes gives null, not a shortened name.
	char path[512];
	if (GetConfigPath(path, sizeof(path), name) <= 0)
		return nullptr;
	return bstrdup(path);
}

int GetProgramDataPath(char *path, size_t size, const char *name)
{
	// Portable mode moves only user files, so this path does not look at portable_mode.
	return os_get_program_data_path(path, size, name);
}

char *GetProgramDataPathPtr(const char *name)
{
	return os_get_program_data_path_ptr(name);
}

int SaveUserConfig(config_t *config)
{
	// Both statics last for the whole run. The lock is held across the save as well as the lookup:
	// otherwise two threads could both see a file as not yet backed up, and the second would
	// replace the backup with content already saved in this run.
	static std::mutex mutex;
	static std::set<std::string> backedUp;

	const char *file = config_get_file(config);
	// Without a file name there is no key to remember, so this save asks for no backup.
	if (!file || !*file)
		return config_save_safe(config, "tmp", nullptr);

	/* One file reached under two names (a link) keeps one backup. */
	char real[PATH_MAX];
	std::string key = realpath(file, real) ? real : file;

	std::lock_guard<std::mutex> lock(mutex);
	bool first = backedUp.count(key) == 0;
	int result = config_save_safe(config, "tmp", first ? "bak" : nullptr);
	// A failed save is not recorded, so the next attempt asks for the backup again.
	if (result == CONFIG_SUCCESS && first)
		backedUp.insert(key);
	return result;
}

/* The file name of the collection whose JSON "name" matches, ignoring case. */
static std::string FindSceneCollectionFile(const std::string &name)
{
	char folder[512];
	if (GetConfigPath(folder, sizeof(folder), "mivora/basic/scenes/*.json") <= 0)
		return std::string();

	os_glob_t *glob = nullptr;
	if (os_glob(folder, 0, &glob) != 0)
		return std::string();

	std::string found;
	for (size_t i = 0; i < glob->gl_pathc && found.empty(); i++) {
		const char *path = glob->gl_pathv[i].path;
		if (glob->gl_pathv[i].directory)
			continue;
		ziz_data_t *data = ziz_data_create_from_json_file_safe(path, "bak");
		if (!data)
			continue;
		const char *collName = ziz_data_get_string(data, "name");
		if (collName && strcasecmp(collName, name.c_str()) == 0)
			found = path;
		// The name belongs to the data object, so the comparison has to come before this release.
		ziz_data_release(data);
	}
	os_globfree(glob);

	// Five is the length of ".json". An empty result, meaning no match, leaves here too; otherwise
	// the subtraction below would wrap around. A match such as ".../scenes/Talk.json" ends up as
	// "Talk".
	if (found.size() < 5)
		return std::string();
	found.resize(found.size() - 5);
	for (char &c : found)
		if (c == '\\')
			c = '/';
	size_t slash = found.rfind('/');
	return slash == std::string::npos ? found : found.substr(slash + 1);
}

/* The folder name of the profile whose General/Name matches, ignoring case. */
static std::string FindProfileDir(const std::string &name)
{
	char folder[512];
	if (GetConfigPath(folder, sizeof(folder), "mivora/basic/profiles") <= 0)
		return std::string();

	os_dir_t *dir = os_opendir(folder);
	if (!dir)
		return std::string();

	std::string found;
	while (struct os_dirent *entry = os_readdir(dir)) {
		if (!entry->directory || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		std::string ini = std::string(folder) + "/" + entry->d_name + "/basic.ini";
		// Made anew for each folder, so every profile's file is closed again before the next one
		// is opened, also on continue and break.
		ConfigFile config;
		if (config.Open(ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
			continue;
		const char *profName = config_get_string(config, "General", "Name");
		if (profName && strcasecmp(profName, name.c_str()) == 0) {
			found = std::string(folder) + "/" + entry->d_name;
			break;
		}
	}
	os_closedir(dir);

	for (char &c : found)
		if (c == '\\')
			c = '/';
	// Keeps the last path part: ".../profiles/Studio" gives "Studio". With no match the string is
	// empty, has no slash and is returned empty.
	size_t slash = found.rfind('/');
	return slash == std::string::npos ? found : found.substr(slash + 1);
}

bool ZIZApp::InitGlobalConfig()
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), "mivora/global.ini") <= 0)
		return false;

	int errorcode = globalConfig.Open(path, CONFIG_OPEN_ALWAYS);
	if (errorcode != CONFIG_SUCCESS) {
		ZIZErrorBox(nullptr, "Failed to open global.ini: %d", errorcode);
		return false;
	}

	bool changed = false;

	if (!opt_starting_collection.empty()) {
		std::string file = FindSceneCollectionFile(opt_starting_collection);
		// An unknown name leaves the stored selection alone. A known one sets the display name and
		// the file name together, so that the pair stays in step; the profile below follows the
		// same rule.
		if (!file.empty()) {
			config_set_string(globalConfig, "Basic", "SceneCollection", opt_starting_collection.c_str());
			config_set_string(globalConfig, "Basic", "SceneCollectionFile", file.c_str());
			changed = true;
		}
	}

	if (!opt_starting_profile.empty()) {
		std::string dir = FindProfileDir(opt_starting_profile);
		if (!dir.empty()) {
			config_set_string(globalConfig, "Basic", "Profile", opt_starting_profile.c_str());
			config_set_string(globalConfig, "Basic", "ProfileDir", dir.c_str());
			changed = true;
		}
	}

	uint64_t lastVersion = config_get_uint(globalConfig, "General", "LastVersion");
	struct {
		const char *key;
		uint64_t below;
	} markers[] = {
		{"Pre19Defaults", MAKE_VERSION(19, 0, 0)},
		{"Pre21Defaults", MAKE_VERSION(21, 0, 0)},
		{"Pre23Defaults", MAKE_VERSION(23, 0, 0)},
	};
	// Each marker is decided once and then kept, so a later rise of LastVersion does not alter it.
	// With LastVersion at 20.1.0, Pre19Defaults becomes false and the other two true. A
	// LastVersion of 0, as in a new file, makes all three false.
	for (auto &marker : markers) {
		if (config_has_user_value(globalConfig, "General", marker.key))
			continue;
		bool pre = lastVersion > 0 && lastVersion < marker.below;
		config_set_bool(globalConfig, "General", marker.key, pre);
		changed = true;
	}

	if (config_has_user_value(globalConfig, "BasicWindow", "MultiviewLayout")) {
		const char *layout = config_get_string(globalConfig, "BasicWindow", "MultiviewLayout");
		changed |= UpdatePre22MultiviewLayout(layout);
	}

	// The result is not checked: if the save fails, the start goes on with the values held in
	// memory.
	if (changed)
		SaveUserConfig(globalConfig);

	return InitGlobalConfigDefaults();
}

bool ZIZApp::UpdatePre22MultiviewLayout(const char *layout)
{
	if (!layout)
		return false;

	static const struct {
		const char *word;
		int value;
	} layouts[] = {
		{"horizontaltop", 0},
		{"horizontalbottom", 1},
		{"verticalleft", 2},
		{"verticalright", 3},
	};
	// Turns a stored word into its number, so "verticalleft" becomes 2. A value that is already a
	// number matches no word and returns false, which avoids a needless save. The function returns
	// right after the write, since the write may free the string that layout points to.
	for (auto &l : layouts) {
		if (strcasecmp(layout, l.word) == 0) {
			config_set_int(globalConfig, "BasicWindow", "MultiviewLayout", l.value);
			return true;
		}
	}
	return false;
}

bool ZIZApp::InitGlobalConfigDefaults()
{
	// Defaults answer a read only while the user has no value of their own, so setting them here
	// overrides no stored choice.
	config_t *c = globalConfig;
	config_set_default_string(c, "General", "Language", "zh-CN");
	config_set_default_uint(c, "General", "MaxLogs", 10);
	config_set_default_int(c, "General", "InfoIncrement", -1);
	config_set_default_string(c, "General", "ProcessPriority", "Normal");
	config_set_default_bool(c, "General", "EnableAutoUpdates", false);

	config_set_default_string(c, "Video", "Renderer", "OpenGL");

	config_set_default_bool(c, "BasicWindow", "PreviewEnabled", true);
	config_set_default_bool(c, "BasicWindow", "PreviewProgramMode", false);
	config_set_default_bool(c, "BasicWindow", "SceneDuplicationMode", true);
	config_set_default_bool(c, "BasicWindow", "SwapScenesMode", true);
	config_set_default_bool(c, "BasicWindow", "SnappingEnabled", true);
	config_set_default_bool(c, "BasicWindow", "ScreenSnapping", true);
	config_set_default_bool(c, "BasicWindow", "SourceSnapping", true);
	config_set_default_bool(c, "BasicWindow", "CenterSnapping", false);
	config_set_default_double(c, "BasicWindow", "SnapDistance", 10.0);
	config_set_default_bool(c, "BasicWindow", "RecordWhenStreaming", false);
	config_set_default_bool(c, "BasicWindow", "KeepRecordingWhenStreamStops", false);
	config_set_default_bool(c, "BasicWindow", "SysTrayEnabled", true);
	config_set_default_bool(c, "BasicWindow", "SysTrayWhenStarted", false);
	config_set_default_bool(c, "BasicWindow", "SaveProjectors", false);
	config_set_default_bool(c, "BasicWindow", "ShowTransitions", true);
	config_set_default_bool(c, "BasicWindow", "ShowListboxToolbars", true);
	config_set_default_bool(c, "BasicWindow", "ShowStatusBar", true);
	config_set_default_bool(c, "BasicWindow", "StudioModeLabels", true);

	// Where the marker is true, CurrentTheme gets no default, so a reader can tell that the user
	// never chose a theme.
	if (!config_get_bool(c, "General", "Pre21Defaults"))
		config_set_default_string(c, "General", "CurrentTheme", "Default");

	config_set_default_bool(c, "BasicWindow", "VerticalVolControl", false);
	config_set_default_bool(c, "BasicWindow", "MultiviewMouseSwitch", true);
	config_set_default_bool(c, "BasicWindow", "MultiviewDrawNames", true);
	config_set_default_bool(c, "BasicWindow", "MultiviewDrawAreas", true);

	config_set_default_bool(c, "Video", "DisableOSXVSync", true);
	config_set_default_bool(c, "Video", "ResetOSXVSyncOnExit", true);
	return true;
}
