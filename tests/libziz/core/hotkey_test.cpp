/* Hotkeys under a private X server: routing, pairs, signals, saved
 * bindings, key texts and background presses. */
#include <ziz.h>
#include <util/dstr.h>
#include <ziz-fixtures/xvfb.hpp>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One recorded call or routed event. Equality leaves `thread` out, so an expected list can be
// written with {} in its place; tests that care where a call ran compare the thread on its own.
struct Event {
	ziz_hotkey_id id;
	bool pressed;
	std::thread::id thread;
	bool operator==(const Event &o) const { return id == o.id && pressed == o.pressed; }
};

/* Records routed events and direct calls of the hotkeys' functions. */
struct Record {
	// Guards the four lists below: the hotkey thread appends to them while the test thread waits
	// and reads.
	std::mutex m;
	std::condition_variable cv;
	std::vector<Event> routed;
	std::vector<Event> single_calls, first_calls, second_calls;

	// `v` has to be one of this record's own lists, since `m` is the lock taken for it. The
	// notification comes after the unlock, so a woken waiter does not run straight into a lock
	// still held.
	void push(std::vector<Event> &v, Event e)
	{
		{
			std::lock_guard<std::mutex> l(m);
			v.push_back(e);
		}
		cv.notify_all();
	}
	/* Waits (bounded only by the test time-out) until `pred` holds. */
	template<typename P> bool wait(P pred, std::chrono::milliseconds limit = 10s)
	{
		// The predicate runs with `m` held, so it can read the lists directly; calling copy()
		// inside it would lock the same mutex twice. The result is false when the predicate still
		// fails once `limit` has run out.
		std::unique_lock<std::mutex> l(m);
		return cv.wait_for(l, limit, pred);
	}
	// Takes a snapshot under the lock, so the test can walk through the result while the hotkey
	// thread may still be appending to the list itself.
	std::vector<Event> copy(const std::vector<Event> &v)
	{
		std::lock_guard<std::mutex> l(m);
		return v;
	}
};

class Hotkeys : public ::testing::Test {
protected:
	// The X server has to be up before the engine starts. A failed ASSERT leaves only this
	// function, so a derived SetUp must check for a fatal failure before it goes on.
	void SetUp() override
	{
		ASSERT_TRUE(xvfb.start()) << xvfb.error();
		ASSERT_TRUE(ziz_startup("zh-CN", nullptr, nullptr));

		single = ziz_hotkey_register_frontend("Test.Single", "Single", on_single, &rec);
		pair = ziz_hotkey_pair_register_frontend("Test.First", "First", "Test.Second", "Second", on_first,
							 on_second, &rec, &rec);
		// Registering a pair gives back one pair id, not the ids of its halves, so these are
		// looked up by name. The lambda captures nothing, as it must to become a C callback, and
		// gets the fixture through `data`.
		ziz_enum_hotkeys(
			[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
				auto *self = static_cast<Hotkeys *>(data);
				if (std::string(ziz_hotkey_get_name(key)) == "Test.First")
					self->first = id;
				if (std::string(ziz_hotkey_get_name(key)) == "Test.Second")
					self->second = id;
				return true;
			},
			this);
		// All three hotkeys share Alt+1, so one press of it gives three events, and one press with
		// its release gives six.
		ziz_key_combination_t alt1 = {INTERACT_ALT_KEY, ZIZ_KEY_1};
		for (ziz_hotkey_id id : {single, first, second})
			ziz_hotkey_load_bindings(id, &alt1, 1);
	}

	void TearDown() override
	{
		// The engine stops while the record and the X server still exist, as both are destroyed
		// after TearDown. The allocation count must then be zero, so a test has to release
		// everything it took from the engine before it ends.
		ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), 0);
	}

	static void on_single(void *data, ziz_hotkey_id id, ziz_hotkey_t *, bool pressed)
	{
		auto *r = static_cast<Record *>(data);
		r->push(r->single_calls, {id, pressed, std::this_thread::get_id()});
	}
	// The function is told the pair's id, which both halves share, so the id of the half that was
	// pressed is read from `key`.
	static bool on_first(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *key, bool pressed)
	{
		auto *r = static_cast<Record *>(data);
		r->push(r->first_calls, {ziz_hotkey_get_id(key), pressed, std::this_thread::get_id()});
		return false; /* did not act: the second half gets the press */
	}
	// Returns true, so this half counts as having acted on the press. The tests then expect no
	// release to reach either half's function.
	static bool on_second(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *key, bool pressed)
	{
		auto *r = static_cast<Record *>(data);
		r->push(r->second_calls, {ziz_hotkey_get_id(key), pressed, std::this_thread::get_id()});
		return true;
	}
	// Only records the event and does not run the hotkey's function. That leaves the test to
	// trigger it later, on a thread of its choosing.
	static void router(void *data, ziz_hotkey_id id, bool pressed)
	{
		auto *r = static_cast<Record *>(data);
		r->push(r->routed, {id, pressed, std::this_thread::get_id()});
	}

	// Plays one full Alt+1 stroke the way a keyboard gives it: Alt goes down alone, 1 goes down
	// and up with Alt held, then Alt is let go. The last event leaves no modifier behind for
	// whatever is injected next.
	void inject_alt1()
	{
		ziz_hotkey_inject_event({INTERACT_ALT_KEY, ZIZ_KEY_NONE}, true);
		ziz_hotkey_inject_event({INTERACT_ALT_KEY, ZIZ_KEY_1}, true);
		ziz_hotkey_inject_event({INTERACT_ALT_KEY, ZIZ_KEY_1}, false);
		ziz_hotkey_inject_event({0, ZIZ_KEY_NONE}, false);
	}

	ziz::fixtures::Xvfb xvfb;
	Record rec;
	ziz_hotkey_id single = ZIZ_INVALID_HOTKEY_ID, first = ZIZ_INVALID_HOTKEY_ID, second = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_pair_id pair = ZIZ_INVALID_HOTKEY_PAIR_ID;
};

TEST_F(Hotkeys, ReroutedEventsArriveInOrderOnTheHotkeyThreadAndRunOnTheCaller)
{
	// Both calls come before the injection: without rerouting the engine runs the functions
	// itself, and without a routing function the events are dropped, as the next two tests show.
	ziz_hotkey_enable_callback_rerouting(true);
	ziz_hotkey_set_callback_routing_func(router, &rec);
	inject_alt1();
	ASSERT_TRUE(rec.wait([&] { return rec.routed.size() >= 6; }));

	std::vector<Event> routed = rec.copy(rec.routed);
	// All presses come before all releases, and each group follows the order in which the hotkeys
	// were registered. The empty thread ids do not matter to the comparison.
	std::vector<Event> expected = {{single, true, {}},  {first, true, {}},  {second, true, {}},
				       {single, false, {}}, {first, false, {}}, {second, false, {}}};
	EXPECT_EQ(routed, expected);
	for (const Event &e : routed)
		EXPECT_NE(e.thread, std::this_thread::get_id());
	EXPECT_TRUE(rec.copy(rec.single_calls).empty()) << "the engine ran a hotkey function itself";

	/* The frontend runs them where it likes; the pair falls through. */
	for (const Event &e : routed)
		ziz_hotkey_trigger_routed_callback(e.id, e.pressed);
	// No wait is needed here, because the triggered functions run on this thread inside the loop
	// above. The size is asserted first, since the next lines index the list.
	std::vector<Event> singles = rec.copy(rec.single_calls);
	ASSERT_EQ(singles.size(), 2u);
	EXPECT_TRUE(singles[0].pressed);
	EXPECT_FALSE(singles[1].pressed);
	for (const Event &e : singles)
		EXPECT_EQ(e.thread, std::this_thread::get_id());
	// Of the pair's four events only the presses lead to calls. The first half's press runs
	// on_first, which returns false; the second half's press runs on_second, which returns true;
	// after that neither release runs a function.
	EXPECT_EQ(rec.copy(rec.first_calls), (std::vector<Event>{{first, true, {}}}));
	EXPECT_EQ(rec.copy(rec.second_calls), (std::vector<Event>{{second, true, {}}}));
}

TEST_F(Hotkeys, WithoutARoutingFunctionEventsAreDropped)
{
	// Rerouting is switched on but no routing function is set yet, so the six events have nowhere
	// to go.
	ziz_hotkey_enable_callback_rerouting(true);
	inject_alt1();
	/* Absence can only be shown by waiting; nothing runs meanwhile. */
	std::this_thread::sleep_for(300ms);
	EXPECT_TRUE(rec.copy(rec.single_calls).empty());
	EXPECT_TRUE(rec.copy(rec.second_calls).empty());

	/* Dropped, not kept for a later routing function. */
	ziz_hotkey_set_callback_routing_func(router, &rec);
	// A fresh hotkey on another key marks the point from which events are routed. F5 is pressed
	// and not released, so it accounts for exactly one event.
	ziz_hotkey_id f5 = ziz_hotkey_register_frontend("Test.F5", "F5", on_single, &rec);
	ziz_key_combination_t f5_combo = {0, ZIZ_KEY_F5};
	ziz_hotkey_load_bindings(f5, &f5_combo, 1);
	ziz_hotkey_inject_event(f5_combo, true);
	ASSERT_TRUE(rec.wait([&] { return !rec.routed.empty(); }));
	// Had the earlier Alt+1 events been kept, they would stand in this list too and the exact
	// comparison would fail.
	EXPECT_EQ(rec.copy(rec.routed), (std::vector<Event>{{f5, true, {}}}));
	EXPECT_TRUE(rec.copy(rec.single_calls).empty());
}

TEST_F(Hotkeys, WithoutReroutingTheFunctionRunsOnTheHotkeyThread)
{
	inject_alt1();
	// Waiting for the single hotkey's release is enough for the pair as well: events come as three
	// presses and then three releases, so the second half's press has been handled before it.
	ASSERT_TRUE(rec.wait([&] { return rec.single_calls.size() >= 2; }));
	std::vector<Event> singles = rec.copy(rec.single_calls);
	EXPECT_NE(singles[0].thread, std::this_thread::get_id());
	EXPECT_EQ(rec.copy(rec.second_calls).size(), 1u);
}

TEST_F(Hotkeys, RegisterHandlerThatEnumeratesDoesNotDeadlock)
{
	// Needs no lock of its own: the handlers fill it during the register and unregister calls, and
	// this thread reads it only after joining the thread that makes them.
	struct Seen {
		ziz_hotkey_id registered = ZIZ_INVALID_HOTKEY_ID;
		bool listed = false;
		std::string unregistered_name;
	} seen;
	// Enumerating from inside the signal is the point of the test: it would hang if the engine
	// sent the signal while holding a lock that the enumeration also takes. The id is stored first
	// because the inner callback compares against it.
	auto on_register = [](void *data, calldata_t *cd) {
		auto *s = static_cast<Seen *>(data);
		s->registered = ziz_hotkey_get_id(static_cast<ziz_hotkey_t *>(calldata_ptr(cd, "key")));
		ziz_enum_hotkeys(
			[](void *d, ziz_hotkey_id id, ziz_hotkey_t *) {
				auto *st = static_cast<Seen *>(d);
				// Once true it stays true, so hotkeys listed after the new one do not reset it.
				st->listed = st->listed || id == st->registered;
				return true;
			},
			s);
	};
	// The key must still be readable while this signal is sent. The name is copied into a string,
	// so the later check does not depend on the engine's memory.
	auto on_unregister = [](void *data, calldata_t *cd) {
		auto *key = static_cast<ziz_hotkey_t *>(calldata_ptr(cd, "key"));
		static_cast<Seen *>(data)->unregistered_name = ziz_hotkey_get_name(key);
	};
	signal_handler_t *sh = ziz_get_signal_handler();
	// The handlers hold a pointer to the local `seen`, so they are disconnected at the end of the
	// test, before it goes out of scope.
	signal_handler_connect(sh, "hotkey_register", on_register, &seen);
	signal_handler_connect(sh, "hotkey_unregister", on_unregister, &seen);

	/* Also from another thread while the hotkey thread is busy. */
	std::thread t([&] {
		ziz_hotkey_id id = ziz_hotkey_register_frontend("Test.Late", "Late", nullptr, nullptr);
		EXPECT_EQ(seen.registered, id);
		ziz_hotkey_unregister(id);
	});
	inject_alt1();
	t.join();
	EXPECT_TRUE(seen.listed);
	EXPECT_EQ(seen.unregistered_name, "Test.Late");

	// The handlers are still connected and overwrite `seen` from here on, which is why it was
	// checked above. Two hotkeys may share a name and still get separate ids.
	ziz_hotkey_id ids[2] = {ziz_hotkey_register_frontend("Same", "", nullptr, nullptr),
				ziz_hotkey_register_frontend("Same", "", nullptr, nullptr)};
	EXPECT_NE(ids[0], ids[1]);
	ziz_hotkey_unregister(ids[1]);
	// The highest id is freed first, so an engine that reused it would be caught. If the two ids
	// were 7 and 8, the new one must be at least 9.
	EXPECT_GT(ziz_hotkey_register_frontend("Same", "", nullptr, nullptr), ids[1]) << "ids are never reused";
	signal_handler_disconnect(sh, "hotkey_register", on_register, &seen);
	signal_handler_disconnect(sh, "hotkey_unregister", on_unregister, &seen);
}

TEST_F(Hotkeys, SavedBindingsRoundTripByKeyName)
{
	int changed = 0;
	auto on_changed = [](void *data, calldata_t *) { ++*static_cast<int *>(data); };
	signal_handler_connect(ziz_get_signal_handler(), "hotkey_bindings_changed", on_changed, &changed);

	// One modifier, several modifiers at once, and a mouse button with none.
	ziz_key_combination_t combos[] = {{INTERACT_ALT_KEY, ZIZ_KEY_1},
					  {INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY | INTERACT_COMMAND_KEY, ZIZ_KEY_F5},
					  {0, ZIZ_KEY_MOUSE3}};
	// Loading replaces the Alt+1 binding from SetUp and does not add to it, so three bindings are
	// saved, not four.
	ziz_hotkey_load_bindings(single, combos, 3);
	ziz_data_array_t *saved = ziz_hotkey_save(single);
	ASSERT_NE(saved, nullptr);
	ASSERT_EQ(ziz_data_array_count(saved), 3u);
	ziz_data_t *item = ziz_data_array_item(saved, 0);
	// The key is saved by its name and each modifier as a boolean of its own.
	EXPECT_STREQ(ziz_data_get_string(item, "key"), "ZIZ_KEY_1");
	EXPECT_TRUE(ziz_data_get_bool(item, "alt"));
	EXPECT_FALSE(ziz_data_get_bool(item, "shift"));
	ziz_data_release(item);

	ziz_hotkey_id other = ziz_hotkey_register_frontend("Test.Other", "Other", nullptr, nullptr);
	// Earlier calls may have sent the signal too, so counting restarts here. The load below must
	// then signal once for all three bindings, not once for each.
	changed = 0;
	ziz_hotkey_load(other, saved);
	EXPECT_EQ(changed, 1);
	ziz_data_array_release(saved);

	struct Found {
		ziz_hotkey_id id;
		std::vector<ziz_key_combination_t> combos;
	} found{other, {}};
	// The enumeration covers the bindings of every hotkey. `single` holds the same three
	// combinations, so without the comparison of ids its bindings would be collected as well.
	ziz_enum_hotkey_bindings(
		[](void *data, size_t, ziz_hotkey_binding_t *b) {
			auto *f = static_cast<Found *>(data);
			if (ziz_hotkey_binding_get_hotkey_id(b) == f->id)
				f->combos.push_back(ziz_hotkey_binding_get_key_combination(b));
			return true;
		},
		&found);
	ASSERT_EQ(found.combos.size(), 3u);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(found.combos[i].key, combos[i].key);
		EXPECT_EQ(found.combos[i].modifiers, combos[i].modifiers);
	}

	// Saving a hotkey without bindings still gives an array, an empty one, which has to be
	// released like any other.
	ziz_hotkey_load(other, nullptr); /* no saved data: no binding */
	ziz_data_array_t *empty = ziz_hotkey_save(other);
	EXPECT_EQ(ziz_data_array_count(empty), 0u);
	ziz_data_array_release(empty);
	signal_handler_disconnect(ziz_get_signal_handler(), "hotkey_bindings_changed", on_changed, &changed);
}

// Uses no fixture: this test starts neither the engine nor an X server.
TEST(HotkeyKeys, CodesNamesAndTexts)
{
	// Pins the numbers at both ends of a run: 87 + 3 = 90 for the digits and 435 + 24 = 459 for
	// the mouse buttons. A key slipped in between would shift the upper end.
	EXPECT_EQ(ZIZ_KEY_1, 87);
	EXPECT_EQ(ZIZ_KEY_4, 90);
	EXPECT_EQ(ZIZ_KEY_MOUSE3, 435);
	EXPECT_EQ(ZIZ_KEY_MOUSE27, 459);

	struct {
		int keysym;
		ziz_key_t key;
	} syms[] = {{0x31 /* XK_1 */, ZIZ_KEY_1}, {0x61 /* XK_a */, ZIZ_KEY_A}, {0x41 /* XK_A */, ZIZ_KEY_A},
		    {0xffe5 /* XK_Caps_Lock */, ZIZ_KEY_CAPSLOCK}, {0xffc2 /* XK_F5 */, ZIZ_KEY_F5},
		    {0xffb7 /* XK_KP_7 */, ZIZ_KEY_NUM7}, {0x12345678, ZIZ_KEY_NONE}};
	for (const auto &s : syms) {
		EXPECT_EQ(ziz_key_from_virtual_key(s.keysym), s.key) << s.keysym;
		// The round trip starts from the key, not the keysym: `a` and `A` both give ZIZ_KEY_A, so
		// the way back can yield only one of the two.
		if (s.key != ZIZ_KEY_NONE)
			EXPECT_EQ(ziz_key_from_virtual_key(ziz_key_to_virtual_key(s.key)), s.key);
	}

	struct {
		ziz_key_combination_t combo;
		const char *text;
	} texts[] = {{{INTERACT_ALT_KEY, ZIZ_KEY_1}, "Alt+1"},
		     {{INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY, ZIZ_KEY_F5}, "Ctrl+Shift+F5"},
		     {{INTERACT_COMMAND_KEY, ZIZ_KEY_A}, "Super+A"},
		     {{INTERACT_CONTROL_KEY | INTERACT_ALT_KEY, ZIZ_KEY_NONE}, "Ctrl+Alt"},
		     {{0, ZIZ_KEY_MOUSE3}, "Mouse 3"},
		     {{0, ZIZ_KEY_PAGEUP}, "Page Up"}};
	for (const auto &t : texts) {
		struct dstr str = {};
		ziz_key_combination_to_str(t.combo, &str);
		// A string nothing was written to has a null array, which is compared as an empty text.
		EXPECT_STREQ(str.array ? str.array : "", t.text);
		dstr_free(&str);
	}

	/* Translations replace the engine's texts; "%1" takes the number. */
	struct ziz_hotkeys_translations tr = {};
	tr.page_up = "Bild auf";
	tr.mouse_num = "Maustaste %1";
	ziz_hotkeys_set_translations(&tr);
	struct dstr str = {};
	// Each call appends to the string, so both texts and the bar between them end up in one
	// result.
	ziz_key_to_str(ZIZ_KEY_PAGEUP, &str);
	dstr_cat(&str, "|");
	ziz_key_to_str(ZIZ_KEY_MOUSE3, &str);
	EXPECT_STREQ(str.array, "Bild auf|Maustaste 3");
	dstr_free(&str);
	// The texts set above would otherwise stay in place for tests that run later in the same
	// process, so an all-null set is handed over.
	tr = {};
	ziz_hotkeys_set_translations(&tr);

	for (int k = 0; k < ZIZ_KEY_LAST_VALUE; k++) {
		const char *name = ziz_key_to_name((ziz_key_t)k);
		ziz_key_t back = ziz_key_from_name(name);
		EXPECT_TRUE(back == k || back == ZIZ_KEY_NONE) << k; /* unused codes read as none */
	}
	EXPECT_STREQ(ziz_key_to_name(ZIZ_KEY_1), "ZIZ_KEY_1");
	EXPECT_EQ(ziz_key_from_name("no such key"), ZIZ_KEY_NONE);
}

/* Background presses: a window of this test has the focus while xdotool
 * types on the X server. */
class BackgroundPress : public Hotkeys {
protected:
	void SetUp() override
	{
		Hotkeys::SetUp();
		// An ASSERT that failed in the base SetUp has returned only from there, so without this
		// check the code would go on without a running server or engine.
		if (HasFatalFailure())
			return;
		conn = xcb_connect(nullptr, nullptr);
		ASSERT_FALSE(xcb_connection_has_error(conn));
		xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
		xcb_window_t win = xcb_generate_id(conn);
		xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 200, 200, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
		xcb_map_window(conn, win);
		// The window has to be mapped first, as X refuses the focus to a window that is not
		// viewable.
		xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
		xcb_flush(conn);
		// The reply comes only after the server has handled the requests before it, so the window
		// is in place before xdotool types anything.
		free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
	}
	void TearDown() override
	{
		if (conn)
			xcb_disconnect(conn);
		Hotkeys::TearDown();
	}
	// Blocks until xdotool has ended, so its key strokes and sleeps are over when this returns; 0
	// means it succeeded. The arguments pass through a shell.
	static int xdotool(const std::string &args) { return std::system(("xdotool " + args).c_str()); }

	// A press adds 1 and a release 0, so a press with its release counts as one.
	size_t single_presses()
	{
		size_t n = 0;
		for (const Event &e : rec.copy(rec.single_calls))
			n += e.pressed;
		return n;
	}

	xcb_connection_t *conn = nullptr;
};

TEST_F(BackgroundPress, OnePhysicalPressFiresOnceAndNotAtAllWhenOff)
{
	ziz_hotkey_enable_background_press(true);
	/* A held key (0.3 s), so the poll sees the press however loaded the machine is. */
	ASSERT_EQ(xdotool("keydown alt+1 sleep 0.3 keyup alt+1"), 0);
	// Waits for the press and the release, then a little longer, so that a surplus call would
	// still be recorded before the exact counts are checked.
	ASSERT_TRUE(rec.wait([&] { return rec.single_calls.size() >= 2; }));
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(single_presses(), 1u);
	EXPECT_EQ(rec.copy(rec.single_calls).size(), 2u);

	ziz_hotkey_enable_background_press(false);
	// Gives a poll already under way time to finish before the keys go down again.
	std::this_thread::sleep_for(100ms);
	ASSERT_EQ(xdotool("keydown alt+1 sleep 0.3 keyup alt+1"), 0);
	std::this_thread::sleep_for(500ms);
	// The count runs over the whole test, so it stays at the one press from the first half.
	EXPECT_EQ(single_presses(), 1u);
}

TEST_F(BackgroundPress, APressSeenInjectedAndPolledFiresOnce)
{
	ziz_hotkey_enable_background_press(true);
	// The keys go down and stay down, so the X server reports them as held during the whole
	// injection below.
	ASSERT_EQ(xdotool("keydown alt keydown 1"), 0);
	ASSERT_TRUE(rec.wait([&] { return !rec.single_calls.empty(); }));
	/* The focused program hands the same press over as well. */
	inject_alt1();
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(rec.copy(rec.single_calls).size(), 1u) << "released or pressed again while still held";
	// Only this real release may end the press. In total one press and one release are recorded,
	// although the stroke was both polled and injected.
	ASSERT_EQ(xdotool("keyup 1 keyup alt"), 0);
	ASSERT_TRUE(rec.wait([&] { return rec.single_calls.size() >= 2; }));
	std::this_thread::sleep_for(100ms);
	EXPECT_EQ(single_presses(), 1u);
	EXPECT_EQ(rec.copy(rec.single_calls).size(), 2u);
}

} // namespace
