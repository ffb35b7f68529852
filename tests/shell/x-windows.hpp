#pragma once

/* The client's top-level windows seen from outside, by title, and closed the
 * way a window manager does (WM_DELETE_WINDOW). Without a window manager
 * Qt's top-levels are direct children of the root. Short names over the
 * fixtures' X helpers, which end every request with a round trip. */

#include <ziz-fixtures/x-client.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace xwin {

using Window = ziz::fixtures::x11::TopLevel;
using ziz::fixtures::Millis;

inline std::vector<Window> Visible()
{
	return ziz::fixtures::x11::topLevels();
}

inline bool SendClose(uint32_t window)
{
	return ziz::fixtures::x11::sendClose(window);
}

/* Waits for a visible window with exactly this title; 0 on time-out. */
inline uint32_t WaitFor(const std::string &title, int timeoutMs)
{
	return ziz::fixtures::x11::waitForTitle(title, Millis(timeoutMs));
}

/* True once the window is no longer shown. */
inline bool WaitGone(uint32_t window, int timeoutMs)
{
	return ziz::fixtures::x11::waitGone(window, Millis(timeoutMs));
}

/* True once the window's client answered a ping: its GUI thread has run
 * since the ping was sent. */
inline bool Ping(uint32_t window, int timeoutMs = 10000)
{
	return ziz::fixtures::x11::ping(window, Millis(timeoutMs));
}

} // namespace xwin
