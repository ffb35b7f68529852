/*
 * Ties the text source to the module's life: loading prepares the text table before registering
 * the source, and unloading closes the fonts before dropping the texts that module_text() looks
 * up.
 */
#include "text-freetype.hpp"
#include "font-cache.hpp"

#include <ziz-module-texts.hpp>

namespace text_ft2 {

namespace {

ziz_module_texts texts;

bool module_load()
{
	texts.load();
	register_text_source();
	return true;
}

void module_unload()
{
	font_cache::get().shutdown();
	texts.unload();
}

const ziz_module_info module_info = {
	"text-freetype", "Text drawn with FreeType", module_load, nullptr, module_unload,
};

} // namespace

const char *module_text(const char *key, const char *fallback)
{
	return texts.get(key, fallback);
}

} // namespace text_ft2

extern "C" const struct ziz_module_info *ziz_builtin_module_text_freetype(void)
{
	return &text_ft2::module_info;
}
