/* The source properties dialog opened the way the live room and the source
 * list open it: what becomes of a new source on OK and on every other way
 * out, an existing source's edits, the stored size, renames and removals,
 * the transition preview, the local video's control bar, and a deletion
 * without a close. */

#include "editing-support/editing-harness.hpp"

#include "properties-view.hpp"
#include "window-basic-properties.hpp"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

using namespace editing;

// Looks the dialog up again on each call, so it gives the new dialog after one has replaced
// another, and null once the window is destroyed.
static ZIZBasicProperties *Dialog()
{
	return qobject_cast<ZIZBasicProperties *>(Main()->propertiesWindow.data());
}

// Needs an open dialog; the result of Dialog() is used without a check.
static QPushButton *DialogButton(QDialogButtonBox::StandardButton which)
{
	return Dialog()->findChild<QDialogButtonBox *>("buttonBox")->button(which);
}

static int ItemCount(ziz_scene_t *scene)
{
	int count = 0;
	// The callback captures nothing, so the counter reaches it through the untyped parameter.
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *, void *param) {
			(*static_cast<int *>(param))++;
			// True continues the enumeration; false would end it after the first item.
			return true;
		},
		&count);
	return count;
}

// Makes a colour source that is in no scene yet, the state of a source the user is still adding.
// The returned handle owns its reference, so the source stays valid for the checks after the
// dialog has let it go.
static ZIZSource NewColor(const char *name, int w, int h)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(settings, "width", w);
	ziz_data_set_int(settings, "height", h);
	ziz_data_set_int(settings, "color", 0xFF336699);
	return ZIZSource::Adopt(ziz_source_create("color_source", name, settings, nullptr));
}

// The tests share one main window and get a fresh current scene each. They open the dialog through
// CreatePropertiesWindow(), whose second argument is false for a source still being added and true
// for one that exists already; that choice decides whether leaving the dialog removes the source.
class TestPropertiesDialog : public QObject {
	Q_OBJECT

	ZIZScene scene;

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		w->resize(1400, 900);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		QTRY_COMPARE(w->saveDeferCount, int64_t(0));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		scene = MakeCurrentScene("dialog scene");
		// One test turns deferred updates on; setting the flag back here keeps it out of the tests
		// that follow, even after a failure.
		PropertyTestConfig().deferUpdates = false;
	}

	void cleanup()
	{
		// The dialog goes before the scene whose source it may be editing. Deleting a null pointer
		// does nothing, so tests that closed it need no special case.
		delete Main()->propertiesWindow;
		DropScene(scene);
	}

	void okPlacesANewSourceFittedToTheCanvas()
	{
		// Fitting 3840 x 1080 into 1920 x 1080 takes the smaller of 0.5 and 1, so both axes get
		// 0.5 and the proportions stay.
		ZIZSource source = NewColor("wide new", 3840, 1080);
		Main()->CreatePropertiesWindow(source, false);
		QVERIFY(Dialog());
		QCOMPARE(Dialog()->windowModality(), Qt::WindowModal);
		QVERIFY(Dialog()->testAttribute(Qt::WA_DeleteOnClose));
		// A new source enters the scene with OK and not when the dialog opens.
		QCOMPARE(ItemCount(scene), 0);

		DialogButton(QDialogButtonBox::Ok)->click();
		QTRY_VERIFY(!Main()->propertiesWindow);
		ziz_sceneitem_t *item = ziz_scene_find_source(scene, "wide new");
		QVERIFY(item);
		vec2 scale;
		ziz_sceneitem_get_scale(item, &scale);
		QCOMPARE(scale.x, 0.5f);
		QCOMPARE(scale.y, 0.5f);
		QVERIFY(!ziz_source_removed(source));
		QCOMPARE(RowNames(), QStringList({"wide new"}));
	}

	void everyOtherWayOutRemovesANewSource_data()
	{
		QTest::addColumn<int>("way");
		QTest::newRow("cancel") << 0;
		QTest::newRow("close button") << 1;
		QTest::newRow("another dialog") << 2;
	}

	void everyOtherWayOutRemovesANewSource()
	{
		QFETCH(int, way);
		ZIZSource source = NewColor("new, then gone", 100, 100);
		// Taken before the edit, so that the width can still be read after the source has been
		// removed.
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		Main()->CreatePropertiesWindow(source, false);
		QPointer<ZIZBasicProperties> dialog = Dialog();
		QSignalSpy bar(dialog.data(), &ZIZBasicProperties::sig_showVideoControlBar);
		dialog->View()->findChild<QSpinBox *>()->setValue(321);

		ZIZSource other = NewColor("the other", 10, 10);
		switch (way) {
		case 0:
			DialogButton(QDialogButtonBox::Cancel)->click();
			break;
		case 1:
			dialog->close();
			break;
		default:
			// Opening the dialog for a second source pushes out the first, which has to count as
			// leaving without OK.
			Main()->CreatePropertiesWindow(other, true);
			break;
		}
		QTRY_VERIFY(!dialog);
		QVERIFY(ziz_source_removed(source));
		QVERIFY(!ziz_scene_find_source(scene, "new, then gone"));
		// The control bar signal must stay silent for a colour source; the local video test covers
		// the case where it is sent.
		QCOMPARE(bar.count(), 0);
		/* The edits were taken back before the removal. */
		QCOMPARE(ziz_data_get_int(settings, "width"), 100LL);
		ziz_source_remove(other);
	}

	void existingSourceKeepsItsEdits()
	{
		ziz_sceneitem_t *item = AddColor(scene, "existing", 100, 100, 0xFF000000);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		Main()->CreatePropertiesWindow(source, true);
		Dialog()->View()->findChild<QSpinBox *>()->setValue(222);

		/* Defaults and Escape do nothing. */
		DialogButton(QDialogButtonBox::RestoreDefaults)->click();
		QTest::keyClick(Dialog(), Qt::Key_Escape);
		// Gives a close that was only queued the chance to happen before the dialog is checked to
		// be still open.
		QCoreApplication::processEvents();
		QVERIFY(Dialog() && Dialog()->isVisible());

		// For an existing source Cancel is just a way to close: the 222 stays, where a new source
		// would lose its edit and be removed. It also shows that the defaults button did not put
		// back the 100.
		DialogButton(QDialogButtonBox::Cancel)->click();
		QTRY_VERIFY(!Main()->propertiesWindow);
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		QCOMPARE(ziz_data_get_int(settings, "width"), 222LL);
		QVERIFY(!ziz_source_removed(source));
		QVERIFY(ziz_scene_find_source(scene, "existing"));
	}

	void deferredFormAppliesOnOk()
	{
		// Set before the source and its form are made, so that the form is built with updates
		// deferred.
		PropertyTestConfig().deferUpdates = true;
		ZIZSource source = ZIZSource::Adopt(
			ziz_source_create(kPropertyTestSourceId, "deferred", nullptr, nullptr));
		ziz_scene_add(scene, source);
		Main()->CreatePropertiesWindow(source, true);
		QVERIFY(Dialog()->View()->UpdatesDeferred());
		int updates = 0;
		// Counts the source's update signals: none while the box is clicked, then exactly one for
		// OK.
		ZIZSignal updated(ziz_source_get_signal_handler(source), "update",
				  [](void *data, calldata_t *) { (*static_cast<int *>(data))++; }, &updates);
		Dialog()->View()->findChild<QCheckBox *>()->click();
		QCOMPARE(updates, 0);

		DialogButton(QDialogButtonBox::Ok)->click();
		QCOMPARE(updates, 1);
		// The dialog may be hidden already but not yet destroyed, so either state is accepted.
		QVERIFY(!Main()->propertiesWindow || !Main()->propertiesWindow->isVisible());
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		QVERIFY(ziz_data_get_bool(settings, "flag"));
	}

	void storedSize_data()
	{
		QTest::addColumn<QSize>("stored");
		QTest::addColumn<QSize>("opened");
		// A width that is too small discards the pair as a whole: the stored height of 900 is not
		// kept either, and the dialog opens at 720 x 580.
		QTest::newRow("too narrow") << QSize(400, 900) << QSize(720, 580);
		QTest::newRow("kept") << QSize(800, 600) << QSize(800, 600);
	}

	void storedSize()
	{
		QFETCH(QSize, stored);
		QFETCH(QSize, opened);
		// Written before the dialog opens, since it takes its size from here; the new size is read
		// back right after close(), which has to store it before returning.
		config_set_int(AppGlobalConfig(), "PropertiesWindow", "cx", stored.width());
		config_set_int(AppGlobalConfig(), "PropertiesWindow", "cy", stored.height());
		ziz_sceneitem_t *item = AddColor(scene, "sized", 10, 10, 0xFF000000);
		Main()->CreatePropertiesWindow(ziz_sceneitem_get_source(item), true);
		QCOMPARE(Dialog()->size(), opened);
		Dialog()->resize(760, 610);
		Dialog()->close();
		QCOMPARE(config_get_int(AppGlobalConfig(), "PropertiesWindow", "cx"), 760LL);
		QCOMPARE(config_get_int(AppGlobalConfig(), "PropertiesWindow", "cy"), 610LL);
	}

	void titleFollowsRenameRemovalCloses()
	{
		ziz_sceneitem_t *item = AddColor(scene, "titled", 10, 10, 0xFF000000);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		Main()->CreatePropertiesWindow(source, true);
		QCOMPARE(Dialog()->windowTitle(), LocaleQText("Basic.PropertiesWindow").arg("titled"));
		ziz_source_set_name(source, "retitled");
		QTRY_COMPARE(Dialog()->windowTitle(), LocaleQText("Basic.PropertiesWindow").arg("retitled"));
		// Nobody presses a button here: the dialog has to notice the removal and close by itself.
		ziz_source_remove(source);
		QTRY_VERIFY(!Main()->propertiesWindow);
	}

	/* A -> B, then B -> A, read from the preview on the X server; a change
	 * of the form starts again from A. */
	void transitionPreviewAlternates()
	{
		// A private source belongs to no scene, so the dialog is the only place where this
		// transition is seen.
		ZIZSource fade = ZIZSource::Adopt(ziz_source_create_private("fade_transition", "edited fade", nullptr));
		Main()->CreatePropertiesWindow(fade, true);
		VIVODAdidavu *preview = Dialog()->Preview();
		QVERIFY(QTest::qWaitForWindowExposed(Dialog()));
		QTRY_VERIFY(preview->GetDisplay());

		// The button is part of the generated form and is found by its translated text.
		QPushButton *play = nullptr;
		for (QPushButton *b : Dialog()->View()->findChildren<QPushButton *>())
			if (b->text() == LocaleQText("PreviewTransition"))
				play = b;
		QVERIFY(play);

		/* Near the left edge of the fitted canvas, clear of the label. */
		const QSize px = preview->GetPixelSize();
		const double aspect = 1920.0 / 1080.0;
		int fittedW = px.width(), x0 = 0;
		// A preview wider than 16:9 has bars at the sides. For 800 x 300 the picture is int(533.3)
		// = 533 wide and starts at 400 - 266 = 134, so the probe is at x = 134 + 13 = 147.
		// Otherwise the picture spans the full width and x0 stays 0.
		if (double(px.width()) / px.height() > aspect) {
			fittedW = int(px.height() * aspect);
			x0 = px.width() / 2 - fittedW / 2;
		}
		const QPoint probe(x0 + fittedW / 40, px.height() / 2);
		const QColor a(0x52, 0x6F, 0xB2), b(0x52, 0xB2, 0x6F);
		// Reads a new image from the X server on every call, so the retrying checks can see the
		// transition move on.
		auto shows = [&](const QColor &c) {
			return Near(ServerImage(preview->winId(), px.width(), px.height()).pixel(probe), c, 3);
		};
		// A has to be on screen before the first click, or the later changes could not be told
		// apart. Each click is followed by a wait for the end colour, so no click falls into a
		// running transition.
		QTRY_VERIFY_WITH_TIMEOUT(shows(a), 5000);
		play->click();
		QTRY_VERIFY_WITH_TIMEOUT(shows(b), 5000);
		play->click();
		QTRY_VERIFY_WITH_TIMEOUT(shows(a), 5000);
		play->click();
		QTRY_VERIFY_WITH_TIMEOUT(shows(b), 5000);
		// Sent while B is showing, so the return to A can only come from the form's change. The
		// click after it must lead to B again, which shows that the direction was reset as well.
		emit Dialog()->View()->Changed();
		QTRY_VERIFY_WITH_TIMEOUT(shows(a), 5000);
		play->click();
		QTRY_VERIFY_WITH_TIMEOUT(shows(b), 5000);
	}

	/* The local video's bar: the dialog returns at once, and a second
	 * later an empty playlist takes the source away. */
	void localVideoDecidesASecondLater()
	{
		QVERIFY2(ziz_source_get_display_name("vlc_source"), "no local-video type in the engine");
		ZIZSource video = ZIZSource::Adopt(ziz_source_create(
			"vlc_source", ziz_source_get_display_name("vlc_source"), nullptr, nullptr));
		ziz_scene_add(scene, video);
		Main()->CreatePropertiesWindow(video, true);
		QSignalSpy bar(Dialog(), &ZIZBasicProperties::sig_showVideoControlBar);
		// Started before the click, so that the whole delay is inside the measured time.
		QElapsedTimer clock;
		clock.start();
		DialogButton(QDialogButtonBox::Cancel)->click();
		/* Returned before the source decided: it is still there. */
		QCOMPARE(bar.count(), 1);
		QCOMPARE(bar.first().first().toBool(), false);
		QVERIFY(!ziz_source_removed(video));
		// The limit of three seconds leaves room above the expected one; the lower bound is
		// checked on the next line.
		QTRY_VERIFY_WITH_TIMEOUT(ziz_source_removed(video), 3000);
		QVERIFY(clock.elapsed() >= 1000);
	}

	/* Deleted without a close: the draw callback goes before the source. */
	void deletionWithoutClose()
	{
		ZIZSource source = NewColor("deleted under it", 200, 200);
		Main()->CreatePropertiesWindow(source, false);
		QVERIFY(QTest::qWaitForWindowExposed(Dialog()));
		VIVODAdidavu *preview = Dialog()->Preview();
		QTRY_VERIFY(preview->GetDisplay());
		/* The source is being drawn when the dialog goes. */
		const QSize px = preview->GetPixelSize();
		// The colour 0xFF336699 has red in its lowest byte, so it appears as 0x99, 0x66, 0x33. The
		// middle pixel lies in the picture however the preview is shaped.
		QTRY_VERIFY_WITH_TIMEOUT(Near(ServerImage(preview->winId(), px.width(), px.height())
						      .pixel(px.width() / 2, px.height() / 2),
					      QColor(0x99, 0x66, 0x33)),
					 5000);
		// Deletes the dialog directly, so none of the work tied to closing can be relied on. The
		// source is removed next and the test's own handle released last; a draw callback still
		// registered would then meet a source that is gone.
		delete Main()->propertiesWindow;
		ziz_source_remove(source);
		source = ZIZSource();
		// Runs what the deletion and the removal left in the event queue, so that a late call to
		// the deleted dialog would show up in this test.
		QCoreApplication::processEvents();
		QVERIFY(!Main()->propertiesWindow);
	}
};

EDITING_TEST_MAIN(TestPropertiesDialog)

#include "test-properties-dialog.moc"
