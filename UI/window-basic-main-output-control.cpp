/* The window's side of its output handler: the start and stop commands,
 * the notification slots the handler's engine callbacks invoke by name
 * (queued from engine threads), and the buttons, sleep hold, banners and
 * failure messages that follow the outputs. GUI thread.
 *
 * The slots may still arrive while the window is torn down (its posted
 * events are delivered before its members go): each one copes with a
 * missing handler. */

#include "window-basic-main.hpp"

#include "push-url.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-status-bar.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <QIcon>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <strings.h>

// Reads the application's settings, not the profile's, which are in basicConfig.
static bool GlobalBool(const char *name)
{
	return config_get_bool(AppGlobalConfig(), "BasicWindow", name);
}

// Masks the push URL, its parts, the token and the service's key in a text meant for a message box
// or the log. The account and the service are optional, and each adds its secrets only when
// present.
QString ZIZBasic::RedactSecrets(QString text) const
{
	QStringList secrets;
	if (userInfo) {
		const QString &url = userInfo->class_info.push_url;
		PushTarget target = SplitPushUrl(url);
		// The mid() call gives what follows the server part, so a text that quotes just the tail
		// of the URL is masked as well.
		secrets << url << target.key << url.mid(target.server.size()) << userInfo->token;
	}
	if (streamService) {
		ZIZData settings = ZIZDataTake(ziz_service_get_settings(streamService));
		secrets << QString::fromUtf8(ziz_data_get_string(settings, "key"));
	}
	/* Longest first, so a key inside the URL does not leave the URL's
	 * rest behind. Very short texts are not replaced: they would turn
	 * every message to noise without hiding anything. */
	std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
	// A secret of 4 characters is replaced, one of 3 is left alone.
	for (const QString &secret : secrets)
		if (secret.size() >= 4)
			text.replace(secret, "***");
	return text;
}

void ZIZBasic::RaiseSleepInhibit()
{
	// The flag allows one hold at a time for the window. When a stream and a recording both start,
	// the second call returns here, and the single pop in OnDeactivate balances the single push.
	if (sleepInhibited)
		return;
	CurrentApp()->PushSleepInhibit();
	sleepInhibited = true;
}

bool ZIZBasic::Active() const
{
	return outputHandler && outputHandler->Active();
}

// Called after the stop of any output, and often twice for one stop: when it is asked for and when
// it is reported.
void ZIZBasic::OnDeactivate()
{
	// The hold and the tray icon stay while another output runs. If the stream stops during a
	// recording, this returns, and the recording's own stop does the release.
	if (Active())
		return;
	if (sleepInhibited) {
		CurrentApp()->PopSleepInhibit();
		sleepInhibited = false;
	}
	if (trayIcon)
		trayIcon->setIcon(QIcon::fromTheme("ziz-tray", QIcon(":/res/images/ziz.png")));
}

/* The tray's actions copy their buttons. */
static void Follow(QAction *action, QPushButton *button, bool withEnabled = false)
{
	// The tray's actions and the replay buffer's button may not exist; then there is nothing to
	// copy.
	if (!action || !button)
		return;
	action->setText(button->text());
	// Just the stream's callers ask for this, since StartStreaming disables both its button and
	// its action while connecting.
	if (withEnabled)
		action->setEnabled(button->isEnabled());
}

static void SetStreamButton(Ui_ZIZBasic *ui, QAction *tray, const char *key, bool checked)
{
	ui->streamButton->setText(LocaleQText(key));
	// Undoes the disabling in StartStreaming, whichever way the attempt ended.
	ui->streamButton->setEnabled(true);
	ui->streamButton->setChecked(checked);
	Follow(tray, ui->streamButton, true);
}

/* ---- stream ------------------------------------------------------------- */

/* A start that ended before the stream reported its start: the live room's
 * start button is back. The comments connected for it stay until the next
 * start replaces them or the window closes. */
static void ReturnFromPreparing(ZIZBasic *main)
{
	main->ui->startStreamBtn->setEnabled(true);
	main->ui->startStreamBtn->show();
	main->ui->perpareStreamBtn->hide();
}

void ZIZBasic::StartStreaming()
{
	/* Once the close has begun nothing starts: not the tray's action nor
	 * a hotkey that its pending events deliver. */
	if (closing || !outputHandler || outputHandler->StreamingActive() || outputsDisabledCount > 0)
		return;

	// The project is saved ahead of the engine's work, as in the other start and stop commands.
	SaveProject();

	// Stays disabled until a notice arrives: StreamDelayStarting, StreamingStart or StreamingStop
	// enables it again. A start that fails right away does so further down.
	ui->streamButton->setEnabled(false);
	ui->streamButton->setText(LocaleQText("Basic.Main.Connecting"));
	if (trayStreamAction) {
		trayStreamAction->setEnabled(false);
		trayStreamAction->setText(ui->streamButton->text());
	}

	/* Without a service (the engine refused to make it) the start fails
	 * here, with the generic text. */
	if (streamService && outputHandler->StartStreaming(streamService)) {
		// A true result means that the start is under way, not that the stream runs. Until
		// StreamingStart or StreamingStop clears the flag, ResetOutputs keeps the handler because
		// of it.
		streamStarting = true;
		// These follow an accepted start without waiting for the connection. Each does its own
		// checks, so one that is already running is left as it is.
		if (GlobalBool("RecordWhenStreaming"))
			StartRecording();
		if (GlobalBool("ReplayBufferWhileStreaming"))
			StartReplayBuffer();
		return;
	}

	// Copied from the handler when there was a service to start with; an empty text selects the
	// generic message below.
	const std::string error = streamService ? outputHandler->lastError : std::string();
	QString message = RedactSecrets(LocaleQText(error.empty() ? "Output.StartFailedGeneric" : error.c_str()));

	// Takes back the "Connecting" state from above, since no notice is relied on to do it after a
	// failed start.
	SetStreamButton(ui.get(), trayStreamAction, "Basic.Main.StartStreaming", false);
	ReturnFromPreparing(this);

	/* The handler's error may carry outside text: plain, as every box. */
	ZIZMessageBox::critical(this, LocaleQText("Output.StartStreamFailed"), message);
}

/* Both stops end the recording and the replay buffer that ran along. */
static void StopStream(ZIZBasic *main, bool force)
{
	main->SaveProject();
	// An inactive stream skips just this call; the settings below are still applied to the
	// recording and the replay buffer.
	if (main->outputHandler && main->outputHandler->StreamingActive())
		main->outputHandler->StopStreaming(force);
	// Does nothing while the handler still counts as active; the release then comes with
	// StreamingStop.
	main->OnDeactivate();

	// The settings are read at the stop, and who started the recording is not asked: one started
	// by hand ends too. With RecordWhenStreaming on and KeepRecordingWhenStreamStops on, it goes
	// on; with the second off, it stops.
	if (GlobalBool("RecordWhenStreaming") && !GlobalBool("KeepRecordingWhenStreamStops"))
		main->StopRecording();
	if (GlobalBool("ReplayBufferWhileStreaming") && !GlobalBool("KeepReplayBufferStreamStops"))
		main->StopReplayBuffer();
}

void ZIZBasic::StopStreaming()
{
	// The flag is the force argument. Once StreamStopping has set it, asking to stop again asks
	// for a forced stop.
	StopStream(this, streamStopping);
}

void ZIZBasic::ForceStopStreaming()
{
	StopStream(this, true);
}

/* While a delay runs the stream button offers the other way and a forced
 * stop; a new notice replaces the menu of the previous one. */
static void ReplaceStreamDelayMenu(ZIZBasic *main, const char *key, const char *slot)
{
	// deleteLater rather than delete, as the old menu may still be handling the action that led
	// here.
	if (main->streamDelayMenu)
		main->streamDelayMenu->deleteLater();
	main->streamDelayMenu = new QMenu(main);
	main->streamDelayMenu->addAction(LocaleQText(key), main, slot);
	main->streamDelayMenu->addAction(LocaleQText("Basic.Main.ForceStopStreaming"), main,
					 SLOT(ForceStopStreaming()));
	// A button with a menu opens it when pressed. StreamingStop removes the menu so that the
	// button can be clicked again.
	main->ui->streamButton->setMenu(main->streamDelayMenu);
}

void ZIZBasic::StreamDelayStarting(int sec)
{
	SetStreamButton(ui.get(), trayStreamAction, "Basic.Main.StopStreaming", true);
	ReplaceStreamDelayMenu(this, "Basic.Main.StopStreaming", SLOT(StopStreaming()));
	ui->statusbar->StreamDelayStarting(sec);
	// The hold is taken when the delay begins, not when the stream does; the later call in
	// StreamingStart then changes nothing.
	RaiseSleepInhibit();
}

// The output is still at work during this delay, so the sleep hold is left alone until
// StreamingStop.
void ZIZBasic::StreamDelayStopping(int sec)
{
	SetStreamButton(ui.get(), trayStreamAction, "Basic.Main.StartStreaming", false);
	ReplaceStreamDelayMenu(this, "Basic.Main.StartStreaming", SLOT(StartStreaming()));
	ui->statusbar->StreamDelayStopping(sec);
}

void ZIZBasic::StreamingStart()
{
	ui->streamButton->setText(LocaleQText("Basic.Main.StopStreaming"));
	ui->streamButton->setEnabled(true);
	ui->streamButton->setChecked(true);
	// The status bar is handed the running output, or null when the handler is already gone.
	ui->statusbar->StreamStarted(outputHandler ? outputHandler->streamOutput.Get() : nullptr);
	Follow(trayStreamAction, ui->streamButton, true);
	RaiseSleepInhibit();

	blog(LOG_INFO, "==== Streaming Start ===============================================");
	// The connecting phase is over; from here ResetOutputs goes by the handler's own Active().
	streamStarting = false;

	// Enabled although it is hidden next: StreamingStop merely shows it again after a stream that
	// ran, so it must be usable by then.
	ui->startStreamBtn->setEnabled(true);
	ui->startStreamBtn->hide();
	ui->perpareStreamBtn->hide();
	ui->stopStreamBtn->show();
	StartStreamingEffect();
	// Tells StreamingStop that the stream really ran, which decides the buttons it restores.
	liveStarted = true;
}

void ZIZBasic::StreamStopping()
{
	ui->streamButton->setText(LocaleQText("Basic.Main.StoppingStreaming"));
	Follow(trayStreamAction, ui->streamButton);
	// Makes a further StopStreaming a forced one; StreamingStop clears it.
	streamStopping = true;
}

// The end of every stream, wanted or not, and of a start that did not connect. It first works out
// the message, then resets the window's state, and then tells the user.
void ZIZBasic::StreamingStop(int code, QString lastError)
{
	// The defaults hold for codes that set nothing of their own: the general text with the
	// engine's error below it. A successful stop passes through here too, but its text is not
	// shown.
	const char *description = "Output.ConnectFail.Error";
	bool appendError = true;
	bool encodeError = false;

	switch (code) {
	case ZIZ_OUTPUT_BAD_PATH:
		blog(LOG_WARNING, "Invalid path or URL.");
		description = "Output.ConnectFail.BadPath";
		// For a bad path and an invalid stream the fixed text is enough, so the engine's error is
		// left out.
		appendError = false;
		break;
	case ZIZ_OUTPUT_CONNECT_FAILED:
		blog(LOG_WARNING, "Unable to connect to server");
		description = "Output.ConnectFail.ConnectFailed";
		break;
	case ZIZ_OUTPUT_INVALID_STREAM:
		blog(LOG_WARNING, "Unable to access the specified channel or stream key, please double check your "
				  "key stream. If it is correct, there may be a problem connecting to the server");
		description = "Output.ConnectFail.InvalidStream";
		appendError = false;
		break;
	case ZIZ_OUTPUT_ERROR:
		break;
	case ZIZ_OUTPUT_DISCONNECTED:
		blog(LOG_WARNING, "Disconnected from server.");
		description = "Output.ConnectFail.Disconnected";
		break;
	case ZIZ_OUTPUT_UNSUPPORTED:
		blog(LOG_WARNING, "ziz output unsupported.");
		break;
	case ZIZ_OUTPUT_NO_SPACE:
		blog(LOG_WARNING, "ziz output no space.");
		break;
	case ZIZ_OUTPUT_ENCODE_ERROR:
		blog(LOG_WARNING, "An encoder error occurred while pushing.");
		// An encoder error has its own message box further down, so no text is composed for it.
		description = nullptr;
		appendError = false;
		encodeError = true;
		break;
	default:
		break;
	}

	QString descriptionText = description ? LocaleQText(description) : QString();
	QString message = descriptionText;
	// Both parts go into a single arg() call, which fills the places in one pass. A percent sign
	// with a digit in the first text is thus not taken for a place to fill.
	if (appendError && !lastError.isEmpty())
		message = QString("%1\n\n%2").arg(descriptionText, lastError);
	// Masked before its first use, so the log and the box get the same text. The tray notice uses
	// descriptionText, which has no engine error in it.
	message = RedactSecrets(message);

	ui->statusbar->StreamStopped();
	SetStreamButton(ui.get(), trayStreamAction, "Basic.Main.StartStreaming", false);
	// The flags and the button are reset before any box is opened, so the window behind it already
	// shows the stopped state.
	streamStopping = false;
	streamStarting = false;
	OnDeactivate();

	/* A stop that went as asked has no error to name. */
	if (code == ZIZ_OUTPUT_SUCCESS)
		blog(LOG_INFO, "StreamingStop: Code: %d, stopped", code);
	else
		blog(LOG_INFO, "StreamingStop: Code: %d, ErrorMessage %s", code, message.toUtf8().constData());

	// A stream that ran swaps the stop button for the start button. One that ended while
	// connecting goes back from the preparing state instead.
	if (liveStarted) {
		ui->startStreamBtn->show();
		ui->stopStreamBtn->hide();
		liveStarted = false;
		blog(LOG_INFO, "==== Streaming Stop ================================================");
	} else {
		ReturnFromPreparing(this);
	}

	if (encodeError) {
		// Shown whether or not the window is visible; the other failures go to the tray when it is
		// hidden.
		ZIZMessageBox::information(this, LocaleQText("Output.StreamEncodeError.Title"),
					   LocaleQText("Output.StreamEncodeError.Msg"));
	} else if (code != ZIZ_OUTPUT_SUCCESS) {
		if (isVisible())
			ZIZMessageBox::information(this, LocaleQText("Output.ConnectFail.Title"), message);
		else
			SysTrayNotify(descriptionText, QSystemTrayIcon::Warning);
	}

	if (streamDelayMenu) {
		// The button lets go of the menu before it is scheduled for deletion, and the null pointer
		// keeps the next delay from deleting it again.
		ui->streamButton->setMenu(nullptr);
		streamDelayMenu->deleteLater();
		streamDelayMenu = nullptr;
	}
}

/* ---- recording ----------------------------------------------------------- */

void ZIZBasic::StartRecording()
{
	if (!outputHandler || outputHandler->RecordingActive() || outputsDisabledCount > 0)
		return;
	SaveProject();
	// A successful start changes nothing here: the button's text and state follow in
	// RecordingStart. A refused one just takes back the check mark.
	if (!outputHandler->StartRecording())
		ui->recordButton->setChecked(false);
}

void ZIZBasic::StopRecording()
{
	SaveProject();
	// The flag set by RecordStopping is the force argument, so a second request during a slow stop
	// is a forced one.
	if (outputHandler && outputHandler->RecordingActive())
		outputHandler->StopRecording(recordingStopping);
	OnDeactivate();
}

void ZIZBasic::RecordStopping()
{
	ui->recordButton->setText(LocaleQText("Basic.Main.StoppingRecording"));
	Follow(trayRecordAction, ui->recordButton);
	recordingStopping = true;
}

void ZIZBasic::RecordingStart()
{
	// As with the stream, the status bar gets null when the handler is gone.
	ui->statusbar->RecordingStarted(outputHandler ? outputHandler->fileOutput.Get() : nullptr);
	ui->recordButton->setText(LocaleQText("Basic.Main.StopRecording"));
	ui->recordButton->setChecked(true);
	Follow(trayRecordAction, ui->recordButton);
	recordingStopping = false;
	RaiseSleepInhibit();
	blog(LOG_INFO, "==== Recording Start ===============================================");
}

/* The stop and failure reports of the recording and the replay buffer. */
static void ReportFileOutputStop(ZIZBasic *main, int code)
{
	// The texts stay null for a successful stop, which is then not reported. No space gives a
	// warning, an unsupported format and the remaining codes an error; a hidden window sends the
	// same text to the tray.
	const char *title = nullptr;
	const char *text = nullptr;
	bool warning = false;
	if (code == ZIZ_OUTPUT_NO_SPACE) {
		title = "Output.RecordNoSpace.Title";
		text = "Output.RecordNoSpace.Msg";
		warning = true;
	} else if (code == ZIZ_OUTPUT_UNSUPPORTED) {
		title = "Output.RecordFail.Title";
		text = "Output.RecordFail.Unsupported";
	} else if (code != ZIZ_OUTPUT_SUCCESS) {
		title = "Output.RecordError.Title";
		text = "Output.RecordError.Msg";
	}
	if (!text)
		return;
	if (!main->isVisible())
		main->SysTrayNotify(LocaleQText(text), QSystemTrayIcon::Warning);
	else if (warning)
		ZIZMessageBox::warning(main, LocaleQText(title), LocaleQText(text));
	else
		ZIZMessageBox::critical(main, LocaleQText(title), LocaleQText(text));
}

// The engine's error text is not used; the report goes by the code alone.
void ZIZBasic::RecordingStop(int code, QString)
{
	/* Without it a recording alone would keep the bar busy for good. */
	ui->statusbar->RecordingStopped();
	ui->recordButton->setText(LocaleQText("Basic.Main.StartRecording"));
	ui->recordButton->setChecked(false);
	Follow(trayRecordAction, ui->recordButton);
	recordingStopping = false;
	blog(LOG_INFO, "==== Recording Stop ================================================");
	ReportFileOutputStop(this, code);
	OnDeactivate();
}

void ZIZBasic::on_recordButton_clicked()
{
	// The click has already toggled the button, so a start that the user declines at the question
	// has to clear the mark again.
	if (outputHandler && outputHandler->RecordingActive())
		StopRecording();
	else if (NoSourcesConfirmation())
		StartRecording();
	else
		ui->recordButton->setChecked(false);
}

/* ---- replay buffer ----------------------------------------------------------- */

static bool HasReplayBuffer(const std::unique_ptr<BasicOutputHandler> &handler)
{
	// A handler may exist without a replay buffer, so both are checked.
	return handler && handler->replayBuffer;
}

void ZIZBasic::ReplayBufferClicked()
{
	if (!HasReplayBuffer(outputHandler))
		return;
	if (outputHandler->ReplayBufferActive())
		StopReplayBuffer();
	else
		StartReplayBuffer();
}

void ZIZBasic::StartReplayBuffer()
{
	if (!HasReplayBuffer(outputHandler) || outputHandler->ReplayBufferActive() || outputsDisabledCount > 0)
		return;

	// The button is tested each time it is used, because the question below runs an event loop in
	// which it could go.
	auto uncheck = [this]() {
		if (replayBufferButton)
			replayBufferButton->setChecked(false);
	};
	if (!NoSourcesConfirmation()) {
		uncheck();
		return;
	}

	ZIZData hotkeys = ZIZDataTake(ziz_hotkeys_save_output(outputHandler->replayBuffer));
	// A replay buffer is saved by a hotkey, so without one bound to it the start is refused with a
	// hint. An empty list of bindings means none is set.
	ZIZDataArray bindings = ZIZDataArrayTake(ziz_data_get_array(hotkeys, "ReplayBuffer.Save"));
	if (ziz_data_array_count(bindings) == 0) {
		ZIZMessageBox::information(this, LocaleQText("Output.ReplayBuffer.NoHotkey.Title"),
					   LocaleQText("Output.ReplayBuffer.NoHotkey.Msg"));
		uncheck();
		return;
	}

	SaveProject();
	if (!outputHandler->StartReplayBuffer())
		uncheck();
}

void ZIZBasic::StopReplayBuffer()
{
	if (!HasReplayBuffer(outputHandler))
		return;
	SaveProject();
	// Forced when a stop is already under way, as with the recording.
	if (outputHandler->ReplayBufferActive())
		outputHandler->StopReplayBuffer(replayBufferStopping);
	OnDeactivate();
}

void ZIZBasic::ReplayBufferSave()
{
	// Saving makes sense just while the buffer runs; otherwise the hotkey or button does nothing.
	if (!HasReplayBuffer(outputHandler) || !outputHandler->ReplayBufferActive())
		return;
	calldata_t cd;
	calldata_init(&cd);
	// The output is asked through its procedure handler, by name. The call data needs init before
	// and free after the call, though no argument is passed.
	proc_handler_call(ziz_output_get_proc_handler(outputHandler->replayBuffer), "save", &cd);
	calldata_free(&cd);
}

void ZIZBasic::ReplayBufferStopping()
{
	// ResetOutputs makes the button just for a handler with a replay buffer, and a queued notice
	// can arrive when it is gone.
	if (!replayBufferButton)
		return;
	replayBufferButton->setText(LocaleQText("Basic.Main.StoppingReplayBuffer"));
	Follow(trayReplayBufferAction, replayBufferButton);
	replayBufferStopping = true;
}

void ZIZBasic::ReplayBufferStart()
{
	if (!replayBufferButton)
		return;
	replayBufferButton->setText(LocaleQText("Basic.Main.StopReplayBuffer"));
	replayBufferButton->setChecked(true);
	Follow(trayReplayBufferAction, replayBufferButton);
	replayBufferStopping = false;
	RaiseSleepInhibit();
	blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

void ZIZBasic::ReplayBufferStop(int code)
{
	if (!replayBufferButton)
		return;
	replayBufferButton->setText(LocaleQText("Basic.Main.StartReplayBuffer"));
	replayBufferButton->setChecked(false);
	Follow(trayReplayBufferAction, replayBufferButton);
	blog(LOG_INFO, "==== Replay Buffer Stop ============================================");
	ReportFileOutputStop(this, code);
	OnDeactivate();
}

/* ---- queries ---------------------------------------------------------------- */

bool ZIZBasic::StreamingActive()
{
	// This and the two queries below answer false when there is no handler, so callers need no
	// check of their own.
	return outputHandler && outputHandler->StreamingActive();
}

bool ZIZBasic::RecordingActive()
{
	return outputHandler && outputHandler->RecordingActive();
}

bool ZIZBasic::ReplayBufferActive()
{
	return outputHandler && outputHandler->ReplayBufferActive();
}

/* ---- the stream button ------------------------------------------------------- */

void ZIZBasic::on_streamButton_clicked()
{
	// One button for both ways: an active stream is stopped, otherwise a start is tried. Each
	// refusal sets the check mark back, since the click has already toggled it.
	if (outputHandler && outputHandler->StreamingActive()) {
		// A hidden window asks nothing and goes straight on.
		if (GlobalBool("WarnBeforeStoppingStream") && isVisible()) {
			QMessageBox::StandardButton button =
				ZIZMessageBox::question(this, LocaleQText("ConfirmStop.Title"),
							LocaleQText("ConfirmStop.Text"),
							QMessageBox::Yes | QMessageBox::No);
			if (button == QMessageBox::No) {
				ui->streamButton->setChecked(true);
				return;
			}
		}
		streamStopping = true;
		disconnectCommentDialogServer();
		blog(LOG_INFO, "==== User Stop Live broadcast ================================================");
		StopStreaming();
		return;
	}

	if (!NoSourcesConfirmation()) {
		ui->streamButton->setChecked(false);
		return;
	}

	ZIZData settings = ZIZDataTake(ziz_service_get_settings(streamService));
	const char *title = nullptr;
	const char *text = nullptr;
	// The bandwidth test is asked about first and in place of the usual question: with both
	// settings on, one box appears, not two.
	if (ziz_data_get_bool(settings, "bwtest") && isVisible()) {
		title = "ConfirmBWTest.Title";
		text = "ConfirmBWTest.Text";
	} else if (GlobalBool("WarnBeforeStartingStream") && isVisible()) {
		title = "ConfirmStart.Title";
		text = "ConfirmStart.Text";
	}
	if (title) {
		QMessageBox::StandardButton button = ZIZMessageBox::question(
			this, LocaleQText(title), LocaleQText(text), QMessageBox::Yes | QMessageBox::No);
		if (button == QMessageBox::No) {
			ui->streamButton->setChecked(false);
			return;
		}
	}

	blog(LOG_INFO, "==== User Start Live broadcast ================================================");
	connectCommentDialogServer();
	StartStreaming();
}

// True means go ahead. The question comes up just when no source has video and the window is
// visible; a single camera gives a count of 1 and passes without it.
bool ZIZBasic::NoSourcesConfirmation()
{
	int videoSources = 0;
	ziz_enum_sources(
		[](void *param, ziz_source_t *source) {
			// The flags are a bit mask, so a source with both video and audio counts as well.
			if (ziz_source_get_output_flags(source) & ZIZ_SOURCE_VIDEO)
				++*static_cast<int *>(param);
			return true;
		},
		&videoSources);
	if (videoSources > 0 || !isVisible())
		return true;

	QMessageBox box(QMessageBox::Question, LocaleQText("NoSources.Title"),
			LocaleQText("NoSources.Text") + "\n\n" + LocaleQText("NoSources.Text.AddSource"),
			QMessageBox::NoButton, this);
	QPushButton *yes = box.addButton(LocaleQText("Yes"), QMessageBox::YesRole);
	box.addButton(LocaleQText("No"), QMessageBox::NoRole);
	box.exec();
	// Closing the box in any other way counts as no.
	return box.clickedButton() == yes;
}

void ZIZBasic::on_settingsButton_clicked()
{
	on_action_Settings_triggered();
}

/* ---- handler ------------------------------------------------------------------ */

bool ZIZBasic::ResetOutputs()
{
	profile_start("ZIZBasic::ResetOutputs");
	// Ends the profiler's scope on every way out, the early return and the rethrown error
	// included.
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::ResetOutputs"); }
	} scopeEnd;

	const char *mode = config_get_string(basicConfig, "Output", "Mode");
	// Upper and lower case are alike; a missing or any other value gives the simple handler.
	const bool advanced = mode && strcasecmp(mode, "Advanced") == 0;

	/* A stream still connecting counts as active: its handler stays. */
	if (outputHandler && (outputHandler->Active() || streamStarting))
		return outputHandler->Update();

	// The old handler is destroyed before the new one is built, so the two never exist side by
	// side. In between the pointer is null, which the slots cope with.
	outputHandler.reset();
	try {
		outputHandler.reset(OutputHandlerFactory()(this, advanced));
	} catch (const char *text) {
		/* A handler that cannot be built ends the program: at start-up
		 * through start-up's own failure path, later from here. */
		if (!initialized)
			throw;
		blog(LOG_ERROR, "%s", text);
		ZIZErrorBox(this, "%s", LocaleText(text));
		// exit() just asks the event loop to end and comes back here, so the function still has to
		// return.
		QCoreApplication::exit(-1);
		return true;
	}

	// The button belongs to the old handler's replay buffer and is made anew. If the new handler
	// has none, the guarded pointer stays null and the replay slots return early.
	delete replayBufferButton;
	if (HasReplayBuffer(outputHandler)) {
		replayBufferButton = new QPushButton(LocaleQText("Basic.Main.StartReplayBuffer"));
		replayBufferButton->setCheckable(true);
		replayBufferButton->setProperty("themeID", "replayBufferButton");
		connect(replayBufferButton.data(), &QPushButton::clicked, this, &ZIZBasic::ReplayBufferClicked);
		// Index 2 puts it third in the column.
		ui->buttonsVLayout->insertWidget(2, replayBufferButton);
	}

	// The tray's action stays in place and is just enabled or disabled, unlike the button.
	if (trayReplayBufferAction)
		trayReplayBufferAction->setEnabled(HasReplayBuffer(outputHandler));
	return true;
}

void ZIZBasic::SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
	// Without a tray icon, or on a desktop that shows no such messages, the text is dropped. The
	// time is in milliseconds: 10000 is ten seconds, which the desktop may treat as a hint.
	if (trayIcon && QSystemTrayIcon::supportsMessages())
		trayIcon->showMessage("mivora", text, icon, 10000);
}

void ZIZBasic::AutoRemux() {}
