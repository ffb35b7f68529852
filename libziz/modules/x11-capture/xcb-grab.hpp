#pragma once
/* One X connection of a capture source and what it grabs with: a MIT-SHM
 * segment (plain GetImage where the server lacks it), the XFixes cursor and
 * the Composite extension.
 *
 * Threads: the connection is xcb's and may be used from any thread; the
 * grab buffer and the cursor image belong to the thread that grabs (the
 * render thread). */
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

	/* Grabs the rectangle of `drawable` (depth 24 or 32 pixels, 32 bits
	 * each) into the buffer: rows of w * 4 bytes, top row first. False when
	 * the request fails (the drawable vanished, the rectangle is outside
	 * it). The pointer stays valid until the next grab. */
	bool grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h, uint8_t **pixels,
		  uint32_t *linesize);

	/* Blends the pointer over a grabbed picture whose top-left corner is at
	 * (x0, y0) in root coordinates. Does nothing without XFixes. */
	void draw_cursor(uint8_t *pixels, uint32_t linesize, int x0, int y0, uint32_t w, uint32_t h);

	/* Copies a grab into `*tex`, creating or replacing the texture when
	 * the size changed; a grab with alpha is changed in place on the way.
	 * Render thread or graphics context. */
	static void upload(gs_texture **tex, uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h,
			   bool has_alpha);

	/* Shows an opaque grab in `*tex`: a texture over the shared memory
	 * itself when the grab is there (no copy), else a copy (upload).
	 * `*wrapped` tells which the texture is; a wrapped texture must be
	 * dropped (drop_wrapped) before a grab that failed is followed by a
	 * draw, since the grab may have given the memory up. Render thread. */
	void show(gs_texture **tex, bool *wrapped, uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h);
	static void drop_wrapped(gs_texture **tex, bool *wrapped);

private:
	bool ensure_shm(size_t size);
	void free_shm();

	xcb_connection_t *conn_ = nullptr;
	xcb_screen_t *screen_ = nullptr;
	bool shm_ = false;
	bool xfixes_ = false;
	bool composite_ = false;

	uint32_t seg_ = 0;
	int shmid_ = -1;
	uint8_t *shm_addr_ = nullptr;
	size_t shm_size_ = 0;
	bool shm_failed_ = false;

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
