#pragma once
/* FFmpeg's log callback is process-wide. The outputs install one that passes
 * FFmpeg's lines to blog at debug level with stream keys and push URLs
 * masked, and that hands the server's "Server error" texts to the output
 * whose thread is inside an FFmpeg call (a thread-local set around it). */
#include <string>

/* Installs the callback (once; any thread). */
void ffmpeg_log_install();

/* Secrets masked in every FFmpeg line while registered. */
void ffmpeg_log_add_secret(const std::string &secret);
void ffmpeg_log_remove_secret(const std::string &secret);

/* Replaces registered secrets, the user information of any URL and its
 * path after the first segment (masked as "rtmp://host:port/app/" plus
 * stars). */
std::string ffmpeg_log_mask(const std::string &text);

/* Receives what FFmpeg calls made on this thread tell while it is set: the
 * server's error text (masked), and whether the connection itself failed
 * (no transport, or a peer that did not take part in the RTMP handshake).
 * FFmpeg reports both only in its log. */
struct ffmpeg_log_sink {
	std::string server_error;
	bool transport_failed = false;
	void clear()
	{
		server_error.clear();
		transport_failed = false;
	}
};
/* Sets (or with NULL clears) the current thread's sink. */
void ffmpeg_log_set_thread_sink(ffmpeg_log_sink *sink);
