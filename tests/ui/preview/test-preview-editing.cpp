/* Clicks on the editable preview: which item a click selects in a stack,
 * toggling with Ctrl, items that are never hit, selection inside a moved
 * group, the drawing tools taking the mouse, and the hover test keeping no
 * reference. Clicks are real mouse events on the preview, placed through
 * the main window's previewRect and previewScale. */

#include "editing-support/editing-harness.hpp"

using namespace editing;

static bool Selected(ziz_sceneitem_t *item)
{
	return ziz_sceneitem_selected(item);
}

// For source types AddColor does not make. The local reference goes when the function returns and
// the item lives on in the scene, so the pointer is good while the scene keeps the item. The
// transform is updated at once so that a click straight afterwards meets the final box.
static ziz_sceneitem_t *AddTestItem(ziz_scene_t *scene, const char *id, const char *name, float x, float y)
{
	ZIZSource source = ZIZSource::Adopt(ziz_source_create(id, name, nullptr, nullptr));
	ziz_sceneitem_t *item = ziz_scene_add(scene, source);
	vec2 pos, scale;
	vec2_set(&pos, x, y);
	vec2_set(&scale, 4.0f, 3.0f); /* 400 x 300 canvas units */
	ziz_sceneitem_set_pos(item, &pos);
	ziz_sceneitem_set_scale(item, &scale);
	ziz_sceneitem_force_update_transform(item);
	return item;
}

// Most tests click on two overlapping items. The point 400,300 lies in both, 150,150 in the lower
// alone, 650,450 in the upper alone and 1500,900 in neither; moving an item changes what these
// clicks mean.
class TestPreviewEditing : public QObject {
	Q_OBJECT

	ZIZScene scene;
	ziz_sceneitem_t *lower = nullptr; /* 100,100 .. 500,400 */
	ziz_sceneitem_t *upper = nullptr; /* 300,200 .. 700,500 */

	void DeselectAll()
	{
		ziz_scene_enum_items(
			scene,
			[](ziz_scene_t *, ziz_sceneitem_t *item, void *) {
				// Returning true keeps the enumeration going; false would stop it at the first
				// item.
				ziz_sceneitem_select(item, false);
				return true;
			},
			nullptr);
	}

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		w->resize(1600, 900);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		// The mapping between canvas and widget needs the preview's scale, which is not there
		// until the preview has been laid out.
		QTRY_VERIFY(w->previewScale.load() > 0.0f);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		scene = MakeCurrentScene("preview editing");
		// Added first, so it lies beneath "upper".
		lower = AddColor(scene, "lower", 400, 300, 0xFF0000FF, 100, 100);
		upper = AddColor(scene, "upper", 400, 300, 0xFF00FF00, 300, 200);
		DeselectAll();
	}

	void cleanup()
	{
		// The drawing test selects the pen; left on, it would take the mouse in the tests after
		// it.
		Main()->selectedItem = ToolBarItemNone;
		DropScene(scene);
	}

	void mappingRoundTrips()
	{
		const QPoint p = CanvasToWidget(640.0f, 360.0f);
		QMouseEvent event(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		const vec2 canvas = ZIZBasicPreview::GetMouseEventPos(&event);
		// A widget position is a whole number, so the round trip may be off by up to one widget
		// pixel. In canvas units that is the pixel ratio over the scale, for example 1 / 0.5 = 2.
		const float unit = float(Main()->devicePixelRatioF()) / Main()->previewScale;
		QVERIFY(qAbs(canvas.x - 640.0f) <= unit && qAbs(canvas.y - 360.0f) <= unit);
	}

	// Each click selects the next item below the selected one; from the bottom it starts again at
	// the top.
	void clicksWalkDownAStack()
	{
		ClickCanvas(400, 300);
		QVERIFY(Selected(upper) && !Selected(lower));
		ClickCanvas(400, 300);
		QVERIFY(Selected(lower) && !Selected(upper));
		ClickCanvas(400, 300);
		QVERIFY(Selected(upper) && !Selected(lower));
	}

	void clickOnTheOnlySelectedItemDeselectsIt()
	{
		// Just one item lies here, so the second click has nothing to step down to and clears the
		// selection instead.
		ClickCanvas(650, 450);
		QVERIFY(Selected(upper));
		ClickCanvas(650, 450);
		QVERIFY(!Selected(upper) && !Selected(lower));
		/* A click on nothing clears the selection. */
		ClickCanvas(150, 150);
		QVERIFY(Selected(lower));
		ClickCanvas(1500, 900);
		QVERIFY(!Selected(lower) && !Selected(upper));
	}

	void ctrlClickTogglesTheTopmostOnly()
	{
		ClickCanvas(150, 150);
		QVERIFY(Selected(lower));
		// With Ctrl the click adds to the selection. The second one takes the same item out again
		// instead of walking down to the lower item, which stays selected throughout.
		ClickCanvas(400, 300, Qt::ControlModifier);
		QVERIFY(Selected(upper) && Selected(lower));
		ClickCanvas(400, 300, Qt::ControlModifier);
		QVERIFY(!Selected(upper) && Selected(lower));
	}

	void itemsThatAreNeverHit_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::newRow("locked") << "locked";
		QTest::newRow("audio only") << "audio";
		QTest::newRow("scale 0") << "scale0";
	}

	// The extra item lies on top, at the position of "upper". The click has to pass through it and
	// select "upper".
	void itemsThatAreNeverHit()
	{
		QFETCH(QString, kind);
		ziz_sceneitem_t *top;
		if (kind == "audio") {
			top = AddTestItem(scene, kAudioOnlyTestSourceId, "sound", 300, 200);
		} else {
			top = AddColor(scene, "blocker", 400, 300, 0xFFFFFFFF, 300, 200);
			if (kind == "locked") {
				ziz_sceneitem_set_locked(top, true);
			} else {
				vec2 zero;
				vec2_set(&zero, 0.0f, 0.0f);
				ziz_sceneitem_set_scale(top, &zero);
				// Brings the zero scale into the item's transform before the click tests it.
				ziz_sceneitem_force_update_transform(top);
			}
		}
		// Adding an item may have selected it, which would change what the first click does.
		DeselectAll();
		ClickCanvas(400, 300);
		QVERIFY(!Selected(top));
		QVERIFY(Selected(upper));
		/* Right on a scale-0 item's own position too. */
		ClickCanvas(300, 200);
		QVERIFY(!Selected(top));
	}

	// The member fills 1000,600 to 1100,700. Moving its group by 300,200 takes its centre from
	// 1050,650 to 1350,850, so the hit test has to include the group's transform. Deselected, the
	// member is no longer found there.
	void selectedMemberFoundAtItsGroupPosition()
	{
		ziz_sceneitem_t *member = AddColor(scene, "member", 100, 100, 0xFFFF0000, 1000, 600);
		ziz_sceneitem_t *items[] = {member};
		ziz_sceneitem_t *group = ziz_scene_insert_group(scene, "moved group", items, 1);
		QVERIFY(group);
		vec2 pos;
		ziz_sceneitem_get_pos(group, &pos);
		pos.x += 300.0f;
		pos.y += 200.0f;
		ziz_sceneitem_set_pos(group, &pos);
		ziz_sceneitem_force_update_transform(group);
		ziz_sceneitem_select(member, true);

		vec2 moved, original;
		vec2_set(&moved, 1350.0f, 850.0f);
		vec2_set(&original, 1050.0f, 650.0f);
		QVERIFY(ZIZBasicPreview::SelectedAtPos(moved));
		QVERIFY(!ZIZBasicPreview::SelectedAtPos(original));
		ziz_sceneitem_select(member, false);
		QVERIFY(!ZIZBasicPreview::SelectedAtPos(moved));
	}

	void drawingToolTakesTheMouse()
	{
		Main()->selectedItem = ToolBarItemPen;
		ClickCanvas(650, 450);
		QVERIFY(!Selected(upper) && !Selected(lower));

		// The drag starts on "upper" and would move it if the preview were editing. Position,
		// selection and the mouse-down state must all stay as they were.
		vec2 before, after;
		ziz_sceneitem_get_pos(upper, &before);
		QTest::mousePress(Preview(), Qt::LeftButton, Qt::NoModifier, CanvasToWidget(650, 450));
		QTest::mouseMove(Preview(), CanvasToWidget(800, 600));
		QTest::mouseRelease(Preview(), Qt::LeftButton, Qt::NoModifier, CanvasToWidget(800, 600));
		ziz_sceneitem_get_pos(upper, &after);
		QCOMPARE(after.x, before.x);
		QCOMPARE(after.y, before.y);
		QVERIFY(!Selected(upper) && !Selected(lower));
		QVERIFY(!Preview()->IsMouseDown());
	}

	/* The hover test's reference goes at once: after many moves and
	 * clicks over an item, removing it frees its source. */
	void hoverKeepsNoReference()
	{
		ziz_sceneitem_t *item = AddColor(scene, "hovered", 200, 200, 0xFFFFFF00, 1400, 700);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		// Set up before the removal so that the source's destruction is counted.
		DestroyWatch watch(source);

		// The centre of the item; the shift of 0 to 2 widget pixels in the loop keeps the pointer
		// moving while it stays inside.
		const QPoint p = CanvasToWidget(1500, 800);
		for (int i = 0; i < 1000; i++) {
			QMouseEvent move(QEvent::MouseMove, p + QPoint(i % 3, 0), Qt::NoButton, Qt::NoButton,
					 Qt::NoModifier);
			QApplication::sendEvent(Preview(), &move);
			QTest::mouseClick(Preview(), Qt::LeftButton, Qt::NoModifier, p);
		}
		// Proves that the moves did reach the hover test. The pointer is merely compared, and
		// after the removal below it must not be used.
		QCOMPARE(Preview()->hoveredPreviewItem.load(), item);

		ziz_sceneitem_remove(item);
		// Retries, since the source need not be destroyed by the time the removal returns.
		QTRY_COMPARE(watch.count.load(), 1);
	}
};

EDITING_TEST_MAIN(TestPreviewEditing)

#include "test-preview-editing.moc"
