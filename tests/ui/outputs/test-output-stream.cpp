/* Streaming through the output handler of a real main window: the start
 * and stop signals as they reach the window's slots, the delay and
 * reconnect settings, the failures and their texts, both modes end to end
 * to nginx with ffprobe on what arrived. */
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "test-output-types.hpp"
#include "window-basic-status-bar.hpp"
#include "../../libziz/outputs/output-fixture.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QThread>

using namespace ziz::fixtures;

namespace {

// Made of two recognisable parts, before and after the question mark; CheckNoSecret() searches for
// each, so a half-removed key is caught too.
const char *const kKey = "lecture-7?token=S3CRET-TOKEN";

/* Kilobits per second of one stream's packets over its span; with `fps`,
 * over as many frames of that rate as there are packets: the span the
 * encoder's rate control counts, which the frames a loaded machine makes
 * the canvas skip do not stretch. */
double StreamKbps(const std::string &path, const char *stream, double fps = 0)
{
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
				      "packet=size,pts_time", "-of", "csv=p=0", path},
				     Millis(60000));
	if (!r.ok())
		return 0;
	double bytes = 0, first = -1, last = 0;
	size_t packets = 0, pos = 0;
	while (pos < r.output.size()) {
		// The last line may lack a newline; then the rest of the output is taken and pos moves to
		// the end, which ends the loop.
		size_t end = r.output.find('\n', pos);
		std::string line = r.output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
		pos = end == std::string::npos ? r.output.size() : end + 1;
		double t = 0, size = 0;
		// ffprobe prints fields in its own order, the time before the size, whatever order the
		// request names. A packet without a time prints N/A, fails to parse and is left out of
		// both the bytes and the count.
		if (sscanf(line.c_str(), "%lf,%lf", &t, &size) != 2)
			continue;
		// -1 marks that no packet has been read yet.
		if (first < 0)
			first = t;
		last = t;
		bytes += size;
		packets++;
	}
	// For example, 300 packets with 600000 bytes at 30 fps span 10 seconds: 600000 * 8 * 30 / 300
	// / 1000 = 480 kb/s. No packets give 0.
	if (fps > 0)
		return packets ? bytes * 8 * fps / packets / 1000 : 0;
	// A single packet has no span, so it gives 0 instead of a division by zero.
	return last > first ? bytes * 8 / (last - first) / 1000 : 0;
}

} // namespace

// The tests share one nginx, one window and two services: one streams to nginx, the other to the
// scripted output. Start and stop are not read from return values but from the log lines the
// window's slots write, so a test passes only when the signal has travelled all the way. Starts
// are counted by a log watcher, stops by counting lines. Each test leaves the stream stopped and
// nginx running for the next.
class TestOutputStream : public QObject {
	Q_OBJECT

	NginxRtmp ngx{[] {
		// Adds an application that accepts connections but refuses publishing, for the case that
		// expects code -3.
		NginxRtmp::Options o;
		o.serverLines = {"application deny { live on; deny publish all; }"};
		return o;
	}()};
	ZIZBasic *main = nullptr;
	ZIZBasicStatusBar *bar = nullptr;
	ZIZService rtmpService;
	ZIZService scriptedService;

	/* What the window saw when "StreamingStart" ran. */
	std::atomic<int> startsSeen{0};
	// Both flags begin true and are only ever cleared, so one bad start stays visible. They are
	// atomic because the watcher runs on whichever thread writes the log line.
	std::atomic<bool> flagsSetAtStart{true};
	std::atomic<bool> startOnGuiThread{true};

	BasicOutputHandler *Handler() { return &*main->outputHandler; }

	void Set(const char *section, const char *name, const char *value)
	{
		config_set_string(main->Config(), section, name, value);
	}

	// Counts over the whole run, so callers remember the value and wait for one more.
	int StopLines() { return host::Log::Get().Count("StreamingStop: Code:"); }

	/* The text of the last "StreamingStop" log line after its prefix. */
	std::string LastStop()
	{
		std::string last;
		for (const std::string &l : host::Log::Get().Lines())
			if (l.rfind("StreamingStop: Code:", 0) == 0)
				last = l;
		// The loop runs to the end, so the newest match wins; with no stop logged yet the result
		// is empty.
		return last;
	}

	// The counter is read before the start, so a start that arrives quickly is not missed. The
	// wait runs the event loop, which the window's queued slots need.
	void StartAndWait(ziz_service_t *service)
	{
		const int before = startsSeen;
		main->SetService(service);
		QVERIFY(Handler()->StartStreaming(main->GetService()));
		QTRY_VERIFY_WITH_TIMEOUT(startsSeen == before + 1, 15000);
	}

	// Waits for the window's log line instead of the handler's flag, so the stop slot has been
	// reached when this returns.
	void StopAndWait(bool force = true)
	{
		const int before = StopLines();
		Handler()->StopStreaming(force);
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == before + 1, 20000);
	}

	void CheckNoSecret(const std::string &text)
	{
		QVERIFY2(text.find("S3CRET") == std::string::npos, text.c_str());
		QVERIFY2(text.find("lecture-7") == std::string::npos, text.c_str());
	}

private slots:
	void initTestCase()
	{
		// nginx comes first because the service below needs its URL.
		QVERIFY2(ngx.start(), ngx.error().c_str());
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		main = host::OpenMainWindow();
		QVERIFY(main);
		bar = main->findChild<ZIZBasicStatusBar *>("statusbar");
		QVERIFY(bar);
		test_types::AddTestMedia(main->GetCurrentScene());
		rtmpService = ZIZServiceTake(host::CustomService(ngx.url(), kKey));
		scriptedService = ZIZServiceTake(test_types::TestService("test_scripted_output"));

		// Installed last: it dereferences main, so the window must already exist.
		host::Log::Get().SetWatcher([this](const std::string &line) {
			if (line.rfind("==== Streaming Start", 0) != 0)
				return;
			if (!main->outputHandler || !main->outputHandler->streamingActive || !GetStreamingActiveStatus())
				flagsSetAtStart = false;
			if (QThread::currentThread() != qApp->thread())
				startOnGuiThread = false;
			// Incremented after both checks, so a test that sees the new count also sees the flags
			// of that same start.
			startsSeen++;
		});
	}

	// The watcher captures this object, so it is removed before the object goes away.
	void cleanupTestCase() { host::Log::Get().SetWatcher(nullptr); }

	void startAndStopReachTheWindowWithTheFlagsAlreadySet()
	{
		main->SetService(rtmpService);
		main->StartStreaming();
		QTRY_COMPARE_WITH_TIMEOUT(startsSeen.load(), 1, 15000);
		QVERIFY(flagsSetAtStart);
		QVERIFY(startOnGuiThread);
		QVERIFY(host::Log::Get().Contains("Start Stream output type is 'rtmp_output' "));

		// Kept only to compare addresses after the second start.
		ziz_output_t *first = Handler()->streamOutput;
		const int stops = StopLines();
		main->StopStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 15000);
		/* Code 0 is a stop, not a failure to connect. */
		QCOMPARE(QString::fromStdString(LastStop()), QString("StreamingStop: Code: 0, stopped"));
		QVERIFY(!Handler()->streamingActive);
		QVERIFY(!GetStreamingActiveStatus());

		/* A second start reuses the output and its connections. */
		main->StartStreaming();
		QTRY_COMPARE_WITH_TIMEOUT(startsSeen.load(), 2, 15000);
		QCOMPARE(Handler()->streamOutput.Get(), first);
		// If the signals were connected a second time on the reused output, one start would be
		// logged twice. The pause lets such a duplicate arrive before the count is checked again.
		QTest::qWait(500);
		QCOMPARE(startsSeen.load(), 2);
		StopAndWait(false);
	}

	// Two different names are involved: the log line shows the simple-mode name, while the id
	// shows that the output is still the RTMP type.
	void simpleModeNamesItsOutput()
	{
		Set("Output", "Mode", "Simple");
		main->ResetOutputs();
		StartAndWait(rtmpService);
		QVERIFY(host::Log::Get().Contains("ziz_output_create type is simple_stream"));
		QCOMPARE(QString(ziz_output_get_id(Handler()->streamOutput)), QString("rtmp_output"));
		// The stream must have ended before the handler is replaced.
		StopAndWait();
		Set("Output", "Mode", "Advanced");
		main->ResetOutputs();
	}

	void withoutDelayStoppingIsAPlainStop()
	{
		StartAndWait(rtmpService);
		QVERIFY(bar->findChild<QLabel *>("delayLabel")->text().isEmpty());
		const int stops = StopLines();
		Handler()->StopStreaming(false);
		/* "stopping" comes on this thread, inside the stop call. */
		QVERIFY(main->streamStopping);
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 15000);
		QVERIFY(!main->streamStopping);
	}

	void delayHoldsTheDataBackAndCountsDown()
	{
		Set("Output", "DelayEnable", "true");
		Set("Output", "DelaySec", "5");
		QLabel *delay = bar->findChild<QLabel *>("delayLabel");

		const int before = startsSeen;
		// Started before the stream, so the measured time covers the whole delay.
		QElapsedTimer sinceStart;
		sinceStart.start();
		main->SetService(rtmpService);
		QVERIFY(Handler()->StartStreaming(main->GetService()));
		// Checked before the event loop runs again, so the label must be set from within the start
		// call itself.
		QCOMPARE(delay->text(), LocaleQText("Basic.StatusBar.DelayStartingIn").arg(5));
		QVERIFY(Handler()->delayActive);
		QTRY_VERIFY_WITH_TIMEOUT(startsSeen == before + 1, 15000);
		// The delay is 5 seconds; half a second is allowed for timing differences.
		QVERIFY2(sinceStart.elapsed() >= 4500, qPrintable(QString::number(sinceStart.elapsed())));

		Handler()->StopStreaming(false);
		QCOMPARE(delay->text(), LocaleQText("Basic.StatusBar.DelayStoppingIn").arg(5));
		// Taken after the stop call on purpose: the delayed data still has to run out, so the stop
		// line is yet to come.
		const int stops = StopLines();
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 20000);
		Set("Output", "DelayEnable", "false");
	}

	// Twenty retries are configured but reconnecting is off, and the switch has to win: no
	// reconnect line may be logged and the stop must carry code -5.
	void withoutReconnectALostServerEndsTheStreamAtOnce()
	{
		Set("Output", "Reconnect", "false");
		Set("Output", "MaxRetries", "20");
		StartAndWait(rtmpService);
		const int reconnects = host::Log::Get().Count("reconnecting in");
		const int stops = StopLines();
		QVERIFY(ngx.kill());
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 15000);
		QVERIFY2(LastStop().rfind("StreamingStop: Code: -5,", 0) == 0, LastStop().c_str());
		QCOMPARE(host::Log::Get().Count("reconnecting in"), reconnects);
		// Brings the shared server back for the tests that follow.
		QVERIFY2(ngx.restart(), ngx.error().c_str());
		Set("Output", "Reconnect", "true");
	}

	// Three ways to fail: nobody listens on the port (-2), the server refuses the publish (-3),
	// and an address without a scheme (-1). The last address contains the key itself, so an error
	// text that quotes the address would expose it.
	void failuresCarryATextButNeverTheKey()
	{
		main->hide();
		const std::string closedPort = "rtmp://127.0.0.1:" + std::to_string(freeTcpPort()) + "/live";
		struct Case {
			std::string server;
			int code;
		} cases[] = {
			{closedPort, -2},
			{"rtmp://127.0.0.1:" + std::to_string(ngx.port()) + "/deny", -3},
			{"no scheme here/" + std::string(kKey), -1},
		};
		for (const Case &c : cases) {
			ZIZService service = ZIZServiceTake(host::CustomService(c.server, kKey));
			main->SetService(service);
			const int stops = StopLines();
			// Only the malformed address may fail inside the call. No stop signal follows in that
			// case, so the text is taken from lastError and the loop moves on instead of waiting
			// for a log line.
			if (!Handler()->StartStreaming(main->GetService())) {
				QVERIFY2(c.code == -1, c.server.c_str());
				QVERIFY(!Handler()->lastError.empty());
				CheckNoSecret(Handler()->lastError);
				continue;
			}
			QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 20000);
			const std::string stop = LastStop();
			const std::string prefix = "StreamingStop: Code: " + std::to_string(c.code) + ", ErrorMessage ";
			QVERIFY2(stop.rfind(prefix, 0) == 0, (c.server + ": " + stop).c_str());
			CheckNoSecret(stop);
			/* The output's own text, whether or not the line shows it. */
			const char *outputError = ziz_output_get_last_error(Handler()->streamOutput);
			QVERIFY2(outputError && *outputError, c.server.c_str());
			CheckNoSecret(outputError);
		}
		// Covers the log of all tests so far, not just the three cases above.
		for (const std::string &line : host::Log::Get().Lines())
			CheckNoSecret(line);
		for (const host::Box &box : host::Boxes())
			CheckNoSecret(box.text.toStdString());
		main->show();
	}

	// The first refusal leaves a text in lastError. The second start fails earlier, when its
	// output type cannot be created, and must not show that old text as its own reason.
	void aFailureBeforeTheEngineIsAskedLeavesNoOldError()
	{
		test_types::scripted().refuseStart = true;
		main->SetService(scriptedService);
		QVERIFY(!Handler()->StartStreaming(main->GetService()));
		QCOMPARE(QString::fromStdString(Handler()->lastError), QString("Refused by the test."));

		ZIZService missing = ZIZServiceTake(test_types::TestService("no_such_output_type"));
		main->SetService(missing);
		QVERIFY(!Handler()->StartStreaming(main->GetService()));
		QVERIFY(Handler()->lastError.empty());
		QVERIFY(host::Log::Get().Contains("Creation of stream output type 'no_such_output_type' failed!"));

		/* The failed creation took the old output with it: the next start
		 * makes a new one. */
		StartAndWait(scriptedService);
		StopAndWait();
	}

	void aStopWithoutLastErrorGivesAnEmptyText()
	{
		StartAndWait(scriptedService);
		const int stops = StopLines();
		// Ends the stream from the output's side with an error code but no error text.
		test_types::ScriptedStop(ZIZ_OUTPUT_ERROR);
		QTRY_VERIFY_WITH_TIMEOUT(StopLines() == stops + 1, 10000);
		/* The description alone: nothing appended after it. */
		QCOMPARE(QString::fromStdString(LastStop()),
			 "StreamingStop: Code: -4, ErrorMessage " + LocaleQText("Output.ConnectFail.Error"));
	}

	// The codec comparison is case-sensitive: an output that lists "AAC" cannot take the usual
	// encoder, so another one is created under the name "alt_audio_enc".
	void anOutputOfferingUpperCaseAACGetsAnAlternativeEncoder()
	{
		ZIZService upper = ZIZServiceTake(test_types::TestService("test_upper_aac_output"));
		StartAndWait(upper);
		ziz_encoder_t *audio = ziz_output_get_audio_encoder(Handler()->streamOutput, 0);
		QVERIFY(audio);
		QCOMPARE(QString(ziz_encoder_get_name(audio)), QString("alt_audio_enc"));

		const char *expected = nullptr, *id = nullptr;
		// Stops at the first type whose codec is exactly "AAC", so the handler is expected to pick
		// the first match in the engine's order. With no match, expected stays null and the
		// comparison below fails.
		for (size_t i = 0; !expected && ziz_enum_encoder_types(i, &id); i++)
			if (const char *codec = ziz_get_encoder_codec(id); codec && strcmp(codec, "AAC") == 0)
				expected = id;
		QCOMPARE(QString(ziz_encoder_get_id(audio)), QString(expected));
		ZIZData settings = ZIZDataTake(ziz_encoder_get_settings(audio));
		QCOMPARE((int)ziz_data_get_int(settings, "bitrate"), FindClosestAvailableAACBitrate(64));
		StopAndWait();
	}

	/* Both modes with the profile's defaults: H.264 at the output size and
	 * AAC 44.1 kHz stereo at nginx, the configured bitrates, a recording;
	 * the advanced stream survives nginx going away and coming back. */
	void bothModesStreamAndRecordEndToEnd_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::newRow("advanced") << "Advanced";
		QTest::newRow("simple") << "Simple";
	}

	// Streams and records at once, then judges what nginx received by codec, size and measured
	// bitrate. The Advanced row also takes the server down and expects a second, resumed recording
	// at nginx.
	void bothModesStreamAndRecordEndToEnd()
	{
		QFETCH(QString, mode);
		TempDir rec("rec");
		Set("Output", "Mode", mode.toUtf8().constData());
		Set("AdvOut", "RecFilePath", rec.path().c_str());
		Set("SimpleOutput", "FilePath", rec.path().c_str());
		Set("Output", "RetryDelay", "2");
		main->ResetOutputs();

		// Earlier tests have left recordings behind. With 3 of them, received[3] is the first one
		// of this stream.
		const size_t recordingsBefore = ngx.recordings().size();
		StartAndWait(rtmpService);
		QVERIFY(Handler()->StartRecording());

		// The target bitrates are read from the encoders in use, so the measurement is compared
		// with what was applied, not with the profile text.
		ziz_encoder_t *video = ziz_output_get_video_encoder(Handler()->streamOutput);
		ZIZData vs = ZIZDataTake(ziz_encoder_get_settings(video));
		const double configured = (double)ziz_data_get_int(vs, "bitrate");
		QVERIFY(configured > 0);
		ziz_encoder_t *audio = ziz_output_get_audio_encoder(Handler()->streamOutput, 0);
		ZIZData as = ZIZDataTake(ziz_encoder_get_settings(audio));
		const int audioBitrate = (int)ziz_data_get_int(as, "bitrate");
		QCOMPARE(audioBitrate, FindClosestAvailableAACBitrate(64));

		// Long enough to average out the encoder's swings. The kill comes only afterwards, so the
		// first recording holds this whole stretch uninterrupted.
		QTest::qWait(21000);

		if (mode == "Advanced") {
			QVERIFY(ngx.kill());
			// The digit shows that the window is reporting a reconnect attempt, so the loss has
			// been noticed before the server returns.
			QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().contains(QRegularExpression("\\d")), 15000);
			QVERIFY2(ngx.restart(), ngx.error().c_str());
			QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), LocaleQText("Basic.StatusBar.ReconnectSuccessful"),
						  30000);
			// Two more than before: one recording from before the drop and one from the renewed
			// publish.
			QTRY_VERIFY_WITH_TIMEOUT(ngx.recordings().size() >= recordingsBefore + 2, 10000);
			// Gives the resumed recording more than the one second that is demanded of it below.
			QTest::qWait(3000);
		}

		Handler()->StopRecording(false);
		StopAndWait(false);
		// The recording finishes on its own after the stop call; its file is complete only once
		// this turns false.
		QTRY_VERIFY_WITH_TIMEOUT(!Handler()->RecordingActive(), 15000);

		std::vector<std::string> received = ngx.recordings();
		QVERIFY(received.size() > recordingsBefore);
		const std::string first = received[recordingsBefore];
		out_test::Probe p = out_test::probe(first);
		QVERIFY2(p.ok, first.c_str());
		QCOMPARE(QString::fromStdString(p.video_codec), QString("h264"));
		QCOMPARE(p.width, 640);
		QCOMPARE(p.height, 360);
		QCOMPARE(QString::fromStdString(p.audio_codec), QString("aac"));
		QCOMPARE(p.sample_rate, 44100);
		QCOMPARE(p.channels, 2);
		struct ziz_video_info ovi = {};
		QVERIFY(ziz_get_video_info(&ovi));
		// Video is measured by frame count and may miss the target by 15 percent. Audio is
		// measured by timestamps and may miss it by 20 percent: a target of 64 allows 51.2 to 76.8
		// kb/s.
		const double videoKbps = StreamKbps(first, "v", double(ovi.fps_num) / ovi.fps_den);
		QVERIFY2(videoKbps >= configured * 0.85 && videoKbps <= configured * 1.15,
			 qPrintable(QString("%1 kb/s of %2").arg(videoKbps).arg(configured)));
		const double audioKbps = StreamKbps(first, "a");
		QVERIFY2(audioKbps >= audioBitrate * 0.8 && audioKbps <= audioBitrate * 1.2,
			 qPrintable(QString("audio %1 kb/s of %2").arg(audioKbps).arg(audioBitrate)));
		if (mode == "Advanced") {
			out_test::Probe resumed = out_test::probe(received.back());
			QVERIFY(resumed.ok && resumed.video_streams == 1 && resumed.duration > 1.0);
		}

		QStringList files = QDir(QString::fromStdString(rec.path())).entryList(QDir::Files);
		// Exactly one file, in the Advanced row too: losing the stream must not split or end the
		// local recording.
		QCOMPARE(files.size(), 1);
		QVERIFY(files[0].endsWith(".flv"));
		out_test::Probe r = out_test::probe(rec.path() + "/" + files[0].toStdString());
		QVERIFY(r.ok && r.video_codec == "h264" && r.audio_codec == "aac");
	}

	// Declared last so that it runs last and sees the log of every test, including the end-to-end
	// streams that came after the earlier key check.
	void noSecretAnywhere()
	{
		for (const std::string &line : host::Log::Get().Lines())
			CheckNoSecret(line);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestOutputStream, host::Options{})

#include "test-output-stream.moc"
