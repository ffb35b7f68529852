#pragma once
/* Shared pieces of the v4l2 module. */

/* The module's text for `key` in the engine's locale (English when the
 * locale has none, the key when neither has it). Borrowed; stable until
 * the module unloads. Any thread. */
const char *v4l2_text(const char *key);

void v4l2_register_input(void);
