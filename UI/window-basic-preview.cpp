/*
 * Turns mouse, wheel and key input on the preview into selection changes, drags, drawing strokes,
 * panning and zoom. A press notes where it happened and whether a stretch handle or a selected
 * item lies there; the first move of a drag settles the selection before ApplyDrag runs, and a
 * release without a move counts as a click. Hit tests walk the current scene with static callbacks
 * that return false to stop early, and they expect canvas units. Panning is handled ahead of the
 * `locked` check, so a locked preview can still be scrolled.
 */
#include "window-basic-preview.hpp"

#include "window-basic-main.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"

#include <graphics/vec3.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

ZIZBasicPreview::ZIZBasicPreview(QWidget *parent, Qt::WindowFlags flags) : VIVODAdidavu(parent, flags)
{
	vec2_zero(&stretchItemSize);
	matrix4_identity(&screenToItem);
	matrix4_identity(&itemToScreen);
	matrix4_identity(&invGroupTransform);
	vec2_zero(&rectStart);
	vec2_zero(&startPos);
	vec2_zero(&lastMoveOffset);
	vec2_zero(&scrollingFrom);
	vec2_zero(&scrollingOffset);
	setAttribute(Qt::WA_MouseTracking);
}

ZIZBasicPreview::~ZIZBasicPreview()
{
	if (gs_texture_t *texture = overflow.exchange(nullptr)) {
		ziz_enter_graphics();
		gs_texture_destroy(texture);
		ziz_leave_graphics();
	}
	ReleaseStretchItem();
}

ZIZBasicPreview *ZIZBasicPreview::Get()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main && main->ui ? main->ui->preview : nullptr;
}

int ZIZBasicPreview::SelectedTool()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main ? int(main->selectedItem) : int(ToolBarItemNone);
}

/* ---- coordinates and hit tests ------------------------------------------- */

static ZIZScene CurrentScene()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main ? main->GetCurrentScene() : ZIZScene();
}

vec2 ZIZBasicPreview::GetMouseEventPos(QMouseEvent *event)
{
	vec2 pos;
	vec2_zero(&pos);
	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return pos;

	const float ratio = float(main->devicePixelRatioF());
	const float scale = main->previewScale;
	// With no scale there is nothing to divide by; the caller gets (0, 0), which looks the same as
	// a real hit on the canvas origin.
	if (scale == 0.0f)
		return pos;
	const QPoint p = event->pos();
	// previewRect is in device pixels and the event in widget units, hence the division before the
	// subtraction. With ratio 2, previewRect.x 100, scale 0.5 and the mouse at 150: (150 - 50) * 2
	// / 0.5 = canvas 400.
	vec2_set(&pos, (float(p.x()) - float(main->previewRect.x) / ratio) * ratio / scale,
		 (float(p.y()) - float(main->previewRect.y) / ratio) * ratio / scale);
	return pos;
}

static bool HasVideo(ziz_sceneitem_t *item)
{
	return (ziz_source_get_output_flags(ziz_sceneitem_get_source(item)) & ZIZ_SOURCE_VIDEO) != 0;
}

static bool InUnitSquare(const vec3 &p)
{
	return p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f;
}

namespace {
struct FindData {
	vec2 pos;
	ZIZSceneItem item; /* our own reference, taken while the walk holds it */
	bool selectBelow;
};

struct SelectedData {
	vec2 pos;
	matrix4 parent;
	bool found = false;
};
} // namespace

static bool FindItemAtPos(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	FindData *data = static_cast<FindData *>(param);
	if (!HasVideo(item) || ziz_sceneitem_locked(item))
		return true;

	matrix4 transform, inverse;
	ziz_sceneitem_get_box_transform(item, &transform);
	if (!matrix4_inv(&inverse, &transform))
		return true;

	vec3 point, boxPoint, back;
	vec3_set(&point, data->pos.x, data->pos.y, 0.0f);
	vec3_transform(&boxPoint, &point, &inverse);
	vec3_transform(&back, &boxPoint, &transform);
	// A box squashed to almost nothing has no usable inverse. Mapping the point into the box and
	// back must land within 0.01 of where it began, or the item is passed over.
	if (std::fabs(back.x - point.x) > 0.01f || std::fabs(back.y - point.y) > 0.01f)
		return true;
	if (!InUnitSquare(boxPoint))
		return true;

	// Later hits overwrite earlier ones, so the last item walked wins unless a selected one stops
	// the walk. Take A, B, C in walk order, all under the point: with C selected the result is B,
	// with B selected it is A, and with A selected nothing is stored yet, so the flag is dropped
	// and the walk ends on C again.
	if (data->selectBelow && ziz_sceneitem_selected(item)) {
		if (data->item)
			return false;
		data->selectBelow = false;
	}
	data->item = item;
	return true;
}

ZIZSceneItem ZIZBasicPreview::GetItemAtPos(const vec2 &pos, bool selectBelow)
{
	ZIZScene scene = CurrentScene();
	return GetItemAtPos(scene, pos, selectBelow);
}

ZIZSceneItem ZIZBasicPreview::GetItemAtPos(ziz_scene_t *scene, const vec2 &pos, bool selectBelow)
{
	if (!scene)
		return ZIZSceneItem();

	FindData data;
	data.pos = pos;
	data.selectBelow = selectBelow;
	ziz_scene_enum_items(scene, FindItemAtPos, &data);
	return data.item;
}

// Group members have boxes relative to their group, so the group's draw transform is passed down
// as `parent` and multiplied in before the point is tested; top-level items get the identity. One
// selected hit is enough, so the walk stops there.
static bool CheckItemSelected(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	SelectedData *data = static_cast<SelectedData *>(param);
	if (!HasVideo(item))
		return true;

	if (ziz_sceneitem_is_group(item)) {
		SelectedData inner;
		inner.pos = data->pos;
		ziz_sceneitem_get_draw_transform(item, &inner.parent);
		ziz_sceneitem_group_enum_items(item, CheckItemSelected, &inner);
		if (inner.found) {
			data->found = true;
			return false;
		}
	}

	matrix4 box, transform, inverse;
	ziz_sceneitem_get_box_transform(item, &box);
	matrix4_mul(&transform, &box, &data->parent);
	matrix4_inv(&inverse, &transform);

	vec3 point, boxPoint;
	vec3_set(&point, data->pos.x, data->pos.y, 0.0f);
	vec3_transform(&boxPoint, &point, &inverse);
	if (InUnitSquare(boxPoint) && ziz_sceneitem_selected(item)) {
		data->found = true;
		return false;
	}
	return true;
}

bool ZIZBasicPreview::SelectedAtPos(const vec2 &pos)
{
	ZIZScene scene = CurrentScene();
	if (!scene)
		return false;
	SelectedData data;
	data.pos = pos;
	matrix4_identity(&data.parent);
	ziz_scene_enum_items(scene, CheckItemSelected, &data);
	return data.found;
}

/* Every item other than `param` is deselected; `param` is toggled. */
static bool SelectOneToggle(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	// A null `chosen`, from a click on empty canvas, matches no item and so clears the whole
	// selection, group members included.
	ziz_sceneitem_t *chosen = static_cast<ziz_sceneitem_t *>(param);
	if (ziz_sceneitem_is_group(item))
		ziz_sceneitem_group_enum_items(item, SelectOneToggle, param);
	if (item == chosen)
		ziz_sceneitem_select(item, !ziz_sceneitem_selected(item));
	else
		ziz_sceneitem_select(item, false);
	return true;
}

void ZIZBasicPreview::DoSelect(const vec2 &pos)
{
	ZIZScene scene = CurrentScene();
	if (!scene)
		return;
	ZIZSceneItem item = GetItemAtPos(pos, true);
	ziz_scene_enum_items(scene, SelectOneToggle, item.Get());
}

void ZIZBasicPreview::DoCtrlSelect(const vec2 &pos)
{
	// Without `selectBelow` the same item is found whether it is selected or not, so a second
	// Ctrl+click undoes the first. Other items keep their state.
	ZIZSceneItem item = GetItemAtPos(pos, false);
	if (item)
		ziz_sceneitem_select(item, !ziz_sceneitem_selected(item));
}

void ZIZBasicPreview::ProcessClick(const vec2 &pos)
{
	if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
		DoCtrlSelect(pos);
	else
		DoSelect(pos);
}

/* ---- mouse and keys -------------------------------------------------------- */

void ZIZBasicPreview::mousePressEvent(QMouseEvent *event)
{
	if (scrollMode && fixedScaling && event->button() == Qt::LeftButton) {
		setCursor(Qt::ClosedHandCursor);
		vec2_set(&scrollingFrom, float(event->x()), float(event->y()));
		return;
	}
	if (event->button() == Qt::RightButton) {
		scrollMode = false;
		setCursor(Qt::ArrowCursor);
	}
	if (locked) {
		VIVODAdidavu::mousePressEvent(event);
		return;
	}

	ZIZBasic *main = ZIZBasic::Get();
	pressRatio = main ? float(main->devicePixelRatioF()) : 1.0f;
	pressPos = event->pos();
	pressOrigin = main ? QPoint(main->previewRect.x, main->previewRect.y) : QPoint();
	pressModifiers = event->modifiers();
	VIVODAdidavu::mousePressEvent(event);

	if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
		return;

	const int tool = SelectedTool();
	if (event->button() == Qt::LeftButton) {
		mouseDown = true;
		controller.resetPointList();
		if (tool != ToolBarItemNone)
			DrawingPress(event);
	}
	if (tool != ToolBarItemNone)
		return;

	cropping = (pressModifiers & Qt::AltModifier) != 0;
	// The order matters: GetStretchHandleData wants widget units from the canvas origin, and only
	// afterwards does startPos become canvas units. With ratio 2, origin 100, scale 0.5 and a
	// press at 150, it is first 100, then 100 / (0.5 / 2) = 400.
	vec2_set(&startPos, float(pressPos.x()) - float(pressOrigin.x()) / pressRatio,
		 float(pressPos.y()) - float(pressOrigin.y()) / pressRatio);
	GetStretchHandleData(startPos);

	const float scale = main ? float(main->previewScale) : 0.0f;
	if (scale != 0.0f)
		vec2_divf(&startPos, &startPos, scale / pressRatio);
	startPos.x = std::round(startPos.x);
	startPos.y = std::round(startPos.y);

	mouseOverItems = SelectedAtPos(startPos);
	vec2_zero(&lastMoveOffset);
}

void ZIZBasicPreview::mouseMoveEvent(QMouseEvent *event)
{
	if (scrollMode && event->buttons() == Qt::LeftButton) {
		vec2 at, moved;
		vec2_set(&at, float(event->x()), float(event->y()));
		vec2_sub(&moved, &at, &scrollingFrom);
		vec2_add(&scrollingOffset, &scrollingOffset, &moved);
		// The origin moves along with the mouse, so each event adds just its own step: 10 to 15 to
		// 20 adds 5 and 5. Measured from the press it would add 5 and then 10.
		scrollingFrom = at;
		emit DisplayResized();
		return;
	}
	if (locked)
		return;
	if (!CurrentScene())
		return;

	const int tool = SelectedTool();
	// The laser pen follows the mouse with no button held, so it is served before the mouseDown
	// test.
	if (tool == ToolBarItemLaserPen) {
		DrawingMove(event);
		return;
	}

	if (mouseDown) {
		hoveredPreviewItem = nullptr;
		if (tool != ToolBarItemNone) {
			DrawingMove(event);
			return;
		}
		// On the first move only: a drag begun on an unselected item selects it, so one gesture
		// picks and moves it. If the press hit a selected item or a handle, the selection stays,
		// and several selected items can move together.
		if (!mouseMoved && !mouseOverItems && stretchHandle == PreviewHandle::None) {
			if (event->modifiers() & Qt::ControlModifier)
				DoCtrlSelect(startPos);
			else
				DoSelect(startPos);
			mouseOverItems = SelectedAtPos(startPos);
		}
		ApplyDrag(event);
		mouseMoved = true;
		return;
	}

	/* F1: the hit test's reference goes at once; only the pointer stays. */
	hoveredPreviewItem = GetItemAtPos(GetMouseEventPos(event), true).Get();
}

void ZIZBasicPreview::mouseReleaseEvent(QMouseEvent *event)
{
	if (scrollMode)
		setCursor(Qt::OpenHandCursor);
	if (locked) {
		VIVODAdidavu::mouseReleaseEvent(event);
		return;
	}
	if (!mouseDown)
		return;

	const vec2 pos = GetMouseEventPos(event);
	MoveToolRelease(event);
	controller.endStroke();

	// Selection waits for the release because the press could still have become a drag.
	if (!mouseMoved && SelectedTool() == ToolBarItemNone) {
		if (event->modifiers() & Qt::ControlModifier)
			DoCtrlSelect(pos);
		else
			DoSelect(pos);
	}

	ReleaseStretchItem();
	mouseDown = false;
	mouseMoved = false;
	cropping = false;

	// Moves during a drag only clear the hovered pointer, so it is looked up afresh here.
	hoveredPreviewItem = GetItemAtPos(pos, true).Get();
}

void ZIZBasicPreview::wheelEvent(QWheelEvent *event)
{
	const QPoint delta = event->angleDelta();
	const bool vertical = std::abs(delta.y()) >= std::abs(delta.x());
	if (scrollMode && fixedScaling && vertical) {
		if (delta.y() > 0)
			scalingLevel++;
		else if (delta.y() < 0)
			scalingLevel--;
		// Level 1 gives 1.125: going there from level 0 turns a scroll offset of 80 into 90.
		const float scale = std::pow(1.125f, float(scalingLevel));
		if (scalingAmount != 0.0f)
			vec2_mulf(&scrollingOffset, &scrollingOffset, scale / scalingAmount);
		scalingAmount = scale;
		emit DisplayResized();
	}
	VIVODAdidavu::wheelEvent(event);
}

void ZIZBasicPreview::keyPressEvent(QKeyEvent *event)
{
	if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && fixedScaling) {
		setCursor(Qt::OpenHandCursor);
		scrollMode = true;
	}

	/* Undo of the drawing, whatever the tool: Ctrl+Z alone. */
	if (event->key() == Qt::Key_Z && event->modifiers() == Qt::ControlModifier) {
		ZIZBasic *main = ZIZBasic::Get();
		if (main && main->toolBar)
			main->toolBar->onCancelButtonClicked(false);
	}

	VIVODAdidavu::keyPressEvent(event);
}

void ZIZBasicPreview::keyReleaseEvent(QKeyEvent *event)
{
	// A held key can send repeated press and release pairs; without the auto-repeat test, scroll
	// mode would end while Space is still down.
	if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
		scrollMode = false;
		setCursor(Qt::ArrowCursor);
	}
	VIVODAdidavu::keyReleaseEvent(event);
}

void ZIZBasicPreview::leaveEvent(QEvent *)
{
	hoveredPreviewItem = nullptr;
}

/* ---- zoom ------------------------------------------------------------------- */

void ZIZBasicPreview::SetScalingLevel(int32_t level)
{
	scalingLevel = level;
	SetScalingAmount(std::pow(1.125f, float(level)));
}

void ZIZBasicPreview::SetScalingAmount(float amount)
{
	// The offset must be scaled before scalingAmount is overwritten, since the ratio needs the old
	// value. Unlike the wheel handler, this emits no DisplayResized.
	if (scalingAmount != 0.0f)
		vec2_mulf(&scrollingOffset, &scrollingOffset, amount / scalingAmount);
	scalingAmount = amount;
}

void ZIZBasicPreview::ResetScrollingOffset()
{
	vec2_zero(&scrollingOffset);
}

