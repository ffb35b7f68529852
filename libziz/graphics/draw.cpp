/* Rasterisation on pixman: sprites through affine transforms, filled
 * triangles through a coverage mask, turned sprites by spans of our own,
 * one-pixel lines by stepping. */
#include "graphics-internal.hpp"
#include "draw-turned.hpp"

#include "../util/base.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

/* Object space to target pixels: (x, y) -> (a x + c y + e, b x + d y + f). */
struct affine {
	double a, b, c, d, e, f;

	void apply(double x, double y, double &px, double &py) const
	{
		px = a * x + c * y + e;
		py = b * x + d * y + f;
	}
	/* this, then `o`. */
	affine then(const affine &o) const
	{
		// Points are row vectors, so the product runs left to right. Scaling by 2 and then moving
		// by 10 gives a = 2, e = 10, and x = 3 lands on 16. Swapping the operands would scale the
		// move as well.
		return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c,
			c * o.b + d * o.d, e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
	}
	double det() const { return a * d - b * c; }
	bool invert(affine &out) const
	{
		double dt = det();
		// The self-comparison catches NaN, which the threshold test lets through because any
		// ordered comparison with NaN is false. On failure `out` is left untouched.
		if (fabs(dt) < 1e-12 || dt != dt)
			return false;
		// `out` has to be a different object from this one: the lines below still read a to f
		// after writing to `out`.
		out.a = d / dt;
		out.b = -b / dt;
		out.c = -c / dt;
		out.d = a / dt;
		// The inverse move is the original move sent through the inverted linear part and negated.
		// With a = 2 and e = 10, out.a is 0.5 and out.e is -5, so pixel 10 maps back to 0.
		out.e = -(e * out.a + f * out.c);
		out.f = -(e * out.b + f * out.d);
		return true;
	}
};

struct irect {
	int x0, y0, x1, y1; /* half-open */
	// Disjoint rectangles meet in one whose ends are crossed, so crossed ends count as empty along
	// with zero size.
	bool empty() const { return x1 <= x0 || y1 <= y0; }
	irect meet(const irect &o) const
	{
		return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
	}
};

/* The current matrix, projection and viewport as one 2D map; false when
 * the projection is degenerate or there is no target. */
bool object_to_pixels(affine &out, irect &clip)
{
	gs::state &s = gs::st();
	if (!s.target)
		return false;
	const gs::ortho &p = s.projection;
	if (p.right == p.left || p.bottom == p.top)
		return false;
	const gs_rect &vp = s.viewport;
	// Pixels per projection unit. A projection 1920 wide in a viewport 960 wide gives 0.5. A
	// projection with right below left gives a negative scale, which mirrors the drawing.
	double sx = (double)vp.cx / ((double)p.right - p.left);
	double sy = (double)vp.cy / ((double)p.bottom - p.top);
	affine proj{sx, 0.0, 0.0, sy, vp.x - p.left * sx, vp.y - p.top * sy};
	const struct matrix4 &m = s.matrix;
	// Only the x and y parts of the matrix are taken; depth has no effect on where a point lands.
	affine obj{m.x.x, m.x.y, m.y.x, m.y.y, m.t.x, m.t.y};
	out = obj.then(proj);

	irect view{vp.x, vp.y, vp.x + vp.cx, vp.y + vp.cy};
	irect whole{0, 0, (int)s.target->tex.cx, (int)s.target->tex.cy};
	clip = view.meet(whole);
	// A viewport wholly outside the target also returns false, by which time `out` and `clip` have
	// been written. Callers can rely on a non-empty clip after true.
	return !clip.empty();
}

pixman_color_t premultiplied(const struct vec4 &c, float opacity)
{
	// Written so that NaN fails the first test and becomes 0.
	auto clamp01 = [](float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; };
	// Colour channels are scaled by this combined alpha too. Red 1 with alpha 0.5 and opacity 0.5
	// gives a = 0.25, so red and alpha both come out as 16384.
	float a = clamp01(c.w) * opacity;
	pixman_color_t out;
	out.red = (uint16_t)(clamp01(c.x) * a * 65535.0f + 0.5f);
	out.green = (uint16_t)(clamp01(c.y) * a * 65535.0f + 0.5f);
	out.blue = (uint16_t)(clamp01(c.z) * a * 65535.0f + 0.5f);
	out.alpha = (uint16_t)(a * 65535.0f + 0.5f);
	return out;
}

pixman_op_t pixman_op(enum gs_blend_op op)
{
	switch (op) {
	case GS_BLEND_COPY:
		return PIXMAN_OP_SRC;
	case GS_BLEND_ADD:
		return PIXMAN_OP_ADD;
	case GS_BLEND_OVER:
		break;
	}
	return PIXMAN_OP_OVER;
}

/* The colour of fills and lines under `effect`. */
struct vec4 fill_color(gs_effect *effect)
{
	struct vec4 white;
	vec4_set(&white, 1.0f, 1.0f, 1.0f, 1.0f);
	// Only the solid effect carries a colour; fills and lines under another effect are white.
	if (effect->kind != ZIZ_EFFECT_SOLID)
		return white;
	const gs_effect_param *p = gs::find_param(effect, "color");
	return p ? p->v : white;
}

pixman_point_fixed_t fixed_point(double x, double y)
{
	return {pixman_double_to_fixed(x), pixman_double_to_fixed(y)};
}

/* Composites `src` (sampled at target pixel coordinates) through the
 * coverage of `tris` onto the target, within `clip`. */
void composite_triangles(pixman_op_t op, pixman_image_t *src, pixman_image_t *opacity_mask,
			 const std::vector<pixman_triangle_t> &tris, const irect &bounds, const irect &clip)
{
	irect box = bounds.meet(clip);
	if (box.empty() || tris.empty())
		return;
	int w = box.x1 - box.x0, h = box.y1 - box.y0;
	pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
	if (!mask)
		return;
	// The mask is only as large as the box, so its pixel (0, 0) stands for (box.x0, box.y0) and
	// the triangles are shifted back by that much. All triangles go into one mask, so a shared
	// edge is not blended onto the target twice.
	pixman_add_triangles(mask, -box.x0, -box.y0, (int)tris.size(), tris.data());
	// IN multiplies the coverage already in the mask by the opacity, leaving a single mask for the
	// final composite.
	if (opacity_mask)
		pixman_image_composite32(PIXMAN_OP_IN, opacity_mask, nullptr, mask, 0, 0, 0, 0, 0, 0, w, h);
	// The source offset equals the destination offset, which is what lets `src` be sampled at
	// target coordinates; the mask starts at its own origin.
	pixman_image_composite32(op, src, mask, gs::st().target->dst, box.x0, box.y0, 0, 0, box.x0, box.y0, w, h);
	pixman_image_unref(mask);
}

// Needs n of at least 1, since the first point seeds the limits.
irect bounds_of(const double *xs, const double *ys, size_t n)
{
	double x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
	for (size_t i = 1; i < n; i++) {
		x0 = std::min(x0, xs[i]);
		x1 = std::max(x1, xs[i]);
		y0 = std::min(y0, ys[i]);
		y1 = std::max(y1, ys[i]);
	}
	// Keeps the conversions to int in range for far-off points.
	auto lim = [](double v) { return std::max(-1e8, std::min(1e8, v)); };
	// Rounds outwards so partly covered pixels are included: 2.3 to 4.1 becomes 2 to 5.
	return {(int)floor(lim(x0)), (int)floor(lim(y0)), (int)ceil(lim(x1)), (int)ceil(lim(y1))};
}

/* Blends one premultiplied pixel onto the target. */
void blend_pixel(uint32_t *dst, uint32_t src, enum gs_blend_op op)
{
	if (op == GS_BLEND_COPY) {
		*dst = src;
		return;
	}
	uint32_t d = *dst, out = 0;
	// The target keeps the share the source alpha leaves: 0 under an opaque source, 255 under a
	// fully transparent one.
	uint32_t inv = 255 - (src >> 24);
	for (int shift = 0; shift < 32; shift += 8) {
		uint32_t s = (src >> shift) & 0xFF, c = (d >> shift) & 0xFF, v;
		if (op == GS_BLEND_ADD) {
			v = std::min<uint32_t>(255, s + c);
		} else {
			// Rounded division by 255 without a divide. For c = 200 and inv = 128, t is 25728, t
			// >> 8 is 100, and the result is 100, against 100.4 exactly.
			uint32_t t = c * inv + 128;
			v = s + ((t + (t >> 8)) >> 8);
			// A source channel larger than its alpha could push the sum past 255 and carry into
			// the neighbouring channel.
			if (v > 255)
				v = 255;
		}
		out |= v << shift;
	}
	*dst = out;
}

uint32_t pack(const pixman_color_t &c)
{
	return ((uint32_t)(c.alpha >> 8) << 24) | ((uint32_t)(c.red >> 8) << 16) | ((uint32_t)(c.green >> 8) << 8) |
	       (uint32_t)(c.blue >> 8);
}

/* One-pixel line from (x0, y0) to (x1, y1) in target pixels, sampled at
 * pixel centres along its major axis; the end pixel only when `last`. */
void draw_line(double x0, double y0, double x1, double y1, bool last, uint32_t color, enum gs_blend_op op,
	       const irect &clip)
{
	gs_render_target_t *t = gs::st().target;
	double dx = x1 - x0, dy = y1 - y0;
	double len = std::max(fabs(dx), fabs(dy));
	// The negated test turns away NaN as well as huge lengths, which bounds the loop and the
	// conversion to int.
	if (!(len < 1e7))
		return;
	int steps = (int)ceil(len);
	int prev_x = INT32_MIN, prev_y = INT32_MIN;
	for (int i = 0; i <= steps; i++) {
		// Leaving out the end pixel lets the next segment of a strip draw the joint. A zero-length
		// segment without `last` therefore draws nothing.
		if (i == steps && !last)
			break;
		// A single point has zero steps, so the division is avoided.
		double f = steps ? (double)i / steps : 0.0;
		int px = (int)floor(x0 + dx * f), py = (int)floor(y0 + dy * f);
		// Steps are rounded up, so neighbouring samples can share a pixel, and blending it twice
		// would make a translucent line uneven. From x = 0 to 2.5 there are 3 steps, giving pixels
		// 0, 0, 1, 2; the second is skipped.
		if (px == prev_x && py == prev_y)
			continue;
		prev_x = px;
		prev_y = py;
		if (px < clip.x0 || px >= clip.x1 || py < clip.y0 || py >= clip.y1)
			continue;
		blend_pixel(&t->tex.pixels[(size_t)py * t->tex.cx + (size_t)px], color, op);
	}
}

} // namespace

namespace gs {

void clear_target(const struct vec4 *color)
{
	gs_render_target_t *t = st().target;
	if (!t)
		return;
	/* Written by the first draw, unless that draw replaces every pixel. */
	replace_target_pixels(t);
	// The clear uses its own alpha only; the blend state's opacity does not apply.
	t->clear_color = premultiplied(*color, 1.0f);
	t->clear_pending = true;
	t->sole = nullptr;
}

void begin_draw(gs_render_target_t *t)
{
	if (!t)
		return;
	// Another target may still owe a copy of these pixels, so that is dealt with before anything
	// here is written. settle_target then writes this target's own clear and copy, which the
	// coming draw goes on top of.
	before_change(&t->tex);
	settle_target(t);
	t->sole = nullptr;
}

const void *sole_origin(const gs_render_target_t *t)
{
	const gs_texture *sole = t ? t->sole : nullptr;
	return sole && sole->opaque ? sole->origin : nullptr;
}

bool blend_is_plain(void)
{
	const blend &bs = st().blend_state;
	return bs.op == GS_BLEND_OVER && bs.opacity >= 1.0f;
}

bool covers_view(float cx, float cy)
{
	affine to_px;
	irect clip;
	// Negated comparisons reject NaN sizes along with zero and negative ones.
	if (!(cx > 0.0f) || !(cy > 0.0f) || !object_to_pixels(to_px, clip))
		return false;
	const blend &bs = st().blend_state;
	if (bs.op != GS_BLEND_OVER || bs.opacity < 1.0f || fabs(to_px.b) >= 1e-9 || fabs(to_px.c) >= 1e-9)
		return false;
	double x0, y0, x1, y1;
	to_px.apply(0.0, 0.0, x0, y0);
	to_px.apply(cx, cy, x1, y1);
	/* The pixels whose centres the rectangle covers, as a sprite draws. */
	auto edge = [](double v) { return (int)floor(std::max(-1e8, std::min(1e8, v)) + 0.5); };
	// An edge from 0.4 to 99.6 becomes 0 to 100, because the centres at 0.5 and 99.5 are inside.
	// Taking min and max first handles mirrored rectangles. The rounding must stay the same as in
	// draw_sprite_with, or a picture could be reported as covering pixels it does not draw.
	irect r{edge(std::min(x0, x1)), edge(std::min(y0, y1)), edge(std::max(x0, x1)), edge(std::max(y0, y1))};
	return r.x0 <= clip.x0 && r.y0 <= clip.y0 && r.x1 >= clip.x1 && r.y1 >= clip.y1;
}

void settle_clear(gs_render_target_t *t)
{
	if (!t || !t->clear_pending)
		return;
	before_change(&t->tex);
	t->clear_pending = false;
	pixman_box32_t box{0, 0, (int32_t)t->tex.cx, (int32_t)t->tex.cy};
	pixman_image_fill_boxes(PIXMAN_OP_SRC, t->dst, &t->clear_color, 1, &box);
}

void draw_sprite_with(gs_effect *effect, gs_texture_t *tex, uint32_t flags, float sub_x, float sub_y, float sub_cx,
		      float sub_cy, float cx, float cy)
{
	affine to_px;
	irect clip;
	if (!(cx > 0.0f) || !(cy > 0.0f) || !object_to_pixels(to_px, clip))
		return;
	if (fabs(to_px.det()) < 1e-12)
		return;
	state &s = st();
	const blend &bs = s.blend_state;
	// A fully transparent draw changes nothing, except under COPY, which still overwrites the
	// target with transparent pixels.
	if (!(bs.opacity > 0.0f) && bs.op != GS_BLEND_COPY)
		return;

	pixman_image_t *src = nullptr;
	bool solid = effect->kind == ZIZ_EFFECT_SOLID;
	affine px_to_texel{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
	/* A 1:1 copy by whole pixels goes with offsets instead of a transform,
	 * which keeps the blender on its fast paths. */
	bool offset_copy = false;
	int off_x = 0, off_y = 0;
	pixman_transform_t xf;
	if (solid) {
		struct vec4 c = fill_color(effect);
		pixman_color_t pc = premultiplied(c, bs.opacity);
		src = pixman_image_create_solid_fill(&pc);
	} else {
		// A target cannot be drawn into itself, as the draw would read pixels it is writing.
		if (!tex || tex == &s.target->tex)
			return;
		/* A target that is still only the copy it owes of one texture
		 * (the canvas of a full-canvas picture) is drawn from that
		 * texture: the same pixels, and the copy stays unmade. */
		if (tex->target && tex->target->copy_pending && tex->target->sole != &s.target->tex)
			tex = tex->target->sole;
		/* Texel to object space. */
		affine texel;
		if (effect->kind == ZIZ_EFFECT_REPEAT) {
			const gs_effect_param *sp = find_param(effect, "scale");
			double rx = sp ? sp->v.x : 1.0, ry = sp ? sp->v.y : 1.0;
			if (!(fabs(rx) > 1e-9) || !(fabs(ry) > 1e-9))
				return;
			// The scale is the number of repeats across the rectangle. With cx = 300, rx = 3 and a
			// texture 50 wide, a texel spans 2 units and the 150 texels make three repeats.
			texel = {cx / (rx * tex->cx), 0.0, 0.0, cy / (ry * tex->cy), 0.0, 0.0};
		} else {
			if (!(sub_cx > 0.0f) || !(sub_cy > 0.0f))
				return;
			// Units per texel; the offset puts the region's corner at 0. With sub_x = 10, sub_cx =
			// 50 and cx = 100, kx is 2, so texel 10 lands on 0 and 60 on 100. A horizontal flip
			// swaps those two ends.
			double kx = cx / sub_cx, ky = cy / sub_cy;
			texel = {kx, 0.0, 0.0, ky, -sub_x * kx, -sub_y * ky};
			if (flags & GS_FLIP_U)
				texel = {-kx, 0.0, 0.0, ky, (sub_x + sub_cx) * kx, texel.f};
			if (flags & GS_FLIP_V)
				texel = {texel.a, 0.0, 0.0, -ky, texel.e, (sub_y + sub_cy) * ky};
		}
		// Pixman asks, for each target pixel, where to sample, so it needs the inverse of the
		// drawing map.
		if (!texel.then(to_px).invert(px_to_texel))
			return;
		// Pixman multiplies column vectors, hence c sits in row 0 and b in row 1.
		xf.matrix[0][0] = pixman_double_to_fixed(px_to_texel.a);
		xf.matrix[0][1] = pixman_double_to_fixed(px_to_texel.c);
		xf.matrix[0][2] = pixman_double_to_fixed(px_to_texel.e);
		xf.matrix[1][0] = pixman_double_to_fixed(px_to_texel.b);
		xf.matrix[1][1] = pixman_double_to_fixed(px_to_texel.d);
		xf.matrix[1][2] = pixman_double_to_fixed(px_to_texel.f);
		xf.matrix[2][0] = 0;
		xf.matrix[2][1] = 0;
		xf.matrix[2][2] = pixman_fixed_1;
		src = tex->src;
		// This reference balances the unref at the end, which a solid fill created above also goes
		// through.
		pixman_image_ref(src);
		// Tested on the 16.16 values pixman will use, not on the doubles. A sprite drawn at x = 20
		// passes with off_x = -20.
		offset_copy = xf.matrix[0][0] == pixman_fixed_1 && xf.matrix[1][1] == pixman_fixed_1 &&
			      xf.matrix[0][1] == 0 && xf.matrix[1][0] == 0 && pixman_fixed_frac(xf.matrix[0][2]) == 0 &&
			      pixman_fixed_frac(xf.matrix[1][2]) == 0;
		if (offset_copy) {
			off_x = pixman_fixed_to_int(xf.matrix[0][2]);
			off_y = pixman_fixed_to_int(xf.matrix[1][2]);
		}
		pixman_image_set_transform(src, offset_copy ? nullptr : &xf);
		pixman_image_set_filter(src, bs.filter == GS_FILTER_POINT ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
					nullptr, 0);
		// PAD repeats the border texels outwards, so bilinear sampling at the edge does not mix in
		// transparency.
		pixman_image_set_repeat(src, effect->kind == ZIZ_EFFECT_REPEAT ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
	}
	if (!src)
		return;

	pixman_image_t *opacity_mask = nullptr;
	// A solid colour already has the opacity multiplied in; masking it too would apply it twice.
	if (!solid && bs.opacity < 1.0f) {
		pixman_color_t a{0, 0, 0, (uint16_t)(bs.opacity * 65535.0f + 0.5f)};
		opacity_mask = pixman_image_create_solid_fill(&a);
	}

	double xs[4], ys[4];
	to_px.apply(0.0, 0.0, xs[0], ys[0]);
	to_px.apply(cx, 0.0, xs[1], ys[1]);
	to_px.apply(cx, cy, xs[2], ys[2]);
	to_px.apply(0.0, cy, xs[3], ys[3]);
	pixman_op_t op = pixman_op(bs.op);

	// Mirrored and half-turned sprites also come here, as only b and c matter. A quarter turn does
	// not.
	if (fabs(to_px.b) < 1e-9 && fabs(to_px.c) < 1e-9) {
		/* Upright rectangle: whole pixels whose centres it covers. */
		double x0 = std::min(xs[0], xs[2]), x1 = std::max(xs[0], xs[2]);
		double y0 = std::min(ys[0], ys[2]), y1 = std::max(ys[0], ys[2]);
		// Two sprites that share an edge round it the same way, so they meet without a gap or a
		// doubled column.
		auto edge = [](double v) { return (int)floor(std::max(-1e8, std::min(1e8, v)) + 0.5); };
		irect r = irect{edge(x0), edge(y0), edge(x1), edge(y1)}.meet(clip);
		if (!r.empty()) {
			/* An opaque picture at full opacity replaces what it covers:
			 * a copy (or plain scale) instead of a blend. */
			bool through_opaque = false;
			if (!solid && op == PIXMAN_OP_OVER && !opacity_mask && tex->opaque) {
				if (pixman_image_t *o = opaque_source(tex)) {
					pixman_image_ref(o);
					pixman_image_set_transform(o, offset_copy ? nullptr : &xf);
					pixman_image_set_filter(o, bs.filter == GS_FILTER_POINT ? PIXMAN_FILTER_NEAREST
												: PIXMAN_FILTER_BILINEAR,
								nullptr, 0);
					pixman_image_set_repeat(o, effect->kind == ZIZ_EFFECT_REPEAT ? PIXMAN_REPEAT_NORMAL
												     : PIXMAN_REPEAT_PAD);
					// `src` is about to point at the other image, so the clean-up at the end would
					// miss this one's transform.
					pixman_image_set_transform(src, nullptr);
					pixman_image_unref(src);
					src = o;
					op = PIXMAN_OP_SRC;
					through_opaque = true;
				}
			}
			/* Replacing the whole target makes its pending clear moot. */
			gs_render_target_t *t = s.target;
			// True when nothing underneath shows through: a plain SRC without an opacity mask, or
			// a solid OVER whose packed alpha is 255.
			bool replaces = (op == PIXMAN_OP_SRC && !opacity_mask) || (solid && op == PIXMAN_OP_OVER &&
										   (pack(premultiplied(fill_color(effect),
												       bs.opacity)) >> 24) == 255);
			bool deferred = false;
			if (replaces && r.x0 == 0 && r.y0 == 0 && r.x1 == (int)t->tex.cx && r.y1 == (int)t->tex.cy) {
				t->clear_pending = false;
				/* The whole texture copied texel for pixel onto the whole target. */
				bool exact = !solid && offset_copy && off_x == 0 && off_y == 0 && tex->cx == t->tex.cx &&
					     tex->cy == t->tex.cy && effect->kind != ZIZ_EFFECT_REPEAT;
				deferred = exact && may_defer_copy(t, tex);
				if (deferred) {
					defer_copy(t, tex, through_opaque);
				} else {
					replace_target_pixels(t);
					t->sole = exact ? tex : nullptr;
				}
			} else {
				// Some old pixels stay visible, so a pending clear or copy has to be written
				// first.
				begin_draw(t);
			}
			// A deferred copy skips settle_pixels too, so a texture's waiting fill is not run
			// here.
			if (!deferred) {
				if (!solid)
					settle_pixels(tex);
				// With a transform the offsets are 0 and the transform does the mapping. For a 1:1
				// copy at x = 20, r.x0 + off_x is 0, the first texel column.
				pixman_image_composite32(op, src, opacity_mask, t->dst, r.x0 + off_x, r.y0 + off_y, 0,
							 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
			}
		}
	} else if (effect->kind != ZIZ_EFFECT_REPEAT) {
		/* Turned: spans of our own (draw-turned.cpp); pixman's filtered
		 * affine fetch is far too slow for pictures. */
		turned_source ts;
		if (solid) {
			ts.color = pack(premultiplied(fill_color(effect), bs.opacity));
		} else {
			ts.pixels = tex->pixels;
			ts.stride = tex->stride;
			ts.x0 = std::max(0, (int)floor(sub_x));
			ts.y0 = std::max(0, (int)floor(sub_y));
			// The last texel is inclusive, hence the -1: sub_x = 10 with sub_cx = 50 samples
			// texels 10 to 59.
			ts.x1 = std::min((int)tex->cx, (int)ceil(sub_x + sub_cx)) - 1;
			ts.y1 = std::min((int)tex->cy, (int)ceil(sub_y + sub_cy)) - 1;
			ts.bilinear = bs.filter != GS_FILTER_POINT;
			ts.ignore_alpha = tex->format == GS_BGRX;
			// Full opacity is 256 rather than 255, and 0.5 becomes 128.
			ts.opacity = (uint32_t)(std::max(0.0f, std::min(1.0f, bs.opacity)) * 256.0f + 0.5f);
		}
		const int clip_box[4] = {clip.x0, clip.y0, clip.x1, clip.y1};
		begin_draw(s.target);
		if (!solid)
			settle_pixels(tex);
		draw_turned_sprite({to_px.a, to_px.b, to_px.c, to_px.d, to_px.e, to_px.f},
				   {px_to_texel.a, px_to_texel.b, px_to_texel.c, px_to_texel.d, px_to_texel.e,
				    px_to_texel.f},
				   cx, cy, ts, bs.op, clip_box);
	} else {
		std::vector<pixman_triangle_t> tris(2);
		// Corners run round the rectangle, so both triangles share the diagonal from corner 0 to
		// corner 2.
		tris[0] = {fixed_point(xs[0], ys[0]), fixed_point(xs[1], ys[1]), fixed_point(xs[2], ys[2])};
		tris[1] = {fixed_point(xs[0], ys[0]), fixed_point(xs[2], ys[2]), fixed_point(xs[3], ys[3])};
		begin_draw(s.target);
		if (!solid)
			settle_pixels(tex);
		composite_triangles(op, src, opacity_mask, tris, bounds_of(xs, ys, 4), clip);
	}

	// The image belongs to the texture and outlives this draw, so the transform must not stay on
	// it. Filter and repeat are set afresh by each sprite draw.
	if (!solid)
		pixman_image_set_transform(src, nullptr);
	if (opacity_mask)
		pixman_image_unref(opacity_mask);
	pixman_image_unref(src);
}

void draw_vertices(enum gs_draw_mode mode, const struct vec3 *points, uint32_t num)
{
	affine to_px;
	irect clip;
	if (!points || !num || !object_to_pixels(to_px, clip))
		return;
	state &s = st();
	const blend &bs = s.blend_state;
	pixman_color_t color = premultiplied(fill_color(current_effect()), bs.opacity);
	// Runs before the points are examined, so even a list too short for a triangle settles the
	// target and ends its record as a copy.
	begin_draw(s.target);

	std::vector<double> xs(num), ys(num);
	for (uint32_t i = 0; i < num; i++)
		to_px.apply(points[i].x, points[i].y, xs[i], ys[i]);

	switch (mode) {
	case GS_TRIS:
	case GS_TRISTRIP: {
		std::vector<pixman_triangle_t> tris;
		if (mode == GS_TRIS) {
			// Leftover points are ignored: 7 points make 2 triangles.
			for (uint32_t i = 0; i + 2 < num; i += 3)
				tris.push_back({fixed_point(xs[i], ys[i]), fixed_point(xs[i + 1], ys[i + 1]),
						fixed_point(xs[i + 2], ys[i + 2])});
		} else {
			// Each point after the second adds a triangle with the two before it, so 5 points make
			// 3.
			for (uint32_t i = 0; i + 2 < num; i++)
				tris.push_back({fixed_point(xs[i], ys[i]), fixed_point(xs[i + 1], ys[i + 1]),
						fixed_point(xs[i + 2], ys[i + 2])});
		}
		if (tris.empty())
			return;
		pixman_image_t *src = pixman_image_create_solid_fill(&color);
		if (src) {
			composite_triangles(pixman_op(bs.op), src, nullptr, tris, bounds_of(xs.data(), ys.data(), num),
					    clip);
			pixman_image_unref(src);
		}
		break;
	}
	case GS_LINESTRIP:
		// Only the final segment draws its end pixel. With 4 points that is i = 2; earlier joints
		// are drawn by the segment that starts there.
		for (uint32_t i = 0; i + 1 < num; i++)
			draw_line(xs[i], ys[i], xs[i + 1], ys[i + 1], i + 2 == num, pack(color), bs.op, clip);
		break;
	case GS_LINES:
		// Separate pairs, each with both ends drawn; an odd last point is ignored.
		for (uint32_t i = 0; i + 1 < num; i += 2)
			draw_line(xs[i], ys[i], xs[i + 1], ys[i + 1], true, pack(color), bs.op, clip);
		break;
	case GS_POINTS:
		// A line of zero length takes no steps and draws the one pixel holding the point.
		for (uint32_t i = 0; i < num; i++)
			draw_line(xs[i], ys[i], xs[i], ys[i], true, pack(color), bs.op, clip);
		break;
	}
}

} // namespace gs

bool gs_get_pixel_offset(int *x, int *y)
{
	affine m;
	irect clip;
	// Succeeds only for a pure move by whole pixels, compared exactly. The size limit keeps the
	// conversions to int in range. On false neither output is written.
	if (!object_to_pixels(m, clip) || m.a != 1.0 || m.d != 1.0 || m.b != 0.0 || m.c != 0.0 ||
	    m.e != floor(m.e) || m.f != floor(m.f) || fabs(m.e) > 1e8 || fabs(m.f) > 1e8)
		return false;
	if (x)
		*x = (int)m.e;
	if (y)
		*y = (int)m.f;
	return true;
}
