#pragma once
/* The strokes of a layer as pixels: one canvas-sized texture that the ink
 * is drawn into in place (premultiplied), kept as a grid of tiles that
 * know where they hold ink. Only the changed area is drawn again. A frame
 * drawn 1:1 composites each row of tiles as spans of inked tiles straight
 * from the texture; otherwise each inked tile is drawn from a view of its
 * own region, so scaled pictures sample as they always did. A layer with
 * no ink composites nothing.
 *
 * Threads: everything on the render thread (tick and render); destroy
 * where no frame can draw the textures. */
#include "shapes.hpp"

#include <pixman.h>

#include <vector>

struct gs_texture;

namespace annotate {

class stroke_raster {
public:
	stroke_raster() = default;
	~stroke_raster();
	stroke_raster(const stroke_raster &) = delete;
	stroke_raster &operator=(const stroke_raster &) = delete;

	/* A new size empties everything; the caller redraws all. */
	void resize(uint32_t cx, uint32_t cy);
	uint32_t width() const { return cx_; }
	uint32_t height() const { return cy_; }

	/* Draws `area` again from the shapes and the laser dot, then uploads
	 * the tiles it touched. */
	void redraw(irect area, const std::vector<shape> &shapes, const laser_dot &laser, const stroke_scale &scale);

	/* Draws the inked tiles at (0, 0) of the current matrix. */
	void render();

private:
	struct tile {
		irect box;
		irect ink; /* inked part, tile pixels */
		gs_texture *view = nullptr; /* the tile's region, made when first drawn scaled */
		bool empty = true;
	};

	void release();
	void composite_coverage(const irect &area, const std::vector<uint8_t> &mask, int stride, uint32_t argb);
	void find_ink(tile &t);
	void render_spans();

	uint32_t cx_ = 0, cy_ = 0;
	int tiles_x_ = 0; /* tiles in a row */
	gs_texture *texture_ = nullptr;
	uint32_t *bits_ = nullptr; /* texture_'s pixels, rows of cx_ */
	pixman_image_t *image_ = nullptr; /* over bits_, for drawing ink */
	std::vector<tile> tiles_;
	std::vector<uint8_t> mask_; /* scratch coverage */
};

} // namespace annotate
