#pragma once
/* The annotation module: the drawing layers ("multiple_image_source"). */

namespace annotate {

/* The module's text for `key`, `fallback` when its table lacks it;
 * borrowed for the run. */
const char *module_text(const char *key, const char *fallback);

void register_multiple_image_source();

} // namespace annotate
