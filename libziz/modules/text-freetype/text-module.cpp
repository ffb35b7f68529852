#include "text-freetype.hpp"
#include "font-cache.hpp"

#include <ziz.h>
#include <ziz-module.h>
#include <util/bmem.h>
#include <util/text-lookup.h>

#include <string>

namespace text_ft2 {

namespace {

/* Loaded once at module load: display names stay as the start-up locale
 * gave them for the whole run. */
lookup_t *texts = nullptr;

void load_texts()
{
	ziz_module_t *module = ziz_current_module();
	char *base = ziz_find_module_file(module, "locale/en-US.ini");
	if (base) {
		texts = text_lookup_create(base);
		bfree(base);
	}
	std::string local_name = std::string("locale/") + ziz_get_locale() + ".ini";
	char *local = ziz_find_module_file(module, local_name.c_str());
	if (local) {
		if (texts)
			text_lookup_add(texts, local);
		else
			texts = text_lookup_create(local);
		bfree(local);
	}
}

bool module_load()
{
	load_texts();
	register_text_source();
	return true;
}

void module_unload()
{
	font_cache::get().shutdown();
	text_lookup_destroy(texts);
	texts = nullptr;
}

const ziz_module_info module_info = {
	"text-freetype", "Text drawn with FreeType", module_load, nullptr, module_unload,
};

} // namespace

const char *module_text(const char *key, const char *fallback)
{
	const char *out = nullptr;
	if (texts && text_lookup_getstr(texts, key, &out))
		return out;
	return fallback;
}

} // namespace text_ft2

extern "C" const struct ziz_module_info *ziz_builtin_module_text_freetype(void)
{
	return &text_ft2::module_info;
}
