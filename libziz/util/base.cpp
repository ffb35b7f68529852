/*
 * Hands log messages from every thread to one process-wide handler stored with its parameter. blog
 * and bcrash pack their arguments and go through blogva, which copies the handler and parameter as
 * a pair under the mutex, then makes the call unlocked. bcrash does not return: it aborts once the
 * handler comes back.
 */
#include "base.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
void def_log_handler(int lvl, const char *format, va_list args, void *)
{
	char out[4096];
	// A longer message is cut to 4095 characters plus the terminator.
	vsnprintf(out, sizeof(out), format, args);
	const char *prefix = "";
	FILE *stream = stdout;
	switch (lvl) {
	case LOG_ERROR:
		prefix = "error: ";
		stream = stderr;
		break;
	case LOG_WARNING:
		prefix = "warning: ";
		stream = stderr;
		break;
	case LOG_INFO:
		prefix = "info: ";
		break;
	case LOG_DEBUG:
#ifdef NDEBUG
		return;
#else
		prefix = "debug: ";
		break;
#endif
	}
	// One fprintf per message keeps lines from different threads whole.
	fprintf(stream, "%s%s\n", prefix, out);
}

// The handler and its parameter change together.
std::mutex g_handler_mutex;
log_handler_t g_handler = def_log_handler;
void *g_param = nullptr;
} // namespace

extern "C" {

void base_get_log_handler(log_handler_t *handler, void **param)
{
	std::lock_guard<std::mutex> lock(g_handler_mutex);
	if (handler)
		*handler = g_handler;
	if (param)
		*param = g_param;
}

void base_set_log_handler(log_handler_t handler, void *param)
{
	std::lock_guard<std::mutex> lock(g_handler_mutex);
	g_handler = handler ? handler : def_log_handler;
	g_param = handler ? param : nullptr;
}

void blogva(int log_level, const char *format, va_list args)
{
	log_handler_t handler;
	void *param;
	{
		// Not held across the call: a handler may log or replace itself.
		std::lock_guard<std::mutex> lock(g_handler_mutex);
		// A call past this copy still uses the old pair after a replacement, so the old param must
		// stay valid until such calls return.
		handler = g_handler;
		param = g_param;
	}
	handler(log_level, format, args, param);
}

void blog(int log_level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	blogva(log_level, format, args);
	va_end(args);
}

void bcrash(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	blogva(LOG_ERROR, format, args);
	va_end(args);
	abort();
}
}
