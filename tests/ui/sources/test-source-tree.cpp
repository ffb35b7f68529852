/* The source list against the real main window and engine: rows and
 * groups, reloads and moves, row colours, renaming, the rows following the
 * engine (and disconnecting inside its signals), the empty-list message,
 * selection both ways, drops into and out of groups, grouping, and the
 * small widgets beside it (visibility rows, the name prompt, the source
 * label). */

#include "editing-support/editing-harness.hpp"

#include "../widgets/modal-driver.hpp"

#include "source-label.hpp"
#include "visibility-item-widget.hpp"
#include "window-namedialog.hpp"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

using namespace editing;

// Checks the source list and the small widgets beside it by changing either the widgets or the
// engine and comparing the two. One main window serves the whole class, while init makes a current
// scene for each test and cleanup drops it. The free helpers look at both sides: Item and
// RowWidget read the list by row, and EngineOrder writes the scene down in the same top-first
// order. Changes the list does not pick up by itself, such as private settings, are followed by
// SceneChanged, which rebuilds the rows.
static ziz_sceneitem_t *Item(int row)
{
	return Tree()->GetStm()->Get(row);
}

// The cast gives null for a row without such a widget. A reload replaces the row widgets, so fetch
// the pointer again after one.
static SourceTreeItem *RowWidget(int row)
{
	return qobject_cast<SourceTreeItem *>(Tree()->indexWidget(Tree()->GetStm()->index(row)));
}

/* The scene's items top first, members after their group, "name/group". */
static QStringList EngineOrder(ziz_scene_t *scene)
{
	// The engine takes plain function pointers, so the two callbacks are static members of a local
	// struct. Inside a class Item can name Member although it is declared further down.
	struct Walk {
		static bool Item(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
		{
			QStringList &out = *static_cast<QStringList *>(param);
			// Members are gathered in a list of their own first, so that they can be placed as one
			// block right after their group.
			QStringList members;
			if (ziz_sceneitem_is_group(item))
				ziz_sceneitem_group_enum_items(item, Member, &members);
			const QString name = QString::fromUtf8(ziz_source_get_name(ziz_sceneitem_get_source(item)));
			// The engine reports the bottom item first, so each new one goes in front of what is
			// there. With B, then G, then A the list grows from B to G, g1/G, g2/G, B and ends
			// with A at the head.
			out = QStringList(name) + members + out;
			return true;
		}
		static bool Member(ziz_scene_t *scene, ziz_sceneitem_t *item, void *param)
		{
			QStringList &out = *static_cast<QStringList *>(param);
			// For a member the callback receives the group's own scene, and that scene's source
			// carries the group's name.
			const QString group = QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
			out.prepend(QString::fromUtf8(ziz_source_get_name(ziz_sceneitem_get_source(item))) + "/" + group);
			return true;
		}
	};
	QStringList out;
	ziz_scene_enum_items(scene, Walk::Item, &out);
	return out;
}

// The Select flag adds to the selection, so the old one is cleared first. The rows are selected in
// the order given, which lets a caller pick a lower row before an upper one.
static void SelectRows(std::initializer_list<int> rows)
{
	Tree()->selectionModel()->clearSelection();
	for (int row : rows)
		Tree()->selectionModel()->select(Tree()->GetStm()->index(row), QItemSelectionModel::Select);
}

// The counter sees the signals sent while action runs. The connection is declared after the
// counter and so is destroyed first: the callback cannot write to a counter that has gone.
static int CountReorders(ziz_scene_t *scene, const std::function<void()> &action)
{
	int count = 0;
	ZIZSignal conn(ziz_source_get_signal_handler(ziz_scene_get_source(scene)), "reorder",
		       [](void *data, calldata_t *) { (*static_cast<int *>(data))++; }, &count);
	action();
	return count;
}

class TestSourceTree : public QObject {
	Q_OBJECT

	ZIZScene scene;

	/* A top, G (g1 above g2), B bottom. */
	ziz_sceneitem_t *BuildGroupScene(const char *groupName = "G")
	{
		// A new item lands on top, so the scene is built from the bottom up. The finished rows are
		// 0 A, 1 G, 2 g1, 3 g2 and 4 B, the numbers the tests below select and drop on.
		AddColor(scene, "B", 10, 10, 0xFF000000);
		ziz_sceneitem_t *g2 = AddColor(scene, "g2", 10, 10, 0xFF000000);
		ziz_sceneitem_t *g1 = AddColor(scene, "g1", 10, 10, 0xFF000000);
		ziz_sceneitem_t *items[] = {g1, g2};
		ziz_sceneitem_t *group = ziz_scene_insert_group(scene, groupName, items, 2);
		AddColor(scene, "A", 10, 10, 0xFF000000);
		// Reloads the rows so that they show the group with its members.
		Tree()->SceneChanged();
		return group;
	}

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		/* Renames end on focus loss: the window keeps the focus throughout. */
		w->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(w));
		// Removals are logged only while no save is held back, so the tests start once the counter
		// has come down to zero.
		QTRY_COMPARE(w->saveDeferCount, int64_t(0));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { scene = MakeCurrentScene("tree scene"); }

	void cleanup()
	{
		// A test may leave the properties window open on a source of the scene, so it goes before
		// the scene does. Deleting a null pointer does nothing, which covers the tests that opened
		// none.
		delete Main()->propertiesWindow;
		DropScene(scene);
		// Catches a WhenShown callback, as used in nameDialog, whose dialog did not appear in
		// time.
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	/* ---- the model ---------------------------------------------------------- */

	void rowsListMembersUnlessCollapsed()
	{
		ziz_sceneitem_t *group = BuildGroupScene();
		QCOMPARE(RowNames(), QStringList({"A", "G", "g1", "g2", "B"}));
		QVERIFY(Tree()->GetStm()->GroupsPresent());
		QCOMPARE(RowWidget(2)->RowKind(), SourceTreeItem::Kind::Member);

		// Adopt takes over the reference that the getter hands out, so the settings are released
		// with priv.
		ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(group));
		ziz_data_set_bool(priv, "collapsed", true);
		// The flag was written behind the list's back; the reload reads it and leaves out g1 and
		// g2.
		Tree()->SceneChanged();
		QCOMPARE(RowNames(), QStringList({"A", "G", "B"}));
	}

	void getOutsideTheRowsIsEmpty()
	{
		AddColor(scene, "only", 10, 10, 0xFF000000);
		SourceTreeModel *stm = Tree()->GetStm();
		QCOMPARE(stm->rowCount(), 1);
		// With one row the valid range is just 0, so -1 and 1 are its two nearest outsiders.
		QVERIFY(!stm->Get(-1));
		QVERIFY(!stm->Get(1));
		QVERIFY(stm->Get(0));
		// The name is drawn by the row's widget, so the display role stays empty to keep it from
		// being painted twice. Accessibility tools still get it through their own role.
		QVERIFY(!stm->data(stm->index(0), Qt::DisplayRole).isValid());
		QCOMPARE(stm->data(stm->index(0), Qt::AccessibleTextRole).toString(), QString("only"));
		// The invalid index stands for the list itself, which takes drops, while a plain row does
		// not.
		QVERIFY(stm->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
		QVERIFY(!(stm->flags(stm->index(0)) & Qt::ItemIsDropEnabled));
		stm->Clear();
		QVERIFY(!stm->Get(0));
	}

	void addingAGroupReloadsRemovingOneRemovesItsRows()
	{
		AddColor(scene, "plain", 10, 10, 0xFF000000);
		// The spies are created after "plain" was added, so its insertion is not counted.
		QSignalSpy resets(Tree()->GetStm(), &QAbstractItemModel::modelReset);
		QSignalSpy removed(Tree()->GetStm(), &QAbstractItemModel::rowsRemoved);
		ziz_sceneitem_t *group = ziz_scene_add_group(scene, "empty group");
		QVERIFY(group);
		// The group appears through a single model reset, without a call to SceneChanged.
		QCOMPARE(resets.count(), 1);
		QCOMPARE(RowNames(), QStringList({"empty group", "plain"}));

		ziz_sceneitem_t *inner = AddColor(ziz_sceneitem_group_get_scene(group), "inner", 10, 10, 0xFF000000);
		QVERIFY(inner);
		Tree()->SceneChanged();
		QCOMPARE(RowNames(), QStringList({"empty group", "inner", "plain"}));

		// The reload above has added to the count, which must start from zero for the removal.
		resets.clear();
		ziz_sceneitem_remove(group);
		QCOMPARE(RowNames(), QStringList({"plain"}));
		QCOMPARE(removed.count(), 1);
		// The arguments of rowsRemoved are parent, first and last. Rows 0 to 1 are the group and
		// its member, taken out together in one step.
		QCOMPARE(removed.first().at(1).toInt(), 0);
		QCOMPARE(removed.first().at(2).toInt(), 1);
		QCOMPARE(resets.count(), 0);
		QVERIFY(!Tree()->GetStm()->GroupsPresent());
	}

	void reorderMovesRowsOrReloads()
	{
		ziz_sceneitem_t *bottom = AddColor(scene, "Z", 10, 10, 0xFF000000);
		AddColor(scene, "Y", 10, 10, 0xFF000000);
		ziz_sceneitem_t *top = AddColor(scene, "X", 10, 10, 0xFF000000);
		Q_UNUSED(bottom);
		QCOMPARE(RowNames(), QStringList({"X", "Y", "Z"}));

		QSignalSpy moved(Tree()->GetStm(), &QAbstractItemModel::rowsMoved);
		QSignalSpy resets(Tree()->GetStm(), &QAbstractItemModel::modelReset);
		ziz_sceneitem_set_order(top, ZIZ_ORDER_MOVE_BOTTOM);
		// X goes from row 0 to row 2 as one move. Without a reset its widget survives and travels
		// along, which the check on row 2 confirms.
		QCOMPARE(RowNames(), QStringList({"Y", "Z", "X"}));
		QCOMPARE(moved.count(), 1);
		QCOMPARE(resets.count(), 0);
		QVERIFY(RowWidget(2) && RowWidget(2)->SceneItem() == top);

		/* A list that lost a row it never heard about is reloaded. */
		Tree()->GetStm()->Remove(top);
		// The model now holds Y and Z while the engine still has three items. Moves alone cannot
		// bridge that, so the model resets once and X comes back.
		Tree()->GetStm()->ReorderItems();
		QCOMPARE(resets.count(), 1);
		QCOMPARE(RowNames(), QStringList({"Y", "Z", "X"}));
	}

	void newGroupNameSkipsTakenNames()
	{
		const QString first = LocaleQText("Group");
		const QString second = LocaleQText("Basic.Main.Group").arg("2");
		QCOMPARE(Tree()->GetStm()->GetNewGroupName(), first);
		// Ordinary sources occupy the names here, so the search has to look at sources of any kind
		// and not just at groups. The first name has no number and the count starts at 2; with
		// both taken the next is 3.
		AddColor(scene, first.toUtf8().constData(), 10, 10, 0xFF000000);
		AddColor(scene, second.toUtf8().constData(), 10, 10, 0xFF000000);
		QCOMPARE(Tree()->GetStm()->GetNewGroupName(), LocaleQText("Basic.Main.Group").arg("3"));
	}

	/* ---- rows ---------------------------------------------------------------- */

	void rowColours_data()
	{
		QTest::addColumn<int>("preset");
		QTest::addColumn<QString>("color");
		QTest::addColumn<QString>("styleSheet");
		// -1 means that the row must not carry the property at all.
		QTest::addColumn<int>("bgColor");
		// A stored preset of 3 gives the property value 2 and no style sheet. Preset 1 means a
		// custom colour, which goes into the style sheet instead, and 0 means no colour.
		QTest::newRow("preset 3") << 3 << "" << "" << 2;
		QTest::newRow("custom red") << 1 << "#ff0000" << "background: #ff0000" << -1;
		// The text is parsed as a colour and written back in hex, so the name "red" comes out as
		// #ff0000.
		QTest::newRow("custom by name") << 1 << "red" << "background: #ff0000" << -1;
		// This text is not a colour, so it falls back to "none" and no part of it reaches the
		// style sheet.
		QTest::newRow("injected") << 1 << "red;} *{x" << "background: none" << -1;
		QTest::newRow("none") << 0 << "" << "background: none" << -1;
	}

	void rowColours()
	{
		QFETCH(int, preset);
		QFETCH(QString, color);
		QFETCH(QString, styleSheet);
		QFETCH(int, bgColor);
		ziz_sceneitem_t *item = AddColor(scene, "coloured", 10, 10, 0xFF000000);
		ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(item));
		ziz_data_set_int(priv, "color-preset", preset);
		ziz_data_set_string(priv, "color", color.toUtf8().constData());
		// Preset and colour are read when the rows are built, so both are stored before the
		// reload.
		Tree()->SceneChanged();

		SourceTreeItem *row = RowWidget(0);
		QCOMPARE(row->styleSheet(), styleSheet);
		if (bgColor >= 0)
			QCOMPARE(row->property("bgColor").toInt(), bgColor);
		else
			QVERIFY(!row->property("bgColor").isValid());
	}

	void rename_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<int>("ending"); /* 0 Escape, 1 Tab, 2 focus loss, 3 Return */
		QTest::addColumn<QString>("nameAfter");
		QTest::addColumn<QString>("boxTitle");
		QTest::newRow("escape") << "renamed" << 0 << "first" << "";
		QTest::newRow("tab") << "renamed by tab" << 1 << "renamed by tab" << "";
		QTest::newRow("focus loss") << "renamed by focus" << 2 << "renamed by focus" << "";
		// Return with an empty or a taken name brings up a box and keeps the old name.
		QTest::newRow("empty") << "" << 3 << "first" << "NoNameEntered.Title";
		QTest::newRow("taken") << "second" << 3 << "first" << "NameExists.Title";
		// The item's own name does not count as taken, so this row expects no box.
		QTest::newRow("unchanged") << "first" << 3 << "first" << "";
	}

	void rename()
	{
		QFETCH(QString, typed);
		QFETCH(int, ending);
		QFETCH(QString, nameAfter);
		QFETCH(QString, boxTitle);
		// "second" is added first and ends up below, so "first" is row 0, the one being edited.
		AddColor(scene, "second", 10, 10, 0xFF000000);
		ziz_sceneitem_t *item = AddColor(scene, "first", 10, 10, 0xFF000000);
		// Has to exist before the edit ends, because that is when a box may open.
		mw::BoxRecorder boxes;

		Tree()->Edit(0);
		SourceTreeItem *row = RowWidget(0);
		QVERIFY(row->IsEditing());
		// Lets pending events through: a late focus change must not end the edit that has just
		// begun.
		QCoreApplication::processEvents();
		QVERIFY(row->IsEditing());
		Tree()->Edit(0); /* already editing: nothing */
		// The rows are 0 and 1, so -1 and 2 lie just outside and must leave the running edit
		// alone.
		Tree()->Edit(-1);
		Tree()->Edit(2);
		QLineEdit *editor = row->findChild<QLineEdit *>();
		QVERIFY(editor);
		editor->setText(typed);
		switch (ending) {
		case 0:
			QTest::keyClick(editor, Qt::Key_Escape);
			break;
		case 1:
			QTest::keyClick(editor, Qt::Key_Tab);
			break;
		case 2: {
			// The event is sent to the editor directly, so the edit ends as on focus loss while
			// the window keeps the real focus.
			QFocusEvent out(QEvent::FocusOut);
			QApplication::sendEvent(editor, &out);
			break;
		}
		default:
			QTest::keyClick(editor, Qt::Key_Return);
			break;
		}
		QTRY_VERIFY(!row->IsEditing());
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(ziz_sceneitem_get_source(item))), nameAfter);
		// The label has to agree with the engine in each case, also when the name was turned down.
		QCOMPARE(row->findChild<QLabel *>()->text(), nameAfter);
		if (boxTitle.isEmpty()) {
			QCOMPARE(boxes.boxes.count(), 0);
		} else {
			QCOMPARE(boxes.boxes.count(), 1);
			QCOMPARE(boxes.boxes.first().title, LocaleQText(boxTitle.toUtf8().constData()));
		}
	}

	void rowsFollowVisibilityNotLock()
	{
		ziz_sceneitem_t *item = AddColor(scene, "watched", 10, 10, 0xFF000000);
		SourceTreeItem *row = RowWidget(0);
		QList<QCheckBox *> boxes = row->findChildren<QCheckBox *>();
		VisibilityCheckBox *visible = row->findChild<VisibilityCheckBox *>();
		LockedCheckBox *lock = row->findChild<LockedCheckBox *>();
		QVERIFY(visible && lock && visible->isChecked() && !lock->isChecked());

		ziz_sceneitem_set_visible(item, false);
		QTRY_VERIFY(!visible->isChecked());
		ziz_sceneitem_set_locked(item, true);
		// Gives a late update the chance to arrive; without it, an unchanged lock box would prove
		// nothing.
		QCoreApplication::processEvents();
		QVERIFY(!lock->isChecked());

		/* The boxes write the item. */
		QTest::mouseClick(visible, Qt::LeftButton);
		QVERIFY(ziz_sceneitem_visible(item));
		// The item is locked by now but its box is still unchecked, so this click checks it.
		QTest::mouseClick(lock, Qt::LeftButton);
		QVERIFY(lock->isChecked());
	}

	void removalsReachTheRightRows()
	{
		ziz_sceneitem_t *keep = AddColor(scene, "keep", 10, 10, 0xFF000000);
		ziz_sceneitem_t *gone = AddColor(scene, "gone", 10, 10, 0xFF000000);
		// "gone" was added later and lies on top, which puts "keep" in row 1. The QPointer shows
		// that its widget survives the removal instead of being built again.
		QPointer<SourceTreeItem> keepRow = RowWidget(1);
		mw::Log().Clear();

		ziz_sceneitem_remove(gone);
		QCOMPARE(RowNames(), QStringList({"keep"}));
		QVERIFY(keepRow && keepRow->SceneItem() == keep);
		QVERIFY(mw::Log().Contains("User Removed source 'gone' (color_source) from scene 'tree scene'"));

		/* While saves are held back the row goes without the log line. */
		ziz_sceneitem_t *quiet = AddColor(scene, "quiet", 10, 10, 0xFF000000);
		// Raised just around the removal and lowered again: the window is shared, so a counter
		// left up would hold back the log lines of later tests too.
		Main()->saveDeferCount++;
		ziz_sceneitem_remove(quiet);
		Main()->saveDeferCount--;
		QCOMPARE(RowNames(), QStringList({"keep"}));
		QVERIFY(!mw::Log().Contains("User Removed source 'quiet'"));
	}

	/* Rows, visibility rows and labels of one scene drop their connections
	 * inside the removal signals; none of them is skipped or hangs. */
	void listenersDisconnectingInsideTheSignal()
	{
		// This scene is not the current one, so the tree builds no rows for it. The widgets are
		// made by hand, and the test decides when they go.
		ZIZScene other = ZIZScene::Adopt(ziz_scene_create_private("other scene"));
		std::vector<std::unique_ptr<SourceTreeItem>> rows;
		std::vector<std::unique_ptr<VisibilityItemWidget>> visibility;
		std::vector<std::unique_ptr<ZIZSourceLabel>> labels;
		std::vector<QSignalSpy *> removedSpies;
		// Four items with a row, a visibility row and a label each make twelve listeners, next to
		// the label on the scene itself.
		for (int i = 0; i < 4; i++) {
			ziz_sceneitem_t *item = AddColor(other, ("member " + std::to_string(i)).c_str(), 10, 10, 0xFF000000);
			rows.emplace_back(new SourceTreeItem(Tree(), ZIZSceneItem(item)));
			visibility.emplace_back(new VisibilityItemWidget(item));
			labels.emplace_back(new ZIZSourceLabel(ziz_sceneitem_get_source(item)));
		}
		ZIZSourceLabel sceneLabel(ziz_scene_get_source(other));
		QSignalSpy sceneRemoved(&sceneLabel, &ZIZSourceLabel::Removed);

		/* One item first: only its row lets go. */
		ziz_sceneitem_remove(rows[0]->SceneItem());
		QVERIFY(!rows[0]->SceneItem());
		// The other three rows stay bound to their items, so a removal signal must be matched to
		// the item it names.
		for (size_t i = 1; i < rows.size(); i++)
			QVERIFY(rows[i]->SceneItem());

		// Removing the scene's source makes the three remaining rows let go while the signal is
		// still being delivered.
		ziz_source_remove(ziz_scene_get_source(other));
		QCOMPARE(sceneRemoved.count(), 1);
		for (auto &row : rows)
			QVERIFY(!row->SceneItem());
		// The test's reference to the scene goes first, while the widgets still exist, so they
		// have to stand the loss of what they were watching and then be destroyed in turn.
		other = ZIZScene();
		rows.clear();
		visibility.clear();
		labels.clear();
	}

	void doubleClicks()
	{
		BuildGroupScene();
		// Row 1 is the group G. A double click folds it, which takes g1 and g2 out of the rows,
		// and a second one unfolds it.
		SourceTreeItem *groupRow = RowWidget(1);
		QTest::mouseDClick(groupRow, Qt::LeftButton);
		QCOMPARE(RowNames(), QStringList({"A", "G", "B"}));
		// The widget is fetched again because folding may have replaced it.
		QTest::mouseDClick(RowWidget(1), Qt::LeftButton);
		QCOMPARE(RowNames(), QStringList({"A", "G", "g1", "g2", "B"}));

		QTest::mouseDClick(RowWidget(0), Qt::LeftButton);
		// On a plain source the double click opens the properties window instead, which may take a
		// turn of the event loop.
		QTRY_VERIFY(Main()->propertiesWindow);
		QCOMPARE(Main()->propertiesWindow->windowTitle(), LocaleQText("Basic.PropertiesWindow").arg("A"));
		Main()->propertiesWindow->close();
		/* An existing source stays where it is. */
		QCoreApplication::processEvents();
		QCOMPARE(RowNames(), QStringList({"A", "G", "g1", "g2", "B"}));
	}

	void emptyListMessageFollowsTheTheme()
	{
		SourceTree *tree = Tree();
		tree->resize(300, 300);
		QPalette light = tree->palette();
		// The text colour decides which picture is used: black text stands for a light theme,
		// white for a dark one.
		light.setColor(QPalette::Text, Qt::black);
		tree->setPalette(light);
		// The tree picks its picture again when this signal arrives, so it is sent after each
		// palette change.
		emit CurrentApp()->StyleChanged();
		QCOMPARE(tree->NoSourcesPicture(), QString(":res/images/no_sources.svg"));

		QImage image = tree->viewport()->grab().toImage();
		/* The light theme's picture: dark grey strokes, centred under the text. */
		int textTop = image.height(), textBottom = -1;
		// Finds the rows of pixels that the text covers. The start values are chosen so that an
		// image without text leaves textBottom at -1 and fails the check below.
		for (int y = 0; y < image.height(); y++)
			for (int x = 0; x < image.width(); x++)
				if (Near(image.pixel(x, y), Qt::black, 40)) {
					textTop = std::min(textTop, y);
					textBottom = std::max(textBottom, y);
				}
		int left = image.width(), right = -1, top = image.height();
		// Starts below the text, so the grey edges of smoothed letters are not taken for strokes
		// of the picture. The tolerance is narrower than for the text, 8 against 40.
		for (int y = textBottom + 1; y < image.height(); y++)
			for (int x = 0; x < image.width(); x++)
				if (Near(image.pixel(x, y), QColor(0x50, 0x50, 0x50), 8)) {
					left = std::min(left, x);
					right = std::max(right, x);
					top = std::min(top, y);
				}
		QVERIFY(textBottom >= 0);
		QVERIFY(right > left);
		// The picture's middle may be off by two pixels for rounding: in an image 300 wide it has
		// to lie between 148 and 152.
		QVERIFY(qAbs((left + right) / 2 - image.width() / 2) <= 2);
		QVERIFY(textTop < top);

		QPalette dark = tree->palette();
		dark.setColor(QPalette::Text, Qt::white);
		tree->setPalette(dark);
		emit CurrentApp()->StyleChanged();
		QVERIFY(tree->NoSourcesPicture().endsWith("themes/Dark/no_sources.svg"));
		// The light picture's path starts with a colon and is a Qt resource, while the dark one is
		// a file on disk and can be checked for.
		QVERIFY(QFileInfo::exists(tree->NoSourcesPicture()));

	}

	void selectionMirrorsBothWays()
	{
		ziz_sceneitem_t *lower = AddColor(scene, "lower", 10, 10, 0xFF000000);
		ziz_sceneitem_t *upper = AddColor(scene, "upper", 10, 10, 0xFF000000);
		// "upper" was added last and is row 0, so row 1 is "lower".
		SelectRows({1});
		QVERIFY(ziz_sceneitem_selected(lower) && !ziz_sceneitem_selected(upper));
		Tree()->selectionModel()->clearSelection();
		QVERIFY(!ziz_sceneitem_selected(lower));

		ziz_sceneitem_select(upper, true);
		// A selection made in the list reaches the engine at once, as checked above; the way back
		// may go through the event loop, so it is polled.
		QTRY_VERIFY(Tree()->selectionModel()->isSelected(Tree()->GetStm()->index(0)));
		ziz_sceneitem_select(upper, false);
		QTRY_VERIFY(!Tree()->selectionModel()->isSelected(Tree()->GetStm()->index(0)));
	}

	/* ---- drops ------------------------------------------------------------------- */

	void dropBottomRowOnTop()
	{
		AddColor(scene, "Z", 10, 10, 0xFF000000);
		AddColor(scene, "Y", 10, 10, 0xFF000000);
		AddColor(scene, "X", 10, 10, 0xFF000000);
		SelectRows({2});
		QSignalSpy resets(Tree()->GetStm(), &QAbstractItemModel::modelReset);
		// A QVERIFY inside the lambda returns from the lambda alone, and the test goes on to the
		// comparisons below.
		const int reorders = CountReorders(
			scene, [] { QVERIFY(Tree()->MoveSelectedRows(0, SourceTree::DropPlace::Above)); });
		// The whole drop has to reach the engine as one reorder, and the list follows by moving
		// its rows rather than by a reset.
		QCOMPARE(reorders, 1);
		QCOMPARE(resets.count(), 0);
		QCOMPARE(RowNames(), QStringList({"Z", "X", "Y"}));
		QCOMPARE(EngineOrder(scene), QStringList({"Z", "X", "Y"}));
		// The flag must be down again once the drop is over, since the later tests use the same
		// tree.
		QVERIFY(!Tree()->IgnoreReorder());
	}

	void dropsIntoAndOutOfGroups_data()
	{
		QTest::addColumn<QList<int>>("selected");
		QTest::addColumn<int>("dropRow");
		QTest::addColumn<int>("indicator");
		QTest::addColumn<QStringList>("rows");
		QTest::addColumn<QStringList>("engine");
		// The column type is int, so the places are stored as numbers and cast back where
		// MoveSelectedRows is called.
		const int above = int(SourceTree::DropPlace::Above), on = int(SourceTree::DropPlace::On),
			  below = int(SourceTree::DropPlace::Below);
		// B is row 4 and G row 1. Dropped on the group it becomes the first member; in the next
		// data row, dropped above the group, it stays outside.
		QTest::newRow("onto a group row")
			<< QList<int>{4} << 1 << on << QStringList({"A", "G", "B", "g1", "g2"})
			<< QStringList({"A", "G", "B/G", "g1/G", "g2/G"});
		QTest::newRow("above a group row")
			<< QList<int>{4} << 1 << above << QStringList({"A", "B", "G", "g1", "g2"})
			<< QStringList({"A", "B", "G", "g1/G", "g2/G"});
		// Row 3 is g2: dropped above A, which is outside the group, it leaves G and becomes a
		// scene item of its own.
		QTest::newRow("member above the top")
			<< QList<int>{3} << 0 << above << QStringList({"g2", "A", "G", "g1", "B"})
			<< QStringList({"g2", "A", "G", "g1/G", "B"});
		// Selecting G together with g1 must not pull the member out: g1 travels inside its group
		// and stays above g2.
		QTest::newRow("group with its own member")
			<< QList<int>{1, 2} << 4 << below << QStringList({"A", "B", "G", "g1", "g2"})
			<< QStringList({"A", "B", "G", "g1/G", "g2/G"});
		// Row -1 is the empty space under the list; a drop there puts the item at the very bottom.
		QTest::newRow("below the last row")
			<< QList<int>{0} << -1 << below << QStringList({"G", "g1", "g2", "B", "A"})
			<< QStringList({"G", "g1/G", "g2/G", "B", "A"});
	}

	void dropsIntoAndOutOfGroups()
	{
		QFETCH(QList<int>, selected);
		QFETCH(int, dropRow);
		QFETCH(int, indicator);
		QFETCH(QStringList, rows);
		QFETCH(QStringList, engine);
		BuildGroupScene();
		Tree()->selectionModel()->clearSelection();
		// SelectRows takes an initializer list, which cannot be made from the fetched QList, so
		// its loop is repeated here.
		for (int row : selected)
			Tree()->selectionModel()->select(Tree()->GetStm()->index(row), QItemSelectionModel::Select);
		QVERIFY(Tree()->MoveSelectedRows(dropRow, SourceTree::DropPlace(indicator)));
		QCOMPARE(RowNames(), rows);
		QCOMPARE(EngineOrder(scene), engine);
		/* Rows and engine agree: a reload changes nothing. */
		Tree()->SceneChanged();
		QCOMPARE(RowNames(), rows);
	}

	void dropOntoACollapsedGroup()
	{
		ziz_sceneitem_t *group = BuildGroupScene();
		ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(group));
		ziz_data_set_bool(priv, "collapsed", true);
		Tree()->SceneChanged();
		SelectRows({0});
		// A leaves the rows, because it is now inside a folded group, but the engine has it as the
		// first member of G.
		QVERIFY(Tree()->MoveSelectedRows(1, SourceTree::DropPlace::On));
		QCOMPARE(RowNames(), QStringList({"G", "B"}));
		QCOMPARE(EngineOrder(scene), QStringList({"G", "A/G", "g1/G", "g2/G", "B"}));
	}

	void groupsNeverGoIntoGroups()
	{
		BuildGroupScene();
		ziz_sceneitem_t *h2 = AddColor(scene, "h2", 10, 10, 0xFF000000);
		ziz_sceneitem_t *h1 = AddColor(scene, "h1", 10, 10, 0xFF000000);
		ziz_sceneitem_t *items[] = {h1, h2};
		QVERIFY(ziz_scene_insert_group(scene, "H", items, 2));
		Tree()->SceneChanged();
		QCOMPARE(RowNames(), QStringList({"H", "h1", "h2", "A", "G", "g1", "g2", "B"}));
		SelectRows({0});
		const QStringList before = EngineOrder(scene);
		// Row 5 is g1, a member of G, so the drop would put the group H inside G. It is refused as
		// a whole: the result is false, and neither engine nor rows change.
		QVERIFY(!Tree()->MoveSelectedRows(5, SourceTree::DropPlace::On));
		QCOMPARE(EngineOrder(scene), before);
		QCOMPARE(RowNames(), QStringList({"H", "h1", "h2", "A", "G", "g1", "g2", "B"}));
	}

	void groupingRowsOneAndThreeOfFive()
	{
		// Created in reverse, since a new item lands on top and I0 is to be row 0.
		for (const char *name : {"I4", "I3", "I2", "I1", "I0"})
			AddColor(scene, name, 10, 10, 0xFF000000);
		QCOMPARE(RowNames(), QStringList({"I0", "I1", "I2", "I3", "I4"}));
		// The items are kept by pointer because grouping shifts the rows.
		ziz_sceneitem_t *i1 = Item(1);
		ziz_sceneitem_t *i3 = Item(3);
		// Selected lower row first, to show that the members' order comes from the list and not
		// from the order of selection: I1 still ends up above I3.
		SelectRows({3, 1});
		QMetaObject::invokeMethod(Tree(), "GroupSelectedItems");

		const QString groupName = LocaleQText("Group");
		// The group takes the place of its topmost member, row 1, and I2, which lay between the
		// two, now follows it.
		QCOMPARE(RowNames(), QStringList({"I0", groupName, "I1", "I3", "I2", "I4"}));
		QVERIFY(ziz_sceneitem_is_group(Item(1)));
		QVERIFY(ziz_sceneitem_selected(Item(1)));
		// The selection passes from the members to the new group.
		QVERIFY(!ziz_sceneitem_selected(i1) && !ziz_sceneitem_selected(i3));
		QCOMPARE(ziz_sceneitem_get_group(scene, i1), Item(1));
		QCOMPARE(RowWidget(2)->RowKind(), SourceTreeItem::Kind::Member);
		QTRY_VERIFY(RowWidget(1)->IsEditing());
		// The new group opens for renaming by itself; that is ended here, before cleanup drops the
		// scene.
		RowWidget(1)->ExitEditMode(false);
	}

	/* ---- small widgets ------------------------------------------------------------- */

	void visibilityRowFollowsTheSource()
	{
		ZIZSource source = ZIZSource::Adopt(ziz_source_create_private("color_source", "filter-like", nullptr));
		QListWidget list;
		QListWidgetItem *entry = new QListWidgetItem(&list);
		SetupVisibilityItem(&list, entry, source);
		VisibilityItemWidget *row = qobject_cast<VisibilityItemWidget *>(list.itemWidget(entry));
		QVERIFY(row);
		VisibilityCheckBox *box = row->findChild<VisibilityCheckBox *>();
		QVERIFY(box && box->isChecked());

		QTest::mouseClick(box, Qt::LeftButton);
		QVERIFY(!ziz_source_enabled(source));

		// Switched on again before the spy exists, so that this change is not part of the count.
		ziz_source_set_enabled(source, true);
		QSignalSpy toggled(box, &QCheckBox::toggled);
		ziz_source_set_enabled(source, false);
		// Repeats the state the source already has. One toggle in total shows that the repeat does
		// not reach the box as a change.
		ziz_source_set_enabled(source, false);
		QTRY_VERIFY(!box->isChecked());
		QCOMPARE(toggled.count(), 1);

		ziz_source_set_name(source, "renamed filter");
		QTRY_COMPARE(row->findChild<QLabel *>()->text(), QString("renamed filter"));
	}

	void nameDialog_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<bool>("accept");
		QTest::addColumn<int>("maxSize");
		QTest::addColumn<bool>("result");
		QTest::addColumn<QString>("output");
		QTest::addColumn<int>("maxLength");
		QTest::newRow("trimmed") << "  a b\t" << true << 256 << true << "a b" << 256;
		// Blanks are trimmed away and the dialog still reports success, so a caller has to deal
		// with an empty name itself.
		QTest::newRow("blanks only") << " \t " << true << 256 << true << "" << 256;
		// A cancelled dialog leaves the caller's string as it was.
		QTest::newRow("cancel") << "ignored" << false << 256 << false << "kept" << 256;
		// Limits of 0, -1 and 40000 are not taken over, and the field gets 256 instead; the 10 in
		// the last row is used as given.
		QTest::newRow("max 0") << "x" << true << 0 << true << "x" << 256;
		QTest::newRow("max -1") << "x" << true << -1 << true << "x" << 256;
		QTest::newRow("max 40000") << "x" << true << 40000 << true << "x" << 256;
		QTest::newRow("max 10") << "x" << true << 10 << true << "x" << 10;
	}

	void nameDialog()
	{
		QFETCH(QString, typed);
		QFETCH(bool, accept);
		QFETCH(int, maxSize);
		QFETCH(bool, result);
		QFETCH(QString, output);
		QFETCH(int, maxLength);
		int seenMax = -1;
		bool preselected = false;
		// Registered before the call, because AskForName does not return until the dialog is
		// closed. The findings go into locals and are compared afterwards, outside the callback.
		WhenShown<NameDialog>([&](NameDialog *dialog) {
			QLineEdit *edit = dialog->findChild<QLineEdit *>("userText");
			seenMax = edit->maxLength();
			// The preset text is expected to be selected, so typing replaces it; otherwise "x"
			// would give "keptx".
			preselected = edit->selectedText() == "kept";
			QTest::keyClicks(edit, typed);
			if (accept)
				dialog->accept();
			else
				dialog->reject();
		});
		std::string name = "kept";
		const bool ok = NameDialog::AskForName(Main(), "Title", "Question", name, "kept", maxSize);
		QCOMPARE(ok, result);
		QCOMPARE(QString::fromStdString(name), output);
		QCOMPARE(seenMax, maxLength);
		QVERIFY(preselected);
	}

	void sourceLabelFollowsItsSource()
	{
		ZIZSource source = ZIZSource::Adopt(ziz_source_create("color_source", "labelled", nullptr, nullptr));
		ZIZSourceLabel label(source);
		QSignalSpy renamed(&label, &ZIZSourceLabel::Renamed);
		QSignalSpy destroyed(&label, &ZIZSourceLabel::Destroyed);
		QCOMPARE(label.text(), QString("labelled"));

		ziz_source_set_name(source, "relabelled");
		QTRY_COMPARE(label.text(), QString("relabelled"));
		QCOMPARE(renamed.count(), 1);

		ziz_source_remove(source);
		// Lets go of the test's own reference. Destroyed can arrive here only if the label does
		// not keep the source alive itself.
		source = ZIZSource();
		QCOMPARE(destroyed.count(), 1);

		// A new source takes over the very name the label shows. Renaming it must not touch the
		// label, which is tied to the source object and not to its name.
		ZIZSource another = ZIZSource::Adopt(ziz_source_create("color_source", "relabelled", nullptr, nullptr));
		ziz_source_set_name(another, "someone else");
		// A wrongly connected label might update late, so pending events run before the text and
		// the count are compared.
		QCoreApplication::processEvents();
		QCOMPARE(label.text(), QString("relabelled"));
		QCOMPARE(renamed.count(), 1);
		ziz_source_remove(another);
	}
};

EDITING_TEST_MAIN(TestSourceTree)

#include "test-source-tree.moc"
