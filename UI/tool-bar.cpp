#include "tool-bar.hpp"

#include "window-basic-main.hpp"

ToolBar::ToolBar(QWidget *parent, ZIZBasic *main_)
	: QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), main(main_)
{
	setObjectName("ToolBar");
	resize(60, 420);
	/* Without its tools it would be an empty window over the preview: the
	 * window is shown and hidden, placed and collapsed as the real one
	 * will be, but stays off the screen. */
	setAttribute(Qt::WA_DontShowOnScreen);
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
