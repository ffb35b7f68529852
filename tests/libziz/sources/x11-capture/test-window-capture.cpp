/* "window_capture": a window covered by another still shows its own
 * content; a closed one leaves an empty source. */
#include "capture-fixture.hpp"

namespace {

using WindowCapture = CaptureTest;

/* The "window" value the property list offers for the window titled
 * `title`; "" when it offers none. */
std::string window_value(const char *title)
{
	std::string out;
	ziz_properties_t *props = ziz_get_source_properties("window_capture");
	ziz_property_t *list = props ? ziz_properties_get(props, "window") : nullptr;
	for (size_t i = 0; list && i < ziz_property_list_item_count(list); i++)
		if (std::string(ziz_property_list_item_name(list, i)).find(title) != std::string::npos)
			out = ziz_property_list_item_string(list, i);
	ziz_properties_destroy(props);
	return out;
}

TEST_F(WindowCapture, CoveredWindowStillCapturesItsOwnContent)
{
	xcb_window_t target = make_window(100, 100, 400, 300, 0xE01010, "capture-me");
	std::string value = window_value("capture-me");
	ASSERT_FALSE(value.empty());
	EXPECT_NE(value.find("ZizCaptureTest"), std::string::npos) << value;

	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "window", value.c_str());
	ziz_data_set_bool(s, "show_cursor", false);
	ziz_source_t *src = ziz_source_create("window_capture", "window", s, nullptr);
	ziz_data_release(s);
	ASSERT_NE(src, nullptr);
	sources_.push_back(src);
	ASSERT_NE(ziz_scene_add(scene_, src), nullptr);
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 400; }));
	EXPECT_EQ(ziz_source_get_height(src), 300u);

	/* Another window over most of it, then the target draws where it is
	 * covered: only the window's own pixmap has that. */
	make_window(200, 150, 300, 300, 0x1010E0, "cover");
	fill(target, 150, 100, 100, 100, 0x10E010);
	TestFrame f = settled_frame();
	EXPECT_EQ(frame_rgb(f, 50, 50), 0xE01010u);
	EXPECT_EQ(frame_rgb(f, 200, 150), 0x10E010u);
	EXPECT_EQ(frame_rgb(f, 350, 250), 0xE01010u);
	std::vector<uint32_t> screen = screen_rect(100 + 350, 100 + 250, 1, 1);
	ASSERT_EQ(screen.size(), 1u);
	EXPECT_EQ(screen[0], 0x1010E0u) << "the target is not covered there";
	EXPECT_EQ(frame_rgb(f, 400, 10), kClear);

	/* A closed window shows nothing; the source lives on harmlessly. */
	xcb_destroy_window(conn_, target);
	xcb_aux_sync();
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 0; }));
	f = settled_frame();
	EXPECT_EQ(ziz_source_get_height(src), 0u);
	EXPECT_EQ(frame_rgb(f, 50, 50), kClear);
	EXPECT_EQ(frame_rgb(f, 200, 150), kClear);
}

/* The stored text finds its window again by class and title once the id
 * no longer names it, and follows a resize. */
TEST_F(WindowCapture, FindsTheWindowAgainByClassAndTitle)
{
	xcb_window_t win = make_window(50, 60, 320, 200, 0x808000, "find-me-again");
	/* An id that names no window, with the right class and title. */
	const char *json = R"({"window": "4194303\nZizCaptureTest\nfind-me-again", "show_cursor": false})";
	ziz_source_t *src = add_source("window_capture", json);
	ASSERT_NE(src, nullptr);
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 320; }));
	TestFrame f = settled_frame();
	EXPECT_EQ(frame_rgb(f, 10, 10), 0x808000u);

	const uint32_t size[] = {500, 250};
	xcb_configure_window(conn_, win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
	xcb_aux_sync();
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 500; }));
	f = settled_frame();
	EXPECT_EQ(ziz_source_get_height(src), 250u);
	EXPECT_EQ(frame_rgb(f, 480, 240), 0x808000u);

	/* Hidden and shown again with other content: the new picture, not the
	 * one from before it was hidden. */
	xcb_unmap_window(conn_, win);
	xcb_aux_sync();
	settled_frame();
	const uint32_t other[] = {0x008080};
	xcb_change_window_attributes(conn_, win, XCB_CW_BACK_PIXEL, other);
	xcb_map_window(conn_, win);
	xcb_aux_sync();
	f = settled_frame();
	EXPECT_EQ(frame_rgb(f, 10, 10), 0x008080u);

	/* No such window at all: empty. */
	change(src, R"({"window": "123\nNoSuchClass\nnothing"})");
	f = settled_frame();
	EXPECT_EQ(ziz_source_get_width(src), 0u);
	EXPECT_EQ(frame_rgb(f, 10, 10), kClear);
}

} // namespace
