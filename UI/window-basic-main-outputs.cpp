/*
 * Turns the profile's configuration into running stream, recording and replay buffer outputs, in a
 * simple mode and an advanced mode behind one handler interface. A constructor creates the
 * encoders and file outputs and throws a string literal when one can't be made; the stream output
 * is created later, in StartStreamOutput, because its type depends on the service. Each start
 * first refreshes encoder settings, then binds encoders to video and audio through SetupOutputs if
 * nothing is active, then configures and starts the output. Results come back through signal
 * callbacks, which update the handler's active flags and then invoke a slot of the main window by
 * name.
 */
#include "window-basic-main-outputs.hpp"

#include "audio-encoders.hpp"
#include "auth-base.hpp"
#include "qt-wrappers.hpp"
#include "recording-file-names.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/bmem.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Process-wide copy of the streaming state, written by the start and stop callbacks and read by
// GetStreamingActiveStatus without needing a handler. It is atomic so that a reader may sit on
// another thread than the callbacks.
std::atomic<bool> streaming_active{false};

/* ---- Signal callbacks: flags first, then the main window's slot ---- */

void ZIZStreamStarting(void *data, calldata_t *params)
{
	// The data pointer is the handler given to ZIZSignal as this, so it must be cast back to
	// exactly BasicOutputHandler, the base class, and not to one of the two mode classes.
	auto *handler = static_cast<BasicOutputHandler *>(data);
	auto *output = static_cast<ziz_output_t *>(calldata_ptr(params, "output"));
	int sec = (int)ziz_output_get_active_delay(output);
	// Without a delay there is no waiting phase to announce: delayActive stays untouched and the
	// window hears first from the "start" signal.
	if (sec == 0)
		return;

	handler->delayActive = true;
	// Qt looks the slot up by name at run time, so renaming it or changing its parameters in the
	// window class still compiles here but the call no longer arrives.
	QMetaObject::invokeMethod(handler->mainWindow, "StreamDelayStarting", Q_ARG(int, sec));
}

// Only announces that stopping has begun. The active flags stay set until ZIZStopStreaming runs,
// since the output is still working, possibly through its remaining delay.
void ZIZStreamStopping(void *data, calldata_t *params)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	auto *output = static_cast<ziz_output_t *>(calldata_ptr(params, "output"));
	int sec = (int)ziz_output_get_active_delay(output);
	if (sec == 0)
		QMetaObject::invokeMethod(handler->mainWindow, "StreamStopping");
	else
		QMetaObject::invokeMethod(handler->mainWindow, "StreamDelayStopping", Q_ARG(int, sec));
}

// Sets both records of the streaming state before the window is told, so a slot that asks for the
// state already sees the stream as active.
void ZIZStartStreaming(void *data, calldata_t *)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	handler->streamingActive = true;
	streaming_active.exchange(true);
	QMetaObject::invokeMethod(handler->mainWindow, "StreamingStart");
}

// Copies the error text into a QString, so a queued slot call does not depend on the calldata
// after the callback returns. A missing error becomes an empty string.
QString LastErrorArg(calldata_t *params)
{
	const char *error = calldata_string(params, "last_error");
	return QString::fromUtf8(error ? error : "");
}

// Ends a stream, whether it was stopped on request or failed; the window tells the cases apart by
// the code and error text passed on.
void ZIZStopStreaming(void *data, calldata_t *params)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	int code = (int)calldata_int(params, "code");
	QString error = LastErrorArg(params);

	handler->streamingActive = false;
	// Cleared here and not in the "stopping" callback, so the delay counts as active until the
	// output has really ended.
	handler->delayActive = false;
	streaming_active.exchange(false);
	QMetaObject::invokeMethod(handler->mainWindow, "StreamingStop", Q_ARG(int, code), Q_ARG(QString, error));
}

void ZIZStartRecording(void *data, calldata_t *)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	handler->recordingActive = true;
	QMetaObject::invokeMethod(handler->mainWindow, "RecordingStart");
}

// Clears the flag before the window is called, because UpdateRecording in simple mode refuses to
// reconfigure anything while recordingActive is set.
void ZIZStopRecording(void *data, calldata_t *params)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	int code = (int)calldata_int(params, "code");
	QString error = LastErrorArg(params);

	handler->recordingActive = false;
	QMetaObject::invokeMethod(handler->mainWindow, "RecordingStop", Q_ARG(int, code), Q_ARG(QString, error));
}

void ZIZRecordStopping(void *data, calldata_t *)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	QMetaObject::invokeMethod(handler->mainWindow, "RecordStopping");
}

void ZIZStartReplayBuffer(void *data, calldata_t *)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	handler->replayBufferActive = true;
	QMetaObject::invokeMethod(handler->mainWindow, "ReplayBufferStart");
}

// Passes only the code on; unlike the stream and recording callbacks it reads no error text, and
// the window's slot takes a single argument.
void ZIZStopReplayBuffer(void *data, calldata_t *params)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	int code = (int)calldata_int(params, "code");
	handler->replayBufferActive = false;
	QMetaObject::invokeMethod(handler->mainWindow, "ReplayBufferStop", Q_ARG(int, code));
}

void ZIZReplayBufferStopping(void *data, calldata_t *)
{
	auto *handler = static_cast<BasicOutputHandler *>(data);
	QMetaObject::invokeMethod(handler->mainWindow, "ReplayBufferStopping");
}

/* ---- Helpers shared by both modes ---- */

ZIZData NewData()
{
	return ZIZDataTake(ziz_data_create());
}

// Maps a missing setting to an empty string, so callers can pass the result to strcmp, dereference
// it or build a std::string from it without a null check.
const char *Str(config_t *config, const char *section, const char *name)
{
	const char *val = config_get_string(config, section, name);
	return val ? val : "";
}

/* The encoder file of the current profile; an empty object when the path,
 * the file or its JSON is missing or broken. */
ZIZData GetDataFromJsonFile(ZIZBasic *main, const char *file)
{
	char path[512];
	ZIZData data;
	// Only a positive result counts as a usable path; on zero or less the buffer is not read and
	// the empty object is returned.
	if (main->GetProfilePath(path, sizeof(path), file) > 0) {
		char *json = os_quick_read_utf8_file(path);
		if (json)
			data = ZIZDataTake(ziz_data_create_from_json(json));
		bfree(json);
	}
	return data ? data : NewData();
}

/* "%ux%u" into a scaled size; 0 x 0 (no scaling) when off or unreadable, or
 * when the encoder takes the canvas texture itself. */
void SetScaledSize(ziz_encoder_t *encoder, config_t *config, const char *rescaleKey, const char *resKey)
{
	// Zero is also what is sent when scaling is off, so switching the option off undoes a size set
	// by an earlier call.
	unsigned int cx = 0, cy = 0;
	const char *res = Str(config, "AdvOut", resKey);
	bool caps = (ziz_get_encoder_caps(ziz_encoder_get_id(encoder)) & ZIZ_ENCODER_CAP_PASS_TEXTURE) != 0;
	if (config_get_bool(config, "AdvOut", rescaleKey) && *res && !caps) {
		// Both numbers must be read. "1280x720" gives 1280 and 720, while "1280" fills only cx and
		// returns 1, so both are reset and no half-set size reaches the encoder.
		if (sscanf(res, "%ux%u", &cx, &cy) != 2)
			cx = cy = 0;
	}
	ziz_encoder_set_scaled_size(encoder, cx, cy);
}

// Asks the encoder for NV12 when the canvas uses some other format than NV12 or I420. With either
// of those two, or without video info, the encoder's preference is left alone.
void PreferNV12(ziz_encoder_t *encoder)
{
	struct ziz_video_info ovi = {};
	if (ziz_get_video_info(&ovi) && ovi.output_format != VIDEO_FORMAT_NV12 &&
	    ovi.output_format != VIDEO_FORMAT_I420)
		ziz_encoder_set_preferred_video_format(encoder, VIDEO_FORMAT_NV12);
}

// Returns the first registered encoder type whose codec matches exactly, so the order of
// enumeration decides between several candidates. The result is null when none matches.
const char *FindAudioEncoderFromCodec(const char *codec)
{
	const char *id = nullptr;
	for (size_t i = 0; ziz_enum_encoder_types(i, &id); i++) {
		const char *c = ziz_get_encoder_codec(id);
		if (c && strcmp(c, codec) == 0)
			return id;
	}
	return nullptr;
}

// Yields the replay buffer's saved hotkeys, or an empty holder when none are stored;
// CreateReplayBuffer hands that to the output as its hotkey data.
ZIZData HotkeyData(config_t *config)
{
	const char *json = config_get_string(config, "Hotkeys", "ReplayBuffer");
	return json && *json ? ZIZDataTake(ziz_data_create_from_json(json)) : ZIZData();
}

/* The replay buffer's file naming and limits. */
ZIZData ReplayBufferSettings(const char *folder, const char *pattern, const char *ext, bool noSpace,
			     long long maxSeconds, long long maxMegabytes)
{
	ZIZData settings = NewData();
	ziz_data_set_string(settings, "directory", folder);
	ziz_data_set_string(settings, "format", pattern);
	ziz_data_set_string(settings, "extension", ext);
	// The configuration stores "without space" while the output wants "allow spaces", hence the
	// inversion.
	ziz_data_set_bool(settings, "allow_spaces", !noSpace);
	ziz_data_set_int(settings, "max_time_sec", maxSeconds);
	ziz_data_set_int(settings, "max_size_mb", maxMegabytes);
	return settings;
}

void StopOutput(ziz_output_t *output, bool force)
{
	if (force)
		ziz_output_force_stop(output);
	else
		ziz_output_stop(output);
}

} // namespace

bool GetStreamingActiveStatus()
{
	return streaming_active;
}

// Makes res an AAC encoder fit for the bitrate and records its type in id. The bitrate only
// selects the type; the number itself is not given to the encoder here. The idx argument is the
// audio mixer the encoder listens to.
bool CreateAACEncoder(ZIZEncoder &res, std::string &id, int bitrate, const char *name, size_t idx)
{
	const char *id_ = GetAACEncoderForBitrate(bitrate);
	// No encoder type for this bitrate: both results are emptied together, so id never names an
	// encoder that has been dropped.
	if (!id_) {
		id.clear();
		res = nullptr;
		return false;
	}

	// The id from the previous call serves as the cache key: if the type is unchanged, the
	// existing encoder stays in use together with whatever it is attached to.
	if (id == id_)
		return true;

	id = id_;
	res = ZIZEncoderTake(ziz_audio_encoder_create(id_, name, nullptr, idx, nullptr));
	return res != nullptr;
}

/* ==== BasicOutputHandler =============================================== */

BasicOutputHandler::~BasicOutputHandler() = default;

// Must run after fileOutput has been created, since the handler is taken from that output. Both
// constructors therefore call it last.
void BasicOutputHandler::ConnectRecordingSignals()
{
	signal_handler_t *sh = ziz_output_get_signal_handler(fileOutput);
	startRecording = ZIZSignal(sh, "start", ZIZStartRecording, this);
	stopRecording = ZIZSignal(sh, "stop", ZIZStopRecording, this);
	recordStopping = ZIZSignal(sh, "stopping", ZIZRecordStopping, this);
}

void BasicOutputHandler::ConnectReplayBufferSignals()
{
	signal_handler_t *sh = ziz_output_get_signal_handler(replayBuffer);
	startReplayBuffer = ZIZSignal(sh, "start", ZIZStartReplayBuffer, this);
	stopReplayBuffer = ZIZSignal(sh, "stop", ZIZStopReplayBuffer, this);
	replayBufferStopping = ZIZSignal(sh, "stopping", ZIZReplayBufferStopping, this);
}

bool BasicOutputHandler::StartStreamOutput(ziz_service_t *service, StreamParams &params)
{
	/* A failure before libziz is asked must not show an older error. */
	lastError.clear();

	// The authentication object gets its chance to adjust the stream configuration before the
	// service is asked for its output type, so changes it makes can still count.
	if (mainWindow->auth)
		mainWindow->auth->OnStreamConfig();

	// A service that names no output type is streamed over RTMP.
	const char *type = ziz_service_get_output_type(service);
	if (!type)
		type = "rtmp_output";

	if (params.advanced)
		blog(LOG_INFO, "Start Stream output type is '%s' ", type);

	// The output is rebuilt only when the type changes. A restart with the same type keeps the
	// output, its signal connections and the chosen audio encoder, and goes straight on to the
	// settings below.
	if (outputType != type) {
		// The four connections belong to the output about to be replaced, so they are cut before
		// it is released and it can no longer call into this handler.
		streamDelayStarting.Disconnect();
		streamStopping.Disconnect();
		startStreaming.Disconnect();
		stopStreaming.Disconnect();

		streamOutput = ZIZOutputTake(ziz_output_create(type, params.outputName, nullptr, nullptr));
		if (!params.advanced)
			blog(LOG_INFO, "ziz_output_create type is simple_stream");
		if (!streamOutput) {
			/* The old output is gone with the holder: the next start must
			 * create one again, whatever type it asks for. */
			outputType.clear();
			blog(LOG_WARNING, "Creation of stream output type '%s' failed!", type);
			return false;
		}

		signal_handler_t *sh = ziz_output_get_signal_handler(streamOutput);
		streamDelayStarting = ZIZSignal(sh, "starting", ZIZStreamStarting, this);
		streamStopping = ZIZSignal(sh, "stopping", ZIZStreamStopping, this);
		startStreaming = ZIZSignal(sh, "start", ZIZStartStreaming, this);
		stopStreaming = ZIZSignal(sh, "stop", ZIZStopStreaming, this);

		// Only outputs that take encoded data need an audio encoder of a given codec; for others
		// this selection is skipped.
		if ((ziz_output_get_flags(streamOutput) & ZIZ_OUTPUT_ENCODED) != 0) {
			const char *codec = ziz_output_get_supported_audio_codecs(streamOutput);
			if (!codec) {
				blog(LOG_WARNING, "Failed to load audio codec");
				return false;
			}

			// For AAC the mode's own encoder is used as it is. Any other codec, such as "opus",
			// gets a separate encoder built below, on the same mixer and with the same bitrate.
			if (strcmp(codec, "aac") == 0) {
				*params.streamAudioEncoder = params.ownAACEncoder;
			} else {
				const char *id = FindAudioEncoderFromCodec(codec);
				*params.streamAudioEncoder = ZIZEncoderTake(ziz_audio_encoder_create(
					id, "alt_audio_enc", nullptr, params.mixerIndex, nullptr));
				if (!*params.streamAudioEncoder)
					return false;

				// A newly made encoder has neither the user's bitrate nor an audio source.
				// SetupOutputs has already run by now and could not have bound it, so both are
				// done here.
				ZIZData settings = NewData();
				ziz_data_set_int(settings, "bitrate", params.audioBitrate);
				ziz_encoder_update(*params.streamAudioEncoder, settings);
				ziz_encoder_set_audio(*params.streamAudioEncoder, ziz_get_audio());
			}
		}

		// Stored only after the output and its audio encoder are ready, so another start with this
		// type after a failure above goes through the creation again.
		outputType = type;
	}

	// Done on every start, also with a kept output, because the caller may pass a different
	// service or encoder than last time.
	ziz_output_set_video_encoder(streamOutput, params.videoEncoder);
	ziz_output_set_audio_encoder(streamOutput, *params.streamAudioEncoder, 0);
	ziz_output_set_service(streamOutput, service);

	config_t *config = mainWindow->Config();
	bool reconnect = config_get_bool(config, "Output", "Reconnect");
	int retryDelay = (int)config_get_uint(config, "Output", "RetryDelay");
	int maxRetries = (int)config_get_uint(config, "Output", "MaxRetries");
	bool useDelay = config_get_bool(config, "Output", "DelayEnable");
	int delaySec = (int)config_get_int(config, "Output", "DelaySec");
	bool preserveDelay = config_get_bool(config, "Output", "DelayPreserve");
	const char *bindIP = Str(config, "Output", "BindIP");
	bool enableNewSocketLoop = config_get_bool(config, "Output", "NewSocketLoopEnable");
	bool enableLowLatencyMode = config_get_bool(config, "Output", "LowLatencyEnable");

	ZIZData settings = NewData();
	ziz_data_set_string(settings, "bind_ip", bindIP);
	ziz_data_set_bool(settings, "new_socket_loop_enabled", enableNewSocketLoop);
	ziz_data_set_bool(settings, "low_latency_mode_enabled", enableLowLatencyMode);
	ziz_output_update(streamOutput, settings);

	// A negative delay is raised to 0 before the cast; without that, -5 would wrap to 4294967291
	// seconds. When the delay is switched off, 0 is sent so that an earlier delay does not remain.
	ziz_output_set_delay(streamOutput, useDelay ? (uint32_t)std::max(delaySec, 0) : 0,
			     preserveDelay ? ZIZ_OUTPUT_DELAY_PRESERVE : 0);
	// Reconnecting is switched off by sending zero retries; the retry delay is passed either way.
	ziz_output_set_reconnect_settings(streamOutput, reconnect ? maxRetries : 0, retryDelay);

	if (ziz_output_start(streamOutput))
		return true;

	// Reached only when the start was refused at once. The text is kept in lastError for whoever
	// asked for the start; no message box is shown here, unlike in StartOrReport. Later failures
	// arrive through the "stop" signal instead.
	const char *error = ziz_output_get_last_error(streamOutput);
	bool hasError = error && *error;
	lastError = hasError ? error : "";
	blog(LOG_WARNING, "Stream output type '%s' failed to start!%s%s", type, hasError ? "  Last Error: " : "",
	     hasError ? error : "");
	return false;
}

// Shows the output's own error if wanted and present, otherwise a generic text. The output may be
// null only when useOutputError is false, as in the replay buffer starts, because it is then not
// touched.
void BasicOutputHandler::ShowStartFailure(const char *titleKey, ziz_output_t *output, bool useOutputError)
{
	const char *error = useOutputError ? ziz_output_get_last_error(output) : nullptr;
	QString text = error && *error ? QString::fromUtf8(error) : LocaleQText("Output.StartFailedGeneric");
	ZIZMessageBox::critical(mainWindow, LocaleQText(titleKey), text);
}

// Shared last step of recording and replay buffer starts. The output must be fully configured by
// now; a refusal is reported to the user before false is returned.
bool BasicOutputHandler::StartOrReport(ziz_output_t *output, const char *titleKey, bool useOutputError)
{
	if (ziz_output_start(output))
		return true;
	ShowStartFailure(titleKey, output, useOutputError);
	return false;
}

// Called from the constructors only when the replay buffer is enabled, so replayBuffer stays empty
// otherwise, and the rest of the code tests for that. The failure text is thrown as a const char
// pointer, which a catch clause must match.
void BasicOutputHandler::CreateReplayBuffer(const char *failure)
{
	ZIZData hotkeys = HotkeyData(mainWindow->Config());
	replayBuffer = ZIZOutputTake(ziz_output_create("replay_buffer", LocaleText("ReplayBuffer"), nullptr, hotkeys));
	if (!replayBuffer)
		throw failure;
	ConnectReplayBufferSignals();
}

/* ==== Simple mode ======================================================= */

namespace {

/* Libziz type of a short encoder name. */
const char *SimpleVideoEncoderType(const char *name, bool recording)
{
	// The low-CPU variant is the same encoder type; LoadRecordingPreset remembers the difference
	// in lowCpuX264, and it only takes effect in the recording settings.
	if (strcmp(name, "x264") == 0 || strcmp(name, "x264_lowcpu") == 0)
		return "ziz_x264";
	if (strcmp(name, "qsv") == 0)
		return "ziz_qsv11";
	if (strcmp(name, "amd") == 0)
		return "amd_amf_h264";
	// Prefers the native NVENC encoder and falls back to the FFmpeg one when it isn't available on
	// this machine.
	if (strcmp(name, "nvenc") == 0)
		return EncoderAvailable("ziz_nvenc") ? "ziz_nvenc" : "ffmpeg_nvenc";
	// An unknown name streams with x264, but gives null for a recording, in which case
	// LoadRecordingPreset creates no video encoder.
	return recording ? nullptr : "ziz_x264";
}

// Each hardware encoder keeps its preset under its own key, so switching encoders does not carry
// over a preset name that the other one does not know. Everything else uses the plain "Preset"
// key.
const char *SimplePresetKey(const char *name)
{
	if (strcmp(name, "qsv") == 0)
		return "QSVPreset";
	if (strcmp(name, "amd") == 0)
		return "AMDPreset";
	if (strcmp(name, "nvenc") == 0)
		return "NVENCPreset";
	return "Preset";
}

} // namespace

// Builds the stream encoders first, because the recording preset may share them. A throw leaves
// the constructor with no handler created.
SimpleOutput::SimpleOutput(ZIZBasic *main) : BasicOutputHandler(main)
{
	config_t *config = main->Config();
	const char *encoder = Str(config, "SimpleOutput", "StreamEncoder");

	streamVideoEncoder = ZIZEncoderTake(ziz_video_encoder_create(SimpleVideoEncoderType(encoder, false),
								      "simple_h264_stream", nullptr, nullptr));
	if (!streamVideoEncoder)
		throw "Failed to create h264 streaming encoder (simple output)";

	if (!CreateAACEncoder(streamAudioEncoder, streamAudioId, GetAudioBitrate(), "simple_aac", 0))
		throw "Failed to create aac streaming encoder (simple output)";

	// Must come before the block below, as it decides ffmpegOutput and, for lossless, already
	// creates fileOutput.
	LoadRecordingPreset();

	// A lossless recording has its FFmpeg output by now and never gets a replay buffer. Any other
	// quality records through the muxer, with the replay buffer as an option.
	if (!ffmpegOutput) {
		if (config_get_bool(config, "SimpleOutput", "RecRB"))
			CreateReplayBuffer("Failed to create replay buffer output (simple output)");

		fileOutput = ZIZOutputTake(ziz_output_create("ffmpeg_muxer", "simple_file_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording output (simple output)";
	}

	ConnectRecordingSignals();
}

int SimpleOutput::GetAudioBitrate() const
{
	int bitrate = (int)config_get_uint(mainWindow->Config(), "SimpleOutput", "ABitrate");
	return FindClosestAvailableAACBitrate(bitrate);
}

// Lossless recording lets the FFmpeg output do its own encoding, so no recording encoders are
// created. The AVI container chosen here must agree with the "avi" extension in
// ConfigureRecording.
void SimpleOutput::LoadRecordingPreset_Lossless()
{
	fileOutput = ZIZOutputTake(ziz_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr));
	if (!fileOutput)
		throw "Failed to create recording FFmpeg output (simple output)";

	ZIZData settings = NewData();
	ziz_data_set_string(settings, "format_name", "avi");
	ziz_data_set_string(settings, "video_encoder", "utvideo");
	ziz_data_set_string(settings, "audio_encoder", "pcm_s16le");
	ziz_output_set_mixers(fileOutput, 1);
	ziz_output_update(fileOutput, settings);
}

// Turns the quality setting into one of three arrangements: share the stream encoders, record
// lossless through FFmpeg, or use separate recording encoders. The flags usingRecordingPreset and
// ffmpegOutput record the choice, and the later methods branch on them instead of reading the
// configuration again.
void SimpleOutput::LoadRecordingPreset()
{
	config_t *config = mainWindow->Config();
	recordEncoderChoice = Str(config, "SimpleOutput", "RecEncoder");
	recordQuality = Str(config, "SimpleOutput", "RecQuality");
	ffmpegOutput = false;

	// Sharing means both members refer to the same encoders, so any settings change for the stream
	// also hits the recording. UpdateRecording takes care of that.
	if (recordQuality == "Stream") {
		recordVideoEncoder = streamVideoEncoder;
		recordAudioEncoder = streamAudioEncoder;
		usingRecordingPreset = false;
		return;
	}
	if (recordQuality == "Lossless") {
		LoadRecordingPreset_Lossless();
		usingRecordingPreset = true;
		ffmpegOutput = true;
		return;
	}

	lowCpuX264 = false;
	const char *type = SimpleVideoEncoderType(recordEncoderChoice.c_str(), true);
	if (recordEncoderChoice == "x264_lowcpu")
		lowCpuX264 = true;
	if (type) {
		recordVideoEncoder = ZIZEncoderTake(
			ziz_video_encoder_create(type, "simple_h264_recording", nullptr, nullptr));
		if (!recordVideoEncoder)
			throw "Failed to create h264 recording encoder (simple output)";
	}
	usingRecordingPreset = true;

	// The recording has its own audio encoder, picked for a fixed 192 whatever the stream's audio
	// bitrate is.
	if (!CreateAACEncoder(recordAudioEncoder, recordAudioId, 192, "simple_aac_recording", 0))
		throw "Failed to create aac recording encoder (simple output)";
}

// Sends the configured settings to the two stream encoders. The order matters: user values first,
// then the service's changes on top, then, if the user opted out of enforcement, the user's
// bitrates again. Returns true only if both encoders accepted.
bool SimpleOutput::Update()
{
	config_t *config = mainWindow->Config();
	const int videoBitrate = (int)config_get_uint(config, "SimpleOutput", "VBitrate");
	const int audioBitrate = GetAudioBitrate();
	const bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
	const bool enforceBitrate = config_get_bool(config, "SimpleOutput", "EnforceBitrate");
	const char *encoder = Str(config, "SimpleOutput", "StreamEncoder");

	ZIZData h264Settings = NewData();
	ZIZData aacSettings = NewData();

	ziz_data_set_string(h264Settings, "rate_control", "CBR");
	ziz_data_set_int(h264Settings, "bitrate", videoBitrate);

	// Preset and custom x264 options count only in the advanced part of the simple mode; otherwise
	// neither key is sent.
	if (advanced) {
		ziz_data_set_string(h264Settings, "preset", Str(config, "SimpleOutput", SimplePresetKey(encoder)));
		ziz_data_set_string(h264Settings, "x264opts", Str(config, "SimpleOutput", "x264Settings"));
	}

	if (strcmp(encoder, "amd") == 0) {
		ziz_data_set_int(h264Settings, "Usage", 0);
		ziz_data_set_int(h264Settings, "Profile", 100);
		ziz_data_set_int(h264Settings, "RateControlMethod", 3);
		ziz_data_set_int(h264Settings, "Bitrate.Target", videoBitrate);
		ziz_data_set_int(h264Settings, "FillerData", 1);
		ziz_data_set_int(h264Settings, "VBVBuffer", 1);
		ziz_data_set_int(h264Settings, "VBVBuffer.Size", videoBitrate);
		ziz_data_set_double(h264Settings, "KeyframeInterval", 2.0);
		ziz_data_set_int(h264Settings, "BFrame.Pattern", 0);
	}

	ziz_data_set_string(aacSettings, "rate_control", "CBR");
	ziz_data_set_int(aacSettings, "bitrate", audioBitrate);

	ziz_service_apply_encoder_settings(mainWindow->GetService(), h264Settings, aacSettings);

	// The service may have changed the bitrates just above. If the user set 6000 and the service
	// put in 4000, this brings back 6000; everything else the service set stays.
	if (advanced && !enforceBitrate) {
		ziz_data_set_int(h264Settings, "bitrate", videoBitrate);
		ziz_data_set_int(aacSettings, "bitrate", audioBitrate);
	}

	PreferNV12(streamVideoEncoder);
	/* Both are asked, whatever the first answers. */
	const bool video = ziz_encoder_update(streamVideoEncoder, h264Settings);
	const bool audio = ziz_encoder_update(streamAudioEncoder, aacSettings);
	return video && audio;
}

// Derives a constant-quality value from the chosen quality and the output size, then writes it in
// the terms of the chosen encoder. It applies only to separate recording encoders; UpdateRecording
// does not call it for shared or lossless ones.
void SimpleOutput::UpdateRecordingSettings()
{
	config_t *config = mainWindow->Config();
	const bool ultraHQ = recordQuality == "HQ";
	// A lower value means better quality and larger files. The low-CPU variant gets 2 less to make
	// up for its "ultrafast" preset, which compresses worse.
	int crf = ultraHQ ? 16 : 23;
	if (lowCpuX264)
		crf -= 2;

	const double cx = (double)config_get_uint(config, "Video", "OutputCX");
	const double cy = (double)config_get_uint(config, "Video", "OutputCY");
	// Small pictures get up to 10 points lower. For 1280x720 the diagonal is about 1469, so (1 -
	// 0.734) * 10 = 2.66 is cut to 2 and 23 becomes 21. For 1920x1080 it is about 2203, capped at
	// 2000, and nothing is taken off; without the cap the value would start to rise.
	const double diagonal = std::min(std::sqrt(cx * cx + cy * cy), 2000.0);
	crf -= (int)((1.0 - diagonal / 2000.0) * 10.0);

	ZIZData settings = NewData();
	const std::string &choice = recordEncoderChoice;

	// Compares only the first four characters, so "x264" and "x264_lowcpu" both land here.
	if (choice.compare(0, 4, "x264") == 0) {
		ziz_data_set_int(settings, "crf", crf);
		ziz_data_set_bool(settings, "use_bufsize", true);
		ziz_data_set_string(settings, "rate_control", "CRF");
		ziz_data_set_string(settings, "profile", "high");
		ziz_data_set_string(settings, "preset", lowCpuX264 ? "ultrafast" : "veryfast");
	} else if (choice == "qsv") {
		// Whether ICQ is offered depends on the encoder at hand, so its property list is searched.
		// Without it the same value goes into CQP for all three frame types.
		bool icq = false;
		ziz_properties_t *props = ziz_encoder_properties(recordVideoEncoder);
		ziz_property_t *rc = ziz_properties_get(props, "rate_control");
		for (size_t i = 0; rc && i < ziz_property_list_item_count(rc); i++) {
			const char *val = ziz_property_list_item_string(rc, i);
			if (val && strcmp(val, "ICQ") == 0)
				icq = true;
		}
		// The property object was made for this query and is freed here; the strings read from it
		// in the loop must not be used afterwards.
		ziz_properties_destroy(props);

		ziz_data_set_string(settings, "profile", "high");
		if (icq) {
			ziz_data_set_string(settings, "rate_control", "ICQ");
			ziz_data_set_int(settings, "icq_quality", crf);
		} else {
			ziz_data_set_string(settings, "rate_control", "CQP");
			ziz_data_set_int(settings, "qpi", crf);
			ziz_data_set_int(settings, "qpp", crf);
			ziz_data_set_int(settings, "qpb", crf);
		}
	} else if (choice == "amd") {
		ziz_data_set_int(settings, "Usage", 0);
		ziz_data_set_int(settings, "Profile", 100);
		ziz_data_set_int(settings, "RateControlMethod", 0);
		ziz_data_set_int(settings, "QP.IFrame", crf);
		ziz_data_set_int(settings, "QP.PFrame", crf);
		ziz_data_set_int(settings, "QP.BFrame", crf);
		ziz_data_set_int(settings, "VBVBuffer", 1);
		ziz_data_set_int(settings, "VBVBuffer.Size", 100000);
		ziz_data_set_double(settings, "KeyframeInterval", 2.0);
		ziz_data_set_int(settings, "BFrame.Pattern", 0);
	} else if (choice == "nvenc") {
		ziz_data_set_string(settings, "rate_control", "CQP");
		ziz_data_set_string(settings, "profile", "high");
		ziz_data_set_string(settings, "preset", "hq");
		ziz_data_set_int(settings, "cqp", crf);
	} else {
		// For an unknown choice LoadRecordingPreset made no video encoder, so there is nothing to
		// update.
		return;
	}

	ziz_encoder_update(recordVideoEncoder, settings);
}

// Connects the encoders to the current video and audio. Callers do this only while Active() is
// false, because a running encoder must not have its source replaced.
void SimpleOutput::SetupOutputs()
{
	Update();
	ziz_encoder_set_video(streamVideoEncoder, ziz_get_video());
	ziz_encoder_set_audio(streamAudioEncoder, ziz_get_audio());

	// Shared encoders were bound above already. The lossless output takes raw media directly,
	// while separate recording encoders need their own binding.
	if (usingRecordingPreset) {
		if (ffmpegOutput) {
			ziz_output_set_media(fileOutput, ziz_get_video(), ziz_get_audio());
		} else {
			ziz_encoder_set_video(recordVideoEncoder, ziz_get_video());
			ziz_encoder_set_audio(recordAudioEncoder, ziz_get_audio());
		}
	}
}

// If something is already active, the encoders keep their settings and bindings, and only the
// stream output itself is set up.
bool SimpleOutput::StartStreaming(ziz_service_t *service)
{
	if (!Active())
		SetupOutputs();

	StreamParams params;
	params.outputName = "simple_stream";
	params.videoEncoder = streamVideoEncoder;
	// Passed as a pointer because StartStreamOutput may put another encoder into this member when
	// the output does not take AAC.
	params.streamAudioEncoder = &streamAudioEncoder;
	params.ownAACEncoder = streamAudioEncoder;
	params.mixerIndex = 0;
	params.audioBitrate = GetAudioBitrate();
	params.advanced = false;
	return StartStreamOutput(service, params);
}

// Common preparation for recording and replay buffer, which use the same encoders. Settings go
// first, then the bindings, then the encoders are attached to the outputs.
void SimpleOutput::UpdateRecording()
{
	// With one of the two already running, its encoders are in use and set up, so the second joins
	// them as they are.
	if (replayBufferActive || recordingActive)
		return;

	// With shared encoders the stream settings are sent only while no stream runs; otherwise
	// starting a recording would alter the live stream's encoder.
	if (usingRecordingPreset) {
		if (!ffmpegOutput)
			UpdateRecordingSettings();
	} else if (!ziz_output_active(streamOutput)) {
		Update();
	}

	if (!Active())
		SetupOutputs();

	if (!ffmpegOutput) {
		ziz_output_set_video_encoder(fileOutput, recordVideoEncoder);
		ziz_output_set_audio_encoder(fileOutput, recordAudioEncoder, 0);
	}
	if (replayBuffer) {
		ziz_output_set_video_encoder(replayBuffer, recordVideoEncoder);
		ziz_output_set_audio_encoder(replayBuffer, recordAudioEncoder, 0);
	}
}

// Writes the target and limits into the replay buffer or the file output, depending on the flag.
// Returns false when CheckRecordingFolder rejects the folder, and the start is then given up
// before the output is changed.
bool SimpleOutput::ConfigureRecording(bool updateReplayBuffer)
{
	config_t *config = mainWindow->Config();
	const char *path = Str(config, "SimpleOutput", "FilePath");
	const char *format = Str(config, "SimpleOutput", "RecFormat");
	const char *mux = Str(config, "SimpleOutput", "MuxerCustom");
	const bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
	const char *filenameFormat = Str(config, "Output", "FilenameFormatting");
	const bool overwrite = config_get_bool(config, "Output", "OverwriteIfExists");
	const char *rbPrefix = Str(config, "SimpleOutput", "RecRBPrefix");
	const char *rbSuffix = Str(config, "SimpleOutput", "RecRBSuffix");
	const int rbTime = (int)config_get_int(config, "SimpleOutput", "RecRBTime");
	const int rbSize = (int)config_get_int(config, "SimpleOutput", "RecRBSize");

	if (!CheckRecordingFolder(path))
		return false;

	std::string file = GetRecordingPath(path, ffmpegOutput ? "avi" : format, noSpace, overwrite, filenameFormat);

	ZIZData settings;
	if (updateReplayBuffer) {
		std::string pattern = GetReplayBufferFormat(rbPrefix, filenameFormat, rbSuffix);
		// The size limit is passed on only with a recording preset; with the stream's encoders it
		// is 0 and the time limit alone is set. Advanced mode decides the same question through
		// usesBitrate.
		settings = ReplayBufferSettings(path, pattern.c_str(), format, noSpace, rbTime,
						usingRecordingPreset ? rbSize : 0);
	} else {
		settings = NewData();
		// The two output types name their target differently: the FFmpeg output reads "url", the
		// muxer reads "path".
		ziz_data_set_string(settings, ffmpegOutput ? "url" : "path", file.c_str());
	}
	ziz_data_set_string(settings, "muxer_settings", mux);

	ziz_output_update(updateReplayBuffer ? replayBuffer : fileOutput, settings);
	return true;
}

// UpdateRecording must come first, since it attaches the encoders that the file output needs in
// order to start.
bool SimpleOutput::StartRecording()
{
	UpdateRecording();
	if (!ConfigureRecording(false))
		return false;
	return StartOrReport(fileOutput, "Output.StartRecordingFailed", true);
}

bool SimpleOutput::StartReplayBuffer()
{
	/* The lossless recording has no replay buffer: nothing to start. */
	if (!replayBuffer) {
		ShowStartFailure("Output.StartReplayFailed", nullptr, false);
		return false;
	}

	UpdateRecording();
	if (!ConfigureRecording(true))
		return false;
	return StartOrReport(replayBuffer, "Output.StartReplayFailed", false);
}

void SimpleOutput::StopStreaming(bool force)
{
	StopOutput(streamOutput, force);
}

void SimpleOutput::StopRecording(bool force)
{
	StopOutput(fileOutput, force);
}

void SimpleOutput::StopReplayBuffer(bool force)
{
	StopOutput(replayBuffer, force);
}

/* ==== Advanced mode ===================================================== */

static bool RateControlUsesBitrate(ziz_data_t *settings)
{
	// Compares without regard to case, so "cbr" counts as well as "CBR", while "CRF" or a missing
	// value gives false. The constructor uses it to decide whether the replay buffer gets a size
	// limit.
	const char *rc = ziz_data_get_string(settings, "rate_control");
	if (!rc)
		rc = "";
	return astrcmpi(rc, "CBR") == 0 || astrcmpi(rc, "VBR") == 0 || astrcmpi(rc, "ABR") == 0;
}

// Reads the recording arrangement once into flags that the other methods rely on, so a changed
// recording type or encoder takes effect only in a new handler. Any encoder or output that can't
// be made throws.
AdvancedOutput::AdvancedOutput(ZIZBasic *main) : BasicOutputHandler(main)
{
	config_t *config = main->Config();
	const char *recType = Str(config, "AdvOut", "RecType");
	const char *streamEncoder = Str(config, "AdvOut", "Encoder");
	const char *recordEncoder = Str(config, "AdvOut", "RecEncoder");

	ffmpegOutput = astrcmpi(recType, "FFmpeg") == 0;
	// FFmpeg output can go to a file or to a URL. Only the file case needs a folder check and a
	// composed name later on.
	ffmpegRecording = ffmpegOutput && config_get_bool(config, "AdvOut", "FFOutputToFile");
	// The encoder name "none" means that the recording shares the stream's encoder;
	// recordVideoEncoder then stays empty.
	useStreamEncoder = astrcmpi(recordEncoder, "none") == 0;

	ZIZData streamEncSettings = GetDataFromJsonFile(main, "streamEncoder.json");
	ZIZData recordEncSettings = GetDataFromJsonFile(main, "recordEncoder.json");
	// Looks at the settings of whichever encoder will feed the recording.
	usesBitrate = RateControlUsesBitrate(useStreamEncoder ? streamEncSettings : recordEncSettings);

	if (ffmpegOutput) {
		fileOutput = ZIZOutputTake(ziz_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording FFmpeg output (advanced output)";
	} else {
		if (config_get_bool(config, "AdvOut", "RecRB"))
			CreateReplayBuffer("Failed to create replay buffer output (advanced output)");

		fileOutput = ZIZOutputTake(ziz_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording output (advanced output)";

		if (!useStreamEncoder) {
			recordVideoEncoder = ZIZEncoderTake(
				ziz_video_encoder_create(recordEncoder, "recording_h264", recordEncSettings, nullptr));
			if (!recordVideoEncoder)
				throw "Failed to create recording h264 encoder (advanced output)";
		}
	}

	streamVideoEncoder =
		ZIZEncoderTake(ziz_video_encoder_create(streamEncoder, "streaming_h264", streamEncSettings, nullptr));
	if (!streamVideoEncoder)
		throw "Failed to create streaming h264 encoder (advanced output)";

	// One AAC encoder per track, each on the mixer with the same zero-based index. The buffer
	// holds exactly seven letters, one digit and the terminator, as in "adv_aac5", so a two-digit
	// index would be cut off.
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		char name[9];
		snprintf(name, sizeof(name), "adv_aac%d", (int)i);
		if (!CreateAACEncoder(aacTracks[i], aacTrackIds[i], GetAudioBitrate(i), name, i))
			throw "Failed to create audio encoder (advanced output)";
	}

	ConnectRecordingSignals();
}

// The index is zero-based and is not checked: it must stay below the six names listed, and a
// larger MAX_OUTPUT_AUDIO_ENCODERS would need more names here.
int AdvancedOutput::GetAudioBitrate(size_t i) const
{
	static const char *names[] = {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate",
				      "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"};
	int bitrate = (int)config_get_uint(mainWindow->Config(), "AdvOut", names[i]);
	return FindClosestAvailableAACBitrate(bitrate);
}

int AdvancedOutput::TrackIndex() const
{
	/* Only tracks 1 to 6 exist; anything else streams track 1. */
	int index = (int)config_get_int(mainWindow->Config(), "AdvOut", "TrackIndex");
	return index >= 1 && index <= MAX_OUTPUT_AUDIO_ENCODERS ? index : 1;
}

// Stacks three layers, later ones winning: the encoder's defaults, the profile's saved settings,
// then the service's demands if the user lets them apply. A key missing from the file thus falls
// back to its default.
bool AdvancedOutput::UpdateStreamSettings()
{
	const bool applyServiceSettings = config_get_bool(mainWindow->Config(), "AdvOut", "ApplyServiceSettings");

	ZIZData settings = ZIZDataTake(ziz_encoder_defaults(ziz_encoder_get_id(streamVideoEncoder)));
	if (!settings)
		settings = NewData();
	ZIZData file = GetDataFromJsonFile(mainWindow, "streamEncoder.json");
	ziz_data_apply(settings, file);

	if (applyServiceSettings)
		ziz_service_apply_encoder_settings(mainWindow->GetService(), settings, nullptr);

	PreferNV12(streamVideoEncoder);
	return ziz_encoder_update(streamVideoEncoder, settings);
}

bool AdvancedOutput::UpdateRecordingEncoder()
{
	ZIZData settings = GetDataFromJsonFile(mainWindow, "recordEncoder.json");
	return ziz_encoder_update(recordVideoEncoder, settings);
}

// Updates all tracks even after one refuses, and reports the refusal at the end.
bool AdvancedOutput::UpdateAudioSettings()
{
	bool taken = true;
	config_t *config = mainWindow->Config();
	const bool applyServiceSettings = config_get_bool(config, "AdvOut", "ApplyServiceSettings");
	const int streamTrack = TrackIndex();

	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		ZIZData settings = NewData();
		ziz_data_set_int(settings, "bitrate", GetAudioBitrate(i));

		char key[16];
		// Keys and shown names count from 1 while the arrays count from 0: i = 2 reads
		// "Track3Name" and falls back to "Track3".
		snprintf(key, sizeof(key), "Track%dName", (int)i + 1);
		std::string name = Str(config, "AdvOut", key);
		if (name.empty())
			name = "Track" + std::to_string(i + 1);
		ziz_encoder_set_name(aacTracks[i], name.c_str());

		// The service's limits concern only the track being streamed; the others may feed
		// recordings and keep the user's bitrate.
		if (applyServiceSettings && (int)i + 1 == streamTrack)
			ziz_service_apply_encoder_settings(mainWindow->GetService(), nullptr, settings);

		if (!ziz_encoder_update(aacTracks[i], settings))
			taken = false;
	}
	return taken;
}

bool AdvancedOutput::Update()
{
	bool taken = UpdateStreamSettings();
	// A separate recording encoder exists only when the stream's is not shared and FFmpeg does not
	// do the encoding, so both conditions guard the call.
	if (!useStreamEncoder && !ffmpegOutput && !UpdateRecordingEncoder())
		taken = false;
	if (!UpdateAudioSettings())
		taken = false;
	return taken;
}

void AdvancedOutput::SetupStreaming()
{
	SetScaledSize(streamVideoEncoder, mainWindow->Config(), "Rescale", "RescaleRes");
	ziz_encoder_set_video(streamVideoEncoder, ziz_get_video());
}

// Attaches encoders to the file output and, if there is one, equally to the replay buffer, so both
// store the same picture and tracks. Runs only for the muxer case; SetupFFmpeg is its counterpart.
void AdvancedOutput::SetupRecording()
{
	config_t *config = mainWindow->Config();
	const int tracks = (int)config_get_int(config, "AdvOut", "RecTracks");

	ziz_encoder_t *video = streamVideoEncoder;
	if (!useStreamEncoder) {
		video = recordVideoEncoder;
		SetScaledSize(recordVideoEncoder, config, "RecRescale", "RecRescaleRes");
		ziz_encoder_set_video(recordVideoEncoder, ziz_get_video());
	}

	ziz_output_set_video_encoder(fileOutput, video);
	if (replayBuffer)
		ziz_output_set_video_encoder(replayBuffer, video);

	// RecTracks is a bit mask, and the chosen tracks are packed into consecutive output slots. A
	// value of 5 has bits 0 and 2 set, so track 1 goes to slot 0 and track 3 to slot 1, without a
	// gap.
	size_t idx = 0;
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		if ((tracks & (1 << i)) == 0)
			continue;
		ziz_output_set_audio_encoder(fileOutput, aacTracks[i], idx);
		if (replayBuffer)
			ziz_output_set_audio_encoder(replayBuffer, aacTracks[i], idx);
		idx++;
	}

	ZIZData settings = NewData();
	// This is only the folder. StartRecording runs after this setup and replaces it with the full
	// file path.
	ziz_data_set_string(settings, "path", Str(config, "AdvOut", "RecFilePath"));
	ziz_data_set_string(settings, "muxer_settings", Str(config, "AdvOut", "RecMuxerCustom"));
	ziz_output_update(fileOutput, settings);
	if (replayBuffer)
		ziz_output_update(replayBuffer, settings);
}

void AdvancedOutput::SetupFFmpeg()
{
	config_t *config = mainWindow->Config();
	ZIZData settings = NewData();

	// For a recording to a file, StartRecording later sends the composed path under the same key;
	// this value stands when the target is a URL.
	ziz_data_set_string(settings, "url", Str(config, "AdvOut", "FFURL"));
	ziz_data_set_string(settings, "format_name", Str(config, "AdvOut", "FFFormat"));
	ziz_data_set_string(settings, "format_mime_type", Str(config, "AdvOut", "FFFormatMimeType"));
	ziz_data_set_string(settings, "muxer_settings", Str(config, "AdvOut", "FFMCustom"));
	ziz_data_set_int(settings, "gop_size", config_get_int(config, "AdvOut", "FFVGOPSize"));
	ziz_data_set_int(settings, "video_bitrate", config_get_int(config, "AdvOut", "FFVBitrate"));
	ziz_data_set_string(settings, "video_encoder", Str(config, "AdvOut", "FFVEncoder"));
	ziz_data_set_int(settings, "video_encoder_id", config_get_int(config, "AdvOut", "FFVEncoderId"));
	ziz_data_set_string(settings, "video_settings", Str(config, "AdvOut", "FFVCustom"));
	ziz_data_set_int(settings, "audio_bitrate", config_get_int(config, "AdvOut", "FFABitrate"));
	ziz_data_set_string(settings, "audio_encoder", Str(config, "AdvOut", "FFAEncoder"));
	ziz_data_set_int(settings, "audio_encoder_id", config_get_int(config, "AdvOut", "FFAEncoderId"));
	ziz_data_set_string(settings, "audio_settings", Str(config, "AdvOut", "FFACustom"));

	const char *res = Str(config, "AdvOut", "FFRescaleRes");
	int cx = 0, cy = 0;
	// Scaling needs the option switched on, both numbers readable and neither zero. With "0x720"
	// no scale keys are set at all.
	if (config_get_bool(config, "AdvOut", "FFRescale") && *res && sscanf(res, "%dx%d", &cx, &cy) == 2 && cx &&
	    cy) {
		ziz_data_set_int(settings, "scale_width", cx);
		ziz_data_set_int(settings, "scale_height", cy);
	}

	ziz_output_set_mixers(fileOutput, (size_t)config_get_int(config, "AdvOut", "FFAudioMixes"));
	ziz_output_set_media(fileOutput, ziz_get_video(), ziz_get_audio());
	ziz_output_update(fileOutput, settings);
}

void AdvancedOutput::SetupOutputs()
{
	ziz_encoder_set_video(streamVideoEncoder, ziz_get_video());
	// The recording encoder is missing when the stream's is shared or FFmpeg does the encoding.
	if (recordVideoEncoder)
		ziz_encoder_set_video(recordVideoEncoder, ziz_get_video());
	for (ZIZEncoder &track : aacTracks)
		ziz_encoder_set_audio(track, ziz_get_audio());

	SetupStreaming();
	if (ffmpegOutput)
		SetupFFmpeg();
	else
		SetupRecording();
}

bool AdvancedOutput::StartStreaming(ziz_service_t *service)
{
	// If the recording shares the stream's encoder and is already running, the encoder's settings
	// are left alone so that starting a stream does not disturb the file.
	if (!useStreamEncoder || (!ffmpegOutput && !ziz_output_active(fileOutput)))
		UpdateStreamSettings();
	UpdateAudioSettings();

	if (!Active())
		SetupOutputs();

	const int track = TrackIndex();
	StreamParams params;
	params.outputName = "adv_stream";
	params.videoEncoder = streamVideoEncoder;
	params.streamAudioEncoder = &streamAudioEncoder;
	// TrackIndex counts from 1 and is kept within range there, so the subtraction can't go below
	// 0. Track 3 uses aacTracks[2], mixer 2 and "Track3Bitrate".
	params.ownAACEncoder = aacTracks[track - 1];
	params.mixerIndex = (size_t)(track - 1);
	params.audioBitrate = GetAudioBitrate((size_t)(track - 1));
	params.advanced = true;
	return StartStreamOutput(service, params);
}

// Refreshes the settings of the encoder that will feed the recording, then binds everything if
// nothing is active. A shared encoder is skipped while the stream runs, the reverse of the check
// in StartStreaming.
void AdvancedOutput::UpdateBeforeRecording()
{
	if (useStreamEncoder) {
		if (!ziz_output_active(streamOutput))
			UpdateStreamSettings();
	} else if (!ffmpegOutput) {
		UpdateRecordingEncoder();
	}
	UpdateAudioSettings();

	if (!Active())
		SetupOutputs();
}

/* The folder, extension and naming of a file recording, and the file's
 * path (its folders made); false after the bad-path message. */
bool AdvancedOutput::RecordingTarget(std::string &folder, std::string &ext, bool &noSpace, std::string &path)
{
	config_t *config = mainWindow->Config();
	folder = Str(config, "AdvOut", ffmpegRecording ? "FFFilePath" : "RecFilePath");
	ext = Str(config, "AdvOut", ffmpegRecording ? "FFExtension" : "RecFormat");
	noSpace = config_get_bool(config, "AdvOut", ffmpegRecording ? "FFFileNameWithoutSpace"
								    : "RecFileNameWithoutSpace");
	if (!CheckRecordingFolder(folder.c_str()))
		return false;
	path = GetRecordingPath(folder.c_str(), ext.c_str(), noSpace,
				config_get_bool(config, "Output", "OverwriteIfExists"),
				Str(config, "Output", "FilenameFormatting"));
	return true;
}

bool AdvancedOutput::StartRecording()
{
	UpdateBeforeRecording();

	// FFmpeg output to a URL has no folder or file name to work out, so it starts with what
	// SetupFFmpeg configured.
	if (!ffmpegOutput || ffmpegRecording) {
		std::string folder, ext, path;
		bool noSpace = false;
		if (!RecordingTarget(folder, ext, noSpace, path))
			return false;

		// Must follow UpdateBeforeRecording, because SetupOutputs writes the same key with the
		// plain folder or the configured URL.
		ZIZData settings = NewData();
		ziz_data_set_string(settings, ffmpegRecording ? "url" : "path", path.c_str());
		ziz_output_update(fileOutput, settings);
	}

	return StartOrReport(fileOutput, "Output.StartRecordingFailed", true);
}

bool AdvancedOutput::StartReplayBuffer()
{
	// There is a buffer only when the option was on at construction and the recording does not go
	// through FFmpeg.
	if (!replayBuffer) {
		ShowStartFailure("Output.StartReplayFailed", nullptr, false);
		return false;
	}

	UpdateBeforeRecording();

	if (!ffmpegOutput || ffmpegRecording) {
		config_t *config = mainWindow->Config();
		/* The path is composed for its side effects only (folders made);
		 * the buffer names its files itself. */
		std::string folder, ext, unusedPath;
		bool noSpace = false;
		if (!RecordingTarget(folder, ext, noSpace, unusedPath))
			return false;

		// Prefix and suffix come from the simple mode's section, so both modes share one pair of
		// values.
		std::string pattern = GetReplayBufferFormat(Str(config, "SimpleOutput", "RecRBPrefix"),
							    Str(config, "Output", "FilenameFormatting"),
							    Str(config, "SimpleOutput", "RecRBSuffix"));
		ZIZData settings = ReplayBufferSettings(
			folder.c_str(), pattern.c_str(), ext.c_str(), noSpace, config_get_int(config, "AdvOut", "RecRBTime"),
			usesBitrate ? 0 : config_get_int(config, "AdvOut", "RecRBSize"));
		ziz_output_update(replayBuffer, settings);
	}

	return StartOrReport(replayBuffer, "Output.StartRecordingFailed", false);
}

void AdvancedOutput::StopStreaming(bool force)
{
	StopOutput(streamOutput, force);
}

void AdvancedOutput::StopRecording(bool force)
{
	StopOutput(fileOutput, force);
}

void AdvancedOutput::StopReplayBuffer(bool force)
{
	StopOutput(replayBuffer, force);
}

// The caller owns the returned handler. A failure in the constructor passes through as a thrown
// const char pointer, so null is never returned.
BasicOutputHandler *CreateSimpleOutputHandler(ZIZBasic *main)
{
	return new SimpleOutput(main);
}

BasicOutputHandler *CreateAdvancedOutputHandler(ZIZBasic *main)
{
	return new AdvancedOutput(main);
}
