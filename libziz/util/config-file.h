#pragma once
/* INI configuration files: named sections of "key=value" lines.
 *
 * Each file has two layers: user values (read from and written to the file)
 * and defaults (registered at run time, readable, never written). Getters
 * return the user value, else the default. Sections and keys keep file
 * order; new ones are appended. Names are compared exactly (case matters).
 * A value's line breaks are written as the two characters "\n" and read
 * back as line breaks (so a stored backslash followed by "n" also reads back
 * as a line break; other backslashes are kept as they are).
 * The setters refuse (log and store nothing) a section or key name that the
 * file could not give back unchanged: one holding a line break, "[", "]" or
 * "=", and a key name that is empty, starts with ";" or "#" or starts or ends
 * with a blank.
 *
 * Threading: every config has its own lock, so each single call is atomic.
 * Strings returned as "borrowed" stay valid until the key is changed or
 * removed, or the config is closed. */
#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct config_data config_t;

#define CONFIG_SUCCESS 0
#define CONFIG_FILENOTFOUND -1
#define CONFIG_ERROR -2

enum config_open_type {
	CONFIG_OPEN_EXISTING, /* a missing file is CONFIG_FILENOTFOUND */
	CONFIG_OPEN_ALWAYS,   /* a missing file starts empty; nothing is written before a save */
};

/* Opens `file` into a new config (*config; close with config_close()).
 * Returns CONFIG_SUCCESS, CONFIG_FILENOTFOUND (OPEN_EXISTING on a missing
 * file) or CONFIG_ERROR (the file exists but cannot be read); on failure
 * *config is NULL. */
EXPORT int config_open(config_t **config, const char *file, enum config_open_type open_type);
/* Parses INI text into a new config without a file (config_save fails on
 * it; config_save_safe too). Returns CONFIG_SUCCESS. */
EXPORT int config_open_string(config_t **config, const char *str);
/* Creates (truncates) `file` and returns a new, empty config for it, or
 * NULL when the file cannot be created. */
EXPORT config_t *config_create(const char *file);
/* Frees the config without saving. NULL does nothing. */
EXPORT void config_close(config_t *config);

/* Writes the user values to the config's file. CONFIG_SUCCESS or
 * CONFIG_ERROR. */
EXPORT int config_save(config_t *config);
/* Writes file + "." + temp_ext, flushes and syncs it, keeps the previous file
 * as file + "." + backup_ext (backup_ext NULL = no backup) and renames the
 * temporary file into place; no temporary file is left; a linked file is
 * written through its link (os_quick_write_utf8_file_safe). On failure returns
 * CONFIG_ERROR and leaves the old file and its backup as they were. */
EXPORT int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext);

/* Borrowed path of the config's file, valid while the config lives; "" for a
 * config parsed from a string. */
EXPORT const char *config_get_file(config_t *config);

/* Sections of the user layer, in file order. */
EXPORT size_t config_num_sections(config_t *config);
/* Borrowed name of section `idx`, or NULL when out of range. */
EXPORT const char *config_get_section(config_t *config, size_t idx);

EXPORT void config_set_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_double(config_t *config, const char *section, const char *name, double value);

/* Borrowed; NULL when the key has neither a user value nor a default. */
EXPORT const char *config_get_string(config_t *config, const char *section, const char *name);
/* 0 / false when missing or not a number. Bools read "true" (any case) or a
 * non-zero integer as true. */
EXPORT int64_t config_get_int(config_t *config, const char *section, const char *name);
EXPORT uint64_t config_get_uint(config_t *config, const char *section, const char *name);
EXPORT bool config_get_bool(config_t *config, const char *section, const char *name);
EXPORT double config_get_double(config_t *config, const char *section, const char *name);

EXPORT void config_set_default_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_default_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_default_double(config_t *config, const char *section, const char *name, double value);

/* Default layer only. */
EXPORT const char *config_get_default_string(config_t *config, const char *section, const char *name);
EXPORT int64_t config_get_default_int(config_t *config, const char *section, const char *name);
EXPORT uint64_t config_get_default_uint(config_t *config, const char *section, const char *name);
EXPORT bool config_get_default_bool(config_t *config, const char *section, const char *name);
EXPORT double config_get_default_double(config_t *config, const char *section, const char *name);

/* Whether the file (user layer) holds the key; defaults are ignored. */
EXPORT bool config_has_user_value(config_t *config, const char *section, const char *name);
EXPORT bool config_has_default_value(config_t *config, const char *section, const char *name);

/* Removes the user value; returns whether there was one. */
EXPORT bool config_remove_value(config_t *config, const char *section, const char *name);

#ifdef __cplusplus
}
#endif
