#pragma once
/* Private to libziz: how the render thread meets graphics and displays.
 * Every call here runs with the graphics context held. */
#include "ziz-display.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Render thread, after composing the canvas and handing it to
 * gs_set_main_texture: renders and presents every enabled display. */
void ziz_displays_render_all(void);

/* The composed canvas that ziz_render_main_texture draws. Borrowed: the
 * render thread owns it (usually gs_render_target_get_texture of its
 * canvas target) and sets NULL before destroying it (video reset,
 * shut-down). */
void gs_set_main_texture(gs_texture_t *tex);
gs_texture_t *gs_get_main_texture(void);

#ifdef __cplusplus
}
#endif
