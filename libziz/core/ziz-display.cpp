/* Displays presenting into X11 windows, and the main texture they draw. */
#include "ziz-display-internal.h"

#include "../util/base.h"
#include "../util/bmem.h"
#include "ziz-internal.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

/* ---- X connections ---------------------------------------------------- */

struct xcb_connection_t *ziz_xcb_connect(int *screen)
{
	static std::mutex connect_mutex;
	std::lock_guard<std::mutex> lock(connect_mutex);
	return xcb_connect(nullptr, screen);
}

/* ---- Main texture ------------------------------------------------------- */

void ziz_render_main_texture(void)
{
	gs::draw_texture_default(gs_get_main_texture());
}

/* ---- Displays ----------------------------------------------------------- */

namespace {

struct draw_callback {
	ziz_display_draw_callback_t draw;
	void *param;
};

} // namespace

struct ziz_display {
	/* Held while the display renders, so removing a callback waits for
	 * a running call. Re-entrant: callbacks may add or remove their own. */
	std::recursive_mutex draw_mutex;
	std::vector<draw_callback> callbacks;
	size_t next_callback = 0; /* position of the running frame's walk */

	std::atomic<uint32_t> cx{0}, cy{0};
	std::atomic<uint32_t> background{0};
	std::atomic<bool> enabled{true};
	bool destroy_pending = false; /* destroyed from its own callback */

	/* Presentation: render thread, creation and destruction only. */
	xcb_connection_t *conn = nullptr;
	bool own_conn = false;
	xcb_window_t window = 0;
	xcb_gcontext_t gc = 0;
	uint8_t depth = 0;
	bool use_shm = false;
	xcb_shm_seg_t seg = 0;
	uint32_t *shm_pixels = nullptr;
	gs_render_target_t *target = nullptr;
	bool present_failed = false; /* logged once; retried with a new size */
};

/* Guards the list; render_all holds it for the whole walk, so unlinking a
 * display waits for a running walk. Order: graphics → list → draw_mutex. */
static std::recursive_mutex displays_mutex;
static std::vector<ziz_display *> displays;
static size_t next_display = 0;
static thread_local ziz_display *rendering_display = nullptr;

static void release_target(ziz_display *d)
{
	gs_render_target_destroy(d->target);
	d->target = nullptr;
	if (d->shm_pixels) {
		xcb_shm_detach(d->conn, d->seg);
		xcb_flush(d->conn);
		shmdt(d->shm_pixels);
		d->shm_pixels = nullptr;
	}
}

/* Shared memory the server reads the frame from; false leaves the display
 * on plain image requests. */
static bool attach_shm(ziz_display *d, uint32_t cx, uint32_t cy)
{
	size_t size = (size_t)cx * cy * 4;
	int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
	if (id < 0)
		return false;
	void *mem = shmat(id, nullptr, 0);
	if (mem == (void *)-1) {
		shmctl(id, IPC_RMID, nullptr);
		return false;
	}
	d->seg = xcb_generate_id(d->conn);
	xcb_generic_error_t *err = xcb_request_check(d->conn, xcb_shm_attach_checked(d->conn, d->seg, (uint32_t)id, 1));
	/* Marked for removal now: it goes away once both sides detach. */
	shmctl(id, IPC_RMID, nullptr);
	if (err) {
		free(err);
		shmdt(mem);
		return false;
	}
	d->shm_pixels = (uint32_t *)mem;
	return true;
}

static bool ensure_target(ziz_display *d, uint32_t cx, uint32_t cy)
{
	if (d->target && gs_render_target_get_width(d->target) == cx && gs_render_target_get_height(d->target) == cy)
		return true;
	release_target(d);
	d->present_failed = false;
	if (d->use_shm) {
		if (attach_shm(d, cx, cy)) {
			d->target = gs::render_target_wrap(cx, cy, d->shm_pixels);
		} else {
			blog(LOG_INFO, "Display: shared memory unavailable, presenting with image requests");
			d->use_shm = false;
		}
	}
	if (!d->target)
		d->target = gs_render_target_create(cx, cy);
	return d->target != nullptr;
}

static void present(ziz_display *d)
{
	if (d->present_failed)
		return;
	uint32_t cx = gs_render_target_get_width(d->target), cy = gs_render_target_get_height(d->target);
	xcb_void_cookie_t last;
	if (d->shm_pixels) {
		last = xcb_shm_put_image_checked(d->conn, d->window, d->gc, (uint16_t)cx, (uint16_t)cy, 0, 0,
						 (uint16_t)cx, (uint16_t)cy, 0, 0, d->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
						 d->seg, 0);
	} else {
		uint32_t linesize = 0;
		const uint8_t *data = gs_render_target_get_data(d->target, &linesize);
		/* Bands that fit the server's request limit (in 4-byte units). */
		uint64_t max_bytes = (uint64_t)xcb_get_maximum_request_length(d->conn) * 4;
		uint32_t rows = (uint32_t)std::max<uint64_t>(1, (max_bytes - 64) / linesize);
		last = {0};
		for (uint32_t y = 0; y < cy; y += rows) {
			uint32_t n = std::min(rows, cy - y);
			last = xcb_put_image_checked(d->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, d->window, d->gc, (uint16_t)cx,
						     (uint16_t)n, 0, (int16_t)y, 0, d->depth, n * linesize,
						     data + (size_t)y * linesize);
		}
	}
	/* The check is also the round trip that tells the server has read the
	 * pixels, so the next frame may draw over them. */
	xcb_generic_error_t *err = xcb_request_check(d->conn, last);
	if (err) {
		blog(LOG_WARNING, "Display: presenting into window 0x%x failed (X error %d)", d->window,
		     (int)err->error_code);
		free(err);
		d->present_failed = true;
	}
}

static void reset_drawing_state(uint32_t cx, uint32_t cy)
{
	gs_set_viewport(0, 0, (int)cx, (int)cy);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_set_blend_op(GS_BLEND_OVER);
	gs_set_opacity(1.0f);
	gs_set_sample_filter(GS_FILTER_LINEAR);
	gs_load_vertexbuffer(nullptr);
}

static void render_display(ziz_display *d)
{
	std::lock_guard<std::recursive_mutex> lock(d->draw_mutex);
	uint32_t cx = d->cx, cy = d->cy;
	if (!d->enabled || !cx || !cy || !ensure_target(d, cx, cy))
		return;

	gs_push_render_target(d->target);
	const gs::stack_depths depths = gs::get_stack_depths();
	reset_drawing_state(cx, cy);
	struct vec4 bg;
	vec4_from_rgba(&bg, d->background);
	bg.w = 1.0f; /* the window shows no alpha */
	gs_clear(GS_CLEAR_COLOR, &bg, 0.0f, 0);

	rendering_display = d;
	for (d->next_callback = 0; d->next_callback < d->callbacks.size();) {
		draw_callback cb = d->callbacks[d->next_callback++];
		cb.draw(cb.param, cx, cy);
		/* A callback that left pushes open must not shift the next one. */
		gs::restore_stack_depths(depths);
		reset_drawing_state(cx, cy);
	}
	rendering_display = nullptr;
	gs_pop_render_target();

	if (!d->destroy_pending)
		present(d);
}

static void free_display(ziz_display *d)
{
	release_target(d);
	if (d->conn) {
		if (d->gc)
			xcb_free_gc(d->conn, d->gc);
		xcb_flush(d->conn);
		if (d->own_conn)
			xcb_disconnect(d->conn);
	}
	d->~ziz_display();
	bfree(d);
}

void ziz_displays_render_all(void)
{
	std::lock_guard<std::recursive_mutex> lock(displays_mutex);
	for (next_display = 0; next_display < displays.size();) {
		ziz_display *d = displays[next_display++];
		render_display(d);
		if (d->destroy_pending)
			free_display(d);
	}
}

/* The window's depth, when the server takes 32-bit pixels for it. */
static bool query_window(ziz_display *d)
{
	xcb_get_geometry_reply_t *geo = xcb_get_geometry_reply(d->conn, xcb_get_geometry(d->conn, d->window), nullptr);
	if (!geo) {
		blog(LOG_ERROR, "Display: window 0x%x does not exist", d->window);
		return false;
	}
	d->depth = geo->depth;
	free(geo);

	const xcb_setup_t *setup = xcb_get_setup(d->conn);
	if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
		blog(LOG_ERROR, "Display: the X server's byte order is not supported");
		return false;
	}
	bool bpp32 = false;
	xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
	for (; it.rem; xcb_format_next(&it)) {
		if (it.data->depth == d->depth && it.data->bits_per_pixel == 32)
			bpp32 = true;
	}
	if (!bpp32 || d->depth < 24) {
		blog(LOG_ERROR, "Display: window depth %d is not supported", (int)d->depth);
		return false;
	}
	return true;
}

ziz_display_t *ziz_display_create(const struct gs_init_data *graphics_data, uint32_t background_color)
{
	if (!graphics_data || !graphics_data->window.id) {
		blog(LOG_ERROR, "ziz_display_create: no window");
		return nullptr;
	}
	ziz_display *d = ziz_bnew<ziz_display>();
	d->cx = graphics_data->cx;
	d->cy = graphics_data->cy;
	d->background = background_color;
	d->window = graphics_data->window.id;
	if (graphics_data->window.display) {
		d->conn = (xcb_connection_t *)graphics_data->window.display;
	} else {
		d->conn = ziz_xcb_connect(nullptr);
		d->own_conn = true;
	}
	if (xcb_connection_has_error(d->conn)) {
		blog(LOG_ERROR, "ziz_display_create: cannot connect to the X server");
		free_display(d);
		return nullptr;
	}
	if (!query_window(d)) {
		free_display(d);
		return nullptr;
	}
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(d->conn, &xcb_shm_id);
	if (ext && ext->present) {
		xcb_shm_query_version_reply_t *v =
			xcb_shm_query_version_reply(d->conn, xcb_shm_query_version(d->conn), nullptr);
		d->use_shm = v != nullptr;
		free(v);
	}
	d->gc = xcb_generate_id(d->conn);
	xcb_create_gc(d->conn, d->gc, d->window, 0, nullptr);
	xcb_flush(d->conn);

	std::lock_guard<std::recursive_mutex> lock(displays_mutex);
	displays.push_back(d);
	return d;
}

void ziz_display_destroy(ziz_display_t *display)
{
	if (!display)
		return;
	/* With the graphics context held no frame is running (or this is the
	 * render thread itself, inside a frame). */
	ziz_enter_graphics();
	{
		std::lock_guard<std::recursive_mutex> lock(displays_mutex);
		auto it = std::find(displays.begin(), displays.end(), display);
		if (it != displays.end()) {
			size_t index = (size_t)(it - displays.begin());
			displays.erase(it);
			if (index < next_display)
				next_display--;
		}
		if (display == rendering_display) {
			/* The walk frees it once its callbacks are done. */
			display->destroy_pending = true;
			display->callbacks.clear();
			ziz_leave_graphics();
			return;
		}
	}
	free_display(display);
	ziz_leave_graphics();
}

void ziz_display_resize(ziz_display_t *display, uint32_t cx, uint32_t cy)
{
	if (!display)
		return;
	display->cx = cx;
	display->cy = cy;
}

void ziz_display_size(ziz_display_t *display, uint32_t *width, uint32_t *height)
{
	if (width)
		*width = display ? display->cx.load() : 0;
	if (height)
		*height = display ? display->cy.load() : 0;
}

void ziz_display_add_draw_callback(ziz_display_t *display, ziz_display_draw_callback_t draw, void *param)
{
	if (!display || !draw)
		return;
	std::lock_guard<std::recursive_mutex> lock(display->draw_mutex);
	for (const draw_callback &cb : display->callbacks) {
		if (cb.draw == draw && cb.param == param)
			return;
	}
	display->callbacks.push_back({draw, param});
}

void ziz_display_remove_draw_callback(ziz_display_t *display, ziz_display_draw_callback_t draw, void *param)
{
	if (!display || !draw)
		return;
	/* Waits for a running frame of this display. */
	std::lock_guard<std::recursive_mutex> lock(display->draw_mutex);
	auto &cbs = display->callbacks;
	for (size_t i = 0; i < cbs.size(); i++) {
		if (cbs[i].draw == draw && cbs[i].param == param) {
			cbs.erase(cbs.begin() + (ptrdiff_t)i);
			if (i < display->next_callback)
				display->next_callback--;
			return;
		}
	}
}

void ziz_display_set_enabled(ziz_display_t *display, bool enable)
{
	if (display)
		display->enabled = enable;
}

bool ziz_display_enabled(ziz_display_t *display)
{
	return display ? display->enabled.load() : false;
}

void ziz_display_set_background_color(ziz_display_t *display, uint32_t color)
{
	if (display)
		display->background = color;
}
