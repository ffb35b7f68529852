/* "display_capture" and "monitor_capture" on a private X server: the
 * composed program frame against the screen's own pixels. */
#include "capture-fixture.hpp"
#include "../../common/probe-encoder.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>

namespace {

using ScreenCapture = CaptureTest;

TEST_F(ScreenCapture, DisplayMatchesTheScreen)
{
	xcb_window_t win = make_window(300, 200, 640, 360, 0xC8285A, "colour");
	ziz_source_t *src = add_source("display_capture", R"({"display": 0, "show_cursor": false})");
	ASSERT_NE(src, nullptr);
	EXPECT_EQ(ziz_source_get_width(src), 1920u);
	EXPECT_EQ(ziz_source_get_height(src), 1080u);

	TestFrame f = settled_frame();
	ASSERT_EQ(f.cx, 1920u);
	EXPECT_EQ(frame_rgb(f, 620, 380), 0xC8285Au);
	std::string first;
	EXPECT_EQ(mismatches(f, 0, 0, 0, 0, 1920, 1080, &first), 0u) << first;

	/* The picture follows the screen. */
	const uint32_t new_x[] = {900};
	xcb_configure_window(conn_, win, XCB_CONFIG_WINDOW_X, new_x);
	xcb_aux_sync();
	f = settled_frame();
	EXPECT_EQ(frame_rgb(f, 1200, 380), 0xC8285Au);
	EXPECT_EQ(mismatches(f, 0, 0, 0, 0, 1920, 1080, &first), 0u) << first;
}

/* A full-screen capture is read where it was grabbed: the canvas's readers
 * get the screen's own bytes at alpha 255, as a composited copy of the
 * grab has them, and an encoder that takes the grab itself gets exactly
 * what converting the composed canvas gives. */
TEST_F(ScreenCapture, AFullScreenGrabReachesEveryReaderAsTheScreenItself)
{
	make_window(300, 200, 640, 360, 0xC8285A, "colour");
	make_window(1000, 500, 33, 17, 0x0A0B0C, "dark");
	ziz_source_t *src = add_source("display_capture", R"({"display": 0, "show_cursor": false})");
	ASSERT_NE(src, nullptr);
	TestFrame f = settled_frame();
	PictureTaker taker;
	ASSERT_TRUE(taker.connect());
	ASSERT_TRUE(taker.wait_frames(3));
	taker.disconnect();
	EXPECT_EQ(taker.pictures, taker.frames) << "the canvas is the grab: readers may take it";

	std::vector<uint32_t> screen = screen_rect(0, 0, 1920, 1080);
	ASSERT_EQ(screen.size(), 1920u * 1080u);
	size_t wrong = 0;
	for (uint32_t y = 0; y < 1080; y++)
		for (uint32_t x = 0; x < 1920; x++) {
			const uint32_t rgb = screen[(size_t)y * 1920 + x];
			const uint8_t *p = f.at(x, y);
			wrong += p[0] != (rgb & 0xFF) || p[1] != ((rgb >> 8) & 0xFF) || p[2] != (rgb >> 16) || p[3] != 255;
		}
	EXPECT_EQ(wrong, 0u) << "pixels that are not the screen's at alpha 255";

	std::mutex m;
	std::atomic<int> frames{0};
	std::vector<uint8_t> last;
	probe_encoder::frame_fn keep_planes = [&](const struct encoder_frame *frame) {
		std::vector<uint8_t> p = probe_encoder::planes_420(frame, 1920, 1080, false);
		std::lock_guard<std::mutex> lock(m);
		last = std::move(p);
		frames++;
	};
	probe_encoder::register_type("test_plane_probe");
	ziz_encoder_t *e = probe_encoder::create("test_plane_probe", &keep_planes, VIDEO_FORMAT_I420);
	ASSERT_TRUE(ziz_encoder_connect_packets(e, probe_encoder::ignore_packet, nullptr, nullptr));
	auto planes_after = [&](int n) {
		const int from = frames + n;
		EXPECT_TRUE(wait_until([&] { return frames >= from; }, 10000));
		std::lock_guard<std::mutex> lock(m);
		return last;
	};
	const std::vector<uint8_t> from_grab = planes_after(3);
	/* A dot nobody sees over it: the encoder converts the canvas. */
	ziz_source_t *veil = make_color("veil", 0x00FFFFFF, 1, 1);
	keep(veil);
	const std::vector<uint8_t> from_canvas = planes_after(4);
	EXPECT_FALSE(from_grab.empty());
	EXPECT_TRUE(from_grab == from_canvas) << "the grab converts unlike the canvas";
	ziz_encoder_disconnect_packets(e, probe_encoder::ignore_packet, nullptr, nullptr);
	ziz_encoder_release(e);
}

TEST_F(ScreenCapture, CursorShowsOnlyWhenAsked)
{
	xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, 800, 600);
	xcb_aux_sync();
	struct Case {
		const char *settings;
		bool cursor;
	} cases[] = {
		{R"({"display": 0, "show_cursor": false})", false},
		{R"({"display": 0, "show_cursor": true})", true},
	};
	ziz_source_t *src = add_source("display_capture", cases[0].settings);
	ASSERT_NE(src, nullptr);
	for (const Case &c : cases) {
		change(src, c.settings);
		TestFrame f = settled_frame();
		std::string first;
		/* The server's own image holds no cursor; ours does around the
		 * pointer when asked, and nowhere else. */
		size_t near = mismatches(f, 768, 568, 768, 568, 64, 64, &first);
		EXPECT_EQ(near > 0, c.cursor) << c.settings << " " << near;
		EXPECT_EQ(mismatches(f, 0, 0, 0, 0, 1920, 500, &first), 0u) << c.settings << " " << first;
	}
}

TEST_F(ScreenCapture, RegionIsTheRectangleLeftByTheCrop)
{
	make_window(500, 300, 200, 200, 0x33AA33, "inside the region");
	ziz_source_t *src = add_source(
		"monitor_capture",
		R"({"monitor": 0, "crop_apply": true, "left": 104, "top": 129, "right": 1225, "bottom": 385,
		    "compatibility": true, "show_cursor": false})");
	ASSERT_NE(src, nullptr);
	EXPECT_EQ(ziz_source_get_width(src), 591u);
	EXPECT_EQ(ziz_source_get_height(src), 566u);

	TestFrame f = settled_frame();
	std::string first;
	EXPECT_EQ(mismatches(f, 0, 0, 104, 129, 591, 566, &first), 0u) << first;
	/* The background names its own position: the first pixel is (104, 129). */
	uint32_t x, y;
	pattern_pos(frame_rgb(f, 0, 0), &x, &y);
	EXPECT_EQ(x, 104u);
	EXPECT_EQ(y, 129u);
	EXPECT_EQ(frame_rgb(f, 591, 10), kClear);
	EXPECT_EQ(frame_rgb(f, 10, 566), kClear);
	EXPECT_EQ(frame_rgb(f, 500, 300), 0x33AA33u);
}

TEST_F(ScreenCapture, CropEdgeCases)
{
	struct Case {
		const char *settings;
		uint32_t cx, cy;
		int16_t sx, sy; /* where the picture starts on the screen */
	} cases[] = {
		/* Without "crop_apply" the crop keys are kept but not used. */
		{R"({"crop_apply": false, "left": 104, "top": 129, "right": 1225, "bottom": 385})", 1920, 1080, 0, 0},
		{R"({"crop_apply": true, "left": 0, "top": 0, "right": 0, "bottom": 0})", 1920, 1080, 0, 0},
		{R"({"crop_apply": true, "left": 1900, "top": 0, "right": 0, "bottom": 1070})", 20, 10, 1900, 0},
		/* Nothing left, or beyond the screen: an empty source. */
		{R"({"crop_apply": true, "left": 1000, "top": 0, "right": 920, "bottom": 0})", 0, 0, 0, 0},
		{R"({"crop_apply": true, "left": 0, "top": 5000, "right": 0, "bottom": 0})", 0, 0, 0, 0},
		/* Negative cuts count as none. */
		{R"({"crop_apply": true, "left": -50, "top": -1, "right": 1820, "bottom": 980})", 100, 100, 0, 0},
	};
	ziz_source_t *src = add_source("monitor_capture", R"({"show_cursor": false})");
	ASSERT_NE(src, nullptr);
	for (const Case &c : cases) {
		change(src, c.settings);
		TestFrame f = settled_frame();
		EXPECT_EQ(ziz_source_get_width(src), c.cx) << c.settings;
		EXPECT_EQ(ziz_source_get_height(src), c.cy) << c.settings;
		if (c.cx) {
			std::string first;
			EXPECT_EQ(mismatches(f, 0, 0, c.sx, c.sy, (uint16_t)c.cx, (uint16_t)c.cy, &first), 0u)
				<< c.settings << " " << first;
		} else {
			EXPECT_EQ(frame_rgb(f, 0, 0), kClear) << c.settings;
		}
	}
}

/* The live room finds its sources by these names. */
TEST_F(ScreenCapture, DisplayNamesComeFromTheTextTable)
{
	const char *names[][2] = {
		{"display_capture", "Screen Capture"},
		{"monitor_capture", "Region Capture"},
		{"window_capture", "Window Capture"},
	};
	for (const auto &n : names) {
		const char *name = ziz_source_get_display_name(n[0]);
		ASSERT_NE(name, nullptr) << n[0];
		EXPECT_STREQ(name, n[1]);
		EXPECT_EQ(ziz_source_get_display_name(n[0]), name) << "stable for the run";
	}
}

TEST(CaptureTexts, ChineseLocale)
{
	ASSERT_TRUE(ziz_startup("zh-CN", nullptr, nullptr));
	ziz_load_all_modules();
	EXPECT_STREQ(ziz_source_get_display_name("display_capture"), "屏幕采集");
	EXPECT_STREQ(ziz_source_get_display_name("monitor_capture"), "区域屏幕采集");
	EXPECT_STREQ(ziz_source_get_display_name("window_capture"), "窗口采集");
	ziz_shutdown();
}

TEST_F(ScreenCapture, DefaultMonitorIsThePrimaryScreen)
{
	ziz_data_t *d = ziz_get_source_defaults("monitor_capture");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(ziz_data_get_int(d, "monitor"), 0);
	EXPECT_FALSE(ziz_data_get_bool(d, "crop_apply"));
	ziz_data_release(d);

	/* "crop_apply_window_ptr" is the frontend's: kept in the settings, never
	 * saved. */
	ziz_source_t *src = add_source("monitor_capture", R"({"crop_apply": true, "left": 10})");
	ASSERT_NE(src, nullptr);
	ziz_data_t *s = ziz_source_get_settings(src);
	int marker = 0;
	ziz_data_set_ptr(s, "crop_apply_window_ptr", &marker);
	ziz_source_update(src, s);
	EXPECT_EQ(ziz_data_get_ptr(s, "crop_apply_window_ptr"), &marker);
	ziz_data_release(s);
	ziz_data_t *saved = ziz_save_source(src);
	ziz_data_t *saved_settings = ziz_data_get_obj(saved, "settings");
	EXPECT_FALSE(ziz_data_has_user_value(saved_settings, "crop_apply_window_ptr"));
	EXPECT_EQ(ziz_data_get_int(saved_settings, "left"), 10);
	ziz_data_release(saved_settings);
	ziz_data_release(saved);
	settled_frame();
	EXPECT_EQ(ziz_source_get_width(src), 1910u);
}

/* The region frame writes the crop at every move: each frame shows the
 * rectangle of a crop that was written, never an older one than the frame
 * before, and the canvas keeps its rate. */
TEST_F(ScreenCapture, MovingRegionKeepsTheRate)
{
	ziz_source_t *src = add_source(
		"monitor_capture",
		R"({"crop_apply": true, "left": 104, "top": 129, "right": 1225, "bottom": 385, "show_cursor": false})");
	ASSERT_NE(src, nullptr);
	settled_frame();

	/* The decoded position of every frame's corners, taken in the tap so
	 * that 150 full frames need not be kept. */
	struct Seen {
		std::mutex m;
		std::vector<std::array<uint32_t, 4>> corners;
	} seen;
	auto on_frame = [](void *param, struct video_data *frame) {
		auto *s = static_cast<Seen *>(param);
		auto px = [&](uint32_t x, uint32_t y) {
			const uint8_t *p = frame->data[0] + (size_t)y * frame->linesize[0] + x * 4;
			return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
		};
		uint32_t x0, y0, x1, y1;
		pattern_pos(px(0, 0), &x0, &y0);
		pattern_pos(px(590, 565), &x1, &y1);
		std::lock_guard<std::mutex> g(s->m);
		s->corners.push_back({x0, y0, x1, y1});
	};
	void (*cb)(void *, struct video_data *) = on_frame;
	/* Only the light receiver while the rate is measured: copying every
	 * whole frame is the test's cost, not the capture's. */
	tap_.disconnect();
	ASSERT_TRUE(ziz_add_raw_video(cb, &seen));

	ziz_video_info ovi;
	ASSERT_TRUE(ziz_get_video_info(&ovi));
	double rate = (double)ovi.fps_num / ovi.fps_den;
	uint32_t frames_before = ziz_get_total_frames();
	uint32_t lagged_before = ziz_get_lagged_frames();
	auto start = std::chrono::steady_clock::now();
	int k = 0;
	while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
		k++;
		std::string json = "{\"left\": " + std::to_string(104 + k) + ", \"right\": " + std::to_string(1225 - k) + "}";
		change(src, json.c_str());
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
	}
	double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	uint32_t frames = ziz_get_total_frames() - frames_before;
	/* The frames the render thread skipped when late are ticks too. */
	uint32_t ticks = frames + (ziz_get_lagged_frames() - lagged_before);
	double fps = ziz_get_active_fps();
	/* A few more frames, so the last crop written has been drawn. */
	size_t n0 = 0;
	{
		std::lock_guard<std::mutex> g(seen.m);
		n0 = seen.corners.size();
	}
	EXPECT_TRUE(wait_until([&] {
		std::lock_guard<std::mutex> g(seen.m);
		return seen.corners.size() >= n0 + 4;
	}));
	ziz_remove_raw_video(cb, &seen);
	ASSERT_TRUE(tap_.connect());
	settled_frame();

	double frame_ms = (double)ziz_get_average_frame_time_ns() / 1e6;
	/* A sanitizer slows every frame several times over: the rate is
	 * checked in the normal build only, the crops of every frame in both. */
	if (!ziz::fixtures::kSanitizedBuild) {
		EXPECT_NEAR(fps, rate, rate * 0.05) << "mean frame time " << frame_ms << " ms";
		EXPECT_NEAR(ticks / secs, rate, rate * 0.05) << frames << " drawn, " << ticks - frames << " lagged";
	}
	EXPECT_EQ(ziz_source_get_width(src), 591u);

	std::lock_guard<std::mutex> g(seen.m);
	ASSERT_GT(seen.corners.size(), ziz::fixtures::kSanitizedBuild ? 20u : 100u);
	uint32_t prev = 104;
	for (const auto &c : seen.corners) {
		/* One rectangle per frame: both corners of the same crop. */
		ASSERT_EQ(c[1], 129u);
		ASSERT_EQ(c[2], c[0] + 590);
		ASSERT_EQ(c[3], 129u + 565);
		ASSERT_GE(c[0], prev);
		ASSERT_LE(c[0], 104u + k);
		prev = c[0];
	}
	EXPECT_EQ(seen.corners.back()[0], 104u + k);
}

class TwoHeadCapture : public CaptureTest {
	bool two_heads() const override { return true; }
};

/* Two heads side by side, each with a window of its own colour: "display"
 * 1 is the right-hand head and shows only what is there. */
TEST_F(TwoHeadCapture, DisplayOneIsTheSecondHead)
{
	make_window(300, 200, 640, 360, 0x2050D0, "on the first head");
	make_window(1920 + 300, 200, 640, 360, 0xD05020, "on the second head");
	std::vector<std::pair<std::string, long long>> screens;
	ziz_properties_t *props = ziz_get_source_properties("display_capture");
	ASSERT_NE(props, nullptr);
	ziz_property_t *list = ziz_properties_get(props, "display");
	for (size_t i = 0; list && i < ziz_property_list_item_count(list); i++)
		screens.emplace_back(ziz_property_list_item_name(list, i), ziz_property_list_item_int(list, i));
	ziz_properties_destroy(props);
	ASSERT_EQ(screens.size(), 2u);
	EXPECT_NE(screens[0].first.find("1920x1080 @ 0,0"), std::string::npos) << screens[0].first;
	EXPECT_EQ(screens[1].second, 1);
	EXPECT_NE(screens[1].first.find("1920x1080 @ 1920,0"), std::string::npos) << screens[1].first;

	struct Case {
		int display;
		int16_t left; /* of the head on the screen */
		uint32_t colour;
	} cases[] = {{1, 1920, 0xD05020}, {0, 0, 0x2050D0}};
	ziz_source_t *src = add_source("display_capture", R"({"display": 1, "show_cursor": false})");
	ASSERT_NE(src, nullptr);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.display);
		change(src, ("{\"display\": " + std::to_string(c.display) + "}").c_str());
		TestFrame f = settled_frame();
		EXPECT_EQ(ziz_source_get_width(src), 1920u);
		EXPECT_EQ(ziz_source_get_height(src), 1080u);
		std::string first;
		EXPECT_EQ(mismatches(f, 0, 0, c.left, 0, 1920, 1080, &first), 0u) << first;
		EXPECT_EQ(frame_rgb(f, 620, 380), c.colour);
		/* The background names the position it was grabbed from. */
		uint32_t x, y;
		pattern_pos(frame_rgb(f, 0, 0), &x, &y);
		EXPECT_EQ(x, (uint32_t)c.left);
		EXPECT_EQ(y, 0u);
	}

	/* A screen that is not there shows nothing. */
	change(src, R"({"display": 2})");
	TestFrame f = settled_frame();
	EXPECT_EQ(ziz_source_get_width(src), 0u);
	EXPECT_EQ(frame_rgb(f, 620, 380), kClear);
}

} // namespace
