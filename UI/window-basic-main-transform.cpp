/* Geometry of the current scene's selected items: reset, quarter and half
 * turns, flips, fit and stretch to the canvas, centring, copy and paste of
 * a transform, and nudging with the arrow keys. Changes go straight into
 * the engine's scene items; the selection stays. GUI thread. */

#include "window-basic-main.hpp"

#include "qt-wrappers.hpp"
#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "window-basic-transform.hpp"
#include "ziz-app.hpp"

#include <graphics/matrix4.h>

#include <QMessageBox>
#include <QPushButton>

#include <cmath>

/* Copied by the copy command; shared by every window of the process. */
static ziz_transform_info copiedTransformInfo;
static ziz_sceneitem_crop copiedCropInfo;

namespace {
/* The axis-aligned box around an item's (possibly turned) box, in its
 * parent's coordinates. */
struct ItemBox {
	vec3 tl, br;
};
} // namespace

static ItemBox GetItemBox(ziz_sceneitem_t *item)
{
	matrix4 box;
	ziz_sceneitem_get_box_transform(item, &box);

	ItemBox result;
	vec3_set(&result.tl, HUGE_VALF, HUGE_VALF, 0.0f);
	vec3_set(&result.br, -HUGE_VALF, -HUGE_VALF, 0.0f);
	const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (const auto &corner : corners) {
		vec3 p;
		vec3_set(&p, corner[0], corner[1], 0.0f);
		vec3_transform(&p, &p, &box);
		vec3_min(&result.tl, &result.tl, &p);
		vec3_max(&result.br, &result.br, &p);
	}
	return result;
}

/* Applies `change`, then moves the item so that its box's top-left corner
 * is where it was, whatever the item's alignment. */
template<typename F> static void KeepingTopLeft(ziz_sceneitem_t *item, F change)
{
	const vec3 before = GetItemBox(item).tl;
	change();
	ziz_sceneitem_force_update_transform(item);
	const vec3 after = GetItemBox(item).tl;

	vec2 pos;
	ziz_sceneitem_get_pos(item, &pos);
	pos.x += before.x - after.x;
	pos.y += before.y - after.y;
	ziz_sceneitem_set_pos(item, &pos);
}

/* Runs `action` on every selected item, group members included (members
 * first); locked items too. */
template<void (*Action)(ziz_sceneitem_t *, void *)>
static bool ForSelected(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	if (ziz_sceneitem_is_group(item))
		ziz_sceneitem_group_enum_items(item, ForSelected<Action>, param);
	if (ziz_sceneitem_selected(item))
		Action(item, param);
	return true;
}

static void CanvasSize(vec2 &size)
{
	ziz_video_info ovi;
	if (ziz_get_video_info(&ovi))
		vec2_set(&size, float(ovi.base_width), float(ovi.base_height));
	else
		vec2_set(&size, 0.0f, 0.0f);
}

static void reset_tr(ziz_sceneitem_t *item, void *)
{
	ziz_sceneitem_defer_update_begin(item);

	ziz_transform_info info;
	vec2_set(&info.pos, 0.0f, 0.0f);
	info.rot = 0.0f;
	vec2_set(&info.scale, 1.0f, 1.0f);
	info.alignment = ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP;
	info.bounds_type = ZIZ_BOUNDS_NONE;
	info.bounds_alignment = ZIZ_ALIGN_CENTER;
	vec2_set(&info.bounds, 0.0f, 0.0f);
	ziz_sceneitem_set_info(item, &info);

	ziz_sceneitem_crop crop = {};
	ziz_sceneitem_set_crop(item, &crop);

	ziz_sceneitem_defer_update_end(item);
}

static void RotateSelectedSources(ziz_sceneitem_t *item, void *param)
{
	float rot = ziz_sceneitem_get_rot(item) + *static_cast<float *>(param);
	/* One step only: a turn from within (-360, 360) stays within. */
	if (rot >= 360.0f)
		rot -= 360.0f;
	else if (rot <= -360.0f)
		rot += 360.0f;
	KeepingTopLeft(item, [&]() { ziz_sceneitem_set_rot(item, rot); });
}

static void MultiplySelectedItemScale(ziz_sceneitem_t *item, void *param)
{
	const vec2 *factor = static_cast<vec2 *>(param);
	vec2 scale;
	ziz_sceneitem_get_scale(item, &scale);
	vec2_mul(&scale, &scale, factor);
	KeepingTopLeft(item, [&]() { ziz_sceneitem_set_scale(item, &scale); });
}

static void CenterAlignSelectedItems(ziz_sceneitem_t *item, void *param)
{
	ziz_transform_info info;
	vec2_set(&info.pos, 0.0f, 0.0f);
	info.rot = 0.0f;
	vec2_set(&info.scale, 1.0f, 1.0f);
	info.alignment = ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP;
	info.bounds_type = *static_cast<ziz_bounds_type *>(param);
	info.bounds_alignment = ZIZ_ALIGN_CENTER;
	CanvasSize(info.bounds);
	ziz_sceneitem_set_info(item, &info);
}

namespace {
enum class CenterKind { Both = 0, Vertical = 1, Horizontal = 2 };
}

/* Moves the item's box centre to the canvas centre (both axes, or only
 * the one the kind names). */
static void center_to_scene(ziz_sceneitem_t *item, void *param)
{
	const CenterKind kind = *static_cast<CenterKind *>(param);
	vec2 canvas;
	CanvasSize(canvas);

	const ItemBox box = GetItemBox(item);
	const float centreX = box.tl.x + (box.br.x - box.tl.x) * 0.5f;
	const float centreY = box.tl.y + (box.br.y - box.tl.y) * 0.5f;

	vec2 pos;
	ziz_sceneitem_get_pos(item, &pos);
	if (kind != CenterKind::Vertical)
		pos.x += canvas.x * 0.5f - centreX;
	if (kind != CenterKind::Horizontal)
		pos.y += canvas.y * 0.5f - centreY;
	ziz_sceneitem_set_pos(item, &pos);
}

/* Selected unlocked items move by the offset; an unselected group passes
 * the offset on in its own (turned, scaled) coordinates. */
static bool nudge_callback(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	if (ziz_sceneitem_locked(item))
		return true;

	const vec2 *offset = static_cast<vec2 *>(param);
	if (ziz_sceneitem_selected(item)) {
		vec2 pos;
		ziz_sceneitem_get_pos(item, &pos);
		vec2_add(&pos, &pos, offset);
		ziz_sceneitem_set_pos(item, &pos);
	} else if (ziz_sceneitem_is_group(item)) {
		matrix4 transform;
		ziz_sceneitem_get_draw_transform(item, &transform);
		vec4_set(&transform.t, 0.0f, 0.0f, 0.0f, 1.0f);
		matrix4_inv(&transform, &transform);

		vec3 inner;
		vec3_set(&inner, offset->x, offset->y, 0.0f);
		vec3_transform(&inner, &inner, &transform);
		vec2 innerOffset;
		vec2_set(&innerOffset, inner.x, inner.y);
		ziz_sceneitem_group_enum_items(item, nudge_callback, &innerOffset);
	}
	return true;
}

template<void (*Action)(ziz_sceneitem_t *, void *)> static void ForSelectedOfCurrent(ZIZBasic *main, void *param)
{
	ZIZScene scene = main->GetCurrentScene();
	if (scene)
		ziz_scene_enum_items(scene, ForSelected<Action>, param);
}

/* ---- slots ---------------------------------------------------------------------- */

void ZIZBasic::on_actionEditTransform_triggered()
{
	if (transformWindow)
		transformWindow->close();

	ZIZBasicTransform *dialog = new ZIZBasicTransform(this);
	transformWindow = dialog;
	dialog->show();
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void ZIZBasic::on_actionResetTransform_triggered()
{
	ForSelectedOfCurrent<reset_tr>(this, nullptr);
}

void ZIZBasic::on_actionRotate90CW_triggered()
{
	float angle = 90.0f;
	ForSelectedOfCurrent<RotateSelectedSources>(this, &angle);
}

void ZIZBasic::on_actionRotate90CCW_triggered()
{
	float angle = -90.0f;
	ForSelectedOfCurrent<RotateSelectedSources>(this, &angle);
}

void ZIZBasic::on_actionRotate180_triggered()
{
	float angle = 180.0f;
	ForSelectedOfCurrent<RotateSelectedSources>(this, &angle);
}

void ZIZBasic::on_actionFlipHorizontal_triggered()
{
	vec2 factor;
	vec2_set(&factor, -1.0f, 1.0f);
	ForSelectedOfCurrent<MultiplySelectedItemScale>(this, &factor);
}

void ZIZBasic::on_actionFlipVertical_triggered()
{
	vec2 factor;
	vec2_set(&factor, 1.0f, -1.0f);
	ForSelectedOfCurrent<MultiplySelectedItemScale>(this, &factor);
}

void ZIZBasic::on_actionFitToScreen_triggered()
{
	ziz_bounds_type type = ZIZ_BOUNDS_SCALE_INNER;
	ForSelectedOfCurrent<CenterAlignSelectedItems>(this, &type);
}

void ZIZBasic::on_actionStretchToScreen_triggered()
{
	ziz_bounds_type type = ZIZ_BOUNDS_STRETCH;
	ForSelectedOfCurrent<CenterAlignSelectedItems>(this, &type);
}

void ZIZBasic::on_actionCenterToScreen_triggered()
{
	CenterKind kind = CenterKind::Both;
	ForSelectedOfCurrent<center_to_scene>(this, &kind);
}

void ZIZBasic::on_actionVerticalCenter_triggered()
{
	CenterKind kind = CenterKind::Vertical;
	ForSelectedOfCurrent<center_to_scene>(this, &kind);
}

void ZIZBasic::on_actionHorizontalCenter_triggered()
{
	CenterKind kind = CenterKind::Horizontal;
	ForSelectedOfCurrent<center_to_scene>(this, &kind);
}

/* Copy (false) or paste (true) of a selected top-level item's transform
 * and crop, as one deferred update. */
template<bool Paste> static bool CopyOrPasteTransform(ziz_scene_t *, ziz_sceneitem_t *item, void *)
{
	if (!ziz_sceneitem_selected(item))
		return true;
	ziz_sceneitem_defer_update_begin(item);
	if (Paste) {
		ziz_sceneitem_set_info(item, &copiedTransformInfo);
		ziz_sceneitem_set_crop(item, &copiedCropInfo);
	} else {
		ziz_sceneitem_get_info(item, &copiedTransformInfo);
		ziz_sceneitem_get_crop(item, &copiedCropInfo);
	}
	ziz_sceneitem_defer_update_end(item);
	return true;
}

/* The last selected item in enumeration order is the one copied. */
void ZIZBasic::on_actionCopyTransform_triggered()
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	ziz_scene_enum_items(scene, CopyOrPasteTransform<false>, nullptr);
	ui->actionPasteTransform->setEnabled(true);
}

void ZIZBasic::on_actionPasteTransform_triggered()
{
	ZIZScene scene = GetCurrentScene();
	if (scene)
		ziz_scene_enum_items(scene, CopyOrPasteTransform<true>, nullptr);
}

void ZIZBasic::Nudge(int dist, MoveDir dir)
{
	if (ui->preview->Locked())
		return;

	vec2 offset;
	vec2_set(&offset, 0.0f, 0.0f);
	switch (dir) {
	case MoveDir_Up:
		offset.y = -float(dist);
		break;
	case MoveDir_Down:
		offset.y = float(dist);
		break;
	case MoveDir_Left:
		offset.x = -float(dist);
		break;
	case MoveDir_Right:
		offset.x = float(dist);
		break;
	}

	ZIZScene scene = GetCurrentScene();
	if (scene)
		ziz_scene_enum_items(scene, nudge_callback, &offset);
}

void ZIZBasic::NudgeUp()
{
	Nudge(1, MoveDir_Up);
}

void ZIZBasic::NudgeDown()
{
	Nudge(1, MoveDir_Down);
}

void ZIZBasic::NudgeLeft()
{
	Nudge(1, MoveDir_Left);
}

void ZIZBasic::NudgeRight()
{
	Nudge(1, MoveDir_Right);
}

/* No control reaches this: the output size follows the top selected
 * source after a question. The profile keys are not saved here. */
void ZIZBasic::ResizeOutputSizeOfSource()
{
	if (ui->streamButton->isChecked() || ui->recordButton->isChecked() ||
	    (replayBufferButton && replayBufferButton->isChecked()))
		return;

	QMessageBox box(QMessageBox::Warning, LocaleQText("ResizeOutputSizeOfSource"),
			LocaleQText("ResizeOutputSizeOfSource.Text") + "\n\n" +
				LocaleQText("ResizeOutputSizeOfSource.Continue"),
			QMessageBox::NoButton, this);
	QPushButton *yes = box.addButton(LocaleQText("Yes"), QMessageBox::YesRole);
	box.addButton(LocaleQText("No"), QMessageBox::NoRole);
	box.exec();
	if (box.clickedButton() != yes)
		return;

	ZIZSceneItem item = ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	if (!source)
		return;
	const uint64_t cx = ziz_source_get_width(source);
	const uint64_t cy = ziz_source_get_height(source);
	config_set_uint(basicConfig, "Video", "BaseCX", cx);
	config_set_uint(basicConfig, "Video", "BaseCY", cy);
	config_set_uint(basicConfig, "Video", "OutputCX", cx);
	config_set_uint(basicConfig, "Video", "OutputCY", cy);
	ResetVideo();
	on_actionFitToScreen_triggered();
}
