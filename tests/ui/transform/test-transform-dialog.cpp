/* The transform dialog on a real main window: the item it follows at
 * opening and later, its fields following a drag in the preview, edits
 * written at once, bounds, alignment and crop, the shown item's removal,
 * output channel 0 changing, a second opening, and a source without
 * pixels. */

#include "preview/preview-drive.hpp"

#include "ui_ZIZBasicTransform.h"
#include "window-basic-transform.hpp"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

using namespace drive;

namespace {

// Each test puts items into a fresh scene, opens the dialog and compares its fields with the
// items, in both directions. The dialog is looked up through the main window on each call, because
// a second opening replaces it and cleanup() deletes it. The result is null when none is open, so
// tests that need an item first wait until the dialog is enabled or shows that item.
ZIZBasicTransform *Dialog()
{
	return qobject_cast<ZIZBasicTransform *>(Main()->transformWindow.data());
}

// Needs an open dialog, since the result of Dialog() is used without a check.
Ui_ZIZBasicTransform *Form()
{
	return Dialog()->Form();
}

// Calls the menu action's slot by name, then lets pending events run. The item may be taken up
// later still, so callers poll for it.
ZIZBasicTransform *OpenDialog()
{
	QMetaObject::invokeMethod(Main(), "on_actionEditTransform_triggered");
	QCoreApplication::processEvents();
	return Dialog();
}

} // namespace

class TestTransformDialog : public QObject {
	Q_OBJECT

	ZIZScene scene;

	// Leaves the item unselected, so each test decides what is selected and when.
	ziz_sceneitem_t *Add(const char *name, int w, int h, float x, float y)
	{
		return AddUnselected(scene, name, w, h, x, y);
	}

private slots:
	void initTestCase()
	{
		QVERIFY(OpenAtHalfScale());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { scene = MakeCurrentScene("transformed"); }

	void cleanup()
	{
		// The dialog goes before the scene, so it does not outlive the items it follows. Qt Test
		// also runs this after a failed test, which keeps a leftover dialog out of the next one.
		if (Dialog())
			delete Dialog();
		DropScene(scene);
	}

	void fieldsFromTheSelectedItem()
	{
		ziz_sceneitem_t *item = Add("shown", 200, 100, 300, 250);
		vec2 scale;
		vec2_set(&scale, 1.5f, 2.0f);
		ziz_sceneitem_set_scale(item, &scale);
		ziz_sceneitem_set_rot(item, 30.0f);
		ziz_sceneitem_set_alignment(item, ZIZ_ALIGN_TOP | ZIZ_ALIGN_RIGHT);
		// Four different values, so that two crop fields mixed up would be noticed.
		ziz_sceneitem_crop crop = {1, 2, 3, 4};
		ziz_sceneitem_set_crop(item, &crop);
		Select({item});
		OpenDialog();
		QTRY_VERIFY(Dialog()->isEnabled());
		QCOMPARE(Dialog()->GetItem(), item);
		QCOMPARE(Form()->positionX->value(), 300.0);
		QCOMPARE(Form()->positionY->value(), 250.0);
		QCOMPARE(Form()->rotation->value(), 30.0);
		// The size is the source's size times the scale, 200 * 1.5 = 300 and 100 * 2 = 200. Crop
		// does not enter into it: with 1 + 3 pixels taken off the width it would be 294.
		QCOMPARE(Form()->sizeX->value(), 300.0);
		QCOMPARE(Form()->sizeY->value(), 200.0);
		// Top right is entry 2 and, in the editing test, bottom is entry 7, which fits a list read
		// row by row from the top left.
		QCOMPARE(Form()->align->currentIndex(), 2);
		QCOMPARE(Form()->cropLeft->value(), 1);
		QCOMPARE(Form()->cropTop->value(), 2);
		QCOMPARE(Form()->cropRight->value(), 3);
		QCOMPARE(Form()->cropBottom->value(), 4);
		QCOMPARE(Dialog()->windowTitle(), LocaleQText("Basic.TransformWindow"));
	}

	void nothingSelectedStaysDisabledUntilChannelZeroChanges()
	{
		ziz_sceneitem_t *item = Add("later", 200, 100, 300, 250);
		OpenDialog();
		QVERIFY(!Dialog()->isEnabled());
		// The scene is not yet on channel 0 here, and selecting an item in it does not wake the
		// dialog. Setting the channel makes it look for a selected item again.
		ziz_sceneitem_select(item, true);
		QCoreApplication::processEvents();
		QVERIFY(!Dialog()->isEnabled());
		ziz_set_output_source(0, ziz_scene_get_source(scene));
		QTRY_VERIFY(Dialog()->isEnabled());
		QCOMPARE(Dialog()->GetItem(), item);
	}

	void followsTheSelectionAndADrag()
	{
		ziz_sceneitem_t *a = Add("a", 200, 100, 300, 250);
		ziz_sceneitem_t *b = Add("b", 200, 100, 900, 500);
		Select({a});
		OpenDialog();
		QTRY_COMPARE(Dialog()->GetItem(), a);
		// Item b covers 900 to 1100 across and 500 to 600 down, so this hits its middle and misses
		// a. The drag then moves it by 100 both ways, from 900, 500 to 1000, 600.
		ClickCanvas(1000, 550);
		QTRY_COMPARE(Dialog()->GetItem(), b);
		Drag({1000, 550}, {1100, 650}, 2, Qt::ControlModifier);
		QTRY_COMPARE(Form()->positionX->value(), 1000.0);
		QCOMPARE(Form()->positionY->value(), 600.0);
	}

	void editsAreWrittenAtOnce()
	{
		ziz_sceneitem_t *item = Add("edited", 200, 100, 300, 250);
		Select({item});
		OpenDialog();
		QTRY_VERIFY(Dialog()->isEnabled());
		Form()->positionX->setValue(123.5);
		// Compared without polling, as the edit must reach the item before setValue() returns. The
		// field is read again to show that the item's change does not disturb it.
		QCOMPARE(Pos(item).x, 123.5f);
		QCOMPARE(Form()->positionX->value(), 123.5);
		Form()->sizeX->setValue(500);
		// The item stores a scale, not a size: 500 / 200 = 2.5.
		QCOMPARE(Scale(item).x, 2.5f);
		Form()->align->setCurrentIndex(7);
		QCOMPARE(ziz_sceneitem_get_alignment(item), uint32_t(ZIZ_ALIGN_BOTTOM));
		Form()->cropLeft->setValue(5);
		Form()->cropTop->setValue(6);
		Form()->cropRight->setValue(7);
		Form()->cropBottom->setValue(8);
		const ziz_sceneitem_crop crop = Crop(item);
		// The rectangle only carries the four crop values, so that one comparison covers them all.
		QCOMPARE(QRect(crop.left, crop.top, crop.right, crop.bottom), QRect(5, 6, 7, 8));
	}

	void boundsTypes()
	{
		ziz_sceneitem_t *item = Add("bounded", 320, 180, 300, 250);
		Select({item});
		OpenDialog();
		QTRY_VERIFY(Dialog()->isEnabled());
		QVERIFY(!Form()->boundsWidth->isEnabled());
		// The list index is the same number as the bounds type, so the order of the entries must
		// follow the enum.
		Form()->boundsType->setCurrentIndex(ZIZ_BOUNDS_SCALE_INNER);
		QCOMPARE(ziz_sceneitem_get_bounds_type(item), ZIZ_BOUNDS_SCALE_INNER);
		vec2 bounds;
		ziz_sceneitem_get_bounds(item, &bounds);
		// The item had no bounds before, so they start from its current size of 320 x 180 rather
		// than from zero.
		QCOMPARE(bounds.x, 320.0f);
		QCOMPARE(bounds.y, 180.0f);
		QVERIFY(Form()->boundsWidth->isEnabled() && Form()->boundsAlign->isEnabled());
		Form()->boundsType->setCurrentIndex(0);
		QVERIFY(!Form()->boundsWidth->isEnabled() && !Form()->boundsHeight->isEnabled());
		QVERIFY(!Form()->boundsAlign->isEnabled());
	}

	void theShownItemGoesOrChannelZeroLeavesTheScene()
	{
		ziz_sceneitem_t *a = Add("a", 200, 100, 300, 250);
		ziz_sceneitem_t *b = Add("b", 200, 100, 900, 500);
		Select({a, b});
		OpenDialog();
		QTRY_COMPARE(Dialog()->GetItem(), a);
		ziz_sceneitem_remove(a);
		// With a gone, the dialog moves on to b, which is still selected; once b is gone too,
		// nothing is left to show.
		QTRY_COMPARE(Dialog()->GetItem(), b);
		ziz_sceneitem_remove(b);
		QTRY_VERIFY(!Dialog()->isEnabled());

		ziz_sceneitem_t *c = Add("c", 200, 100, 300, 250);
		// Puts the scene on channel 0 before the selection, so the disabled dialog can pick up c.
		ziz_set_output_source(0, ziz_scene_get_source(scene));
		Select({c});
		QTRY_COMPARE(Dialog()->GetItem(), c);
		ZIZSource fade = ZIZSource::Adopt(ziz_source_create_private("fade_transition", "test fade", nullptr));
		QVERIFY(fade);
		// A transition is not a scene, so the dialog has no items to follow and must disable
		// itself.
		ziz_set_output_source(0, fade);
		QTRY_VERIFY(!Dialog()->isEnabled());
		ziz_set_output_source(0, ziz_scene_get_source(scene));
	}

	void aSecondOpeningClosesTheFirst()
	{
		// The guarded pointer turns null when the first dialog is destroyed, which may happen only
		// after the second opening has returned.
		QPointer<ZIZBasicTransform> first = OpenDialog();
		QVERIFY(first);
		ZIZBasicTransform *second = OpenDialog();
		QTRY_VERIFY(first.isNull());
		QVERIFY(second);
	}

	void aSourceWithoutPixelsKeepsItsScale()
	{
		ziz_sceneitem_t *item = Add("empty", 0, 0, 300, 250);
		Select({item});
		OpenDialog();
		QTRY_VERIFY(Dialog()->isEnabled());
		// Scale is size divided by source size, and here that would be 640 / 0. The edit must
		// leave the scale at 1.
		Form()->sizeX->setValue(640);
		Form()->sizeY->setValue(360);
		QCOMPARE(Scale(item).x, 1.0f);
		QCOMPARE(Scale(item).y, 1.0f);
	}
};

EDITING_TEST_MAIN(TestTransformDialog)

#include "test-transform-dialog.moc"
