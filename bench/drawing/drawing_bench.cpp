/* Drawing, measured on the real main window with the real whiteboard layer
 * of a 1280×720 canvas at 20 fps:
 *   - the GUI thread's time per preview move while the pen draws (the
 *     move's mapping and dispatch; every fifth move queues a batch for the
 *     paint worker). Budget: 50 µs a move.
 *   - the delay from a pen batch written into the layer to its pixels in
 *     the composed frames of the raw-frame tap, counted in the engine's own
 *     frames. Budget: two frames.
 * Reported, never asserted. */

#include "lecture-scene.hpp"
#include "mw-harness.hpp"

#include "paint-settings-channel.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <util/platform.h>

#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

ZIZBasic *Main()
{
	return ZIZBasic::Get();
}

/* Frames of the raw tap, and whether the pixel watched is drawn in them. */
struct PixelWatch {
	std::mutex mutex;
	std::condition_variable seen;
	int x = -1, y = -1;
	uint64_t frames = 0;
	uint64_t drawnAt = 0; /* frame count when the pixel was first drawn */

	static void Frame(void *param, struct video_data *frame)
	{
		PixelWatch *w = static_cast<PixelWatch *>(param);
		std::lock_guard<std::mutex> lock(w->mutex);
		w->frames++;
		if (w->x < 0 || w->drawnAt)
			return;
		const uint8_t *p = frame->data[0] + size_t(w->y) * frame->linesize[0] + size_t(w->x) * 4;
		/* The stroke over a black canvas. */
		if (p[0] > 64 || p[1] > 64 || p[2] > 64) {
			w->drawnAt = w->frames;
			w->seen.notify_all();
		}
	}
};

/* A batch of five points along a row, as the dispatcher hands one on. */
PaintArg Batch(int x, int y)
{
	PaintArg arg;
	arg.tool = ToolBarItemPen;
	arg.pressed = true;
	arg.x = x + 40;
	arg.y = y;
	arg.x2 = x + 30;
	arg.y2 = y;
	arg.points = {QPoint(x, y), QPoint(x + 10, y), QPoint(x + 20, y)};
	return arg;
}

void SendMove(ZIZBasicPreview *preview, QPoint at, Qt::MouseButtons buttons)
{
	QMouseEvent event(QEvent::MouseMove, at, preview->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
	QApplication::sendEvent(preview, &event);
}

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	mw::Options options;
	return mw::RunWithApp(argc, argv, options, []() {
		/* The canvas of the check: 1280×720 at 20 a second. */
		const std::string profile = mw::ConfigPath("mivora/basic/profiles/bench");
		os_mkdirs(profile.c_str());
		config_set_string(AppGlobalConfig(), "Basic", "Profile", "bench");
		config_set_string(AppGlobalConfig(), "Basic", "ProfileDir", "bench");
		FILE *ini = fopen((profile + "/basic.ini").c_str(), "w");
		if (!ini)
			return 1;
		fputs("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\nFPSCommon=20\n", ini);
		fclose(ini);

		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		if (!w || !QTest::qWaitForWindowExposed(w))
			return 1;
		ZIZBasicPreview *preview = w->ui->preview;
		ZIZScene scene = w->GetCurrentScene();
		if (!ziz_scene_find_source(scene, "whiteboard"))
			return 1;

		/* On the GUI thread itself, as the preview's own moves run. */
		benchmark::RegisterBenchmark("PreviewMove/pen", [&](benchmark::State &state) {
			w->selectedItem = ToolBarItemPen;
			const QPoint origin(preview->width() / 4, preview->height() / 2);
			QMouseEvent press(QEvent::MouseButtonPress, origin, preview->mapToGlobal(origin), Qt::LeftButton,
					  Qt::LeftButton, Qt::NoModifier);
			QApplication::sendEvent(preview, &press);
			int i = 0;
			int batches = 0;
			QMetaObject::Connection counting = QObject::connect(
				&preview->Controller(), &PaintController::doProcessPaint, [&batches]() { batches++; });
			for (auto _ : state) {
				SendMove(preview, origin + QPoint(i % 200, (i / 200) % 50), Qt::LeftButton);
				i++;
			}
			QObject::disconnect(counting);
			/* One batch for every five moves: the moves took the pen's road. */
			state.counters["batches_per_move"] = benchmark::Counter(double(batches) / std::max(i, 1));
			QMouseEvent release(QEvent::MouseButtonRelease, origin, preview->mapToGlobal(origin), Qt::LeftButton,
					    Qt::NoButton, Qt::NoModifier);
			QApplication::sendEvent(preview, &release);
			w->selectedItem = ToolBarItemNone;
			/* What the worker still holds goes before the next case. */
			QMetaObject::invokeMethod(
				preview->Controller().Worker(), []() {}, Qt::BlockingQueuedConnection);
		})->Unit(benchmark::kMicrosecond);

		/* Each batch at a new place of the canvas; its middle pixel watched. */
		PixelWatch watch;
		ziz_add_raw_video(PixelWatch::Frame, &watch);
		benchmark::RegisterBenchmark("BatchToFrame/pen", [&](benchmark::State &state) {
			int n = 0;
			uint64_t frames = 0;
			for (auto _ : state) {
				const int x = 100 + (n % 20) * 55, y = 40 + (n / 20) % 60 * 10;
				n++;
				PaintSettingsChannel::Write(scene, PaintWriter::Worker,
							    [&](ziz_data_t *s) { lecture::press(s, x, y, "polyline"); });
				uint64_t before;
				{
					std::lock_guard<std::mutex> lock(watch.mutex);
					watch.x = x + 20;
					watch.y = y;
					watch.drawnAt = 0;
					before = watch.frames;
				}
				const uint64_t start = os_gettime_ns();
				const PaintArg batch = Batch(x, y);
				PaintSettingsChannel::Write(scene, PaintWriter::Worker,
							    [&](ziz_data_t *s) { WritePaintKeys(s, batch); });
				std::unique_lock<std::mutex> lock(watch.mutex);
				if (!watch.seen.wait_for(lock, std::chrono::seconds(5), [&]() { return watch.drawnAt != 0; })) {
					state.SkipWithError("the batch never showed");
					break;
				}
				state.SetIterationTime(double(os_gettime_ns() - start) / 1e9);
				frames += watch.drawnAt - before;
				watch.x = -1;
				if (n % 60 == 0) {
					lock.unlock();
					PaintSettingsChannel::Write(scene, PaintWriter::Board, [](ziz_data_t *s) {
						ziz_data_set_bool(s, "need_update", true);
						ziz_data_set_bool(s, "clear_page", true);
					});
				}
			}
			state.counters["frames"] = benchmark::Counter(double(frames) / std::max(n, 1));
		})
			->UseManualTime()
			->Unit(benchmark::kMillisecond)
			->Iterations(100);

		benchmark::RunSpecifiedBenchmarks();
		ziz_remove_raw_video(PixelWatch::Frame, &watch);
		mw::CloseMainWindow();
		return 0;
	});
}
