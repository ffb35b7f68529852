#pragma once
/* Displays: the engine's pictures in the frontend's X11 windows, and the
 * graphics context.
 *
 * A display owns a render target of its window's size. Each frame, after
 * the canvas is composed, the render thread renders every enabled display:
 * it clears the target with the background colour, calls the draw
 * callbacks in the order they were added with (param, cx, cy) — the
 * display's size — and presents the target into the window (MIT-SHM, or
 * plain image requests where the server lacks it). Draw callbacks run on
 * the render thread with the graphics context held, the display's target
 * current, the viewport the whole target and gs_ortho(0, cx, 0, cy).
 *
 * Lock order: graphics → displays. A draw callback may take and drop
 * source references (a source may be destroyed there) and may add or
 * remove callbacks of its own display. */
#include "../util/c99defs.h"
#include "../graphics/graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The native window a display presents into. `id` is the X window id
 * (QWidget::winId()); `display` is an xcb_connection_t * to the server of
 * that window, or NULL for a connection of the display's own to $DISPLAY
 * (recommended: presenting never touches the caller's event queue). */
struct gs_window {
	uint32_t id;
	void *display;
};

struct gs_init_data {
	struct gs_window window;
	uint32_t cx, cy;
	uint32_t num_backbuffers;           /* ignored */
	enum gs_color_format format;        /* GS_RGBA or GS_BGRA; accepted */
	enum gs_zstencil_format zsformat;   /* ignored */
	uint32_t adapter;                   /* ignored */
};

typedef struct ziz_display ziz_display_t;

struct xcb_connection_t;
/* xcb_connect(NULL, screen) for the engine and its modules. Connecting
 * reads the X authority file through static buffers of libXau, which is not
 * thread-safe, so two connects of one process must never meet: the engine
 * connects only on the threads that call into it (the frontend's, where the
 * toolkit makes its own connection), never on a thread of its own — the
 * hotkey thread's connection is opened by ziz_startup — and the engine's
 * connects take turns here for a frontend that calls from several threads.
 * Release with xcb_disconnect. */
EXPORT struct xcb_connection_t *ziz_xcb_connect(int *screen);

/* Returns a new display (ziz_display_destroy), enabled, of size cx × cy,
 * presenting into graphics_data->window; NULL (logged) without a window,
 * when the server cannot be reached or the window's depth cannot take
 * 32-bit pixels. `background_color` is 0xAABBGGRR (red in the lowest
 * byte). Any thread (the GUI thread in the client). */
EXPORT ziz_display_t *ziz_display_create(const struct gs_init_data *graphics_data, uint32_t background_color);
/* Returns once no draw callback of the display runs or will run; then
 * frees it. From one of its own draw callbacks it only stops the display;
 * the frame frees it when that callback returns. NULL is ignored. */
EXPORT void ziz_display_destroy(ziz_display_t *display);

/* The new size applies from the next frame on. */
EXPORT void ziz_display_resize(ziz_display_t *display, uint32_t cx, uint32_t cy);
/* The size the next frame uses (the last one asked for). */
EXPORT void ziz_display_size(ziz_display_t *display, uint32_t *width, uint32_t *height);

typedef void (*ziz_display_draw_callback_t)(void *param, uint32_t cx, uint32_t cy);
/* Adds the pair once (a second add of the same pair changes nothing). */
EXPORT void ziz_display_add_draw_callback(ziz_display_t *display, ziz_display_draw_callback_t draw, void *param);
/* Returns once no call of the pair runs or will run, so `param` may be
 * freed right after (from a draw callback of the same display it only
 * unlinks the pair). */
EXPORT void ziz_display_remove_draw_callback(ziz_display_t *display, ziz_display_draw_callback_t draw,
					     void *param);

/* A disabled display is neither drawn nor presented. */
EXPORT void ziz_display_set_enabled(ziz_display_t *display, bool enable);
EXPORT bool ziz_display_enabled(ziz_display_t *display);
/* 0xAABBGGRR; applies from the next frame. */
EXPORT void ziz_display_set_background_color(ziz_display_t *display, uint32_t color);

/* The graphics context (ziz_enter_graphics) and the base effects
 * (ziz_get_base_effect) are declared in graphics/graphics.h. */

/* ziz_render_main_texture() is declared in ziz-video.h and implemented
 * with the displays: it draws the frame the render thread last handed to
 * gs_set_main_texture (graphics/graphics-engine.hpp). */

#ifdef __cplusplus
}
#endif
