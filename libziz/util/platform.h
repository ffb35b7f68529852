#pragma once
/* Operating-system services: paths, folders, files, time, process figures and
 * the sleep inhibitor. Every path is UTF-8. Unless a function says otherwise
 * it is safe to call from any thread. Strings returned as "new" are
 * allocated with bmalloc; the caller frees them with bfree. */
#include "c99defs.h"
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Files (platform-file.cpp) ---- */

/* Returns the file's text as a new string (a leading UTF-8 byte-order mark is
 * dropped), or NULL when it cannot be read. */
EXPORT char *os_quick_read_utf8_file(const char *path);
/* Writes `len` bytes of `str`, after a UTF-8 byte-order mark when `marker`. */
EXPORT bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker);
/* Writes path + "." + temp_ext, flushes and syncs it, keeps the previous file
 * as path + "." + backup_ext (when backup_ext is not NULL) and renames the
 * temporary file into place. A path that is a symbolic link stays one: the
 * file it ends at is written, with its temporary and backup beside it. On
 * failure returns false and leaves the old file and its backup as they were. */
EXPORT bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker,
					  const char *temp_ext, const char *backup_ext);
EXPORT bool os_file_exists(const char *path);
/* 0 on success, -1 on failure (as rename/unlink). */
EXPORT int os_rename(const char *old_path, const char *new_path);
EXPORT int os_unlink(const char *path);

/* Copies a plain file. Fails (-1) when `file_out` already exists or either
 * side cannot be opened; 0 on success. */
EXPORT int os_copyfile(const char *file_in, const char *file_out);

/* ---- Folders ---- */

#define MKDIR_EXISTS 1  /* the folder was already there */
#define MKDIR_SUCCESS 0 /* the folder was created */
#define MKDIR_ERROR -1

/* Creates one folder (its parent must exist). Returns a MKDIR_* value. */
EXPORT int os_mkdir(const char *path);
/* Creates a folder and every missing parent. Returns MKDIR_SUCCESS when at
 * least one folder was created, MKDIR_EXISTS when all existed, else
 * MKDIR_ERROR. */
EXPORT int os_mkdirs(const char *path);
/* Removes an empty folder: 0 on success, -1 on failure. */
EXPORT int os_rmdir(const char *path);

typedef struct os_dir os_dir_t;

struct os_dirent {
	char d_name[256];
	bool directory; /* follows symbolic links */
};

/* Returns a new folder listing (close with os_closedir), or NULL. The
 * listing includes "." and "..". One thread at a time per listing. */
EXPORT os_dir_t *os_opendir(const char *path);
/* The next entry, valid until the next call on `dir`; NULL at the end. */
EXPORT struct os_dirent *os_readdir(os_dir_t *dir);
EXPORT void os_closedir(os_dir_t *dir);

struct os_globent {
	char *path;     /* full path as matched */
	bool directory; /* follows symbolic links */
};

struct os_glob_info {
	size_t gl_pathc;
	struct os_globent *gl_pathv;
};

typedef struct os_glob_info os_glob_t;

/* Expands a shell wildcard pattern (*, ?, [...]) into sorted paths.
 * `flags` is reserved (pass 0). Returns 0 and a new list in *pglob (free
 * with os_globfree) — an empty list when nothing matches — or -1 on a read
 * error, with *pglob NULL. */
EXPORT int os_glob(const char *pattern, int flags, os_glob_t **pglob);
EXPORT void os_globfree(os_glob_t *pglob);

/* ---- Well-known folders ---- */

/* Writes the path of `name` in the user's configuration folder
 * ($XDG_CONFIG_HOME, else $HOME/.config) + "/" + name, or the folder alone
 * when `name` is NULL or empty. Returns the length written, or a value of 0
 * or less when the path cannot be formed or does not fit. */
EXPORT int os_get_config_path(char *dst, size_t size, const char *name);
/* The same as a new string, or NULL. */
EXPORT char *os_get_config_path_ptr(const char *name);

/* The program's data folder: "data" beside the folder of the executable
 * (<prefix>/bin/mivora -> <prefix>/data), so the run folder and a moved
 * install work alike. Same results as os_get_config_path. */
EXPORT int os_get_program_data_path(char *dst, size_t size, const char *name);
EXPORT char *os_get_program_data_path_ptr(const char *name);

/* ---- File names ---- */

/* Expands the date and time codes of `format` with the current local time
 * and appends "." + extension when the extension is not empty. Codes:
 * %CCYY year, %YY two-digit year, %MM month, %DD day, %hh hour (00-23),
 * %mm minute, %ss second, %% a percent sign, and the strftime letters
 * %a %A %b %B %d %H %I %m %M %p %S %y %Y %z %Z. With `space` false, blanks
 * become "_". Returns a new string. */
EXPORT char *os_generate_formatted_filename(const char *extension, bool space, const char *format);
/* The same at a given time (for reproducible names). */
EXPORT char *os_generate_formatted_filename_at(const char *extension, bool space, const char *format,
						time_t when);

/* ---- Time ---- */

/* Monotonic clock in nanoseconds; only differences are meaningful. */
EXPORT uint64_t os_gettime_ns(void);
EXPORT void os_sleep_ms(uint32_t duration);
/* Sleeps until the monotonic time `time_target`; false when it has passed. */
EXPORT bool os_sleepto_ns(uint64_t time_target);

/* ---- Process and system figures ---- */

typedef struct os_cpu_usage_info os_cpu_usage_info_t;

/* Starts a sampler of this process's CPU time. Returns a new sampler; free
 * with os_cpu_usage_info_destroy. */
EXPORT os_cpu_usage_info_t *os_cpu_usage_info_start(void);
/* CPU use of the whole process since the previous query (or the start), in
 * percent of all logical cores (0 to 100). One thread at a time per sampler. */
EXPORT double os_cpu_usage_info_query(os_cpu_usage_info_t *info);
EXPORT void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info);

EXPORT int os_get_logical_cores(void);

/* Bytes available to an unprivileged user on the file system holding `path`;
 * 0 when it cannot be determined. */
EXPORT uint64_t os_get_free_disk_space(const char *path);
/* Resident memory of this process in bytes; 0 when unknown. */
EXPORT uint64_t os_get_proc_resident_size(void);

/* ---- Sleep inhibitor ---- */

typedef struct os_inhibit_info os_inhibit_t;

/* Returns a new, inactive inhibitor (free with os_inhibit_sleep_destroy);
 * `reason` is shown by the desktop. Call from one thread (the GUI thread). */
EXPORT os_inhibit_t *os_inhibit_sleep_create(const char *reason);
/* Holds off the screen saver and idle sleep while active: first through the
 * session bus (org.freedesktop.ScreenSaver), else through the X server's
 * screen-saver extension. Returns whether the requested state is in force;
 * without a session bus or display, activation quietly returns false. */
EXPORT bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active);
/* Releases an active hold first. NULL does nothing. */
EXPORT void os_inhibit_sleep_destroy(os_inhibit_t *info);

#ifdef __cplusplus
}
#endif
