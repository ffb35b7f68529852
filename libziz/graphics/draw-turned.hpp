#pragma once
/* Turned (rotated or sheared) sprites, drawn by spans of our own: pixman's
 * filtered affine fetch costs about 10 ns a pixel over the whole bounding
 * box plus a coverage mask of the same size, so one turned camera picture
 * took most of a frame. Used by draw.cpp under the graphics context. */
#include "graphics-internal.hpp"

#include <stdint.h>

namespace gs {

/* (x, y) -> (a x + c y + e, b x + d y + f). */
struct turned_map {
	double a, b, c, d, e, f;
};

/* What a turned sprite samples: a texture region, clamped at its border so
 * no texel outside it bleeds in, or one colour. */
struct turned_source {
	const uint32_t *pixels = nullptr; /* premultiplied a8r8g8b8; NULL: `color` */
	uint32_t stride = 0;              /* in pixels */
	int x0 = 0, y0 = 0, x1 = 0, y1 = 0; /* region, last texel inclusive */
	bool bilinear = true;
	bool ignore_alpha = false; /* BGRX: every texel opaque, whatever its fourth byte */
	uint32_t color = 0;     /* premultiplied a8r8g8b8, opacity applied */
	uint32_t opacity = 256; /* 0..256, applied to texels */
};

/* Draws the object rectangle (0, 0)-(cx, cy), mapped to target pixels by
 * `to_px`, into the current target within the clip rectangle (half-open
 * x0, y0, x1, y1); `px_to_texel` maps target pixel coordinates to texel
 * coordinates. Edges get an analytic coverage (each side's distance in
 * pixels), the inside is sampled at pixel centres. A large sprite is
 * drawn in row bands on helper threads as well; the call returns when
 * every row is done. Under the graphics context, like every draw. */
void draw_turned_sprite(const turned_map &to_px, const turned_map &px_to_texel, double cx, double cy,
			const turned_source &src, enum gs_blend_op op, const int clip[4]);

} // namespace gs
