#pragma once
/* Engine logging. Messages go to one process-wide handler; the default one
 * writes to stdout/stderr. */
#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
	LOG_ERROR = 100,   /* something failed and could not be recovered */
	LOG_WARNING = 200, /* something failed but was recovered */
	LOG_INFO = 300,
	LOG_DEBUG = 400,
};

/* Called on the logging thread, whatever it is. `format` is the caller's own
 * pointer, unchanged; `args` may be copied with va_copy. */
typedef void (*log_handler_t)(int lvl, const char *format, va_list args, void *param);

EXPORT void base_get_log_handler(log_handler_t *handler, void **param);
/* NULL restores the default handler. */
EXPORT void base_set_log_handler(log_handler_t handler, void *param);

EXPORT void blogva(int log_level, const char *format, va_list args);
EXPORT void blog(int log_level, const char *format, ...) PRINTFATTR(2, 3);
/* Logs at error level and aborts. */
EXPORT void bcrash(const char *format, ...) PRINTFATTR(1, 2) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
