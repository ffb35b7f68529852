/*
 * Masks the lines FFmpeg logs, then searches them for signs of failure and passes them on to blog.
 * The list of secrets is shared by all threads under secrets_mutex, while the sink pointer is per
 * thread and needs no lock. The callback runs on whichever thread logs, so a sink gets only what
 * its own thread caused. A secret must be registered before the FFmpeg call that could print it.
 */
#include "ffmpeg-log.hpp"

#include <util/base.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

static std::mutex secrets_mutex;
static std::vector<std::string> *secrets; /* plain memory: empty when idle */
static thread_local ffmpeg_log_sink *thread_sink;

void ffmpeg_log_add_secret(const std::string &secret)
{
	// One or two characters would star out ordinary text, so they are not stored; removing them
	// later finds nothing.
	if (secret.size() < 3)
		return;
	std::lock_guard<std::mutex> lock(secrets_mutex);
	if (!secrets)
		secrets = new std::vector<std::string>();
	secrets->push_back(secret);
}

void ffmpeg_log_remove_secret(const std::string &secret)
{
	std::lock_guard<std::mutex> lock(secrets_mutex);
	if (!secrets)
		return;
	// Takes out one copy per call: a secret added twice stays masked until it is removed twice.
	auto it = std::find(secrets->begin(), secrets->end(), secret);
	if (it != secrets->end())
		secrets->erase(it);
	if (secrets->empty()) {
		delete secrets;
		secrets = nullptr;
	}
}

static void mask_urls(std::string &s)
{
	size_t pos = 0;
	while ((pos = s.find("://", pos)) != std::string::npos) {
		size_t host = pos + 3;
		size_t authority_end = s.find_first_of("/ \t\r\n'\"", host);
		if (authority_end == std::string::npos)
			authority_end = s.size();
		// The last '@' before the host counts, so a password that contains '@' is masked whole.
		size_t at = s.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
		if (at != std::string::npos && at >= host && at < authority_end)
			s.replace(host, at - host, "****");
		size_t slash = s.find('/', host);
		size_t end = s.find_first_of(" \t\r\n'\"", host);
		if (end == std::string::npos)
			end = s.size();
		if (slash == std::string::npos || slash >= end) {
			pos = end;
			continue;
		}
		/* Keep the first path segment (the application). */
		size_t seg_end = s.find_first_of("/?", slash + 1);
		if (seg_end == std::string::npos || seg_end >= end) {
			pos = end;
			continue;
		}
		s.replace(seg_end, end - seg_end, "/****");
		pos = seg_end + 5;
	}
}

std::string ffmpeg_log_mask(const std::string &text)
{
	std::string s = text;
	{
		std::lock_guard<std::mutex> lock(secrets_mutex);
		if (secrets) {
			/* Longest first, so a key's prefix does not leave its tail. */
			std::vector<std::string> sorted = *secrets;
			std::sort(sorted.begin(), sorted.end(),
				  [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
			for (const std::string &secret : sorted) {
				size_t p;
				while ((p = s.find(secret)) != std::string::npos)
					s.replace(p, secret.size(), "****");
			}
		}
	}
	mask_urls(s);
	return s;
}

void ffmpeg_log_set_thread_sink(ffmpeg_log_sink *sink)
{
	thread_sink = sink;
}

static void log_callback(void *avcl, int level, const char *fmt, va_list vl)
{
	// FFmpeg's level numbers rise with detail. Lines beyond verbose are still examined when a sink
	// is set, but the check at the end keeps them out of blog.
	if (level > AV_LOG_VERBOSE && !thread_sink)
		return;
	char line[1024];
	int print_prefix = 1;
	va_list copy;
	va_copy(copy, vl);
	av_log_format_line2(avcl, level, fmt, copy, line, sizeof(line), &print_prefix);
	va_end(copy);
	size_t n = strlen(line);
	while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
		line[--n] = 0;
	if (!n)
		return;
	std::string masked = ffmpeg_log_mask(line);
	const char *tag = strstr(masked.c_str(), "Server error");
	if (tag && thread_sink) {
		const char *text = tag + strlen("Server error");
		while (*text == ':' || *text == ' ')
			text++;
		thread_sink->server_error = text;
	}
	/* How FFmpeg says that the transport (name lookup, TCP, TLS) or the
	 * RTMP handshake failed, i.e. that no RTMP server answered. */
	if (thread_sink && level <= AV_LOG_ERROR &&
	    (strstr(masked.c_str(), "Cannot open connection") || strstr(masked.c_str(), "handshake")))
		thread_sink->transport_failed = true;
	if (level <= AV_LOG_VERBOSE)
		blog(LOG_DEBUG, "[ffmpeg] %s", masked.c_str());
}

void ffmpeg_log_install()
{
	static std::once_flag once;
	std::call_once(once, [] { av_log_set_callback(log_callback); });
}
