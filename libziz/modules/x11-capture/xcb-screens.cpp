/*
 * Asks the X server for the rectangles that make up the display and picks the primary one from
 * such a list. RandR monitors and Xinerama heads are gathered into separate lists; the longer one
 * is returned, and a tie goes to RandR. When both come back empty, a single entry covers the root
 * window.
 */
#include "xcb-screens.hpp"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <stdlib.h>

static bool randr_monitors(xcb_connection_t *c, xcb_window_t root, std::vector<XcbScreen> &out)
{
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_randr_id);
	if (!ext || !ext->present)
		return false;
	xcb_randr_query_version_reply_t *v =
		xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
	// The minor number counts only within major 1: 1.4 is refused, 2.0 passes. No reply at all
	// reads as too old.
	bool v15 = v && (v->major_version > 1 || v->minor_version >= 5);
	free(v);
	if (!v15)
		return false;
	xcb_randr_get_monitors_reply_t *r =
		xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
	if (!r)
		return false;
	for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(r); it.rem;
	     xcb_randr_monitor_info_next(&it)) {
		const xcb_randr_monitor_info_t *m = it.data;
		if (m->width && m->height)
			out.push_back({m->x, m->y, m->width, m->height, m->primary != 0});
	}
	free(r);
	return !out.empty();
}

static bool xinerama_heads(xcb_connection_t *c, std::vector<XcbScreen> &out)
{
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_xinerama_id);
	if (!ext || !ext->present)
		return false;
	xcb_xinerama_is_active_reply_t *a = xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr);
	bool active = a && a->state;
	free(a);
	if (!active)
		return false;
	xcb_xinerama_query_screens_reply_t *r =
		xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr);
	if (!r)
		return false;
	// Xinerama heads carry no primary mark here, so xcb_primary_screen answers 0 for a list made
	// of them.
	for (xcb_xinerama_screen_info_iterator_t it = xcb_xinerama_query_screens_screen_info_iterator(r); it.rem;
	     xcb_xinerama_screen_info_next(&it))
		if (it.data->width && it.data->height)
			out.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height, false});
	free(r);
	return !out.empty();
}

std::vector<XcbScreen> xcb_list_screens(xcb_connection_t *conn, xcb_screen_t *screen)
{
	std::vector<XcbScreen> out;
	if (!conn || !screen || xcb_connection_has_error(conn))
		return out;
	/* Real Xinerama joins several X screens into one, and RandR then knows
	 * only the first of them: the list with more heads is the truth.
	 * Where RandR answers Xinerama's requests itself the lists agree. */
	std::vector<XcbScreen> heads;
	randr_monitors(conn, screen->root, out);
	// Strictly more heads are needed: with two on each side the RandR list stays and keeps its
	// primary flag.
	if (xinerama_heads(conn, heads) && heads.size() > out.size())
		out = std::move(heads);
	if (!out.empty())
		return out;
	out.push_back({0, 0, screen->width_in_pixels, screen->height_in_pixels, true});
	return out;
}

int xcb_primary_screen(const std::vector<XcbScreen> &list)
{
	for (size_t i = 0; i < list.size(); i++)
		if (list[i].primary)
			return (int)i;
	// An empty list also gives 0, so check the size before indexing.
	return 0;
}
