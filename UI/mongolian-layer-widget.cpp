/*
 * Scales the picture at construction, so a repaint only draws the finished pixmap at the top-left
 * corner.
 */
#include "mongolian-layer-widget.hpp"

#include <QPainter>

MongolianLayerWidget::MongolianLayerWidget(QWidget *parent, ZIZBasic *main_, QPixmap picture_, QSize size)
	: QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
	  main(main_),
	  picture(picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
{
	setAttribute(Qt::WA_MacAlwaysShowToolWindow, false);
	// Where the picture is transparent, the windows beneath show through.
	setAttribute(Qt::WA_TranslucentBackground, true);
	setAttribute(Qt::WA_MouseTracking, true);
}

void MongolianLayerWidget::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.drawPixmap(0, 0, picture);
}
