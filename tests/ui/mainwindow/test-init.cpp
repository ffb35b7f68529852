/* ZIZInit and the profile: the start-up order in the log, the failures that
 * end start-up, command-line options, saving, and what the profile's keys
 * do to libziz audio and video. */

#include "mw-harness.hpp"
#include "scripted-handler.hpp"

#include "ui_ZIZBasic.h"

#include <QAction>
#include <QDockWidget>

#include <sys/stat.h>

/* Makes `name` the current profile, with `ini` as its "basic.ini". */
static void UseProfile(const std::string &name, const std::string &ini = std::string())
{
	// The setting is global and cleanup() does not put it back, so the profile stays current for
	// later windows until the next call.
	config_set_string(AppGlobalConfig(), "Basic", "ProfileDir", name.c_str());
	// With an empty `ini` an existing "basic.ini" is left as it is, so a profile used twice, such
	// as "first", keeps what an earlier window stored in it.
	const std::string folder = mw::ConfigPath("mivora/basic/profiles/" + name);
	ziz::fixtures::runCommand({"mkdir", "-p", folder});
	if (!ini.empty())
		ziz::fixtures::writeFile(folder + "/basic.ini", ini);
}

// Reads the file from disk, not the window's open config, so a match proves that the value was
// saved and not just set in memory.
static std::string ProfileFile(const std::string &name)
{
	return ziz::fixtures::readFile(mw::ConfigPath("mivora/basic/profiles/" + name + "/basic.ini"));
}

/* Runs ZIZInit through the course list's road and returns the key thrown,
 * or "" when the window came up. */
static std::string OpenExpectingKey()
{
	// Start-up failures arrive as thrown string literals. An exception of another type is not
	// caught here and fails the test.
	try {
		mw::OpenMainWindow();
	} catch (const char *key) {
		// The throw leaves the half-started window object behind. Deleting it lets the next test
		// begin without a main window.
		delete CurrentApp()->GetMainWindow();
		return key;
	}
	return std::string();
}

// Looks the collection name up at the time of the call, so the path follows a change to
// "SceneCollectionFile".
static std::string SceneFile()
{
	const char *name = config_get_string(AppGlobalConfig(), "Basic", "SceneCollectionFile");
	return mw::ConfigPath(std::string("mivora/basic/scenes/") + name + ".json");
}

// Qt Test runs the slots in the order they are declared, and firstWindowStartsInOrder() depends on
// being the first to open a window. The later tests expect the modules to be loaded already, so do
// not move it down or put another test that opens a window above it.
class TestInit : public QObject {
	Q_OBJECT

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		UseProfile("first");
	}

	// Qt Test calls this after each test function and after each data row, also when a check
	// failed, so the next one opens a window of its own.
	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	/* The first window of the process: it alone loads the modules, and the
	 * command-line options apply to it. */
	void firstWindowStartsInOrder()
	{
		// The stored PreviewProgramMode is set to false below, so a window that comes up in studio
		// mode can have taken it from the option alone.
		opt_studio_mode = true;
		opt_always_on_top = true;
		config_set_bool(AppGlobalConfig(), "BasicWindow", "PreviewProgramMode", false);
		mw::Log().Clear();
		struct stat st;
		// The scene file has to be absent beforehand. Otherwise the checks at the end could not
		// tell a file written by this window from an older one.
		QVERIFY(stat(SceneFile().c_str(), &st) != 0);

		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		const int monitoring = mw::Log().Find("Audio monitoring device:\n\tname: ");
		QVERIFY(monitoring >= 0);
		// The device's name and id belong to one log entry with line breaks in it, so the id is
		// looked for in the entry that was found, not in the one after it.
		QVERIFY(mw::Log().Lines()[size_t(monitoring)].find("\n\tid: default") != std::string::npos);
		const std::string dashes = "300 " + std::string(33, '-');
		// Each search begins one entry past the last hit, as it would otherwise find the same
		// separator again. Starting at the monitoring entry skips separators logged earlier, such
		// as the constructor's.
		int first = mw::Log().Find(dashes, monitoring);
		int second = mw::Log().Find(dashes, first + 1);
		int third = mw::Log().Find(dashes, second + 1);
		const int startup = mw::Log().Find("==== Startup complete", monitoring);
		// The state is read and the option put back before the checks that follow, because a
		// failing QVERIFY leaves the function and the option would then reach later windows.
		const bool onTop = w->ui->actionAlwaysOnTop->isChecked();
		opt_always_on_top = false;
		QVERIFY(w->previewProgramMode);
		// The test does not clear this option itself: start-up has to use it up, so that it
		// applies to one window.
		QVERIFY(!opt_studio_mode);
		QVERIFY(onTop);
		/* The loaded modules are listed between the second and third line. */
		QVERIFY(first > monitoring && second > first && third > second + 1 && startup > third);
		QVERIFY(mw::Log().Find("Loaded modules:", second) < third);

		for (QDockWidget *dock : {w->ui->mixerDock, w->ui->controlsDock, w->ui->transitionsDock,
					  w->ui->sourcesDock, w->ui->scenesDock})
			QVERIFY(dock->isHidden());

		/* Nothing is written while the window starts; the first change is. */
		QTest::qWait(0);
		// The wait has run the events that were pending, so a save queued during start-up would
		// show up here.
		QVERIFY(stat(SceneFile().c_str(), &st) != 0);
		// Creating the scene is the change that counts. The test has no use for the scene, so it
		// gives up its reference at once.
		ziz_scene_release(ziz_scene_create("a change"));
		// The save comes some time after the change, so the check is repeated while events run.
		QTRY_VERIFY(stat(SceneFile().c_str(), &st) == 0);
	}

	void laterWindowsFollowTheSettings()
	{
		// Both command-line options are off by now, one cleared by the first window and the other
		// by its test, so the stored settings decide.
		config_set_bool(AppGlobalConfig(), "BasicWindow", "PreviewProgramMode", false);
		config_set_bool(AppGlobalConfig(), "BasicWindow", "AlwaysOnTop", false);
		mw::Log().Clear();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(!w->previewProgramMode);
		QVERIFY(!w->ui->actionAlwaysOnTop->isChecked());
		/* The constructor's line only: no module lines. */
		QCOMPARE(mw::Log().CountLines("300 " + std::string(33, '-')), 1);
		QVERIFY(mw::Log().Contains("==== Startup complete"));
	}

	void missingCollectionNameEndsStartUpFirst()
	{
		// An empty name counts as a missing one.
		config_set_string(AppGlobalConfig(), "Basic", "SceneCollectionFile", "");
		UseProfile("untouched");
		// UseProfile() has just made this folder. It is removed again so that its return could
		// come from start-up alone; its absence afterwards shows that the missing collection name
		// ended start-up before the profile's folder was made.
		ziz::fixtures::runCommand({"rm", "-rf", mw::ConfigPath("mivora/basic/profiles/untouched")});
		QCOMPARE(OpenExpectingKey(), std::string("Error.Get.Scene.Name"));
		struct stat st;
		QVERIFY(stat(mw::ConfigPath("mivora/basic/profiles/untouched").c_str(), &st) != 0);
		// The tests below open windows again and need a collection name.
		config_set_string(AppGlobalConfig(), "Basic", "SceneCollectionFile", "Untitled");
	}

	void videoResetKeys()
	{
		// Success gives a null pointer, not an empty string, so a caller can test the pointer. The
		// other comparisons are of the text, not of the addresses.
		QCOMPARE(VideoResetErrorKey(ZIZ_VIDEO_SUCCESS), nullptr);
		QCOMPARE(VideoResetErrorKey(ZIZ_VIDEO_NOT_SUPPORTED), "Error.Initialize.VideoAPI");
		QCOMPARE(VideoResetErrorKey(ZIZ_VIDEO_FAIL), "Error.Initialize.VideoGPU");
		QCOMPARE(VideoResetErrorKey(ZIZ_VIDEO_INVALID_PARAM), "Error.Initialize.VideoInvalid");
		QCOMPARE(VideoResetErrorKey(ZIZ_VIDEO_MODULE_NOT_FOUND), "Error.Initialize.Video");
	}

	/* Stored values the engine refuses give way to the profile's defaults
	 * at course entry, group by group, with one message and the file
	 * mended; values it takes (a zero or unreadable size is replaced by
	 * the reset itself) open the course without a word. A 1920x1080 screen:
	 * defaults 1920x1080, 1280x720, 20 fps, 44100 Hz. */
	void refusedStoredValuesFallBackAtCourseEntry_data()
	{
		QTest::addColumn<QString>("ini");
		QTest::addColumn<bool>("message");
		// One string in the form "1920x1080 1280x720 60/1 44100", which the test rebuilds from
		// what the engine reports.
		QTest::addColumn<QString>("canvas"); /* base, output, fps, sample rate */
		// Several entries are separated by commas; an empty string checks nothing.
		QTest::addColumn<QString>("gone");   /* lines the file no longer holds */
		QTest::addColumn<QString>("kept");   /* a line it still holds */
		// 1279 is an odd width, so the output size goes back to 1280x720. The frame rate is a
		// group of its own: FPSCommon=60 stays in the file and reaches the engine as 60/1.
		QTest::newRow("odd output, its rate kept")
			<< "[Video]\nOutputCX=1279\nOutputCY=720\nFPSCommon=60\n" << true
			<< "1920x1080 1280x720 60/1 44100" << "OutputCX=1279" << "FPSCommon=60";
		QTest::newRow("negative base side") << "[Video]\nBaseCX=1920\nBaseCY=-5\n" << true
						    << "1920x1080 1280x720 20/1 44100" << "BaseCY=-5" << "";
		// Base and output are judged apart: 20000 sends the base back to 1920x1080, while the
		// stored 960x540 is kept.
		QTest::newRow("huge base, its output kept")
			<< "[Video]\nBaseCX=20000\nBaseCY=1080\nOutputCX=960\nOutputCY=540\n" << true
			<< "1920x1080 960x540 20/1 44100" << "BaseCX=20000" << "OutputCX=960";
		// "wide" reads as 0, which the reset replaces with the base size. The output therefore
		// becomes 1920x1080 and not the profile's default 1280x720, and no message appears.
		QTest::newRow("output not a number") << "[Video]\nOutputCX=wide\nOutputCY=720\n" << false
						     << "1920x1080 1920x1080 20/1 44100" << "" << "";
		// FPSType=2 takes the rate from FPSNum and FPSDen. A zero in either one is refused, and
		// the rate falls back to 20/1.
		QTest::newRow("zero rate numerator") << "[Video]\nFPSType=2\nFPSNum=0\nFPSDen=1\n" << true
						     << "1920x1080 1280x720 20/1 44100" << "FPSNum=0" << "";
		QTest::newRow("zero rate denominator") << "[Video]\nFPSType=2\nFPSNum=30\nFPSDen=0\n" << true
						       << "1920x1080 1280x720 20/1 44100" << "FPSDen=0" << "";
		// FPSType=1 takes the rate from FPSInt.
		QTest::newRow("zero integer rate") << "[Video]\nFPSType=1\nFPSInt=0\n" << true
						   << "1920x1080 1280x720 20/1 44100" << "FPSInt=0" << "";
		// `gone` names the bare key, so the line must have left the file altogether, whatever its
		// value.
		QTest::newRow("negative sample rate") << "[Audio]\nSampleRate=-1\n" << true
						      << "1920x1080 1280x720 20/1 44100" << "SampleRate" << "";
		QTest::newRow("zero sample rate") << "[Audio]\nSampleRate=0\n" << true
						  << "1920x1080 1280x720 20/1 44100" << "SampleRate" << "";
		// The refusal drops the sample rate but not its neighbour in the same section:
		// ChannelSetup=Mono stays.
		QTest::newRow("huge sample rate")
			<< "[Audio]\nSampleRate=400000\nChannelSetup=Mono\n" << true << "1920x1080 1280x720 20/1 44100"
			<< "SampleRate" << "ChannelSetup=Mono";
		QTest::newRow("sample rate not a number") << "[Audio]\nSampleRate=high\n" << true
							  << "1920x1080 1280x720 20/1 44100" << "SampleRate" << "";
		// Two groups are refused in one entry, and the user still sees a single box.
		QTest::newRow("audio and video, one message")
			<< "[Audio]\nSampleRate=-1\n[Video]\nOutputCX=1279\nOutputCY=720\n" << true
			<< "1920x1080 1280x720 20/1 44100" << "SampleRate,OutputCX=1279" << "";
		// An odd base size is accepted where an odd output size is not, so 1365x767 stays and
		// nothing is reported.
		QTest::newRow("48 kHz and an odd canvas are taken")
			<< "[Audio]\nSampleRate=48000\n[Video]\nBaseCX=1365\nBaseCY=767\n" << false
			<< "1365x767 1280x720 20/1 48000" << "" << "SampleRate=48000";
	}

	void refusedStoredValuesFallBackAtCourseEntry()
	{
		QFETCH(QString, ini);
		QFETCH(bool, message);
		QFETCH(QString, canvas);
		QFETCH(QString, gone);
		QFETCH(QString, kept);
		// "odd output, its rate kept" becomes "stored-odd-output-its-rate-kept". A profile per row
		// keeps a file mended in one row out of the next.
		const std::string name =
			"stored-" + QString(QTest::currentDataTag()).replace(' ', '-').remove(',').toStdString();
		UseProfile(name, ini.toStdString());
		mw::Log().Clear();
		// Has to exist before the window opens, so that it also sees a box shown during the entry.
		mw::BoxRecorder boxes;
		// An empty key means that the window came up: refused values must not end start-up.
		QCOMPARE(OpenExpectingKey(), std::string());
		QVERIFY(ZIZBasic::Get()->isVisible());
		/* The message is queued behind the entry: once a later call ran,
		 * every box it could bring has shown. */
		bool passed = false;
		QMetaObject::invokeMethod(ZIZBasic::Get(), [&]() { passed = true; }, Qt::QueuedConnection);
		QTRY_VERIFY(passed);
		QCOMPARE(boxes.boxes.size(), message ? 1 : 0);
		if (message) {
			QCOMPARE(boxes.boxes[0].text, LocaleQText("Basic.Main.StoredSettingsRefused"));
			QVERIFY(mw::Log().Contains("settings refused ("));
		}

		ziz_video_info vi;
		QVERIFY(ziz_get_video_info(&vi));
		ziz_audio_info ai;
		QVERIFY(ziz_get_audio_info(&ai));
		// Joining the seven values lets one comparison cover them, and a failure prints the whole
		// state at once.
		QCOMPARE(QString("%1x%2 %3x%4 %5/%6 %7")
				 .arg(vi.base_width)
				 .arg(vi.base_height)
				 .arg(vi.output_width)
				 .arg(vi.output_height)
				 .arg(vi.fps_num)
				 .arg(vi.fps_den)
				 .arg(ai.samples_per_sec),
			 canvas);

		const std::string file = ProfileFile(name);
		for (const QString &line : gone.split(',', Qt::SkipEmptyParts))
			QVERIFY2(file.find(line.toStdString()) == std::string::npos, file.c_str());
		if (!kept.isEmpty())
			QVERIFY2(file.find(kept.toStdString()) != std::string::npos, file.c_str());
	}

	/* Old single-track keys become track bits; a value that names no track
	 * (1 to 6) leaves the profile as it was. -1: the new key is not written. */
	void oldProfileKeysMigrate_data()
	{
		QTest::addColumn<QString>("ffTrack");
		QTest::addColumn<QString>("recIndex");
		// The expected bit is 1 << (track - 1), with -1 where no migration may happen.
		QTest::addColumn<int>("mixes");
		QTest::addColumn<int>("recTracks");
		// Track 3 gives 1 << 2 = 4, and track 2 gives 1 << 1 = 2.
		QTest::newRow("tracks 3 and 2") << "3" << "2" << 4 << 2;
		// The two ends of the valid range: track 1 gives 1, and track 6 gives 1 << 5 = 32.
		QTest::newRow("first and last track") << "1" << "6" << 1 << 32;
		// The nearest values outside the range on either side.
		QTest::newRow("0 and 7") << "0" << "7" << -1 << -1;
		// The second value is the largest signed 64-bit number, so arithmetic on it before the
		// range check could overflow.
		QTest::newRow("negative and huge") << "-3" << "9223372036854775807" << -1 << -1;
		// Track 65 would mean a shift by 64, which C++ does not define for a 64-bit value, so the
		// range has to be checked before shifting.
		QTest::newRow("65 and not a number") << "65" << "two" << -1 << -1;
	}

	void oldProfileKeysMigrate()
	{
		QFETCH(QString, ffTrack);
		QFETCH(QString, recIndex);
		QFETCH(int, mixes);
		QFETCH(int, recTracks);
		const std::string name = "migrate-" + QString(QTest::currentDataTag()).replace(' ', '-').toStdString();
		UseProfile(name, "[AdvOut]\nFFAudioTrack=" + ffTrack.toStdString() +
					 "\nRecTrackIndex=" + recIndex.toStdString() + "\n");
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		const std::string file = ProfileFile(name);
		if (mixes >= 0) {
			QCOMPARE(config_get_int(w->Config(), "AdvOut", "FFAudioMixes"), mixes);
			// This marker is written along with the migrated mixes, and the other branch checks
			// that it is absent when nothing was migrated.
			QVERIFY(config_get_bool(w->Config(), "AdvOut", "Pre22.1Settings"));
			QVERIFY(file.find("FFAudioMixes=" + std::to_string(mixes)) != std::string::npos);
		} else {
			// Reading the value could return a default. Asking for a user value shows whether the
			// migration wrote one.
			QVERIFY(!config_has_user_value(w->Config(), "AdvOut", "FFAudioMixes"));
			QVERIFY(!config_has_user_value(w->Config(), "AdvOut", "Pre22.1Settings"));
			QVERIFY(file.find("FFAudioMixes") == std::string::npos);
		}
		if (recTracks >= 0) {
			QCOMPARE(config_get_int(w->Config(), "AdvOut", "RecTracks"), recTracks);
			// The old recording key is removed once its value has been carried over.
			QVERIFY(file.find("RecTrackIndex") == std::string::npos);
			QVERIFY(file.find("RecTracks=" + std::to_string(recTracks)) != std::string::npos);
		} else {
			QVERIFY(!config_has_user_value(w->Config(), "AdvOut", "RecTracks"));
			// Compared as text, so a refused value has to survive exactly as written, "two" and
			// the 19-digit number included.
			QCOMPARE(QString(config_get_string(w->Config(), "AdvOut", "RecTrackIndex")), recIndex);
			// "RecTracks" is not a part of "RecTrackIndex", so the old key that is still in the
			// file does not upset this search.
			QVERIFY(file.find("RecTracks") == std::string::npos);
		}
	}

	void audioAndVideoKeysReachTheEngine_data()
	{
		QTest::addColumn<QString>("ini");
		QTest::addColumn<int>("speakers");
		QTest::addColumn<int>("format");
		QTest::addColumn<uint>("fpsNum");
		QTest::addColumn<uint>("fpsDen");
		// Lower-case "nv12" is recognised. The profile sets no rate, hence the default of 20/1.
		QTest::newRow("lower-case stereo, nv12") << "[Audio]\nChannelSetup=stereo\n[Video]\nColorFormat=nv12\n"
							 << int(SPEAKERS_STEREO) << int(VIDEO_FORMAT_NV12) << 20u << 1u;
		// Channel names are case-sensitive: "mono" is not "Mono", so it ends up as stereo. The
		// lower-case stereo above would pass either way.
		QTest::newRow("lower-case mono is stereo") << "[Audio]\nChannelSetup=mono\n[Video]\nColorFormat=i444\n"
							   << int(SPEAKERS_STEREO) << int(VIDEO_FORMAT_I444) << 20u << 1u;
		// A colour format that is not known becomes RGBA.
		QTest::newRow("mono, unknown format") << "[Audio]\nChannelSetup=Mono\n[Video]\nColorFormat=YUY2\n"
						      << int(SPEAKERS_MONO) << int(VIDEO_FORMAT_RGBA) << 20u << 1u;
		// A type other than 1 and 2 is handled like the common rate, so FPSCommon=60 applies.
		QTest::newRow("type 3 reads the common rate") << "[Video]\nFPSType=3\nFPSCommon=60\n"
							      << int(SPEAKERS_STEREO) << int(VIDEO_FORMAT_NV12) << 60u
							      << 1u;
		QTest::newRow("unlisted common rate") << "[Video]\nFPSCommon=30\n" << int(SPEAKERS_STEREO)
						      << int(VIDEO_FORMAT_NV12) << 30u << 1u;
		// 29.97 stands for the exact fraction 30000/1001, about 29.97003.
		QTest::newRow("NTSC") << "[Video]\nFPSCommon=29.97\n" << int(SPEAKERS_STEREO) << int(VIDEO_FORMAT_NV12)
				      << 30000u << 1001u;
	}

	void audioAndVideoKeysReachTheEngine()
	{
		QFETCH(QString, ini);
		QFETCH(int, speakers);
		QFETCH(int, format);
		QFETCH(uint, fpsNum);
		QFETCH(uint, fpsDen);
		UseProfile("keys-" + std::string(QTest::currentDataTag()), ini.toStdString());
		QVERIFY(mw::OpenMainWindow());
		ziz_audio_info ai;
		QVERIFY(ziz_get_audio_info(&ai));
		QCOMPARE(int(ai.speakers), speakers);
		ziz_video_info vi;
		QVERIFY(ziz_get_video_info(&vi));
		QCOMPARE(int(vi.output_format), format);
		QCOMPARE(vi.fps_num, fpsNum);
		QCOMPARE(vi.fps_den, fpsDen);
	}

	// A zero base becomes 1920x1080 and a zero output takes over the base size. The reset also
	// writes the sizes it used back to the profile.
	void emptyCanvasSizeResetsAtFullHd()
	{
		UseProfile("zero-base", "[Video]\nBaseCX=0\nBaseCY=0\nOutputCX=0\nOutputCY=0\n");
		ZIZBasic *w = mw::OpenMainWindow();
		ziz_video_info vi;
		QVERIFY(ziz_get_video_info(&vi));
		QCOMPARE(vi.base_width, 1920u);
		QCOMPARE(vi.base_height, 1080u);
		QCOMPARE(vi.output_width, 1920u);
		QCOMPARE(config_get_int(w->Config(), "Video", "BaseCX"), 1920);
		QCOMPARE(config_get_int(w->Config(), "Video", "OutputCY"), 1080);
	}

	void videoIsNotResetWhileAnOutputRuns()
	{
		UseProfile("first");
		// Installed before the window opens, so that the window gets the scripted handler and
		// `current` can be used below.
		ScriptedHandler::Install();
		ZIZBasic *w = mw::OpenMainWindow();
		// The replay buffer alone is enough to block a reset; neither streaming nor recording is
		// active.
		ScriptedHandler::current->replayBufferActive = true;
		QCOMPARE(w->ResetVideo(), ZIZ_VIDEO_CURRENTLY_ACTIVE);
		// Clearing the flag shows that the refusal was temporary, and lets cleanup() close a
		// window with no active output.
		ScriptedHandler::current->replayBufferActive = false;
		QCOMPARE(w->ResetVideo(), ZIZ_VIDEO_SUCCESS);
	}

	void profilePaths()
	{
		UseProfile("paths");
		ZIZBasic *w = mw::OpenMainWindow();
		const std::string folder = mw::ConfigPath("mivora/basic/profiles/paths");
		char path[512];
		// The result is the length without the terminating zero. An empty name and a null one both
		// give the folder itself, with no slash at the end.
		QCOMPARE(w->GetProfilePath(path, sizeof(path), ""), int(folder.size()));
		QCOMPARE(std::string(path), folder);
		QCOMPARE(w->GetProfilePath(path, sizeof(path), nullptr), int(folder.size()));
		QCOMPARE(std::string(path), folder);
		QVERIFY(w->GetProfilePath(path, sizeof(path), "basic.ini") > 0);
		QCOMPARE(std::string(path), folder + "/basic.ini");
		QCOMPARE(w->GetProfilePath(nullptr, 0, "basic.ini"), -1);
		char tiny[8];
		// A path that does not fit gives -1, not the length of a shortened path.
		QCOMPARE(w->GetProfilePath(tiny, sizeof(tiny), "basic.ini"), -1);
	}

	void unavailableHardwareEncodersFallBack_data()
	{
		QTest::addColumn<QString>("stream");
		QTest::addColumn<QString>("rec");
		QTest::addColumn<QString>("streamAfter");
		QTest::addColumn<QString>("recAfter");
		QTest::newRow("nvenc, qsv") << "nvenc" << "qsv" << "x264" << "x264";
		// "amd" is replaced although the recording encoder is fine: the two settings are checked
		// separately.
		QTest::newRow("amd, x264") << "amd" << "x264" << "x264" << "x264";
		// A name that is not a known hardware encoder is left alone, even though nothing here
		// provides it.
		QTest::newRow("unknown stays") << "custom" << "x264" << "custom" << "x264";
	}

	void unavailableHardwareEncodersFallBack()
	{
		QFETCH(QString, stream);
		QFETCH(QString, rec);
		QFETCH(QString, streamAfter);
		QFETCH(QString, recAfter);
		const std::string name = "enc-" + std::string(QTest::currentDataTag());
		UseProfile(name, "[SimpleOutput]\nStreamEncoder=" + stream.toStdString() +
					 "\nRecEncoder=" + rec.toStdString() + "\n");
		ZIZBasic *w = mw::OpenMainWindow();
		QCOMPARE(QString(config_get_string(w->Config(), "SimpleOutput", "StreamEncoder")), streamAfter);
		QCOMPARE(QString(config_get_string(w->Config(), "SimpleOutput", "RecEncoder")), recAfter);
		// The replacement is also saved to the file, not just applied to the open config.
		QVERIFY(ProfileFile(name).find("StreamEncoder=" + streamAfter.toStdString()) != std::string::npos);
		/* A fresh profile's default is x264 here: no NVENC encoder exists. */
		QCOMPARE(QString(config_get_default_string(w->Config(), "SimpleOutput", "StreamEncoder")),
			 QString("x264"));
	}

	void cookieIdAndAuthKey()
	{
		UseProfile("auth", "[Auth]\nType=Some Service\n");
		ZIZBasic *w = mw::OpenMainWindow();
		/* 16 wide: upper-case hex digits, blank-padded on the left. */
		const QString id = config_get_string(w->Config(), "Panels", "CookieId");
		// The width is fixed, so an id with a small value is filled up with blanks and not
		// shortened.
		QCOMPARE(id.size(), 16);
		QVERIFY2(QRegularExpression("^ *[0-9A-F]+$").match(id).hasMatch(), qPrintable(id));
		// Closed here so that the file is read after the window's last save. cleanup() then closes
		// a second time and has to succeed with no window open.
		QVERIFY(mw::CloseMainWindow());
		std::string file = ProfileFile("auth");
		QVERIFY(file.find("Type=") == std::string::npos);
		QVERIFY(file.find("CookieId=") != std::string::npos);
	}
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included in that file, after the
// class.
MW_TEST_MAIN(TestInit)

#include "test-init.moc"
