#pragma once

/* This run's log file and the process-wide log handler. do_log runs on
 * whatever thread logs; one mutex serialises the repeat filter, the lines of
 * each message and every change of the file after an upload. Nothing logs
 * while that mutex is held. */

#include <util/base.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern bool log_verbose;    /* "--verbose": debug lines reach the file too */
extern bool unfiltered_log; /* "--unfiltered_log": no repeat filter */
/* The handler libziz had before ours (its console handler). */
extern log_handler_t def_log_handler;

/* The log file of this run. main owns it; do_log gets its address as the
 * handler's parameter. */
class LogFileStream {
public:
	LogFileStream() = default;
	LogFileStream(const LogFileStream &) = delete;
	LogFileStream &operator=(const LogFileStream &) = delete;
	~LogFileStream() { Close(); }

	bool Open(const std::string &path);
	void Close();
	bool IsOpen() const { return file != nullptr; }
	const std::string &Path() const { return path; }

	FILE *file = nullptr;
	std::string path;
};

void do_log(int log_level, const char *msg, va_list args, void *param);
/* Writes time, text and a line feed, then flushes. */
void LogString(FILE *stream, const char *time, const char *text);

/* Outside text (a server's reply) made fit for one log line: every control
 * character is written as an escape ("\n", "\r", "\t", "\x1b"), so the text
 * can neither break the line nor forge lines of its own. */
std::string LogSafeText(const std::string &text);

std::string CurrentTimeString();      /* "14:05:09.482" */
std::string CurrentDateTimeString();  /* "2020-03-01, 14:05:09" */
std::string CurrentDateTimeString_(); /* "2020-03-01_14:05:09" */

/* 20201220061313 for "2020-12-20 06-13-13.txt"; 0 for any other name. */
uint64_t convert_log_name(const char *name);
/* Deletes the oldest dated file of a configuration sub-folder when there are
 * more than General/MaxLogs of them; at most one per call. */
void delete_oldest_file(const char *location);
void delete_oldest_file_in(const char *folder, uint64_t maxLogs);

/* Start-up: finds the newest earlier log, creates this run's file in
 * "mivora/logs", prunes the folder and installs do_log. False (and an error
 * line on the console) when the file cannot be created. */
bool create_log_file(LogFileStream &stream);
/* End of main: removes the handler; the stream may be closed after it. */
void remove_log_handler();

const char *GetCurrentLogName();
const char *GetLastLogName();
const char *GetLastCrashLogName();

/* What one upload sent of a file. For this run's log it is taken under the
 * log mutex after a flush, so only lines that are whole are sent. */
struct LogSnapshot {
	std::string bytes;
	bool currentLog = false;
	uint64_t end = 0; /* position after the sent bytes since the run began */
};
bool TakeLogSnapshot(const std::string &localPath, LogSnapshot &snapshot);

/* Drops what an upload sent from the front of this run's log, keeping every
 * line logged meanwhile; with no snapshot the whole log is emptied. The file
 * is truncated in place, so a failure can never close the log. */
void ReopenLogFile(const LogSnapshot *sent = nullptr);
