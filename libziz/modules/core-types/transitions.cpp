/* "fade_transition" and "cut_transition". Neither offers properties, so
 * the frontend creates both at start and the fade becomes the default. */
#include <ziz.h>
#include <graphics/graphics.h>
#include <ziz-display.h>

#include "core-types.h"

namespace {

// Two ways to get from one picture to another, a gradual mix and a hard switch, sharing all but
// their name, flags and draw callback. An instance holds just the source pointer given at
// creation. Its render function passes that pointer to ziz_transition_video_render along with a
// callback, which receives both textures, the progress and the size to draw at. The reported size
// comes from the global video settings, not from either picture.
struct transition {
	ziz_source_t *source;
};

void *transition_create(ziz_data_t *, ziz_source_t *source)
{
	return new transition{source};
}

void transition_destroy(void *data)
{
	delete static_cast<transition *>(data);
}

void draw_full(gs_texture_t *tex, uint32_t cx, uint32_t cy)
{
	if (tex)
		gs_draw_sprite(tex, 0, cx, cy);
}

/* A over the canvas, then B with the progress as its opacity: a straight
 * mix of the two for opaque pictures. */
void fade_callback(void *, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
	// draw_full skips a null texture, so while B is missing A simply stays at full strength.
	draw_full(a, cx, cy);
	gs_blend_state_push();
	gs_set_opacity(t);
	draw_full(b, cx, cy);
	gs_blend_state_pop();
}

void cut_callback(void *, gs_texture_t *a, gs_texture_t *b, float, uint32_t cx, uint32_t cy)
{
	// Progress is ignored: B shows as soon as it has a texture, and A fills in until then.
	draw_full(b ? b : a, cx, cy);
}

void fade_render(void *data, gs_effect_t *)
{
	ziz_transition_video_render(static_cast<transition *>(data)->source, fade_callback);
}

void cut_render(void *data, gs_effect_t *)
{
	ziz_transition_video_render(static_cast<transition *>(data)->source, cut_callback);
}

uint32_t transition_width(void *)
{
	struct ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_width : 0;
}

uint32_t transition_height(void *)
{
	struct ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_height : 0;
}

} // namespace

void core_types_register_transitions(void)
{
	struct ziz_source_info info = {};
	info.id = "fade_transition";
	info.type = ZIZ_SOURCE_TYPE_TRANSITION;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CUSTOM_DRAW | ZIZ_SOURCE_COMPOSITE;
	info.get_name = [](void *) -> const char * { return core_types_text("FadeTransition", "Fade"); };
	info.create = transition_create;
	info.destroy = transition_destroy;
	info.get_width = transition_width;
	info.get_height = transition_height;
	info.video_render = fade_render;
	ziz_register_source(&info);

	// The struct is reused, so create, destroy and the size callbacks carry over from the fade.
	info.id = "cut_transition";
	info.output_flags |= ZIZ_SOURCE_FIXED_DURATION;
	info.get_name = [](void *) -> const char * { return core_types_text("CutTransition", "Cut"); };
	info.video_render = cut_render;
	ziz_register_source(&info);
}
