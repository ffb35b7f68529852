/*
 * Gives a test a scratch directory that is deleted with its object, a one-call file writer, and a
 * recorder that replaces the current log handler while it exists. The recorder appends formatted
 * lines under a mutex from whichever thread logs, and its queries work on a copy, so a test may
 * read while other threads still write.
 */
#pragma once
// Shared by the utility tests: a private temp folder and a log recorder.
#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace ziztest {

class TempDir {
public:
	TempDir()
	{
		const char *tmp = getenv("TMPDIR");
		std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ziz-util-XXXXXX";
		// mkdtemp replaces the X's in place, so it needs the string's own buffer. On failure path_
		// stays empty, which the destructor takes as nothing to delete.
		if (mkdtemp(&tmpl[0]))
			path_ = tmpl;
	}
	~TempDir()
	{
		if (!path_.empty()) {
			std::string cmd = "rm -rf '" + path_ + "'";
			(void)system(cmd.c_str());
		}
	}
	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

inline void write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (f) {
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	}
}

// Installs itself as the log handler for its lifetime and keeps every line.
class LogCapture {
public:
	struct Line {
		int level;
		std::string text;
	};

	LogCapture()
	{
		// Saved before the switch so the destructor can put it back; nested captures must
		// therefore end in reverse order.
		base_get_log_handler(&prev_, &prev_param_);
		base_set_log_handler(handler, this);
	}
	~LogCapture() { base_set_log_handler(prev_, prev_param_); }

	std::vector<Line> lines()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return lines_;
	}
	bool contains(const std::string &needle)
	{
		// lines() locks and returns a copy, so the mutex must not already be held here.
		for (const auto &l : lines())
			if (l.text.find(needle) != std::string::npos)
				return true;
		return false;
	}
	int count_at_or_below(int level)
	{
		int n = 0;
		for (const auto &l : lines())
			n += l.level <= level;
		return n;
	}

private:
	static void handler(int lvl, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		char buf[4096];
		// Formatted into a local buffer before locking; longer messages are cut to 4095
		// characters.
		vsnprintf(buf, sizeof(buf), format, args);
		std::lock_guard<std::mutex> lock(self->mutex_);
		self->lines_.push_back({lvl, buf});
	}

	log_handler_t prev_ = nullptr;
	void *prev_param_ = nullptr;
	std::mutex mutex_;
	std::vector<Line> lines_;
};

} // namespace ziztest
