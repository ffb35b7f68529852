/* The native display widget at the process's scale factor: when the
 * display is made, its size in device pixels, resizes while hidden and the
 * background colour a style sheet gives it. */

#include "editing-support/editing-harness.hpp"

#include "qt-display.hpp"

#include <QResizeEvent>
#include <QSignalSpy>

#include <cmath>
#include <cstdlib>

// The expected sizes follow the factor the process was started with; an unset variable means 1.0.
static double ScaleFactor()
{
	const char *env = getenv("QT_SCALE_FACTOR");
	return env ? atof(env) : 1.0;
}

// Asks the display itself rather than the widget, so a resize that has not reached the display
// shows up as a difference. The display must exist already.
static QSize DisplaySize(VIVODAdidavu *widget)
{
	uint32_t w = 0, h = 0;
	ziz_display_size(widget->GetDisplay(), &w, &h);
	return QSize(int(w), int(h));
}

class TestDisplayRatio : public QObject {
	Q_OBJECT

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		QVERIFY(mw::OpenMainWindow());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void neverShownMakesNoDisplay()
	{
		VIVODAdidavu widget;
		// Both spies are connected before the first resize, so no signal goes uncounted.
		QSignalSpy created(&widget, &VIVODAdidavu::DisplayCreated);
		QSignalSpy resized(&widget, &VIVODAdidavu::DisplayResized);
		/* A hidden widget's resizes wait for its show; the events are sent
		 * the way that show would send them. */
		widget.resize(300, 200);
		QResizeEvent first(QSize(300, 200), QSize());
		QApplication::sendEvent(&widget, &first);
		QResizeEvent second(QSize(310, 210), QSize(300, 200));
		QApplication::sendEvent(&widget, &second);
		QCoreApplication::processEvents();
		QVERIFY(!widget.GetDisplay());
		QCOMPARE(created.count(), 0);
		// Each resize event is announced even though there is no display to resize.
		QCOMPARE(resized.count(), 2);
	}

	void sizeInDevicePixels_data()
	{
		QTest::addColumn<QSize>("points");
		QTest::newRow("400x300") << QSize(400, 300);
		// Odd sizes test the rounding: at 1.5, 101 x 77 is 151.5 x 115.5 and must become 152 x
		// 116, where cutting off the fraction would give 151 x 115.
		QTest::newRow("101 wide") << QSize(101, 77);
	}

	void sizeInDevicePixels()
	{
		QFETCH(QSize, points);
		const double s = ScaleFactor();
		const QSize expected(int(std::lround(points.width() * s)), int(std::lround(points.height() * s)));
		VIVODAdidavu widget;
		QSignalSpy created(&widget, &VIVODAdidavu::DisplayCreated);
		widget.resize(points);
		widget.show();
		QVERIFY(QTest::qWaitForWindowExposed(&widget));
		// The display may appear some time after the window is exposed, so it is waited for before
		// its size is read.
		QTRY_VERIFY(widget.GetDisplay());
		// Showing the widget makes one display, not a second for a later event.
		QCOMPARE(created.count(), 1);
		QCOMPARE(widget.GetPixelSize(), expected);
		QCOMPARE(DisplaySize(&widget), expected);
		// Literal numbers check the formula for `expected` itself, at the factors where they
		// apply.
		if (s == 2.0 && points == QSize(400, 300))
			QCOMPARE(expected, QSize(800, 600));
		if (s == 1.5 && points.width() == 101)
			QCOMPARE(expected.width(), 152);
	}

	void resizeWhileHiddenAppliesOnShow()
	{
		VIVODAdidavu widget;
		widget.resize(200, 100);
		widget.show();
		QVERIFY(QTest::qWaitForWindowExposed(&widget));
		QTRY_VERIFY(widget.GetDisplay());
		const QSize before = DisplaySize(&widget);

		widget.hide();
		widget.resize(260, 140);
		QCoreApplication::processEvents();
		// The display keeps its old size while the widget is hidden, although the pending events
		// have been processed.
		QCOMPARE(DisplaySize(&widget), before);

		widget.show();
		QTRY_COMPARE(DisplaySize(&widget), widget.GetPixelSize());
		// Rules out a match in which neither size had changed.
		QVERIFY(DisplaySize(&widget) != before);
	}

	void backgroundColourFromStyleSheet()
	{
		VIVODAdidavu widget;
		// The default, read before a style sheet is set.
		QCOMPARE(widget.GetDisplayBackgroundColor(), QColor(76, 76, 76, 255));

		// Qt applies a qproperty value when it polishes the widget, so the sheet is set before the
		// first show.
		widget.setStyleSheet("VIVODAdidavu { qproperty-displayBackgroundColor: rgb(10, 120, 200); }");
		widget.resize(120, 90);
		widget.show();
		QVERIFY(QTest::qWaitForWindowExposed(&widget));
		QTRY_VERIFY(widget.GetDisplay());
		QCOMPARE(widget.GetDisplayBackgroundColor(), QColor(10, 120, 200));

		const QSize px = widget.GetPixelSize();
		// The property alone does not prove that anything was painted, so the centre pixel is read
		// from the X server, repeatedly, until a frame with the colour arrives.
		QTRY_VERIFY_WITH_TIMEOUT(
			editing::Near(editing::ServerImage(widget.winId(), px.width(), px.height())
					      .pixel(px.width() / 2, px.height() / 2),
				      QColor(10, 120, 200)),
			5000);
	}
};

EDITING_TEST_MAIN(TestDisplayRatio)

#include "test-display-ratio.moc"
