/*
 * Gives windows a shape other than a rectangle, asking anew at each call whether a compositor
 * runs: if so the background is made translucent and an earlier mask is dropped, otherwise a
 * one-bit mask cuts the outline.
 */
#include "popup-shape.hpp"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QX11Info>

bool CompositorRunning()
{
	return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning();
}

void ShapeTranslucentWindow(QWidget *window, const QPixmap &picture)
{
	if (CompositorRunning()) {
		window->setAttribute(Qt::WA_TranslucentBackground, true);
		window->clearMask();
		return;
	}
	// Without a picture there is no outline to take, so the window keeps the mask it has.
	if (picture.isNull())
		return;
	/* Half-covered edge pixels stay inside and blend with the opaque
	 * background, so the outline keeps its colour. */
	QImage alpha = picture.toImage().convertToFormat(QImage::Format_ARGB32);
	QBitmap shape = QBitmap::fromImage(alpha.createAlphaMask(Qt::ThresholdAlphaDither));
	window->setMask(shape);
}

QRegion RoundedRegion(const QSize &size, int radius)
{
	QBitmap shape(size);
	shape.fill(Qt::color0);
	QPainter painter(&shape);
	painter.setPen(Qt::NoPen);
	painter.setBrush(Qt::color1);
	QPainterPath path;
	path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
	painter.drawPath(path);
	// The painter must let go of the bitmap before the region is read from it.
	painter.end();
	return QRegion(shape);
}

void ShapeRoundedWindow(QWidget *window, int radius)
{
	if (CompositorRunning()) {
		window->setAttribute(Qt::WA_TranslucentBackground, true);
		window->clearMask();
		return;
	}
	window->setMask(RoundedRegion(window->size(), radius));
}

void PaintRoundedWindow(QWidget *window, QColor fill, int radius)
{
	// Full alpha keeps the colour but leaves nothing for a missing compositor to blend.
	if (!CompositorRunning())
		fill.setAlpha(255);
	QPainter painter(window);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	painter.setBrush(fill);
	painter.drawRoundedRect(window->rect(), radius, radius);
}
