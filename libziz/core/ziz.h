#pragma once
/* The engine's public interface: start-up and shut-down, the global signal
 * and procedure handlers, modules and hotkeys. Include this one header. */
#include "../util/c99defs.h"
#include "../util/bmem.h"
#include "../util/base.h"
#include "../callback/calldata.h"
#include "../callback/signal.h"
#include "../callback/proc.h"
#include "../data/ziz-data.h"
#include "ziz-module.h"
#include "ziz-hotkey.h"
#include "ziz-source.h"
#include "ziz-scene.h"
#include "ziz-properties.h"
#include "ziz-transition.h"
#include "ziz-video.h"
#include "ziz-display.h"
#include "ziz-audio.h"
#include "ziz-fader.h"
#include "ziz-volmeter.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct profiler_name_store profiler_name_store_t;

/* Keeps a copy of the command line (call before ziz_startup; any time). */
EXPORT void ziz_set_cmdline_args(int argc, const char *const *argv);
struct ziz_cmdline_args {
	int argc;
	const char *const *argv;
};
/* Borrowed; valid until the next ziz_set_cmdline_args. */
EXPORT struct ziz_cmdline_args ziz_get_cmdline_args(void);

/* Starts the engine: global handlers, hotkey thread. `locale` such as
 * "zh-CN"; `module_config_path` is where modules keep their configuration
 * (may be NULL); `store` names profiler scopes (borrowed, may be NULL,
 * must outlive ziz_shutdown). Returns false (and changes nothing) when the
 * engine is already running. Call on the thread that will shut it down. */
EXPORT bool ziz_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store);
/* Unloads the modules and frees everything the engine allocated; afterwards
 * bnum_allocs() counts only what the caller still holds. */
EXPORT void ziz_shutdown(void);
EXPORT bool ziz_initialized(void);

/* Borrowed; "" when not started. */
EXPORT const char *ziz_get_locale(void);
EXPORT profiler_name_store_t *ziz_get_profiler_name_store(void);

/* The engine's global signal handler (borrowed; NULL when not started).
 * Signals: "hotkey_register", "hotkey_unregister", "hotkey_bindings_changed"
 * (ptr key) and "hotkey_layout_change"; object signals are added by the
 * parts that raise them. */
EXPORT signal_handler_t *ziz_get_signal_handler(void);
/* The engine's global procedure handler (borrowed; NULL when not started). */
EXPORT proc_handler_t *ziz_get_proc_handler(void);

#ifdef __cplusplus
}
#endif
