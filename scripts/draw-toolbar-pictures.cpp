/* Draws the pictures of the drawing tool bar, its pop-up and the drawing
 * cursors (UI/forms/images/toolbar). Not part of the build; run it again
 * after changing a picture:
 *
 *   g++ -std=c++17 -fPIC scripts/draw-toolbar-pictures.cpp -o draw-toolbar \
 *       $(pkg-config --cflags --libs Qt5Gui)
 *   QT_QPA_PLATFORM=offscreen ./draw-toolbar UI/forms/images/toolbar
 */

#include "picture-drawing.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

// Paints a fixed set of icons and mouse cursors and saves each as a PNG in the folder given on the
// command line. The main function stores that folder first, because the shared drawing helper
// builds its paths from it. Size-specific wrappers then open a fresh transparent canvas and run a
// shape function on it. Tool shapes take the pen already set on the painter, so the same outline
// serves for a grey picture, a red one and an outlined cursor.
static const QColor Ink(0x55, 0x55, 0x55);
static const QColor Red(0xfa, 0x5d, 0x5c);
static const QColor Edge(0xc0, 0xbb, 0xbb);

// Round caps and joins reach half the width past the given points, so shapes must keep that margin
// from the canvas edge: a line starting at 3 with the default width begins at 2.1.
static QPen Stroke(QColor color, qreal width = 1.8)
{
	return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

/* A 24 x 24 tool picture, plain and chosen. */
static void Tool(const QString &base, const std::function<void(QPainter &, QColor)> &shape,
		 const QString &chosenSuffix = "_selected")
{
	// The first pass gives the plain name in Ink, the second the suffixed name in Red: "tb_pen"
	// becomes tb_pen.png and tb_pen_selected.png.
	for (int chosen = 0; chosen < 2; chosen++)
		Draw(base + (chosen ? chosenSuffix : QString()) + ".png", 24, 24, [&](QPainter &p) {
			const QColor color = chosen ? Red : Ink;
			p.setPen(Stroke(color));
			p.setBrush(Qt::NoBrush);
			shape(p, color);
		});
}

static void Pencil(QPainter &p, QColor color)
{
	QPainterPath body;
	body.moveTo(5, 19);
	body.lineTo(6, 14.5);
	body.lineTo(16, 4.5);
	body.lineTo(19.5, 8);
	body.lineTo(9.5, 18);
	body.closeSubpath();
	p.drawPath(body);
	p.drawLine(QPointF(14, 6.5), QPointF(17.5, 10));
	// The brush is set only after the body is drawn, so that the body stays an outline on a first
	// call. It is not reset on return, and the pen cursor's second call depends on that.
	p.setBrush(color);
	p.drawEllipse(QPointF(5.5, 18.5), 0.8, 0.8);
}

static void Laser(QPainter &p, QColor color)
{
	p.drawLine(QPointF(4, 20), QPointF(13, 11));
	p.setBrush(color);
	p.drawEllipse(QPointF(16, 8), 3, 3);
	// Without clearing the brush the ring would be filled too and cover the disc.
	p.setBrush(Qt::NoBrush);
	p.drawEllipse(QPointF(16, 8), 6, 6);
}

// The colour goes unused because the pen carries it; the parameter remains so that the function
// fits the shape type Tool takes.
static void Move(QPainter &p, QColor)
{
	p.drawLine(QPointF(12, 3), QPointF(12, 21));
	p.drawLine(QPointF(3, 12), QPointF(21, 12));
	for (QPointF tip : {QPointF(12, 3), QPointF(12, 21), QPointF(3, 12), QPointF(21, 12)}) {
		// Each tip lies 9 from the centre, so this is a 3.5 long step inwards. For the tip (12, 3)
		// it is (0, 3.5) and side is (3.5, 0), which puts the barbs' ends at (15.5, 6.5) and (8.5,
		// 6.5).
		const QPointF in = (QPointF(12, 12) - tip) / 9.0 * 3.5;
		const QPointF side(in.y(), -in.x());
		p.drawLine(tip, tip + in + side);
		p.drawLine(tip, tip + in - side);
	}
}

static void Rect(QPainter &p, QColor)
{
	p.drawRect(QRectF(4.5, 6.5, 15, 11));
}

static void Eraser(QPainter &p, QColor)
{
	QPainterPath body;
	body.moveTo(4, 15);
	body.lineTo(13, 6);
	body.lineTo(20, 13);
	body.lineTo(13, 20);
	body.lineTo(9, 20);
	body.closeSubpath();
	p.drawPath(body);
	p.drawLine(QPointF(8.5, 10.5), QPointF(15.5, 17.5));
	p.drawLine(QPointF(13, 20), QPointF(21, 20));
}

static void Text(QPainter &p, QColor)
{
	p.drawLine(QPointF(5, 5), QPointF(19, 5));
	p.drawLine(QPointF(12, 5), QPointF(12, 20));
}

static void Arrow(QPainter &p, QColor)
{
	p.drawLine(QPointF(5, 19), QPointF(19, 5));
	p.drawLine(QPointF(19, 5), QPointF(12, 5));
	p.drawLine(QPointF(19, 5), QPointF(19, 12));
}

static void Undo(QPainter &p, QColor)
{
	QPainterPath turn;
	turn.moveTo(6, 10);
	turn.cubicTo(9, 5, 19, 5, 19, 13);
	turn.cubicTo(19, 18, 14, 20, 10, 19);
	p.drawPath(turn);
	p.drawLine(QPointF(6, 10), QPointF(6, 4.5));
	p.drawLine(QPointF(6, 10), QPointF(11.5, 10));
}

static void Clear(QPainter &p, QColor)
{
	p.drawRect(QRectF(7, 8, 10, 12));
	p.drawLine(QPointF(5, 8), QPointF(19, 8));
	p.drawLine(QPointF(10, 5), QPointF(14, 5));
	p.drawLine(QPointF(10.5, 11), QPointF(10.5, 17));
	p.drawLine(QPointF(13.5, 11), QPointF(13.5, 17));
}

/* A pointer arrow that puts the tools down. */
static void PointerArrow(QPainter &p, QColor color)
{
	QPainterPath arrow;
	arrow.moveTo(6, 3);
	arrow.lineTo(6, 19);
	arrow.lineTo(10, 15);
	arrow.lineTo(13, 21);
	arrow.lineTo(15.5, 20);
	arrow.lineTo(12.5, 14);
	arrow.lineTo(18, 14);
	arrow.closeSubpath();
	p.setBrush(color);
	// Sets its own thinner pen, so a caller need not prepare one as for the tool shapes.
	p.setPen(Stroke(color, 1.2));
	p.drawPath(arrow);
}

/* The canvas-colour button: a bucket over a colour bar. */
static void Background(QPainter &p)
{
	p.setPen(Stroke(Ink));
	QPainterPath bucket;
	bucket.moveTo(6, 9);
	bucket.lineTo(12, 3);
	bucket.lineTo(18, 9);
	bucket.lineTo(12, 15);
	bucket.closeSubpath();
	p.drawPath(bucket);
	p.setBrush(Ink);
	p.drawEllipse(QPointF(19, 13), 1.5, 2);
	p.setPen(Qt::NoPen);
	// The gradient runs over x 3 to 21, the bar's own extent, so both end colours are reached
	// exactly at its edges.
	QLinearGradient bar(3, 0, 21, 0);
	bar.setColorAt(0, Red);
	bar.setColorAt(0.5, QColor(0x4c, 0xb0, 0x50));
	bar.setColorAt(1, QColor(0x3f, 0x7f, 0xe0));
	p.setBrush(bar);
	p.drawRoundedRect(QRectF(3, 18, 18, 3), 1, 1);
}

static void Handle(const QString &name, bool pointsLeft)
{
	Draw(name, 20, 42, [&](QPainter &p) {
		p.setPen(Stroke(Ink, 1.6));
		// Pointing left, the chevron runs from x 12 to 8 and back; pointing right, from 8 to 12.
		// Its point is at y 21, half the height.
		const qreal x = pointsLeft ? 12 : 8, dx = pointsLeft ? -4 : 4;
		p.drawLine(QPointF(x, 16), QPointF(x + dx, 21));
		p.drawLine(QPointF(x + dx, 21), QPointF(x, 26));
	});
}

/* A white rounded panel; transparent outside its corners. */
static void Panel(const QString &name, int w, int h)
{
	Draw(name, w, h, [&](QPainter &p) {
		p.setPen(QPen(Edge, 1));
		p.setBrush(Qt::white);
		// The half-pixel inset keeps the one-pixel border whole and sharp: at width 22 it covers
		// pixels 0 and 21.
		p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
	});
}

static void Width(const QString &name, qreal width)
{
	Draw(name, 21, 21, [&](QPainter &p) {
		p.setPen(Stroke(Ink, width));
		p.drawLine(QPointF(5, 10.5), QPointF(16, 10.5));
	});
}

/* Cursors: 32 x 32, the tool's tip at the centre (the hot spot). */
static void Cursor(const QString &name, const std::function<void(QPainter &)> &shape)
{
	Draw(name, 32, 32, [&](QPainter &p) {
		p.setBrush(Qt::NoBrush);
		shape(p);
	});
}

int main(int argc, char **argv)
{
	QGuiApplication app(argc, argv);
	// Checked after the application object is made, since Qt removes the arguments it recognises
	// from argc and argv.
	if (argc < 2) {
		fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
		return 1;
	}
	outDir = QString::fromLocal8Bit(argv[1]);

	Tool("tb_laser_pen", Laser);
	Tool("tb_move", Move);
	Tool("tb_pen", Pencil);
	Tool("tb_text", Text);
	Tool("tb_arrow", Arrow);
	Tool("tb_rect", Rect);
	Tool("tb_erase", Eraser);
	Tool("cancelButton", Undo);
	Tool("tb_clear", Clear);
	Draw("ArrowShape.png", 22, 22, [](QPainter &p) {
		// Trims one pixel from each side of the 24 x 24 grid the arrow is laid out on, to centre
		// it in 22 x 22.
		p.translate(-1, -1);
		PointerArrow(p, Ink);
	});
	Draw("tb_erase_background.png", 24, 24, Background);
	Handle("tb_retract_left.png", true);
	Handle("tb_retract_right.png", false);

	Panel("tb_background_temp.png", 305, 42);
	Panel("tb_background_retract.png", 22, 42);
	Draw("tb_properties_popup.png", 131, 46, [](QPainter &p) {
		QPainterPath bubble;
		bubble.addRoundedRect(QRectF(0.5, 0.5, 130, 38), 5, 5);
		QPainterPath tip;
		tip.moveTo(58.5, 38);
		tip.lineTo(65.5, 45.5);
		tip.lineTo(72.5, 38);
		tip.closeSubpath();
		p.setPen(QPen(Edge, 1));
		p.setBrush(Qt::white);
		// The tip's base at y 38 overlaps the bubble, which ends at 38.5; uniting them leaves one
		// outline with no border line across the joint.
		p.drawPath(bubble.united(tip));
	});
	Width("tb_width_1.png", 1);
	Width("tb_width_2.png", 2);
	Width("tb_width_3.png", 3.5);

	/* Each cursor picture has the tool's working point at its centre. */
	Cursor("tb_pen_cursor.png", [](QPainter &p) {
		// Moves the pencil's point from (5, 19) to the centre (16, 16).
		p.translate(16 - 5, 16 - 19);
		p.setPen(Stroke(Qt::white, 3.6));
		Pencil(p, Qt::white);
		p.setPen(Stroke(Qt::black, 1.6));
		// The white brush left by the first call fills the body here, giving a white pencil with a
		// black outline and a one-pixel white rim.
		Pencil(p, Qt::black);
	});
	Cursor("tb_laser_pen_cursor.png", [](QPainter &p) {
		p.setPen(QPen(QColor(255, 255, 255, 200), 2));
		p.setBrush(Red);
		p.drawEllipse(QPointF(16, 16), 5, 5);
	});
	Cursor("tb_move_cursor.png", [](QPainter &p) {
		// Brings the cross's centre from (12, 12) to (16, 16).
		p.translate(4, 4);
		p.setPen(Stroke(Qt::white, 3.6));
		Move(p, Qt::white);
		p.setPen(Stroke(Qt::black, 1.6));
		Move(p, Qt::black);
	});
	Cursor("tb_cross_cursor.png", [](QPainter &p) {
		// White goes first and wider, leaving a rim of (3.4 - 1.4) / 2 = 1 pixel around the black,
		// so the cursor shows on dark and light canvases. The arms stop short of the centre to
		// keep the target visible.
		for (auto pen : {Stroke(Qt::white, 3.4), Stroke(Qt::black, 1.4)}) {
			p.setPen(pen);
			p.drawLine(QPointF(16, 4), QPointF(16, 13));
			p.drawLine(QPointF(16, 19), QPointF(16, 28));
			p.drawLine(QPointF(4, 16), QPointF(13, 16));
			p.drawLine(QPointF(19, 16), QPointF(28, 16));
		}
	});
	Cursor("tb_erase_cursor.png", [](QPainter &p) {
		for (auto pen : {Stroke(Qt::white, 3.4), Stroke(Qt::black, 1.4)}) {
			p.setPen(pen);
			p.drawEllipse(QPointF(16, 16), 9, 9);
		}
		// With the pen still on, the centre dot's radius would grow from 1.2 to 1.9.
		p.setPen(Qt::NoPen);
		p.setBrush(Qt::black);
		p.drawEllipse(QPointF(16, 16), 1.2, 1.2);
	});
	return 0;
}
