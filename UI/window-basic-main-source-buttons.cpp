/* The source bar's shortcuts: screen, camera, local video and picture. A
 * source made here is named by its type's display name, so the live room
 * finds its camera and its local video again by name. GUI thread. */

#include "window-basic-main.hpp"

#include "tool-bar.hpp"
#include "window-basic-properties.hpp"
#include "ui_ZIZBasic.h"

#include <util/base.h>

#include <QFileDialog>

#include <algorithm>

// Adds sources to the current scene from buttons. The screen, camera, window and video buttons
// pass a type id to AddSourceWithProperty, which creates the source and opens its properties
// dialog. The picture button needs no such dialog: startLocalImageSource adds the chosen file at
// once through AddSourceAtomically, then runs CenterAlignSelectedItems2 over the scene to fit the
// selected item to the canvas. With no current scene, nothing is created.
void ZIZBasic::on_selectMonitor_clicked()
{
	blog(LOG_INFO, "Open screen sharing window");
	AddSourceWithProperty("display_capture");
}

void ZIZBasic::on_selectCamera_clicked()
{
	blog(LOG_INFO, "Open the camera selection window");
	AddSourceWithProperty("av_capture_input");
}

void ZIZBasic::on_selectLocalVideo_clicked()
{
	AddSourceWithProperty("vlc_source");
}

void ZIZBasic::on_selectWindow_clicked()
{
	AddSourceWithProperty("window_capture");
}

void ZIZBasic::on_selectPic_clicked()
{
	const QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8("选择图片 "), ".",
							  QString::fromUtf8("图片 (*.png *.jpg *.pdf *.bmp *.gif)"));
	if (!file.isEmpty())
		startLocalImageSource(file, ziz_source_get_display_name("image_source"));
}

void ZIZBasic::AddSourceWithProperty(const char *typeId)
{
	ZIZScene scene = GetCurrentScene();
	if (!scene || strcmp(typeId, "multiple_image_source") == 0 || strcmp(typeId, "scene") == 0)
		return;

	const char *name = ziz_source_get_display_name(typeId);
	// Weak, because the dialog may stay open for long: if the old video goes in the meantime, the
	// handler below gets null and does nothing.
	ZIZWeakSource previous;
	if (strcmp(typeId, "vlc_source") == 0 && name) {
		if (ziz_sceneitem_t *old = ziz_scene_find_source(scene, name))
			previous = ZIZWeakSourceTake(ziz_source_get_weak_source(ziz_sceneitem_get_source(old)));
	}

	ZIZSource source = ZIZSourceTake(ziz_source_create(typeId, name, nullptr, nullptr));
	if (!source)
		return;
	CreatePropertiesWindow(source, false);
	/* One local video per scene: the one playing goes only when the new
	 * one is taken, so a cancelled dialog leaves it playing (on air too). */
	if (previous && propertiesWindow)
		connect(static_cast<ZIZBasicProperties *>(propertiesWindow.data()), &ZIZBasicProperties::placingSource,
			this, [this, previous]() {
				ZIZSource old = ZIZSourceTake(ziz_weak_source_get_source(previous));
				if (!old)
					return;
				ziz_source_remove(old);
				// The argument true does not mean "show": it flips videoControlShown. The call is
				// therefore made only while the bar is up, and takes it down.
				if (videoControlShown)
					showVideoControlBar(true);
			});
	qDebug("ZIZBasic::AddSourceWithProperty %s", name);

	if (toolBarShown && toolBar) {
		if (!toolBar->isToolBarRetracted())
			toolBar->onRetractButtonClicked(true);
		toolBar->resetToolBar();
	}
}

void ZIZBasic::startLocalImageSource(QString file, const char *name)
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(settings, "file", file.toUtf8().constData());
	ZIZSource source = ZIZSourceTake(ziz_source_create("image_source", name, settings, nullptr));
	if (source)
		AddSourceAtomically(scene, source);

	int boundsType = 0;
	ziz_scene_enum_items(scene, CenterAlignSelectedItems2, &boundsType);
}

ziz_sceneitem_t *AddSourceAtomically(ziz_scene_t *scene, ziz_source_t *source)
{
	// Carries the new item out of the callback, which itself returns nothing.
	struct Addition {
		ziz_source_t *source;
		ziz_sceneitem_t *item;
	} addition{source, nullptr};
	ziz_enter_graphics();
	ziz_scene_atomic_update(
		scene,
		[](void *param, ziz_scene_t *target) {
			Addition *a = static_cast<Addition *>(param);
			a->item = ziz_scene_add(target, a->source);
		},
		&addition);
	ziz_leave_graphics();
	return addition.item;
}

bool CenterAlignSelectedItems2(ziz_scene_t *, ziz_sceneitem_t *item, void *boundsType)
{
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	if (!ziz_sceneitem_selected(item) || ziz_sceneitem_locked(item) ||
	    !(ziz_source_get_output_flags(source) & ZIZ_SOURCE_VIDEO))
		return true;

	ziz_video_info ovi = {};
	ziz_get_video_info(&ovi);
	const float canvasW = float(ovi.base_width);
	const float canvasH = float(ovi.base_height);
	const uint32_t w = ziz_source_get_width(source);
	const uint32_t h = ziz_source_get_height(source);

	if (w && h) {
		float targetW, targetH;
		// 0.5625 is 9/16, so taller pictures fill the canvas height and the others its width. An
		// 800x800 picture on a 1920x1080 canvas has ratio 1: it becomes 1080x1080 at x = (1920 -
		// 1080) / 2 = 420.
		if (float(h) / float(w) > 0.5625f) {
			targetH = canvasH;
			targetW = float(w) * canvasH / float(h);
		} else {
			targetW = canvasW;
			targetH = float(h) * canvasW / float(w);
		}
		vec2 pos;
		vec2_set(&pos, (canvasW - targetW) * 0.5f, 0.0f);

		ziz_sceneitem_crop crop;
		ziz_sceneitem_get_crop(item, &crop);
		/* A crop larger than the picture leaves at least one pixel. */
		const float visibleW = float(std::max(1, int(w) - crop.left - crop.right));
		const float visibleH = float(std::max(1, int(h) - crop.top - crop.bottom));
		vec2 scale;
		// The scale counts from what the crop leaves visible. With 100 pixels cut left and right
		// of that 800 wide picture, 600 remain and the horizontal scale is 1080 / 600 = 1.8.
		vec2_set(&scale, targetW / visibleW, targetH / visibleH);
		ziz_sceneitem_set_scale(item, &scale);
		ziz_sceneitem_set_pos(item, &pos);
	} else {
		FitItemToCanvas(item, *static_cast<int *>(boundsType));
	}
	// False ends the enumeration, so one item is placed per call: the first that is selected,
	// unlocked and has video. The skipped ones return true to go on.
	return false;
}

void ZIZBasic::NotSelectItem()
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *) {
			ziz_sceneitem_select(item, false);
			return true;
		},
		nullptr);
}
