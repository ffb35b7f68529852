/* The preview's draw callback, timed on the render thread for every frame
 * of a 1920×1080 canvas (a picture source over the default scene) shown in
 * a 1000×600 preview. At 20 fps a frame has 50 ms; the callback should take
 * at most a quarter of that. Reported, never asserted. */

#include "mw-harness.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct FrameTimes {
	std::mutex mutex;
	std::condition_variable arrived;
	uint64_t frames = 0;
	double lastSeconds = 0.0;
};

FrameTimes times;

/* Stands in for the window's own callback and times it. */
void TimedRenderMain(void *data, uint32_t cx, uint32_t cy)
{
	auto start = std::chrono::steady_clock::now();
	ZIZBasic::RenderMain(data, cx, cy);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	{
		std::lock_guard<std::mutex> lock(times.mutex);
		times.frames++;
		times.lastSeconds = seconds;
	}
	times.arrived.notify_all();
}

void BM_RenderMain(benchmark::State &state)
{
	for (auto _ : state) {
		std::unique_lock<std::mutex> lock(times.mutex);
		const uint64_t seen = times.frames;
		if (!times.arrived.wait_for(lock, std::chrono::seconds(5), [&]() { return times.frames > seen; })) {
			state.SkipWithError("no frame arrived");
			break;
		}
		state.SetIterationTime(times.lastSeconds);
	}
}

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	mw::Options options;
	return mw::RunWithApp(argc, argv, options, []() {
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		if (!w)
			return 1;
		w->ui->preview->setFixedSize(1000, 600);
		if (!QTest::qWaitFor([w]() { return w->ui->preview->GetDisplay() != nullptr; }, 10000))
			return 1;

		/* Something to draw: a colour field over part of the canvas. */
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_int(settings, "width", 1280);
		ziz_data_set_int(settings, "height", 720);
		ZIZSource color = ZIZSourceTake(ziz_source_create("color_source", "bench field", settings, nullptr));
		ziz_scene_add(w->GetCurrentScene(), color);
		const uint32_t before = ziz_get_total_frames();
		QTest::qWaitFor([before]() { return ziz_get_total_frames() > before + 2; }, 10000);

		ziz_display_t *display = w->ui->preview->GetDisplay();
		ziz_display_remove_draw_callback(display, ZIZBasic::RenderMain, w);
		ziz_display_add_draw_callback(display, TimedRenderMain, w);

		/* The Qt event loop keeps running while the benchmark waits. */
		std::atomic<bool> done{false};
		int ret = 0;
		std::thread runner([&]() {
			benchmark::RegisterBenchmark("RenderMain/1920x1080_in_1000x600", BM_RenderMain)
				->UseManualTime()
				->Unit(benchmark::kMillisecond)
				->Iterations(200);
			benchmark::RunSpecifiedBenchmarks();
			done = true;
		});
		QTest::qWaitFor([&]() { return done.load(); }, 120000);
		runner.join();

		ziz_display_remove_draw_callback(display, TimedRenderMain, w);
		ziz_display_add_draw_callback(display, ZIZBasic::RenderMain, w);
		mw::CloseMainWindow();
		return ret;
	});
}
