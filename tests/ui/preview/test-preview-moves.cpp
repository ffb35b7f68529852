/* Drags in the editable preview at a scale of 0.5 (the default snap
 * distance of 10 device pixels is then 20 canvas units): moving with canvas,
 * centre and source snapping, grabbing handles, stretching with and without
 * the aspect, cropping with Alt, rotated, locked and grouped items, the
 * group's box after a member's stretch, and a source without pixels. */

#include "preview-drive.hpp"

#include <cmath>

using namespace drive;

// The expected numbers rest on a 1920 x 1080 canvas and a scale of 0.5, where one widget pixel is
// two canvas units. Each test builds its own scene, selects items and drags in canvas units.
class TestPreviewMoves : public QObject {
	Q_OBJECT

	ZIZScene scene;

	ziz_sceneitem_t *Add(const char *name, int w, int h, float x, float y)
	{
		return AddUnselected(scene, name, w, h, x, y);
	}

	// Applies a changed scale, crop, bounds or rotation at once, so that the following drag finds
	// the handles in their new places.
	static void Refresh(ziz_sceneitem_t *item) { ziz_sceneitem_force_update_transform(item); }

private slots:
	void initTestCase()
	{
		QVERIFY(OpenAtHalfScale());
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		// The edge and centre snapping cases are worked out for this canvas size, so another one
		// should fail here first.
		QCOMPARE(ovi.base_width, 1920u);
		QCOMPARE(ovi.base_height, 1080u);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { scene = MakeCurrentScene("preview moves"); }
	void cleanup() { DropScene(scene); }

	void canvasEdgeSnaps_data()
	{
		QTest::addColumn<int>("units");
		QTest::addColumn<bool>("ctrl");
		QTest::addColumn<float>("expected");
		// The item starts at 101, so -82 leaves it at 19, inside the snap distance of 20, and -80
		// at 21, just outside. The odd start gives odd distances from even drags. Ctrl turns the
		// snapping off.
		QTest::newRow("19 units from the edge") << -82 << false << 0.0f;
		QTest::newRow("21 units from the edge") << -80 << false << 21.0f;
		QTest::newRow("19 units, Ctrl held") << -82 << true << 19.0f;
	}

	void canvasEdgeSnaps()
	{
		QFETCH(int, units);
		QFETCH(bool, ctrl);
		QFETCH(float, expected);
		ziz_sceneitem_t *item = Add("moved", 200, 200, 101, 400);
		Select({item});
		// Starts inside the item but away from its edges, so it moves the item and grabs no
		// handle.
		Drag({200, 500}, {200.0 + units, 500}, 1, ctrl ? Qt::ControlModifier : Qt::NoModifier);
		QCOMPARE(Pos(item).x, expected);
		QCOMPARE(Pos(item).y, 400.0f);
	}

	/* Each step applies only what the snapped target adds. */
	void smallStepsEndOnTheSnappedTargetWithoutDrift()
	{
		ziz_sceneitem_t *item = Add("stepped", 200, 200, 45, 401);
		Select({item});
		// Thirty steps of one widget pixel are 60 units: 45 - 60 = -15, which snaps to 0. Were the
		// snap correction added again at each step, the item would drift away.
		DragBy({100, 500}, QPoint(-1, 0), 30);
		QCOMPARE(Pos(item).x, 0.0f);
		QCOMPARE(Pos(item).y, 401.0f);

		/* And back out of the snap: the pointer leads again. */
		DragBy({100, 500}, QPoint(1, 0), 30);
		// From 0 the first few steps are still within 20 units and stay snapped. Later ones follow
		// the pointer's full distance, so none of the 60 units is lost.
		QCOMPARE(Pos(item).x, 60.0f);
	}

	void centreSnapping_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<float>("expected");
		/* About as wide as the canvas: the edge snap stays. */
		QTest::newRow("1910 wide") << 1910 << 0.0f;
		// The drag takes x from 30 to 10. The item's centre is then at 10 + 945 = 955, near the
		// canvas centre at 960, so x becomes 15, although the left edge is in snap range as well.
		// At 1910 wide, centring would give 5, but the edge gives 0.
		QTest::newRow("1890 wide") << 1890 << 15.0f;
	}

	void centreSnapping()
	{
		QFETCH(int, width);
		QFETCH(float, expected);
		FlagScope flags{{"CenterSnapping", true}};
		ziz_sceneitem_t *item = Add("wide", width, 200, 30, 400);
		Select({item});
		Drag({500, 500}, {480, 500});
		QCOMPARE(Pos(item).x, expected);
	}

	void sourceSnapping_data()
	{
		QTest::addColumn<QPointF>("neighbour");
		QTest::addColumn<QPointF>("start");
		QTest::addColumn<QPoint>("drag");
		QTest::addColumn<QPointF>("expected");
		// 400 + 186 puts the right edge at 786, 14 short of the neighbour's left edge at 800, so
		// the item moves on to 600.
		QTest::newRow("facing edges 14 apart meet") << QPointF(800, 450) << QPointF(400, 400) << QPoint(186, 0)
							  << QPointF(600, 400);
		// The item spans 400 to 600 vertically and the neighbour 700 to 900, so x stays at 586.
		QTest::newRow("no vertical overlap: ignored") << QPointF(800, 700) << QPointF(400, 400)
							     << QPoint(186, 0) << QPointF(586, 400);
		// The drag ends at y 10. The canvas edge is 10 away, and so is the neighbour's top at 220
		// from the item's bottom at 210; the canvas pulls y to 0 where the neighbour would make it
		// 20.
		QTest::newRow("canvas snap on the axis wins") << QPointF(450, 220) << QPointF(400, 100)
							     << QPoint(0, -90) << QPointF(400, 0);
	}

	void sourceSnapping()
	{
		QFETCH(QPointF, neighbour);
		QFETCH(QPointF, start);
		QFETCH(QPoint, drag);
		QFETCH(QPointF, expected);
		Add("neighbour", 200, 200, float(neighbour.x()), float(neighbour.y()));
		ziz_sceneitem_t *item = Add("moved", 200, 200, float(start.x()), float(start.y()));
		Select({item});
		// The middle of the 200 x 200 item, clear of its handles.
		const QPointF from = start + QPointF(100, 100);
		Drag(from, from + drag);
		QCOMPARE(Pos(item).x, float(expected.x()));
		QCOMPARE(Pos(item).y, float(expected.y()));
	}

	// Both items are selected and a handle of each is in reach. The stacking order decides, not
	// the distance. Ctrl keeps snapping out of the result.
	void theUpperItemsHandleIsGrabbed()
	{
		ziz_sceneitem_t *lower = Add("lower", 200, 200, 400, 400);
		ziz_sceneitem_t *upper = Add("upper", 200, 200, 608, 600);
		Select({lower, upper});
		/* 2 units from the lower item's corner, 6 from the upper's. */
		Drag({602, 600}, {562, 560}, 1, Qt::ControlModifier);
		QCOMPARE(Scale(lower).x, 1.0f);
		QCOMPARE(Pos(lower).x, 400.0f);
		QVERIFY(Scale(upper).x > 1.0f);
		QVERIFY(Pos(upper).x < 608.0f);
		// The grabbed handle has to be let go with the release, or the next drag would begin with
		// it.
		QCOMPARE(Preview()->GetStretchHandle(), PreviewHandle::None);
	}

	void cornerAspect_data()
	{
		QTest::addColumn<bool>("bounds");
		QTest::addColumn<bool>("shift");
		QTest::addColumn<QPointF>("expected"); /* scale, or bounds */
		// Cropped by 100 the item shows 300 x 300. The drag asks for 400 x 320, and keeping the
		// square takes the larger factor, 400 / 300, for both axes.
		QTest::newRow("no bounds: the cropped aspect") << false << false << QPointF(400.0 / 300, 400.0 / 300);
		QTest::newRow("no bounds, Shift: free") << false << true << QPointF(400.0 / 300, 320.0 / 300);
		// With bounds Shift works the other way round: without it the box simply becomes 500 x
		// 320.
		QTest::newRow("bounds: free") << true << false << QPointF(500, 320);
		// The source is 400 x 300, so a width of 500 gives a height of 500 * 300 / 400 = 375.
		QTest::newRow("bounds, Shift: the source's aspect") << true << true << QPointF(500, 375);
	}

	void cornerAspect()
	{
		QFETCH(bool, bounds);
		QFETCH(bool, shift);
		QFETCH(QPointF, expected);
		ziz_sceneitem_t *item = Add("cornered", 400, 300, 600, 300);
		QPointF corner(1000, 600);
		if (bounds) {
			vec2 size;
			vec2_set(&size, 400, 300);
			ziz_sceneitem_set_bounds_type(item, ZIZ_BOUNDS_STRETCH);
			ziz_sceneitem_set_bounds(item, &size);
		} else {
			ziz_sceneitem_crop crop = {100, 0, 0, 0};
			ziz_sceneitem_set_crop(item, &crop);
			// The crop takes 100 from the visible width, which moves the bottom right corner from
			// 1000 to 900.
			corner = QPointF(900, 600);
		}
		Refresh(item);
		Select({item});
		Drag(corner, corner + QPointF(100, 20), 1, shift ? Qt::ShiftModifier : Qt::NoModifier);

		vec2 got = Scale(item);
		if (bounds)
			ziz_sceneitem_get_bounds(item, &got);
		QVERIFY2(qAbs(got.x - float(expected.x())) < 0.001f, qPrintable(QString::number(got.x)));
		QVERIFY2(qAbs(got.y - float(expected.y())) < 0.001f, qPrintable(QString::number(got.y)));
	}

	// The right edge at 800 stays fixed while the left handle goes to 900, so the width becomes
	// -100. Without bounds that mirrors the item: scale -0.5, with its origin at 900. The height
	// follows to 0.5 but keeps its sign.
	void leftHandlePastTheRightEdge()
	{
		ziz_sceneitem_t *plain = Add("plain", 200, 100, 600, 400);
		Select({plain});
		Drag({600, 450}, {900, 450});
		QCOMPARE(Scale(plain).x, -0.5f);
		QCOMPARE(Scale(plain).y, 0.5f);
		QCOMPARE(Pos(plain).x, 900.0f);
		// Leaves the second item alone at the same place, with no other handles or edges nearby.
		ziz_sceneitem_remove(plain);

		ziz_sceneitem_t *bounded = Add("bounded", 200, 100, 600, 400);
		vec2 size;
		vec2_set(&size, 200, 100);
		ziz_sceneitem_set_bounds_type(bounded, ZIZ_BOUNDS_STRETCH);
		ziz_sceneitem_set_bounds(bounded, &size);
		Refresh(bounded);
		Select({bounded});
		Drag({600, 450}, {900, 450});
		ziz_sceneitem_get_bounds(bounded, &size);
		// Bounds are not mirrored: the width is 100, the height is unchanged, and the box spans
		// 800 to 900 with its origin on the left.
		QCOMPARE(size.x, 100.0f);
		QCOMPARE(size.y, 100.0f);
		QCOMPARE(Pos(bounded).x, 800.0f);
	}

	void altDragCrops_data()
	{
		QTest::addColumn<int>("startRight");
		QTest::addColumn<QPointF>("from");
		QTest::addColumn<QPointF>("to");
		QTest::addColumn<QRect>("crop"); /* left, top, right, bottom */
		QTest::addColumn<float>("x");
		QTest::newRow("right edge in by 100") << 0 << QPointF(800, 450) << QPointF(700, 450)
						      << QRect(0, 0, 100, 0) << 400.0f;
		// The pointer ends beyond the left edge, but the crop stops at 400 - 2 = 398.
		QTest::newRow("two source pixels stay") << 0 << QPointF(800, 450) << QPointF(300, 450)
							<< QRect(0, 0, 398, 0) << 400.0f;
		// The drag asks for 200 units outward, and no more than the 100 that were cropped can come
		// back.
		QTest::newRow("no uncrop past the source") << 100 << QPointF(700, 450) << QPointF(900, 450)
							   << QRect(0, 0, 0, 0) << 400.0f;
		/* The rest of the picture stays where it was on the canvas. */
		QTest::newRow("left edge in by 100") << 0 << QPointF(400, 450) << QPointF(500, 450)
						     << QRect(100, 0, 0, 0) << 500.0f;
	}

	void altDragCrops()
	{
		QFETCH(int, startRight);
		QFETCH(QPointF, from);
		QFETCH(QPointF, to);
		QFETCH(QRect, crop);
		QFETCH(float, x);
		ziz_sceneitem_t *item = Add("cropped", 400, 300, 400, 300);
		ziz_sceneitem_crop start = {0, 0, startRight, 0};
		ziz_sceneitem_set_crop(item, &start);
		Refresh(item);
		Select({item});
		Drag(from, to, 4, Qt::AltModifier);
		const ziz_sceneitem_crop got = Crop(item);
		// QRect serves as a holder for four numbers so that one comparison covers them all; it is
		// not a rectangle here.
		QCOMPARE(QRect(got.left, got.top, got.right, got.bottom), crop);
		QCOMPARE(Pos(item).x, x);
		QCOMPARE(Pos(item).y, 300.0f);
	}

	// Turned by 90 degrees about its origin at 800,300, the item covers 700 to 800 across and 300
	// to 500 down. Its right handle is at 750,500, and dragging it down by 100 widens the item
	// from 200 to 300. The height follows to keep the aspect.
	void rotatedItemFollowsItsOwnAxes()
	{
		ziz_sceneitem_t *item = Add("turned", 200, 100, 800, 300);
		ziz_sceneitem_set_rot(item, 90.0f);
		Refresh(item);
		Select({item});
		/* Its right handle lies below its origin on the canvas. */
		Drag({750, 500}, {750, 600});
		QCOMPARE(Scale(item).x, 1.5f);
		QCOMPARE(Scale(item).y, 1.5f);

		vec2 one;
		vec2_set(&one, 1.0f, 1.0f);
		// Puts the right handle back at 750,500 for the cropping drag, where 50 units up must crop
		// the item's own right side and not its bottom.
		ziz_sceneitem_set_scale(item, &one);
		Refresh(item);
		Drag({750, 500}, {750, 450}, 2, Qt::AltModifier);
		QCOMPARE(Crop(item).right, 50);
		QCOMPARE(Crop(item).bottom, 0);
	}

	// One drag on "moved" acts on the whole selection. The locked item stays although it is
	// selected, and the member must travel the same 100 units on the canvas as the free item.
	void lockedStaysAndAGroupMemberMovesInGroupSpace()
	{
		ziz_sceneitem_t *moved = Add("moved", 100, 100, 200, 200);
		ziz_sceneitem_t *locked = Add("locked", 100, 100, 200, 600);
		ziz_sceneitem_t *member = Add("member", 100, 100, 1000, 300);
		ziz_sceneitem_t *items[] = {member};
		ziz_sceneitem_t *group = ziz_scene_insert_group(scene, "scaled group", items, 1);
		QVERIFY(group);
		vec2 two;
		vec2_set(&two, 2.0f, 2.0f);
		ziz_sceneitem_set_scale(group, &two);
		Refresh(group);
		ziz_sceneitem_set_locked(locked, true);
		Select({moved, locked, member});

		// The member's position is in group space, so it is passed through the group's transform.
		// At group scale 2 a canvas move of 100 is 50 there.
		auto onCanvas = [&]() {
			matrix4 draw;
			ziz_sceneitem_get_draw_transform(group, &draw);
			vec3 p, out;
			vec3_set(&p, Pos(member).x, Pos(member).y, 0.0f);
			vec3_transform(&out, &p, &draw);
			return QPointF(out.x, out.y);
		};
		const QPointF memberBefore = onCanvas();

		Drag({250, 250}, {350, 350}, 5, Qt::ControlModifier);
		QCOMPARE(Pos(moved).x, 300.0f);
		QCOMPARE(Pos(moved).y, 300.0f);
		QCOMPARE(Pos(locked).x, 200.0f);
		QCOMPARE(Pos(locked).y, 600.0f);
		const QPointF memberMove = onCanvas() - memberBefore;
		// A small tolerance, as the values have been through a matrix.
		QVERIFY2(qAbs(memberMove.x() - 100) < 0.01 && qAbs(memberMove.y() - 100) < 0.01,
			 qPrintable(QString("%1,%2").arg(memberMove.x()).arg(memberMove.y())));
	}

	void theGroupsBoxFollowsAStretchedMember()
	{
		ziz_sceneitem_t *member = Add("member", 200, 200, 400, 400);
		ziz_sceneitem_t *other = Add("other", 100, 100, 300, 300);
		ziz_sceneitem_t *items[] = {member, other};
		ziz_sceneitem_t *group = ziz_scene_insert_group(scene, "growing group", items, 2);
		QVERIFY(group);
		Refresh(group);
		vec2 before;
		ziz_sceneitem_get_box_scale(group, &before);
		// The box spans both members: 300 to 400 from "other" and 400 to 600 from "member", so 300
		// in all.
		QCOMPARE(before.x, 300.0f);
		Select({member});

		Drag({600, 600}, {700, 700}, 2, Qt::ControlModifier);
		QCOMPARE(Scale(member).x, 1.5f);
		Refresh(group);
		vec2 after;
		ziz_sceneitem_get_box_scale(group, &after);
		// The member now reaches 700, at scale 300 / 200 = 1.5, and the box spans 300 to 700.
		QCOMPARE(after.x, 400.0f);
		QCOMPARE(after.y, 400.0f);
	}

	void aSourceWithoutPixelsKeepsFiniteScales_data()
	{
		QTest::addColumn<int>("modifiers");
		QTest::newRow("plain") << int(Qt::NoModifier);
		QTest::newRow("Shift") << int(Qt::ShiftModifier);
	}

	// With a size of 0 the item's handles all lie on 600,400, and a stretch would divide by that
	// size. The scale has to stay exactly 1, while the position need only be finite.
	void aSourceWithoutPixelsKeepsFiniteScales()
	{
		QFETCH(int, modifiers);
		ziz_sceneitem_t *item = Add("empty", 0, 0, 600, 400);
		Select({item});
		Drag({600, 400}, {700, 500}, 3, Qt::KeyboardModifiers(modifiers));
		const vec2 scale = Scale(item);
		QVERIFY(std::isfinite(scale.x) && std::isfinite(scale.y));
		QCOMPARE(scale.x, 1.0f);
		QCOMPARE(scale.y, 1.0f);
		QVERIFY(std::isfinite(Pos(item).x) && std::isfinite(Pos(item).y));
	}
};

EDITING_TEST_MAIN(TestPreviewMoves)

#include "test-preview-moves.moc"
