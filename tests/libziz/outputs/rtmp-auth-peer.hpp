#pragma once
/* A small RTMP ingest on 127.0.0.1 for the credentials test. It answers
 * every connect with the challenge-response authentication that RTMP
 * publishers speak ("authmod=adobe": the server names a salt and a
 * challenge, the client proves it knows the password with a hash of them),
 * checks the answer against its own user and password, and then takes the
 * publish ("NetStream.Publish.Start") and counts the media it is sent.
 * nginx's publish checks only see what the client sends unasked, and a
 * publisher sends credentials only when a server asks for them.
 *
 * One connection at a time, on a thread of its own; the destructor stops
 * it. */
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtmpAuthPeer {
public:
	struct Seen {
		std::vector<std::string> apps; /* the "app" of every connect, as sent */
		int authenticated = 0;         /* connects whose answer was right */
		int refused = 0;               /* connects with a wrong answer */
		bool published = false;
		uint64_t media_bytes = 0;
	};

	RtmpAuthPeer(std::string user, std::string password);
	~RtmpAuthPeer();
	RtmpAuthPeer(const RtmpAuthPeer &) = delete;
	RtmpAuthPeer &operator=(const RtmpAuthPeer &) = delete;

	bool start();
	int port() const { return port_; }
	Seen seen();

	/* What the client must answer, as the scheme defines it. */
	static std::string expected_response(const std::string &user, const std::string &password,
					     const std::string &salt, const std::string &opaque,
					     const std::string &client_challenge);

private:
	void serve();
	void session(int fd);

	std::string user_, password_;
	int listen_fd_ = -1;
	int port_ = 0;
	std::atomic<bool> stop_{false};
	std::thread thread_;
	std::mutex mutex_;
	Seen seen_;
};
