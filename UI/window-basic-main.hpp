#pragma once

/* The broadcasting main window. This form implements what the application
 * object relies on (the profile configuration, course loading, the close
 * with its log upload, deletion on close) and what the output handlers,
 * the status bar and the transitions rely on: the profile's output
 * defaults, the engine reset, the stream service, the output slots invoked
 * by name, the scene list and the transitions of the default scenes.
 * GUI thread only. */

#include "auth-base.hpp"
#include "hotkey-filter.hpp"
#include "user-info.hpp"
#include "window-basic-main-outputs.hpp"
#include "window-main.hpp"
#include "ziz-holders.hpp"

#include <ziz.hpp>

#include <util/platform.h>

#include <QMetaType>
#include <QPointer>
#include <QSystemTrayIcon>

#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(ZIZScene)
Q_DECLARE_METATYPE(ZIZSource)

class QTimer;
class Ui_ZIZBasic;

/* Whether a libziz encoder type of that id is registered. */
bool EncoderAvailable(const char *encoder);

class ZIZBasic : public ZIZMainWindow {
	Q_OBJECT

	ConfigFile basicConfig;
	QPointer<ZIZEventFilter> shortcutFilter;
	UserInfo_t userInfo = nullptr;
	bool quitOnClose = false;
	bool liveStarted = false;

	bool InitBasicConfig();
	void InitBasicConfigDefaults();
	bool ResetAudio();
	int ResetVideo();
	bool InitService();
	void CreateDefaultScene(bool firstStart);
	void ClearSceneData();

protected:
	void closeEvent(QCloseEvent *event) override;

public:
	std::shared_ptr<Auth> auth;
	/* No scene-collection save while non-zero. */
	int64_t saveDeferCount = 1;
	QPointer<QTimer> cpuUsageTimer;
	os_cpu_usage_info_t *cpuUsageInfo = nullptr;
	ZIZService streamService;
	std::unique_ptr<BasicOutputHandler> outputHandler;
	bool streamStopping = false;
	int outputsDisabledCount = 0;

	bool editPropertiesMode = false;
	bool sceneDuplicationMode = true;
	bool swapScenesMode = true;
	std::atomic<bool> previewProgramMode{false};

	/* Held by the transitions combo; no reference of its own. */
	ziz_source_t *fadeTransition = nullptr;
	ZIZWeakSource lastScene;
	ZIZWeakSource swapScene;
	ZIZWeakSource programScene;
	bool transitionOverridden = false;

	std::unique_ptr<QSystemTrayIcon> trayIcon;
	std::unique_ptr<Ui_ZIZBasic> ui;

	explicit ZIZBasic(QWidget *parent = nullptr);
	~ZIZBasic() override;

	/* The application's main window, or null while none exists. */
	static ZIZBasic *Get();

	config_t *Config() const override;
	void ZIZInit() override;
	void reZIZBasicInit() override;
	bool ISPerpareStreamRun() override;
	void externalcClose(bool quit) override;
	void onHideToolWidget() override;
	int GetProfilePath(char *path, size_t size, const char *file) const override;

	void ResetOutputs();
	/* The stream service (borrowed); made on first use when none is held. */
	ziz_service_t *GetService();
	/* Takes a reference of its own; null changes nothing. */
	void SetService(ziz_service_t *service);
	void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon n);

	/* A new reference to the selected scene of the scene list, or null. */
	ZIZScene GetCurrentScene();
	void UpdateSceneSelection(ZIZSource source);

	void InitDefaultTransitions();
	ziz_source_t *FindTransition(const char *name);
	ZIZSource GetCurrentTransition();
	void SetCurrentScene(ziz_scene_t *scene, bool force = false, bool direct = false);

public slots:
	void StartStreaming();
	void StopStreaming();

	void SetTransition(ZIZSource transition);
	void TransitionToScene(ZIZScene scene, bool force = false, bool direct = false);
	void TransitionToScene(ZIZSource scene, bool force = false, bool direct = false,
			       bool quickTransition = false);
	void SetCurrentScene(ZIZSource scene, bool force = false, bool direct = false);
	void TransitionClicked();
	void TransitionStopped();
	void TransitionFullyStopped();

private slots:
	void on_transitions_currentIndexChanged(int index);

	void StreamingStart();
	void StreamStopping();
	void StreamDelayStarting(int sec);
	void StreamDelayStopping(int sec);
	void StreamingStop(int code, QString lastError);
	void RecordingStart();
	void RecordStopping();
	void RecordingStop(int code, QString lastError);
	void ReplayBufferStart();
	void ReplayBufferStopping();
	void ReplayBufferStop(int code);
};
