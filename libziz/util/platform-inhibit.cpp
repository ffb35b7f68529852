// Sleep inhibitor: the desktop's screen-saver service on the session bus, else
// the X server's screen-saver extension. Both are optional at run time; with
// neither, activation simply reports false (no session is not an error).
#include "platform.h"
#include "bmem.h"
#include "base.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#ifdef ZIZ_HAVE_DBUS
#include <dbus/dbus.h>
#endif
#ifdef ZIZ_HAVE_X11
#include <xcb/xcb.h>
#include <xcb/screensaver.h>
#endif

// At most one kind of hold is recorded at a time: dbus_held marks one on the session bus, a
// non-null xcb marks one on the X server. The bus connection is separate from the hold; it is
// opened on first use and kept across deactivation until destroy.
struct os_inhibit_info {
	std::string reason;
	bool active = false;
#ifdef ZIZ_HAVE_DBUS
	DBusConnection *bus = nullptr;
	uint32_t cookie = 0;
	bool dbus_held = false;
#endif
#ifdef ZIZ_HAVE_X11
	// The suspension lasts as long as this client's connection.
	xcb_connection_t *xcb = nullptr;
#endif
};

namespace {

#ifdef ZIZ_HAVE_DBUS
const char *const kService = "org.freedesktop.ScreenSaver";
const char *const kPath = "/org/freedesktop/ScreenSaver";
const int kTimeoutMs = 2000;

// Connects only to a bus that is already there: libdbus would otherwise try
// to autolaunch a daemon, which must not outlive us or appear in tests.
DBusConnection *connect_session_bus()
{
	// An address in the environment wins. Otherwise the conventional socket is tried: with a
	// runtime folder of /run/user/1000 the address becomes "unix:path=/run/user/1000/bus", but
	// only if stat finds a socket there.
	std::string address;
	const char *env = getenv("DBUS_SESSION_BUS_ADDRESS");
	if (env && *env) {
		address = env;
	} else {
		const char *runtime = getenv("XDG_RUNTIME_DIR");
		if (!runtime || !*runtime)
			return nullptr;
		std::string sock = std::string(runtime) + "/bus";
		struct stat st;
		if (stat(sock.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
			return nullptr;
		address = "unix:path=" + sock;
	}

	DBusError err;
	dbus_error_init(&err);
	// A private connection is not shared with other libdbus users in the process, so this code
	// owns it and must close it before dropping the last reference.
	DBusConnection *bus = dbus_connection_open_private(address.c_str(), &err);
	if (!bus) {
		dbus_error_free(&err);
		return nullptr;
	}
	if (!dbus_bus_register(bus, &err)) {
		dbus_error_free(&err);
		dbus_connection_close(bus);
		dbus_connection_unref(bus);
		return nullptr;
	}
	// With this flag on, libdbus would end the whole process when the bus goes away.
	dbus_connection_set_exit_on_disconnect(bus, false);
	return bus;
}

bool dbus_inhibit(os_inhibit_t *info)
{
	if (!info->bus)
		info->bus = connect_session_bus();
	if (!info->bus)
		return false;

	DBusMessage *msg = dbus_message_new_method_call(kService, kPath, kService, "Inhibit");
	if (!msg)
		return false;
	// Use a running screen saver only; never have the bus start one for us.
	dbus_message_set_auto_start(msg, false);
	// libdbus takes the address of each string pointer, so both need a variable of their own.
	// D-Bus strings must be UTF-8, which therefore applies to the reason too.
	const char *app = "mivora";
	const char *reason = info->reason.c_str();
	dbus_message_append_args(msg, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);

	DBusError err;
	dbus_error_init(&err);
	// Blocks the calling thread for up to kTimeoutMs while waiting for the reply.
	DBusMessage *reply = dbus_connection_send_with_reply_and_block(info->bus, msg, kTimeoutMs, &err);
	dbus_message_unref(msg);
	if (!reply) {
		// No screen-saver service on this bus: the X fallback may still work.
		dbus_error_free(&err);
		return false;
	}
	dbus_uint32_t cookie = 0;
	bool ok = dbus_message_get_args(reply, &err, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
	dbus_message_unref(reply);
	dbus_error_free(&err);
	if (!ok)
		return false;
	// The service identifies the hold by this cookie, and dbus_uninhibit has to send the same one
	// back over the same connection.
	info->cookie = cookie;
	info->dbus_held = true;
	return true;
}

void dbus_uninhibit(os_inhibit_t *info)
{
	if (!info->dbus_held || !info->bus)
		return;
	// Cleared before the call, so a release is attempted once even if the service does not answer.
	info->dbus_held = false;
	DBusMessage *msg = dbus_message_new_method_call(kService, kPath, kService, "UnInhibit");
	if (!msg)
		return;
	dbus_uint32_t cookie = info->cookie;
	dbus_message_append_args(msg, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
	DBusError err;
	dbus_error_init(&err);
	DBusMessage *reply = dbus_connection_send_with_reply_and_block(info->bus, msg, kTimeoutMs, &err);
	dbus_message_unref(msg);
	if (reply)
		dbus_message_unref(reply);
	else
		blog(LOG_WARNING, "Sleep inhibitor: could not release the screen-saver hold: %s",
		     err.message ? err.message : "unknown error");
	dbus_error_free(&err);
}
#endif

#ifdef ZIZ_HAVE_X11
bool x11_inhibit(os_inhibit_t *info)
{
	const char *display = getenv("DISPLAY");
	if (!display || !*display)
		return false;
	// A null display name makes xcb read DISPLAY itself. A failed connection still comes back as
	// an object that has to be disconnected, hence the separate error test.
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	if (!conn || xcb_connection_has_error(conn)) {
		if (conn)
			xcb_disconnect(conn);
		return false;
	}
	// This reply belongs to the connection's cache and must not be freed here.
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_screensaver_id);
	if (!ext || !ext->present) {
		xcb_disconnect(conn);
		return false;
	}
	// The checked request waits for the server's verdict, so a refusal is noticed here and not
	// reported as a hold.
	xcb_generic_error_t *error = xcb_request_check(conn, xcb_screensaver_suspend_checked(conn, 1));
	if (error) {
		free(error);
		xcb_disconnect(conn);
		return false;
	}
	info->xcb = conn;
	return true;
}

void x11_uninhibit(os_inhibit_t *info)
{
	if (!info->xcb)
		return;
	xcb_screensaver_suspend(info->xcb, 0);
	// The unchecked request only sits in the output buffer until it is flushed.
	xcb_flush(info->xcb);
	xcb_disconnect(info->xcb);
	info->xcb = nullptr;
}
#endif

} // namespace

extern "C" {

os_inhibit_t *os_inhibit_sleep_create(const char *reason)
{
	auto *info = new os_inhibit_info;
	info->reason = reason ? reason : "";
	return info;
}

bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active)
{
	if (!info)
		return false;
	// Repeated requests do not stack: activating twice takes one hold and one deactivation
	// releases it. A failed activation leaves the flag false, so the next call tries again.
	if (info->active == active)
		return true;

	if (active) {
		bool ok = false;
#ifdef ZIZ_HAVE_DBUS
		ok = dbus_inhibit(info);
#endif
#ifdef ZIZ_HAVE_X11
		if (!ok)
			ok = x11_inhibit(info);
#endif
		info->active = ok;
		return ok;
	}

#ifdef ZIZ_HAVE_DBUS
	// Both releases can run unconditionally because each returns at once when it holds nothing.
	dbus_uninhibit(info);
#endif
#ifdef ZIZ_HAVE_X11
	x11_uninhibit(info);
#endif
	info->active = false;
	return true;
}

void os_inhibit_sleep_destroy(os_inhibit_t *info)
{
	if (!info)
		return;
	// Has to come before the bus is closed, since the release message travels over that
	// connection.
	os_inhibit_sleep_set_active(info, false);
#ifdef ZIZ_HAVE_DBUS
	if (info->bus) {
		dbus_connection_close(info->bus);
		dbus_connection_unref(info->bus);
	}
#endif
	delete info;
}
}
