/* Scene-collection files through the main window's slots (no menu reaches
 * them): listing, adding with a prompt or a given name, renaming, removing,
 * switching, importing and exporting. */

#include "action-harness.hpp"
#include "config-files.hpp"

#include <QAction>

#include <fstream>
#include <unistd.h>

using namespace actions;
using namespace configfiles;

namespace {

std::string Folder()
{
	return mw::ConfigPath("mivora/basic/scenes");
}

// `base` is a file name without folder or extension, the form the SceneCollectionFile setting
// holds, so FileOf(Global("SceneCollectionFile")) is the path of the current collection.
std::string FileOf(const std::string &base)
{
	return Folder() + "/" + base + ".json";
}

// The name goes into the JSON unescaped, so it must hold no quote or backslash. The stream is a
// temporary: the file is flushed and closed when the statement ends, and the next call can read
// it.
void WriteCollection(const std::string &path, const std::string &name)
{
	std::ofstream(path) << "{\"name\": \"" << name << "\", \"sources\": []}";
}

std::string NameIn(const std::string &path)
{
	ZIZData data = ZIZDataTake(ziz_data_create_from_json_file(path.c_str()));
	const char *name = ziz_data_get_string(data, "name");
	return name ? name : "<none>";
}

// Returning true from the callback asks for the next collection. The removal test below returns
// false to stop at the first match.
QStringList CollectionNames()
{
	QStringList names;
	EnumSceneCollections([&](const char *name, const char *) {
		names << QString::fromUtf8(name);
		return true;
	});
	return names;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and they share one window and one
// config folder. Each test therefore starts from the collection the one before left current:
// Lecture, Live, Held back, then Talk. Moving or dropping a test changes the names and files the
// later ones expect.
class TestCollections : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// Holds the file to import and the target of the export, apart from the scenes folder.
	ziz::fixtures::TempDir outside{"collection-exchange"};

private slots:
	// A failed check in this slot makes Qt Test skip the tests, so they may rely on `w` being set.
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
		/* The start's collection as a file of its own. */
		w->SaveProjectNow();
		QVERIFY(Exists(FileOf(Global("SceneCollectionFile"))));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void removingTheOnlyCollectionAsksNothing()
	{
		// The precondition of this test: once there is another collection, the same action asks
		// before it removes, as the last test shows.
		QCOMPARE(CollectionNames().size(), 1);
		Modals modals;
		w->ui->actionRemoveSceneCollection->trigger();
		QVERIFY(modals.shown.isEmpty());
		QVERIFY(Exists(FileOf(Global("SceneCollectionFile"))));
	}

	void aGivenNameGetsItsOwnFile()
	{
		QVERIFY(w->AddSceneCollection(false, "Lecture"));
		QCOMPARE(Global("SceneCollection"), std::string("Lecture"));
		QCOMPARE(Global("SceneCollectionFile"), std::string("Lecture"));
		QCOMPARE(NameIn(FileOf("Lecture")), std::string("Lecture"));
		QVERIFY(mw::Log().Contains("Added scene collection 'Lecture' (duplicate, Lecture.json)"));
		// The name is taken now, so the call is refused and the setting stays on the first file.
		QVERIFY(!w->AddSceneCollection(true, "Lecture"));
		QCOMPARE(Global("SceneCollectionFile"), std::string("Lecture"));
	}

	void aNewNameAvoidsFilesOfOtherNames()
	{
		// The name "Live" is still free but Live.json is not, so the new collection must land in
		// Live2.json and leave this file as it is.
		WriteCollection(FileOf("Live"), "Somebody else's");
		// With an empty name inside, the file is listed under its base name, so "Blank" counts as
		// taken.
		WriteCollection(FileOf("Blank"), "");
		const QStringList names = CollectionNames();
		QVERIFY(names.contains("Blank"));
		QVERIFY(names.contains("Somebody else's"));

		Modals modals;
		// The answers are used up in order: "Blank" in the name prompt, OK on the message that it
		// exists, "Live" in the prompt that follows. That makes the three modals counted below.
		modals.Enter("Blank");
		modals.Click(LocaleQText("OK"));
		modals.Enter("Live");
		w->ui->actionNewSceneCollection->trigger();
		QCOMPARE(modals.shown.size(), 3);
		QCOMPARE(modals.shown[0].title, LocaleQText("Basic.Main.AddSceneCollection.Title"));
		QCOMPARE(modals.shown[1].title, LocaleQText("NameExists.Title"));
		QCOMPARE(Global("SceneCollection"), std::string("Live"));
		QCOMPARE(Global("SceneCollectionFile"), std::string("Live2"));
		QCOMPARE(NameIn(FileOf("Live2")), std::string("Live"));
		QCOMPARE(NameIn(FileOf("Live")), std::string("Somebody else's"));
		QVERIFY(mw::Log().Contains("Added scene collection 'Live' (clean, Live2.json)"));
	}

	void aRenameDeletesTheOldFilesOnlyOnceTheNewOneExists()
	{
		// After two saves there is a .bak beside the file, so the rename has both to clear away.
		w->SaveProjectNow();
		w->SaveProjectNow();
		QVERIFY(Exists(FileOf("Live2") + ".bak"));

		Modals modals;
		modals.Enter("Live again");
		w->ui->actionRenameSceneCollection->trigger();
		QCOMPARE(modals.shown[0].title, LocaleQText("Basic.Main.RenameSceneCollection.Title"));
		QCOMPARE(modals.shown[0].preset, QString("Live"));
		// The space in the name becomes an underscore in the file name.
		QCOMPARE(Global("SceneCollectionFile"), std::string("Live_again"));
		QCOMPARE(NameIn(FileOf("Live_again")), std::string("Live again"));
		QVERIFY(!Exists(FileOf("Live2")) && !Exists(FileOf("Live2") + ".bak"));
		QVERIFY(mw::Log().Contains("Renamed scene collection to 'Live again' (Live_again.json)"));

		/* While saving is held back nothing new is written: the old file stays. */
		w->saveDeferCount++;
		modals.Enter("Held back");
		w->ui->actionRenameSceneCollection->trigger();
		w->saveDeferCount--;
		QCOMPARE(Global("SceneCollectionFile"), std::string("Held_back"));
		QVERIFY(!Exists(FileOf("Held_back")));
		QVERIFY(Exists(FileOf("Live_again")));
		// The setting already names Held_back, so the first save that goes through creates that
		// file.
		w->SaveProjectNow();
		QVERIFY(Exists(FileOf("Held_back")));
	}

	void importMakesTheNameUniqueAndLeavesTheCurrentOne()
	{
		// "Talk" and "Talk (2)" are both taken, so the imported "Talk" becomes "Talk (3)" in
		// Talk_3.json.
		WriteCollection(FileOf("Talk"), "Talk");
		WriteCollection(FileOf("Talk_2"), "Talk (2)");
		const std::string chosen = outside.path() + "/talk-export.json";
		WriteCollection(chosen, "Talk");
		const std::string current = Global("SceneCollectionFile");

		// The answer has to be in place before the trigger, which opens the file dialog.
		AnswerFile(chosen);
		w->ui->actionImportSceneCollection->trigger();
		QCOMPARE(NameIn(FileOf("Talk_3")), std::string("Talk (3)"));
		QVERIFY(CollectionNames().contains("Talk (3)"));
		QCOMPARE(Global("SceneCollectionFile"), current);
		// The new name is written to the copy only; the chosen file keeps its own.
		QCOMPARE(NameIn(chosen), std::string("Talk"));
	}

	void exportCopiesTheSavedCollection()
	{
		// The test never saves by itself, so the scene can be in the target only if it was saved
		// on the way.
		ziz_scene_release(ziz_scene_create("exported scene"));
		const std::string target = outside.path() + "/exported.json";
		AnswerFile(target);
		w->ui->actionExportSceneCollection->trigger();
		QVERIFY(Exists(target));
		QVERIFY(ziz::fixtures::readFile(target).find("exported scene") != std::string::npos);
		QCOMPARE(NameIn(target), Global("SceneCollection"));
	}

	void switchingSavesFirstAndNamesTheLoadedCollection()
	{
		const std::string before = Global("SceneCollectionFile");
		ziz_scene_release(ziz_scene_create("saved before the switch"));
		// With no menu to click, the test wires an action to the slot itself and gives it the full
		// path of the file as a property.
		QAction action("Talk");
		action.setProperty("file_name", QString::fromStdString(FileOf("Talk")));
		connect(&action, &QAction::triggered, w, &ZIZBasic::ChangeSceneCollection);
		action.trigger();
		QVERIFY(ziz::fixtures::readFile(FileOf(before)).find("saved before the switch") != std::string::npos);
		QCOMPARE(Global("SceneCollection"), std::string("Talk"));
		QCOMPARE(Global("SceneCollectionFile"), std::string("Talk"));
		QVERIFY(mw::Log().Contains("Switched to scene collection 'Talk' (Talk.json)"));

		/* The current one again: nothing happens. */
		const int switches = mw::Log().Count("Switched to scene collection");
		action.trigger();
		QCOMPARE(mw::Log().Count("Switched to scene collection"), switches);
	}

	void removingLoadsTheFirstOtherCollection()
	{
		std::string otherName, otherPath;
		EnumSceneCollections([&](const char *name, const char *path) {
			if (Global("SceneCollection") == name)
				return true;
			otherName = name;
			otherPath = path;
			return false;
		});
		QVERIFY(!otherPath.empty());
		// Read before the trigger, because the removal moves the setting on to the other
		// collection.
		const std::string removed = Global("SceneCollectionFile");

		Modals modals;
		// "No" comes first and must leave the file alone; the second round then removes it.
		modals.Click(LocaleQText("No"));
		w->ui->actionRemoveSceneCollection->trigger();
		QVERIFY(Exists(FileOf(removed)));

		modals.Click(LocaleQText("Yes"));
		w->ui->actionRemoveSceneCollection->trigger();
		QCOMPARE(modals.shown.size(), 2);
		QVERIFY(!Exists(FileOf(removed)) && !Exists(FileOf(removed) + ".bak"));
		QCOMPARE(Global("SceneCollection"), otherName);
		QCOMPARE(FileOf(Global("SceneCollectionFile")), otherPath);
		QVERIFY(mw::Log().Contains("Removed scene collection 'Talk' (Talk.json), switched to '" + otherName + "'"));

		/* Later saves go to the loaded collection. */
		ziz_scene_release(ziz_scene_create("after the removal"));
		w->SaveProjectNow();
		QVERIFY(ziz::fixtures::readFile(otherPath).find("after the removal") != std::string::npos);
	}
};

ACTIONS_TEST_MAIN(TestCollections)

#include "test-collections.moc"
