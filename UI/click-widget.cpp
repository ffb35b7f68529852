/*
 * Turns each mouse press, whichever button, into the pressed() signal.
 */
#include "click-widget.hpp"

ClickWidget::ClickWidget(QWidget *parent) : QWidget(parent) {}

void ClickWidget::mousePressEvent(QMouseEvent *)
{
	emit pressed();
}
