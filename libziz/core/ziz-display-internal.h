#pragma once
/* Private to libziz: how the render thread meets graphics and displays.
 * Every call here runs with the graphics context held. */
#include "ziz-display.h"
#include "../graphics/graphics-engine.hpp"

#ifdef __cplusplus
extern "C" {
#endif

/* Render thread, after composing the canvas and handing it to
 * gs_set_main_texture: renders and presents every enabled display. */
void ziz_displays_render_all(void);

#ifdef __cplusplus
}
#endif
