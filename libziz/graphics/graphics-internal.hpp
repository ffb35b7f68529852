#pragma once
/* Private to libziz/graphics: the objects behind the gs_* handles and the
 * drawing state. Everything here is used under the graphics context. */
#include "graphics-engine.hpp"

#include <pixman.h>

#include <atomic>
#include <vector>

namespace gs {
struct shared_pixels {
	std::atomic<int> refs{1};
	void (*release)(void *param) = nullptr;
	void *param = nullptr;
};
} // namespace gs

struct gs_texture {
	uint32_t cx = 0, cy = 0;
	enum gs_color_format format = GS_BGRA;
	uint32_t *pixels = nullptr; /* premultiplied a8r8g8b8, rows of `stride` */
	uint32_t stride = 0;        /* pixels per row; cx unless a view */
	bool owns_pixels = true;
	bool wrapped = false; /* the caller's pixels (gs_texture_create_wrapped) */
	/* The caller's pixels shared with readers (gs_texture_create_shared):
	 * counted, one for the texture and one per reader holding them. */
	gs::shared_pixels *shared = nullptr;
	/* Every pixel has alpha 255: an unturned, unshaded draw of it at full
	 * opacity replaces what is under it. */
	bool opaque = false;
	/* The image sprites sample from; its transform, filter and repeat
	 * are set for each draw. */
	pixman_image_t *src = nullptr;
	/* The same pixels as x8r8g8b8 for opaque draws (made on first use),
	 * which keeps pixman on its plain copy and scale paths. */
	pixman_image_t *src_opaque = nullptr;
	/* What the pixels were converted from (set_origin); only handed on,
	 * never read here. */
	const void *origin = nullptr;
	/* Pixels not written yet: `fill` writes them before anything reads
	 * them (see settle_pixels), so a picture nobody draws is never
	 * converted. */
	gs::fill_fn fill = nullptr;
	void *fill_param = nullptr;
	/* gs_texture_get_pixels gave the pixels out: their owner may write
	 * them at any time. */
	bool handed_out = false;
	/* The render target these are the pixels of; NULL for a texture. */
	gs_render_target *target = nullptr;
	/* The target that still owes a copy of these pixels (its
	 * copy_pending); they must not change before it is made. */
	gs_render_target *copied_into = nullptr;
};

struct gs_render_target {
	gs_texture tex;
	/* A second image over the same pixels as the destination, so a
	 * sampling set-up never leaks into drawing. */
	pixman_image_t *dst = nullptr;
	/* A clear not yet written: a first draw that replaces the whole
	 * target makes it free. Only the current target has one. */
	bool clear_pending = false;
	pixman_color_t clear_color{0, 0, 0, 0};
	/* The texture the target is an exact copy of: the last draw replaced
	 * every pixel with it, 1:1, and nothing was drawn since. */
	gs_texture *sole = nullptr;
	/* Opted in (defer_copies): such a draw only records `sole` and sets
	 * copy_pending; the copy is made when the target's pixels are read or
	 * drawn over, or before `sole` changes or goes. The canvas does, so a
	 * frame that encoders take as a decoded picture is never copied. */
	bool defers_copies = false;
	bool copy_pending = false;
	/* The pending copy forces alpha to 255, as the opaque draw did. */
	bool copy_opaque = false;
};

struct gs_vertex_buffer {
	struct vec3 *points = nullptr; /* bmalloc'd */
	uint32_t num = 0;
};

enum class gs_param_kind { vec2, vec4, value, texture };

struct gs_effect_param {
	const char *name;
	gs_param_kind kind;
	struct vec4 v; /* vec2 in x, y; a float in x */
	/* Atomic so a texture freed off the render thread can be dropped
	 * from here without a race. */
	std::atomic<gs_texture_t *> tex;
};

struct gs_effect_technique {
	const char *name;
	struct gs_effect *effect;
};

struct gs_effect {
	int kind; /* enum ziz_base_effect */
	gs_effect_param params[2];
	size_t num_params;
	gs_effect_technique technique;
	bool looping; /* inside gs_effect_loop */
};

namespace gs {

struct ortho {
	float left, right, top, bottom, znear, zfar;
};

struct blend {
	enum gs_blend_op op;
	float opacity;
	enum gs_sample_filter filter;
};

struct saved_target {
	gs_render_target_t *target;
	gs_rect viewport;
	ortho projection;
	struct matrix4 matrix;
};

/* The one drawing state of the engine (graphics.cpp). */
struct state {
	gs_render_target_t *target = nullptr;
	struct matrix4 matrix;
	std::vector<struct matrix4> matrix_stack;
	gs_rect viewport{0, 0, 0, 0};
	std::vector<gs_rect> viewport_stack;
	ortho projection{0, 1, 0, 1, -100, 100};
	std::vector<ortho> projection_stack;
	blend blend_state{GS_BLEND_OVER, 1.0f, GS_FILTER_LINEAR};
	std::vector<blend> blend_stack;
	std::vector<saved_target> target_stack;
	std::vector<gs_effect *> techniques; /* begun, innermost last */
	std::vector<struct vec3> recording;
	gs_vertbuffer_t *vertex_buffer = nullptr;
	std::atomic<gs_texture_t *> main_texture{nullptr};
};
state &st();

/* The effect a draw uses: the innermost begun one, else the default. */
gs_effect *current_effect();
gs_effect *base_effect(int kind);
const gs_effect_param *find_param(const gs_effect *effect, const char *name);

/* Drops every reference the drawing state holds to an object about to be
 * freed, so a late draw finds nothing instead of freed memory. */
void forget_texture(gs_texture_t *tex);
void forget_target(gs_render_target_t *target);

/* Rasterisation (draw.cpp). */
void draw_sprite_with(gs_effect *effect, gs_texture_t *tex, uint32_t flags, float sub_x, float sub_y, float sub_cx,
		      float sub_cy, float cx, float cy);
void draw_vertices(enum gs_draw_mode mode, const struct vec3 *points, uint32_t num);
void clear_target(const struct vec4 *color);
/* Writes the target's pending clear, if any; every change of the current
 * target calls it first. */
void settle_clear(gs_render_target_t *target);
/* Before a draw into the target: settles its clear and its pending copy,
 * and it is no longer a copy of one texture. */
void begin_draw(gs_render_target_t *target);

/* Lazy pixels (see also graphics-engine.hpp). settle_pixels writes what a
 * texture's pixels still owe (its fill, or its render target's pending
 * copy): called before every read of them. */
void settle_pixels(gs_texture_t *tex);
/* For the draw that makes `target` an exact copy of `tex` (draw.cpp):
 * whether it may wait, and recording that it does. */
bool may_defer_copy(const gs_render_target_t *target, const gs_texture_t *tex);
void defer_copy(gs_render_target_t *target, gs_texture_t *tex, bool opaque);
/* Before a draw replaces every pixel of `target`. */
void replace_target_pixels(gs_render_target_t *target);
/* Writes the target's pending clear and copy. */
void settle_target(gs_render_target_t *target);

/* Pixels premultiplied from straight-alpha BGRA, in place; true when every
 * pixel was opaque. */
bool premultiply_bgra(uint32_t *pixels, size_t count);

/* The x8r8g8b8 image over an opaque texture's pixels (made on first use);
 * NULL when it cannot be made. */
pixman_image_t *opaque_source(gs_texture_t *tex);

} // namespace gs
