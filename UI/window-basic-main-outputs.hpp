#pragma once

/* The main window's one output handler: it owns the stream, recording and
 * replay-buffer outputs and relays their engine signals to the window's
 * slots by name.
 *
 * This is the smallest handler the window can run with: it builds no
 * encoders and no outputs, its four flags stay false and every start fails
 * with an empty last error. The full simple and advanced handlers replace
 * this file and its source.
 *
 * Threads: the flags are written by output callbacks on engine threads and
 * read on the GUI thread; everything else is GUI-thread work. */

#include <ziz.hpp>

#include <atomic>
#include <string>

class ZIZBasic;

struct BasicOutputHandler {
	ZIZOutput fileOutput;
	ZIZOutput streamOutput;
	ZIZOutput replayBuffer; /* null without a replay buffer */

	std::atomic<bool> streamingActive{false};
	std::atomic<bool> recordingActive{false};
	std::atomic<bool> delayActive{false};
	std::atomic<bool> replayBufferActive{false};

	ZIZBasic *mainWindow; /* not owned */
	std::string outputType;
	std::string lastError; /* of the last failed stream start; empty when none */

	inline bool Active() const
	{
		return streamingActive || recordingActive || delayActive || replayBufferActive;
	}

	explicit BasicOutputHandler(ZIZBasic *main) : mainWindow(main) {}
	virtual ~BasicOutputHandler() = default;

	virtual bool StartStreaming(ziz_service_t *service) = 0;
	virtual bool StartRecording() = 0;
	virtual bool StartReplayBuffer() { return false; }
	virtual void StopStreaming(bool force = false) = 0;
	virtual void StopRecording(bool force = false) = 0;
	virtual void StopReplayBuffer(bool force = false) { (void)force; }
	virtual bool StreamingActive() const = 0;
	virtual bool RecordingActive() const = 0;
	virtual bool ReplayBufferActive() const { return false; }
	virtual void Update() = 0;
};

/* New handlers; the caller owns them. */
BasicOutputHandler *CreateSimpleOutputHandler(ZIZBasic *main);
BasicOutputHandler *CreateAdvancedOutputHandler(ZIZBasic *main);
