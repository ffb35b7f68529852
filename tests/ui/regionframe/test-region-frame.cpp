/* The region-capture frame in the live room on a 1920 x 1080 X server: a
 * test window beneath paints a picture whose pixels encode their own
 * position, so the capture's picture shows exactly which rectangle it
 * took. Frames opened and closed by the scene tabs, dragged and resized
 * with real pointer events, their lifetime against the source's and the
 * window's; the fit to the canvas, the screen-capture creation and the
 * desktop-audio switch. */

#include "../common/shown-checks.hpp"
#include "../liveroom/scene-tab-drive.hpp"
#include "../liveroom/window-drive.hpp"
#include "../mainwindow/mw-harness.hpp"
#include "../widgets/modal-driver.hpp"

#include "RMessageBox.hpp"
#include "SceneTabBarWidget.hpp"
#include "screen-window-frame-widget.hpp"
#include "tab-scene-name.hpp"
#include "ui_ZIZBasic.h"

#include <graphics/graphics.h>

#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

#include <chrono>
#include <thread>

namespace {

/* 0xRRGGBB at (x, y): red and the low nibble of green carry x, blue and
 * the high nibble of green carry y. */
QRgb PatternAt(int x, int y)
{
	return qRgb(x & 0xFF, ((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4), y & 0xFF);
}

/* The window beneath the frames: the whole screen in the pattern; notes
 * the presses that reach it. */
class PatternWindow : public QWidget {
public:
	PatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), picture(1920, 1080, QImage::Format_RGB32)
	{
		for (int y = 0; y < 1080; y++) {
			QRgb *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
			for (int x = 0; x < 1920; x++)
				row[x] = PatternAt(x, y);
		}
		setGeometry(0, 0, 1920, 1080);
	}
	QList<QPoint> presses;

protected:
	void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }
	void mousePressEvent(QMouseEvent *event) override { presses << event->globalPos(); }

private:
	QImage picture;
};

bool Near(QRgb a, QRgb b)
{
	return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
	       std::abs(qBlue(a) - qBlue(b)) <= 2;
}

/* The source's own picture, drawn under the graphics context. */
QImage SourcePicture(ziz_source_t *source)
{
	const uint32_t cx = ziz_source_get_width(source);
	const uint32_t cy = ziz_source_get_height(source);
	if (!cx || !cy)
		return QImage();
	QImage image(int(cx), int(cy), QImage::Format_ARGB32_Premultiplied);
	ziz_enter_graphics();
	gs_render_target_t *target = gs_render_target_create(cx, cy);
	gs_push_render_target(target);
	ziz_source_video_render(source);
	gs_pop_render_target();
	uint32_t linesize = 0;
	const uint8_t *data = gs_render_target_get_data(target, &linesize);
	for (uint32_t y = 0; y < cy; y++)
		memcpy(image.scanLine(int(y)), data + size_t(y) * linesize, size_t(cx) * 4);
	gs_render_target_destroy(target);
	ziz_leave_graphics();
	return image;
}

/* The picture is the pattern's rectangle at `origin` of `size`; the first
 * pixel that is not is described in `why`. */
bool PictureShows(ziz_source_t *source, QPoint origin, QSize size, QString *why)
{
	const QImage picture = SourcePicture(source);
	if (picture.size() != size) {
		*why = QString("picture %1x%2").arg(picture.width()).arg(picture.height());
		return false;
	}
	for (int y = 0; y < size.height(); y++)
		for (int x = 0; x < size.width(); x++) {
			const QRgb got = picture.pixel(x, y);
			if (!Near(got, PatternAt(origin.x() + x, origin.y() + y))) {
				*why = QString("(%1,%2) is #%3").arg(x).arg(y).arg(got & 0xFFFFFF, 6, 16, QChar('0'));
				return false;
			}
		}
	return true;
}

QString CropOf(ziz_source_t *source)
{
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
	return QString("%1/%2/%3/%4")
		.arg(ziz_data_get_int(settings, "left"))
		.arg(ziz_data_get_int(settings, "top"))
		.arg(ziz_data_get_int(settings, "right"))
		.arg(ziz_data_get_int(settings, "bottom"));
}

void *MarkerOf(ziz_source_t *source)
{
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
	return ziz_data_get_ptr(settings, "crop_apply_window_ptr");
}

QRgb ScreenPixel(QPoint at)
{
	return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

bool Xdo(const QStringList &args)
{
	return QProcess::execute("xdotool", args) == 0;
}

/* A real drag with the left button from `from` to `to` (global). */
bool XdoDrag(QPoint from, QPoint to)
{
	return Xdo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1", "mousemove",
		    QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

/* The platform boxes that show, each answered at once: OK, or the cancel
 * button while `cancel` is set. */
class BoxAnswers : public QObject {
public:
	struct Box {
		QString type, title, text;
	};
	QList<Box> boxes;
	bool cancel = false;

	BoxAnswers() { qApp->installEventFilter(this); }
	~BoxAnswers() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		auto *box = qobject_cast<RMessageBox *>(obj);
		if (!box || event->type() != QEvent::Show)
			return false;
		boxes << Box{box->metaObject()->className(), box->findChild<QLabel *>("tittleLabel")->text(),
			     box->findChild<QLabel *>("messageLabel")->text()};
		QPointer<RMessageBox> guard(box);
		const char *button = cancel ? "cancleButton" : "okButton";
		QTimer::singleShot(0, box, [guard, button]() {
			if (guard)
				guard->findChild<QPushButton *>(button)->click();
		});
		return false;
	}
};

} // namespace

class TestRegionFrame : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	std::unique_ptr<PatternWindow> beneath;

	QPushButton *Tab(int n) const { return liveroom::TabButton(w, n); }
	static ZIZScene Scene(int n) { return liveroom::TabScene(n); }

	/* A screen capture with `json` on top of the region keys. */
	ZIZSource AddCapture(ziz_scene_t *scene, const char *name, const char *json)
	{
		ZIZData settings = ZIZDataTake(ziz_data_create_from_json(json));
		ziz_data_set_bool(settings, "show_cursor", false);
		ZIZSource source = ZIZSourceTake(ziz_source_create("monitor_capture", name, settings, nullptr));
		ziz_scene_add(scene, source);
		return source;
	}
	ZIZSource AddRegion(ziz_scene_t *scene, const char *name = "region share")
	{
		return AddCapture(scene, name,
				  R"({"crop_apply": true, "left": 104, "top": 129, "right": 1225, "bottom": 385})");
	}

	ScreenWindowFrameWidget *FrameOf(ziz_source_t *source)
	{
		return qobject_cast<ScreenWindowFrameWidget *>(w->GetRegionFrame(source));
	}

	static QList<ScreenWindowFrameWidget *> OpenFrames()
	{
		QList<ScreenWindowFrameWidget *> open;
		for (QWidget *top : QApplication::topLevelWidgets())
			if (auto *frame = qobject_cast<ScreenWindowFrameWidget *>(top); frame && frame->isVisible())
				open << frame;
		return open;
	}

	/* A frame of our own around `geometry` for `source`, shown. */
	static ScreenWindowFrameWidget *NewFrame(ziz_source_t *source, QRect geometry)
	{
		auto *frame = new ScreenWindowFrameWidget(nullptr);
		frame->setGeometry(geometry);
		frame->setSource(source);
		frame->show();
		if (!QTest::qWaitForWindowExposed(frame))
			return nullptr;
		return frame;
	}

	/* A region capture of the current scene in a frame of our own at
	 * (100, 100), 600 x 600. */
	ScreenWindowFrameWidget *OwnFrame(ZIZSource &capture)
	{
		capture = AddCapture(w->GetCurrentScene(), "own frame", R"({"crop_apply": true})");
		return NewFrame(capture, QRect(100, 100, 600, 600));
	}

	static void Move(QWidget *frame, QPoint local, Qt::MouseButtons buttons = Qt::NoButton)
	{
		QMouseEvent move(QEvent::MouseMove, local, frame->mapToGlobal(local), Qt::NoButton, buttons,
				 Qt::NoModifier);
		QApplication::sendEvent(frame, &move);
	}
	/* A move to `global` while the left button is held. */
	static void DragTo(QWidget *frame, QPoint global)
	{
		const QPoint local = global - frame->geometry().topLeft();
		QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(frame, &move);
	}

private slots:
	void init()
	{
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		/* Mapped after the main window, so above it; frames come above both. */
		beneath = std::make_unique<PatternWindow>();
		beneath->show();
		QVERIFY(QTest::qWaitForWindowExposed(beneath.get()));
		/* Painted on the screen, not only exposed. */
		QTRY_VERIFY(Near(ScreenPixel(QPoint(400, 400)), PatternAt(400, 400)));
		QCOMPARE(ScreenWindowFrameWidget::ScreenSize(), QSize(1920, 1080));
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
		beneath.reset();
		QVERIFY(OpenFrames().isEmpty());
		/* Frames of a test's own that a failure left open. */
		for (QWidget *top : QApplication::topLevelWidgets())
			if (qobject_cast<ScreenWindowFrameWidget *>(top))
				top->close();
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	/* ---- the whole road: a tab, the picture, a drag, tabs, close ---- */

	void regionCaptureOnTheSecondTab()
	{
		ZIZSource capture = AddRegion(Scene(2));
		Tab(2)->click();
		QPointer<ScreenWindowFrameWidget> frame = FrameOf(capture);
		QVERIFY(frame);
		QCOMPARE(OpenFrames().size(), 1);
		QCOMPARE(frame->geometry(), QRect(100, 100, 599, 599));
		QCOMPARE(MarkerOf(capture), static_cast<void *>(frame.data()));
		QCOMPARE(CropOf(capture), QString("104/129/1225/385"));
		QVERIFY(QTest::qWaitForWindowExposed(frame));

		/* What a person sees: a white title bar with its red text, a red
		 * border, and the screen beneath through the interior. */
		QLabel *title = frame->findChild<QLabel *>("label");
		QCOMPARE(title->text(), QString::fromUtf8("正在区域分享"));
		const QRect words(title->mapTo(frame, QPoint(0, 0)) + frame->pos(), title->size());
		auto looksRight = [&words]() {
			const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
			if ((screen.pixel(300, 105) & 0xFFFFFF) != 0xFFFFFFu)
				return QString("title bar");
			for (QPoint border : {QPoint(101, 400), QPoint(400, 126), QPoint(696, 400), QPoint(400, 697)})
				if ((screen.pixel(border) & 0xFFFFFF) != 0xFF0000u)
					return QString("border at %1,%2").arg(border.x()).arg(border.y());
			for (QPoint inside : {QPoint(400, 400), QPoint(104, 129), QPoint(694, 694)})
				if (!Near(screen.pixel(inside), PatternAt(inside.x(), inside.y())))
					return QString("interior at %1,%2").arg(inside.x()).arg(inside.y());
			bool redText = false;
			for (int y = words.top(); y <= words.bottom(); y++)
				for (int x = words.left(); x <= words.right(); x++)
					redText |= qRed(screen.pixel(x, y)) > 200 && qGreen(screen.pixel(x, y)) < 150;
			return redText ? QString() : QString("title text");
		};
		QTRY_COMPARE(looksRight(), QString());

		/* The capture's picture is exactly the interior. */
		QString why;
		QTRY_VERIFY2_WITH_TIMEOUT(PictureShows(capture, QPoint(104, 129), QSize(591, 566), &why), qPrintable(why),
					  10000);

		/* A press in the interior reaches the window beneath. */
		QVERIFY(Xdo({"mousemove", "400", "400", "click", "1"}));
		QTRY_VERIFY(beneath->presses.contains(QPoint(400, 400)));
		QCOMPARE(frame->geometry(), QRect(100, 100, 599, 599));

		/* Dragging the title bar moves the captured rectangle with it. */
		QVERIFY(XdoDrag(QPoint(400, 110), QPoint(450, 140)));
		QTRY_COMPARE(frame->pos(), QPoint(150, 130));
		QCOMPARE(frame->size(), QSize(599, 599));
		QCOMPARE(CropOf(capture), QString("154/159/1176/356"));
		/* A reopened frame is a pixel smaller, so is its capture once moved. */
		QTRY_VERIFY2_WITH_TIMEOUT(PictureShows(capture, QPoint(154, 159), QSize(590, 565), &why), qPrintable(why),
					  10000);

		/* Tab 1 closes the frame; tab 2 opens it again from the crop. */
		Tab(1)->click();
		QTRY_VERIFY(!frame);
		QVERIFY(!MarkerOf(capture));
		QVERIFY(OpenFrames().isEmpty());
		Tab(2)->click();
		frame = FrameOf(capture);
		QVERIFY(frame);
		QCOMPARE(frame->geometry(), QRect(150, 130, 598, 598));
		QCOMPARE(CropOf(capture), QString("154/159/1176/356"));

		/* The close button takes the capture out of every scene. */
		ziz_scene_add(Scene(3), capture);
		QVERIFY(QTest::qWaitForWindowExposed(frame));
		QPushButton *close = frame->findChild<QPushButton *>("CloseScreenFrameBtn");
		const QPoint spot = close->mapToGlobal(QPoint(close->width() / 2, close->height() / 2));
		QVERIFY(Xdo({"mousemove", QString::number(spot.x()), QString::number(spot.y()), "click", "1"}));
		QTRY_VERIFY(!frame);
		QVERIFY(ziz_source_removed(capture));
		for (int n : {2, 3})
			QVERIFY(!ziz_scene_find_source(Scene(n), "region share"));
	}

	/* ---- formulas of a frame of its own ---- */

	void frameWritesItsCrop_data()
	{
		QTest::addColumn<QRect>("geometry");
		QTest::addColumn<QString>("crop");
		QTest::newRow("at (100, 100)") << QRect(100, 100, 600, 600) << "104/129/1225/385";
		QTest::newRow("at the origin") << QRect(0, 0, 600, 600) << "4/29/1325/485";
	}

	void frameWritesItsCrop()
	{
		QFETCH(QRect, geometry);
		QFETCH(QString, crop);
		ZIZSource capture = AddCapture(w->GetCurrentScene(), "own frame", R"({"crop_apply": true})");
		QPointer<ScreenWindowFrameWidget> frame = NewFrame(capture, geometry);
		QVERIFY(frame);
		UpdateCount updates(capture);
		QMetaObject::invokeMethod(frame, "updataViewSize");
		QCOMPARE(CropOf(capture), crop);
		QCOMPARE(updates.count, 1);
		frame->close();
	}

	void titleBarDragAndTheScreenEdge()
	{
		ZIZSource capture;
		QPointer<ScreenWindowFrameWidget> frame = OwnFrame(capture);
		QVERIFY(frame);
		QVERIFY(XdoDrag(QPoint(400, 110), QPoint(450, 140)));
		QTRY_COMPARE(frame->pos(), QPoint(150, 130));
		QCOMPARE(CropOf(capture), QString("154/159/1175/355"));

		/* Toward the right edge: x stops at the last value taken, y goes on. */
		Move(frame, QPoint(300, 10));
		liveroom::SendMouse(frame, QEvent::MouseButtonPress, QPoint(300, 10));
		DragTo(frame, QPoint(1600, 150));
		QCOMPARE(frame->pos(), QPoint(1300, 140));
		/* x 1320 would pass 1319 = 1920 - 600 - 1. */
		DragTo(frame, QPoint(1620, 160));
		QCOMPARE(frame->pos(), QPoint(1300, 150));
		DragTo(frame, QPoint(1650, 200));
		QCOMPARE(frame->pos(), QPoint(1300, 190));
		liveroom::SendMouse(frame, QEvent::MouseButtonRelease, QPoint(300, 10), Qt::NoButton);
		QCOMPARE(CropOf(capture), QString("1304/219/25/295"));
		frame->close();
	}

	void cornerResizeAndTheScreenBottom()
	{
		ZIZSource capture;
		QPointer<ScreenWindowFrameWidget> frame = OwnFrame(capture);
		QVERIFY(frame);
		QVERIFY(XdoDrag(QPoint(698, 698), QPoint(798, 748)));
		QTRY_COMPARE(frame->size(), QSize(698, 648));
		QCOMPARE(frame->pos(), QPoint(100, 100));
		QCOMPARE(CropOf(capture), QString("104/129/1127/337"));

		/* The shape follows the size: the new corner is border, inside not. */
		auto shape = [&frame]() {
			const QRect r = frame->mask().boundingRect();
			return QString("%1,%2 %3x%4 of %5x%6")
				.arg(r.x())
				.arg(r.y())
				.arg(r.width())
				.arg(r.height())
				.arg(frame->width())
				.arg(frame->height());
		};
		QTRY_VERIFY2(frame->mask().contains(QPoint(697, 647)) && !frame->mask().contains(QPoint(600, 500)),
			     qPrintable(shape()));

		/* A move to the screen's bottom (synthesized: a real pointer stays
		 * on the screen) changes nothing but writes the crop again. */
		UpdateCount updates(capture);
		Move(frame, QPoint(696, 646));
		QCOMPARE(frame->cursor().shape(), Qt::SizeFDiagCursor);
		liveroom::SendMouse(frame, QEvent::MouseButtonPress, QPoint(696, 646));
		DragTo(frame, QPoint(798, 1080));
		QCOMPARE(frame->geometry(), QRect(100, 100, 698, 648));
		QCOMPARE(updates.count, 1);
		QCOMPARE(CropOf(capture), QString("104/129/1127/337"));
		liveroom::SendMouse(frame, QEvent::MouseButtonRelease, QPoint(696, 646), Qt::NoButton);
		frame->close();
	}

	void cursorsOfTheRegions_data()
	{
		QTest::addColumn<QPoint>("point");
		QTest::addColumn<int>("cursor");
		QTest::newRow("bottom-right") << QPoint(598, 598) << int(Qt::SizeFDiagCursor);
		QTest::newRow("top-left") << QPoint(1, 26) << int(Qt::SizeFDiagCursor);
		QTest::newRow("top-right") << QPoint(598, 26) << int(Qt::SizeBDiagCursor);
		QTest::newRow("bottom-left") << QPoint(1, 598) << int(Qt::SizeBDiagCursor);
		QTest::newRow("right") << QPoint(598, 300) << int(Qt::SizeHorCursor);
		QTest::newRow("left") << QPoint(1, 300) << int(Qt::SizeHorCursor);
		QTest::newRow("bottom") << QPoint(300, 598) << int(Qt::SizeVerCursor);
		QTest::newRow("top") << QPoint(300, 26) << int(Qt::SizeVerCursor);
		QTest::newRow("title bar") << QPoint(300, 10) << int(Qt::SizeAllCursor);
		QTest::newRow("close button") << QPoint(-1, -1) << int(Qt::ArrowCursor);
	}

	void cursorsOfTheRegions()
	{
		QFETCH(QPoint, point);
		QFETCH(int, cursor);
		QPointer<ScreenWindowFrameWidget> frame = NewFrame(nullptr, QRect(100, 100, 600, 600));
		QVERIFY(frame);
		if (point.x() < 0) {
			QPushButton *close = frame->findChild<QPushButton *>("CloseScreenFrameBtn");
			point = close->mapTo(frame, QPoint(close->width() / 2, close->height() / 2));
		}
		/* Away first, so the cursor is set by this point. */
		Move(frame, QPoint(300, 300));
		Move(frame, point);
		QCOMPARE(int(frame->cursor().shape()), cursor);
		frame->close();
	}

	/* ---- scene callbacks and lifetime ---- */

	void switchesOpenAndCloseFrames()
	{
		ZIZSource framed = AddRegion(Scene(2));
		ZIZSource plain = AddCapture(Scene(2), "plain capture", R"({"crop_apply": false})");
		UpdateCount framedUpdates(framed), plainUpdates(plain);

		Tab(2)->click();
		QPointer<ScreenWindowFrameWidget> frame = FrameOf(framed);
		QVERIFY(frame);
		QVERIFY(!FrameOf(plain) && !MarkerOf(plain));
		QCOMPARE(OpenFrames().size(), 1);
		QCOMPARE(framedUpdates.count, 1);
		QCOMPARE(plainUpdates.count, 0);

		/* The current tab again: closed and opened anew. */
		Tab(2)->click();
		QTRY_VERIFY(!frame);
		frame = FrameOf(framed);
		QVERIFY(frame);
		QCOMPARE(MarkerOf(framed), static_cast<void *>(frame.data()));
		QCOMPARE(OpenFrames().size(), 1);
		QCOMPARE(framedUpdates.count, 3);
		QCOMPARE(plainUpdates.count, 1);

		/* A scene without region items: every frame closed, every screen
		 * capture applied. */
		Tab(3)->click();
		QTRY_VERIFY(!frame);
		QVERIFY(!MarkerOf(framed));
		QVERIFY(OpenFrames().isEmpty());
		QCOMPARE(framedUpdates.count, 4);
		QCOMPARE(plainUpdates.count, 2);
	}

	void closeButtonEndsTheCaptureForGood()
	{
		ZIZSource capture = AddRegion(Scene(2));
		ziz_scene_add(Scene(3), capture);
		Tab(2)->click();
		QPointer<ScreenWindowFrameWidget> frame = FrameOf(capture);
		QVERIFY(frame);
		UpdateCount updates(capture);
		frame->findChild<QPushButton *>("CloseScreenFrameBtn")->click();
		QTRY_VERIFY(!frame);
		QVERIFY(ziz_source_removed(capture));
		QVERIFY(!MarkerOf(capture));
		const int after = updates.count;
		for (int n : {3, 2, 1})
			Tab(n)->click();
		QVERIFY(OpenFrames().isEmpty());
		QCOMPARE(updates.count, after);
	}

	void sourceGoneUnderAnOpenFrame()
	{
		ZIZSource capture = AddRegion(Scene(2));
		Tab(2)->click();
		QPointer<ScreenWindowFrameWidget> frame = FrameOf(capture);
		QVERIFY(frame);
		QVERIFY(QTest::qWaitForWindowExposed(frame));
		ZIZWeakSource weak = ZIZWeakSource::Adopt(ziz_source_get_weak_source(capture));
		ziz_source_remove(capture);
		capture = ZIZSource();
		QTRY_VERIFY(!ZIZSource::Adopt(ziz_weak_source_get_source(weak)));
		QVERIFY(!frame->source());

		/* A drag moves the frame and writes nothing; close only closes. */
		Move(frame, QPoint(300, 10));
		liveroom::SendMouse(frame, QEvent::MouseButtonPress, QPoint(300, 10));
		DragTo(frame, QPoint(450, 140));
		liveroom::SendMouse(frame, QEvent::MouseButtonRelease, QPoint(350, 40), Qt::NoButton);
		QCOMPARE(frame->pos(), QPoint(150, 130));
		frame->findChild<QPushButton *>("CloseScreenFrameBtn")->click();
		QTRY_VERIFY(!frame);
		/* The next switches find nothing to close or open. */
		Tab(1)->click();
		Tab(2)->click();
		QVERIFY(OpenFrames().isEmpty());
	}

	void windowCloseClosesEveryFrame()
	{
		ZIZSource first = AddRegion(Scene(2));
		ZIZSource second = AddCapture(Scene(2), "second region",
					      R"({"crop_apply": true, "left": 904, "top": 129, "right": 425, "bottom": 385})");
		Tab(2)->click();
		QPointer<ScreenWindowFrameWidget> a = FrameOf(first), b = FrameOf(second);
		QVERIFY(a && b && a != b);
		QCOMPARE(OpenFrames().size(), 2);
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
		QTRY_VERIFY(!a && !b);
		QVERIFY(!MarkerOf(first) && !MarkerOf(second));
		/* A fresh window for cleanup(). */
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
	}

	/* ---- fit to the canvas ---- */

	void fitToTheCanvas_data()
	{
		QTest::addColumn<QSize>("first");
		QTest::addColumn<bool>("firstLocked");
		QTest::addColumn<QSize>("second");
		QTest::addColumn<double>("firstScale");
		QTest::addColumn<double>("secondScale");
		QTest::newRow("3840x2160") << QSize(3840, 2160) << false << QSize() << 0.5 << 0.0;
		QTest::newRow("1920x2160") << QSize(1920, 2160) << false << QSize() << 0.5 << 0.0;
		QTest::newRow("4000x1000") << QSize(4000, 1000) << false << QSize() << 0.48 << 0.0;
		QTest::newRow("1280x720 fits") << QSize(1280, 720) << false << QSize() << 1.0 << 0.0;
		QTest::newRow("locked first") << QSize(3840, 2160) << true << QSize(3840, 2160) << 1.0 << 0.5;
		QTest::newRow("two unlocked") << QSize(3840, 2160) << false << QSize(3840, 2160) << 0.5 << 1.0;
	}

	void fitToTheCanvas()
	{
		QFETCH(QSize, first);
		QFETCH(bool, firstLocked);
		QFETCH(QSize, second);
		QFETCH(double, firstScale);
		QFETCH(double, secondScale);
		ZIZScene scene = w->GetCurrentScene();
		auto add = [&scene](const char *name, QSize size) {
			ZIZData settings = ZIZDataTake(ziz_data_create());
			ziz_data_set_int(settings, "width", size.width());
			ziz_data_set_int(settings, "height", size.height());
			ZIZSource color = ZIZSourceTake(ziz_source_create("color_source", name, settings, nullptr));
			return ziz_scene_add(scene, color);
		};
		ziz_sceneitem_t *a = add("first", first);
		ziz_sceneitem_t *b = second.isValid() ? add("second", second) : nullptr;
		/* The window selects what was added last; choose after it did. */
		QTest::qWait(0);
		w->NotSelectItem();
		ziz_sceneitem_select(a, true);
		ziz_sceneitem_set_locked(a, firstLocked);
		if (b)
			ziz_sceneitem_select(b, true);

		ziz_scene_enum_items(scene, ChangeSelectedItems, nullptr);
		vec2 scale;
		ziz_sceneitem_get_scale(a, &scale);
		QVERIFY2(qAbs(scale.x - firstScale) < 1e-5 && qAbs(scale.y - firstScale) < 1e-5,
			 qPrintable(QString("%1 x %2").arg(scale.x).arg(scale.y)));
		if (b) {
			ziz_sceneitem_get_scale(b, &scale);
			QVERIFY2(qAbs(scale.x - secondScale) < 1e-5 && qAbs(scale.y - secondScale) < 1e-5,
				 qPrintable(QString("%1 x %2").arg(scale.x).arg(scale.y)));
		}
	}

	/* ---- routines nothing calls ---- */

	void regionCapturesMadeByTheRoutine()
	{
		ZIZScene scene = w->GetCurrentScene();
		QList<QPointer<ScreenWindowFrameWidget>> frames;
		for (int n : {0, 1}) {
			w->createMonitorSource(true);
			ziz_sceneitem_t *item = ziz_scene_rfind_source(scene, "region_monitor");
			QVERIFY(item);
			ziz_source_t *source = ziz_sceneitem_get_source(item);
			frames << FrameOf(source);
			QVERIFY(frames.last());
			QCOMPARE(MarkerOf(source), static_cast<void *>(frames.last().data()));
			QCOMPARE(frames.last()->geometry(), QRect(100 * n, 100 * n, 600, 600));
			QCOMPARE(CropOf(source), n ? QString("104/129/1225/385") : QString("4/29/1325/485"));
			ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
			QVERIFY(ziz_data_get_bool(settings, "crop_apply") && ziz_data_get_bool(settings, "compatibility"));
			vec2 pos;
			ziz_sceneitem_get_pos(item, &pos);
			QCOMPARE(pos.x, float(100 * n));
			QCOMPARE(pos.y, float(100 * n));

			/* The fit comes about 100 ms later, from the GUI thread's event
			 * loop: shown four times too large, the new item stays so while
			 * the loop waits. */
			vec2 big;
			vec2_set(&big, 4.0f, 4.0f);
			ziz_sceneitem_set_scale(item, &big);
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			vec2 scale;
			ziz_sceneitem_get_scale(item, &scale);
			QCOMPARE(scale.x, 4.0f);
			/* 591 x 566 shown at 4: the height fills the canvas. */
			const float fitted = 1080.0f / 566.0f;
			auto scaleX = [item]() {
				vec2 now;
				ziz_sceneitem_get_scale(item, &now);
				return now.x;
			};
			QTRY_VERIFY2(qAbs(scaleX() - fitted) < 1e-3, qPrintable(QString::number(scaleX())));
		}
		QCOMPARE(OpenFrames().size(), 2);
	}

	void fullScreenCaptureMadeByTheRoutine()
	{
		ZIZScene scene = w->GetCurrentScene();
		auto count = [&scene]() {
			int n = 0;
			ziz_scene_enum_items(
				scene,
				[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
					if (strcmp(ziz_source_get_name(ziz_sceneitem_get_source(item)), "global_monitor") == 0)
						++*static_cast<int *>(param);
					return true;
				},
				&n);
			return n;
		};
		auto existing = []() {
			int n = 0;
			ziz_enum_sources(
				[](void *param, ziz_source_t *source) {
					if (strcmp(ziz_source_get_name(source), "global_monitor") == 0)
						++*static_cast<int *>(param);
					return true;
				},
				&n);
			return n;
		};
		BoxAnswers answers;
		w->createMonitorSource(false);
		QCOMPARE(answers.boxes.size(), 1);
		QCOMPARE(answers.boxes[0].type, QString("RSelectMonitorBox"));
		QCOMPARE(count(), 1);
		ziz_sceneitem_t *item = ziz_scene_find_source(scene, "global_monitor");
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(ziz_sceneitem_get_source(item)));
		QVERIFY(ziz_data_get_bool(settings, "compatibility"));
		QVERIFY(!FrameOf(ziz_sceneitem_get_source(item)) && OpenFrames().isEmpty());

		/* The same display again: the notice, and the new source goes. */
		w->createMonitorSource(false);
		QCOMPARE(answers.boxes.size(), 3);
		QCOMPARE(answers.boxes[2].type, QString("RMessageBox"));
		QCOMPARE(answers.boxes[2].title, QString::fromUtf8("提示"));
		QCOMPARE(answers.boxes[2].text, QString::fromUtf8("全局屏幕分享已经打开"));
		QCOMPARE(count(), 1);
		QTRY_COMPARE(existing(), 1);

		/* Cancelled: nothing. */
		answers.cancel = true;
		w->createMonitorSource(false);
		QCOMPARE(answers.boxes.size(), 4);
		QCOMPARE(count(), 1);
		QTRY_COMPARE(existing(), 1);
		QVERIFY(OpenFrames().isEmpty());
	}

	void desktopAudioOffAndOn()
	{
		const char *type = CurrentApp()->OutputAudioSource();
		QString other;
		ziz_properties_t *props = ziz_get_source_properties(type);
		ziz_property_t *devices = ziz_properties_get(props, "device_id");
		for (size_t i = 0; devices && i < ziz_property_list_item_count(devices); i++) {
			const QString id = ziz_property_list_item_string(devices, i);
			if (id != "default" && other.isEmpty())
				other = id;
		}
		ziz_properties_destroy(props);
		QVERIFY2(!other.isEmpty(), "no second output device");
		w->ResetAudioDevice(type, "default", "Desktop Audio", 1);
		w->ResetAudioDevice(type, other.toUtf8().constData(), "Desktop Audio 2", 2);
		auto device = [](int channel) {
			ZIZSource source = ZIZSourceTake(ziz_get_output_source(uint32_t(channel)));
			if (!source)
				return QString("disabled");
			ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
			return QString::fromUtf8(ziz_data_get_string(settings, "device_id"));
		};
		QCOMPARE(device(1), QString("default"));
		QCOMPARE(device(2), other);

		w->SetDesktopAudioStatus(false);
		QCOMPARE(device(1), QString("disabled"));
		QCOMPARE(device(2), QString("disabled"));
		w->SetDesktopAudioStatus(true);
		QCOMPARE(device(1), QString("default"));
		QCOMPARE(device(2), other);
	}
};

MW_TEST_MAIN(TestRegionFrame, 1920, 1080, true)

#include "test-region-frame.moc"
