/* The core-types module: the types every canvas needs. */
#include <ziz.h>
#include <util/text-lookup.h>

#include "core-types.h"

/* Loaded once before the types register, so their names stay those of the
 * start-up locale for the whole run. */
static lookup_t *texts = nullptr;

const char *core_types_text(const char *key, const char *fallback)
{
	const char *out = nullptr;
	if (texts && text_lookup_getstr(texts, key, &out))
		return out;
	return fallback;
}

static bool core_types_load(void)
{
	texts = ziz_module_load_locale(ziz_current_module(), "en-US", ziz_get_locale());
	core_types_register_color_source();
	core_types_register_transitions();
	return true;
}

static void core_types_unload(void)
{
	text_lookup_destroy(texts);
	texts = nullptr;
}

static const struct ziz_module_info core_types_info = {
	"core-types",
	"Colour source, fade and cut transitions",
	core_types_load,
	nullptr,
	core_types_unload,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_core_types(void)
{
	return &core_types_info;
}
