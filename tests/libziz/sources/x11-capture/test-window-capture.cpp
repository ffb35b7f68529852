/* "window_capture": a window covered by another still shows its own
 * content; a closed one leaves an empty source. */
#include "capture-fixture.hpp"

namespace {

class WindowCapture : public CaptureTest {
protected:
	/* A "window_capture" of the window `value` names, without the cursor,
	 * in the shown scene; owned by the fixture. */
	ziz_source_t *add_window_source(const std::string &value)
	{
		if (value.empty())
			return nullptr;
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_string(s, "window", value.c_str());
		ziz_data_set_bool(s, "show_cursor", false);
		ziz_source_t *src = ziz_source_create("window_capture", "window", s, nullptr);
		ziz_data_release(s);
		if (src)
			EXPECT_NE(keep(src), nullptr);
		return src;
	}
};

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
	ziz_source_t *src = add_window_source(value);
	ASSERT_NE(src, nullptr);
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

/* Each grab goes where no reader is: a picture a reader still holds stays
 * what was grabbed while the window changes and the next grabs come, and
 * every picture is one grab, never rows of two. */
TEST_F(WindowCapture, TwoGrabsInARowNeverShareAPicture)
{
	xcb_window_t win = make_window(0, 0, 1920, 1080, 0x204060, "changing");
	ziz_source_t *src = add_window_source(window_value("changing"));
	ASSERT_NE(src, nullptr);
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 1920; }));
	tap_.disconnect(); /* only the holder reads the canvas */

	/* The one colour of a picture's rows (every 8th pixel of each), or
	 * 0xFFFFFFFF when they hold more than one. */
	auto colour = [](const AVFrame *f) {
		const uint32_t first = picture_rgb(f, 0, 0);
		for (int y = 0; y < f->height; y++)
			for (int x = y % 8; x < f->width; x += 8)
				if (picture_rgb(f, x, y) != first)
					return 0xFFFFFFFFu;
		return first;
	};
	struct {
		AVFrame *held = nullptr;
		uint32_t held_colour = 0;
		int torn = 0, changed = 0;
		std::vector<uint32_t> colours;
	} seen;
	PictureTaker holder;
	holder.check = [&](const AVFrame *f) {
		/* The picture kept from the frame before, after this frame's grab. */
		if (seen.held && colour(seen.held) != seen.held_colour)
			seen.changed++;
		av_frame_free(&seen.held);
		const uint32_t c = colour(f);
		if (c == 0xFFFFFFFFu)
			seen.torn++;
		else if (seen.colours.empty() || seen.colours.back() != c)
			seen.colours.push_back(c);
		seen.held = av_frame_clone(f);
		seen.held_colour = c;
	};
	ASSERT_TRUE(holder.connect());
	const uint32_t palette[] = {0xC01020, 0x10C020, 0x1020C0, 0xE0E0E0};
	for (int i = 0; i < 40; i++) {
		fill(win, 0, 0, 1920, 1080, palette[i % 4]);
		ASSERT_TRUE(holder.wait_frames(i % 3 + 1));
	}
	holder.disconnect();
	std::lock_guard<std::mutex> lock(holder.m);
	av_frame_free(&seen.held);
	EXPECT_EQ(holder.pictures, holder.frames) << "the canvas was not the grab itself";
	EXPECT_GE(holder.frames, 60);
	EXPECT_EQ(seen.torn, 0) << "pictures with rows of two grabs";
	EXPECT_EQ(seen.changed, 0) << "held pictures written by a later grab";
	EXPECT_GE(seen.colours.size(), 20u) << "the window's changes were not seen";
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
