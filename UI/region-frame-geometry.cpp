/*
 * Converts between a frame rectangle and crop margins, classifies pointer positions, and limits
 * moves and resizes to the screen; a float helper shrinks an item into a canvas. In a drag,
 * RegionAt picks the grabbed part, ClampedMove or ResizedFrame gives the new rectangle, and
 * CropFromFrame turns that into margins. Nothing is stored here, so the caller must keep the
 * region between events.
 */
#include "region-frame-geometry.hpp"

namespace region_frame {

/* The left border starts the frame; the top border lies under the title bar. */
constexpr int kLeftX = 0;
constexpr int kTopY = kTitleHeight;

Crop CropFromFrame(const QRect &frame, const QSize &screen)
{
	Crop crop;
	crop.left = frame.x() + kBorder;
	crop.top = frame.y() + kTitleHeight + kBorder;
	// On a 1920 px wide screen, a frame at x 100 and 200 wide ends at column 299, giving 1920 -
	// 299 + 4 = 1625; FrameFromCrop turns that into column 298.
	crop.right = screen.width() - (frame.x() + frame.width() - 1) + kBorder;
	crop.bottom = screen.height() - (frame.y() + frame.height() - 1) + kBorder;
	return crop;
}

QRect FrameFromCrop(const Crop &crop, const QSize &screen)
{
	const int x1 = crop.left - kBorder;
	const int y1 = crop.top - kBorder - kTitleHeight;
	const int x2 = screen.width() - 1 - crop.right + kBorder;
	const int y2 = screen.height() - 1 - crop.bottom + kBorder;
	return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

static bool Within(int v, int low, int high)
{
	return v >= low && v <= high;
}

Region RegionAt(QPoint point, QSize size)
{
	const int W = size.width() - 1;
	const int H = size.height() - 1;
	const int px = point.x();
	const int py = point.y();
	// For a width of 200, the right band is columns 197 to 199 and the left band 0 to 2.
	const bool right = Within(px, W - kBand + 1, W);
	const bool bottom = Within(py, H - kBand + 1, H);
	const bool left = Within(px, kLeftX, kLeftX + kBand - 1);
	const bool top = Within(py, kTopY, kTopY + kBand - 1);

	/* Corners first, then edges, in this order: a small frame's bands overlap. */
	if (right && bottom)
		return RegionBottomRight;
	if (right && top)
		return RegionTopRight;
	if (left && bottom)
		return RegionBottomLeft;
	if (left && top)
		return RegionTopLeft;
	if (right)
		return RegionRight;
	if (bottom)
		return RegionBottom;
	if (left)
		return RegionLeft;
	if (top)
		return RegionTop;
	return RegionNone;
}

QPoint ClampedMove(const QRect &frame, QPoint wanted, const QSize &screen)
{
	QPoint result = frame.topLeft();
	// Each axis is judged alone, so a frame stopped at one edge still slides along it. At 200 wide
	// on 1920, x may reach 1719.
	if (Within(wanted.x(), 0, screen.width() - frame.width() - 1))
		result.setX(wanted.x());
	if (Within(wanted.y(), 0, screen.height() - frame.height() - 1))
		result.setY(wanted.y());
	return result;
}

bool ResizedFrame(const QRect &frame, Region region, QPoint pointer, const QSize &screen, QRect &result)
{
	const int gx = frame.x();
	const int gy = frame.y();
	int x1 = gx;
	int y1 = gy;
	int x2 = gx + frame.width() - 1;
	int y2 = gy + frame.height() - 1;

	const bool left = region == RegionLeft || region == RegionTopLeft || region == RegionBottomLeft;
	const bool right = region == RegionRight || region == RegionTopRight || region == RegionBottomRight;
	const bool top = region == RegionTop || region == RegionTopLeft || region == RegionTopRight;
	const bool bottom = region == RegionBottom || region == RegionBottomLeft || region == RegionBottomRight;
	if (left)
		x1 = gx + pointer.x() - kLeftX;
	// The column before the pointer becomes the last one, so the new width equals pointer.x().
	if (right)
		x2 = gx + pointer.x() - 1;
	/* The top border lands on the pointer, the title bar above it. */
	if (top)
		y1 = gy + pointer.y() - kTopY;
	if (bottom)
		y2 = gy + pointer.y() - 1;

	const int width = x2 - x1 + 1;
	const int height = y2 - y1 + 1;
	// Measured from the old corner even when x1 or y1 moved; a refusal leaves result untouched.
	if (!(gy + height < screen.height() && gx + width < screen.width()))
		return false;
	result = QRect(QPoint(x1, y1), QPoint(x2, y2));
	return true;
}

bool FitScaleToCanvas(float width, float height, float canvasWidth, float canvasHeight, float &scaleX, float &scaleY)
{
	float sw = scaleX * width;
	float sh = scaleY * height;
	bool changed = false;
	if (sw > canvasWidth) {
		sh = sh / sw * canvasWidth;
		sw = canvasWidth;
		changed = true;
	}
	// Tests the height already reduced above: 1920x1080 at scale 1 in 1280x600 becomes 1280x720,
	// then about 1067x600.
	if (sh > canvasHeight) {
		sw = sw / sh * canvasHeight;
		sh = canvasHeight;
		changed = true;
	}
	if (changed) {
		scaleX = sw / width;
		scaleY = sh / height;
	}
	return changed;
}

} // namespace region_frame
