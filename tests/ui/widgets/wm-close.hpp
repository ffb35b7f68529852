#pragma once

/* Asks a top-level window to close the way a window manager does: a
 * WM_DELETE_WINDOW client message sent over a connection of our own, which
 * the fixtures end with a round trip before they hang up. */

#include <ziz-fixtures/x-client.hpp>

#include <QWidget>

inline bool SendWindowManagerClose(QWidget *window)
{
	return ziz::fixtures::x11::sendClose(static_cast<uint32_t>(window->winId()));
}
