/* "color_source": a rectangle of one colour. Settings "color" (0xAABBGGRR,
 * red in the lowest byte), "width", "height". */
#include <ziz.h>
#include <graphics/graphics.h>
#include <ziz-display.h>

#include <atomic>

#include "core-types.h"

namespace {

// Three separate atomics, each consistent by itself; an update in progress can be seen with the
// new colour and the old size.
struct color_source {
	std::atomic<uint32_t> color{0xFFFFFFFF};
	std::atomic<uint32_t> width{0};
	std::atomic<uint32_t> height{0};
};

const char *color_get_name(void *)
{
	return core_types_text("ColorSource", "Color Source");
}

void color_update(void *data, ziz_data_t *settings)
{
	auto *c = static_cast<color_source *>(data);
	c->color = (uint32_t)ziz_data_get_int(settings, "color");
	// Clamped as signed 64-bit values before narrowing. A width of -5 becomes 0, where a bare cast
	// would give a huge number, and 20000 becomes 16384.
	long long w = ziz_data_get_int(settings, "width"), h = ziz_data_get_int(settings, "height");
	c->width = (uint32_t)(w < 0 ? 0 : (w > 16384 ? 16384 : w));
	c->height = (uint32_t)(h < 0 ? 0 : (h > 16384 ? 16384 : h));
}

void *color_create(ziz_data_t *settings, ziz_source_t *)
{
	auto *c = new color_source();
	// Goes through the same path as later changes, so the clamping also holds for the first
	// settings.
	color_update(c, settings);
	return c;
}

void color_destroy(void *data)
{
	delete static_cast<color_source *>(data);
}

void color_defaults(ziz_data_t *settings)
{
	// Opaque white; the settings hold it as a positive 64-bit number and color_update() narrows it
	// to 32 bits.
	ziz_data_set_default_int(settings, "color", 0xFFFFFFFF);
	ziz_data_set_default_int(settings, "width", 400);
	ziz_data_set_default_int(settings, "height", 400);
}

ziz_properties_t *color_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_color(props, "color", core_types_text("Color", "Color"));
	// The same range as the clamp in color_update(); change both together, or the dialog offers
	// sizes that are cut afterwards.
	ziz_properties_add_int(props, "width", core_types_text("Width", "Width"), 0, 16384, 1);
	ziz_properties_add_int(props, "height", core_types_text("Height", "Height"), 0, 16384, 1);
	return props;
}

uint32_t color_width(void *data)
{
	return static_cast<color_source *>(data)->width;
}

uint32_t color_height(void *data)
{
	return static_cast<color_source *>(data)->height;
}

void color_render(void *data, gs_effect_t *)
{
	auto *c = static_cast<color_source *>(data);
	// With red in the lowest byte, 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue.
	uint32_t abgr = c->color;
	struct vec4 color;
	vec4_from_rgba(&color, abgr);
	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
	// No texture is bound: the solid effect fills a sprite of the given size with the colour set
	// above.
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, c->width, c->height);
}

bool color_is_opaque(void *data)
{
	// The top byte is alpha, so 0xFF123456 counts as opaque and 0x80123456 does not. Calling a
	// see-through colour opaque could let what lies behind it be skipped.
	return (static_cast<color_source *>(data)->color >> 24) == 0xFF;
}

} // namespace

void core_types_register_color_source(void)
{
	struct ziz_source_info info = {};
	info.id = "color_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CUSTOM_DRAW;
	info.get_name = color_get_name;
	info.create = color_create;
	info.destroy = color_destroy;
	info.update = color_update;
	info.get_defaults = color_defaults;
	info.get_properties = color_properties;
	info.get_width = color_width;
	info.get_height = color_height;
	info.video_render = color_render;
	info.is_opaque = color_is_opaque;
	ziz_register_source(&info);
}
