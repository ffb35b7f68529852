/* The show/hide hotkey pair of scene items, routed the frontend's way: the
 * hotkey thread hands the id to the routing function, the frontend's own
 * thread runs it with ziz_hotkey_trigger_routed_callback. */
#include "engine-fixture.hpp"

#include <atomic>
#include <utility>

namespace {

/* What the routing function received, in order. */
struct Routed {
	std::mutex m;
	std::vector<std::pair<ziz_hotkey_id, bool>> events;
	static void route(void *data, ziz_hotkey_id id, bool pressed)
	{
		auto *r = static_cast<Routed *>(data);
		std::lock_guard<std::mutex> lock(r->m);
		r->events.emplace_back(id, pressed);
	}
	size_t count()
	{
		std::lock_guard<std::mutex> lock(m);
		return events.size();
	}
	/* The id of a press and release of `key`, or ZIZ_INVALID_HOTKEY_ID when
	 * nothing is routed for it. */
	ziz_hotkey_id press(ziz_key_t key, int timeout_ms = 5000)
	{
		size_t before = count();
		ziz_key_combination_t combo{0, key};
		ziz_hotkey_inject_event(combo, true);
		ziz_hotkey_inject_event(combo, false);
		if (!wait_until([&] { return count() >= before + 2; }, timeout_ms))
			return ZIZ_INVALID_HOTKEY_ID;
		std::lock_guard<std::mutex> lock(m);
		EXPECT_TRUE(events[before].second);
		EXPECT_FALSE(events[before + 1].second);
		return events[before].first;
	}
};

ziz_data_array_t *binding(ziz_key_t key)
{
	ziz_data_array_t *array = ziz_data_array_create();
	ziz_data_t *item = ziz_data_create();
	ziz_data_set_string(item, "key", ziz_key_to_name(key));
	ziz_data_array_push_back(array, item);
	ziz_data_release(item);
	return array;
}

/* Red where the item is drawn, the clear colour elsewhere. */
bool item_drawn(FrameTap &tap)
{
	if (!tap.wait_frames(2))
		return false;
	TestFrame f = tap.last();
	return f.at(10, 10)[2] == 255 && f.at(10, 10)[1] == 0;
}

using ItemHotkeyTest = EngineTest;

TEST_F(ItemHotkeyTest, PairHidesAndShowsTheItem)
{
	ziz_scene_t *scene = ziz_scene_create("hotkeys");
	ziz_source_t *red = make_color("red", 0xFF0000FF, 40, 40);
	ziz_sceneitem_t *item = ziz_scene_add(scene, red);
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());

	ziz_hotkey_pair_id pair = ziz_sceneitem_get_hotkey_pair(item);
	ASSERT_NE(pair, ZIZ_INVALID_HOTKEY_PAIR_ID);
	ziz_data_array_t *show_keys = binding(ZIZ_KEY_F1), *hide_keys = binding(ZIZ_KEY_F2);
	ziz_hotkey_pair_load(pair, show_keys, hide_keys);
	ziz_data_array_release(show_keys);
	ziz_data_array_release(hide_keys);

	Routed routed;
	ziz_hotkey_set_callback_routing_func(Routed::route, &routed);
	ziz_hotkey_enable_callback_rerouting(true);

	struct Visible {
		std::vector<bool> seen;
		std::thread::id thread;
		static void on_visible(void *data, calldata_t *cd)
		{
			auto *v = static_cast<Visible *>(data);
			v->seen.push_back(calldata_bool(cd, "visible"));
			v->thread = std::this_thread::get_id();
		}
	} vis;
	signal_handler_t *sh = ziz_source_get_signal_handler(ziz_scene_get_source(scene));
	signal_handler_connect(sh, "item_visible", Visible::on_visible, &vis);

	ziz_hotkey_id show = routed.press(ZIZ_KEY_F1);
	ziz_hotkey_id hide = routed.press(ZIZ_KEY_F2);
	ASSERT_NE(show, ZIZ_INVALID_HOTKEY_ID);
	ASSERT_NE(hide, ZIZ_INVALID_HOTKEY_ID);
	EXPECT_NE(show, hide);
	/* Routed, not run: the item is untouched until the frontend runs it. */
	EXPECT_TRUE(ziz_sceneitem_visible(item));
	EXPECT_TRUE(item_drawn(tap));

	/* Show on a shown item does nothing. */
	ziz_hotkey_trigger_routed_callback(show, true);
	ziz_hotkey_trigger_routed_callback(show, false);
	EXPECT_TRUE(vis.seen.empty());

	ziz_hotkey_trigger_routed_callback(hide, true);
	EXPECT_FALSE(ziz_sceneitem_visible(item));
	ziz_hotkey_trigger_routed_callback(hide, false);
	EXPECT_FALSE(item_drawn(tap));

	ziz_hotkey_trigger_routed_callback(show, true);
	ziz_hotkey_trigger_routed_callback(show, false);
	EXPECT_TRUE(ziz_sceneitem_visible(item));
	EXPECT_TRUE(item_drawn(tap));
	ASSERT_EQ(vis.seen.size(), 2u);
	EXPECT_FALSE(vis.seen[0]);
	EXPECT_TRUE(vis.seen[1]);
	EXPECT_EQ(vis.thread, std::this_thread::get_id());

	/* A removed item takes its pair along: its keys route nothing. */
	ziz_sceneitem_remove(item);
	EXPECT_EQ(routed.press(ZIZ_KEY_F2, 300), ZIZ_INVALID_HOTKEY_ID);
	ziz_hotkey_trigger_routed_callback(hide, true); /* unknown id: nothing */

	/* Items of private scenes (transition previews, duplicates) have none. */
	ziz_scene_t *priv = ziz_scene_create_private("private");
	ziz_sceneitem_t *pitem = ziz_scene_add(priv, red);
	EXPECT_EQ(ziz_sceneitem_get_hotkey_pair(pitem), ZIZ_INVALID_HOTKEY_PAIR_ID);
	ziz_scene_release(priv);

	signal_handler_disconnect(sh, "item_visible", Visible::on_visible, &vis);
	ziz_hotkey_enable_callback_rerouting(false);
	ziz_hotkey_set_callback_routing_func(nullptr, nullptr);
	tap.disconnect();
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(red);
	ziz_scene_release(scene);
}

} // namespace
