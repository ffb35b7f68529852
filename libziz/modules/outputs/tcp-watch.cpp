#include "tcp-watch.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
/* The kernel's own struct: the C library's lacks the byte counters. */
#include <linux/sockios.h>
#include <linux/tcp.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* Other threads' descriptors are only looked at by name (/proc), never
 * touched: they may be closed and reused at any moment. The one found is
 * the library's socket, opened on the calling thread. */

namespace {

constexpr unsigned char kTcpEstablished = 1; /* TCP_ESTABLISHED of the kernel's states */

/* The socket inode behind /proc/self/fd/<fd>, 0 when it is none. */
ino_t socket_inode(int fd)
{
	char path[64], target[64];
	snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
	ssize_t n = readlink(path, target, sizeof(target) - 1);
	if (n <= 0)
		return 0;
	target[n] = 0;
	unsigned long long ino = 0;
	return sscanf(target, "socket:[%llu]", &ino) == 1 ? (ino_t)ino : 0;
}

/* Calls `fn(fd, inode)` for every socket of the process. */
template<typename Fn> void for_each_socket(Fn fn)
{
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return;
	while (dirent *e = readdir(d)) {
		char *end = nullptr;
		long fd = strtol(e->d_name, &end, 10);
		if (!end || *end || end == e->d_name || fd < 0)
			continue;
		if (ino_t ino = socket_inode((int)fd))
			fn((int)fd, ino);
	}
	closedir(d);
}

/* The remote port of the TCP socket `inode` from the kernel's tables; -1
 * when it is not a TCP socket of ours. */
int remote_port(ino_t inode)
{
	for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
		FILE *f = fopen(table, "re");
		if (!f)
			continue;
		char line[512];
		int port = -1;
		if (!fgets(line, sizeof(line), f)) { /* the heading */
			fclose(f);
			continue;
		}
		while (port < 0 && fgets(line, sizeof(line), f)) {
			/* sl local rem st queues tr retrnsmt uid timeout inode ... */
			char rem[64];
			unsigned long long ino = 0;
			if (sscanf(line, "%*s %*s %63s %*s %*s %*s %*s %*s %*s %llu", rem, &ino) != 2 ||
			    (ino_t)ino != inode)
				continue;
			const char *colon = strrchr(rem, ':');
			port = colon ? (int)strtol(colon + 1, nullptr, 16) : -1;
		}
		fclose(f);
		if (port >= 0)
			return port;
	}
	return -1;
}

} // namespace

void tcp_watch::before_open()
{
	clear();
	for_each_socket([this](int, ino_t inode) { known_.push_back(inode); });
	std::sort(known_.begin(), known_.end());
}

bool tcp_watch::find_opened(int peer_port)
{
	int fd = -1, count = 0;
	ino_t inode = 0;
	for_each_socket([&](int candidate, ino_t ino) {
		if (std::binary_search(known_.begin(), known_.end(), ino))
			return;
		/* The same socket may show under two descriptors. */
		if (count && ino == inode)
			return;
		if (remote_port(ino) != peer_port)
			return;
		fd = candidate;
		inode = ino;
		count++;
	});
	known_.clear();
	if (count != 1)
		return false;
	fd_ = fd;
	inode_ = inode;
	return true;
}

bool tcp_watch::read(state &s) const
{
	if (fd_ < 0 || socket_inode(fd_) != inode_)
		return false; /* closed, the number reused */
	struct tcp_info ti {};
	socklen_t len = sizeof(ti);
	if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 ||
	    len < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof(ti.tcpi_bytes_acked))
		return false;
	int queued = 0; /* not yet acknowledged, sent or not */
	if (ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0)
		return false;
	s.open = ti.tcpi_state == kTcpEstablished;
	s.acknowledged = ti.tcpi_bytes_acked;
	s.written = s.acknowledged + (uint64_t)queued;
	return true;
}

void tcp_watch::clear()
{
	known_.clear();
	fd_ = -1;
	inode_ = 0;
}
