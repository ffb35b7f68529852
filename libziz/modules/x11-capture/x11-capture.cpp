/* The x11-capture module: "display_capture", "monitor_capture" and
 * "window_capture". */
#include "x11-capture.hpp"

#include <ziz-module-texts.hpp>

// Gives the engine a static descriptor whose load callback fills this one text table, shared by
// the screen and window sources, before registering them.
static ziz_module_texts g_text;

const char *x11cap_text(const char *key)
{
	return g_text.get(key, key);
}

static bool module_load(void)
{
	g_text.load();
	x11cap_register_screen_sources();
	x11cap_register_window_source();
	return true;
}

static void module_unload(void)
{
	// Text pointers handed out by x11cap_text must not be used after this.
	g_text.unload();
}

static const struct ziz_module_info module_info = {
	"x11-capture",
	"Screen, region and window capture (xcb)",
	module_load,
	nullptr,
	module_unload,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_x11_capture(void)
{
	return &module_info;
}
