/* Projector windows on an X server with two heads of 1280 x 720: titles and
 * their renames, the window going with its source, full screen on the
 * second head and its Close menu, the fitted picture read back from the X
 * server, a source without pixels, the hidden pointer, the sleep hold and
 * the source's showing count, and what a preview projector shows around
 * studio mode (set on the main window directly). */

#include "editing-support/editing-harness.hpp"

#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

using namespace editing;

namespace {

// Gathers the projectors among the application's top-level widgets, hidden ones included. The list
// is complete before the caller's loop starts, so cleanup() can delete projectors while it walks
// through it.
QList<ZIZProjector *> OpenProjectors()
{
	QList<ZIZProjector *> open;
	for (QWidget *widget : QApplication::topLevelWidgets())
		if (ZIZProjector *projector = qobject_cast<ZIZProjector *>(widget))
			open << projector;
	return open;
}

QImage Shot(ZIZProjector *window)
{
	return DisplayShot(window);
}

/* Triggers the entry of the next pop-up menu that has this text. */
void ChooseFromNextMenu(const QString &text)
{
	// The zero timer fires once an event loop runs, so this has to be called before the click that
	// opens the menu; a menu that blocks in its own loop then delivers the timer itself. The text
	// is captured by value because the caller's string may be gone by then.
	QTimer::singleShot(0, [text]() {
		QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
		if (!menu)
			return;
		for (QAction *action : menu->actions())
			if (action->text() == text) {
				// The menu is hidden before the action runs, and the loop is left right after it,
				// since the action can end the window the menu belongs to.
				menu->hide();
				action->trigger();
				return;
			}
		// Without a matching entry the menu is still put away, so a blocking menu returns and the
		// test goes on to fail at its own check.
		menu->hide();
	});
}

} // namespace

// One main window serves the whole class, while the scene is made anew for each test. init() makes
// that scene the current one, the tests open projectors through Main()->OpenProjector(), and
// cleanup() deletes the projectors left over, puts back the settings the tests change on the main
// window and in the configuration, and drops the scene.
class TestProjectorWindows : public QObject {
	Q_OBJECT

	ZIZScene scene;

private slots:
	void initTestCase()
	{
		// The tests open projectors on monitor 1 and expect it to start at x = 1280, so a display
		// with a single head has to fail here and not later.
		QCOMPARE(QGuiApplication::screens().size(), 2);
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { scene = MakeCurrentScene("projected"); }

	void cleanup()
	{
		// The projectors go before the scene is dropped, so that none is still drawing a source of
		// it.
		for (ZIZProjector *projector : OpenProjectors())
			delete projector;
		// Put back here and not at the end of the tests, because QtTest runs cleanup() after a
		// failed test as well.
		config_set_bool(AppGlobalConfig(), "BasicWindow", "HideProjectorCursor", false);
		Main()->previewProgramMode = false;
		Main()->SetProgramScene(nullptr);
		DropScene(scene);
	}

	void windowedSourceProjectorFollowsItsSource()
	{
		ziz_sceneitem_t *item = AddColor(scene, "slide colour", 320, 180, 0xFF00FF00);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		// Monitor -1 asks for a window instead of a full screen. The QPointer becomes null when
		// the projector is destroyed, which is how the tests see it go.
		QPointer<ZIZProjector> projector =
			Main()->OpenProjector(source, -1, QString::fromUtf8(ziz_source_get_name(source)),
					      ProjectorTypeSource);
		QVERIFY(projector);
		QCOMPARE(projector->size(), QSize(480, 270));
		QCOMPARE(projector->windowTitle(), LocaleQText("SourceWindow") + " - slide colour");
		/* Another windowed projector of another name keeps its title. */
		QPointer<ZIZProjector> preview =
			Main()->OpenProjector(nullptr, -1, LocaleQText("PreviewWindow"), ProjectorTypePreview);

		// The new title is polled, as the rename may need the event loop to reach the window. The
		// preview's title is compared only after that, when a wrong change to it would have had
		// its chance to arrive too.
		ziz_source_set_name(source, "renamed colour");
		QTRY_COMPARE(projector->windowTitle(), LocaleQText("SourceWindow") + " - renamed colour");
		QCOMPARE(preview->windowTitle(), LocaleQText("PreviewWindow"));

		// Removing the source has to close its own projector and leave the preview, which was
		// opened without a source, alone.
		ziz_sceneitem_remove(item);
		ziz_source_remove(source);
		QTRY_VERIFY(projector.isNull());
		QVERIFY(preview);
	}

	void fullScreenOnTheSecondHeadAndItsCloseMenu()
	{
		QPointer<ZIZProjector> projector = Main()->OpenProjector(nullptr, 1, QString(), ProjectorTypeProgram);
		QVERIFY(projector);
		QVERIFY(projector->windowFlags() & Qt::FramelessWindowHint);
		// With this flag no window manager places or frames the window, so its geometry can be
		// compared exactly with the head's.
		QVERIFY(projector->windowFlags() & Qt::X11BypassWindowManagerHint);
		QCOMPARE(projector->geometry(), QGuiApplication::screens()[1]->geometry());
		QCOMPARE(projector->geometry(), QRect(1280, 0, 1280, 720));
		QVERIFY(projector->windowTitle().isEmpty());

		// Queued before the click, because the click may not return until the menu is closed.
		ChooseFromNextMenu(LocaleQText("Close"));
		QTest::mouseClick(projector, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
		QTRY_VERIFY(projector.isNull());
	}

	/* 1920 x 1080 into 600 x 600 (a window the 720-pixel head holds
	 * whole): 600 x 337 at (0, 132). */
	void thePictureIsFittedAndCentred()
	{
		// The scale is the smaller of 600 / 1920 = 0.3125 and 600 / 1080, so the height is 337.5,
		// cut to 337, and the top is 300 - 168 = 132. The picture covers rows 132 to 468: the
		// probes at 133 and 467 lie inside, those at 130 and 471 outside. The colour has red in
		// its lowest byte, so 0xFF0000FF is opaque red.
		AddColor(scene, "full red", 1920, 1080, 0xFF0000FF);
		QPointer<ZIZProjector> projector = Main()->OpenProjector(nullptr, -1, QStringLiteral("program"),
									 ProjectorTypeProgram);
		projector->setGeometry(20, 20, 600, 600);
		QVERIFY(QTest::qWaitForWindowExposed(projector));
		// The new size reaches the display some time after setGeometry(), and a picture read
		// earlier could still have the old fit.
		QTRY_COMPARE(projector->GetPixelSize(), QSize(600, 600));
		const QColor red(255, 0, 0);
		QImage image;
		// The assignment inside the macro keeps the image of the last try, so the checks below all
		// read the same picture.
		QTRY_VERIFY(Near((image = Shot(projector)).pixel(300, 133), red));
		QVERIFY(!Near(image.pixel(300, 130), red));
		QVERIFY(Near(image.pixel(300, 467), red));
		QVERIFY(!Near(image.pixel(300, 471), red));
		// The width is the limiting side, so the red reaches both outer columns, 0 and 599.
		QVERIFY(Near(image.pixel(0, 300), red) && Near(image.pixel(599, 300), red));
	}

	void aSourceWithoutPixelsIsDrawnAsOnePixel()
	{
		// A size of 0 x 0 would leave a fit dividing by zero. What is checked is that the
		// projector outlives some frames, not what it draws.
		ziz_sceneitem_t *item = AddColor(scene, "no pixels", 0, 0, 0xFF0000FF);
		QPointer<ZIZProjector> projector = Main()->OpenProjector(ziz_sceneitem_get_source(item), -1,
									 QStringLiteral("none"), ProjectorTypeSource);
		QVERIFY(QTest::qWaitForWindowExposed(projector));
		QTRY_VERIFY(projector->GetDisplay());
		QVERIFY(SomeFrames(10));
		QVERIFY(projector);
	}

	void thePointerHidesOverFullScreenPicturesOnly_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<int>("monitor");
		QTest::addColumn<bool>("hidden");
		// The pointer is expected to hide when the projector fills a head and is not a multiview;
		// the last two rows each break one of these conditions.
		QTest::newRow("full-screen source") << int(ProjectorTypeSource) << 1 << true;
		QTest::newRow("full-screen scene") << int(ProjectorTypeScene) << 1 << true;
		QTest::newRow("full-screen preview") << int(ProjectorTypePreview) << 1 << true;
		QTest::newRow("full-screen program") << int(ProjectorTypeProgram) << 0 << true;
		QTest::newRow("full-screen multiview") << int(ProjectorTypeMultiview) << 1 << false;
		QTest::newRow("windowed scene") << int(ProjectorTypeScene) << -1 << false;
	}

	void thePointerHidesOverFullScreenPicturesOnly()
	{
		QFETCH(int, type);
		QFETCH(int, monitor);
		QFETCH(bool, hidden);
		// Switched on for all rows, so a row with false shows that the type or the window kept the
		// pointer, not the setting. It is set before the projector opens because the cursor is
		// compared straight afterwards.
		config_set_bool(AppGlobalConfig(), "BasicWindow", "HideProjectorCursor", true);
		ziz_sceneitem_t *item = AddColor(scene, "pointed", 100, 100, 0xFF0000FF);
		// Stays null for preview, program and multiview, which are opened without a source.
		ziz_source_t *source = nullptr;
		if (type == ProjectorTypeSource)
			source = ziz_sceneitem_get_source(item);
		else if (type == ProjectorTypeScene)
			source = ziz_scene_get_source(scene);
		ZIZProjector *projector =
			Main()->OpenProjector(source, monitor, QStringLiteral("pointed"), ProjectorType(type));
		QVERIFY(projector);
		// Hidden means a bitmap cursor with a transparent picture, so both the shape and the alpha
		// of a pixel are compared.
		QCOMPARE(projector->cursor().shape() == Qt::BitmapCursor, hidden);
		if (hidden)
			QCOMPARE(projector->cursor().pixmap().toImage().pixelColor(8, 8).alpha(), 0);
	}

	void projectorsHoldSleepAndShowTheirSource()
	{
		ziz_sceneitem_t *item = AddColor(scene, "shown", 100, 100, 0xFF0000FF);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		// With its item hidden the scene no longer counts as showing the source, so the projector
		// alone can turn the state on again below.
		ziz_sceneitem_set_visible(item, false);
		QTRY_VERIFY(!ziz_source_showing(source));
		// Compared as a difference, since other parts of the program may hold sleep already.
		const int before = CurrentApp()->SleepInhibitCount();

		QPointer<ZIZProjector> a = Main()->OpenProjector(source, -1, QStringLiteral("a"), ProjectorTypeSource);
		// A preview without a source adds a hold as well: the count goes up by one per projector,
		// from before to before + 2.
		QPointer<ZIZProjector> b = Main()->OpenProjector(nullptr, 0, QString(), ProjectorTypePreview);
		QCOMPARE(CurrentApp()->SleepInhibitCount(), before + 2);
		QTRY_VERIFY(ziz_source_showing(source));

		a->close();
		b->close();
		// The windows are destroyed some time after close(), so the hold count is read only once
		// both pointers are null.
		QTRY_VERIFY(a.isNull() && b.isNull());
		QCOMPARE(CurrentApp()->SleepInhibitCount(), before);
		QTRY_VERIFY(!ziz_source_showing(source));
	}

	/* Outside studio mode the output; in it the preview scene, which the
	 * projector keeps after studio mode ends. */
	void aPreviewProjectorAroundStudioMode()
	{
		ZIZScene programScene = scene;
		AddColor(programScene, "program colour", 1920, 1080, 0xFF0000FF);
		ZIZScene previewScene = ZIZScene::Adopt(ziz_scene_create("studio preview"));
		AddColor(previewScene, "preview colour", 1920, 1080, 0xFFFF0000);

		QPointer<ZIZProjector> projector = Main()->OpenProjector(nullptr, -1, QStringLiteral("preview"),
									 ProjectorTypePreview);
		QVERIFY(QTest::qWaitForWindowExposed(projector));
		const QColor red(255, 0, 0), blue(0, 0, 255);
		QTRY_VERIFY(Near(Shot(projector).pixel(240, 135), red));

		// Studio mode is on before the scenes are set, so the scene made current next becomes the
		// preview while the red one stays as the program.
		Main()->previewProgramMode = true;
		Main()->SetProgramScene(ziz_scene_get_source(programScene));
		Main()->SetCurrentScene(previewScene.Get(), false, false);
		QTRY_VERIFY(Near(Shot(projector).pixel(240, 135), blue));

		Main()->previewProgramMode = false;
		Main()->SetProgramScene(nullptr);
		Main()->SetCurrentScene(programScene.Get(), true, false);
		// The picture is blue already, so a retrying check would pass at once; the frames in
		// between give a wrong switch back to red time to show.
		QVERIFY(SomeFrames(6));
		QVERIFY(Near(Shot(projector).pixel(240, 135), blue));

		// The projector still draws the preview scene, so it goes before that scene is removed.
		delete projector;
		ziz_source_remove(ziz_scene_get_source(previewScene));
	}

	/* The projectors written to the collection file open again as they
	 * were; one whose source is gone does not, one off every screen comes
	 * back centred. */
	void savedProjectorsOpenAgain()
	{
		ziz_sceneitem_t *item = AddColor(scene, "saved colour", 100, 100, 0xFF0000FF);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		ZIZProjector *windowed = Main()->OpenProjector(source, -1, QStringLiteral("saved colour"),
							       ProjectorTypeSource);
		windowed->setGeometry(100, 120, 400, 300);
		QVERIFY(QTest::qWaitForWindowExposed(windowed));
		Main()->OpenProjector(nullptr, 1, QString(), ProjectorTypeMultiview);
		ZIZProjector *lost = Main()->OpenProjector(nullptr, -1, LocaleQText("PreviewWindow"), ProjectorTypePreview);
		// Far outside the two heads, which together end at 2560 x 720.
		lost->setGeometry(5000, 3000, 300, 200);
		// Saved while the three projectors are open; the array outlives their deletion below.
		ZIZDataArray saved = ZIZDataArrayTake(Main()->SaveProjectors());
		for (ZIZProjector *projector : OpenProjectors())
			delete projector;

		/* A scene projector whose scene is gone. */
		ZIZData gone = ZIZData::Adopt(ziz_data_create());
		// Built by hand with the keys of a saved entry, because a projector for a missing scene
		// could not be opened and then saved.
		ziz_data_set_string(gone, "name", "no such scene");
		ziz_data_set_int(gone, "monitor", -1);
		ziz_data_set_int(gone, "type", ProjectorTypeScene);
		ziz_data_array_push_back(saved, gone);

		Main()->LoadSavedProjectors(saved);
		// Loading keeps all four entries, the three saved and the one made by hand. The one
		// without a scene is dropped only on opening, which leaves three projectors.
		QCOMPARE(Main()->savedProjectorsArray.size(), size_t(4));
		Main()->OpenSavedProjectors();

		QCOMPARE(OpenProjectors().size(), 3);
		ZIZProjector *multiview = Main()->monitorProjectors[1];
		QVERIFY(multiview);
		QCOMPARE(multiview->GetProjectorType(), ProjectorTypeMultiview);
		// Full-screen projectors are found by screen number, windowed ones by slot in the order
		// they were opened: the source window in slot 0, the lost preview in slot 1.
		ZIZProjector *again = Main()->windowProjectorSlots[0];
		QCOMPARE(again->GetProjectorType(), ProjectorTypeSource);
		QCOMPARE(again->GetSource().Get(), source);
		QCOMPARE(again->geometry(), QRect(100, 120, 400, 300));
		ZIZProjector *found = Main()->windowProjectorSlots[1];
		QCOMPARE(found->GetProjectorType(), ProjectorTypePreview);
		QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(found->geometry()));
	}
};

EDITING_TEST_MAIN(TestProjectorWindows, 1280, 720, false, false, 0, "", true)

#include "test-projector-windows.moc"
