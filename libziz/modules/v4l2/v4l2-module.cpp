/* The v4l2 module: "av_capture_input". */
#include "v4l2-module.hpp"

#include <ziz.h>
#include <util/text-lookup.h>

#include <string>

static lookup_t *g_text = nullptr;

const char *v4l2_text(const char *key)
{
	const char *out = key;
	if (g_text)
		text_lookup_getstr(g_text, key, &out);
	return out;
}

/* English first with the engine's locale laid over it, so that names stay
 * fixed for the run and a missing translation still reads as a word. */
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
		blog(LOG_WARNING, "v4l2: no text table in '%s'", dir.c_str());
}

static bool module_load(void)
{
	load_texts();
	v4l2_register_input();
	return true;
}

static void module_unload(void)
{
	text_lookup_destroy(g_text);
	g_text = nullptr;
}

static const struct ziz_module_info module_info = {
	"v4l2",
	"Cameras (V4L2)",
	module_load,
	nullptr,
	module_unload,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_v4l2(void)
{
	return &module_info;
}
