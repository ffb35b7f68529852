#pragma once
/* The strokes of a layer as pixels: a grid of tiles, each a pixman image
 * (premultiplied) and a texture. Only the changed area is drawn again and
 * only changed tiles are uploaded; only tiles holding something are drawn
 * into the frame, so an empty or sparse layer costs little.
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

	/* Draws the non-empty tiles at (0, 0) of the current matrix. */
	void render() const;

private:
	struct tile {
		irect box;
		irect ink; /* inked part, tile pixels */
		uint32_t *bits = nullptr;
		pixman_image_t *image = nullptr;
		gs_texture *texture = nullptr;
		bool empty = true;
		bool changed = false;
	};

	void release();
	void composite_coverage(const irect &area, const std::vector<uint8_t> &mask, int stride, uint32_t argb);
	void upload(tile &t);

	uint32_t cx_ = 0, cy_ = 0;
	std::vector<tile> tiles_;
	std::vector<uint8_t> mask_;       /* scratch coverage */
	std::vector<uint32_t> straight_;  /* scratch upload row data */
};

} // namespace annotate
