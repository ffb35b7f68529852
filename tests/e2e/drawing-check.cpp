/* Drawing reaches the viewers: the real client, live to nginx on a 1280 x
 * 720 canvas at 20 frames a second, draws with the mouse on its preview over
 * a full-canvas grey picture (the whiteboard lies below it in the scene),
 * and the frames decoded from nginx's recording show each step: a pen line,
 * a rectangle and its undo, the laser pointer and its removal, a burst of 30
 * rectangles with 29 undos, and the clear; and strokes of one to 93 moves
 * each end at their last point.
 *
 * Each step goes on once the newest recorded frame shows the last one. The
 * whole recording is read after the stop: the steps are told apart by their
 * order and by short marker strokes drawn after the steps they close (the
 * first a second after the undo), so a frame that shows a marker must no
 * longer show what the step before it removed. */

#include "drawing-session.hpp"

#include <QImage>

#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

using namespace e2e;

namespace {

bool Green(const uint8_t *p)
{
	return p[1] > 170 && p[0] < 100 && p[2] < 100;
}

bool Grey(const uint8_t *p)
{
	for (int c = 0; c < 3; c++)
		if (std::abs(int(p[c]) - 128) > 20)
			return false;
	return true;
}

/* Green at (x, y), best of 4 px either way across the stroke. */
bool GreenAcross(const Frame &f, int x, int y, bool horizontalStroke)
{
	for (int d = -4; d <= 4; d++) {
		const int px = horizontalStroke ? x : x + d, py = horizontalStroke ? y + d : y;
		if (px >= 0 && py >= 0 && px < kCanvasW && py < kCanvasH && Green(f.at(px, py)))
			return true;
	}
	return false;
}

/* The edge samples of a drawn rectangle. */
bool RectShown(const Frame &f, const Box &b)
{
	const int mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
	return GreenAcross(f, mx, b.y0, true) && GreenAcross(f, mx, b.y1, true) && GreenAcross(f, b.x0, my, false) &&
	       GreenAcross(f, b.x1, my, false);
}

bool RectGone(const Frame &f, const Box &b)
{
	const int mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
	return !GreenAcross(f, mx, b.y0, true) && !GreenAcross(f, mx, b.y1, true) &&
	       !GreenAcross(f, b.x0, my, false) && !GreenAcross(f, b.x1, my, false);
}

/* Markers are drawn at the right: the tool bar covers the preview's
 * bottom left. */
bool MarkerShown(const Frame &f, int y)
{
	return GreenAcross(f, 1120, y, true) && GreenAcross(f, 1160, y, true) && GreenAcross(f, 1200, y, true);
}

/* The pen line along y = 360, sampled every 40 px, with the grey 40 px
 * above and below it. */
bool LineShown(const Frame &f)
{
	for (int x = 200; x <= 1080; x += 40)
		if (!GreenAcross(f, x, 360, true) || !Grey(f.at(x, 320)) || !Grey(f.at(x, 400)))
			return false;
	return true;
}

bool LaserShown(const Frame &f)
{
	for (int dy = -1; dy <= 1; dy++)
		for (int dx = -1; dx <= 1; dx++)
			if (Green(f.at(640 + dx, 200 + dy)))
				return true;
	return false;
}

bool LaserGone(const Frame &f)
{
	for (int dy = -5; dy <= 5; dy++)
		for (int dx = -5; dx <= 5; dx++)
			if (Green(f.at(640 + dx, 200 + dy)))
				return false;
	return true;
}

int GreenPixels(const Frame &f)
{
	int n = 0;
	for (int y = 0; y < kCanvasH; y++)
		for (int x = 0; x < kCanvasW; x++)
			n += Green(f.at(x, y));
	return n;
}

const Box kRect{300, 100, 500, 250};

/* The burst: 30 rectangles of 60 x 35, ten to a row, below the line. */
Box BurstBox(int i)
{
	const int x0 = 220 + (i % 10) * 100, y0 = 420 + (i / 10) * 55;
	return {x0, y0, x0 + 60, y0 + 35};
}

} // namespace

TEST_F(DrawingCheck, StrokesReachTheStream)
{
	ASSERT_NO_FATAL_FAILURE(EnterTheRoom());
	ASSERT_NO_FATAL_FAILURE(AddGreyPicture());
	ASSERT_NO_FATAL_FAILURE(GoLive());
	ASSERT_NO_FATAL_FAILURE(ChooseGreenPen());

	/* 1. The pen line. Each step goes on once the recording shows it. */
	ASSERT_TRUE(Drag(Stroke(200, 1080, 360, 10)));
	ASSERT_TRUE(WaitRecorded(LineShown));

	/* 2. A rectangle, then Ctrl+Z; a marker a second later. */
	ASSERT_TRUE(Tool("rectCheckBox", true));
	ASSERT_TRUE(Drag(RectDrag(kRect, 8)));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return RectShown(f, kRect); }));
	ASSERT_TRUE(pressKey("ctrl+z"));
	std::this_thread::sleep_for(Millis(1000));
	ASSERT_TRUE(Tool("penCheckBox", true));
	ASSERT_TRUE(Drag(Stroke(1100, 1220, 680, 8)));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return MarkerShown(f, 680); }));

	/* 3. The laser pen at (640, 200), then put down; a marker after. */
	ASSERT_TRUE(Tool("laserPen", false));
	{
		std::vector<std::string> args;
		for (int i = 0; i <= 8; i++)
			MoveArgs(args, 560 + i * 10, 260 - i * 60 / 8);
		ASSERT_TRUE(xdotoolChain(args));
	}
	ASSERT_TRUE(WaitRecorded(LaserShown));
	ASSERT_TRUE(Tool("mouseArrowCheckBox", false));
	ASSERT_TRUE(WaitRecorded(LaserGone));
	ASSERT_TRUE(Tool("penCheckBox", true));
	ASSERT_TRUE(Drag(Stroke(1100, 1220, 640, 8)));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return MarkerShown(f, 640); }));

	/* 4. A burst of 30 rectangles, then 29 undos; a marker after. */
	ASSERT_TRUE(Tool("rectCheckBox", true));
	{
		/* Back to back, about a second's input for the thirty. */
		std::vector<std::string> args;
		for (int i = 0; i < 30; i++)
			DragArgs(args, RectDrag(BurstBox(i), 3), "0.005");
		ASSERT_TRUE(xdotoolChain(args));
	}
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return RectShown(f, BurstBox(29)); }));
	{
		std::vector<std::string> args;
		for (int i = 0; i < 29; i++)
			args.insert(args.end(), {"key", "ctrl+z", "sleep", "0.02"});
		ASSERT_TRUE(xdotoolChain(args));
	}
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return RectGone(f, BurstBox(1)); }));
	ASSERT_TRUE(Tool("penCheckBox", true));
	ASSERT_TRUE(Drag(Stroke(1100, 1220, 600, 8)));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return MarkerShown(f, 600); }));

	/* 5. Clear. */
	ASSERT_TRUE(Click(Named("clearcheckBox")));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return GreenPixels(f) == 0; }));

	ASSERT_NO_FATAL_FAILURE(StopAndDecode());

	/* What the viewers saw, step by step. */
	const int line = First(frames, 0, LineShown);
	ASSERT_GE(line, 0) << "the pen line never showed";
	const int rect = First(frames, line, [](const Frame &f) {
		return RectShown(f, kRect) && Grey(f.at(400, 175)) && Grey(f.at(340, 140));
	});
	ASSERT_GE(rect, 0) << "the rectangle never showed with a grey inside";
	const int marker1 = First(frames, rect, [](const Frame &f) { return MarkerShown(f, 680); });
	ASSERT_GE(marker1, 0) << "the first marker never showed";
	EXPECT_EQ(First(frames, marker1, [](const Frame &f) { return !RectGone(f, kRect); }), -1)
		<< "the rectangle was still there a second after its undo";

	const int laser = First(frames, marker1, LaserShown);
	ASSERT_GE(laser, 0) << "the laser pointer never showed at (640, 200)";
	const int marker2 = First(frames, laser, [](const Frame &f) { return MarkerShown(f, 640); });
	ASSERT_GE(marker2, 0) << "the second marker never showed";
	EXPECT_EQ(First(frames, marker2, [](const Frame &f) { return !LaserGone(f); }), -1)
		<< "the laser pointer stayed after it was put down";

	const int burst = First(frames, marker2, [](const Frame &f) {
		for (int i = 0; i < 30; i++)
			if (!RectShown(f, BurstBox(i)))
				return false;
		return true;
	});
	ASSERT_GE(burst, 0) << "the 30 rectangles never showed together";
	const int marker3 = First(frames, burst, [](const Frame &f) { return MarkerShown(f, 600); });
	ASSERT_GE(marker3, 0) << "the third marker never showed";
	const int cleared = First(frames, marker3, [](const Frame &f) { return GreenPixels(f) == 0; });
	ASSERT_GE(cleared, 0) << "strokes were left after the clear";
	for (int i = marker3; i < cleared; i++) {
		const Frame &f = frames[i];
		ASSERT_TRUE(RectShown(f, BurstBox(0))) << "frame " << i << ": the first rectangle went";
		for (int r = 1; r < 30; r++)
			ASSERT_TRUE(RectGone(f, BurstBox(r))) << "frame " << i << ": rectangle " << r + 1 << " stayed";
		ASSERT_TRUE(LineShown(f) && MarkerShown(f, 680) && MarkerShown(f, 640)) << "frame " << i;
	}
	for (int i = cleared; i < int(frames.size()); i++)
		ASSERT_EQ(GreenPixels(frames[i]), 0) << "frame " << i << " after the clear";
}

/* Strokes of a few moves and a long one reach the stream to their last
 * point: the pen writes its points in batches of five, and the release
 * sends what is left. The first is drawn with the pen's pop-up still open,
 * whose closing press starts it. A marker drawn after them (two whole
 * batches) tells when the recording has caught up. */
TEST_F(DrawingCheck, StrokesEndAtTheirLastPoint)
{
	struct Row {
		int moves, step, y;
	};
	const Row rows[] = {{1, 60, 100}, {3, 20, 170}, {5, 20, 240}, {7, 20, 310}, {93, 10, 380}};
	constexpr int x0 = 240;
	auto end = [](const Row &r) { return x0 + r.moves * r.step; };
	/* The last move's segment: its middle and a point just short of its end. */
	auto lastSegmentShown = [&](const Frame &f, const Row &r) {
		return GreenAcross(f, end(r) - r.step / 2, r.y, true) && GreenAcross(f, end(r) - 3, r.y, true);
	};
	auto markerShown = [](const Frame &f) {
		for (int x = 260; x <= 640; x += 40)
			if (!GreenAcross(f, x, 450, true))
				return false;
		return true;
	};

	ASSERT_NO_FATAL_FAILURE(EnterTheRoom());
	ASSERT_NO_FATAL_FAILURE(AddGreyPicture());
	ASSERT_NO_FATAL_FAILURE(GoLive());
	ASSERT_NO_FATAL_FAILURE(ChooseGreenPen(false));

	std::vector<std::string> args;
	for (const Row &r : rows)
		DragArgs(args, Stroke(x0, end(r), r.y, r.step));
	DragArgs(args, Stroke(240, 640, 450, 40));
	ASSERT_TRUE(xdotoolChain(args));
	ASSERT_TRUE(Gone("ToolBarPropertyWidget"));
	ASSERT_TRUE(WaitRecorded(markerShown)) << "the marker never showed";
	ASSERT_NO_FATAL_FAILURE(StopAndDecode());

	const int marker = First(frames, 0, markerShown);
	ASSERT_GE(marker, 0) << "the recording lost the marker";
	for (const Row &r : rows) {
		SCOPED_TRACE(::testing::Message() << r.moves << " moves, to x " << end(r));
		const Frame &f = frames[marker];
		EXPECT_TRUE(GreenAcross(f, x0, r.y, true)) << "no stroke at its press";
		EXPECT_TRUE(lastSegmentShown(f, r)) << "the stroke stops short of its last point";
		/* Nothing beyond the last point. */
		EXPECT_FALSE(GreenAcross(f, end(r) + 8, r.y, true));
	}
}

/* ---- over a screen capture ------------------------------------------------------------ */

namespace {

/* A window of one colour over the whole second head, of the test's own. */
class ColourWindow {
public:
	ColourWindow(int x, int w, int h, uint32_t rgb)
	{
		conn = xcb_connect(nullptr, nullptr);
		if (xcb_connection_has_error(conn))
			return;
		xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
		id = xcb_generate_id(conn);
		const uint32_t values[] = {rgb, 1};
		xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(x), 0, uint16_t(w), uint16_t(h),
				  0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
				  XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
		xcb_map_window(conn, id);
		free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
	}
	~ColourWindow()
	{
		if (!conn)
			return;
		xcb_destroy_window(conn, id);
		free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
		xcb_disconnect(conn);
	}
	bool ok() const { return conn && !xcb_connection_has_error(conn); }

private:
	xcb_connection_t *conn = nullptr;
	xcb_window_t id = 0;
};

bool Blue(const uint8_t *p)
{
	return std::abs(int(p[0]) - 0) <= 20 && std::abs(int(p[1]) - 0) <= 20 && std::abs(int(p[2]) - 200) <= 20;
}

} // namespace

class CaptureDrawingCheck : public DrawingCheck {
protected:
	CaptureDrawingCheck() : DrawingCheck(true) {}
};

/* The second head shows a blue window; its capture covers the canvas, and
 * the pen line shows over the captured window. */
TEST_F(CaptureDrawingCheck, StrokeOverACapturedWindow)
{
	ASSERT_NO_FATAL_FAILURE(EnterTheRoom());
	/* Once the room is up: the sign-in dialog may reach into the second head. */
	ColourWindow blue(1920, 1920, 1080, 0x0000c8);
	ASSERT_TRUE(blue.ok());

	/* The screen button, the second display in its list, OK. */
	ASSERT_TRUE(Click(Named("selectMonitor")));
	std::optional<Widget> dialog = probe.waitVisible(OfClass("ZIZBasicProperties"), kStep,
							 [](const Widget &w) { return w.exposed; });
	ASSERT_TRUE(dialog) << "no properties dialog";
	/* The display list is a combo box of the dialog's (its own class). */
	auto inDialog = [&](const Widget &w) {
		return w.x >= dialog->x && w.y >= dialog->y && w.x + w.w <= dialog->x + dialog->w &&
		       w.y + w.h <= dialog->y + dialog->h;
	};
	std::optional<Widget> list = probe.waitVisible(OfClass("QComboBox"), kStep, inDialog);
	ASSERT_TRUE(list) << "no display list";
	const Widget *combo = &*list;
	ASSERT_TRUE(clickAt(combo->cx(), combo->cy()));
	ASSERT_TRUE(xdotoolChain({"sleep", "0.3", "key", "Down", "sleep", "0.1", "key", "Return"}));
	ASSERT_TRUE(probe.waitVisible(OfClass("QComboBox"), kStep, [&](const Widget &w) {
		return inDialog(w) && w.text.contains(" 1: 1920x1080 @ 1920,0");
	})) << "the second display was not chosen";
	ASSERT_TRUE(Click({{"class", "QPushButton"}, {"text", QString::fromUtf8("确定")}}));
	ASSERT_TRUE(Gone("ZIZBasicProperties"));

	ASSERT_NO_FATAL_FAILURE(GoLive());
	ASSERT_NO_FATAL_FAILURE(ChooseGreenPen());
	ASSERT_TRUE(Drag(Stroke(200, 1080, 360, 10)));
	auto overTheWindow = [](const Frame &f) {
		for (int x = 200; x <= 1080; x += 40)
			if (!GreenAcross(f, x, 360, true) || !Blue(f.at(x, 320)) || !Blue(f.at(x, 400)))
				return false;
		return true;
	};
	EXPECT_TRUE(WaitRecorded(overTheWindow)) << "the pen line never showed over the captured window";
	ASSERT_NO_FATAL_FAILURE(StopAndDecode());
	EXPECT_GE(First(frames, 0, overTheWindow), 0) << "the recording lost the pen line";
}
