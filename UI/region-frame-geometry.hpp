#pragma once

/* The arithmetic of the region-capture frame: where its border lies, which
 * part of it the pointer is over, how a drag moves or resizes it, and how
 * its geometry and the capture's crop keys follow from each other. Pure
 * functions of plain values, so they hold on any thread; the frame and the
 * main window call them on the GUI thread.
 *
 * Crop keys count pixels cut off each edge of the primary screen
 * (screen width SW, height SH). A frame's rectangle is its global
 * geometry; its inner, captured rectangle starts below the title bar and
 * inside the red border. */

#include <QPoint>
#include <QRect>
#include <QSize>

namespace region_frame {

/* The title bar's height and the red border's width. */
constexpr int kTitleHeight = 25;
constexpr int kBorder = 4;
/* How deep the grab bands of the edges are, inside the border. */
constexpr int kBand = 3;

/* What the pointer is over; the codes are the ones the frame keeps. */
enum Region : int {
	RegionTop = 0,
	RegionBottom = 1,
	RegionLeft = 2,
	RegionRight = 3,
	RegionTopLeft = 4,
	RegionBottomLeft = 5,
	RegionBottomRight = 6,
	RegionTopRight = 7,
	RegionNone = 8,
};

struct Crop {
	int left = 0, top = 0, right = 0, bottom = 0;
	bool operator==(const Crop &o) const
	{
		return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
	}
};

/* The crop that captures the inside of a frame at `frame` (global). */
Crop CropFromFrame(const QRect &frame, const QSize &screen);
/* The frame whose inside a crop captures; one pixel narrower and shorter
 * than the frame that wrote the crop, as the two rules are not inverses. */
QRect FrameFromCrop(const Crop &crop, const QSize &screen);

/* The region at `point` (frame coordinates) of a frame of `size`. */
Region RegionAt(QPoint point, QSize size);

/* A move of the frame at `frame` to `wanted` (its new top-left): each
 * coordinate is taken only while the frame stays on the screen, otherwise
 * it keeps its current value. */
QPoint ClampedMove(const QRect &frame, QPoint wanted, const QSize &screen);

/* A resize by `region` with the pointer at `pointer` (frame coordinates);
 * false when the result would not fit the screen from the current
 * top-left corner, so the event changes nothing. */
bool ResizedFrame(const QRect &frame, Region region, QPoint pointer, const QSize &screen, QRect &result);

/* The scale that fits an item of `width` x `height` shown at `scale` into a
 * canvas of `canvasWidth` x `canvasHeight`, keeping its aspect; false when
 * it fits already (the scale is then left alone). */
bool FitScaleToCanvas(float width, float height, float canvasWidth, float canvasHeight, float &scaleX,
		      float &scaleY);

} // namespace region_frame
