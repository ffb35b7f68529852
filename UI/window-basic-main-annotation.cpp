/* The whiteboard layer and the drawing tool bar's place in the window. The
 * tool bar's own tools and the hand-out pages come with the drawing and
 * hand-out functions. */

#include "window-basic-main.hpp"

#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"

#include <QPushButton>

void ZIZBasic::addWhiteboardSource()
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	NoteStandInCall(QString("addWhiteboardSource:") + ziz_source_get_name(ziz_scene_get_source(scene)));

	if (ziz_sceneitem_t *existing = ziz_scene_find_source(scene, "whiteboard")) {
		ziz_sceneitem_select(existing, false);
		ziz_sceneitem_set_locked(existing, true);
		return;
	}

	if (!toolBarShown && toolBar) {
		toolBar->show();
		toolBarShown = true;
	}

	ZIZData settings = ZIZDataTake(ziz_data_create());
	ZIZDataArray files = ZIZDataArrayTake(ziz_data_array_create());
	ZIZData entry = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(entry, "value", "");
	ziz_data_array_push_back(files, entry);
	ziz_data_set_array(settings, "files", files);
	ziz_data_set_bool(settings, "layer", true);

	ZIZSource source =
		ZIZSourceTake(ziz_source_create("multiple_image_source", "whiteboard", settings, nullptr));
	if (!source)
		return;
	ziz_sceneitem_t *item = ziz_scene_add(scene, source);
	if (!item)
		return;

	ziz_video_info ovi;
	vec2 bounds;
	if (ziz_get_video_info(&ovi) && ovi.base_width && ovi.base_height)
		vec2_set(&bounds, float(ovi.base_width), float(ovi.base_height));
	else
		vec2_set(&bounds, 1920.0f, 1080.0f);
	vec2 origin;
	vec2_zero(&origin);
	ziz_sceneitem_defer_update_begin(item);
	ziz_sceneitem_set_pos(item, &origin);
	ziz_sceneitem_set_alignment(item, ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP);
	ziz_sceneitem_set_bounds_type(item, ZIZ_BOUNDS_SCALE_INNER);
	ziz_sceneitem_set_bounds_alignment(item, ZIZ_ALIGN_CENTER);
	ziz_sceneitem_set_bounds(item, &bounds);
	ziz_sceneitem_defer_update_end(item);

	ziz_sceneitem_select(item, false);
	ziz_sceneitem_set_locked(item, true);
}

void ZIZBasic::switchToolBar(bool showPageButtons)
{
	NoteStandInCall(QString("switchToolBar:") + (showPageButtons ? "true" : "false"));
	if (toolBarShown) {
		selectedItem = ToolBarItemNone;
		if (toolBar)
			toolBar->resetToolBar();
		ui->prevButton->hide();
		ui->nextButton->hide();
		if (toolBar)
			toolBar->hide();
		toolBarShown = false;
		return;
	}
	adjustToolBarPosition();
	if (showPageButtons) {
		ui->prevButton->show();
		ui->nextButton->show();
	}
	if (toolBar)
		toolBar->show();
	toolBarShown = true;
}
