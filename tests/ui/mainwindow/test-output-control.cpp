/* The window's side of its outputs, driven by a scripted handler: buttons
 * through the stream's states, the live room's three buttons, failure
 * messages per stop code, the sleep hold, recording and replay buffer, and
 * the handler's replacement. */

#include "mw-harness.hpp"
#include "scripted-handler.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-settings.hpp"

#include <QMenu>
#include <QPushButton>

using mw::BoxRecorder;

// Plays the output handler's part by hand and checks what the main window does in reply. Each test
// gets a freshly opened window in w and the scripted handler bound to it in h. Calls on h stand
// for reports from the outputs; they are queued, so Settle() has to run before their effect is
// checked. Calls on w go the other way, and counters on h show which requests reached the handler.
// The data-driven tests run one check per stop code or error text, and cleanup() proves after
// every test that no sleep hold is left.
class TestOutputControl : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// Belongs to the current window and goes stale once ResetOutputs() replaces the handler, so it
	// is read again from ScriptedHandler::current after that.
	ScriptedHandler *h = nullptr;

	/* Runs the queued notifications. */
	static void Settle() { QTest::qWait(0); }

	QString StreamText() const { return w->ui->streamButton->text(); }

	// The scripted handler does not report a start by itself: after StartStreaming() the window
	// stays at connecting until StreamStarted() is called and the queue has run.
	void StartLive()
	{
		w->StartStreaming();
		h->StreamStarted();
		Settle();
	}

private slots:
	// Has to come before the first window opens, because init() expects the scripted handler to be
	// in place as soon as OpenMainWindow() returns.
	void initTestCase() { ScriptedHandler::Install(); }

	void init()
	{
		// Reset for every test: a failed check returns from the test function at once, so a test
		// that turned this on may not reach its own line that turns it off.
		config_set_bool(AppGlobalConfig(), "BasicWindow", "RecordWhenStreaming", false);
		// The query part of this address is the secret that secretsNeverReachTheBoxOrTheLog()
		// later searches for.
		mw::ChooseCourse("rtmp://127.0.0.1:1/live/lecture?token=t");
		w = mw::OpenMainWindow();
		QVERIFY(w);
		h = ScriptedHandler::current;
		// Guards against a handler left over from the previous test's window.
		QVERIFY(h && h->mainWindow == w);
		// Drops what opening the window logged, so the checks for absent lines judge the test's
		// own actions.
		mw::Log().Clear();
	}

	void cleanup()
	{
		// A test may have replaced the handler, and the flags must be cleared on the one the
		// window uses now.
		h = ScriptedHandler::current;
		// Tests raise these flags by hand; with all four down, the window closes with no output
		// marked as running.
		h->streamingActive = h->recordingActive = h->delayActive = h->replayBufferActive = false;
		QVERIFY(mw::CloseMainWindow());
		// Every hold taken during the test must have been given back by now, whichever way its
		// outputs ended.
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);
	}

	void streamButtonFollowsTheStream()
	{
		BoxRecorder boxes;
		w->StartStreaming();
		// No Settle() before this check: the request itself changes the button, and the button
		// stays disabled until the handler reports the start.
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.Connecting"));
		QVERIFY(!w->ui->streamButton->isEnabled());
		// Compares pointers, so the handler must have been given the window's own service object
		// and not an equal one.
		QCOMPARE(h->lastService, w->streamService.Get());

		h->StreamStarted();
		Settle();
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.StopStreaming"));
		QVERIFY(w->ui->streamButton->isEnabled());
		QVERIFY(mw::Log().Contains("==== Streaming Start ====="));

		h->StreamStopping();
		Settle();
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.StoppingStreaming"));
		QVERIFY(w->streamStopping);

		h->StreamStopped(0);
		Settle();
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.StartStreaming"));
		QVERIFY(!w->streamStopping);
		QVERIFY(mw::Log().Contains("==== Streaming Stop ====="));
		/* A stop as asked names no error. */
		QVERIFY(mw::Log().Contains("StreamingStop: Code: 0, stopped"));
		QVERIFY(!mw::Log().Contains("StreamingStop: Code: 0, ErrorMessage"));
		QCOMPARE(boxes.boxes.size(), 0);
	}

	void liveButtonsGoReadyPreparingLiveReady()
	{
		// Puts the visibility of all three buttons in one string, so a single comparison also
		// proves that the other two are hidden: "-P-" means just the preparing button shows.
		auto state = [this]() {
			return QString("%1%2%3")
				.arg(w->ui->startStreamBtn->isVisible() ? "S" : "-")
				.arg(w->ui->perpareStreamBtn->isVisible() ? "P" : "-")
				.arg(w->ui->stopStreamBtn->isVisible() ? "X" : "-");
		};
		QCOMPARE(state(), QString("S--"));
		// Called by name on the same thread, the slot runs before invokeMethod returns, so the
		// state can be checked without Settle().
		QMetaObject::invokeMethod(w, "BeginLiveBroadcast");
		QCOMPARE(state(), QString("-P-"));
		h->StreamStarted();
		Settle();
		QCOMPARE(state(), QString("--X"));
		QVERIFY(w->liveStarted);
		h->StreamStopped(0);
		Settle();
		QCOMPARE(state(), QString("S--"));
		QVERIFY(!w->liveStarted);
	}

	// The expected text carries the handler's detail after a blank line for -2, -5 and -6, while
	// -1, -3 and -8 show the fixed text alone. An empty title means that no box is expected.
	void stopCodes_data()
	{
		QTest::addColumn<int>("code");
		QTest::addColumn<bool>("visible");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("warning");
		const QString detail = "server said no";
		QTest::newRow("-1") << -1 << true << LocaleQText("Output.ConnectFail.Title")
				    << LocaleQText("Output.ConnectFail.BadPath") << "Invalid path or URL.";
		QTest::newRow("-2") << -2 << true << LocaleQText("Output.ConnectFail.Title")
				    << LocaleQText("Output.ConnectFail.ConnectFailed") + "\n\n" + detail
				    << "Unable to connect to server";
		QTest::newRow("-3") << -3 << true << LocaleQText("Output.ConnectFail.Title")
				    << LocaleQText("Output.ConnectFail.InvalidStream")
				    << "Unable to access the specified channel or stream key";
		QTest::newRow("-5") << -5 << true << LocaleQText("Output.ConnectFail.Title")
				    << LocaleQText("Output.ConnectFail.Disconnected") + "\n\n" + detail
				    << "Disconnected from server.";
		QTest::newRow("-6") << -6 << true << LocaleQText("Output.ConnectFail.Title")
				    << LocaleQText("Output.ConnectFail.Error") + "\n\n" + detail << "ziz output unsupported.";
		// Even with the window hidden an encoder error still brings up a box, unlike the
		// connection failure in the next row.
		QTest::newRow("-8 hidden") << -8 << false << LocaleQText("Output.StreamEncodeError.Title")
					   << LocaleQText("Output.StreamEncodeError.Msg")
					   << "An encoder error occurred while pushing.";
		QTest::newRow("-2 hidden") << -2 << false << QString() << QString() << "Unable to connect to server";
	}

	void stopCodes()
	{
		QFETCH(int, code);
		QFETCH(bool, visible);
		QFETCH(QString, title);
		QFETCH(QString, text);
		QFETCH(QString, warning);
		// The stream has to be live first, so that the code is handled as the end of a running
		// stream and not as a failed start.
		StartLive();
		if (!visible)
			w->hide();
		BoxRecorder boxes;
		h->StreamStopped(code, "server said no");
		Settle();

		// The captured line has its level number in front, so the same words logged at another
		// level would not pass.
		QVERIFY(mw::Log().Contains("200 " + warning.toStdString()));
		if (title.isEmpty()) {
			/* Hidden: a tray notice (none without a tray), never a box. */
			QCOMPARE(boxes.boxes.size(), 0);
		} else {
			QCOMPARE(boxes.boxes.size(), 1);
			QCOMPARE(boxes.boxes[0].title, title);
			QCOMPARE(boxes.boxes[0].text, text);
		}
		// Counting lines, where Contains() would do for presence, also fails if the error is
		// logged twice.
		if (code == -8)
			QCOMPARE(mw::Log().CountLines("300 StreamingStop: Code: -8, ErrorMessage "), 1);
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.StartStreaming"));
	}

	void secretsNeverReachTheBoxOrTheLog()
	{
		StartLive();
		BoxRecorder boxes;
		// Both the stream address and the token at the end must be masked, which leaves "***
		// refused ***" with the harmless word in the middle still readable.
		h->StreamStopped(-2, "rtmp://127.0.0.1:1/live/lecture?token=t refused user-token-secret");
		Settle();
		QCOMPARE(boxes.boxes.size(), 1);
		QVERIFY(!boxes.boxes[0].text.contains("token"));
		QVERIFY(boxes.boxes[0].text.contains("*** refused ***"));
		QVERIFY(mw::Log().Contains("ErrorMessage " + LocaleQText("Output.ConnectFail.ConnectFailed").toStdString() +
					   "\n\n*** refused ***"));
		// Searches everything logged since init(), so the lines written while the stream started
		// are covered too.
		QVERIFY(!mw::Log().Contains("token=t"));
	}

	// A stop may arrive without a start before it. The window then leaves the preparing state and
	// shows one box, but logs neither the start nor the stop banner, since no stream ran.
	void failureBeforeTheStartLeavesTheStartButton()
	{
		BoxRecorder boxes;
		QMetaObject::invokeMethod(w, "BeginLiveBroadcast");
		h->StreamStopped(-2);
		Settle();
		QVERIFY(w->ui->startStreamBtn->isVisible() && w->ui->startStreamBtn->isEnabled());
		QVERIFY(!w->ui->perpareStreamBtn->isVisible());
		QVERIFY(!mw::Log().Contains("==== Streaming Start"));
		QVERIFY(!mw::Log().Contains("==== Streaming Stop"));
		QCOMPARE(boxes.boxes.size(), 1);
		/* The comments the start connected stay for the next start. */
		QVERIFY(w->commentsConnected);
	}

	// An empty error falls back to the generic text, a locale key is translated, and other text is
	// shown as it came with addresses masked.
	void refusedStartShowsTheHandlersError_data()
	{
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("text");
		QTest::newRow("empty") << QString() << LocaleQText("Output.StartFailedGeneric");
		QTest::newRow("key") << "Output.ConnectFail.BadPath" << LocaleQText("Output.ConnectFail.BadPath");
		QTest::newRow("secret") << "bad rtmp://127.0.0.1:1/live/lecture?token=t" << "bad ***";
		// The tags must reach the box unchanged; together with the plain text format checked in
		// the test, the user sees them as characters.
		QTest::newRow("markup") << "<b>bad</b> <img src=x>" << "<b>bad</b> <img src=x>";
	}

	void refusedStartShowsTheHandlersError()
	{
		QFETCH(QString, error);
		QFETCH(QString, text);
		h->streamStartResult = false;
		h->streamStartError = error.toStdString();
		BoxRecorder boxes;
		// The refusal is the result of the start call and not a queued report, so the box has been
		// shown when this returns and no Settle() is needed.
		QMetaObject::invokeMethod(w, "on_streamButton_clicked");
		QCOMPARE(boxes.boxes.size(), 1);
		QCOMPARE(boxes.boxes[0].title, LocaleQText("Output.StartStreamFailed"));
		QCOMPARE(boxes.boxes[0].text, text);
		QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
		// By default a message box guesses the format and would render such an error as rich text,
		// image tag included.
		QCOMPARE(boxes.boxes[0].format, Qt::PlainText);
		QCOMPARE(StreamText(), LocaleQText("Basic.Main.StartStreaming"));
		QVERIFY(w->ui->streamButton->isEnabled());
		QVERIFY(w->ui->startStreamBtn->isVisible() && !w->ui->perpareStreamBtn->isVisible());
		QVERIFY(w->commentsConnected);
		QCOMPARE(h->recordStarts, 0);
	}

	void nothingStartsWhileSettingsAreOpen()
	{
		{
			// The open settings object raises outputsDisabledCount and its destructor lowers it
			// again, so the inner braces decide how long starts are blocked.
			ZIZBasicSettings settings(w);
			QCOMPARE(w->outputsDisabledCount, 1);
			w->StartStreaming();
			w->StartRecording();
			QCOMPARE(h->streamStarts, 0);
			QCOMPARE(h->recordStarts, 0);
			QCOMPARE(StreamText(), LocaleQText("Basic.Main.StartStreaming"));
		}
		QCOMPARE(w->outputsDisabledCount, 0);
		// The same call that was ignored above now reaches the handler, which shows that the block
		// was lifted with the settings and left nothing behind.
		w->StartStreaming();
		QCOMPARE(h->streamStarts, 1);
		/* A stream already active is not started again. */
		h->streamingActive = true;
		w->StartStreaming();
		QCOMPARE(h->streamStarts, 1);
	}

	void recordingFollowsTheStreamWhenAsked()
	{
		config_set_bool(AppGlobalConfig(), "BasicWindow", "RecordWhenStreaming", true);
		StartLive();
		QCOMPARE(h->recordStarts, 1);
		h->RecordStarted();
		Settle();
		QCOMPARE(w->ui->recordButton->text(), LocaleQText("Basic.Main.StopRecording"));
		// One request to stop the stream must also stop the recording that was started along with
		// it, hence one stop counted for each.
		w->StopStreaming();
		QCOMPARE(h->streamStops, 1);
		QCOMPARE(h->recordStops, 1);
		config_set_bool(AppGlobalConfig(), "BasicWindow", "RecordWhenStreaming", false);
	}

	// The hold is shared and not counted per output: stream and recording together give 1, it
	// stays 1 when the recording ends, and drops to 0 when the stream ends as well.
	void oneSleepHoldWhileAnyOutputRuns()
	{
		StartLive();
		h->RecordStarted();
		Settle();
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 1);
		QCOMPARE(int(w->sleepInhibited), 1);
		h->RecordStopped(0);
		Settle();
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 1);
		h->StreamStopped(0);
		Settle();
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);
		// Surplus calls with nothing running must not release a hold that is not there; the count
		// stays at 0.
		w->OnDeactivate();
		w->OnDeactivate();
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);
	}

	void recordingStopRestoresTheButton_data()
	{
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("icon");
		// The icon is a filler here: an empty title means no box, so it is not compared.
		QTest::newRow("0") << 0 << QString() << QString() << 0;
		QTest::newRow("-7") << -7 << LocaleQText("Output.RecordNoSpace.Title") << LocaleQText("Output.RecordNoSpace.Msg")
				    << int(QMessageBox::Warning);
		QTest::newRow("-6") << -6 << LocaleQText("Output.RecordFail.Title")
				    << LocaleQText("Output.RecordFail.Unsupported") << int(QMessageBox::Critical);
		QTest::newRow("-4") << -4 << LocaleQText("Output.RecordError.Title") << LocaleQText("Output.RecordError.Msg")
				    << int(QMessageBox::Critical);
	}

	void recordingStopRestoresTheButton()
	{
		QFETCH(int, code);
		QFETCH(QString, title);
		QFETCH(QString, text);
		QFETCH(int, icon);
		h->RecordStarted();
		Settle();
		// Called on the window directly, so the flag is set without running the queue.
		w->RecordStopping();
		QVERIFY(w->recordingStopping);
		BoxRecorder boxes;
		h->RecordStopped(code);
		Settle();
		QCOMPARE(w->ui->recordButton->text(), LocaleQText("Basic.Main.StartRecording"));
		QVERIFY(!w->ui->recordButton->isChecked());
		QVERIFY(!w->recordingStopping);
		QVERIFY(mw::Log().Contains("==== Recording Stop ====="));
		// The hold taken when the recording started must be released for the failure codes too.
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);
		QCOMPARE(boxes.boxes.size(), title.isEmpty() ? 0 : 1);
		if (!title.isEmpty()) {
			QCOMPARE(boxes.boxes[0].title, title);
			QCOMPARE(boxes.boxes[0].text, text);
			QCOMPARE(int(boxes.boxes[0].icon), icon);
		}
	}

	void resetWhileActiveOnlyUpdates()
	{
		// Replacing the handler would pull it from under a running output, so the reset has to
		// keep the same object and update it once.
		h->recordingActive = true;
		w->ResetOutputs();
		QCOMPARE(ScriptedHandler::current, h);
		QCOMPARE(h->updates, 1);
		h->recordingActive = false;
		QVERIFY(!w->replayBufferButton);

		// The flag has to be up while ResetOutputs() creates the new handler, and is lowered
		// straight after so that later handlers come without a replay buffer.
		ScriptedHandler::withReplayBuffer = true;
		w->ResetOutputs();
		ScriptedHandler::withReplayBuffer = false;
		h = ScriptedHandler::current;
		QVERIFY(w->replayBufferButton);
		QCOMPARE(w->ui->buttonsVLayout->indexOf(w->replayBufferButton), 2);
		QCOMPARE(w->replayBufferButton->text(), LocaleQText("Basic.Main.StartReplayBuffer"));
		QVERIFY(w->replayBufferButton->isCheckable());
		QCOMPARE(w->replayBufferButton->property("themeID").toString(), QString("replayBufferButton"));

		/* No save hotkey: the replay buffer does not start. */
		BoxRecorder boxes;
		// Clicking a checkable button checks it before the handler code runs, so the window has to
		// uncheck it again when it refuses the start.
		w->replayBufferButton->click();
		QCOMPARE(h->replayStarts, 0);
		QCOMPARE(boxes.boxes.size(), 1);
		QCOMPARE(boxes.boxes[0].title, LocaleQText("Output.ReplayBuffer.NoHotkey.Title"));
		QVERIFY(!w->replayBufferButton->isChecked());

		// Nothing is active and the flag is down, so the new handler offers no replay buffer and
		// the button must go with the old one.
		w->ResetOutputs();
		QVERIFY(!w->replayBufferButton);
	}

	void noSourcesAskedOnlyWhileVisible()
	{
		// The whiteboard is the one source on the default canvas, so removing it leaves nothing to
		// stream. The held reference keeps the source valid during the removal.
		ZIZSource board = ZIZSourceTake(ziz_get_source_by_name("whiteboard"));
		ziz_source_remove(board);
		{
			BoxRecorder boxes;
			QVERIFY(!w->NoSourcesConfirmation());
			QCOMPARE(boxes.boxes.size(), 1);
			QCOMPARE(boxes.boxes[0].title, LocaleQText("NoSources.Title"));
			QCOMPARE(boxes.boxes[0].text, LocaleQText("NoSources.Text") + "\n\n" +
							       LocaleQText("NoSources.Text.AddSource"));
		}
		w->hide();
		BoxRecorder boxes;
		// With no visible window to ask from, the answer is yes without a question.
		QVERIFY(w->NoSourcesConfirmation());
		QCOMPARE(boxes.boxes.size(), 0);
	}

	void delayedStreamGetsItsMenu()
	{
		w->StartStreaming();
		// Reports the delay phase, in which the stream has not started yet but the sleep hold must
		// already be taken.
		h->StreamDelayStarting(5);
		Settle();
		QMenu *menu = w->ui->streamButton->menu();
		QVERIFY(menu);
		QCOMPARE(menu->actions().size(), 2);
		QCOMPARE(menu->actions()[1]->text(), LocaleQText("Basic.Main.ForceStopStreaming"));
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 1);
		h->StreamStopped(0);
		Settle();
		// The menu belongs to the delay; if it stayed, the next click on the button would open it
		// instead of starting a stream.
		QVERIFY(!w->ui->streamButton->menu());
	}
};

/* A started stream connects the comment panel: nothing answers it here. */
MW_TEST_MAIN(TestOutputControl, .closedAddresses = {"BayeuxServerUrl"})

#include "test-output-control.moc"
