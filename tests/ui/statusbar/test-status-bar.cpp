/* The status bar of a real main window: live time and bitrate of a stream
 * to nginx, its reconnect series when nginx dies and comes back, and the
 * congestion, delay and overload displays driven by the scripted output. */
#include "window-host.hpp"

#include "RMessageBox.hpp"
#include "test-output-types.hpp"
#include "window-basic-status-bar.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>

using namespace ziz::fixtures;

namespace {

// The last case searches the log for the S3CRET part. Change both together, or that search passes
// without testing anything.
const char *const kKey = "lecture?token=S3CRET-TOKEN";

QString Label(QWidget *bar, const char *name)
{
	QLabel *label = bar->findChild<QLabel *>(name);
	return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// No label or no pixmap gives an invalid colour, whose alpha is 255. A check for alpha 0 therefore
// needs a real, transparent pixmap and does not pass on a missing one.
QColor SquareColor(QWidget *bar)
{
	QLabel *square = bar->findChild<QLabel *>("statusSquare");
	QPixmap pixmap = square ? square->pixmap(Qt::ReturnByValue) : QPixmap();
	return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(5, 5);
}

// Returns the first such box whether it is visible or not, so callers check the visibility
// themselves. Null means that no notice has been created yet.
MivMessageBox *ReconnectNotice()
{
	for (QWidget *w : QApplication::topLevelWidgets())
		if (auto *box = qobject_cast<MivMessageBox *>(w); box && box->ui->textBox)
			return box;
	return nullptr;
}

// The messages pile up over the whole run, so callers mostly compare with a count taken
// beforehand.
int TrayCount(const QString &text)
{
	int n = 0;
	for (const QString &m : host::TrayMessages())
		n += m.contains(text);
	return n;
}

} // namespace

// One nginx, one main window and one log serve the whole class, and the cases depend on their
// order. The reconnect case creates the notice that later cases look up, its log counts of exactly
// 1 assume no earlier disconnect, and the search for the key comes last to cover the log of the
// streams before it. A case that changes the config or the scripted output puts the values back
// that later cases rely on.
class TestStatusBar : public QObject {
	Q_OBJECT

	NginxRtmp ngx;
	ZIZBasic *main = nullptr;
	ZIZBasicStatusBar *bar = nullptr;
	QLabel *liveTime = nullptr;
	ZIZService rtmpService;
	ZIZService scriptedService;

	BasicOutputHandler *Handler() { return &*main->outputHandler; }

	// The count is taken before the start and has to grow by one, so a line logged by an earlier
	// stream cannot satisfy the wait.
	void Start(ziz_service_t *service)
	{
		const int before = host::Log::Get().Count("==== Streaming Start");
		main->SetService(service);
		QVERIFY(Handler()->StartStreaming(main->GetService()));
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("==== Streaming Start") == before + 1, 15000);
	}

	void Stop()
	{
		const int before = host::Log::Get().Count("StreamingStop: Code:");
		Handler()->StopStreaming(true);
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("StreamingStop: Code:") == before + 1, 15000);
	}

	// Changes the open config without saving it. The encoder and recording path cases follow it
	// with ResetOutputs() before they start an output.
	void Set(const char *section, const char *name, const char *value)
	{
		config_set_string(main->Config(), section, name, value);
	}

private slots:
	void initTestCase()
	{
		QVERIFY2(ngx.start(), ngx.error().c_str());
		QVERIFY(host::WriteProfile(host::BaseProfile({{"Output", "RetryDelay", "2"}})));
		// The 800 set here is the base of the bitrate range checked in the first case; change them
		// together.
		ziz::fixtures::writeFile(host::ProfileFile("streamEncoder.json"),
					 "{\"rate_control\": \"CBR\", \"bitrate\": 800, \"preset\": \"ultrafast\"}");
		main = host::OpenMainWindow();
		QVERIFY(main);
		bar = main->findChild<ZIZBasicStatusBar *>("statusbar");
		liveTime = main->findChild<QLabel *>("LiveTime_Label");
		QVERIFY(bar && liveTime);

		ZIZScene scene = main->GetCurrentScene();
		test_types::AddTestMedia(scene);
		rtmpService = ZIZServiceTake(host::CustomService(ngx.url(), kKey));
		scriptedService = ZIZServiceTake(test_types::TestService("test_scripted_output"));
	}

	void liveTimeTicksAndTheBitrateFollowsTheStream()
	{
		Start(rtmpService);
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "streamTimeLabel"), QString("LIVE: 00:00:01"), 3000);
		QCOMPARE(liveTime->text(), QString("00:00:01"));
		// The first tick has no bitrate to show yet; it appears with the second.
		QVERIFY(Label(bar, "kbpsLabel").isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "streamTimeLabel"), QString("LIVE: 00:00:02"), 3000);
		QVERIFY(Label(bar, "kbpsLabel").startsWith("kb/s: "));
		QTRY_COMPARE_WITH_TIMEOUT(liveTime->text(), QString("00:00:03"), 3000);

		/* 800 kb/s of video and 64 of audio, once the start-up burst is over. */
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "streamTimeLabel"), QString("LIVE: 00:00:08"), 8000);
		// Skips the six characters of "kb/s: ".
		const int kbps = Label(bar, "kbpsLabel").mid(6).toInt();
		// 800 + 64 = 864, with a quarter of leeway each way: 864 * 0.75 = 648 and 864 * 1.25 =
		// 1080.
		QVERIFY2(kbps >= 648 && kbps <= 1080, qPrintable(Label(bar, "kbpsLabel")));
		QCOMPARE(SquareColor(bar), QColor(0, 255, 0));
	}

	void reconnectSeriesThenSuccess()
	{
		const QString firstNotice = QStringLiteral("已断开连接。 重新连接...");
		const QString reconnecting = LocaleQText("Basic.SystemTray.Message.Reconnecting");
		const int traysBefore = TrayCount(reconnecting);

		QVERIFY(ngx.kill());
		MivMessageBox *notice = nullptr;
		// Looks the notice up again at each poll, since the box may not exist when the wait
		// begins.
		QTRY_VERIFY_WITH_TIMEOUT((notice = ReconnectNotice()) && notice->isVisible(), 20000);
		QTRY_COMPARE_WITH_TIMEOUT(TrayCount(reconnecting), traysBefore + 1, 3000);
		QCOMPARE(host::Log::Get().Count("Live network Has been disconnected. reconnect!"), 1);

		/* Later ticks count down in the notice and in the bar. */
		const QRegularExpression countdown(QStringLiteral("^连接断开,重新连接 \\d+ 秒\\(尝试 1 次\\)$"));
		QTRY_VERIFY_WITH_TIMEOUT(countdown.match(notice->ui->textBox->toPlainText()).hasMatch(), 3000);
		const QString barText = LocaleQText("Basic.StatusBar.Reconnecting");
		// 999999 stands in for the seconds while the text is escaped and is swapped for \d+
		// afterwards. Put in earlier, the \d+ would be escaped too and match just itself.
		const QString pattern =
			QRegularExpression::escape(barText.arg(QString("1"), QString("999999"))).replace("999999", "\\d+");
		QVERIFY2(QRegularExpression("^" + pattern + "$").match(bar->currentMessage()).hasMatch(),
			 qPrintable(bar->currentMessage()));

		/* The next attempt of the series fails too: no new tray notice. */
		QTRY_VERIFY_WITH_TIMEOUT(notice->ui->textBox->toPlainText().contains(QStringLiteral("尝试 2 次")), 15000);
		QCOMPARE(TrayCount(reconnecting), traysBefore + 1);
		QCOMPARE(host::Log::Get().Count("Live network Has been disconnected. reconnect!"), 1);

		QVERIFY2(ngx.restart(), ngx.error().c_str());
		const QString success = LocaleQText("Basic.StatusBar.ReconnectSuccessful");
		QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), success, 20000);
		QElapsedTimer since;
		since.start();
		QVERIFY(!notice->isVisible());
		QTRY_VERIFY_WITH_TIMEOUT(TrayCount(success) >= 1, 3000);

		/* The byte counters start over: three ticks to the next bitrate. */
		const QString kbpsAtSuccess = Label(bar, "kbpsLabel");
		// The label keeps its old rate through the reconnect, so the wait is for a change and not
		// for a text. The lower limit of 1900 ms below rules out a new rate on the very first
		// tick.
		QTRY_VERIFY_WITH_TIMEOUT(Label(bar, "kbpsLabel") != kbpsAtSuccess, 6000);
		QVERIFY2(since.elapsed() >= 1900, qPrintable(QString::number(since.elapsed())));
		QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().isEmpty(), 5000);
		// The message has to clear by itself, but not sooner than 3.5 s after it was seen.
		QVERIFY(since.elapsed() >= 3500);

		Stop();
	}

	void idleStopResetsEverything()
	{
		Start(scriptedService);
		// Waits for a bitrate first, so that the stop has something to clear.
		QTRY_VERIFY_WITH_TIMEOUT(!Label(bar, "kbpsLabel").isEmpty(), 4000);
		Stop();
		QCOMPARE(Label(bar, "streamTimeLabel"), QString("LIVE: 00:00:00"));
		QCOMPARE(liveTime->text(), QString("00:00:00"));
		QVERIFY(Label(bar, "kbpsLabel").isEmpty());
		QVERIFY(Label(bar, "droppedFramesLabel").isEmpty());
		QVERIFY(Label(bar, "delayLabel").isEmpty());
		QCOMPARE(SquareColor(bar).alpha(), 0);
		// The notice left by the reconnect case: hidden, but still there.
		MivMessageBox *notice = ReconnectNotice();
		QVERIFY(notice && !notice->isVisible());
	}

	void congestionColoursAndThePoorNetworkNotice()
	{
		test_types::scripted().congestion = 0.0f;
		Start(scriptedService);
		QTRY_COMPARE_WITH_TIMEOUT(SquareColor(bar), QColor(0, 255, 0), 4000);
		test_types::scripted().congestion = 0.25f;
		// A quarter of full congestion brings red halfway up: 255 / 2 = 127.5, cut to 127, with
		// green still full. At 1.0 green is gone and red is full.
		QTRY_COMPARE_WITH_TIMEOUT(SquareColor(bar), QColor(127, 255, 0), 4000);
		test_types::scripted().congestion = 1.0f;
		QTRY_COMPARE_WITH_TIMEOUT(SquareColor(bar), QColor(255, 0, 0), 4000);

		/* Arming comes with every 30th dropped-frames check (the line it
		 * logs). While hidden, the armed notice is used up unseen. */
		NetworkTipsWidget *tips = main->findChild<NetworkTipsWidget *>();
		QVERIFY(tips);
		main->hide();
		int armings = host::Log::Get().Count("Stream DroppedFrames is ");
		// Thirty checks have to fit into this limit, so it cannot be cut much.
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("Stream DroppedFrames is ") > armings, 35000);
		// Leaves time for the armed notice to be used up. Showing the main window sooner could let
		// this one appear and spoil the second half, which counts a fresh arming.
		QTest::qWait(2500);
		QVERIFY(!tips->isVisible());

		main->show();
		QVERIFY(QTest::qWaitForWindowExposed(main));
		armings = host::Log::Get().Count("Stream DroppedFrames is ");
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("Stream DroppedFrames is ") > armings, 35000);
		QTRY_VERIFY_WITH_TIMEOUT(tips->isVisible(), 3000);
		const QRect g = main->geometry();
		// 10 pixels from the right edge and 20 from the bottom. With a window at (100, 50) of 1280
		// x 720 and a notice of 300 x 80, that is x = 100 + 1280 - 300 - 10 = 1070 and y = 50 +
		// 720 - 80 - 20 = 670.
		QCOMPARE(tips->pos(), QPoint(g.x() + g.width() - tips->width() - 10, g.y() + g.height() - tips->height() - 20));

		test_types::scripted().congestion = 0.0f;
		Stop();
	}

	void delayCountsDownAndAStopShowsBothCountdowns()
	{
		Set("Output", "DelayEnable", "true");
		Set("Output", "DelaySec", "20");
		main->SetService(scriptedService);
		// Start() is not used, because it would first wait for its log line while the countdown
		// values checked below pass by.
		QVERIFY(Handler()->StartStreaming(main->GetService()));

		auto starting = [](int n) { return LocaleQText("Basic.StatusBar.DelayStartingIn").arg(n); };
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "delayLabel"), starting(20), 2000);
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "delayLabel"), starting(19), 3000);
		QTRY_COMPARE_WITH_TIMEOUT(Label(bar, "delayLabel"), starting(18), 3000);

		Handler()->StopStreaming(false);
		// Compares the first 8 characters, enough to see the label switch to the combined text.
		// The full comparison follows at once, before another tick can change the numbers.
		QTRY_VERIFY_WITH_TIMEOUT(Label(bar, "delayLabel").startsWith(
						 LocaleQText("Basic.StatusBar.DelayStartingStoppingIn")
							 .arg(QString::number(20), QString())
							 .left(8)),
					 2000);
		// The stop begins its own countdown at 20 while the start is still at 18.
		QCOMPARE(Label(bar, "delayLabel"),
			 LocaleQText("Basic.StatusBar.DelayStartingStoppingIn").arg(QString::number(20), QString::number(18)));

		Set("Output", "DelayEnable", "false");
		const int before = host::Log::Get().Count("StreamingStop: Code:");
		// This second stop has to finish within 10 s, well short of the 20 s delay. The delay is
		// switched off above so that the next cases start without it.
		Handler()->StopStreaming(true);
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("StreamingStop: Code:") == before + 1, 10000);
		QTRY_VERIFY_WITH_TIMEOUT(Label(bar, "delayLabel").isEmpty(), 3000);
	}

	void overloadWarnsInTheBarAndOnceInTheTray()
	{
		Set("AdvOut", "Encoder", "test_slow_h264");
		main->ResetOutputs();
		test_types::SetSlowEncoderDelay(250);
		main->hide();

		const QString overload = LocaleQText("HighResourceUsage");
		const int traysBefore = TrayCount(overload);
		Start(scriptedService);
		QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), overload, 8000);
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Contains("Coding overload! Video output frame skip."), 4000);
		QTRY_COMPARE_WITH_TIMEOUT(TrayCount(overload), traysBefore + 1, 3000);
		// The overload goes on during this wait, and the count must not grow with it.
		QTest::qWait(3000);
		QCOMPARE(TrayCount(overload), traysBefore + 1);
		Stop();

		// The later cases use the same window and encoder setting, so the delay, the window and
		// the encoder are put back.
		test_types::SetSlowEncoderDelay(0);
		main->show();
		Set("AdvOut", "Encoder", "ziz_x264");
		main->ResetOutputs();
	}

	/* The labels go with the last output: here the recording. */
	void streamStopWhileRecordingKeepsTheLabelsUntilTheRecordingStops()
	{
		TempDir rec("rec");
		Set("AdvOut", "RecFilePath", rec.path().c_str());
		main->ResetOutputs();
		Start(scriptedService);
		QVERIFY(Handler()->StartRecording());
		QTRY_VERIFY_WITH_TIMEOUT(!Label(bar, "kbpsLabel").isEmpty() && !Label(bar, "droppedFramesLabel").isEmpty(),
					 5000);
		// Ends the stream alone. The times go back to zero at once, while the bitrate and dropped
		// frames stay for the running recording.
		Stop();
		QCOMPARE(Label(bar, "streamTimeLabel"), QString("LIVE: 00:00:00"));
		QCOMPARE(liveTime->text(), QString("00:00:00"));
		QVERIFY(!Label(bar, "kbpsLabel").isEmpty());
		QVERIFY(!Label(bar, "droppedFramesLabel").isEmpty());
		const int stops = host::Log::Get().Count("==== Recording Stop");
		Handler()->StopRecording(true);
		QTRY_VERIFY_WITH_TIMEOUT(host::Log::Get().Count("==== Recording Stop") == stops + 1, 5000);
		QVERIFY(!Handler()->RecordingActive());
		QVERIFY(Label(bar, "kbpsLabel").isEmpty());
		QVERIFY(Label(bar, "droppedFramesLabel").isEmpty());
		QCOMPARE(Label(bar, "recordTimeLabel"), QString("REC: 00:00:00"));
		QCOMPARE(SquareColor(bar).alpha(), 0);
	}

	void noticeFontCoversChinese()
	{
		MivMessageBox *notice = ReconnectNotice();
		QVERIFY(notice);
		// U+65AD is 断, a character of the disconnect texts this notice shows.
		QVERIFY(QFontMetrics(notice->ui->textBox->font()).inFont(QChar(0x65AD)));
	}

	// Goes through the whole log, including the lines from the rtmp stream and its reconnects,
	// which used the key.
	void noSecretInTheLog()
	{
		for (const std::string &line : host::Log::Get().Lines())
			QVERIFY2(line.find("S3CRET") == std::string::npos, line.c_str());
	}
};

MIVORA_WINDOW_TEST_MAIN(TestStatusBar, host::Options{})

#include "test-status-bar.moc"
