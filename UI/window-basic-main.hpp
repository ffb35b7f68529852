#pragma once

/* The broadcasting main window. One object per opened course: the
 * application object creates it, ZIZInit connects it to the engine once,
 * and it deletes itself when closed; the next course builds a new one.
 *
 * Its methods are spread over one file per concern:
 *   window-basic-main.cpp                   object, construction, close, teardown
 *   window-basic-main-init.cpp              ZIZInit
 *   window-basic-main-profiles.cpp          profile configuration and defaults
 *   window-basic-main-av-reset.cpp          audio and video reset, frame rates
 *   window-basic-main-scene-graph.cpp       engine scene signals, scene list
 *   window-basic-main-default-scenes.cpp    default scenes, audio channels
 *   window-basic-main-scene-collections.cpp the scene-collection file
 *   window-basic-main-service.cpp           the stream service
 *   window-basic-main-output-control.cpp    stream, recording, replay buffer
 *   window-basic-main-preview.cpp           preview drawing and its menus
 *   window-basic-main-hotkeys.cpp           hotkey routing, the window's own hotkeys
 *   window-basic-main-scene-list.cpp        scene list operations
 *   window-basic-main-sources.cpp           source actions and menus
 *   window-basic-main-mixer.cpp             mixer strips
 *   window-basic-main-transform.cpp         transform actions
 *   window-basic-main-projectors.cpp        projectors
 *   window-basic-main-menus.cpp             menu actions, the title bar's menu button
 *   window-basic-main-mivlive.cpp           the live room's set-up, course header,
 *                                           pop-ups, links and closing
 *   window-basic-main-golive.cpp            going live and stopping
 *   window-basic-main-scene-tabs.cpp        the scene tabs' scene switch
 *   window-basic-main-source-buttons.cpp    the source bar's shortcuts
 *   window-basic-main-frame.cpp             drag, window states, comment docking
 *   window-basic-main-bookkeeping.cpp       log upload, multiview scene list
 *   window-basic-main-slides.cpp            hand-outs: the hand-out window, slides, page downloads
 *   window-basic-main-video-bar.cpp         the local-video control bar
 *   window-basic-main-region-frames.cpp     region-capture frames, the fit to the
 *                                           canvas, screen-capture creation, desktop audio
 *   window-basic-main-annotation.cpp        whiteboard and drawing tool bar
 *   window-basic-main-tray.cpp              tray icon, hiding and showing, always on top
 *   window-basic-main-transitions.cpp       transitions, scene switching
 *   window-basic-main-quick-transitions.cpp quick transitions, saved transitions
 *   window-basic-main-studio-mode.cpp       studio mode: program view, options column
 *   window-basic-main-transition-list.cpp   adding, renaming, removing transitions
 *   window-basic-main-dropfiles.cpp         files and text dropped on the window
 *   window-basic-main-browser.cpp           the profile's cookie id
 *
 * Threads: everything runs on the GUI thread, except RenderMain and
 * DrawBackdrop (the engine's graphics thread) and the static engine
 * callbacks, which only package references and post to the window. */

#include "auth-base.hpp"
#include "handout-records.hpp"
#include "link-mic-item-info.hpp"
#include "qt-wrappers.hpp"
#include "tool-bar-item.hpp"
#include "user-info.hpp"
#include "window-basic-main-outputs.hpp"
#include "window-main.hpp"
#include "window-projector.hpp"
#include "ziz-event-filter.hpp"
#include "ziz-holders.hpp"

#include <util/darray.h>
#include <util/platform.h>
#include <ziz.hpp>

#include <QAbstractItemDelegate>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ClassListSharePopupWidget;
class CommentDialog;
class MongolianLayerWidget;
class MyVolumeWidget;
class QNetworkAccessManager;
class QNetworkReply;
class ToolBar;
class UploadHandoutDialog;
class VideoControl;
class QAction;
class QCursor;
class QDialog;
class QDockWidget;
class QMessageBox;
class QLabel;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QVBoxLayout;
class SourceTreeItem;
class QTimer;
class Ui_ZIZBasic;
class VIVODAdidavu;
class VolControl;
class ZIZProjector;

Q_DECLARE_METATYPE(ZIZSource)

/* What a scene-list entry carries besides its scene: the scene again and
 * the connections of its signals, which end with the entry. */
template<typename T> struct SignalContainer {
	T ref;
	std::vector<std::shared_ptr<ZIZSignal>> handlers;
};
Q_DECLARE_METATYPE(SignalContainer<ZIZScene>)

/* Locale keys of output channels 1 to 6 (the global audio devices); their
 * texts name the devices' entries in the scene-collection file. */
inline const char *const kAudioChannelKeys[6] = {"DesktopAudioDevice1", "DesktopAudioDevice2", "AuxAudioDevice1",
						 "AuxAudioDevice2",     "AuxAudioDevice3",     "AuxAudioDevice4"};

/* A transition of the list and a duration under an id, a hotkey and, in
 * studio mode, a button of the options column. Records are copied when
 * the list grows: everything that must find one later goes by `id`. */
struct QuickTransition {
	QPointer<QPushButton> button;
	ZIZSource source;
	ziz_hotkey_id hotkey = ZIZ_INVALID_HOTKEY_ID;
	int duration = 0;
	int id = 0;
	/* Follows the transition the record was made with, also after the
	 * record was pointed at another one. */
	std::shared_ptr<ZIZSignal> renameSignal;

	QuickTransition() = default;
	QuickTransition(ziz_source_t *source, int duration, int id);

private:
	/* The "rename" signal's thread (the renaming one); data is the id. */
	static void SourceRenamed(void *data, calldata_t *params);
};

/* The scenes of the multiview projector: a growable array of sources (its
 * capacity doubles, or becomes the needed count), each with a new reference;
 * the caller releases them and frees the array (da_free). */
struct ziz_frontend_source_list {
	DARRAY(ziz_source_t *) sources;
};

/* One scene's presentation: its pages in order (each page's name is its
 * local file) and the page shown. */
struct PptNode {
	QString sceneName;
	QList<PPTFileNode> pages;
	int currentIndex = 0;
};

/* One pending page download: where the picture goes, the page's index in
 * its presentation, and when it was asked for (whole seconds). */
struct ImageReplyNode {
	QString filePath;
	int pageIndex = 0;
	time_t requestTime = 0;
};

class ZIZBasic : public ZIZMainWindow {
	Q_OBJECT
	/* Read by the comment panel: the link-mic wait list is up (never, in
	 * this build). */
	Q_PROPERTY(bool waitListShown MEMBER waitListShown)

public:
	/* ---- shared state, in the order the window sets it up ---- */
	std::shared_ptr<Auth> auth;

	std::vector<ZIZSignal> signalHandlers;

	int64_t saveDeferCount = 1;
	bool projectChanged = false;
	bool previewDisplayEnabled = true;

	QPointer<QWidget> interactionWindow;
	QPointer<QWidget> transformWindow;
	QPointer<QWidget> advAudioWindow;
	QPointer<QWidget> filtersWindow;
	QPointer<QWidget> propertiesWindow;
	/* Name of the source whose filters were copied last (source, scene and
	 * mixer entries share it); empty until the first copy. */
	QString copiedFiltersSourceName;

	QPointer<QTimer> cpuUsageTimer;
	os_cpu_usage_info_t *cpuUsageInfo = nullptr;

	ZIZService streamService;
	std::unique_ptr<BasicOutputHandler> outputHandler;
	bool streamStopping = false;
	bool recordingStopping = false;
	bool replayBufferStopping = false;
	bool liveStarted = false;
	/* The stream output was asked to start and has reported neither its
	 * start nor its stop. */
	bool streamStarting = false;
	/* The one sleep hold the window keeps while any output runs. */
	bool sleepInhibited = false;
	/* ZIZInit has finished: later handler failures end the program
	 * themselves instead of unwinding into start-up. */
	bool initialized = false;

	gs_vertbuffer_t *boxVertices = nullptr;
	/* Written on the GUI thread (x, y, scale) and the graphics thread
	 * (cx, cy), read on both: each value is atomic on its own. */
	struct PreviewPlacement {
		std::atomic<int> x{0}, y{0}, cx{0}, cy{0};
	} previewRect;
	std::atomic<float> previewScale{0.0f};

	ConfigFile basicConfig;

	/* Full-screen projectors by screen; windowed ones in slots that are
	 * reused once their window closed. */
	QPointer<ZIZProjector> monitorProjectors[10];
	/* Projectors of a "saved_projectors" array, to be opened again. */
	struct SavedProjectorInfo {
		ProjectorType type = ProjectorTypePreview;
		int monitor = -1;
		std::string geometry; /* Base64 of the window's saved geometry */
		std::string name;     /* source and scene projectors */
	};
	std::vector<SavedProjectorInfo> savedProjectorsArray;
	QList<QPointer<ZIZProjector>> windowProjectorSlots;
	QPointer<QMenu> multiviewProjectorMenu;
	QPointer<QWidget> statsWindow;
	bool fullscreenInterface = false;

	/* The tray icon is held here and parented to the window; its actions
	 * are its children. The menus have no parent. */
	std::unique_ptr<QSystemTrayIcon> trayIcon;
	QPointer<QAction> trayShowHideAction;
	QPointer<QMenu> trayMenu;
	QPointer<QMenu> trayPreviewProjectorMenu;
	QPointer<QMenu> trayProgramProjectorMenu;
	QPointer<QAction> trayStreamAction;
	QPointer<QAction> trayRecordAction;
	QPointer<QAction> trayReplayBufferAction;
	QPointer<QAction> trayExitAction;
	/* The dialogs hidden with the window and where they were, by index.
	 * Guarded: one may be deleted while the window is away. */
	QList<QPointer<QDialog>> hiddenDialogs;
	QList<QPoint> hiddenDialogPositions;
	/* The state the last SetShowing asked for; the delayed repeat of a
	 * hide or show that a later call has overtaken does nothing. */
	bool trayShowing = true;

	QPointer<QMenu> previewProjectorMenu;
	QPointer<QMenu> sceneProjectorMenu;
	QPointer<QMenu> perSceneTransitionMenu;
	QPointer<QMenu> streamDelayMenu;
	QPointer<QPushButton> replayBufferButton;

	QPointer<ZIZEventFilter> shortcutFilter;

	ziz_hotkey_pair_id streamingHotkeys = ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey_pair_id recordingHotkeys = ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey_pair_id replayBufHotkeys = ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey_pair_id togglePreviewHotkeys = ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey_id forceStreamingStopHotkey = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_id togglePreviewProgramHotkey = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_id transitionHotkey = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_id sceneTabHotkeys[4] = {ZIZ_INVALID_HOTKEY_ID, ZIZ_INVALID_HOTKEY_ID, ZIZ_INVALID_HOTKEY_ID,
					    ZIZ_INVALID_HOTKEY_ID};

	/* Studio mode and transitions. */
	bool editPropertiesMode = false;
	bool sceneDuplicationMode = true;
	bool swapScenesMode = true;
	std::atomic<bool> previewProgramMode{false};
	/* The mode came from the command line and the lecturer has not
	 * switched it since: the close leaves the stored setting alone. */
	bool studioModeFromOption = false;
	ziz_source_t *fadeTransition = nullptr; /* the transitions box holds its reference */
	/* The transitions' stop signals into this window. */
	std::vector<ZIZSignal> transitionSignals;
	void ConnectTransitionSignals(ziz_source_t *transition);
	/* The studio-mode preview scene; the window holds one showing count
	 * on it. */
	ZIZWeakSource lastScene;
	/* The program's scene. The GUI thread sets it (SetProgramScene) at
	 * every transition and may read it as it stands; the multiview asks on
	 * the render thread (GetProgramSource): programSceneMutex guards the
	 * holder against the setter. */
	std::mutex programSceneMutex;
	ZIZWeakSource programScene;
	ZIZWeakSource swapScene;
	bool transitionOverridden = false;
	QPointer<QLabel> programLabel;
	QPointer<VIVODAdidavu> programDisplay;
	QPointer<QWidget> programOptions;
	QPointer<QPushButton> transitionButton;
	QPointer<QWidget> programWidget;
	QPointer<QVBoxLayout> programLayout;
	/* Where the program view draws the canvas, in device pixels, and its
	 * scale. The GUI thread writes the position and the scale, the
	 * graphics thread the size: programMutex guards the five, and a frame
	 * works on one snapshot. */
	struct ProgramRect {
		int x = 0, y = 0, cx = 0, cy = 0;
	};
	mutable std::mutex programMutex;
	ProgramRect programRect;
	float programScale = 0.0f;
	/* The five values at one moment. */
	void GetProgramPlacement(ProgramRect &rect, float &scale) const;

	std::vector<QuickTransition> quickTransitions;
	int nextQuickTransitionId = 1;

	int outputsDisabledCount = 0;

	QList<QDialog *> visDialogs;
	QList<QDialog *> modalDialogs;
	QList<QMessageBox *> visMsgBoxes;

	/* The mixer strips, in ascending order of their object names; the
	 * window owns them. */
	std::vector<VolControl *> volumeControls;
	/* The volume pop-up; mixer strips go into its inner "volumeWidgets". */
	QPointer<MyVolumeWidget> volumeWidget;

	UserInfo_t userInfo = nullptr;

	std::unique_ptr<Ui_ZIZBasic> ui;

	bool quitOnClose = false;
	/* The close has begun (it may still be refused): nothing starts. */
	bool closing = false;
	/* The close was accepted: the window only waits for its deletion. */
	bool closed = false;
	bool sceneChanging = false;

	QPointer<CommentDialog> commentDialog;
	/* The live room asked the panel to follow the course's channel and has
	 * not let it go since. */
	bool commentsConnected = false;
	QPointer<UploadHandoutDialog> handoutDialog;
	/* Where hand-out page pictures are kept: "./temp" of the working folder. */
	QString pageFolder;
	/* The pending page downloads of every scene, by reply. */
	std::map<QNetworkReply *, ImageReplyNode> pageReplies;
	/* The clock of the page downloads' re-request window; tests set it. */
	std::function<time_t()> pageClock;

	/* The window's network access manager (course check, the share pop-up's
	 * QR picture) and the hand-out pages' own. Children of the window. */
	QNetworkAccessManager *networkManager = nullptr;
	QNetworkAccessManager *pageManager = nullptr;
	/* The course check still waiting for its answer. */
	QPointer<QNetworkReply> courseCheck;
	/* Made anew for every course. */
	QPointer<ClassListSharePopupWidget> sharePopup;

	/* The live-started notice and its fade. The fade level is one value
	 * for the whole process: 1.0 until a fade runs, and again after it. */
	QPointer<MongolianLayerWidget> startEffect;
	QPointer<QTimer> startEffectTimer;
	static float Effect_color;

	std::shared_ptr<ToolBar> toolBar;
	bool toolBarShown = false;
	ToolBarItem selectedItem = ToolBarItemNone;
	QColor paintColor;
	int paintWidth = 2;

	/* The local-video control bar, a window of its own; up while the
	 * current scene holds the local video. */
	std::shared_ptr<VideoControl> videoControl;
	bool videoControlShown = false;

	/* Window frame: a drag of the window is under way from the press at
	 * dragOffset (window coordinates); the last state change was to
	 * maximized; the comment list floats in its own window; the comment
	 * area is in use. */
	bool dragging = false;
	QPoint dragOffset;
	bool windowMaximized = false;
	bool commentFloating = false;
	bool commentShown = true;
	/* The link-mic wait list; nothing in this build opens it. */
	QPointer<QWidget> waitListWidget;
	bool waitListShown = false;

	QList<PptNode> pptNodes;

	/* Scenes made by tabAddSceneBtn_clicked so far. */
	int addedTabScenes = 0;
	/* The output devices' ids by channel, as getOutputSettings stored them. */
	struct OutputDeviceRecord {
		std::string deviceId;
		bool stored = false;
	};
	std::map<int, OutputDeviceRecord> outputDeviceRecords;

	/* The live room's region-selection frames, one per region-capture
	 * source. A frame closes itself at times: the guarded pointer tells. */
	struct RegionFrame {
		ZIZWeakSource source;
		QPointer<QWidget> frame;
	};
	std::vector<RegionFrame> regionFrames;

	QByteArray patronJson;

	/* ---- the window's one face to the application (ZIZMainWindow) ---- */
	explicit ZIZBasic(QWidget *parent = nullptr);
	~ZIZBasic() override;

	/* The running main window, or null between two windows. */
	static ZIZBasic *Get();

	config_t *Config() const override;
	void ZIZInit() override;
	void reZIZBasicInit() override;
	bool ISPerpareStreamRun() override;
	void externalcClose(bool quit) override;
	void onHideToolWidget() override;
	int GetProfilePath(char *path, size_t size, const char *file) const override;

	/* How ResetOutputs makes a handler; tests put a scripted one in. */
	using HandlerFactory = std::function<BasicOutputHandler *(ZIZBasic *main, bool advanced)>;
	static HandlerFactory &OutputHandlerFactory();

	/* ---- object (window-basic-main.cpp) ---- */
	void CloseDialogs();
	void EnumDialogs();
	void SetRegionFrame(ziz_source_t *source, QWidget *frame);
	QWidget *GetRegionFrame(ziz_source_t *source);
	/* Closes and forgets the source's frame and nulls its marker
	 * "crop_apply_window_ptr"; nothing when it has none. */
	void CloseRegionFrame(ziz_source_t *source);
	/* The same for every frame of the registry (the window's close). */
	void CloseAllRegionFrames();
	void copyActionsDynamicProperties();
	void ReceivedIntroJson(const QString &text);
	void OnFirstLoad();

	/* ---- profile (window-basic-main-profiles.cpp) ---- */
	bool InitBasicConfig();
	bool InitBasicConfigDefaults();
	void InitBasicConfigDefaults2();
	void CheckForSimpleModeX264Fallback();
	void ResetProfileData();
	/* A new profile (`clean`: default settings; else a copy of the current
	 * folder's files) named through the prompt, made current. `copiedAll`
	 * tells whether every file of the copy arrived. */
	bool AddProfile(bool clean, const char *title, const char *text, const char *initText = nullptr,
			bool rename = false, bool *copiedAll = nullptr);
	void DeleteProfile(const char *profileName, const char *profileDir);
	/* The profile of the sending action ("file_name": its folder). */
	void ChangeProfile();
	/* Makes `config` (opened on the profile folder `dir`) the current
	 * profile named `name`, with the window's defaults and the state that
	 * depends on it. */
	void SwitchToProfile(ConfigFile &config, const char *name, const char *dir);

	/* ---- audio and video reset (window-basic-main-av-reset.cpp) ---- */
	bool ResetAudio();
	int ResetVideo();
	/* The start-up resets: a stored value the engine refuses gives way to
	 * the profile's default (logged, and `fellBack` set), so that a bad
	 * profile still opens its course. Results as ResetAudio, ResetVideo. */
	bool ResetAudioOrDefaults(bool &fellBack);
	int ResetVideoOrDefaults(bool &fellBack);
	void GetConfigFPS(uint32_t &num, uint32_t &den) const;
	void GetFPSCommon(uint32_t &num, uint32_t &den) const;
	void GetFPSInteger(uint32_t &num, uint32_t &den) const;
	void GetFPSFraction(uint32_t &num, uint32_t &den) const;
	void GetFPSNanoseconds(uint32_t &num, uint32_t &den) const;

	/* ---- scene graph (window-basic-main-scene-graph.cpp) ---- */
	void InitZIZCallbacks();
	/* A new reference to the selected scene, or an empty holder. Off the
	 * GUI thread (the draw callbacks) the scene the window publishes
	 * (PaintSettingsChannel::PublishedScene), which the paint worker reads. */
	ZIZScene GetCurrentScene();
	/* A new reference to the program's scene, or an empty holder; any
	 * thread. */
	ZIZSource GetProgramSource();
	/* GUI thread; null: none. */
	void SetProgramScene(ziz_source_t *scene);
	int GetTopSelectedSourceItem();
	ZIZSceneItem GetCurrentSceneItem();
	ZIZSceneItem GetSceneItem(QListWidgetItem *item);
	void UpdateSceneSelection(ZIZSource source);

private:
	/* Engine signal callbacks (any thread): they only package references
	 * and invoke the window's slots. */
	static void SourceCreated(void *data, calldata_t *params);
	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceActivated(void *data, calldata_t *params);
	static void SourceDeactivated(void *data, calldata_t *params);
	static void SourceRenamed(void *data, calldata_t *params);
	static void SceneItemAdded(void *data, calldata_t *params);
	static void SceneItemSelected(void *data, calldata_t *params);
	static void SceneItemDeselected(void *data, calldata_t *params);
	static void SceneReordered(void *data, calldata_t *params);

public:

	/* ---- default scenes and audio channels (window-basic-main-default-scenes.cpp) ---- */
	void CreateDefaultScene(bool firstStart);
	void ClearSceneData();
	void CreateFirstRunSources();
	void ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc, int channel);
	void LoadAllAudioDevice(ziz_data_t *data);

	/* ---- scene-collection file (window-basic-main-scene-collections.cpp) ---- */
	void SaveProjectNow();
	void Save(const char *file);
	void Load(const char *file);
	ziz_data_array_t *SaveSceneListOrder();
	ziz_data_array_t *SaveProjectors();
	void LoadSceneListOrder(ziz_data_array_t *array);
	void LogScenes();
	void RefreshSceneCollections();
	void ChangeSceneCollection();

	/* ---- stream service (window-basic-main-service.cpp) ---- */
	bool InitService();
	bool LoadService();
	void SaveService();
	/* Borrowed; creates a nameless service when none is held. */
	ziz_service_t *GetService();
	void SetService(ziz_service_t *service);

	/* ---- output control (window-basic-main-output-control.cpp) ---- */
	/* False when a running output's encoders could not take the saved
	 * settings: they apply at its next start. */
	bool ResetOutputs();
	bool Active() const;
	void OnDeactivate();
	bool NoSourcesConfirmation();
	void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon);
	void AutoRemux();
	/* Error and log texts with the stream key, the push URL and the user's
	 * token replaced by "***". */
	QString RedactSecrets(QString text) const;
	void RaiseSleepInhibit();

	/* ---- preview (window-basic-main-preview.cpp) ---- */
	void InitPrimitives();
	static void RenderMain(void *data, uint32_t cx, uint32_t cy);
	void DrawBackdrop(float cx, float cy);
	void ResizePreview(uint32_t cx, uint32_t cy);
	void ResetUI();
	void UpdatePreviewScalingMenu();

	/* ---- hotkeys (window-basic-main-hotkeys.cpp) ---- */
	void InitHotkeys();
	void CreateHotkeys();
	void ClearHotkeys();
	static void HotkeyTriggered(void *data, ziz_hotkey_id id, bool pressed);

	/* ---- live room set-up (window-basic-main-mivlive.cpp) ---- */
	void InitMivliveUI();
	void InitMivLiveMic();
	void InitHoverVolWidget();
	/* Places a pop-up above the pointer, centred on it, one button height
	 * higher, and shows it. */
	static void ShowPopupAtPointer(QWidget *popup, QWidget *button);
	/* Runs the device test on the current scene's camera (or a temporary
	 * one) and returns exec()'s result. */
	int RunDeviceTest(bool fromTestButton);

	/* ---- going live (window-basic-main-golive.cpp) ---- */
	/* Asks the platform whether the course still exists; `next` runs when
	 * it does. */
	void testExistActivities(std::function<void()> next);
	/* Forgets a pending course check, whose answer then does nothing, and
	 * gives the start button back; nothing without one. */
	void DropCourseCheck();
	/* A course check is pending or the stream output is starting. */
	bool LivePreparing() const;
	/* Replaces the stream service by one for the push URL (unchanged for
	 * an empty URL; empty when the engine refuses); logs nothing. */
	void ReLoadService(const std::string &pushUrl, bool cloud);

	/* ---- source shortcuts (window-basic-main-source-buttons.cpp) ---- */
	void AddSourceWithProperty(const char *typeId);
	/* A window capture the way the other shortcuts add theirs. The form has
	 * no button for it and nothing calls it (a plain member, so the form's
	 * connection by name finds nothing to bind). */
	void on_selectWindow_clicked();
	/* Deselects every item of the current scene. */
	void NotSelectItem();
	/* Closes an open properties dialog first; false for a source not yet
	 * placed in a scene (OK places it, anything else removes it). */
	void CreatePropertiesWindow(ziz_source_t *source, bool sourceExisted);

	/* ---- window frame (window-basic-main-frame.cpp) ---- */
	/* Moves the comment window beside the main window's right edge. */
	void moveCommentDialogBeside();
	/* The restore steps: default size, centred, comment window beside. */
	void RestoreDefaultPlace();
	/* Shows the drawing tool bar and the local-video bar that are up, at
	 * their places. */
	void ShowCompanions();
	void ApplicationStateChanged(Qt::ApplicationState state);

	/* ---- log upload and bookkeeping (window-basic-main-bookkeeping.cpp) ---- */
	void UploadLog(const char *folder, const char *file, bool final);
	/* Keeps the "device_id" of the output source on `channel` in
	 * outputDeviceRecords; nothing without a source. Nothing calls it. */
	void getOutputSettings(int channel);
	/* Appends every scene of the scene list, in list order, with a new
	 * reference each. */
	void ziz_frontend_get_scenes(ziz_frontend_source_list *list);

	/* ---- local-video bar (window-basic-main-video-bar.cpp) ---- */
	/* True toggles the bar; false is the check a second after the local
	 * video's properties dialog closed: the bar comes up, or a video with
	 * nothing to play goes. */
	void showVideoControlBar(bool show = true);
	/* Places and sizes the bar under the preview, shown or not. */
	void adjustVideoControlBarPosition();
	/* The bar's rule for the scene the tabs switched to. */
	void UpdateVideoControlForScene(ziz_scene_t *scene);
	/* The source of the current scene's local-video item, or null. */
	ZIZSource FindLocalVideo();

	/* ---- region frames (window-basic-main-region-frames.cpp) ---- */
	/* Around a tab switch: the region frames of the old scene close, those
	 * of the new one open; every screen capture's settings are applied. */
	void CloseRegionFrames(ziz_scene_t *scene);
	void OpenRegionFrames(ziz_scene_t *scene);
	/* A region capture (true: framed, counted "region_monitor") or a
	 * full-screen capture of a chosen display (false) in the current
	 * scene. Nothing calls it. */
	void createMonitorSource(bool region);
	/* Desktop audio (output channels 1 and 2) off, remembering its
	 * devices, or back on with them. Nothing calls it. */
	void SetDesktopAudioStatus(bool on);

	/* ---- whiteboard and drawing tool bar (window-basic-main-annotation.cpp) ---- */
	/* Makes sure the current scene has its whiteboard layer, deselected
	 * and locked; a new one brings the drawing mode up, collapsed. */
	void addWhiteboardSource();
	/* Adds a drawing layer named `name` showing `file` to the current
	 * scene ("whiteboard": the canvas-wide whiteboard layer). Nothing when
	 * the engine has no such layer type. */
	void startLocalMultipleImageSource(QString file, const char *name);
	void clearPPTImageReplyMap();

	/* ---- transitions and scene switching (window-basic-main-transitions.cpp) ---- */
	void InitDefaultTransitions();
	/* Connects the transition's stop signals and appends it to the list. */
	void AppendTransition(ziz_source_t *transition);
	void SetCurrentScene(ziz_scene_t *scene, bool force = false, bool direct = false);
	int GetTransitionDuration();
	ziz_source_t *FindTransition(const char *name);
	ZIZSource GetCurrentTransition();
	/* A new menu the caller owns: the current scene's transition override
	 * and its duration. */
	QMenu *CreatePerSceneTransitionMenu();

	/* ---- quick transitions (window-basic-main-quick-transitions.cpp) ---- */
	void CreateDefaultQuickTransitions();
	void AddQuickTransitionHotkey(QuickTransition *qt);
	void RemoveQuickTransitionHotkey(QuickTransition *qt);
	/* Borrowed; null for an unknown id. Valid until the list changes. */
	QuickTransition *GetQuickTransition(int id);
	int GetQuickTransitionIdx(int id);
	/* The record's button text: the name, and " (<ms>ms)" unless fixed. */
	QString MakeQuickTransitionText(QuickTransition *qt);
	void AddQuickTransitionId(int id);
	void RefreshQuickTransitions();
	void ClearQuickTransitionWidgets();
	void ClearQuickTransitions();
	/* A new menu owned by `parent`: a record's menu, or (null record) the
	 * menu that adds one. */
	QMenu *CreateTransitionMenu(QWidget *parent, QuickTransition *qt);
	/* Deletes the buttons and, in studio mode, makes them anew from the
	 * records, so their texts and menus follow the list. */
	void RebuildQuickTransitionButtons();
	/* New arrays, released by the caller. */
	ziz_data_array_t *SaveQuickTransitions();
	ziz_data_array_t *SaveTransitions();
	void LoadQuickTransitions(ziz_data_array_t *array);
	void LoadTransitions(ziz_data_array_t *array);

	/* ---- studio mode (window-basic-main-studio-mode.cpp) ---- */
	void SetPreviewProgramMode(bool enabled);
	void CreateProgramDisplay();
	void CreateProgramOptions();
	/* Graphics thread; data is the window. */
	static void RenderProgram(void *data, uint32_t cx, uint32_t cy);
	void ResizeProgram(uint32_t cx, uint32_t cy);
	void EnableQuickTransitionWidgets();
	void DisableQuickTransitionWidgets();
	/* Studio mode's program takes the current scene (a duplicate of it
	 * with `duplicateScene`), which also becomes the preview scene;
	 * nothing without a current scene. */
	void ProgramTakesCurrentScene(bool duplicateScene);
	/* Makes `scene` the preview scene, moving the window's showing count. */
	void SetStudioPreviewScene(ziz_source_t *scene);

	/* ---- dropped files (window-basic-main-dropfiles.cpp) ---- */
	enum DropType { DropRawText = 0, DropTextFile = 1, DropImage = 2, DropMedia = 3, DropHtml = 4 };
	/* One source of the current scene from a dropped path or text (UTF-8). */
	void AddDropSource(const char *data, DropType type);
	void InitBrowserPanelSafeBlock();

	/* ---- tray icon and visibility (window-basic-main-tray.cpp) ---- */
	/* Builds the tray on the first call, then applies the tray settings;
	 * nothing without a system tray. */
	void SystemTray(bool firstStarted);
	void SystemTrayInit();
	bool sysTrayMinimizeToTray();

	/* ---- scene list (window-basic-main-scene-list.cpp) ---- */
	/* Moves the current entry: by `offset` rows (relative) or to row
	 * `offset`; nothing when there is none or it is at row `invalidIdx`. */
	void ChangeSceneIndex(bool relative, int offset, int invalidIdx);
	/* A new reference to the current scene's source, or an empty holder. */
	ZIZSource GetCurrentSceneSource();

	/* ---- source actions (window-basic-main-sources.cpp) ---- */
	/* Builds the source menu for row `idx` of the source tree (-1: none);
	 * the caller runs it and deletes it. `preview` is not used. */
	QMenu *CreateSourcePopupMenu(int idx, bool preview);
	/* A new "Add" menu of the source types, or null when none qualifies;
	 * the caller owns it. */
	QMenu *CreateAddSourcePopupMenu();
	void AddSourcePopupMenu(const QPoint &pos);
	void AddSource(const char *id);
	/* The confirmation question; true only on its Yes button. */
	bool QueryRemoveSource(ziz_source_t *source);
	/* One dialog of each kind: an open one is closed first. */
	void CreateFiltersWindow(ziz_source_t *source);
	void CreateInteractionWindow(ziz_source_t *source);
	SourceTreeItem *GetItemWidgetFromSceneItem(ziz_sceneitem_t *item);
	void AddDeinterlacingMenu(QMenu *menu, ziz_source_t *source);
	void AddScaleFilteringMenu(QMenu *menu, ziz_sceneitem_t *item);
	void EditSceneItemName();
	void on_actionCopySource_triggered();
	void on_actionPasteRef_triggered();

	/* ---- mixer (window-basic-main-mixer.cpp) ---- */
	void ClearVolumeControls();
	void UpdateVolumeControlsDecayRate();
	void UpdateVolumeControlsPeakMeterType();
	void ToggleHideMixer();
	void StackedMixerAreaContextMenuRequested();
	void on_hMixerScrollArea_customContextMenuRequested();
	void on_vMixerScrollArea_customContextMenuRequested();
	void on_advAudioProps_clicked();
	/* Connected by pointer, not by name: the form has no such widget. */
	void on_advAudioProps_destroyed();

	/* ---- transform (window-basic-main-transform.cpp) ---- */
	enum MoveDir { MoveDir_Up = 0, MoveDir_Down = 1, MoveDir_Left = 2, MoveDir_Right = 3 };
	void Nudge(int dist, MoveDir dir);
	void on_actionVerticalCenter_triggered();
	void on_actionHorizontalCenter_triggered();
	void ResizeOutputSizeOfSource();

	/* ---- projectors (window-basic-main-projectors.cpp) ---- */
	/* The new projector, or null for a screen index above 9 or past the
	 * current screens; a new full-screen one replaces the screen's old. */
	ZIZProjector *OpenProjector(ziz_source_t *source, int monitor, QString title, ProjectorType type);
	void UpdateMultiviewProjectorMenu();
	/* Replaces savedProjectorsArray with the records of a "saved_projectors"
	 * array. Nothing in this build calls it: the collection file's
	 * projectors are not restored at start. */
	void LoadSavedProjectors(ziz_data_array_t *array);
	/* Opens the projectors of savedProjectorsArray again: preview, program
	 * and multiview by type, sources and scenes by name (none when the name
	 * is gone); windowed ones get their geometry back, centred on the
	 * desktop when no screen shows them. Nothing in this build calls it. */
	void OpenSavedProjectors();

	/* ---- menus (window-basic-main-menus.cpp) ---- */
	/* Puts the title bar's menu button (object name "mainMenuButton") up;
	 * it opens the menu bar's four menus where the bar is hidden. */
	void InitMainMenuButton();
	void RefreshProfiles();
	void UpdateTitleBar();
	void on_actionShowCrashLogs_triggered();
	void on_actionHelpPortal_triggered();
	void on_actionDiscord_triggered();
	void on_actionFullscreenInterface_triggered();
	void on_actionUploadLastCrashLog_triggered();
	void on_actionShowAbout_triggered();
	void UploadLog(const char *folder, const char *file);
	void TimedCheckForUpdates();
	void CheckForUpdates(bool manualUpdate);

protected:
	void closeEvent(QCloseEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void changeEvent(QEvent *event) override;

public slots:
	void SaveProject();
	void SaveProjectDeferred();
	void DeferSaveBegin();
	void DeferSaveEnd();

	void StartStreaming();
	void StopStreaming();
	void ForceStopStreaming();
	void StartRecording();
	void StopRecording();
	void StartReplayBuffer();
	void StopReplayBuffer();
	void ReplayBufferSave();
	bool StreamingActive();
	bool RecordingActive();
	bool ReplayBufferActive();

	void StreamDelayStarting(int sec);
	void StreamDelayStopping(int sec);
	void StreamingStart();
	void StreamStopping();
	void StreamingStop(int code, QString lastError);
	void RecordingStart();
	void RecordStopping();
	void RecordingStop(int code, QString lastError);
	void ReplayBufferStart();
	void ReplayBufferStopping();
	void ReplayBufferStop(int code);

	void SetTransition(ZIZSource transition);
	void SetCurrentScene(ZIZSource scene, bool force = false, bool direct = false);
	void TransitionToScene(ZIZScene scene, bool force = false, bool direct = false);
	void TransitionToScene(ZIZSource scene, bool force = false, bool direct = false,
			       bool quickTransition = false);
	void TransitionClicked();
	void TransitionStopped();
	void TransitionFullyStopped();

	void QuickTransitionClicked();
	void TriggerQuickTransition(int id);
	void QuickTransitionRemoveClicked();
	void QuickTransitionChange();
	void QuickTransitionChangeDuration(int value);
	void AddQuickTransition();
	void AddTransition();
	void RenameTransition();

	/* Adds a collection and makes it current: `clean` with the default
	 * scenes, else the current scenes under the new name; an empty name is
	 * asked for. False when cancelled, refused or failed. */
	bool AddSceneCollection(bool clean, const QString &name = QString());

	void UpdatePatronJson(const QString &text, const QString &error);

	void on_settingsButton_clicked();
	void on_modeSwitch_clicked();

	void on_actionResetTransform_triggered();
	void logUploadFinished(const QString &text, const QString &error);
	void updateCheckFinished();

	/* ---- live room ---- */
	void startStreamBtn_clicked();
	/* 1 when the lecturer confirmed the start, 0 when not. */
	int openTestDevice();
	/* Steps of a start once the course check passed: the banner, the
	 * preparing button, the stream and the comment connection. */
	void BeginLiveBroadcast();
	/* "开始直播失败,请重新开始" and the ready state. Nothing connects it;
	 * a start without an output handler ends with it. */
	void BeginLiveBroadcastError();
	void connectCommentDialogServer();
	void disconnectCommentDialogServer();
	void StartStreamingEffect();
	void slot_StartStreamingEffectTimerEvent();
	void stopStreamBtn_clicked();

	void close_Dialog();
	void ShareButton_clicked();
	void volCtrlBtn_released();
	void testDevButton_clicked();
	void pushbt_main_set_clicked();
	void onGotoShopping();
	void onGotoCoupon();
	void onOpenProblemList();
	void onClearILiveList();
	void waitListWidgetStatus();
	/* The wait count in WaitLabel ("%1人等待连麦", "0人申请连麦" for none);
	 * nothing invokes it. */
	void onUpdateWaitData(int n);
	/* A waiting viewer left the list: nothing to do without the list. */
	void removeItem(const std::string &userId);
	/* A wait-list row changed: nothing opens the list in this build. */
	void onUpdateWaitUI(ItemInfo info);

	/* Nothing invokes these four: a scene named by TabSceneName with a
	 * counter from 1 (past the numbers taken), made current; the removal of a scene looked up by an
	 * empty name (it finds none); the stop button shown; nothing. */
	void tabAddSceneBtn_clicked();
	void CurrentTabSceneRemove(int n);
	void CurrentTabSceneUpdateControls();
	void SetTabStreamingStatus(QString status);

	/* Drawing mode on (the bar placed and shown, page buttons when asked)
	 * or off (the tool down, page buttons hidden, the bar left visible). */
	void switchToolBar(bool showPageButtons);
	void adjustToolBarPosition();
	/* Drawing commands of the tool bar, into the current scene's
	 * whiteboard or slide layer; nothing without one. */
	void clearCurrentPage();
	void createLaserPen();
	void eraseLaserPen();
	void setPreviewCursor(const QCursor &cursor);

	void CurrentTabSceneChanged(int n);
	void startLocalImageSource(QString file, const char *name);

	void onRestoreButtonClicked();
	void onMinButtonClicked();
	void onChangeCommentStatus();
	void onCommentShowStatus();
	/* Nothing connects these: the comment list floats right-aligned over
	 * the window, or docks; the comment area shows (true) or, a floating
	 * list docked first, hides (false), then pending events run once. */
	void showCommentDialog();
	void hideCommentDialog();
	void changeCommentShowStatus(bool show);
	/* A cover picture never loaded: the first does nothing, the second only
	 * releases its reply. Nothing connects either. */
	void loadBackgroundImage();
	void onBackgroundImageReplyFinished(QNetworkReply *reply);

	/* ---- hand-outs and slides (window-basic-main-slides.cpp) ---- */
	void onSelectPPT();
	void onPrevPageButtonClicked();
	void onNextPageButtonClicked();
	void onPPTImageReply(QNetworkReply *reply);
	void startPPTSource(QList<PPTFileNode> pages);
	void removePPTSource();
	void clearUploadHandoutDialog();
	/* Requests the pages first to last - 1 whose files are missing. */
	void loadPages(QList<PPTFileNode> pages, int first, int last);

private slots:
	void AddScene(ZIZSource source);
	void RemoveScene(ZIZSource source);
	void AddSceneItem(ZIZSceneItem item);
	void SelectSceneItem(ZIZScene scene, ZIZSceneItem item, bool select);
	void ReorderSources(ZIZScene scene);
	void RenameSources(ZIZSource source, QString newName, QString prevName);
	void ActivateAudioSource(ZIZSource source);
	void DeactivateAudioSource(ZIZSource source);

	void ProcessHotkey(ziz_hotkey_id id, bool pressed);
	void DeferredSysTrayLoad(int deferredCount);
	void IconActivated(QSystemTrayIcon::ActivationReason reason);
	void ToggleShowHide();
	void SetShowing(bool showing);
	void on_actionAlwaysOnTop_triggered();
	void ToggleAlwaysOnTop();

	void ReplayBufferClicked();
	void on_streamButton_clicked();
	void on_recordButton_clicked();

	void EnablePreviewDisplay(bool enable);
	void TogglePreview();
	void EnablePreview();
	void DisablePreview();
	void on_preview_customContextMenuRequested(const QPoint &pos);
	void on_program_customContextMenuRequested(const QPoint &pos);
	void on_previewDisabledLabel_customContextMenuRequested(const QPoint &pos);
	void on_scalingMenu_aboutToShow();
	void on_actionScaleWindow_triggered();
	void on_actionScaleCanvas_triggered();
	void on_actionScaleOutput_triggered();
	void on_actionLockPreview_triggered();
	void on_lockUI_toggled(bool lock);
	void on_toggleListboxToolbars_toggled(bool visible);
	void on_toggleStatusBar_toggled(bool visible);

	void on_transitions_currentIndexChanged(int index);
	void on_transitionAdd_clicked();
	void on_transitionRemove_clicked();
	void on_transitionProps_clicked();
	void on_actionNewSceneCollection_triggered();
	void on_actionDupSceneCollection_triggered();
	void on_actionRenameSceneCollection_triggered();
	void on_actionRemoveSceneCollection_triggered();
	void on_actionImportSceneCollection_triggered();
	void on_actionExportSceneCollection_triggered();
	void on_actionNewProfile_triggered();
	void on_actionDupProfile_triggered();
	void on_actionRenameProfile_triggered();
	void on_actionRemoveProfile_triggered();
	void on_actionImportProfile_triggered();
	void on_actionExportProfile_triggered();

	void on_selectMonitor_clicked();
	void on_selectCamera_clicked();
	void on_selectLocalVideo_clicked();
	void on_selectPic_clicked();

	/* Scene list. */
	void on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
	void on_scenes_customContextMenuRequested(const QPoint &pos);
	void on_scenes_itemDoubleClicked(QListWidgetItem *item);
	void on_actionAddScene_triggered();
	void on_actionRemoveScene_triggered();
	void RemoveSelectedScene();
	void DuplicateSelectedScene();
	void EditSceneName();
	void on_actionSceneUp_triggered();
	void on_actionSceneDown_triggered();
	void MoveSceneToTop();
	void MoveSceneToBottom();
	void SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

	/* Source actions. */
	void AddSourceFromAction();
	void on_actionRemoveSource_triggered();
	void RemoveSelectedSceneItem();
	void OpenFilters();
	void OpenSceneFilters();
	void on_actionSourceProperties_triggered();
	void on_actionInteract_triggered();
	void on_actionMoveUp_triggered();
	void on_actionMoveDown_triggered();
	void on_actionMoveToTop_triggered();
	void on_actionMoveToBottom_triggered();
	void on_actionSourceUp_triggered();
	void on_actionSourceDown_triggered();
	void on_actionCopyFilters_triggered();
	void on_actionPasteFilters_triggered();
	void SceneCopyFilters();
	void ScenePasteFilters();
	void on_sources_customContextMenuRequested(const QPoint &pos);
	void on_actionAddSource_triggered();
	void on_actionPasteDup_triggered();
	void SetDeinterlacingMode();
	void SetDeinterlacingOrder();
	void SetScaleFilter();

	/* Mixer. */
	void VolControlContextMenu();
	void HideAudioControl();
	void UnhideAllAudioControls();
	void MixerRenameSource();
	void AudioMixerCopyFilters();
	void AudioMixerPasteFilters();
	void GetAudioSourceFilters();
	void GetAudioSourceProperties();
	void ToggleVolControlLayout();
	void on_actionAdvAudioProperties_triggered();

	/* Transform. */
	void on_actionEditTransform_triggered();
	void on_actionRotate90CW_triggered();
	void on_actionRotate90CCW_triggered();
	void on_actionRotate180_triggered();
	void on_actionFlipHorizontal_triggered();
	void on_actionFlipVertical_triggered();
	void on_actionFitToScreen_triggered();
	void on_actionStretchToScreen_triggered();
	void on_actionCenterToScreen_triggered();
	void on_actionCopyTransform_triggered();
	void on_actionPasteTransform_triggered();
	void NudgeUp();
	void NudgeDown();
	void NudgeLeft();
	void NudgeRight();

	/* Projectors. */
	void OpenPreviewProjector();
	void OpenStudioProgramProjector();
	void OpenSceneProjector();
	void OpenSourceProjector();
	void OpenMultiviewProjector();
	void OpenPreviewWindow();
	void OpenStudioProgramWindow();
	void OpenSceneWindow();
	void OpenSourceWindow();
	void OpenMultiviewWindow();

	/* Menu actions. */
	void on_action_Settings_triggered();
	void on_stats_triggered();
	void on_actionShowLogs_triggered();
	void on_actionViewCurrentLog_triggered();
	void on_actionCheckForUpdates_triggered();
	void on_actionWebsite_triggered();
	void on_actionShow_Recordings_triggered();
	void on_actionShowSettingsFolder_triggered();
	void on_actionShowProfileFolder_triggered();
	void on_actionUploadCurrentLog_triggered();
	void on_actionUploadLastLog_triggered();
	void on_actionRemux_triggered();
	void on_resetUI_triggered();
	void on_autoConfigure_triggered();
};

/* Asks with the name prompt (title, label, the preset's text, at most 256
 * characters) until the name is neither empty nor any source's name, each
 * refusal with its warning; false when cancelled. */
bool AskForUnusedName(QWidget *parent, const QString &title, const QString &label,
		      const std::function<QString()> &preset, std::string &name);
/* The same with `taken` telling which names are in use. */
bool AskForFreeName(QWidget *parent, const QString &title, const QString &label,
		    const std::function<QString()> &preset, const std::function<bool(const std::string &)> &taken,
		    std::string &name);

/* Adds one entry per screen to `parent` ("Display 1: 1920x1080 @ 0,0"),
 * each calling `slot` on `target` and carrying its screen index in the
 * property "monitor". */
void AddProjectorMenuMonitors(QMenu *parent, QObject *target, const char *slot);

/* True when an encoder type with exactly this id is registered (defined
 * with the settings dialog). */
bool EncoderAvailable(const char *id);

/* Scene enumeration callback: the first selected, unlocked video item is
 * shrunk to fit the canvas, keeping its aspect; the walk stops there. */
bool ChangeSelectedItems(ziz_scene_t *scene, ziz_sceneitem_t *item, void *param);

/* The live room's default window size for an available area `availableWidth`
 * wide: four fifths of it with a 16:9 preview beside the comment area, or
 * 960 x 543 on small screens. */
QSize LiveRoomDefaultSize(int availableWidth);
/* The primary screen's available area. */
QRect LiveRoomAvailableArea();
/* The default size centred on `area`, counted from the screen's origin and
 * never left of or above it; `fitArea` also bounds the size by the area
 * (the window's first placing; a restore keeps the full size). */
QRect LiveRoomDefaultGeometry(const QRect &area, bool fitArea);

/* Adds the source on top of the scene under the graphics context and the
 * scene's lock, so no frame shows it half-added. The new item (borrowed),
 * or null. GUI thread. */
ziz_sceneitem_t *AddSourceAtomically(ziz_scene_t *scene, ziz_source_t *source);

/* Makes `item` the only selected item of the scene (group members too). */
void SelectOnlySceneItem(ziz_scene_t *scene, ziz_sceneitem_t *item);

/* Places the item at the canvas origin unscaled and unrotated, top-left
 * aligned, with `boundsType` and the canvas as centred bounds (1920 x 1080
 * for a zero side). */
void FitItemToCanvas(ziz_sceneitem_t *item, int boundsType);

/* Scene enumeration callback: the first selected, unlocked video item is
 * placed at the canvas origin unscaled, with the int bounds type that
 * `boundsType` points to and the canvas as bounds (1920 x 1080 for a zero
 * side). The walk stops there. */
bool CenterAlignSelectedItems1(ziz_scene_t *scene, ziz_sceneitem_t *item, void *boundsType);

/* Scene enumeration callback: the first selected, unlocked video item is
 * fitted to the canvas (the full height, or the full width for a picture
 * wider than 16:9) at the top, centred across; `boundsType` points to the
 * int bounds type for a source that has no size yet. The walk stops there. */
bool CenterAlignSelectedItems2(ziz_scene_t *scene, ziz_sceneitem_t *item, void *boundsType);

/* The start-up key of a failed video reset; null for success. */
const char *VideoResetErrorKey(int code);

/* Whether the engine's video reset takes a pair of sides: none 0 or above
 * ZIZ_VIDEO_MAX_SIDE, and both even for the scaled (encoded) size. */
bool VideoSizeUsable(uint32_t cx, uint32_t cy, bool scaled);

/* The profile's own values of the "Video" keys a video reset reads, with
 * the keys that had none; Restore puts exactly that back. */
class StoredVideoKeys {
public:
	StoredVideoKeys() = default;
	explicit StoredVideoKeys(config_t *config);
	void Restore(config_t *config) const;

private:
	std::vector<std::pair<const char *, std::optional<std::string>>> values;
};

/* Gives the running window's profile its "Panels"/"CookieId" when it has
 * none (a random 64-bit number in upper-case hexadecimal, right-aligned in
 * 16 characters); the profile is not saved. */
void CheckExistingCookieId();

/* Calls `cb` with the display name and the folder path of every profile
 * (a folder with a basic.ini that opens), in listing order, until it
 * returns false. */
void EnumProfiles(const std::function<bool(const char *name, const char *path)> &cb);
/* The same for scene collections: display name and file path. */
void EnumSceneCollections(const std::function<bool(const char *name, const char *path)> &cb);
/* Lists `relPattern` (a wildcard path under the configuration folder) and
 * calls `each` for every entry until it returns false; false, with the
 * warning of the step that failed, when the path or the listing fails. */
bool ForEachConfigEntry(const std::string &relPattern, const char *pathError, const std::string &globError,
			const std::function<bool(const os_globent &)> &each);
/* The folder or file that a switching action's "file_name" names; empty
 * when it names none, or names the current one (global "Basic"/
 * `currentKey` equals the action's text), which is only checked again. */
std::string SwitchActionTarget(QObject *sender, const char *currentKey);
using EnumNamedFiles = void (*)(const std::function<bool(const char *, const char *)> &);
/* Before removing the current profile or collection `current`: the first
 * other one that `enumerate` lists, and the lecturer's answer; false when
 * there is no other one or he answered No. */
bool FindOtherAndConfirmRemoval(QWidget *parent, const std::string &current, const EnumNamedFiles &enumerate,
				 std::string &otherName, std::string &otherPath);

/* The browser panel's remnants: nothing to do without one. */
void DestroyPanelCookieManager();
void DeleteCookies();
void DuplicateCurrentCookieProfile(ConfigFile &config);

/* Keeps a dock and a checkable action in step (nothing in this window
 * calls it: the docks stay hidden). */
void assignDockToggle(QDockWidget *dock, QAction *action);
