/*
 * Builds the main window, then takes it apart in two stages: closeEvent, which may postpone or
 * refuse, and the destructor. The constructor creates the form early, because later steps reach
 * through ui. An accepted close saves the course's state and clears its scenes while the object
 * lives on; the destructor frees what is left and stores the window's options. The flag closing is
 * taken back when the user refuses, while closed marks the point of no return. A registry pairs
 * sources with their region frames, and both stages empty it.
 */
#include "window-basic-main.hpp"

#include "CommentDialog.hpp"
#include "UploadHandoutDialog.hpp"
#include "auth-base.hpp"
#include "hotkey-filter.hpp"
#include "paint-settings-channel.hpp"
#include "platform.hpp"
#include "scene-rename-delegate.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-stats.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

ZIZBasic::HandlerFactory &ZIZBasic::OutputHandlerFactory()
{
	// Built on the first call and kept for the whole process. The reference returned is to this
	// one object, so assigning through it changes how later handlers are made.
	static HandlerFactory factory = [](ZIZBasic *main, bool advanced) {
		return advanced ? CreateAdvancedOutputHandler(main) : CreateSimpleOutputHandler(main);
	};
	return factory;
}

// Calls queued from another thread look up their argument types by name, so each string must match
// the spelling used in the slot signatures. An unregistered type makes Qt drop the queued call
// with a warning.
static void RegisterMetaTypes()
{
	qRegisterMetaType<ZIZScene>("ZIZScene");
	qRegisterMetaType<ZIZSceneItem>("ZIZSceneItem");
	qRegisterMetaType<ZIZSource>("ZIZSource");
	qRegisterMetaType<ziz_hotkey_id>("ziz_hotkey_id");
	qRegisterMetaType<SignalContainer<ZIZScene>>("SignalContainer<ZIZScene>");
	qRegisterMetaType<std::vector<std::shared_ptr<ZIZSignal>>>("std::vector<std::shared_ptr<ZIZSignal>>");
	RegisterZIZStreamOperators();
}

/* Re-fits the preview to the canvas; nothing before libziz video runs. */
static void ResizePreviewToCanvas(ZIZBasic *main)
{
	ziz_video_info ovi;
	if (ziz_get_video_info(&ovi))
		main->ResizePreview(ovi.base_width, ovi.base_height);
}

/* The form's pictures are compiled into the static UI library; referencing
 * its initialiser keeps the linker from dropping them. */
static void InitMainWindowResources()
{
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(main_window);
		done = true;
	}
}

ZIZBasic::ZIZBasic(QWidget *parent) : ZIZMainWindow(parent)
{
	// The resources must be registered before setupUi, which loads the form's pictures from them.
	InitMainWindowResources();
	setAttribute(Qt::WA_NativeWindow);
	setAcceptDrops(true);

	ui.reset(new Ui_ZIZBasic);
	ui->setupUi(this);

	InitMivliveUI();
	InitMainMenuButton();

	ui->previewDisabledLabel->setVisible(false);

	RegisterMetaTypes();

	ui->scenes->setAttribute(Qt::WA_MacShowFocusRect, false);
	ui->sources->setAttribute(Qt::WA_MacShowFocusRect, false);

	// A view does not take ownership of its delegate; the parent given here is what deletes it.
	SceneRenameDelegate *renameDelegate = new SceneRenameDelegate(ui->scenes);
	ui->scenes->setItemDelegate(renameDelegate);
	connect(renameDelegate, &QAbstractItemDelegate::closeEditor, this, &ZIZBasic::SceneNameEdited);
	/* The selection model, not the list: scene changes select entries with
	 * the list's signals blocked, and the paint worker's copy must follow
	 * those too. */
	connect(ui->scenes->selectionModel(), &QItemSelectionModel::currentChanged, this, [this]() {
		// An emptied list has no current item, and then an empty scene is published instead of the
		// last one staying in force.
		QListWidgetItem *current = ui->scenes->currentItem();
		ZIZScene scene = current ? current->data(Qt::UserRole).value<ZIZScene>() : ZIZScene();
		PaintSettingsChannel::PublishScene(scene);
	});

	// Asking for the id forces the native window into existence. Before that windowHandle() may be
	// null, and the screen-change connection below would be skipped.
	winId();
	if (QWindow *window = windowHandle())
		connect(window, &QWindow::screenChanged, this, [this]() { ResizePreviewToCanvas(this); },
			Qt::DirectConnection);
	connect(ui->preview, &VIVODAdidavu::DisplayResized, this, [this]() { ResizePreviewToCanvas(this); },
		Qt::DirectConnection);

	delete shortcutFilter;
	shortcutFilter = CreateShortcutFilter();
	installEventFilter(shortcutFilter);

	blog(LOG_INFO, "mivora%s", CurrentApp()->GetVersionString().c_str());
	blog(LOG_INFO, "---------------------------------");

	cpuUsageInfo = os_cpu_usage_info_start();
	cpuUsageTimer = new QTimer(this);
	// SIGNAL and SLOT are matched as text at run time: a renamed slot still compiles, but the
	// connection fails with only a warning. The same holds for the nudge actions below.
	connect(cpuUsageTimer.data(), SIGNAL(timeout()), ui->statusbar, SLOT(UpdateCPUUsage()));
	cpuUsageTimer->start(3000);

	ui->actionRemoveSource->setShortcuts({Qt::Key_Backspace});
	ui->actionRemoveScene->setShortcuts({Qt::Key_Backspace});

	// On macOS these roles move the two entries into the application menu; elsewhere they stay
	// where the form puts them.
	ui->action_Settings->setMenuRole(QAction::PreferencesRole);
	ui->actionE_xit->setMenuRole(QAction::QuitRole);

	// Widget context limits each arrow key to the moments when the preview itself has the focus,
	// so the scene and source lists keep their own arrow navigation.
	auto addNudge = [this](const QKeySequence &seq, const char *slot) {
		QAction *nudge = new QAction(ui->preview);
		nudge->setShortcut(seq);
		nudge->setShortcutContext(Qt::WidgetShortcut);
		ui->preview->addAction(nudge);
		connect(nudge, SIGNAL(triggered()), this, slot);
	};
	addNudge(Qt::Key_Up, SLOT(NudgeUp()));
	addNudge(Qt::Key_Down, SLOT(NudgeDown()));
	addNudge(Qt::Key_Left, SLOT(NudgeLeft()));
	addNudge(Qt::Key_Right, SLOT(NudgeRight()));
}

// Both casts give null for a null or foreign object, so callers must test the result, for instance
// while no main window exists.
ZIZBasic *ZIZBasic::Get()
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	return app ? qobject_cast<ZIZBasic *>(app->GetMainWindow()) : nullptr;
}

config_t *ZIZBasic::Config() const
{
	return basicConfig;
}

/* ---- region frames ---------------------------------------------------- */

void ZIZBasic::SetRegionFrame(ziz_source_t *source, QWidget *frame)
{
	/* Frames that closed themselves leave empty entries behind. */
	regionFrames.erase(std::remove_if(regionFrames.begin(), regionFrames.end(),
					  [](const RegionFrame &entry) { return !entry.frame; }),
			   regionFrames.end());
	// A source has one entry: a second call for it swaps the pointer in place and does not close
	// the earlier frame.
	for (RegionFrame &entry : regionFrames) {
		if (ziz_weak_source_references_source(entry.source, source)) {
			entry.frame = frame;
			return;
		}
	}
	// The entry refers to the source weakly, so the registry does not keep a removed source alive.
	regionFrames.push_back({ZIZWeakSourceTake(ziz_source_get_weak_source(source)), frame});
}

QWidget *ZIZBasic::GetRegionFrame(ziz_source_t *source)
{
	// Null has two meanings here: the source has no entry, or its frame was destroyed and the
	// guarded pointer emptied itself.
	for (RegionFrame &entry : regionFrames)
		if (ziz_weak_source_references_source(entry.source, source))
			return entry.frame;
	return nullptr;
}

void ZIZBasic::CloseRegionFrame(ziz_source_t *source)
{
	/* The marker goes with the frame, so nothing reads a closed one. */
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
	if (ziz_data_get_ptr(settings, "crop_apply_window_ptr"))
		ziz_data_set_ptr(settings, "crop_apply_window_ptr", nullptr);
	for (auto it = regionFrames.begin(); it != regionFrames.end(); ++it) {
		if (!ziz_weak_source_references_source(it->source, source))
			continue;
		// The pointer is copied and the entry erased before close(), because closing runs the
		// frame's own handlers, which may come back to this registry. The iterator is not used
		// after the erase.
		QPointer<QWidget> frame = it->frame;
		regionFrames.erase(it);
		if (frame)
			frame->close();
		return;
	}
}

void ZIZBasic::CloseAllRegionFrames()
{
	// The registry is emptied first and the loop walks a private copy, so a handler that calls
	// back during close() cannot disturb it. For a source already gone there is no marker to null,
	// but its frame is still closed.
	std::vector<RegionFrame> frames;
	frames.swap(regionFrames);
	for (RegionFrame &entry : frames) {
		if (ZIZSource source = ZIZSource::Adopt(ziz_weak_source_get_source(entry.source))) {
			ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
			ziz_data_set_ptr(settings, "crop_apply_window_ptr", nullptr);
		}
		if (entry.frame)
			entry.frame->close();
	}
}

/* ---- close -------------------------------------------------------------- */

/* Only regular files directly inside the folder go; links (to files or
 * folders) and sub-folders stay. */
static void DeletePlainFiles(const char *folder)
{
	DIR *dir = opendir(folder);
	if (!dir)
		return;
	while (struct dirent *ent = readdir(dir)) {
		// The entries "." and ".." come through here too and fail the regular-file test. With
		// "./temp" and "a.png" the path is "./temp/a.png".
		std::string path = std::string(folder) + "/" + ent->d_name;
		struct stat st;
		if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
			unlink(path.c_str());
	}
	closedir(dir);
}

void ZIZBasic::closeEvent(QCloseEvent *event)
{
	/* A second close (the course list asking again before the deletion)
	 * finds nothing left to shut down. */
	if (closed) {
		event->accept();
		return;
	}

	/* A wait for a worker (ExecuteFuncSafeBlock) runs an event loop of its
	 * own further down this thread's stack: the close comes again a second
	 * later rather than tearing the window down under it. */
	if (insideEventLoop != 0) {
		// The timer is bound to this window, so a window deleted within the second gets no call.
		QTimer::singleShot(1000, this, &QWidget::close);
		event->ignore();
		return;
	}

	/* From here on nothing starts: a pending course check is forgotten,
	 * and an answer or a start that the boxes and pending events below
	 * would deliver finds the window closing. */
	closing = true;
	DropCourseCheck();

	// Taken while the window is still up. A window closed from the tray is not visible, and the
	// geometry stored earlier stays.
	if (isVisible())
		config_set_string(AppGlobalConfig(), "BasicWindow", "geometry",
				  saveGeometry().toBase64().constData());

	if (outputHandler && outputHandler->Active()) {
		// The window may be hidden in the tray; it is brought back so that the question is seen.
		SetShowing(true);

		const bool linkMic = userInfo && userInfo->class_info.type == ClassTypeLinkMic;
		QString title = linkMic ? LocaleQText("ConfirmExit.Title") : QString::fromUtf8("停止直播?");
		QString text = linkMic ? QString::fromUtf8("米沃拉正在直播中, 退出后录播功能仅支持五分钟内续拍, "
							   "否则将覆盖之前录像.\n\t\t\t确定是否退出 ?")
				       : QString::fromUtf8("确定要停止直播?");
		QMessageBox::StandardButton button =
			ZIZMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No);
		/* Only an explicit Yes ends the live. */
		if (button != QMessageBox::Yes) {
			// Starts are allowed again, but the course check dropped above stays dropped.
			closing = false;
			event->ignore();
			return;
		}

		/* Closing ends every output, not only the stream. */
		onClearILiveList();
		ForceStopStreaming();
		StopRecording();
		StopReplayBuffer();
	}

	ZIZScene scene = GetCurrentScene();
	if (scene) {
		// Each pass looks the name up again, so the loop ends once removals leave no such item in
		// the current scene. The frame is closed first because its source is reached through the
		// item.
		while (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "region_monitor")) {
			CloseRegionFrame(ziz_sceneitem_get_source(item));
			ziz_sceneitem_remove(item);
		}
	}
	/* Frames are windows of their own: none outlives the room. */
	CloseAllRegionFrames();

	hide();
	if (commentDialog)
		commentDialog->onHideCommentDialog();
	QCoreApplication::processEvents();
	ZIZMainWindow::closeEvent(event);
	if (!event->isAccepted())
		return;
	closed = true;

	blog(LOG_INFO, "==== Shutting down ==================================================");

	// The engine signals are cut, last connected first, before ClearSceneData below, so clearing
	// the scenes does not call back into the window through them.
	for (auto it = signalHandlers.rbegin(); it != signalHandlers.rend(); ++it)
		it->Disconnect();
	signalHandlers.clear();

	// Must come before auth.reset() below, while the login object still exists.
	Auth::Save();

	// The counter starts at 1 and only 0 means that no deferral is open. The save has to happen
	// before ClearSceneData, or it would find the scenes gone.
	if (saveDeferCount == 0) {
		projectChanged = true;
		SaveProjectDeferred();
	}

	auth.reset();

	config_set_string(AppGlobalConfig(), "BasicWindow", "DockState", saveState().toBase64().constData());

	// From 0 this gives 1, which reads as an open deferral, so that the emptied scenes are not
	// saved over the collection just written.
	saveDeferCount++;

	ClearSceneData();

	if (commentFloating)
		onChangeCommentStatus();
	if (commentDialog)
		commentDialog->onCloseDialogEvent();
	if (toolBarShown) {
		// The argument asks for page buttons; it is not an on or off value.
		switchToolBar(true);
		clearPPTImageReplyMap();
	}
	// True toggles the bar: with videoControlShown set, the call takes the hiding branch and
	// clears the flag.
	if (videoControlShown)
		showVideoControlBar(true);

	if (userInfo)
		userInfo->class_info.activity_id.clear();

	if (quitOnClose) {
		blog(LOG_INFO, "Quit mivora app");
		UploadLog("mivora/logs", CurrentApp()->GetCurrentLog(), true);
		// isDir() follows links, so a link to a folder would pass it; the second test keeps the
		// deletion out of a folder elsewhere. The path is relative to the working folder.
		QFileInfo temp("./temp");
		if (temp.isDir() && !temp.isSymLink())
			DeletePlainFiles("./temp");
	} else {
		blog(LOG_INFO, "Fall back to the course list window");
		UploadLog("mivora/logs", CurrentApp()->GetCurrentLog(), false);
		CurrentApp()->refreshActivitylist();
	}
}

/* ---- teardown ------------------------------------------------------------- */

ZIZBasic::~ZIZBasic()
{
	/* Channel 0 may keep a transition after the window: no stop of it may
	 * reach this one. */
	transitionSignals.clear();
	// The menus have no parent, so nothing else deletes them. The guarded pointers read as null
	// once their object is gone, and deleting null does nothing.
	delete previewProjectorMenu;
	delete perSceneTransitionMenu;
	delete streamDelayMenu;
	delete trayMenu;
	delete trayPreviewProjectorMenu;
	delete trayProgramProjectorMenu;
	delete trayShowHideAction;
	delete trayStreamAction;
	delete trayRecordAction;
	delete trayReplayBufferAction;
	delete trayExitAction;
	delete programDisplay;
	delete programOptions;
	delete shortcutFilter;
	delete cpuUsageTimer;

	os_cpu_usage_info_destroy(cpuUsageInfo);
	cpuUsageInfo = nullptr;

	// Key routing is switched off before the hotkeys are removed, so no key press is passed to a
	// window half taken down.
	ziz_hotkey_set_callback_routing_func(nullptr, nullptr);
	ClearHotkeys();
	ClearQuickTransitions();

	streamService = nullptr;
	/* Outputs that still run are ended at once; the handler's destruction
	 * drops their signal connections before it releases them. */
	if (outputHandler) {
		if (outputHandler->StreamingActive())
			outputHandler->StopStreaming(true);
		if (outputHandler->RecordingActive())
			outputHandler->StopRecording(true);
		if (outputHandler->ReplayBufferActive())
			outputHandler->StopReplayBuffer(true);
	}
	outputHandler.reset();

	// Covers a window destroyed without an accepted close; after one, the registry is normally
	// empty and this does nothing.
	CloseAllRegionFrames();
	delete interactionWindow;
	delete propertiesWindow;
	delete filtersWindow;
	delete transformWindow;
	delete advAudioWindow;

	// The callback is identified by the function and the window pointer together. It goes before
	// boxVertices is destroyed, since the graphics thread calls RenderMain with this window.
	if (ui && ui->preview && ui->preview->GetDisplay())
		ziz_display_remove_draw_callback(ui->preview->GetDisplay(), ZIZBasic::RenderMain, this);

	// Graphics objects may be freed only inside the graphics context.
	ziz_enter_graphics();
	gs_vertexbuffer_destroy(boxVertices);
	boxVertices = nullptr;
	ziz_leave_graphics();

	// Queued slot calls can carry scene and source references. Delivering them now lets them run
	// while the members exist; the base destructor would discard them.
	QCoreApplication::sendPostedEvents(this);

	config_t *global = AppGlobalConfig();
	config_set_bool(global, "BasicWindow", "AlwaysOnTop", IsAlwaysOnTop(this));
	config_set_bool(global, "BasicWindow", "SceneDuplicationMode", sceneDuplicationMode);
	config_set_bool(global, "BasicWindow", "SwapScenesMode", swapScenesMode);
	config_set_bool(global, "BasicWindow", "EditPropertiesMode", editPropertiesMode);
	if (!studioModeFromOption)
		config_set_bool(global, "BasicWindow", "PreviewProgramMode", previewProgramMode);
	config_set_bool(global, "BasicWindow", "DocksLocked", ui->lockUI->isChecked());
	// Writes the whole global configuration, including the geometry and DockState values that
	// closeEvent only set in memory.
	config_save_safe(global, "tmp", nullptr);

	if (handoutDialog)
		handoutDialog->close();
	delete commentDialog;

	/* The next window publishes its own; this one's scenes may go. */
	PaintSettingsChannel::PublishScene(nullptr);

	/* A stop whose notification never came must not keep the hold. */
	if (sleepInhibited)
		CurrentApp()->PopSleepInhibit();
}

/* ---- dialogs --------------------------------------------------------------- */

void ZIZBasic::CloseDialogs()
{
	// findChildren searches every level and returns its own list, so children leaving the window
	// do not upset the walk.
	for (QDialog *dialog : findChildren<QDialog *>())
		dialog->close();

	// Projectors are deleted, not closed. Their slots are emptied but kept, so the list's length
	// stays the same.
	for (QPointer<ZIZProjector> &projector : windowProjectorSlots) {
		delete projector;
		projector.clear();
	}
	for (QPointer<ZIZProjector> &projector : monitorProjectors) {
		delete projector;
		projector.clear();
	}

	if (statsWindow)
		statsWindow->close();
}

// Takes a snapshot of plain pointers, valid only until one of the dialogs is deleted. The lists
// overlap: a visible modal message box lands in all three, and a hidden modal dialog is still
// counted as modal.
void ZIZBasic::EnumDialogs()
{
	visDialogs.clear();
	modalDialogs.clear();
	visMsgBoxes.clear();

	for (QDialog *dialog : findChildren<QDialog *>()) {
		if (dialog->isVisible())
			visDialogs.append(dialog);
		if (dialog->windowModality() != Qt::NonModal)
			modalDialogs.append(dialog);
	}
	for (QMessageBox *box : findChildren<QMessageBox *>())
		if (box->isVisible())
			visMsgBoxes.append(box);
}

/* ---- operations nothing calls ------------------------------------------------ */

void assignDockToggle(QDockWidget *dock, QAction *action)
{
	// Blocking the action while it is set keeps its toggled signal from bouncing back to the dock.
	// In the other direction the dock's toggle action may still report, but it finds the action
	// already at that value and the exchange ends.
	QObject::connect(dock->toggleViewAction(), &QAction::toggled, action, [action](bool checked) {
		QSignalBlocker block(action);
		action->setChecked(checked);
	});
	QObject::connect(action, &QAction::toggled, dock, [dock](bool visible) {
		QSignalBlocker block(dock);
		dock->setVisible(visible);
	});
}

void ZIZBasic::copyActionsDynamicProperties()
{
	// Style sheets select on a widget's properties, not its action's, so the values are copied to
	// the buttons. An action without a widget is skipped.
	for (QAction *action : ui->scenesToolbar->actions()) {
		QWidget *button = ui->scenesToolbar->widgetForAction(action);
		if (!button)
			continue;
		for (const QByteArray &name : action->dynamicPropertyNames())
			button->setProperty(name, action->property(name));
	}
}

void ZIZBasic::UpdatePatronJson(const QString &text, const QString &error)
{
	// A failed request leaves the text received earlier in place.
	if (error.isEmpty())
		patronJson = text.toUtf8();
}

void ZIZBasic::ReceivedIntroJson(const QString &) {}

void ZIZBasic::OnFirstLoad()
{
	Auth::Load();
}
