/* The hotkey thread's view of the X keyboard: its own xcb connection to
 * $DISPLAY, polled with QueryKeymap; keycodes map to keys through the
 * current keyboard mapping, which is refreshed on MappingNotify. Opened
 * and closed by the thread that starts and stops the engine (see
 * ziz_xcb_connect), used by the hotkey thread in between. */
#include "ziz-display-internal.h"
#include "ziz-internal.hpp"

#include <stdlib.h>
#include <string.h>

#ifdef ZIZ_HAVE_X11
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

struct ziz_hotkeys_x11 {
	xcb_connection_t *conn;
	xcb_key_symbols_t *syms;
	uint8_t min_keycode;
	uint8_t max_keycode;
	ziz_key_t keys[256]; /* keycode -> key */
};

static void build_keymap(ziz_hotkeys_x11 *x)
{
	memset(x->keys, 0, sizeof(x->keys));
	for (int kc = x->min_keycode; kc <= x->max_keycode; kc++) {
		/* Column 0 is the unshifted symbol; column 1 covers keys whose
		 * plain symbol is unknown to the key list. */
		ziz_key_t key = ziz_key_from_virtual_key((int)xcb_key_symbols_get_keysym(x->syms, (xcb_keycode_t)kc, 0));
		if (key == ZIZ_KEY_NONE)
			key = ziz_key_from_virtual_key((int)xcb_key_symbols_get_keysym(x->syms, (xcb_keycode_t)kc, 1));
		x->keys[kc] = key;
	}
}

ziz_hotkeys_x11 *ziz_hotkeys_x11_open()
{
	const char *display = getenv("DISPLAY");
	if (!display || !*display)
		return nullptr;
	xcb_connection_t *conn = ziz_xcb_connect(nullptr);
	if (xcb_connection_has_error(conn)) {
		xcb_disconnect(conn);
		blog(LOG_INFO, "hotkeys: no X display, background presses are off");
		return nullptr;
	}
	ziz_hotkeys_x11 *x = ziz_bnew<ziz_hotkeys_x11>();
	x->conn = conn;
	x->syms = xcb_key_symbols_alloc(conn);
	const xcb_setup_t *setup = xcb_get_setup(conn);
	x->min_keycode = setup->min_keycode;
	x->max_keycode = setup->max_keycode;
	build_keymap(x);
	return x;
}

void ziz_hotkeys_x11_close(ziz_hotkeys_x11 *x)
{
	if (!x)
		return;
	xcb_key_symbols_free(x->syms);
	xcb_disconnect(x->conn);
	ziz_bdelete(x);
}

bool ziz_hotkeys_x11_process_events(ziz_hotkeys_x11 *x)
{
	bool changed = false;
	/* MappingNotify reaches every client without selecting it. */
	while (xcb_generic_event_t *ev = xcb_poll_for_event(x->conn)) {
		if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
			xcb_mapping_notify_event_t *m = (xcb_mapping_notify_event_t *)ev;
			if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) {
				xcb_refresh_keyboard_mapping(x->syms, m);
				changed = true;
			}
		}
		free(ev);
	}
	if (changed)
		build_keymap(x);
	return changed;
}

bool ziz_hotkeys_x11_query(ziz_hotkeys_x11 *x, bool *down, uint32_t *modifiers)
{
	if (xcb_connection_has_error(x->conn))
		return false;
	xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(x->conn, xcb_query_keymap(x->conn), nullptr);
	if (!reply)
		return false;
	for (int kc = x->min_keycode; kc <= x->max_keycode; kc++) {
		if (reply->keys[kc / 8] & (1 << (kc % 8)))
			down[x->keys[kc]] = true;
	}
	free(reply);
	down[ZIZ_KEY_NONE] = false;

	uint32_t mods = 0;
	if (down[ZIZ_KEY_SHIFT])
		mods |= INTERACT_SHIFT_KEY;
	if (down[ZIZ_KEY_CONTROL])
		mods |= INTERACT_CONTROL_KEY;
	if (down[ZIZ_KEY_ALT])
		mods |= INTERACT_ALT_KEY;
	if (down[ZIZ_KEY_META])
		mods |= INTERACT_COMMAND_KEY;
	*modifiers = mods;
	return true;
}

#else /* no X11 at build time: background presses quietly do nothing */

ziz_hotkeys_x11 *ziz_hotkeys_x11_open()
{
	return nullptr;
}
void ziz_hotkeys_x11_close(ziz_hotkeys_x11 *) {}
bool ziz_hotkeys_x11_process_events(ziz_hotkeys_x11 *)
{
	return false;
}
bool ziz_hotkeys_x11_query(ziz_hotkeys_x11 *, bool *, uint32_t *)
{
	return false;
}

#endif
