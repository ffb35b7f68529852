#pragma once
/* The software graphics layer: gs_* drawing into CPU render targets with
 * pixman. There is one graphics context for the whole engine.
 *
 * Threads: every gs_* call that draws or touches the drawing state (render
 * target, matrix, viewport, projection, effects and techniques, vertex
 * recording, blend state) needs the graphics context: the render thread
 * holds it for a whole frame (canvas composition and all displays); any
 * other thread takes it with ziz_enter_graphics()/ziz_leave_graphics()
 * (below), which keeps the render thread out of a frame. The context is
 * re-entrant. Creating, filling and destroying textures, render
 * targets and vertex buffers need no context, but an object must not be
 * destroyed while a frame may draw it: destroy under the context.
 *
 * Pixels: targets and textures hold premultiplied BGRA, 4 bytes a pixel,
 * (PIXMAN_a8r8g8b8 on little endian: bytes B, G, R, A).
 *
 * Coordinates: a point p goes through the current matrix (p * M, see
 * matrix4.h), then the projection (gs_ortho: left..right, top..bottom onto
 * the viewport), then the viewport (pixels of the target, y down). Drawing
 * is clipped to the viewport. */
#include "../util/c99defs.h"
#include "vec2.h"
#include "vec3.h"
#include "vec4.h"
#include "matrix4.h"

#ifdef __cplusplus
extern "C" {
#endif

enum gs_color_format {
	GS_UNKNOWN,
	GS_A8,
	GS_R8,
	GS_RGBA, /* bytes R, G, B, A; straight alpha on upload */
	GS_BGRX, /* bytes B, G, R, x; opaque */
	GS_BGRA, /* bytes B, G, R, A; straight alpha on upload */
};

/* Accepted for window set-up; there is no depth buffer. */
enum gs_zstencil_format {
	GS_ZS_NONE,
	GS_Z16,
	GS_Z24_S8,
	GS_Z32F,
	GS_Z32F_S8X24,
};

enum gs_draw_mode {
	GS_POINTS,
	GS_LINES,     /* pairs of vertices, one pixel wide */
	GS_LINESTRIP, /* a connected line, one pixel wide */
	GS_TRIS,      /* filled triangles of three vertices */
	GS_TRISTRIP,  /* filled triangles (v0 v1 v2), (v1 v2 v3), ... */
};

/* How sprites are sampled when scaled or turned. */
enum gs_sample_filter {
	GS_FILTER_POINT,
	GS_FILTER_LINEAR,
};

/* How drawing combines with what the target holds. */
enum gs_blend_op {
	GS_BLEND_OVER, /* premultiplied source over destination (default) */
	GS_BLEND_COPY, /* replace the destination */
	GS_BLEND_ADD,  /* add, saturating */
};

/* gs_draw_sprite flags. */
#define GS_FLIP_U (1 << 0)
#define GS_FLIP_V (1 << 1)

/* gs_clear flags (only the colour is kept). */
#define GS_CLEAR_COLOR (1 << 0)
#define GS_CLEAR_DEPTH (1 << 1)
#define GS_CLEAR_STENCIL (1 << 2)

/* gs_texture_create flags. */
#define GS_DYNAMIC (1 << 1)

typedef struct gs_texture gs_texture_t;
typedef struct gs_render_target gs_render_target_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;
typedef struct gs_effect gs_effect_t;
typedef struct gs_effect_param gs_eparam_t;
typedef struct gs_effect_technique gs_technique_t;

/* ---- Graphics context -------------------------------------------------- */

/* Re-entrant, any thread. While a thread holds it the render thread does
 * not start a frame, so scenes, vertex buffers and textures can change
 * without a half-drawn picture. Every enter needs one leave on the same
 * thread. */
EXPORT void ziz_enter_graphics(void);
EXPORT void ziz_leave_graphics(void);

/* ---- Textures --------------------------------------------------------- */

/* Returns a new texture (gs_texture_destroy). `data` may be NULL (cleared
 * to transparent) or point to one pointer per level, of which only level 0
 * is read: cx * cy pixels of `format`, rows of cx * 4 bytes (GS_A8, GS_R8:
 * cx bytes). NULL for a zero size or an unknown format. */
EXPORT gs_texture_t *gs_texture_create(uint32_t cx, uint32_t cy, enum gs_color_format format, uint32_t levels,
				       const uint8_t **data, uint32_t flags);
/* Decodes a PNG, JPEG or BMP file (through FFmpeg) into a new texture;
 * NULL (logged once) when the file cannot be read. */
EXPORT gs_texture_t *gs_texture_create_from_file(const char *path);
EXPORT void gs_texture_destroy(gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_width(const gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_height(const gs_texture_t *tex);
EXPORT enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex);
/* True when every pixel of the texture is opaque (a format without alpha,
 * or an image whose alpha is 255 throughout). */
EXPORT bool gs_texture_is_opaque(const gs_texture_t *tex);
/* Replaces all pixels with `data` in the texture's own format (rows of
 * `linesize` bytes; `invert` takes them bottom row first). */
EXPORT void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool invert);

/* A GS_BGRX texture over cx × cy pixels the caller owns (rows of
 * `linesize` bytes, the fourth byte of each pixel ignored), without a copy:
 * a capture's shared memory shown as it is. The caller keeps the memory
 * mapped and changes it only between frames; gs_texture_set_image refuses
 * it. NULL for a zero size or no pixels. */
EXPORT gs_texture_t *gs_texture_create_wrapped(uint32_t cx, uint32_t cy, uint8_t *pixels, uint32_t linesize);
/* A GS_BGRX texture over memory shared with the engine's readers (a
 * capture's shared memory, one of several the capture grabs into in
 * turn), without a copy. Unlike a wrapped texture, a canvas that shows it
 * whole, 1:1, keeps no copy of it: who reads the canvas reads this memory,
 * and a reader may hold it past the frame. So the owner writes the memory
 * only while gs_texture_writable says so, and `release(param)` runs (on
 * any thread) once the texture is destroyed and no reader holds the
 * pixels: only then may the memory go. NULL for a zero size or no pixels;
 * release is not called then. */
EXPORT gs_texture_t *gs_texture_create_shared(uint32_t cx, uint32_t cy, uint8_t *pixels, uint32_t linesize,
					      void (*release)(void *param), void *param);
/* Whether the owner of a shared texture's memory may write it now: no
 * reader holds the pixels and nothing still owes a copy of them. Under the
 * graphics context (the render thread, inside a frame, holds it). */
EXPORT bool gs_texture_writable(const gs_texture_t *tex);
/* A texture over the region x, y, cx, cy of `parent`'s pixels, without a
 * copy: what is written into the parent shows in it. Sampling stops at the
 * region's border as at any texture's. NULL when the region leaves the
 * parent. Destroy it (gs_texture_destroy) before the parent. */
EXPORT gs_texture_t *gs_texture_create_view(gs_texture_t *parent, uint32_t x, uint32_t y, uint32_t cx,
					    uint32_t cy);
/* The texture's own pixels, premultiplied BGRA, for a caller that draws
 * into them itself (rows of *linesize bytes); written on the thread that
 * draws frames, or under the graphics context. */
EXPORT uint32_t *gs_texture_get_pixels(gs_texture_t *tex, uint32_t *linesize);

/* ---- Render targets --------------------------------------------------- */

/* Returns a new premultiplied BGRA target cleared to transparent
 * (gs_render_target_destroy); NULL for a zero size. */
EXPORT gs_render_target_t *gs_render_target_create(uint32_t cx, uint32_t cy);
EXPORT void gs_render_target_destroy(gs_render_target_t *target);
EXPORT uint32_t gs_render_target_get_width(const gs_render_target_t *target);
EXPORT uint32_t gs_render_target_get_height(const gs_render_target_t *target);
/* The target's pixels as a texture for gs_draw_sprite; borrowed, lives as
 * long as the target. */
EXPORT gs_texture_t *gs_render_target_get_texture(gs_render_target_t *target);
/* The pixels, premultiplied BGRA, top row first; borrowed. Read them on the
 * render thread or under the graphics context. */
EXPORT const uint8_t *gs_render_target_get_data(const gs_render_target_t *target, uint32_t *linesize);

/* Makes `target` current and resets the drawing state to it: viewport the
 * whole target, projection gs_ortho(0, cx, 0, cy, -100, 100), matrix
 * identity, matrix/viewport/projection stacks emptied, blend state reset.
 * NULL draws nowhere. The render thread calls it at the start of a frame. */
EXPORT void gs_set_render_target(gs_render_target_t *target);
/* Borrowed; NULL when none. */
EXPORT gs_render_target_t *gs_get_render_target(void);
/* Draw into `target` for a while (a transition's sources, a cropped child):
 * saves the current target, viewport, projection and matrix, then gives
 * `target` the viewport, projection and identity matrix gs_set_render_target
 * gives it; the stacks and the blend state stay. gs_pop_render_target puts
 * the four back. Pairs must nest. */
EXPORT void gs_push_render_target(gs_render_target_t *target);
EXPORT void gs_pop_render_target(void);

/* Fills the whole current target (not only the viewport) with `color`
 * when GS_CLEAR_COLOR is in `flags`; depth and stencil are ignored. */
EXPORT void gs_clear(uint32_t flags, const struct vec4 *color, float depth, uint8_t stencil);

/* ---- Matrix, viewport, projection ------------------------------------- */

/* The current matrix maps object space to the projection's space. Each
 * operation applies *before* what is already there (in object space), so
 * push; translate(x, y); scale(s) draws scaled, then moved. */
EXPORT void gs_matrix_push(void);
EXPORT void gs_matrix_pop(void);
EXPORT void gs_matrix_identity(void);
EXPORT void gs_matrix_set(const struct matrix4 *matrix);
EXPORT void gs_matrix_get(struct matrix4 *dst);
/* current = matrix * current */
EXPORT void gs_matrix_mul(const struct matrix4 *matrix);
EXPORT void gs_matrix_translate3f(float x, float y, float z);
EXPORT void gs_matrix_translate(const struct vec3 *pos);
EXPORT void gs_matrix_scale3f(float x, float y, float z);
EXPORT void gs_matrix_scale(const struct vec3 *scale);
/* Rotation by `angle` radians about the axis (x, y, z). */
EXPORT void gs_matrix_rotaa4f(float x, float y, float z, float angle);

EXPORT void gs_viewport_push(void);
EXPORT void gs_viewport_pop(void);
/* Pixels of the current target; may reach outside it (clipped). */
EXPORT void gs_set_viewport(int x, int y, int width, int height);
struct gs_rect {
	int x, y, cx, cy;
};
EXPORT void gs_get_viewport(struct gs_rect *rect);

/* True when the current matrix, projection and viewport move object space
 * onto the target's pixels by whole pixels only (no scale, no turn), with
 * that move in *x, *y: a sprite drawn then is copied texel for pixel. */
EXPORT bool gs_get_pixel_offset(int *x, int *y);

EXPORT void gs_projection_push(void);
EXPORT void gs_projection_pop(void);
/* left..right maps onto the viewport's width, top..bottom onto its height
 * (top at the viewport's first row). znear/zfar are kept, not used. */
EXPORT void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar);

/* ---- Blending and sampling -------------------------------------------- */

/* Saves / restores the blend op, opacity and sample filter. */
EXPORT void gs_blend_state_push(void);
EXPORT void gs_blend_state_pop(void);
EXPORT void gs_set_blend_op(enum gs_blend_op op);
/* Multiplies everything drawn (sprites, fills, lines) by `opacity` 0..1. */
EXPORT void gs_set_opacity(float opacity);
/* The filter sprites are sampled with; GS_FILTER_LINEAR by default. */
EXPORT void gs_set_sample_filter(enum gs_sample_filter filter);
EXPORT enum gs_sample_filter gs_get_sample_filter(void);

/* ---- Vertex recording and drawing ------------------------------------- */

/* Starts recording vertices (`b_new` is accepted for the familiar call
 * pattern; a recording always starts empty). */
EXPORT void gs_render_start(bool b_new);
EXPORT void gs_vertex2f(float x, float y);
EXPORT void gs_vertex3f(float x, float y, float z);
EXPORT void gs_vertex2v(const struct vec2 *v);
EXPORT void gs_vertex3v(const struct vec3 *v);
/* Ends the recording and draws it at once with `mode`. */
EXPORT void gs_render_stop(enum gs_draw_mode mode);
/* Ends the recording and returns it as a new vertex buffer
 * (gs_vertexbuffer_destroy); NULL when no vertex was recorded. */
EXPORT gs_vertbuffer_t *gs_render_save(void);
EXPORT void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb);
/* The buffer gs_draw uses; NULL unloads. Borrowed: unload or replace it
 * before destroying the buffer. */
EXPORT void gs_load_vertexbuffer(gs_vertbuffer_t *vb);
/* Draws vertices start .. start + num - 1 of the loaded buffer (num 0: to
 * the end) through the current matrix. Fills and lines take the current
 * effect's "color" (ZIZ_EFFECT_SOLID); under other effects they are
 * white. Nothing without a loaded buffer. */
EXPORT void gs_draw(enum gs_draw_mode mode, uint32_t start, uint32_t num);

/* Draws the rectangle (0, 0)..(cx, cy) of object space (cx or cy 0: the
 * texture's width or height) through the current matrix with the current
 * effect: ZIZ_EFFECT_SOLID fills it with "color"; ZIZ_EFFECT_DEFAULT maps
 * `tex` (or, when NULL, the effect's "image") onto it; ZIZ_EFFECT_REPEAT
 * tiles "image", "scale" times across the rectangle. Outside a technique
 * the default effect is used. */
EXPORT void gs_draw_sprite(gs_texture_t *tex, uint32_t flags, uint32_t cx, uint32_t cy);
/* Draws the texture's pixels x..x + cx, y..y + cy onto (0, 0)..(cx, cy). */
EXPORT void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flags, uint32_t x, uint32_t y, uint32_t cx,
				     uint32_t cy);

/* ---- Effects ---------------------------------------------------------- */

enum ziz_base_effect {
	ZIZ_EFFECT_DEFAULT, /* "image"; technique "Draw" */
	ZIZ_EFFECT_SOLID,   /* "color" (vec4); technique "Solid" */
	ZIZ_EFFECT_REPEAT,  /* "image", "scale" (vec2); technique "Draw" */
};
/* Effects are these base effects; they and their parameters and
 * techniques are borrowed and live for the whole run (NULL for an unknown
 * value). Parameter values stay until set again. */
EXPORT gs_effect_t *ziz_get_base_effect(enum ziz_base_effect effect);

EXPORT gs_eparam_t *gs_effect_get_param_by_name(gs_effect_t *effect, const char *name);
EXPORT void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val);
EXPORT void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val);
EXPORT void gs_effect_set_float(gs_eparam_t *param, float val);
/* 0xAARRGGBB. */
EXPORT void gs_effect_set_color(gs_eparam_t *param, uint32_t argb);
/* Borrowed; the texture must outlive the draws that use it. */
EXPORT void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val);

/* NULL for a name the effect does not have. Techniques: "Draw" for the
 * default and repeat effects, "Solid" for the solid one; one pass each. */
EXPORT gs_technique_t *gs_effect_get_technique(gs_effect_t *effect, const char *name);
/* Makes the technique's effect current; returns the number of passes (0
 * for NULL). Techniques nest: ending one makes the outer one current. */
EXPORT size_t gs_technique_begin(gs_technique_t *technique);
EXPORT void gs_technique_end(gs_technique_t *technique);
EXPORT bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass);
EXPORT void gs_technique_end_pass(gs_technique_t *technique);
/* while (gs_effect_loop(effect, "Draw")) draw(); — true once for each pass
 * with the technique begun, then false with it ended. */
EXPORT bool gs_effect_loop(gs_effect_t *effect, const char *technique_name);
/* The effect of the innermost begun technique; NULL outside one. */
EXPORT gs_effect_t *gs_get_effect(void);

#ifdef __cplusplus
}
#endif
