/*
 * Defines three input sources for the tests and registers them under their ids. The first builds
 * its property list from the switches in PropertyTestConfig() and counts its callbacks there, so a
 * test sets the shared object before a form asks for the list and reads the counters afterwards.
 * The second reuses the same callbacks but outputs audio only and has no list. The third runs a
 * thread from its creation to its destruction that pushes sine blocks at real-time pace; its
 * settings reach that thread through an atomic.
 */
#include "property-test-source.hpp"

#include <graphics/graphics.h>
#include <ziz-display.h>
#include <util/platform.h>

#include <cmath>
#include <thread>
#include <vector>

PropertyTestConfig_t &PropertyTestConfig()
{
	// One object for the whole process, made at the first call. What one test sets or counts is
	// still there for the next, until a test resets it.
	static PropertyTestConfig_t config;
	return config;
}

namespace {

struct TestSource {
	ziz_source_t *source;
};

bool FlagModified(ziz_properties_t *, ziz_property_t *, ziz_data_t *)
{
	// Counted whatever the answer is, so a test can tell a callback that ran without a refresh
	// from one that did not run.
	PropertyTestConfig().flagModified++;
	return PropertyTestConfig().flagAsksRefresh;
}

bool ButtonClicked(ziz_properties_t *, ziz_property_t *, void *)
{
	PropertyTestConfig().buttonClicks++;
	return PropertyTestConfig().buttonAsksRefresh;
}

// Both vectors are flat lists of pairs. The bound i + 1 < size drops an entry without a partner:
// with three entries i = 0 takes the first two, then 2 + 1 < 3 is false and the loop ends. Empty
// vectors add nothing.
void AddFrameRate(ziz_properties_t *props)
{
	const PropertyTestConfig_t &config = PropertyTestConfig();
	ziz_property_t *fps = ziz_properties_add_frame_rate(props, "fps", "Frame rate");
	for (size_t i = 0; i + 1 < config.fpsRanges.size(); i += 2)
		ziz_property_frame_rate_fps_range_add(fps, config.fpsRanges[i], config.fpsRanges[i + 1]);
	for (size_t i = 0; i + 1 < config.fpsOptions.size(); i += 2)
		ziz_property_frame_rate_option_add(fps, config.fpsOptions[i].c_str(), config.fpsOptions[i + 1].c_str());
}

ziz_properties_t *GetProperties(void *)
{
	PropertyTestConfig_t &config = PropertyTestConfig();
	// Counted before the shape is looked at, so the short lists below count as builds too; the
	// defer flag likewise applies to every shape.
	config.listBuilds++;
	ziz_properties_t *props = ziz_properties_create();
	if (config.deferUpdates)
		ziz_properties_set_flags(props, ZIZ_PROPERTIES_DEFER_UPDATE);

	// Empty and Rates return early; All and Invisible both go on to the full list.
	switch (config.shape) {
	case PropertyTestConfig_t::Shape::Empty:
		return props;
	case PropertyTestConfig_t::Shape::Rates:
		AddFrameRate(props);
		return props;
	default:
		break;
	}

	ziz_property_t *flag = ziz_properties_add_bool(props, "flag", "Flag");
	ziz_property_set_modified_callback(flag, FlagModified);
	ziz_properties_add_int_slider(props, "count", "Count", 0, 100, 5);
	ziz_properties_add_int(props, "big", "Big", 0, 1000, 1);
	ziz_properties_add_float_slider(props, "ratio", "Ratio", 0.0, 1.0, 0.1);
	ziz_properties_add_float(props, "fine", "Fine", 0.0, 1.0, 0.001);
	ziz_properties_add_text(props, "name", "Name", ZIZ_TEXT_DEFAULT);
	ziz_property_t *secret = ziz_properties_add_text(props, "secret", "Secret", ZIZ_TEXT_PASSWORD);
	ziz_property_set_enabled(secret, config.passwordEnabled);
	ziz_properties_add_text(props, "notes", "Notes", ZIZ_TEXT_MULTILINE);
	ziz_properties_add_path(props, "file", "File", ZIZ_PATH_FILE, "All (*)", "/");
	ziz_property_t *mode = ziz_properties_add_list(props, "mode", "Mode", ZIZ_COMBO_TYPE_LIST,
						       ZIZ_COMBO_FORMAT_STRING);
	ziz_property_list_add_string(mode, "Alpha", "a");
	ziz_property_list_add_string(mode, "Beta", "b");
	ziz_property_list_add_string(mode, "Gamma", "c");
	// Index 2 is the third entry added, "Gamma", so this has to follow the three additions.
	ziz_property_list_item_disable(mode, 2, true);
	ziz_property_t *rate = ziz_properties_add_list(props, "rate", "Rate", ZIZ_COMBO_TYPE_LIST,
						       ZIZ_COMBO_FORMAT_FLOAT);
	ziz_property_list_add_float(rate, "29.97", 29.97);
	ziz_property_list_add_float(rate, "30", 30.0);
	ziz_properties_add_color(props, "tint", "Tint");
	ziz_properties_add_button(props, "refresh", "Refresh", ButtonClicked);
	ziz_properties_add_font(props, "font", "Font");
	ziz_properties_add_editable_list(props, "entries", "Entries", ZIZ_EDITABLE_LIST_TYPE_STRINGS, nullptr,
					 nullptr);
	AddFrameRate(props);

	ziz_properties_t *inner = ziz_properties_create();
	ziz_properties_add_int(inner, "inner", "Inner", 0, 10, 1);
	ziz_properties_add_group(props, "group", "Group", ZIZ_GROUP_NORMAL, inner);

	// Runs after the last addition because the loop hides only what is in the list by then; a
	// property added below it would stay visible.
	if (config.shape == PropertyTestConfig_t::Shape::Invisible) {
		for (ziz_property_t *p = ziz_properties_first(props); p; ziz_property_next(&p))
			ziz_property_set_visible(p, false);
	}
	return props;
}

void *Create(ziz_data_t *, ziz_source_t *source)
{
	return new TestSource{source};
}

void Destroy(void *data)
{
	delete static_cast<TestSource *>(data);
}

void Update(void *, ziz_data_t *)
{
	// The settings are ignored, since size and colour are fixed; only the number of updates
	// matters to a test.
	PropertyTestConfig().updates++;
}

// Serves as both width and height, and has to agree with the 100 x 100 sprite drawn by Render.
uint32_t Size(void *)
{
	return 100;
}

void Render(void *, gs_effect_t *)
{
	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
	vec4 white;
	vec4_set(&white, 1.0f, 1.0f, 1.0f, 1.0f);
	gs_effect_set_vec4(color, &white);
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);
	gs_draw_sprite(nullptr, 0, 100, 100);
	gs_technique_end_pass(tech);
	gs_technique_end(tech);
}

// Shared between the engine's callbacks and the tone's thread. amp and stop are atomic because
// they change while the thread reads them; source and channels are plain because they are set
// before the thread starts and not written again.
struct ToneSource {
	ziz_source_t *source;
	std::atomic<double> amp{0.5};
	uint32_t channels = 2;
	std::atomic<bool> stop{false};
	std::thread thread;
};

void *ToneCreate(ziz_data_t *settings, ziz_source_t *source)
{
	ToneSource *tone = new ToneSource();
	tone->source = source;
	ziz_data_set_default_double(settings, "amp", 0.5);
	ziz_data_set_default_int(settings, "channels", 2);
	tone->amp = ziz_data_get_double(settings, "amp");
	// Any value but 1 means stereo: 0 or 6 both give 2.
	tone->channels = ziz_data_get_int(settings, "channels") == 1 ? 1 : 2;
	// Started last, when every field it reads is set.
	tone->thread = std::thread([tone] {
		const uint32_t rate = 48000, block = 480;
		std::vector<float> samples(block * tone->channels);
		const uint64_t start = os_gettime_ns();
		uint64_t frames = 0;
		double phase = 0.0;
		while (!tone->stop) {
			for (uint32_t i = 0; i < block; i++) {
				const float v = float(tone->amp.load() * std::sin(phase));
				// One step is 1000 / 48000 of a turn, so a period takes 48 samples and a block of
				// 480 holds ten. phase lives outside the loop, so the wave runs on from block to
				// block.
				phase += 2.0 * M_PI * 1000.0 / rate;
				for (uint32_t c = 0; c < tone->channels; c++)
					samples[i * tone->channels + c] = v;
			}
			ziz_source_audio audio = {};
			audio.data[0] = reinterpret_cast<const uint8_t *>(samples.data());
			audio.frames = block;
			audio.speakers = tone->channels == 1 ? SPEAKERS_MONO : SPEAKERS_STEREO;
			audio.format = AUDIO_FORMAT_FLOAT;
			audio.samples_per_sec = rate;
			// Derived from the frame count and not from the clock, so late wakeups do not add up:
			// the third block has frames = 960 and is stamped start + 20 ms.
			audio.timestamp = start + frames * 1000000000ULL / rate;
			ziz_source_output_audio(tone->source, &audio);
			frames += block;
			const uint64_t due = start + frames * 1000000000ULL / rate;
			const uint64_t now = os_gettime_ns();
			// A thread that is late skips the sleep and catches up with its next blocks.
			if (due > now)
				os_sleepto_ns(due);
		}
	});
	return tone;
}

void ToneDestroy(void *data)
{
	ToneSource *tone = static_cast<ToneSource *>(data);
	// The order matters: stop ends the loop after the current block, join waits for that, and only
	// then may the object the thread reads be deleted.
	tone->stop = true;
	tone->thread.join();
	delete tone;
}

void ToneUpdate(void *data, ziz_data_t *settings)
{
	// The channel count stays as created, because the sample buffer was sized for it.
	static_cast<ToneSource *>(data)->amp = ziz_data_get_double(settings, "amp");
}

} // namespace

void RegisterPropertyTestSource()
{
	static bool done = false;
	if (done)
		return;
	done = true;

	ziz_source_info info = {};
	info.id = kPropertyTestSourceId;
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "Property Test Source"; };
	info.create = Create;
	info.destroy = Destroy;
	info.get_width = Size;
	info.get_height = Size;
	info.get_properties = GetProperties;
	info.update = Update;
	info.video_render = Render;
	ziz_register_source(&info);

	/* Sound only: an item of it has a size but nothing to see. */
	ziz_source_info audio = info;
	// Starts as a copy of the info above, so creation, size and Update are shared, and its updates
	// raise the same counter.
	audio.id = kAudioOnlyTestSourceId;
	audio.output_flags = ZIZ_SOURCE_AUDIO;
	audio.get_name = [](void *) { return "Audio Only Test Source"; };
	audio.get_properties = nullptr;
	audio.video_render = nullptr;
	ziz_register_source(&audio);

	// Zeroed and not copied, so this type has no size, property list or drawing callback.
	ziz_source_info tone = {};
	tone.id = kToneTestSourceId;
	tone.type = ZIZ_SOURCE_TYPE_INPUT;
	tone.output_flags = ZIZ_SOURCE_AUDIO;
	tone.get_name = [](void *) { return "Tone Test Source"; };
	tone.create = ToneCreate;
	tone.destroy = ToneDestroy;
	tone.update = ToneUpdate;
	ziz_register_source(&tone);
}
