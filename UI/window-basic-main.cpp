#include "window-basic-main.hpp"

#include "log-upload.hpp"
#include "platform.hpp"
#include "qt-wrappers.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <QCloseEvent>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>

bool EncoderAvailable(const char *encoder)
{
	const char *id = nullptr;
	for (size_t i = 0; ziz_enum_encoder_types(i, &id); i++)
		if (strcmp(id, encoder) == 0)
			return true;
	return false;
}

ZIZBasic::ZIZBasic(QWidget *parent) : ZIZMainWindow(parent), ui(new Ui_ZIZBasic)
{
	setAttribute(Qt::WA_NativeWindow);
	ui->setupUi(this);

	qRegisterMetaType<ZIZScene>("ZIZScene");
	qRegisterMetaType<ZIZSource>("ZIZSource");

	shortcutFilter = CreateShortcutFilter();
	installEventFilter(shortcutFilter);

	blog(LOG_INFO, "mivora%s", CurrentApp()->GetVersionString().c_str());
	blog(LOG_INFO, "---------------------------------");

	cpuUsageInfo = os_cpu_usage_info_start();
	cpuUsageTimer = new QTimer(this);
	connect(cpuUsageTimer.data(), SIGNAL(timeout()), ui->statusbar, SLOT(UpdateCPUUsage()));
	cpuUsageTimer->start(3000);
}

ZIZBasic::~ZIZBasic()
{
	/* The outputs and their signals go before the window they call. */
	outputHandler.reset();
	ClearSceneData();
	delete shortcutFilter;
	os_cpu_usage_info_destroy(cpuUsageInfo);
}

ZIZBasic *ZIZBasic::Get()
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	return app ? qobject_cast<ZIZBasic *>(app->GetMainWindow()) : nullptr;
}

config_t *ZIZBasic::Config() const
{
	return basicConfig;
}

int ZIZBasic::GetProfilePath(char *path, size_t size, const char *file) const
{
	const char *profile = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
	if (!path || !profile || !file)
		return -1;

	char profilesPath[512];
	int ret = GetConfigPath(profilesPath, sizeof(profilesPath), "mivora/basic/profiles");
	if (ret <= 0)
		return ret;

	int len = *file ? snprintf(path, size, "%s/%s/%s", profilesPath, profile, file)
			: snprintf(path, size, "%s/%s", profilesPath, profile);
	return (len < 0 || (size_t)len >= size) ? -1 : len;
}

/* ---- Profile and engine reset ---------------------------------------------- */

bool ZIZBasic::InitBasicConfig()
{
	char folder[512];
	if (GetProfilePath(folder, sizeof(folder), "") <= 0)
		return false;
	os_mkdirs(folder);

	char path[512];
	if (GetProfilePath(path, sizeof(path), "basic.ini") <= 0)
		return false;
	if (basicConfig.Open(path, CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		return false;

	InitBasicConfigDefaults();
	return true;
}

void ZIZBasic::InitBasicConfigDefaults()
{
	config_t *c = basicConfig;
	const std::string videos = GetDefaultVideoSavePath();

	if (!config_has_user_value(c, "Video", "BaseCX") || !config_has_user_value(c, "Video", "BaseCY")) {
		config_set_uint(c, "Video", "BaseCX", 1920);
		config_set_uint(c, "Video", "BaseCY", 1080);
	}
	if (!config_has_user_value(c, "Video", "OutputCX") || !config_has_user_value(c, "Video", "OutputCY")) {
		config_set_uint(c, "Video", "OutputCX", config_get_uint(c, "Video", "BaseCX"));
		config_set_uint(c, "Video", "OutputCY", config_get_uint(c, "Video", "BaseCY"));
	}

	config_set_default_string(c, "Output", "Mode", "Advanced");
	config_set_default_string(c, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
	config_set_default_bool(c, "Output", "DelayEnable", false);
	config_set_default_uint(c, "Output", "DelaySec", 20);
	config_set_default_bool(c, "Output", "DelayPreserve", true);
	config_set_default_bool(c, "Output", "Reconnect", true);
	config_set_default_uint(c, "Output", "RetryDelay", 10);
	config_set_default_uint(c, "Output", "MaxRetries", 20);
	config_set_default_string(c, "Output", "BindIP", "default");

	config_set_default_string(c, "SimpleOutput", "FilePath", videos.c_str());
	config_set_default_string(c, "SimpleOutput", "RecFormat", "flv");
	config_set_default_uint(c, "SimpleOutput", "VBitrate", 800);
	config_set_default_uint(c, "SimpleOutput", "ABitrate", 64);
	config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
	config_set_default_bool(c, "SimpleOutput", "EnforceBitrate", true);
	config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
	config_set_default_string(c, "SimpleOutput", "NVENCPreset", "hq");
	config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
	config_set_default_bool(c, "SimpleOutput", "RecRB", false);
	config_set_default_int(c, "SimpleOutput", "RecRBTime", 20);
	config_set_default_int(c, "SimpleOutput", "RecRBSize", 512);
	config_set_default_string(c, "SimpleOutput", "RecRBPrefix", "Replay");
	const bool nvenc = EncoderAvailable("ffmpeg_nvenc") &&
			   !config_get_bool(AppGlobalConfig(), "General", "Pre23Defaults");
	config_set_default_string(c, "SimpleOutput", "StreamEncoder", nvenc ? "nvenc" : "x264");
	config_set_default_string(c, "SimpleOutput", "RecEncoder", nvenc ? "nvenc" : "x264");

	config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
	config_set_default_int(c, "AdvOut", "TrackIndex", 1);
	config_set_default_string(c, "AdvOut", "Encoder", "ziz_x264");
	config_set_default_string(c, "AdvOut", "RecType", "Standard");
	config_set_default_string(c, "AdvOut", "RecFilePath", videos.c_str());
	config_set_default_string(c, "AdvOut", "RecFormat", "flv");
	config_set_default_int(c, "AdvOut", "RecTracks", 1);
	config_set_default_string(c, "AdvOut", "RecEncoder", "none");
	config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
	config_set_default_string(c, "AdvOut", "FFFilePath", videos.c_str());
	config_set_default_string(c, "AdvOut", "FFExtension", "mp4");
	config_set_default_int(c, "AdvOut", "FFVBitrate", 800);
	config_set_default_bool(c, "AdvOut", "FFIgnoreCompat", false);
	config_set_default_int(c, "AdvOut", "FFABitrate", 64);
	config_set_default_int(c, "AdvOut", "FFAudioMixes", 1);
	for (int i = 1; i <= 6; i++) {
		char key[16];
		snprintf(key, sizeof(key), "Track%dBitrate", i);
		config_set_default_uint(c, "AdvOut", key, 64);
	}
	config_set_default_bool(c, "AdvOut", "RecRB", false);
	config_set_default_uint(c, "AdvOut", "RecRBTime", 20);
	config_set_default_int(c, "AdvOut", "RecRBSize", 512);
	config_set_default_bool(c, "AdvOut", "Rescale", false);
	config_set_default_bool(c, "AdvOut", "RecRescale", false);
	config_set_default_bool(c, "AdvOut", "FFRescale", false);

	config_set_default_uint(c, "Audio", "SampleRate", 44100);
	config_set_default_string(c, "Audio", "ChannelSetup", "Stereo");

	config_set_default_uint(c, "Video", "FPSType", 0);
	config_set_default_string(c, "Video", "FPSCommon", "20");
	config_set_default_uint(c, "Video", "FPSInt", 20);
	config_set_default_uint(c, "Video", "FPSNum", 20);
	config_set_default_uint(c, "Video", "FPSDen", 1);
	config_set_default_string(c, "Video", "ColorFormat", "NV12");
}

bool ZIZBasic::ResetAudio()
{
	struct ziz_audio_info ai = {};
	ai.samples_per_sec = (uint32_t)config_get_uint(basicConfig, "Audio", "SampleRate");
	const char *channels = config_get_string(basicConfig, "Audio", "ChannelSetup");
	ai.speakers = channels && strcmp(channels, "Mono") == 0 ? SPEAKERS_MONO : SPEAKERS_STEREO;
	return ziz_reset_audio(&ai);
}

int ZIZBasic::ResetVideo()
{
	if (outputHandler && outputHandler->Active())
		return -4;

	struct ziz_video_info ovi = {};
	const uint64_t type = config_get_uint(basicConfig, "Video", "FPSType");
	if (type == 1) {
		ovi.fps_num = (uint32_t)config_get_uint(basicConfig, "Video", "FPSInt");
		ovi.fps_den = 1;
	} else if (type == 2) {
		ovi.fps_num = (uint32_t)config_get_uint(basicConfig, "Video", "FPSNum");
		ovi.fps_den = (uint32_t)config_get_uint(basicConfig, "Video", "FPSDen");
	} else {
		const char *common = config_get_string(basicConfig, "Video", "FPSCommon");
		ovi.fps_num = common ? (uint32_t)atoi(common) : 30;
		ovi.fps_den = 1;
	}
	if (!ovi.fps_num || !ovi.fps_den) {
		ovi.fps_num = 30;
		ovi.fps_den = 1;
	}
	ovi.base_width = (uint32_t)config_get_uint(basicConfig, "Video", "BaseCX");
	ovi.base_height = (uint32_t)config_get_uint(basicConfig, "Video", "BaseCY");
	ovi.output_width = (uint32_t)config_get_uint(basicConfig, "Video", "OutputCX");
	ovi.output_height = (uint32_t)config_get_uint(basicConfig, "Video", "OutputCY");
	const char *format = config_get_string(basicConfig, "Video", "ColorFormat");
	ovi.output_format = format && astrcmpi(format, "I420") == 0 ? VIDEO_FORMAT_I420 : VIDEO_FORMAT_NV12;
	return ziz_reset_video(&ovi);
}

/* ---- Init ---------------------------------------------------------------------- */

void ZIZBasic::ZIZInit()
{
	userInfo = CurrentApp()->getUserInfo();

	if (!InitBasicConfig())
		throw "Error.Load.Path";
	if (!ResetAudio())
		throw "Error.Initialize.Audio";
	if (ResetVideo() != 0)
		throw "Error.Initialize.VideoGPU";

	static bool modulesLoaded = false;
	if (!modulesLoaded) {
		ziz_load_all_modules();
		ziz_log_loaded_modules();
		ziz_post_load_modules();
		modulesLoaded = true;
	}

	blog(LOG_INFO, "==== Startup complete ===============================================");

	ResetOutputs();

	if (!InitService())
		throw "Error.Service";

	sceneDuplicationMode = config_get_bool(AppGlobalConfig(), "BasicWindow", "SceneDuplicationMode");
	swapScenesMode = config_get_bool(AppGlobalConfig(), "BasicWindow", "SwapScenesMode");
	editPropertiesMode = config_get_bool(AppGlobalConfig(), "BasicWindow", "EditPropertiesMode");

	CreateDefaultScene(true);

	if (QSystemTrayIcon::isSystemTrayAvailable()) {
		trayIcon.reset(new QSystemTrayIcon(QIcon(QStringLiteral(":/res/images/ziz.png")), this));
		trayIcon->show();
	}

	saveDeferCount = 0;
}

bool ZIZBasic::InitService()
{
	std::string url = userInfo ? userInfo->class_info.push_url.toStdString() : std::string();
	std::string base = url.substr(0, url.find('?'));
	size_t slash = base.rfind('/');
	std::string server = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
	std::string key = server.empty() ? url : url.substr(server.size());

	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(settings, "server", server.c_str());
	ziz_data_set_string(settings, "key", key.c_str());
	streamService = ZIZServiceTake(ziz_service_create("rtmp_custom", "default_service", settings, nullptr));
	return streamService != nullptr;
}

ziz_service_t *ZIZBasic::GetService()
{
	if (!streamService)
		streamService = ZIZServiceTake(ziz_service_create("rtmp_custom", nullptr, nullptr, nullptr));
	return streamService;
}

void ZIZBasic::SetService(ziz_service_t *service)
{
	if (service)
		streamService = service;
}

void ZIZBasic::ResetOutputs()
{
	const char *mode = config_get_string(basicConfig, "Output", "Mode");
	const bool advOut = mode && astrcmpi(mode, "Advanced") == 0;

	if (outputHandler && outputHandler->Active()) {
		outputHandler->Update();
		return;
	}

	outputHandler.reset();
	try {
		outputHandler.reset(advOut ? CreateAdvancedOutputHandler(this) : CreateSimpleOutputHandler(this));
	} catch (const char *text) {
		/* Start-up failures end the program in main; a reset from a slot
		 * must not unwind through the event loop. */
		if (saveDeferCount)
			throw;
		ZIZApp::ReportStartupKey(text);
		QCoreApplication::exit(-1);
	}
}

void ZIZBasic::SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon n)
{
	if (trayIcon && QSystemTrayIcon::supportsMessages())
		trayIcon->showMessage(QStringLiteral("mivora"), text, n, 10000);
}

/* ---- Scenes ---------------------------------------------------------------------- */

void ZIZBasic::ClearSceneData()
{
	ui->transitions->clear();
	for (uint32_t i = 0; i < 6; i++)
		ziz_set_output_source(i, nullptr);
	lastScene = nullptr;
	swapScene = nullptr;
	programScene = nullptr;
	fadeTransition = nullptr;

	for (int i = 0; i < ui->scenes->count(); i++) {
		ZIZScene scene = ui->scenes->item(i)->data(Qt::UserRole).value<ZIZScene>();
		ziz_source_remove(ziz_scene_get_source(scene));
	}
	ui->scenes->clear();
}

void ZIZBasic::CreateDefaultScene(bool)
{
	saveDeferCount++;

	ClearSceneData();
	InitDefaultTransitions();
	ui->transitionDuration->setValue(300);
	SetTransition(fadeTransition);

	ZIZScene first;
	for (int i = 1; i <= 4; i++) {
		QString name = LocaleQText("Basic.Main.DefaultSceneName.Text").arg(i);
		ZIZScene scene = ZIZSceneTake(ziz_scene_create(name.toUtf8().constData()));
		QListWidgetItem *item = new QListWidgetItem(name);
		item->setData(Qt::UserRole, QVariant::fromValue(scene));
		ui->scenes->addItem(item);
		if (i == 1)
			first = scene;
	}
	SetCurrentScene(first.Get(), true);

	saveDeferCount--;
}

ZIZScene ZIZBasic::GetCurrentScene()
{
	QListWidgetItem *item = ui->scenes->currentItem();
	return item ? item->data(Qt::UserRole).value<ZIZScene>() : ZIZScene();
}

void ZIZBasic::UpdateSceneSelection(ZIZSource source)
{
	if (!source)
		return;
	const QString name = QString::fromUtf8(ziz_source_get_name(source));
	QList<QListWidgetItem *> items = ui->scenes->findItems(name, Qt::MatchExactly);
	if (!items.isEmpty()) {
		QSignalBlocker blocker(ui->scenes);
		ui->scenes->setCurrentItem(items.first());
	}
}

/* ---- Output control ------------------------------------------------------------------ */

void ZIZBasic::StartStreaming()
{
	if (!outputHandler || outputHandler->StreamingActive() || outputsDisabledCount > 0)
		return;

	if (!outputHandler->StartStreaming(GetService())) {
		const std::string &error = outputHandler->lastError;
		QString text = error.empty() ? LocaleQText("Output.StartFailedGeneric") : LocaleQText(error.c_str());
		ZIZMessageBox::critical(this, LocaleQText("Output.StartStreamFailed"), text);
	}
}

void ZIZBasic::StopStreaming()
{
	if (outputHandler && outputHandler->StreamingActive())
		outputHandler->StopStreaming(streamStopping);
}

void ZIZBasic::StreamingStart()
{
	ui->statusbar->StreamStarted(outputHandler->streamOutput);
	liveStarted = true;
	blog(LOG_INFO, "==== Streaming Start ===============================================");
}

void ZIZBasic::StreamStopping()
{
	streamStopping = true;
}

void ZIZBasic::StreamDelayStarting(int sec)
{
	ui->statusbar->StreamDelayStarting(sec);
}

void ZIZBasic::StreamDelayStopping(int sec)
{
	ui->statusbar->StreamDelayStopping(sec);
}

void ZIZBasic::StreamingStop(int code, QString lastError)
{
	ui->statusbar->StreamStopped();
	streamStopping = false;
	blog(LOG_INFO, "StreamingStop: Code: %d, ErrorMessage %s", code, lastError.toUtf8().constData());

	if (liveStarted) {
		liveStarted = false;
		blog(LOG_INFO, "==== Streaming Stop ================================================");
	}

	if (code != ZIZ_OUTPUT_SUCCESS) {
		if (isVisible())
			ZIZMessageBox::information(this, LocaleQText("Output.ConnectFail.Title"), lastError);
		else
			SysTrayNotify(LocaleQText("Output.ConnectFail.Error"), QSystemTrayIcon::Warning);
	}
}

void ZIZBasic::RecordingStart()
{
	ui->statusbar->RecordingStarted(outputHandler->fileOutput);
	blog(LOG_INFO, "==== Recording Start ===============================================");
}

void ZIZBasic::RecordStopping() {}

void ZIZBasic::RecordingStop(int, QString) {}

void ZIZBasic::ReplayBufferStart()
{
	blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

void ZIZBasic::ReplayBufferStopping() {}

void ZIZBasic::ReplayBufferStop(int)
{
	blog(LOG_INFO, "==== Replay Buffer Stop ============================================");
}

/* ---- Window ------------------------------------------------------------------------------ */

void ZIZBasic::reZIZBasicInit()
{
	if (userInfo)
		setWindowTitle(userInfo->class_info.title);
}

bool ZIZBasic::ISPerpareStreamRun()
{
	return outputHandler && outputHandler->StreamingActive();
}

void ZIZBasic::externalcClose(bool quit)
{
	quitOnClose = quit;
	close();
}

void ZIZBasic::onHideToolWidget() {}

void ZIZBasic::closeEvent(QCloseEvent *event)
{
	hide();
	ZIZMainWindow::closeEvent(event);
	if (!event->isAccepted())
		return;

	blog(LOG_INFO, "==== Shutting down ==================================================");
	saveDeferCount++;
	Auth::Save();

	if (outputHandler) {
		outputHandler->StopStreaming(true);
		outputHandler->StopRecording(true);
		outputHandler->StopReplayBuffer(true);
	}

	if (userInfo)
		userInfo->class_info.activity_id.clear();

	if (quitOnClose) {
		blog(LOG_INFO, "Quit mivora app");
		UploadLogNow("mivora/logs", CurrentApp()->GetCurrentLog(), true);
	} else {
		blog(LOG_INFO, "Fall back to the course list window");
		UploadLogNow("mivora/logs", CurrentApp()->GetCurrentLog(), false);
		CurrentApp()->refreshActivitylist();
	}
}
