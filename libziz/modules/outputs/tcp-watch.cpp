#include "tcp-watch.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
/* The kernel's own struct: the C library's lacks the byte counters. */
#include <linux/sockios.h>
#include <linux/tcp.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr unsigned char kTcpEstablished = 1; /* TCP_ESTABLISHED of the kernel's states */

/* Calls `fn(fd, inode)` for every socket of the process. */
template<typename Fn> void for_each_socket(Fn fn)
{
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return;
	int own = dirfd(d);
	while (dirent *e = readdir(d)) {
		char *end = nullptr;
		long fd = strtol(e->d_name, &end, 10);
		if (!end || *end || fd < 0 || fd == own)
			continue;
		struct stat st;
		if (fstat((int)fd, &st) == 0 && S_ISSOCK(st.st_mode))
			fn((int)fd, st.st_ino);
	}
	closedir(d);
}

int peer_port_of(int fd)
{
	sockaddr_storage a{};
	socklen_t len = sizeof(a);
	if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
		return -1;
	if (a.ss_family == AF_INET)
		return ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
	if (a.ss_family == AF_INET6)
		return ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
	return -1;
}

bool is_stream(int fd)
{
	int type = 0;
	socklen_t len = sizeof(type);
	return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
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
		if (!is_stream(candidate) || peer_port_of(candidate) != peer_port)
			return;
		/* The same socket may show under two descriptors. */
		if (count && ino == inode)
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
	if (fd_ < 0)
		return false;
	struct stat st;
	if (fstat(fd_, &st) != 0 || st.st_ino != inode_)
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
