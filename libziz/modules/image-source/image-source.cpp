/* "image_source": one picture from a file (PNG, JPEG, BMP, GIF, TGA). The
 * file is decoded when the source is created, so its size is known at
 * once; a file that cannot be read gives an empty source of size 0. */
#include <ziz.h>
#include <ziz-source.h>
#include <ziz-properties.h>
#include <ziz-display.h>
#include <ziz-module-texts.hpp>

#include <atomic>
#include <new>
#include <string>

namespace {

ziz_module_texts texts;

struct image_source {
	ziz_source_t *source;
	std::string file;
	/* Drawn on the render thread; replaced under the graphics context. */
	gs_texture_t *texture = nullptr;
	/* Read from any thread (ziz_source_get_width). */
	std::atomic<uint32_t> cx{0}, cy{0};
};

/* Decodes outside the graphics context; only the swap needs it, and only
 * once the source can be drawn (`drawn`). */
void load_file(image_source *s, const char *file, bool drawn)
{
	gs_texture_t *tex = (file && *file) ? gs_texture_create_from_file(file) : nullptr;

	if (drawn)
		ziz_enter_graphics();
	gs_texture_t *old = s->texture;
	s->texture = tex;
	s->cx = gs_texture_get_width(tex);
	s->cy = gs_texture_get_height(tex);
	gs_texture_destroy(old);
	if (drawn)
		ziz_leave_graphics();
	s->file = file ? file : "";
}

const char *image_get_name(void *)
{
	return texts.get("ImageInput", "image");
}

void *image_create(ziz_data_t *settings, ziz_source_t *source)
{
	image_source *s = new (bmalloc(sizeof(image_source))) image_source();
	s->source = source;
	load_file(s, ziz_data_get_string(settings, "file"), false);
	return s;
}

void image_destroy(void *data)
{
	image_source *s = static_cast<image_source *>(data);
	/* No frame draws a source that is being destroyed: nothing holds it. */
	gs_texture_destroy(s->texture);
	s->~image_source();
	bfree(s);
}

void image_update(void *data, ziz_data_t *settings)
{
	image_source *s = static_cast<image_source *>(data);
	const char *file = ziz_data_get_string(settings, "file");
	if (s->file != (file ? file : ""))
		load_file(s, file, true);
}

/* Drawing commands aimed at a picture are never consumed, so a writer that
 * waits for the previous one to be taken must never find it pending. */
void image_get_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_bool(settings, "last_paint_done", true);
}

uint32_t image_get_width(void *data)
{
	return static_cast<image_source *>(data)->cx;
}

uint32_t image_get_height(void *data)
{
	return static_cast<image_source *>(data)->cy;
}

void image_video_render(void *data, gs_effect_t *)
{
	image_source *s = static_cast<image_source *>(data);
	if (!s->texture)
		return;
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(s->texture, 0, 0, 0);
}

bool image_is_opaque(void *data)
{
	return gs_texture_is_opaque(static_cast<image_source *>(data)->texture);
}

ziz_properties_t *image_get_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	std::string filter = texts.get("BrowsePath.Images", "All Image Files");
	filter += " (*.bmp *.tga *.png *.jpeg *.jpg *.gif)";
	ziz_properties_add_path(props, "file", texts.get("File", "Image File"), ZIZ_PATH_FILE, filter.c_str(), nullptr);
	return props;
}

bool image_module_load()
{
	texts.load();

	struct ziz_source_info info = {};
	info.id = "image_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = image_get_name;
	info.create = image_create;
	info.destroy = image_destroy;
	info.update = image_update;
	info.get_defaults = image_get_defaults;
	info.get_width = image_get_width;
	info.get_height = image_get_height;
	info.video_render = image_video_render;
	info.is_opaque = image_is_opaque;
	info.get_properties = image_get_properties;
	ziz_register_source(&info);
	return true;
}

void image_module_unload()
{
	texts.unload();
}

const ziz_module_info image_module = {
	"image-source", "Pictures from files", image_module_load, nullptr, image_module_unload,
};

} // namespace

extern "C" const struct ziz_module_info *ziz_builtin_module_image_source(void)
{
	return &image_module;
}
