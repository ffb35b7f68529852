/*
 * Clips the picture to a circle while painting; with no picture set, QLabel paints instead, so a
 * text still shows.
 */
#include "circle-label.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CircleLabel::CircleLabel(QWidget *parent) : QLabel(parent) {}

void CircleLabel::paintEvent(QPaintEvent *event)
{
	const QPixmap picture = pixmap(Qt::ReturnByValue);
	if (picture.isNull()) {
		QLabel::paintEvent(event);
		return;
	}
	QPainter painter(this);
	painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
	// A 120 x 80 label gives d = 80, so the picture's right third is cut off.
	const int d = std::min(width(), height());
	QPainterPath circle;
	circle.addEllipse(0, 0, d, d);
	painter.setClipPath(circle);
	painter.drawPixmap(QRect(0, 0, width(), height()), picture);
}
