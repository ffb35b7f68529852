/* Studio mode while streaming to nginx: what the recording shows as the
 * mode is entered by its hotkey, the preview changes, the Transition
 * button and a quick transition's hotkey send scenes to the program and
 * the mode is left; the statistics window meanwhile; a window that starts
 * in the mode streams what is added to its scene; and which mode the
 * close stores. Keys go through X (xdotool). */

#include "action-harness.hpp"
#include "transitions/transition-support.hpp"
#include "window-basic-stats.hpp"

#include <ziz-fixtures/nginx-rtmp.hpp>

#include <util/config-file.h>
#include <util/platform.h>

#include <QLabel>

#include <algorithm>

using namespace actions;
using namespace trtest;
using namespace ziz::fixtures;

namespace {

const uint32_t kRed = 0xFF0000FF;
const uint32_t kBlue = 0xFFFF0000;
const int kFps = 20;

ZIZSource SceneSource(int n)
{
	return ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8().constData()));
}

QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

bool ProgramShows(int n)
{
	ZIZSource side = ProgramSide();
	return side && NameOf(side) == TabSceneName(n);
}

/* The profile of the next window: a small stream at a known bitrate, F7
 * for the mode's hotkey. */
bool WriteProfile()
{
	const char *dir = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
	const std::string folder = mw::ConfigPath(std::string("mivora/basic/profiles/") + dir);
	os_mkdirs(folder.c_str());
	config_t *config = nullptr;
	if (config_open(&config, (folder + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		return false;
	config_set_string(config, "Output", "Mode", "Simple");
	config_set_int(config, "SimpleOutput", "VBitrate", 800);
	config_set_int(config, "SimpleOutput", "ABitrate", 64);
	config_set_string(config, "SimpleOutput", "Preset", "ultrafast");
	config_set_int(config, "Video", "OutputCX", 640);
	config_set_int(config, "Video", "OutputCY", 360);
	config_set_int(config, "Video", "FPSType", 1);
	config_set_int(config, "Video", "FPSInt", kFps);
	config_set_string(config, "Hotkeys", "ZIZBasic.TogglePreviewProgram", R"({"bindings":[{"key":"ZIZ_KEY_F7"}]})");
	const bool ok = config_save(config) == CONFIG_SUCCESS;
	config_close(config);
	return ok;
}

/* The centre colour of every frame of a recording: 'R' red, 'B' blue,
 * 'K' black, 'M' anything between. */
std::string ColoursOf(const std::string &recording, const std::string &scratch)
{
	const std::string raw = scratch + "/centre.rgb";
	CommandResult r = runCommand({"ffmpeg", "-v", "error", "-y", "-i", recording, "-vf",
				      "crop=16:16:(iw-16)/2:(ih-16)/2,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
				     Millis(60000));
	if (!r.ok())
		return "ffmpeg: " + r.output;
	const std::string bytes = readFile(raw);
	std::string colours;
	for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
		const int r = uint8_t(bytes[i]), g = uint8_t(bytes[i + 1]), b = uint8_t(bytes[i + 2]);
		/* Tight classes: a frame of the fade is neither. */
		const bool red = r > 225 && g < 30 && b < 30, blue = b > 225 && r < 30 && g < 30;
		colours += red ? 'R' : blue ? 'B' : (r < 30 && g < 30 && b < 30) ? 'K' : 'M';
	}
	return colours;
}

/* "RRRMMBB" -> {{'R',3},{'M',2},{'B',2}} */
std::vector<std::pair<char, int>> Runs(const std::string &colours)
{
	std::vector<std::pair<char, int>> runs;
	for (char c : colours) {
		if (runs.empty() || runs.back().first != c)
			runs.push_back({c, 0});
		runs.back().second++;
	}
	return runs;
}

/* Counts the engine's releases of F7, so a second press is sent only
 * once the engine has seen the first one end. */
class F7Releases {
public:
	F7Releases() : id(ziz_hotkey_register_frontend("test.F7Releases", "F7 releases", &F7Releases::On, this))
	{
		ziz_key_combination_t f7 = {0, ziz_key_from_name("ZIZ_KEY_F7")};
		ziz_hotkey_load_bindings(id, &f7, 1);
	}
	~F7Releases() { ziz_hotkey_unregister(id); }
	int Count() const { return count; }

private:
	static void On(void *param, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
	{
		if (!pressed)
			static_cast<F7Releases *>(param)->count++;
	}
	ziz_hotkey_id id;
	std::atomic<int> count{0};
};

} // namespace

class TestStudioLive : public QObject {
	Q_OBJECT

	NginxRtmp ngx;
	TempDir scratch{"studio-live"};
	ZIZBasic *w = nullptr;
	std::vector<std::string> recordingsBefore;

	/* Holds the keys until `done` or 10 s, so the press reaches the engine
	 * however it watches the keyboard. */
	template<typename F> static bool HoldKeys(const QString &keys, F done)
	{
		if (!Xdotool({"keydown", keys}))
			return false;
		const bool seen = QTest::qWaitFor(done, 10000);
		return Xdotool({"keyup", keys}) && seen;
	}

	void StartStream(const char *key)
	{
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(settings, "server", ngx.url().c_str());
		ziz_data_set_string(settings, "key", key);
		ZIZService service =
			ZIZServiceTake(ziz_service_create("rtmp_custom", "default_service", settings, nullptr));
		recordingsBefore = ngx.recordings();
		w->SetService(service);
		w->StartStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(w->outputHandler->StreamingActive() &&
						 ziz_output_get_total_bytes(w->outputHandler->streamOutput) > 0,
					 15000);
	}

	/* Stops the stream and returns the colours nginx recorded. */
	std::string StopAndRead()
	{
		w->StopStreaming();
		QTest::qWaitFor([&]() { return !w->outputHandler->StreamingActive(); }, 15000);
		std::string recording;
		QTest::qWaitFor(
			[&]() {
				for (const std::string &file : ngx.recordings())
					if (std::find(recordingsBefore.begin(), recordingsBefore.end(), file) ==
					    recordingsBefore.end())
						recording = file;
				return !recording.empty();
			},
			10000);
		if (recording.empty())
			return "no recording";
		/* nginx finishes the file when the connection ends. */
		QTest::qWait(500);
		return ColoursOf(recording, scratch.path());
	}

	/* Waits `frames` canvas frames. */
	static void WaitFrames(uint32_t frames)
	{
		const uint32_t start = ziz_get_total_frames();
		QTest::qWaitFor([&]() { return ziz_get_total_frames() >= start + frames; }, 20000);
	}

private slots:
	void initTestCase()
	{
		QVERIFY2(ngx.start(), ngx.error().c_str());
		QVERIFY(WriteProfile());
	}

	void cleanup()
	{
		/* A failed case can leave the stream running, whose close would
		 * wait on the stop question. */
		ZIZBasic *main = ZIZBasic::Get();
		if (main && main->outputHandler && main->outputHandler->StreamingActive()) {
			main->outputHandler->StopStreaming(true);
			QTest::qWaitFor([&]() { return !main->outputHandler->StreamingActive(); }, 15000);
		}
		QVERIFY(mw::CloseMainWindow());
	}

	void studioModeWhileLive()
	{
		w = OpenWindow(true);
		QVERIFY(w);
		FillScene(ziz_scene_from_source(SceneSource(1)), kRed, "red");
		FillScene(ziz_scene_from_source(SceneSource(2)), kBlue, "blue");
		QMetaObject::invokeMethod(w, "on_stats_triggered");
		ZIZBasicStats *stats = qobject_cast<ZIZBasicStats *>(w->statsWindow.data());
		QVERIFY(stats);
		w->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(w));

		StartStream("studio");
		WaitFrames(kFps);

		/* The mode's hotkey: the program takes a copy of scene 1 at once. */
		QVERIFY(HoldKeys("F7", [&]() { return bool(w->previewProgramMode); }));
		QVERIFY(ProgramShows(1) && ProgramSide() != SceneSource(1));

		/* Scene 2 in the preview: the stream stays red. */
		w->SetCurrentScene(SceneSource(2), false, false);
		QCOMPARE(CurrentSceneName(w), TabSceneName(2));
		WaitFrames(kFps * 3 / 2);

		/* The Transition button: the fade to blue; scene 1 back in the preview. */
		w->transitionButton->click();
		QTRY_VERIFY_WITH_TIMEOUT(ProgramShows(2), 5000);
		QTRY_COMPARE(CurrentSceneName(w), TabSceneName(1));
		WaitFrames(kFps * 3 / 2);

		/* A quick transition on the cut, by its hotkey: scene 1 at once. */
		ziz_source_t *cut = nullptr;
		for (int i = 0; i < w->ui->transitions->count(); i++) {
			ZIZSource tr = w->ui->transitions->itemData(i).value<ZIZSource>();
			if (QString(ziz_source_get_id(tr)) == "cut_transition")
				cut = tr;
		}
		QVERIFY(cut);
		const int id = w->nextQuickTransitionId++;
		w->quickTransitions.emplace_back(cut, 300, id);
		w->AddQuickTransitionId(id);
		w->AddQuickTransitionHotkey(w->GetQuickTransition(id));
		ziz_key_combination_t f8 = {0, ziz_key_from_name("ZIZ_KEY_F8")};
		ziz_hotkey_load_bindings(w->GetQuickTransition(id)->hotkey, &f8, 1);
		QVERIFY(HoldKeys("F8", [&]() { return ProgramShows(1); }));
		WaitFrames(kFps * 3 / 2);

		/* The statistics of the running stream, over a span of our own:
		 * hidden, the window's refresh timer leaves the rows alone. */
		stats->hide();
		stats->Update();
		const ZIZBasicStats::OutputLabels &row = stats->OutputRows()[0];
		QCOMPARE(row.statusLabel->text(), LocaleQText("Basic.Stats.Status.Live"));
		QCOMPARE(row.statusLabel->property("themeID").toString(), QString("good"));
		const double sentBefore = row.sentLabel->text().split(' ')[0].toDouble();
		WaitFrames(kFps * 3);
		stats->Update();
		const double sentAfter = row.sentLabel->text().split(' ')[0].toDouble();
		QVERIFY2(sentAfter > sentBefore, qPrintable(row.sentLabel->text()));
		QVERIFY(row.sentLabel->text().endsWith(" MB"));
		const double kbps = row.bitrateLabel->text().split(' ')[0].toDouble();
		QVERIFY2(kbps >= 864 * 0.75 && kbps <= 864 * 1.25, qPrintable(row.bitrateLabel->text()));

		/* Leaving keeps scene 1 on the output, now the list's current scene. */
		w->SetPreviewProgramMode(false);
		QCOMPARE(CurrentSceneName(w), TabSceneName(1));
		QVERIFY(ProgramSide() == SceneSource(1));
		WaitFrames(kFps);

		const std::string colours = StopAndRead();
		std::vector<std::pair<char, int>> runs = Runs(colours);
		while (!runs.empty() && runs.front().first != 'R')
			runs.erase(runs.begin());
		/* Red through the entry and the preview change, the fade's mixed
		 * frames, blue, then red again after at most one frame between. */
		QVERIFY2(runs.size() >= 4, colours.c_str());
		QCOMPARE(runs[0].first, 'R');
		QVERIFY2(runs[0].second >= kFps * 3 / 2, colours.c_str());
		QCOMPARE(runs[1].first, 'M');
		const int fadeMs = runs[1].second * 1000 / kFps;
		QVERIFY2(fadeMs >= 150 && fadeMs <= 450, colours.c_str());
		QCOMPARE(runs[2].first, 'B');
		QVERIFY2(runs[2].second >= kFps, colours.c_str());
		size_t next = 3;
		if (runs[next].first == 'M') {
			QVERIFY2(runs[next].second <= 1, colours.c_str());
			next++;
		}
		QVERIFY2(next + 1 == runs.size() && runs[next].first == 'R', colours.c_str());
	}

	/* A start with the option and the default settings: the program
	 * carries the scene the lecturer edits, so the source added before
	 * the stream and the one added during it both reach nginx, with no
	 * transition. */
	void aWindowStartedInStudioModeStreamsWhatIsAdded()
	{
		config_remove_value(AppGlobalConfig(), "BasicWindow", "SceneDuplicationMode");
		opt_studio_mode = true;
		w = OpenWindow();
		QVERIFY(w);
		QVERIFY(w->previewProgramMode);
		QVERIFY(w->sceneDuplicationMode);
		FillScene(ziz_scene_from_source(SceneSource(1)), kRed, "red");
		StartStream("started-in-studio");
		WaitFrames(kFps * 2);
		FillScene(ziz_scene_from_source(SceneSource(1)), kBlue, "blue over red");
		WaitFrames(kFps * 2);
		QVERIFY(ProgramSide() == SceneSource(1));
		const std::string colours = StopAndRead();
		std::vector<std::pair<char, int>> runs = Runs(colours);
		while (!runs.empty() && runs.front().first != 'R')
			runs.erase(runs.begin());
		/* Red, then blue after at most one frame between: never black. */
		QVERIFY2(runs.size() >= 2 && runs[0].first == 'R' && runs[0].second >= kFps, colours.c_str());
		size_t next = 1;
		if (runs[next].first == 'M') {
			QVERIFY2(runs[next].second <= 1, colours.c_str());
			next++;
		}
		QVERIFY2(next + 1 == runs.size() && runs[next].first == 'B' && runs[next].second >= kFps,
			 colours.c_str());
	}

	/* What the close stores as the mode for the next window: never a mode
	 * that only the command line asked for, always the lecturer's own
	 * switch (F7, the mode's hotkey, through X). Read from global.ini on
	 * disk. */
	void theCloseStoresOnlyTheLecturersChoiceOfMode_data()
	{
		QTest::addColumn<bool>("option");
		QTest::addColumn<bool>("stored");
		QTest::addColumn<int>("presses");
		QTest::addColumn<bool>("expected");
		QTest::newRow("option, untouched") << true << false << 0 << false;
		QTest::newRow("option, stored on, switched off") << true << true << 1 << false;
		QTest::newRow("option, switched off and on") << true << false << 2 << true;
		QTest::newRow("no option, switched on") << false << false << 1 << true;
	}

	void theCloseStoresOnlyTheLecturersChoiceOfMode()
	{
		QFETCH(bool, option);
		QFETCH(bool, stored);
		QFETCH(int, presses);
		QFETCH(bool, expected);
		config_set_bool(AppGlobalConfig(), "BasicWindow", "PreviewProgramMode", stored);
		opt_studio_mode = option;
		w = OpenWindow(true);
		QVERIFY(w);
		QCOMPARE(bool(w->previewProgramMode), option || stored);
		F7Releases releases;
		for (int i = 0; i < presses; i++) {
			const bool before = w->previewProgramMode;
			QVERIFY(HoldKeys("F7", [&]() { return w->previewProgramMode != before; }));
			QTRY_COMPARE_WITH_TIMEOUT(releases.Count(), i + 1, 10000);
		}
		QVERIFY(mw::CloseMainWindow());

		config_t *onDisk = nullptr;
		QCOMPARE(config_open(&onDisk, mw::ConfigPath("mivora/global.ini").c_str(), CONFIG_OPEN_EXISTING),
			 CONFIG_SUCCESS);
		const bool saved = config_get_bool(onDisk, "BasicWindow", "PreviewProgramMode");
		config_close(onDisk);
		QCOMPARE(saved, expected);
		QCOMPARE(config_get_bool(AppGlobalConfig(), "BasicWindow", "PreviewProgramMode"), expected);
	}
};

ACTIONS_TEST_MAIN(TestStudioLive)

#include "test-studio-live.moc"
