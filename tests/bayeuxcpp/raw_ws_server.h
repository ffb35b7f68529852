// A WebSocket server on 127.0.0.1 that writes frames exactly as a test lays
// them out, empty fragments and control frames between fragments included,
// which the platform double's server library never writes. It answers just
// enough Bayeux (handshake, connect, subscribe) for a client to subscribe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bayeuxtest {

class RawWebSocketServer {
public:
	enum Opcode { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };
	struct Frame {
		int opcode;
		bool fin;
		std::string payload;
	};

	// Listens on a port the system chooses; one connection at a time.
	RawWebSocketServer();
	// Closes the connection and the listener and ends the server's thread.
	~RawWebSocketServer();
	RawWebSocketServer(const RawWebSocketServer &) = delete;
	RawWebSocketServer &operator=(const RawWebSocketServer &) = delete;

	bool ok() const { return listener_ >= 0; }
	const std::string &error() const { return error_; }
	int port() const { return port_; }
	std::string url() const; // ws://127.0.0.1:<port>/bayeux

	// Writes the frames to the open connection, one write each, unmasked;
	// false without a connection.
	bool send(const std::vector<Frame> &frames);
	// Waits until the server confirmed a subscription to the channel.
	bool waitSubscribed(const std::string &channel, int timeoutMs = 10000);

private:
	void run();
	void serve(int fd);
	bool handshake(int fd);
	bool readFrame(int fd, int &opcode, std::string &payload);
	bool readExactly(int fd, void *data, size_t size);
	void answer(const std::string &text);
	bool writeFrame(int fd, const Frame &frame);

	int listener_ = -1;
	int port_ = 0;
	std::string error_;
	int wakeRead_ = -1, wakeWrite_ = -1; // ends the server's waits at destruction

	std::mutex mutex_;
	std::condition_variable changed_;
	int connection_ = -1;
	std::set<std::string> subscribed_;
	std::mutex writeMutex_; // frames of the test and of the replies never interleave
	std::thread thread_;
};

} // namespace bayeuxtest
