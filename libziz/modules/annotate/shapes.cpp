/*
 * Keeps the strokes of each page as vectors and applies channel commands to them. apply() first
 * updates the pen state that persists between commands (width, colour, pointer), then handles the
 * page triggers and leaves strokes to draw_command(), where create_shape sets a mode that later
 * pointer commands continue. Changes unite the area they touch into a dirty rectangle, which
 * take_dirty() hands over and resets. Nothing here locks, so callers must serialise access. Page
 * turns and reloads are only reported in the returned effects, for the caller to carry out.
 */
#include "shapes.hpp"

#include <algorithm>
#include <cmath>

namespace annotate {

void irect::unite(const irect &o)
{
	// An empty rectangle covers nothing, yet its coordinates would still stretch the union.
	if (o.empty())
		return;
	if (empty()) {
		*this = o;
		return;
	}
	x0 = std::min(x0, o.x0);
	y0 = std::min(y0, o.y0);
	x1 = std::max(x1, o.x1);
	y1 = std::max(y1, o.y1);
}

irect irect::intersect(const irect &o) const
{
	irect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
	if (r.empty())
		return irect();
	return r;
}

namespace {

float segment_distance(point a, point b, float x, float y)
{
	float dx = b.x - a.x, dy = b.y - a.y;
	float len2 = dx * dx + dy * dy;
	// The clamp below keeps the nearest point on the segment: from (0,0)-(10,0), the point (13,4)
	// gives t = 1.3, cut to 1, and distance 5. Zero length gives t = 0, which is how a one-point
	// stroke is measured.
	float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
	t = std::clamp(t, 0.0f, 1.0f);
	float px = a.x + t * dx - x, py = a.y + t * dy - y;
	return std::sqrt(px * px + py * py);
}

int clamp_width(int w)
{
	return std::clamp(w, 1, 16);
}

uint8_t channel_value(int v)
{
	return (uint8_t)std::clamp(v, 0, 255);
}

} // namespace

irect shape::bounds(float radius) const
{
	if (pts.empty())
		return irect();
	float x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
	for (const point &p : pts) {
		x0 = std::min(x0, p.x);
		y0 = std::min(y0, p.y);
		x1 = std::max(x1, p.x);
		y1 = std::max(y1, p.y);
	}
	// Rounding goes outward: a dot at 10.5 with radius 2 spans 7 to 14.
	float pad = radius + 1.5f;
	return irect{(int)std::floor(x0 - pad), (int)std::floor(y0 - pad), (int)std::ceil(x1 + pad),
		     (int)std::ceil(y1 + pad)};
}

float shape::distance(float x, float y) const
{
	// Stays infinite for a shape without points, so no hit test can match it.
	float best = INFINITY;
	if (kind == RECTANGLE && pts.size() == 2) {
		// Two opposite corners give four edges; only the outline counts, so a point deep inside is
		// far away.
		point a = pts[0], c = pts[1], b{c.x, a.y}, d{a.x, c.y};
		best = std::min({segment_distance(a, b, x, y), segment_distance(b, c, x, y),
				 segment_distance(c, d, x, y), segment_distance(d, a, x, y)});
		return best;
	}
	if (pts.size() == 1)
		return segment_distance(pts[0], pts[0], x, y);
	for (size_t i = 1; i < pts.size(); i++)
		best = std::min(best, segment_distance(pts[i - 1], pts[i], x, y));
	return best;
}

void shape::translate(float dx, float dy)
{
	for (point &p : pts) {
		p.x += dx;
		p.y += dy;
	}
}

float stroke_scale::radius(int width) const
{
	// Widths grow with the canvas but never shrink below 360 lines: at height 1080, k is 3 and
	// width 4 gives radius 6.
	float k = std::max(1.0f, (float)canvas_height / 360.0f);
	return (float)clamp_width(width) * k * 0.5f;
}

float stroke_scale::laser_radius() const
{
	return std::max(3.0f, 4.0f * (float)canvas_height / 1080.0f);
}

float stroke_scale::hit_tolerance() const
{
	return 3.0f * std::max(1.0f, (float)canvas_height / 360.0f);
}

// At least one page exists, so pages_[page_] is valid and size() - 1 cannot wrap, even for an
// empty file list.
drawing::drawing(size_t pages) : pages_(std::max<size_t>(pages, 1)) {}

void drawing::set_page(size_t page)
{
	page = std::min(page, pages_.size() - 1);
	if (page == page_)
		return;
	page_ = page;
	// current_ indexes the old page's list, so an unfinished stroke or drag must end here.
	mode_ = mode::NONE;
	current_ = -1;
	all_dirty_ = true;
}

irect drawing::take_dirty()
{
	irect r = dirty_;
	if (all_dirty_)
		r = irect{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
	dirty_ = irect();
	all_dirty_ = false;
	return r;
}

void drawing::touch(const shape &s, const stroke_scale &scale)
{
	dirty_.unite(s.bounds(scale.radius(s.width)));
}

// Called before and after a laser change, so that both the old and the new spot are redrawn.
void drawing::touch_laser(const stroke_scale &scale)
{
	if (!laser_.visible)
		return;
	float r = scale.laser_radius() + 1.5f;
	dirty_.unite(irect{(int)std::floor(laser_.at.x - r), (int)std::floor(laser_.at.y - r),
			   (int)std::ceil(laser_.at.x + r), (int)std::ceil(laser_.at.y + r)});
}

shape *drawing::current()
{
	auto &list = pages_[page_];
	if (current_ < 0 || (size_t)current_ >= list.size())
		return nullptr;
	return &list[(size_t)current_];
}

int drawing::topmost_at(float x, float y, const stroke_scale &scale) const
{
	const auto &list = pages_[page_];
	// Newest first, as new shapes are appended. At height 1080 a width of 4 is hit within 6 + 9 =
	// 15 pixels.
	for (size_t i = list.size(); i-- > 0;) {
		const shape &s = list[i];
		if (s.distance(x, y) <= scale.radius(s.width) + scale.hit_tolerance())
			return (int)i;
	}
	return -1;
}

void drawing::remove_shape(size_t index, const stroke_scale &scale)
{
	auto &list = pages_[page_];
	// Must precede the erase, which destroys the points the bounds come from.
	touch(list[index], scale);
	list.erase(list.begin() + (std::ptrdiff_t)index);
	if (current_ == (int)index) {
		current_ = -1;
		if (mode_ != mode::LASER)
			mode_ = mode::NONE;
	} else if (current_ > (int)index) {
		// Later shapes slide down one place: with current_ 5, removing index 2 makes it 4.
		current_--;
	}
}

drawing::effects drawing::apply(const command &cmd, const stroke_scale &scale)
{
	effects fx;
	if (cmd.has(K_PAINT_WIDTH))
		width_ = clamp_width(cmd.paint_width);
	if (cmd.has(K_RED))
		red_ = channel_value(cmd.red);
	if (cmd.has(K_GREEN))
		green_ = channel_value(cmd.green);
	if (cmd.has(K_BLUE))
		blue_ = channel_value(cmd.blue);
	if (cmd.has(K_MOUSE_X))
		pointer_.x = (float)cmd.x[0] + 0.5f;
	if (cmd.has(K_MOUSE_Y))
		pointer_.y = (float)cmd.y[0] + 0.5f;

	auto &list = pages_[page_];
	if (cmd.has(K_CLEAR_PAGE)) {
		for (const shape &s : list)
			touch(s, scale);
		list.clear();
		current_ = -1;
		if (mode_ != mode::LASER)
			mode_ = mode::NONE;
	}
	if (cmd.has(K_CANCEL_PAGE) && !list.empty())
		remove_shape(list.size() - 1, scale);
	if (cmd.has(K_ERASE_LASER)) {
		touch_laser(scale);
		laser_.visible = false;
		if (mode_ == mode::LASER)
			mode_ = mode::NONE;
	}
	if (cmd.has(K_DIRECTION)) {
		if (cmd.direction == "next")
			fx.turn = 1;
		else if (cmd.direction == "prev")
			fx.turn = -1;
	}
	if (cmd.has(K_RELOAD))
		fx.reload = true;
	// Runs last, so a stroke uses the pen values of its own command and survives a clear in it.
	if (cmd.has(K_NEED_UPDATE))
		draw_command(cmd, scale);
	return fx;
}

void drawing::draw_command(const command &cmd, const stroke_scale &scale)
{
	auto &list = pages_[page_];
	uint32_t argb = 0xFF000000u | (uint32_t)red_ << 16 | (uint32_t)green_ << 8 | (uint32_t)blue_;

	if (cmd.has(K_CREATE_SHAPE)) {
		const std::string &what = cmd.create_shape;
		current_ = -1;
		mode_ = mode::NONE;
		if (what == "polyline" || what == "rectangle") {
			shape s;
			s.kind = what == "polyline" ? shape::POLYLINE : shape::RECTANGLE;
			s.width = width_;
			s.argb = argb;
			s.pts.push_back(pointer_);
			if (s.kind == shape::RECTANGLE)
				s.pts.push_back(pointer_);
			list.push_back(std::move(s));
			touch(list.back(), scale);
			current_ = (int)list.size() - 1;
			mode_ = what == "polyline" ? mode::PEN : mode::RECT;
		} else if (what == "movement") {
			// May be -1; the mode is still MOVE, but the drag then shifts nothing.
			current_ = topmost_at(pointer_.x, pointer_.y, scale);
			move_from_ = pointer_;
			mode_ = mode::MOVE;
		} else if (what == "laser_pen") {
			touch_laser(scale);
			laser_.visible = true;
			laser_.at = pointer_;
			laser_.argb = argb;
			touch_laser(scale);
			mode_ = mode::LASER;
		}
		return;
	}
	if (cmd.has(K_ERASE_AT)) {
		int hit = topmost_at(pointer_.x, pointer_.y, scale);
		if (hit >= 0)
			remove_shape((size_t)hit, scale);
		mode_ = mode::NONE;
		current_ = -1;
		return;
	}
	if (cmd.has(K_ERASE_MOVE) || (cmd.has(K_IN_MOVE) && !cmd.in_move)) {
		if (mode_ == mode::MOVE) {
			mode_ = mode::NONE;
			current_ = -1;
		}
		return;
	}
	// One coordinate is enough, since pointer_ keeps the other from earlier commands.
	if (!cmd.has(K_MOUSE_X | K_MOUSE_Y))
		return;

	shape *s = current();
	switch (mode_) {
	case mode::PEN:
		/* A bound on one stroke keeps a stuck writer from eating memory. */
		if (!s || s->pts.size() > 100000)
			break;
	{
		/* Oldest first: x5/y5 .. x2/y2, then the pointer. Only the new
		 * tail (from the join) changes. */
		shape tail;
		tail.width = s->width;
		// Repeats the stroke's last point so the dirty area includes the joining segment; the
		// insert below skips it.
		tail.pts.push_back(s->pts.back());
		for (int i = 4; i >= 1; i--) {
			// Key bits come in x, y pairs: i = 4 shifts K_X2 by 6 to K_X5, and one more gives
			// K_Y5. Half a pair is ignored.
			uint32_t bits = (uint32_t)K_X2 << (2 * (i - 1));
			if (cmd.has(bits) && cmd.has(bits << 1))
				tail.pts.push_back(point{(float)cmd.x[i] + 0.5f, (float)cmd.y[i] + 0.5f});
		}
		tail.pts.push_back(pointer_);
		s->pts.insert(s->pts.end(), tail.pts.begin() + 1, tail.pts.end());
		touch(tail, scale);
		break;
	}
	case mode::RECT:
		if (!s || s->pts.size() != 2)
			break;
		// Marks the old outline; the second touch marks the new one.
		touch(*s, scale);
		if (cmd.has(K_X2) && cmd.has(K_Y2)) {
			point a = pointer_, b{(float)cmd.x[1] + 0.5f, (float)cmd.y[1] + 0.5f};
			s->pts[0] = point{std::min(a.x, b.x), std::min(a.y, b.y)};
			s->pts[1] = point{std::max(a.x, b.x), std::max(a.y, b.y)};
		}
		touch(*s, scale);
		break;
	case mode::MOVE:
		if (s) {
			touch(*s, scale);
			s->translate(pointer_.x - move_from_.x, pointer_.y - move_from_.y);
			touch(*s, scale);
		}
		// Each step moves by the difference from the previous pointer, so this has to advance
		// every time or shifts would add up twice.
		move_from_ = pointer_;
		break;
	case mode::LASER:
		touch_laser(scale);
		laser_.at = pointer_;
		laser_.visible = true;
		touch_laser(scale);
		break;
	case mode::NONE:
		break;
	}
}

} // namespace annotate
