/*
 * Turns vector shapes into premultiplied pixels and draws them as sprites. resize() allocates the
 * texture, a pixman image over the same memory and the tile grid, so it has to succeed before
 * redraw() or render() do anything. redraw() clears one area, builds an 8-bit coverage mask per
 * shape, blends the shape's colour through it, then has the touched tiles measured again. render()
 * reads only those measurements to decide what to draw, so pixels changed by any other path would
 * need find_ink() as well.
 */
#include "stroke-raster.hpp"

#include <graphics/graphics.h>
#include <ziz-display.h>
#include <util/bmem.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace annotate {

namespace {

/* Small enough that empty parts of a sparse drawing cost nothing. */
constexpr int TILE = 128;

/* Coverage of a line of half width `r` from a to b, kept as the maximum
 * with what `mask` holds, inside `area` (mask rows of `stride` bytes). */
void cover_segment(point a, point b, float r, const irect &area, uint8_t *mask, int stride)
{
	// Coverage reaches zero at r + 0.5 from the line, so a margin of r + 1 holds every pixel
	// centre that can get ink.
	irect box{(int)std::floor(std::min(a.x, b.x) - r - 1), (int)std::floor(std::min(a.y, b.y) - r - 1),
		  (int)std::ceil(std::max(a.x, b.x) + r + 1), (int)std::ceil(std::max(a.y, b.y) + r + 1)};
	box = box.intersect(area);
	if (box.empty())
		return;
	float dx = b.x - a.x, dy = b.y - a.y;
	float len2 = dx * dx + dy * dy;
	// A segment of no length gets inv 0, hence t 0 for each pixel, and comes out as a round dot
	// instead of dividing by zero.
	float inv = len2 > 0 ? 1.0f / len2 : 0.0f;
	for (int y = box.y0; y < box.y1; y++) {
		// Shifted left by area.x0 so that row[x] takes canvas x, while the mask itself starts at
		// the area's corner.
		uint8_t *row = mask + (size_t)(y - area.y0) * stride - area.x0;
		float py = (float)y + 0.5f;
		for (int x = box.x0; x < box.x1; x++) {
			float px = (float)x + 0.5f;
			float t = ((px - a.x) * dx + (py - a.y) * dy) * inv;
			// Clamping to the ends of the segment gives strokes round caps and joins.
			t = t < 0 ? 0 : t > 1 ? 1 : t;
			float ex = a.x + t * dx - px, ey = a.y + t * dy - py;
			float d = std::sqrt(ex * ex + ey * ey);
			// A one pixel wide ramp smooths the edge: with r = 1 and a centre 1.25 away, c is 0.25
			// and the stored value 64.
			float c = r + 0.5f - d;
			if (c <= 0)
				continue;
			uint8_t v = c >= 1 ? 255 : (uint8_t)(c * 255.0f + 0.5f);
			// The maximum, not the sum, keeps joints and self-crossings of one stroke from growing
			// darker than the rest.
			if (v > row[x])
				row[x] = v;
		}
	}
}

void cover_shape(const shape &s, float r, const irect &area, uint8_t *mask, int stride)
{
	const auto &p = s.pts;
	if (p.empty())
		return;
	// Two opposite corners give the other two, and the four sides are covered as lines, leaving
	// the inside unfilled. A rectangle with any other number of points is treated as a polyline.
	if (s.kind == shape::RECTANGLE && p.size() == 2) {
		point a = p[0], c = p[1], b{c.x, a.y}, d{a.x, c.y};
		cover_segment(a, b, r, area, mask, stride);
		cover_segment(b, c, r, area, mask, stride);
		cover_segment(c, d, r, area, mask, stride);
		cover_segment(d, a, r, area, mask, stride);
		return;
	}
	if (p.size() == 1) {
		cover_segment(p[0], p[0], r, area, mask, stride);
		return;
	}
	for (size_t i = 1; i < p.size(); i++)
		cover_segment(p[i - 1], p[i], r, area, mask, stride);
}

} // namespace

stroke_raster::~stroke_raster()
{
	release();
}

// Goes from dependents to owner: the views and the pixman image refer to the texture's memory, so
// they are dropped before it. Zeroing the size makes the next resize() to a real size allocate
// again, even if it is the same size.
void stroke_raster::release()
{
	for (tile &t : tiles_)
		gs_texture_destroy(t.view);
	tiles_.clear();
	if (image_)
		pixman_image_unref(image_);
	image_ = nullptr;
	gs_texture_destroy(texture_);
	texture_ = nullptr;
	bits_ = nullptr;
	cx_ = cy_ = 0;
}

void stroke_raster::resize(uint32_t cx, uint32_t cy)
{
	if (cx == cx_ && cy == cy_)
		return;
	release();
	if (!cx || !cy)
		return;
	texture_ = gs_texture_create(cx, cy, GS_BGRA, 1, nullptr, GS_DYNAMIC);
	uint32_t linesize = 0;
	bits_ = gs_texture_get_pixels(texture_, &linesize);
	if (bits_)
		image_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, (int)cx, (int)cy, bits_, (int)linesize);
	// Size fields are still zero here, so a failed allocation is tried again on the next call.
	if (!image_) {
		release();
		return;
	}
	cx_ = cx;
	cy_ = cy;
	// Rounded up, so the right and bottom tiles may be cut short: 1920x1080 gives 15 tiles across
	// and 9 rows, the last row 56 pixels high.
	tiles_x_ = (int)((cx + TILE - 1) / TILE);
	for (uint32_t y = 0; y < cy; y += TILE) {
		for (uint32_t x = 0; x < cx; x += TILE) {
			tile t;
			t.box = irect{(int)x, (int)y, (int)std::min(cx, x + TILE), (int)std::min(cy, y + TILE)};
			tiles_.push_back(t);
		}
	}
}

// `area` must already lie inside the canvas and `mask` must begin at its corner. pixman borrows
// the mask memory, which therefore has to outlive the call to composite.
void stroke_raster::composite_coverage(const irect &area, const std::vector<uint8_t> &mask, int stride,
				       uint32_t argb)
{
	pixman_image_t *mask_img = pixman_image_create_bits(PIXMAN_a8, area.x1 - area.x0, area.y1 - area.y0,
							    (uint32_t *)mask.data(), stride);
	pixman_color_t color;
	// Multiplying by 0x101 widens 8 bits to 16 with the full range kept: 0xFA becomes 0xFAFA and
	// 0xFF becomes 0xFFFF.
	color.alpha = (uint16_t)(((argb >> 24) & 0xFF) * 0x101);
	color.red = (uint16_t)(((argb >> 16) & 0xFF) * 0x101);
	color.green = (uint16_t)(((argb >> 8) & 0xFF) * 0x101);
	color.blue = (uint16_t)((argb & 0xFF) * 0x101);
	pixman_image_t *solid = pixman_image_create_solid_fill(&color);
	pixman_image_composite32(PIXMAN_OP_OVER, solid, mask_img, image_, 0, 0, 0, 0, area.x0, area.y0,
				 area.x1 - area.x0, area.y1 - area.y0);
	pixman_image_unref(solid);
	pixman_image_unref(mask_img);
}

void stroke_raster::redraw(irect area, const std::vector<shape> &shapes, const laser_dot &laser,
			   const stroke_scale &scale)
{
	area = area.intersect(irect{0, 0, (int)cx_, (int)cy_});
	if (area.empty() || !image_)
		return;

	// Shapes are blended over what is there, so old ink must go first or soft edges would build up
	// with each redraw.
	for (int y = area.y0; y < area.y1; y++)
		memset(bits_ + (size_t)y * cx_ + area.x0, 0, (size_t)(area.x1 - area.x0) * 4);

	// Every shape gets a fresh mask clipped to the area. Ink outside the area is not blended
	// twice, and later shapes cover earlier ones.
	auto draw = [&](const irect &bounds, uint32_t argb, auto &&cover) {
		irect part = bounds.intersect(area);
		if (part.empty())
			return;
		int w = part.x1 - part.x0, h = part.y1 - part.y0;
		// pixman wants rows in multiples of four bytes: a width of 130 gives a stride of 132.
		int stride = (w + 3) & ~3;
		mask_.assign((size_t)stride * h, 0);
		cover(part, mask_.data(), stride);
		composite_coverage(part, mask_, stride, argb);
	};

	for (const shape &s : shapes) {
		float r = scale.radius(s.width);
		draw(s.bounds(r), s.argb,
		     [&](const irect &part, uint8_t *mask, int stride) { cover_shape(s, r, part, mask, stride); });
	}
	if (laser.visible) {
		float r = scale.laser_radius();
		irect b{(int)std::floor(laser.at.x - r - 2), (int)std::floor(laser.at.y - r - 2),
			(int)std::ceil(laser.at.x + r + 2), (int)std::ceil(laser.at.y + r + 2)};
		draw(b, laser.argb, [&](const irect &part, uint8_t *mask, int stride) {
			cover_segment(laser.at, laser.at, r, part, mask, stride);
		});
	}

	// A touched tile is scanned whole, since ink outside the redrawn area still counts towards its
	// box.
	for (tile &t : tiles_) {
		if (!area.intersect(t.box).empty())
			find_ink(t);
	}
}

/* The inked part of a tile, so frames draw only that. */
void stroke_raster::find_ink(tile &t)
{
	int w = t.box.x1 - t.box.x0, h = t.box.y1 - t.box.y0;
	// Starts inside out, so a tile without any ink ends with an empty box.
	irect ink{w, h, 0, 0};
	for (int y = 0; y < h; y++) {
		const uint32_t *row = bits_ + (size_t)(t.box.y0 + y) * cx_ + t.box.x0;
		int x0 = 0;
		while (x0 < w && !row[x0])
			x0++;
		if (x0 == w)
			continue;
		// Needs no lower bound: the scan from the left has already found an inked pixel in this
		// row.
		int x1 = w;
		while (!row[x1 - 1])
			x1--;
		ink.x0 = std::min(ink.x0, x0);
		ink.x1 = std::max(ink.x1, x1);
		ink.y0 = std::min(ink.y0, y);
		ink.y1 = y + 1;
	}
	t.empty = ink.empty();
	t.ink = ink;
}

/* Drawn texel for pixel: each row of tiles as runs of neighbouring inked
 * tiles, one copy each (empty texels blend to nothing, so a run draws
 * exactly what its tiles would). */
void stroke_raster::render_spans()
{
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	for (size_t row = 0; row < tiles_.size(); row += (size_t)tiles_x_) {
		size_t end = std::min(tiles_.size(), row + (size_t)tiles_x_);
		for (size_t i = row; i < end;) {
			if (tiles_[i].empty) {
				i++;
				continue;
			}
			irect span{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
			// Takes in the whole run and moves i past it. Tiles at 384 and 512 with ink at
			// 100..128 and 0..20 give a span of 484..532.
			for (; i < end && !tiles_[i].empty; i++) {
				const tile &t = tiles_[i];
				span.x0 = std::min(span.x0, t.box.x0 + t.ink.x0);
				span.y0 = std::min(span.y0, t.box.y0 + t.ink.y0);
				span.x1 = std::max(span.x1, t.box.x0 + t.ink.x1);
				span.y1 = std::max(span.y1, t.box.y0 + t.ink.y1);
			}
			gs_matrix_push();
			gs_matrix_translate3f((float)span.x0, (float)span.y0, 0.0f);
			while (gs_effect_loop(effect, "Draw"))
				gs_draw_sprite_subregion(texture_, 0, (uint32_t)span.x0, (uint32_t)span.y0,
							 (uint32_t)(span.x1 - span.x0), (uint32_t)(span.y1 - span.y0));
			gs_matrix_pop();
		}
	}
}

void stroke_raster::render()
{
	if (!texture_)
		return;
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	/* Drawn 1:1 (the program picture), tiles need no filtering, and
	 * unfiltered copies take the blender's fast path. */
	struct matrix4 m;
	gs_matrix_get(&m);
	// Needs unit scale, no rotation and a whole-pixel offset; only then does each texel land on
	// exactly one pixel.
	bool one_to_one = m.x.x == 1.0f && m.x.y == 0.0f && m.y.x == 0.0f && m.y.y == 1.0f &&
			  m.t.x == std::floor(m.t.x) && m.t.y == std::floor(m.t.y);
	gs_blend_state_push();
	if (one_to_one)
		gs_set_sample_filter(GS_FILTER_POINT);
	if (one_to_one && gs_get_pixel_offset(nullptr, nullptr)) {
		render_spans();
		gs_blend_state_pop();
		return;
	}
	for (tile &t : tiles_) {
		if (t.empty)
			continue;
		// Made on first need and kept until release(). If it fails, the tile is left out of this
		// frame and tried again in the next.
		if (!t.view)
			t.view = gs_texture_create_view(texture_, (uint32_t)t.box.x0, (uint32_t)t.box.y0,
							(uint32_t)(t.box.x1 - t.box.x0), (uint32_t)(t.box.y1 - t.box.y0));
		if (!t.view)
			continue;
		gs_matrix_push();
		gs_matrix_translate3f((float)(t.box.x0 + t.ink.x0), (float)(t.box.y0 + t.ink.y0), 0.0f);
		while (gs_effect_loop(effect, "Draw"))
			gs_draw_sprite_subregion(t.view, 0, (uint32_t)t.ink.x0, (uint32_t)t.ink.y0,
						 (uint32_t)(t.ink.x1 - t.ink.x0), (uint32_t)(t.ink.y1 - t.ink.y0));
		gs_matrix_pop();
	}
	gs_blend_state_pop();
}

} // namespace annotate
