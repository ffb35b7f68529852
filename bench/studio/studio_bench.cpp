/* What studio mode costs the graphics thread per frame: a 1920×1080 canvas
 * with six sources composed, then drawn by the preview alone (regular
 * mode) or by the preview and the program view (studio mode), each
 * display's callback timed on the graphics thread. The target is a ratio of at most 1.8. One
 * statistics refresh on the GUI thread should take at most 1 ms. Reported,
 * never asserted. */

#include "mw-harness.hpp"

#include "qt-display.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "window-basic-stats.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

/* Draw time of the frames since the last Take: the callbacks of one
 * frame add up, a new frame number starts the next sum. */
struct FrameCost {
	std::mutex mutex;
	std::condition_variable arrived;
	uint64_t frame = 0;
	double current = 0.0;
	std::vector<double> done;

	void Add(double seconds)
	{
		const uint64_t now = ziz_get_video_frame_time();
		std::lock_guard<std::mutex> lock(mutex);
		if (now != frame && frame != 0) {
			done.push_back(current);
			current = 0.0;
			arrived.notify_all();
		}
		frame = now;
		current += seconds;
	}

	/* The cost of the next finished frame; negative after 5 s without. */
	double Next()
	{
		std::unique_lock<std::mutex> lock(mutex);
		done.clear();
		if (!arrived.wait_for(lock, std::chrono::seconds(5), [&]() { return !done.empty(); }))
			return -1.0;
		return done.front();
	}
};

FrameCost cost;
ZIZBasic *window = nullptr;
double regularMean = 0.0;

template<void (*Render)(void *, uint32_t, uint32_t)> void Timed(void *data, uint32_t cx, uint32_t cy)
{
	auto start = std::chrono::steady_clock::now();
	Render(data, cx, cy);
	cost.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void RunFrames(benchmark::State &state, double &mean)
{
	double sum = 0.0;
	int64_t n = 0;
	for (auto _ : state) {
		const double seconds = cost.Next();
		if (seconds < 0) {
			state.SkipWithError("no frame arrived");
			break;
		}
		/* The canvas is composed once a frame in either mode. */
		const double frame = seconds + double(ziz_get_average_frame_time_ns()) / 1e9;
		state.SetIterationTime(frame);
		sum += frame;
		n++;
	}
	mean = n ? sum / double(n) : 0.0;
}

void BM_StatsRefresh(benchmark::State &state)
{
	ZIZBasicStats stats(nullptr, true);
	for (auto _ : state)
		stats.Update();
}

/* Swaps the window's draw callback of `display` for its timed form. */
template<void (*Render)(void *, uint32_t, uint32_t)> void TimeDisplay(ziz_display_t *display)
{
	ziz_display_remove_draw_callback(display, Render, window);
	ziz_display_add_draw_callback(display, Timed<Render>, window);
}

template<void (*Render)(void *, uint32_t, uint32_t)> void UntimeDisplay(ziz_display_t *display)
{
	ziz_display_remove_draw_callback(display, Timed<Render>, window);
	ziz_display_add_draw_callback(display, Render, window);
}

void AddSixSources(ziz_scene_t *scene)
{
	for (int i = 0; i < 6; i++) {
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_int(settings, "width", 640);
		ziz_data_set_int(settings, "height", 360);
		ziz_data_set_int(settings, "color", 0xFF000000 | uint32_t(0x203040 * (i + 1)));
		const std::string name = "bench field " + std::to_string(i);
		ZIZSource color = ZIZSourceTake(ziz_source_create("color_source", name.c_str(), settings, nullptr));
		ziz_sceneitem_t *item = ziz_scene_add(scene, color);
		vec2 pos;
		vec2_set(&pos, float((i % 3) * 640), float((i / 3) * 540));
		ziz_sceneitem_set_pos(item, &pos);
	}
}

void BM_RegularFrame(benchmark::State &state)
{
	ziz_display_t *preview = window->ui->preview->GetDisplay();
	TimeDisplay<ZIZBasic::RenderMain>(preview);
	RunFrames(state, regularMean);
	UntimeDisplay<ZIZBasic::RenderMain>(preview);
}

void BM_StudioFrame(benchmark::State &state)
{
	window->SetPreviewProgramMode(true);
	window->programDisplay->setFixedSize(800, 450);
	if (!QTest::qWaitFor([]() { return window->programDisplay->GetDisplay() != nullptr; }, 10000)) {
		state.SkipWithError("no program view");
		return;
	}
	ziz_display_t *preview = window->ui->preview->GetDisplay();
	ziz_display_t *program = window->programDisplay->GetDisplay();
	TimeDisplay<ZIZBasic::RenderMain>(preview);
	TimeDisplay<ZIZBasic::RenderProgram>(program);

	double mean = 0.0;
	RunFrames(state, mean);
	state.counters["ratio_to_regular"] = regularMean > 0 ? mean / regularMean : 0.0;

	UntimeDisplay<ZIZBasic::RenderProgram>(program);
	UntimeDisplay<ZIZBasic::RenderMain>(preview);
	window->SetPreviewProgramMode(false);
}

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	mw::Options options;
	return mw::RunWithApp(argc, argv, options, []() {
		mw::ChooseCourse();
		window = mw::OpenMainWindow();
		if (!window)
			return 1;
		window->ui->preview->setFixedSize(800, 450);
		if (!QTest::qWaitFor([]() { return window->ui->preview->GetDisplay() != nullptr; }, 10000))
			return 1;
		AddSixSources(window->GetCurrentScene());
		const uint32_t before = ziz_get_total_frames();
		QTest::qWaitFor([before]() { return ziz_get_total_frames() > before + 2; }, 10000);

		/* A stream output for the refresh to read. */
		window->outputHandler->StartStreaming(window->GetService());
		window->outputHandler->StopStreaming(true);

		benchmark::RegisterBenchmark("Frame/regular_preview", BM_RegularFrame)
			->UseManualTime()
			->Unit(benchmark::kMillisecond)
			->Iterations(100);
		benchmark::RegisterBenchmark("Frame/studio_preview_and_program", BM_StudioFrame)
			->UseManualTime()
			->Unit(benchmark::kMillisecond)
			->Iterations(100);
		benchmark::RegisterBenchmark("StatsRefresh", BM_StatsRefresh)->Unit(benchmark::kMicrosecond);
		benchmark::RunSpecifiedBenchmarks();

		mw::CloseMainWindow();
		return 0;
	});
}
