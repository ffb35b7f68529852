#pragma once
/* Scenes, groups and scene items.
 *
 * A scene is a source of type "scene"; a group is a source of type "group"
 * whose inner scene is nested as one item of a parent scene. Items are
 * listed bottom first; a new item goes on top.
 *
 * References: ziz_scene_create(_private) and ziz_scene_duplicate return a new
 * reference (release with ziz_scene_release, which releases the scene's
 * source). Borrowed: ziz_scene_from_source (NULL for groups and non-scenes),
 * ziz_scene_get_source, ziz_scene_add (the scene holds the item),
 * ziz_scene_find_source, ziz_scene_rfind_source, ziz_sceneitem_get_scene,
 * ziz_sceneitem_get_source, ziz_sceneitem_get_group,
 * ziz_sceneitem_group_get_scene. A caller on a thread other than the one
 * changing the scene must hold it (ziz_scene_atomic_update) and take its own
 * reference at once.
 *
 * Signals on the scene's source handler, raised synchronously inside the
 * call that made the change, with "scene" and "item" in the call data:
 *   "item_add", "item_remove", "item_visible" ("visible"), "item_locked"
 *   ("locked"), "item_select", "item_deselect" (only on a change),
 *   "item_transform", and "reorder" (once per reorder, "scene" only).
 *
 * Locks: a scene's lock is re-entrant; order graphics → scene → source
 * filters → data object. Enumeration callbacks may select, transform and
 * remove items of the scene they walk. */
#include "../util/c99defs.h"
#include "../graphics/vec2.h"
#include "../graphics/matrix4.h"
#include "ziz-source.h"
#include "ziz-video.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_scene ziz_scene_t;
typedef struct ziz_scene_item ziz_sceneitem_t;

#define ZIZ_ALIGN_CENTER (0)
#define ZIZ_ALIGN_LEFT (1 << 0)
#define ZIZ_ALIGN_RIGHT (1 << 1)
#define ZIZ_ALIGN_TOP (1 << 2)
#define ZIZ_ALIGN_BOTTOM (1 << 3)

enum ziz_bounds_type {
	ZIZ_BOUNDS_NONE,            /* 0 */
	ZIZ_BOUNDS_STRETCH,         /* 1 */
	ZIZ_BOUNDS_SCALE_INNER,     /* 2 */
	ZIZ_BOUNDS_SCALE_OUTER,     /* 3 */
	ZIZ_BOUNDS_SCALE_TO_WIDTH,  /* 4 */
	ZIZ_BOUNDS_SCALE_TO_HEIGHT, /* 5 */
	ZIZ_BOUNDS_MAX_ONLY,        /* 6 */
};

/* The transform record, fields in this order. */
struct ziz_transform_info {
	struct vec2 pos;
	float rot; /* degrees, clockwise on screen */
	struct vec2 scale;
	uint32_t alignment;
	enum ziz_bounds_type bounds_type;
	uint32_t bounds_alignment;
	struct vec2 bounds;
};

struct ziz_sceneitem_crop {
	int left;
	int top;
	int right;
	int bottom;
};

struct ziz_sceneitem_order_info {
	ziz_sceneitem_t *group; /* NULL: top level */
	ziz_sceneitem_t *item;
};

enum ziz_scene_duplicate_type {
	ZIZ_SCENE_DUP_REFS,         /* items refer to the same sources */
	ZIZ_SCENE_DUP_COPY,         /* items get copies of their sources */
	ZIZ_SCENE_DUP_PRIVATE_REFS, /* a private scene, same sources */
	ZIZ_SCENE_DUP_PRIVATE_COPY, /* a private scene with private copies */
};

/* ---- Scenes ---- */
/* New reference; raises "source_create" before returning. */
EXPORT ziz_scene_t *ziz_scene_create(const char *name);
EXPORT ziz_scene_t *ziz_scene_create_private(const char *name);
/* New reference to a copy named `name` (NULL: the same name). Groups are
 * copied as groups; transforms, crop, visibility, lock and private settings
 * are kept. */
EXPORT ziz_scene_t *ziz_scene_duplicate(ziz_scene_t *scene, const char *name, enum ziz_scene_duplicate_type type);
EXPORT void ziz_scene_addref(ziz_scene_t *scene);
EXPORT void ziz_scene_release(ziz_scene_t *scene);

EXPORT ziz_source_t *ziz_scene_get_source(const ziz_scene_t *scene);
/* NULL unless the source is a scene (groups give NULL too). */
EXPORT ziz_scene_t *ziz_scene_from_source(const ziz_source_t *source);
/* The inner scene of a scene or group source; NULL otherwise. */
EXPORT ziz_scene_t *ziz_group_from_source(const ziz_source_t *source);

/* The bottom-most / top-most top-level item whose source has that name. */
EXPORT ziz_sceneitem_t *ziz_scene_find_source(ziz_scene_t *scene, const char *name);
EXPORT ziz_sceneitem_t *ziz_scene_rfind_source(ziz_scene_t *scene, const char *name);
/* Searches groups too. */
EXPORT ziz_sceneitem_t *ziz_scene_find_source_recursive(ziz_scene_t *scene, const char *name);
EXPORT ziz_sceneitem_t *ziz_scene_find_sceneitem_by_id(ziz_scene_t *scene, int64_t id);
/* Group item of that name in the scene; NULL when none. */
EXPORT ziz_sceneitem_t *ziz_scene_get_group(ziz_scene_t *scene, const char *name);

typedef bool (*ziz_scene_enum_cb)(ziz_scene_t *scene, ziz_sceneitem_t *item, void *param);
/* Top level, bottom first; false stops. Each item is held for its call. */
EXPORT void ziz_scene_enum_items(ziz_scene_t *scene, ziz_scene_enum_cb callback, void *param);

typedef void (*ziz_scene_atomic_update_func)(void *param, ziz_scene_t *scene);
/* Runs `func` holding the scene's lock: the render thread draws the scene
 * before or after, never in between. */
EXPORT void ziz_scene_atomic_update(ziz_scene_t *scene, ziz_scene_atomic_update_func func, void *param);

/* Adds `source` on top (the scene takes its own reference); raises
 * "item_add". NULL when the source would contain the scene (a cycle), is
 * removed or NULL. */
EXPORT ziz_sceneitem_t *ziz_scene_add(ziz_scene_t *scene, ziz_source_t *source);

/* A new empty group on top; NULL for a name in use by a group of the scene. */
EXPORT ziz_sceneitem_t *ziz_scene_add_group(ziz_scene_t *scene, const char *name);
/* Moves `items` (top-level items of the scene) into a new group placed
 * where the topmost of them was, keeping their canvas positions. */
EXPORT ziz_sceneitem_t *ziz_scene_insert_group(ziz_scene_t *scene, const char *name, ziz_sceneitem_t **items,
					       size_t count);

/* Sets the full order bottom to top with group membership, moving items
 * into and out of groups; items missing from the list keep their group and
 * go below. Raises "reorder" once (on the scene and on each changed group). */
EXPORT bool ziz_scene_reorder_items2(ziz_scene_t *scene, struct ziz_sceneitem_order_info *item_order,
				     size_t item_order_size);
/* Top-level order only, bottom first. */
EXPORT bool ziz_scene_reorder_items(ziz_scene_t *scene, ziz_sceneitem_t *const *item_order, size_t size);

/* ---- Items ---- */
EXPORT void ziz_sceneitem_addref(ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_release(ziz_sceneitem_t *item);
/* Takes the item out of its scene (raises "item_remove"); the item lives
 * while a reference holds it, the source while anything holds it. */
EXPORT void ziz_sceneitem_remove(ziz_sceneitem_t *item);
EXPORT bool ziz_sceneitem_removed(const ziz_sceneitem_t *item);

EXPORT ziz_scene_t *ziz_sceneitem_get_scene(const ziz_sceneitem_t *item);
EXPORT ziz_source_t *ziz_sceneitem_get_source(const ziz_sceneitem_t *item);
EXPORT int64_t ziz_sceneitem_get_id(const ziz_sceneitem_t *item);

/* Raises "item_select"/"item_deselect" only on a change. */
EXPORT void ziz_sceneitem_select(ziz_sceneitem_t *item, bool select);
EXPORT bool ziz_sceneitem_selected(const ziz_sceneitem_t *item);

EXPORT bool ziz_sceneitem_set_visible(ziz_sceneitem_t *item, bool visible);
EXPORT bool ziz_sceneitem_visible(const ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_set_locked(ziz_sceneitem_t *item, bool locked);
EXPORT bool ziz_sceneitem_locked(const ziz_sceneitem_t *item);

/* UP moves one step towards the top; nothing changes at the ends. Raises
 * "reorder" on a change. */
EXPORT void ziz_sceneitem_set_order(ziz_sceneitem_t *item, enum ziz_order_movement movement);
/* 0 = bottom. */
EXPORT void ziz_sceneitem_set_order_position(ziz_sceneitem_t *item, int position);

/* Setters raise "item_transform" inside the call (not while a deferred
 * update is open; its end raises it once). */
EXPORT void ziz_sceneitem_set_pos(ziz_sceneitem_t *item, const struct vec2 *pos);
EXPORT void ziz_sceneitem_set_rot(ziz_sceneitem_t *item, float rot_deg);
EXPORT void ziz_sceneitem_set_scale(ziz_sceneitem_t *item, const struct vec2 *scale);
EXPORT void ziz_sceneitem_set_alignment(ziz_sceneitem_t *item, uint32_t alignment);
EXPORT void ziz_sceneitem_set_bounds_type(ziz_sceneitem_t *item, enum ziz_bounds_type type);
EXPORT void ziz_sceneitem_set_bounds_alignment(ziz_sceneitem_t *item, uint32_t alignment);
EXPORT void ziz_sceneitem_set_bounds(ziz_sceneitem_t *item, const struct vec2 *bounds);
EXPORT void ziz_sceneitem_set_info(ziz_sceneitem_t *item, const struct ziz_transform_info *info);
EXPORT void ziz_sceneitem_set_crop(ziz_sceneitem_t *item, const struct ziz_sceneitem_crop *crop);

EXPORT void ziz_sceneitem_get_pos(const ziz_sceneitem_t *item, struct vec2 *pos);
EXPORT float ziz_sceneitem_get_rot(const ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_get_scale(const ziz_sceneitem_t *item, struct vec2 *scale);
EXPORT uint32_t ziz_sceneitem_get_alignment(const ziz_sceneitem_t *item);
EXPORT enum ziz_bounds_type ziz_sceneitem_get_bounds_type(const ziz_sceneitem_t *item);
EXPORT uint32_t ziz_sceneitem_get_bounds_alignment(const ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_get_bounds(const ziz_sceneitem_t *item, struct vec2 *bounds);
EXPORT void ziz_sceneitem_get_info(const ziz_sceneitem_t *item, struct ziz_transform_info *info);
EXPORT void ziz_sceneitem_get_crop(const ziz_sceneitem_t *item, struct ziz_sceneitem_crop *crop);

/* Matrices relative to the item's parent (the scene, or the group's
 * draw transform for members): the unit square onto the box, and cropped
 * source pixels onto the parent. Up to date as of the last recompute
 * (lazily before a frame, at once after force_update or a deferred end). */
EXPORT void ziz_sceneitem_get_box_transform(const ziz_sceneitem_t *item, struct matrix4 *transform);
EXPORT void ziz_sceneitem_get_draw_transform(const ziz_sceneitem_t *item, struct matrix4 *transform);
/* The box size (cropped size × scale, or the bounds). */
EXPORT void ziz_sceneitem_get_box_scale(const ziz_sceneitem_t *item, struct vec2 *scale);
EXPORT void ziz_sceneitem_force_update_transform(ziz_sceneitem_t *item);

EXPORT void ziz_sceneitem_defer_update_begin(ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_defer_update_end(ziz_sceneitem_t *item);

EXPORT void ziz_sceneitem_set_scale_filter(ziz_sceneitem_t *item, enum ziz_scale_type filter);
EXPORT enum ziz_scale_type ziz_sceneitem_get_scale_filter(ziz_sceneitem_t *item);

/* New reference to the item's private settings. */
EXPORT ziz_data_t *ziz_sceneitem_get_private_settings(ziz_sceneitem_t *item);

/* ---- Groups ---- */
EXPORT bool ziz_sceneitem_is_group(const ziz_sceneitem_t *item);
/* The group item of `scene` whose inner scene holds `item`; NULL for a
 * top-level item. */
EXPORT ziz_sceneitem_t *ziz_sceneitem_get_group(ziz_scene_t *scene, ziz_sceneitem_t *item);
/* The inner scene of a group item; NULL otherwise. */
EXPORT ziz_scene_t *ziz_sceneitem_group_get_scene(const ziz_sceneitem_t *group);
EXPORT void ziz_sceneitem_group_enum_items(ziz_sceneitem_t *group, ziz_scene_enum_cb callback, void *param);
/* Moves the members back into the parent scene where the group was,
 * keeping their canvas positions, and removes the group item. */
EXPORT void ziz_sceneitem_group_ungroup(ziz_sceneitem_t *group);
/* Adds / removes a top-level item of the group's scene to / from the group,
 * keeping its canvas position. */
EXPORT void ziz_sceneitem_group_add_item(ziz_sceneitem_t *group, ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_group_remove_item(ziz_sceneitem_t *group, ziz_sceneitem_t *item);
/* While open, the group's box is not recomputed from its members. */
EXPORT void ziz_sceneitem_defer_group_resize_begin(ziz_sceneitem_t *item);
EXPORT void ziz_sceneitem_defer_group_resize_end(ziz_sceneitem_t *item);

/* Hotkeys: every item has a show / hide pair named "libziz.show-scene-item.%d"
 * / "libziz.hide-scene-item.%d" (the item id), registered on the scene. */
EXPORT ziz_hotkey_pair_id ziz_sceneitem_get_hotkey_pair(const ziz_sceneitem_t *item);

#ifdef __cplusplus
}
#endif
