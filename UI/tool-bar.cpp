#include "tool-bar.hpp"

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
