#pragma once
/* A window of the test's own on the current X server (the private one the
 * test started), for displays to present into; shared by display tests and
 * benchmarks. */
#include <xcb/xcb.h>

#include <stdint.h>
#include <stdlib.h>

/* A mapped top-level window of our own, and pixels read back from it. */
class TestWindow {
public:
	TestWindow(uint16_t w, uint16_t h)
	{
		conn_ = xcb_connect(nullptr, nullptr);
		if (xcb_connection_has_error(conn_))
			return;
		xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
		id_ = xcb_generate_id(conn_);
		uint32_t values[] = {screen->black_pixel, 1};
		xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, w, h, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
				  XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
		xcb_map_window(conn_, id_);
		/* A round trip: the window is mapped once this returns. */
		free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
	}
	~TestWindow()
	{
		if (conn_) {
			if (id_)
				xcb_destroy_window(conn_, id_);
			/* The server may drop what a client sent right before it hung up. */
			free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
			xcb_disconnect(conn_);
		}
	}
	bool ok() const { return conn_ && !xcb_connection_has_error(conn_) && id_; }
	uint32_t id() const { return id_; }

	/* 0x00RRGGBB of one pixel. */
	uint32_t pixel(int x, int y)
	{
		xcb_get_image_reply_t *r = xcb_get_image_reply(
			conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, (int16_t)x, (int16_t)y, 1, 1, ~0u),
			nullptr);
		if (!r)
			return 0xDEADBEEF;
		uint32_t v = *reinterpret_cast<const uint32_t *>(xcb_get_image_data(r)) & 0xFFFFFF;
		free(r);
		return v;
	}

private:
	xcb_connection_t *conn_ = nullptr;
	uint32_t id_ = 0;
};
