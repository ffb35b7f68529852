#pragma once
/* A module's text table for C++ modules: the "en-US" texts with the
 * start-up locale's laid over them, so a text missing from a translation
 * still reads as a word.
 *
 * One per module, at namespace scope (trivially built, so usable before any
 * constructor runs). load() in the module's load callback, before its types
 * register, so their display names stay those of the start-up locale for
 * the whole run; unload() in its unload callback. Once loaded, get() may be
 * called from any thread. */
#include "ziz.h"
#include "ziz-module.h"
#include "../util/base.h"
#include "../util/text-lookup.h"

class ziz_module_texts {
public:
	/* Loads the current module's table; logs once when it has none (then
	 * every get() gives its fallback). */
	void load()
	{
		ziz_module_t *module = ziz_current_module();
		table = ziz_module_load_locale(module, "en-US", ziz_get_locale());
		if (!table && module)
			blog(LOG_WARNING, "%s: no text table in '%s/locale/'", ziz_get_module_name(module),
			     ziz_get_module_data_path(module));
	}

	void unload()
	{
		text_lookup_destroy(table);
		table = nullptr;
	}

	/* The text for `key`, `fallback` when the table lacks it. Borrowed:
	 * valid until unload(). */
	const char *get(const char *key, const char *fallback) const
	{
		const char *out = nullptr;
		if (table && text_lookup_getstr(table, key, &out))
			return out;
		return fallback;
	}

private:
	lookup_t *table = nullptr;
};
