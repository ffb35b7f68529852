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

/* Replaces registered secrets and the path of any URL after its first
 * segment (masked as "rtmp://host:port/app/" plus stars). */
std::string ffmpeg_log_mask(const std::string &text);

/* Receives the server's error texts (masked) of FFmpeg calls made on this
 * thread while it is set. */
struct ffmpeg_log_sink {
	std::string server_error;
};
/* Sets (or with NULL clears) the current thread's sink. */
void ffmpeg_log_set_thread_sink(ffmpeg_log_sink *sink);
