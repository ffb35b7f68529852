/* The core-types module: the types every canvas needs. */
#include <ziz-module-texts.hpp>

#include "core-types.h"

static ziz_module_texts texts;

const char *core_types_text(const char *key, const char *fallback)
{
	return texts.get(key, fallback);
}

// The table is loaded before the types register, so a name asked for during registration can
// already be looked up. Types added to this module belong after that step.
static bool core_types_load(void)
{
	texts.load();
	core_types_register_color_source();
	core_types_register_transitions();
	return true;
}

static void core_types_unload(void)
{
	// core_types_text() reads from this table, so it must not be called afterwards.
	texts.unload();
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
