/* "display_capture" (a whole screen) and "monitor_capture" (a screen, or a
 * region of it cut by the crop keys).
 *
 * The picture is grabbed on the render thread at the first draw after each
 * tick, so a source that nobody draws costs nothing and one that is drawn
 * twice a frame (program and preview) is grabbed once. Settings reach
 * update() on the render thread too, so the crop of a region that moves
 * every few milliseconds is applied at the next frame without reopening
 * anything. */
#include "x11-capture.hpp"
#include "xcb-grab.hpp"
#include "xcb-screens.hpp"

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-properties.h>
#include <ziz-display.h>
#include <graphics/graphics.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

namespace {

struct ScreenCapture {
	ziz_source_t *source = nullptr;
	bool region = false; /* monitor_capture */
	XcbGrab x;

	/* Render thread (and create, before the source is drawn). */
	std::vector<XcbScreen> screens;
	uint64_t screens_time = 0;
	int screen_index = 0;
	bool show_cursor = true;
	bool crop_apply = false;
	long long crop[4] = {0, 0, 0, 0}; /* left, top, right, bottom */
	int16_t rx = 0, ry = 0;
	bool want_grab = true;
	bool missing_logged = false;
	gs_texture_t *tex = nullptr; /* the last grab's, borrowed from x */

	/* Read by any thread (scene layout, the frontend). */
	std::atomic<uint32_t> width{0}, height{0};
};

/* The screen list changes only when monitors are plugged; asking the server
 * at every crop move would cost a round trip per move. */
constexpr uint64_t kScreensMaxAgeNs = 2000000000ull;

const char *display_name(void *)
{
	return x11cap_text("DisplayCapture");
}

const char *monitor_name(void *)
{
	return x11cap_text("MonitorCapture");
}

const char *index_key(const ScreenCapture *s)
{
	return s->region ? "monitor" : "display";
}

void compute_rect(ScreenCapture *s)
{
	uint32_t w = 0, h = 0;
	s->rx = s->ry = 0;
	if (s->screen_index >= 0 && (size_t)s->screen_index < s->screens.size()) {
		const XcbScreen &sc = s->screens[(size_t)s->screen_index];
		long long x = sc.x, y = sc.y, cw = sc.w, ch = sc.h;
		if (s->region && s->crop_apply) {
			/* Pixels cut from each edge of the screen. */
			long long l = std::clamp(s->crop[0], 0ll, cw), t = std::clamp(s->crop[1], 0ll, ch);
			long long r = std::clamp(s->crop[2], 0ll, cw), b = std::clamp(s->crop[3], 0ll, ch);
			if (l + r >= cw || t + b >= ch) {
				cw = ch = 0;
			} else {
				x += l;
				y += t;
				cw -= l + r;
				ch -= t + b;
			}
		}
		s->rx = (int16_t)x;
		s->ry = (int16_t)y;
		w = (uint32_t)cw;
		h = (uint32_t)ch;
		s->missing_logged = false;
	} else if (!s->missing_logged) {
		blog(LOG_WARNING, "%s: screen %d does not exist (%zu screens)",
		     s->region ? "monitor_capture" : "display_capture", s->screen_index, s->screens.size());
		s->missing_logged = true;
	}
	s->width = w;
	s->height = h;
}

void capture_update(void *data, ziz_data_t *live)
{
	auto *s = (ScreenCapture *)data;
	/* The region frame rewrites the crop many times a second from the GUI
	 * thread: read one consistent copy, never edges of two crops. */
	ziz_data_t *settings = ziz_data_copy(live);
	int idx = (int)ziz_data_get_int(settings, index_key(s));
	uint64_t now = os_gettime_ns();
	if (s->screens.empty() || idx != s->screen_index || now - s->screens_time > kScreensMaxAgeNs) {
		s->screens = xcb_list_screens(s->x.conn(), s->x.screen());
		s->screens_time = now;
	}
	s->screen_index = idx;
	s->show_cursor = ziz_data_get_bool(settings, "show_cursor");
	if (s->region) {
		s->crop_apply = ziz_data_get_bool(settings, "crop_apply");
		s->crop[0] = ziz_data_get_int(settings, "left");
		s->crop[1] = ziz_data_get_int(settings, "top");
		s->crop[2] = ziz_data_get_int(settings, "right");
		s->crop[3] = ziz_data_get_int(settings, "bottom");
	}
	ziz_data_release(settings);
	compute_rect(s);
	s->want_grab = true;
}

void *create_common(ziz_data_t *settings, ziz_source_t *source, bool region)
{
	auto *s = new (bzalloc(sizeof(ScreenCapture))) ScreenCapture();
	s->source = source;
	s->region = region;
	/* Without a server the source still exists (saved scenes load) and
	 * shows nothing. */
	s->x.open(region ? "monitor_capture" : "display_capture");
	capture_update(s, settings);
	return s;
}

void *display_create(ziz_data_t *settings, ziz_source_t *source)
{
	return create_common(settings, source, false);
}

void *monitor_create(ziz_data_t *settings, ziz_source_t *source)
{
	return create_common(settings, source, true);
}

void capture_destroy(void *data)
{
	auto *s = (ScreenCapture *)data;
	s->~ScreenCapture();
	bfree(s);
}

uint32_t capture_width(void *data)
{
	return ((ScreenCapture *)data)->width;
}

uint32_t capture_height(void *data)
{
	return ((ScreenCapture *)data)->height;
}

void capture_tick(void *data, float)
{
	auto *s = (ScreenCapture *)data;
	s->x.drain_events();
	s->want_grab = true;
}

void grab_now(ScreenCapture *s)
{
	uint32_t w = s->width, h = s->height;
	if (!w || !h || !s->x.ok())
		return;
	uint8_t *px = nullptr;
	uint32_t linesize = 0;
	switch (s->x.grab(s->x.root(), s->rx, s->ry, (uint16_t)w, (uint16_t)h, &px, &linesize)) {
	case XcbGrab::Grab::busy:
		s->tex = s->x.shown(); /* the last picture stays */
		return;
	case XcbGrab::Grab::failed:
		s->tex = nullptr;
		return;
	case XcbGrab::Grab::ok:
		break;
	}
	if (s->show_cursor)
		s->x.draw_cursor(px, linesize, s->rx, s->ry, w, h);
	s->tex = s->x.show(px, linesize, w, h);
}

/* The texture this frame shows, grabbed at its first use; NULL when none
 * fits. The texture keeps the last good grab; a region whose size just
 * changed and whose grab failed shows nothing rather than a stretch. */
gs_texture_t *frame_texture(ScreenCapture *s)
{
	if (s->want_grab) {
		s->want_grab = false;
		grab_now(s);
	}
	uint32_t w = s->width, h = s->height;
	if (!s->tex || !w || !h || gs_texture_get_width(s->tex) != w || gs_texture_get_height(s->tex) != h)
		return nullptr;
	return s->tex;
}

/* The screen has no alpha: a full-canvas capture hides what is under it. */
bool capture_is_opaque(void *data)
{
	return gs_texture_is_opaque(frame_texture((ScreenCapture *)data));
}

void capture_render(void *data, gs_effect_t *)
{
	auto *s = (ScreenCapture *)data;
	if (!frame_texture(s))
		return;
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), s->tex);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(s->tex, 0, 0, 0);
}

/* A short-lived connection: property lists are asked for on the GUI
 * thread, also by type id without a source. */
std::vector<XcbScreen> current_screens()
{
	std::vector<XcbScreen> out;
	int n = 0;
	xcb_connection_t *c = ziz_xcb_connect(&n);
	if (!xcb_connection_has_error(c)) {
		xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
		for (int i = 0; it.rem && i < n; i++)
			xcb_screen_next(&it);
		out = xcb_list_screens(c, it.data);
	}
	xcb_disconnect(c);
	return out;
}

void add_screen_list(ziz_properties_t *props, const char *key, const char *text_key)
{
	ziz_property_t *p = ziz_properties_add_list(props, key, x11cap_text(text_key), ZIZ_COMBO_TYPE_LIST,
						    ZIZ_COMBO_FORMAT_INT);
	std::vector<XcbScreen> screens = current_screens();
	for (size_t i = 0; i < screens.size(); i++) {
		const XcbScreen &s = screens[i];
		std::string name = std::string(x11cap_text("Display")) + " " + std::to_string(i) + ": " +
				   std::to_string(s.w) + "x" + std::to_string(s.h) + " @ " + std::to_string(s.x) +
				   "," + std::to_string(s.y);
		ziz_property_list_add_int(p, name.c_str(), (long long)i);
	}
}

ziz_properties_t *display_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	add_screen_list(props, "display", "Display");
	ziz_properties_add_bool(props, "show_cursor", x11cap_text("ShowCursor"));
	return props;
}

ziz_properties_t *monitor_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	add_screen_list(props, "monitor", "Monitor");
	ziz_properties_add_bool(props, "show_cursor", x11cap_text("ShowCursor"));
	ziz_properties_add_bool(props, "crop_apply", x11cap_text("CropApply"));
	static const char *const crop_keys[][2] = {
		{"left", "Left"}, {"top", "Top"}, {"right", "Right"}, {"bottom", "Bottom"}};
	for (const auto &k : crop_keys)
		ziz_properties_add_int(props, k[0], x11cap_text(k[1]), 0, 16384, 1);
	ziz_properties_add_bool(props, "compatibility", x11cap_text("Compatibility"));
	return props;
}

void display_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_int(settings, "display", 0);
	ziz_data_set_default_bool(settings, "show_cursor", true);
}

void monitor_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_int(settings, "monitor", xcb_primary_screen(current_screens()));
	ziz_data_set_default_bool(settings, "show_cursor", true);
	ziz_data_set_default_bool(settings, "crop_apply", false);
	ziz_data_set_default_bool(settings, "compatibility", false);
	for (const char *k : {"left", "top", "right", "bottom"})
		ziz_data_set_default_int(settings, k, 0);
}

} // namespace

void x11cap_register_screen_sources(void)
{
	struct ziz_source_info info = {};
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	info.destroy = capture_destroy;
	info.get_width = capture_width;
	info.get_height = capture_height;
	info.update = capture_update;
	info.video_tick = capture_tick;
	info.video_render = capture_render;
	info.is_opaque = capture_is_opaque;

	info.id = "display_capture";
	info.get_name = display_name;
	info.create = display_create;
	info.get_defaults = display_defaults;
	info.get_properties = display_properties;
	ziz_register_source(&info);

	info.id = "monitor_capture";
	info.get_name = monitor_name;
	info.create = monitor_create;
	info.get_defaults = monitor_defaults;
	info.get_properties = monitor_properties;
	ziz_register_source(&info);
}
