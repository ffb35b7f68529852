/* The main window's side of drawing: every shown scene's whiteboard layer,
 * the drawing mode that brings the tool bar up beside the preview, and the
 * drawing commands the tool bar calls (clear page, the laser pointer, the
 * preview's cursor). The tool bar's place is set in window-basic-main-frame.
 * GUI thread. */

#include "window-basic-main.hpp"

#include "paint-settings-channel.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <QCursor>
#include <QPushButton>

namespace {

/* The canvas's base size, 1920 x 1080 in place of a zero side. */
void CanvasBounds(vec2 *bounds)
{
	ziz_video_info ovi = {};
	ziz_get_video_info(&ovi);
	vec2_set(bounds, ovi.base_width ? float(ovi.base_width) : 1920.0f,
		 ovi.base_height ? float(ovi.base_height) : 1080.0f);
}

void DeselectAndLock(ziz_sceneitem_t *item)
{
	ziz_sceneitem_select(item, false);
	ziz_sceneitem_set_locked(item, true);
}

} // namespace

void FitItemToCanvas(ziz_sceneitem_t *item, int boundsType)
{
	ziz_transform_info info = {};
	vec2_zero(&info.pos);
	info.rot = 0.0f;
	vec2_set(&info.scale, 1.0f, 1.0f);
	info.alignment = ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP;
	info.bounds_type = ziz_bounds_type(boundsType);
	info.bounds_alignment = ZIZ_ALIGN_CENTER;
	CanvasBounds(&info.bounds);
	ziz_sceneitem_set_info(item, &info);
}

bool CenterAlignSelectedItems1(ziz_scene_t *, ziz_sceneitem_t *item, void *boundsType)
{
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	if (!ziz_sceneitem_selected(item) || ziz_sceneitem_locked(item) ||
	    !(ziz_source_get_output_flags(source) & ZIZ_SOURCE_VIDEO))
		return true;
	FitItemToCanvas(item, *static_cast<int *>(boundsType));
	return false;
}

/* ---- whiteboard layer ------------------------------------------------------------ */

void ZIZBasic::addWhiteboardSource()
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	if (ziz_sceneitem_t *existing = ziz_scene_find_source(scene, "whiteboard")) {
		DeselectAndLock(existing);
		return;
	}

	if (!toolBarShown) {
		switchToolBar(false);
		if (toolBar && !toolBar->isToolBarRetracted())
			toolBar->onRetractButtonClicked();
	}
	startLocalMultipleImageSource(QString(), "whiteboard");
}

void ZIZBasic::startLocalMultipleImageSource(QString file, const char *name)
{
	if (!toolBarShown)
		switchToolBar(false);

	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	const bool whiteboard = strcmp(name, "whiteboard") == 0;
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ZIZDataArray files = ZIZDataArrayTake(ziz_data_array_create());
	ZIZData entry = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(entry, "value", file.toUtf8().constData());
	ziz_data_array_push_back(files, entry);
	ziz_data_set_array(settings, "files", files);
	if (whiteboard)
		ziz_data_set_bool(settings, "layer", true);
	else if (toolBar && toolBar->isToolBarRetracted())
		toolBar->onRetractButtonClicked();

	ZIZSource source = ZIZSourceTake(ziz_source_create("multiple_image_source", name, settings, nullptr));
	if (!source)
		return;
	ziz_sceneitem_t *item = AddSourceAtomically(scene, source);
	if (!item)
		return;

	/* The new item is the one the fit takes: the window selects it only
	 * while saving is not suspended (the default scenes are made while it
	 * is), and another selected item would be fitted in its place. */
	SelectOnlySceneItem(scene, item);

	if (whiteboard) {
		int boundsType = ZIZ_BOUNDS_SCALE_INNER;
		ziz_scene_enum_items(scene, CenterAlignSelectedItems1, &boundsType);
		if (ziz_sceneitem_t *layer = ziz_scene_rfind_source(scene, name))
			DeselectAndLock(layer);
	} else {
		int boundsType = 0;
		ziz_scene_enum_items(scene, CenterAlignSelectedItems2, &boundsType);
	}
}

/* ---- drawing mode ------------------------------------------------------------------ */

void ZIZBasic::switchToolBar(bool showPageButtons)
{
	if (toolBarShown) {
		/* Off: the tool goes down, the bar stays where it is. */
		selectedItem = ToolBarItemNone;
		if (toolBar)
			toolBar->resetToolBar();
		ui->prevButton->hide();
		ui->nextButton->hide();
		toolBarShown = false;
		return;
	}
	adjustToolBarPosition();
	if (showPageButtons) {
		ui->nextButton->show();
		ui->prevButton->show();
	}
	if (toolBar)
		toolBar->show();
	toolBarShown = true;
}

/* ---- drawing commands ---------------------------------------------------------------- */

void ZIZBasic::clearCurrentPage()
{
	PaintSettingsChannel::Write(GetCurrentScene(), PaintWriter::Board, [](ziz_data_t *settings) {
		ziz_data_set_bool(settings, "need_update", true);
		ziz_data_set_bool(settings, "clear_page", true);
	});
}

void ZIZBasic::createLaserPen()
{
	PaintSettingsChannel::Write(GetCurrentScene(), PaintWriter::Board, [](ziz_data_t *settings) {
		ziz_data_set_int(settings, "mouse_x", -50);
		ziz_data_set_int(settings, "mouse_y", -50);
		ziz_data_set_string(settings, "create_shape", "laser_pen");
		ziz_data_set_bool(settings, "need_update", true);
	});
}

void ZIZBasic::eraseLaserPen()
{
	qDebug("ZIZBasic::eraseLaserPen");
	PaintSettingsChannel::Write(GetCurrentScene(), PaintWriter::Board, [](ziz_data_t *settings) {
		ziz_data_set_int(settings, "mouse_x", -50);
		ziz_data_set_int(settings, "mouse_y", -50);
		ziz_data_set_bool(settings, "erase_laser_pen", true);
	});
}

void ZIZBasic::setPreviewCursor(const QCursor &cursor)
{
	ui->preview->setCursor(cursor);
}
