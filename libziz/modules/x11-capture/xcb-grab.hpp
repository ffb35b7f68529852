#pragma once
/* One X connection of a capture source and what it grabs with: MIT-SHM
 * segments (plain GetImage where the server lacks it), the XFixes cursor
 * and the Composite extension, and the textures that show the grabs.
 *
 * A grab goes into a segment nobody reads: the canvas and its readers read
 * the segment of an earlier grab where it lies (gs_texture_create_shared),
 * so showing a grab costs no copy. Two segments take turns; a third is
 * made while readers still hold both.
 *
 * Threads: the connection is xcb's and may be used from any thread; grabs,
 * the cursor image and the textures belong to the thread that grabs (the
 * render thread, inside a frame); destruction may come from any thread. */
#include <xcb/xcb.h>

#include <stdint.h>
#include <string>
#include <vector>

struct gs_texture;

class XcbGrab {
public:
	XcbGrab() = default;
	~XcbGrab();
	XcbGrab(const XcbGrab &) = delete;
	XcbGrab &operator=(const XcbGrab &) = delete;

	/* Connects to $DISPLAY; false (logged once with `who`) when it cannot. */
	bool open(const char *who);
	bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
	xcb_connection_t *conn() const { return conn_; }
	xcb_screen_t *screen() const { return screen_; }
	xcb_window_t root() const { return screen_ ? screen_->root : 0; }
	bool has_composite() const { return composite_; }
	/* Drops queued events and the errors of unchecked requests, which
	 * nobody reads otherwise. */
	void drain_events();

	enum class Grab { ok, failed, busy };
	/* Grabs the rectangle of `drawable` (depth 24 or 32 pixels, 32 bits
	 * each): rows of w * 4 bytes, top row first, valid until the next grab
	 * (or, in a segment, for as long as its texture shows it). `failed`:
	 * the request failed (the drawable vanished, the rectangle is outside
	 * it); `busy`: every segment is still read and no new one may be made,
	 * so the last picture stays. Under the graphics context. */
	Grab grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h, uint8_t **pixels,
		  uint32_t *linesize);

	/* Blends the pointer over a grabbed picture whose top-left corner is at
	 * (x0, y0) in root coordinates. Does nothing without XFixes. */
	void draw_cursor(uint8_t *pixels, uint32_t linesize, int x0, int y0, uint32_t w, uint32_t h);

	/* The texture that shows an opaque grab: the segment itself when the
	 * grab is in one, else a copy. Borrowed: valid until the next grab,
	 * show or upload. NULL when it cannot be made. */
	gs_texture *show(uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h);
	/* A copy of a grab in a texture of our own; a grab with alpha (a
	 * 32-bit window) is changed in place on the way. Borrowed as show's. */
	gs_texture *upload(uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h, bool has_alpha);
	/* What the last show or upload returned, while it lives (a grab that
	 * failed or found every segment read may have let it go). */
	gs_texture *shown() const { return shown_; }

private:
	struct Segment;
	Segment *writable_segment(size_t size);
	Segment *new_segment(size_t size);
	void free_segment(Segment *seg);
	void free_segments();

	xcb_connection_t *conn_ = nullptr;
	xcb_screen_t *screen_ = nullptr;
	bool shm_ = false;
	bool xfixes_ = false;
	bool composite_ = false;

	std::vector<Segment *> segments_;
	size_t next_segment_ = 0; /* where the search for a free one starts */
	bool busy_ = false;       /* the last search found every segment read */
	bool shm_failed_ = false;
	gs_texture *copy_ = nullptr;  /* upload's texture */
	gs_texture *shown_ = nullptr; /* copy_ or a segment's texture */

	/* Plain GetImage fallback keeps its reply until the next grab. */
	void *reply_ = nullptr;
	bool grab_error_logged_ = false;

	uint32_t cursor_serial_ = 0;
	std::vector<uint32_t> cursor_;
	uint16_t cursor_w_ = 0, cursor_h_ = 0, cursor_xhot_ = 0, cursor_yhot_ = 0;
};

/* The atom of `name`; XCB_ATOM_NONE when it cannot be had (or, with
 * `only_if_exists`, when no client made it yet). */
xcb_atom_t xcb_atom(xcb_connection_t *conn, const char *name, bool only_if_exists);

/* WM_CLASS's class part and the window's title (_NET_WM_NAME, else
 * WM_NAME); empty texts when the window has none. */
void xcb_window_class_title(xcb_connection_t *conn, xcb_window_t win, std::string *cls, std::string *title);
