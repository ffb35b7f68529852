/* The region frame's arithmetic on a 1920 x 1080 primary screen: the crop
 * written from a frame and the frame opened from a crop, the region under
 * the pointer, a move kept on the screen, a resize that would leave it,
 * and the fit of an item to a 1920 x 1080 canvas. */

#include "region-frame-geometry.hpp"

#include <gtest/gtest.h>

using namespace region_frame;

namespace {

const QSize kScreen(1920, 1080);

std::string Text(const Crop &c)
{
	return std::to_string(c.left) + "/" + std::to_string(c.top) + "/" + std::to_string(c.right) + "/" +
	       std::to_string(c.bottom);
}

TEST(RegionFrameCrop, FromTheFrameAndBack)
{
	struct Row {
		QRect frame;
		const char *crop;
		QRect reopened;
	};
	const Row rows[] = {
		{QRect(100, 100, 600, 600), "104/129/1225/385", QRect(100, 100, 599, 599)},
		{QRect(0, 0, 600, 600), "4/29/1325/485", QRect(0, 0, 599, 599)},
		/* After a drag by (+50, +30) of the reopened frame. */
		{QRect(150, 130, 599, 599), "154/159/1176/356", QRect(150, 130, 598, 598)},
		{QRect(100, 100, 698, 648), "104/129/1127/337", QRect(100, 100, 697, 647)},
	};
	for (const Row &row : rows) {
		const Crop crop = CropFromFrame(row.frame, kScreen);
		EXPECT_EQ(Text(crop), row.crop);
		EXPECT_EQ(FrameFromCrop(crop, kScreen), row.reopened) << row.crop;
		/* The frame covers exactly the border around the captured pixels. */
		const QRect inner(crop.left, crop.top, kScreen.width() - crop.left - crop.right,
				  kScreen.height() - crop.top - crop.bottom);
		EXPECT_EQ(inner.left(), row.frame.left() + kBorder);
		EXPECT_EQ(inner.top(), row.frame.top() + kTitleHeight + kBorder);
	}
}

TEST(RegionFrameCrop, ReopenedFrameFramesTheCapturedPixels)
{
	/* The capture of 104/129/1225/385 is 591 x 566 from (104, 129); the
	 * reopened frame's border lies just outside it on every side. */
	const Crop crop{104, 129, 1225, 385};
	const QRect frame = FrameFromCrop(crop, kScreen);
	EXPECT_EQ(frame.left() + kBorder, 104);
	EXPECT_EQ(frame.top() + kTitleHeight + kBorder, 129);
	EXPECT_EQ(frame.right() - kBorder + 1, 104 + 591);
	EXPECT_EQ(frame.bottom() - kBorder + 1, 129 + 566);
}

TEST(RegionFramePointer, RegionsOfA600Frame)
{
	struct Row {
		QPoint point;
		Region region;
	};
	const Row rows[] = {
		{{598, 598}, RegionBottomRight}, {{1, 26}, RegionTopLeft},    {{598, 26}, RegionTopRight},
		{{1, 598}, RegionBottomLeft},    {{598, 300}, RegionRight},   {{1, 300}, RegionLeft},
		{{300, 598}, RegionBottom},      {{300, 26}, RegionTop},      {{300, 10}, RegionNone},
		/* The bands are three pixels deep inside the four-pixel border. */
		{{596, 300}, RegionNone},        {{3, 300}, RegionNone},      {{300, 28}, RegionNone},
		{{300, 24}, RegionNone},         {{599, 599}, RegionBottomRight},
	};
	for (const Row &row : rows)
		EXPECT_EQ(RegionAt(row.point, QSize(600, 600)), row.region)
			<< row.point.x() << "," << row.point.y();
}

TEST(RegionFrameMove, StaysOnTheScreenOneCoordinateAtATime)
{
	const QRect frame(100, 100, 600, 600);
	EXPECT_EQ(ClampedMove(frame, QPoint(150, 130), kScreen), QPoint(150, 130));
	/* 1319 = 1920 - 600 - 1 is the last x taken. */
	EXPECT_EQ(ClampedMove(frame, QPoint(1319, 200), kScreen), QPoint(1319, 200));
	EXPECT_EQ(ClampedMove(frame, QPoint(1320, 200), kScreen), QPoint(100, 200));
	EXPECT_EQ(ClampedMove(frame, QPoint(-1, 479), kScreen), QPoint(100, 479));
	EXPECT_EQ(ClampedMove(frame, QPoint(300, 480), kScreen), QPoint(300, 100));
}

TEST(RegionFrameResize, CornersAndEdgesWithinTheScreen)
{
	const QRect frame(100, 100, 600, 600);
	struct Row {
		Region region;
		QPoint pointer;
		bool taken;
		QRect result;
	};
	const Row rows[] = {
		{RegionBottomRight, {698, 648}, true, QRect(100, 100, 698, 648)},
		{RegionRight, {698, 300}, true, QRect(100, 100, 698, 600)},
		{RegionBottom, {300, 648}, true, QRect(100, 100, 600, 648)},
		/* The left border lands on the pointer, the top border too, with
		 * the title bar above it. */
		{RegionLeft, {-50, 300}, true, QRect(50, 100, 650, 600)},
		{RegionTop, {300, 5}, true, QRect(100, 80, 600, 620)},
		{RegionTopLeft, {10, 35}, true, QRect(110, 110, 590, 590)},
		{RegionBottomLeft, {10, 500}, true, QRect(110, 100, 590, 500)},
		{RegionTopRight, {500, 35}, true, QRect(100, 110, 500, 590)},
		/* Reaching the bottom of the screen (a synthesized event: a real
		 * pointer cannot leave it) changes nothing. */
		{RegionBottomRight, {698, 980}, false, QRect()},
		{RegionRight, {1820, 300}, false, QRect()},
		{RegionRight, {1819, 300}, true, QRect(100, 100, 1819, 600)},
	};
	for (const Row &row : rows) {
		QRect result;
		EXPECT_EQ(ResizedFrame(frame, row.region, row.pointer, kScreen, result), row.taken) << row.region;
		if (row.taken)
			EXPECT_EQ(result, row.result) << row.region;
	}
}

TEST(FitToCanvas, LargerItemsShrinkKeepingTheirAspect)
{
	struct Row {
		float width, height, scaleX, scaleY;
		bool changed;
		float fittedX, fittedY;
	};
	const Row rows[] = {
		{3840, 2160, 1, 1, true, 0.5f, 0.5f},
		{1920, 2160, 1, 1, true, 0.5f, 0.5f},
		{4000, 1000, 1, 1, true, 0.48f, 0.48f},
		{1280, 720, 1, 1, false, 1, 1},
		{1920, 1080, 1, 1, false, 1, 1},
		/* An item already scaled up counts at its shown size. */
		{1280, 720, 2, 2, true, 1.5f, 1.5f},
	};
	for (const Row &row : rows) {
		float sx = row.scaleX, sy = row.scaleY;
		EXPECT_EQ(FitScaleToCanvas(row.width, row.height, 1920, 1080, sx, sy), row.changed) << row.width;
		EXPECT_NEAR(sx, row.fittedX, 1e-5) << row.width;
		EXPECT_NEAR(sy, row.fittedY, 1e-5) << row.width;
	}
}

} // namespace
