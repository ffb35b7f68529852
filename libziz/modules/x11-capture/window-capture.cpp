/* "window_capture": one top-level window through its Composite named
 * pixmap, so a covered window still shows its own content. The "window"
 * setting is our own text, "<id>\n<class>\n<title>", so that a saved scene
 * finds its window again after the id changed (by class and title).
 * A closed window shows nothing: the source becomes 0 × 0.
 *
 * X work runs on the render thread: the geometry at each tick (so the size
 * is known before the scene lays the source out), the pixels at the first
 * draw after it. */
#include "x11-capture.hpp"
#include "xcb-grab.hpp"

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-properties.h>
#include <ziz-display.h>
#include <graphics/graphics.h>

#include <xcb/composite.h>

#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

struct WindowCapture {
	ziz_source_t *source = nullptr;
	XcbGrab x;

	/* Render thread (and create). */
	std::string setting;
	bool show_cursor = true;
	xcb_window_t win = 0;
	bool redirected = false;
	xcb_pixmap_t pixmap = 0;
	bool pixmap_stale = false;
	uint16_t pw = 0, ph = 0, border = 0;
	uint8_t depth = 24;
	bool want_grab = false;
	gs_texture_t *tex = nullptr; /* the last grab's, borrowed from x */

	std::atomic<uint32_t> width{0}, height{0};
};

struct WindowRef {
	xcb_window_t id = 0;
	std::string cls, title;
};

const char *window_name(void *)
{
	return x11cap_text("WindowCapture");
}

bool has_property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t prop)
{
	if (prop == XCB_ATOM_NONE)
		return false;
	xcb_get_property_reply_t *r =
		xcb_get_property_reply(c, xcb_get_property(c, false, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
	bool has = r && r->type != XCB_ATOM_NONE;
	free(r);
	return has;
}

std::vector<xcb_window_t> children(xcb_connection_t *c, xcb_window_t w)
{
	std::vector<xcb_window_t> out;
	xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
	if (r) {
		xcb_window_t *ch = xcb_query_tree_children(r);
		out.assign(ch, ch + xcb_query_tree_children_length(r));
	}
	free(r);
	return out;
}

/* Client windows: the window manager's list when there is one, else the
 * root's children (or, under a reparenting manager without that list, the
 * child of each frame that carries WM_STATE). */
std::vector<xcb_window_t> client_windows(xcb_connection_t *c, xcb_window_t root)
{
	std::vector<xcb_window_t> out;
	xcb_atom_t list = xcb_atom(c, "_NET_CLIENT_LIST", true);
	if (list != XCB_ATOM_NONE) {
		xcb_get_property_reply_t *r = xcb_get_property_reply(
			c, xcb_get_property(c, false, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
		if (r && r->format == 32) {
			auto *ids = (xcb_window_t *)xcb_get_property_value(r);
			out.assign(ids, ids + xcb_get_property_value_length(r) / 4);
		}
		free(r);
		if (!out.empty())
			return out;
	}
	xcb_atom_t wm_state = xcb_atom(c, "WM_STATE", true);
	for (xcb_window_t w : children(c, root)) {
		xcb_get_window_attributes_reply_t *a =
			xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
		bool usable = a && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
		free(a);
		if (!usable)
			continue;
		if (has_property(c, w, wm_state) || has_property(c, w, XCB_ATOM_WM_CLASS) ||
		    has_property(c, w, XCB_ATOM_WM_NAME)) {
			out.push_back(w);
			continue;
		}
		for (xcb_window_t ch : children(c, w))
			if (has_property(c, ch, wm_state)) {
				out.push_back(ch);
				break;
			}
	}
	return out;
}

std::string make_setting(xcb_connection_t *c, xcb_window_t w)
{
	std::string cls, title;
	xcb_window_class_title(c, w, &cls, &title);
	return std::to_string(w) + "\n" + cls + "\n" + title;
}

WindowRef parse_setting(const char *text)
{
	WindowRef ref;
	std::string s = text ? text : "";
	size_t a = s.find('\n');
	ref.id = (xcb_window_t)strtoul(s.substr(0, a).c_str(), nullptr, 10);
	if (a == std::string::npos)
		return ref;
	size_t b = s.find('\n', a + 1);
	ref.cls = s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
	if (b != std::string::npos)
		ref.title = s.substr(b + 1);
	return ref;
}

bool window_exists(xcb_connection_t *c, xcb_window_t w)
{
	if (!w)
		return false;
	xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
	bool ok = g != nullptr;
	free(g);
	return ok;
}

/* The stored id when it still names a window of the stored class; else the
 * first client window of the same class and title; else of the same class. */
xcb_window_t find_window(xcb_connection_t *c, xcb_window_t root, const WindowRef &ref)
{
	if (window_exists(c, ref.id)) {
		std::string cls;
		xcb_window_class_title(c, ref.id, &cls, nullptr);
		if (ref.cls.empty() || cls == ref.cls)
			return ref.id;
	}
	if (ref.cls.empty())
		return 0;
	xcb_window_t same_class = 0;
	for (xcb_window_t w : client_windows(c, root)) {
		std::string cls, title;
		xcb_window_class_title(c, w, &cls, &title);
		if (cls != ref.cls)
			continue;
		if (title == ref.title)
			return w;
		if (!same_class)
			same_class = w;
	}
	return same_class;
}

void release_window(WindowCapture *s)
{
	xcb_connection_t *c = s->x.conn();
	if (c && s->x.ok()) {
		if (s->pixmap)
			xcb_free_pixmap(c, s->pixmap);
		if (s->redirected)
			xcb_composite_unredirect_window(c, s->win, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
		xcb_flush(c);
	}
	s->pixmap = 0;
	s->pixmap_stale = false;
	s->redirected = false;
	s->win = 0;
	s->pw = s->ph = 0;
	s->width = 0;
	s->height = 0;
	s->want_grab = false;
	/* No frame draws it meanwhile (this may run on another thread). */
	ziz_enter_graphics();
	s->tex = nullptr;
	ziz_leave_graphics();
}

void select_window(WindowCapture *s, xcb_window_t w)
{
	release_window(s);
	if (!w || !s->x.ok())
		return;
	s->win = w;
	if (s->x.has_composite()) {
		xcb_generic_error_t *err = xcb_request_check(
			s->x.conn(), xcb_composite_redirect_window_checked(s->x.conn(), w, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
		s->redirected = err == nullptr;
		free(err);
	}
}

void window_update(void *data, ziz_data_t *settings)
{
	auto *s = (WindowCapture *)data;
	s->show_cursor = ziz_data_get_bool(settings, "show_cursor");
	const char *text = ziz_data_get_string(settings, "window");
	if (!text)
		text = "";
	if (s->setting == text)
		return;
	s->setting = text;
	if (!s->x.ok())
		return;
	xcb_window_t w = find_window(s->x.conn(), s->x.root(), parse_setting(text));
	if (!w && *text)
		blog(LOG_INFO, "window_capture: the chosen window is not open");
	select_window(s, w);
}

void *window_create(ziz_data_t *settings, ziz_source_t *source)
{
	auto *s = new (bzalloc(sizeof(WindowCapture))) WindowCapture();
	s->source = source;
	s->x.open("window_capture");
	s->setting = "\x01"; /* differs from any stored text: the first update looks */
	window_update(s, settings);
	return s;
}

void window_destroy(void *data)
{
	auto *s = (WindowCapture *)data;
	release_window(s);
	s->~WindowCapture();
	bfree(s);
}

uint32_t window_width(void *data)
{
	return ((WindowCapture *)data)->width;
}

uint32_t window_height(void *data)
{
	return ((WindowCapture *)data)->height;
}

void window_tick(void *data, float)
{
	auto *s = (WindowCapture *)data;
	s->x.drain_events();
	if (!s->win || !s->x.ok())
		return;
	xcb_connection_t *c = s->x.conn();
	xcb_get_geometry_cookie_t gc = xcb_get_geometry(c, s->win);
	xcb_get_window_attributes_cookie_t ac = xcb_get_window_attributes(c, s->win);
	xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, gc, nullptr);
	xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, ac, nullptr);
	if (!g || !a) {
		free(g);
		free(a);
		blog(LOG_INFO, "window_capture: the window was closed");
		/* The redirection went with the window; the named pixmap
		 * outlives it until freed. */
		s->redirected = false;
		release_window(s);
		return;
	}
	bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
	uint16_t w = g->width, h = g->height;
	s->border = g->border_width;
	s->depth = g->depth;
	free(g);
	free(a);

	/* An unmapped window has no pixmap: keep its last picture. Mapping it
	 * again, like a resize, gives it a new pixmap; the named one keeps the
	 * old picture. */
	if (!viewable) {
		s->pixmap_stale = true;
		return;
	}
	if (s->redirected && (!s->pixmap || s->pixmap_stale || w != s->pw || h != s->ph)) {
		s->pixmap_stale = false;
		if (s->pixmap)
			xcb_free_pixmap(c, s->pixmap);
		s->pixmap = xcb_generate_id(c);
		xcb_generic_error_t *err =
			xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, s->win, s->pixmap));
		if (err) {
			free(err);
			s->pixmap = 0;
			return;
		}
	}
	s->pw = w;
	s->ph = h;
	s->width = w;
	s->height = h;
	s->want_grab = true;
}

void window_render(void *data, gs_effect_t *)
{
	auto *s = (WindowCapture *)data;
	if (s->want_grab && s->win) {
		s->want_grab = false;
		uint8_t *px = nullptr;
		uint32_t ls = 0;
		xcb_drawable_t d = s->redirected ? s->pixmap : s->win;
		int16_t off = s->redirected ? (int16_t)s->border : 0;
		XcbGrab::Grab got = d ? s->x.grab(d, off, off, s->pw, s->ph, &px, &ls) : XcbGrab::Grab::failed;
		if (got == XcbGrab::Grab::ok) {
			if (s->show_cursor) {
				xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
					s->x.conn(), xcb_translate_coordinates(s->x.conn(), s->win, s->x.root(), 0, 0),
					nullptr);
				if (t)
					s->x.draw_cursor(px, ls, t->dst_x, t->dst_y, s->pw, s->ph);
				free(t);
			}
			/* A window with alpha is changed on the way; an opaque one is
			 * shown where it was grabbed. */
			s->tex = s->depth == 32 ? s->x.upload(px, ls, s->pw, s->ph, true) : s->x.show(px, ls, s->pw, s->ph);
		} else {
			/* The last picture stays while it lives. */
			s->tex = s->x.shown();
		}
	}
	if (!s->tex || !s->width || gs_texture_get_width(s->tex) != s->width ||
	    gs_texture_get_height(s->tex) != s->height)
		return;
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), s->tex);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(s->tex, 0, 0, 0);
}

ziz_properties_t *window_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p = ziz_properties_add_list(props, "window", x11cap_text("Window"), ZIZ_COMBO_TYPE_LIST,
						    ZIZ_COMBO_FORMAT_STRING);
	int n = 0;
	xcb_connection_t *c = ziz_xcb_connect(&n);
	if (!xcb_connection_has_error(c)) {
		xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
		for (int i = 0; it.rem && i < n; i++)
			xcb_screen_next(&it);
		for (xcb_window_t w : client_windows(c, it.data->root)) {
			std::string cls, title;
			xcb_window_class_title(c, w, &cls, &title);
			if (cls.empty() && title.empty())
				continue;
			std::string name = "[" + cls + "] " + title;
			ziz_property_list_add_string(p, name.c_str(), make_setting(c, w).c_str());
		}
	}
	xcb_disconnect(c);
	ziz_properties_add_bool(props, "show_cursor", x11cap_text("ShowCursor"));
	return props;
}

void window_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "window", "");
	ziz_data_set_default_bool(settings, "show_cursor", true);
}

} // namespace

void x11cap_register_window_source(void)
{
	struct ziz_source_info info = {};
	info.id = "window_capture";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	info.get_name = window_name;
	info.create = window_create;
	info.destroy = window_destroy;
	info.get_width = window_width;
	info.get_height = window_height;
	info.get_defaults = window_defaults;
	info.get_properties = window_properties;
	info.update = window_update;
	info.video_tick = window_tick;
	info.video_render = window_render;
	ziz_register_source(&info);
}
