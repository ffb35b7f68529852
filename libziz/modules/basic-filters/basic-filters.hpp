#pragma once
/* Small filters and a transition of our own, so the filters dialog and the
 * transition add menu have something a new user can try. */

namespace basic_filters {

/* The module's text for `key`, `fallback` when its table lacks it;
 * borrowed for the run. */
const char *module_text(const char *key, const char *fallback);

void register_opacity_filter();
void register_slide_transition();

} // namespace basic_filters
