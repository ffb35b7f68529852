/* The preview's draw callback, timed on the render thread for every frame
 * of a 1920×1080 canvas (a picture source over the default scene) shown in
 * a 1000×600 preview. At 20 fps a frame has 50 ms; the callback should take
 * at most a quarter of that. Also timed: the selection overlay with 20
 * selected items (at most 1 ms added to a frame), the move snap against 100
 * items (0.2 ms), and a multiview of 8 and of 24 scenes into a 1280×720
 * projector (one 30 fps interval, 33 ms). Reported, never asserted. */

#include "mw-harness.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <QPointer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FrameTimes {
	std::mutex mutex;
	std::condition_variable arrived;
	uint64_t frames = 0;
	double lastSeconds = 0.0;
};

FrameTimes times, overlayTimes, multiviewTimes;

void Note(FrameTimes &into, std::chrono::steady_clock::time_point start)
{
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	{
		std::lock_guard<std::mutex> lock(into.mutex);
		into.frames++;
		into.lastSeconds = seconds;
	}
	into.arrived.notify_all();
}

/* Stands in for the window's own callback and times it. */
void TimedRenderMain(void *data, uint32_t cx, uint32_t cy)
{
	auto start = std::chrono::steady_clock::now();
	ZIZBasic::RenderMain(data, cx, cy);
	Note(times, start);
}

/* The selection overlay once more after the frame, in the projection the
 * window's callback gives it, timed alone. */
void TimedOverlay(void *data, uint32_t cx, uint32_t cy)
{
	ZIZBasic *w = static_cast<ZIZBasic *>(data);
	const float x = float(w->previewRect.x), y = float(w->previewRect.y);
	gs_projection_push();
	gs_ortho(-x, float(cx) - x, -y, float(cy) - y, -100.0f, 100.0f);
	auto start = std::chrono::steady_clock::now();
	w->ui->preview->DrawSceneEditing();
	Note(overlayTimes, start);
	gs_projection_pop();
}

void TimedMultiview(void *data, uint32_t cx, uint32_t cy)
{
	auto start = std::chrono::steady_clock::now();
	ZIZProjector::ZIZRenderMultiview(data, cx, cy);
	Note(multiviewTimes, start);
}

void WaitFrames(benchmark::State &state, FrameTimes &source)
{
	for (auto _ : state) {
		std::unique_lock<std::mutex> lock(source.mutex);
		const uint64_t seen = source.frames;
		if (!source.arrived.wait_for(lock, std::chrono::seconds(5), [&]() { return source.frames > seen; })) {
			state.SkipWithError("no frame arrived");
			break;
		}
		state.SetIterationTime(source.lastSeconds);
	}
}

void BM_RenderMain(benchmark::State &state)
{
	WaitFrames(state, times);
}

void BM_SelectionOverlay(benchmark::State &state)
{
	WaitFrames(state, overlayTimes);
}

void BM_Multiview(benchmark::State &state)
{
	WaitFrames(state, multiviewTimes);
}

/* A one-unit step of a selected item among 100 unselected ones. */
void BM_SnapItemMovement(benchmark::State &state)
{
	for (auto _ : state) {
		vec2 step;
		vec2_set(&step, 1.0f, 0.0f);
		ZIZBasicPreview::SnapItemMovement(step);
		benchmark::DoNotOptimize(step);
	}
}

ZIZSource AddField(ziz_scene_t *scene, const char *name, int cx, int cy, float x, float y, bool selected)
{
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_int(settings, "width", cx);
	ziz_data_set_int(settings, "height", cy);
	ZIZSource color = ZIZSourceTake(ziz_source_create("color_source", name, settings, nullptr));
	ziz_sceneitem_t *item = ziz_scene_add(scene, color);
	vec2 pos;
	vec2_set(&pos, x, y);
	ziz_sceneitem_set_pos(item, &pos);
	ziz_sceneitem_select(item, selected);
	return color;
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

		/* Each benchmark's set-up runs on the GUI thread, whose event loop
		 * keeps running while the benchmarks wait on theirs. */
		auto onGui = [](std::function<void()> step) {
			QMetaObject::invokeMethod(qApp, std::move(step), Qt::BlockingQueuedConnection);
		};
		ZIZScene scene = ZIZSceneTake(ziz_scene_create("bench editing"));
		std::vector<ZIZSource> fields;
		std::vector<ZIZScene> scenes;
		QPointer<ZIZProjector> multiview;

		benchmark::RegisterBenchmark("RenderMain/1920x1080_in_1000x600", BM_RenderMain)
			->UseManualTime()
			->Unit(benchmark::kMillisecond)
			->Iterations(200);

		/* Twenty selected items over a scene of a hundred. */
		benchmark::RegisterBenchmark("SelectionOverlay/20_selected", [&](benchmark::State &state) {
			onGui([&]() {
				for (int i = 0; i < 100; i++)
					fields.push_back(AddField(scene, qPrintable(QString("bench item %1").arg(i)), 60, 40,
								  float((i % 10) * 190), float((i / 10) * 105), i < 20));
				w->SetCurrentScene(scene.Get(), true);
				ziz_display_add_draw_callback(display, TimedOverlay, w);
			});
			BM_SelectionOverlay(state);
			onGui([&]() { ziz_display_remove_draw_callback(display, TimedOverlay, w); });
		})
			->UseManualTime()
			->Unit(benchmark::kMicrosecond)
			->Iterations(200);

		/* One selected item snapped against the unselected ones. */
		benchmark::RegisterBenchmark("SnapItemMovement/100_items", [&](benchmark::State &state) {
			onGui([&]() {
				ziz_scene_enum_items(
					scene,
					[](ziz_scene_t *, ziz_sceneitem_t *item, void *) {
						ziz_sceneitem_select(item, false);
						return true;
					},
					nullptr);
				fields.push_back(AddField(scene, "bench moved", 60, 40, 500, 500, true));
			});
			BM_SnapItemMovement(state);
		})->Unit(benchmark::kMicrosecond);

		/* Multiviews of 8 and of 24 scenes into a 1280×720 window. */
		for (int layout : {0, 4}) {
			const std::string name = layout == 4 ? "Multiview/24_scenes_1280x720" : "Multiview/8_scenes_1280x720";
			benchmark::RegisterBenchmark(name.c_str(), [&, layout](benchmark::State &state) {
				onGui([&]() {
					while (scenes.size() < 24) {
						const QString n = QString("bench scene %1").arg(scenes.size());
						scenes.push_back(ZIZSceneTake(ziz_scene_create(qPrintable(n))));
						fields.push_back(AddField(scenes.back(), qPrintable(n + " field"), 640, 360, 100,
									  100, false));
					}
					config_set_int(AppGlobalConfig(), "BasicWindow", "MultiviewLayout", layout);
					multiview = w->OpenProjector(nullptr, -1, QStringLiteral("bench"), ProjectorTypeMultiview);
					multiview->setGeometry(0, 0, 1280, 720);
					QTest::qWaitFor([&]() { return multiview->GetDisplay() != nullptr; }, 10000);
					ziz_display_t *md = multiview->GetDisplay();
					ziz_display_remove_draw_callback(md, ZIZProjector::ZIZRenderMultiview, multiview);
					ziz_display_add_draw_callback(md, TimedMultiview, multiview);
				});
				BM_Multiview(state);
				onGui([&]() {
					ziz_display_remove_draw_callback(multiview->GetDisplay(), TimedMultiview, multiview);
					delete multiview;
				});
			})
				->UseManualTime()
				->Unit(benchmark::kMillisecond)
				->Iterations(100);
		}

		std::atomic<bool> done{false};
		std::thread runner([&]() {
			benchmark::RunSpecifiedBenchmarks();
			done = true;
		});
		QTest::qWaitFor([&]() { return done.load(); }, 300000);
		runner.join();

		for (ZIZScene &s : scenes)
			ziz_source_remove(ziz_scene_get_source(s));
		ziz_source_remove(ziz_scene_get_source(scene));

		ziz_display_remove_draw_callback(display, TimedRenderMain, w);
		ziz_display_add_draw_callback(display, ZIZBasic::RenderMain, w);
		mw::CloseMainWindow();
		return 0;
	});
}
