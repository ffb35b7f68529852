#pragma once
/* Source types: the plug-in interface through which modules (and the
 * engine's own scene and group types) describe inputs, filters and
 * transitions. A module fills a ziz_source_info and registers it from its
 * load callback; the engine copies the struct.
 *
 * Threads: create, destroy, update, save, load, get_properties and the
 * interaction callbacks run on the thread that made the call (the GUI thread
 * in the client). update of a video source runs on the render thread at the
 * next tick (updates within one tick collapse into one). video_tick,
 * video_render, activate, deactivate, show and hide run on the render
 * thread; video_render runs with the graphics lock held and the render
 * target and matrix already set up. */
#include "../util/c99defs.h"
#include "../data/ziz-data.h"
#include "../media-io/video-io.h"
#include "ziz-hotkey.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_source ziz_source_t;
typedef struct ziz_properties ziz_properties_t;
struct gs_effect;
struct gs_texture;

enum ziz_source_type {
	ZIZ_SOURCE_TYPE_INPUT,
	ZIZ_SOURCE_TYPE_FILTER,
	ZIZ_SOURCE_TYPE_TRANSITION,
	ZIZ_SOURCE_TYPE_SCENE,
};

/* Output flags. */
#define ZIZ_SOURCE_VIDEO (1 << 0)
#define ZIZ_SOURCE_AUDIO (1 << 1)
#define ZIZ_SOURCE_ASYNC (1 << 2)
#define ZIZ_SOURCE_ASYNC_VIDEO (ZIZ_SOURCE_ASYNC | ZIZ_SOURCE_VIDEO)
#define ZIZ_SOURCE_CUSTOM_DRAW (1 << 3)
#define ZIZ_SOURCE_INTERACTION (1 << 5)
#define ZIZ_SOURCE_COMPOSITE (1 << 6)
#define ZIZ_SOURCE_DO_NOT_DUPLICATE (1 << 7)
#define ZIZ_SOURCE_DEPRECATED (1 << 8)
#define ZIZ_SOURCE_DO_NOT_SELF_MONITOR (1 << 9)
#define ZIZ_SOURCE_CAP_DISABLED (1 << 10)
/* Drawn by the scene renderer in an overlay pass above every other item of
 * the scene (the whiteboard layer). */
#define ZIZ_SOURCE_DRAW_ON_TOP (1 << 12)
/* Transitions of a fixed duration (a cut). */
#define ZIZ_SOURCE_FIXED_DURATION (1 << 13)

/* Interaction records; the modifier flags are in ziz-hotkey.h. */
enum ziz_mouse_button_type {
	MOUSE_LEFT,
	MOUSE_MIDDLE,
	MOUSE_RIGHT,
};

struct ziz_mouse_event {
	uint32_t modifiers;
	int32_t x; /* source pixels */
	int32_t y;
};

struct ziz_key_event {
	uint32_t modifiers;
	char *text; /* borrowed for the call */
	uint32_t native_modifiers;
	uint32_t native_scancode;
	uint32_t native_vkey;
};

typedef void (*ziz_source_enum_proc_t)(ziz_source_t *parent, ziz_source_t *child, void *param);

struct ziz_source_info {
	const char *id; /* required, unique */
	enum ziz_source_type type;
	uint32_t output_flags;

	/* Display name in the locale of ziz_startup; required. */
	const char *(*get_name)(void *type_data);
	/* Returns the instance data; NULL fails the creation. */
	void *(*create)(ziz_data_t *settings, ziz_source_t *source);
	void (*destroy)(void *data);

	uint32_t (*get_width)(void *data);
	uint32_t (*get_height)(void *data);

	void (*get_defaults)(ziz_data_t *settings);
	/* `data` is NULL when the list is asked for by type id. */
	ziz_properties_t *(*get_properties)(void *data);
	void (*update)(void *data, ziz_data_t *settings);

	void (*activate)(void *data);
	void (*deactivate)(void *data);
	void (*show)(void *data);
	void (*hide)(void *data);

	void (*video_tick)(void *data, float seconds);
	void (*video_render)(void *data, struct gs_effect *effect);

	/* Children that are active while this source is (composite types). */
	void (*enum_active_sources)(void *data, ziz_source_enum_proc_t enum_callback, void *param);

	/* Private state into and out of the saved settings. */
	void (*save)(void *data, ziz_data_t *settings);
	void (*load)(void *data, ziz_data_t *settings);

	void (*mouse_click)(void *data, const struct ziz_mouse_event *event, int32_t type, bool mouse_up,
			    uint32_t click_count);
	void (*mouse_move)(void *data, const struct ziz_mouse_event *event, bool mouse_leave);
	void (*mouse_wheel)(void *data, const struct ziz_mouse_event *event, int x_delta, int y_delta);
	void (*focus)(void *data, bool focus);
	void (*key_click)(void *data, const struct ziz_key_event *event, bool key_up);

	/* A filter is taken off `source`. */
	void (*filter_remove)(void *data, ziz_source_t *source);

	void *type_data;
	void (*free_type_data)(void *type_data);

	/* Transitions: called on the render thread when a transition starts and
	 * when it ends. */
	void (*transition_start)(void *data);
	void (*transition_stop)(void *data);

	/* Optional, render thread: true when the next video_render will fill
	 * the source's whole width × height with opaque pixels, so a scene
	 * need not draw what the source covers. */
	bool (*is_opaque)(void *data);
};

/* Registers a type; a second registration of an id is logged and ignored.
 * Call from a module's load callback (or at any time after ziz_startup). */
EXPORT void ziz_register_source_s(const struct ziz_source_info *info, size_t size);
#define ziz_register_source(info) ziz_register_source_s(info, sizeof(struct ziz_source_info))

/* Per source: whether this one is drawn in the overlay pass
 * (ZIZ_SOURCE_DRAW_ON_TOP), for types whose instances differ. Call from the
 * type's create callback, before any scene can hold the source. */
EXPORT void ziz_source_set_draw_on_top(ziz_source_t *source, bool on_top);

/* ---- Helpers for video_render callbacks (render thread, graphics lock held) ---- */

/* A filter renders what it filters (the next filter, or the parent source)
 * unchanged with the current matrix. */
EXPORT void ziz_source_skip_video_filter(ziz_source_t *filter);
/* Borrowed: the source a filter is attached to, and what it draws on top of
 * (the next filter down the chain or the parent itself). NULL for others. */
EXPORT ziz_source_t *ziz_filter_get_parent(const ziz_source_t *filter);
EXPORT ziz_source_t *ziz_filter_get_target(const ziz_source_t *filter);

/* Transitions: `a` is the picture being left, `b` the one coming, `t` the
 * progress 0..1; either texture may be NULL (draw nothing for it). Textures
 * are premultiplied BGRA of cx × cy and valid for the call only. */
typedef void (*ziz_transition_video_render_callback_t)(void *data, struct gs_texture *a, struct gs_texture *b,
						     float t, uint32_t cx, uint32_t cy);
/* Called from a transition type's video_render: draws the idle picture
 * directly, or composes both sides into textures and calls `callback`. */
EXPORT void ziz_transition_video_render(ziz_source_t *transition, ziz_transition_video_render_callback_t callback);

/* ---- Async video: frames handed over from a producer thread ---- */
struct ziz_source_frame {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint32_t width;
	uint32_t height;
	uint64_t timestamp; /* ns */
	enum video_format format; /* VIDEO_FORMAT_BGRA, _BGRX, _RGBA, _I420, _NV12 */
	bool flip;
};
/* Copies the frame (any thread); the newest frame is drawn at the next
 * render. NULL clears the picture. The source's size follows the frame. */
EXPORT void ziz_source_output_video(ziz_source_t *source, const struct ziz_source_frame *frame);
/* For a source that decodes its pictures (any thread, one writer per
 * source): shows `frame`, a reference taken and nothing copied; NULL
 * clears the picture. The engine converts it to the canvas's BGRA only
 * when something draws its pixels: while the canvas is exactly this
 * picture and every receiver takes it as it is (encoders of a matching
 * size and colours), it is never converted. Colours are read from the
 * frame; an unspecified colorspace counts as BT.709 from 720 lines up and
 * BT.601 below, as encoders assume. */
struct AVFrame;
EXPORT void ziz_source_output_decoded_video(ziz_source_t *source, const struct AVFrame *frame);

#ifdef __cplusplus
}
#endif
