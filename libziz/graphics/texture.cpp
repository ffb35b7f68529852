/*
 * Creates, fills and frees textures and render targets, whose pixels are 32-bit words that pixman
 * images read in place. Work can be put off: a texture may hold a fill callback not yet run, and a
 * target may owe a copy of a texture, linked both ways by sole and copied_into. settle_pixels does
 * the owed work before pixels are read, and before_change serves a waiting target before its
 * source changes or goes. Uploads pass through convert_row, which also reports whether the picture
 * is opaque. Shared pixels are counted and live until release_pixels drops the last reference.
 */
#include "graphics-internal.hpp"

#include "../util/base.h"
#include "../util/bmem.h"

#include <new>
#include <string.h>

namespace gs {

/* x * a / 255, rounded, on each colour channel of one pixel. */
static inline uint32_t premultiply_one(uint32_t p)
{
	uint32_t a = p >> 24;
	if (a == 0)
		return 0;
	auto mul = [a](uint32_t c) {
		// Divides by 255 with shifts alone: c = 200 and a = 128 give t = 25728, then (25728 + 100)
		// >> 8 = 100.
		uint32_t t = c * a + 128;
		return (t + (t >> 8)) >> 8;
	};
	uint32_t b = mul(p & 0xFF), g = mul((p >> 8) & 0xFF), r = mul((p >> 16) & 0xFF);
	return (a << 24) | (r << 16) | (g << 8) | b;
}

// Returns true when all the pixels were opaque, in which case none was written; an empty range
// also gives true.
bool premultiply_bgra(uint32_t *pixels, size_t count)
{
	/* Pictures are mostly opaque: runs of eight opaque pixels are only
	 * checked (a loop that vectorises), the rest done one by one. */
	uint32_t all = 0xFF000000u;
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		uint32_t run = 0xFF000000u;
		for (size_t k = 0; k < 8; k++)
			run &= pixels[i + k];
		if ((run & 0xFF000000u) == 0xFF000000u)
			continue;
		all = 0;
		for (size_t k = 0; k < 8; k++)
			if ((pixels[i + k] >> 24) != 255)
				pixels[i + k] = premultiply_one(pixels[i + k]);
	}
	for (; i < count; i++) {
		all &= pixels[i];
		if ((pixels[i] >> 24) != 255)
			pixels[i] = premultiply_one(pixels[i]);
	}
	return (all & 0xFF000000u) == 0xFF000000u;
}

/* The copy `t` still owes, made now. */
static void settle_copy(gs_render_target_t *t)
{
	if (!t->copy_pending)
		return;
	// Both ends of the link are cleared before the source is settled, because settle_pixels comes
	// back into settle_copy when the source is itself a target that owes a copy.
	t->copy_pending = false;
	gs_texture *src = t->sole;
	src->copied_into = nullptr;
	settle_pixels(src);
	/* As the opaque draw reads them, x8r8g8b8, on pixman's copy path. */
	pixman_image_t *from = t->copy_opaque ? opaque_source(src) : nullptr;
	if (from) {
		// The image is cached on the source and may carry a transform or repeat mode from another
		// use; this copy must go pixel for pixel.
		pixman_image_set_transform(from, nullptr);
		pixman_image_set_repeat(from, PIXMAN_REPEAT_NONE);
		pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, t->dst, 0, 0, 0, 0, 0, 0, (int)t->tex.cx,
					 (int)t->tex.cy);
		return;
	}
	// Each side is walked by its own stride, as a shared source may have padded rows. The size is
	// taken from t, so the source must be at least as large.
	const uint32_t cx = t->tex.cx;
	for (uint32_t y = 0; y < t->tex.cy; y++) {
		uint32_t *d = t->tex.pixels + (size_t)y * t->tex.stride;
		const uint32_t *r = src->pixels + (size_t)y * src->stride;
		if (t->copy_opaque) {
			for (uint32_t x = 0; x < cx; x++)
				d[x] = r[x] | 0xFF000000u;
		} else {
			memcpy(d, r, (size_t)cx * 4);
		}
	}
}

/* The copy `t` still owes will not be needed: its pixels are replaced. */
static void drop_copy(gs_render_target_t *t)
{
	if (!t->copy_pending)
		return;
	t->copy_pending = false;
	t->sole->copied_into = nullptr;
}

void settle_pixels(gs_texture_t *tex)
{
	if (!tex)
		return;
	if (tex->fill) {
		auto fill = tex->fill;
		// Cleared first so that the callback runs at most once, even if it leads back here.
		tex->fill = nullptr;
		fill(tex->fill_param, reinterpret_cast<uint8_t *>(tex->pixels), tex->stride * 4, tex->cx, tex->cy);
		/* Straight alpha from the picture; textures are premultiplied. */
		if (!tex->opaque)
			for (uint32_t y = 0; y < tex->cy; y++)
				premultiply_bgra(tex->pixels + (size_t)y * tex->stride, tex->cx);
	}
	if (tex->target)
		settle_copy(tex->target);
}

// Has to run before the pixels of tex are altered or freed; a target still waiting on them would
// otherwise copy the new contents.
void before_change(gs_texture_t *tex)
{
	if (tex && tex->copied_into)
		settle_copy(tex->copied_into);
}

void set_fill(gs_texture_t *tex, fill_fn fill, void *param, bool opaque)
{
	if (!tex || tex->wrapped || tex->target)
		return;
	// A waiting target still gets the old picture, which runs an older fill if one is pending.
	// With no target waiting, the older fill is replaced without being run.
	before_change(tex);
	tex->fill = fill;
	tex->fill_param = param;
	tex->opaque = opaque;
}

void set_origin(gs_texture_t *tex, const void *origin)
{
	if (tex)
		tex->origin = origin;
}

void defer_copies(gs_render_target_t *target, bool defer)
{
	if (!target)
		return;
	// Settled before the flag drops, so a target that stops deferring owes nothing.
	if (!defer)
		settle_copy(target);
	target->defers_copies = defer;
}

/* Whether a draw that makes `t` an exact copy of `tex` may leave the copy
 * for later: pixels nobody else can write behind our back, and no other
 * target waiting on them. */
bool may_defer_copy(const gs_render_target_t *t, const gs_texture_t *tex)
{
	/* A shared texture's owner waits for the copy (gs_texture_writable). */
	const bool stays = (tex->owns_pixels && !tex->wrapped) || tex->shared;
	// handed_out excludes textures whose raw pointer went to a caller, as writes through it bypass
	// before_change. A copy that t already owes from tex is no obstacle, since defer_copy drops it
	// first.
	return t->defers_copies && stays && !tex->handed_out && (!tex->copied_into || tex->copied_into == t);
}

// Lends out the source's pixels while the copy is still owed, which spares making it. The
// reference taken here keeps them alive even after the texture is destroyed, so hold must go to
// release_pixels exactly once. On false the outputs are left untouched.
bool hold_sole_pixels(const gs_render_target_t *t, const uint8_t **pixels, uint32_t *linesize, void **hold)
{
	if (!t || !t->copy_pending || !t->sole->shared)
		return false;
	t->sole->shared->refs++;
	*pixels = reinterpret_cast<const uint8_t *>(t->sole->pixels);
	*linesize = t->sole->stride * 4;
	*hold = t->sole->shared;
	return true;
}

void release_pixels(void *hold)
{
	auto *sp = static_cast<shared_pixels *>(hold);
	if (sp && --sp->refs == 0) {
		if (sp->release)
			sp->release(sp->param);
		delete sp;
	}
}

/* Records the exact copy of `tex` that `t` now owes. */
void defer_copy(gs_render_target_t *t, gs_texture_t *tex, bool opaque)
{
	// The order matters: a target waiting on the present picture of t is served first, and that
	// may itself need the copy t owes. Dropping the copy first would pass on stale pixels.
	before_change(&t->tex);
	drop_copy(t);
	t->sole = tex;
	t->copy_pending = true;
	t->copy_opaque = opaque;
	tex->copied_into = t;
}

/* Before every pixel of `t` is replaced by a draw: what it owed goes. */
void replace_target_pixels(gs_render_target_t *t)
{
	before_change(&t->tex);
	drop_copy(t);
}

void settle_target(gs_render_target_t *t)
{
	settle_clear(t);
	settle_copy(t);
}

pixman_image_t *opaque_source(gs_texture_t *tex)
{
	// A second image over the same words that reads alpha as 255, made on first use and kept until
	// texture_free. If creation fails the result is null, and settle_copy falls back to its own
	// loop.
	if (!tex->src_opaque)
		tex->src_opaque = pixman_image_create_bits(PIXMAN_x8r8g8b8, (int)tex->cx, (int)tex->cy, tex->pixels,
							   (int)(tex->stride * 4));
	return tex->src_opaque;
}

} // namespace gs

// stride counts pixels, not bytes. Pixels passed in are borrowed and must have no padding between
// rows; with null a zeroed block is allocated and owned. After a false return the caller still has
// to run texture_free.
static bool texture_init(gs_texture *tex, uint32_t cx, uint32_t cy, enum gs_color_format format, uint32_t *pixels)
{
	tex->cx = cx;
	tex->cy = cy;
	tex->stride = cx;
	tex->format = format;
	tex->opaque = format == GS_BGRX || format == GS_R8;
	if (pixels) {
		tex->pixels = pixels;
		tex->owns_pixels = false;
	} else {
		tex->pixels = (uint32_t *)bzalloc((size_t)cx * cy * 4);
		tex->owns_pixels = true;
	}
	/* BGRX samples as opaque whatever its fourth byte holds. */
	tex->src = pixman_image_create_bits(format == GS_BGRX ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, (int)cx, (int)cy,
					    tex->pixels, (int)(cx * 4));
	return tex->src != nullptr;
}

static void texture_free(gs_texture *tex)
{
	if (tex->src)
		pixman_image_unref(tex->src);
	if (tex->src_opaque)
		pixman_image_unref(tex->src_opaque);
	tex->src_opaque = nullptr;
	if (tex->owns_pixels)
		bfree(tex->pixels);
	gs::release_pixels(tex->shared);
	tex->shared = nullptr;
	tex->src = nullptr;
	tex->pixels = nullptr;
}

/* One row of `format` into premultiplied a8r8g8b8; false when a pixel of
 * it is not opaque. */
static bool convert_row(uint32_t *dst, const uint8_t *src, uint32_t cx, enum gs_color_format format)
{
	switch (format) {
	case GS_BGRA:
		memcpy(dst, src, (size_t)cx * 4);
		return gs::premultiply_bgra(dst, cx);
	case GS_BGRX:
		/* Whole words (little endian: B, G, R in the low bytes): the loop
		 * vectorises, which screen capture needs at full size. */
		for (uint32_t x = 0; x < cx; x++) {
			uint32_t px;
			memcpy(&px, src + x * 4, 4);
			dst[x] = px | 0xFF000000u;
		}
		break;
	case GS_RGBA:
		// Red and blue change places: the bytes 11 22 33 44 (hex) become 0x44112233 before
		// premultiplying.
		for (uint32_t x = 0; x < cx; x++)
			dst[x] = ((uint32_t)src[x * 4 + 3] << 24) | ((uint32_t)src[x * 4] << 16) |
				 ((uint32_t)src[x * 4 + 1] << 8) | src[x * 4 + 2];
		return gs::premultiply_bgra(dst, cx);
	case GS_A8: {
		uint32_t all = 0xFF;
		for (uint32_t x = 0; x < cx; x++) {
			dst[x] = (uint32_t)src[x] << 24;
			all &= src[x];
		}
		return all == 0xFF;
	}
	case GS_R8:
		// The single value fills three channels, so 0x40 becomes 0xFF404040.
		for (uint32_t x = 0; x < cx; x++)
			dst[x] = 0xFF000000u | ((uint32_t)src[x] << 16) | ((uint32_t)src[x] << 8) | src[x];
		break;
	case GS_UNKNOWN:
		return false;
	}
	return true;
}

static uint32_t min_linesize(enum gs_color_format format, uint32_t cx)
{
	return (format == GS_A8 || format == GS_R8) ? cx : cx * 4;
}

gs_texture_t *gs_texture_create(uint32_t cx, uint32_t cy, enum gs_color_format format, uint32_t levels,
				const uint8_t **data, uint32_t flags)
{
	UNUSED_PARAMETER(levels);
	UNUSED_PARAMETER(flags);
	if (!cx || !cy || format == GS_UNKNOWN || format > GS_BGRA) {
		blog(LOG_ERROR, "gs_texture_create: invalid size %ux%u or format %d", cx, cy, (int)format);
		return nullptr;
	}
	gs_texture *tex = new (bmalloc(sizeof(gs_texture))) gs_texture();
	if (!texture_init(tex, cx, cy, format, nullptr)) {
		texture_free(tex);
		tex->~gs_texture();
		bfree(tex);
		return nullptr;
	}
	if (data && data[0])
		gs_texture_set_image(tex, data[0], min_linesize(format, cx), false);
	return tex;
}

void gs_texture_destroy(gs_texture_t *tex)
{
	if (!tex)
		return;
	/* Sources drop textures from their own threads; the drawing state
	 * that may still name this one belongs to the graphics context. */
	ziz_enter_graphics();
	// A waiting target needs these pixels one last time, so it is served before they are freed.
	gs::before_change(tex);
	gs::forget_texture(tex);
	texture_free(tex);
	tex->~gs_texture();
	bfree(tex);
	ziz_leave_graphics();
}

uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
	return tex ? tex->cx : 0;
}

uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
	return tex ? tex->cy : 0;
}

bool gs_texture_is_opaque(const gs_texture_t *tex)
{
	return tex && tex->opaque;
}

enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex)
{
	return tex ? tex->format : GS_UNKNOWN;
}

void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool invert)
{
	if (!tex || !data)
		return;
	if (tex->wrapped) {
		blog(LOG_ERROR, "gs_texture_set_image: the texture shows its owner's pixels");
		return;
	}
	if (linesize < min_linesize(tex->format, tex->cx)) {
		blog(LOG_ERROR, "gs_texture_set_image: line size %u too small for width %u", linesize, tex->cx);
		return;
	}
	gs::before_change(tex);
	// The whole picture is replaced, so a fill not yet run is dropped.
	tex->fill = nullptr;
	bool opaque = true;
	for (uint32_t y = 0; y < tex->cy; y++) {
		const uint8_t *row = data + (size_t)(invert ? tex->cy - 1 - y : y) * linesize;
		// &= evaluates its right side even after a translucent row; && would leave the remaining
		// rows unconverted.
		opaque &= convert_row(tex->pixels + (size_t)y * tex->stride, row, tex->cx, tex->format);
	}
	tex->opaque = opaque;
}

// The pixels must stay valid until release(param) is called, once the texture and the last hold
// are gone. When null is returned, release has not been called.
gs_texture_t *gs_texture_create_shared(uint32_t cx, uint32_t cy, uint8_t *pixels, uint32_t linesize,
				       void (*release)(void *param), void *param)
{
	gs_texture_t *tex = gs_texture_create_wrapped(cx, cy, pixels, linesize);
	if (tex) {
		tex->shared = new gs::shared_pixels();
		tex->shared->release = release;
		tex->shared->param = param;
	}
	return tex;
}

// A count of 1 is the texture's own reference; a higher one means hold_sole_pixels has lent the
// pixels out. A target that still owes a copy counts as a reader too.
bool gs_texture_writable(const gs_texture_t *tex)
{
	return tex && !tex->copied_into && (!tex->shared || tex->shared->refs.load() == 1);
}

gs_texture_t *gs_texture_create_wrapped(uint32_t cx, uint32_t cy, uint8_t *pixels, uint32_t linesize)
{
	// The stride is kept in whole pixels, hence the multiple of 4: a line size of 512 gives stride
	// 128.
	if (!cx || !cy || !pixels || linesize < cx * 4 || linesize % 4)
		return nullptr;
	gs_texture *tex = new (bmalloc(sizeof(gs_texture))) gs_texture();
	tex->cx = cx;
	tex->cy = cy;
	tex->stride = linesize / 4;
	tex->format = GS_BGRX;
	tex->opaque = true;
	tex->wrapped = true;
	tex->pixels = reinterpret_cast<uint32_t *>(pixels);
	tex->owns_pixels = false;
	tex->src = pixman_image_create_bits(PIXMAN_x8r8g8b8, (int)cx, (int)cy, tex->pixels, (int)linesize);
	if (!tex->src) {
		tex->~gs_texture();
		bfree(tex);
		return nullptr;
	}
	return tex;
}

gs_texture_t *gs_texture_create_view(gs_texture_t *parent, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy)
{
	// Subtracting keeps large values from wrapping as x + cx could: at width 100, x = 90 leaves
	// 10, so cx = 20 is refused.
	if (!parent || !cx || !cy || x > parent->cx || y > parent->cy || cx > parent->cx - x || cy > parent->cy - y)
		return nullptr;
	// The view borrows the parent's pixels but knows nothing of its fill or owed copy, so both are
	// settled now. The parent must outlive the view.
	gs::settle_pixels(parent);
	gs_texture *tex = new (bmalloc(sizeof(gs_texture))) gs_texture();
	tex->cx = cx;
	tex->cy = cy;
	tex->stride = parent->stride;
	tex->format = parent->format;
	tex->opaque = false;
	tex->pixels = parent->pixels + (size_t)y * parent->stride + x;
	tex->owns_pixels = false;
	tex->src = pixman_image_create_bits(tex->format == GS_BGRX ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, (int)cx,
					    (int)cy, tex->pixels, (int)(tex->stride * 4));
	if (!tex->src) {
		tex->~gs_texture();
		bfree(tex);
		return nullptr;
	}
	return tex;
}

uint32_t *gs_texture_get_pixels(gs_texture_t *tex, uint32_t *linesize)
{
	if (!tex)
		return nullptr;
	if (linesize)
		*linesize = tex->stride * 4;
	// First the target waiting on the old picture is served, then this texture's own owed work is
	// done, so the caller gets finished pixels.
	gs::before_change(tex);
	gs::settle_pixels(tex);
	/* Whatever the caller writes may hold alpha, and at any time. */
	tex->opaque = false;
	tex->handed_out = true;
	return tex->pixels;
}

static gs_render_target_t *render_target_new(uint32_t cx, uint32_t cy, uint32_t *pixels)
{
	if (!cx || !cy)
		return nullptr;
	gs_render_target *rt = new (bmalloc(sizeof(gs_render_target))) gs_render_target();
	rt->tex.target = rt;
	if (texture_init(&rt->tex, cx, cy, GS_BGRA, pixels))
		rt->dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, (int)cx, (int)cy, rt->tex.pixels, (int)(cx * 4));
	// Also reached when texture_init failed, since dst was then never set; the destroy function
	// checks for the missing images.
	if (!rt->dst) {
		gs_render_target_destroy(rt);
		return nullptr;
	}
	return rt;
}

// Null is refused here because render_target_new would take it as a request to allocate.
gs_render_target_t *gs::render_target_wrap(uint32_t cx, uint32_t cy, uint32_t *pixels)
{
	return pixels ? render_target_new(cx, cy, pixels) : nullptr;
}

gs_render_target_t *gs_render_target_create(uint32_t cx, uint32_t cy)
{
	return render_target_new(cx, cy, nullptr);
}

void gs_render_target_destroy(gs_render_target_t *target)
{
	if (!target)
		return;
	/* As for textures: the drawing state naming it is the context's. */
	ziz_enter_graphics();
	// Targets waiting on this one get their copies while its pixels still exist; a copy it owes
	// itself is dropped.
	gs::replace_target_pixels(target);
	gs::forget_target(target);
	if (target->dst)
		pixman_image_unref(target->dst);
	texture_free(&target->tex);
	target->~gs_render_target();
	bfree(target);
	ziz_leave_graphics();
}

uint32_t gs_render_target_get_width(const gs_render_target_t *target)
{
	return target ? target->tex.cx : 0;
}

uint32_t gs_render_target_get_height(const gs_render_target_t *target)
{
	return target ? target->tex.cy : 0;
}

// The texture is a member of the target and is freed with it, so it must not go to
// gs_texture_destroy.
gs_texture_t *gs_render_target_get_texture(gs_render_target_t *target)
{
	return target ? &target->tex : nullptr;
}

const uint8_t *gs_render_target_get_data(const gs_render_target_t *target, uint32_t *linesize)
{
	if (!target)
		return nullptr;
	// The const is cast away because owed work must land in the pixels before they are read.
	gs::settle_target(const_cast<gs_render_target_t *>(target));
	if (linesize)
		*linesize = target->tex.cx * 4;
	return (const uint8_t *)target->tex.pixels;
}
