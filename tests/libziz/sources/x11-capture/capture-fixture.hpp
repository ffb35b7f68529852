#pragma once
/* A private X server under a running 1920×1080 engine, a scene shown on
 * the program, and X helpers that paint what the capture must find.
 *
 * The root window's background is a picture whose pixels encode their own
 * position, so a grab of the wrong rectangle (even one pixel off) shows. */
#include "engine-fixture.hpp"

#include <ziz-fixtures/xvfb.hpp>

#include <media-io/video-io.h>

#include <xcb/xcb.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <functional>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <vector>

/* 0xRRGGBB of the background at (x, y): red and the low nibble of green
 * carry x, blue and the high nibble of green carry y. */
inline uint32_t pattern_at(uint32_t x, uint32_t y)
{
	return (x & 0xFF) << 16 | ((x >> 8) & 0x0F) << 8 | ((y >> 8) & 0x0F) << 12 | (y & 0xFF);
}

/* The position a background pixel encodes. */
inline void pattern_pos(uint32_t rgb, uint32_t *x, uint32_t *y)
{
	*x = ((rgb >> 16) & 0xFF) | ((rgb >> 8) & 0x0F) << 8;
	*y = (rgb & 0xFF) | ((rgb >> 12) & 0x0F) << 8;
}

inline uint32_t frame_rgb(const TestFrame &f, uint32_t x, uint32_t y)
{
	const uint8_t *p = f.at(x, y);
	return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

/* A receiver that takes the canvas's picture whenever there is one (a
 * full-canvas capture: the grabbed memory itself) and hands it to `check`
 * (render thread) with the number of frames before it. */
struct PictureTaker {
	std::mutex m;
	int frames = 0, pictures = 0;
	std::function<void(const AVFrame *)> check;

	bool connect() { return video_output_connect_decoded(ziz_get_video(), on_frame, take, this); }
	void disconnect() { video_output_disconnect(ziz_get_video(), on_frame, this); }
	bool wait_frames(int n)
	{
		const int target = count() + n;
		return wait_until([&] { return count() >= target; }, 10000);
	}
	int count()
	{
		std::lock_guard<std::mutex> lock(m);
		return frames;
	}

	static bool take(void *, const AVFrame *) { return true; }
	static void on_frame(void *param, struct video_data *f)
	{
		auto *t = static_cast<PictureTaker *>(param);
		std::lock_guard<std::mutex> lock(t->m);
		if (f->decoded && f->decoded->format == AV_PIX_FMT_BGR0) {
			t->pictures++;
			if (t->check)
				t->check(f->decoded);
		}
		t->frames++;
	}
};

/* 0xRRGGBB of a BGR0 picture's pixel. */
inline uint32_t picture_rgb(const AVFrame *f, int x, int y)
{
	const uint8_t *p = f->data[0] + (size_t)y * f->linesize[0] + (size_t)x * 4;
	return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

constexpr uint8_t kClearR = 10, kClearG = 20, kClearB = 30;
constexpr uint32_t kClear = (uint32_t)kClearR << 16 | kClearG << 8 | kClearB;

class CaptureTest : public SceneTest {
protected:
	virtual bool two_heads() const { return false; }

	void SetUp() override
	{
		ziz::fixtures::Xvfb::Options o;
		o.twoHeads = two_heads();
		xvfb_ = std::make_unique<ziz::fixtures::Xvfb>(o);
		ASSERT_TRUE(xvfb_->start()) << xvfb_->error();
		conn_ = xcb_connect(nullptr, nullptr);
		ASSERT_EQ(xcb_connection_has_error(conn_), 0);
		screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
		paint_background();

		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(1920, 1080, 30);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ziz_set_clear_color(kClearR, kClearG, kClearB, 1.0f);
		show_scene("capture");
	}

	void TearDown() override
	{
		hide_scene();
		EngineTest::TearDown();
		if (conn_)
			xcb_disconnect(conn_);
		xvfb_.reset();
	}

	/* A source of `id` with `json` settings at the canvas origin, scale 1;
	 * owned by the fixture. */
	ziz_source_t *add_source(const char *id, const char *json)
	{
		ziz_data_t *s = ziz_data_create_from_json(json);
		ziz_source_t *src = ziz_source_create(id, id, s, nullptr);
		ziz_data_release(s);
		if (src)
			EXPECT_NE(keep(src), nullptr);
		return src;
	}

	/* Writes `json` into the source's settings and applies them, as the
	 * frontend does. */
	static void change(ziz_source_t *src, const char *json)
	{
		ziz_data_t *d = ziz_data_create_from_json(json);
		ziz_source_update(src, d);
		ziz_data_release(d);
	}

	/* A frame composed after everything done so far took effect. */
	TestFrame settled_frame()
	{
		xcb_aux_sync();
		EXPECT_TRUE(tap_.wait_frames(4));
		return tap_.last();
	}

	void xcb_aux_sync()
	{
		free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
	}

	/* The screen's pixels (0xRRGGBB) of a rectangle, read by the test's own
	 * connection. */
	std::vector<uint32_t> screen_rect(int16_t x, int16_t y, uint16_t w, uint16_t h)
	{
		std::vector<uint32_t> out;
		for (uint16_t row = 0; row < h; row += 64) {
			uint16_t n = std::min<uint16_t>(64, (uint16_t)(h - row));
			xcb_get_image_reply_t *r = xcb_get_image_reply(
				conn_,
				xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, x, (int16_t)(y + row), w, n,
					      ~0u),
				nullptr);
			if (!r)
				return {};
			const uint32_t *px = (const uint32_t *)xcb_get_image_data(r);
			for (size_t i = 0; i < (size_t)w * n; i++)
				out.push_back(px[i] & 0xFFFFFF);
			free(r);
		}
		return out;
	}

	/* Pixels of the frame's rectangle at (fx, fy) that differ by more than
	 * 2 in a channel from the screen's rectangle at (sx, sy); the first
	 * one is described in `first`. */
	size_t mismatches(const TestFrame &f, uint32_t fx, uint32_t fy, int16_t sx, int16_t sy, uint16_t w, uint16_t h,
			  std::string *first)
	{
		std::vector<uint32_t> scr = screen_rect(sx, sy, w, h);
		if (scr.size() != (size_t)w * h) {
			*first = "screen not readable";
			return (size_t)w * h;
		}
		size_t bad = 0;
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				uint32_t a = frame_rgb(f, fx + x, fy + y), b = scr[(size_t)y * w + x];
				bool off = false;
				for (int sh = 0; sh < 24; sh += 8)
					off |= abs((int)((a >> sh) & 0xFF) - (int)((b >> sh) & 0xFF)) > 2;
				if (off && !bad++)
					*first = "at " + std::to_string(x) + "," + std::to_string(y) + ": frame " +
						 std::to_string(a) + " screen " + std::to_string(b);
			}
		return bad;
	}

	/* A mapped window of one colour (0xRRGGBB) with a class and a title. */
	xcb_window_t make_window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb, const char *title)
	{
		xcb_window_t win = xcb_generate_id(conn_);
		uint32_t values[] = {rgb};
		xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
		static const char cls[] = "ziz-test\0ZizCaptureTest";
		xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
				    sizeof(cls), cls);
		xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
				    (uint32_t)strlen(title), title);
		xcb_map_window(conn_, win);
		xcb_aux_sync();
		return win;
	}

	void fill(xcb_drawable_t d, int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb)
	{
		xcb_gcontext_t gc = xcb_generate_id(conn_);
		uint32_t v[] = {rgb};
		xcb_create_gc(conn_, gc, d, XCB_GC_FOREGROUND, v);
		xcb_rectangle_t r = {x, y, w, h};
		xcb_poly_fill_rectangle(conn_, d, gc, 1, &r);
		xcb_free_gc(conn_, gc);
		xcb_aux_sync();
	}

	std::unique_ptr<ziz::fixtures::Xvfb> xvfb_;
	xcb_connection_t *conn_ = nullptr;
	xcb_screen_t *screen_ = nullptr;

private:
	/* The root's background pixmap, so that it comes back wherever a
	 * window goes away. */
	void paint_background()
	{
		uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
		xcb_pixmap_t pix = xcb_generate_id(conn_);
		xcb_create_pixmap(conn_, screen_->root_depth, pix, screen_->root, w, h);
		xcb_gcontext_t gc = xcb_generate_id(conn_);
		xcb_create_gc(conn_, gc, pix, 0, nullptr);
		std::vector<uint32_t> rows((size_t)w * 16);
		for (uint16_t y0 = 0; y0 < h; y0 += 16) {
			uint16_t n = std::min<uint16_t>(16, (uint16_t)(h - y0));
			for (uint16_t y = 0; y < n; y++)
				for (uint16_t x = 0; x < w; x++)
					rows[(size_t)y * w + x] = pattern_at(x, y0 + y);
			xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, w, n, 0, (int16_t)y0, 0,
				      screen_->root_depth, (uint32_t)((size_t)w * n * 4), (const uint8_t *)rows.data());
		}
		xcb_free_gc(conn_, gc);
		uint32_t v[] = {pix};
		xcb_change_window_attributes(conn_, screen_->root, XCB_CW_BACK_PIXMAP, v);
		xcb_clear_area(conn_, 0, screen_->root, 0, 0, 0, 0);
		xcb_free_pixmap(conn_, pix);
		xcb_aux_sync();
	}
};
