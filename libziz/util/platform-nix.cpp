// Linux implementations of the folder, path, time and process services.
#include "platform.h"
#include "bmem.h"
#include "dstr.h"
#include "base.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/times.h>
#include <unistd.h>

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// counts as not a folder.
bool is_dir(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Shared tail of the path getters: base + "/" + name into dst.
int write_path(char *dst, size_t size, const std::string &base, const char *name)
{
	if (base.empty() || !dst || !size)
		return -1;
	std::string path = base;
	if (name && *name)
		path += "/" + std::string(name);
	// The size includes the terminator: a buffer of 10 takes a path of up to 9 characters, and a
	// longer one gives -1 with dst left untouched instead of a cut path.
	if (path.size() >= size)
		return -1;
	memcpy(dst, path.c_str(), path.size() + 1);
	return (int)path.size();
}

// Joins like write_path but without a length limit; an empty base, meaning the folder is unknown,
// becomes NULL.
char *path_ptr(const std::string &base, const char *name)
{
	if (base.empty())
		return nullptr;
	std::string path = base;
	if (name && *name)
		path += "/" + std::string(name);
	return bstrdup(path.c_str());
}

// A variable that is set but empty is treated as unset. An empty result tells write_path and
// path_ptr that there is no base folder.
std::string config_base()
{
	const char *xdg = getenv("XDG_CONFIG_HOME");
	if (xdg && *xdg)
		return xdg;
	const char *home = getenv("HOME");
	if (home && *home)
		return std::string(home) + "/.config";
	return {};
}

std::string program_data_base()
{
	char exe[PATH_MAX];
	// readlink does not add a terminator, so one byte is held back for it.
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return {};
	exe[n] = 0;
	std::string path(exe);
	// <prefix>/bin/<program> -> <prefix>/data
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return {};
	// Two cuts remove the program and then its folder: "/opt/app/bin/prog" becomes "/opt/app/bin",
	// then "/opt/app", and the result is "/opt/app/data". A program directly in the root has no
	// second slash and yields an empty string.
	path.erase(slash);
	slash = path.rfind('/');
	if (slash == std::string::npos)
		return {};
	path.erase(slash);
	return path + "/data";
}

} // namespace

extern "C" {

/* ---- Folders ---- */

int os_mkdir(const char *path)
{
	if (!path || !*path)
		return MKDIR_ERROR;
	if (mkdir(path, 0755) == 0)
		return MKDIR_SUCCESS;
	// EEXIST is also reported for a plain file, so the type is checked. A folder that someone else
	// creates at the same moment counts as existing, which lets os_mkdirs carry on.
	if (errno == EEXIST)
		return is_dir(path) ? MKDIR_EXISTS : MKDIR_ERROR;
	return MKDIR_ERROR;
}

int os_mkdirs(const char *path)
{
	if (!path || !*path)
		return MKDIR_ERROR;
	std::string p(path);
	// The size test keeps a lone "/" from being stripped to nothing.
	while (p.size() > 1 && p.back() == '/')
		p.pop_back();
	if (is_dir(p.c_str()))
		return MKDIR_EXISTS;

	// Create each component from the top; existing ones are passed over.
	int result = MKDIR_EXISTS;
	// Starting past a leading slash avoids an empty first part. For "/a/b" the loop handles "/a",
	// then "/a/b", and stops when pos reaches 5, beyond the length of 4.
	size_t pos = (p[0] == '/') ? 1 : 0;
	while (pos <= p.size()) {
		size_t next = p.find('/', pos);
		if (next == std::string::npos)
			next = p.size();
		std::string part = p.substr(0, next);
		// Equal positions mean a doubled slash, as in "a//b", and there is nothing to create. If a
		// later part fails, folders created earlier stay in place.
		if (next > pos) {
			int r = os_mkdir(part.c_str());
			if (r == MKDIR_ERROR)
				return MKDIR_ERROR;
			if (r == MKDIR_SUCCESS)
				result = MKDIR_SUCCESS;
		}
		pos = next + 1;
	}
	return result;
}

int os_rmdir(const char *path)
{
	return path && rmdir(path) == 0 ? 0 : -1;
}

// The path is kept so that entries can be examined by full name; out is the single buffer that
// os_readdir overwrites and returns.
struct os_dir {
	DIR *dir;
	std::string path;
	struct os_dirent out;
};

os_dir_t *os_opendir(const char *path)
{
	if (!path)
		return nullptr;
	DIR *d = opendir(path);
	if (!d)
		return nullptr;
	os_dir_t *dir = new os_dir{d, path, {}};
	return dir;
}

struct os_dirent *os_readdir(os_dir_t *dir)
{
	if (!dir)
		return nullptr;
	struct dirent *ent = readdir(dir->dir);
	if (!ent)
		return nullptr;
	snprintf(dir->out.d_name, sizeof(dir->out.d_name), "%s", ent->d_name);
	// The type given by the listing usually saves a stat per entry. Some file systems report
	// DT_UNKNOWN, and a link's own type says nothing of its target, so those two cases go through
	// is_dir.
	if (ent->d_type == DT_DIR) {
		dir->out.directory = true;
	} else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
		std::string full = dir->path + "/" + ent->d_name;
		dir->out.directory = is_dir(full.c_str());
	} else {
		dir->out.directory = false;
	}
	return &dir->out;
}

void os_closedir(os_dir_t *dir)
{
	if (!dir)
		return;
	closedir(dir->dir);
	delete dir;
}

int os_glob(const char *pattern, int flags, os_glob_t **pglob)
{
	UNUSED_PARAMETER(flags);
	if (!pglob)
		return -1;
	*pglob = nullptr;
	if (!pattern)
		return -1;

	glob_t gl;
	int r = glob(pattern, 0, nullptr, &gl);
	// No match is a success with an empty list. On a real error glob may have gathered some paths
	// already, which is why globfree is called there too.
	if (r != 0 && r != GLOB_NOMATCH) {
		globfree(&gl);
		return -1;
	}

	// The zeroed block already describes an empty list, so only a match has to fill it in.
	os_glob_t *out = (os_glob_t *)bzalloc(sizeof(os_glob_t));
	if (r == 0 && gl.gl_pathc) {
		out->gl_pathc = gl.gl_pathc;
		out->gl_pathv = (struct os_globent *)bzalloc(sizeof(struct os_globent) * gl.gl_pathc);
		for (size_t i = 0; i < gl.gl_pathc; i++) {
			out->gl_pathv[i].path = bstrdup(gl.gl_pathv[i]);
			out->gl_pathv[i].directory = is_dir(gl.gl_pathv[i]);
		}
	}
	globfree(&gl);
	*pglob = out;
	return 0;
}

void os_globfree(os_glob_t *pglob)
{
	if (!pglob)
		return;
	for (size_t i = 0; i < pglob->gl_pathc; i++)
		bfree(pglob->gl_pathv[i].path);
	bfree(pglob->gl_pathv);
	bfree(pglob);
}

/* ---- Well-known folders ---- */

int os_get_config_path(char *dst, size_t size, const char *name)
{
	return write_path(dst, size, config_base(), name);
}

char *os_get_config_path_ptr(const char *name)
{
	return path_ptr(config_base(), name);
}

int os_get_program_data_path(char *dst, size_t size, const char *name)
{
	return write_path(dst, size, program_data_base(), name);
}

char *os_get_program_data_path_ptr(const char *name)
{
	return path_ptr(program_data_base(), name);
}

/* ---- File names ---- */

char *os_generate_formatted_filename_at(const char *extension, bool space, const char *format, time_t when)
{
	// localtime_r fills the caller's own struct, where localtime would share one between threads.
	struct tm cur;
	localtime_r(&when, &cur);

	// Multi-letter codes first: "%mm" must not be read as "%m" + "m".
	static const struct {
		const char *code;
		const char *strf;
	} codes[] = {
		{"CCYY", "%Y"}, {"YY", "%y"}, {"MM", "%m"}, {"DD", "%d"}, {"hh", "%H"}, {"mm", "%M"}, {"ss", "%S"},
		{"%", "%%"},    {"a", "%a"},  {"A", "%A"},  {"b", "%b"},  {"B", "%B"},  {"d", "%d"},  {"H", "%H"},
		{"I", "%I"},    {"m", "%m"},  {"M", "%M"},  {"p", "%p"},  {"S", "%S"},  {"y", "%y"},  {"Y", "%Y"},
		{"z", "%z"},    {"Z", "%Z"},
	};

	struct dstr out = DSTR_INIT;
	const char *p = format ? format : "";
	while (*p) {
		if (*p != '%') {
			dstr_cat_ch(&out, *p++);
			continue;
		}
		bool matched = false;
		// The first matching entry wins, so table order matters. For March 2024, "%CCYY-%MM" gives
		// "2024-03": each code is replaced and the dash is copied.
		for (const auto &c : codes) {
			size_t len = strlen(c.code);
			// The comparison begins after the percent sign and stops at the terminator, so a lone
			// "%" at the end matches nothing and is kept.
			if (strncmp(p + 1, c.code, len) == 0) {
				char buf[128];
				size_t n = strftime(buf, sizeof(buf), c.strf, &cur);
				dstr_ncat(&out, buf, n);
				p += 1 + len;
				matched = true;
				break;
			}
		}
		if (!matched)
			dstr_cat_ch(&out, *p++); // an unknown code stays as written
	}

	// Runs after expansion, so blanks produced by a code are replaced too, and before the
	// extension is added, so that part keeps its own.
	if (!space) {
		for (size_t i = 0; i < out.len; i++) {
			if (out.array[i] == ' ')
				out.array[i] = '_';
		}
	}
	if (extension && *extension) {
		dstr_cat_ch(&out, '.');
		dstr_cat(&out, extension);
	}
	// With nothing appended there is no buffer to hand over, yet the caller still gets a string to
	// free.
	return out.array ? dstr_take(&out) : bstrdup("");
}

char *os_generate_formatted_filename(const char *extension, bool space, const char *format)
{
	return os_generate_formatted_filename_at(extension, space, format, time(nullptr));
}

/* ---- Time ---- */

uint64_t os_gettime_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

void os_sleep_ms(uint32_t duration)
{
	struct timespec ts;
	ts.tv_sec = duration / 1000;
	ts.tv_nsec = (long)(duration % 1000) * 1000000L;
	// When a signal interrupts the sleep, nanosleep stores the time left in ts, so the loop
	// continues with the remainder.
	while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
	}
}

bool os_sleepto_ns(uint64_t time_target)
{
	if (time_target < os_gettime_ns())
		return false;
	struct timespec ts;
	ts.tv_sec = (time_t)(time_target / 1000000000ULL);
	ts.tv_nsec = (long)(time_target % 1000000000ULL);
	// The target is absolute, so repeating the call after a signal adds no drift. It must use the
	// same clock as os_gettime_ns. This function returns its error code instead of setting errno.
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
	}
	return true;
}

/* ---- Process and system figures ---- */

struct os_cpu_usage_info {
	// Both readings are in the clock ticks of times(), so their ratio needs no conversion.
	clock_t last_wall;
	clock_t last_cpu; // user + system of this process
	int cores;
};

int os_get_logical_cores(void)
{
	long n = sysconf(_SC_NPROCESSORS_ONLN);
	return n > 0 ? (int)n : 1;
}

os_cpu_usage_info_t *os_cpu_usage_info_start(void)
{
	auto *info = new os_cpu_usage_info;
	struct tms t;
	info->last_wall = times(&t);
	info->last_cpu = t.tms_utime + t.tms_stime;
	info->cores = os_get_logical_cores();
	return info;
}

double os_cpu_usage_info_query(os_cpu_usage_info_t *info)
{
	if (!info)
		return 0.0;
	struct tms t;
	clock_t wall = times(&t);
	clock_t cpu = t.tms_utime + t.tms_stime;
	// Two queries within one tick would divide by zero. Returning early leaves the stored readings
	// alone, so the time is counted by the next query.
	if (wall == (clock_t)-1 || wall <= info->last_wall || cpu < info->last_cpu)
		return 0.0;
	// With 4 cores, 200 CPU ticks over 100 wall ticks give 200 / 100 / 4 * 100 = 50 percent.
	double percent = (double)(cpu - info->last_cpu) / (double)(wall - info->last_wall) / info->cores * 100.0;
	info->last_wall = wall;
	info->last_cpu = cpu;
	// Ticks are coarse and the core count dates from the start, so the quotient can exceed 100.
	return percent > 100.0 ? 100.0 : percent;
}

void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info)
{
	delete info;
}

uint64_t os_get_free_disk_space(const char *path)
{
	struct statvfs st;
	if (!path || statvfs(path, &st) != 0)
		return 0;
	// f_bavail leaves out blocks reserved for the superuser, and it is counted in units of
	// f_frsize, not f_bsize.
	return (uint64_t)st.f_bavail * (uint64_t)st.f_frsize;
}

uint64_t os_get_proc_resident_size(void)
{
	FILE *f = fopen("/proc/self/statm", "r");
	if (!f)
		return 0;
	// statm counts pages and the resident figure comes second, so the first is read only to get
	// past it. With 4096-byte pages, 3000 pages make 12288000 bytes.
	unsigned long long size = 0, resident = 0;
	int n = fscanf(f, "%llu %llu", &size, &resident);
	fclose(f);
	if (n != 2)
		return 0;
	return (uint64_t)resident * (uint64_t)sysconf(_SC_PAGESIZE);
}
}
