#include "tool-bar.hpp"

#include "paint-controller.hpp"
#include "window-basic-main.hpp"

ToolBar::ToolBar(QWidget *parent, ZIZBasic *main_)
	: QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), main(main_)
{
	setObjectName("ToolBar");
	resize(60, 420);
}

void ToolBar::resetToolBar()
{
	main->selectedItem = ToolBarItemNone;
	main->NoteStandInCall("resetToolBar");
}

void ToolBar::onRetractButtonClicked(bool retract)
{
	retracted = retract;
	main->NoteStandInCall(retract ? "retractToolBar" : "expandToolBar");
}

void ToolBar::onCancelButtonClicked(bool)
{
	ZIZScene scene = main->GetCurrentScene();
	ziz_sceneitem_t *target = FindAnnotationTarget(scene, false);
	if (!target)
		return;
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(ziz_sceneitem_get_source(target)));
	if (!WaitForPaintDone(settings, "ToolBar::onCancelButtonClicked"))
		return;
	ziz_data_set_bool(settings, "need_update", true);
	ziz_data_set_bool(settings, "cancel_page", true);
}
