/* The opacity filter and the slide transition, as the filters dialog and
 * the transition add menu would use them. */
#include "engine-fixture.hpp"

#include <ziz-scene.h>
#include <ziz-transition.h>
#include <ziz-properties.h>
#include <graphics/graphics.h>

#include <string>

namespace {

using BasicFiltersTest = EngineTest;

/* Premultiplied 0xAARRGGBB of the source's pixel (x, y), drawn 1:1. */
uint32_t source_pixel(ziz_source_t *src, uint32_t x, uint32_t y)
{
	uint32_t cx = ziz_source_get_width(src), cy = ziz_source_get_height(src);
	gs_render_target_t *rt = gs_render_target_create(cx, cy);
	ziz_enter_graphics();
	gs_push_render_target(rt);
	ziz_source_video_render(src);
	gs_pop_render_target();
	ziz_leave_graphics();
	uint32_t linesize = 0;
	const uint8_t *data = gs_render_target_get_data(rt, &linesize);
	// Rows are linesize bytes apart, which need not be width times 4. Read as a little-endian
	// word, the bytes blue, green, red, alpha become 0xAARRGGBB. The pixel is copied out before
	// the target is destroyed.
	uint32_t v = *reinterpret_cast<const uint32_t *>(data + (size_t)y * linesize + (size_t)x * 4);
	gs_render_target_destroy(rt);
	return v;
}

TEST_F(BasicFiltersTest, OpacityFilterFadesTheWholeSource)
{
	const char *id = "opacity_filter";
	ASSERT_NE(ziz_source_get_display_name(id), nullptr);
	EXPECT_TRUE(ziz_is_source_configurable(id));
	// Masking with both flags and comparing with one checks two things: video is set and async is
	// not.
	EXPECT_EQ(ziz_get_source_output_flags(id) & (ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_ASYNC), (uint32_t)ZIZ_SOURCE_VIDEO)
		<< "an effect filter";

	// The colour argument has red in its lowest byte, while source_pixel() returns red in bits 16
	// to 23.
	ziz_source_t *red = make_color("red", 0xFF0000FF, 40, 30);
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "opacity", 50);
	ziz_source_t *filter = ziz_source_create_private(id, "fade", s);
	ziz_data_release(s);
	ASSERT_NE(filter, nullptr);
	ziz_source_filter_add(red, filter);

	uint32_t p = source_pixel(red, 20, 15);
	// 50 percent of 255 is 127.5. As the result is premultiplied, red is halved along with alpha;
	// with straight alpha it would stay at 255.
	EXPECT_NEAR((int)(p >> 24), 128, 3) << std::hex << p;
	EXPECT_NEAR((int)((p >> 16) & 0xFF), 128, 3) << std::hex << p;
	EXPECT_EQ(p & 0xFFFF, 0u) << std::hex << p;

	ziz_source_filter_remove(red, filter);
	ziz_source_release(filter);
	ziz_source_release(red);
}

TEST_F(BasicFiltersTest, SlideTransitionPushesThePictureOutInItsDirection)
{
	const char *id = "slide_transition";
	bool listed = false;
	const char *t = nullptr;
	for (size_t i = 0; ziz_enum_transition_types(i, &t); i++)
		listed = listed || std::string(t) == id;
	EXPECT_TRUE(listed);
	ASSERT_TRUE(ziz_is_source_configurable(id)) << "offered by the add menu";
	ziz_properties_t *props = ziz_get_source_properties(id);
	ziz_property_t *dir = ziz_properties_get(props, "direction");
	ASSERT_NE(dir, nullptr);
	EXPECT_EQ(ziz_property_list_item_count(dir), 4u);
	ziz_properties_destroy(props);

	ziz_scene_t *a = ziz_scene_create("A"), *b = ziz_scene_create("B");
	ziz_source_t *red = make_color("red", 0xFF0000FF, 320, 180);
	ziz_source_t *green = make_color("green", 0xFF00FF00, 320, 180);
	ziz_scene_add(a, red);
	ziz_scene_add(b, green);
	ziz_source_t *slide = ziz_source_create_private(id, "Slide", nullptr);
	ASSERT_NE(slide, nullptr);
	// The transition starts out holding scene A, so red is on the output before the slide to B
	// begins.
	ziz_transition_set(slide, ziz_scene_get_source(a));
	ziz_set_output_source(0, slide);

	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ASSERT_TRUE(tap.wait_frames(2));
	// Frames are kept only from here, just before the start, so the search below covers the slide.
	tap.keep_all(true);
	ASSERT_TRUE(ziz_transition_start(slide, ZIZ_TRANSITION_MODE_AUTO, 1500, ziz_scene_get_source(b)));
	ASSERT_TRUE(tap.wait_frames(20));
	/* Sliding left: red on the left, green coming in on the right. */
	bool split = false;
	for (const TestFrame &f : tap.all()) {
		// Both points lie 5 pixels inside the edges of the 320 pixel wide picture, on its middle
		// row.
		const uint8_t *l = f.at(5, 90), *r = f.at(314, 90);
		// One frame with both colours is enough. Index 2 is red and 1 is green; before the slide
		// both points are red and after it both are green, so only a picture pushed to the left
		// matches.
		split = split || (l[2] > 200 && l[1] < 50 && r[1] > 200 && r[2] < 50);
	}
	EXPECT_TRUE(split) << "no frame with the leaving picture left and the coming one right";
	tap.disconnect();

	// The output lets go of the transition before the test drops its own references.
	ziz_set_output_source(0, nullptr);
	ziz_source_release(slide);
	ziz_source_release(red);
	ziz_source_release(green);
	ziz_scene_release(a);
	ziz_scene_release(b);
}

} // namespace
