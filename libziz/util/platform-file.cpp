// Whole-file reads and writes, and the safe write that settings files use.
#include "platform.h"
#include "base.h"
#include "bmem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

std::string with_ext(const char *path, const char *ext)
{
	std::string out(path);
	if (*ext != '.')
		out += '.';
	out += ext;
	return out;
}

bool write_all(int fd, const void *data, size_t len)
{
	const char *p = static_cast<const char *>(data);
	while (len) {
		ssize_t n = ::write(fd, p, len);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		p += n;
		len -= (size_t)n;
	}
	return true;
}

// Writes the file and, when `sync`, makes it durable before returning, so a
// rename that follows never exposes a file whose data is still in flight.
bool write_file(const char *path, const char *str, size_t len, bool marker, bool sync, mode_t mode = 0)
{
	int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return false;
	if (mode)
		(void)::fchmod(fd, mode);
	bool ok = (!marker || write_all(fd, kBom, sizeof(kBom))) && (!len || write_all(fd, str, len));
	if (ok && sync)
		ok = ::fsync(fd) == 0;
	if (::close(fd) != 0)
		ok = false;
	return ok;
}

// Makes the renames in a folder durable; failure only costs durability.
void sync_parent_dir(const std::string &path)
{
	size_t slash = path.find_last_of('/');
	std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
	int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		::fsync(fd);
		::close(fd);
	}
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link). A safe save writes beside that file, so that a linked settings file
// stays a link and its target gets the new text.
std::string link_target(const char *path)
{
	std::string current(path);
	for (int hops = 0; hops < 40; hops++) {
		struct stat st;
		if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			break;
		std::string target(st.st_size > 0 ? (size_t)st.st_size + 1 : 4096, '\0');
		ssize_t n = ::readlink(current.c_str(), &target[0], target.size());
		if (n <= 0 || (size_t)n >= target.size())
			break;
		target.resize((size_t)n);
		if (target[0] != '/') {
			size_t slash = current.find_last_of('/');
			if (slash != std::string::npos)
				target = current.substr(0, slash + 1) + target;
		}
		current = target;
	}
	return current;
}

bool copy_file_synced(const char *in, const char *out)
{
	int src = ::open(in, O_RDONLY | O_CLOEXEC);
	if (src < 0)
		return false;
	int dst = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (dst < 0) {
		::close(src);
		return false;
	}
	char buf[65536];
	bool ok = true;
	for (;;) {
		ssize_t n = ::read(src, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			ok = false;
			break;
		}
		if (n == 0)
			break;
		if (!write_all(dst, buf, (size_t)n)) {
			ok = false;
			break;
		}
	}
	if (ok)
		ok = ::fsync(dst) == 0;
	if (::close(dst) != 0)
		ok = false;
	::close(src);
	return ok;
}

} // namespace

extern "C" {

char *os_quick_read_utf8_file(const char *path)
{
	if (!path || !*path)
		return nullptr;
	int fd = ::open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	std::string text;
	char buf[65536];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) { // a folder, or an I/O error
			::close(fd);
			return nullptr;
		}
		if (n == 0)
			break;
		text.append(buf, (size_t)n);
	}
	::close(fd);

	size_t skip = 0;
	if (text.size() >= 3 && memcmp(text.data(), kBom, 3) == 0)
		skip = 3;
	return bstrdup_n(text.data() + skip, text.size() - skip);
}

bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker)
{
	if (!path || !*path || (!str && len))
		return false;
	return write_file(path, str, len, marker, false);
}

bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker, const char *temp_ext,
				   const char *backup_ext)
{
	if (!path || !*path || (!str && len))
		return false;
	if (!temp_ext || !*temp_ext) {
		blog(LOG_ERROR, "os_quick_write_utf8_file_safe: no temporary extension for '%s'", path);
		return false;
	}
	const std::string target = link_target(path);
	path = target.c_str();

	// The replacement keeps the permissions of the file it replaces.
	struct stat old_st;
	mode_t mode = ::stat(path, &old_st) == 0 && S_ISREG(old_st.st_mode) ? (old_st.st_mode & 07777) : 0;

	const std::string temp = with_ext(path, temp_ext);
	if (!write_file(temp.c_str(), str, len, marker, true, mode)) {
		blog(LOG_ERROR, "os_quick_write_utf8_file_safe: could not write '%s': %s", temp.c_str(),
		     strerror(errno));
		::unlink(temp.c_str());
		return false;
	}

	// The previous file is first linked (or copied) to a side name, so that
	// the old backup is replaced only once the new file is in place: any
	// failure before that leaves the file and its backup untouched.
	const bool want_backup = backup_ext && *backup_ext && os_file_exists(path);
	std::string backup, backup_side;
	if (want_backup) {
		backup = with_ext(path, backup_ext);
		backup_side = backup + ".new";
		::unlink(backup_side.c_str());
		if (::link(path, backup_side.c_str()) != 0 && !copy_file_synced(path, backup_side.c_str())) {
			blog(LOG_ERROR, "os_quick_write_utf8_file_safe: could not keep a backup of '%s': %s", path,
			     strerror(errno));
			::unlink(backup_side.c_str());
			::unlink(temp.c_str());
			return false;
		}
	}

	if (::rename(temp.c_str(), path) != 0) {
		blog(LOG_ERROR, "os_quick_write_utf8_file_safe: could not replace '%s': %s", path, strerror(errno));
		if (want_backup)
			::unlink(backup_side.c_str());
		::unlink(temp.c_str());
		return false;
	}

	if (want_backup && ::rename(backup_side.c_str(), backup.c_str()) != 0) {
		// The new file is saved; only the backup is stale.
		blog(LOG_WARNING, "os_quick_write_utf8_file_safe: could not update the backup '%s': %s",
		     backup.c_str(), strerror(errno));
		::unlink(backup_side.c_str());
	}
	sync_parent_dir(path);
	return true;
}

bool os_file_exists(const char *path)
{
	return path && *path && ::access(path, F_OK) == 0;
}

int os_rename(const char *old_path, const char *new_path)
{
	if (!old_path || !new_path)
		return -1;
	return ::rename(old_path, new_path) == 0 ? 0 : -1;
}

int os_unlink(const char *path)
{
	if (!path)
		return -1;
	return ::unlink(path) == 0 ? 0 : -1;
}

int os_copyfile(const char *file_in, const char *file_out)
{
	if (!file_in || !file_out)
		return -1;
	int src = ::open(file_in, O_RDONLY | O_CLOEXEC);
	if (src < 0)
		return -1;
	struct stat st;
	if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
		::close(src);
		return -1;
	}
	::close(src);
	// O_EXCL: an existing target is never overwritten.
	int dst = ::open(file_out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
	if (dst < 0)
		return -1;
	::close(dst);
	if (!copy_file_synced(file_in, file_out)) {
		::unlink(file_out);
		return -1;
	}
	return 0;
}

} // extern "C"
