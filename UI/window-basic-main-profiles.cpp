/* The current profile's "basic.ini": its folder, its opening, its defaults
 * and the screen-derived canvas sizes written on a profile's first use;
 * and the profile folders: listing, creating, duplicating, renaming,
 * removing, switching, importing and exporting (reached through their
 * slots only). A folder never changes its name: a rename is a copy and a
 * removal. GUI thread. */

#include "window-basic-main.hpp"

#include "auth-base.hpp"
#include "file-names.hpp"
#include "platform.hpp"
#include "window-basic-settings.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>
#include <util/profiler.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

// Builds "<profiles folder>/<ProfileDir>[/file]" and returns its length; zero or less means
// failure, and `path` must then not be used. With a null or empty `file` the result is the folder
// itself, without a trailing slash.
int ZIZBasic::GetProfilePath(char *path, size_t size, const char *file) const
{
	if (!path)
		return -1;
	const char *profile = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
	if (!profile)
		return -1;

	char profilesPath[512];
	int ret = GetConfigPath(profilesPath, sizeof(profilesPath), "mivora/basic/profiles");
	if (ret <= 0)
		return ret;

	// snprintf returns the length the full text would have, without the terminator: in a buffer of
	// 512 a result of 511 fits and 512 is already cut.
	int len = (!file || !*file) ? snprintf(path, size, "%s/%s", profilesPath, profile)
				    : snprintf(path, size, "%s/%s/%s", profilesPath, profile, file);
	/* A cut-off path would name another file. */
	return (len >= 0 && size_t(len) >= size) ? -1 : len;
}

// Opens the current profile in the order the steps depend on each other: the folder must exist
// before the ini can be created in it, and the ini must be open before the defaults are set. Each
// failure shows a box and returns false. InitBasicConfigDefaults2 is left to the caller because it
// asks which encoders are available.
bool ZIZBasic::InitBasicConfig()
{
	profile_start("ZIZBasic::InitBasicConfig");
	// Ends the profiler section on every return below, the early ones included.
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::InitBasicConfig"); }
	} scopeEnd;

	char path[512];
	if (GetProfilePath(path, sizeof(path), "") <= 0) {
		ZIZErrorBox(nullptr, "Failed to get profile path");
		return false;
	}
	// Only a real error stops here; a folder that already exists is the normal case.
	if (os_mkdir(path) == MKDIR_ERROR) {
		ZIZErrorBox(nullptr, "Failed to create profile path");
		return false;
	}
	if (GetProfilePath(path, sizeof(path), "basic.ini") <= 0) {
		ZIZErrorBox(nullptr, "Failed to get base.ini path");
		return false;
	}

	int code = basicConfig.Open(path, CONFIG_OPEN_ALWAYS);
	if (code != CONFIG_SUCCESS) {
		ZIZErrorBox(nullptr, "Failed to open basic.ini: %d", code);
		return false;
	}

	// A profile without a name of its own takes the one from the global config. It is saved at
	// once, since EnumProfiles reads names from the files on disk and would otherwise show the
	// folder name.
	if (!config_get_string(basicConfig, "General", "Name")) {
		const char *name = config_get_string(AppGlobalConfig(), "Basic", "Profile");
		config_set_string(basicConfig, "General", "Name", name);
		basicConfig.SaveSafe("tmp");
	}

	return InitBasicConfigDefaults();
}

/* The first output size at or below 1280 x 720 pixels, by the usual
 * divisors of the canvas; the last divisor when none is small enough.
 * Rounded down to even sides, the only ones the engine encodes. */
static void ScaledOutputSize(uint32_t cx, uint32_t cy, uint32_t &outCx, uint32_t &outCy)
{
	static const double divisors[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};
	outCx = cx;
	outCy = cy;
	// Widened to 64 bits before multiplying, so large sides cannot wrap. Example: 1920 x 1080 is
	// still too large at 1.25 (1536 x 864) and at 4/3 (1440 x 810), and stops at 1.5 with 1280 x
	// 720, since exactly the limit is accepted.
	if (uint64_t(cx) * cy > 1280 * 720) {
		for (double divisor : divisors) {
			outCx = uint32_t(double(cx) / divisor);
			outCy = uint32_t(double(cy) / divisor);
			if (uint64_t(outCx) * outCy <= 1280 * 720)
				break;
		}
	}
	// Clears the lowest bit of each side: a 1280 x 1024 canvas divided by 1.25 gives 1024 x 819,
	// stored as 1024 x 818.
	outCx &= ~1u;
	outCy &= ~1u;
}

/* A size pair from the screen: the defaults, and the user values (saved)
 * when either of the two has none yet. */
static void StoreScreenSize(ConfigFile &profile, const char *keyCx, const char *keyCy, uint32_t cx, uint32_t cy)
{
	// The defaults follow the present screen on each call; once user values exist they win, so a
	// later change of monitor does not alter the profile.
	config_set_default_uint(profile, "Video", keyCx, cx);
	config_set_default_uint(profile, "Video", keyCy, cy);
	// One missing side replaces both, because a stored width next to a height from another screen
	// would give a wrong shape.
	if (config_has_user_value(profile, "Video", keyCx) && config_has_user_value(profile, "Video", keyCy))
		return;
	config_set_int(profile, "Video", keyCx, cx);
	config_set_int(profile, "Video", keyCy, cy);
	profile.SaveSafe("tmp");
}

// Defaults belong to the config object in memory, so this must run again each time basicConfig is
// opened or replaced. It also converts old keys and writes first-use sizes, which can save the
// file. Returns false only when there is no screen.
bool ZIZBasic::InitBasicConfigDefaults()
{
	QList<QScreen *> screens = QGuiApplication::screens();
	if (screens.isEmpty()) {
		ZIZErrorBox(nullptr, "There appears to be no monitors.  Er, this technically shouldn't be possible.");
		return false;
	}

	config_t *c = basicConfig;
	config_t *global = AppGlobalConfig();

	QSize screen = QGuiApplication::primaryScreen()->size();
	uint32_t cx = uint32_t(screen.width());
	uint32_t cy = uint32_t(screen.height());
	// A larger screen gets a fixed 1920 x 1080 instead of a scaled size, so its shape may change:
	// 1920 x 1200 has more pixels and becomes 1920 x 1080 too.
	if (uint64_t(cx) * cy > 1920 * 1080 && !config_get_bool(global, "General", "Pre19Defaults")) {
		cx = 1920;
		cy = 1080;
	}

	/* Old single-track keys become track bits. Only a track of 1 to 6 has a
	 * bit: any other value is left as it was rather than shifted into a
	 * mask of no track (or of undefined width) that would stay for good. */
	auto trackBit = [c](const char *key, int64_t *bit) {
		// Track 3 gives 1 << 2 = 4. `bit` is written only on success, so callers must test the
		// result first.
		const int64_t track = config_get_int(c, "AdvOut", key);
		if (track < 1 || track > MAX_AUDIO_MIXES)
			return false;
		*bit = int64_t(1) << (track - 1);
		return true;
	};
	bool changed = false;
	int64_t bit = 0;
	// The old FFAudioTrack key is kept, so the flag marks the conversion as done. Without it, the
	// next start would overwrite a mask the user has chosen since.
	if (config_has_user_value(c, "AdvOut", "FFAudioTrack") && !config_has_user_value(c, "AdvOut", "Pre22.1Settings") &&
	    trackBit("FFAudioTrack", &bit)) {
		config_set_int(c, "AdvOut", "FFAudioMixes", bit);
		config_set_bool(c, "AdvOut", "Pre22.1Settings", true);
		changed = true;
	}
	// No flag is needed here: the old key is removed, and an existing RecTracks is left alone.
	if (config_has_user_value(c, "AdvOut", "RecTrackIndex") && !config_has_user_value(c, "AdvOut", "RecTracks") &&
	    trackBit("RecTrackIndex", &bit)) {
		config_set_int(c, "AdvOut", "RecTracks", bit);
		config_remove_value(c, "AdvOut", "RecTrackIndex");
		changed = true;
	}
	if (changed)
		basicConfig.SaveSafe("tmp");

	// `recordings` points into this string, which must stay alive and unchanged until the last
	// path default is set.
	std::string videoPath = GetDefaultVideoSavePath();
	const char *recordings = videoPath.c_str();

	config_set_default_string(c, "Output", "Mode", "Advanced");

	config_set_default_string(c, "SimpleOutput", "FilePath", recordings);
	config_set_default_string(c, "SimpleOutput", "RecFormat", "flv");
	config_set_default_uint(c, "SimpleOutput", "VBitrate", 800);
	// Provisional: InitBasicConfigDefaults2 replaces this default, and it alone gives RecEncoder
	// one.
	config_set_default_string(c, "SimpleOutput", "StreamEncoder", "x264");
	config_set_default_uint(c, "SimpleOutput", "ABitrate", 64);
	config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
	config_set_default_bool(c, "SimpleOutput", "EnforceBitrate", true);
	config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
	config_set_default_string(c, "SimpleOutput", "NVENCPreset", "hq");
	config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
	config_set_default_bool(c, "SimpleOutput", "RecRB", false);
	config_set_default_int(c, "SimpleOutput", "RecRBTime", 20);
	config_set_default_int(c, "SimpleOutput", "RecRBSize", 512);
	config_set_default_string(c, "SimpleOutput", "RecRBPrefix", "Replay");

	config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
	config_set_default_bool(c, "AdvOut", "UseRescale", false);
	config_set_default_bool(c, "AdvOut", "Rescale", false);
	config_set_default_uint(c, "AdvOut", "TrackIndex", 1);
	config_set_default_string(c, "AdvOut", "Encoder", "ziz_x264");
	config_set_default_string(c, "AdvOut", "RecType", "Standard");
	config_set_default_string(c, "AdvOut", "RecFilePath", recordings);
	config_set_default_string(c, "AdvOut", "RecFormat", "flv");
	config_set_default_bool(c, "AdvOut", "RecUseRescale", false);
	config_set_default_bool(c, "AdvOut", "RecRescale", false);
	// A mask, not a track number: bit 0 is track 1. The same holds for FFAudioMixes below, while
	// FFAudioTrack is the older number counted from 1.
	config_set_default_uint(c, "AdvOut", "RecTracks", 1);
	config_set_default_string(c, "AdvOut", "RecEncoder", "none");
	config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
	config_set_default_string(c, "AdvOut", "FFFilePath", recordings);
	config_set_default_string(c, "AdvOut", "FFExtension", "mp4");
	config_set_default_uint(c, "AdvOut", "FFVBitrate", 800);
	config_set_default_bool(c, "AdvOut", "FFUseRescale", false);
	config_set_default_bool(c, "AdvOut", "FFRescale", false);
	config_set_default_bool(c, "AdvOut", "FFIgnoreCompat", false);
	config_set_default_uint(c, "AdvOut", "FFABitrate", 64);
	config_set_default_uint(c, "AdvOut", "FFAudioMixes", 1);
	config_set_default_uint(c, "AdvOut", "FFAudioTrack", 1);
	// Gives Track1Bitrate to Track6Bitrate; the keys count from 1.
	for (int i = 1; i <= 6; i++) {
		std::string key = "Track" + std::to_string(i) + "Bitrate";
		config_set_default_uint(c, "AdvOut", key.c_str(), 64);
	}
	config_set_default_bool(c, "AdvOut", "RecRB", false);
	config_set_default_uint(c, "AdvOut", "RecRBTime", 20);
	config_set_default_int(c, "AdvOut", "RecRBSize", 512);

	/* The canvas of the screen the profile is first used on stays. */
	StoreScreenSize(basicConfig, "BaseCX", "BaseCY", cx, cy);

	config_set_default_string(c, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
	config_set_default_bool(c, "Output", "DelayEnable", false);
	config_set_default_uint(c, "Output", "DelaySec", 20);
	config_set_default_bool(c, "Output", "DelayPreserve", true);
	config_set_default_bool(c, "Output", "Reconnect", true);
	config_set_default_uint(c, "Output", "RetryDelay", 10);
	config_set_default_uint(c, "Output", "MaxRetries", 20);
	config_set_default_string(c, "Output", "BindIP", "default");
	config_set_default_bool(c, "Output", "NewSocketLoopEnable", false);
	config_set_default_bool(c, "Output", "LowLatencyEnable", false);

	// Derived from the screen size after the cap above, not from a BaseCX and BaseCY the user may
	// have stored.
	uint32_t outCx, outCy;
	ScaledOutputSize(cx, cy, outCx, outCy);
	StoreScreenSize(basicConfig, "OutputCX", "OutputCY", outCx, outCy);

	// The common, whole-number and fraction forms of the frame rate all start at 20, so they agree
	// until the user edits one.
	config_set_default_uint(c, "Video", "FPSType", 0);
	config_set_default_string(c, "Video", "FPSCommon", "20");
	config_set_default_uint(c, "Video", "FPSInt", 20);
	config_set_default_uint(c, "Video", "FPSNum", 20);
	config_set_default_uint(c, "Video", "FPSDen", 1);
	config_set_default_string(c, "Video", "ScaleType", "bicubic");
	config_set_default_string(c, "Video", "ColorFormat", "NV12");
	config_set_default_string(c, "Video", "ColorSpace", "601");
	config_set_default_string(c, "Video", "ColorRange", "Partial");

	config_set_default_string(c, "Audio", "MonitoringDeviceId", "default");
	config_set_default_string(c, "Audio", "MonitoringDeviceName",
				  LocaleText("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"));
	config_set_default_uint(c, "Audio", "SampleRate", 44100);
	config_set_default_string(c, "Audio", "ChannelSetup", "Stereo");
	config_set_default_double(c, "Audio", "MeterDecayRate", 23.53);
	config_set_default_uint(c, "Audio", "PeakMeterType", 0);

	CheckExistingCookieId();
	return true;
}

// Must run after InitBasicConfigDefaults, which would otherwise put "x264" back as the
// StreamEncoder default. The values are the short names of the simple mode, not encoder ids. The
// Pre23Defaults flag keeps "x264" even where the hardware encoder exists.
void ZIZBasic::InitBasicConfigDefaults2()
{
	const bool nvenc =
		EncoderAvailable("ffmpeg_nvenc") && !config_get_bool(AppGlobalConfig(), "General", "Pre23Defaults");
	const char *encoder = nvenc ? "nvenc" : "x264";
	config_set_default_string(basicConfig, "SimpleOutput", "StreamEncoder", encoder);
	config_set_default_string(basicConfig, "SimpleOutput", "RecEncoder", encoder);
}

// Replaces a simple-mode hardware encoder that this machine does not offer with "x264". The change
// is written as a user value and saved, so the earlier choice does not return by itself when the
// encoder does.
void ZIZBasic::CheckForSimpleModeX264Fallback()
{
	static const struct {
		const char *name;
		const char *encoder;
	} hardware[] = {{"qsv", "ziz_qsv11"}, {"nvenc", "ffmpeg_nvenc"}, {"amd", "amd_amf_h264"}};

	bool changed = false;
	for (const char *key : {"StreamEncoder", "RecEncoder"}) {
		const char *name = config_get_string(basicConfig, "SimpleOutput", key);
		if (!name)
			continue;
		for (const auto &hw : hardware) {
			if (strcmp(name, hw.name) == 0 && !EncoderAvailable(hw.encoder)) {
				config_set_string(basicConfig, "SimpleOutput", key, "x264");
				changed = true;
				// Leaving the loop also keeps strcmp from reading `name` after the key it was read
				// from has been overwritten.
				break;
			}
		}
	}
	if (changed)
		basicConfig.SaveSafe("tmp");
}

/* ---- profile folders ------------------------------------------------------ */

static const char kDashes[] = "------------------------------------------------";
/* The files that make a profile when it travels. */
static const char *const kProfileFiles[] = {"basic.ini", "service.json", "streamEncoder.json", "recordEncoder.json"};

// Returns a pointer into `path`, valid only as long as that is. "a/b" gives "b"; without a slash
// the whole text comes back.
static const char *LastComponent(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

// Calls `each` for the entries matching a pattern below the config folder until it returns false.
// The result tells only whether the folder could be listed: stopping early still gives true. An
// entry's path is freed with the glob, so a callback that wants to keep it must copy it.
bool ForEachConfigEntry(const std::string &relPattern, const char *pathError, const std::string &globError,
			const std::function<bool(const os_globent &)> &each)
{
	char pattern[512];
	if (GetConfigPath(pattern, sizeof(pattern), relPattern.c_str()) <= 0) {
		blog(LOG_WARNING, "%s", pathError);
		return false;
	}
	os_glob_t *glob = nullptr;
	if (os_glob(pattern, 0, &glob) != 0) {
		blog(LOG_WARNING, "%s", globError.c_str());
		return false;
	}
	for (size_t i = 0; i < glob->gl_pathc; i++)
		if (!each(glob->gl_pathv[i]))
			break;
	os_globfree(glob);
	return true;
}

// Reports each profile as display name and folder path until `cb` returns false. Plain files and
// folders whose basic.ini cannot be opened are passed over. The name points into a config that
// closes after the call, so `cb` must copy what it keeps. A failed listing looks like having no
// profiles.
void EnumProfiles(const std::function<bool(const char *, const char *)> &cb)
{
	ForEachConfigEntry("mivora/basic/profiles/*", "Failed to get profiles config path", "Failed to glob profiles",
			   [&](const os_globent &entry) {
				   const char *dirName = LastComponent(entry.path);
				   if (!entry.directory || strcmp(dirName, ".") == 0 || strcmp(dirName, "..") == 0)
					   return true;
				   ConfigFile config;
				   std::string ini = std::string(entry.path) + "/basic.ini";
				   if (config.Open(ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
					   return true;
				   const char *name = config_get_string(config, "General", "Name");
				   return cb(name ? name : dirName, entry.path);
			   });
}

// Picks the first entry with another name as the replacement, then asks the user. Returns false
// without asking when there is no other, so the last one cannot be removed. `otherPath` must
// arrive empty, as that is how "none found" is told.
bool FindOtherAndConfirmRemoval(QWidget *parent, const std::string &current, const EnumNamedFiles &enumerate,
				 std::string &otherName, std::string &otherPath)
{
	enumerate([&](const char *name, const char *path) {
		if (current == name)
			return true;
		otherName = name;
		otherPath = path;
		return false;
	});
	if (otherPath.empty())
		return false;

	QString text = LocaleQText("ConfirmRemove.Text");
	text.replace("$1", QString::fromStdString(current));
	return ZIZMessageBox::question(parent, LocaleQText("ConfirmRemove.Title"), text,
				       QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)) != QMessageBox::No;
}

/* Opens the basic.ini of a profile folder, made when missing; logged when
 * it cannot be. */
static bool OpenProfileIni(const std::string &folder, ConfigFile &config)
{
	const std::string ini = folder + "/basic.ini";
	if (config.Open(ini.c_str(), CONFIG_OPEN_ALWAYS) == CONFIG_SUCCESS)
		return true;
	blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", ini.c_str());
	return false;
}

// Compares display names, case-sensitively, not folder names. Stopping at the first match keeps
// the next entry from resetting `found`.
static bool ProfileExists(const char *findName)
{
	bool found = false;
	EnumProfiles([&](const char *name, const char *) {
		found = strcmp(name, findName) == 0;
		return !found;
	});
	return found;
}

/* Copies the plain files (no folders) of profile folder `from` into the
 * folder path `to`; false when a file did not arrive or the folder could
 * not be read. */
static bool CopyProfile(const char *fromDir, const std::string &to)
{
	// One failed copy does not stop the rest; it only makes the result false, so as much as
	// possible arrives.
	bool copiedAll = true;
	const bool listed = ForEachConfigEntry(
		std::string("mivora/basic/profiles/") + fromDir + "/*", "Failed to get profiles config path",
		std::string("Failed to glob profile '") + fromDir + "'", [&](const os_globent &entry) {
			if (entry.directory)
				return true;
			std::string target = to + "/" + LastComponent(entry.path);
			if (os_copyfile(entry.path, target.c_str()) != 0) {
				blog(LOG_WARNING, "CopyProfile: Failed to copy file %s to %s", entry.path, target.c_str());
				copiedAll = false;
			}
			return true;
		});
	return listed && copiedAll;
}

// Creates a profile and makes it the current one: empty when `clean`, otherwise a copy of the
// present folder. False means the switch did not happen, for example because the user cancelled.
// `copiedAll` may be null and is not written on the early failures, so the caller must preset it.
bool ZIZBasic::AddProfile(bool clean, const char *title, const char *text, const char *initText, bool rename,
			  bool *copiedAll)
{
	(void)rename;
	const QString preset = QString::fromUtf8(initText ? initText : "");
	std::string newName;
	if (!AskForFreeName(
		    this, QString::fromUtf8(title), QString::fromUtf8(text), [&preset]() { return preset; },
		    [](const std::string &name) { return ProfileExists(name.c_str()); }, newName))
		return false;

	std::string safeName;
	if (!GetFileSafeName(newName.c_str(), safeName)) {
		blog(LOG_WARNING, "Failed to create safe file name for '%s'", newName.c_str());
		return false;
	}
	char root[512];
	const int rootLen = GetConfigPath(root, sizeof(root), "mivora/basic/profiles/");
	if (rootLen <= 0) {
		blog(LOG_WARNING, "Failed to get profiles config path");
		return false;
	}
	// Two display names can lead to the same file-safe name, so the folder name is moved on to an
	// unused one. The display name in the ini stays as typed.
	std::string path = std::string(root) + safeName;
	if (!GetClosestUnusedFileName(path, nullptr)) {
		blog(LOG_WARNING, "Failed to get closest file name for %s", path.c_str());
		return false;
	}
	// Cuts the root off again to get the bare folder name for ProfileDir. This relies on rootLen
	// counting the trailing slash.
	const std::string newDir = path.substr(size_t(rootLen));

	config_t *global = AppGlobalConfig();
	const std::string curDir = config_get_string(global, "Basic", "ProfileDir");

	if (os_mkdir(path.c_str()) < 0) {
		blog(LOG_WARNING, "Failed to create profile directory '%s'", newDir.c_str());
		return false;
	}

	bool copies = true;
	// Must come before the ini is opened below, so that the new config reads the copied settings.
	if (!clean)
		copies = CopyProfile(curDir.c_str(), path);
	if (copiedAll)
		*copiedAll = copies;

	ConfigFile config;
	if (config.Open((path + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
		blog(LOG_ERROR, "Failed to open new config file '%s'", newDir.c_str());
		return false;
	}

	// Set only once the new ini is open: a failure above leaves the current profile selected.
	config_set_string(global, "Basic", "Profile", newName.c_str());
	config_set_string(global, "Basic", "ProfileDir", newDir.c_str());

	// Runs while basicConfig is still the old profile's. A clean profile then starts without the
	// login; a duplicate keeps it.
	Auth::Save();
	if (clean)
		auth.reset();

	if (!clean)
		DuplicateCurrentCookieProfile(config);

	// A copied basic.ini still carries the old name, and two profiles would be listed under it.
	config_set_string(config, "General", "Name", newName.c_str());
	// The old profile is saved first, because the move below discards its config object.
	basicConfig.SaveSafe("tmp");
	config.SaveSafe("tmp");
	basicConfig = std::move(config);

	InitBasicConfigDefaults();
	InitBasicConfigDefaults2();
	// A duplicate has the same settings, so the video, the service and the outputs keep running; a
	// clean profile needs them rebuilt.
	if (clean)
		ResetProfileData();

	blog(LOG_INFO, "Created profile '%s' (%s, %s)", newName.c_str(), clean ? "clean" : "duplicate", newDir.c_str());
	blog(LOG_INFO, "%s", kDashes);

	config_save_safe(global, "tmp", nullptr);
	UpdateTitleBar();
	return true;
}

// Deletes the plain files of a profile folder and then the folder. The profile must no longer be
// the current one, and `profileDir` must not be empty, since the pattern would then match the
// files of the common profiles folder. Nothing is removed when the folder cannot be listed.
void ZIZBasic::DeleteProfile(const char *profileName, const char *profileDir)
{
	char folder[512];
	const std::string rel = std::string("mivora/basic/profiles/") + profileDir;
	if (GetConfigPath(folder, sizeof(folder), rel.c_str()) <= 0) {
		blog(LOG_WARNING, "Failed to get path for profile dir '%s'", profileDir);
		return;
	}
	if (!ForEachConfigEntry(rel + "/*", "Failed to get profiles config path",
				std::string("Failed to glob profile dir '") + profileDir + "'", [](const os_globent &entry) {
					if (!entry.directory)
						os_unlink(entry.path);
					return true;
				}))
		return;

	/* A folder that still holds a folder stays. */
	os_rmdir(folder);

	blog(LOG_INFO, "%s", kDashes);
	blog(LOG_INFO, "Removed profile '%s' (%s)", profileName, profileDir);
	blog(LOG_INFO, "%s", kDashes);
}

// The shared part of switching and removing: takes over `config`, which is empty afterwards, and
// rebuilds everything that depends on the profile. `name` and `dir` must be the caller's own
// copies, as the configs they could come from are changed here. Saving the global config, the
// title bar and Auth::Load are left to the caller.
void ZIZBasic::SwitchToProfile(ConfigFile &config, const char *name, const char *dir)
{
	config_t *global = AppGlobalConfig();
	config_set_string(global, "Basic", "Profile", name);
	config_set_string(global, "Basic", "ProfileDir", dir);

	// The login is saved and dropped before basicConfig is replaced, so it is not carried over
	// into the new profile.
	Auth::Save();
	auth.reset();
	DestroyPanelCookieManager();
	basicConfig = std::move(config);
	// Defaults did not come with the moved config, and ResetProfileData below reads values that
	// may exist only as defaults.
	InitBasicConfigDefaults();
	InitBasicConfigDefaults2();
	ResetProfileData();
}

// Rebuilds what was made from the previous profile. basicConfig must already be the new one with
// its defaults set, because the output handler takes its encoders and outputs from it. The service
// is dropped before InitService sets up the next.
void ZIZBasic::ResetProfileData()
{
	ResetVideo();
	streamService = nullptr;
	InitService();
	ResetOutputs();
	ClearHotkeys();
	CreateHotkeys();

	const char *name = config_get_string(basicConfig, "Audio", "MonitoringDeviceName");
	const char *id = config_get_string(basicConfig, "Audio", "MonitoringDeviceId");
	ziz_set_audio_monitoring_device(name, id);
	// The strings may be null, which %s must not be given.
	blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", name ? name : "", id ? id : "");
}

void ZIZBasic::RefreshProfiles() {}

// Tells which file a clicked menu entry stands for; empty means there is nothing to switch to. The
// sender is passed in because QObject::sender() is protected and can only be asked by the slot's
// own object.
std::string SwitchActionTarget(QObject *sender, const char *currentKey)
{
	QAction *action = qobject_cast<QAction *>(sender);
	if (!action)
		return std::string();
	const std::string path = action->property("file_name").toString().toStdString();
	const char *current = config_get_string(AppGlobalConfig(), "Basic", currentKey);
	if (!path.empty() && current && action->text() == QString::fromUtf8(current)) {
		// Clicking a checkable entry that is already current unchecks it, so the mark is put back.
		action->setChecked(true);
		return std::string();
	}
	return path;
}

// Slot of the profile menu entries. The new ini is opened before anything changes, so a failure
// leaves the current profile as it was.
void ZIZBasic::ChangeProfile()
{
	const std::string path = SwitchActionTarget(sender(), "Profile");
	if (path.empty())
		return;

	config_t *global = AppGlobalConfig();
	ConfigFile config;
	if (!OpenProfileIni(path, config))
		return;

	const char *stored = config_get_string(config, "General", "Name");
	// Copied because SwitchToProfile moves the config away, and the name is still needed for the
	// log.
	const std::string newName = stored ? stored : "";
	const std::string newDir = LastComponent(path.c_str());
	SwitchToProfile(config, newName.c_str(), newDir.c_str());

	config_save_safe(global, "tmp", nullptr);
	UpdateTitleBar();
	Auth::Load();
	// The profile may have been made where another hardware encoder was present. This runs after
	// the switch because it reads basicConfig.
	CheckForSimpleModeX264Fallback();

	blog(LOG_INFO, "Switched to profile '%s' (%s)", newName.c_str(), newDir.c_str());
	blog(LOG_INFO, "%s", kDashes);
}

void ZIZBasic::on_actionNewProfile_triggered()
{
	AddProfile(true, LocaleText("AddProfile.Title"), LocaleText("AddProfile.Text"));
}

void ZIZBasic::on_actionDupProfile_triggered()
{
	AddProfile(false, LocaleText("AddProfile.Title"), LocaleText("AddProfile.Text"));
}

// Duplicates the profile under the new name, which also makes it current, and then deletes the old
// folder. Entering the unchanged name counts as taken, since the old profile still exists while
// the user is asked.
void ZIZBasic::on_actionRenameProfile_triggered()
{
	config_t *global = AppGlobalConfig();
	// Copies, because AddProfile overwrites both keys with the new profile's values.
	const std::string oldDir = config_get_string(global, "Basic", "ProfileDir");
	const std::string oldName = config_get_string(global, "Basic", "Profile");

	bool copiedAll = false;
	if (!AddProfile(false, LocaleText("RenameProfile.Title"), LocaleText("AddProfile.Text"), oldName.c_str(),
			true, &copiedAll))
		return;

	/* The old folder is the only full copy left of what did not arrive. */
	if (!copiedAll) {
		blog(LOG_WARNING, "Renamed profile '%s' kept its old folder '%s': not every file was copied",
		     oldName.c_str(), oldDir.c_str());
		return;
	}
	DeleteProfile(oldName.c_str(), oldDir.c_str());
}

// Switches to another profile first and deletes only afterwards, so the current one never points
// to a missing folder. If the replacement's ini cannot be opened, nothing is removed.
void ZIZBasic::on_actionRemoveProfile_triggered()
{
	config_t *global = AppGlobalConfig();
	const std::string oldDir = config_get_string(global, "Basic", "ProfileDir");
	const std::string oldName = config_get_string(global, "Basic", "Profile");

	std::string newName, newPath;
	if (!FindOtherAndConfirmRemoval(this, oldName, EnumProfiles, newName, newPath))
		return;

	ConfigFile config;
	if (!OpenProfileIni(newPath, config))
		return;
	const std::string newDir = LastComponent(newPath.c_str());
	SwitchToProfile(config, newName.c_str(), newDir.c_str());
	DeleteCookies();
	// Uses the names copied at the start; the global keys already name the replacement.
	DeleteProfile(oldName.c_str(), oldDir.c_str());

	config_save_safe(global, "tmp", nullptr);
	blog(LOG_INFO, "Switched to profile '%s' (%s)", newName.c_str(), newDir.c_str());
	blog(LOG_INFO, "%s", kDashes);
	UpdateTitleBar();
	Auth::Load();
}

/* Copies the travelling files between two profile folders; a missing one
 * is skipped. */
static void CopyProfileFiles(const std::string &from, const std::string &to)
{
	for (const char *file : kProfileFiles)
		os_copyfile((from + "/" + file).c_str(), (to + "/" + file).c_str());
}

// Copies a chosen folder into the profiles folder without switching to it. If it holds no
// basic.ini, the new folder is made but EnumProfiles will not list it.
void ZIZBasic::on_actionImportProfile_triggered()
{
	char root[512];
	if (GetConfigPath(root, sizeof(root), "mivora/basic/profiles/") <= 0) {
		blog(LOG_WARNING, "Failed to get profile config path");
		return;
	}

	const QString dir = QFileDialog::getExistingDirectory(
		this, LocaleQText("Basic.MainMenu.Profile.Import"), QDir::homePath(),
		QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	// An empty path means the user cancelled.
	if (dir.isEmpty())
		return;

	const std::string from = QDir(dir).absolutePath().toStdString();
	// The folder keeps its own name, and the check for an existing one goes by that name, not by
	// the display name inside the ini.
	const std::string target = std::string(root) + QFileInfo(dir).fileName().toStdString();
	if (os_file_exists(target.c_str())) {
		ZIZMessageBox::warning(this, LocaleQText("Basic.MainMenu.Profile.Import"),
				       LocaleQText("Basic.MainMenu.Profile.Exists"));
		return;
	}
	if (os_mkdir(target.c_str()) < 0) {
		blog(LOG_WARNING, "Failed to create profile directory '%s'", target.c_str());
		return;
	}
	CopyProfileFiles(from, target);
}

// Writes the current profile into a subfolder of the chosen folder, named after its profile
// folder.
void ZIZBasic::on_actionExportProfile_triggered()
{
	char root[512];
	if (GetConfigPath(root, sizeof(root), "mivora/basic/profiles/") <= 0) {
		blog(LOG_WARNING, "Failed to get profile config path");
		return;
	}
	const std::string currentDir = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");

	const QString dir = QFileDialog::getExistingDirectory(
		this, LocaleQText("Basic.MainMenu.Profile.Export"), QDir::homePath(),
		QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	if (dir.isEmpty())
		return;

	const std::string target = QDir(dir).absolutePath().toStdString() + "/" + currentDir;
	if (os_file_exists(target.c_str())) {
		// The old export is cleared first: a file the profile no longer has is skipped when
		// copying, and its earlier version would otherwise stay and be taken for part of it. Other
		// files in the folder are left alone.
		for (const char *file : kProfileFiles)
			os_unlink((target + "/" + file).c_str());
	} else if (os_mkdir(target.c_str()) < 0) {
		blog(LOG_WARNING, "Failed to create profile directory '%s'", target.c_str());
		return;
	}
	CopyProfileFiles(std::string(root) + currentDir, target);
}
