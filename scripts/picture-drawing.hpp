/* What the picture scripts share: the output folder, a transparent canvas
 * painted and saved under a name, and the interface font. The scripts are
 * not part of the build; each includes this beside itself. */

#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <functional>

/* Set once from the command line, before anything is drawn. */
inline QString outDir;

inline QImage Canvas(int w, int h, QColor fill = Qt::transparent)
{
	QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
	image.fill(fill);
	return image;
}

/* PNG, or JPEG for a ".jpg" name; false (and a line) when it cannot be written. */
inline bool Save(const QString &name, const QImage &image)
{
	const QString path = outDir + "/" + name;
	const bool jpg = name.endsWith(".jpg");
	if (image.save(path, jpg ? "JPG" : "PNG", jpg ? 92 : -1))
		return true;
	fprintf(stderr, "cannot write %s\n", qPrintable(path));
	return false;
}

inline bool Draw(const QString &name, int w, int h, const std::function<void(QPainter &)> &paint,
		 QColor fill = Qt::transparent)
{
	QImage image = Canvas(w, h, fill);
	QPainter p(&image);
	p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
	paint(p);
	p.end();
	return Save(name, image);
}

inline QFont Font(int pixels, bool bold = false)
{
	QFont font(QStringLiteral("Noto Sans CJK SC"));
	font.setPixelSize(pixels);
	font.setBold(bold);
	return font;
}
