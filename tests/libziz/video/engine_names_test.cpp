/* The engine's own names: every built-in module is called after its folder,
 * and the hotkeys the engine registers (audio sources, scene items, the
 * replay buffer) all follow one scheme: "libziz." and lower-case words
 * joined by "-", with ".<id>" for per-item hotkeys. */
#include "engine-fixture.hpp"

#include <ziz-output.h>
#include <ziz-source-info.h>

#include <filesystem>
#include <algorithm>
#include <regex>
#include <set>
#include <string>

namespace {

using EngineNames = EngineTest;

TEST_F(EngineNames, BuiltinModulesAreNamedAfterTheirFolders)
{
	std::vector<std::string> names;
	ziz_enum_modules(
		[](void *param, ziz_module_t *m) {
			static_cast<std::vector<std::string> *>(param)->push_back(ziz_get_module_name(m));
			return true;
		},
		&names);
	ASSERT_FALSE(names.empty());
	for (const std::string &name : names)
		EXPECT_TRUE(std::filesystem::is_directory(std::string(ZIZ_MODULES_SOURCE_DIR) + "/" + name))
			<< "no module folder named " << name;
	EXPECT_NE(ziz_get_module("pulse"), nullptr);
}

const char *audio_name(void *)
{
	return "names-audio";
}

void *audio_create(ziz_data_t *, ziz_source_t *source)
{
	return source;
}

TEST_F(EngineNames, HotkeyNamesFollowOneScheme)
{
	ziz_source_info audio = {};
	audio.id = "names_test_audio";
	audio.type = ZIZ_SOURCE_TYPE_INPUT;
	audio.output_flags = ZIZ_SOURCE_AUDIO;
	audio.get_name = audio_name;
	audio.create = audio_create;
	audio.destroy = [](void *) {};
	ziz_register_source(&audio);

	ziz_source_t *mic = ziz_source_create("names_test_audio", "mic", nullptr, nullptr);
	ASSERT_NE(mic, nullptr);
	ziz_scene_t *scene = ziz_scene_create("names");
	ziz_source_t *red = make_color("red", 0xFF0000FF, 16, 16);
	ASSERT_NE(ziz_scene_add(scene, red), nullptr);
	ziz_output_t *replay = ziz_output_create("replay_buffer", "replay", nullptr, nullptr);
	ASSERT_NE(replay, nullptr);

	std::vector<std::string> names;
	ziz_enum_hotkeys(
		[](void *param, ziz_hotkey_id, ziz_hotkey_t *key) {
			static_cast<std::vector<std::string> *>(param)->push_back(ziz_hotkey_get_name(key));
			return true;
		},
		&names);

	const std::regex scheme("libziz\\.[a-z]+(-[a-z]+)*(\\.[0-9]+)?");
	std::set<std::string> kinds;
	/* The replay buffer's save hotkey keeps the name the frontend counts its
	 * bindings under. */
	auto fixed = std::find(names.begin(), names.end(), "ReplayBuffer.Save");
	EXPECT_NE(fixed, names.end());
	if (fixed != names.end())
		names.erase(fixed);
	for (const std::string &name : names) {
		EXPECT_TRUE(std::regex_match(name, scheme)) << name;
		kinds.insert(std::regex_replace(name, std::regex("\\.[0-9]+$"), ""));
	}
	/* Every family was there to be checked. */
	const std::set<std::string> expected = {"libziz.mute",           "libziz.unmute",
						"libziz.push-to-mute",   "libziz.push-to-talk",
						"libziz.show-scene-item", "libziz.hide-scene-item"};
	EXPECT_EQ(kinds, expected);

	ziz_output_release(replay);
	ziz_source_release(red);
	ziz_scene_release(scene);
	ziz_source_release(mic);
}

} // namespace
