/* Draws the small row buttons' pictures the theme names but no other
 * picture provides (UI/forms/images/main: revert.png, trash.png). Not part
 * of the build; run it again after changing a picture:
 *
 *   g++ -std=c++17 -fPIC scripts/draw-small-button-pictures.cpp -o draw-small \
 *       $(pkg-config --cflags --libs Qt5Gui)
 *   QT_QPA_PLATFORM=offscreen ./draw-small UI/forms/images/main
 */

#include "picture-drawing.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

static const QColor Ink(0x55, 0x55, 0x55);

int main(int argc, char **argv)
{
	QGuiApplication app(argc, argv);
	if (argc != 2) {
		fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	outDir = QString::fromLocal8Bit(argv[1]);

	/* An arrow turning back to the left. */
	const bool revert = Draw("revert.png", 16, 16, [](QPainter &p) {
		QPen pen(Ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
		p.setPen(pen);
		QPainterPath arc;
		arc.moveTo(4.5, 6.5);
		arc.lineTo(9.5, 6.5);
		arc.cubicTo(14.0, 6.5, 14.0, 13.0, 9.5, 13.0);
		arc.lineTo(6.0, 13.0);
		p.drawPath(arc);
		QPainterPath head;
		head.moveTo(7.0, 3.5);
		head.lineTo(3.5, 6.5);
		head.lineTo(7.0, 9.5);
		p.drawPath(head);
	});

	/* A bin with its lid. */
	const bool trash = Draw("trash.png", 16, 16, [](QPainter &p) {
		QPen pen(Ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
		p.setPen(pen);
		p.drawLine(QPointF(3.0, 4.0), QPointF(13.0, 4.0));
		p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
		QPainterPath body;
		body.moveTo(4.5, 4.5);
		body.lineTo(5.3, 14.0);
		body.lineTo(10.7, 14.0);
		body.lineTo(11.5, 4.5);
		p.drawPath(body);
		p.drawLine(QPointF(7.0, 6.5), QPointF(7.0, 12.0));
		p.drawLine(QPointF(9.0, 6.5), QPointF(9.0, 12.0));
	});
	return revert && trash ? 0 : 1;
}
