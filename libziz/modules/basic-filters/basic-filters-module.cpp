/*
 * Ties the opacity filter and the slide transition into one built-in module with a shared text
 * table, loaded before either type registers, so that their names and property labels can be
 * looked up through module_text().
 */
#include "basic-filters.hpp"

#include <ziz-module-texts.hpp>

namespace basic_filters {

namespace {

ziz_module_texts texts;

bool module_load()
{
	texts.load();
	register_opacity_filter();
	register_slide_transition();
	return true;
}

void module_unload()
{
	texts.unload();
}

const ziz_module_info module_info = {
	"basic-filters", "An opacity filter and a slide transition", module_load, nullptr, module_unload,
};

} // namespace

const char *module_text(const char *key, const char *fallback)
{
	return texts.get(key, fallback);
}

} // namespace basic_filters

extern "C" const struct ziz_module_info *ziz_builtin_module_basic_filters(void)
{
	return &basic_filters::module_info;
}
