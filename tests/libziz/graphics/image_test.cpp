/* Pictures: decoding files into textures, and the "image_source" type with
 * its size known right after creation. Files are made with the ffmpeg
 * command for each test. */
#include <gtest/gtest.h>

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-display.h>
#include <graphics/graphics.h>
#include <ziz-fixtures/util.hpp>

#include <stdlib.h>

#include <string>

namespace {

using ziz::fixtures::Millis;

/* Makes a picture with ffmpeg's test source; "" when it could not. */
std::string make_picture(const ziz::fixtures::TempDir &dir, const std::string &name, const std::string &source)
{
	std::string path = dir.file(name);
	// Lavfi generates the picture, one frame is written, and ffmpeg picks the format from the
	// extension in the name. With -nostdin it cannot wait for input, and the time limit ends a run
	// that hangs.
	auto r = ziz::fixtures::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source,
					    "-frames:v", "1", "-y", path},
					   Millis(30000));
	return r.ok() ? path : std::string();
}

/* 0xAARRGGBB of a texture's pixel, drawn 1:1 into a target and read back. */
uint32_t texture_pixel(gs_texture_t *tex, int x, int y)
{
	// The target has the texture's own size, so the sprite is drawn unscaled and texture pixel (x,
	// y) is target pixel (x, y).
	gs_render_target_t *rt = gs_render_target_create(gs_texture_get_width(tex), gs_texture_get_height(tex));
	ziz_enter_graphics();
	gs_set_render_target(rt);
	gs_draw_sprite(tex, 0, 0, 0);
	gs_set_render_target(nullptr);
	ziz_leave_graphics();
	uint32_t linesize = 0;
	const uint8_t *data = gs_render_target_get_data(rt, &linesize);
	// The value is copied out first, because the data belongs to the target destroyed next.
	uint32_t v = *reinterpret_cast<const uint32_t *>(data + (size_t)y * linesize + (size_t)x * 4);
	gs_render_target_destroy(rt);
	return v;
}

// Compares alpha and each colour on its own, with the tolerance included: at 2, 0x7F and 0x81
// match but 0x7F and 0x82 do not. The casts to int let a difference go below zero before abs.
bool near_color(uint32_t a, uint32_t b, int tolerance)
{
	for (int shift = 0; shift < 32; shift += 8) {
		if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance)
			return false;
	}
	return true;
}

// A generated picture of one flat colour, with the size and colour its texture must have. The
// tolerance is wider for JPEG, which is lossy.
struct PictureCase {
	const char *file;
	const char *source;
	uint32_t cx, cy;
	uint32_t color; /* premultiplied 0xAARRGGBB */
	int tolerance;
};

TEST(GsTextureFromFile, DecodesPngJpegBmp)
{
	ziz::fixtures::TempDir dir("gs-image");
	ASSERT_TRUE(dir.ok());
	// In half.png an opacity of 0.5 gives an alpha near 127 (0x7F), and premultiplying brings red
	// from 255 down to the same value, hence 0x7F7F0000.
	const PictureCase cases[] = {
		{"opaque.png", "color=c=0x204080:s=40x30", 40, 30, 0xFF204080, 2},
		{"half.png", "color=c=0xFF0000@0.5:s=8x6,format=rgba", 8, 6, 0x7F7F0000, 2},
		{"photo.jpg", "color=c=0x0000FF:s=64x48", 64, 48, 0xFF0000FF, 8},
		{"bitmap.bmp", "color=c=0x00FF00:s=30x20", 30, 20, 0xFF00FF00, 2},
	};
	for (const PictureCase &c : cases) {
		std::string path = make_picture(dir, c.file, c.source);
		ASSERT_FALSE(path.empty()) << c.file;
		gs_texture_t *tex = gs_texture_create_from_file(path.c_str());
		ASSERT_NE(tex, nullptr) << c.file;
		EXPECT_EQ(gs_texture_get_width(tex), c.cx) << c.file;
		EXPECT_EQ(gs_texture_get_height(tex), c.cy) << c.file;
		// The colour is flat, so the centre pixel stands for the whole picture.
		uint32_t v = texture_pixel(tex, (int)c.cx / 2, (int)c.cy / 2);
		EXPECT_TRUE(near_color(v, c.color, c.tolerance)) << c.file << std::hex << " got 0x" << v;
		gs_texture_destroy(tex);
	}

	/* Missing, not a picture, empty path. */
	ASSERT_TRUE(ziz::fixtures::writeFile(dir.file("notes.png"), "not a picture at all"));
	EXPECT_EQ(gs_texture_create_from_file(dir.file("missing.png").c_str()), nullptr);
	// The name ends in .png but the content is text, so the extension alone must not be enough to
	// give a texture.
	EXPECT_EQ(gs_texture_create_from_file(dir.file("notes.png").c_str()), nullptr);
	EXPECT_EQ(gs_texture_create_from_file(""), nullptr);
	EXPECT_EQ(gs_texture_create_from_file(nullptr), nullptr);
}

// Starts the engine and loads its modules for each test, because "image_source" has to be
// registered before create() can make one. A test must release its sources itself, before TearDown
// shuts the engine down.
class ImageSourceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// If this fails, gtest skips the test body but still runs TearDown.
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
	}
	void TearDown() override { ziz_shutdown(); }

	ziz_source_t *create(const std::string &file)
	{
		ziz_data_t *settings = ziz_data_create();
		ziz_data_set_string(settings, "file", file.c_str());
		ziz_source_t *s = ziz_source_create("image_source", "picture", settings, nullptr);
		// Drops only this function's reference to the settings; the returned source is the
		// caller's to release.
		ziz_data_release(settings);
		return s;
	}
};

TEST_F(ImageSourceTest, SizeKnownRightAfterCreation)
{
	EXPECT_STREQ(ziz_source_get_display_name("image_source"), "image");

	ziz::fixtures::TempDir dir("image-source");
	ASSERT_TRUE(dir.ok());
	const struct {
		const char *file;
		const char *source;
		uint32_t cx, cy;
	} cases[] = {
		{"big.png", "color=c=red:s=1000x1000", 1000, 1000},
		{"photo.jpg", "color=c=blue:s=320x240", 320, 240},
		{"bitmap.bmp", "color=c=green:s=50x70", 50, 70},
	};
	for (const auto &c : cases) {
		std::string path = make_picture(dir, c.file, c.source);
		ASSERT_FALSE(path.empty()) << c.file;
		ziz_source_t *s = create(path);
		ASSERT_NE(s, nullptr) << c.file;
		// The size is asked for straight after creation, with no wait or drawing between, so the
		// file must have been measured by the time create() returns.
		EXPECT_EQ(ziz_source_get_width(s), c.cx) << c.file;
		EXPECT_EQ(ziz_source_get_height(s), c.cy) << c.file;
		ziz_source_release(s);
	}

	// A missing file still gives a source, not null; it reports a size of 0 x 0.
	ziz_source_t *missing = create(dir.file("missing.png"));
	ASSERT_NE(missing, nullptr);
	EXPECT_EQ(ziz_source_get_width(missing), 0u);
	EXPECT_EQ(ziz_source_get_height(missing), 0u);
	ziz_source_release(missing);
}

/* A drawing writer waits for "last_paint_done" before each command; a picture
 * never takes commands, so the flag reads true even after commands were written. */
TEST_F(ImageSourceTest, DrawingChannelNeverWaits)
{
	// An empty path also makes a source, so the flag is tested without a picture.
	ziz_source_t *s = create("");
	ASSERT_NE(s, nullptr);
	ziz_data_t *settings = ziz_source_get_settings(s);
	EXPECT_TRUE(ziz_data_get_bool(settings, "last_paint_done"));
	// These are written straight into the settings object, with no update call on the source, and
	// the flag is then read again from the same object.
	ziz_data_set_int(settings, "mouse_x", 10);
	ziz_data_set_string(settings, "create_shape", "polyline");
	ziz_data_set_bool(settings, "need_update", true);
	EXPECT_TRUE(ziz_data_get_bool(settings, "last_paint_done"));
	// ziz_source_get_settings handed out a reference, which is released separately from the
	// source.
	ziz_data_release(settings);
	ziz_source_release(s);
}

} // namespace
