/*
 * Connects the annotate module to its host: loading fills the text table and registers the drawing
 * source, unloading drops the texts, and module_text() looks strings up in that shared table.
 */
#include "annotate.hpp"

#include <ziz-module-texts.hpp>

namespace annotate {

namespace {

ziz_module_texts texts;

bool module_load()
{
	texts.load();
	register_multiple_image_source();
	return true;
}

void module_unload()
{
	texts.unload();
}

const ziz_module_info module_info = {
	"annotate", "Whiteboard and slide layers with drawing", module_load, nullptr, module_unload,
};

} // namespace

const char *module_text(const char *key, const char *fallback)
{
	return texts.get(key, fallback);
}

} // namespace annotate

extern "C" const struct ziz_module_info *ziz_builtin_module_annotate(void)
{
	return &annotate::module_info;
}
