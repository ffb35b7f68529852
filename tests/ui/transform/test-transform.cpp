/* The transform actions over item states: quarter and half turns keeping
 * the box's top-left corner, flips, fit and stretch of a 4:3 source on the
 * 16:9 canvas, centring, reset, and nudging with the arrow key, groups
 * included. Only selected items change. */

#include "action-harness.hpp"

#include <graphics/matrix4.h>

#include <cmath>

namespace {
// Drives the main window's transform actions on scene items and compares the result with values
// taken before the action or worked out from the canvas size. A test places colour items with
// SetPlacement, selects them, triggers an action and recomputes the transform before measuring it
// with CanvasBox or DrawnCorners. Checks of stored values go through Info and SameInfo instead and
// need no recomputing. init runs before each test function and each data row, opening a window and
// filling the scene pointer and canvas size that the tests share; cleanup closes that window
// again.
struct Box {
	QPointF tl, br;
	QPointF Centre() const { return (tl + br) / 2.0; }
};

/* The axis-aligned box around the item on the canvas; a group member's box
 * goes through its group's draw transform. */
Box CanvasBox(ziz_sceneitem_t *item, ziz_sceneitem_t *group = nullptr)
{
	matrix4 transform;
	// The box transform takes the unit square to the item's box, which is why the corners below
	// are 0 and 1 and not pixel sizes.
	ziz_sceneitem_get_box_transform(item, &transform);
	if (group) {
		matrix4 outer;
		ziz_sceneitem_get_draw_transform(group, &outer);
		// The member's own transform applies first and the group's second; in the other order a
		// turned or scaled group would give a different box.
		matrix4_mul(&transform, &transform, &outer);
	}
	// The box starts inside out, so the first corner replaces both limits whatever its coordinates
	// are.
	Box box{{1e9, 1e9}, {-1e9, -1e9}};
	// All four corners are needed because a turn changes which one is outermost. With a 640 by 480
	// item turned by 90 degrees around its top-left corner, the box's top-left comes from corner
	// (0, 1), which lands 480 to the left.
	for (QPointF corner : {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)}) {
		vec3 p;
		vec3_set(&p, float(corner.x()), float(corner.y()), 0.0f);
		vec3_transform(&p, &p, &transform);
		box.tl = QPointF(std::min(box.tl.x(), double(p.x)), std::min(box.tl.y(), double(p.y)));
		box.br = QPointF(std::max(box.br.x(), double(p.x)), std::max(box.br.y(), double(p.y)));
	}
	return box;
}

/* Where the source's own pixels (0,0) and (cx,cy) land on the canvas. */
std::pair<QPointF, QPointF> DrawnCorners(ziz_sceneitem_t *item, float cx, float cy)
{
	// The draw transform works on source pixels, so the far corner is (cx, cy) and not (1, 1). The
	// two points come back as mapped, without sorting, so a mirrored picture would show up as
	// swapped coordinates.
	matrix4 draw;
	ziz_sceneitem_get_draw_transform(item, &draw);
	vec3 a, b;
	vec3_set(&a, 0.0f, 0.0f, 0.0f);
	vec3_set(&b, cx, cy, 0.0f);
	vec3_transform(&a, &a, &draw);
	vec3_transform(&b, &b, &draw);
	return {QPointF(a.x, a.y), QPointF(b.x, b.y)};
}

// Each axis is compared by itself and the limit is included; the default absorbs the rounding of
// float matrices.
bool Near(QPointF a, QPointF b, double eps = 0.01)
{
	return std::abs(a.x() - b.x()) <= eps && std::abs(a.y() - b.y()) <= eps;
}

// Also used for rotations and scales, as plain numbers: 0 and 360 degrees count as different.
bool Near(float a, float b, float eps = 0.01f)
{
	return std::abs(a - b) <= eps;
}

QString Text(QPointF p)
{
	return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

// Copies the state out, so a value taken before an action stays as it was when the item changes.
ziz_transform_info Info(ziz_sceneitem_t *item)
{
	ziz_transform_info info;
	ziz_sceneitem_get_info(item, &info);
	return info;
}

// Floats are compared with a tolerance, alignments and the bounds type exactly. The crop is not
// covered, so tests that care about it read it separately.
bool SameInfo(const ziz_transform_info &a, const ziz_transform_info &b)
{
	return Near(a.pos.x, b.pos.x) && Near(a.pos.y, b.pos.y) && Near(a.rot, b.rot) && Near(a.scale.x, b.scale.x) &&
	       Near(a.scale.y, b.scale.y) && a.alignment == b.alignment && a.bounds_type == b.bounds_type &&
	       a.bounds_alignment == b.bounds_alignment && Near(a.bounds.x, b.bounds.x) && Near(a.bounds.y, b.bounds.y);
}

// Bounds and crop are left alone. The forced update at the end makes the box and draw transforms
// match the new values at once; without it a following CanvasBox could still measure the old
// placement.
void SetPlacement(ziz_sceneitem_t *item, QPointF pos, float rot, uint32_t alignment, QPointF scale = {1, 1})
{
	vec2 p, s;
	vec2_set(&p, float(pos.x()), float(pos.y()));
	vec2_set(&s, float(scale.x()), float(scale.y()));
	ziz_sceneitem_set_pos(item, &p);
	ziz_sceneitem_set_rot(item, rot);
	ziz_sceneitem_set_alignment(item, alignment);
	ziz_sceneitem_set_scale(item, &s);
	ziz_sceneitem_force_update_transform(item);
}
} // namespace

class TestTransform : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// A plain pointer taken from a source reference that init drops on return, so the tests rely
	// on the window keeping the scene alive until cleanup.
	ziz_scene_t *scene = nullptr;
	float canvasW = 0, canvasH = 0;

	// The default size is not square, so a quarter turn visibly swaps the sides of the box.
	ziz_sceneitem_t *Add(const char *name, int cx = 640, int cy = 480)
	{
		return actions::AddColor(scene, name, cx, cy);
	}

	/* Adding an item selects it alone, so the selection is made last. */
	void Select(std::initializer_list<ziz_sceneitem_t *> items)
	{
		actions::DeselectAll(scene);
		for (ziz_sceneitem_t *item : items)
			ziz_sceneitem_select(item, true);
	}

private slots:
	void init()
	{
		// A null window fails init here, and Qt Test then does not run the test function.
		QVERIFY(w = actions::OpenWindow());
		/* Scene 2 holds no whiteboard layer. */
		ZIZSource second =
			ZIZSourceTake(ziz_get_source_by_name(actions::TabSceneName(2).toUtf8().constData()));
		w->SetCurrentScene(second, true, false);
		scene = ziz_scene_from_source(second);
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		canvasW = float(ovi.base_width);
		canvasH = float(ovi.base_height);
		// Cross-multiplied to stay free of division: 1920 by 1080 gives 17280 on both sides. The
		// bars expected by the fit test depend on this ratio.
		QCOMPARE(canvasW * 9, canvasH * 16);
	}

	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	// The position names a different point of the box in each row, so in the last two the action
	// has to move the position to hold the corner still.
	void quarterTurnsKeepTheTopLeft_data()
	{
		QTest::addColumn<uint32_t>("alignment");
		QTest::newRow("top-left aligned") << uint32_t(ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP);
		QTest::newRow("centre aligned") << uint32_t(ZIZ_ALIGN_CENTER);
		QTest::newRow("bottom-right aligned") << uint32_t(ZIZ_ALIGN_RIGHT | ZIZ_ALIGN_BOTTOM);
	}
	void quarterTurnsKeepTheTopLeft()
	{
		QFETCH(uint32_t, alignment);
		ziz_sceneitem_t *item = Add("item");
		Select({item});
		// The drawn size is 960 by 240. Centre aligned, the box starts at (300 - 480, 200 - 120) =
		// (-180, 80); after one quarter turn it is 240 by 960, so the position has to become (-60,
		// 560) for that corner to stay.
		SetPlacement(item, {300, 200}, 0, alignment, {1.5, 0.5});
		const QPointF tl = CanvasBox(item).tl;

		// The fourth turn must give 0 and not 360.
		for (float expected : {90.0f, 180.0f, 270.0f, 0.0f}) {
			w->ui->actionRotate90CW->trigger();
			ziz_sceneitem_force_update_transform(item);
			QCOMPARE(ziz_sceneitem_get_rot(item), expected);
			QVERIFY2(Near(CanvasBox(item).tl, tl), qPrintable(Text(CanvasBox(item).tl) + " vs " + Text(tl)));
		}
	}

	// A result past a full circle loses 360 degrees but keeps its sign: 390 becomes 30 and -390
	// becomes -30. The last row shows that -90 is left alone and not turned into 270.
	void turnsStayWithinOneCircle_data()
	{
		QTest::addColumn<float>("start");
		QTest::addColumn<QString>("action");
		QTest::addColumn<float>("expected");
		QTest::newRow("300 + 90") << 300.0f << "actionRotate90CW" << 30.0f;
		QTest::newRow("-300 - 90") << -300.0f << "actionRotate90CCW" << -30.0f;
		QTest::newRow("200 + 180") << 200.0f << "actionRotate180" << 20.0f;
		QTest::newRow("0 - 90") << 0.0f << "actionRotate90CCW" << -90.0f;
	}
	void turnsStayWithinOneCircle()
	{
		QFETCH(float, start);
		QFETCH(QString, action);
		QFETCH(float, expected);
		ziz_sceneitem_t *item = Add("item");
		Select({item});
		SetPlacement(item, {100, 100}, start, ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP);
		// The row's string is looked up as the action's object name, so it has to match exactly;
		// findChild gives null for an unknown name.
		w->findChild<QAction *>(action)->trigger();
		QCOMPARE(ziz_sceneitem_get_rot(item), expected);
	}

	void twoFlipsRestore_data()
	{
		QTest::addColumn<QString>("action");
		QTest::newRow("horizontal") << "actionFlipHorizontal";
		QTest::newRow("vertical") << "actionFlipVertical";
	}
	void twoFlipsRestore()
	{
		QFETCH(QString, action);
		ziz_sceneitem_t *item = Add("item");
		Select({item});
		SetPlacement(item, {400, 300}, 30, ZIZ_ALIGN_CENTER, {0.75, 1.25});
		const ziz_transform_info before = Info(item);
		const QPointF tl = CanvasBox(item).tl;

		QAction *flip = w->findChild<QAction *>(action);
		flip->trigger();
		ziz_sceneitem_force_update_transform(item);
		QVERIFY(Near(CanvasBox(item).tl, tl));
		// Without this check a flip that did nothing would pass both the corner check and the
		// final comparison.
		QVERIFY(!SameInfo(Info(item), before));
		flip->trigger();
		QVERIFY(SameInfo(Info(item), before));
	}

	void fitAndStretchFillTheCanvas_data()
	{
		QTest::addColumn<QString>("action");
		QTest::addColumn<int>("boundsType");
		QTest::addColumn<bool>("keepsAspect");
		QTest::newRow("fit") << "actionFitToScreen" << int(ZIZ_BOUNDS_SCALE_INNER) << true;
		QTest::newRow("stretch") << "actionStretchToScreen" << int(ZIZ_BOUNDS_STRETCH) << false;
	}
	void fitAndStretchFillTheCanvas()
	{
		QFETCH(QString, action);
		QFETCH(int, boundsType);
		QFETCH(bool, keepsAspect);
		ziz_sceneitem_t *item = Add("4:3", 640, 480);
		// The turn, the centre alignment and the small scale are all values the action has to
		// override, as the checks below expect no rotation and a top-left alignment.
		SetPlacement(item, {50, 60}, 45, ZIZ_ALIGN_CENTER, {0.3, 0.3});
		ziz_sceneitem_t *cropped = Add("cropped 4:3", 640, 480);
		// Four different values, so that sides mixed up or cleared by the action would be noticed.
		ziz_sceneitem_crop crop = {10, 20, 30, 40};
		ziz_sceneitem_set_crop(cropped, &crop);
		Select({item, cropped});

		w->findChild<QAction *>(action)->trigger();
		ziz_sceneitem_force_update_transform(item);

		const ziz_transform_info info = Info(item);
		QCOMPARE(int(info.bounds_type), boundsType);
		QCOMPARE(info.bounds.x, canvasW);
		QCOMPARE(info.bounds.y, canvasH);
		QCOMPARE(info.rot, 0.0f);
		QVERIFY(Near(info.pos.x, 0) && Near(info.pos.y, 0));
		QCOMPARE(info.alignment, uint32_t(ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP));
		QCOMPARE(info.bounds_alignment, uint32_t(ZIZ_ALIGN_CENTER));

		/* 4:3 inside 16:9: full height, bars left and right. */
		const float drawnW = keepsAspect ? canvasH * 4 / 3 : canvasW;
		// On a 1920 by 1080 canvas, fit draws 1440 wide with corners at (240, 0) and (1680, 1080);
		// stretch gives (0, 0) and (1920, 1080). Only this test needs DrawnCorners, because the
		// box is the whole canvas in both cases.
		const auto corners = DrawnCorners(item, 640, 480);
		QVERIFY2(Near(corners.first, QPointF((canvasW - drawnW) / 2, 0), 0.5),
			 qPrintable(Text(corners.first)));
		QVERIFY2(Near(corners.second, QPointF((canvasW + drawnW) / 2, canvasH), 0.5),
			 qPrintable(Text(corners.second)));

		ziz_sceneitem_crop after;
		ziz_sceneitem_get_crop(cropped, &after);
		QCOMPARE(after.left, crop.left);
		QCOMPARE(after.top, crop.top);
		QCOMPARE(after.right, crop.right);
		QCOMPARE(after.bottom, crop.bottom);
		QCOMPARE(int(Info(cropped).bounds_type), boundsType);
	}

	void centreBringsTheBoxToTheCanvasCentre()
	{
		ziz_sceneitem_t *item = Add("out of the canvas", 640, 480);
		Select({item});
		// The turned 1280 by 960 picture has a box of about 1588 by 1471, taller than a 1080
		// canvas, so centring must also work when the box does not fit.
		SetPlacement(item, {1800, 900}, 30, ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP, {2, 2});
		const Box before = CanvasBox(item);

		w->ui->actionCenterToScreen->trigger();
		ziz_sceneitem_force_update_transform(item);

		const Box after = CanvasBox(item);
		QVERIFY2(Near(after.Centre(), QPointF(canvasW / 2, canvasH / 2)), qPrintable(Text(after.Centre())));
		// Only the position may change: the box size, rotation and scale are compared with what
		// was set.
		QVERIFY(Near(after.br - after.tl, before.br - before.tl));
		QCOMPARE(ziz_sceneitem_get_rot(item), 30.0f);
		vec2 scale;
		ziz_sceneitem_get_scale(item, &scale);
		QVERIFY(Near(scale.x, 2) && Near(scale.y, 2));
	}

	void resetClearsTransformAndCrop()
	{
		ziz_sceneitem_t *item = Add("item");
		Select({item});
		SetPlacement(item, {123, 45}, 77, ZIZ_ALIGN_RIGHT, {3, 0.5});
		vec2 bounds;
		vec2_set(&bounds, 300, 200);
		ziz_sceneitem_set_bounds_type(item, ZIZ_BOUNDS_SCALE_OUTER);
		ziz_sceneitem_set_bounds(item, &bounds);
		ziz_sceneitem_crop crop = {1, 2, 3, 4};
		ziz_sceneitem_set_crop(item, &crop);

		w->ui->actionResetTransform->trigger();

		// Zeroes stand for the position, rotation, bounds and bounds alignment after a reset; only
		// the scale and the alignment need other values.
		ziz_transform_info expected = {};
		vec2_set(&expected.scale, 1, 1);
		expected.alignment = ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP;
		QVERIFY(SameInfo(Info(item), expected));
		// The variable still holds 1, 2, 3 and 4 from above, so a reset that skipped the crop
		// would fail the next check.
		ziz_sceneitem_get_crop(item, &crop);
		QVERIFY(crop.left == 0 && crop.top == 0 && crop.right == 0 && crop.bottom == 0);
	}

	/* Every entry leaves an unselected item as it was. */
	void onlySelectedItemsChange_data()
	{
		QTest::addColumn<QString>("action");
		for (const char *name : {"actionResetTransform", "actionRotate90CW", "actionRotate90CCW", "actionRotate180",
					 "actionFlipHorizontal", "actionFlipVertical", "actionFitToScreen",
					 "actionStretchToScreen", "actionCenterToScreen"})
			QTest::newRow(name) << name;
	}
	void onlySelectedItemsChange()
	{
		QFETCH(QString, action);
		ziz_sceneitem_t *selected = Add("selected");
		// Turned, scaled and off centre, so that each action in the list has something to change.
		SetPlacement(selected, {10, 20}, 15, ZIZ_ALIGN_CENTER, {0.5, 0.5});
		ziz_sceneitem_t *other = Add("unselected");
		SetPlacement(other, {700, 300}, 10, ZIZ_ALIGN_CENTER, {0.5, 0.5});
		Select({selected});
		const ziz_transform_info before = Info(other), selectedBefore = Info(selected);

		w->findChild<QAction *>(action)->trigger();
		QVERIFY(SameInfo(Info(other), before));
		// Shows that the action did run; otherwise an untouched second item would prove nothing.
		QVERIFY(!SameInfo(Info(selected), selectedBefore));
	}

	void rightArrowNudgesTheSelectedUnlockedItems()
	{
		ziz_sceneitem_t *a = Add("a");
		ziz_sceneitem_t *b = Add("b");
		ziz_sceneitem_t *locked = Add("locked");
		// The locked item is selected as well, so only its lock can be what holds it in place.
		ziz_sceneitem_set_locked(locked, true);
		ziz_sceneitem_t *unselected = Add("unselected");
		Select({a, b, locked});
		for (ziz_sceneitem_t *item : {a, b, locked, unselected})
			SetPlacement(item, {100, 100}, 0, ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP);

		// The key press is a real one and goes to whichever widget has the focus, so the window
		// must be active and the preview focused before it is sent.
		w->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(w));
		w->ui->preview->setFocus();
		QVERIFY(QTest::qWaitFor([&]() { return w->ui->preview->hasFocus(); }, 5000));
		QVERIFY(actions::Xdotool({"key", "Right"}));
		// The key arrives through the event loop some time later, so the test polls until an item
		// has moved.
		QVERIFY(QTest::qWaitFor([&]() { return Info(b).pos.x != 100.0f; }, 10000));

		for (ziz_sceneitem_t *item : {a, b})
			QVERIFY(Near(Info(item).pos.x, 101) && Near(Info(item).pos.y, 100));
		for (ziz_sceneitem_t *item : {locked, unselected})
			QVERIFY(Near(Info(item).pos.x, 100) && Near(Info(item).pos.y, 100));
	}

	void nudgeMovesAChildOfATurnedGroupOnScreen()
	{
		ziz_sceneitem_t *child = Add("child");
		ziz_sceneitem_t *group = ziz_scene_add_group(scene, "turned group");
		QVERIFY(group);
		ziz_sceneitem_group_add_item(group, child);
		// In a group turned by 90 degrees the child's own x axis points down the canvas. A step
		// right on screen is therefore (0, -1) in the child's coordinates, and a step up is (-1,
		// 0).
		SetPlacement(group, {600, 300}, 90, ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP);
		Select({child});
		ziz_sceneitem_force_update_transform(child);
		const QPointF before = CanvasBox(child, group).tl;

		w->Nudge(1, ZIZBasic::MoveDir_Right);
		// Both transforms enter CanvasBox's result, so both are brought up to date before
		// measuring.
		ziz_sceneitem_force_update_transform(group);
		ziz_sceneitem_force_update_transform(child);
		const QPointF after = CanvasBox(child, group).tl;
		QVERIFY2(Near(after - before, QPointF(1, 0)), qPrintable(Text(after - before)));

		w->Nudge(1, ZIZBasic::MoveDir_Up);
		ziz_sceneitem_force_update_transform(child);
		QVERIFY(Near(CanvasBox(child, group).tl - after, QPointF(0, -1)));
	}
};

int main(int argc, char **argv)
{
	return actions::RunTests<TestTransform>(argc, argv, actions::Options());
}

#include "test-transform.moc"
