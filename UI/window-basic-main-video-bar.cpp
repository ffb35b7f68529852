/* The local-video control bar's side of the main window: showing, hiding
 * and placing the bar, the check after the local video's properties
 * dialog, and the bar's rule for a scene the tabs switched to. The local
 * video is the current scene's item named by the display name of
 * "vlc_source", looked up anew every time. GUI thread. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"
#include "video-control.hpp"

#include <QTimer>

static ZIZSource LocalVideoIn(ziz_scene_t *scene)
{
	const char *name = ziz_source_get_display_name("vlc_source");
	if (!name || !scene)
		return ZIZSource();
	ziz_sceneitem_t *item = ziz_scene_find_source(scene, name);
	return item ? ZIZSource(ziz_sceneitem_get_source(item)) : ZIZSource();
}

ZIZSource ZIZBasic::FindLocalVideo()
{
	ZIZScene scene = GetCurrentScene();
	return LocalVideoIn(scene);
}

void ZIZBasic::adjustVideoControlBarPosition()
{
	if (!videoControl)
		return;
	QWidget *central = ui->centralwidget;
	const QPoint place(central->x(),
			   central->y() + central->height() - ui->zaduzeSource->height() - videoControl->height());
	videoControl->resizeView(ui->preview->width() + 20, 42);
	videoControl->move(mapToGlobal(place));
}

void ZIZBasic::showVideoControlBar(bool show)
{
	if (!videoControl)
		return;
	if (show) {
		if (videoControlShown) {
			videoControl->whetherShowVideoControl(false);
			videoControlShown = false;
		} else {
			adjustVideoControlBarPosition();
			videoControl->whetherShowVideoControl(true);
			videoControlShown = true;
		}
		return;
	}

	if (!FindLocalVideo())
		return;
	/* The source writes "playcount" only once the engine applied the
	 * dialog's settings, on its own threads: look again a second later,
	 * without holding the GUI thread. A window gone by then gets no
	 * check. */
	QTimer::singleShot(1000, this, [this]() {
		ZIZSource video = FindLocalVideo();
		if (!video || !videoControl)
			return;
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(video));
		if (ziz_data_get_int(settings, "playcount") != 0) {
			adjustVideoControlBarPosition();
			videoControl->whetherShowVideoControl(true);
			videoControlShown = true;
		} else {
			ziz_source_remove(video);
			videoControl->whetherShowVideoControl(false);
			videoControlShown = false;
		}
	});
}

void ZIZBasic::UpdateVideoControlForScene(ziz_scene_t *scene)
{
	ZIZSource video = LocalVideoIn(scene);
	if (video && !videoControlShown) {
		showVideoControlBar(true);
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(video));
		const QString behavior = QString::fromUtf8(ziz_data_get_string(settings, "playback_behavior"));
		const bool playing = behavior.compare("stop_restart", Qt::CaseInsensitive) == 0 ||
				     behavior.compare("pause_unpause", Qt::CaseInsensitive) == 0 ||
				     ziz_data_get_bool(settings, "is_paly");
		if (videoControl)
			videoControl->setSwitchButImage(playing);
	} else if (!video && videoControlShown) {
		showVideoControlBar(true);
	}
}
