/*
 * Decides which AAC encoder type serves each bitrate. The first lookup runs PopulateBitrateMap,
 * which asks one encoder type after another for its bitrates and records them in a shared map,
 * later types overwriting earlier ones. The public functions then only read that map. It is built
 * once per process, so the main window's configuration and the engine's audio should be ready
 * before the first call; a later change of sample rate or channels does not alter it.
 */
#include "audio-encoders.hpp"

#include "window-main.hpp"
#include "ziz-app.hpp"

#include <ziz.hpp>

#include <util/dstr.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

/* Preferred types; the first is the fallback and is handled first. */
const char *const encoders[] = {"ffmpeg_aac", "mf_aac", "libfdk_aac", "CoreAudio_AAC"};
const char *const aac_ = "AAC";

// The ids are stored as borrowed pointers, not copies. FindClosestAvailableAACBitrate relies on
// the map's ascending key order.
std::map<int, const char *> bitrateMap;
std::once_flag populateBitrateMap;

// An empty string instead of null lets the callers pass the result straight to strcmp; it never
// equals the AAC name.
const char *EncoderCodec(const char *id)
{
	const char *codec = ziz_get_encoder_codec(id);
	return codec ? codec : "";
}

bool IsPreferred(const char *id)
{
	for (const char *e : encoders)
		if (strcmp(e, id) == 0)
			return true;
	return false;
}

const char *DisplayName(const char *id)
{
	const char *name = ziz_encoder_get_display_name(id);
	return name ? name : "";
}

/* Refreshes the list from settings at the profile's sample rate, since an
 * encoder's bitrate choices may depend on it. */
void MatchSampleRate(ziz_properties_t *props, const char *id)
{
	ziz_property_t *samplerate = ziz_properties_get(props, "samplerate");
	if (!samplerate)
		return;

	ZIZData settings = ZIZDataTake(ziz_encoder_defaults(id));
	if (!settings) {
		blog(LOG_ERROR, "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
		     DisplayName(id), id);
		return;
	}

	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	ZIZMainWindow *main = app ? app->GetMainWindow() : nullptr;
	if (!main || !main->Config()) {
		blog(LOG_ERROR, "Failed to get main window while populating bitrate map");
		return;
	}

	// Only the sample rate departs from the encoder's defaults. On the early returns above, the
	// bitrate list is simply used as it came.
	ziz_data_set_int(settings, "samplerate", config_get_uint(main->Config(), "Audio", "SampleRate"));
	ziz_property_modified(samplerate, settings);
}

void HandleIntProperty(ziz_property_t *prop, std::vector<int> &offered)
{
	const int min = ziz_property_int_min(prop);
	const int max = ziz_property_int_max(prop);
	const int step = ziz_property_int_step(prop);

	/* A step that does not advance cannot be walked: only the minimum. */
	if (step <= 0) {
		offered.push_back(min);
		return;
	}
	// From 64 to 100 in steps of 32 this offers 64 and 96, then stops because 96 is above 100 -
	// 32. The maximum is offered only if a step lands on it.
	for (int i = min; i <= max; i += step) {
		offered.push_back(i);
		if (i > max - step) /* the next step would overflow */
			break;
	}
}

void HandleListProperty(ziz_property_t *prop, const char *id, std::vector<int> &offered)
{
	enum ziz_combo_format format = ziz_property_list_format(prop);
	if (format != ZIZ_COMBO_FORMAT_INT) {
		blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate ZIZ_PROPERTY_LIST property of unhandled format %d",
		     DisplayName(id), id, (int)format);
		return;
	}

	const size_t count = ziz_property_list_item_count(prop);
	for (size_t i = 0; i < count; i++) {
		if (ziz_property_list_item_disabled(prop, i))
			continue;
		offered.push_back((int)ziz_property_list_item_int(prop, i));
	}
}

void HandleEncoderProperties(const char *id)
{
	ziz_properties_t *props = ziz_get_encoder_properties(id);
	if (!props) {
		blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", DisplayName(id), id);
		return;
	}

	MatchSampleRate(props, id);

	std::vector<int> offered;
	ziz_property_t *bitrate = ziz_properties_get(props, "bitrate");
	// A missing bitrate property is treated as an invalid type: it is logged and adds nothing to
	// the map, and the properties are still destroyed below.
	enum ziz_property_type type = bitrate ? ziz_property_get_type(bitrate) : ZIZ_PROPERTY_INVALID;
	switch (type) {
	case ZIZ_PROPERTY_INT:
		HandleIntProperty(bitrate, offered);
		break;
	case ZIZ_PROPERTY_LIST:
		HandleListProperty(bitrate, id, offered);
		break;
	default:
		blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d", DisplayName(id),
		     id, (int)type);
		break;
	}

	/* Later types replace earlier ones for the bitrates they share. */
	for (int b : offered)
		bitrateMap[b] = id;

	ziz_properties_destroy(props);
}

uint32_t ChannelCount()
{
	// Zero means that the engine gave no audio information; the channel test for mf_aac then lets
	// that encoder through.
	struct ziz_audio_info aoi = {};
	if (!ziz_get_audio_info(&aoi))
		return 0;
	return get_audio_channels(aoi.speakers);
}

void PopulateBitrateMap()
{
	const uint32_t channels = ChannelCount();

	// The fallback goes first and without a codec check, so any other type offering the same
	// bitrate replaces it.
	HandleEncoderProperties(encoders[0]);

	const char *id = nullptr;
	for (size_t i = 0; ziz_enum_encoder_types(i, &id); i++) {
		// Preferred types are left for the loop below; handled here, they could be overwritten by
		// an ordinary type listed after them.
		if (IsPreferred(id) || strcmp(EncoderCodec(id), aac_) != 0)
			continue;
		HandleEncoderProperties(id);
	}

	// The last entry of the table wins: if ffmpeg_aac, libfdk_aac and CoreAudio_AAC all offer 128,
	// CoreAudio_AAC gets it.
	for (size_t i = 1; i < sizeof(encoders) / sizeof(encoders[0]); i++) {
		const char *pref = encoders[i];
		if (strcmp(EncoderCodec(pref), aac_) != 0)
			continue;
		if (strcmp(pref, "mf_aac") == 0 && channels > 2)
			continue;
		HandleEncoderProperties(pref);
	}

	if (bitrateMap.empty()) {
		blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
		return;
	}

	struct dstr summary = {};
	for (auto &entry : bitrateMap)
		dstr_catf(&summary, "\n\t%3d kbit/s: '%s' (%s)", entry.first, DisplayName(entry.second),
			  entry.second);
	blog(LOG_DEBUG, "AAC encoder bitrate mapping:%s", summary.array ? summary.array : "");
	dstr_free(&summary);
}

} // namespace

const std::map<int, const char *> &GetAACEncoderBitrateMap()
{
	// Threads that arrive during the first call wait until the map is complete, and afterwards it
	// is only read.
	std::call_once(populateBitrateMap, PopulateBitrateMap);
	return bitrateMap;
}

const char *GetAACEncoderForBitrate(int bitrate)
{
	const auto &map = GetAACEncoderBitrateMap();
	auto it = map.find(bitrate);
	// Only an exact bitrate matches. Callers with an arbitrary number can pass it through
	// FindClosestAvailableAACBitrate first, and must still expect null if the map is empty.
	return it == map.end() ? nullptr : it->second;
}

int FindClosestAvailableAACBitrate(int bitrate)
{
	const auto &map = GetAACEncoderBitrateMap();
	int prev = 0;
	int next = 0;

	// Keys ascend, so prev ends as the nearest lower bitrate and next is the first higher one.
	// Keys from 10000 up are not considered.
	for (auto &entry : map) {
		const int val = entry.first;
		if (val >= 10000)
			break;
		if (val == bitrate)
			return bitrate;
		if (val < bitrate) {
			prev = val;
		} else {
			next = val;
			break;
		}
	}

	// The higher neighbour is preferred even when the lower is nearer: with 96, 128 and 192 on
	// offer, 100 gives 128, while 200 falls back to 192. Zero marks a neighbour that was not
	// found.
	if (next)
		return next;
	if (prev)
		return prev;
	return 192;
}
