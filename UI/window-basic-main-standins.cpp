/* The live room's calls into functions that come later: the local-video
 * control bar and the region-capture frames. Until
 * they come, these stand-ins do the least the live room needs and name
 * their calls through NoteStandInCall, so a test can see the room's order
 * of calls. GUI thread. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"

#include <QTimer>

/* Weak: a test build replaces it to note the calls; the client keeps no
 * record of them. */
__attribute__((weak)) void ZIZBasic::NoteStandInCall(const QString &) {}

static QString SceneName(ziz_scene_t *scene)
{
	return QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
}

/* ---- local-video control bar -------------------------------------------------------- */

void ZIZBasic::showVideoControlBar(bool show)
{
	if (show) {
		videoControlShown = !videoControlShown;
		if (videoControl)
			videoControl->setVisible(videoControlShown);
		NoteStandInCall(videoControlShown ? "videoControlUp" : "videoControlDown");
		return;
	}

	/* After a properties dialog of the local video: the source decides
	 * within a second whether it plays; the GUI thread never waits. */
	const char *name = ziz_source_get_display_name("vlc_source");
	ZIZScene scene = GetCurrentScene();
	ziz_sceneitem_t *item = name && scene ? ziz_scene_find_source(scene, name) : nullptr;
	if (!item)
		return;
	ZIZWeakSource weak = ZIZWeakSource::Adopt(ziz_source_get_weak_source(ziz_sceneitem_get_source(item)));
	QTimer::singleShot(1000, this, [this, weak]() {
		ZIZSource source = ZIZSource::Adopt(ziz_weak_source_get_source(weak));
		if (!source)
			return;
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		if (ziz_data_get_int(settings, "playcount") == 0) {
			ziz_source_remove(source);
			return;
		}
		if (!videoControl)
			return;
		QWidget *preview = ui->preview;
		videoControl->resize(preview->width() + 21, 42);
		videoControl->move(preview->mapToGlobal(QPoint(0, preview->height())));
		videoControl->show();
		videoControlShown = true;
	});
}

void ZIZBasic::adjustVideoControlBarPosition()
{
	NoteStandInCall("adjustVideoControlBarPosition");
}

void ZIZBasic::UpdateVideoControlForScene(ziz_scene_t *scene)
{
	NoteStandInCall("videoControlRule:" + SceneName(scene));
}

/* ---- region-capture frames ---------------------------------------------------------------- */

void ZIZBasic::CloseRegionFrames(ziz_scene_t *scene)
{
	NoteStandInCall("closeRegionFrames:" + SceneName(scene));
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *data) {
			ziz_source_t *source = ziz_sceneitem_get_source(item);
			if (strcmp(ziz_source_get_id(source), "monitor_capture") == 0)
				static_cast<ZIZBasic *>(data)->CloseRegionFrame(source);
			return true;
		},
		this);
}

void ZIZBasic::OpenRegionFrames(ziz_scene_t *scene)
{
	NoteStandInCall("openRegionFrames:" + SceneName(scene));
}
