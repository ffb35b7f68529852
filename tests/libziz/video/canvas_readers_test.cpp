/* Who reads the canvas of a full-canvas video. A receiver that takes the
 * decoded picture gets only that while it is alone (the canvas is not
 * written out); one that reads pixels gets the canvas composed from the
 * same tick's picture, also right after ticks in which nobody read it; a
 * display drawing the program sees it too; and a source that goes while
 * the canvas still owes its copy leaves nothing dangling. */
#include "engine-fixture.hpp"

#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>
#include <graphics/graphics.h>

#include "../common/x-window.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CX = 320, CY = 180;

uint64_t fnv(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ULL)
{
	for (size_t i = 0; i < n; i++) {
		h ^= p[i];
		h *= 1099511628211ULL;
	}
	return h;
}

/* The visible bytes of a picture's first plane (or of the canvas). */
uint64_t plane_hash(const uint8_t *data, int linesize, int row_bytes, int rows)
{
	uint64_t h = 1469598103934665603ULL;
	for (int y = 0; y < rows; y++)
		h = fnv(data + (size_t)y * linesize, (size_t)row_bytes, h);
	return h;
}

/* BT.601 limited range, as the engine converts a picture that says so. */
void expected_bgr(int y, int u, int v, int out[3])
{
	const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
	const double rgb[3] = {c + 2.018 * d, c - 0.391 * d - 0.813 * e, c + 1.596 * e}; /* B, G, R */
	for (int i = 0; i < 3; i++)
		out[i] = rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : (int)(rgb[i] + 0.5);
}

/* A receiver of the canvas, taking the decoded picture or not. Every frame
 * with both pixels and a picture is checked: pixels of a BGRA picture must
 * be its very bytes; of a YUV one, the colours it converts to, and always
 * the same canvas for the same picture. */
struct Reader {
	explicit Reader(bool takes) : takes(takes) {}
	const bool takes;

	std::mutex m;
	std::condition_variable cv;
	int frames = 0, with_pixels = 0, with_picture = 0, wrong = 0;
	std::map<uint64_t, uint64_t> canvas_of; /* picture hash → canvas hash */
	std::vector<uint8_t> last_pixels;

	bool connect()
	{
		return video_output_connect_decoded(ziz_get_video(), on_frame, takes ? take : nullptr, this);
	}
	void disconnect() { video_output_disconnect(ziz_get_video(), on_frame, this); }
	void clear_counts()
	{
		std::lock_guard<std::mutex> lock(m);
		frames = with_pixels = with_picture = wrong = 0;
	}
	bool wait_frames(int n)
	{
		std::unique_lock<std::mutex> lock(m);
		const int target = frames + n;
		return cv.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= target; });
	}

	static bool take(void *, const AVFrame *) { return true; }
	static void on_frame(void *param, struct video_data *f)
	{
		auto *r = static_cast<Reader *>(param);
		std::lock_guard<std::mutex> lock(r->m);
		r->frames++;
		const AVFrame *d = f->decoded;
		r->with_picture += d != nullptr;
		if (!f->data[0]) {
			r->cv.notify_all();
			return;
		}
		r->with_pixels++;
		r->last_pixels.assign(f->data[0], f->data[0] + (size_t)f->linesize[0] * CY);
		if (d && !r->matches(f->data[0], (int)f->linesize[0], d))
			r->wrong++;
		r->cv.notify_all();
	}

	bool matches(const uint8_t *px, int linesize, const AVFrame *d)
	{
		if (d->format == AV_PIX_FMT_BGRA) {
			for (uint32_t y = 0; y < CY; y++)
				if (memcmp(px + (size_t)y * linesize, d->data[0] + (size_t)y * d->linesize[0], CX * 4))
					return false;
			return true;
		}
		const uint64_t picture = plane_hash(d->data[0], d->linesize[0], CX, CY);
		const uint64_t canvas = plane_hash(px, linesize, CX * 4, CY);
		auto it = canvas_of.find(picture);
		if (it != canvas_of.end())
			return it->second == canvas;
		canvas_of[picture] = canvas;
		/* A picture first seen: its colours, on a grid of points. */
		for (uint32_t y = 4; y < CY; y += 22)
			for (uint32_t x = 6; x < CX; x += 26) {
				int want[3];
				expected_bgr(d->data[0][y * d->linesize[0] + x], d->data[1][y / 2 * d->linesize[1] + x / 2],
					     d->data[2][y / 2 * d->linesize[2] + x / 2], want);
				const uint8_t *got = px + (size_t)y * linesize + x * 4;
				for (int i = 0; i < 3; i++)
					if (std::abs(got[i] - want[i]) > 6)
						return false;
			}
		return true;
	}
};

class CanvasReadersTest : public EngineTest, public ::testing::WithParamInterface<const char *> {
protected:
	bool reset_at_start() const override { return false; }

	void SetUp() override
	{
		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(CX, CY);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ASSERT_TRUE(dir_.ok()) << dir_.error();
		const std::string clip = dir_.file("clip.nut");
		auto made = ziz::fixtures::runCommand(
			{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
			 "testsrc2=size=320x180:rate=30", "-t", "2", "-c:v", "rawvideo", "-pix_fmt", GetParam(),
			 "-color_range", "tv", "-colorspace", "smpte170m", clip},
			std::chrono::milliseconds(30000));
		ASSERT_TRUE(made.ok()) << made.error << made.output;
		ziz_data_t *fs = ziz_data_create();
		ziz_data_set_string(fs, "local_file", clip.c_str());
		ziz_data_set_bool(fs, "looping", true);
		video_ = ziz_source_create("ffmpeg_source", "clip", fs, nullptr);
		ziz_data_release(fs);
		scene_ = ziz_scene_create("video");
		item_ = ziz_scene_add(scene_, video_);
		fade_ = show_on_program(scene_);
		ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(video_) == CX; }));
	}

	void TearDown() override
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_);
		ziz_source_release(video_);
		ziz_scene_release(scene_);
		EngineTest::TearDown();
	}

	/* A window on a private X server for a display to present into. */
	ziz_display_t *create_display()
	{
		if (!xvfb_.start()) {
			ADD_FAILURE() << xvfb_.error();
			return nullptr;
		}
		window_ = std::make_unique<TestWindow>(CX, CY);
		if (!window_->ok())
			return nullptr;
		gs_init_data info = {};
		info.window.id = window_->id();
		info.cx = CX;
		info.cy = CY;
		info.format = GS_RGBA;
		info.zsformat = GS_ZS_NONE;
		return ziz_display_create(&info, 0xFF000000);
	}

	ziz::fixtures::Xvfb xvfb_;
	std::unique_ptr<TestWindow> window_;
	ziz::fixtures::TempDir dir_{"canvas-readers"};
	ziz_source_t *video_ = nullptr;
	ziz_scene_t *scene_ = nullptr;
	ziz_sceneitem_t *item_ = nullptr;
	ziz_source_t *fade_ = nullptr;
};

TEST_P(CanvasReadersTest, PixelsGoToWhoReadsThemAndAreThatTicksPicture)
{
	Reader taker(true), tap(false);
	ASSERT_TRUE(taker.connect());
	ASSERT_TRUE(taker.wait_frames(3));
	taker.clear_counts();
	ASSERT_TRUE(taker.wait_frames(10));
	{
		std::lock_guard<std::mutex> lock(taker.m);
		EXPECT_EQ(taker.with_picture, taker.frames) << "the canvas is the picture";
		EXPECT_EQ(taker.with_pixels, 0) << "nobody reads the canvas: it is not written out";
	}

	/* A reader of pixels, connected and gone again, each time after ticks
	 * in which only the taker was there. */
	for (int round = 0; round < 6; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		ASSERT_TRUE(tap.connect());
		ASSERT_TRUE(tap.wait_frames(round % 2 ? 1 : 4));
		tap.disconnect();
		ASSERT_TRUE(taker.wait_frames(round + 2));
	}
	{
		std::lock_guard<std::mutex> lock(tap.m);
		EXPECT_EQ(tap.with_pixels, tap.frames);
		EXPECT_EQ(tap.with_picture, tap.frames);
		EXPECT_EQ(tap.wrong, 0) << "pixels that are not the same tick's picture";
	}

	/* Anything over the picture (even unseen): no picture to take. */
	ziz_source_t *veil = make_color("veil", 0x00FFFFFF, 1, 1);
	ziz_scene_add(scene_, veil);
	ASSERT_TRUE(taker.wait_frames(3));
	taker.clear_counts();
	ASSERT_TRUE(taker.wait_frames(5));
	{
		std::lock_guard<std::mutex> lock(taker.m);
		EXPECT_EQ(taker.with_picture, 0);
		EXPECT_EQ(taker.with_pixels, taker.frames);
	}
	taker.disconnect();
	ziz_source_remove(veil);
	ziz_source_release(veil);
}

/* The display draws the program into a picture of its own, which the
 * taker (later in the same tick) compares with the decoded picture. */
struct ProgramView {
	gs_render_target_t *target = nullptr;
	std::vector<uint8_t> pixels;
	static void draw(void *param, uint32_t, uint32_t)
	{
		auto *v = static_cast<ProgramView *>(param);
		if (!v->target)
			v->target = gs_render_target_create(CX, CY);
		gs_push_render_target(v->target);
		struct vec4 grey;
		vec4_set(&grey, 0.5f, 0.5f, 0.5f, 1.0f);
		gs_clear(GS_CLEAR_COLOR, &grey, 0.0f, 0);
		ziz_render_main_texture();
		gs_pop_render_target();
		uint32_t linesize = 0;
		const uint8_t *px = gs_render_target_get_data(v->target, &linesize);
		v->pixels.assign(px, px + (size_t)linesize * CY);
	}
};

struct ViewChecker {
	ProgramView *view;
	std::mutex m;
	int frames = 0, wrong = 0;
	static bool take(void *, const AVFrame *) { return true; }
	static void on_frame(void *param, struct video_data *f)
	{
		auto *c = static_cast<ViewChecker *>(param);
		std::lock_guard<std::mutex> lock(c->m);
		if (!f->decoded || f->data[0] || c->view->pixels.empty())
			return;
		c->frames++;
		Reader check(false);
		if (!check.matches(c->view->pixels.data(), (int)CX * 4, f->decoded))
			c->wrong++;
	}
};

TEST_P(CanvasReadersTest, ADisplayDrawingTheProgramSeesThePicture)
{
	ProgramView view;
	ViewChecker checker{&view};
	ASSERT_TRUE(video_output_connect_decoded(ziz_get_video(), ViewChecker::on_frame, ViewChecker::take, &checker));
	ziz_display_t *display = create_display();
	ASSERT_NE(display, nullptr);
	ziz_display_add_draw_callback(display, ProgramView::draw, &view);
	EXPECT_TRUE(wait_until([&] {
		std::lock_guard<std::mutex> lock(checker.m);
		return checker.frames >= 15;
	}));
	ziz_display_destroy(display);
	video_output_disconnect(ziz_get_video(), ViewChecker::on_frame, &checker);
	{
		std::lock_guard<std::mutex> lock(checker.m);
		EXPECT_EQ(checker.wrong, 0) << "the display drew something else than the tick's picture";
	}
	ziz_enter_graphics();
	gs_render_target_destroy(view.target);
	ziz_leave_graphics();
}

TEST_P(CanvasReadersTest, ASourceGoingWhileTheCanvasOwesItsCopyLeavesTheClearColour)
{
	ziz_set_clear_color(0, 0, 255, 1.0);
	Reader taker(true);
	ASSERT_TRUE(taker.connect());
	ASSERT_TRUE(taker.wait_frames(5));
	/* The last reference goes here, between ticks that left the canvas
	 * a copy of its picture to make. */
	ziz_sceneitem_remove(item_);
	ziz_source_release(video_);
	video_ = nullptr;
	Reader tap(false);
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(3));
	tap.disconnect();
	taker.disconnect();
	std::lock_guard<std::mutex> lock(tap.m);
	ASSERT_FALSE(tap.last_pixels.empty());
	const uint8_t *px = tap.last_pixels.data() + (size_t)(CY / 2) * CX * 4 + CX / 2 * 4;
	EXPECT_EQ(px[0], 255);
	EXPECT_EQ(px[1], 0);
	EXPECT_EQ(px[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, CanvasReadersTest, ::testing::Values("bgra", "yuv420p"),
			 [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
