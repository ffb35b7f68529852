#pragma once
/* Reads what the kernel knows about the TCP connection a library call made
 * for us (FFmpeg's rtmp protocol keeps its socket to itself): whether it is
 * still open and how much of what was written the peer has acknowledged.
 *
 * The socket is found as the one stream socket of the process, connected
 * to the peer's port, that was not open before the call. When that is not
 * exactly one (another connection to the same port opened at the same
 * moment) the watch stays empty and says so; callers then go without it.
 *
 * One thread uses a watch (the output's send thread); it never closes the
 * socket, which stays the library's. */
#include <sys/types.h>

#include <cstdint>
#include <vector>

class tcp_watch {
public:
	struct state {
		bool open = false;        /* established: no FIN or RST seen */
		uint64_t written = 0;     /* bytes handed to the kernel */
		uint64_t acknowledged = 0;
	};

	/* Notes the sockets open now; call right before the library opens. */
	void before_open();
	/* Looks for the new socket to `peer_port`; false when not exactly one. */
	bool find_opened(int peer_port);
	bool found() const { return fd_ >= 0; }
	/* False when the socket is gone or the kernel does not count. */
	bool read(state &s) const;
	void clear();

private:
	std::vector<ino_t> known_;
	int fd_ = -1;
	ino_t inode_ = 0;
};
