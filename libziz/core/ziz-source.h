#pragma once
/* Sources: reference-counted engine objects of a registered type (inputs,
 * filters, transitions, scenes and groups).
 *
 * References: ziz_source_create(_private), ziz_get_source_by_name,
 * ziz_source_get_filter_by_name, ziz_weak_source_get_source and
 * ziz_load_source return a new reference (release with ziz_source_release).
 * Everything else returns borrowed pointers unless it says otherwise.
 *
 * Signals (on the source's own handler, raised synchronously on the thread
 * that made the change, with "source" in the call data):
 *   "destroy" (at the last release), "remove", "rename" ("new_name",
 *   "prev_name"), "activate", "deactivate", "show", "hide" (render thread),
 *   "enable" ("enabled"), "update_properties", "filter_add" / "filter_remove"
 *   ("filter"), "reorder_filters", "update", and for transitions
 *   "transition_start", "transition_video_stop", "transition_stop" (render
 *   thread, in that order).
 * Global signals (ziz_get_signal_handler): "source_create" (after the source
 * is complete, before the create call returns), "source_destroy",
 * "source_remove", "source_rename" ("source", "new_name", "prev_name"),
 * "source_activate", "source_deactivate", "source_show", "source_hide",
 * "channel_change" ("channel", "source", "prev_source").
 *
 * Locks: graphics → scene → source filters → data object. No plain lock is
 * held while a signal is emitted. */
#include "../util/c99defs.h"
#include "../callback/signal.h"
#include "../callback/proc.h"
#include "../data/ziz-data.h"
#include "ziz-source-info.h"
#include "ziz-hotkey.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_weak_source ziz_weak_source_t;

enum ziz_order_movement {
	ZIZ_ORDER_MOVE_UP,     /* 0: towards the top */
	ZIZ_ORDER_MOVE_DOWN,   /* 1 */
	ZIZ_ORDER_MOVE_TOP,
	ZIZ_ORDER_MOVE_BOTTOM,
};

enum ziz_deinterlace_mode {
	ZIZ_DEINTERLACE_MODE_DISABLE,
	ZIZ_DEINTERLACE_MODE_DISCARD,
	ZIZ_DEINTERLACE_MODE_RETRO,
	ZIZ_DEINTERLACE_MODE_BLEND,
	ZIZ_DEINTERLACE_MODE_BLEND_2X,
	ZIZ_DEINTERLACE_MODE_LINEAR,
	ZIZ_DEINTERLACE_MODE_LINEAR_2X,
	ZIZ_DEINTERLACE_MODE_YADIF,
	ZIZ_DEINTERLACE_MODE_YADIF_2X,
};

enum ziz_deinterlace_field_order {
	ZIZ_DEINTERLACE_FIELD_ORDER_TOP,
	ZIZ_DEINTERLACE_FIELD_ORDER_BOTTOM,
};

/* ---- Generic object calls (sources) ---- */
/* The type id; NULL for NULL. Borrowed. */
EXPORT const char *ziz_obj_get_id(void *obj);
/* True for NULL and for a source whose type is not registered. */
EXPORT bool ziz_obj_invalid(void *obj);

/* ---- Types ---- */
/* Display name of a type id; NULL for an unknown id. Borrowed. */
EXPORT const char *ziz_source_get_display_name(const char *id);
/* 0 for an unknown id. */
EXPORT uint32_t ziz_get_source_output_flags(const char *id);
/* True when the type offers properties. */
EXPORT bool ziz_is_source_configurable(const char *id);
/* Enumerate the registered ids of one kind: false past the end. */
EXPORT bool ziz_enum_input_types(size_t idx, const char **id);
EXPORT bool ziz_enum_filter_types(size_t idx, const char **id);
EXPORT bool ziz_enum_transition_types(size_t idx, const char **id);
/* The type's property list with its defaults applied; caller destroys it.
 * NULL for an unknown id or a type without properties. */
EXPORT ziz_properties_t *ziz_get_source_properties(const char *id);
/* New settings object with the type's defaults; NULL for an unknown id. */
EXPORT ziz_data_t *ziz_get_source_defaults(const char *id);

/* ---- Creation and references ---- */
/* Returns a new reference, NULL for an unknown id or a failed creation. The
 * settings are copied (NULL: defaults only); `hotkey_data` may be NULL.
 * Public sources are listed (ziz_enum_sources, by name); private ones are
 * not. A public source raises "source_create" on the calling thread before
 * returning; a private one raises nothing. */
EXPORT ziz_source_t *ziz_source_create(const char *id, const char *name, ziz_data_t *settings,
				      ziz_data_t *hotkey_data);
EXPORT ziz_source_t *ziz_source_create_private(const char *id, const char *name, ziz_data_t *settings);
/* A new reference to a copy (settings, filters; scenes through
 * ziz_scene_duplicate). */
EXPORT ziz_source_t *ziz_source_duplicate(ziz_source_t *source, const char *desired_name, bool create_private);
EXPORT void ziz_source_addref(ziz_source_t *source);
/* The last release raises "destroy" and frees the source, on the releasing
 * thread (the render thread too). NULL is ignored. */
EXPORT void ziz_source_release(ziz_source_t *source);

/* Weak references: keep the pointer without keeping the source alive. */
EXPORT ziz_weak_source_t *ziz_source_get_weak_source(ziz_source_t *source); /* new weak reference */
EXPORT ziz_source_t *ziz_weak_source_get_source(ziz_weak_source_t *weak);  /* new reference or NULL */
EXPORT void ziz_weak_source_addref(ziz_weak_source_t *weak);
EXPORT void ziz_weak_source_release(ziz_weak_source_t *weak);
EXPORT bool ziz_weak_source_references_source(ziz_weak_source_t *weak, ziz_source_t *source);

/* ---- Lists ---- */
typedef bool (*ziz_enum_source_cb)(void *param, ziz_source_t *source);
/* Public, non-removed input sources in creation order; the callback gets a
 * borrowed source (kept alive for the call) and may remove it; false stops. */
EXPORT void ziz_enum_sources(ziz_enum_source_cb cb, void *param);
/* The same for scenes and groups. */
EXPORT void ziz_enum_scenes(ziz_enum_source_cb cb, void *param);
/* Every public, non-removed source (inputs, scenes and groups) in creation
 * order. */
EXPORT void ziz_enum_all_sources(ziz_enum_source_cb cb, void *param);
/* New reference to the first public, non-removed source of that name in
 * creation order (scenes and groups included); NULL when none. */
EXPORT ziz_source_t *ziz_get_source_by_name(const char *name);

/* ---- Properties of a source ---- */
EXPORT enum ziz_source_type ziz_source_get_type(const ziz_source_t *source);
EXPORT const char *ziz_source_get_id(const ziz_source_t *source);
EXPORT bool ziz_source_is_scene(const ziz_source_t *source);
EXPORT bool ziz_source_is_group(const ziz_source_t *source);
/* Borrowed; valid until the next rename. "" for NULL. */
EXPORT const char *ziz_source_get_name(const ziz_source_t *source);
/* Raises "rename" and the global "source_rename" when the name changes. */
EXPORT void ziz_source_set_name(ziz_source_t *source, const char *name);
EXPORT uint32_t ziz_source_get_output_flags(const ziz_source_t *source);
EXPORT uint32_t ziz_source_get_flags(const ziz_source_t *source);
EXPORT void ziz_source_set_flags(ziz_source_t *source, uint32_t flags);
/* True when the source's type offers properties. */
EXPORT bool ziz_source_configurable(const ziz_source_t *source);
/* The source's own settings object (not a copy): a new reference. */
EXPORT ziz_data_t *ziz_source_get_settings(const ziz_source_t *source);
/* The private settings (frontend data saved with the source): new reference. */
EXPORT ziz_data_t *ziz_source_get_private_settings(ziz_source_t *source);
/* Merges `settings` into the source's own settings at once (NULL: none) and
 * has the type apply them: a video source on the next render tick (updates
 * within one tick collapse), any other source at once. */
EXPORT void ziz_source_update(ziz_source_t *source, ziz_data_t *settings);
/* Raises "update_properties": property lists of the source must be rebuilt. */
EXPORT void ziz_source_update_properties(ziz_source_t *source);
/* The source's property list with its settings applied (modified callbacks
 * run once); the caller destroys it. NULL without properties. */
EXPORT ziz_properties_t *ziz_source_properties(const ziz_source_t *source);
/* Borrowed; lives as long as the source. */
EXPORT signal_handler_t *ziz_source_get_signal_handler(const ziz_source_t *source);
EXPORT proc_handler_t *ziz_source_get_proc_handler(const ziz_source_t *source);

/* Marks the source removed: it leaves every scene and the lists, raises
 * "remove" and "source_remove"; it lives on while anything holds it (the
 * output channels keep it). */
EXPORT void ziz_source_remove(ziz_source_t *source);
EXPORT bool ziz_source_removed(const ziz_source_t *source);

EXPORT uint32_t ziz_source_get_width(ziz_source_t *source);
EXPORT uint32_t ziz_source_get_height(ziz_source_t *source);

EXPORT bool ziz_source_enabled(const ziz_source_t *source);
/* Raises "enable" ("enabled") on a change. */
EXPORT void ziz_source_set_enabled(ziz_source_t *source, bool enabled);

/* Activity: active = reached from the output channels (or held active);
 * showing = active or shown somewhere (projectors, previews). Counts taken
 * with inc are applied at the next render tick, where the type's
 * activate/show run and the signals are raised. */
EXPORT void ziz_source_inc_active(ziz_source_t *source);
EXPORT void ziz_source_dec_active(ziz_source_t *source);
EXPORT void ziz_source_inc_showing(ziz_source_t *source);
EXPORT void ziz_source_dec_showing(ziz_source_t *source);
EXPORT bool ziz_source_active(const ziz_source_t *source);
EXPORT bool ziz_source_showing(const ziz_source_t *source);

/* Draws the source (with its filters) at its own size through the current
 * matrix. Graphics lock held (render thread or inside ziz_enter_graphics). */
EXPORT void ziz_source_video_render(ziz_source_t *source);

EXPORT void ziz_source_set_deinterlace_mode(ziz_source_t *source, enum ziz_deinterlace_mode mode);
EXPORT enum ziz_deinterlace_mode ziz_source_get_deinterlace_mode(const ziz_source_t *source);
EXPORT void ziz_source_set_deinterlace_field_order(ziz_source_t *source, enum ziz_deinterlace_field_order order);
EXPORT enum ziz_deinterlace_field_order ziz_source_get_deinterlace_field_order(const ziz_source_t *source);

/* ---- Filters ---- */
/* Adds a filter (takes its own reference) on top of the chain; raises
 * "filter_add". A filter belongs to one source at a time. */
EXPORT void ziz_source_filter_add(ziz_source_t *source, ziz_source_t *filter);
/* Raises "filter_remove" and drops the chain's reference. */
EXPORT void ziz_source_filter_remove(ziz_source_t *source, ziz_source_t *filter);
/* Raises "reorder_filters" when the order changed. */
EXPORT void ziz_source_filter_set_order(ziz_source_t *source, ziz_source_t *filter,
				       enum ziz_order_movement movement);
/* Filters from the first added (applied first) to the last; borrowed. */
EXPORT void ziz_source_enum_filters(ziz_source_t *source, ziz_source_enum_proc_t callback, void *param);
/* New reference or NULL. */
EXPORT ziz_source_t *ziz_source_get_filter_by_name(ziz_source_t *source, const char *name);
/* Adds duplicates of the filters of `src` to `dst`. */
EXPORT void ziz_source_copy_filters(ziz_source_t *dst, ziz_source_t *src);
EXPORT size_t ziz_source_filter_count(const ziz_source_t *source);

/* ---- Interaction (caller's thread) ---- */
EXPORT void ziz_source_send_mouse_click(ziz_source_t *source, const struct ziz_mouse_event *event, int32_t type,
				       bool mouse_up, uint32_t click_count);
EXPORT void ziz_source_send_mouse_move(ziz_source_t *source, const struct ziz_mouse_event *event,
				      bool mouse_leave);
EXPORT void ziz_source_send_mouse_wheel(ziz_source_t *source, const struct ziz_mouse_event *event, int x_delta,
				       int y_delta);
EXPORT void ziz_source_send_focus(ziz_source_t *source, bool focus);
EXPORT void ziz_source_send_key_click(ziz_source_t *source, const struct ziz_key_event *event, bool key_up);

/* ---- Hotkeys of a source ----
 * Registered with the source's weak reference as registerer; loaded from
 * the hotkey data given at creation (an array under `name`), saved with the
 * source under "hotkeys", unregistered when the source is destroyed. */
EXPORT ziz_hotkey_id ziz_hotkey_register_source(ziz_source_t *source, const char *name, const char *description,
						ziz_hotkey_func func, void *data);

/* ---- Saved form ----
 * ziz_save_source returns a new object: "id", "name", "settings" (user values
 * only), "private_settings", "flags", "enabled", "deinterlace_mode",
 * "deinterlace_field_order", "filters" (their saved forms) and "hotkeys";
 * scenes and groups add their items inside "settings". No pointer item
 * reaches it. ziz_load_source returns a new reference, NULL for an unknown
 * id (a scene's item whose source is missing is skipped). */
EXPORT ziz_data_t *ziz_save_source(ziz_source_t *source);
EXPORT ziz_source_t *ziz_load_source(ziz_data_t *data);
typedef bool (*ziz_save_source_filter_cb)(void *param, ziz_source_t *source);
/* New array of the saved forms of every public source (scenes and groups
 * included) that `cb` accepts, in creation order. */
EXPORT ziz_data_array_t *ziz_save_sources_filtered(ziz_save_source_filter_cb cb, void *param);
/* The same without a filter. */
EXPORT ziz_data_array_t *ziz_save_sources(void);

#ifdef __cplusplus
}
#endif
