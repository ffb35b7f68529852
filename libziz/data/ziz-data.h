#pragma once
/* Settings objects: named values with three layers per key — a user value,
 * a default and an auto-selected value — and their JSON form.
 *
 * JSON text and files hold user values only, in the order in which the keys
 * were first created (overwriting a key keeps its place). Defaults,
 * auto-selected values and pointer items are never written, and loading
 * never creates a pointer item.
 *
 * Getters return the user value, else the default, else 0 / "" / false /
 * NULL. Auto-selected values are read only by the *_autoselect_* getters.
 *
 * Threading: every object has its own lock, so each single call is atomic
 * with respect to other calls on the same object (the GUI thread, a worker
 * and a render tick may use one object at once). A sequence of calls is not
 * atomic. Strings returned as "borrowed" stay valid until the key is changed
 * or removed, or the object is released; a thread that reads a key another
 * thread rewrites must copy the text before the other thread's next write.
 *
 * Objects and arrays are reference counted; *_release(NULL) does nothing.
 * Cycles (an object stored inside itself, directly or deeper) are not
 * supported. */
#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_data ziz_data_t;
typedef struct ziz_data_item ziz_data_item_t;
typedef struct ziz_data_array ziz_data_array_t;

enum ziz_data_type {
	ZIZ_DATA_NULL, /* no value; also what a pointer item reports */
	ZIZ_DATA_STRING,
	ZIZ_DATA_NUMBER,
	ZIZ_DATA_BOOLEAN,
	ZIZ_DATA_OBJECT,
	ZIZ_DATA_ARRAY,
};

enum ziz_data_number_type {
	ZIZ_DATA_NUM_INVALID,
	ZIZ_DATA_NUM_INT,
	ZIZ_DATA_NUM_DOUBLE,
};

/* A frame rate: numerator / denominator frames per second. */
struct media_frames_per_second {
	uint32_t numerator;
	uint32_t denominator;
};

/* ---- Objects ---- */

/* Returns a new, empty object; release with ziz_data_release(). */
EXPORT ziz_data_t *ziz_data_create(void);
/* Returns a new object holding the members of `json_string` as user values,
 * or NULL (logged) when the text does not parse or is not a JSON object.
 * JSON null members are skipped. */
EXPORT ziz_data_t *ziz_data_create_from_json(const char *json_string);
/* As ziz_data_create_from_json for a UTF-8 file; NULL when the file is
 * missing, unreadable or not a JSON object. */
EXPORT ziz_data_t *ziz_data_create_from_json_file(const char *json_file);
/* Reads `json_file`; when it is missing or does not parse, reads
 * json_file + "." + backup_ext instead (backup_ext NULL or "" = no backup).
 * An object read from the backup remembers it: its next safe save to
 * json_file keeps that backup instead of backing up the broken file. NULL
 * when neither can be read. */
EXPORT ziz_data_t *ziz_data_create_from_json_file_safe(const char *json_file, const char *backup_ext);

EXPORT void ziz_data_addref(ziz_data_t *data);
EXPORT void ziz_data_release(ziz_data_t *data);

/* Returns the JSON text of the user values (indented), borrowed: valid until
 * the next ziz_data_get_json call on this object or its release. NULL for a
 * NULL object. */
EXPORT const char *ziz_data_get_json(ziz_data_t *data);
/* Writes the JSON text to `file`. */
EXPORT bool ziz_data_save_json(ziz_data_t *data, const char *file);
/* Writes file + "." + temp_ext, flushes and syncs it, keeps the previous file
 * as file + "." + backup_ext (backup_ext NULL = no backup) and renames the
 * temporary file into place (a linked file is written through its link).
 * After a load from that backup the backup is kept as it is (see
 * ziz_data_create_from_json_file_safe). On failure returns false and leaves
 * the old file and its backup as they were. */
EXPORT bool ziz_data_save_json_safe(ziz_data_t *data, const char *file, const char *temp_ext,
				    const char *backup_ext);

/* Copies every user value of `apply_data` into `target` (existing keys are
 * overwritten in place, new ones appended; nested objects and arrays are
 * shared, not copied). Pointer items are copied too. */
EXPORT void ziz_data_apply(ziz_data_t *target, ziz_data_t *apply_data);
/* Returns a new object (release it) holding every user value, default and
 * auto-selected value of `data`, copied under one hold of its lock: a
 * consistent picture while other threads write. Nested objects and arrays
 * are shared, not copied. NULL for NULL. */
EXPORT ziz_data_t *ziz_data_copy(ziz_data_t *data);
/* Removes every user value (defaults and auto-selected values stay). */
EXPORT void ziz_data_clear(ziz_data_t *data);
/* Removes the key with all its layers. */
EXPORT void ziz_data_erase(ziz_data_t *data, const char *name);
/* Removes the user value of the key; the key stays while it has a default
 * or an auto-selected value. */
EXPORT void ziz_data_unset_user_value(ziz_data_t *data, const char *name);
EXPORT void ziz_data_unset_default_value(ziz_data_t *data, const char *name);
EXPORT void ziz_data_unset_autoselect_value(ziz_data_t *data, const char *name);

/* Whether the key has a user value (defaults are ignored). */
EXPORT bool ziz_data_has_user_value(ziz_data_t *data, const char *name);
EXPORT bool ziz_data_has_default_value(ziz_data_t *data, const char *name);
EXPORT bool ziz_data_has_autoselect_value(ziz_data_t *data, const char *name);

/* ---- Change notice ----
 * Called after every change of a user value of this object (set_*, item
 * set_*, unset, erase, clear and apply — one call per key), with the key's
 * name, on the thread that made the change and outside the object's lock, so
 * the callback may read and write the object. Calls of one object are
 * serialised by a separate notice lock: a callback must not wait for another
 * thread that changes the same object. Once ziz_data_remove_change_callback
 * has returned, the callback is not called again. Registering the same pair
 * twice registers it once. */
typedef void (*ziz_data_change_cb)(void *param, ziz_data_t *data, const char *name);
EXPORT void ziz_data_add_change_callback(ziz_data_t *data, ziz_data_change_cb callback, void *param);
EXPORT void ziz_data_remove_change_callback(ziz_data_t *data, ziz_data_change_cb callback, void *param);

/* ---- User values ----
 * A NULL string is stored as "". ziz_data_set_obj/_array with NULL create
 * the key with no object (ziz_data_has_user_value is true, getters return
 * NULL, the JSON text leaves it out). Objects and arrays are stored by
 * reference (the caller keeps its own reference). */
EXPORT void ziz_data_set_string(ziz_data_t *data, const char *name, const char *val);
EXPORT void ziz_data_set_int(ziz_data_t *data, const char *name, long long val);
EXPORT void ziz_data_set_double(ziz_data_t *data, const char *name, double val);
EXPORT void ziz_data_set_bool(ziz_data_t *data, const char *name, bool val);
EXPORT void ziz_data_set_obj(ziz_data_t *data, const char *name, ziz_data_t *obj);
EXPORT void ziz_data_set_array(ziz_data_t *data, const char *name, ziz_data_array_t *array);
/* Memory only: never written to JSON, never created by loading. */
EXPORT void ziz_data_set_ptr(ziz_data_t *data, const char *name, void *ptr);

/* Borrowed; never NULL ("" when the key has no string). */
EXPORT const char *ziz_data_get_string(ziz_data_t *data, const char *name);
EXPORT long long ziz_data_get_int(ziz_data_t *data, const char *name);
EXPORT double ziz_data_get_double(ziz_data_t *data, const char *name);
EXPORT bool ziz_data_get_bool(ziz_data_t *data, const char *name);
/* Returns a new reference (release with ziz_data_release()), or NULL. */
EXPORT ziz_data_t *ziz_data_get_obj(ziz_data_t *data, const char *name);
/* Returns a new reference (release with ziz_data_array_release()), or NULL. */
EXPORT ziz_data_array_t *ziz_data_get_array(ziz_data_t *data, const char *name);
/* The stored pointer, or NULL; the object does not own it. */
EXPORT void *ziz_data_get_ptr(ziz_data_t *data, const char *name);

/* ---- Defaults (never written to JSON) ---- */
EXPORT void ziz_data_set_default_string(ziz_data_t *data, const char *name, const char *val);
EXPORT void ziz_data_set_default_int(ziz_data_t *data, const char *name, long long val);
EXPORT void ziz_data_set_default_double(ziz_data_t *data, const char *name, double val);
EXPORT void ziz_data_set_default_bool(ziz_data_t *data, const char *name, bool val);
EXPORT void ziz_data_set_default_obj(ziz_data_t *data, const char *name, ziz_data_t *obj);
EXPORT void ziz_data_set_default_array(ziz_data_t *data, const char *name, ziz_data_array_t *array);

/* Default layer only; same ownership as the plain getters. */
EXPORT const char *ziz_data_get_default_string(ziz_data_t *data, const char *name);
EXPORT long long ziz_data_get_default_int(ziz_data_t *data, const char *name);
EXPORT double ziz_data_get_default_double(ziz_data_t *data, const char *name);
EXPORT bool ziz_data_get_default_bool(ziz_data_t *data, const char *name);
EXPORT ziz_data_t *ziz_data_get_default_obj(ziz_data_t *data, const char *name);
EXPORT ziz_data_array_t *ziz_data_get_default_array(ziz_data_t *data, const char *name);

/* ---- Auto-selected values (what the engine chose; never written) ---- */
EXPORT void ziz_data_set_autoselect_string(ziz_data_t *data, const char *name, const char *val);
EXPORT void ziz_data_set_autoselect_int(ziz_data_t *data, const char *name, long long val);
EXPORT void ziz_data_set_autoselect_double(ziz_data_t *data, const char *name, double val);
EXPORT void ziz_data_set_autoselect_bool(ziz_data_t *data, const char *name, bool val);
EXPORT void ziz_data_set_autoselect_obj(ziz_data_t *data, const char *name, ziz_data_t *obj);
EXPORT void ziz_data_set_autoselect_array(ziz_data_t *data, const char *name, ziz_data_array_t *array);

/* Auto-selected layer only; same ownership as the plain getters. */
EXPORT const char *ziz_data_get_autoselect_string(ziz_data_t *data, const char *name);
EXPORT long long ziz_data_get_autoselect_int(ziz_data_t *data, const char *name);
EXPORT double ziz_data_get_autoselect_double(ziz_data_t *data, const char *name);
EXPORT bool ziz_data_get_autoselect_bool(ziz_data_t *data, const char *name);
EXPORT ziz_data_t *ziz_data_get_autoselect_obj(ziz_data_t *data, const char *name);
EXPORT ziz_data_array_t *ziz_data_get_autoselect_array(ziz_data_t *data, const char *name);

/* ---- Frame rates ----
 * Stored as an object {"numerator": n, "denominator": d} plus "option": name
 * when an option name is given (an option choice is written as 0/0 with its
 * name). Getters return true when a rate (numerator and denominator) is
 * present and fill `fps`; `*option` is set to the stored option name
 * (borrowed, valid until the key changes) or NULL. Either out-pointer may be
 * NULL. */
EXPORT void ziz_data_set_frames_per_second(ziz_data_t *data, const char *name, struct media_frames_per_second fps,
					   const char *option);
EXPORT void ziz_data_set_default_frames_per_second(ziz_data_t *data, const char *name,
						   struct media_frames_per_second fps, const char *option);
EXPORT void ziz_data_set_autoselect_frames_per_second(ziz_data_t *data, const char *name,
						      struct media_frames_per_second fps, const char *option);
EXPORT bool ziz_data_get_frames_per_second(ziz_data_t *data, const char *name, struct media_frames_per_second *fps,
					   const char **option);
EXPORT bool ziz_data_get_autoselect_frames_per_second(ziz_data_t *data, const char *name,
						      struct media_frames_per_second *fps, const char **option);

/* ---- Items: one key of an object ----
 * Item handles hold a reference to their object; release every handle with
 * ziz_data_item_release() (or let ziz_data_item_next() release it). A handle
 * whose key was erased stays valid but is detached: it no longer belongs to
 * the object. */

/* Returns a new handle on the first key (creation order), or NULL. */
EXPORT ziz_data_item_t *ziz_data_first(ziz_data_t *data);
/* Returns a new handle on the key, or NULL when there is none. */
EXPORT ziz_data_item_t *ziz_data_item_byname(ziz_data_t *data, const char *name);
/* Releases *item and replaces it with the next key's handle (NULL at the
 * end). Returns whether there is a next key. */
EXPORT bool ziz_data_item_next(ziz_data_item_t **item);
/* Releases *item and sets it to NULL. NULL or *NULL does nothing. */
EXPORT void ziz_data_item_release(ziz_data_item_t **item);
/* Removes the key from its object and releases the handle. */
EXPORT void ziz_data_item_remove(ziz_data_item_t **item);

/* Borrowed; valid while the handle is held. */
EXPORT const char *ziz_data_item_get_name(ziz_data_item_t *item);
/* Type of the value a getter reads (user, else default). */
EXPORT enum ziz_data_type ziz_data_item_gettype(ziz_data_item_t *item);
EXPORT enum ziz_data_number_type ziz_data_item_numtype(ziz_data_item_t *item);

EXPORT bool ziz_data_item_has_user_value(ziz_data_item_t *item);
EXPORT bool ziz_data_item_has_default_value(ziz_data_item_t *item);
EXPORT bool ziz_data_item_has_autoselect_value(ziz_data_item_t *item);
EXPORT void ziz_data_item_unset_user_value(ziz_data_item_t *item);
EXPORT void ziz_data_item_unset_default_value(ziz_data_item_t *item);
EXPORT void ziz_data_item_unset_autoselect_value(ziz_data_item_t *item);

/* User values through a handle (the change notice is raised as for the
 * object's own setters). */
EXPORT void ziz_data_item_set_string(ziz_data_item_t **item, const char *val);
EXPORT void ziz_data_item_set_int(ziz_data_item_t **item, long long val);
EXPORT void ziz_data_item_set_double(ziz_data_item_t **item, double val);
EXPORT void ziz_data_item_set_bool(ziz_data_item_t **item, bool val);
EXPORT void ziz_data_item_set_obj(ziz_data_item_t **item, ziz_data_t *val);
EXPORT void ziz_data_item_set_array(ziz_data_item_t **item, ziz_data_array_t *val);

/* Same rules and ownership as the object's getters. */
EXPORT const char *ziz_data_item_get_string(ziz_data_item_t *item);
EXPORT long long ziz_data_item_get_int(ziz_data_item_t *item);
EXPORT double ziz_data_item_get_double(ziz_data_item_t *item);
EXPORT bool ziz_data_item_get_bool(ziz_data_item_t *item);
EXPORT ziz_data_t *ziz_data_item_get_obj(ziz_data_item_t *item);
EXPORT ziz_data_array_t *ziz_data_item_get_array(ziz_data_item_t *item);

EXPORT void ziz_data_item_set_frames_per_second(ziz_data_item_t **item, struct media_frames_per_second fps,
						const char *option);
EXPORT bool ziz_data_item_get_frames_per_second(ziz_data_item_t *item, struct media_frames_per_second *fps,
						const char **option);
EXPORT bool ziz_data_item_get_autoselect_frames_per_second(ziz_data_item_t *item,
							   struct media_frames_per_second *fps,
							   const char **option);

/* ---- Arrays of objects (own lock each, like objects) ---- */

/* Returns a new, empty array; release with ziz_data_array_release(). */
EXPORT ziz_data_array_t *ziz_data_array_create(void);
EXPORT void ziz_data_array_addref(ziz_data_array_t *array);
EXPORT void ziz_data_array_release(ziz_data_array_t *array);
EXPORT size_t ziz_data_array_count(ziz_data_array_t *array);
/* Returns a new reference to element `idx`, or NULL when out of range. */
EXPORT ziz_data_t *ziz_data_array_item(ziz_data_array_t *array, size_t idx);
/* The array takes its own reference to `obj`; NULL objects are refused.
 * Returns the new element's index, or (size_t)-1 when refused. */
EXPORT size_t ziz_data_array_push_back(ziz_data_array_t *array, ziz_data_t *obj);
/* Inserts before `idx` (idx >= count appends). */
EXPORT void ziz_data_array_insert(ziz_data_array_t *array, size_t idx, ziz_data_t *obj);
EXPORT void ziz_data_array_erase(ziz_data_array_t *array, size_t idx);

#ifdef __cplusplus
}
#endif
