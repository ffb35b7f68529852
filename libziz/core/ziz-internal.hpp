#pragma once
/* Private to libziz/core: how start-up, modules and hotkeys meet. */
#include "ziz.h"

#include <string>

/* The state that exists between ziz_startup and ziz_shutdown. */
struct ziz_core {
	std::string locale;
	std::string module_config_path;
	profiler_name_store_t *name_store = nullptr;
	signal_handler_t *signals = nullptr;
	proc_handler_t *procs = nullptr;
};

/* NULL when the engine is not running. */
ziz_core *ziz_core_get();

/* Hotkeys: created after the global handler, destroyed before it. */
bool ziz_hotkeys_init();
void ziz_hotkeys_free();

/* Modules: unloaded and forgotten at shut-down. */
void ziz_modules_free();

/* X11 side of the hotkey thread (hotkey-x11.cpp). All calls on the hotkey
 * thread. */
struct ziz_hotkeys_x11;
ziz_hotkeys_x11 *ziz_hotkeys_x11_open();   /* NULL without a display */
void ziz_hotkeys_x11_close(ziz_hotkeys_x11 *x);
/* Handles pending X events; true when the keyboard mapping changed. */
bool ziz_hotkeys_x11_process_events(ziz_hotkeys_x11 *x);
/* Fills `down` (ZIZ_KEY_LAST_VALUE entries) with the keys held now and
 * returns the held modifiers; false when the query failed. */
bool ziz_hotkeys_x11_query(ziz_hotkeys_x11 *x, bool *down, uint32_t *modifiers);

template<typename T, typename... Args> T *ziz_bnew(Args &&...args);
template<typename T> void ziz_bdelete(T *obj);

#include <new>
#include <utility>

/* Engine objects live in bmalloc'd memory so leaks show in bnum_allocs. */
template<typename T, typename... Args> T *ziz_bnew(Args &&...args)
{
	return new (bmalloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template<typename T> void ziz_bdelete(T *obj)
{
	if (obj) {
		obj->~T();
		bfree(obj);
	}
}
