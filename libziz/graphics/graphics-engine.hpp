#pragma once
/* What the engine's core asks of the graphics layer beyond gs_*: pictures
 * written only when something reads them, the canvas's deferred copies,
 * the main texture, and what displays need to draw into their own memory.
 * Private to libziz. Every call here needs the graphics context. */
#include "graphics.h"

#include <stddef.h>
#include <stdint.h>

namespace gs {

/* Writes a picture of cx × cy pixels into `pixels` (rows of `linesize`
 * bytes) as BGRA: straight alpha, or any fourth byte for a texture marked
 * opaque. Runs under the graphics context, on the thread that reads. */
using fill_fn = void (*)(void *param, uint8_t *pixels, uint32_t linesize, uint32_t cx, uint32_t cy);

/* The texture's pixels come from `fill`, run once before they are first
 * read (a picture nobody draws is never converted); the graphics layer
 * premultiplies what it writes unless `opaque`. A later set_image, fill or
 * destroy drops a fill not run yet. Not for wrapped textures or targets. */
void set_fill(gs_texture_t *tex, fill_fn fill, void *param, bool opaque);
/* What the texture's pixels were made from (a decoded picture), handed on
 * by sole_origin and never read here; NULL for none. */
void set_origin(gs_texture_t *tex, const void *origin);
/* Makes any copy a target still owes of `tex` before its pixels change or
 * it goes. */
void before_change(gs_texture_t *tex);

/* A target whose exact 1:1 copies of one texture wait until its pixels are
 * read (the canvas). */
void defer_copies(gs_render_target_t *target, bool defer);
/* When `target` is exactly one opaque texture with an origin, drawn 1:1
 * and nothing since: that origin. NULL otherwise. */
const void *sole_origin(const gs_render_target_t *target);

/* When `target` is exactly one shared texture (gs_texture_create_shared),
 * drawn 1:1 and nothing since: its pixels, held for a reader (the owner
 * does not write them, nor let them go) until release_pixels(*hold) on any
 * thread. False otherwise. */
bool hold_sole_pixels(const gs_render_target_t *target, const uint8_t **pixels, uint32_t *linesize,
		      void **hold);
void release_pixels(void *hold);

/* Whether draws now go over what is there at full opacity. */
bool blend_is_plain(void);
/* Whether the rectangle (0, 0)-(cx, cy) of object space, drawn now (current
 * matrix, projection, viewport, blend state), is upright, at full opacity
 * over what is there, and covers every pixel the viewport lets a draw
 * reach: an opaque picture drawn so hides everything under it. */
bool covers_view(float cx, float cy);

/* A render target over pixels the caller owns (a display's shared memory);
 * destroy with gs_render_target_destroy, which leaves the pixels alone. */
gs_render_target_t *render_target_wrap(uint32_t cx, uint32_t cy, uint32_t *pixels);

/* Depths of the matrix, viewport, projection and blend stacks, so a caller
 * can put them back after code that left pushes open. */
struct stack_depths {
	size_t matrix, viewport, projection, blend, techniques;
};
stack_depths get_stack_depths();
void restore_stack_depths(const stack_depths &d);

/* Draws `tex` as a sprite with the default effect whatever effect is
 * current (the main texture). */
void draw_texture_default(gs_texture_t *tex);

} // namespace gs

/* The composed canvas that ziz_render_main_texture draws. Borrowed: the
 * render thread owns it (usually gs_render_target_get_texture of its
 * canvas target) and sets NULL before destroying it (video reset,
 * shut-down). */
void gs_set_main_texture(gs_texture_t *tex);
gs_texture_t *gs_get_main_texture(void);
