#pragma once

/* Finds the top-level windows of another client by title and asks them to
 * close the way a window manager does (WM_DELETE_WINDOW). Without a window
 * manager Qt's top-levels are direct children of the root. */

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace xwin {

struct Window {
	uint32_t id;
	std::string title;
};

inline xcb_atom_t Intern(xcb_connection_t *conn, const char *name)
{
	xcb_intern_atom_reply_t *reply =
		xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), nullptr);
	xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
	free(reply);
	return atom;
}

inline std::vector<Window> Visible()
{
	std::vector<Window> result;
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	if (!conn || xcb_connection_has_error(conn)) {
		if (conn)
			xcb_disconnect(conn);
		return result;
	}
	xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
	xcb_atom_t netName = Intern(conn, "_NET_WM_NAME");
	xcb_atom_t utf8 = Intern(conn, "UTF8_STRING");

	xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr);
	if (tree) {
		xcb_window_t *children = xcb_query_tree_children(tree);
		int n = xcb_query_tree_children_length(tree);
		for (int i = 0; i < n; i++) {
			xcb_get_window_attributes_reply_t *attr = xcb_get_window_attributes_reply(
				conn, xcb_get_window_attributes(conn, children[i]), nullptr);
			bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
			free(attr);
			if (!viewable)
				continue;
			xcb_get_property_reply_t *prop = xcb_get_property_reply(
				conn, xcb_get_property(conn, 0, children[i], netName, utf8, 0, 1024), nullptr);
			std::string title;
			if (prop && xcb_get_property_value_length(prop) > 0)
				title.assign((const char *)xcb_get_property_value(prop), xcb_get_property_value_length(prop));
			free(prop);
			result.push_back({children[i], title});
		}
		free(tree);
	}
	xcb_disconnect(conn);
	return result;
}

inline bool SendClose(uint32_t window)
{
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	if (!conn || xcb_connection_has_error(conn)) {
		if (conn)
			xcb_disconnect(conn);
		return false;
	}
	xcb_client_message_event_t event;
	memset(&event, 0, sizeof(event));
	event.response_type = XCB_CLIENT_MESSAGE;
	event.format = 32;
	event.window = window;
	event.type = Intern(conn, "WM_PROTOCOLS");
	event.data.data32[0] = Intern(conn, "WM_DELETE_WINDOW");
	event.data.data32[1] = XCB_CURRENT_TIME;
	xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char *)&event);
	/* A round trip: the event is handled before the connection goes. */
	xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
	bool ok = focus != nullptr;
	free(focus);
	xcb_disconnect(conn);
	return ok;
}

/* Waits for a visible window with exactly this title; 0 on time-out. */
inline uint32_t WaitFor(const std::string &title, int timeoutMs)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < end) {
		for (const Window &w : Visible())
			if (w.title == title)
				return w.id;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return 0;
}

} // namespace xwin
