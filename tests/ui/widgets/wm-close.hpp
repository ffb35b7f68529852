#pragma once

/* Asks a top-level window to close the way a window manager does: a
 * WM_DELETE_WINDOW client message sent over our own X connection. */

#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

inline bool SendWindowManagerClose(QWidget *window)
{
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	if (!conn || xcb_connection_has_error(conn)) {
		if (conn)
			xcb_disconnect(conn);
		return false;
	}

	auto intern = [conn](const char *name) {
		xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
			conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
		xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
		free(reply);
		return atom;
	};

	xcb_client_message_event_t event;
	memset(&event, 0, sizeof(event));
	event.response_type = XCB_CLIENT_MESSAGE;
	event.format = 32;
	event.window = static_cast<xcb_window_t>(window->winId());
	event.type = intern("WM_PROTOCOLS");
	event.data.data32[0] = intern("WM_DELETE_WINDOW");
	event.data.data32[1] = XCB_CURRENT_TIME;

	/* An empty event mask delivers the message to the window's own client. */
	xcb_send_event(conn, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
	/* A round trip makes sure the server handled the request before we hang up. */
	xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
	const bool ok = sync != nullptr;
	free(sync);
	xcb_disconnect(conn);
	return ok;
}
