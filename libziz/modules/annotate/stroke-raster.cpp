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
	irect box{(int)std::floor(std::min(a.x, b.x) - r - 1), (int)std::floor(std::min(a.y, b.y) - r - 1),
		  (int)std::ceil(std::max(a.x, b.x) + r + 1), (int)std::ceil(std::max(a.y, b.y) + r + 1)};
	box = box.intersect(area);
	if (box.empty())
		return;
	float dx = b.x - a.x, dy = b.y - a.y;
	float len2 = dx * dx + dy * dy;
	float inv = len2 > 0 ? 1.0f / len2 : 0.0f;
	for (int y = box.y0; y < box.y1; y++) {
		uint8_t *row = mask + (size_t)(y - area.y0) * stride - area.x0;
		float py = (float)y + 0.5f;
		for (int x = box.x0; x < box.x1; x++) {
			float px = (float)x + 0.5f;
			float t = ((px - a.x) * dx + (py - a.y) * dy) * inv;
			t = t < 0 ? 0 : t > 1 ? 1 : t;
			float ex = a.x + t * dx - px, ey = a.y + t * dy - py;
			float d = std::sqrt(ex * ex + ey * ey);
			float c = r + 0.5f - d;
			if (c <= 0)
				continue;
			uint8_t v = c >= 1 ? 255 : (uint8_t)(c * 255.0f + 0.5f);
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

void stroke_raster::release()
{
	for (tile &t : tiles_) {
		if (t.image)
			pixman_image_unref(t.image);
		bfree(t.bits);
		gs_texture_destroy(t.texture);
	}
	tiles_.clear();
}

void stroke_raster::resize(uint32_t cx, uint32_t cy)
{
	if (cx == cx_ && cy == cy_)
		return;
	release();
	cx_ = cx;
	cy_ = cy;
	for (uint32_t y = 0; y < cy; y += TILE) {
		for (uint32_t x = 0; x < cx; x += TILE) {
			tile t;
			t.box = irect{(int)x, (int)y, (int)std::min(cx, x + TILE), (int)std::min(cy, y + TILE)};
			int w = t.box.x1 - t.box.x0, h = t.box.y1 - t.box.y0;
			t.bits = (uint32_t *)bzalloc((size_t)w * h * 4);
			t.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, t.bits, w * 4);
			tiles_.push_back(t);
		}
	}
}

void stroke_raster::composite_coverage(const irect &area, const std::vector<uint8_t> &mask, int stride,
				       uint32_t argb)
{
	pixman_image_t *mask_img = pixman_image_create_bits(PIXMAN_a8, area.x1 - area.x0, area.y1 - area.y0,
							    (uint32_t *)mask.data(), stride);
	pixman_color_t color;
	color.alpha = (uint16_t)(((argb >> 24) & 0xFF) * 0x101);
	color.red = (uint16_t)(((argb >> 16) & 0xFF) * 0x101);
	color.green = (uint16_t)(((argb >> 8) & 0xFF) * 0x101);
	color.blue = (uint16_t)((argb & 0xFF) * 0x101);
	pixman_image_t *solid = pixman_image_create_solid_fill(&color);
	for (tile &t : tiles_) {
		irect part = area.intersect(t.box);
		if (part.empty() || !t.image)
			continue;
		pixman_image_composite32(PIXMAN_OP_OVER, solid, mask_img, t.image, 0, 0, part.x0 - area.x0,
					 part.y0 - area.y0, part.x0 - t.box.x0, part.y0 - t.box.y0,
					 part.x1 - part.x0, part.y1 - part.y0);
	}
	pixman_image_unref(solid);
	pixman_image_unref(mask_img);
}

void stroke_raster::redraw(irect area, const std::vector<shape> &shapes, const laser_dot &laser,
			   const stroke_scale &scale)
{
	area = area.intersect(irect{0, 0, (int)cx_, (int)cy_});
	if (area.empty())
		return;

	for (tile &t : tiles_) {
		irect part = area.intersect(t.box);
		if (part.empty() || !t.image)
			continue;
		int w = t.box.x1 - t.box.x0;
		for (int y = part.y0; y < part.y1; y++)
			memset(t.bits + (size_t)(y - t.box.y0) * w + (part.x0 - t.box.x0), 0,
			       (size_t)(part.x1 - part.x0) * 4);
		t.changed = true;
	}

	auto draw = [&](const irect &bounds, uint32_t argb, auto &&cover) {
		irect part = bounds.intersect(area);
		if (part.empty())
			return;
		int w = part.x1 - part.x0, h = part.y1 - part.y0;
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

	for (tile &t : tiles_) {
		if (t.changed)
			upload(t);
	}
}

void stroke_raster::upload(tile &t)
{
	t.changed = false;
	int w = t.box.x1 - t.box.x0, h = t.box.y1 - t.box.y0;
	size_t n = (size_t)w * h;
	/* Only the inked part of a tile is drawn into frames. */
	irect ink{w, h, 0, 0};
	for (int y = 0; y < h; y++) {
		const uint32_t *row = t.bits + (size_t)y * w;
		int x0 = 0;
		while (x0 < w && !row[x0])
			x0++;
		if (x0 == w)
			continue;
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
	if (t.empty)
		return;
	/* Textures take straight alpha on upload; ours is premultiplied. */
	straight_.resize(n);
	for (size_t i = 0; i < n; i++) {
		uint32_t p = t.bits[i];
		uint32_t a = p >> 24;
		if (a == 0 || a == 255) {
			straight_[i] = a ? p : 0;
			continue;
		}
		auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
		straight_[i] = a << 24 | un((p >> 16) & 0xFF) << 16 | un((p >> 8) & 0xFF) << 8 | un(p & 0xFF);
	}
	if (!t.texture)
		t.texture = gs_texture_create((uint32_t)w, (uint32_t)h, GS_BGRA, 1, nullptr, GS_DYNAMIC);
	gs_texture_set_image(t.texture, (const uint8_t *)straight_.data(), (uint32_t)w * 4, false);
}

void stroke_raster::render() const
{
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	/* Drawn 1:1 (the program picture), tiles need no filtering, and
	 * unfiltered copies take the blender's fast path. */
	struct matrix4 m;
	gs_matrix_get(&m);
	bool one_to_one = m.x.x == 1.0f && m.x.y == 0.0f && m.y.x == 0.0f && m.y.y == 1.0f &&
			  m.t.x == std::floor(m.t.x) && m.t.y == std::floor(m.t.y);
	gs_blend_state_push();
	if (one_to_one)
		gs_set_sample_filter(GS_FILTER_POINT);
	for (const tile &t : tiles_) {
		if (t.empty || !t.texture)
			continue;
		gs_matrix_push();
		gs_matrix_translate3f((float)(t.box.x0 + t.ink.x0), (float)(t.box.y0 + t.ink.y0), 0.0f);
		while (gs_effect_loop(effect, "Draw"))
			gs_draw_sprite_subregion(t.texture, 0, (uint32_t)t.ink.x0, (uint32_t)t.ink.y0,
						 (uint32_t)(t.ink.x1 - t.ink.x0), (uint32_t)(t.ink.y1 - t.ink.y0));
		gs_matrix_pop();
	}
	gs_blend_state_pop();
}

} // namespace annotate
