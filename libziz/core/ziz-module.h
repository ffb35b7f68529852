#pragma once
/* Modules: the plug-in interface of the engine.
 *
 * A module describes itself with a ziz_module_info. Built-in modules are
 * compiled into libziz (libziz/modules/<family>/, listed in the generated
 * table ziz_builtin_modules[]: each defines ziz_builtin_module_<name>()).
 * Loadable modules are shared objects that export ZIZ_MODULE_ENTRY_NAME
 * (declare it with ZIZ_DECLARE_MODULE_ENTRY); they are looked up only in the
 * (bin, data) path pairs given to ziz_add_module_path, never in the working
 * folder or the loader's search path.
 *
 * Threads: loading, post-load and unloading run on the caller's thread
 * (the GUI thread in the client). */
#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ziz_module_info {
	const char *name;        /* module id, e.g. "x11-capture"; required */
	const char *description; /* may be NULL */
	/* Registers the module's types; false = the module is not loaded (and
	 * unload is not called). May be NULL. */
	bool (*load)(void);
	/* After every module has loaded. May be NULL. */
	void (*post_load)(void);
	/* At ziz_shutdown, in reverse load order. May be NULL. */
	void (*unload)(void);
};

typedef const struct ziz_module_info *(*ziz_builtin_module_fn)(void);

#define ZIZ_MODULE_ENTRY_NAME "ziz_module_entry"
/* In a loadable module: ZIZ_DECLARE_MODULE_ENTRY(&my_info); */
#ifdef __cplusplus
#define ZIZ_DECLARE_MODULE_ENTRY(info_ptr) \
	extern "C" EXPORT const struct ziz_module_info *ziz_module_entry(void) { return (info_ptr); }
#else
#define ZIZ_DECLARE_MODULE_ENTRY(info_ptr) \
	EXPORT const struct ziz_module_info *ziz_module_entry(void) { return (info_ptr); }
#endif

typedef struct ziz_module ziz_module_t;

/* Adds a path pair. "%module%" in either path stands for the module's name:
 * with it in `bin`, every folder at that place is a module named after the
 * folder, whose <bin>/<name>.so is loaded; without it, every "*.so" in `bin`
 * is a module named after the file. Files that are not modules are logged
 * and skipped. Paths are copied; empty paths are ignored. */
EXPORT void ziz_add_module_path(const char *bin, const char *data);
/* Loads the built-in modules, then the modules of the path pairs in the
 * order they were added. A name loads once. Needs ziz_startup. */
EXPORT void ziz_load_all_modules(void);
/* Logs one info line per loaded module, naming it and where it came from. */
EXPORT void ziz_log_loaded_modules(void);
/* Calls every loaded module's post_load once. */
EXPORT void ziz_post_load_modules(void);

/* The module whose load or post_load is running on this thread; NULL
 * otherwise. A module keeps it for later calls. */
EXPORT ziz_module_t *ziz_current_module(void);
/* NULL when no module of that name is loaded. Borrowed. */
EXPORT ziz_module_t *ziz_get_module(const char *name);
typedef bool (*ziz_enum_module_func)(void *param, ziz_module_t *module);
EXPORT void ziz_enum_modules(ziz_enum_module_func func, void *param);

EXPORT const char *ziz_get_module_name(const ziz_module_t *module);
EXPORT const char *ziz_get_module_description(const ziz_module_t *module);
/* The shared object's path; NULL for a built-in module. */
EXPORT const char *ziz_get_module_binary_path(const ziz_module_t *module);
/* The module's data folder (may not exist). Borrowed. */
EXPORT const char *ziz_get_module_data_path(const ziz_module_t *module);
/* Returns a new string (bfree it): the path of `file` in the module's data
 * folder, or NULL when that file does not exist. */
EXPORT char *ziz_find_module_file(const ziz_module_t *module, const char *file);
/* Returns a new string (bfree it): `file` under the module's folder in the
 * module configuration path given to ziz_startup; NULL without one. */
EXPORT char *ziz_module_get_config_path(const ziz_module_t *module, const char *file);

/* Returns a new text table (text_lookup_destroy) of the module's
 * "locale/<default_locale>.ini" overlaid with "locale/<locale>.ini" from
 * its data folder; NULL when neither file exists. Modules load it once in
 * their load callback, with ziz_get_locale() as `locale`, so the display
 * names of their types stay those of the start-up locale. */
struct text_lookup;
EXPORT struct text_lookup *ziz_module_load_locale(ziz_module_t *module, const char *default_locale,
						  const char *locale);

#ifdef __cplusplus
}
#endif
