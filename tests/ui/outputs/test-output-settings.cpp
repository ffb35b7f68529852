/* What the output handlers make of the profile: encoder settings, audio
 * tracks, rescaling, recording presets and files (read back by ffprobe),
 * the replay buffer, bad folders and the account key clean-up. Streams go
 * to the scripted test output. */
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "auth-base.hpp"
#include "test-output-types.hpp"
#include "../../libziz/outputs/output-fixture.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace ziz::fixtures;

// The tests share one main window and one profile, and Qt Test runs them in the order they are
// declared. The usual path is to write settings with Set(), build a handler from them with
// Reset(), start an output, and compare the encoders, output settings or recorded file with what
// the profile asked for. Since the profile outlives each test, a test puts back the values that
// would disturb the later ones. Encoder identity is checked by comparing raw pointers.
class TestOutputSettings : public QObject {
	Q_OBJECT

	ZIZBasic *main = nullptr;
	ZIZService scriptedService;
	TempDir rec{"rec"};

	// Looked up on each call because ResetOutputs() replaces the handler; a pointer kept across
	// Reset() would be stale.
	BasicOutputHandler *Handler() { return &*main->outputHandler; }
	// Null when the profile is in Simple mode, just as Simple() is null in Advanced mode, so the
	// "Output" "Mode" value must be set before the Reset() that precedes its use.
	AdvancedOutput *Advanced() { return dynamic_cast<AdvancedOutput *>(Handler()); }
	SimpleOutput *Simple() { return dynamic_cast<SimpleOutput *>(Handler()); }

	void Set(const char *section, const char *name, const char *value)
	{
		// Changes the open config only. A handler that already exists is not rebuilt, which the
		// shared-encoder test relies on.
		config_set_string(main->Config(), section, name, value);
	}

	/* A fresh handler for the profile as it now is. */
	void Reset()
	{
		// A handler with a running output must not be replaced, so tests call StopAll() first. A
		// failed check here returns from Reset() only, and the calling test goes on.
		QVERIFY(!Handler()->Active());
		main->ResetOutputs();
		QVERIFY(main->outputHandler);
	}

	void StartStream()
	{
		// The log keeps the lines of earlier tests, so the wait is for one more than the count
		// taken before the start. The line is awaited rather than the return value, because
		// StartStreaming() returns before the stream has started.
		const int before = host::Log::Get().Count("==== Streaming Start");
		main->SetService(scriptedService);
		QVERIFY(Handler()->StartStreaming(main->GetService()));
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("==== Streaming Start") == before + 1, 10000);
	}

	// Called by tests before they read a file or reset, and again by cleanup() after every test,
	// so it has to work with nothing running. The wait matters: a stop call can return while the
	// output is still active.
	void StopAll()
	{
		Handler()->StopStreaming(true);
		Handler()->StopRecording(true);
		Handler()->StopReplayBuffer(true);
		QTRY_VERIFY_WITH_TIMEOUT(!Handler()->Active(), 10000);
	}

	static ZIZData Settings(ziz_encoder_t *encoder) { return ZIZDataTake(ziz_encoder_get_settings(encoder)); }

	QStringList Files(const QString &dir)
	{
		return QDir(dir).entryList(QDir::Files, QDir::Name);
	}

	// Deletes the folder with its contents first, so data rows that reuse a name, such as the
	// three preset rows, each start without files.
	QString EmptyFolder(const char *name)
	{
		QString path = QString::fromStdString(rec.path()) + "/" + name;
		QDir(path).removeRecursively();
		QDir().mkpath(path);
		return path;
	}

private slots:
	void initTestCase()
	{
		// The profile has to be on disk before the window opens, and the scene and config used by
		// the rest come from that window.
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		main = host::OpenMainWindow();
		QVERIFY(main);
		test_types::AddTestMedia(main->GetCurrentScene());
		scriptedService = ZIZServiceTake(test_types::TestService("test_scripted_output"));
	}

	void cleanup() { StopAll(); }

	// A bitrate of -1 stands for the encoder's own default. A null QString means no file at all,
	// while the last row writes a file that does not parse.
	void advancedStreamEncoderFile_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<int>("bitrate");
		QTest::newRow("bitrate") << "{\"bitrate\": 1000}" << 1000;
		QTest::newRow("missing") << QString() << -1;
		QTest::newRow("not json") << "bitrate: 1000" << -1;
	}

	void advancedStreamEncoderFile()
	{
		QFETCH(QString, file);
		QFETCH(int, bitrate);
		const std::string path = host::ProfileFile("streamEncoder.json");
		unlink(path.c_str());
		// isNull() and not isEmpty(): an empty string would still write an empty file, which is a
		// different case from a missing one.
		if (!file.isNull())
			QVERIFY(writeFile(path, file.toStdString()));
		Reset();
		Handler()->Update();
		ZIZData defaults = ZIZDataTake(ziz_encoder_defaults("ziz_x264"));
		// The default is asked of the engine instead of being written here, so the test holds
		// whatever default the encoder has.
		const int expected = bitrate < 0 ? (int)ziz_data_get_int(defaults, "bitrate") : bitrate;
		QCOMPARE((int)ziz_data_get_int(Settings(Advanced()->streamVideoEncoder), "bitrate"), expected);
		// Left in place, the file would set the stream encoder of every later test in Advanced
		// mode.
		unlink(path.c_str());
	}

	// "1280*720" is not accepted as a size, so the encoder keeps the canvas size of 640x360
	// although rescaling is switched on.
	void advancedRescale_data()
	{
		QTest::addColumn<QString>("res");
		QTest::addColumn<int>("width");
		QTest::newRow("1280x720") << "1280x720" << 1280;
		QTest::newRow("asterisk") << "1280*720" << 640;
	}

	void advancedRescale()
	{
		QFETCH(QString, res);
		QFETCH(int, width);
		Set("AdvOut", "Rescale", "true");
		Set("AdvOut", "RescaleRes", res.toUtf8().constData());
		Reset();
		StartStream();
		QCOMPARE((int)ziz_encoder_get_width(Advanced()->streamVideoEncoder), width);
		QCOMPARE((int)ziz_encoder_get_height(Advanced()->streamVideoEncoder), width == 1280 ? 720 : 360);
		StopAll();
		Set("AdvOut", "Rescale", "false");
	}

	// The index counts from 1. "9" names no track and falls back to track 1, whose bitrate in this
	// profile is 64.
	void advancedStreamTrack_data()
	{
		QTest::addColumn<QString>("trackIndex");
		QTest::addColumn<int>("track");
		QTest::addColumn<int>("bitrate");
		QTest::newRow("track 2") << "2" << 2 << 128;
		QTest::newRow("out of range") << "9" << 1 << 64;
	}

	void advancedStreamTrack()
	{
		QFETCH(QString, trackIndex);
		QFETCH(int, track);
		QFETCH(int, bitrate);
		Set("AdvOut", "TrackIndex", trackIndex.toUtf8().constData());
		// Differs from the 64 of track 1, so the bitrate check can tell which track was picked.
		Set("AdvOut", "Track2Bitrate", "128");
		Reset();
		StartStream();
		ziz_encoder_t *audio = ziz_output_get_audio_encoder(Handler()->streamOutput, 0);
		// The array and the mixer index count from 0: track 2 is aacTracks[1] on mixer 1.
		QCOMPARE(audio, Advanced()->aacTracks[track - 1].Get());
		QCOMPARE((int)ziz_data_get_int(Settings(audio), "bitrate"), bitrate);
		QCOMPARE((int)ziz_encoder_get_mixer_index(audio), track - 1);
		StopAll();
		Set("AdvOut", "TrackIndex", "1");
	}

	// The switch may only decide whether the preset and x264 options are passed on. Constant
	// bitrate at 800 is expected in both rows.
	void simpleStreamIsConstantBitrate_data()
	{
		QTest::addColumn<bool>("useAdvanced");
		QTest::newRow("basic") << false;
		QTest::newRow("advanced") << true;
	}

	void simpleStreamIsConstantBitrate()
	{
		QFETCH(bool, useAdvanced);
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "VBitrate", "800");
		Set("SimpleOutput", "Preset", "slow");
		Set("SimpleOutput", "x264Settings", "keyint=40");
		Set("SimpleOutput", "UseAdvanced", useAdvanced ? "true" : "false");
		Reset();
		// Applies the settings to the encoder without starting a stream, so they can be read
		// straight away.
		Handler()->Update();
		ZIZData s = Settings(Simple()->streamVideoEncoder);
		QCOMPARE(QString(ziz_data_get_string(s, "rate_control")), QString("CBR"));
		QCOMPARE((int)ziz_data_get_int(s, "bitrate"), 800);
		// Asks whether a value was set explicitly. Reading the preset alone could not tell a
		// passed value from the encoder's default.
		QCOMPARE(ziz_data_has_user_value(s, "preset"), useAdvanced);
		QCOMPARE(ziz_data_has_user_value(s, "x264opts"), useAdvanced);
		if (useAdvanced)
			QCOMPARE(QString(ziz_data_get_string(s, "preset")), QString("slow"));
		Set("Output", "Mode", "Advanced");
		Set("SimpleOutput", "UseAdvanced", "false");
		Reset();
	}

	// At the same size and quality the low-CPU encoder expects a rate factor two lower than x264
	// (19 against 21), together with the faster "ultrafast" preset.
	void simpleRecordingPresets_data()
	{
		QTest::addColumn<QString>("encoder");
		QTest::addColumn<QString>("quality");
		QTest::addColumn<int>("cx");
		QTest::addColumn<int>("cy");
		QTest::addColumn<int>("crf");
		QTest::addColumn<QString>("preset");
		QTest::newRow("low cpu, small, 720p") << "x264_lowcpu" << "Small" << 1280 << 720 << 19 << "ultrafast";
		QTest::newRow("x264, HQ, 1080p") << "x264" << "HQ" << 1920 << 1080 << 16 << "veryfast";
		QTest::newRow("x264, small, 720p") << "x264" << "Small" << 1280 << 720 << 21 << "veryfast";
	}

	void simpleRecordingPresets()
	{
		QFETCH(QString, encoder);
		QFETCH(QString, quality);
		QFETCH(int, cx);
		QFETCH(int, cy);
		QFETCH(int, crf);
		QFETCH(QString, preset);
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "RecEncoder", encoder.toUtf8().constData());
		Set("SimpleOutput", "RecQuality", quality.toUtf8().constData());
		Set("SimpleOutput", "FilePath", EmptyFolder("presets").toUtf8().constData());
		/* Only the rate-factor rule reads these; the canvas stays as it is. */
		Set("Video", "OutputCX", QByteArray::number(cx).constData());
		Set("Video", "OutputCY", QByteArray::number(cy).constData());
		Reset();
		QVERIFY(Handler()->StartRecording());
		ZIZData s = Settings(Simple()->recordVideoEncoder);
		QCOMPARE((int)ziz_data_get_int(s, "crf"), crf);
		QCOMPARE(QString(ziz_data_get_string(s, "preset")), preset);
		QCOMPARE(QString(ziz_data_get_string(s, "rate_control")), QString("CRF"));
		QCOMPARE(QString(ziz_data_get_string(s, "profile")), QString("high"));
		QVERIFY(ziz_data_get_bool(s, "use_bufsize"));
		// Any quality but "Stream" needs an encoder of its own, otherwise the recording's
		// rate-factor settings would land on the stream.
		QVERIFY(Simple()->recordVideoEncoder.Get() != Simple()->streamVideoEncoder.Get());
		StopAll();
		// Back to the real canvas size, which later tests record and stream at.
		Set("Video", "OutputCX", "640");
		Set("Video", "OutputCY", "360");
		Set("SimpleOutput", "RecQuality", "Stream");
		Set("Output", "Mode", "Advanced");
		Reset();
	}

	void streamQualityRecordingSharesTheRunningStreamsEncoders()
	{
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "RecQuality", "Stream");
		Set("SimpleOutput", "VBitrate", "800");
		Set("SimpleOutput", "FilePath", EmptyFolder("shared").toUtf8().constData());
		Reset();
		StartStream();
		// Changed while the stream runs and without a Reset(): starting the recording must not
		// push 1500 into the encoder that is live, so the check below still expects 800.
		Set("SimpleOutput", "VBitrate", "1500");
		QVERIFY(Handler()->StartRecording());
		QCOMPARE(ziz_output_get_video_encoder(Handler()->fileOutput), Simple()->streamVideoEncoder.Get());
		QCOMPARE(ziz_output_get_audio_encoder(Handler()->fileOutput, 0), Simple()->streamAudioEncoder.Get());
		QCOMPARE((int)ziz_data_get_int(Settings(Simple()->streamVideoEncoder), "bitrate"), 800);
		StopAll();
		Set("SimpleOutput", "VBitrate", "800");
		Set("Output", "Mode", "Advanced");
		Reset();
	}

	void advancedRecordingWhileStreamingSharesTheEncoder()
	{
		const QString dir = EmptyFolder("adv");
		// "none" selects no separate recording encoder, so the recording takes over the stream's.
		Set("AdvOut", "RecEncoder", "none");
		Set("AdvOut", "RecFilePath", dir.toUtf8().constData());
		Reset();
		StartStream();
		QVERIFY(Handler()->StartRecording());
		QCOMPARE(ziz_output_get_video_encoder(Handler()->fileOutput), Advanced()->streamVideoEncoder.Get());
		// Gives the file enough material for ffprobe to identify both streams. StopAll() then
		// waits until the output is inactive before the file is read.
		QTest::qWait(2000);
		StopAll();

		QStringList files = Files(dir);
		QCOMPARE(files.size(), 1);
		// The anchors demand date and time alone: a prefixed name, such as that of a saved replay,
		// would fail.
		QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.flv$").match(files[0]).hasMatch(),
			 qPrintable(files[0]));
		out_test::Probe p = out_test::probe((dir + "/" + files[0]).toStdString());
		QVERIFY(p.ok);
		QCOMPARE(QString::fromStdString(p.video_codec), QString("h264"));
		QCOMPARE(QString::fromStdString(p.audio_codec), QString("aac"));
	}

	// The mask 5 is binary 101: bits 0 and 2, so tracks 1 and 3. On the output they sit side by
	// side in slots 0 and 1 with no gap for the unselected track 2, and slot 2 stays empty.
	void recordedTracksFollowTheMask()
	{
		const QString dir = EmptyFolder("tracks");
		Set("AdvOut", "RecTracks", "5");
		Set("AdvOut", "RecFormat", "mkv");
		Set("AdvOut", "RecFilePath", dir.toUtf8().constData());
		Reset();
		QVERIFY(Handler()->StartRecording());
		QCOMPARE(ziz_output_get_audio_encoder(Handler()->fileOutput, 0), Advanced()->aacTracks[0].Get());
		QCOMPARE(ziz_output_get_audio_encoder(Handler()->fileOutput, 1), Advanced()->aacTracks[2].Get());
		QCOMPARE(ziz_output_get_audio_encoder(Handler()->fileOutput, 2), (ziz_encoder_t *)nullptr);
		QTest::qWait(2000);
		StopAll();
		QStringList files = Files(dir);
		QCOMPARE(files.size(), 1);
		out_test::Probe p = out_test::probe((dir + "/" + files[0]).toStdString());
		QVERIFY(p.ok);
		QCOMPARE(p.audio_streams, 2);
		Set("AdvOut", "RecTracks", "1");
		Set("AdvOut", "RecFormat", "flv");
	}

	// "640x0" does parse as two numbers, but a zero height makes the size unusable. Both values
	// must then be left out; passing the width of 640 alone would still ask for scaling.
	void ffmpegRecordingIgnoresAZeroScale()
	{
		const QString dir = EmptyFolder("ffmpeg");
		Set("AdvOut", "RecType", "FFmpeg");
		Set("AdvOut", "FFFormat", "matroska");
		Set("AdvOut", "FFExtension", "mkv");
		Set("AdvOut", "FFVEncoder", "libx264");
		Set("AdvOut", "FFAEncoder", "aac");
		Set("AdvOut", "FFRescale", "true");
		Set("AdvOut", "FFRescaleRes", "640x0");
		Set("AdvOut", "FFFilePath", dir.toUtf8().constData());
		Reset();
		QVERIFY(Handler()->StartRecording());
		ZIZData s = ZIZDataTake(ziz_output_get_settings(Handler()->fileOutput));
		QVERIFY(!ziz_data_has_user_value(s, "scale_width"));
		QVERIFY(!ziz_data_has_user_value(s, "scale_height"));
		QTest::qWait(2000);
		StopAll();
		QStringList files = Files(dir);
		QCOMPARE(files.size(), 1);
		QVERIFY(files[0].endsWith(".mkv"));
		out_test::Probe p = out_test::probe((dir + "/" + files[0]).toStdString());
		QVERIFY(p.ok && p.video_streams == 1 && p.audio_streams == 1);
		Set("AdvOut", "RecType", "Standard");
		Set("AdvOut", "FFRescale", "false");
		Reset();
	}

	// Replay is switched on in the profile, yet Lossless quality must win: no replay buffer is
	// built, and trying to start one reports a failure to the user.
	void simpleLosslessRecordsAviAndHasNoReplayBuffer()
	{
		const QString dir = EmptyFolder("lossless");
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "RecQuality", "Lossless");
		Set("SimpleOutput", "RecRB", "true");
		Set("SimpleOutput", "FilePath", dir.toUtf8().constData());
		Reset();
		QVERIFY(!Handler()->replayBuffer);
		QVERIFY(Handler()->StartRecording());
		QTest::qWait(1500);
		StopAll();
		QStringList files = Files(dir);
		QCOMPARE(files.size(), 1);
		QVERIFY(files[0].endsWith(".avi"));
		out_test::Probe p = out_test::probe((dir + "/" + files[0]).toStdString());
		QVERIFY(p.ok);
		QCOMPARE(QString::fromStdString(p.video_codec), QString("utvideo"));
		QCOMPARE(QString::fromStdString(p.audio_codec), QString("pcm_s16le"));

		// Boxes pile up over the whole run, hence the count beforehand. The box appears through
		// the event loop, after the call has returned.
		const size_t boxes = host::Boxes().size();
		QVERIFY(!Handler()->StartReplayBuffer());
		QTRY_VERIFY_WITH_TIMEOUT(host::Boxes().size() == boxes + 1, 3000);
		QCOMPARE(host::Boxes().back().title, LocaleQText("Output.StartReplayFailed"));

		Set("SimpleOutput", "RecQuality", "Stream");
		Set("SimpleOutput", "RecRB", "false");
		Set("Output", "Mode", "Advanced");
		Reset();
	}

	void replayBufferSettingsAndASavedReplay()
	{
		const QString dir = EmptyFolder("replay");
		// Has to exist before Reset() builds the handler. With CBR as the stream's rate control,
		// the replay buffer is expected to get a max_size_mb of 0.
		QVERIFY(writeFile(host::ProfileFile("streamEncoder.json"), "{\"rate_control\": \"CBR\"}"));
		Set("AdvOut", "RecRB", "true");
		Set("AdvOut", "RecFilePath", dir.toUtf8().constData());
		Reset();
		QVERIFY(Handler()->replayBuffer);
		QVERIFY(Handler()->StartReplayBuffer());
		ZIZData s = ZIZDataTake(ziz_output_get_settings(Handler()->replayBuffer));
		QCOMPARE(QString(ziz_data_get_string(s, "directory")), dir);
		QCOMPARE(QString(ziz_data_get_string(s, "format")), QString("Replay %CCYY-%MM-%DD %hh-%mm-%ss"));
		QCOMPARE((int)ziz_data_get_int(s, "max_size_mb"), 0);
		// The start call returns before the buffer is active. Only then do the three seconds begin
		// that give the replay something to save.
		QTRY_VERIFY_WITH_TIMEOUT(Handler()->replayBufferActive, 5000);
		QTest::qWait(3000);

		calldata_t cd;
		calldata_init(&cd);
		proc_handler_call(ziz_output_get_proc_handler(Handler()->replayBuffer), "save", &cd);
		calldata_free(&cd);
		// Saving finishes after the call returns. The file can show up in the folder while it is
		// still being written, so there is a further pause before probing.
		QTRY_VERIFY_WITH_TIMEOUT(Files(dir).size() == 1, 10000);
		QTest::qWait(500);
		out_test::Probe p = out_test::probe((dir + "/" + Files(dir)[0]).toStdString());
		QVERIFY(p.ok && p.video_streams == 1);
		QVERIFY(Files(dir)[0].startsWith("Replay "));

		// Stopping comes first because Reset() insists on an inactive handler.
		StopAll();
		unlink(host::ProfileFile("streamEncoder.json").c_str());
		Set("AdvOut", "RecRB", "false");
		Reset();
	}

	// The same refusal has two routes: a message box while the window is visible, a tray message
	// while it is hidden. Each attempt may use one route only.
	void badFolderRefusesTheRecordingWithOneMessage()
	{
		Set("AdvOut", "RecFilePath", "");
		Reset();
		const size_t boxes = host::Boxes().size();
		QVERIFY(!Handler()->StartRecording());
		QTRY_VERIFY_WITH_TIMEOUT(host::Boxes().size() == boxes + 1, 3000);
		QCOMPARE(host::Boxes().back().title, LocaleQText("Output.BadPath.Title"));
		QVERIFY(!Handler()->RecordingActive());

		main->hide();
		Set("AdvOut", "RecFilePath", (rec.path() + "/missing/folder").c_str());
		const size_t trays = host::TrayMessages().size();
		QVERIFY(!Handler()->StartRecording());
		QTRY_VERIFY_WITH_TIMEOUT(host::TrayMessages().size() == trays + 1, 3000);
		QVERIFY(host::TrayMessages().back().contains(LocaleQText("Output.BadPath.Text")));
		// Leaves time for a late box to turn up. The count must still be one above the start, from
		// the first attempt.
		QTest::qWait(300);
		QCOMPARE(host::Boxes().size(), boxes + 1);
		main->show();
	}

	void accountKeyIsRemovedOnSaveAndAnAbsentOneWritesNothing()
	{
		QCOMPARE(Auth::AuthType("any service"), Auth::Type::None);
		QVERIFY(!Auth::Create("any service"));

		const std::string ini = host::ProfileFile("basic.ini");
		// Puts a key on disk first, so that the removal can be seen both in the open config and in
		// the file.
		config_set_string(main->Config(), "Auth", "Type", "Some Service");
		QCOMPARE(config_save(main->Config()), CONFIG_SUCCESS);
		QVERIFY(readFile(ini).find("[Auth]") != std::string::npos);

		Auth::Save();
		QVERIFY(!config_has_user_value(main->Config(), "Auth", "Type"));
		QVERIFY(readFile(ini).find("Some Service") == std::string::npos);
		QVERIFY(!QFileInfo::exists(QString::fromStdString(ini + ".bak")));

		const QDateTime written = QFileInfo(QString::fromStdString(ini)).lastModified();
		const std::string before = readFile(ini);
		// Longer than one second, so even a file system that stores whole seconds would show a
		// newer time after a rewrite.
		QTest::qWait(1100);
		Auth::Save();
		// The content alone would not reveal a rewrite with identical bytes, so the modification
		// time is compared as well.
		QCOMPARE(QFileInfo(QString::fromStdString(ini)).lastModified(), written);
		QCOMPARE(readFile(ini), before);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestOutputSettings, host::Options{})

#include "test-output-settings.moc"
