/* A whiteboard holding 200 shapes (pen strokes and rectangles spread over
 * a 1920×1080 canvas): what drawing it adds to a frame, and what a frame
 * costs while the lecturer keeps drawing. Reported, never asserted; the
 * target is at most 2 ms per 1080p frame. */
#include <ziz.h>
#include <ziz-scene.h>
#include <ziz-display.h>
#include <graphics/graphics.h>

#include "bench-main.hpp"
#include "engine-helpers.hpp"
#include "lecture-scene.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Engine {
	ziz_scene_t *scene = nullptr;
	ziz_source_t *fade = nullptr;
	ziz_source_t *board = nullptr;
	ziz_data_t *settings = nullptr;

	explicit Engine(bool with_board, int shapes)
	{
		ziz_startup("en-US", nullptr, nullptr);
		ziz_load_all_modules();
		ziz_video_info ovi{};
		ovi.fps_num = 30;
		ovi.fps_den = 1;
		ovi.base_width = ovi.output_width = 1920;
		ovi.base_height = ovi.output_height = 1080;
		ovi.output_format = VIDEO_FORMAT_NV12;
		ziz_reset_video(&ovi);
		scene = ziz_scene_create("bench");
		if (with_board) {
			board = lecture::whiteboard("whiteboard");
			ziz_scene_add(scene, board);
			settings = ziz_source_get_settings(board);
		}
		fade = show_on_program(ziz_scene_get_source(scene));
		for (int i = 0; settings && i < shapes; i++)
			lecture::draw_shape(settings, i);
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_data_release(settings);
		ziz_source_release(board);
		ziz_scene_release(scene);
		ziz_shutdown();
	}

	static double frame_ms() { return frame_ms_after(3000); }
};

double g_empty_ms = 0;

void BM_EmptySceneFrame(benchmark::State &state)
{
	for (auto _ : state) {
		Engine e(false, 0);
		g_empty_ms = Engine::frame_ms();
	}
	state.counters["frame_ms"] = g_empty_ms;
}
BENCHMARK(BM_EmptySceneFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

/* The whole frame with the still whiteboard, less the empty scene's. */
void BM_WhiteboardFrame200Shapes(benchmark::State &state)
{
	double ms = 0;
	for (auto _ : state) {
		Engine e(true, 200);
		ms = Engine::frame_ms();
	}
	state.counters["frame_ms"] = ms;
	state.counters["added_ms"] = ms - g_empty_ms;
}
BENCHMARK(BM_WhiteboardFrame200Shapes)->Iterations(1)->Unit(benchmark::kMillisecond);

/* The same while a pen stroke grows by a batch every frame. */
void BM_WhiteboardFrameWhileDrawing(benchmark::State &state)
{
	double ms = 0;
	for (auto _ : state) {
		Engine e(true, 200);
		std::atomic<bool> stop{false};
		std::thread pen([&] {
			lecture::press(e.settings, 960, 540, "polyline");
			for (int n = 0; !stop; n++) {
				int p[5][2];
				for (int k = 0; k < 5; k++) {
					int t = n * 5 + k;
					p[k][0] = 200 + (t * 7) % 1500;
					p[k][1] = 200 + (t * 13) % 700;
				}
				lecture::pen_batch(e.settings, p);
				std::this_thread::sleep_for(std::chrono::milliseconds(33));
			}
		});
		ms = Engine::frame_ms();
		stop = true;
		pen.join();
	}
	state.counters["frame_ms"] = ms;
	state.counters["added_ms"] = ms - g_empty_ms;
}
BENCHMARK(BM_WhiteboardFrameWhileDrawing)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Drawing the layer alone into a 1080p target, as a frame does. */
void BM_WhiteboardRender200Shapes(benchmark::State &state)
{
	Engine e(true, 200);
	std::this_thread::sleep_for(std::chrono::milliseconds(300)); /* rasterised at the ticks */
	/* Off the program, so the frames the render thread composes (and the
	 * graphics context they hold) stay short and do not count here. */
	ziz_set_output_source(0, nullptr);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	gs_render_target_t *rt = gs_render_target_create(1920, 1080);
	for (auto _ : state) {
		ziz_enter_graphics();
		gs_push_render_target(rt);
		ziz_source_video_render(e.board);
		gs_pop_render_target();
		ziz_leave_graphics();
	}
	ziz_enter_graphics();
	gs_render_target_destroy(rt);
	ziz_leave_graphics();
}
BENCHMARK(BM_WhiteboardRender200Shapes)->Unit(benchmark::kMicrosecond);

} // namespace

ZIZ_BENCH_MAIN("whiteboard_bench")
