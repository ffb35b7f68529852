/*
 * Before the base class handles a resize, caps the inner widget's width or height at the
 * viewport's new size.
 */
#include "scroll-areas.hpp"

#include <QResizeEvent>

void VScrollArea::resizeEvent(QResizeEvent *event)
{
	if (widget())
		widget()->setMaximumWidth(event->size().width());
	QScrollArea::resizeEvent(event);
}

void HScrollArea::resizeEvent(QResizeEvent *event)
{
	if (widget())
		widget()->setMaximumHeight(event->size().height());
	QScrollArea::resizeEvent(event);
}
