/*
 * Paints the mask on a transparent canvas, then the stretched picture through source-out
 * composition, which also erases the mask's own pixels, and overwrites the caller's pixmap.
 */
#include "round-pixmap.hpp"

#include <QImage>
#include <QPainter>

void getRoundQPixmap(QPixmap &picture, QPixmap &mask, QSize size)
{
	QImage image(size, QImage::Format_ARGB32_Premultiplied);
	QPainter painter(&image);
	painter.setCompositionMode(QPainter::CompositionMode_Source);
	painter.fillRect(image.rect(), Qt::transparent);
	painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
	painter.drawPixmap(0, 0, mask);
	/* Only the mask's transparent inside keeps what is drawn now. */
	painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
	if (!picture.isNull()) {
		QPixmap scaled = picture;
		// Large pictures shrink in two steps: 1000x1000 for a 100x100 target goes through 250x250.
		if (scaled.height() / 4 > size.height() && scaled.width() / 4 > size.width()) {
			const int side = scaled.height() / 4;
			scaled = scaled.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
		}
		scaled = scaled.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
		painter.drawPixmap(0, 0, scaled);
	}
	// Painting must finish before the image is converted.
	painter.end();
	picture = QPixmap::fromImage(image);
}
