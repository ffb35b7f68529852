/* "multiple_image_source": the drawing layers. With "layer" true it is the
 * whiteboard: canvas-sized, transparent, drawn above every other item of
 * its scene. Otherwise it is the slide layer: one picture per entry of
 * "files", shown one at a time fitted inside the canvas (horizontally
 * centred, at the top), with strokes kept per page. Both take the drawing
 * channel's commands from their own settings (channel.hpp) and report the
 * canvas base size, so the preview's pointer mapping is exact.
 *
 * Threads: commands are recorded on the writers' threads and applied on
 * the render thread at the tick (or on a writer's thread while the layer
 * is not ticked, under the model lock). Pages decode on the loader's
 * thread; textures change only on the render thread. */
#include "annotate.hpp"
#include "channel.hpp"
#include "page-loader.hpp"
#include "shapes.hpp"
#include "stroke-raster.hpp"

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-video.h>
#include <ziz-display.h>
#include <util/base.h>
#include <util/bmem.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace annotate {

namespace {

/* Commands a layer holds before writers are asked to wait. */
constexpr size_t QUEUE_ROOM = 64;

void canvas_size(uint32_t *cx, uint32_t *cy)
{
	ziz_video_info ovi{};
	if (ziz_get_video_info(&ovi) && ovi.base_width && ovi.base_height) {
		*cx = ovi.base_width;
		*cy = ovi.base_height;
	} else {
		*cx = 1920;
		*cy = 1080;
	}
}

std::vector<std::string> read_files(ziz_data_t *settings)
{
	std::vector<std::string> files;
	ziz_data_array_t *arr = ziz_data_get_array(settings, "files");
	size_t n = ziz_data_array_count(arr);
	for (size_t i = 0; i < n; i++) {
		ziz_data_t *item = ziz_data_array_item(arr, i);
		files.emplace_back(ziz_data_get_string(item, "value"));
		ziz_data_release(item);
	}
	ziz_data_array_release(arr);
	return files;
}

struct layer {
	ziz_source_t *source = nullptr;
	ziz_data_t *settings = nullptr;
	bool whiteboard = false;

	/* Guards model and files; the render tick and, while the layer is not
	 * ticked, a writer's thread apply commands under it. */
	std::mutex model_mutex;
	std::unique_ptr<drawing> model;
	std::vector<std::string> files;
	stroke_scale scale; /* canvas height of the last tick */

	std::unique_ptr<page_loader> loader; /* slides only */
	std::unique_ptr<channel> intake;

	/* Render thread. */
	stroke_raster raster;
	gs_texture_t *page_texture = nullptr;
	std::vector<bool> failure_logged;
};

/* Model lock held. */
void request_page(layer *l, size_t page)
{
	if (l->loader && page < l->files.size())
		l->loader->request(page, l->files[page]);
}

/* Model lock held. */
void apply_commands(layer *l, const std::vector<command> &cmds)
{
	for (const command &cmd : cmds) {
		drawing::effects fx = l->model->apply(cmd, l->scale);
		if (l->whiteboard)
			continue; /* page turns and reloads are the slides' */
		if (fx.turn) {
			size_t page = l->model->page();
			size_t next = fx.turn < 0 ? (page ? page - 1 : 0)
						  : std::min(page + 1, l->model->page_count() - 1);
			if (next != page) {
				l->model->set_page(next);
				request_page(l, next);
			}
		}
		if (fx.reload)
			request_page(l, l->model->page());
	}
}

const char *layer_get_name(void *)
{
	return module_text("MultipleImageInput", "PPT");
}

void *layer_create(ziz_data_t *settings, ziz_source_t *source)
{
	layer *l = new (bmalloc(sizeof(layer))) layer();
	l->source = source;
	l->settings = settings;
	ziz_data_addref(settings);
	l->whiteboard = ziz_data_get_bool(settings, "layer");
	if (l->whiteboard)
		ziz_source_set_draw_on_top(source, true);

	uint32_t cx, cy;
	canvas_size(&cx, &cy);
	l->scale.canvas_height = cy;
	if (!l->whiteboard) {
		l->files = read_files(settings);
		l->failure_logged.assign(std::max<size_t>(l->files.size(), 1), false);
		l->loader = std::make_unique<page_loader>();
	}
	l->model = std::make_unique<drawing>(l->whiteboard ? 1 : l->files.size());
	request_page(l, 0);

	/* Last: from here on notices arrive, and may use everything above. */
	l->intake = std::make_unique<channel>(settings, QUEUE_ROOM, [l](std::vector<command> &&cmds) {
		std::lock_guard<std::mutex> lock(l->model_mutex);
		apply_commands(l, cmds);
	});
	return l;
}

void layer_destroy(void *data)
{
	layer *l = static_cast<layer *>(data);
	l->intake.reset(); /* no notice runs after this */
	l->loader.reset();
	/* A source being destroyed is drawn by no frame. */
	gs_texture_destroy(l->page_texture);
	ziz_data_release(l->settings);
	l->~layer();
	bfree(l);
}

void layer_update(void *data, ziz_data_t *settings)
{
	layer *l = static_cast<layer *>(data);
	if (l->whiteboard)
		return;
	std::vector<std::string> files = read_files(settings);
	std::lock_guard<std::mutex> lock(l->model_mutex);
	if (files == l->files)
		return;
	/* A new hand-out: its pages start without drawing, at the first. */
	l->files = std::move(files);
	l->failure_logged.assign(std::max<size_t>(l->files.size(), 1), false);
	l->model = std::make_unique<drawing>(l->files.size());
	request_page(l, 0);
}

uint32_t layer_get_width(void *)
{
	uint32_t cx, cy;
	canvas_size(&cx, &cy);
	return cx;
}

uint32_t layer_get_height(void *)
{
	uint32_t cx, cy;
	canvas_size(&cx, &cy);
	return cy;
}

void layer_show(void *data)
{
	static_cast<layer *>(data)->intake->set_ticked(true);
}

void layer_hide(void *data)
{
	static_cast<layer *>(data)->intake->set_ticked(false);
}

void collect_pages(layer *l, size_t current)
{
	for (page_loader::result &r : l->loader->collect()) {
		if (r.page != current) {
			gs_texture_destroy(r.texture);
			continue;
		}
		/* A missing file is a page on its way; it shows on the reload
		 * its download asks for. */
		if (!r.texture && !r.missing) {
			if (r.page < l->failure_logged.size() && !l->failure_logged[r.page]) {
				l->failure_logged[r.page] = true;
				blog(LOG_WARNING, "Slide page %zu cannot be read from '%s'", r.page + 1, r.path.c_str());
			}
		} else if (r.texture && r.page < l->failure_logged.size()) {
			l->failure_logged[r.page] = false;
		}
		gs_texture_destroy(l->page_texture);
		l->page_texture = r.texture;
	}
}

void layer_tick(void *data, float)
{
	layer *l = static_cast<layer *>(data);
	/* Before the model lock: taking may write "last_paint_done". */
	l->intake->set_ticked(true);
	std::vector<command> cmds = l->intake->take();

	uint32_t cx, cy;
	canvas_size(&cx, &cy);
	size_t page;
	{
		std::lock_guard<std::mutex> lock(l->model_mutex);
		l->scale.canvas_height = cy;
		if (l->raster.width() != cx || l->raster.height() != cy) {
			l->raster.resize(cx, cy);
			l->model->mark_all_dirty();
		}
		apply_commands(l, cmds);
		if (l->model->dirty())
			l->raster.redraw(l->model->take_dirty(), l->model->shapes(), l->model->laser(), l->scale);
		page = l->model->page();
	}
	if (l->loader)
		collect_pages(l, page);
}

void layer_render(void *data, gs_effect_t *)
{
	layer *l = static_cast<layer *>(data);
	if (l->page_texture) {
		float cw = (float)l->raster.width(), ch = (float)l->raster.height();
		float pw = (float)gs_texture_get_width(l->page_texture);
		float ph = (float)gs_texture_get_height(l->page_texture);
		float s = std::min(cw / pw, ch / ph);
		gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
		gs_matrix_push();
		gs_matrix_translate3f((cw - pw * s) * 0.5f, 0.0f, 0.0f);
		gs_matrix_scale3f(s, s, 1.0f);
		while (gs_effect_loop(effect, "Draw"))
			gs_draw_sprite(l->page_texture, 0, 0, 0);
		gs_matrix_pop();
	}
	l->raster.render();
}

} // namespace

void register_multiple_image_source()
{
	struct ziz_source_info info = {};
	info.id = "multiple_image_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = layer_get_name;
	info.create = layer_create;
	info.destroy = layer_destroy;
	info.update = layer_update;
	info.get_width = layer_get_width;
	info.get_height = layer_get_height;
	info.show = layer_show;
	info.hide = layer_hide;
	info.video_tick = layer_tick;
	info.video_render = layer_render;
	ziz_register_source(&info);
}

} // namespace annotate
