#pragma once
/* Property lists: what a type can be configured with, for generated forms.
 *
 * A list is owned by whoever asked for it (ziz_source_properties,
 * ziz_get_source_properties, a type's get_properties) and freed with
 * ziz_properties_destroy. Properties are owned by their list (borrowed
 * everywhere, ziz_properties_get and ziz_property_group_content included).
 * Strings are copied in. Caller's thread; no locks. */
#include "../util/c99defs.h"
#include "../data/ziz-data.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_properties ziz_properties_t;
typedef struct ziz_property ziz_property_t;

/* Changes go to the settings, but the owner applies them only when asked
 * (OK of a dialog). */
#define ZIZ_PROPERTIES_DEFER_UPDATE (1 << 0)

enum ziz_property_type {
	ZIZ_PROPERTY_INVALID,       /* 0 */
	ZIZ_PROPERTY_BOOL,          /* 1 */
	ZIZ_PROPERTY_INT,           /* 2 */
	ZIZ_PROPERTY_FLOAT,         /* 3 */
	ZIZ_PROPERTY_TEXT,          /* 4 */
	ZIZ_PROPERTY_PATH,          /* 5 */
	ZIZ_PROPERTY_LIST,          /* 6 */
	ZIZ_PROPERTY_COLOR,         /* 7 */
	ZIZ_PROPERTY_BUTTON,        /* 8 */
	ZIZ_PROPERTY_FONT,          /* 9 */
	ZIZ_PROPERTY_EDITABLE_LIST, /* 10 */
	ZIZ_PROPERTY_FRAME_RATE,    /* 11 */
	ZIZ_PROPERTY_GROUP,         /* 12 */
};

enum ziz_combo_format {
	ZIZ_COMBO_FORMAT_INVALID,
	ZIZ_COMBO_FORMAT_INT,    /* 1 */
	ZIZ_COMBO_FORMAT_FLOAT,  /* 2 */
	ZIZ_COMBO_FORMAT_STRING, /* 3 */
};

enum ziz_combo_type {
	ZIZ_COMBO_TYPE_INVALID,
	ZIZ_COMBO_TYPE_EDITABLE, /* 1 */
	ZIZ_COMBO_TYPE_LIST,     /* 2 */
};

enum ziz_editable_list_type {
	ZIZ_EDITABLE_LIST_TYPE_STRINGS,         /* 0 */
	ZIZ_EDITABLE_LIST_TYPE_FILES,           /* 1 */
	ZIZ_EDITABLE_LIST_TYPE_FILES_AND_URLS,  /* 2 */
};

enum ziz_path_type {
	ZIZ_PATH_FILE,      /* 0 */
	ZIZ_PATH_FILE_SAVE, /* 1 */
	ZIZ_PATH_DIRECTORY, /* 2 */
};

enum ziz_text_type {
	ZIZ_TEXT_DEFAULT,   /* 0 */
	ZIZ_TEXT_PASSWORD,  /* 1 */
	ZIZ_TEXT_MULTILINE, /* 2 */
};

enum ziz_number_type {
	ZIZ_NUMBER_SCROLLER, /* 0 */
	ZIZ_NUMBER_SLIDER,   /* 1 */
};

enum ziz_group_type {
	ZIZ_GROUP_INVALID,   /* 0 */
	ZIZ_GROUP_NORMAL,    /* 1 */
	ZIZ_GROUP_CHECKABLE, /* 2 */
};

/* Return true when the list changed and a form must be rebuilt. */
typedef bool (*ziz_property_clicked_t)(ziz_properties_t *props, ziz_property_t *property, void *data);
typedef bool (*ziz_property_modified_t)(ziz_properties_t *props, ziz_property_t *property, ziz_data_t *settings);
typedef bool (*ziz_property_modified2_t)(void *priv, ziz_properties_t *props, ziz_property_t *property,
					 ziz_data_t *settings);

/* ---- Lists ---- */
EXPORT ziz_properties_t *ziz_properties_create(void);
/* `param` is freed with `destroy` (may be NULL) when the list goes. */
EXPORT ziz_properties_t *ziz_properties_create_param(void *param, void (*destroy)(void *param));
EXPORT void ziz_properties_destroy(ziz_properties_t *props); /* NULL ignored */
EXPORT void ziz_properties_set_flags(ziz_properties_t *props, uint32_t flags);
EXPORT uint32_t ziz_properties_get_flags(ziz_properties_t *props);
EXPORT void ziz_properties_set_param(ziz_properties_t *props, void *param, void (*destroy)(void *param));
EXPORT void *ziz_properties_get_param(ziz_properties_t *props);

/* First property in list order; NULL when empty. */
EXPORT ziz_property_t *ziz_properties_first(ziz_properties_t *props);
/* By name, also inside groups; NULL when none. */
EXPORT ziz_property_t *ziz_properties_get(ziz_properties_t *props, const char *name);
/* The list a property belongs to (its group's content for members). */
EXPORT ziz_properties_t *ziz_property_get_parent(ziz_property_t *p);
EXPORT void ziz_properties_remove_by_name(ziz_properties_t *props, const char *name);
/* Runs every modified callback once with `settings` (groups included). */
EXPORT void ziz_properties_apply_settings(ziz_properties_t *props, ziz_data_t *settings);

/* ---- Adding (a name used twice returns NULL) ---- */
EXPORT ziz_property_t *ziz_properties_add_bool(ziz_properties_t *props, const char *name, const char *description);
EXPORT ziz_property_t *ziz_properties_add_int(ziz_properties_t *props, const char *name, const char *description,
					      int min, int max, int step);
EXPORT ziz_property_t *ziz_properties_add_int_slider(ziz_properties_t *props, const char *name,
						     const char *description, int min, int max, int step);
EXPORT ziz_property_t *ziz_properties_add_float(ziz_properties_t *props, const char *name,
						const char *description, double min, double max, double step);
EXPORT ziz_property_t *ziz_properties_add_float_slider(ziz_properties_t *props, const char *name,
						       const char *description, double min, double max,
						       double step);
EXPORT ziz_property_t *ziz_properties_add_text(ziz_properties_t *props, const char *name, const char *description,
					       enum ziz_text_type type);
EXPORT ziz_property_t *ziz_properties_add_path(ziz_properties_t *props, const char *name, const char *description,
					       enum ziz_path_type type, const char *filter,
					       const char *default_path);
EXPORT ziz_property_t *ziz_properties_add_list(ziz_properties_t *props, const char *name, const char *description,
					       enum ziz_combo_type type, enum ziz_combo_format format);
EXPORT ziz_property_t *ziz_properties_add_color(ziz_properties_t *props, const char *name,
						const char *description);
EXPORT ziz_property_t *ziz_properties_add_button(ziz_properties_t *props, const char *name, const char *text,
						 ziz_property_clicked_t callback);
EXPORT ziz_property_t *ziz_properties_add_button2(ziz_properties_t *props, const char *name, const char *text,
						  ziz_property_clicked_t callback, void *priv);
EXPORT ziz_property_t *ziz_properties_add_font(ziz_properties_t *props, const char *name, const char *description);
EXPORT ziz_property_t *ziz_properties_add_editable_list(ziz_properties_t *props, const char *name,
							const char *description, enum ziz_editable_list_type type,
							const char *filter, const char *default_path);
EXPORT ziz_property_t *ziz_properties_add_frame_rate(ziz_properties_t *props, const char *name,
						     const char *description);
/* The group takes ownership of `group` (a list of its own). NULL when a name
 * of `group` is already in `props`, or `group` is `props`. */
EXPORT ziz_property_t *ziz_properties_add_group(ziz_properties_t *props, const char *name, const char *description,
						enum ziz_group_type type, ziz_properties_t *group);

/* ---- Callbacks ---- */
EXPORT void ziz_property_set_modified_callback(ziz_property_t *p, ziz_property_modified_t modified);
EXPORT void ziz_property_set_modified_callback2(ziz_property_t *p, ziz_property_modified2_t modified, void *priv);
/* Runs the modified callback; true when it asks for a rebuild. False
 * without a callback. */
EXPORT bool ziz_property_modified(ziz_property_t *p, ziz_data_t *settings);
/* Runs a button's callback with `obj` (the source; the list's param when
 * NULL). */
EXPORT bool ziz_property_button_clicked(ziz_property_t *p, void *obj);

/* ---- Accessors ---- */
EXPORT bool ziz_property_next(ziz_property_t **p); /* false at the end (*p becomes NULL) */
EXPORT const char *ziz_property_name(ziz_property_t *p);
EXPORT const char *ziz_property_description(ziz_property_t *p);
EXPORT const char *ziz_property_long_description(ziz_property_t *p);
EXPORT enum ziz_property_type ziz_property_get_type(ziz_property_t *p);
EXPORT bool ziz_property_enabled(ziz_property_t *p);
EXPORT bool ziz_property_visible(ziz_property_t *p);
EXPORT void ziz_property_set_visible(ziz_property_t *p, bool visible);
EXPORT void ziz_property_set_enabled(ziz_property_t *p, bool enabled);
EXPORT void ziz_property_set_description(ziz_property_t *p, const char *description);
EXPORT void ziz_property_set_long_description(ziz_property_t *p, const char *long_description);

EXPORT int ziz_property_int_min(ziz_property_t *p);
EXPORT int ziz_property_int_max(ziz_property_t *p);
EXPORT int ziz_property_int_step(ziz_property_t *p);
EXPORT enum ziz_number_type ziz_property_int_type(ziz_property_t *p);
EXPORT const char *ziz_property_int_suffix(ziz_property_t *p);
EXPORT void ziz_property_int_set_limits(ziz_property_t *p, int min, int max, int step);
EXPORT void ziz_property_int_set_suffix(ziz_property_t *p, const char *suffix);
EXPORT double ziz_property_float_min(ziz_property_t *p);
EXPORT double ziz_property_float_max(ziz_property_t *p);
EXPORT double ziz_property_float_step(ziz_property_t *p);
EXPORT enum ziz_number_type ziz_property_float_type(ziz_property_t *p);
EXPORT const char *ziz_property_float_suffix(ziz_property_t *p);
EXPORT void ziz_property_float_set_limits(ziz_property_t *p, double min, double max, double step);
EXPORT void ziz_property_float_set_suffix(ziz_property_t *p, const char *suffix);

EXPORT enum ziz_text_type ziz_property_text_type(ziz_property_t *p);
EXPORT enum ziz_path_type ziz_property_path_type(ziz_property_t *p);
EXPORT const char *ziz_property_path_filter(ziz_property_t *p);
EXPORT const char *ziz_property_path_default_path(ziz_property_t *p);

EXPORT enum ziz_combo_type ziz_property_list_type(ziz_property_t *p);
EXPORT enum ziz_combo_format ziz_property_list_format(ziz_property_t *p);
/* Item adders return the item's index; -1 for a wrong format. */
EXPORT size_t ziz_property_list_add_string(ziz_property_t *p, const char *name, const char *val);
EXPORT size_t ziz_property_list_add_int(ziz_property_t *p, const char *name, long long val);
EXPORT size_t ziz_property_list_add_float(ziz_property_t *p, const char *name, double val);
EXPORT void ziz_property_list_insert_string(ziz_property_t *p, size_t idx, const char *name, const char *val);
EXPORT void ziz_property_list_item_remove(ziz_property_t *p, size_t idx);
EXPORT void ziz_property_list_clear(ziz_property_t *p);
EXPORT size_t ziz_property_list_item_count(ziz_property_t *p);
EXPORT void ziz_property_list_item_disable(ziz_property_t *p, size_t idx, bool disabled);
EXPORT bool ziz_property_list_item_disabled(ziz_property_t *p, size_t idx);
EXPORT const char *ziz_property_list_item_name(ziz_property_t *p, size_t idx);
EXPORT const char *ziz_property_list_item_string(ziz_property_t *p, size_t idx);
EXPORT long long ziz_property_list_item_int(ziz_property_t *p, size_t idx);
EXPORT double ziz_property_list_item_float(ziz_property_t *p, size_t idx);

EXPORT enum ziz_editable_list_type ziz_property_editable_list_type(ziz_property_t *p);
EXPORT const char *ziz_property_editable_list_filter(ziz_property_t *p);
EXPORT const char *ziz_property_editable_list_default_path(ziz_property_t *p);

/* Frame rates: named options and ranges of rates. */
EXPORT void ziz_property_frame_rate_clear(ziz_property_t *p);
EXPORT void ziz_property_frame_rate_options_clear(ziz_property_t *p);
EXPORT void ziz_property_frame_rate_fps_ranges_clear(ziz_property_t *p);
EXPORT size_t ziz_property_frame_rate_option_add(ziz_property_t *p, const char *name, const char *description);
EXPORT size_t ziz_property_frame_rate_fps_range_add(ziz_property_t *p, struct media_frames_per_second min,
						    struct media_frames_per_second max);
EXPORT size_t ziz_property_frame_rate_options_count(ziz_property_t *p);
EXPORT const char *ziz_property_frame_rate_option_name(ziz_property_t *p, size_t idx);
EXPORT const char *ziz_property_frame_rate_option_description(ziz_property_t *p, size_t idx);
EXPORT size_t ziz_property_frame_rate_fps_ranges_count(ziz_property_t *p);
EXPORT struct media_frames_per_second ziz_property_frame_rate_fps_range_min(ziz_property_t *p, size_t idx);
EXPORT struct media_frames_per_second ziz_property_frame_rate_fps_range_max(ziz_property_t *p, size_t idx);

EXPORT enum ziz_group_type ziz_property_group_type(ziz_property_t *p);
EXPORT ziz_properties_t *ziz_property_group_content(ziz_property_t *p);


#ifdef __cplusplus
}
#endif
