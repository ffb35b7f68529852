/*
 * Turns drawing gestures into ordered lists of settings keys, writes them into a source's settings
 * object and checks the picture that comes out. The small builders only assemble key lists;
 * write() is the one function that touches the settings, and by default it first waits for
 * "last_paint_done", so a command goes in only once the source reports the previous one painted.
 * await_frame() then looks at frame after frame until the probes all match or time runs out, and
 * join() folds what is left into one failure message.
 */
#pragma once
/* Drawing commands written into a layer's settings the way the program
 * writes them: wait for "last_paint_done", then the command's keys in their
 * order. Plus frame probes for the composed program picture. */
#include "engine-fixture.hpp"

#include <string>
#include <vector>

namespace annotate_test {

// A tagged value: INT and BOOL both use i, STRING uses s. Both pointers are borrowed, so the
// strings must outlive the key; the builders pass literals.
struct key {
	enum kind_t { INT, BOOL, STRING } kind;
	const char *name;
	long long i = 0;
	const char *s = nullptr;
};

inline key I(const char *name, long long v)
{
	return key{key::INT, name, v, nullptr};
}
inline key B(const char *name, bool v = true)
{
	return key{key::BOOL, name, v ? 1 : 0, nullptr};
}
inline key S(const char *name, const char *v)
{
	return key{key::STRING, name, 0, v};
}

using keys = std::vector<key>;

struct pt {
	int x, y;
};

// The defaults are the colour that look::INK accepts in matches(), so change the two together.
struct ink {
	int r = 250, g = 93, b = 92, width = 2;
};

inline keys common(pt p, ink c = {})
{
	return {I("mouse_x", p.x), I("mouse_y", p.y), I("paint_width", c.width),
		I("red", c.r),     I("green", c.g),   I("blue", c.b)};
}
// The left list is taken by value and appended to, so both operands stay as they were and the
// right-hand keys are written last.
inline keys operator+(keys a, const keys &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

inline keys pen_start(pt p, ink c = {})
{
	return common(p, c) + keys{S("create_shape", "polyline"), B("need_update")};
}
/* Five pointer moves, oldest first. */
inline keys pen_batch(pt p1, pt p2, pt p3, pt p4, pt p5)
{
	// The newest point goes into mouse_x/mouse_y and older ones into rising numbers: with p1 at x
	// 130 and p5 at x 250, mouse_x is 250 and x5 is 130.
	return {I("mouse_x", p5.x), I("mouse_y", p5.y), I("x2", p4.x), I("y2", p4.y), I("x3", p3.x), I("y3", p3.y),
		I("x4", p2.x),      I("y4", p2.y),      I("x5", p1.x), I("y5", p1.y), B("need_update")};
}
inline keys rect_start(pt p, ink c = {})
{
	return common(p, c) + keys{S("create_shape", "rectangle"), B("need_update")};
}
inline keys rect_drag(pt min, pt max)
{
	return {I("mouse_x", min.x), I("mouse_y", min.y), I("x2", max.x), I("y2", max.y), B("need_update")};
}
inline keys eraser(pt p)
{
	return common(p) + keys{B("erase_at"), B("need_update")};
}
inline keys move_start(pt p)
{
	return common(p) + keys{S("create_shape", "movement"), B("in_move", true), B("need_update")};
}
inline keys move_drag(pt p)
{
	return {I("mouse_x", p.x), I("mouse_y", p.y), B("need_update")};
}
inline keys move_end()
{
	return {B("erase_move"), B("in_move", false), B("need_update")};
}
inline keys laser_press(pt p)
{
	return common(p);
}
inline keys laser_create()
{
	// The dot is created outside the canvas, so it becomes visible only with the first
	// laser_move().
	return {I("mouse_x", -50), I("mouse_y", -50), S("create_shape", "laser_pen"), B("need_update")};
}
inline keys laser_move(pt p)
{
	return {I("mouse_x", p.x), I("mouse_y", p.y), B("need_update")};
}
inline keys laser_erase()
{
	return {I("mouse_x", -50), I("mouse_y", -50), B("erase_laser_pen")};
}
inline keys undo()
{
	return {B("need_update"), B("cancel_page")};
}
inline keys clear_page()
{
	return {B("need_update"), B("clear_page")};
}
inline keys turn(const char *direction)
{
	return {S("direction", direction)};
}
inline keys reload()
{
	return {B("reload_current_image")};
}

/* The writer's side of the handshake; the page reload does not wait. */
inline void write(ziz_data_t *settings, const keys &cmd, bool wait = true)
{
	if (wait) {
		// This wait has no time limit; callers need a source that will set the flag, or must pass
		// wait as false.
		while (!ziz_data_get_bool(settings, "last_paint_done"))
			std::this_thread::yield();
	}
	for (const key &k : cmd) {
		switch (k.kind) {
		case key::INT:
			ziz_data_set_int(settings, k.name, k.i);
			break;
		case key::BOOL:
			ziz_data_set_bool(settings, k.name, k.i != 0);
			break;
		case key::STRING:
			ziz_data_set_string(settings, k.name, k.s);
			break;
		}
	}
}

/* What a probe expects at its pixel of the program frame. */
enum class look { INK, BLUE_INK, BACKGROUND, RED, GREEN, YELLOW, BLUE };

struct probe {
	int x, y;
	look expect;
};

inline bool matches(const TestFrame &f, const probe &p)
{
	// Pixels are stored blue, green, red. The casts to unsigned mean a probe's coordinates must
	// not be negative.
	const uint8_t *px = f.at((uint32_t)p.x, (uint32_t)p.y);
	int b = px[0], g = px[1], r = px[2];
	switch (p.expect) {
	case look::INK: /* the default 250, 93, 92 */
		return r > 180 && g > 40 && g < 150 && b > 40 && b < 150;
	case look::BLUE_INK:
	case look::BLUE:
		return b > 200 && r < 60 && g < 60;
	case look::BACKGROUND:
		return r < 30 && g < 30 && b < 30;
	case look::RED:
		return r > 200 && g < 30 && b < 30;
	case look::GREEN:
		return g > 100 && r < 30 && b < 30;
	case look::YELLOW:
		return r > 200 && g > 200 && b < 60;
	}
	return false;
}

inline std::string describe(const TestFrame &f, const probe &p)
{
	const uint8_t *px = f.at((uint32_t)p.x, (uint32_t)p.y);
	return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") is rgb " + std::to_string(px[2]) + "," +
	       std::to_string(px[1]) + "," + std::to_string(px[0]);
}

/* Waits (bounded) for a program frame in which every probe holds; on
 * failure returns the probes that did not, in the last frame. */
inline std::vector<std::string> await_frame(FrameTap &tap, const std::vector<probe> &probes, int timeout_ms = 5000)
{
	// The deadline is tested only after a frame was examined, so the probes get at least one look
	// even with a timeout of 0.
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	std::vector<std::string> failed;
	for (;;) {
		tap.wait_frames(1, 1000);
		TestFrame f = tap.last();
		// Failures of earlier frames are dropped, so the result describes one frame only.
		failed.clear();
		if (f.pixels.empty()) {
			failed.push_back("no frame");
		} else {
			for (const probe &p : probes)
				if (!matches(f, p))
					failed.push_back(describe(f, p));
		}
		if (failed.empty() || std::chrono::steady_clock::now() > end)
			return failed;
	}
}

inline std::string join(const std::vector<std::string> &v)
{
	std::string out;
	for (const std::string &s : v)
		out += s + "; ";
	return out;
}

} // namespace annotate_test
