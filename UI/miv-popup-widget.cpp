/*
 * Hands construction and events on to QWidget unchanged.
 */
#include "miv-popup-widget.hpp"

MivPopupWidget::MivPopupWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool MivPopupWidget::event(QEvent *e)
{
	return QWidget::event(e);
}
