/*
 * Messages arrive in do_log on whichever thread logs, are formatted into fixed buffers, handed to
 * the earlier handler, then filtered for repeats and written line by line under log_mutex.
 * create_log_file has to look for the newest earlier log before it opens this run's file, and
 * installs the handler once the file is open. For an upload, TakeLogSnapshot comes first and its
 * result goes to ReopenLogFile, which cuts the sent part off the front of the same open file. The
 * two agree through positions counted from the start of the run, with logDropped as the offset of
 * the file's first byte.
 */
#include "ziz-log.hpp"

#include "file-names.hpp"
#include "ziz-app.hpp"
#include "ziz-config.hpp"

#include <util/platform.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

bool log_verbose = false;
bool unfiltered_log = false;
log_handler_t def_log_handler = nullptr;

static std::string currentLogFile;
static std::string lastLogFile;
static std::string lastCrashLogFile;

/* Guards the repeat filter, the lines of one message and every change of the
 * file after an upload. Non-recursive: nothing may log while holding it. */
static std::mutex log_mutex;
static LogFileStream *logStream = nullptr;
/* Bytes dropped from the front of the file since the run began: the log's
 * logical start, so overlapping uploads drop each line once. */
static uint64_t logDropped = 0;

// State of the repeat filter. The format string is remembered by address, for comparison alone,
// together with the byte sum of the message that opened the current series and the number of
// repeats since.
static const char *last_msg_ptr = nullptr;
static int last_char_sum = 0;
static int rep_count = 0;

bool LogFileStream::Open(const std::string &path_)
{
	Close();
	// "w+" empties an existing file and also permits reading, which read_all needs on this same
	// handle.
	file = fopen(path_.c_str(), "w+");
	if (file)
		path = path_;
	return file != nullptr;
}

void LogFileStream::Close()
{
	if (file)
		fclose(file);
	// Clearing the pointer makes a second Close harmless, so the destructor may follow an explicit
	// call.
	file = nullptr;
}

const char *GetCurrentLogName()
{
	return currentLogFile.c_str();
}

const char *GetLastLogName()
{
	return lastLogFile.c_str();
}

const char *GetLastCrashLogName()
{
	return lastCrashLogFile.c_str();
}

/* ---- time strings (never the user's locale: logs must compare and parse) */

static std::string FormatNow(const char *format, bool millis)
{
	auto now = std::chrono::system_clock::now();
	time_t t = std::chrono::system_clock::to_time_t(now);
	struct tm tstruct;
	// localtime_r fills a local struct; localtime's shared buffer could be overwritten by another
	// thread that logs at the same time.
	localtime_r(&t, &tstruct);

	char buf[80];
	size_t written = strftime(buf, sizeof(buf), format, &tstruct);
	if (millis && written > 0 && sizeof(buf) - written >= 6) {
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
		snprintf(buf + written, sizeof(buf) - written, ".%03u", (unsigned)ms.count());
	}
	return buf;
}

std::string LogSafeText(const std::string &text)
{
	std::string out;
	out.reserve(text.size());
	// Unsigned, so UTF-8 bytes from 0x80 up compare above 0x20 and pass unchanged; as signed
	// values they would be negative and get escaped.
	for (unsigned char c : text) {
		if (c >= 0x20 && c != 0x7f) {
			out += char(c);
			continue;
		}
		switch (c) {
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default: {
			char hex[5];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			out += hex;
		}
		}
	}
	return out;
}

std::string CurrentTimeString()
{
	return FormatNow("%H:%M:%S", true);
}

std::string CurrentDateTimeString()
{
	return FormatNow("%Y-%m-%d, %H:%M:%S", false);
}

std::string CurrentDateTimeString_()
{
	return FormatNow("%Y-%m-%d_%H:%M:%S", false);
}

/* ---- log names */

static bool read_digits(const char *&p, std::string &out)
{
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
		p++;
	const char *start = p;
	while (*p >= '0' && *p <= '9')
		p++;
	if (p == start)
		return false;
	out.append(start, p - start);
	return true;
}

static bool read_dash(const char *&p)
{
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
		p++;
	if (*p != '-')
		return false;
	p++;
	return true;
}

uint64_t convert_log_name(const char *name)
{
	if (!name)
		return 0;
	const char *p = name;
	std::string digits;
	// Six digit groups are joined into one number. No dash is read between the third and fourth
	// group, so blanks must separate day and hour. Whatever follows the sixth group is ignored.
	// With zero-padded groups, numeric order is also order in time.
	if (!read_digits(p, digits) || !read_dash(p) || !read_digits(p, digits) || !read_dash(p) ||
	    !read_digits(p, digits) || !read_digits(p, digits) || !read_dash(p) || !read_digits(p, digits) ||
	    !read_dash(p) || !read_digits(p, digits))
		return 0;

	uint64_t value = 0;
	for (char c : digits) {
		uint64_t d = (uint64_t)(c - '0');
		// Tested before multiplying, as the product itself would wrap. After 1844674407370955161 a
		// digit 5 still fits, while 6 makes the name count as undated.
		if (value > (UINT64_MAX - d) / 10)
			return 0;
		value = value * 10 + d;
	}
	return value;
}

void delete_oldest_file_in(const char *folder, uint64_t maxLogs)
{
	os_dir_t *dir = os_opendir(folder);
	if (!dir)
		return;

	std::string oldestName;
	uint64_t oldestTs = UINT64_MAX;
	uint64_t count = 0;
	while (struct os_dirent *entry = os_readdir(dir)) {
		if (entry->directory || *entry->d_name == '.')
			continue;
		uint64_t ts = convert_log_name(entry->d_name);
		// Files without a dated name are neither counted nor deleted.
		if (!ts)
			continue;
		count++;
		if (ts < oldestTs) {
			oldestName = entry->d_name;
			oldestTs = ts;
		}
	}
	os_closedir(dir);

	if (count > maxLogs) {
		std::string path = std::string(folder) + "/" + oldestName;
		os_unlink(path.c_str());
	}
}

void delete_oldest_file(const char *location)
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), location) <= 0)
		return;

	uint64_t maxLogs = 10;
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	if (app && app->GlobalConfig())
		maxLogs = config_get_uint(app->GlobalConfig(), "General", "MaxLogs");
	delete_oldest_file_in(path, maxLogs);
}

static void get_last_log(const char *folder)
{
	os_dir_t *dir = os_opendir(folder);
	if (!dir)
		return;
	uint64_t newest = 0;
	while (struct os_dirent *entry = os_readdir(dir)) {
		if (entry->directory || *entry->d_name == '.')
			continue;
		uint64_t ts = convert_log_name(entry->d_name);
		// Undated names give 0 and so can't exceed the initial 0. With no dated file, lastLogFile
		// keeps its value.
		if (ts > newest) {
			lastLogFile = entry->d_name;
			newest = ts;
		}
	}
	os_closedir(dir);
}

/* ---- the handler */

void LogString(FILE *stream, const char *time, const char *text)
{
	fputs(time, stream);
	fputs(text, stream);
	fputc('\n', stream);
	// Flushing per line hands the text to the system at once, so it survives if the process
	// crashes.
	fflush(stream);
}

static const char *level_prefix(int level)
{
	switch (level) {
	case LOG_ERROR:
		return "ERROR: ";
	case LOG_WARNING:
		return "WARNING: ";
	case LOG_INFO:
		return "INFO: ";
	case LOG_DEBUG:
		return "DEBUG: ";
	}
	return "";
}

static int char_sum(const char *text)
{
	// The sum ignores order: "ab" and "ba" both give 195. It is a cheap measure of likeness, not a
	// hash.
	int sum = 0;
	for (const char *p = text; *p; p++)
		sum += (signed char)*p;
	return sum;
}

/* Called with log_mutex held. True when the message must not be written. */
static bool too_many_repeated_entries(FILE *stream, const char *msg, int sum, const char *time)
{
	// The same format string with a nearby sum is a repeat even if its values differ: "took 9 ms"
	// and "took 10 ms" are 40 apart. The first message and 30 repeats are written; from the 31st
	// repeat on they are dropped.
	if (last_msg_ptr == msg && std::abs(sum - last_char_sum) < 765)
		return rep_count++ >= 30;

	// More than 30 means something was dropped: a count of 35 reports 5 lines. The summary goes
	// out before the message that ended the series, under that message's time.
	if (rep_count > 30 && stream) {
		char summary[128];
		snprintf(summary, sizeof(summary), "Last log entry repeated for %d more lines", rep_count - 30);
		LogString(stream, time, summary);
	}
	last_msg_ptr = msg;
	last_char_sum = sum;
	rep_count = 0;
	return false;
}

static void write_lines(FILE *stream, const char *time, char *text)
{
	char *line = text;
	for (;;) {
		// Cuts the buffer in place so that each line carries its own time. A text ending in a line
		// feed yields one last empty line.
		char *nl = strchr(line, '\n');
		if (!nl) {
			LogString(stream, time, line);
			return;
		}
		*nl = 0;
		// The first test keeps nl[-1] inside the current line when that line is empty.
		if (nl > line && nl[-1] == '\r')
			nl[-1] = 0;
		LogString(stream, time, line);
		line = nl + 1;
	}
}

void do_log(int log_level, const char *msg, va_list args, void *param)
{
	LogFileStream *stream = static_cast<LogFileStream *>(param);
	char str[4096];
	char prefixed[4096];

	va_list args2;
	// vsnprintf uses up args, so the earlier handler needs its own copy. That handler is called
	// before the level check and the repeat filter, and outside the lock.
	va_copy(args2, args);
	vsnprintf(str, sizeof(str), msg, args);
	snprintf(prefixed, sizeof(prefixed), "%s%s", level_prefix(log_level), str);

	if (def_log_handler)
		def_log_handler(log_level, msg, args2, nullptr);
	va_end(args2);

	if (log_level > LOG_INFO && !log_verbose)
		return;

	int sum = unfiltered_log ? 0 : char_sum(prefixed);
	std::string time = CurrentTimeString() + ": ";

	std::lock_guard<std::mutex> lock(log_mutex);
	FILE *file = stream ? stream->file : nullptr;
	if (!unfiltered_log && too_many_repeated_entries(file, msg, sum, time.c_str()))
		return;
	if (file)
		write_lines(file, time.c_str(), prefixed);
}

/* ---- start-up and end */

bool create_log_file(LogFileStream &stream)
{
	char folder[512];
	// Must precede the creation of the new file, whose name would otherwise be found as the
	// newest.
	if (GetConfigPath(folder, sizeof(folder), "mivora/logs") > 0)
		get_last_log(folder);

	currentLogFile = GenerateTimeDateFilename("txt");

	char path[512];
	std::string rel = "mivora/logs/" + currentLogFile;
	if (GetConfigPath(path, sizeof(path), rel.c_str()) > 0 && stream.Open(path)) {
		delete_oldest_file("mivora/logs");
		{
			std::lock_guard<std::mutex> lock(log_mutex);
			logStream = &stream;
			logDropped = 0;
		}
		base_set_log_handler(do_log, &stream);
		return true;
	}

	blog(LOG_ERROR, "Failed to open log file");
	return false;
}

void remove_log_handler()
{
	base_set_log_handler(nullptr, nullptr);
	std::lock_guard<std::mutex> lock(log_mutex);
	logStream = nullptr;
}

/* ---- uploads */

static bool same_file(const std::string &a, const std::string &b)
{
	struct stat sa, sb;
	if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
		return false;
	// Device and inode are compared rather than names, so a link or another spelling of the path
	// still finds the live log.
	return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static bool read_all(FILE *f, std::string &out)
{
	out.clear();
	if (fseek(f, 0, SEEK_SET) != 0)
		return false;
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	bool ok = !ferror(f);
	// Puts the position back at the end, where the next log line belongs; C also requires a seek
	// between reading and writing on one stream.
	fseek(f, 0, SEEK_END);
	return ok;
}

bool TakeLogSnapshot(const std::string &localPath, LogSnapshot &snapshot)
{
	{
		std::lock_guard<std::mutex> lock(log_mutex);
		if (logStream && logStream->file && same_file(localPath, logStream->path)) {
			fflush(logStream->file);
			snapshot.currentLog = true;
			if (!read_all(logStream->file, snapshot.bytes))
				return false;
			// With 1000 bytes dropped earlier and 500 in the file, the end is 1500.
			snapshot.end = logDropped + snapshot.bytes.size();
			return true;
		}
	}

	snapshot.currentLog = false;
	FILE *f = fopen(localPath.c_str(), "rb");
	if (!f)
		return false;
	bool ok = read_all(f, snapshot.bytes);
	fclose(f);
	snapshot.end = snapshot.bytes.size();
	return ok;
}

void ReopenLogFile(const LogSnapshot *sent)
{
	bool failed = false;
	{
		std::lock_guard<std::mutex> lock(log_mutex);
		if (!logStream || !logStream->file)
			return;
		FILE *f = logStream->file;
		fflush(f);

		std::string all;
		if (!read_all(f, all)) {
			failed = true;
		} else {
			uint64_t drop = all.size();
			if (sent) {
				// Two snapshots may overlap. If one ends at 1500 and another at 1800, the first
				// call drops 1500 bytes and the second the remaining 300; in reverse order the
				// later call drops nothing.
				drop = sent->end > logDropped ? sent->end - logDropped : 0;
				if (drop > all.size())
					drop = all.size();
			}
			std::string keep = all.substr((size_t)drop);
			/* In place: the handle stays open whatever happens. */
			if (ftruncate(fileno(f), 0) != 0) {
				failed = true;
			} else {
				// Truncation leaves the stream position where it was; writing there would put a
				// gap of zero bytes before the kept text.
				fseek(f, 0, SEEK_SET);
				if (!keep.empty())
					fwrite(keep.data(), 1, keep.size(), f);
				fflush(f);
				logDropped += drop;
			}
		}
	}
	// Reported after the lock is released, because blog can lead back into do_log, which would
	// block on the mutex.
	if (failed)
		blog(LOG_ERROR, "Failed to open log file");
}
