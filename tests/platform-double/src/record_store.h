// The one record of everything the double received: HTTP requests, WebSocket
// sockets and frames. Written from the HTTP threads and the Qt thread, read by
// the control listener; one mutex guards it, and waiters sleep on its condition.
#pragma once

#include "common.h"

#include <condition_variable>
#include <mutex>
#include <vector>

class RecordStore {
public:
	struct HttpFilter {
		QString path;     // decoded path, exact; empty matches any
		QString method;   // empty matches any
		QString listener; // empty matches any
		qint64 since = 0; // records with a larger sequence number
	};
	struct FrameFilter {
		QString channel;       // a message of the frame has this channel; empty matches any
		QString dir = "in";    // "in", "out" or "any"
		qint64 socket = 0;     // 0 matches any
		qint64 since = 0;
	};

	qint64 addHttp(const HttpRequest &req);
	qint64 openSocket(const QJsonObject &info); // returns the socket id
	void closeSocket(qint64 id, const QJsonObject &how);
	void addFrame(qint64 socket, bool incoming, bool binary, const QByteArray &bytes, int fragments);

	QJsonArray http(const HttpFilter &f) const;
	QJsonArray frames(const FrameFilter &f) const;
	QJsonArray sockets() const;

	// Blocks until count records match or timeoutMs passes; returns the matches
	// and whether the count was reached.
	bool waitHttp(const HttpFilter &f, int count, int timeoutMs, QJsonArray *out);
	bool waitFrames(const FrameFilter &f, int count, int timeoutMs, QJsonArray *out);

	void clear();

private:
	struct Frame {
		qint64 seq, ms, socket;
		bool incoming, binary;
		QByteArray bytes;
		int fragments;
		QStringList channels;
		qint64 monoUs = 0; // CLOCK_MONOTONIC, comparable with other processes' clocks
	};
	QJsonArray httpLocked(const HttpFilter &f) const;
	QJsonArray framesLocked(const FrameFilter &f) const;
	int countFramesLocked(const FrameFilter &f) const;
	static QJsonObject frameJson(const Frame &fr);

	mutable std::mutex mutex_;
	std::condition_variable changed_;
	qint64 seq_ = 0;
	qint64 nextSocket_ = 1;
	std::vector<QJsonObject> http_;
	std::vector<Frame> frames_;
	std::vector<QJsonObject> sockets_;
};
