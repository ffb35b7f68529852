/* What the preview draws over the canvas, read back from the X server: the
 * selection frame and handles at two zooms, the hover frame (from the
 * preview and from a source-tree row), crop edges, a locked preview, the
 * overflow pattern under its three settings and while its picture is
 * missing; and the zoom and scroll of a fixed-scale preview driven by the
 * space bar, the wheel and a drag. The run starts with the pattern off, so
 * its picture is first looked for by the test that hides it. */

#include "preview-drive.hpp"

#include <ziz-fixtures/util.hpp>

#include <QSignalSpy>
#include <QWheelEvent>

#include <unistd.h>

using namespace drive;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kHover(0, 128, 255);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

QImage Shot()
{
	return DisplayShot(Preview());
}

/* The device pixel of a canvas point. */
QPoint Device(float x, float y)
{
	const float scale = Main()->previewScale;
	return QPoint(int(std::floor(float(Main()->previewRect.x) + x * scale)),
		      int(std::floor(float(Main()->previewRect.y) + y * scale)));
}

/* Length of the run of `color` going right from `from`, or from the first
 * pixel of that colour up to two pixels right of it: an edge between two
 * device pixels leaves its first pixel partly covered. */
int RunRight(const QImage &image, QPoint from, QColor color, int tolerance = 2)
{
	for (int skip = 0; skip < 2 && from.x() < image.width() &&
			   !Near(image.pixel(from.x(), from.y()), color, tolerance);
	     skip++)
		from.rx()++;
	int n = 0;
	while (from.x() + n < image.width() && Near(image.pixel(from.x() + n, from.y()), color, tolerance))
		n++;
	return n;
}

bool Reddish(QRgb pixel)
{
	return qRed(pixel) > qGreen(pixel) + 40 && qRed(pixel) > qBlue(pixel) + 40;
}

/* Pixels of the pattern in a rectangle of device pixels. */
int PatternPixels(const QImage &image, const QRect &area)
{
	int n = 0;
	for (int y = area.top(); y <= area.bottom(); y++)
		for (int x = area.left(); x <= area.right(); x++)
			if (image.rect().contains(x, y) && Reddish(image.pixel(x, y)))
				n++;
	return n;
}

void SendWheel(int steps, int delta)
{
	const QPoint at(100, 100);
	for (int i = 0; i < steps; i++) {
		QWheelEvent event(at, Preview()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
				  Qt::NoModifier, Qt::NoScrollPhase, false);
		QApplication::sendEvent(Preview(), &event);
	}
}

void Invoke(const char *slot)
{
	QVERIFY(QMetaObject::invokeMethod(Main(), slot));
}

/* Zoomed out so that a wide band around the canvas is on screen. */
bool ZoomOut()
{
	Preview()->SetFixedScaling(true);
	Preview()->SetScalingLevel(-10);
	emit Preview()->DisplayResized();
	return QTest::qWaitFor([]() { return Main()->previewScale.load() < 0.31f; }, 10000);
}

void SendKey(QEvent::Type type, bool autoRepeat)
{
	QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
	QApplication::sendEvent(Preview(), &event);
}

} // namespace

class TestPreviewOverlays : public QObject {
	Q_OBJECT

	ZIZScene scene;
	ziz::fixtures::TempDir temp{"overlays"};

	ziz_sceneitem_t *Add(const char *name, int w, int h, float x, float y)
	{
		return AddUnselected(scene, name, w, h, x, y);
	}

private slots:
	void initTestCase()
	{
		QVERIFY(OpenAtHalfScale());
		QTRY_VERIFY(Preview()->GetDisplay());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		scene = MakeCurrentScene("overlays");
		Preview()->hoveredPreviewItem = nullptr;
		Preview()->hoveredListItem = nullptr;
	}

	void cleanup()
	{
		DropScene(scene);
		Preview()->SetLocked(false);
		Invoke("on_actionScaleWindow_triggered");
		QTRY_COMPARE(Main()->previewScale.load(), 0.5f);
	}

	/* Run first: the pattern was off until now. */
	void aMissingPictureShowsNoPatternUntilItExists()
	{
		/* A working folder whose data folder has no picture yet. */
		const std::string bin = temp.mkdir("run/bin");
		temp.mkdir("run/data/rur-evuvid/images");
		char previous[4096];
		QVERIFY(getcwd(previous, sizeof(previous)));
		QCOMPARE(chdir(bin.c_str()), 0);

		ziz_sceneitem_t *item = Add("outside", 400, 200, -200, 300);
		Select({item});
		QVERIFY(ZoomOut());
		SetWindowFlag("OverflowHidden", false);
		QVERIFY(SomeFrames());
		const QRect outside(Device(-190, 310), Device(-10, 490));
		QCOMPARE(PatternPixels(Shot(), outside), 0);
		QVERIFY(!Preview()->OverflowLoaded());

		const std::string picture = temp.path() + "/run/data/rur-evuvid/images/overflow.png";
		ziz::fixtures::writeFile(picture,
					 ziz::fixtures::readFile(std::string(MIVORA_DATA_DIR) + "/images/overflow.png"));
		QTRY_VERIFY(Preview()->OverflowLoaded());
		QTRY_VERIFY(PatternPixels(Shot(), outside) > 100);
		QCOMPARE(chdir(previous), 0);
	}

	void selectionFrameAndHandles_data()
	{
		QTest::addColumn<int>("level"); /* 0: scaled to the window */
		QTest::newRow("fitted") << 0;
		QTest::newRow("zoom 2.566") << 8;
	}

	void selectionFrameAndHandles()
	{
		QFETCH(int, level);
		ziz_sceneitem_t *item = Add("framed", 120, 80, 900, 500);
		Select({item});
		if (level) {
			Preview()->SetFixedScaling(true);
			Preview()->SetScalingLevel(level);
			emit Preview()->DisplayResized();
			QTRY_VERIFY(qAbs(Main()->previewScale.load() - 2.5658f) < 0.001f);
		}
		QVERIFY(SomeFrames());
		QImage image = Shot();
		const QPoint topLeft = Device(900, 500);
		/* Between the handles, a quarter down the left edge. */
		const QPoint edge = Device(900, 520);
		/* The frame: 4 blue pixels inside the left edge, then the item. */
		QTRY_VERIFY(qAbs(RunRight(image = Shot(), edge, kBlue) - 4) <= 1 &&
			    Near(image.pixel(edge + QPoint(6, 0)), kRed));
		/* A 12-pixel handle centred on the corner, seen above the item. */
		const int handle = RunRight(image, topLeft + QPoint(-6, -3), kBlue);
		QVERIFY2(qAbs(handle - 12) <= 1, qPrintable(QString::number(handle)));
		QVERIFY(!Near(image.pixel(topLeft + QPoint(-8, -3)), kBlue));
	}

	void hoverFrames_data()
	{
		QTest::addColumn<bool>("fromTree");
		QTest::newRow("hovered in the preview") << false;
		QTest::newRow("row hovered in the source tree") << true;
	}

	void hoverFrames()
	{
		QFETCH(bool, fromTree);
		ziz_sceneitem_t *item = Add("hovered", 200, 200, 600, 400);
		if (fromTree) {
			Preview()->hoveredListItem = item;
		} else {
			SendMouse(QEvent::MouseMove, CanvasToWidget(700, 500), Qt::NoButton, Qt::NoButton,
				  Qt::NoModifier);
			QCOMPARE(Preview()->hoveredPreviewItem.load(), item);
		}
		const QPoint left = Device(600, 450);
		QImage image;
		/* The frame is drawn over the display at once, the item comes with
		 * the canvas's next frame: wait for both. */
		QTRY_VERIFY(qAbs(RunRight(image = Shot(), left, kHover, 1) - 2) <= 1 &&
			    Near(image.pixel(left + QPoint(4, 0)), kRed));
		/* No handles on a hovered item. */
		QVERIFY(!Near(image.pixel(Device(600, 400) + QPoint(-5, -5)), kHover, 1));
		QVERIFY(!Near(image.pixel(Device(600, 400) + QPoint(-5, -5)), kBlue));
	}

	void cropEdges_data()
	{
		QTest::addColumn<bool>("bounds");
		QTest::addColumn<QColor>("left");
		QTest::newRow("cropped left: a green bar") << false << kGreen;
		QTest::newRow("with bounds: the plain frame") << true << kBlue;
	}

	void cropEdges()
	{
		QFETCH(bool, bounds);
		QFETCH(QColor, left);
		ziz_sceneitem_t *item = Add("cropped", 400, 300, 600, 400);
		ziz_sceneitem_crop crop = {50, 0, 0, 0};
		ziz_sceneitem_set_crop(item, &crop);
		if (bounds) {
			vec2 size;
			vec2_set(&size, 350, 300);
			ziz_sceneitem_set_bounds_type(item, ZIZ_BOUNDS_STRETCH);
			ziz_sceneitem_set_bounds(item, &size);
		}
		ziz_sceneitem_force_update_transform(item);
		Select({item});
		QImage image;
		QTRY_VERIFY(qAbs(RunRight(image = Shot(), Device(600, 475), left) - 4) <= 1);
		/* Top and right stay blue. */
		QVERIFY(Near(image.pixel(Device(830, 400) + QPoint(0, 1)), kBlue));
		QVERIFY(Near(image.pixel(Device(950, 475) + QPoint(-2, 0)), kBlue));
	}

	void aLockedPreviewDrawsNoOverlays()
	{
		FlagScope flags{{"OverflowAlwaysVisible", true}};
		ziz_sceneitem_t *item = Add("locked view", 400, 200, -200, 300);
		Select({item});
		QVERIFY(ZoomOut());
		const QRect outside(Device(-190, 310), Device(-10, 490));
		const QPoint edge = Device(-200, 350) + QPoint(1, 0);
		QTRY_VERIFY(PatternPixels(Shot(), outside) > 100);
		QTRY_VERIFY(Near(Shot().pixel(edge), kBlue));

		Preview()->SetLocked(true);
		QVERIFY(SomeFrames());
		QTRY_COMPARE(PatternPixels(Shot(), outside), 0);
		QVERIFY(!Near(Shot().pixel(edge), kBlue));
	}

	void overflowSettings_data()
	{
		QTest::addColumn<bool>("always");
		QTest::addColumn<bool>("hiddenToo");
		QTest::addColumn<bool>("off");
		QTest::addColumn<bool>("onSelected");
		QTest::addColumn<bool>("onUnselected");
		QTest::addColumn<bool>("onHidden");
		QTest::newRow("default: selected only") << false << false << false << true << false << false;
		QTest::newRow("always visible") << true << false << false << true << true << false;
		QTest::newRow("always, hidden items too") << true << true << false << true << true << true;
		QTest::newRow("hidden") << true << true << true << false << false << false;
	}

	void overflowSettings()
	{
		QFETCH(bool, always);
		QFETCH(bool, hiddenToo);
		QFETCH(bool, off);
		QFETCH(bool, onSelected);
		QFETCH(bool, onUnselected);
		QFETCH(bool, onHidden);
		FlagScope flags{{"OverflowAlwaysVisible", always},
				{"OverflowSelectionHidden", hiddenToo},
				{"OverflowHidden", off}};
		ziz_sceneitem_t *selected = Add("selected", 400, 150, -200, 100);
		Add("unselected", 400, 150, -200, 400);
		ziz_sceneitem_t *hidden = Add("hidden", 400, 150, -200, 700);
		ziz_sceneitem_set_visible(hidden, false);
		Select({selected});
		QVERIFY(ZoomOut());

		QVERIFY(SomeFrames(6));
		auto shows = [](const QImage &image, float y) {
			return PatternPixels(image, QRect(Device(-190, y + 10), Device(-10, y + 140))) > 100;
		};
		QImage image;
		QTRY_COMPARE(shows(image = Shot(), 100), onSelected);
		QCOMPARE(shows(image, 400), onUnselected);
		QCOMPARE(shows(image, 700), onHidden);
	}

	void wheelZoomsOnlyWithTheSpaceBarHeld()
	{
		Invoke("on_actionScaleCanvas_triggered");
		QSignalSpy resized(Preview(), &VIVODAdidavu::DisplayResized);
		SendWheel(8, 120);
		QCOMPARE(Preview()->GetScalingAmount(), 1.0f);
		QCOMPARE(resized.count(), 0);

		SendKey(QEvent::KeyPress, false);
		QVERIFY(Preview()->IsScrollMode());
		SendWheel(8, 120);
		QVERIFY(qAbs(Preview()->GetScalingAmount() - std::pow(1.125f, 8.0f)) < 0.0001f);
		QCOMPARE(Preview()->GetScalingLevel(), 8);
		QCOMPARE(resized.count(), 8);
		SendWheel(16, -120);
		QVERIFY(qAbs(Preview()->GetScalingAmount() - 0.3897f) < 0.0005f);
		SendKey(QEvent::KeyRelease, false);
		QVERIFY(!Preview()->IsScrollMode());
	}

	void spaceBarScrolling()
	{
		Invoke("on_actionScaleCanvas_triggered");
		/* An automatic repeat changes nothing, pressed or released. */
		SendKey(QEvent::KeyPress, true);
		QVERIFY(!Preview()->IsScrollMode());
		SendKey(QEvent::KeyPress, false);
		QVERIFY(Preview()->IsScrollMode());
		QCOMPARE(Preview()->cursor().shape(), Qt::OpenHandCursor);
		SendKey(QEvent::KeyRelease, true);
		QVERIFY(Preview()->IsScrollMode());

		const float startX = Preview()->GetScrollX();
		QSignalSpy resized(Preview(), &VIVODAdidavu::DisplayResized);
		QPoint at(300, 300);
		SendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
		QCOMPARE(Preview()->cursor().shape(), Qt::ClosedHandCursor);
		for (int i = 0; i < 5; i++) {
			at += QPoint(10, 0);
			SendMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		}
		SendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
		QCOMPARE(Preview()->GetScrollX() - startX, 50.0f);
		QCOMPARE(resized.count(), 5);
		QCOMPARE(Preview()->cursor().shape(), Qt::OpenHandCursor);

		SendKey(QEvent::KeyRelease, false);
		QVERIFY(!Preview()->IsScrollMode());
		QCOMPARE(Preview()->cursor().shape(), Qt::ArrowCursor);
	}
};

EDITING_TEST_MAIN(TestPreviewOverlays, 1920, 1080, false, false, 0, "[BasicWindow]\nOverflowHidden=true\n")

#include "test-preview-overlays.moc"
