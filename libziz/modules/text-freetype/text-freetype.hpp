#pragma once
/* The text module: "text_ft2_source" on FreeType and fontconfig. */

namespace text_ft2 {

/* The module's text for `key`, `fallback` when its table lacks it;
 * borrowed for the run. */
const char *module_text(const char *key, const char *fallback);

void register_text_source();

} // namespace text_ft2
