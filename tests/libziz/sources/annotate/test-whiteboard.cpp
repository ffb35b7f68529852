/* The whiteboard layer: drawing commands written as the program writes them
 * show up in the composed program frame, above everything else. */
#include "channel-writer.hpp"

#include <ziz-scene.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace annotate_test;

namespace {

// The probes are written in pixels of this canvas, and the grid of dots below divides it exactly:
// 20 × 48 = 960 and 10 × 54 = 540.
constexpr uint32_t CX = 960, CY = 540;

class WhiteboardTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }

	void SetUp() override
	{
		EngineTest::SetUp();
		// A fatal assertion in the base SetUp ends only that function, so it has to be checked
		// here before the video is set up.
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(CX, CY);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		// A black canvas is what look::BACKGROUND tests for.
		ziz_set_clear_color(0, 0, 0, 1.0);
		scene_ = ziz_scene_create("scene 1");
		board_ = make_whiteboard();
		ASSERT_NE(board_, nullptr);
		ASSERT_NE(ziz_scene_add(scene_, board_), nullptr);
		// The source's own settings object, not a fresh one: keys written through it are the
		// commands. TearDown gives the reference back.
		settings_ = ziz_source_get_settings(board_);
	}

	void TearDown() override
	{
		// Frames stop being tapped and the output is cleared before the references go, and all of
		// them go before the base class takes the engine down.
		tap_.disconnect();
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_);
		ziz_data_release(settings_);
		ziz_source_release(board_);
		ziz_scene_release(scene_);
		EngineTest::TearDown();
	}

	/* As the main window creates it: "files" with one empty value, then
	 * "layer" true. */
	static ziz_source_t *make_whiteboard()
	{
		ziz_data_t *s = ziz_data_create();
		ziz_data_array_t *files = ziz_data_array_create();
		ziz_data_t *entry = ziz_data_create();
		ziz_data_set_string(entry, "value", "");
		ziz_data_array_push_back(files, entry);
		// The array holds the entry from here on, so the local reference is dropped; the same
		// pattern repeats for the array and the settings. Only the source is left for the caller
		// to release.
		ziz_data_release(entry);
		ziz_data_set_array(s, "files", files);
		ziz_data_array_release(files);
		ziz_data_set_bool(s, "layer", true);
		ziz_source_t *src = ziz_source_create("multiple_image_source", "whiteboard", s, nullptr);
		ziz_data_release(s);
		return src;
	}

	void go_live()
	{
		fade_ = show_on_program(scene_);
		ASSERT_TRUE(tap_.connect());
		ASSERT_TRUE(tap_.wait_frames(3));
	}

	ziz_scene_t *scene_ = nullptr;
	ziz_source_t *board_ = nullptr;
	ziz_source_t *fade_ = nullptr;
	ziz_data_t *settings_ = nullptr;
	FrameTap tap_;
};

// All commands of a step are written before its probes are looked at, so the probes describe the
// state after the last command.
struct step {
	const char *what;
	std::vector<keys> commands;
	std::vector<probe> probes;
};

TEST_F(WhiteboardTest, CommandsDrawIntoTheProgramFrame)
{
	EXPECT_TRUE(ziz_data_get_bool(settings_, "last_paint_done")) << "ready before the first command";
	EXPECT_EQ(ziz_source_get_width(board_), CX);
	EXPECT_EQ(ziz_source_get_height(board_), CY);
	go_live();

	const look INK = look::INK, BG = look::BACKGROUND;
	// The steps share one board and depend on their order. In the move step, the rectangle from
	// (100,300) to (200,400) is grabbed at (100,350) and dragged to (160,370), a shift of (60,20).
	// Its left edge is then at x 160, its right edge at x 260 and its top at y 320, which gives
	// the three ink probes, while the old left edge at (100,350) must be background.
	const step steps[] = {
		{"pen start and three batches: ink along the path, joins included",
		 {pen_start({100, 100}), pen_batch({130, 100}, {160, 100}, {190, 100}, {220, 100}, {250, 100}),
		  pen_batch({260, 110}, {270, 120}, {280, 130}, {290, 140}, {300, 150}),
		  pen_batch({300, 180}, {300, 210}, {300, 240}, {300, 270}, {300, 300})},
		 {{100, 100, INK}, {175, 100, INK}, {250, 100, INK}, {255, 105, INK}, {300, 225, INK},
		  {300, 300, INK}, {175, 130, BG}, {200, 300, BG}, {300, 320, BG}}},
		{"rectangle dragged up and left of its start: its outline",
		 {rect_start({600, 400}), rect_drag({560, 360}, {600, 400}), rect_drag({500, 300}, {600, 400})},
		 {{500, 350, INK}, {550, 300, INK}, {600, 350, INK}, {550, 400, INK}, {550, 350, BG}, {480, 350, BG}}},
		{"undo removes the rectangle, not the stroke",
		 {undo()},
		 {{500, 350, BG}, {550, 300, BG}, {600, 350, BG}, {175, 100, INK}}},
		{"eraser at a stroke point removes the stroke",
		 {eraser({176, 101})},
		 {{175, 100, BG}, {300, 225, BG}, {100, 100, BG}}},
		{"a rectangle to move (flags left set act no more)",
		 {rect_start({100, 300}), rect_drag({100, 300}, {200, 400})},
		 {{100, 350, INK}, {200, 350, INK}}},
		{"move shifts the shape by the drag",
		 {move_start({100, 350}), move_drag({130, 360}), move_drag({160, 370}), move_end()},
		 {{160, 370, INK}, {260, 370, INK}, {210, 320, INK}, {100, 350, BG}, {200, 330, BG}}},
		{"a move after the end moves nothing",
		 {move_drag({300, 500})},
		 {{160, 370, INK}, {260, 370, INK}}},
		{"laser pen: press, create, move: the dot at the point",
		 {laser_press({400, 450}), laser_create(), laser_move({420, 460})},
		 {{420, 460, INK}, {400, 450, BG}, {430, 460, BG}}},
		{"laser pen moved on", {laser_move({700, 200})}, {{700, 200, INK}, {420, 460, BG}}},
		{"laser erase: the dot goes", {laser_erase()}, {{700, 200, BG}}},
		{"clear removes everything", {clear_page()}, {{160, 370, BG}, {260, 370, BG}, {210, 320, BG}}},
	};
	for (const step &s : steps) {
		for (const keys &cmd : s.commands)
			write(settings_, cmd);
		std::vector<std::string> failed = await_frame(tap_, s.probes);
		EXPECT_TRUE(failed.empty()) << s.what << ": " << join(failed);
	}
}

TEST_F(WhiteboardTest, CommandsFromTwoThreadsAllArriveAboveAColourSource)
{
	/* Added after the whiteboard, so above it in the scene's order. */
	ziz_source_t *color = make_color("cover", 0xFFFF0000 /* blue */, (int)CX, (int)CY);
	ASSERT_NE(ziz_scene_add(scene_, color), nullptr);
	go_live();

	/* 200 dots (a rectangle start draws one), 20 × 10, from two writers
	 * taking turns as the paint worker and the GUI thread would. */
	const int COLS = 20, ROWS = 10;
	// The centre of cell i, counted row by row: dot 0 is at (24,27), dot 21 at (72,81) and dot 199
	// at (936,513), so all lie inside the canvas.
	auto dot = [&](int i) { return pt{24 + 48 * (i % COLS), 27 + 54 * (i / COLS)}; };
	std::mutex channel_lock;
	std::atomic<uint32_t> worst_wait_frames{0};
	std::atomic<bool> stuck{false};
	// One thread takes the even dots and the other the odd ones, so together they write each of
	// the 200 once.
	auto writer = [&](int first) {
		for (int i = first; i < COLS * ROWS; i += 2) {
			// The lock covers both the wait and the write. Without it, both threads could see the
			// flag true and mix their keys into one command.
			std::lock_guard<std::mutex> lock(channel_lock);
			uint32_t before = ziz_get_total_frames();
			auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			while (!ziz_data_get_bool(settings_, "last_paint_done")) {
				if (std::chrono::steady_clock::now() > give_up) {
					// Giving up ends this thread's loop and frees the lock; the flag is checked
					// after both threads are joined.
					stuck = true;
					return;
				}
				std::this_thread::yield();
			}
			uint32_t waited = ziz_get_total_frames() - before;
			uint32_t prev = worst_wait_frames.load();
			// Keeps the maximum over both threads. A failed exchange reloads prev, so the loop
			// ends once the stored value is at least as large as this wait.
			while (waited > prev && !worst_wait_frames.compare_exchange_weak(prev, waited)) {
			}
			// No second wait: the bounded one above has already seen the flag true under the same
			// lock.
			write(settings_, rect_start(dot(i), ink{250, 93, 92, 3}), false);
		}
	};
	std::thread a(writer, 0), b(writer, 1);
	a.join();
	b.join();
	EXPECT_FALSE(stuck.load()) << "\"last_paint_done\" stayed false";
	/* A wait that starts just after a tick ends at the next one: at most
	 * the frame under way and the next. */
	EXPECT_LE(worst_wait_frames.load(), 2u) << "a writer waited longer than a frame";

	std::vector<probe> probes;
	for (int i = 0; i < COLS * ROWS; i++)
		probes.push_back({dot(i).x, dot(i).y, look::INK});
	// Every seventh dot also gets a probe 20 pixels right and down, still in its own cell: dot 0
	// gives (44,47). Blue there shows that the cover is really drawn and that the ink lies above
	// it.
	for (int i = 0; i < COLS * ROWS; i += 7)
		probes.push_back({dot(i).x + 20, dot(i).y + 20, look::BLUE});
	std::vector<std::string> failed = await_frame(tap_, probes);
	EXPECT_TRUE(failed.empty()) << "missing dots or cover: " << join(failed);
	EXPECT_TRUE(ziz_data_get_bool(settings_, "last_paint_done"));

	ziz_source_release(color);
}

class WhiteboardBeforeResetTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }
};

TEST_F(WhiteboardBeforeResetTest, ReportsTheCanvasSizeAndIsReadyWithoutACanvas)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_bool(s, "layer", true);
	ziz_source_t *board = ziz_source_create("multiple_image_source", "whiteboard", s, nullptr);
	ziz_data_release(s);
	ASSERT_NE(board, nullptr);
	// No video has been set up yet, so this is the size reported without a canvas. After the reset
	// below, the same source must report 1280 × 720 without being created again.
	EXPECT_EQ(ziz_source_get_width(board), 1920u);
	EXPECT_EQ(ziz_source_get_height(board), 1080u);
	EXPECT_STREQ(ziz_source_get_display_name("multiple_image_source"), "PPT");

	/* Nothing ticks it yet: commands beyond the queue's room must not
	 * hold a writer. */
	ziz_data_t *settings = ziz_source_get_settings(board);
	for (int i = 0; i < 300; i++) {
		ASSERT_TRUE(ziz_data_get_bool(settings, "last_paint_done")) << "command " << i;
		// Written without waiting, so a flag that turns false fails the assertion above instead of
		// spinning here forever.
		write(settings, rect_start({i, i}), false);
	}

	ziz_video_info ovi = make_video_info(1280, 720);
	ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
	EXPECT_EQ(ziz_source_get_width(board), 1280u);
	EXPECT_EQ(ziz_source_get_height(board), 720u);
	ziz_data_release(settings);
	ziz_source_release(board);
}

} // namespace
