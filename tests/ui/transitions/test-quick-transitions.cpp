/* Quick transitions of a real main window: the two made with the default
 * scenes, their texts, triggering, buttons and menus in studio mode,
 * hotkeys, and their saved and loaded forms. */

#include "action-harness.hpp"
#include "transition-support.hpp"

#include <QRegularExpression>
#include <QSpinBox>
#include <QWidgetAction>

using namespace actions;
using namespace trtest;

namespace {

// Exercises the quick transition records of a main window: how they are created, shown as buttons,
// bound to hotkeys, triggered, and turned into JSON data and back. One window serves the whole
// run; initTestCase opens it and keeps the first two list entries as fade and cut, and cleanup
// restores studio mode, records, current transition and duration between tests. Tests add records
// through Add and, where the program output matters, put scene 1 in the program and scene 2 in the
// preview, then poll ProgramShows. The defaults test depends on its place, as it reads records
// that the first cleanup clears.
struct HotkeyInfo {
	bool found = false;
	std::string name, description;
};

// Walks the registered hotkeys until the id matches; returning true from the callback goes on and
// false stops. The strings are copied, so the result stays usable after the hotkey is gone. For an
// id that is not registered, found stays false.
HotkeyInfo Hotkey(ziz_hotkey_id id)
{
	struct Find {
		ziz_hotkey_id id;
		HotkeyInfo info;
	} find{id, {}};
	ziz_enum_hotkeys(
		[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
			auto *f = static_cast<Find *>(data);
			if (id != f->id)
				return true;
			f->info = {true, ziz_hotkey_get_name(key), ziz_hotkey_get_description(key)};
			return false;
		},
		&find);
	return find.info;
}

// Returns an owning reference, so a caller may use it as a temporary argument.
ZIZSource SceneSource(int n)
{
	return ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8().constData()));
}

QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

// The text must match exactly, and null comes back when no entry has it. Callers that trigger the
// result at once rely on the entry being there.
QAction *ActionNamed(QMenu *menu, const QString &text)
{
	for (QAction *action : menu->actions())
		if (action->text() == text)
			return action;
	return nullptr;
}

/* The object's JSON text without its layout, keys in their stored order. */
QString Compact(ziz_data_t *data)
{
	// Removes each line break with the indentation after it, then the blank after a key's colon,
	// so an indented object with id 3 becomes {"id":3} and can be compared as one string.
	return QString::fromUtf8(ziz_data_get_json(data)).remove(QRegularExpression("\\n *")).replace("\": ", "\":");
}

QSpinBox *MenuSpinBox(QMenu *menu)
{
	return menu->findChild<QSpinBox *>();
}

/* The program side is the scene (a private copy of it). */
bool ProgramShows(ziz_source_t *scene)
{
	ZIZSource side = ProgramSide();
	// Being a copy, the program side can be matched by name only, not by pointer. An empty program
	// side counts as not showing the scene.
	return side && NameOf(side) == NameOf(scene);
}

} // namespace

class TestQuickTransitions : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// References held for the whole run, so a test can take a transition out of the list and put
	// the same one back.
	ZIZSource fade, cut;

	ZIZSource Item(int i) { return w->ui->transitions->itemData(i).value<ZIZSource>(); }

	/* A record and, in studio mode, its button. */
	QuickTransition *Add(ziz_source_t *transition, int duration)
	{
		const int id = w->nextQuickTransitionId++;
		// The record has to exist before the next two calls, which find it by its id to make the
		// button and the hotkey.
		w->quickTransitions.emplace_back(transition, duration, id);
		w->AddQuickTransitionId(id);
		w->AddQuickTransitionHotkey(w->GetQuickTransition(id));
		// Points into the record list, and changes to that list can invalidate it. Tests that go
		// on adding or removing keep the id and look the record up again.
		return w->GetQuickTransition(id);
	}

	/* Studio mode with scene 1 in the program and scene 2 in the preview. */
	void StudioWithScene2InThePreview()
	{
		// Scene 1 is made current before studio mode starts, so it is what the program shows; the
		// later switch to scene 2 then reaches only the preview.
		w->SetCurrentScene(SceneSource(1), true, false);
		w->SetPreviewProgramMode(true);
		w->SetCurrentScene(SceneSource(2), false, false);
		// A failed check returns from this helper only; the test is marked as failed but its
		// remaining lines still run.
		QVERIFY(ProgramShows(SceneSource(1)));
	}

	void WaitIdle()
	{
		// A transition time of 1 means that it has finished. The short wait afterwards runs the
		// event loop, so calls queued at the end are handled too.
		QTRY_VERIFY_WITH_TIMEOUT(ziz_transition_get_time(ZIZSourceTake(ziz_get_output_source(0))) >= 1.0f, 15000);
		QTest::qWait(50);
	}

private slots:
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
		fade = Item(0);
		cut = Item(1);
		// The tests use list row 0 as fade and row 1 as cut, so this order is checked once before
		// any of them.
		QCOMPARE(QString(ziz_source_get_id(fade)), QString("fade_transition"));
		QCOMPARE(QString(ziz_source_get_id(cut)), QString("cut_transition"));
	}

	void cleanup()
	{
		// Comes first so that no transition is still running while studio mode is switched off and
		// the transition replaced.
		WaitIdle();
		w->SetPreviewProgramMode(false);
		w->swapScenesMode = true;
		w->ClearQuickTransitions();
		w->SetTransition(fade);
		w->ui->transitionDuration->setValue(300);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* Runs first: the window's own defaults. */
	void defaultScenesMakeTwoRecordsWithoutHotkeys()
	{
		QCOMPARE(w->quickTransitions.size(), size_t(2));
		for (int i = 0; i < 2; i++) {
			const QuickTransition &qt = w->quickTransitions[size_t(i)];
			// Ids start at 1, not 0; the loading test below shows that an entry with id 0 is
			// skipped.
			QCOMPARE(qt.id, i + 1);
			QCOMPARE(qt.source.Get(), Item(i).Get());
			QCOMPARE(qt.duration, 300);
			QCOMPARE(qt.hotkey, ZIZ_INVALID_HOTKEY_ID);
			QVERIFY(!qt.button);
		}
		// A duration is shown for the fade only, as a cut takes no time and its text is the bare
		// name.
		QCOMPARE(w->MakeQuickTransitionText(&w->quickTransitions[0]), NameOf(fade) + " (300ms)");
		QCOMPARE(w->MakeQuickTransitionText(&w->quickTransitions[1]), NameOf(cut));

		ZIZDataArray saved = ZIZDataArrayTake(w->SaveQuickTransitions());
		QCOMPARE(ziz_data_array_count(saved), size_t(2));
		for (size_t i = 0; i < 2; i++) {
			ZIZData entry = ZIZDataTake(ziz_data_array_item(saved, i));
			// The comparison is on text, so the order of the four keys is checked along with their
			// values.
			QCOMPARE(Compact(entry),
				 QString("{\"name\":\"%1\",\"duration\":300,\"hotkeys\":[],\"id\":%2}")
					 .arg(NameOf(Item(int(i))))
					 .arg(i + 1));
		}

		/* With one transition in the list only one record is made. */
		w->ClearQuickTransitions();
		{
			// With signals blocked, taking the row out does not make the window react to a changed
			// selection.
			QSignalBlocker block(w->ui->transitions);
			w->ui->transitions->removeItem(1);
		}
		w->CreateDefaultQuickTransitions();
		QCOMPARE(w->quickTransitions.size(), size_t(1));
		// Clearing does not restart the count: ids 1 and 2 are used up, so the new record gets 3.
		QCOMPARE(w->quickTransitions[0].id, 3);
		QSignalBlocker block(w->ui->transitions);
		// Puts cut back in row 1, where Item and the later tests expect it.
		w->ui->transitions->insertItem(1, NameOf(cut), QVariant::fromValue(cut));
	}

	void triggeringSendsThePreviewWithTheRecordsTransition()
	{
		QuickTransition *slow = Add(cut, 1500);
		// The id is kept because another record is added further down, after which the pointer may
		// no longer be valid.
		const int slowId = slow->id;

		/* Outside studio mode, and an unknown id, do nothing. */
		w->TriggerQuickTransition(slowId);
		w->SetPreviewProgramMode(true);
		w->TriggerQuickTransition(9999);
		QCOMPARE(w->ui->transitionDuration->value(), 300);
		QCOMPARE(w->GetCurrentTransition().Get(), fade.Get());
		w->SetPreviewProgramMode(false);

		StudioWithScene2InThePreview();
		/* The record chose its transition: the scene's override is not used. */
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(SceneSource(2)));
		// The override names the fade while the record holds the cut, so the checks below can tell
		// which of the two was used.
		ziz_data_set_string(priv, "transition", ziz_source_get_name(fade));
		w->TriggerQuickTransition(slowId);
		QCOMPARE(w->GetCurrentTransition().Get(), cut.Get());
		QCOMPARE(ZIZSourceTake(ziz_get_output_source(0)).Get(), cut.Get());
		QCOMPARE(w->ui->transitionDuration->value(), 1500);
		QTRY_VERIFY(ProgramShows(SceneSource(2)));
		QVERIFY(!w->transitionOverridden);
		ziz_data_set_string(priv, "transition", "");

		/* Above the list's maximum it runs at the maximum. */
		QuickTransition *tooLong = Add(fade, 15000);
		w->TriggerQuickTransition(tooLong->id);
		QCOMPARE(w->ui->transitionDuration->value(), 10000);
		// Stopped by hand because a ten-second fade would otherwise hold up the wait in cleanup.
		ziz_transition_force_stop(ZIZSourceTake(ziz_get_output_source(0)));
	}

	void theAddMenuMakesAButtonAndAHotkey()
	{
		StudioWithScene2InThePreview();
		QPushButton *add = nullptr;
		// The button is recognised by its theme property.
		for (QPushButton *b : w->programOptions->findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		QVERIFY(add);

		// Read in advance: the record made through the menu takes the next free id, which is how
		// it is found afterwards.
		const int id = w->nextQuickTransitionId;
		QStringList entries;
		// The timer is set before the click because the click does not return while the menu is
		// open; the callback runs inside the menu's own event loop. If no menu appears, entries
		// stays empty and the comparison after the click fails.
		QTimer::singleShot(0, [&]() {
			QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
			if (!menu)
				return;
			entries = MenuRecorder::Entries(menu);
			MenuSpinBox(menu)->setValue(800);
			QAction *chosen = ActionNamed(menu, NameOf(cut));
			menu->close();
			chosen->trigger();
		});
		add->click();
		// The dash is the separator, and the empty text is the row that holds the duration spin
		// box.
		QCOMPARE(entries, (QStringList{NameOf(fade), NameOf(cut), "-", ""}));

		QuickTransition *qt = w->GetQuickTransition(id);
		QVERIFY(qt);
		QCOMPARE(w->nextQuickTransitionId, id + 1);
		QCOMPARE(qt->duration, 800);
		QCOMPARE(qt->source.Get(), cut.Get());
		QVERIFY(qt->button);
		QCOMPARE(qt->button->text(), NameOf(cut));
		/* Under the quick-transitions row, before the closing stretch. */
		QLayout *layout = w->programOptions->layout();
		const int at = layout->indexOf(qt->button);
		QCOMPARE(at, 3);
		QVERIFY(layout->itemAt(at + 1)->spacerItem());

		const HotkeyInfo hotkey = Hotkey(qt->hotkey);
		QVERIFY(hotkey.found);
		QCOMPARE(QString::fromStdString(hotkey.name), QString("ZIZBasic.QuickTransition.%1").arg(id));
		QCOMPARE(QString::fromStdString(hotkey.description),
			 LocaleQText("QuickTransitions.HotkeyName").arg(NameOf(cut)));

		/* The button runs it. */
		emit qt->button->clicked();
		QTRY_VERIFY(ProgramShows(SceneSource(2)));
	}

	void everyOperationFindsItsRecordById()
	{
		w->SetPreviewProgramMode(true);
		QuickTransition *first = Add(fade, 400);
		const int firstId = first->id;
		const int middleId = Add(cut, 500)->id;
		const int lastId = Add(fade, 600)->id;

		// The guarded pointer turns null once the button is destroyed, which is how the removal is
		// seen below.
		QPointer<QPushButton> middleButton = w->GetQuickTransition(middleId)->button;
		// Taking out the middle record moves the last one from index 2 to index 1 while its id
		// stays the same, so a button tied to an index would now run the wrong record.
		ActionNamed(middleButton->menu(), LocaleQText("Remove"))->trigger();
		QCOMPARE(w->GetQuickTransitionIdx(middleId), -1);
		QTRY_VERIFY(!middleButton);

		emit w->GetQuickTransition(lastId)->button->clicked();
		// The three durations differ, so the value in the box tells which record ran.
		QCOMPARE(w->ui->transitionDuration->value(), 600);
		WaitIdle();
		emit w->GetQuickTransition(firstId)->button->clicked();
		QCOMPARE(w->ui->transitionDuration->value(), 400);
		WaitIdle();

		/* Its menu: another transition and another duration change the
		 * record and its text, not its hotkey's description. */
		QuickTransition *qt = w->GetQuickTransition(firstId);
		const std::string description = Hotkey(qt->hotkey).description;
		ActionNamed(qt->button->menu(), NameOf(cut))->trigger();
		// Looked up again because the menu action may have changed the record list.
		qt = w->GetQuickTransition(firstId);
		QCOMPARE(qt->source.Get(), cut.Get());
		QCOMPARE(qt->button->text(), NameOf(cut));
		MenuSpinBox(qt->button->menu())->setValue(900);
		QCOMPARE(qt->duration, 900);
		// Back to the fade, since a cut's text would not show the new 900 ms.
		ActionNamed(qt->button->menu(), NameOf(fade))->trigger();
		QCOMPARE(qt->button->text(), NameOf(fade) + " (900ms)");
		QCOMPARE(Hotkey(qt->hotkey).description, description);
	}

	void renamingTheFirstTransitionRenamesTheHotkey()
	{
		RegisterConfigTransition();
		ZIZSource wipe = ZIZSourceTake(ziz_source_create_private(kConfigTransition, "Wipe A", nullptr));
		w->AppendTransition(wipe);
		QuickTransition *qt = Add(wipe, 300);
		const int id = qt->id;
		ziz_source_set_name(wipe, "Wipe B");
		// Polled, because the description may follow the rename only after the event loop has run.
		QTRY_COMPARE(QString::fromStdString(Hotkey(w->GetQuickTransition(id)->hotkey).description),
			     LocaleQText("QuickTransitions.HotkeyName").arg("Wipe B (300ms)"));

		/* Pointed at another transition, it still follows the first one. */
		w->GetQuickTransition(id)->source = fade;
		// Renaming the first transition refreshes the text, but the text is built from the
		// record's present transition: the description becomes the fade's name and not "Wipe C".
		ziz_source_set_name(wipe, "Wipe C");
		QTRY_COMPARE(QString::fromStdString(Hotkey(w->GetQuickTransition(id)->hotkey).description),
			     LocaleQText("QuickTransitions.HotkeyName").arg(NameOf(fade) + " (300ms)"));
		// The added transition was appended last, so removing the last row leaves the list with
		// its two built-in entries.
		w->ui->transitions->removeItem(w->ui->transitions->count() - 1);
	}

	void aPressQueuesOneTriggerAndAReleaseNone()
	{
		StudioWithScene2InThePreview();
		QuickTransition *qt = Add(cut, 300);
		const ziz_hotkey_id hotkey = qt->hotkey;

		ziz_hotkey_trigger_routed_callback(hotkey, false);
		// Gives a wrongly queued trigger time to run, so that the check after it means something.
		QTest::qWait(100);
		QVERIFY(ProgramShows(SceneSource(1)));

		/* Queued: nothing has happened when the call returns. */
		ziz_hotkey_trigger_routed_callback(hotkey, true);
		QVERIFY(ProgramShows(SceneSource(1)));
		QTRY_VERIFY(ProgramShows(SceneSource(2)));
		// With scenes swapped, the preview takes over the scene that has just left the program,
		// here scene 1.
		QTRY_COMPARE(CurrentSceneName(w), TabSceneName(1));
	}

	void clearingDropsRecordsHotkeysAndOnlyTheirButtons()
	{
		w->SetPreviewProgramMode(true);
		const ziz_hotkey_id a = Add(fade, 300)->hotkey;
		const ziz_hotkey_id b = Add(cut, 300)->hotkey;
		QWidget *other = new QWidget(w->programOptions);
		// An id of 0 marks a widget that belongs to no quick transition; clearing must leave it in
		// the layout.
		other->setProperty("id", 0);
		w->programOptions->layout()->addWidget(other);
		QPointer<QWidget> guard = other;

		w->ClearQuickTransitions();
		QVERIFY(w->quickTransitions.empty());
		QVERIFY(!Hotkey(a).found && !Hotkey(b).found);
		QVERIFY(guard);
		QVERIFY(w->transitionButton);
		for (int i = 0; i < w->programOptions->layout()->count(); i++)
			if (QWidget *x = w->programOptions->layout()->itemAt(i)->widget())
				QCOMPARE(x->property("id").toInt(), 0);
	}

	void onlyConfigurableTransitionsAreSaved()
	{
		RegisterConfigTransition();
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_int(settings, "edge", 7);
		ZIZSource wipe = ZIZSourceTake(ziz_source_create_private(kConfigTransition, "Saved wipe", settings));
		w->AppendTransition(wipe);

		ZIZDataArray saved = ZIZDataArrayTake(w->SaveTransitions());
		// The list holds the fade, the cut and the new one, but just the configurable one has
		// settings worth storing.
		QCOMPARE(ziz_data_array_count(saved), size_t(1));
		ZIZData entry = ZIZDataTake(ziz_data_array_item(saved, 0));
		QCOMPARE(Compact(entry),
			 QString("{\"name\":\"Saved wipe\",\"id\":\"%1\",\"settings\":{\"edge\":7}}").arg(kConfigTransition));

		/* Loaded back, as a new item that becomes the list's transition. */
		w->ui->transitions->removeItem(w->ui->transitions->count() - 1);
		// Drops the test's own reference, so what is found afterwards was built from the saved
		// data.
		wipe = nullptr;
		w->LoadTransitions(saved);
		QCOMPARE(NameOf(w->GetCurrentTransition()), QString("Saved wipe"));
		ZIZData loaded = ZIZDataTake(ziz_source_get_settings(w->GetCurrentTransition()));
		QCOMPARE(int(ziz_data_get_int(loaded, "edge")), 7);
		w->ui->transitions->removeItem(w->ui->transitions->count() - 1);
	}

	void loadingSkipsIdZeroAndUnknownNames()
	{
		const QString fadeName = NameOf(fade), cutName = NameOf(cut);
		const QString json = QString("[{\"name\":\"%1\",\"duration\":100,\"hotkeys\":[],\"id\":0},"
					     "{\"name\":\"%1\",\"duration\":200,\"hotkeys\":[{\"key\":\"ZIZ_KEY_F9\"}],\"id\":3},"
					     "{\"name\":\"%2\",\"duration\":300,\"hotkeys\":[],\"id\":7},"
					     "{\"name\":\"no such\",\"duration\":400,\"hotkeys\":[],\"id\":9}]")
					     .arg(fadeName, cutName);
		// The parser takes an object at the top level, so the array is wrapped under a key and
		// fetched from there.
		ZIZData wrapper = ZIZDataTake(ziz_data_create_from_json(("{\"a\":" + json + "}").toUtf8().constData()));
		ZIZDataArray array = ZIZDataArrayTake(ziz_data_get_array(wrapper, "a"));
		QVERIFY(array);

		w->LoadQuickTransitions(array);
		// Of the four entries, id 0 and the unknown name drop out, which leaves ids 3 and 7.
		QCOMPARE(w->quickTransitions.size(), size_t(2));
		QCOMPARE(w->quickTransitions[0].id, 3);
		QCOMPARE(w->quickTransitions[0].duration, 200);
		QCOMPARE(w->quickTransitions[1].id, 7);
		QCOMPARE(w->quickTransitions[1].source.Get(), cut.Get());
		// The next id follows the highest one loaded, 7 + 1 = 8; the skipped entry with id 9 does
		// not count, or it would be 10.
		QCOMPARE(w->nextQuickTransitionId, 8);
		// Saving the hotkey again shows that its key binding was restored and not just its name.
		ZIZDataArray bindings = ZIZDataArrayTake(ziz_hotkey_save(w->quickTransitions[0].hotkey));
		QCOMPARE(ziz_data_array_count(bindings), size_t(1));
		ZIZData binding = ZIZDataTake(ziz_data_array_item(bindings, 0));
		QCOMPARE(QString(ziz_data_get_string(binding, "key")), QString("ZIZ_KEY_F9"));
		QCOMPARE(QString::fromStdString(Hotkey(w->quickTransitions[1].hotkey).name),
			 QString("ZIZBasic.QuickTransition.7"));
	}
};

ACTIONS_TEST_MAIN(TestQuickTransitions)

#include "test-quick-transitions.moc"
