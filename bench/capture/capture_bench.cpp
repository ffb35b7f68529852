/* "display_capture" on a 1920×1080 canvas at 30 fps: what grabbing the
 * screen and converting it into the source's texture adds to a frame.
 *
 * The engine's average frame time with the capture filling the canvas,
 * minus the same with a colour source filling it: both draw one opaque
 * 1920×1080 picture, so the difference is the grab (MIT-SHM) and the
 * upload. Reported, never asserted; the target is at most 4 ms. */
#include <ziz.h>
#include <ziz-fixtures/xvfb.hpp>

#include "engine-helpers.hpp"

#include <benchmark/benchmark.h>


namespace {

struct Engine {
	ziz_scene_t *scene = nullptr;
	ziz_source_t *fade = nullptr;
	ziz_source_t *source = nullptr;

	explicit Engine(const char *id, ziz_data_t *settings)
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
		source = ziz_source_create(id, id, settings, nullptr);
		ziz_scene_add(scene, source);
		fade = show_on_program(ziz_scene_get_source(scene));
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_source_release(source);
		ziz_scene_release(scene);
		ziz_shutdown();
	}

	/* Mean frame time (ms) over a few seconds of running. */
	static double frame_ms() { return frame_ms_after(3000); }
};

double g_color_ms = 0;

void BM_Canvas1080pColourBaseline(benchmark::State &state)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "color", 0xFF336699);
	ziz_data_set_int(s, "width", 1920);
	ziz_data_set_int(s, "height", 1080);
	Engine e("color_source", s);
	ziz_data_release(s);
	for (auto _ : state)
		g_color_ms = Engine::frame_ms();
	state.counters["frame_ms"] = g_color_ms;
}
BENCHMARK(BM_Canvas1080pColourBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

void run_capture(benchmark::State &state, bool cursor)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "display", 0);
	ziz_data_set_bool(s, "show_cursor", cursor);
	Engine e("display_capture", s);
	ziz_data_release(s);
	double ms = 0;
	for (auto _ : state)
		ms = Engine::frame_ms();
	state.counters["frame_ms"] = ms;
	state.counters["capture_ms"] = ms - g_color_ms;
	state.counters["fps"] = ziz_get_active_fps();
	state.counters["lagged"] = ziz_get_lagged_frames();
}

void BM_DisplayCapture1080p(benchmark::State &state)
{
	run_capture(state, false);
}
BENCHMARK(BM_DisplayCapture1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DisplayCapture1080pWithCursor(benchmark::State &state)
{
	run_capture(state, true);
}
BENCHMARK(BM_DisplayCapture1080pWithCursor)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	/* A private server unless one is given. */
	ziz::fixtures::Xvfb xvfb;
	if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
		if (!xvfb.start()) {
			fprintf(stderr, "%s\n", xvfb.error().c_str());
			return 1;
		}
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
