#pragma once

/* An output handler whose outputs are scripted: starts succeed or fail as
 * told, stops are counted, and the engine's notifications are raised on
 * demand the way a real handler relays them (flags first, then a queued
 * call of the window's slot by name). */

#include "window-basic-main-outputs.hpp"
#include "window-basic-main.hpp"

#include <QMetaObject>
#include <QString>

#include <string>

class ScriptedHandler : public BasicOutputHandler {
public:
	bool streamStartResult = true;
	std::string streamStartError;
	bool recordStartResult = true;
	bool replayStartResult = true;
	/* Stops report back as the engine does: later, on the window's queue. */
	bool reportStops = false;

	int streamStarts = 0, streamStops = 0, recordStarts = 0, recordStops = 0;
	int replayStarts = 0, replayStops = 0, updates = 0;
	bool lastStreamStopForced = false;
	ziz_service_t *lastService = nullptr;

	static ScriptedHandler *current;
	/* New handlers come with a replay buffer (a real engine output). */
	static bool withReplayBuffer;

	explicit ScriptedHandler(ZIZBasic *main) : BasicOutputHandler(main)
	{
		current = this;
		if (withReplayBuffer)
			replayBuffer = ZIZOutputTake(ziz_output_create("replay_buffer", "test_replay", nullptr, nullptr));
	}
	~ScriptedHandler() override
	{
		if (current == this)
			current = nullptr;
	}

	/* Makes ResetOutputs build scripted handlers from now on. */
	static void Install()
	{
		ZIZBasic::OutputHandlerFactory() = [](ZIZBasic *main, bool) { return new ScriptedHandler(main); };
	}

	bool StartStreaming(ziz_service_t *service) override
	{
		streamStarts++;
		lastService = service;
		if (streamStartResult)
			return true;
		lastError = streamStartError;
		return false;
	}
	bool StartRecording() override
	{
		recordStarts++;
		return recordStartResult;
	}
	bool StartReplayBuffer() override
	{
		replayStarts++;
		return replayStartResult;
	}
	void StopStreaming(bool force) override
	{
		streamStops++;
		lastStreamStopForced = force;
		if (reportStops)
			StreamStopped(0);
	}
	void StopRecording(bool) override
	{
		recordStops++;
		if (reportStops)
			RecordStopped(0);
	}
	void StopReplayBuffer(bool) override { replayStops++; }
	bool StreamingActive() const override { return streamingActive || delayActive; }
	bool RecordingActive() const override { return recordingActive; }
	bool ReplayBufferActive() const override { return replayBufferActive; }
	bool Update() override
	{
		updates++;
		return true;
	}

	/* ---- what the engine would report ---- */
	void StreamStarted()
	{
		streamingActive = true;
		QMetaObject::invokeMethod(mainWindow, "StreamingStart", Qt::QueuedConnection);
	}
	void StreamStopping() { QMetaObject::invokeMethod(mainWindow, "StreamStopping", Qt::QueuedConnection); }
	void StreamDelayStarting(int sec)
	{
		delayActive = true;
		QMetaObject::invokeMethod(mainWindow, "StreamDelayStarting", Qt::QueuedConnection, Q_ARG(int, sec));
	}
	void StreamStopped(int code, const QString &error = QString())
	{
		streamingActive = false;
		delayActive = false;
		QMetaObject::invokeMethod(mainWindow, "StreamingStop", Qt::QueuedConnection, Q_ARG(int, code),
					  Q_ARG(QString, error));
	}
	void RecordStarted()
	{
		recordingActive = true;
		QMetaObject::invokeMethod(mainWindow, "RecordingStart", Qt::QueuedConnection);
	}
	void RecordStopped(int code, const QString &error = QString())
	{
		recordingActive = false;
		QMetaObject::invokeMethod(mainWindow, "RecordingStop", Qt::QueuedConnection, Q_ARG(int, code),
					  Q_ARG(QString, error));
	}
	void ReplayStarted()
	{
		replayBufferActive = true;
		QMetaObject::invokeMethod(mainWindow, "ReplayBufferStart", Qt::QueuedConnection);
	}
	void ReplayStopped(int code)
	{
		replayBufferActive = false;
		QMetaObject::invokeMethod(mainWindow, "ReplayBufferStop", Qt::QueuedConnection, Q_ARG(int, code));
	}
};

inline ScriptedHandler *ScriptedHandler::current = nullptr;
inline bool ScriptedHandler::withReplayBuffer = false;
