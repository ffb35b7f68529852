/*
 * Only the path is kept: the picture is loaded afresh at each paint.
 */
#include "page-button.hpp"

#include <QPainter>
#include <QPixmap>

PageButton::PageButton(QWidget *parent) : QAbstractButton(parent)
{
	setFixedSize(50, 50);
}

void PageButton::setBackgroundPath(const QString &path)
{
	background = path;
	update();
}

void PageButton::setCustomStyleSheet(const QString &styleSheet)
{
	sheet = styleSheet;
	setStyleSheet(sheet);
}

void PageButton::paintEvent(QPaintEvent *)
{
	if (background.isEmpty())
		return;
	QPainter painter(this);
	painter.setRenderHint(QPainter::SmoothPixmapTransform);
	// Stretched to the face without keeping proportions: a 100 x 50 picture is squeezed to 50 x
	// 50.
	painter.drawPixmap(rect(), QPixmap(background));
}
