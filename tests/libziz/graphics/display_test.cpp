/* Displays presenting into a real X window (private Xvfb): what the window
 * shows, and when draw callbacks stop. Frames come from the engine's render
 * thread. */
#include <gtest/gtest.h>

#include <ziz.h>
#include <ziz-display.h>
#include <ziz-video.h>
#include <ziz-fixtures/xvfb.hpp>

#include "engine-helpers.hpp"
#include "x-window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/* Counts the frames of a display: a callback of its own. */
struct FrameCounter {
	std::atomic<int> frames{0};
	static void draw(void *data, uint32_t, uint32_t) { static_cast<FrameCounter *>(data)->frames++; }
	/* Waits until `n` more frames of the display were drawn. */
	bool wait(int n)
	{
		int target = frames + n;
		return wait_until([&] { return frames >= target; });
	}
};

/* Waits until the render thread has run `n` more whole frames: a display
 * change made before this returns applies to at least the last of them. */
bool frames_pass(uint32_t n)
{
	uint32_t target = ziz_get_total_frames() + n;
	return wait_until([&] { return ziz_get_total_frames() >= target; });
}

/* A running engine (render thread at 60 fps on a 160x90 canvas) and a
 * native window on a private X server. */
class DisplayTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(xvfb_.start()) << xvfb_.error();
		window_ = std::make_unique<TestWindow>(320, 240);
		ASSERT_TRUE(window_->ok());
		allocs_before_ = bnum_allocs();
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
		ziz_video_info ovi = make_video_info(160, 90, 60);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
	}

	void TearDown() override
	{
		ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), allocs_before_) << "engine allocations leaked";
	}

	ziz_display_t *create_display(uint32_t cx, uint32_t cy, uint32_t background)
	{
		gs_init_data info = {};
		info.window.id = window_->id();
		info.window.display = nullptr;
		info.cx = cx;
		info.cy = cy;
		info.format = GS_RGBA;
		info.zsformat = GS_ZS_NONE;
		return ziz_display_create(&info, background);
	}

	ziz::fixtures::Xvfb xvfb_;
	std::unique_ptr<TestWindow> window_;
	long allocs_before_ = 0;
};

/* The program canvas: blue clear colour, a red 40x30 block at (20, 10). */
struct Program {
	ziz_scene_t *scene = ziz_scene_create("program");
	ziz_source_t *block = nullptr;
	ziz_source_t *fade = nullptr;

	Program()
	{
		block = make_color("block", 0xFF0000FF, 40, 30);
		ziz_sceneitem_t *item = ziz_scene_add(scene, block);
		struct vec2 pos;
		vec2_set(&pos, 20.0f, 10.0f);
		ziz_sceneitem_set_pos(item, &pos);
		ziz_set_clear_color(0, 0, 255, 1.0);
		fade = show_on_program(ziz_scene_get_source(scene));
	}
	~Program()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_source_release(block);
		ziz_scene_release(scene);
	}
};

/* The main window's preview, reduced: a black backdrop of the canvas size
 * and the program picture at 2x in the rectangle (10, 20, 320x180). */
struct Preview {
	gs_vertbuffer_t *box = nullptr;
	static void render(void *data, uint32_t cx, uint32_t cy)
	{
		auto *p = static_cast<Preview *>(data);
		gs_viewport_push();
		gs_projection_push();
		gs_ortho(0.0f, 160.0f, 0.0f, 90.0f, -100.0f, 100.0f);
		gs_set_viewport(10, 20, 320, 180);

		gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
		struct vec4 black;
		vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
		gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &black);
		gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
		gs_technique_begin(tech);
		gs_technique_begin_pass(tech, 0);
		gs_matrix_push();
		gs_matrix_identity();
		gs_matrix_scale3f(160.0f, 90.0f, 1.0f);
		gs_load_vertexbuffer(p->box);
		gs_draw(GS_TRISTRIP, 0, 0);
		gs_matrix_pop();
		gs_technique_end_pass(tech);
		gs_technique_end(tech);
		gs_load_vertexbuffer(nullptr);

		ziz_render_main_texture();

		gs_projection_pop();
		gs_viewport_pop();
		(void)cx;
		(void)cy;
	}
};

TEST_F(DisplayTest, ShowsCanvasInViewport)
{
	Program program;
	Preview preview;
	ziz_enter_graphics();
	gs_render_start(true);
	gs_vertex2f(0, 0);
	gs_vertex2f(0, 1);
	gs_vertex2f(1, 1);
	gs_vertex2f(1, 0);
	gs_vertex2f(0, 0);
	preview.box = gs_render_save();
	ziz_leave_graphics();

	ziz_display_t *display = create_display(320, 240, 0xFF4C4C4C);
	ASSERT_NE(display, nullptr);
	ziz_display_add_draw_callback(display, Preview::render, &preview);
	/* Frames arrive on the render thread: wait for the picture. */
	EXPECT_TRUE(wait_until([&] { return window_->pixel(51, 41) == 0xFF0000u; }));
	/* Background grey outside the canvas rectangle. */
	EXPECT_EQ(window_->pixel(5, 5), 0x4C4C4Cu);
	EXPECT_EQ(window_->pixel(9, 100), 0x4C4C4Cu);
	EXPECT_EQ(window_->pixel(100, 201), 0x4C4C4Cu);
	/* Canvas blue, its block red at 2x: (20, 10)+40x30 -> (50, 40)+80x60. */
	EXPECT_EQ(window_->pixel(10, 20), 0x0000FFu);
	EXPECT_EQ(window_->pixel(319, 199), 0x0000FFu);
	EXPECT_EQ(window_->pixel(51, 41), 0xFF0000u);
	EXPECT_EQ(window_->pixel(128, 98), 0xFF0000u);
	EXPECT_EQ(window_->pixel(131, 70), 0x0000FFu);
	EXPECT_EQ(window_->pixel(48, 70), 0x0000FFu);

	ziz_display_destroy(display);
	ziz_enter_graphics();
	gs_vertexbuffer_destroy(preview.box);
	ziz_leave_graphics();
}

TEST_F(DisplayTest, ResizeAppliesOnNextFrame)
{
	ziz_display_t *display = create_display(100, 80, 0xFF0000FF); /* red */
	ASSERT_NE(display, nullptr);
	struct Sizes {
		std::mutex m;
		std::vector<std::pair<uint32_t, uint32_t>> seen;
		static void draw(void *data, uint32_t cx, uint32_t cy)
		{
			auto *s = static_cast<Sizes *>(data);
			std::lock_guard<std::mutex> lock(s->m);
			s->seen.emplace_back(cx, cy);
		}
		size_t count()
		{
			std::lock_guard<std::mutex> lock(m);
			return seen.size();
		}
	} sizes;
	ziz_display_add_draw_callback(display, Sizes::draw, &sizes);
	ASSERT_TRUE(wait_until([&] { return window_->pixel(50, 40) == 0xFF0000u; }));
	EXPECT_EQ(window_->pixel(200, 150), 0x000000u);

	size_t before = sizes.count();
	ziz_display_resize(display, 300, 200);
	uint32_t w = 0, h = 0;
	ziz_display_size(display, &w, &h);
	EXPECT_EQ(w, 300u);
	EXPECT_EQ(h, 200u);
	ziz_display_set_background_color(display, 0xFF00FF00); /* green */
	ASSERT_TRUE(wait_until([&] { return sizes.count() >= before + 3; }));
	{
		std::lock_guard<std::mutex> lock(sizes.m);
		/* At most the frame already running when the size changed has
		 * the old one; every later frame has the new one. */
		for (size_t i = before + 1; i < sizes.seen.size(); i++) {
			EXPECT_EQ(sizes.seen[i].first, 300u) << "frame " << i;
			EXPECT_EQ(sizes.seen[i].second, 200u) << "frame " << i;
		}
	}
	EXPECT_TRUE(wait_until([&] { return window_->pixel(200, 150) == 0x00FF00u; }));
	EXPECT_EQ(window_->pixel(310, 150), 0x000000u);

	/* Disabled: neither drawn nor presented. */
	ziz_display_set_enabled(display, false);
	EXPECT_FALSE(ziz_display_enabled(display));
	ASSERT_TRUE(frames_pass(2)); /* a frame already running ends */
	before = sizes.count();
	ziz_display_set_background_color(display, 0xFFFF0000); /* blue */
	ASSERT_TRUE(frames_pass(3));
	EXPECT_EQ(sizes.count(), before);
	EXPECT_EQ(window_->pixel(200, 150), 0x00FF00u);
	ziz_display_destroy(display);
}

/* Counts calls and how many are running right now. */
struct SlowCallback {
	std::atomic<int> calls{0};
	std::atomic<int> running{0};
	std::chrono::milliseconds sleep{100};
	static void draw(void *data, uint32_t, uint32_t)
	{
		auto *s = static_cast<SlowCallback *>(data);
		s->running++;
		s->calls++;
		std::this_thread::sleep_for(s->sleep);
		s->running--;
	}
	void wait_running()
	{
		while (running == 0)
			std::this_thread::sleep_for(1ms);
	}
};

TEST_F(DisplayTest, RemoveWaitsForRunningCallback)
{
	ziz_display_t *display = create_display(64, 64, 0xFF000000);
	ASSERT_NE(display, nullptr);
	FrameCounter counter;
	ziz_display_add_draw_callback(display, FrameCounter::draw, &counter);
	ASSERT_TRUE(counter.wait(1));
	const int frames_before = counter.frames;
	SlowCallback slow;
	ziz_display_add_draw_callback(display, SlowCallback::draw, &slow);
	ziz_display_add_draw_callback(display, SlowCallback::draw, &slow); /* once */
	/* Some frames with it, counted by the display's own frames: a loaded
	 * machine may run more of them before the test looks. */
	ASSERT_TRUE(counter.wait(5));
	slow.wait_running();
	ziz_display_remove_draw_callback(display, SlowCallback::draw, &slow);
	EXPECT_EQ(slow.running, 0);
	const int calls = slow.calls;
	const int frames = counter.frames - frames_before;
	/* Added twice, it ran once per frame (and perhaps in the frame it
	 * came in), not twice. */
	EXPECT_GE(calls, 1);
	EXPECT_LE(calls, frames + 1) << frames << " frames";
	ASSERT_TRUE(counter.wait(3));
	EXPECT_EQ(slow.calls, calls);
	ziz_display_destroy(display);
}

TEST_F(DisplayTest, NoCallbackAfterDestroy)
{
	ziz_display_t *display = create_display(64, 64, 0xFF000000);
	ASSERT_NE(display, nullptr);
	SlowCallback slow;
	slow.sleep = 30ms;
	ziz_display_add_draw_callback(display, SlowCallback::draw, &slow);
	slow.wait_running();
	ziz_display_destroy(display);
	EXPECT_EQ(slow.running, 0);
	int calls = slow.calls;
	ASSERT_TRUE(frames_pass(3));
	EXPECT_EQ(slow.calls, calls);
}

/* A callback that removes itself and destroys its display mid-frame. */
TEST_F(DisplayTest, CallbackMayRemoveItselfAndDestroyDisplay)
{
	struct State {
		ziz_display_t *display;
		std::atomic<int> first{0}, second{0};
	} st;
	st.display = create_display(64, 64, 0xFF000000);
	ASSERT_NE(st.display, nullptr);
	auto first = [](void *d, uint32_t, uint32_t) {
		auto *s = static_cast<State *>(d);
		s->first++;
		ziz_display_remove_draw_callback(s->display, nullptr, nullptr); /* ignored */
	};
	auto second = [](void *d, uint32_t, uint32_t) {
		auto *s = static_cast<State *>(d);
		s->second++;
		ziz_display_destroy(s->display);
	};
	ziz_display_add_draw_callback(st.display, first, &st);
	ziz_display_add_draw_callback(st.display, second, &st);
	ASSERT_TRUE(wait_until([&] { return st.second.load() == 1; }));
	ASSERT_TRUE(frames_pass(3));
	EXPECT_EQ(st.first, 1);
	EXPECT_EQ(st.second, 1);
}

TEST_F(DisplayTest, RejectsMissingWindow)
{
	gs_init_data info = {};
	info.cx = 10;
	info.cy = 10;
	EXPECT_EQ(ziz_display_create(&info, 0), nullptr);
	info.window.id = 0x7FFFFF; /* no such window */
	EXPECT_EQ(ziz_display_create(&info, 0), nullptr);
	EXPECT_EQ(ziz_display_create(nullptr, 0), nullptr);
}

/* The preview's way of drawing the canvas: 1:1 at the window's corner, at
 * the size the video reports on the render thread for this frame. */
struct CanvasAtCorner {
	std::atomic<int> frames{0};
	std::atomic<uint32_t> last_cx{0};
	static void draw(void *data, uint32_t, uint32_t)
	{
		auto *c = static_cast<CanvasAtCorner *>(data);
		ziz_video_info ovi;
		if (ziz_get_video_info(&ovi)) {
			gs_viewport_push();
			gs_projection_push();
			gs_ortho(0.0f, (float)ovi.base_width, 0.0f, (float)ovi.base_height, -100.0f, 100.0f);
			gs_set_viewport(0, 0, (int)ovi.base_width, (int)ovi.base_height);
			ziz_render_main_texture();
			gs_projection_pop();
			gs_viewport_pop();
			c->last_cx = ovi.base_width;
		}
		c->frames++;
	}
	bool wait_frames(int n)
	{
		int target = frames + n;
		return wait_until([&] { return frames >= target; });
	}
};

TEST_F(DisplayTest, ResetToNewSizeKeepsDrawing)
{
	Program program;
	ziz_display_t *display = create_display(320, 240, 0xFF4C4C4C);
	ASSERT_NE(display, nullptr);
	CanvasAtCorner canvas;
	ziz_display_add_draw_callback(display, CanvasAtCorner::draw, &canvas);
	/* 160x90: blue canvas, red block; grey beyond the canvas. */
	ASSERT_TRUE(wait_until([&] { return window_->pixel(30, 20) == 0xFF0000u; }));
	EXPECT_EQ(window_->pixel(150, 80), 0x0000FFu);
	EXPECT_EQ(window_->pixel(200, 120), 0x4C4C4Cu);

	const struct {
		uint32_t cx, cy;
		int inside_x, inside_y; /* canvas after the reset, outside before */
	} sizes[] = {{320, 180, 300, 170}, {96, 54, -1, -1}, {160, 90, 150, 80}};
	for (const auto &sz : sizes) {
		ziz_video_info ovi{};
		ASSERT_TRUE(ziz_get_video_info(&ovi));
		ovi.base_width = ovi.output_width = sz.cx;
		ovi.base_height = ovi.output_height = sz.cy;
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS) << sz.cx;
		ASSERT_TRUE(wait_until([&] { return canvas.last_cx == sz.cx; })) << sz.cx;
		ASSERT_TRUE(canvas.wait_frames(3)) << "display stopped after the reset to " << sz.cx;
		/* The new canvas: its own size, the sources where they were. */
		EXPECT_TRUE(wait_until([&] { return window_->pixel((int)sz.cx - 1, (int)sz.cy - 1) == 0x0000FFu; }))
			<< sz.cx;
		EXPECT_EQ(window_->pixel(std::min((int)sz.cx + 1, 319), (int)sz.cy + 1), 0x4C4C4Cu) << sz.cx;
		EXPECT_EQ(window_->pixel(30, 20), 0xFF0000u) << sz.cx;
		if (sz.inside_x >= 0)
			EXPECT_EQ(window_->pixel(sz.inside_x, sz.inside_y), 0x0000FFu) << sz.cx;
	}
	ziz_display_destroy(display);
}

/* Frontend draw callbacks hold the current scene only for the frame
 * (a weak reference turned strong and dropped): when the owner lets go
 * meanwhile, the scene ends inside the callback, on the render thread,
 * while the frame holds the graphics context. */
TEST_F(DisplayTest, SourceReleasedLastInDrawCallbackEndsOnRenderThread)
{
	struct State {
		ziz_weak_source_t *weak = nullptr;
		std::atomic<bool> holding{false}, owner_gone{false}, drawn_after{false};
		std::atomic<int> frames{0};
		std::thread::id render_thread, destroy_thread;
		std::atomic<int> destroys{0};
		static void draw(void *data, uint32_t, uint32_t)
		{
			auto *s = static_cast<State *>(data);
			ziz_source_t *scene = ziz_weak_source_get_source(s->weak);
			if (scene && !s->holding) {
				s->render_thread = std::this_thread::get_id();
				s->holding = true;
				/* The owner drops its reference while we hold ours. */
				while (!s->owner_gone)
					std::this_thread::sleep_for(1ms);
			}
			if (scene)
				ziz_source_video_render(scene);
			ziz_source_release(scene);
			if (s->destroys)
				s->drawn_after = true;
			s->frames++;
		}
		static void on_destroy(void *data, calldata_t *)
		{
			auto *s = static_cast<State *>(data);
			s->destroy_thread = std::this_thread::get_id();
			s->destroys++;
		}
	} st;

	ziz_scene_t *scene = ziz_scene_create("preview scene");
	ziz_data_t *settings = ziz_data_create();
	ziz_data_set_int(settings, "width", 16);
	ziz_data_set_int(settings, "height", 16);
	ziz_source_t *block = ziz_source_create("color_source", "member", settings, nullptr);
	ziz_data_release(settings);
	ziz_scene_add(scene, block);
	ziz_source_release(block); /* the item holds it; it ends with the scene */
	st.weak = ziz_source_get_weak_source(ziz_scene_get_source(scene));
	signal_handler_connect(ziz_source_get_signal_handler(ziz_scene_get_source(scene)), "destroy",
			       State::on_destroy, &st);

	ziz_display_t *display = create_display(64, 64, 0xFF000000);
	ASSERT_NE(display, nullptr);
	ziz_display_add_draw_callback(display, State::draw, &st);
	ASSERT_TRUE(wait_until([&] { return st.holding.load(); }));
	ziz_scene_release(scene);
	EXPECT_EQ(st.destroys, 0) << "the callback's reference keeps the scene";
	st.owner_gone = true;

	/* The render thread goes on drawing after the scene ended in it. */
	ASSERT_TRUE(wait_until([&] { return st.drawn_after.load(); })) << "render thread stuck after destroy";
	EXPECT_EQ(st.destroys, 1);
	EXPECT_EQ(st.destroy_thread, st.render_thread);
	EXPECT_NE(st.destroy_thread, std::this_thread::get_id());
	ziz_source_t *gone = ziz_weak_source_get_source(st.weak);
	EXPECT_EQ(gone, nullptr);
	ziz_source_release(gone);

	ziz_display_destroy(display);
	ziz_weak_source_release(st.weak);
}

} // namespace
