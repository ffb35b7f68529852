/* Draws the pictures of the live room's companion windows: the local-video
 * bar, the region-capture frame and the live-mode dialog
 * (UI/forms/images/companions). Not part of the build; run it again after
 * changing a picture:
 *
 *   g++ -std=c++17 -fPIC scripts/draw-companion-pictures.cpp -o draw-companions \
 *       $(pkg-config --cflags --libs Qt5Gui)
 *   QT_QPA_PLATFORM=offscreen ./draw-companions UI/forms/images/companions
 */

#include "picture-drawing.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

static const QColor Red(0xfa, 0x5d, 0x5c);
static const QColor Grey(0x92, 0x92, 0x92);

static void Triangle(QPainter &p, QPointF a, QPointF b, QPointF c)
{
	QPainterPath path;
	path.moveTo(a);
	path.lineTo(b);
	path.lineTo(c);
	path.closeSubpath();
	p.drawPath(path);
}

/* A card of the live-mode dialog: a picture of its mode and its name,
 * outlined red when chosen. */
static void ModeCard(const QString &name, const QString &caption, bool chosen,
		     const std::function<void(QPainter &, QColor)> &glyph)
{
	Draw(name, 125, 105, [&](QPainter &p) {
		const QColor accent = chosen ? Red : Grey;
		p.setPen(QPen(chosen ? Red : QColor(0xdd, 0xdd, 0xdd), chosen ? 2 : 1));
		p.setBrush(Qt::white);
		p.drawRoundedRect(QRectF(1, 1, 123, 103), 6, 6);
		glyph(p, accent);
		p.setFont(Font(13, chosen));
		p.setPen(chosen ? Red : QColor(0x50, 0x50, 0x50));
		p.drawText(QRectF(0, 68, 125, 24), Qt::AlignCenter, caption);
	});
}

int main(int argc, char **argv)
{
	QGuiApplication app(argc, argv);
	outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

	/* ---- local-video bar: opaque, so it reads the same with or without a
	 * compositor */
	Draw("VideoControlBackground.png", 781, 42, [](QPainter &p) {
		QLinearGradient shade(0, 0, 0, 42);
		shade.setColorAt(0, QColor(0x3a, 0x3a, 0x3a));
		shade.setColorAt(1, QColor(0x22, 0x22, 0x22));
		p.fillRect(QRect(0, 0, 781, 42), shade);
	});
	Draw("close_scene_hover.png", 32, 32, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(Red);
		p.drawEllipse(QRectF(6, 6, 20, 20));
		p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(12, 12), QPointF(20, 20));
		p.drawLine(QPointF(20, 12), QPointF(12, 20));
	});
	/* The pause picture: shown while the video plays. */
	Draw("VideoStop.png", 22, 32, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(Qt::white);
		p.drawRoundedRect(QRectF(5, 9, 4, 14), 1, 1);
		p.drawRoundedRect(QRectF(13, 9, 4, 14), 1, 1);
	});
	Draw("VideoPlay.png", 22, 32, [](QPainter &p) {
		p.setPen(Qt::NoPen);
		p.setBrush(Qt::white);
		Triangle(p, {6, 8}, {18, 16}, {6, 24});
	});

	/* ---- region-capture frame */
	Draw("screenWindowClose.png", 42, 15, [](QPainter &p) {
		p.setPen(QPen(Red, 1));
		p.setBrush(Qt::white);
		p.drawRoundedRect(QRectF(0.5, 0.5, 41, 14), 3, 3);
		p.setFont(Font(10));
		p.drawText(QRectF(0, 0, 42, 15), Qt::AlignCenter, QString::fromUtf8("关闭"));
	});

	/* ---- live-mode dialog */
	auto screen = [](QPainter &p, QColor accent) {
		p.setPen(QPen(accent, 2));
		p.setBrush(Qt::NoBrush);
		p.drawRoundedRect(QRectF(38, 18, 49, 34), 3, 3);
		p.drawLine(QPointF(52, 60), QPointF(73, 60));
		p.setPen(Qt::NoPen);
		p.setBrush(accent);
		Triangle(p, {57, 27}, {69, 35}, {57, 43});
	};
	auto people = [](QPainter &p, QColor accent) {
		p.setPen(QPen(accent, 2));
		p.setBrush(Qt::NoBrush);
		for (int x : {44, 70}) {
			p.drawEllipse(QRectF(x, 18, 12, 12));
			p.drawArc(QRectF(x - 6, 34, 24, 24), 0, 180 * 16);
		}
		p.drawLine(QPointF(58, 26), QPointF(68, 26));
	};
	ModeCard("AliyunLive.png", QString::fromUtf8("普通直播"), false, screen);
	ModeCard("AliyunLiveSelect.png", QString::fromUtf8("普通直播"), true, screen);
	ModeCard("TXLive.png", QString::fromUtf8("连麦直播"), false, people);
	ModeCard("TXLiveSelect.png", QString::fromUtf8("连麦直播"), true, people);
	return 0;
}
