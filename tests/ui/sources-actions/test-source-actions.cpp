/* The source menu of the preview (right click), its Add submenu, removal
 * through Backspace with its question and side effects, the last-scene
 * refusal, the one filters dialog, and the order entries. */

#include "action-harness.hpp"
#include "tool-bar.hpp"
#include "test-types.hpp"

#include "window-basic-filters.hpp"

#include <QSignalSpy>

using actions::MenuRecorder;
using actions::Modals;

// Drives the preview's source menus, the removal question and the order actions against the real
// window. Qt Test runs init and cleanup around every test row, so each row starts with its own
// window. A test makes a scene current, fills it, marks items with SelectOnly and then triggers an
// action by real input, by a QAction or by a direct call. MenuRecorder and Modals objects are
// created before the trigger, because they have to be in place when the menu or box opens. The
// outcome is read back from the engine through ItemNames.
class TestSourceActions : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	// Looked up afresh on each call, so the helpers follow whichever scene ShowScene made current
	// last.
	ziz_scene_t *Scene() { return ziz_scene_from_source(w->GetCurrentSceneSource()); }

	// The tab number is turned into the scene's name first, and the engine is asked for the source
	// of that name.
	void ShowScene(int n)
	{
		ZIZSource scene =
			ZIZSourceTake(ziz_get_source_by_name(actions::TabSceneName(n).toUtf8().constData()));
		w->SetCurrentScene(scene, true, false);
	}

	/* A source of the type under `name` in the current scene. */
	ziz_sceneitem_t *AddSource(const char *id, const char *name)
	{
		ZIZSource source = ZIZSourceTake(ziz_source_create(id, name, nullptr, nullptr));
		// The item is a plain pointer into the scene: it stays good as long as the item is there,
		// and a removal frees it.
		return ziz_scene_add(Scene(), source);
	}

	// Clearing comes first because the remove and order actions work on the selection: a leftover
	// item would change the count in the question or the item that moves.
	void SelectOnly(std::initializer_list<ziz_sceneitem_t *> items)
	{
		actions::DeselectAll(Scene());
		for (ziz_sceneitem_t *item : items)
			ziz_sceneitem_select(item, true);
	}

	/* Backspace in the preview, a real key press with the preview focused. */
	bool Backspace()
	{
		// The key goes to whatever has the focus, so it is sent once the preview really has it.
		// Without focus after five seconds the result is false, which callers turn into a failure
		// with QVERIFY.
		w->ui->preview->setFocus();
		if (!QTest::qWaitFor([&]() { return w->ui->preview->hasFocus(); }, 5000))
			return false;
		return actions::Xdotool({"key", "BackSpace"});
	}

	// The slot gets a fixed point, so the menu follows from the selection made beforehand. The
	// direct connection runs it before invokeMethod returns, and value(0) gives an empty list if
	// no menu was recorded, so the caller's comparison fails instead of reading past the end.
	QStringList PreviewMenu()
	{
		MenuRecorder menus;
		QMetaObject::invokeMethod(w, "on_preview_customContextMenuRequested", Qt::DirectConnection,
					  Q_ARG(QPoint, QPoint(10, 10)));
		return menus.menus.value(0);
	}

	// The engine enumerates from the bottom up, so the last name is the topmost item. The callback
	// has no captures, to fit a C function pointer, and reaches the list through param; returning
	// true keeps the enumeration going.
	QStringList ItemNames(ziz_scene_t *scene)
	{
		QStringList names;
		ziz_scene_enum_items(
			scene,
			[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
				static_cast<QStringList *>(param)->append(
					QString::fromUtf8(ziz_source_get_name(ziz_sceneitem_get_source(item))));
				return true;
			},
			&names);
		return names;
	}

private slots:
	// Runs once, before init opens the first window, so the types are known when a window builds
	// its Add menu.
	void initTestCase() { RegisterActionTestTypes(); }

	void init() { QVERIFY(w = actions::OpenWindow(true)); }

	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	void rightClickWithNothingSelectedOffersOnlyAdd()
	{
		ShowScene(2);
		/* The drawing tool bar's window may lie over the preview. */
		w->toolBar->hide();
		MenuRecorder menus;
		// The tool moves the real pointer, so it needs screen coordinates rather than the
		// preview's own. Button 3 in the next step is the right button.
		const QPoint centre = w->ui->preview->mapToGlobal(w->ui->preview->rect().center());
		QVERIFY(actions::Xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
		QVERIFY(actions::Xdotool({"click", "3"}));
		QVERIFY(QTest::qWaitFor([&]() { return !menus.menus.isEmpty(); }, 10000));
		// In a recorded menu a trailing ">" marks a submenu and "-" a separator.
		QCOMPARE(menus.menus[0], QStringList{LocaleQText("Add") + ">"});
	}

	void sourceMenuByType_data()
	{
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("filtersAndProperties");
		QTest::newRow("hand-out layer") << "multiple_image_source" << "ppt" << false;
		QTest::newRow("colour source") << "color_source" << "colour" << true;
	}
	// The expected list has six entries for the hand-out layer, ending in a separator, and eight
	// for the colour source, where Filters and Properties follow that separator.
	void sourceMenuByType()
	{
		QFETCH(QString, id);
		QFETCH(QString, name);
		QFETCH(bool, filtersAndProperties);
		ShowScene(2);
		SelectOnly({AddSource(id.toUtf8().constData(), name.toUtf8().constData())});

		QStringList expected = {LocaleQText("Add") + ">",
					LocaleQText("Remove"),
					"-",
					LocaleQText("Basic.MainMenu.Edit.Order") + ">",
					LocaleQText("Basic.MainMenu.Edit.Transform") + ">",
					"-"};
		if (filtersAndProperties)
			expected << LocaleQText("Filters") << LocaleQText("Properties");
		QCOMPARE(PreviewMenu(), expected);
	}

	void addMenuSortedByCodeUnitWithoutHiddenTypes()
	{
		// The caller owns the menu it gets back, hence the unique_ptr.
		std::unique_ptr<QMenu> add(w->CreateAddSourcePopupMenu());
		QVERIFY(add);
		QCOMPARE(add->title(), LocaleQText("Add"));

		QStringList texts, ids;
		for (QAction *action : add->actions()) {
			texts << action->text();
			ids << QString::fromUtf8(action->data().toByteArray());
		}
		// QString's less-than compares code units, so capitals come before small letters: "V"
		// (0x56) sorts ahead of "i" (0x69). A sort by locale would put "image test" first.
		QStringList sorted = texts;
		std::sort(sorted.begin(), sorted.end());
		QCOMPARE(texts, sorted);
		// indexOf gives -1 for an absent text, which would pass the next comparison, so presence
		// is checked first. That comparison in turn fails if "image test" is absent, which keeps
		// the lookup in ids within range.
		QVERIFY(texts.indexOf("Video test") >= 0);
		QVERIFY(texts.indexOf("Video test") < texts.indexOf("image test"));
		QVERIFY(!texts.contains("PPT"));
		QVERIFY(!texts.contains("Disabled test"));
		QVERIFY(!texts.contains("Deprecated test"));
		QCOMPARE(ids.at(texts.indexOf("image test")), QString("test_lower_type"));
	}

	void removingOneAsksWithItsWord_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("word");
		QTest::newRow("screen share") << "global_monitor" << QString::fromUtf8("屏幕分享");
		QTest::newRow("region") << "region_monitor" << QString::fromUtf8("屏幕分享");
		QTest::newRow("picture") << "local_image" << QString::fromUtf8("图片");
		QTest::newRow("hand-out") << "ppt" << QString::fromUtf8("课件");
		// The name holds the placeholder itself and has to be inserted once, as it stands.
		// Replacing a second time would turn it into "my my $1 camera camera".
		QTest::newRow("any other") << "my $1 camera" << "my $1 camera";
	}
	void removingOneAsksWithItsWord()
	{
		QFETCH(QString, name);
		QFETCH(QString, word);
		ShowScene(2);
		ziz_sceneitem_t *item = actions::AddColor(Scene(), name.toUtf8().constData());
		SelectOnly({item});

		Modals modals;
		// The answer is set before the key press, since the question is modal and has to be
		// answered while it is open.
		modals.Click(LocaleQText("No"));
		QVERIFY(Backspace());
		// Waiting for the box to be recorded is not enough: it must also have closed, or the scene
		// would be checked before the answer took effect.
		QVERIFY(QTest::qWaitFor([&]() { return modals.shown.size() == 1 && !QApplication::activeModalWidget(); },
					10000));
		QCOMPARE(modals.shown[0].title, LocaleQText("ConfirmRemove.Title"));
		QCOMPARE(modals.shown[0].text, LocaleQText("ConfirmRemove.Text").replace("$1", word));
		QCOMPARE(ItemNames(Scene()), QStringList{name});
	}

	void removingTwoAsksOnceAndRemovesFromEveryScene()
	{
		ShowScene(2);
		ziz_sceneitem_t *a = actions::AddColor(Scene(), "A");
		ziz_sceneitem_t *b = actions::AddColor(Scene(), "B");
		ZIZSource scene3 = ZIZSourceTake(ziz_get_source_by_name(actions::TabSceneName(3).toUtf8().constData()));
		// The same two sources get a second pair of items in scene 3, which is neither current nor
		// selected.
		ziz_scene_add(ziz_scene_from_source(scene3), ziz_sceneitem_get_source(a));
		ziz_scene_add(ziz_scene_from_source(scene3), ziz_sceneitem_get_source(b));
		SelectOnly({a, b});

		Modals modals;
		modals.Click(LocaleQText("Yes"));
		QVERIFY(Backspace());
		QVERIFY(QTest::qWaitFor([&]() { return ItemNames(Scene()).isEmpty(); }, 10000));
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].text, LocaleQText("ConfirmRemove.TextMultiple").arg(2));
		// Removal reaches the source and not just the selected item, so its items in other scenes
		// go too.
		QVERIFY(ItemNames(ziz_scene_from_source(scene3)).isEmpty());
	}

	void removingTheHandOutForgetsItsPages()
	{
		ShowScene(2);
		const QString sceneName = actions::TabSceneName(2);
		auto node = [](const QString &scene, const char *page) {
			return PptNode{scene, {PPTFileNode{QString("http://h/") + page, page}}, 0};
		};
		// Two nodes belong to the current scene and one to scene 3. The removal takes the first
		// match, "b.png", so three nodes become two: "a.png" and "c.png".
		w->pptNodes = {node(actions::TabSceneName(3), "a.png"), node(sceneName, "b.png"), node(sceneName, "c.png")};
		// Shown explicitly beforehand, so that isHidden afterwards proves that the removal hid
		// them.
		for (QWidget *widget : {(QWidget *)w->ui->prevButton, (QWidget *)w->ui->nextButton,
					(QWidget *)w->ui->loadingLabel})
			widget->show();
		SelectOnly({AddSource("multiple_image_source", "ppt")});

		Modals modals;
		modals.Click(LocaleQText("Yes"));
		// trigger() runs the action, question included, before it returns; the checks can follow
		// without a wait.
		w->ui->actionRemoveSource->trigger();
		QVERIFY(ItemNames(Scene()).isEmpty());
		QVERIFY(w->ui->prevButton->isHidden());
		QVERIFY(w->ui->nextButton->isHidden());
		QVERIFY(w->ui->loadingLabel->isHidden());
		QCOMPARE(w->pptNodes.size(), 2);
		QCOMPARE(w->pptNodes[0].pages.first().name, QString("a.png"));
		QCOMPARE(w->pptNodes[1].pages.first().name, QString("c.png"));
	}

	void removingTheLocalVideoTakesItsBarDown()
	{
		ShowScene(2);
		ziz_sceneitem_t *video = AddSource("vlc_source", "local video");
		QVERIFY(video);
		// The bar may already be up at this point, so it is raised by hand only if it is down.
		if (!w->videoControlShown)
			w->showVideoControlBar(true);
		QVERIFY(w->videoControlShown);
		SelectOnly({video});

		Modals modals;
		// Refusing the question must leave the bar alone; the same action with Yes then takes it
		// down.
		modals.Click(LocaleQText("No"));
		w->ui->actionRemoveSource->trigger();
		QVERIFY(w->videoControlShown);

		modals.Click(LocaleQText("Yes"));
		w->ui->actionRemoveSource->trigger();
		QVERIFY(ItemNames(Scene()).isEmpty());
		QVERIFY(!w->videoControlShown);
	}

	void removingAScreenCaptureClosesItsFrame_data()
	{
		QTest::addColumn<bool>("closedByHand");
		QTest::newRow("frame open") << false;
		QTest::newRow("frame closed by hand") << true;
	}
	void removingAScreenCaptureClosesItsFrame()
	{
		QFETCH(bool, closedByHand);
		ShowScene(2);
		ziz_sceneitem_t *item = AddSource("monitor_capture", "region_monitor");
		QVERIFY(item);
		/* The removal frees the item: the source is held for the last
		 * question. */
		ZIZSource source(ziz_sceneitem_get_source(item));
		// WA_DeleteOnClose makes closing delete the widget, and the QPointer turns null when that
		// has happened. The deletion goes through the event loop, hence the waits on isNull.
		QPointer<QWidget> frame = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
		frame->setAttribute(Qt::WA_DeleteOnClose);
		frame->show();
		w->SetRegionFrame(source, frame);
		// In this row the frame is already gone when the source is removed, so the removal has to
		// cope with a registered frame that no longer exists.
		if (closedByHand) {
			frame->close();
			QVERIFY(QTest::qWaitFor([&]() { return frame.isNull(); }, 5000));
		}
		SelectOnly({item});

		Modals modals;
		modals.Click(LocaleQText("Yes"));
		w->ui->actionRemoveSource->trigger();
		QVERIFY(ItemNames(Scene()).isEmpty());
		QVERIFY(QTest::qWaitFor([&]() { return frame.isNull(); }, 5000));
		QVERIFY(!w->GetRegionFrame(source));
	}

	void theLastSceneIsRefused()
	{
		// Row 0 is read afresh on each pass, so removing a scene's source has to take its row out
		// of the list at once; otherwise the loop would not end.
		while (w->ui->scenes->count() > 1) {
			ZIZScene scene = w->ui->scenes->item(0)->data(Qt::UserRole).value<ZIZScene>();
			ziz_source_remove(ziz_scene_get_source(scene));
		}
		ZIZSource last = w->GetCurrentSceneSource();
		QVERIFY(last);

		Modals modals;
		// Refusal shows in two ways: the query returns false and one box with the final-scene text
		// appears.
		QVERIFY(!w->QueryRemoveSource(last));
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("FinalScene.Title"));
		QCOMPARE(modals.shown[0].text, LocaleQText("FinalScene.Text"));
	}

	void oneFiltersDialogBoundToTheLastSource()
	{
		ShowScene(2);
		ziz_sceneitem_t *a = actions::AddColor(Scene(), "A");
		ziz_sceneitem_t *b = actions::AddColor(Scene(), "B");
		w->CreateFiltersWindow(ziz_sceneitem_get_source(a));
		w->CreateFiltersWindow(ziz_sceneitem_get_source(b));
		// Opening the second dialog replaces the first, whose deletion may need the event loop, so
		// the count is polled.
		QVERIFY(QTest::qWaitFor(
			[&]() { return w->findChildren<ZIZBasicFilters *>().size() == 1; }, 5000));
		ZIZBasicFilters *dialog = w->findChildren<ZIZBasicFilters *>()[0];
		QVERIFY(dialog->isVisible());
		QCOMPARE(dialog->GetSource(), ziz_sceneitem_get_source(b));
		QCOMPARE(w->filtersWindow.data(), dialog);
	}

	void orderEntriesMoveTheTopSelectedItem()
	{
		ShowScene(2);
		ziz_sceneitem_t *bottom = actions::AddColor(Scene(), "bottom");
		actions::AddColor(Scene(), "middle");
		ziz_sceneitem_t *top = actions::AddColor(Scene(), "top");

		SelectOnly({bottom});
		w->ui->actionMoveToTop->trigger();
		// The last name is the topmost item, so "bottom" has moved from first to last place.
		QCOMPARE(ItemNames(Scene()), (QStringList{"middle", "top", "bottom"}));

		SelectOnly({bottom});
		// The item is already at the top: moving up changes nothing. The same holds below for
		// moving down from the bottom.
		w->ui->actionMoveUp->trigger();
		QCOMPARE(ItemNames(Scene()), (QStringList{"middle", "top", "bottom"}));

		SelectOnly({top});
		w->ui->actionMoveToBottom->trigger();
		QCOMPARE(ItemNames(Scene()), (QStringList{"top", "middle", "bottom"}));
		w->ui->actionMoveDown->trigger();
		QCOMPARE(ItemNames(Scene()), (QStringList{"top", "middle", "bottom"}));
	}
};

int main(int argc, char **argv)
{
	return actions::RunTests<TestSourceActions>(argc, argv, actions::Options());
}

#include "test-source-actions.moc"
