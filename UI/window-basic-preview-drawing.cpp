/* The preview's mouse input while a drawing tool is chosen: the pointer
 * mapped into the pixels of the current scene's annotation target and
 * written into that source's settings, directly or as commands through the
 * paint controller. No item is edited meanwhile. GUI thread. */

#include "window-basic-preview.hpp"

#include "paint-settings-channel.hpp"
#include "window-basic-main.hpp"

#include <util/base.h>

#include <QMouseEvent>

namespace {

// Yields an empty scene while there is no main window, so callers need to test only the returned
// value.
ZIZScene CurrentScene()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main ? main->GetCurrentScene() : ZIZScene();
}

/* Writes one command into the target through the drawing channel (a
 * bounded wait for the layer; a busy layer drops the command). */
void WriteCommand(ziz_sceneitem_t *target, PaintWriter writer, const PaintSettingsChannel::Keys &keys)
{
	// The target must not be null here. Callers ensure that with their own check or through
	// pptMousePos, which refuses a null item.
	PaintSettingsChannel::WriteTo(ziz_sceneitem_get_source(target), writer, keys);
}

// Coordinates arrive in source pixels and are cut towards zero, so 12.9 is stored as 12. Without a
// main window the brush falls back to width 2 and the colour 250, 93, 92.
void WriteCommonKeys(ziz_data_t *settings, float x, float y)
{
	ZIZBasic *main = ZIZBasic::Get();
	ziz_data_set_int(settings, "mouse_x", int(x));
	ziz_data_set_int(settings, "mouse_y", int(y));
	ziz_data_set_int(settings, "paint_width", main ? main->paintWidth : 2);
	const QColor color = main ? main->paintColor : QColor(250, 93, 92);
	ziz_data_set_int(settings, "red", color.red());
	ziz_data_set_int(settings, "green", color.green());
	ziz_data_set_int(settings, "blue", color.blue());
}

} // namespace

// Turns x and y from canvas units into source pixels in place. Both are written only at the end,
// so on false the caller still holds the canvas values and must not use them as pixels.
bool ZIZBasicPreview::pptMousePos(ziz_sceneitem_t *item, float &x, float &y)
{
	if (!item)
		return false;

	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi) || !ovi.base_width || !ovi.base_height)
		return false;
	const float aspect = float(ovi.base_width) / float(ovi.base_height);

	vec2 bounds, pos;
	ziz_sceneitem_get_bounds(item, &bounds);
	ziz_sceneitem_get_pos(item, &pos);
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	const float w = float(ziz_source_get_width(source));
	const float h = float(ziz_source_get_height(source));
	/* A source without pixels has no place to draw: no command. */
	if (w <= 0.0f || h <= 0.0f)
		return false;
	// Bounds of zero on an axis mean none were set, so the source's own size stands in for them.
	if (bounds.x == 0.0f)
		bounds.x = w;
	if (bounds.y == 0.0f)
		bounds.y = h;

	float contentW, contentH, offX, offY;
	// Fits a picture of the canvas's aspect into the bounds and centres it. With a 1920x1080
	// canvas and bounds of 1600x450, 1600 / 1.78 = 900 exceeds 450, so the content is 800x450 with
	// offX 400.
	if (bounds.x / aspect > bounds.y) {
		contentW = bounds.y * aspect;
		contentH = bounds.y;
		offX = float(int((bounds.x - bounds.y * aspect) * 0.5f));
		offY = 0.0f;
	} else {
		contentW = bounds.x;
		contentH = bounds.x / aspect;
		offX = 0.0f;
		offY = float(int((bounds.y - bounds.x / aspect) * 0.5f));
	}

	const float sx = contentW / w;
	const float sy = contentH / h;
	if (sx == 0.0f || sy == 0.0f)
		return false;
	// Equals (x - pos.x - offX) / sx. With the 800 wide content above, a 1920 wide source and pos
	// 0, sx is 0.4167 and canvas x 800 gives (800 - 400) / 0.4167 = 960, the middle of the source.
	x = x / sx - pos.x / sx - offX / sx;
	y = y / sy - pos.y / sy - offY / sy;
	return true;
}

void ZIZBasicPreview::DrawingPress(QMouseEvent *event)
{
	ZIZBasic *main = ZIZBasic::Get();
	ZIZScene scene = CurrentScene();
	ziz_sceneitem_t *target = PaintSettingsChannel::TargetItem(scene, PaintWriter::PreviewPress);
	if (!main || !target)
		return;

	vec2 pos = GetMouseEventPos(event);
	if (!pptMousePos(target, pos.x, pos.y))
		return;

	const int tool = int(main->selectedItem);
	// The callback captures locals by reference, so it has to run before this function returns.
	WriteCommand(target, PaintWriter::PreviewPress, [&](ziz_data_t *settings) {
		WriteCommonKeys(settings, pos.x, pos.y);
		switch (tool) {
		case ToolBarItemMove:
			blog(LOG_DEBUG, "ZIZBasicPreview::mousePressEvent, create Move");
			ziz_data_set_string(settings, "create_shape", "movement");
			// in_move stays set for the whole drag; MoveToolRelease clears it.
			ziz_data_set_bool(settings, "in_move", true);
			ziz_data_set_bool(settings, "need_update", true);
			break;
		case ToolBarItemPen:
			ziz_data_set_string(settings, "create_shape", "polyline");
			ziz_data_set_bool(settings, "need_update", true);
			break;
		case ToolBarItemRectangle:
			ziz_data_set_string(settings, "create_shape", "rectangle");
			// Kept in source pixels, because DrawingMove sends it as startX and startY beside the
			// equally mapped current point.
			vec2_set(&rectStart, pos.x, pos.y);
			ziz_data_set_bool(settings, "need_update", true);
			break;
		case ToolBarItemEraser:
			ziz_data_set_bool(settings, "erase_at", true);
			ziz_data_set_bool(settings, "need_update", true);
			break;
		// Other tools leave only the common keys behind, with no shape and no need_update.
		default:
			break;
		}
	});
}

void ZIZBasicPreview::DrawingMove(QMouseEvent *event)
{
	ZIZBasic *main = ZIZBasic::Get();
	ZIZScene scene = CurrentScene();
	if (!main || !scene)
		return;
	const int tool = int(main->selectedItem);
	ziz_sceneitem_t *target = PaintSettingsChannel::TargetItem(scene, PaintWriter::PreviewDrag);

	vec2 pos = GetMouseEventPos(event);
	// A null target is allowed here: pptMousePos returns false for it and leaves pos alone, and
	// the checks below sort out the cases.
	const bool mapped = pptMousePos(target, pos.x, pos.y);

	if (tool == ToolBarItemMove) {
		if (!mapped)
			return;
		// The move tool writes straight to the source and sends no paint command. It needs only
		// the new point, since the press already set the shape and in_move.
		WriteCommand(target, PaintWriter::PreviewDrag, [&pos](ziz_data_t *settings) {
			ziz_data_set_int(settings, "mouse_x", int(pos.x));
			ziz_data_set_int(settings, "mouse_y", int(pos.y));
			ziz_data_set_bool(settings, "need_update", true);
		});
		return;
	}

	if (!target) {
		blog(LOG_DEBUG, "ZIZBasicPreview::mouseMoveEvent: ppt not found.");
		return;
	}
	if (!mapped)
		return;

	PaintArg arg;
	arg.tool = tool;
	arg.x = int(pos.x);
	arg.y = int(pos.y);
	// The laser pen follows the pointer without a pressed button and has no start point. Every
	// other tool reports a held button plus the corner stored by the last rectangle press.
	if (tool == ToolBarItemLaserPen) {
		arg.pressed = false;
	} else {
		arg.pressed = true;
		arg.startX = int(rectStart.x);
		arg.startY = int(rectStart.y);
	}
	emit controller.doPaint(arg);
}

void ZIZBasicPreview::MoveToolRelease(QMouseEvent *)
{
	ZIZBasic *main = ZIZBasic::Get();
	if (!main || int(main->selectedItem) != ToolBarItemMove)
		return;
	ZIZScene scene = CurrentScene();
	ziz_sceneitem_t *target = PaintSettingsChannel::TargetItem(scene, PaintWriter::PreviewDrag);
	/* A target without pixels took no press either. */
	float x = 0.0f, y = 0.0f;
	// The mapped point is thrown away; the call only tests that the target exists and can be drawn
	// on.
	if (!pptMousePos(target, x, y))
		return;
	WriteCommand(target, PaintWriter::PreviewDrag, [](ziz_data_t *settings) {
		ziz_data_set_bool(settings, "erase_move", true);
		ziz_data_set_bool(settings, "in_move", false);
		ziz_data_set_bool(settings, "need_update", true);
	});
}
