/* Scene switching through the transition on output channel 0, read back
 * from the composed frames of a real main window. */
#include "window-host.hpp"

#include <ziz.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>

#include <mutex>

namespace {

struct Frame {
	uint64_t ts;
	uint8_t grey;
};

/* Every composed frame's centre pixel, with the frame time. */
class FrameLog {
public:
	FrameLog() { ziz_add_raw_video(&FrameLog::OnFrame, this); }
	~FrameLog() { ziz_remove_raw_video(&FrameLog::OnFrame, this); }

	std::vector<Frame> Frames()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return frames;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		frames.clear();
	}
	/* The first frame composed after `ts`; false when none came within
	 * 10 s (a bound for a broken test only). */
	bool FirstAfter(uint64_t ts, Frame &out)
	{
		QElapsedTimer t;
		t.start();
		while (t.elapsed() < 10000) {
			for (const Frame &f : Frames())
				if (f.ts > ts) {
					out = f;
					return true;
				}
			QTest::qWait(10);
		}
		return false;
	}

private:
	static void OnFrame(void *param, struct video_data *frame)
	{
		auto *self = static_cast<FrameLog *>(param);
		struct ziz_video_info ovi = {};
		ziz_get_video_info(&ovi);
		const uint8_t *px = frame->data[0] + (ovi.base_height / 2) * frame->linesize[0] + (ovi.base_width / 2) * 4;
		std::lock_guard<std::mutex> lock(self->mutex);
		self->frames.push_back({frame->timestamp, px[1]});
	}
	std::mutex mutex;
	std::vector<Frame> frames;
};

/* Frame times at which a transition began to draw. */
class StartLog {
public:
	explicit StartLog(ziz_source_t *transition) : tr(transition)
	{
		signal_handler_connect(ziz_source_get_signal_handler(tr), "transition_start", &StartLog::OnStart, this);
	}
	~StartLog()
	{
		signal_handler_disconnect(ziz_source_get_signal_handler(tr), "transition_start", &StartLog::OnStart,
					  this);
	}
	std::vector<uint64_t> Starts()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return starts;
	}

private:
	static void OnStart(void *param, calldata_t *)
	{
		auto *self = static_cast<StartLog *>(param);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->starts.push_back(ziz_get_video_frame_time());
	}
	ziz_source_t *tr;
	std::mutex mutex;
	std::vector<uint64_t> starts;
};

ZIZSource Channel0()
{
	return ZIZSourceTake(ziz_get_output_source(0));
}

/* A fade from black to white that began at frame time `start` and lasts
 * `ns`, judged by the frames' own times: each frame shows the grey of its
 * moment in the fade, and white once it is over. The render thread of a
 * loaded machine drops frames, not their times, so this holds for
 * whichever frames were composed; returns how many fell inside the fade. */
int CheckFade(const std::vector<Frame> &frames, uint64_t start, uint64_t ns)
{
	int inside = 0;
	for (const Frame &f : frames) {
		if (f.ts < start)
			continue;
		const double p = std::min(1.0, double(f.ts - start) / double(ns));
		const int want = int(255.0 * p + 0.5);
		if (std::abs(int(f.grey) - want) > 8) {
			qWarning("frame %.0f ms into the fade: grey %d, not %d", double(f.ts - start) / 1e6, f.grey,
				 want);
			return -1;
		}
		inside += p > 0.0 && p < 1.0;
	}
	return inside;
}

} // namespace

class TestTransitions : public QObject {
	Q_OBJECT

	ZIZBasic *main = nullptr;
	QListWidget *scenes = nullptr;
	QComboBox *transitions = nullptr;
	QSpinBox *duration = nullptr;
	ziz_source_t *fade = nullptr;
	ziz_source_t *cut = nullptr;

	ZIZSource Scene(int row)
	{
		ZIZScene scene = scenes->item(row)->data(Qt::UserRole).value<ZIZScene>();
		return ZIZSource(ziz_scene_get_source(scene));
	}

	/* Waits until the shown scene's picture (centre grey) settled on `grey`. */
	bool ShowsGrey(int grey)
	{
		FrameLog log;
		QElapsedTimer t;
		t.start();
		while (t.elapsed() < 3000) {
			std::vector<Frame> f = log.Frames();
			if (f.size() >= 2 && f.back().grey == grey && f[f.size() - 2].grey == grey)
				return true;
			QTest::qWait(20);
		}
		return false;
	}

	void CutTo(int row)
	{
		main->SetCurrentScene(Scene(row), true, false);
	}

	void SelectListTransition(ziz_source_t *tr)
	{
		int idx = transitions->findData(QVariant::fromValue(ZIZSource(tr)));
		QVERIFY(idx >= 0);
		transitions->setCurrentIndex(idx);
		QCOMPARE(Channel0().Get(), tr);
	}

	void SetOverride(int row, const char *name, int durationMs = -1)
	{
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(Scene(row)));
		ziz_data_set_string(priv, "transition", name);
		if (durationMs >= 0)
			ziz_data_set_int(priv, "transition_duration", durationMs);
		else
			ziz_data_erase(priv, "transition_duration");
	}

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		main = host::OpenMainWindow();
		QVERIFY(main);
		scenes = main->findChild<QListWidget *>("scenes");
		transitions = main->findChild<QComboBox *>("transitions");
		duration = main->findChild<QSpinBox *>("transitionDuration");
		QVERIFY(scenes && transitions && duration);
		QVERIFY(scenes->count() >= 3);

		fade = main->FindTransition(ziz_source_get_name(Channel0()));
		for (int i = 0; i < transitions->count(); i++) {
			ZIZSource tr = transitions->itemData(i).value<ZIZSource>();
			if (strcmp(ziz_source_get_id(tr), "cut_transition") == 0)
				cut = tr;
		}
		QVERIFY(cut);

		/* Scene 1 black, scene 2 white, scene 3 mid-grey. */
		host::AddColorSource(ziz_scene_from_source(Scene(0)), 0xFF000000, "black");
		host::AddColorSource(ziz_scene_from_source(Scene(1)), 0xFFFFFFFF, "white");
		host::AddColorSource(ziz_scene_from_source(Scene(2)), 0xFF404040, "grey");
	}

	void startUpPutsTheFadeOnChannelZeroWithTheFirstSceneCutIn()
	{
		ZIZSource tr = Channel0();
		QVERIFY(tr);
		QCOMPARE(QString(ziz_source_get_id(tr)), QString("fade_transition"));
		QCOMPARE(tr.Get(), fade);
		QCOMPARE(transitions->currentData().value<ZIZSource>().Get(), fade);
		/* The list reads scene 4 to scene 1 from the top; scene 1, the
		 * bottom entry, is the one cut in. */
		const int first = scenes->count() - 1;
		QCOMPARE(scenes->currentRow(), first);
		QCOMPARE(scenes->item(first)->text(), LocaleQText("Basic.Main.DefaultSceneName.Text").arg(1));
		ZIZSource shown = ZIZSourceTake(ziz_transition_get_source(tr, ZIZ_TRANSITION_SOURCE_A));
		QCOMPARE(shown.Get(), Scene(first).Get());
		QVERIFY(host::Log::Get().Contains("Switched to scene '" + scenes->item(first)->text().toStdString() +
						  "'"));
	}

	void fadeIsHalfWayAtHalfTheDurationAndForceCuts()
	{
		CutTo(0);
		QVERIFY(ShowsGrey(0));
		duration->setValue(1000);

		FrameLog frames;
		StartLog starts(fade);
		const int before = host::Log::Get().Count("User switched to scene '" +
							  scenes->item(1)->text().toStdString() + "'");
		main->SetCurrentScene(Scene(1), false, false);
		QCOMPARE(scenes->currentRow(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!starts.Starts().empty(), 10000);
		const uint64_t start = starts.Starts().front();
		QTRY_VERIFY_WITH_TIMEOUT(!frames.Frames().empty() && frames.Frames().back().ts > start + 1100000000ULL,
					 15000);

		/* Grey half way at half the time, and so on along the second. */
		const int inside = CheckFade(frames.Frames(), start, 1000000000ULL);
		QVERIFY2(inside > 0, "no frame composed during the fade, or one of the wrong grey");
		QCOMPARE(frames.Frames().back().grey, (uint8_t)255);
		QCOMPARE(host::Log::Get().Count("User switched to scene '" + scenes->item(1)->text().toStdString() +
						"'"),
			 before + 1);

		/* A forced change is a cut: the very next frame shows the scene.
		 * Frame times are when a frame was composed, so every frame of a
		 * time after the call's return comes after the cut. */
		CutTo(0);
		QVERIFY(ShowsGrey(0));
		main->SetCurrentScene(Scene(1), true, false);
		const uint64_t cut = os_gettime_ns();
		Frame next;
		QVERIFY(frames.FirstAfter(cut, next));
		QCOMPARE(next.grey, (uint8_t)255);
		duration->setValue(300);
	}

	void sceneOverrideRunsItsTransitionThenTheListsComesBack()
	{
		SelectListTransition(cut);
		CutTo(0);
		QVERIFY(ShowsGrey(0));
		SetOverride(1, ziz_source_get_name(fade));

		FrameLog frames;
		StartLog starts(fade);
		main->SetCurrentScene(Scene(1), false, false);
		QCOMPARE(Channel0().Get(), fade);
		QTRY_VERIFY_WITH_TIMEOUT(!starts.Starts().empty(), 10000);
		const uint64_t start = starts.Starts().front();
		/* The fade ran for the default 300 ms (no cut: frames inside it
		 * show grey), then the list's transition is back. */
		QTRY_VERIFY_WITH_TIMEOUT(Channel0().Get() == cut, 15000);
		QTRY_VERIFY_WITH_TIMEOUT(frames.Frames().back().ts > start + 400000000ULL, 15000);
		const int inside = CheckFade(frames.Frames(), start, 300000000ULL);
		QVERIFY2(inside > 0, "no frame composed during the fade, or one of the wrong grey");
		QCOMPARE(transitions->currentData().value<ZIZSource>().Get(), cut);

		SetOverride(1, "");
		SelectListTransition(fade);
	}

	void unknownOverrideAndQuickTransitionUseTheList()
	{
		SelectListTransition(cut);

		struct {
			const char *name;
			bool quick;
		} cases[] = {{"No such transition", false}, {nullptr, true}};
		for (auto c : cases) {
			CutTo(0);
			QVERIFY(ShowsGrey(0));
			SetOverride(1, c.name ? c.name : ziz_source_get_name(fade));
			StartLog fadeStarts(fade);
			FrameLog frames;
			main->TransitionToScene(Scene(1), false, false, c.quick);
			const uint64_t after = os_gettime_ns();
			QCOMPARE(Channel0().Get(), cut);
			Frame next;
			QVERIFY(frames.FirstAfter(after, next));
			QCOMPARE(next.grey, (uint8_t)255);
			QVERIFY(fadeStarts.Starts().empty());
		}

		SetOverride(1, "");
		SelectListTransition(fade);
	}

	void notASceneChangesNothing()
	{
		CutTo(1);
		QVERIFY(ShowsGrey(255));
		ZIZSource black = ZIZSourceTake(ziz_get_source_by_name("black"));
		QVERIFY(black);
		StartLog starts(fade);
		main->TransitionToScene(black, false, false, false);
		QTest::qWait(300);
		QVERIFY(starts.Starts().empty());
		QVERIFY(ShowsGrey(255));
	}

	void currentSceneAgainStillTransitionsAndDirectOnlySelects()
	{
		CutTo(1);
		QVERIFY(ShowsGrey(255));
		StartLog starts(fade);
		const std::string line = "User switched to scene '" + scenes->item(1)->text().toStdString() + "'";
		const int before = host::Log::Get().Count(line);
		main->SetCurrentScene(Scene(1), false, false);
		QTRY_VERIFY_WITH_TIMEOUT(!starts.Starts().empty(), 2000);
		QCOMPARE(scenes->currentRow(), 1);
		QCOMPARE(host::Log::Get().Count(line), before + 1);

		/* Outside studio mode `direct` records a preview scene: no
		 * transition, the output keeps its picture. */
		StartLog directStarts(fade);
		main->SetCurrentScene(Scene(2), false, true);
		QCOMPARE(scenes->currentRow(), 2);
		QTest::qWait(400);
		QVERIFY(directStarts.Starts().empty());
		QVERIFY(ShowsGrey(255));
		ZIZSource preview = ZIZSourceTake(ziz_weak_source_get_source(main->lastScene));
		QCOMPARE(preview.Get(), Scene(2).Get());
		main->SetCurrentScene(Scene(1), true, false);
	}

	void studioModeRequestsDuringARunningTransitionChangeNothing()
	{
		CutTo(0);
		QVERIFY(ShowsGrey(0));
		duration->setValue(2000);
		main->previewProgramMode = true;
		main->sceneDuplicationMode = true;
		main->swapScenesMode = true;

		StartLog starts(fade);
		main->TransitionToScene(Scene(1), false, false, false);
		QTRY_VERIFY_WITH_TIMEOUT(starts.Starts().size() == 1, 2000);
		ZIZSource duplicate = ZIZSourceTake(ziz_transition_get_source(fade, ZIZ_TRANSITION_SOURCE_B));
		QVERIFY(duplicate && duplicate.Get() != Scene(1).Get());
		ZIZWeakSource weakDuplicate = ZIZWeakSourceTake(ziz_source_get_weak_source(duplicate));
		duplicate = nullptr;

		/* Refused while the first runs: the program stays what the output
		 * goes to, so the multiview and the next request see the truth. */
		main->TransitionToScene(Scene(2), false, false, false);
		ZIZSource program = ZIZSourceTake(ziz_weak_source_get_source(main->programScene));
		QCOMPARE(program.Get(), Scene(1).Get());
		QTest::qWait(300);
		QCOMPARE(starts.Starts().size(), (size_t)1);

		/* Swap on, duplication off: the program scene again does nothing. */
		QTRY_VERIFY_WITH_TIMEOUT(ziz_transition_get_time(fade) >= 1.0f, 4000);
		main->sceneDuplicationMode = false;
		main->TransitionToScene(Scene(1), false, false, false);
		QTest::qWait(300);
		QCOMPARE(starts.Starts().size(), (size_t)1);

		main->previewProgramMode = false;
		main->sceneDuplicationMode = true;
		duration->setValue(300);
		CutTo(0);
		QTRY_VERIFY_WITH_TIMEOUT(!ZIZSourceTake(ziz_weak_source_get_source(weakDuplicate)), 3000);
	}

	/* Last, as it closes the window: a transition that outlives it (on
	 * channel 0, or held elsewhere) stops into nothing. */
	void aTransitionThatOutlivesTheWindowStopsIntoNothing()
	{
		ZIZSource tr = Channel0();
		QVERIFY(tr);
		host::CloseMainWindow();
		main = nullptr;
		calldata_t cd = {};
		calldata_set_ptr(&cd, "source", tr.Get());
		for (const char *signal : {"transition_video_stop", "transition_stop"})
			signal_handler_signal(ziz_source_get_signal_handler(tr), signal, &cd);
		calldata_free(&cd);
		/* A call into the window gone would be a use after free here. */
		QCoreApplication::processEvents();
		QVERIFY(!ZIZBasic::Get());
	}
};

MIVORA_WINDOW_TEST_MAIN(TestTransitions, host::Options{})

#include "test-transitions.moc"
