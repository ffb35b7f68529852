/* Profile folders through the main window's slots (no menu reaches them):
 * the simple-mode encoder fallback, creating, duplicating, listing,
 * renaming, removing, importing and exporting. Name prompts, boxes and
 * file dialogs are answered as a lecturer would. */

#include "action-harness.hpp"
#include "config-files.hpp"

#include <ziz-audio.h>
#include <util/config-file.h>


#include <QAction>

#include <fstream>
#include <unistd.h>

using namespace actions;
using namespace configfiles;

namespace {

// The path has no trailing slash; Folder() puts one in before a folder's name.
std::string Root()
{
	return mw::ConfigPath("mivora/basic/profiles");
}

// An existing file is replaced. The stream is a temporary that closes at the end of the statement,
// so the text is on disk before the caller's next step reads it.
void WriteText(const std::string &path, const std::string &text)
{
	std::ofstream(path) << text;
}

/* The string stored on disk in an INI file, or "" when absent. */
std::string IniValue(const std::string &file, const char *section, const char *key)
{
	// This opens its own config on the file, so the answer is what was saved, not what the window
	// holds in memory in Config(). A file that cannot be opened gives "", the same as an absent
	// key.
	config_t *config = nullptr;
	if (config_open(&config, file.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		return "";
	const char *v = config_get_string(config, section, key);
	// The string belongs to the config, so it is copied before config_close releases it.
	std::string value = v ? v : "";
	config_close(config);
	return value;
}

QStringList ProfileNames()
{
	QStringList names;
	// Returning true asks for the next profile; false ends the walk, which
	// removingSwitchesToTheFirstOtherProfile uses to stop at its match.
	EnumProfiles([&](const char *name, const char *) {
		names << QString::fromUtf8(name);
		return true;
	});
	return names;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one window and one set of
// profile folders. Each slot starts from the current profile the one before it left: "My Profile"
// is the taken name in the duplicate test, and "Ghost" in folder Ghost2 is what the rename test
// starts from. Moving a slot, or running one alone, breaks such expectations.
class TestProfiles : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// Lies apart from the profiles folder: imports are read from here and exports are written
	// here.
	ziz::fixtures::TempDir outside{"profile-exchange"};

	// Takes the folder's name, not the profile's. The two can differ: "My Profile" ends up in
	// My_Profile2.
	std::string Folder(const std::string &dir) { return Root() + "/" + dir; }

	/* A profile folder made by hand, with a basic.ini naming it (none for
	 * an empty name). */
	void MakeProfile(const std::string &dir, const std::string &name)
	{
		mkdir(Folder(dir).c_str(), 0755);
		// The nameless variant still writes a file, because a folder with no basic.ini would not
		// be listed at all.
		WriteText(Folder(dir) + "/basic.ini", name.empty() ? "[Video]\nFPSInt=20\n" : "[General]\nName=" + name + "\n");
	}

private slots:
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* First: the start's profile is the only one. */
	void removingTheOnlyProfileAsksNothing()
	{
		QCOMPARE(ProfileNames().size(), 1);
		// No answer is queued here; a box would be recorded in shown and fail the check below.
		Modals modals;
		w->ui->actionRemoveProfile->trigger();
		QVERIFY(modals.shown.isEmpty());
		QVERIFY(Exists(Folder(Global("ProfileDir"))));
	}

	// The first two rows expect nvenc, qsv and amd to be unavailable where the test runs. "foo" is
	// no known encoder, yet it stays: the fallback does not replace every name it cannot use.
	void fallbackReplacesOnlyMissingHardwareEncoders_data()
	{
		QTest::addColumn<QString>("stream");
		QTest::addColumn<QString>("record");
		QTest::addColumn<QString>("expectedStream");
		QTest::addColumn<QString>("expectedRecord");
		QTest::newRow("nvenc and qsv") << "nvenc" << "qsv" << "x264" << "x264";
		QTest::newRow("amd") << "amd" << "x264" << "x264" << "x264";
		QTest::newRow("others stay") << "x264_lowcpu" << "foo" << "x264_lowcpu" << "foo";
	}

	void fallbackReplacesOnlyMissingHardwareEncoders()
	{
		QFETCH(QString, stream);
		QFETCH(QString, record);
		QFETCH(QString, expectedStream);
		QFETCH(QString, expectedRecord);
		config_set_string(w->Config(), "SimpleOutput", "StreamEncoder", stream.toUtf8().constData());
		config_set_string(w->Config(), "SimpleOutput", "RecEncoder", record.toUtf8().constData());
		const std::string ini = Folder(Global("ProfileDir")) + "/basic.ini";
		// With the file gone, its return proves that the fallback saved the config. The unlink
		// must succeed, so each row needs the file to be there at its start.
		QVERIFY(unlink(ini.c_str()) == 0);

		w->CheckForSimpleModeX264Fallback();
		QCOMPARE(QString(config_get_string(w->Config(), "SimpleOutput", "StreamEncoder")), expectedStream);
		QCOMPARE(QString(config_get_string(w->Config(), "SimpleOutput", "RecEncoder")), expectedRecord);
		// Row "amd": the stream encoder goes from amd to x264 while the recording one stays, so
		// changed is true and the file must be back. Row "others stay": both are equal, so no file
		// may appear.
		const bool changed = stream != expectedStream || record != expectedRecord;
		QCOMPARE(Exists(ini), changed);
		if (changed)
			QCOMPARE(QString::fromStdString(IniValue(ini, "SimpleOutput", "StreamEncoder")), QString("x264"));
		// Puts basic.ini back after a row that saved nothing; the next row unlinks it again, and
		// later tests need it for the folder to count as a profile.
		config_save(w->Config());
	}

	void aNewProfileTakesAFreeFolderAndResetsTheWindow()
	{
		// The folder is taken but the profile name is not, so "My Profile" is accepted at the
		// first prompt and only its folder gets a number, My_Profile2.
		MakeProfile("My_Profile", "Somebody else");
		/* The new profile's device ("default") replaces the one in use. */
		QVERIFY(ziz_set_audio_monitoring_device("Sink B", ziz::fixtures::PulseAudio::kSinkB));
		/* Marks the handler: a new one (even at the same address) has no mark. */
		w->outputHandler->lastError = "old handler";
		const ziz_hotkey_id hotkey = w->togglePreviewProgramHotkey;
		// The log keeps the lines of earlier steps, so the check below looks for one more than
		// this count.
		const int monitoringLines = mw::Log().Count("Audio monitoring device:");

		Modals modals;
		modals.Enter("My Profile");
		w->ui->actionNewProfile->trigger();
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("AddProfile.Title"));

		QCOMPARE(Global("Profile"), std::string("My Profile"));
		QCOMPARE(Global("ProfileDir"), std::string("My_Profile2"));
		const std::string globalIni = mw::ConfigPath("mivora/global.ini");
		// Read from the file, to show that the choice of profile was saved and not just set in
		// memory.
		QCOMPARE(IniValue(globalIni, "Basic", "ProfileDir"), std::string("My_Profile2"));
		QCOMPARE(IniValue(Folder("My_Profile2") + "/basic.ini", "General", "Name"), std::string("My Profile"));
		QCOMPARE(IniValue(Folder("My_Profile") + "/basic.ini", "General", "Name"), std::string("Somebody else"));

		/* The window follows the new profile. */
		QVERIFY(w->outputHandler->lastError.empty());
		QVERIFY(w->streamService);
		// A different id shows that the hotkey was registered anew for this profile.
		QVERIFY(w->togglePreviewProgramHotkey != hotkey);
		QCOMPARE(mw::Log().Count("Audio monitoring device:"), monitoringLines + 1);
		QVERIFY(mw::Log().Contains("Audio monitoring device:\n\tname: "));
		QVERIFY(mw::Log().Contains("\n\tid: default"));
		const char *name = nullptr, *id = nullptr;
		ziz_get_audio_monitoring_device(&name, &id);
		QCOMPARE(QString(id), QString("default"));
		QVERIFY(mw::Log().Contains("Created profile 'My Profile' (clean, My_Profile2)"));
	}

	void aDuplicateCopiesPlainFilesAndAsksAgainForAFreeName()
	{
		const std::string current = Folder(Global("ProfileDir"));
		WriteText(current + "/extra.txt", "kept");
		mkdir((current + "/sub").c_str(), 0755);
		WriteText(current + "/sub/inner.txt", "not copied");
		w->outputHandler->lastError = "kept handler";
		const int monitoringLines = mw::Log().Count("Audio monitoring device:");

		Modals modals;
		// Answers are queued before the trigger and used in order: empty name, OK, taken name, OK,
		// free name. That makes five dialogs, with the two message boxes at indexes 1 and 3.
		modals.Enter("");
		modals.Click(LocaleQText("OK"));
		modals.Enter("My Profile");
		modals.Click(LocaleQText("OK"));
		modals.Enter("Copy Profile");
		w->ui->actionDupProfile->trigger();
		QCOMPARE(modals.shown.size(), 5);
		QCOMPARE(modals.shown[1].title, LocaleQText("NoNameEntered.Title"));
		QCOMPARE(modals.shown[3].title, LocaleQText("NameExists.Title"));

		QCOMPARE(Global("ProfileDir"), std::string("Copy_Profile"));
		QVERIFY(Exists(Folder("Copy_Profile") + "/extra.txt"));
		QVERIFY(!Exists(Folder("Copy_Profile") + "/sub"));
		// The source's basic.ini says "My Profile", so the copy must be given its own name or two
		// folders would carry the same one.
		QCOMPARE(IniValue(Folder("Copy_Profile") + "/basic.ini", "General", "Name"), std::string("Copy Profile"));
		/* A duplicate keeps the window's state. */
		QCOMPARE(w->outputHandler->lastError, std::string("kept handler"));
		QCOMPARE(mw::Log().Count("Audio monitoring device:"), monitoringLines);
	}

	void onlyFoldersWithABasicIniAreProfiles()
	{
		mkdir(Folder("Ghost").c_str(), 0755);
		MakeProfile("Nameless", "");
		// Ghost has no basic.ini and is left out; Nameless has one without a name and is listed
		// under its folder's name.
		const QStringList names = ProfileNames();
		QVERIFY(!names.contains("Ghost"));
		QVERIFY(names.contains("Nameless"));

		Modals modals;
		modals.Enter("Ghost");
		w->ui->actionNewProfile->trigger();
		QCOMPARE(Global("Profile"), std::string("Ghost"));
		// A folder that is no profile leaves the name "Ghost" free but still occupies the path, so
		// the new profile goes to Ghost2.
		QCOMPARE(Global("ProfileDir"), std::string("Ghost2"));
	}

	void aRenameMovesToANewFolderUnlessACopyFailed()
	{
		Modals modals;
		modals.Enter("Renamed");
		w->ui->actionRenameProfile->trigger();
		QCOMPARE(modals.shown[0].preset, QString("Ghost"));
		QCOMPARE(modals.shown[0].title, LocaleQText("RenameProfile.Title"));
		QCOMPARE(Global("ProfileDir"), std::string("Renamed"));
		QVERIFY(!Exists(Folder("Ghost2")));
		// A rename is a duplicate followed by the removal of the old profile, as these two log
		// lines show.
		QVERIFY(mw::Log().Contains("Created profile 'Renamed' (duplicate, Renamed)"));
		QVERIFY(mw::Log().Contains("Removed profile 'Ghost' (Ghost2)"));

		/* A file that cannot be copied keeps the old folder. */
		QVERIFY(symlink("/nonexistent/target", (Folder("Renamed") + "/broken.json").c_str()) == 0);
		modals.Enter("Renamed again");
		w->ui->actionRenameProfile->trigger();
		QCOMPARE(Global("ProfileDir"), std::string("Renamed_again"));
		QVERIFY(Exists(Folder("Renamed") + "/basic.ini"));
		// The link points nowhere, so it is found in the folder but cannot be read. The window
		// still moves to the new folder, and the removal step is skipped so that no file is lost.
		QVERIFY(mw::Log().Contains("CopyProfile: Failed to copy file"));
		QVERIFY(!mw::Log().Contains("Removed profile 'Renamed' (Renamed)"));
	}

	void removingSwitchesToTheFirstOtherProfile()
	{
		const std::string old = Global("ProfileDir");
		std::string firstOther;
		// Works out the expected successor before the removal: the first listed profile whose name
		// is not the current one. Earlier tests have left several to choose from.
		EnumProfiles([&](const char *name, const char *) {
			if (Global("Profile") == name)
				return true;
			firstOther = name;
			return false;
		});

		Modals modals;
		modals.Click(LocaleQText("No"));
		w->ui->actionRemoveProfile->trigger();
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].title, LocaleQText("ConfirmRemove.Title"));
		QVERIFY(modals.shown[0].text.contains(QString::fromStdString(Global("Profile"))));
		QCOMPARE(Global("ProfileDir"), old);

		modals.Click(LocaleQText("Yes"));
		w->ui->actionRemoveProfile->trigger();
		QCOMPARE(Global("Profile"), firstOther);
		QVERIFY(!Exists(Folder(old)));
		// ProfileDir is read after the removal, so it is already the successor's folder.
		QVERIFY(mw::Log().Contains("Switched to profile '" + firstOther + "' (" + Global("ProfileDir") + ")"));
	}

	void switchingLoadsTheProfileOfTheAction()
	{
		MakeProfile("Switched_to", "Switched to");
		// Overwrites the basic.ini just made, adding an nvenc encoder so that the switch has
		// something for the fallback to replace.
		WriteText(Folder("Switched_to") + "/basic.ini",
			  "[General]\nName=Switched to\n[SimpleOutput]\nStreamEncoder=nvenc\n");
		// The action carries the profile's name as its text and the folder in "file_name". It
		// starts with the current name but another profile's folder, so the first trigger shows
		// that a matching name alone prevents a switch.
		QAction action(QString::fromStdString(Global("Profile")));
		action.setCheckable(true);
		action.setProperty("file_name", QString::fromStdString(Folder("Switched_to")));
		connect(&action, &QAction::triggered, w, &ZIZBasic::ChangeProfile);

		/* The current profile's name: only checked again. */
		const std::string before = Global("ProfileDir");
		action.trigger();
		QCOMPARE(Global("ProfileDir"), before);
		QVERIFY(action.isChecked());

		action.setText("Switched to");
		action.trigger();
		QCOMPARE(Global("Profile"), std::string("Switched to"));
		QCOMPARE(Global("ProfileDir"), std::string("Switched_to"));
		// The file says nvenc; x264 here means that the encoder fallback ran as part of the
		// switch.
		QCOMPARE(QString(config_get_string(w->Config(), "SimpleOutput", "StreamEncoder")), QString("x264"));
		QVERIFY(mw::Log().Contains("Switched to profile 'Switched to' (Switched_to)"));
	}

	void importAndExportCarryTheFourFiles()
	{
		const std::string source = outside.path() + "/Travelling";
		mkdir(source.c_str(), 0755);
		WriteText(source + "/basic.ini", "[General]\nName=Travelling\n");
		WriteText(source + "/service.json", "{}");
		WriteText(source + "/other.txt", "stays behind");

		Modals modals;
		AnswerFolder(source);
		w->ui->actionImportProfile->trigger();
		QVERIFY(Exists(Folder("Travelling") + "/basic.ini"));
		QVERIFY(Exists(Folder("Travelling") + "/service.json"));
		// A file the source lacks is passed over, and the import still succeeds.
		QVERIFY(!Exists(Folder("Travelling") + "/streamEncoder.json"));
		QVERIFY(!Exists(Folder("Travelling") + "/other.txt"));
		QVERIFY(ProfileNames().contains("Travelling"));

		/* The same folder again: refused, nothing copied over. */
		WriteText(source + "/basic.ini", "[General]\nName=Changed\n");
		AnswerFolder(source);
		w->ui->actionImportProfile->trigger();
		// Two folder choices have been made by now, yet one entry is recorded: shown does not
		// count them, and the first import raised no box.
		QCOMPARE(modals.shown.size(), 1);
		QCOMPARE(modals.shown[0].text, LocaleQText("Basic.MainMenu.Profile.Exists"));
		QCOMPARE(IniValue(Folder("Travelling") + "/basic.ini", "General", "Name"), std::string("Travelling"));

		/* Export twice: the second replaces the files. */
		const std::string dir = Global("ProfileDir");
		// The export makes a folder named after the profile's folder inside the chosen one.
		const std::string target = outside.path() + "/" + dir;
		AnswerFolder(outside.path());
		w->ui->actionExportProfile->trigger();
		QVERIFY(Exists(target + "/basic.ini"));
		WriteText(target + "/basic.ini", "[General]\nName=Stale\n");
		AnswerFolder(outside.path());
		w->ui->actionExportProfile->trigger();
		// Compared with the profile's own file rather than a fixed text, since the current profile
		// depends on the tests before. "Stale" would remain if the second export skipped existing
		// files.
		QCOMPARE(IniValue(target + "/basic.ini", "General", "Name"), IniValue(Folder(dir) + "/basic.ini", "General", "Name"));
	}

	void aFailedCreationKeepsTheCurrentProfile()
	{
		const std::string profile = Global("Profile"), dir = Global("ProfileDir");
		Modals modals;
		/* Too long for a folder name. */
		modals.Enter(QString(256, 'p'));
		// 256 one-byte letters are one more than the 255 bytes Linux file systems usually allow in
		// a name. The prompt accepts it and creating the folder fails, so the current profile may
		// change only after that step.
		w->ui->actionNewProfile->trigger();
		QCOMPARE(Global("Profile"), profile);
		QCOMPARE(Global("ProfileDir"), dir);
		QVERIFY(mw::Log().Contains("Failed to create profile directory"));

		// Cancelling ends the action at once, while an empty name brings a box and a new prompt.
		modals.Cancel();
		w->ui->actionNewProfile->trigger();
		QCOMPARE(Global("ProfileDir"), dir);
	}
};

// The new-profile test selects a PulseAudio sink for monitoring, which is what the pulse option is
// for.
ACTIONS_TEST_MAIN(TestProfiles, .pulse = true)

#include "test-profiles.moc"
