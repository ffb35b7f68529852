#pragma once
/* The built-in types of the core-types module; each registers itself
 * through the module interface. */
void core_types_register_color_source(void);
void core_types_register_transitions(void);

/* Text of the module's table for the start-up locale; `fallback` when the
 * table lacks the key. Any thread once the module is loaded. */
const char *core_types_text(const char *key, const char *fallback);
