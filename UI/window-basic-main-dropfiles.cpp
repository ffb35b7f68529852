/* Files dropped on the window. Adding dropped files as sources comes with
 * the dropped-files handling; until then drops are refused. */

#include "window-basic-main.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>

void ZIZBasic::dragEnterEvent(QDragEnterEvent *event)
{
	event->ignore();
}

void ZIZBasic::dragMoveEvent(QDragMoveEvent *event)
{
	event->ignore();
}

void ZIZBasic::dragLeaveEvent(QDragLeaveEvent *event)
{
	event->accept();
}

void ZIZBasic::dropEvent(QDropEvent *event)
{
	event->ignore();
}
