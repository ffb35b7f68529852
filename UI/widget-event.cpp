/*
 * Emits clicked() on mouse release, whichever button was let go.
 */
#include "widget-event.hpp"

WidgetEvent::WidgetEvent(QWidget *parent) : QWidget(parent) {}

void WidgetEvent::mouseReleaseEvent(QMouseEvent *)
{
	emit clicked();
}
