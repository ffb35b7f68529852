/* Draws the pictures of the hand-out window (UI/forms/images/handouts).
 * Not part of the build; run it again after changing a picture:
 *
 *   g++ -std=c++17 -fPIC scripts/draw-handout-pictures.cpp -o draw-handouts \
 *       $(pkg-config --cflags --libs Qt5Gui)
 *   QT_QPA_PLATFORM=offscreen ./draw-handouts UI/forms/images/handouts
 */

#include "picture-drawing.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

// The last three are lighter and darker companions of Red for the states of the presentation
// button; Red itself is its normal state.
static const QColor Red(0xfa, 0x5d, 0x5c);
static const QColor DarkRed(0xd9, 0x45, 0x44);
static const QColor LightRed(0xfc, 0x86, 0x85);
static const QColor Grey(0xc8, 0xc8, 0xc8);

/* A page with a folded corner, in `color`, and a label across it. */
static void Document(QPainter &p, QColor color, const QString &label)
{
	// The top right corner is left out: the edge runs straight from (13, 1) to (17, 5).
	QPainterPath page;
	page.moveTo(4, 1);
	page.lineTo(13, 1);
	page.lineTo(17, 5);
	page.lineTo(17, 19);
	page.lineTo(4, 19);
	page.closeSubpath();
	p.setPen(Qt::NoPen);
	p.setBrush(color);
	p.drawPath(page);
	// A half-transparent white over the page lightens its own colour, so the fold suits any page
	// colour without a second one being passed in.
	p.setBrush(QColor(255, 255, 255, 110));
	QPainterPath fold;
	fold.moveTo(13, 1);
	fold.lineTo(13, 5);
	fold.lineTo(17, 5);
	fold.closeSubpath();
	p.drawPath(fold);
	if (!label.isEmpty()) {
		p.setPen(Qt::white);
		QFont font = Font(6);
		font.setBold(true);
		p.setFont(font);
		// The box is wider than the page but has the same centre, x = 10.5, which gives a
		// three-letter label more room.
		p.drawText(QRectF(2, 9, 17, 8), Qt::AlignCenter, label);
	}
}

// Sets only the pen; the painter's default of no fill stays, so a shape that wants a filled area
// sets its own brush.
static void TitleGlyph(const QString &name, QColor color, const std::function<void(QPainter &)> &shape)
{
	Draw(name, 20, 20, [&](QPainter &p) {
		p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
		shape(p);
	});
}

static void Presentation(const QString &name, QColor fill)
{
	Draw(name, 141, 35, [&](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(fill);
		p.drawRoundedRect(QRectF(0.5, 0.5, 140, 34), 3, 3);
		/* A screen on its stand before the caption. */
		p.setPen(QPen(Qt::white, 1.5));
		// Turns the button's fill off again, so that the screen is drawn as an outline.
		p.setBrush(Qt::NoBrush);
		p.drawRect(QRectF(26, 11, 16, 11));
		// The stand is centred under the screen, which spans 26 to 42. The caption starts at 46,
		// just clear of it.
		p.drawLine(QPointF(34, 22), QPointF(34, 25));
		p.drawLine(QPointF(30, 25), QPointF(38, 25));
		p.setFont(Font(14));
		p.drawText(QRectF(46, 0, 80, 35), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("开始演示"));
	});
}

int main(int argc, char **argv)
{
	// Has to exist before the labels and captions are drawn, as Qt's fonts depend on it.
	QGuiApplication app(argc, argv);
	outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

	/* ---- title bar (white on the red bar) */
	Draw("upd_icon.png", 20, 20, [](QPainter &p) { Document(p, Qt::white, QString()); });
	TitleGlyph("upd_min_normal.png", Qt::white, [](QPainter &p) { p.drawLine(QPointF(5, 10), QPointF(15, 10)); });
	TitleGlyph("upd_mini_hover.png", QColor(255, 230, 230), [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(255, 255, 255, 60));
		p.drawRoundedRect(QRectF(0, 0, 20, 20), 3, 3);
		p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(5, 10), QPointF(15, 10));
	});
	// Draws with whatever pen is set, so the normal and the hover picture can share it.
	auto cross = [](QPainter &p) {
		p.drawLine(QPointF(5.5, 5.5), QPointF(14.5, 14.5));
		p.drawLine(QPointF(14.5, 5.5), QPointF(5.5, 14.5));
	};
	TitleGlyph("upd_close_normal.png", Qt::white, cross);
	TitleGlyph("upd_close_hover.png", Qt::white, [&](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(255, 255, 255, 60));
		p.drawRoundedRect(QRectF(0, 0, 20, 20), 3, 3);
		// The backing was drawn without a pen; unless one is set again, the cross would not show.
		p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
		cross(p);
	});

	/* ---- rows */
	Draw("upd_ppt.png", 20, 20, [](QPainter &p) { Document(p, QColor(0xe8, 0x6a, 0x3a), QStringLiteral("P")); });
	Draw("upd_pdf.png", 20, 20, [](QPainter &p) { Document(p, QColor(0xd9, 0x3f, 0x3f), QStringLiteral("PDF")); });

	/* ---- presentation buttons */
	Presentation("upd_presentation_disable.png", Grey);
	// The states differ only in their fill, so a change to the drawing reaches all four alike.
	Presentation("upd_presentation_normal.png", Red);
	Presentation("upd_presentation_hover.png", LightRed);
	Presentation("upd_presentation_clicked.png", DarkRed);
	return 0;
}
