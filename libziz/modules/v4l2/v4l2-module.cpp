/* The v4l2 module: "av_capture_input". */
#include "v4l2-module.hpp"

#include <ziz-module-texts.hpp>

// Gives the engine a static descriptor whose callbacks load the texts, register the camera input
// and later drop the texts.
static ziz_module_texts g_text;

const char *v4l2_text(const char *key)
{
	return g_text.get(key, key);
}

static bool module_load(void)
{
	// Loaded first, so a registered input already finds its texts.
	g_text.load();
	v4l2_register_input();
	return true;
}

static void module_unload(void)
{
	g_text.unload();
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
