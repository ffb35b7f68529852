/* Frames of fixed pictures compared with stored checksums, so a faster
 * compositor is shown to draw exactly what the slower one drew: the lecture
 * canvas (full-size, scaled, rotated, cropped and translucent layers and a
 * whiteboard of 200 shapes), the whiteboard alone, a multiview of eight
 * cells and rotated items alone. The checksums were taken from the
 * compositor before it was made faster. */
#include "engine-fixture.hpp"
#include "../common/lecture-scene.hpp"

#include <ziz-fixtures/util.hpp>
#include <graphics/graphics.h>

#include <cinttypes>
#include <cstdio>
#include <functional>

namespace {

constexpr uint32_t CX = 1920, CY = 1080;

/* FNV-1a over the visible bytes of each row. */
uint64_t checksum(const uint8_t *pixels, uint32_t linesize, uint32_t cx, uint32_t cy)
{
	uint64_t h = 1469598103934665603ULL;
	for (uint32_t y = 0; y < cy; y++) {
		const uint8_t *row = pixels + (size_t)y * linesize;
		for (uint32_t i = 0; i < cx * 4; i++) {
			h ^= row[i];
			h *= 1099511628211ULL;
		}
	}
	return h;
}

class FrameChecksumTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }

	void SetUp() override
	{
		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(CX, CY, 30);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ziz_set_clear_color(32, 48, 64, 1.0);
		ASSERT_TRUE(dir_.ok()) << dir_.error();
		ASSERT_TRUE(src_.make(dir_.path()));
		scene_ = lecture::make_scene(src_, "lecture");
		fade_ = ::show_on_program(ziz_scene_get_source(scene_));
		ASSERT_NE(fade_, nullptr);
		ASSERT_TRUE(tap_.connect());
		src_.draw_board();
	}

	void TearDown() override
	{
		tap_.disconnect();
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_);
		ziz_scene_release(scene_);
		src_.release();
		EngineTest::TearDown();
	}

	/* The program frame once three frames in a row are the same (the
	 * whiteboard's last commands reach the frame at a tick). */
	uint64_t steady_program_checksum()
	{
		uint64_t last = 0;
		int same = 0;
		for (int i = 0; i < 300 && same < 3; i++) {
			if (!tap_.wait_frames(1))
				break;
			TestFrame f = tap_.last();
			uint64_t h = checksum(f.pixels.data(), f.linesize, f.cx, f.cy);
			same = h == last ? same + 1 : 0;
			last = h;
		}
		EXPECT_EQ(same, 3) << "the program frame never settled";
		return last;
	}

	/* Draws with `draw` into a new cx × cy target cleared to opaque grey,
	 * as a display draws, and returns its checksum. */
	uint64_t target_checksum(uint32_t cx, uint32_t cy, const std::function<void()> &draw)
	{
		ziz_enter_graphics();
		gs_render_target_t *rt = gs_render_target_create(cx, cy);
		gs_push_render_target(rt);
		struct vec4 grey;
		vec4_set(&grey, 0.19f, 0.19f, 0.19f, 1.0f);
		gs_clear(GS_CLEAR_COLOR, &grey, 0.0f, 0);
		draw();
		gs_pop_render_target();
		uint32_t linesize = 0;
		const uint8_t *px = gs_render_target_get_data(rt, &linesize);
		uint64_t h = checksum(px, linesize, cx, cy);
		gs_render_target_destroy(rt);
		ziz_leave_graphics();
		return h;
	}

	ziz::fixtures::TempDir dir_{"frame-checksum"};
	lecture::sources src_;
	ziz_scene_t *scene_ = nullptr;
	ziz_source_t *fade_ = nullptr;
	FrameTap tap_;
};

TEST_F(FrameChecksumTest, FramesOfFixedPicturesMatchTheStoredChecksums)
{
	const uint64_t program = steady_program_checksum();

	const uint64_t board = target_checksum(CX, CY, [&] { ziz_source_video_render(src_.board); });

	/* Eight cells of 480 × 270, each the whole canvas fitted into it. */
	const uint64_t multiview = target_checksum(CX, CY, [&] {
		for (int i = 0; i < 8; i++) {
			gs_viewport_push();
			gs_projection_push();
			gs_ortho(0.0f, (float)CX, 0.0f, (float)CY, -100.0f, 100.0f);
			gs_set_viewport((i % 4) * 480, (i / 4) * 270, 480, 270);
			ziz_source_video_render(ziz_scene_get_source(scene_));
			gs_projection_pop();
			gs_viewport_pop();
		}
	});

	/* Turned alone: at full size, shrunk, and against the other way. */
	ziz_scene_t *turned = ziz_scene_create("turned");
	const lecture::placement at[] = {
		{"tilted", 0, 0, 500, 250, 1, 1, 17.0f, 0},
		{"small", 0, 0, 1500, 700, 0.3f, 0.3f, -33.0f, 0},
		{"cropped", 0, 0, 100, 600, 0.6f, 0.6f, 61.0f, 80},
	};
	for (const lecture::placement &p : at)
		lecture::place(ziz_scene_add(turned, src_.pictures[2]), p);
	const uint64_t rotated =
		target_checksum(CX, CY, [&] { ziz_source_video_render(ziz_scene_get_source(turned)); });
	ziz_scene_release(turned);

	const struct {
		const char *what;
		uint64_t got, stored;
	} frames[] = {
		{"lecture canvas", program, 0xbc4fc45752794b94ULL},
		{"whiteboard of 200 shapes", board, 0x3d100b3d498f32bbULL},
		{"multiview of eight cells", multiview, 0x7e8bd7ab459f193ULL},
		{"rotated items", rotated, 0xbc7ba107e45f3d48ULL},
	};
	for (const auto &f : frames)
		EXPECT_EQ(f.got, f.stored) << f.what << ": 0x" << std::hex << f.got;
}

} // namespace
