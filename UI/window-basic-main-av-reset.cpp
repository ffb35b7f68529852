/* Applying the profile's audio and video settings to libziz, and the frame
 * rate forms the profile can hold. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-stats.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <util/profiler.h>

#include <cstring>
#include <strings.h>

bool ZIZBasic::ResetAudio()
{
	profile_start("ZIZBasic::ResetAudio");
	// Ends the profiler scope on every return path.
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::ResetAudio"); }
	} scopeEnd;

	// Stereo has no entry: it is the value set beforehand, which a missing or unknown ChannelSetup
	// keeps.
	static const struct {
		const char *name;
		speaker_layout layout;
	} layouts[] = {{"Mono", SPEAKERS_MONO},       {"2.1", SPEAKERS_2POINT1}, {"4.0", SPEAKERS_4POINT0},
		       {"4.1", SPEAKERS_4POINT1},     {"5.1", SPEAKERS_5POINT1}, {"7.1", SPEAKERS_7POINT1}};

	ziz_audio_info ai = {};
	ai.samples_per_sec = uint32_t(config_get_uint(basicConfig, "Audio", "SampleRate"));
	ai.speakers = SPEAKERS_STEREO;
	const char *setup = config_get_string(basicConfig, "Audio", "ChannelSetup");
	for (const auto &entry : layouts)
		if (setup && strcmp(setup, entry.name) == 0)
			ai.speakers = entry.layout;
	return ziz_reset_audio(&ai);
}

// Ignores case; a missing or unknown name gives RGBA.
static video_format FormatFromName(const char *name)
{
	if (name && strcasecmp(name, "I420") == 0)
		return VIDEO_FORMAT_I420;
	if (name && strcasecmp(name, "NV12") == 0)
		return VIDEO_FORMAT_NV12;
	if (name && strcasecmp(name, "I444") == 0)
		return VIDEO_FORMAT_I444;
	return VIDEO_FORMAT_RGBA;
}

// Case matters here, unlike in the colour format; anything but the two names gives bicubic.
static ziz_scale_type ScaleTypeFromName(const char *name)
{
	if (name && strcmp(name, "bilinear") == 0)
		return ZIZ_SCALE_BILINEAR;
	if (name && strcmp(name, "lanczos") == 0)
		return ZIZ_SCALE_LANCZOS;
	return ZIZ_SCALE_BICUBIC;
}

// A missing value equals nothing, so in ResetVideo an absent colour space means 709 and an absent
// range means partial.
static bool Equals(const char *value, const char *expected)
{
	return value && strcmp(value, expected) == 0;
}

// Reads the profile, repairs zero sizes in it, and hands the result to the engine. The caller gets
// the engine's code, or one of the two early refusals made here.
int ZIZBasic::ResetVideo()
{
	// Checked before anything else, so a refusal during an active output leaves the profile as it
	// was.
	if (outputHandler && outputHandler->Active())
		return ZIZ_VIDEO_CURRENTLY_ACTIVE;

	profile_start("ZIZBasic::ResetVideo");
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::ResetVideo"); }
	} scopeEnd;

	ziz_video_info ovi = {};
	GetConfigFPS(ovi.fps_num, ovi.fps_den);
	ovi.graphics_module = CurrentApp()->GetRenderModule();
	ovi.base_width = uint32_t(config_get_uint(basicConfig, "Video", "BaseCX"));
	ovi.base_height = uint32_t(config_get_uint(basicConfig, "Video", "BaseCY"));
	ovi.output_width = uint32_t(config_get_uint(basicConfig, "Video", "OutputCX"));
	ovi.output_height = uint32_t(config_get_uint(basicConfig, "Video", "OutputCY"));
	ovi.output_format = FormatFromName(config_get_string(basicConfig, "Video", "ColorFormat"));
	ovi.colorspace = Equals(config_get_string(basicConfig, "Video", "ColorSpace"), "601") ? VIDEO_CS_601
											      : VIDEO_CS_709;
	ovi.range = Equals(config_get_string(basicConfig, "Video", "ColorRange"), "Full") ? VIDEO_RANGE_FULL
											  : VIDEO_RANGE_PARTIAL;
	ovi.adapter = uint32_t(config_get_uint(AppGlobalConfig(), "Video", "AdapterIdx"));
	ovi.gpu_conversion = true;
	ovi.scale_type = ScaleTypeFromName(config_get_string(basicConfig, "Video", "ScaleType"));

	// One zero side replaces both, so 0 x 720 becomes 1920 x 1080. The repair is written back to
	// the profile, so later readers see the size in use.
	if (ovi.base_width == 0 || ovi.base_height == 0) {
		ovi.base_width = 1920;
		ovi.base_height = 1080;
		config_set_uint(basicConfig, "Video", "BaseCX", 1920);
		config_set_uint(basicConfig, "Video", "BaseCY", 1080);
	}
	// Must follow the base size repair, because it copies that size: with both sizes zero, the
	// output also becomes 1920 x 1080.
	if (ovi.output_width == 0 || ovi.output_height == 0) {
		ovi.output_width = ovi.base_width;
		ovi.output_height = ovi.base_height;
		config_set_uint(basicConfig, "Video", "OutputCX", ovi.base_width);
		config_set_uint(basicConfig, "Video", "OutputCY", ovi.base_height);
	}

	/* A zero rate (a hand-edited profile) is the engine's invalid
	 * parameter, never a division by zero further down. */
	if (ovi.fps_num == 0 || ovi.fps_den == 0)
		return ZIZ_VIDEO_INVALID_PARAM;

	int ret = ziz_reset_video(&ovi);
	if (ret != ZIZ_VIDEO_SUCCESS)
		return ret;

	// From here on the new video is in force. The previews, statistics and multiview projectors
	// follow it, and none of them is touched when the reset fails.
	ResizePreview(ovi.base_width, ovi.base_height);
	if (programDisplay)
		ResizeProgram(ovi.base_width, ovi.base_height);
	ZIZBasicStats::InitializeValues();
	ZIZProjector::UpdateMultiviewProjectors();
	return ZIZ_VIDEO_SUCCESS;
}

// `scaled` adds the rule for output sizes that both sides be even. The OR carries the low bit of
// either side: 1280 x 721 is refused and 1280 x 720 passes. A side equal to the maximum is
// allowed.
bool VideoSizeUsable(uint32_t cx, uint32_t cy, bool scaled)
{
	if (cx == 0 || cy == 0 || cx > ZIZ_VIDEO_MAX_SIDE || cy > ZIZ_VIDEO_MAX_SIDE)
		return false;
	return !scaled || ((cx | cy) & 1) == 0;
}

/* What ResetVideo reads from the profile's "Video" section. */
static const char *const videoResetKeys[] = {"BaseCX",      "BaseCY",     "OutputCX",  "OutputCY", "FPSType",
					     "FPSCommon",   "FPSInt",     "FPSNum",    "FPSDen",   "ScaleType",
					     "ColorFormat", "ColorSpace", "ColorRange"};

// Snapshots the keys so that Restore can bring back the same state, including which of them were
// not set at all.
StoredVideoKeys::StoredVideoKeys(config_t *config)
{
	for (const char *key : videoResetKeys) {
		std::optional<std::string> value;
		// Reading an unset key would return its default, and restoring that would turn the default
		// into a stored user value.
		if (config_has_user_value(config, "Video", key))
			value = config_get_string(config, "Video", key);
		values.emplace_back(key, value);
	}
}

// Changes only the profile; the engine keeps its current video until ResetVideo runs again. Keys
// that had no user value are removed, so their defaults apply once more.
void StoredVideoKeys::Restore(config_t *config) const
{
	for (const auto &[key, value] : values) {
		if (value)
			config_set_string(config, "Video", key, value->c_str());
		else
			config_remove_value(config, "Video", key);
	}
}

// `fellBack` is only ever set to true here, so the caller must start it at false. It tells that a
// stored value was dropped, not that the second attempt worked.
bool ZIZBasic::ResetAudioOrDefaults(bool &fellBack)
{
	if (ResetAudio())
		return true;
	/* Any channel text names a layout; the rate alone can be refused. */
	if (!config_has_user_value(basicConfig, "Audio", "SampleRate"))
		return false;
	blog(LOG_WARNING, "Stored audio settings refused (SampleRate=%s); using the profile default",
	     config_get_string(basicConfig, "Audio", "SampleRate"));
	config_remove_value(basicConfig, "Audio", "SampleRate");
	fellBack = true;
	return ResetAudio();
}

int ZIZBasic::ResetVideoOrDefaults(bool &fellBack)
{
	const int code = ResetVideo();
	// Only an invalid parameter can be cured by dropping stored values. Other failures, such as an
	// active output, are returned with the profile's values kept.
	if (code != ZIZ_VIDEO_INVALID_PARAM)
		return code;

	/* Group by group, so that one bad value costs no more than its own
	 * size or rate; read as ResetVideo reads them. */
	auto stored = [this](const char *key) { return uint32_t(config_get_uint(basicConfig, "Video", key)); };
	uint32_t num = 0, den = 0;
	GetConfigFPS(num, den);
	// With a good base size and an output of 1281 x 720, only the two output keys go. Zero sizes
	// were already replaced by the ResetVideo call above, so what fails here is a side that is too
	// large or, for the output, odd.
	const struct {
		bool refused;
		std::vector<const char *> keys;
	} groups[] = {
		{!VideoSizeUsable(stored("BaseCX"), stored("BaseCY"), false), {"BaseCX", "BaseCY"}},
		{!VideoSizeUsable(stored("OutputCX"), stored("OutputCY"), true), {"OutputCX", "OutputCY"}},
		{num == 0 || den == 0, {"FPSType", "FPSCommon", "FPSInt", "FPSNum", "FPSDen"}},
	};
	bool dropped = false;
	for (const auto &group : groups) {
		if (!group.refused)
			continue;
		std::string values;
		for (const char *key : group.keys) {
			if (!values.empty())
				values += ", ";
			// Read before the removal below, so that the log shows the refused text and not the
			// default.
			const char *value = config_get_string(basicConfig, "Video", key);
			values += std::string(key) + "=" + (value ? value : "");
			config_remove_value(basicConfig, "Video", key);
		}
		blog(LOG_WARNING, "Stored video settings refused (%s); using the profile defaults", values.c_str());
		dropped = true;
	}
	// No group explains the refusal, so a second attempt would fail the same way; the first code
	// is returned and `fellBack` stays as it was.
	if (!dropped)
		return code;
	fellBack = true;
	return ResetVideo();
}

// Type 1 is a whole number, 2 a fraction, and any other value, including 0, the list of common
// rates. The result may hold a zero, which ResetVideo refuses.
void ZIZBasic::GetConfigFPS(uint32_t &num, uint32_t &den) const
{
	switch (config_get_uint(basicConfig, "Video", "FPSType")) {
	case 1:
		GetFPSInteger(num, den);
		break;
	case 2:
		GetFPSFraction(num, den);
		break;
	default:
		GetFPSCommon(num, den);
		break;
	}
}

// The text must match an entry exactly. NTSC rates are kept as fractions, so "29.97" gives
// 30000/1001 and not a rounded decimal.
void ZIZBasic::GetFPSCommon(uint32_t &num, uint32_t &den) const
{
	static const struct {
		const char *name;
		uint32_t num, den;
	} rates[] = {{"10", 10, 1},         {"20", 20, 1}, {"24 NTSC", 24000, 1001},
		     {"25 PAL", 25, 1},     {"29.97", 30000, 1001}, {"48", 48, 1},
		     {"50 PAL", 50, 1},     {"59.94", 60000, 1001}, {"60", 60, 1}};

	const char *value = config_get_string(basicConfig, "Video", "FPSCommon");
	// 30 has no entry in the table: it is the result for "30" as well as for missing or unknown
	// text.
	num = 30;
	den = 1;
	for (const auto &rate : rates) {
		if (Equals(value, rate.name)) {
			num = rate.num;
			den = rate.den;
			return;
		}
	}
}

// A stored 0 is passed on as 0/1; the check is left to the caller.
void ZIZBasic::GetFPSInteger(uint32_t &num, uint32_t &den) const
{
	num = uint32_t(config_get_uint(basicConfig, "Video", "FPSInt"));
	den = 1;
}

// Neither reduced nor checked: 50/2 stays 50/2, and a zero on either side goes through to the
// caller.
void ZIZBasic::GetFPSFraction(uint32_t &num, uint32_t &den) const
{
	num = uint32_t(config_get_uint(basicConfig, "Video", "FPSNum"));
	den = uint32_t(config_get_uint(basicConfig, "Video", "FPSDen"));
}

// The stored value is the length of one frame, so the rate is a second's nanoseconds over it:
// 20000000 gives 50 frames per second.
void ZIZBasic::GetFPSNanoseconds(uint32_t &num, uint32_t &den) const
{
	num = 1000000000;
	den = uint32_t(config_get_uint(basicConfig, "Video", "FPSNS"));
}
