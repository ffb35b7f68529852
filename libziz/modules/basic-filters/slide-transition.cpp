/* "slide_transition": the coming picture pushes the leaving one out, in a
 * direction of the user's choice. Configurable, so it is offered by the
 * transition add menu.
 *
 * Threads: update on the caller's thread, render on the render thread; the
 * direction is an atomic. */
#include "basic-filters.hpp"

#include <ziz-source.h>
#include <ziz-video.h>
#include <ziz-properties.h>
#include <graphics/graphics.h>
#include <util/bmem.h>

#include <atomic>
#include <cstring>
#include <new>

namespace basic_filters {

namespace {

enum direction { LEFT, RIGHT, UP, DOWN };

struct slide {
	ziz_source_t *source = nullptr;
	std::atomic<int> dir{LEFT};
};

// Anything other than the three strings tested here, an empty or unknown one included, means left,
// which is also the default.
int read_direction(ziz_data_t *settings)
{
	const char *d = ziz_data_get_string(settings, "direction");
	if (strcmp(d, "right") == 0)
		return RIGHT;
	if (strcmp(d, "up") == 0)
		return UP;
	if (strcmp(d, "down") == 0)
		return DOWN;
	return LEFT;
}

void *slide_create(ziz_data_t *settings, ziz_source_t *source)
{
	// Same pairing as in slide_destroy(): placement new in bmalloc memory needs an explicit
	// destructor call followed by bfree().
	slide *s = new (bmalloc(sizeof(slide))) slide();
	s->source = source;
	s->dir = read_direction(settings);
	return s;
}

void slide_destroy(void *data)
{
	slide *s = static_cast<slide *>(data);
	s->~slide();
	bfree(s);
}

void slide_update(void *data, ziz_data_t *settings)
{
	// A single atomic store, so a frame being drawn sees either the old direction or the new one.
	static_cast<slide *>(data)->dir = read_direction(settings);
}

void slide_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "direction", "left");
}

void draw_at(gs_texture_t *tex, float x, float y, uint32_t cx, uint32_t cy)
{
	// Either picture may be missing during a transition; its place is then left undrawn while the
	// other still moves.
	if (!tex)
		return;
	gs_matrix_push();
	gs_matrix_translate3f(x, y, 0.0f);
	gs_draw_sprite(tex, 0, cx, cy);
	gs_matrix_pop();
}

/* The leaving picture moves out by t of the canvas, the coming one follows
 * right behind it. */
void slide_callback(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
	// Loaded once so both pictures move along the same axis, even if the setting changes during
	// the call.
	int dir = static_cast<slide *>(data)->dir;
	float dx = 0, dy = 0;
	// (dx, dy) is the full way the leaving picture travels, one canvas width or height; y grows
	// downwards, so up is negative.
	switch (dir) {
	case LEFT:
		dx = -(float)cx;
		break;
	case RIGHT:
		dx = (float)cx;
		break;
	case UP:
		dy = -(float)cy;
		break;
	case DOWN:
		dy = (float)cy;
		break;
	}
	// The two stay exactly one canvas apart. LEFT with cx 1920 and t 0.25 puts the leaving picture
	// at -480 and the coming one at 1440; at t 1 they are at -1920 and 0.
	draw_at(a, dx * t, dy * t, cx, cy);
	draw_at(b, dx * (t - 1.0f), dy * (t - 1.0f), cx, cy);
}

void slide_render(void *data, gs_effect_t *)
{
	slide *s = static_cast<slide *>(data);
	// Hands over only the callback: the transition code supplies both textures, the progress and
	// the size, and slide_callback() does the placing.
	ziz_transition_video_render(s->source, slide_callback);
}

// The transition is as large as the canvas, whatever the size of the pictures in it. Without video
// information it reports 0, as slide_height() does.
uint32_t slide_width(void *)
{
	struct ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_width : 0;
}

uint32_t slide_height(void *)
{
	struct ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_height : 0;
}

ziz_properties_t *slide_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p = ziz_properties_add_list(props, "direction", module_text("Direction", "Direction"),
						    ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	// The last argument is the stored value and must match the strings in read_direction(); a new
	// entry without a branch there would slide left. Only the label is translated.
	ziz_property_list_add_string(p, module_text("Direction.Left", "Left"), "left");
	ziz_property_list_add_string(p, module_text("Direction.Right", "Right"), "right");
	ziz_property_list_add_string(p, module_text("Direction.Up", "Up"), "up");
	ziz_property_list_add_string(p, module_text("Direction.Down", "Down"), "down");
	return props;
}

} // namespace

void register_slide_transition()
{
	struct ziz_source_info info = {};
	info.id = "slide_transition";
	info.type = ZIZ_SOURCE_TYPE_TRANSITION;
	// Changes to these flags need care: the transition draws its textures itself, in
	// slide_callback(), through draw_at().
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CUSTOM_DRAW | ZIZ_SOURCE_COMPOSITE;
	info.get_name = [](void *) -> const char * { return module_text("SlideTransition", "Slide"); };
	info.create = slide_create;
	info.destroy = slide_destroy;
	info.update = slide_update;
	info.get_defaults = slide_defaults;
	info.get_properties = slide_properties;
	info.get_width = slide_width;
	info.get_height = slide_height;
	info.video_render = slide_render;
	ziz_register_source(&info);
}

} // namespace basic_filters
