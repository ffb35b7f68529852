#pragma once
/* The screens of an X display: RandR 1.5 monitors, or the Xinerama heads
 * when Xinerama knows more of them, else the whole root window. Caller's
 * thread; a few round trips. */
#include <xcb/xcb.h>

#include <stdint.h>
#include <vector>

struct XcbScreen {
	int16_t x, y;
	uint16_t w, h;
	bool primary;
};

std::vector<XcbScreen> xcb_list_screens(xcb_connection_t *conn, xcb_screen_t *screen);
/* Index of the primary screen in `list` (0 when none is marked). */
int xcb_primary_screen(const std::vector<XcbScreen> &list);
