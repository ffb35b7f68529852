/* The composed canvas: geometry of items in a frame, box transforms,
 * transitions, activity and video reset, checked through the raw tap. */
#include "engine-fixture.hpp"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace {

// Red sits in the lowest byte here but in the highest of the three that rgb() returns, so a RED
// item is expected as 0xFF0000 in a frame.
constexpr uint32_t RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000; /* 0xAABBGGRR */
constexpr uint32_t BLACK = 0xFF000000, WHITE = 0xFFFFFFFF;

/* B, G, R of a pixel as 0xRRGGBB. */
uint32_t rgb(const TestFrame &f, uint32_t x, uint32_t y)
{
	const uint8_t *p = f.at(x, y);
	// The fourth byte is left out, so comparisons with this value say nothing about alpha.
	return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// Gives the upright rectangle that encloses an item on the canvas, turned or not. The item's box
// transform maps the unit square onto the canvas, so the extremes of its four mapped corners are
// the bounds.
void corners(ziz_sceneitem_t *item, float *minx, float *miny, float *maxx, float *maxy)
{
	struct matrix4 m;
	ziz_sceneitem_get_box_transform(item, &m);
	*minx = *miny = 1e9f;
	*maxx = *maxy = -1e9f;
	for (int c = 0; c < 4; c++) {
		struct vec3 p, out;
		// The low bit of c is x and the next bit is y, so 0 to 3 give (0,0), (1,0), (0,1) and
		// (1,1).
		vec3_set(&p, (float)(c & 1), (float)(c >> 1), 0.0f);
		vec3_transform(&out, &p, &m);
		*minx = std::min(*minx, out.x);
		*miny = std::min(*miny, out.y);
		*maxx = std::max(*maxx, out.x);
		*maxy = std::max(*maxy, out.y);
	}
}

using ComposeTest = EngineTest;

TEST_F(ComposeTest, ComposedFrameFollowsGeometry)
{
	ziz_scene_t *scene = ziz_scene_create("compose");
	ziz_source_t *red = make_color("red", RED, 100, 50);
	ziz_source_t *green = make_color("green", GREEN, 60, 40);
	ziz_source_t *blue = make_color("blue", BLUE, 40, 60);

	// Items added later are drawn over earlier ones, so the order of these calls matters where
	// items overlap.
	ziz_sceneitem_t *ri = ziz_scene_add(scene, red);
	ziz_sceneitem_t *gi = ziz_scene_add(scene, green);
	ziz_sceneitem_t *bi = ziz_scene_add(scene, blue);
	ASSERT_TRUE(ri && gi && bi);

	struct vec2 pos;
	vec2_set(&pos, 10, 20);
	ziz_sceneitem_set_pos(ri, &pos);

	/* Centre-aligned at (200, 40), turned a quarter: 40 wide, 60 high. */
	vec2_set(&pos, 200, 40);
	ziz_sceneitem_set_alignment(gi, ZIZ_ALIGN_CENTER);
	ziz_sceneitem_set_pos(gi, &pos);
	// The position is the item's centre, so the turned 60×40 item covers x 180 to 220 and y 10 to
	// 70.
	ziz_sceneitem_set_rot(gi, 90.0f);

	/* 40×60 cropped to 20×60 inside 80×80, scale-inner, centred:
	 * 26.67 × 80 at x 240 + 26.67. */
	struct ziz_sceneitem_crop crop = {10, 0, 10, 0};
	// The scale is 80 / 60 = 1.333, limited by the height. The 20 pixels left of the width become
	// 26.67, and half of the remaining 53.33 goes on each side, so blue spans x 266.67 to 293.33.
	ziz_sceneitem_set_crop(bi, &crop);
	struct vec2 bounds;
	vec2_set(&bounds, 80, 80);
	vec2_set(&pos, 240, 100);
	ziz_sceneitem_set_pos(bi, &pos);
	ziz_sceneitem_set_bounds_type(bi, ZIZ_BOUNDS_SCALE_INNER);
	ziz_sceneitem_set_bounds(bi, &bounds);

	/* Red over green where they would meet: move it to the top, then
	 * back to the bottom; green must win the overlap. */
	struct vec2 overlap;
	vec2_set(&overlap, 150, 20);
	ziz_source_t *red2 = make_color("red2", RED, 60, 20);
	ziz_sceneitem_t *r2 = ziz_scene_add(scene, red2);
	ziz_sceneitem_set_pos(r2, &overlap);
	// red2 covers x 150 to 210 and y 20 to 40, and green starts at x 180. The sample at (170, 25)
	// must therefore be red and the one at (185, 25) green.
	ziz_sceneitem_set_order(r2, ZIZ_ORDER_MOVE_BOTTOM);

	// White differs from all the items, so a sample can tell bare canvas from a misplaced item.
	ziz_set_clear_color(255, 255, 255, 1.0);
	ziz_source_t *fade = show_on_program(scene);

	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(3));
	TestFrame f = tap.last();
	tap.disconnect();
	ASSERT_EQ(f.cx, 320u);
	ASSERT_EQ(f.cy, 180u);

	// Samples lie close to the edges on both sides. Red, 100×50 at (10, 20), ends with pixel (109,
	// 69), so that one is red and (111, 40) is not.
	struct sample {
		uint32_t x, y, expect;
		const char *what;
	} samples[] = {
		{10, 20, 0xFF0000, "red top-left"},
		{109, 69, 0xFF0000, "red bottom-right"},
		{111, 40, 0xFFFFFF, "right of red: clear colour"},
		{60, 15, 0xFFFFFF, "above red"},
		{200, 40, 0x00FF00, "green centre"},
		{181, 11, 0x00FF00, "green turned top-left"},
		{218, 68, 0x00FF00, "green turned bottom-right"},
		{200, 8, 0xFFFFFF, "above turned green"},
		{225, 40, 0xFFFFFF, "right of turned green"},
		{170, 25, 0xFF0000, "bottom red outside green"},
		{185, 25, 0x00FF00, "green above the bottom red"},
		{280, 140, 0x0000FF, "blue centre"},
		{268, 101, 0x0000FF, "blue left edge"},
		{265, 140, 0xFFFFFF, "left of blue inside bounds"},
		{295, 140, 0xFFFFFF, "right of blue inside bounds"},
		{5, 170, 0xFFFFFF, "empty corner"},
	};
	for (const sample &s : samples)
		EXPECT_EQ(rgb(f, s.x, s.y), s.expect) << s.what << " at " << s.x << "," << s.y;

	// The output channel is emptied first, so the program no longer shows these sources when the
	// test gives up its references.
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(red);
	ziz_source_release(red2);
	ziz_source_release(green);
	ziz_source_release(blue);
	ziz_scene_release(scene);
}

TEST_F(ComposeTest, BoxTransformMatchesFrameAndRotationKeepsTopLeft)
{
	ziz_scene_t *scene = ziz_scene_create("box");
	ziz_source_t *src = make_color("c", GREEN, 80, 40);
	ziz_sceneitem_t *item = ziz_scene_add(scene, src);

	struct ziz_transform_info info {};
	vec2_set(&info.pos, 160, 90);
	info.rot = 30.0f;
	vec2_set(&info.scale, 1, 1);
	info.alignment = ZIZ_ALIGN_CENTER;
	info.bounds_type = ZIZ_BOUNDS_STRETCH;
	info.bounds_alignment = ZIZ_ALIGN_CENTER;
	vec2_set(&info.bounds, 100, 50);
	ziz_sceneitem_set_info(item, &info);
	// The crop leaves 60×30 of the 80×40 source, which is then stretched to the bounds. The box
	// scale below must therefore be 100×50, whatever the source and crop sizes.
	struct ziz_sceneitem_crop crop = {10, 5, 10, 5};
	ziz_sceneitem_set_crop(item, &crop);

	struct matrix4 m;
	ziz_sceneitem_get_box_transform(item, &m);
	struct vec2 box;
	ziz_sceneitem_get_box_scale(item, &box);
	EXPECT_FLOAT_EQ(box.x, 100.0f);
	EXPECT_FLOAT_EQ(box.y, 50.0f);
	/* The translation row is the image of the box's upper-left corner. */
	struct vec3 zero, ul;
	vec3_zero(&zero);
	vec3_transform(&ul, &zero, &m);
	// Transforming the zero vector leaves only the translation part of the matrix.
	EXPECT_NEAR(ul.x, m.t.x, 1e-4);
	EXPECT_NEAR(ul.y, m.t.y, 1e-4);

	ziz_set_clear_color(0, 0, 0, 1.0);
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(3));
	TestFrame f = tap.last();
	tap.disconnect();

	/* Points inside the box (by the unit square) are green, points just
	 * outside are not. */
	struct probe {
		float u, v;
		bool inside;
	} probes[] = {{0.5f, 0.5f, true}, {0.1f, 0.1f, true},  {0.9f, 0.9f, true},  {0.9f, 0.1f, true},
		      {0.1f, 0.9f, true}, {-0.1f, 0.5f, false}, {1.1f, 0.5f, false}, {0.5f, -0.15f, false},
		      {0.5f, 1.15f, false}};
	// The probes keep at least 5 pixels away from the edges: 0.1 of the height is 5 and 0.15 of it
	// is 7.5. Rounding to whole pixels and blended edges therefore cannot change an answer.
	for (const probe &p : probes) {
		struct vec3 in, out;
		vec3_set(&in, p.u, p.v, 0);
		vec3_transform(&out, &in, &m);
		// No probe is more than 60 pixels from the centre along the width or 32.5 along the
		// height, so around (160, 90) the coordinates stay on the canvas and the casts to unsigned
		// are never given a negative value.
		uint32_t c = rgb(f, (uint32_t)lroundf(out.x), (uint32_t)lroundf(out.y));
		EXPECT_EQ(c == 0x00FF00, p.inside) << "unit point " << p.u << "," << p.v;
	}

	/* A quarter turn that keeps the axis-aligned top-left corner. */
	float x0, y0, x1, y1;
	corners(item, &x0, &y0, &x1, &y1);
	ziz_sceneitem_set_rot(item, ziz_sceneitem_get_rot(item) + 90.0f);
	// Brings the transform up to date, so that corners measures the box with its new angle.
	ziz_sceneitem_force_update_transform(item);
	float nx0, ny0, nx1, ny1;
	corners(item, &nx0, &ny0, &nx1, &ny1);
	struct vec2 pos;
	ziz_sceneitem_get_pos(item, &pos);
	// The turn is about the centre, so the enclosing rectangle changes shape. At 30 degrees it
	// reaches 55.8 left and 46.65 up from the centre; at 120 degrees these swap. The left edge
	// goes from 104.2 to 113.35 and the top from 43.35 to 34.2, so the position moves by about
	// -9.15 and +9.15.
	pos.x += x0 - nx0;
	pos.y += y0 - ny0;
	ziz_sceneitem_set_pos(item, &pos);
	ziz_sceneitem_force_update_transform(item);
	corners(item, &nx0, &ny0, &nx1, &ny1);
	EXPECT_NEAR(nx0, x0, 0.01);
	EXPECT_NEAR(ny0, y0, 0.01);

	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(src);
	ziz_scene_release(scene);
}

/* ---- Transitions ---- */

struct StopLog {
	// Guards events, which the signal handlers append to while the test may be reading it.
	// start_ns is atomic because it is read without this lock.
	std::mutex m;
	std::vector<std::string> events;
	std::atomic<uint64_t> start_ns{0};
};

void on_event(void *param, const char *name)
{
	auto *log = static_cast<StopLog *>(param);
	std::lock_guard<std::mutex> lock(log->m);
	log->events.emplace_back(name);
}

void on_video_stop(void *param, calldata_t *)
{
	on_event(param, "transition_video_stop");
}

void on_stop(void *param, calldata_t *)
{
	on_event(param, "transition_stop");
}

void on_start(void *param, calldata_t *)
{
	// This frame time is the zero point from which the fade test works out the mix expected in
	// each frame. It is stored before the event is logged.
	static_cast<StopLog *>(param)->start_ns = ziz_get_video_frame_time();
	on_event(param, "transition_start");
}

// Makes a scene whose single source fills the 320×180 canvas, so any pixel shows the scene's
// colour. The caller must release both the returned scene and the source handed back through src.
ziz_scene_t *filled_scene(const char *name, uint32_t abgr, ziz_source_t **src)
{
	ziz_scene_t *scene = ziz_scene_create(name);
	*src = make_color(name, abgr, 320, 180);
	ziz_scene_add(scene, *src);
	return scene;
}

/* A render thread that falls behind counts lagged frames; skipped frames
 * are the ones a receiver could not take, and a tap takes every frame. */
TEST_F(ComposeTest, LateFramesAreLaggedNotSkipped)
{
	// Static, because the callbacks below are lambdas turned into plain function pointers and so
	// cannot capture a local variable.
	static std::atomic<int> slow_frames{0};
	struct ziz_source_info info = {};
	info.id = "test_slow_render";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return "slow"; };
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return &slow_frames; };
	info.destroy = [](void *) {};
	info.get_width = [](void *) -> uint32_t { return 4; };
	info.get_height = [](void *) -> uint32_t { return 4; };
	/* Three frame intervals at 30 fps each. */
	info.video_render = [](void *, gs_effect_t *) {
		if (slow_frames > 0) {
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			// Counted down after the sleep, so a value of 0 tells the waiting test that the last
			// slow render is over.
			slow_frames--;
		}
	};
	ziz_register_source(&info);

	ziz_scene_t *scene = ziz_scene_create("slow");
	ziz_source_t *slow = ziz_source_create("test_slow_render", "slow", nullptr, nullptr);
	ziz_scene_add(scene, slow);
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(2));
	// The counter runs on from earlier frames, so only its growth is compared.
	uint32_t lagged_before = ziz_get_lagged_frames();
	slow_frames = 3;
	ASSERT_TRUE(wait_until([] { return slow_frames == 0; }));
	// Further frames have to arrive before the counters are read, which gives the render loop time
	// to account for the last delay.
	ASSERT_TRUE(tap.wait_frames(2));

	// A frame lasts 33.3 ms, so each 100 ms sleep overruns by about two intervals, some six in
	// all. Asking for three leaves room for differences in timing.
	EXPECT_GE(ziz_get_lagged_frames() - lagged_before, 3u);
	EXPECT_EQ(video_output_get_skipped_frames(ziz_get_video()), 0u) << "lag counted as skipped frames";

	tap.disconnect();
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(slow);
	ziz_scene_release(scene);
}

/* What an opaque item covering the whole canvas hides is not drawn at all;
 * anything that lets it show through (alpha, an offset, a turn, a crop)
 * draws it again. */
TEST_F(ComposeTest, WhatAnOpaqueFullCanvasItemHidesIsNotDrawn)
{
	// The render callback counts here. It is static so that a lambda without captures can reach
	// it.
	static std::atomic<int> renders{0};
	struct ziz_source_info info = {};
	info.id = "test_counted_render";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return "counted"; };
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return &renders; };
	info.destroy = [](void *) {};
	info.get_width = [](void *) -> uint32_t { return 100; };
	info.get_height = [](void *) -> uint32_t { return 100; };
	info.video_render = [](void *, gs_effect_t *) { renders++; };
	ziz_register_source(&info);

	ziz_scene_t *scene = ziz_scene_create("covered");
	ziz_source_t *below = ziz_source_create("test_counted_render", "below", nullptr, nullptr);
	ziz_source_t *cover = make_color("cover", GREEN, 320, 180);
	ziz_scene_add(scene, below);
	ziz_sceneitem_t *top = ziz_scene_add(scene, cover);
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());

	// Returns how often the lower source was drawn while three frames arrived. The two frames
	// waited for first let renders made with the previous case's settings pass, since the hidden
	// case demands a count of exactly 0.
	auto drawn_in_frames = [&] {
		EXPECT_TRUE(tap.wait_frames(2));
		int before = renders;
		EXPECT_TRUE(tap.wait_frames(3));
		return renders - before;
	};
	struct vec2 origin, moved;
	vec2_set(&origin, 0, 0);
	vec2_set(&moved, 10, 0);
	// cut takes one pixel off the width, so the cover is 319 wide and leaves a column of the
	// canvas open.
	struct ziz_sceneitem_crop none = {0, 0, 0, 0}, cut = {0, 0, 1, 0};
	// Each case after the first changes just one setting of the fully covering item, so a failure
	// points to the condition that was missed.
	const struct {
		const char *what;
		uint32_t abgr;
		const struct vec2 *pos;
		float rot;
		const struct ziz_sceneitem_crop *crop;
		bool hidden;
	} cases[] = {
		{"opaque, whole canvas", GREEN, &origin, 0, &none, true},
		{"translucent", 0x8000FF00, &origin, 0, &none, false},
		{"moved aside", GREEN, &moved, 0, &none, false},
		{"turned", GREEN, &origin, 1.0f, &none, false},
		{"cropped", GREEN, &origin, 0, &cut, false},
	};
	// Every pass sets colour, size, position, rotation and crop again, so nothing carries over
	// from the case before.
	for (const auto &c : cases) {
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_int(s, "color", c.abgr);
		ziz_data_set_int(s, "width", 320);
		ziz_data_set_int(s, "height", 180);
		ziz_source_update(cover, s);
		ziz_data_release(s);
		ziz_sceneitem_set_pos(top, c.pos);
		ziz_sceneitem_set_rot(top, c.rot);
		ziz_sceneitem_set_crop(top, c.crop);
		int drawn = drawn_in_frames();
		if (c.hidden) {
			EXPECT_EQ(drawn, 0) << c.what;
			// The green centre shows that the cover itself was still drawn; a count of 0 alone
			// would also fit a program that draws nothing.
			EXPECT_EQ(rgb(tap.last(), 160, 90), 0x00FF00u) << c.what;
		} else {
			// Only "some" is asked for, because the counter is not read in step with the frames.
			EXPECT_GT(drawn, 0) << c.what;
		}
	}

	tap.disconnect();
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(below);
	ziz_source_release(cover);
	ziz_scene_release(scene);
}

using TransitionTest = EngineTest;

TEST_F(TransitionTest, FadeMixesAndStopsOnceInOrder)
{
	ziz_source_t *black_src, *white_src;
	ziz_scene_t *black = filled_scene("black", BLACK, &black_src);
	ziz_scene_t *white = filled_scene("white", WHITE, &white_src);
	ziz_source_t *fade = show_on_program(black);
	EXPECT_FALSE(ziz_transition_fixed(fade));
	// A transition that has not been started reports 1, the same value as a finished one.
	EXPECT_FLOAT_EQ(ziz_transition_get_time(fade), 1.0f);

	StopLog log;
	signal_handler_t *sh = ziz_source_get_signal_handler(fade);
	signal_handler_connect(sh, "transition_start", on_start, &log);
	signal_handler_connect(sh, "transition_video_stop", on_video_stop, &log);
	signal_handler_connect(sh, "transition_stop", on_stop, &log);

	/* No destination: refused without any signal. */
	EXPECT_FALSE(ziz_transition_start(fade, ZIZ_TRANSITION_MODE_AUTO, 300, nullptr));

	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(2));
	// From here on all frames are kept, because the whole course of the fade is checked and not
	// only its last picture.
	tap.keep_all(true);
	const uint32_t duration_ms = 600;
	ASSERT_TRUE(ziz_transition_start(fade, ZIZ_TRANSITION_MODE_AUTO, duration_ms, ziz_scene_get_source(white)));
	ASSERT_TRUE(wait_until([&] { return ziz_transition_get_time(fade) >= 1.0f; }));
	ASSERT_TRUE(tap.wait_frames(2));
	std::vector<TestFrame> frames = tap.all();
	tap.disconnect();

	uint64_t start = log.start_ns;
	ASSERT_NE(start, 0u);
	bool saw_middle = false;
	for (const TestFrame &f : frames) {
		// Frames from before the start signal are not part of the ramp.
		if (f.timestamp < start)
			continue;
		// Timestamps are in nanoseconds, so 600 ms is 6e8. A frame 300 ms after the start has t =
		// 0.5 and should be near 127.5; later than 600 ms, t is held at 1.
		double t = std::min(1.0, (double)(f.timestamp - start) / (duration_ms * 1e6));
		// Any colour channel would do, since a mix of black and white is grey.
		int grey = f.at(160, 90)[1];
		EXPECT_NEAR(grey, 255.0 * t, 8.0) << "t=" << t;
		// The window is 120 ms wide, several frames at 30 fps. saw_middle makes the test fail if
		// the fade jumped from one end to the other, which the loop alone would not notice if no
		// frame fell in between.
		if (t > 0.4 && t < 0.6) {
			saw_middle = true;
			EXPECT_NEAR(grey, 128, 8 + 255 * 0.1);
		}
	}
	EXPECT_TRUE(saw_middle);
	EXPECT_EQ(frames.back().at(160, 90)[1], 255);

	// The picture may be complete before the last signal has been delivered, so the third event is
	// waited for.
	ASSERT_TRUE(wait_until([&] {
		std::lock_guard<std::mutex> lock(log.m);
		return log.events.size() >= 3;
	}));
	{
		std::lock_guard<std::mutex> lock(log.m);
		std::vector<std::string> expect = {"transition_start", "transition_video_stop", "transition_stop"};
		// Comparing the whole list also shows that no signal came twice and that the refused start
		// logged nothing.
		EXPECT_EQ(log.events, expect);
	}
	EXPECT_FLOAT_EQ(ziz_transition_get_time(fade), 1.0f);

	// The handlers hold a pointer to log, a local variable, so they are disconnected before the
	// function ends.
	signal_handler_disconnect(sh, "transition_start", on_start, &log);
	signal_handler_disconnect(sh, "transition_video_stop", on_video_stop, &log);
	signal_handler_disconnect(sh, "transition_stop", on_stop, &log);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(black_src);
	ziz_source_release(white_src);
	ziz_scene_release(black);
	ziz_scene_release(white);
}

TEST_F(TransitionTest, SwapKeepsPictureAndCutIsFixed)
{
	ziz_source_t *white_src;
	ziz_scene_t *white = filled_scene("white", WHITE, &white_src);
	ziz_source_t *fade = show_on_program(white);
	ziz_source_t *cut = ziz_source_create_private("cut_transition", "Cut", nullptr);
	ASSERT_NE(cut, nullptr);
	EXPECT_TRUE(ziz_transition_fixed(cut));
	EXPECT_FALSE(ziz_is_source_configurable("fade_transition"));
	EXPECT_FALSE(ziz_is_source_configurable("cut_transition"));

	std::atomic<int> deactivations{0};
	// Kept in a variable because disconnecting needs the same function and parameter as
	// connecting.
	auto count = [](void *p, calldata_t *) { ++*static_cast<std::atomic<int> *>(p); };
	signal_handler_connect(ziz_source_get_signal_handler(white_src), "deactivate", count, &deactivations);

	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(2));
	// The output channel is switched between begin and end, so the scene passes from one
	// transition to the other without ever leaving the program. A gap would show up as a
	// "deactivate" signal on the white source, hence the count of 0 below.
	ziz_transition_swap_begin(cut, fade);
	ziz_set_output_source(0, cut);
	ziz_transition_swap_end(cut, fade);
	ASSERT_TRUE(tap.wait_frames(3));
	TestFrame f = tap.last();
	tap.disconnect();
	EXPECT_EQ(rgb(f, 160, 90), 0xFFFFFFu);
	EXPECT_EQ(deactivations.load(), 0);
	// This call hands over a reference that has to be released, unlike ziz_scene_get_source, whose
	// result is only compared.
	ziz_source_t *a = ziz_transition_get_source(cut, ZIZ_TRANSITION_SOURCE_A);
	EXPECT_EQ(a, ziz_scene_get_source(white));
	ziz_source_release(a);

	signal_handler_disconnect(ziz_source_get_signal_handler(white_src), "deactivate", count, &deactivations);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(cut);
	ziz_source_release(fade);
	ziz_source_release(white_src);
	ziz_scene_release(white);
}

/* ---- Activity ---- */

struct ActivityProbe {
	// The source type's callbacks raise these counters while the test thread polls them, so they
	// are atomic. render_id is a plain value and is written and read under m.
	std::atomic<int> activate{0}, deactivate{0}, show{0}, hide{0}, ticks{0};
	std::atomic<bool> signal_on_render{false};
	std::thread::id render_id;
	std::mutex m;
};

// What the create callback hands to each new source as its data. It has to point to a live probe
// before a source is created, and that probe must outlast the source.
ActivityProbe *probe = nullptr;

// Describes a 10×10 source that draws nothing and only counts the calls it gets. Its destroy
// callback is empty because the probe belongs to the test.
ziz_source_info probe_type()
{
	ziz_source_info info{};
	info.id = "test_activity";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return "Activity probe"; };
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return probe; };
	info.destroy = [](void *) {};
	info.get_width = [](void *) -> uint32_t { return 10; };
	info.get_height = [](void *) -> uint32_t { return 10; };
	info.activate = [](void *d) { static_cast<ActivityProbe *>(d)->activate++; };
	info.deactivate = [](void *d) { static_cast<ActivityProbe *>(d)->deactivate++; };
	info.show = [](void *d) { static_cast<ActivityProbe *>(d)->show++; };
	info.hide = [](void *d) { static_cast<ActivityProbe *>(d)->hide++; };
	info.video_tick = [](void *d, float) {
		auto *p = static_cast<ActivityProbe *>(d);
		std::lock_guard<std::mutex> lock(p->m);
		// Ticks come from the render thread, so this records its id for comparison with the thread
		// that delivers the activation signal.
		p->render_id = std::this_thread::get_id();
		p->ticks++;
	};
	return info;
}

using ActivityTest = EngineTest;

TEST_F(ActivityTest, ProgramTreeActivatesAndHiddenItemDeactivates)
{
	ActivityProbe p;
	probe = &p;
	ziz_source_info info = probe_type();
	ziz_register_source(&info);

	ziz_source_t *src = ziz_source_create("test_activity", "probe", nullptr, nullptr);
	ziz_scene_t *scene = ziz_scene_create("act");
	ziz_sceneitem_t *item = ziz_scene_add(scene, src);

	struct ctx {
		ziz_source_t *src;
		ActivityProbe *p;
		std::atomic<int> global_activate{0};
		std::thread::id thread;
	} c{src, &p, {0}, {}};
	auto on_activate = [](void *param, calldata_t *cd) {
		auto *c = static_cast<ctx *>(param);
		// The signal is global and reports other sources too, so the one under test has to be
		// picked out.
		if (calldata_ptr(cd, "source") == c->src) {
			// Stored before the atomic counter is raised, so a test that has seen the count reach
			// 1 can read the thread id.
			c->thread = std::this_thread::get_id();
			c->global_activate++;
		}
	};
	signal_handler_connect(ziz_get_signal_handler(), "source_activate", on_activate, &c);

	ziz_source_t *fade = show_on_program(scene);
	/* The flag, the type's call and the signal come one after the other
	 * on the render thread: a loaded machine can show the test the first
	 * before the others. */
	ASSERT_TRUE(wait_until(
		[&] { return ziz_source_active(src) && p.activate.load() >= 1 && c.global_activate.load() >= 1; }));
	EXPECT_EQ(c.global_activate.load(), 1);
	EXPECT_EQ(p.activate.load(), 1);
	EXPECT_NE(c.thread, std::this_thread::get_id());
	{
		std::lock_guard<std::mutex> lock(p.m);
		EXPECT_EQ(c.thread, p.render_id) << "activation comes on the render thread";
	}

	ziz_sceneitem_set_visible(item, false);
	/* Deactivation and hiding come in one tick, one after the other. */
	ASSERT_TRUE(wait_until(
		[&] { return !ziz_source_active(src) && !ziz_source_showing(src) && p.deactivate.load() >= 1; }));
	// Exactly one call: hiding the item must not deactivate the source twice.
	EXPECT_EQ(p.deactivate.load(), 1);

	/* Shown elsewhere (a projector): it ticks, but is not active. */
	ziz_source_inc_showing(src);
	int ticks = p.ticks;
	// At least three more ticks must come, which shows that being shown is enough to keep the
	// source running.
	ASSERT_TRUE(wait_until([&] { return p.ticks > ticks + 2; }));
	EXPECT_TRUE(ziz_source_showing(src));
	EXPECT_FALSE(ziz_source_active(src));
	EXPECT_EQ(p.activate.load(), 1);
	// Balances the ziz_source_inc_showing call; with the item hidden, nothing else shows the
	// source.
	ziz_source_dec_showing(src);
	ASSERT_TRUE(wait_until([&] { return !ziz_source_showing(src); }));

	signal_handler_disconnect(ziz_get_signal_handler(), "source_activate", on_activate, &c);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(src);
	ziz_scene_release(scene);
	// Shutting down while p still exists means that no callback can reach a probe that has gone
	// out of scope.
	ziz_shutdown();
	probe = nullptr;
}

/* ---- Video reset ---- */

using ResetTest = EngineTest;

TEST_F(ResetTest, RefusesBadValuesAndWhileInUse)
{
	// Each row breaks a single field of an otherwise valid setup, so the refusal can only come
	// from that field.
	struct bad {
		uint32_t bw, bh, ow, oh, num, den;
		const char *what;
	} cases[] = {
		{0, 180, 320, 180, 30, 1, "zero base width"},  {320, 0, 320, 180, 30, 1, "zero base height"},
		{320, 180, 0, 180, 30, 1, "zero output width"}, {320, 180, 321, 180, 30, 1, "odd output width"},
		{320, 180, 320, 181, 30, 1, "odd output height"}, {320, 180, 320, 180, 0, 1, "zero rate numerator"},
		{320, 180, 320, 180, 30, 0, "zero rate denominator"},
	};
	for (const bad &b : cases) {
		ziz_video_info ovi = make_video_info(b.bw, b.bh);
		ovi.output_width = b.ow;
		ovi.output_height = b.oh;
		ovi.fps_num = b.num;
		ovi.fps_den = b.den;
		EXPECT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_INVALID_PARAM) << b.what;
	}
	EXPECT_EQ(ziz_reset_video(nullptr), ZIZ_VIDEO_INVALID_PARAM);

	ziz_video_info cur;
	ASSERT_TRUE(ziz_get_video_info(&cur));
	// The refused resets must have left the settings in force untouched.
	EXPECT_EQ(cur.base_width, 320u);

	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	// A connected receiver is what makes the video active, and the reset below is refused for as
	// long as it stays.
	EXPECT_TRUE(ziz_video_active());
	ziz_video_info bigger = make_video_info(640, 360);
	EXPECT_EQ(ziz_reset_video(&bigger), ZIZ_VIDEO_CURRENTLY_ACTIVE);
	ASSERT_TRUE(tap.wait_frames(3));
	EXPECT_EQ(tap.last().cx, 320u) << "the old canvas keeps rendering";
	tap.disconnect();
	EXPECT_FALSE(ziz_video_active());

	// The very same settings are accepted once the tap has gone, so the earlier refusal was due to
	// use and not to the values.
	ASSERT_EQ(ziz_reset_video(&bigger), ZIZ_VIDEO_SUCCESS);
	ASSERT_TRUE(ziz_get_video_info(&cur));
	EXPECT_EQ(cur.base_width, 640u);
	EXPECT_EQ(video_output_get_format(ziz_get_video()), VIDEO_FORMAT_NV12);
	// The tap is connected anew after the reset, and its frames must now have the new size.
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(2));
	TestFrame f = tap.last();
	tap.disconnect();
	EXPECT_EQ(f.cx, 640u);
	EXPECT_EQ(f.cy, 360u);
	EXPECT_GT(ziz_get_total_frames(), 0u);
}

class BeforeResetTest : public EngineTest {
protected:
	// Skips the reset the fixture otherwise makes at the start, so the test sees the engine before
	// any video is set up.
	bool reset_at_start() const override { return false; }
};

TEST_F(BeforeResetTest, NoVideoInfoBeforeFirstReset)
{
	ziz_video_info ovi;
	EXPECT_FALSE(ziz_get_video_info(&ovi));
	EXPECT_EQ(ziz_get_video(), nullptr);
	// The callback can be empty because, without a video output, registering it has to fail.
	EXPECT_FALSE(ziz_add_raw_video([](void *, struct video_data *) {}, nullptr));

}

} // namespace
