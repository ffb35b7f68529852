#pragma once

/* The live room's scene tabs in tests: tab n's button and tab n's scene. */

#include "SceneTabBarWidget.hpp"
#include "tab-scene-name.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-main.hpp"

#include <QPushButton>

namespace liveroom {

inline QPushButton *TabButton(ZIZBasic *w, int n)
{
	return w->ui->tabArea->findChild<QPushButton *>(n == 1 ? QString("pushButton") : QString("pushButton_%1").arg(n));
}

/* A new reference to the scene of tab n, or null. */
inline ZIZScene TabScene(int n)
{
	return ZIZScene(ziz_scene_from_source(ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8()))));
}

} // namespace liveroom
