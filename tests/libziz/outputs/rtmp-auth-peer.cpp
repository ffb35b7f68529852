/*
 * Runs a small RTMP server on a loopback socket, from handshake and chunk parsing to the command
 * replies. start() binds the socket and launches a thread in which serve() accepts one connection
 * at a time and hands it to session(). There bytes become chunks, chunks become messages, and
 * command messages are decoded by the AMF readers and answered with the AMF writers. What a
 * session observes goes into seen_ under mutex_, and seen() copies it out for other threads.
 */
#include "rtmp-auth-peer.hpp"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

namespace {

constexpr int kIdleMs = 10000;

/* Reads exactly `n` bytes; false on close, error, silence or stop. */
bool read_full(int fd, uint8_t *buf, size_t n, const std::atomic<bool> &stop)
{
	auto last = std::chrono::steady_clock::now();
	while (n) {
		if (stop)
			return false;
		pollfd p{fd, POLLIN, 0};
		// The short wait lets a silent connection notice stop within about 100 ms. The idle limit
		// is measured separately from the last bytes received, so a slow sender is not cut off.
		int r = poll(&p, 1, 100);
		if (r < 0)
			return false;
		if (r == 0) {
			if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(kIdleMs))
				return false;
			continue;
		}
		ssize_t got = recv(fd, buf, n, 0);
		if (got <= 0)
			return false;
		buf += got;
		n -= (size_t)got;
		last = std::chrono::steady_clock::now();
	}
	return true;
}

bool write_full(int fd, const std::string &data)
{
	size_t off = 0;
	while (off < data.size()) {
		// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
		// SIGPIPE could end the whole process.
		ssize_t put = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
		if (put <= 0)
			return false;
		off += (size_t)put;
	}
	return true;
}

/* ---- AMF0, as much as RTMP commands use ---- */

struct Amf {
	// Numbers and booleans share num. A member that does not belong to the kind keeps its default,
	// so a value of another type reads as 0 or as empty.
	enum Kind { number, boolean, string, object, null } kind = null;
	double num = 0;
	std::string str;
	std::map<std::string, Amf> fields;
};

// Reads one value at i and leaves i just past it, so successive calls walk through a body. On
// false, i and v may be half advanced and must be dropped. The depth limit bounds the recursion
// through nested objects.
bool amf_read(const std::string &b, size_t &i, Amf &v, int depth = 0)
{
	if (i >= b.size() || depth > 8)
		return false;
	uint8_t type = (uint8_t)b[i++];
	auto u16 = [&](size_t at) { return (size_t)(((uint8_t)b[at] << 8) | (uint8_t)b[at + 1]); };
	switch (type) {
	case 0: {
		if (i + 8 > b.size())
			return false;
		uint64_t bits = 0;
		for (int k = 0; k < 8; k++)
			bits = (bits << 8) | (uint8_t)b[i + k];
		memcpy(&v.num, &bits, 8);
		v.kind = Amf::number;
		i += 8;
		return true;
	}
	case 1:
		if (i >= b.size())
			return false;
		v.kind = Amf::boolean;
		v.num = b[i++] ? 1 : 0;
		return true;
	case 2: {
		// The first test must come first, since u16 reads both length bytes. For 00 03 "abc", n is
		// 3 and i moves on by 5.
		if (i + 2 > b.size() || i + 2 + u16(i) > b.size())
			return false;
		size_t n = u16(i);
		v.kind = Amf::string;
		v.str = b.substr(i + 2, n);
		i += 2 + n;
		return true;
	}
	case 3:
	case 8: {
		// This type has a four-byte count in front. It is skipped because the end marker closes
		// the loop for both types.
		if (type == 8)
			i += 4;
		v.kind = Amf::object;
		for (;;) {
			if (i + 3 > b.size())
				return false;
			size_t n = u16(i);
			if (n == 0 && (uint8_t)b[i + 2] == 9) {
				i += 3;
				return true;
			}
			if (i + 2 + n > b.size())
				return false;
			std::string key = b.substr(i + 2, n);
			i += 2 + n;
			Amf field;
			if (!amf_read(b, i, field, depth + 1))
				return false;
			v.fields[key] = field;
		}
	}
	case 5:
	case 6:
		v.kind = Amf::null;
		return true;
	default:
		// The length of an unknown type is not known either, so nothing after it could be read.
		return false;
	}
}

std::string amf_string(const std::string &s)
{
	std::string out(1, '\x02');
	out += (char)(s.size() >> 8);
	out += (char)(s.size() & 0xff);
	return out + s;
}

std::string amf_number(double d)
{
	uint64_t bits;
	memcpy(&bits, &d, 8);
	// Built by count, as a literal "\x00" would give an empty string. The explicit length in
	// amf_object's end marker has the same reason.
	std::string out(1, '\x00');
	for (int k = 7; k >= 0; k--)
		out += (char)((bits >> (k * 8)) & 0xff);
	return out;
}

const std::string amf_null(1, '\x05');

std::string amf_object(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string out(1, '\x03');
	for (const auto &f : fields) {
		out += (char)(f.first.size() >> 8);
		out += (char)(f.first.size() & 0xff);
		out += f.first + amf_string(f.second);
	}
	return out + std::string("\x00\x00\x09", 3);
}

/* One message in chunks of the default 128 bytes. */
std::string rtmp_message(uint8_t type, uint32_t stream_id, const std::string &body, uint8_t csid = 3)
{
	std::string out;
	out += (char)csid;
	out += std::string(3, '\0'); /* timestamp */
	out += (char)((body.size() >> 16) & 0xff);
	out += (char)((body.size() >> 8) & 0xff);
	out += (char)(body.size() & 0xff);
	out += (char)type;
	for (int k = 0; k < 4; k++)
		out += (char)((stream_id >> (k * 8)) & 0xff);
	// A 300-byte body goes out as 128, 128 and 44 bytes. The second and third pieces are preceded
	// by 0xC3 when csid is 3, a header that repeats everything from the first.
	for (size_t off = 0; off < body.size(); off += 128) {
		if (off)
			out += (char)(0xC0 | csid);
		out += body.substr(off, 128);
	}
	return out;
}

std::string status_reply(const char *name, double txn, const std::string &code, const std::string &description,
			 bool error)
{
	return amf_string(name) + amf_number(txn) + amf_null +
	       amf_object({{"level", error ? "error" : "status"}, {"code", code}, {"description", description}});
}

std::map<std::string, std::string> query_of(const std::string &app)
{
	std::map<std::string, std::string> q;
	size_t start = app.find('?');
	if (start == std::string::npos)
		return q;
	std::string rest = app.substr(start + 1);
	size_t pos = 0;
	while (pos <= rest.size()) {
		size_t amp = rest.find('&', pos);
		std::string item = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
		// Splitting at the first '=' keeps the padding of a base64 value: "response=abc==" gives
		// "abc==". An item without '=' is dropped.
		size_t eq = item.find('=');
		if (eq != std::string::npos)
			q[item.substr(0, eq)] = item.substr(eq + 1);
		if (amp == std::string::npos)
			break;
		pos = amp + 1;
	}
	return q;
}

std::string base64_md5(const std::string &text)
{
	uint8_t digest[16];
	av_md5_sum(digest, reinterpret_cast<const uint8_t *>(text.data()), (int)text.size());
	char out[AV_BASE64_SIZE(16)];
	av_base64_encode(out, sizeof(out), digest, sizeof(digest));
	return out;
}

const char kSalt[] = "pKJ8ulcw";
const char kChallenge[] = "Ht9wq2Eb";
const char kOpaque[] = "mG5dcrUV";

} // namespace

RtmpAuthPeer::RtmpAuthPeer(std::string user, std::string password)
	: user_(std::move(user)), password_(std::move(password))
{
}

RtmpAuthPeer::~RtmpAuthPeer()
{
	// The flag must be set before the join, or serve() would not end. The socket is closed last,
	// when the thread can no longer poll it.
	stop_ = true;
	if (thread_.joinable())
		thread_.join();
	if (listen_fd_ >= 0)
		close(listen_fd_);
}

std::string RtmpAuthPeer::expected_response(const std::string &user, const std::string &password,
					    const std::string &salt, const std::string &opaque,
					    const std::string &client_challenge)
{
	// The inner hash enters the outer one as base64 text, not as raw digest bytes.
	return base64_md5(base64_md5(user + salt + password) + opaque + client_challenge);
}

bool RtmpAuthPeer::start()
{
	listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (listen_fd_ < 0)
		return false;
	sockaddr_in a{};
	// The port stays 0, so the system picks a free one and getsockname reports it.
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(a);
	if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(listen_fd_, 4) != 0 ||
	    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
		return false;
	port_ = ntohs(a.sin_port);
	thread_ = std::thread([this] { serve(); });
	return true;
}

RtmpAuthPeer::Seen RtmpAuthPeer::seen()
{
	std::lock_guard<std::mutex> lock(mutex_);
	return seen_;
}

void RtmpAuthPeer::serve()
{
	while (!stop_) {
		pollfd p{listen_fd_, POLLIN, 0};
		if (poll(&p, 1, 100) <= 0)
			continue;
		int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		session(fd);
		close(fd);
	}
}

void RtmpAuthPeer::session(int fd)
{
	/* Handshake: C0+C1 in, S0+S1+S2 out (S2 echoes C1), C2 in. */
	uint8_t c0c1[1537];
	if (!read_full(fd, c0c1, sizeof(c0c1), stop_))
		return;
	std::string s012(1, '\x03');
	s012 += std::string(1536, '\0');
	s012.append(reinterpret_cast<const char *>(c0c1 + 1), 1536);
	uint8_t c2[1536];
	if (!write_full(fd, s012) || !read_full(fd, c2, sizeof(c2), stop_))
		return;

	// Messages on different chunk streams may interleave, so each keeps its own partial body.
	// Length and type stay for later chunks whose shorter headers omit them.
	struct chunk_stream {
		size_t length = 0;
		uint8_t type = 0;
		std::string body;
	};
	std::map<int, chunk_stream> streams;
	size_t chunk_size = 128;
	for (;;) {
		uint8_t b0;
		if (!read_full(fd, &b0, 1, stop_))
			return;
		int fmt = b0 >> 6, csid = b0 & 0x3f;
		if (csid < 2) {
			uint8_t ext[2] = {0, 0};
			if (!read_full(fd, ext, csid == 0 ? 1 : 2, stop_))
				return;
			// With a low field of 1 and the bytes 6 and 1, the id is 64 + 6 + 256 = 326.
			csid = 64 + ext[0] + (csid == 1 ? ext[1] * 256 : 0);
		}
		chunk_stream &cs = streams[csid];
		static const size_t header_sizes[] = {11, 7, 3, 0};
		uint8_t h[11];
		if (header_sizes[fmt] && !read_full(fd, h, header_sizes[fmt], stop_))
			return;
		if (fmt <= 1) {
			cs.length = ((size_t)h[3] << 16) | ((size_t)h[4] << 8) | h[5];
			cs.type = h[6];
		}
		if (fmt <= 2 && h[0] == 0xff && h[1] == 0xff && h[2] == 0xff) {
			uint8_t ext[4];
			if (!read_full(fd, ext, 4, stop_))
				return;
		}
		size_t n = std::min(chunk_size, cs.length - cs.body.size());
		std::string part(n, '\0');
		if (n && !read_full(fd, reinterpret_cast<uint8_t *>(&part[0]), n, stop_))
			return;
		cs.body += part;
		if (cs.body.size() < cs.length)
			continue;
		std::string body;
		// Empties the stream's body for its next message while keeping length and type.
		body.swap(cs.body);

		if (cs.type == 1 && body.size() >= 4) {
			chunk_size = (((size_t)(uint8_t)body[0] & 0x7f) << 24) | ((size_t)(uint8_t)body[1] << 16) |
				     ((size_t)(uint8_t)body[2] << 8) | (uint8_t)body[3];
			// A zero size would make every later chunk empty, and no message with a body could
			// complete. The new size applies to incoming chunks only; replies stay at 128.
			if (!chunk_size)
				return;
			continue;
		}
		if (cs.type == 8 || cs.type == 9 || cs.type == 18) {
			std::lock_guard<std::mutex> lock(mutex_);
			seen_.media_bytes += body.size();
			continue;
		}
		if (cs.type != 20)
			continue;

		size_t i = 0;
		Amf name, txn;
		if (!amf_read(body, i, name) || !amf_read(body, i, txn))
			continue;
		if (name.str == "connect") {
			Amf info;
			if (!amf_read(body, i, info))
				return;
			std::string app = info.fields["app"].str;
			std::map<std::string, std::string> q = query_of(app);
			{
				// The lock ends with this block because the answer check below takes mutex_ again,
				// and a std::mutex locked twice by one thread can deadlock.
				std::lock_guard<std::mutex> lock(mutex_);
				seen_.apps.push_back(app);
			}
			// The text doubles as the verdict: only a right answer clears it. A client without
			// authmod is told to use it, one without a response gets the salt and challenge, and
			// one with a wrong response gets authfailed. Only the last counts as refused.
			std::string reject = "[ AccessManager.Reject ] : [ authmod=adobe ] : ";
			if (q["authmod"] != "adobe") {
				reject = "[ AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ] : ";
			} else if (!q.count("response")) {
				reject += std::string("?reason=needauth&user=") + q["user"] + "&salt=" + kSalt +
					  "&challenge=" + kChallenge + "&opaque=" + kOpaque;
			} else {
				bool right = q["user"] == user_ &&
					     q["response"] == expected_response(user_, password_, kSalt, q["opaque"],
										q["challenge"]);
				std::lock_guard<std::mutex> lock(mutex_);
				(right ? seen_.authenticated : seen_.refused)++;
				if (right)
					reject.clear();
				else
					reject += "?reason=authfailed";
			}
			if (!reject.empty()) {
				write_full(fd, rtmp_message(20, 0,
							    status_reply("_error", txn.num, "NetConnection.Connect.Rejected",
									 reject, true)));
				// Ends the session, so the client has to make its next attempt on a new
				// connection.
				return;
			}
			if (!write_full(fd, rtmp_message(20, 0,
							  status_reply("_result", txn.num, "NetConnection.Connect.Success",
								       "Connection succeeded.", false))))
				return;
		} else if (name.str == "createStream") {
			// Hands out stream id 1, the id under which the publish reply is sent.
			if (!write_full(fd, rtmp_message(20, 0, amf_string("_result") + amf_number(txn.num) + amf_null +
									 amf_number(1))))
				return;
		} else if (name.str == "publish") {
			{
				std::lock_guard<std::mutex> lock(mutex_);
				// Set before the reply goes out, so whoever has seen the client start also finds
				// it in seen().
				seen_.published = true;
			}
			if (!write_full(fd, rtmp_message(20, 1,
							  status_reply("onStatus", 0, "NetStream.Publish.Start",
								       "Publishing.", false),
							  5)))
				return;
		}
	}
}
