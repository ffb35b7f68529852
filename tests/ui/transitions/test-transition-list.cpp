/* The transition list's editing on a real main window: the add menu of the
 * configurable types, names proposed and refused, properties, renaming,
 * removing with the quick transitions that use a transition, and the
 * per-scene override menu. Prompts and boxes are answered in order. */

#include "action-harness.hpp"
#include "transition-support.hpp"

#include <QSpinBox>
#include <QWidgetAction>

using namespace actions;
using namespace trtest;

namespace {

// Edits the transition list of one main window through its add, remove and properties buttons,
// then checks the list, the current transition, the quick transitions and a scene's private
// settings. Modals holds answers queued beforehand and records the dialogs shown; MenuRecorder
// records the menus and picks the entry named in its trigger field, so both are set up before the
// click that needs them. cleanup brings the list back to its two built-in rows and drops all
// records. The first test registers the configurable type that the later ones add, so it has to
// run before them.
QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

ZIZSource CurrentSceneSource(ZIZBasic *w)
{
	ZIZScene scene = w->GetCurrentScene();
	return ZIZSource(ziz_scene_get_source(scene));
}

} // namespace

class TestTransitionList : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	QStringList ListTexts()
	{
		QStringList texts;
		for (int i = 0; i < w->ui->transitions->count(); i++)
			texts << w->ui->transitions->itemText(i);
		return texts;
	}

	/* Adds through the add button's menu, answering the prompts as told. */
	void AddThroughTheMenu(MenuRecorder &menus)
	{
		// The trigger is set for this one click and cleared again, so menus opened later are
		// recorded without an entry being chosen.
		menus.trigger = kConfigTransitionName;
		w->ui->transitionAdd->click();
		menus.trigger.clear();
	}

	/* A new configurable transition under its proposed name, its
	 * properties closed, and studio mode on. */
	ZIZSource AddWipe()
	{
		Modals modals;
		MenuRecorder menus;
		// Queued before the click, because the name prompt opens and has to be answered while the
		// click is still being handled.
		modals.Accept();
		AddThroughTheMenu(menus);
		ClosePropertiesWindow();
		// Quick transitions have buttons only in studio mode, and the callers go on to check those
		// buttons.
		w->SetPreviewProgramMode(true);
		// Adding a transition also selects it, so the current one is the new one.
		return w->GetCurrentTransition();
	}

	void ClosePropertiesWindow()
	{
		if (w->propertiesWindow) {
			w->propertiesWindow->close();
			// The pointer is cleared only when the window is really gone, which may need the event
			// loop to run first.
			QTRY_VERIFY(!w->propertiesWindow);
		}
	}

	void RemoveAllWipes()
	{
		Modals modals;
		// Goes from the last row down, so removing one does not shift those still to come, and
		// stops at 2 to keep the built-in rows 0 and 1.
		for (int i = w->ui->transitions->count() - 1; i >= 2; i--) {
			w->ui->transitions->setCurrentIndex(i);
			// Each removal asks once, so one answer is queued for each row.
			modals.Click(LocaleQText("Yes"));
			w->ui->transitionRemove->click();
		}
	}

private slots:
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
	}

	void cleanup()
	{
		// Closed first, since the window may show a transition that the next call removes.
		ClosePropertiesWindow();
		RemoveAllWipes();
		w->SetPreviewProgramMode(false);
		w->ClearQuickTransitions();
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* One entry per configurable type, in the engine's order; the test's
	 * type joins once registered. */
	void theAddMenuListsOnlyConfigurableTypes()
	{
		RegisterConfigTransition();
		QStringList configurable;
		const char *id = nullptr;
		// The enumeration returns false past the last type, which ends the loop.
		for (size_t i = 0; ziz_enum_transition_types(i, &id); i++)
			if (ziz_is_source_configurable(id))
				configurable << ziz_source_get_display_name(id);
		QVERIFY(configurable.contains(kConfigTransitionName));

		MenuRecorder menus;
		w->ui->transitionAdd->click();
		QCOMPARE(menus.menus.size(), 1);
		QCOMPARE(menus.menus[0], configurable);
		for (int i = 0; i < 2; i++)
			QVERIFY(!configurable.contains(w->ui->transitions->itemText(i)));
	}

	void addingProposesAFreeNameAndRefusesTakenOnes()
	{
		w->SetPreviewProgramMode(true);
		w->quickTransitions.emplace_back(ZIZSource(w->fadeTransition), 300, w->nextQuickTransitionId++);
		// The record was put straight into the list, so its button has to be made by a rebuild.
		w->RebuildQuickTransitionButtons();

		Modals modals;
		MenuRecorder menus;
		modals.Accept();
		AddThroughTheMenu(menus);
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("TransitionNameDlg.Title"));
		QCOMPARE(modals.shown[0].preset, QString(kConfigTransitionName));
		QCOMPARE(ListTexts().last(), QString(kConfigTransitionName));
		ZIZSource first = w->GetCurrentTransition();
		QCOMPARE(NameOf(first), QString(kConfigTransitionName));
		// Besides being selected in the list, the new transition must already be the one on the
		// output.
		QCOMPARE(ZIZSourceTake(ziz_get_output_source(0)).Get(), first.Get());
		/* Its properties, as for a source that has an item. */
		QTRY_VERIFY(w->propertiesWindow && w->propertiesWindow->isVisible());
		ClosePropertiesWindow();
		QCOMPARE(ListTexts().last(), QString(kConfigTransitionName));
		QVERIFY(!ziz_scene_find_source(w->GetCurrentScene(), kConfigTransitionName));

		/* The quick transitions' menus list it. */
		QPushButton *button = w->quickTransitions[0].button;
		QVERIFY(button);
		QStringList entries = MenuRecorder::Entries(button->menu());
		QVERIFY2(entries.contains(kConfigTransitionName), qPrintable(entries.join(",")));

		// Emptied so that the indices below count only the dialogs of the second round.
		modals.shown.clear();
		// Each refused name uses two answers, the prompt and the OK of the message box. An empty
		// name, a taken name and a free one therefore make five dialogs: prompt, box, prompt, box,
		// prompt.
		modals.Enter("");
		modals.Click(LocaleQText("OK"));
		modals.Enter(kConfigTransitionName);
		modals.Click(LocaleQText("OK"));
		modals.Enter("Second wipe");
		AddThroughTheMenu(menus);
		// The plain type name is taken by the first transition, so the number 2 is added; the same
		// proposal returns after each refusal.
		const QString proposal = QString(kConfigTransitionName) + " (2)";
		QCOMPARE(modals.shown.size(), 5);
		QCOMPARE(modals.shown[0].preset, proposal);
		QCOMPARE(modals.shown[1].title, LocaleQText("NoNameEntered.Title"));
		QCOMPARE(modals.shown[2].preset, proposal);
		QCOMPARE(modals.shown[3].title, LocaleQText("NameExists.Title"));
		QCOMPARE(modals.shown[4].preset, proposal);
		QCOMPARE(ListTexts().last(), QString("Second wipe"));

		/* Cancel adds nothing. */
		const int count = w->ui->transitions->count();
		modals.Cancel();
		AddThroughTheMenu(menus);
		QCOMPARE(w->ui->transitions->count(), count);
	}

	void renamingRefusesItsOwnNameAndUpdatesTheTexts()
	{
		ZIZSource wipe = AddWipe();
		Modals modals;
		MenuRecorder menus;
		const int id = w->nextQuickTransitionId++;
		w->quickTransitions.emplace_back(wipe, 300, id);
		w->AddQuickTransitionId(id);

		/* Built-in ones offer no menu. */
		w->ui->transitions->setCurrentIndex(0);
		w->ui->transitionProps->click();
		QVERIFY(menus.menus.isEmpty());
		w->ui->transitions->setCurrentIndex(w->ui->transitions->count() - 1);

		modals.shown.clear();
		// Accepting the preset hands back the transition's present name, which is refused as
		// already taken.
		modals.Accept();
		modals.Click(LocaleQText("OK"));
		modals.Enter("Renamed wipe");
		menus.trigger = LocaleQText("Rename");
		w->ui->transitionProps->click();
		menus.trigger.clear();
		QCOMPARE(menus.menus.last(), (QStringList{LocaleQText("Rename"), LocaleQText("Properties")}));
		QCOMPARE(modals.shown.size(), 3);
		QCOMPARE(modals.shown[0].preset, QString(kConfigTransitionName));
		QCOMPARE(modals.shown[1].title, LocaleQText("NameExists.Title"));
		QCOMPARE(NameOf(wipe), QString("Renamed wipe"));
		QCOMPARE(ListTexts().last(), QString("Renamed wipe"));
		// The button's text is built from the transition's name, so it has to follow the rename
		// while keeping the duration.
		QCOMPARE(w->GetQuickTransition(id)->button->text(), QString("Renamed wipe (300ms)"));

		menus.trigger = LocaleQText("Properties");
		w->ui->transitionProps->click();
		QTRY_VERIFY(w->propertiesWindow && w->propertiesWindow->isVisible());
	}

	void removingTakesItsQuickTransitionsAlong()
	{
		ZIZSource wipe = AddWipe();
		Modals modals;
		std::vector<ziz_hotkey_id> hotkeys;
		QList<QPointer<QPushButton>> buttons;
		for (int i = 0; i < 2; i++) {
			const int id = w->nextQuickTransitionId++;
			w->quickTransitions.emplace_back(wipe, 300, id);
			w->AddQuickTransitionId(id);
			w->AddQuickTransitionHotkey(w->GetQuickTransition(id));
			hotkeys.push_back(w->GetQuickTransition(id)->hotkey);
			buttons << w->GetQuickTransition(id)->button;
		}
		const int keptId = w->nextQuickTransitionId++;
		// A record of another transition, which has to survive the removal.
		w->quickTransitions.emplace_back(ZIZSource(w->fadeTransition), 300, keptId);
		w->AddQuickTransitionId(keptId);

		/* No keeps everything. */
		const int count = w->ui->transitions->count();
		modals.Click(LocaleQText("No"));
		w->ui->transitionRemove->click();
		QCOMPARE(w->ui->transitions->count(), count);
		QCOMPARE(w->quickTransitions.size(), size_t(3));

		modals.Click(LocaleQText("Yes"));
		w->ui->transitionRemove->click();
		QCOMPARE(w->ui->transitions->count(), count - 1);
		// Three records become one: both that used the removed transition go and the fade's stays.
		QCOMPARE(w->quickTransitions.size(), size_t(1));
		QCOMPARE(w->quickTransitions[0].id, keptId);
		QVERIFY(w->quickTransitions[0].button);
		for (ziz_hotkey_id hotkey : hotkeys)
			QVERIFY(!ZIZDataArrayTake(ziz_hotkey_save(hotkey)));
		// Polled, as the buttons may be deleted only once the event loop runs.
		QTRY_VERIFY(!buttons[0] && !buttons[1]);
		ZIZSource now = w->GetCurrentTransition();
		QVERIFY(now && now != wipe);
		QCOMPARE(ZIZSourceTake(ziz_get_output_source(0)).Get(), now.Get());

		/* A built-in one asks nothing and stays. */
		w->ui->transitions->setCurrentIndex(0);
		// Remembered so that the click after it can be shown to open no further dialog.
		const int boxes = modals.shown.size();
		w->ui->transitionRemove->click();
		QCOMPARE(modals.shown.size(), boxes);
		QCOMPARE(w->ui->transitions->count(), count - 1);
	}

	void aFailedCreationAddsNothing()
	{
		Modals modals;
		modals.Enter("Broken");
		QAction action;
		// The type id travels as a property of the action, so the slot is run through the action's
		// signal and not called directly.
		action.setProperty("id", QString("missing_transition_type"));
		const int count = w->ui->transitions->count();
		connect(&action, &QAction::triggered, w, &ZIZBasic::AddTransition);
		action.trigger();
		QCOMPARE(w->ui->transitions->count(), count);
		QVERIFY(!w->propertiesWindow);
		QVERIFY(mw::Log().Contains("Failed to create a transition of type 'missing_transition_type'"));
	}

	void perSceneMenuWritesOneKeyPerEntry()
	{
		ZIZSource scene = CurrentSceneSource(w);
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(scene));
		// Both keys are erased first, so the menu shows what it offers for a scene without an
		// override.
		ziz_data_erase(priv, "transition");
		ziz_data_erase(priv, "transition_duration");

		std::unique_ptr<QMenu> menu(w->CreatePerSceneTransitionMenu());
		QCOMPARE(menu->title(), LocaleQText("TransitionOverride"));
		QList<QAction *> actions = menu->actions();
		QCOMPARE(actions[0]->text(), LocaleQText("None"));
		QVERIFY(actions[0]->isChecked());
		QVERIFY(!actions[1]->isChecked());
		QSpinBox *box = menu->findChild<QSpinBox *>();
		QCOMPARE(box->minimum(), 50);
		QCOMPARE(box->maximum(), 20000);
		QCOMPARE(box->value(), 300);

		// Entry 0 is "None", so the transitions are shifted by one: entry 2 stands for list row 1.
		actions[2]->trigger();
		QCOMPARE(QString(ziz_data_get_string(priv, "transition")), w->ui->transitions->itemText(1));
		QVERIFY(!ziz_data_has_user_value(priv, "transition_duration"));
		// Erased again to show that the spin box below writes the duration alone and does not
		// bring the transition key back.
		ziz_data_erase(priv, "transition");
		box->setValue(750);
		QCOMPARE(int(ziz_data_get_int(priv, "transition_duration")), 750);
		QVERIFY(!ziz_data_has_user_value(priv, "transition"));

		// A second menu is built from the stored settings: no transition is set, so "None" is
		// checked, while the duration of 750 is read back.
		std::unique_ptr<QMenu> again(w->CreatePerSceneTransitionMenu());
		QVERIFY(again->actions()[0]->isChecked());
		QCOMPARE(again->findChild<QSpinBox *>()->value(), 750);
		ziz_data_erase(priv, "transition_duration");
	}
};

ACTIONS_TEST_MAIN(TestTransitionList)

#include "test-transition-list.moc"
