/* Draws the pictures of the sign-in and course windows (UI/forms/images).
 * Not part of the build; run it again after changing a picture:
 *
 *   g++ -std=c++17 -fPIC scripts/draw-account-pictures.cpp -o draw-pictures \
 *       $(pkg-config --cflags --libs Qt5Gui)
 *   QT_QPA_PLATFORM=offscreen ./draw-pictures UI/forms/images
 */

#include "picture-drawing.hpp"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

static const QColor Red(0xfa, 0x5d, 0x5c);
static const QColor DarkRed(0xe0, 0x48, 0x47);
static const QColor Grey(0x92, 0x92, 0x92);

// Centres the text both ways in r. The font and pen stay changed afterwards, so a caller that goes
// on drawing must set its own.
static void Text(QPainter &p, const QRectF &r, const QString &text, QColor color, int pixels, bool bold = false)
{
	p.setFont(Font(pixels, bold));
	p.setPen(color);
	p.drawText(r, Qt::AlignCenter, text);
}

// A negative radius stands for half the height, which gives fully round ends. A transparent border
// means no outline at all.
static void Pill(QPainter &p, const QRectF &r, QColor fill, QColor border = Qt::transparent, qreal radius = -1)
{
	if (radius < 0)
		radius = r.height() / 2;
	p.setPen(border == Qt::transparent ? QPen(Qt::NoPen) : QPen(border, 1));
	p.setBrush(fill);
	// The half-pixel inset puts the centre line of a 1-pixel border on pixel centres, so it stays
	// sharp and inside r.
	p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The colours come in the order fill, text, border. The pill must be painted before the caption,
// which would otherwise be covered.
static void TextButton(const QString &name, int w, int h, const QString &caption, QColor fill, QColor text,
		       QColor border = Qt::transparent, int pixels = 14, qreal radius = -1)
{
	Draw(name, w, h, [&](QPainter &p) {
		Pill(p, QRectF(0, 0, w, h), fill, border, radius);
		Text(p, QRectF(0, 0, w, h), caption, text, pixels);
	});
}

/* A white rounded panel inside a transparent margin. */
static void Panel(const QString &name, int w, int h, int margin)
{
	Draw(name, w, h, [&](QPainter &p) {
		p.setPen(QPen(QColor(0xdd, 0xe1, 0xe4), 1));
		p.setBrush(Qt::white);
		// The extra half pixel keeps the outline sharp. With margin 2, a 245x145 picture gets a
		// panel starting at (2.5, 2.5) and measuring 240x140.
		p.drawRoundedRect(QRectF(margin + 0.5, margin + 0.5, w - 2 * margin - 1, h - 2 * margin - 1), 4, 4);
	});
}

// Sets a round-ended pen and no fill before calling shape, so a shape that only draws lines needs
// no setup. A shape may replace both for its own parts.
static void Icon(const QString &name, int w, int h, QColor color, const std::function<void(QPainter &)> &shape)
{
	Draw(name, w, h, [&](QPainter &p) {
		p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		p.setBrush(Qt::NoBrush);
		shape(p);
	});
}

/* A square pattern standing in for a QR picture (the real ones are content
 * of the deployment). */
static QImage QrLike(int side, unsigned seed)
{
	QImage image = Canvas(side, side, Qt::white);
	QPainter p(&image);
	// Whole-pixel cells rarely fill the side exactly, so the rest becomes a margin: side 95 gives
	// cells of 4, a grid of 84 and an offset of 5, leaving 6 pixels on the far side.
	const int cells = 21, cell = side / cells, off = (side - cells * cell) / 2;
	unsigned state = seed;
	// Three nested squares of 7, 5 and 3 cells, painted from the outside in; cx and cy count
	// cells, not pixels.
	auto finder = [&](int cx, int cy) {
		p.fillRect(off + cx * cell, off + cy * cell, 7 * cell, 7 * cell, Qt::black);
		p.fillRect(off + (cx + 1) * cell, off + (cy + 1) * cell, 5 * cell, 5 * cell, Qt::white);
		p.fillRect(off + (cx + 2) * cell, off + (cy + 2) * cell, 3 * cell, 3 * cell, Qt::black);
	};
	for (int y = 0; y < cells; ++y)
		for (int x = 0; x < cells; ++x) {
			// A linear congruential generator whose unsigned overflow wraps by definition, so a
			// seed gives the same picture on each run. Bit 16 is tested because the low bits of
			// such a generator repeat after very short periods.
			state = state * 1103515245u + 12345u;
			if ((state >> 16) & 1)
				p.fillRect(off + x * cell, off + y * cell, cell, cell, Qt::black);
		}
	// The corner marks come after the random cells because they paint over them, white rings
	// included. The bottom right corner gets none.
	finder(0, 0);
	finder(cells - 7, 0);
	finder(0, cells - 7);
	// Painting ends before the image is handed out, since QImage shares its pixels between copies.
	p.end();
	return image;
}

/* A GIF89a of same-sized frames, 16 colours, index 0 transparent. Written
 * without compression: a clear code before the table would grow. */
static void SaveGif(const QString &name, const std::vector<QImage> &frames, int delayCs)
{
	// The file is built in memory in the order the format demands: header, palette, loop
	// extension, then for each frame a control block, a descriptor and the packed pixels, and last
	// the trailer.
	QByteArray out = "GIF89a";
	// There must be at least one frame. The size of the first is used for all of them, and pixel()
	// is later called within that size.
	const int w = frames[0].width(), h = frames[0].height();
	// GIF stores 16-bit numbers low byte first, so a width of 52 is written as 34 00 in hex.
	auto u16 = [&](int v) {
		out.append(char(v & 0xff));
		out.append(char((v >> 8) & 0xff));
	};
	u16(w);
	u16(h);
	out.append(char(0xf3)); /* global table, 8 bits, 16 entries */
	// These two bytes are the background colour index and the pixel aspect ratio, where 0 means
	// none is given.
	out.append(char(0));
	out.append(char(0));
	for (int i = 0; i < 16; ++i) {
		// Greys rise in steps of 12, from 87 at index 1 to 255 at index 15. Index 0 is black here,
		// but every frame marks it transparent.
		int v = i == 0 ? 0 : 255 - (15 - i) * 12;
		out.append(char(v)).append(char(v)).append(char(v));
	}
	// The length is given because the text holds zero bytes that would otherwise end it: 3 + 11 +
	// 5 = 19. The loop count of 0 repeats the animation forever.
	out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
	for (const QImage &frame : frames) {
		out.append("\x21\xf9\x04\x09", 4); /* restore to background, transparent */
		u16(delayCs);
		// The transparent colour index, then the zero that closes the control block.
		out.append(char(0)).append(char(0));
		out.append(char(0x2c));
		u16(0);
		u16(0);
		u16(w);
		u16(h);
		// No local palette and no interlacing, so the rows follow from top to bottom and use the
		// global table.
		out.append(char(0));
		// Four-bit pixels make 16 the clear code and 17 the end code, and every code is written
		// with five bits.
		const int minCode = 4, clear = 1 << minCode, eoi = clear + 1;
		std::vector<int> codes;
		int sinceClear = 0;
		codes.push_back(clear);
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x) {
				QRgb px = frame.pixel(x, y);
				// Pixels less than half opaque become index 0. The others are spread over 1 to 15,
				// so no opaque pixel can turn transparent: grey 0 gives 1 and grey 255 gives 15.
				int index = qAlpha(px) < 128 ? 0 : 1 + qGray(px) * 14 / 255;
				// A decoder adds a table entry for each code after the first, starting at 18.
				// After 14 pixels it has reached 30, and clearing here keeps it from filling the
				// five-bit range at 31 and moving on to six-bit codes.
				if (sinceClear == clear - 2) {
					codes.push_back(clear);
					sinceClear = 0;
				}
				codes.push_back(index);
				sinceClear++;
			}
		codes.push_back(eoi);
		QByteArray packed;
		unsigned bits = 0;
		int nbits = 0;
		for (int code : codes) {
			// Codes are packed from the lowest bit up. Clear (16) followed by index 1 gives 16 +
			// (1 << 5) = 48 as the first byte, with two bits carried over. At most 7 + 5 bits are
			// pending, so bits cannot overflow.
			bits |= unsigned(code) << nbits;
			nbits += minCode + 1;
			while (nbits >= 8) {
				packed.append(char(bits & 0xff));
				bits >>= 8;
				nbits -= 8;
			}
		}
		// The last partial byte is filled up with zero bits.
		if (nbits)
			packed.append(char(bits & 0xff));
		out.append(char(minCode));
		// A block's length must fit in one byte, hence the cut at 255. A 52x52 frame gives 2899
		// codes, or 1812 bytes, written as seven full blocks and one of 27.
		for (int i = 0; i < packed.size(); i += 255) {
			QByteArray block = packed.mid(i, 255);
			out.append(char(block.size()));
			out.append(block);
		}
		// An empty block tells the decoder that this frame's pixels are over.
		out.append(char(0));
	}
	out.append(char(0x3b));
	QFile f(outDir + "/" + name);
	if (f.open(QIODevice::WriteOnly))
		f.write(out);
}

int main(int argc, char **argv)
{
	// Qt needs the application object before any font is used, so it comes ahead of all drawing.
	QGuiApplication app(argc, argv);
	// Must be set before the pictures are made: SaveGif, for one, builds its path from it. Without
	// an argument the files go to the current directory.
	outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

	/* ---- login dialog */
	Draw("webwxcheckurl.png", 600, 310, [](QPainter &p) {
		QLinearGradient g(0, 0, 300, 310);
		g.setColorAt(0, QColor(0xfa, 0x6b, 0x5c));
		g.setColorAt(1, QColor(0xf0, 0x93, 0x5d));
		// The gradient covers only the left 290 pixels; the caption drawn last starts at 330, to
		// the right of it.
		p.fillRect(0, 0, 290, 310, g);
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(255, 255, 255, 40));
		p.drawEllipse(QPointF(40, 280), 90, 90);
		p.drawEllipse(QPointF(260, 30), 60, 60);
		Text(p, QRectF(0, 100, 290, 60), QStringLiteral("米沃拉"), Qt::white, 40, true);
		Text(p, QRectF(0, 160, 290, 30), QStringLiteral("讲师直播助手"), QColor(255, 255, 255, 220), 16);
		Text(p, QRectF(330, 14, 200, 26), QStringLiteral("账号登录"), QColor(0x20, 0x20, 0x20), 16, true);
	}, Qt::white);
	Icon("password_hide.png", 16, 16, Grey, [](QPainter &p) {
		// Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
		// Starting at 200 and sweeping 140 degrees stays in the lower half, which gives a closed
		// lid.
		p.drawArc(QRectF(2, 2, 12, 10), 200 * 16, 140 * 16);
		// The lashes lean away from the middle: the one at x = 4 ends at 2.8, the one at 8 stays
		// upright and the one at 12 ends at 13.2.
		for (int x : {4, 8, 12})
			p.drawLine(QPointF(x, 11), QPointF(x + (x - 8) * 0.3, 13.5));
	});
	Icon("password_show.png", 16, 16, Grey, [](QPainter &p) {
		QPainterPath eye;
		// Two curves meet in the corners. A curve reaches only halfway to its control point, so
		// the lids peak at y = 4.5 and 11.5 rather than at 1 and 15.
		eye.moveTo(1.5, 8);
		eye.quadTo(8, 1, 14.5, 8);
		eye.quadTo(8, 15, 1.5, 8);
		p.drawPath(eye);
		// The fill is set only after the outline is drawn; earlier, it would have filled the whole
		// eye.
		p.setBrush(Grey);
		p.drawEllipse(QPointF(8, 8), 2, 2);
	});
	TextButton("loginbuttonbg_hover.png", 200, 30, QStringLiteral("登录"), Red, Qt::white, Qt::transparent, 14, 2);
	TextButton("loginbuttonbg.png", 200, 30, QStringLiteral("登录"), DarkRed, Qt::white, Qt::transparent, 14, 2);
	TextButton("loginbuttonbg_pressed.png", 200, 30, QStringLiteral("登录中..."), QColor(0xf7, 0xa1, 0xa0),
		   Qt::white, Qt::transparent, 14, 2);
	// With equal sides the default radius is 17.5, so these three come out as discs.
	TextButton("loginwx.png", 35, 35, QStringLiteral("微"), QColor(0x2a, 0xae, 0x67), Qt::white);
	TextButton("loginqq.png", 35, 35, QStringLiteral("Q"), QColor(0x3a, 0x8f, 0xe0), Qt::white);
	TextButton("loginweibo.png", 35, 35, QStringLiteral("博"), QColor(0xe6, 0x5b, 0x3c), Qt::white);
	Icon("mini_normal.png", 11, 11, QColor(0x66, 0x66, 0x66), [](QPainter &p) { p.drawLine(1, 6, 10, 6); });
	Draw("mini_hover.png", 24, 24, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0, 0, 0, 30));
		p.drawEllipse(QRectF(0, 0, 24, 24));
	});

	/* ---- course list window */
	Draw("mivoralogo.png", 72, 26, [](QPainter &p) { Text(p, QRectF(0, 0, 72, 26), QStringLiteral("米沃拉"), Red, 20, true); });
	Draw("update_logo.png", 139, 173, [](QPainter &p) {
		Pill(p, QRectF(20, 10, 100, 100), Red, Qt::transparent, 24);
		Text(p, QRectF(20, 10, 100, 100), QStringLiteral("米"), Qt::white, 56, true);
		Text(p, QRectF(0, 125, 139, 40), QStringLiteral("米沃拉"), QColor(0x20, 0x20, 0x20), 24, true);
	});
	// Keeps a shape apart from its colour, so that one drawing can serve both states of an icon.
	struct PageIcon {
		const char *name;
		int w, h;
		std::function<void(QPainter &)> shape;
	};
	const PageIcon pageIcons[] = {
		{"listwidget", 24, 23, [](QPainter &p) { for (int y : {5, 11, 17}) p.drawLine(4, y, 20, y); }},
		{"CustomerService", 26, 22, [](QPainter &p) {
			 p.drawArc(QRectF(5, 2, 16, 16), 0, 180 * 16);
			 p.drawRoundedRect(QRectF(3, 10, 4, 7), 1, 1);
			 p.drawRoundedRect(QRectF(19, 10, 4, 7), 1, 1);
			 p.drawLine(QPointF(21, 17), QPointF(15, 20));
		 }},
		{"upgrade", 26, 22, [](QPainter &p) {
			 p.drawLine(13, 3, 13, 16);
			 p.drawLine(7, 9, 13, 3);
			 p.drawLine(19, 9, 13, 3);
			 p.drawLine(6, 19, 20, 19);
		 }},
	};
	// Each shape is drawn twice, in grey and in white. The suffixes become part of the file names,
	// so whatever loads the pictures must use the same spelling.
	for (const PageIcon &icon : pageIcons) {
		Icon(QString(icon.name) + "_hide.png", icon.w, icon.h, QColor(0x9b, 0x9b, 0x9b), icon.shape);
		Icon(QString(icon.name) + "_selete.png", icon.w, icon.h, Qt::white, icon.shape);
	}
	Draw("teacher.png", 70, 26, [](QPainter &p) {
		// With a transparent fill only the grey outline remains, its ends rounded with a radius of
		// 13.
		Pill(p, QRectF(0, 0, 70, 26), Qt::transparent, QColor(0xd0, 0xd0, 0xd0));
		p.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1.6));
		p.setBrush(Qt::NoBrush);
		p.drawEllipse(QPointF(35, 10), 4, 4);
		p.drawArc(QRectF(27, 15, 16, 12), 0, 180 * 16);
	});
	TextButton("findClassList.png", 55, 26, QStringLiteral("搜索"), Red, Qt::white, Qt::transparent, 13);
	Icon("searchForPic.png", 15, 15, QColor(0xa0, 0xa0, 0xa0), [](QPainter &p) {
		p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
		p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
	});
	Draw("findClose.png", 12, 12, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0xc8, 0xc8, 0xc8));
		p.drawEllipse(QRectF(0, 0, 12, 12));
		p.setPen(QPen(Qt::white, 1.4));
		p.drawLine(QPointF(4, 4), QPointF(8, 8));
		p.drawLine(QPointF(8, 4), QPointF(4, 8));
	});
	Draw("no_course_default.png", 128, 76, [](QPainter &p) {
		p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 2));
		p.setBrush(QColor(0xf2, 0xf2, 0xf2));
		p.drawRoundedRect(QRectF(30, 18, 68, 48), 4, 4);
		p.drawLine(30, 34, 98, 34);
		p.drawLine(54, 46, 74, 46);
	});
	Draw("mask.png", 70, 70, [](QPainter &p) {
		p.fillRect(0, 0, 70, 70, QColor(0x3e, 0x3d, 0x3d));
		// Clear mode erases instead of painting, so the disc cuts a hole and only the four dark
		// corners stay opaque. The brush colour does not matter, but there must be a brush for the
		// disc to be filled.
		p.setCompositionMode(QPainter::CompositionMode_Clear);
		p.setPen(Qt::NoPen);
		p.setBrush(Qt::black);
		p.drawEllipse(QRectF(0, 0, 70, 70));
	});
	std::vector<QImage> frames;
	// Eight frames for eight dots: each frame moves the brightest dot one place on, so the last
	// leads back into the first.
	for (int f = 0; f < 8; ++f) {
		QImage frame = Canvas(52, 52);
		QPainter p(&frame);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		for (int i = 0; i < 8; ++i) {
			// Dot 0 is turned back by 90 degrees to sit at the top, at (26, 8). As y grows
			// downwards, the following dots run clockwise.
			const double a = (i * 45 - 90) * M_PI / 180;
			// Counts the frames since dot i was brightest; the 8 added keeps the remainder from
			// going negative. In frame 2, dot 2 has age 0 and value 255, while dot 3 has age 7 and
			// value 129.
			const int age = (f - i + 8) % 8;
			p.setBrush(QColor::fromHsv(0, 0, 255 - age * 18));
			p.drawEllipse(QPointF(26 + 18 * std::cos(a), 26 + 18 * std::sin(a)), 4.5, 4.5);
		}
		// Ends painting before the frame is copied into the list, as the copy shares its pixels.
		p.end();
		frames.push_back(frame);
	}
	// The delay is in hundredths of a second, so a full turn takes 8 * 0.1 = 0.8 seconds.
	SaveGif("loading.gif", frames, 10);

	/* ---- pop-ups */
	Panel("HorizontalTransparentLayer.png", 245, 145, 2);
	Panel("VerticalTransparentLayer.png", 151, 189, 2);
	Icon("login_down_arrow_miv.png", 11, 9, QColor(0x7b, 0x7b, 0x7b), [](QPainter &p) {
		p.drawLine(QPointF(1.5, 2.5), QPointF(5.5, 6.5));
		p.drawLine(QPointF(5.5, 6.5), QPointF(9.5, 2.5));
	});
	Icon("auto_select.png", 15, 15, Red, [](QPainter &p) {
		// Replaces the pen set by Icon with a thicker one, so the colour has to be given again.
		p.setPen(QPen(Red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		p.drawLine(QPointF(2.5, 7.5), QPointF(6, 11));
		p.drawLine(QPointF(6, 11), QPointF(12.5, 3.5));
	});

	/* ---- course list page and cards */
	TextButton("refresh_press.png", 110, 36, QStringLiteral("刷新列表"), Qt::white, QColor(0x65, 0x65, 0x65),
		   QColor(0xd1, 0xd1, 0xd1));
	TextButton("create_button.png", 110, 36, QStringLiteral("创建课程"), Red, Qt::white);
	TextButton("Previous_pushButton.png", 69, 30, QStringLiteral("上一页"), Qt::white, QColor(0x65, 0x65, 0x65),
		   QColor(0xd1, 0xd1, 0xd1), 13, 4);
	TextButton("next_pushButton.png", 69, 30, QStringLiteral("下一页"), Qt::white, QColor(0x65, 0x65, 0x65),
		   QColor(0xd1, 0xd1, 0xd1), 13, 4);
	Draw("background.png", 116, 65, [](QPainter &p) {
		p.fillRect(0, 0, 116, 65, QColor(0xe4, 0xe4, 0xe4));
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0xc4, 0xc4, 0xc4));
		QPolygonF play;
		play << QPointF(50, 20) << QPointF(50, 45) << QPointF(70, 32.5);
		p.drawPolygon(play);
	});
	// The two states swap their colours: red on white with a red border here, white on red in the
	// next picture.
	TextButton("EnterLivePic.png", 107, 30, QStringLiteral("进入直播"), Qt::white, Red, Red);
	TextButton("EnterLiveSeletePic.png", 107, 30, QStringLiteral("进入直播"), Red, Qt::white);
	TextButton("OverClassPic.png", 107, 30, QStringLiteral("已结束"), QColor(0xf0, 0xf0, 0xf0),
		   QColor(0xad, 0xad, 0xad), QColor(0xd1, 0xd1, 0xd1));
	TextButton("OverClassSeletePic.png", 107, 30, QStringLiteral("已结束"), QColor(0xe0, 0xe0, 0xe0),
		   QColor(0x92, 0x92, 0x92), QColor(0xc0, 0xc0, 0xc0));
	TextButton("TrailNotice.png", 45, 22, QStringLiteral("预告"), QColor(0x4a, 0x90, 0xe2), Qt::white,
		   Qt::transparent, 12, 3);
	TextButton("ClassInStatusPic.png", 45, 22, QStringLiteral("进行中"), QColor(0x2a, 0xae, 0x67), Qt::white,
		   Qt::transparent, 11, 3);
	TextButton("LiveInStatusPic.png", 45, 22, QStringLiteral("直播中"), Red, Qt::white, Qt::transparent, 11, 3);
	const QColor action(0x92, 0x92, 0x92);
	Icon("WatchPic.png", 24, 24, action, [](QPainter &p) {
		p.drawRoundedRect(QRectF(4, 6, 16, 12), 2, 2);
		QPolygonF play;
		play << QPointF(10.5, 9.5) << QPointF(10.5, 14.5) << QPointF(14.5, 12);
		p.drawPolygon(play);
	});
	Icon("uploadVideo.png", 24, 24, action, [](QPainter &p) {
		p.drawLine(12, 5, 12, 15);
		p.drawLine(8, 9, 12, 5);
		p.drawLine(16, 9, 12, 5);
		// The line is left open at the top, where the arrow rises out of it.
		p.drawPolyline(QPolygonF() << QPointF(5, 14) << QPointF(5, 19) << QPointF(19, 19) << QPointF(19, 14));
	});
	Icon("SharePic.png", 24, 24, action, [](QPainter &p) {
		p.drawEllipse(QPointF(7, 12), 2.5, 2.5);
		p.drawEllipse(QPointF(17, 6.5), 2.5, 2.5);
		p.drawEllipse(QPointF(17, 17.5), 2.5, 2.5);
		p.drawLine(QPointF(9.2, 10.8), QPointF(14.8, 7.7));
		p.drawLine(QPointF(9.2, 13.2), QPointF(14.8, 16.3));
	});
	Icon("EditPic.png", 24, 24, action, [](QPainter &p) {
		p.drawPolygon(QPolygonF() << QPointF(6, 18) << QPointF(7, 14) << QPointF(15.5, 5.5) << QPointF(18.5, 8.5)
					  << QPointF(10, 17));
	});
	Icon("DeletePic.png", 24, 24, action, [](QPainter &p) {
		p.drawLine(5, 7, 19, 7);
		p.drawLine(10, 4, 14, 4);
		p.drawPolyline(QPolygonF() << QPointF(7, 7) << QPointF(8, 19) << QPointF(16, 19) << QPointF(17, 7));
		p.drawLine(11, 10, 11, 16);
		p.drawLine(13, 10, 13, 16);
	});

	/* ---- upgrade and customer-service pages */
	Draw("background_update.png", 1020, 206, [](QPainter &p) {
		QLinearGradient g(0, 0, 0, 206);
		g.setColorAt(0, QColor(0xfd, 0xec, 0xea));
		// Alpha 0 at the lower end lets the tint fade out into whatever lies behind the picture.
		g.setColorAt(1, QColor(0xff, 0xff, 0xff, 0));
		p.fillRect(0, 0, 1020, 206, g);
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(0xfa, 0x5d, 0x5c, 24));
		QPainterPath wave;
		wave.moveTo(0, 150);
		// The path returns along the top edge, so the faint red fills the area above the curve,
		// over the gradient.
		wave.cubicTo(300, 90, 600, 210, 1020, 120);
		wave.lineTo(1020, 0);
		wave.lineTo(0, 0);
		p.drawPath(wave);
	});
	TextButton("update_pushButton.png", 376, 82, QStringLiteral("检测更新"), Red, Qt::white, Qt::transparent, 24,
		   41);
	// The different seeds are what make these three pictures differ.
	Save("CustomerService_1.jpg", QrLike(95, 17));
	Save("CustomerService_2.jpg", QrLike(95, 29));
	Save("gongzhonghao.png", QrLike(95, 41));
	return 0;
}
