/* The current profile's "basic.ini": its folder, its opening, its defaults
 * and the screen-derived canvas sizes written on a profile's first use. */

#include "window-basic-main.hpp"

#include "platform.hpp"
#include "window-basic-settings.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>
#include <util/profiler.h>

#include <QGuiApplication>
#include <QScreen>

#include <cinttypes>
#include <cstring>
#include <random>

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

	int len = (!file || !*file) ? snprintf(path, size, "%s/%s", profilesPath, profile)
				    : snprintf(path, size, "%s/%s/%s", profilesPath, profile, file);
	/* A cut-off path would name another file. */
	return (len >= 0 && size_t(len) >= size) ? -1 : len;
}

bool ZIZBasic::InitBasicConfig()
{
	profile_start("ZIZBasic::InitBasicConfig");
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::InitBasicConfig"); }
	} scopeEnd;

	char path[512];
	if (GetProfilePath(path, sizeof(path), "") <= 0) {
		ZIZErrorBox(nullptr, "Failed to get profile path");
		return false;
	}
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

	if (!config_get_string(basicConfig, "General", "Name")) {
		const char *name = config_get_string(AppGlobalConfig(), "Basic", "Profile");
		config_set_string(basicConfig, "General", "Name", name);
		basicConfig.SaveSafe("tmp");
	}

	return InitBasicConfigDefaults();
}

/* The first output size at or below 1280 x 720 pixels, by the usual
 * divisors of the canvas; the last divisor when none is small enough. */
static void ScaledOutputSize(uint32_t cx, uint32_t cy, uint32_t &outCx, uint32_t &outCy)
{
	static const double divisors[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};
	outCx = cx;
	outCy = cy;
	if (uint64_t(cx) * cy <= 1280 * 720)
		return;
	for (double divisor : divisors) {
		outCx = uint32_t(double(cx) / divisor);
		outCy = uint32_t(double(cy) / divisor);
		if (uint64_t(outCx) * outCy <= 1280 * 720)
			return;
	}
}

/* A size pair from the screen: the defaults, and the user values (saved)
 * when either of the two has none yet. */
static void StoreScreenSize(ConfigFile &profile, const char *keyCx, const char *keyCy, uint32_t cx, uint32_t cy)
{
	config_set_default_uint(profile, "Video", keyCx, cx);
	config_set_default_uint(profile, "Video", keyCy, cy);
	if (config_has_user_value(profile, "Video", keyCx) && config_has_user_value(profile, "Video", keyCy))
		return;
	config_set_int(profile, "Video", keyCx, cx);
	config_set_int(profile, "Video", keyCy, cy);
	profile.SaveSafe("tmp");
}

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
	if (uint64_t(cx) * cy > 1920 * 1080 && !config_get_bool(global, "General", "Pre19Defaults")) {
		cx = 1920;
		cy = 1080;
	}

	/* Old single-track keys become track bits. Only a track of 1 to 6 has a
	 * bit: any other value is left as it was rather than shifted into a
	 * mask of no track (or of undefined width) that would stay for good. */
	auto trackBit = [c](const char *key, int64_t *bit) {
		const int64_t track = config_get_int(c, "AdvOut", key);
		if (track < 1 || track > MAX_AUDIO_MIXES)
			return false;
		*bit = int64_t(1) << (track - 1);
		return true;
	};
	bool changed = false;
	int64_t bit = 0;
	if (config_has_user_value(c, "AdvOut", "FFAudioTrack") && !config_has_user_value(c, "AdvOut", "Pre22.1Settings") &&
	    trackBit("FFAudioTrack", &bit)) {
		config_set_int(c, "AdvOut", "FFAudioMixes", bit);
		config_set_bool(c, "AdvOut", "Pre22.1Settings", true);
		changed = true;
	}
	if (config_has_user_value(c, "AdvOut", "RecTrackIndex") && !config_has_user_value(c, "AdvOut", "RecTracks") &&
	    trackBit("RecTrackIndex", &bit)) {
		config_set_int(c, "AdvOut", "RecTracks", bit);
		config_remove_value(c, "AdvOut", "RecTrackIndex");
		changed = true;
	}
	if (changed)
		basicConfig.SaveSafe("tmp");

	std::string videoPath = GetDefaultVideoSavePath();
	const char *recordings = videoPath.c_str();

	config_set_default_string(c, "Output", "Mode", "Advanced");

	config_set_default_string(c, "SimpleOutput", "FilePath", recordings);
	config_set_default_string(c, "SimpleOutput", "RecFormat", "flv");
	config_set_default_uint(c, "SimpleOutput", "VBitrate", 800);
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

	uint32_t outCx, outCy;
	ScaledOutputSize(cx, cy, outCx, outCy);
	StoreScreenSize(basicConfig, "OutputCX", "OutputCY", outCx, outCy);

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

void ZIZBasic::InitBasicConfigDefaults2()
{
	const bool nvenc =
		EncoderAvailable("ffmpeg_nvenc") && !config_get_bool(AppGlobalConfig(), "General", "Pre23Defaults");
	const char *encoder = nvenc ? "nvenc" : "x264";
	config_set_default_string(basicConfig, "SimpleOutput", "StreamEncoder", encoder);
	config_set_default_string(basicConfig, "SimpleOutput", "RecEncoder", encoder);
}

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
				break;
			}
		}
	}
	if (changed)
		basicConfig.SaveSafe("tmp");
}

void CheckExistingCookieId()
{
	ZIZBasic *main = ZIZBasic::Get();
	config_t *config = main ? main->Config() : nullptr;
	if (!config || config_has_user_value(config, "Panels", "CookieId"))
		return;

	std::random_device device;
	std::mt19937_64 generator(device());
	char id[17];
	/* Width 16, blank-padded: the stored form other readers of the key know. */
	snprintf(id, sizeof(id), "%16" PRIX64, uint64_t(generator()));
	config_set_string(config, "Panels", "CookieId", id);
}

/* Profile changes have no entry point in this window; this is what one
 * would run after switching. */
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
}

void ZIZBasic::RefreshProfiles() {}

void ZIZBasic::on_actionNewProfile_triggered() {}
void ZIZBasic::on_actionDupProfile_triggered() {}
void ZIZBasic::on_actionRenameProfile_triggered() {}
void ZIZBasic::on_actionRemoveProfile_triggered() {}
void ZIZBasic::on_actionImportProfile_triggered() {}
void ZIZBasic::on_actionExportProfile_triggered() {}
