/* The scene switch behind the live room's four tabs: the tab's scene
 * becomes current, and the room is rebuilt around it (whiteboard layer,
 * drawing tool bar, hand-out page buttons, local-video bar, region frames).
 * GUI thread; the scene hotkeys reach the tabs there too. */

#include "window-basic-main.hpp"

#include "SceneTabBarWidget.hpp"
#include "tab-scene-name.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"

void ZIZBasic::CurrentTabSceneChanged(int n)
{
	qDebug("ZIZBasic::CurrentTabSceneChanged %d", n);

	if (selectedItem == ToolBarItemLaserPen && toolBar)
		toolBar->resetToolBar();

	if (ZIZScene old = GetCurrentScene())
		CloseRegionFrames(old);

	/* Without a scene of the tab's name the old scene stays current and
	 * the rest works on it. */
	ZIZSource tabScene = ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8().constData()));
	if (tabScene && ziz_scene_from_source(tabScene))
		SetCurrentScene(tabScene, false, false);

	addWhiteboardSource();

	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	const bool handout = ziz_scene_find_source(scene, "ppt") != nullptr;

	if (!toolBarShown)
		switchToolBar(true);

	if (handout) {
		ui->prevButton->show();
		ui->nextButton->show();
		const QString name = QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
		for (const PptNode &node : pptNodes) {
			if (node.sceneName != name)
				continue;
			ui->prevButton->setEnabled(node.currentIndex > 0);
			ui->nextButton->setEnabled(node.currentIndex != node.pages.size() - 1);
			break;
		}
	} else {
		ui->prevButton->hide();
		ui->nextButton->hide();
	}

	UpdateVideoControlForScene(scene);
	OpenRegionFrames(scene);
}

void ZIZBasic::tabAddSceneBtn_clicked()
{
	/* The scene list finds scenes by name: a number already taken (the
	 * four tabs' own) is passed over. */
	QByteArray name;
	do {
		name = TabSceneName(++addedTabScenes).toUtf8();
	} while (ZIZSourceTake(ziz_get_source_by_name(name.constData())));
	/* The scene list holds the new scene from its creation on. */
	ziz_scene_t *scene = ziz_scene_create(name.constData());
	if (!scene)
		return;
	SetCurrentScene(ZIZSource(ziz_scene_get_source(scene)), false, false);
	ziz_scene_release(scene);
}

void ZIZBasic::CurrentTabSceneRemove(int)
{
	/* The tab's scene name is never filled in. */
	const QString name;
	ZIZSource scene = ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
	if (!scene || !ziz_scene_from_source(scene))
		return;
	ZIZScene current = GetCurrentScene();
	if (current && ziz_scene_find_source(current, "ppt"))
		removePPTSource();
	ziz_source_remove(scene);
}

void ZIZBasic::CurrentTabSceneUpdateControls()
{
	ui->stopStreamBtn->show();
}

void ZIZBasic::SetTabStreamingStatus(QString) {}
