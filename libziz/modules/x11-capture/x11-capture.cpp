/* The x11-capture module: "display_capture", "monitor_capture" and
 * "window_capture". */
#include "x11-capture.hpp"

#include <ziz.h>
#include <util/text-lookup.h>

#include <string>

static lookup_t *g_text = nullptr;

const char *x11cap_text(const char *key)
{
	const char *out = key;
	if (g_text)
		text_lookup_getstr(g_text, key, &out);
	return out;
}

/* English first, the engine's locale laid over it: a text missing from a
 * translation still reads as a word, and names stay fixed for the run. */
static void load_texts(void)
{
	ziz_module_t *mod = ziz_current_module();
	if (!mod)
		return;
	std::string dir = std::string(ziz_get_module_data_path(mod)) + "/locale/";
	g_text = text_lookup_create((dir + "en-US.ini").c_str());
	std::string locale = ziz_get_locale();
	if (!locale.empty() && locale != "en-US") {
		std::string path = dir + locale + ".ini";
		if (!g_text)
			g_text = text_lookup_create(path.c_str());
		else
			text_lookup_add(g_text, path.c_str());
	}
	if (!g_text)
		blog(LOG_WARNING, "x11-capture: no text table in '%s'", dir.c_str());
}

static bool module_load(void)
{
	load_texts();
	x11cap_register_screen_sources();
	x11cap_register_window_source();
	return true;
}

static void module_unload(void)
{
	text_lookup_destroy(g_text);
	g_text = nullptr;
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
