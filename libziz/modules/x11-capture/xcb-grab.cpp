#include "xcb-grab.hpp"

#include <ziz.h>
#include <graphics/graphics.h>
#include <ziz-display.h>

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

/* One MIT-SHM segment: mapped here, attached on the server. Counted: one
 * for the grabber and one for each texture over it, since a reader may
 * hold a texture's pixels past the texture; unmapped with the last. */
struct XcbGrab::Segment {
	uint32_t seg = 0;
	uint8_t *addr = nullptr;
	size_t size = 0;
	std::atomic<int> refs{1};
	gs_texture *tex = nullptr; /* over the segment, the size of its last grab */

	static void unref(void *param)
	{
		auto *s = static_cast<Segment *>(param);
		if (--s->refs == 0) {
			shmdt(s->addr);
			delete s;
		}
	}
};

/* Two take turns; a third is made only while readers hold both. */
constexpr size_t kMaxSegments = 3;

XcbGrab::~XcbGrab()
{
	free(reply_);
	free_segments();
	gs_texture_destroy(copy_);
	if (conn_)
		xcb_disconnect(conn_);
}

static bool has_extension(xcb_connection_t *c, xcb_extension_t *ext)
{
	const xcb_query_extension_reply_t *r = xcb_get_extension_data(c, ext);
	return r && r->present;
}

bool XcbGrab::open(const char *who)
{
	int screen_num = 0;
	conn_ = ziz_xcb_connect(&screen_num);
	if (xcb_connection_has_error(conn_)) {
		blog(LOG_WARNING, "%s: cannot connect to the X server", who);
		xcb_disconnect(conn_);
		conn_ = nullptr;
		return false;
	}
	xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
	for (int i = 0; it.rem && i < screen_num; i++)
		xcb_screen_next(&it);
	screen_ = it.data;

	/* Only 32-bit pixels are taken (depth 24 and 32 on every server we
	 * meet); other layouts would need converting row by row. */
	bool bpp32 = false;
	xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(conn_));
	for (; f.rem; xcb_format_next(&f))
		if (f.data->depth == screen_->root_depth)
			bpp32 = f.data->bits_per_pixel == 32;
	if (!bpp32) {
		blog(LOG_WARNING, "%s: the X screen's pixels are not 32 bits wide", who);
		xcb_disconnect(conn_);
		conn_ = nullptr;
		screen_ = nullptr;
		return false;
	}

	if (has_extension(conn_, &xcb_shm_id)) {
		xcb_shm_query_version_reply_t *r = xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
		shm_ = r != nullptr;
		free(r);
	}
	if (has_extension(conn_, &xcb_xfixes_id)) {
		/* XFixes answers cursor requests only after a version query. */
		xcb_xfixes_query_version_reply_t *r = xcb_xfixes_query_version_reply(
			conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr);
		xfixes_ = r && r->major_version >= 1;
		free(r);
	}
	if (has_extension(conn_, &xcb_composite_id)) {
		xcb_composite_query_version_reply_t *r =
			xcb_composite_query_version_reply(conn_, xcb_composite_query_version(conn_, 0, 4), nullptr);
		/* Named window pixmaps came with 0.2. */
		composite_ = r && (r->major_version > 0 || r->minor_version >= 2);
		free(r);
	}
	return true;
}

void XcbGrab::drain_events()
{
	if (!ok())
		return;
	while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_))
		free(ev);
}

void XcbGrab::free_segment(Segment *seg)
{
	if (conn_ && !xcb_connection_has_error(conn_)) {
		xcb_shm_detach(conn_, seg->seg);
		xcb_flush(conn_);
	}
	if (seg->tex == shown_)
		shown_ = nullptr;
	gs_texture_destroy(seg->tex);
	Segment::unref(seg);
}

void XcbGrab::free_segments()
{
	for (Segment *seg : segments_)
		free_segment(seg);
	segments_.clear();
	next_segment_ = 0;
}

/* A segment of at least `size` bytes that nobody reads: the one after the
 * last grab's; a new one while there are fewer than two, or every one is
 * read. NULL when none can be had; busy_ then tells that segments exist
 * but are all read (rather than that the server cannot take ours). */
XcbGrab::Segment *XcbGrab::writable_segment(size_t size)
{
	auto writable = [](const Segment *seg) { return !seg->tex || gs_texture_writable(seg->tex); };
	/* Ones too small for this grab go once nobody reads them. */
	for (size_t i = 0; i < segments_.size();) {
		if (segments_[i]->size < size && writable(segments_[i])) {
			free_segment(segments_[i]);
			segments_.erase(segments_.begin() + (ptrdiff_t)i);
		} else {
			i++;
		}
	}
	Segment *found = nullptr;
	for (size_t k = 0; k < segments_.size() && !found; k++) {
		size_t i = (next_segment_ + k) % segments_.size();
		if (segments_[i]->size >= size && writable(segments_[i])) {
			found = segments_[i];
			next_segment_ = i + 1;
		}
	}
	if (found && segments_.size() >= 2)
		return found;
	if (segments_.size() < kMaxSegments)
		if (Segment *seg = new_segment(size))
			return seg;
	busy_ = !found && !segments_.empty();
	return found;
}

XcbGrab::Segment *XcbGrab::new_segment(size_t size)
{
	int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
	if (id < 0)
		return nullptr;
	void *addr = shmat(id, nullptr, 0);
	if (addr == (void *)-1) {
		shmctl(id, IPC_RMID, nullptr);
		return nullptr;
	}
	uint32_t xid = xcb_generate_id(conn_);
	xcb_generic_error_t *err = xcb_request_check(conn_, xcb_shm_attach_checked(conn_, xid, id, false));
	/* Marked for removal once attached: it goes away with the last
	 * detach, also when this process dies. */
	shmctl(id, IPC_RMID, nullptr);
	if (err) {
		free(err);
		shmdt(addr);
		return nullptr;
	}
	auto *seg = new Segment();
	seg->seg = xid;
	seg->addr = (uint8_t *)addr;
	seg->size = size;
	segments_.push_back(seg);
	next_segment_ = segments_.size();
	return seg;
}

XcbGrab::Grab XcbGrab::grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
			    uint8_t **pixels, uint32_t *linesize)
{
	if (!ok() || !w || !h)
		return Grab::failed;
	size_t size = (size_t)w * h * 4;
	Segment *seg = nullptr;
	if (shm_ && !shm_failed_) {
		busy_ = false;
		seg = writable_segment(size);
		if (!seg && busy_)
			return Grab::busy;
		if (!seg) {
			/* A server on another machine cannot map our memory. */
			blog(LOG_INFO, "x11-capture: MIT-SHM unusable, grabbing with plain image requests");
			shm_failed_ = true;
			free_segments();
		}
	}
	if (seg) {
		xcb_shm_get_image_cookie_t ck = xcb_shm_get_image(conn_, drawable, x, y, w, h, ~0u,
								  XCB_IMAGE_FORMAT_Z_PIXMAP, seg->seg, 0);
		xcb_generic_error_t *err = nullptr;
		xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(conn_, ck, &err);
		free(err);
		if (!r)
			return Grab::failed;
		free(r);
		*pixels = seg->addr;
		*linesize = (uint32_t)w * 4;
		return Grab::ok;
	}
	free(reply_);
	reply_ = nullptr;
	xcb_generic_error_t *err = nullptr;
	xcb_get_image_reply_t *r = xcb_get_image_reply(
		conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h, ~0u), &err);
	free(err);
	if (!r)
		return Grab::failed;
	if ((size_t)xcb_get_image_data_length(r) < size) {
		free(r);
		return Grab::failed;
	}
	reply_ = r;
	*pixels = xcb_get_image_data(r);
	*linesize = (uint32_t)w * 4;
	return Grab::ok;
}

void XcbGrab::draw_cursor(uint8_t *pixels, uint32_t linesize, int x0, int y0, uint32_t w, uint32_t h)
{
	if (!xfixes_ || !ok())
		return;
	xcb_xfixes_get_cursor_image_reply_t *r =
		xcb_xfixes_get_cursor_image_reply(conn_, xcb_xfixes_get_cursor_image(conn_), nullptr);
	if (!r)
		return;
	if (r->cursor_serial != cursor_serial_ || cursor_.empty()) {
		cursor_serial_ = r->cursor_serial;
		cursor_w_ = r->width;
		cursor_h_ = r->height;
		cursor_xhot_ = r->xhot;
		cursor_yhot_ = r->yhot;
		const uint32_t *img = xcb_xfixes_get_cursor_image_cursor_image(r);
		int n = xcb_xfixes_get_cursor_image_cursor_image_length(r);
		if (n < (int)cursor_w_ * cursor_h_)
			cursor_w_ = cursor_h_ = 0;
		cursor_.assign(img, img + (size_t)cursor_w_ * cursor_h_);
	}
	/* x, y is the hot spot's position. */
	int cx = r->x - cursor_xhot_ - x0;
	int cy = r->y - cursor_yhot_ - y0;
	free(r);

	/* The cursor is premultiplied ARGB, as the screen's pixels are laid out
	 * (B, G, R, x in memory): "over" per channel. */
	for (int j = 0; j < cursor_h_; j++) {
		int py = cy + j;
		if (py < 0 || py >= (int)h)
			continue;
		uint32_t *row = (uint32_t *)(pixels + (size_t)py * linesize);
		for (int i = 0; i < cursor_w_; i++) {
			int px = cx + i;
			if (px < 0 || px >= (int)w)
				continue;
			uint32_t s = cursor_[(size_t)j * cursor_w_ + i];
			uint32_t a = s >> 24;
			if (!a)
				continue;
			uint32_t d = row[px];
			uint32_t inv = 255 - a;
			uint32_t out = 0xFF000000u;
			for (int sh = 0; sh < 24; sh += 8) {
				uint32_t c = ((s >> sh) & 0xFF) + (((d >> sh) & 0xFF) * inv + 127) / 255;
				out |= (c > 255 ? 255 : c) << sh;
			}
			row[px] = out;
		}
	}
}

gs_texture *XcbGrab::upload(uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h, bool has_alpha)
{
	/* BGRX ignores the padding byte, which servers leave as they like.
	 * Pixels with alpha (32-bit windows) are premultiplied, and BGRA
	 * textures take straight alpha: undo it, or edges would darken twice. */
	enum gs_color_format fmt = has_alpha ? GS_BGRA : GS_BGRX;
	if (has_alpha) {
		for (uint32_t y = 0; y < h; y++) {
			uint8_t *p = (uint8_t *)pixels + (size_t)y * linesize;
			for (uint32_t x = 0; x < w; x++, p += 4) {
				uint32_t a = p[3];
				if (a == 255 || a == 0)
					continue;
				for (int c = 0; c < 3; c++)
					p[c] = (uint8_t)std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a);
			}
		}
	}
	if (copy_ && (gs_texture_get_width(copy_) != w || gs_texture_get_height(copy_) != h ||
		      gs_texture_get_color_format(copy_) != fmt)) {
		gs_texture_destroy(copy_);
		copy_ = nullptr;
	}
	if (!copy_)
		copy_ = gs_texture_create(w, h, fmt, 1, nullptr, GS_DYNAMIC);
	if (copy_)
		gs_texture_set_image(copy_, pixels, linesize, false);
	shown_ = copy_;
	return copy_;
}

gs_texture *XcbGrab::show(uint8_t *pixels, uint32_t linesize, uint32_t w, uint32_t h)
{
	auto it = std::find_if(segments_.begin(), segments_.end(), [&](const Segment *s) { return s->addr == pixels; });
	if (it == segments_.end())
		return upload(pixels, linesize, w, h, false);
	Segment *seg = *it;
	/* A new size needs a new texture over the same memory; the old one's
	 * readers keep the segment mapped until they let go. */
	if (seg->tex && (gs_texture_get_width(seg->tex) != w || gs_texture_get_height(seg->tex) != h)) {
		gs_texture_destroy(seg->tex);
		seg->tex = nullptr;
	}
	if (!seg->tex) {
		seg->refs++;
		seg->tex = gs_texture_create_shared(w, h, pixels, linesize, Segment::unref, seg);
		if (!seg->tex)
			seg->refs--;
	}
	shown_ = seg->tex;
	return seg->tex;
}

static std::string get_text_property(xcb_connection_t *c, xcb_window_t win, xcb_atom_t prop, xcb_atom_t type)
{
	xcb_get_property_reply_t *r =
		xcb_get_property_reply(c, xcb_get_property(c, false, win, prop, type, 0, 4096), nullptr);
	std::string out;
	if (r && r->format == 8) {
		int len = xcb_get_property_value_length(r);
		out.assign((const char *)xcb_get_property_value(r), (size_t)(len > 0 ? len : 0));
	}
	free(r);
	return out;
}

xcb_atom_t xcb_atom(xcb_connection_t *c, const char *name, bool only_if_exists)
{
	xcb_intern_atom_reply_t *r =
		xcb_intern_atom_reply(c, xcb_intern_atom(c, only_if_exists, (uint16_t)strlen(name), name), nullptr);
	xcb_atom_t a = r ? r->atom : (xcb_atom_t)XCB_ATOM_NONE;
	free(r);
	return a;
}

void xcb_window_class_title(xcb_connection_t *conn, xcb_window_t win, std::string *cls, std::string *title)
{
	if (cls) {
		/* "instance\0class\0" */
		std::string v = get_text_property(conn, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
		size_t nul = v.find('\0');
		*cls = nul == std::string::npos ? v : v.substr(nul + 1);
		size_t end = cls->find('\0');
		if (end != std::string::npos)
			cls->resize(end);
	}
	if (title) {
		xcb_atom_t nwn = xcb_atom(conn, "_NET_WM_NAME", true);
		xcb_atom_t u8 = xcb_atom(conn, "UTF8_STRING", false);
		*title = nwn ? get_text_property(conn, win, nwn, u8) : std::string();
		if (title->empty())
			*title = get_text_property(conn, win, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
	}
}
