/*
 * Accepts WebSocket clients on a loopback port, one after another, on a thread the constructor
 * starts. For each client that thread does the HTTP upgrade, then reads frames until a close, an
 * error or shutdown, answering pings and Bayeux meta messages, while a test thread may write its
 * own frames through send. mutex_ guards connection_ and subscribed_, and writeMutex_ covers
 * writes and the closing of the socket; code that needs both takes writeMutex_ first. The
 * destructor ends the thread's waits through a pipe that is polled along with the sockets.
 */
#include "raw_ws_server.h"

#include <jansson.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace bayeuxtest {

namespace {

const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Builds the Sec-WebSocket-Accept value: the SHA-1 of the key followed by the protocol's fixed
// GUID, in base64. The 20-byte digest becomes 28 characters and a NUL, which fit in the 64 bytes
// of encoded.
std::string acceptKey(const std::string &key)
{
	const std::string joined = key + kAcceptGuid;
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	if (!EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha1(), nullptr))
		return std::string();
	unsigned char encoded[64];
	const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
	return std::string(reinterpret_cast<char *>(encoded), length > 0 ? static_cast<size_t>(length) : 0);
}

// Looks only after a line break, so the request line is never taken for a header. Names match
// regardless of case, and the first match wins; a missing header and one without a value both give
// an empty string.
std::string headerValue(const std::string &request, const std::string &name)
{
	size_t at = 0;
	while ((at = request.find("\r\n", at)) != std::string::npos) {
		at += 2;
		if (strncasecmp(request.c_str() + at, name.c_str(), name.size()) == 0 && request[at + name.size()] == ':') {
			size_t begin = request.find_first_not_of(' ', at + name.size() + 1);
			size_t end = request.find("\r\n", begin);
			return request.substr(begin, end - begin);
		}
	}
	return std::string();
}

// Takes over the caller's reference, so a fresh json_pack result can be passed straight in. A null
// value gives an empty string, which answer takes as nothing to send.
std::string dump(json_t *value)
{
	char *text = json_dumps(value, JSON_COMPACT);
	std::string out = text ? text : "";
	free(text);
	json_decref(value);
	return out;
}

} // namespace

RawWebSocketServer::RawWebSocketServer()
{
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0) {
		error_ = "pipe failed";
		return;
	}
	wakeRead_ = pipeFds[0];
	wakeWrite_ = pipeFds[1];
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	// The port is still zero here, so bind picks a free one and getsockname reads it back into
	// address.
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0 ||
	    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
		error_ = std::string("cannot listen on 127.0.0.1: ") + strerror(errno);
		if (fd >= 0)
			close(fd);
		return;
	}
	// Set only once the socket is listening, because ok() goes by it, and before the thread
	// starts, because run() polls it.
	listener_ = fd;
	port_ = ntohs(address.sin_port);
	thread_ = std::thread([this] { run(); });
}

RawWebSocketServer::~RawWebSocketServer()
{
	// Nobody reads this byte, so the pipe stays readable: it first ends a wait in readExactly,
	// then the next poll in run(). The descriptors are closed only after the join, when the thread
	// no longer uses them.
	if (wakeWrite_ >= 0) {
		const char byte = 'x';
		(void)!write(wakeWrite_, &byte, 1);
	}
	if (thread_.joinable())
		thread_.join();
	for (int fd : {listener_, wakeRead_, wakeWrite_})
		if (fd >= 0)
			close(fd);
}

std::string RawWebSocketServer::url() const
{
	return "ws://127.0.0.1:" + std::to_string(port_) + "/bayeux";
}

void RawWebSocketServer::run()
{
	for (;;) {
		pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
		// An interrupted poll leaves both revents at zero and so ends up at the continue below.
		if (poll(fds, 2, -1) < 0 && errno != EINTR)
			return;
		if (fds[1].revents)
			return;
		if (!(fds[0].revents & POLLIN))
			continue;
		const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		const int on = 1;
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
		// Returns only when this connection is over; further clients wait in the listen backlog
		// until then.
		serve(fd);
		{
			// Reset before the close, so that a later send() finds no connection and
			// waitSubscribed() does not report a subscription of the previous client.
			std::lock_guard<std::mutex> guard(mutex_);
			connection_ = -1;
			subscribed_.clear();
		}
		// Taken so that no test write is still using the descriptor.
		std::lock_guard<std::mutex> writing(writeMutex_);
		close(fd);
	}
}

// Loops because recv may deliver less than asked for. Shutdown wins over data that is already
// there; end of stream and errors also give false, and the bytes read so far are lost.
bool RawWebSocketServer::readExactly(int fd, void *data, size_t size)
{
	char *at = static_cast<char *>(data);
	while (size > 0) {
		pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (fds[1].revents)
			return false;
		const ssize_t n = recv(fd, at, size, 0);
		if (n <= 0)
			return false;
		at += n;
		size -= static_cast<size_t>(n);
	}
	return true;
}

bool RawWebSocketServer::handshake(int fd)
{
	std::string request;
	char c;
	// Read byte by byte so that nothing beyond the blank line is consumed: what follows already
	// belongs to the first frame.
	while (request.size() < 16384 && request.find("\r\n\r\n") == std::string::npos) {
		if (!readExactly(fd, &c, 1))
			return false;
		request += c;
	}
	const std::string key = headerValue(request, "Sec-WebSocket-Key");
	if (key.empty())
		return false;
	const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
				  "Sec-WebSocket-Accept: " +
				  acceptKey(key) + "\r\n\r\n";
	std::lock_guard<std::mutex> writing(writeMutex_);
	return ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
}

bool RawWebSocketServer::readFrame(int fd, int &opcode, std::string &payload)
{
	unsigned char head[2];
	if (!readExactly(fd, head, 2))
		return false;
	// The FIN bit is not passed on, so fragments are not joined; each frame comes back on its own.
	opcode = head[0] & 0x0F;
	uint64_t length = head[1] & 0x7F;
	// Lengths up to 125 stand in the second byte itself; 126 and 127 announce 2 or 8 more bytes,
	// highest first. For example 126, 0x01, 0x2C means 256 + 44 = 300.
	if (length == 126) {
		unsigned char ext[2];
		if (!readExactly(fd, ext, 2))
			return false;
		length = (uint64_t(ext[0]) << 8) | ext[1];
	} else if (length == 127) {
		unsigned char ext[8];
		if (!readExactly(fd, ext, 8))
			return false;
		length = 0;
		for (unsigned char b : ext)
			length = (length << 8) | b;
	}
	// Checked before the resize, so that a frame announcing more than 1 MiB ends the connection
	// instead of allocating that much.
	if (length > (1u << 20))
		return false;
	// For an unmasked frame the mask stays zero, and the XOR below leaves the payload as it is.
	unsigned char mask[4] = {0, 0, 0, 0};
	if ((head[1] & 0x80) && !readExactly(fd, mask, 4))
		return false;
	payload.resize(length);
	if (length && !readExactly(fd, &payload[0], length))
		return false;
	for (size_t i = 0; i < payload.size(); i++)
		payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
	return true;
}

// The caller holds writeMutex_. A final text frame of 300 bytes starts 0x81, 0x7E, 0x01, 0x2C. A
// send that takes only part of the bytes counts as failure and is not continued.
bool RawWebSocketServer::writeFrame(int fd, const Frame &frame)
{
	std::string bytes;
	bytes += static_cast<char>((frame.fin ? 0x80 : 0) | (frame.opcode & 0x0F));
	const size_t length = frame.payload.size();
	if (length < 126) {
		bytes += static_cast<char>(length);
	} else if (length < 65536) {
		bytes += static_cast<char>(126);
		bytes += static_cast<char>(length >> 8);
		bytes += static_cast<char>(length & 0xFF);
	} else {
		bytes += static_cast<char>(127);
		for (int shift = 56; shift >= 0; shift -= 8)
			bytes += static_cast<char>((uint64_t(length) >> shift) & 0xFF);
	}
	bytes += frame.payload;
	return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void RawWebSocketServer::serve(int fd)
{
	if (!handshake(fd))
		return;
	{
		// Published only after the upgrade reply is written, so a frame from send() cannot get
		// ahead of it.
		std::lock_guard<std::mutex> guard(mutex_);
		connection_ = fd;
	}
	changed_.notify_all();
	int opcode = 0;
	std::string payload;
	while (readFrame(fd, opcode, payload)) {
		if (opcode == Close) {
			std::lock_guard<std::mutex> writing(writeMutex_);
			// Echoes just the status code, the first two bytes of the payload; an empty payload
			// stays empty.
			writeFrame(fd, {Close, true, payload.substr(0, 2)});
			return;
		}
		if (opcode == Ping) {
			std::lock_guard<std::mutex> writing(writeMutex_);
			writeFrame(fd, {Pong, true, payload});
		} else if (opcode == Text) {
			answer(payload);
		}
	}
}

// Bayeux replies for the client's meta messages; everything else is read
// and dropped.
void RawWebSocketServer::answer(const std::string &text)
{
	json_error_t error;
	json_t *root = json_loadb(text.data(), text.size(), 0, &error);
	if (!root)
		return;
	// These pointers are borrowed from root, which therefore is released only after the loop.
	std::vector<json_t *> messages;
	if (json_is_array(root)) {
		for (size_t i = 0; i < json_array_size(root); i++)
			messages.push_back(json_array_get(root, i));
	} else {
		messages.push_back(root);
	}
	for (json_t *m : messages) {
		const char *channel = json_string_value(json_object_get(m, "channel"));
		if (!channel)
			continue;
		std::string reply;
		std::string subscription;
		if (!strcmp(channel, "/meta/handshake")) {
			reply = dump(json_pack("[{s:s,s:b,s:s,s:s,s:[s]}]", "channel", channel, "successful", 1, "version", "1.0",
					       "clientId", "raw1", "supportedConnectionTypes", "websocket"));
		} else if (!strcmp(channel, "/meta/connect")) {
			reply = dump(json_pack("[{s:s,s:b,s:s}]", "channel", channel, "successful", 1, "clientId", "raw1"));
		} else if (!strcmp(channel, "/meta/subscribe")) {
			const char *s = json_string_value(json_object_get(m, "subscription"));
			// A missing or non-string subscription is still answered, with an empty name, but not
			// recorded below.
			subscription = s ? s : "";
			reply = dump(json_pack("[{s:s,s:b,s:s}]", "channel", channel, "successful", 1, "subscription",
					       subscription.c_str()));
		}
		if (reply.empty())
			continue;
		{
			std::lock_guard<std::mutex> writing(writeMutex_);
			int fd;
			{
				std::lock_guard<std::mutex> guard(mutex_);
				fd = connection_;
			}
			if (fd >= 0)
				writeFrame(fd, {Text, true, reply});
		}
		// Recorded after the reply is written, so frames a test sends once waitSubscribed()
		// returns arrive behind the confirmation.
		if (!subscription.empty()) {
			std::lock_guard<std::mutex> guard(mutex_);
			subscribed_.insert(subscription);
			changed_.notify_all();
		}
	}
	json_decref(root);
}

bool RawWebSocketServer::send(const std::vector<Frame> &frames)
{
	// Held for the whole list, so no pong or Bayeux reply gets between two fragments. If a write
	// fails midway, the earlier frames have already gone out.
	std::lock_guard<std::mutex> writing(writeMutex_);
	int fd;
	{
		std::lock_guard<std::mutex> guard(mutex_);
		fd = connection_;
	}
	if (fd < 0)
		return false;
	for (const Frame &frame : frames)
		if (!writeFrame(fd, frame))
			return false;
	return true;
}

bool RawWebSocketServer::waitSubscribed(const std::string &channel, int timeoutMs)
{
	std::unique_lock<std::mutex> guard(mutex_);
	// The set is checked before sleeping, so a subscription confirmed before the call counts too.
	return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
				 [&] { return subscribed_.count(channel) > 0; });
}

} // namespace bayeuxtest
