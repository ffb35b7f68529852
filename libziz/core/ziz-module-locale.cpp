/* Module text tables: the default locale's texts with the start-up
 * locale's on top. */
#include "ziz-module.h"

#include "../util/bmem.h"
#include "../util/text-lookup.h"

#include <string.h>

#include <string>

/* Adds the module's table for `locale` to *table (making it when NULL). */
static void add_locale(ziz_module_t *module, const char *locale, lookup_t **table)
{
	if (!locale || !*locale)
		return;
	std::string file = std::string("locale/") + locale + ".ini";
	char *path = ziz_find_module_file(module, file.c_str());
	if (!path)
		return;
	if (*table)
		text_lookup_add(*table, path);
	else
		*table = text_lookup_create(path);
	bfree(path);
}

lookup_t *ziz_module_load_locale(ziz_module_t *module, const char *default_locale, const char *locale)
{
	if (!module)
		return nullptr;
	lookup_t *table = nullptr;
	add_locale(module, default_locale, &table);
	if (!default_locale || !locale || strcmp(default_locale, locale) != 0)
		add_locale(module, locale, &table);
	return table;
}
