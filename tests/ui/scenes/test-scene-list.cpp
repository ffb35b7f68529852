/* The scene list: the name prompts of Add and Duplicate with their
 * refusals, removal of the only scene, moves that wait for the next save,
 * the in-place editor (Escape, and a finished edit renaming the scene),
 * and the list's menu. A second run takes the scene-name template out of
 * the locale. */

#include "action-harness.hpp"

#include <QAbstractItemView>
#include <QDockWidget>
#include <QListWidget>

using actions::MenuRecorder;
using actions::Modals;
using actions::SceneListTexts;
using actions::TabSceneName;

namespace {
// The result is null when no source has that name, so tests also use it to check whether a scene
// exists. The wrapper holds the reference from the lookup and drops it at the end of its scope.
ZIZSource SourceNamed(const QString &name)
{
	return ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
}

// The slot is looked up by its string name at run time and the result of the lookup is ignored, so
// a misspelled name shows only in the checks that follow.
void Invoke(ZIZBasic *w, const char *slot)
{
	// A direct connection runs the slot before this call returns, so a test can check its effect
	// on the very next line.
	QMetaObject::invokeMethod(w, slot, Qt::DirectConnection);
}
} // namespace

class TestSceneList : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	/* The list as the scenes dock shows it, editable by the user. */
	QListWidget *ShowList()
	{
		// A disabled parent widget disables its children, so the dock and its contents are both
		// enabled before the window is activated for key input.
		w->ui->scenesDock->setEnabled(true);
		w->ui->dockWidgetContents_2->setEnabled(true);
		w->ui->scenesDock->show();
		w->activateWindow();
		return w->ui->scenes;
	}

	// Returns null if no editor turns up within five seconds, so callers verify the pointer before
	// they type.
	QLineEdit *OpenEditor()
	{
		Invoke(w, "EditSceneName");
		QLineEdit *editor = nullptr;
		// The predicate assigns as well as tests, leaving the found editor in the variable. Events
		// are handled between tries, so an editor that opens late is still found.
		QTest::qWaitFor([&]() { return (editor = w->ui->scenes->findChild<QLineEdit *>()) != nullptr; },
				5000);
		return editor;
	}

	// Reads the collection file from disk and not the window's state, so it shows a new order only
	// after a save.
	static QStringList SceneOrderInFile()
	{
		const char *name = config_get_string(AppGlobalConfig(), "Basic", "SceneCollectionFile");
		const std::string file = mw::ConfigPath(std::string("mivora/basic/scenes/") + name + ".json");
		ZIZData data = ZIZDataTake(ziz_data_create_from_json_file(file.c_str()));
		ZIZDataArray order = ZIZDataArrayTake(ziz_data_get_array(data, "scene_order"));
		QStringList names;
		for (size_t i = 0; i < ziz_data_array_count(order); i++) {
			ZIZData entry = ZIZDataTake(ziz_data_array_item(order, i));
			names << QString::fromUtf8(ziz_data_get_string(entry, "name"));
		}
		return names;
	}

private slots:
	// The single equals sign is meant: it stores the window and verifies that it is not null. Qt
	// Test calls init and cleanup around each test function and each data row, so every case opens
	// and closes its own window.
	void init() { QVERIFY(w = actions::OpenWindow()); }
	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	void addProposesTheNextTabName()
	{
		Modals modals;
		// The answer is set before the trigger because the prompt is opened and answered inside
		// that call.
		modals.Accept();
		w->ui->actionAddScene->trigger();
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("Basic.Main.AddSceneDlg.Title"));
		// The window starts with four scenes, so the first free number is 5.
		QCOMPARE(modals.shown[0].preset, TabSceneName(5));
		QCOMPARE(SceneListTexts(w).last(), TabSceneName(5));
		QCOMPARE(actions::CurrentSceneName(w), TabSceneName(5));
	}

	/* Refusals warn and ask again with a new proposal; Cancel makes nothing. */
	void addRefusesBlankAndUsedNames()
	{
		// The answers are used in order: prompt, blank warning, prompt, used-name warning, prompt.
		// That gives five modals, with the warnings at indexes 1 and 3 and the cancelled prompt at
		// 4.
		Modals modals;
		modals.Enter(" \t ");
		modals.Click(QString()); /* the warning */
		modals.Enter(TabSceneName(1));
		modals.Click(QString());
		modals.Cancel();
		w->ui->actionAddScene->trigger();

		QCOMPARE(modals.shown.size(), 5);
		QCOMPARE(modals.shown[1].title, LocaleQText("NoNameEntered.Title"));
		QCOMPARE(modals.shown[3].title, LocaleQText("NameExists.Title"));
		QCOMPARE(modals.shown[4].preset, TabSceneName(5));
		QCOMPARE(w->ui->scenes->count(), 4);
	}

	void duplicateSharesTheSourcesAndBecomesCurrent()
	{
		ZIZSource first = SourceNamed(TabSceneName(1));
		ziz_source_set_name(first, "X");
		// With "X" and "X 2" both taken, the proposal has to skip to "X 3".
		ziz_scene_release(ziz_scene_create("X 2"));
		w->SetCurrentScene(first, true, false);
		ziz_sceneitem_t *item = actions::AddColor(ziz_scene_from_source(first), "shared");

		Modals modals;
		modals.Accept();
		Invoke(w, "DuplicateSelectedScene");
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].preset, QString("X 3"));

		ZIZSource copy = SourceNamed("X 3");
		QVERIFY(copy);
		QCOMPARE(actions::CurrentSceneName(w), QString("X 3"));
		ziz_sceneitem_t *copied = ziz_scene_find_source(ziz_scene_from_source(copy), "shared");
		QVERIFY(copied);
		// Comparing pointers proves that both scenes show the very same source and not a copy with
		// an equal name.
		QCOMPARE(ziz_sceneitem_get_source(copied), ziz_sceneitem_get_source(item));
	}

	void theOnlySceneStays()
	{
		// The loop ends only because a removal takes the row out of the list at once; no events
		// are handled between passes.
		while (w->ui->scenes->count() > 1)
			ziz_source_remove(w->GetCurrentSceneSource());
		const QStringList left = SceneListTexts(w);

		Modals modals;
		w->ui->actionRemoveScene->trigger();
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("FinalScene.Title"));
		QCOMPARE(SceneListTexts(w), left);
	}

	void movesWaitForTheNextSave()
	{
		// Changes left from opening the window must be saved first, or the later check that the
		// moves set no change flag would fail.
		QVERIFY(QTest::qWaitFor([&]() { return !w->projectChanged; }, 5000));
		w->ui->scenes->setCurrentRow(0);
		const QStringList before = SceneListTexts(w);

		// Numbering the scenes 0 to 3, moving to the bottom gives 1, 2, 3, 0. Down then changes
		// nothing at the last row, and Up gives 1, 2, 0, 3 with scene 0 still current.
		Invoke(w, "MoveSceneToBottom");
		QCOMPARE(SceneListTexts(w), (QStringList{before[1], before[2], before[3], before[0]}));
		QCOMPARE(w->ui->scenes->currentRow(), 3);
		Invoke(w, "on_actionSceneDown_triggered");
		QCOMPARE(w->ui->scenes->currentRow(), 3);
		Invoke(w, "on_actionSceneUp_triggered");
		QCOMPARE(SceneListTexts(w), (QStringList{before[1], before[2], before[0], before[3]}));
		QCOMPARE(actions::CurrentSceneName(w), before[0]);
		QVERIFY(!w->projectChanged);

		w->SaveProjectNow();
		QCOMPARE(SceneOrderInFile(), SceneListTexts(w));
	}

	void escapeRestoresTheEditorText()
	{
		QListWidget *list = ShowList();
		list->setCurrentRow(1);
		const QString name = list->item(1)->text();
		QLineEdit *editor = OpenEditor();
		QVERIFY(editor);
		// The whole name is selected on opening, so the typed text replaces it instead of being
		// added to it.
		QCOMPARE(editor->selectedText(), name);

		QTest::keyClicks(editor, "other");
		QCOMPARE(editor->text(), QString("other"));
		QTest::keyClick(editor, Qt::Key_Escape);
		// The editor's text has to be read before the wait below, which lasts until the editor is
		// gone and its pointer no longer valid.
		QCOMPARE(editor->text(), name);
		QVERIFY(QTest::qWaitFor([&]() { return !list->findChild<QLineEdit *>(); }, 5000));
		QCOMPARE(list->item(1)->text(), name);
		QVERIFY(SourceNamed(name));
	}

	// An empty warning means that the rename succeeds; otherwise it is the locale key of the
	// expected title. Qt Test runs this before init, when no window is open, so "<next>" is only
	// replaced in the test itself.
	void aFinishedEditRenamesTheScene_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("warning");
		QTest::newRow("new name, trimmed") << "  Lecture  " << QString();
		QTest::newRow("blank") << "   " << "NoNameEntered.Title";
		/* The next entry's name. */
		QTest::newRow("used") << "<next>" << "NameExists.Title";
	}
	void aFinishedEditRenamesTheScene()
	{
		QFETCH(QString, typed);
		QFETCH(QString, warning);
		QListWidget *list = ShowList();
		list->setCurrentRow(0);
		// Holding the scene itself lets its name be checked after the edit, whichever name it then
		// has.
		ZIZScene scene = list->item(0)->data(Qt::UserRole).value<ZIZScene>();
		const QString name = list->item(0)->text();
		if (typed == "<next>")
			typed = list->item(1)->text();

		Modals modals;
		QLineEdit *editor = OpenEditor();
		QVERIFY(editor);
		editor->setText(typed);
		QTest::keyClick(editor, Qt::Key_Return);
		QVERIFY(QTest::qWaitFor([&]() { return !list->findChild<QLineEdit *>(); }, 5000));

		// "  Lecture  " must end up as "Lecture", while a refused name leaves both the scene and
		// its row with the old one.
		const QString expected = warning.isEmpty() ? typed.trimmed() : name;
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene))), expected);
		QCOMPARE(list->item(0)->text(), expected);
		QCOMPARE(modals.shown.size(), warning.isEmpty() ? 0 : 1);
		if (!warning.isEmpty())
			QCOMPARE(modals.shown[0].title, LocaleQText(warning.toUtf8().constData()));
	}

	void theMenuOverEmptySpaceOffersOnlyAdd()
	{
		QListWidget *list = ShowList();
		QVERIFY(QTest::qWaitForWindowExposed(w));
		MenuRecorder menus;
		// A point three pixels above the bottom is empty only while the rows do not fill the list,
		// which the next line verifies.
		const QPoint empty(5, list->viewport()->height() - 3);
		QVERIFY(!list->itemAt(empty));
		emit list->customContextMenuRequested(empty);
		QCOMPARE(menus.menus.size(), 1);
		QCOMPARE(menus.menus[0], QStringList{LocaleQText("Add")});

		const QPoint onItem = list->visualItemRect(list->item(0)).center();
		emit list->customContextMenuRequested(onItem);
		QCOMPARE(menus.menus.size(), 2);
		const QStringList entries = menus.menus[1];
		// Only the first nine entries are compared in order; later ones are checked for presence,
		// and the last for its place.
		QCOMPARE(entries.mid(0, 9),
			 (QStringList{LocaleQText("Add"), "-", LocaleQText("Duplicate"), LocaleQText("Copy.Filters"),
				      LocaleQText("Paste.Filters"), "-", LocaleQText("Rename"), LocaleQText("Remove"),
				      "-"}));
		QVERIFY(entries.contains(LocaleQText("Basic.MainMenu.Edit.Order") + ">"));
		QVERIFY(entries.contains(LocaleQText("SceneProjector") + ">"));
		QCOMPARE(entries.last(), LocaleQText("ShowInMultiview"));
	}
};

/* Without "Basic.Main.DefaultSceneName.Text" the proposal is the key
 * itself, for every number. */
class TestSceneListWithoutTemplate : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

private slots:
	void init() { QVERIFY(w = actions::OpenWindow()); }
	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	void theSecondAddIsRefusedUntilAnotherName()
	{
		const QString key = "Basic.Main.DefaultSceneName.Text";
		// A lookup that returns the key itself confirms that the template is really gone.
		QCOMPARE(LocaleQText("Basic.Main.DefaultSceneName.Text"), key);
		int n = 0;
		// Renaming the scenes to "scene 1", "scene 2" and so on makes sure that none is named like
		// the key, so the first Add can succeed.
		ziz_enum_scenes(
			[](void *param, ziz_source_t *scene) {
				const std::string name = "scene " + std::to_string(++*static_cast<int *>(param));
				ziz_source_set_name(scene, name.c_str());
				return true;
			},
			&n);

		Modals modals;
		modals.Accept();
		w->ui->actionAddScene->trigger();
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].preset, key);
		QVERIFY(SourceNamed(key));

		// The key is now taken: accepting it brings the warning, then a prompt with the same
		// proposal, and only "another" gets through. With the first Add's prompt that makes four
		// modals.
		modals.Accept();
		modals.Click(QString());
		modals.Enter("another");
		w->ui->actionAddScene->trigger();
		QCOMPARE(modals.shown.size(), 4);
		QCOMPARE(modals.shown[1].preset, key);
		QCOMPARE(modals.shown[2].title, LocaleQText("NameExists.Title"));
		QCOMPARE(modals.shown[3].preset, key);
		QCOMPARE(actions::CurrentSceneName(w), QString("another"));
	}
};

int main(int argc, char **argv)
{
	// Only the presence of the variable counts, not its value. Each process runs one of the two
	// classes, as the dropped key is part of the options for the whole run.
	if (getenv("SCENES_WITHOUT_TEMPLATE")) {
		actions::Options options;
		options.dropKeys = {"Basic.Main.DefaultSceneName.Text"};
		return actions::RunTests<TestSceneListWithoutTemplate>(argc, argv, options);
	}
	return actions::RunTests<TestSceneList>(argc, argv, actions::Options());
}

#include "test-scene-list.moc"
