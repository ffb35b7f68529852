/* "opacity_filter": the source drawn with an opacity of the user's choice.
 * The chain below is drawn into a picture of the source's size first, so
 * overlapping parts of the source fade as one.
 *
 * Threads: update on the render thread (a video filter), render there. */
#include "basic-filters.hpp"

#include <ziz-source.h>
#include <ziz-properties.h>
#include <ziz-display.h>
#include <graphics/graphics.h>
#include <util/bmem.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace basic_filters {

namespace {

// `opacity` is a fraction from 0 to 1 and atomic, so it can be stored while a frame reads it.
// `target` stays null until a frame first needs fading.
struct opacity_filter {
	ziz_source_t *source = nullptr;
	std::atomic<float> opacity{1.0f};
	gs_render_target_t *target = nullptr; /* render thread */
};

void *opacity_create(ziz_data_t *settings, ziz_source_t *source)
{
	// Built by placement new in bmalloc memory, so opacity_destroy() has to run the destructor by
	// hand and then bfree() it; plain delete would not match.
	opacity_filter *f = new (bmalloc(sizeof(opacity_filter))) opacity_filter();
	f->source = source;
	// Percent to fraction, with stray settings clamped first: 40 gives 0.4, 250 gives 1.0 and -5
	// gives 0.
	f->opacity = (float)std::clamp(ziz_data_get_int(settings, "opacity"), 0LL, 100LL) / 100.0f;
	return f;
}

void opacity_destroy(void *data)
{
	opacity_filter *f = static_cast<opacity_filter *>(data);
	// The render target is a graphics object, so it is destroyed inside the graphics context.
	ziz_enter_graphics();
	gs_render_target_destroy(f->target);
	ziz_leave_graphics();
	f->~opacity_filter();
	bfree(f);
}

void opacity_update(void *data, ziz_data_t *settings)
{
	opacity_filter *f = static_cast<opacity_filter *>(data);
	f->opacity = (float)std::clamp(ziz_data_get_int(settings, "opacity"), 0LL, 100LL) / 100.0f;
}

void opacity_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_int(settings, "opacity", 100);
}

void opacity_render(void *data, gs_effect_t *)
{
	opacity_filter *f = static_cast<opacity_filter *>(data);
	ziz_source_t *target = ziz_filter_get_target(f->source);
	uint32_t cx = ziz_source_get_width(target), cy = ziz_source_get_height(target);
	// Read once, so the shortcut below and the final draw use the same value even if an update
	// lands in between.
	float opacity = f->opacity;
	// Full opacity needs no intermediate picture, and a source without a size could not have one;
	// the chain below is drawn straight through.
	if (!cx || !cy || opacity >= 1.0f) {
		ziz_source_skip_video_filter(f->source);
		return;
	}
	// The target is kept between frames and replaced only when the source changes size. If
	// creation fails, this frame draws nothing and the next one tries again.
	if (!f->target || gs_render_target_get_width(f->target) != cx || gs_render_target_get_height(f->target) != cy) {
		gs_render_target_destroy(f->target);
		f->target = gs_render_target_create(cx, cy);
		if (!f->target)
			return;
	}
	gs_push_render_target(f->target);
	struct vec4 clear;
	// Cleared to transparent, otherwise the previous frame would show through wherever the source
	// leaves gaps.
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	ziz_source_skip_video_filter(f->source);
	gs_pop_render_target();

	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	gs_blend_state_push();
	// Set between push and pop of the blend state, and applied to the finished picture rather than
	// to each part of the source.
	gs_set_opacity(opacity);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(gs_render_target_get_texture(f->target), 0, cx, cy);
	gs_blend_state_pop();
}

ziz_properties_t *opacity_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p = ziz_properties_add_int_slider(props, "opacity", module_text("Opacity", "Opacity"), 0, 100, 1);
	ziz_property_int_set_suffix(p, "%");
	return props;
}

} // namespace

void register_opacity_filter()
{
	struct ziz_source_info info = {};
	info.id = "opacity_filter";
	// The id and the "opacity" key are what stored settings refer to, so renaming either would cut
	// existing settings off.
	info.type = ZIZ_SOURCE_TYPE_FILTER;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return module_text("OpacityFilter", "Opacity"); };
	info.create = opacity_create;
	info.destroy = opacity_destroy;
	info.update = opacity_update;
	info.get_defaults = opacity_defaults;
	info.get_properties = opacity_properties;
	info.video_render = opacity_render;
	ziz_register_source(&info);
}

} // namespace basic_filters
