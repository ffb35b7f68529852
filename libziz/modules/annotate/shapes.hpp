#pragma once
/* What the lecturer has drawn on one layer: shapes per page, the laser
 * pointer and the shape being drawn, changed by channel commands. Pure
 * state, no graphics; owned by the layer under its model lock. */
#include "channel.hpp"

#include <cstdint>
#include <vector>

namespace annotate {

struct irect {
	int x0 = 0, y0 = 0, x1 = 0, y1 = 0; /* x1, y1 exclusive */

	bool empty() const { return x1 <= x0 || y1 <= y0; }
	void unite(const irect &o);
	irect intersect(const irect &o) const;
};

struct point {
	float x, y; /* source pixels, pixel centres at .5 */
};

struct shape {
	enum kind_t { POLYLINE, RECTANGLE } kind = POLYLINE;
	std::vector<point> pts; /* rectangle: the minimum and maximum corner */
	int width = 2;          /* "paint_width", scaled when drawn */
	uint32_t argb = 0xFFFA5D5C;

	/* Pixels the shape touches when its half width is `radius`. */
	irect bounds(float radius) const;
	/* Distance from (x, y) to the drawn line. */
	float distance(float x, float y) const;
	void translate(float dx, float dy);
};

struct laser_dot {
	bool visible = false;
	point at{0, 0};
	uint32_t argb = 0xFFFA5D5C;
};

/* Stroke geometry for a canvas height: widths grow with the canvas so thin
 * strokes survive the output's downscaling. */
struct stroke_scale {
	uint32_t canvas_height = 1080;

	float radius(int width) const;
	float laser_radius() const;
	float hit_tolerance() const;
};

class drawing {
public:
	/* `pages`: 1 for the whiteboard, one per file for slides (at least 1). */
	explicit drawing(size_t pages);

	/* What a command asks of the layer beyond the drawing itself. */
	struct effects {
		int turn = 0;        /* -1 prev, +1 next */
		bool reload = false; /* the current page's file was written */
	};

	/* Applies one command; the changed area grows `dirty`. */
	effects apply(const command &cmd, const stroke_scale &scale);

	/* Turns to `page` (clamped); the whole layer becomes dirty. */
	void set_page(size_t page);
	size_t page() const { return page_; }
	size_t page_count() const { return pages_.size(); }

	const std::vector<shape> &shapes() const { return pages_[page_]; }
	const laser_dot &laser() const { return laser_; }

	/* Area changed since the last take. `all` marks everything. */
	irect take_dirty();
	void mark_all_dirty() { all_dirty_ = true; }
	bool dirty() const { return all_dirty_ || !dirty_.empty(); }

private:
	enum class mode { NONE, PEN, RECT, MOVE, LASER };

	void draw_command(const command &cmd, const stroke_scale &scale);
	int topmost_at(float x, float y, const stroke_scale &scale) const;
	void touch(const shape &s, const stroke_scale &scale);
	void touch_laser(const stroke_scale &scale);
	void remove_shape(size_t index, const stroke_scale &scale);
	shape *current();

	std::vector<std::vector<shape>> pages_;
	size_t page_ = 0;
	laser_dot laser_;

	mode mode_ = mode::NONE;
	int current_ = -1;       /* shape being drawn or moved, on this page */
	point move_from_{0, 0};  /* last pointer of a move */

	/* Values of the last press; each new shape keeps them. */
	int width_ = 2;
	int red_ = 250, green_ = 93, blue_ = 92;
	point pointer_{0, 0};

	irect dirty_;
	bool all_dirty_ = true;
};

} // namespace annotate
