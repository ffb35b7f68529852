#pragma once
/* Shared pieces of the x11-capture module: its text table and the type
 * registrations. */

/* The module's text for `key` in the engine's locale (English when the
 * locale has none, the key itself when neither has it). Borrowed; stable
 * until the module unloads. Any thread. */
const char *x11cap_text(const char *key);

void x11cap_register_screen_sources(void);
void x11cap_register_window_source(void);
