/* The canvas in the preview: placement arithmetic, what the display shows
 * on the X server, the display switch, the disabled-preview menu and the
 * output-size zoom. */

#include "mw-harness.hpp"

#include "../widgets/modal-driver.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <QMenu>

#include <xcb/xcb.h>

/* One pixel of a window as the X server holds it, read over a connection
 * of our own. */
static QColor ServerPixel(WId window, int x, int y)
{
	// A null display name takes the server from the DISPLAY environment variable, the one the
	// window is normally on as well.
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	QColor color;
	if (conn && !xcb_connection_has_error(conn)) {
		xcb_get_image_cookie_t cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window),
							      int16_t(x), int16_t(y), 1, 1, ~0u);
		if (xcb_get_image_reply_t *reply = xcb_get_image_reply(conn, cookie, nullptr)) {
			const uint8_t *p = xcb_get_image_data(reply);
			// For four bytes per pixel in the usual little-endian layout the order is blue, green,
			// red, padding, so red is read from p[2]. A missing or short reply leaves the colour
			// invalid, which equals no expected colour and lets the waiting comparisons try again.
			if (xcb_get_image_data_length(reply) >= 4)
				color = QColor(p[2], p[1], p[0]);
			free(reply);
		}
		/* Hang up only after the server answered everything asked. */
		free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
	}
	// Even a connection in the error state has to be passed to xcb_disconnect, which frees it.
	if (conn)
		xcb_disconnect(conn);
	return color;
}

class TestPreview : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	// The layout may apply the new size later, so this waits until the widget has it; the
	// placement is computed from that size.
	void FixPreviewSize(int width, int height)
	{
		w->ui->preview->setFixedSize(width, height);
		QTRY_COMPARE(w->ui->preview->size(), QSize(width, height));
	}

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
		w->resize(1600, 900);
		QVERIFY(QTest::qWaitForWindowExposed(w));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void canvasIsFittedAndCentred_data()
	{
		QTest::addColumn<QSize>("preview");
		QTest::addColumn<float>("scale");
		QTest::addColumn<int>("x");
		QTest::addColumn<int>("y");
		// A border of 10 on each side leaves 980 by 580. The width gives the smaller scale, about
		// 0.51, so the canvas is about 551 high; half of the 29 left over plus the border puts its
		// top at 25.
		QTest::newRow("width rules") << QSize(1000, 600) << 980.0f / 1920.0f << 10 << 25;
		// Here 1280 by 580 is left and the height gives the smaller scale, about 0.537. The canvas
		// is about 1031 wide, and half of the remaining 249 plus the border gives 135.
		QTest::newRow("height rules") << QSize(1300, 600) << 580.0f / 1080.0f << 135 << 10;
	}

	void canvasIsFittedAndCentred()
	{
		QFETCH(QSize, preview);
		QFETCH(float, scale);
		QFETCH(int, x);
		QFETCH(int, y);
		FixPreviewSize(preview.width(), preview.height());
		w->ResizePreview(1920, 1080);
		QCOMPARE(w->previewScale.load(), scale);
		QCOMPARE(w->previewRect.x.load(), x);
		QCOMPARE(w->previewRect.y.load(), y);
	}

	void fixedScalingCentresAndScrolls()
	{
		FixPreviewSize(1000, 600);
		ZIZBasicPreview *preview = w->ui->preview;
		preview->SetFixedScaling(true);
		// Level 0 is full size, whatever the size of the preview.
		preview->SetScalingLevel(0);
		w->ResizePreview(1920, 1080);
		QCOMPARE(w->previewScale.load(), 1.0f);
		// Gives -460, and -240 for y: a canvas larger than the preview starts outside it and stays
		// centred.
		QCOMPARE(w->previewRect.x.load(), (980 - 1920) / 2 + 10);
		QCOMPARE(w->previewRect.y.load(), (580 - 1080) / 2 + 10);
		// All tests here share one window, so each puts back the mode it changed.
		preview->SetFixedScaling(false);
	}

	/* The canvas is drawn on black; the rest of the display is its grey. */
	void backdropIsBlackOnTheServer()
	{
		FixPreviewSize(1000, 600);
		ziz_set_clear_color(0.0f, 0.0f, 0.0f, 0.0f);
		w->ResizePreview(1920, 1080);
		WId window = w->ui->preview->winId();
		QTRY_VERIFY(w->ui->preview->GetDisplay());
		// Drawing reaches the server some time after the request, so the pixel is polled. This one
		// is the middle of the preview.
		QTRY_COMPARE_WITH_TIMEOUT(ServerPixel(window, 500, 300), QColor(0, 0, 0), 5000);
		// The canvas starts at y 25 for this size, so y 10 lies in the band above it.
		QTRY_COMPARE_WITH_TIMEOUT(ServerPixel(window, 500, 10), QColor(76, 76, 76), 5000);
		// Five pixels below the canvas's top edge, which together with the check above pins the
		// edge between 10 and 30.
		QCOMPARE(ServerPixel(window, 500, 30), QColor(0, 0, 0));
	}

	void displaySwitch()
	{
		QMetaObject::invokeMethod(w, "DisablePreview");
		QVERIFY(!w->previewDisplayEnabled);
		QVERIFY(!ziz_display_enabled(w->ui->preview->GetDisplay()));
		QVERIFY(w->ui->previewDisabledLabel->isVisible() && !w->ui->preview->isVisible());
		QMetaObject::invokeMethod(w, "TogglePreview");
		QVERIFY(w->previewDisplayEnabled);
		QVERIFY(ziz_display_enabled(w->ui->preview->GetDisplay()));
		QVERIFY(!w->ui->previewDisabledLabel->isVisible() && w->ui->preview->isVisible());

		/* Studio mode keeps the preview as it is. */
		w->previewProgramMode = true;
		// The request must have no effect in this mode: display and widget both stay on.
		QMetaObject::invokeMethod(w, "DisablePreview");
		QVERIFY(w->previewDisplayEnabled && w->ui->preview->isVisible());
		QMetaObject::invokeMethod(w, "EnablePreview");
		QVERIFY(w->previewDisplayEnabled);
		w->previewProgramMode = false;
	}

	void disabledPreviewMenuKeepsOneProjectorMenu()
	{
		QMetaObject::invokeMethod(w, "DisablePreview");
		QStringList entries;
		// Opened three times because a projector menu left behind by each opening would show up in
		// the count below.
		for (int i = 0; i < 3; i++) {
			// Set up before the slot is called, so that it is waiting when the menu appears; it
			// also has to close the menu for the round to end.
			WhenShown<QMenu>([&entries](QMenu *menu) {
				entries.clear();
				for (QAction *action : menu->actions())
					entries << (action->menu() ? "menu:" + action->menu()->title() : action->text());
				menu->close();
			});
			QMetaObject::invokeMethod(w, "on_previewDisabledLabel_customContextMenuRequested", Q_ARG(QPoint, QPoint()));
		}
		QCOMPARE(WhenShownTimeouts(), 0);
		QCOMPARE(entries, QStringList({LocaleQText("Basic.Main.PreviewConextMenu.Enable"),
					       "menu:" + LocaleQText("PreviewProjector"), LocaleQText("PreviewWindow")}));
		int projectorMenus = 0;
		for (QMenu *menu : w->findChildren<QMenu *>())
			if (menu->title() == LocaleQText("PreviewProjector"))
				projectorMenus++;
		// Searches all children of the window, so a menu kept from an earlier round would raise
		// this to 2 or 3.
		QCOMPARE(projectorMenus, 1);
		QMetaObject::invokeMethod(w, "EnablePreview");
	}

	void outputSizeZoom()
	{
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(ovi.output_width, 1280u);
		QMetaObject::invokeMethod(w, "on_actionScaleOutput_triggered");
		ZIZBasicPreview *preview = w->ui->preview;
		QVERIFY(preview->IsFixedScaling());
		QCOMPARE(preview->GetScalingLevel(), -3);
		// The 1280 wide output over the 1920 wide canvas is 0.6667, and the preview must use that
		// ratio itself.
		QVERIFY(qAbs(preview->GetScalingAmount() - 0.6667f) < 0.0001f);
		QCOMPARE(w->previewScale.load(), preview->GetScalingAmount());

		// The check marks and the size in the text are brought up to date when the menu is about
		// to open.
		QMetaObject::invokeMethod(w, "on_scalingMenu_aboutToShow");
		QVERIFY(w->ui->actionScaleOutput->isChecked());
		QVERIFY(!w->ui->actionScaleWindow->isChecked());
		QCOMPARE(w->ui->actionScaleOutput->text(),
			 LocaleQText("Basic.MainMenu.Edit.Scale.Output").arg("1280", "720"));
		QVERIFY(w->ui->actionScaleOutput->isVisible());

		QMetaObject::invokeMethod(w, "on_actionScaleWindow_triggered");
		QVERIFY(!preview->IsFixedScaling());
		w->UpdatePreviewScalingMenu();
		QVERIFY(w->ui->actionScaleWindow->isChecked());
	}
};

MW_TEST_MAIN(TestPreview)

#include "test-preview.moc"
