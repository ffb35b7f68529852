#pragma once

/* The main window's one output handler: builds libziz encoders and outputs
 * from the profile ("basic.ini" sections "Output", "SimpleOutput",
 * "AdvOut" and the advanced mode's two encoder files), starts and stops
 * the stream, the recording and the replay buffer, and relays the outputs'
 * signals to the main window's slots by slot name.
 *
 * Threads: every operation runs on the GUI thread. The signal callbacks
 * run on whichever thread libziz raises the signal; they only write the
 * atomic flags and hand the rest to the GUI thread (a direct call when
 * raised there, queued otherwise). */

#include <ziz.hpp>

#include <atomic>
#include <string>

class ZIZBasic;

/* Whether a stream output has reported its start and not yet its stop.
 * Any thread. */
bool GetStreamingActiveStatus();

struct BasicOutputHandler {
	ZIZOutput fileOutput;
	/* Null until the first stream start; made again when the service asks
	 * for another output type. */
	ZIZOutput streamOutput;
	/* Null when the profile enables no replay buffer. */
	ZIZOutput replayBuffer;
	std::atomic<bool> streamingActive{false};
	std::atomic<bool> recordingActive{false};
	std::atomic<bool> delayActive{false};
	std::atomic<bool> replayBufferActive{false};
	ZIZBasic *mainWindow = nullptr;
	std::string outputType;
	/* Error text of the last failed stream start; never holds the key or
	 * the push URL (the output builds it from scheme, host, port and
	 * application only). */
	std::string lastError;

	ZIZSignal startRecording;
	ZIZSignal stopRecording;
	ZIZSignal recordStopping;
	ZIZSignal startReplayBuffer;
	ZIZSignal stopReplayBuffer;
	ZIZSignal replayBufferStopping;
	ZIZSignal startStreaming;
	ZIZSignal stopStreaming;
	ZIZSignal streamDelayStarting;
	ZIZSignal streamStopping;

	/* The main window's names for the same outputs and flags. */
	ZIZOutput &recordOutput = fileOutput;
	ZIZOutput &replayBufferOutput = replayBuffer;
	std::atomic<bool> &streamActive = streamingActive;
	std::atomic<bool> &recordActive = recordingActive;

	inline BasicOutputHandler(ZIZBasic *main_) : mainWindow(main_) {}
	BasicOutputHandler(const BasicOutputHandler &) = delete;
	BasicOutputHandler &operator=(const BasicOutputHandler &) = delete;

	virtual ~BasicOutputHandler();

	virtual bool StartStreaming(ziz_service_t *service) = 0;
	virtual bool StartRecording() = 0;
	virtual bool StartReplayBuffer() { return false; }
	virtual void StopStreaming(bool force = false) = 0;
	virtual void StopRecording(bool force = false) = 0;
	virtual void StopReplayBuffer(bool force = false) { (void)force; }
	virtual bool StreamingActive() const = 0;
	virtual bool RecordingActive() const = 0;
	virtual bool ReplayBufferActive() const { return false; }
	/* Re-applies the profile's encoder settings. False when a running
	 * encoder could not take them (the engine logged why); they apply at
	 * its next start. */
	virtual bool Update() = 0;

	inline bool Active() const
	{
		return streamingActive || recordingActive || delayActive || replayBufferActive;
	}

protected:
	/* What the stream-start procedure needs of a mode. */
	struct StreamParams {
		const char *outputName;
		ziz_encoder_t *videoEncoder;
		/* The mode's stream audio encoder: set to ownAACEncoder for an
		 * output that takes "aac", else to a new "alt_audio_enc". */
		ZIZEncoder *streamAudioEncoder;
		ziz_encoder_t *ownAACEncoder;
		size_t mixerIndex;
		int audioBitrate;
		bool advanced;
	};

	/* Connects the recording's (and the replay buffer's) signals. */
	void ConnectRecordingSignals();
	void ConnectReplayBufferSignals();
	/* Creates or reuses the stream output for the service and starts it. */
	bool StartStreamOutput(ziz_service_t *service, StreamParams &params);
	/* Shows the critical box of a failed recording or replay-buffer start. */
	void ShowStartFailure(const char *titleKey, ziz_output_t *output, bool useOutputError);
	/* Starts a recording or the replay buffer; false after the failure box. */
	bool StartOrReport(ziz_output_t *output, const char *titleKey, bool useOutputError);
	/* Makes the replay buffer with the profile's hotkeys and connects its
	 * signals; throws `failure` when it cannot be made. */
	void CreateReplayBuffer(const char *failure);
};

/* The simple mode: short encoder names, a constant-bitrate stream and a
 * recording that shares the stream's encoders, has its own at a constant
 * rate factor, or is a lossless AVI. */
struct SimpleOutput : BasicOutputHandler {
	ZIZEncoder streamAudioEncoder;
	ZIZEncoder streamVideoEncoder;
	ZIZEncoder recordAudioEncoder;
	ZIZEncoder recordVideoEncoder;

	std::string recordAudioId;
	std::string streamAudioId;
	std::string recordEncoderChoice;
	std::string recordQuality;
	bool usingRecordingPreset = false;
	bool ffmpegOutput = false;
	bool lowCpuX264 = false;

	explicit SimpleOutput(ZIZBasic *main);

	int GetAudioBitrate() const;
	void LoadRecordingPreset();
	void LoadRecordingPreset_Lossless();
	void UpdateRecordingSettings();
	void UpdateRecording();
	bool ConfigureRecording(bool replayBuffer);
	void SetupOutputs();

	bool Update() override;
	bool StartStreaming(ziz_service_t *service) override;
	bool StartRecording() override;
	bool StartReplayBuffer() override;
	void StopStreaming(bool force) override;
	void StopRecording(bool force) override;
	void StopReplayBuffer(bool force) override;
	bool StreamingActive() const override { return ziz_output_active(streamOutput); }
	bool RecordingActive() const override { return ziz_output_active(fileOutput); }
	bool ReplayBufferActive() const override { return ziz_output_active(replayBuffer); }
};

/* The advanced mode: six AAC tracks, the encoders' settings from the
 * profile's "streamEncoder.json" and "recordEncoder.json", a muxer or an
 * FFmpeg recording and an optional replay buffer. */
struct AdvancedOutput : BasicOutputHandler {
	ZIZEncoder aacTracks[MAX_OUTPUT_AUDIO_ENCODERS];
	ZIZEncoder streamVideoEncoder;
	ZIZEncoder recordVideoEncoder;
	ZIZEncoder streamAudioEncoder;
	bool ffmpegOutput = false;
	bool ffmpegRecording = false;
	bool useStreamEncoder = false;
	bool usesBitrate = false;
	std::string aacTrackIds[MAX_OUTPUT_AUDIO_ENCODERS];

	explicit AdvancedOutput(ZIZBasic *main);

	int GetAudioBitrate(size_t i) const;
	int TrackIndex() const;
	bool UpdateStreamSettings();
	bool UpdateAudioSettings();
	bool UpdateRecordingEncoder();
	void SetupOutputs();
	void SetupStreaming();
	void SetupRecording();
	void SetupFFmpeg();
	void UpdateBeforeRecording();
	bool RecordingTarget(std::string &folder, std::string &ext, bool &noSpace, std::string &path);

	bool Update() override;
	bool StartStreaming(ziz_service_t *service) override;
	bool StartRecording() override;
	bool StartReplayBuffer() override;
	void StopStreaming(bool force) override;
	void StopRecording(bool force) override;
	void StopReplayBuffer(bool force) override;
	bool StreamingActive() const override { return ziz_output_active(streamOutput); }
	bool RecordingActive() const override { return ziz_output_active(fileOutput); }
	bool ReplayBufferActive() const override { return ziz_output_active(replayBuffer); }
};

/* The encoder held by `res` is kept when `id` already names the encoder
 * the map assigns to this bitrate; otherwise a new one is made. False (and
 * the holder emptied) when no AAC encoder offers the bitrate. */
bool CreateAACEncoder(ZIZEncoder &res, std::string &id, int bitrate, const char *name, size_t idx);

/* New handlers for the main window; the caller owns them. Construction
 * throws a fixed English text (const char *) when an encoder or an output
 * cannot be made. */
BasicOutputHandler *CreateSimpleOutputHandler(ZIZBasic *main);
BasicOutputHandler *CreateAdvancedOutputHandler(ZIZBasic *main);
