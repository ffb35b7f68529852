/* The scene graph in the window, the default canvas with its audio
 * devices, and the scene-collection file, against a private PulseAudio
 * daemon (its default sink's monitor and its stand-in microphone). */

#include "mw-harness.hpp"

#include "source-tree.hpp"
#include "ui_ZIZBasic.h"

#include <QListWidget>
#include <QSignalSpy>

#include <jansson.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Follows one main window through the life of its scene collection and compares the scene list,
// the engine's scenes and audio channels, and the JSON file on disk. The tests share the window
// and depend on their order: the first needs a start without a file, the second causes the first
// write, and later ones build on the scenes left behind. WriteCounter watches the file that
// SceneFile() names, to tell how many saves an action caused, while Channel() and DeviceId() read
// back the audio devices. The last tests close and reopen the window to check the final save and
// the recovery from the backup.
static std::string SceneFile()
{
	const char *name = config_get_string(AppGlobalConfig(), "Basic", "SceneCollectionFile");
	return mw::ConfigPath(std::string("mivora/basic/scenes/") + name + ".json");
}

/* Counts completed writes of the scene file since the counter was made
 * (the safe writer renames its temporary file into place once per write). */
class WriteCounter {
	int fd;
	std::string name;
	// Kept across calls, so Count() returns the sum since construction and can be polled
	// repeatedly.
	int total = 0;

public:
	WriteCounter()
	{
		const std::string file = SceneFile();
		name = file.substr(file.rfind('/') + 1);
		// Non-blocking, so that Count() returns when no event is waiting instead of hanging the
		// test.
		fd = inotify_init1(IN_NONBLOCK);
		// The directory is watched, not the file: a rename puts a new file under the name, and a
		// watch on the old file would miss it.
		inotify_add_watch(fd, file.substr(0, file.rfind('/')).c_str(), IN_MOVED_TO);
	}
	~WriteCounter() { close(fd); }
	int Count()
	{
		alignas(inotify_event) char buf[4096];
		ssize_t len;
		// One read can return several events. With the queue empty it returns -1, which ends the
		// loop.
		while ((len = read(fd, buf, sizeof(buf))) > 0) {
			for (char *p = buf; p < buf + len;) {
				auto *ev = reinterpret_cast<inotify_event *>(p);
				// Other files renamed into the same directory are passed over; an event without a
				// name has a zero length.
				if (ev->len && name == ev->name)
					total++;
				// The length includes the padding after the name, so this step lands exactly on
				// the next event.
				p += sizeof(inotify_event) + ev->len;
			}
		}
		return total;
	}
};

static QStringList SceneNames(ZIZBasic *w)
{
	QStringList names;
	for (int i = 0; i < w->ui->scenes->count(); i++)
		names << w->ui->scenes->item(i)->text();
	return names;
}

static QString TabSceneName(int n)
{
	return LocaleQText("Basic.Main.DefaultSceneName.Text").arg(n);
}

// The engine hands out a new reference, which the returned holder takes over and releases; for an
// empty channel the holder is empty, so it can be tested like a pointer.
static ZIZSource Channel(uint32_t channel)
{
	return ZIZSourceTake(ziz_get_output_source(channel));
}

static std::string DeviceId(ziz_source_t *source)
{
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
	// Copied into the returned string before the settings that own the characters are released.
	return ziz_data_get_string(settings, "device_id");
}

/* The top-level members of a JSON file, in file order. */
static QStringList MemberOrder(const std::string &path)
{
	QStringList keys;
	// If the file cannot be parsed the root is null, the loop does not run and the list stays
	// empty, so the caller's comparison fails.
	json_t *root = json_load_file(path.c_str(), 0, nullptr);
	for (void *it = json_object_iter(root); it; it = json_object_iter_next(root, it))
		keys << QString::fromUtf8(json_object_iter_key(it));
	json_decref(root);
	return keys;
}

class TestScenes : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	void Reopen()
	{
		QVERIFY(mw::CloseMainWindow());
		w = mw::OpenMainWindow();
		QVERIFY(w);
	}

private slots:
	void initTestCase() { mw::ChooseCourse(); }
	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* Must run first: the collection file does not exist yet. */
	void firstStartBuildsTheDefaultCanvas()
	{
		mw::Log().Clear();
		// Made before the window opens, so that a save during startup would be counted as well.
		WriteCounter writes;
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(mw::Log().Contains("No scene file found, creating default scene"));
		// Scenes the window builds for itself must not be logged as the user's.
		QVERIFY(!mw::Log().Contains("User added scene"));

		// The list runs from tab 4 down to tab 1, so the current scene, tab 1, is the last row.
		QCOMPARE(SceneNames(w), QStringList({TabSceneName(4), TabSceneName(3), TabSceneName(2), TabSceneName(1)}));
		ZIZScene current = w->GetCurrentScene();
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(current))), TabSceneName(1));

		struct Items {
			QStringList names;
			// Plain callback for the engine's enumeration: the last argument carries the
			// collector, and returning true moves on to the next item.
			static bool Add(ziz_scene_t *, ziz_sceneitem_t *item, void *p)
			{
				static_cast<Items *>(p)->names << ziz_source_get_name(ziz_sceneitem_get_source(item));
				return true;
			}
		};
		for (int i = 0; i < 4; i++) {
			Items items;
			ziz_scene_enum_items(w->ui->scenes->item(i)->data(Qt::UserRole).value<ZIZScene>(), Items::Add, &items);
			// Row 3 is tab 1 and holds the whiteboard; the other three scenes start empty.
			QCOMPARE(items.names, i == 3 ? QStringList({"whiteboard"}) : QStringList());
		}

		ziz_sceneitem_t *board = ziz_scene_find_source(current, "whiteboard");
		QVERIFY(board);
		QVERIFY(ziz_sceneitem_locked(board));
		QVERIFY(!ziz_sceneitem_selected(board));
		ziz_source_t *boardSource = ziz_sceneitem_get_source(board);
		QCOMPARE(QString(ziz_source_get_id(boardSource)), QString("multiple_image_source"));
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(boardSource));
		QVERIFY(ziz_data_get_bool(settings, "layer"));
		ZIZDataArray files = ZIZDataArrayTake(ziz_data_get_array(settings, "files"));
		QCOMPARE(ziz_data_array_count(files), size_t(1));
		ZIZData entry = ZIZDataTake(ziz_data_array_item(files, 0));
		QCOMPARE(QString(ziz_data_get_string(entry, "value")), QString());

		QCOMPARE(QString(ziz_source_get_id(Channel(1))), QString("coreaudio_output_capture"));
		QCOMPARE(QString(ziz_source_get_id(Channel(3))), QString("coreaudio_input_capture"));
		QCOMPARE(DeviceId(Channel(1)), std::string("default"));
		// The default canvas fills one output and one input channel, here 1 and 3; the other
		// device channels must stay free.
		for (uint32_t channel : {2u, 4u, 5u, 6u})
			QVERIFY(!Channel(channel));

		// Saves are deferred to the event loop, so one turn is needed before a count of zero means
		// anything.
		QTest::qWait(0);
		QCOMPARE(writes.Count(), 0);
	}

	void theFirstChangeWritesTheWholeFile()
	{
		WriteCounter writes;
		// Gives up the creator's reference at once. The scene lives on through the window, which
		// is why it still appears in the file below.
		ziz_scene_release(ziz_scene_create("extra"));
		QTRY_COMPARE(writes.Count(), 1);
		QVERIFY(mw::Log().Contains("User added scene 'extra'"));

		// Channels in use are saved as members of their own under their localized names, here 1
		// and 3; empty channels leave no member.
		QStringList expected = {LocaleQText("DesktopAudioDevice1"),
					LocaleQText("AuxAudioDevice1"),
					"current_scene",
					"current_program_scene",
					"scene_order",
					"name",
					"sources",
					"groups",
					"quick_transitions",
					"transitions",
					"saved_projectors",
					"current_transition",
					"transition_duration",
					"preview_locked",
					"scaling_enabled",
					"scaling_level",
					"scaling_off_x",
					"scaling_off_y"};
		// Comparing the full list catches a member that is missing, added or moved.
		QCOMPARE(MemberOrder(SceneFile()), expected);

		ZIZData data = ZIZDataTake(ziz_data_create_from_json_file(SceneFile().c_str()));
		QCOMPARE(QString::fromUtf8(ziz_data_get_string(data, "current_scene")), TabSceneName(1));
		QCOMPARE(QString::fromUtf8(ziz_data_get_string(data, "current_program_scene")), TabSceneName(1));
		QCOMPARE(ziz_data_get_int(data, "transition_duration"), 300);
		QCOMPARE(QString(ziz_data_get_string(data, "current_transition")),
			 QString(ziz_source_get_display_name("fade_transition")));

		ZIZDataArray order = ZIZDataArrayTake(ziz_data_get_array(data, "scene_order"));
		QStringList orderNames;
		for (size_t i = 0; i < ziz_data_array_count(order); i++)
			orderNames << QString::fromUtf8(
				ziz_data_get_string(ZIZDataTake(ziz_data_array_item(order, i)), "name"));
		// A new scene goes to the end, behind the default ones.
		QCOMPARE(orderNames, QStringList({TabSceneName(4), TabSceneName(3), TabSceneName(2), TabSceneName(1), "extra"}));

		ZIZDataArray sources = ZIZDataArrayTake(ziz_data_get_array(data, "sources"));
		QStringList sourceIds;
		for (size_t i = 0; i < ziz_data_array_count(sources); i++)
			sourceIds << ziz_data_get_string(ZIZDataTake(ziz_data_array_item(sources, i)), "id");
		// The audio devices have members of their own at the top of the file; listing them here
		// too would store them twice.
		QVERIFY(!sourceIds.contains("coreaudio_output_capture"));
		QVERIFY(!sourceIds.contains("coreaudio_input_capture"));
		// Four default scenes plus "extra" from this test.
		QCOMPARE(sourceIds.count("scene"), 5);
		QCOMPARE(sourceIds.count("multiple_image_source"), 1);
		QCOMPARE(ziz_data_array_count(ZIZDataArrayTake(ziz_data_get_array(data, "groups"))), size_t(0));
		QCOMPARE(ziz_data_array_count(ZIZDataArrayTake(ziz_data_get_array(data, "saved_projectors"))),
			 size_t(0));
	}

	void changesInOneTurnMakeOneWrite()
	{
		WriteCounter writes;
		// Ten scenes created and removed make twenty changes, with no return to the event loop in
		// between, so they must share one save.
		for (int i = 0; i < 10; i++) {
			ZIZScene scene = ZIZSceneTake(ziz_scene_create(("batch " + std::to_string(i)).c_str()));
			ziz_source_remove(ziz_scene_get_source(scene));
		}
		QTRY_VERIFY(writes.Count() >= 1);
		// The first write may be followed by another still in the queue; this turn would bring it
		// out.
		QTest::qWait(0);
		QCOMPARE(writes.Count(), 1);
	}

	void sceneFromAWorkerIsListedWhenItsCreationReturns()
	{
		const int before = w->ui->scenes->count();
		ziz_scene_t *onGui = ziz_scene_create("gui scene");
		// On the GUI thread the entry is there as soon as the call returns, with no event loop
		// turn.
		QCOMPARE(w->ui->scenes->count(), before + 1);
		QCOMPARE(w->ui->scenes->item(before)->text(), QString("gui scene"));
		ziz_scene_release(onGui);

		/* The GUI thread notes the new entry; the worker reads the note
		 * right after its creation call returned. */
		std::atomic<bool> listed{false}, listedWhenCreated{false}, done{false};
		// Connected after "gui scene" was added, so the worker's scene is what sets the flag.
		// Without a receiver object the lambda runs directly in the thread that inserts the row.
		auto conn = connect(w->ui->scenes->model(), &QAbstractItemModel::rowsInserted, [&]() { listed = true; });
		std::thread worker([&]() {
			ziz_scene_t *scene = ziz_scene_create("worker scene");
			// Has to be the first thing after the creation: read later, it could be true even if
			// the list had been updated too late.
			listedWhenCreated = listed.load();
			ziz_scene_release(scene);
			done = true;
		});
		// The wait has to keep the event loop running, because the worker's creation call needs
		// the GUI thread to add the entry. Joining straight away would leave both threads waiting
		// for each other.
		QVERIFY(QTest::qWaitFor([&]() { return done.load(); }, 10000));
		worker.join();
		// The lambda refers to local variables and must not outlive this function.
		disconnect(conn);
		QVERIFY(listedWhenCreated);
		QCOMPARE(w->ui->scenes->findItems("worker scene", Qt::MatchExactly).size(), 1);
	}

	void addingAnItemSelectsOnlyIt()
	{
		ZIZScene scene = w->GetCurrentScene();
		ZIZSource a = ZIZSourceTake(ziz_source_create("color_source", "a", nullptr, nullptr));
		ZIZSource b = ZIZSourceTake(ziz_source_create("color_source", "b", nullptr, nullptr));
		// The window changes the selection during the add call, so it can be checked on the next
		// line.
		ziz_sceneitem_t *itemA = ziz_scene_add(scene, a);
		QVERIFY(ziz_sceneitem_selected(itemA));
		ziz_sceneitem_t *itemB = ziz_scene_add(scene, b);
		QVERIFY(ziz_sceneitem_selected(itemB));
		QVERIFY(!ziz_sceneitem_selected(itemA));
		QVERIFY(!ziz_sceneitem_selected(ziz_scene_find_source(scene, "whiteboard")));
		QVERIFY(mw::Log().Contains("User added source 'b' (color_source) to scene '" +
					   TabSceneName(1).toStdString() + "'"));
		// Takes both items out again, so that the shared canvas is left as it was found.
		ziz_sceneitem_remove(itemA);
		ziz_sceneitem_remove(itemB);
	}

	void renameAndRemoveFollowTheEngine()
	{
		ZIZScene scene = ZIZSceneTake(ziz_scene_create("to rename"));
		ziz_source_set_name(ziz_scene_get_source(scene), "renamed");
		QCOMPARE(w->ui->scenes->findItems("renamed", Qt::MatchExactly).size(), 1);
		QCOMPARE(w->ui->scenes->findItems("to rename", Qt::MatchExactly).size(), 0);

		/* Removing the current scene clears the source list before its
		 * entry goes. */
		w->SetCurrentScene(scene.Get(), true, false);
		// Stays at -1 if the source list is not reset at all, which keeps that case apart from a
		// wrong count.
		int entriesAtReset = -1;
		auto conn = connect(w->ui->sources->GetStm(), &QAbstractItemModel::modelAboutToBeReset,
				    [&]() { entriesAtReset = w->ui->scenes->count(); });
		const int before = w->ui->scenes->count();
		ziz_source_remove(ziz_scene_get_source(scene));
		disconnect(conn);
		// The entry count at the reset still includes the removed scene, which proves the order:
		// source list first, then the entry.
		QCOMPARE(entriesAtReset, before);
		QCOMPARE(w->ui->scenes->count(), before - 1);
		QVERIFY(mw::Log().Contains("User Removed scene 'renamed'"));
		// Makes tab 1 current again, so the hotkey test that follows has a real switch to tab 3 to
		// observe.
		w->SetCurrentScene(ziz_scene_from_source(ZIZSourceTake(
					   ziz_get_source_by_name(TabSceneName(1).toUtf8().constData()))),
				   true, false);
	}

	/* A key bound to a scene's hotkey goes through the window's routing. */
	void sceneHotkeySwitchesToIt()
	{
		ZIZSource third = ZIZSourceTake(ziz_get_source_by_name(TabSceneName(3).toUtf8().constData()));
		QVERIFY(third);
		struct Find {
			ziz_source_t *source;
			ziz_hotkey_id id = ZIZ_INVALID_HOTKEY_ID;
		} find{third};
		ziz_enum_hotkeys(
			[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
				// The hotkey name alone does not tell the scenes apart. The registerer is a weak
				// reference to the scene's source, and comparing it picks out the hotkey of this
				// scene.
				auto *f = static_cast<Find *>(data);
				if (strcmp(ziz_hotkey_get_name(key), "ZIZBasic.SelectScene") == 0 &&
				    ziz_weak_source_references_source(
					    static_cast<ziz_weak_source_t *>(ziz_hotkey_get_registerer(key)), f->source))
					f->id = id;
				return true;
			},
			&find);
		QVERIFY(find.id != ZIZ_INVALID_HOTKEY_ID);

		ziz_key_combination_t combo = {INTERACT_CONTROL_KEY, ZIZ_KEY_F5};
		ziz_hotkey_load_bindings(find.id, &combo, 1);
		// The press and the release are both sent, so the key is not left down; the switch arrives
		// later through the event loop and is waited for.
		ziz_hotkey_inject_event(combo, true);
		ziz_hotkey_inject_event(combo, false);
		QTRY_COMPARE(ziz_scene_get_source(w->GetCurrentScene()), third.Get());
		QVERIFY(mw::Log().Contains("User switched to scene '" + TabSceneName(3).toStdString() + "'"));
	}

	void resetAudioDevice()
	{
		struct Updates {
			int count = 0;
		} updates;
		ZIZSource mic = Channel(3);
		// Counts update signals of this one source object, which shows whether the device was
		// changed in place or not touched.
		ZIZSignal updated(ziz_source_get_signal_handler(mic), "update",
				  [](void *p, calldata_t *) { static_cast<Updates *>(p)->count++; }, &updates);

		// The channel already has this device, so nothing may be sent to the source.
		w->ResetAudioDevice("coreaudio_input_capture", "default", "ignored", 3);
		QCOMPARE(updates.count, 0);
		// On an occupied channel the device alone is taken over: the id and the name passed here
		// have no effect, and the source remains an input capture.
		w->ResetAudioDevice("coreaudio_output_capture", "mic_a", "ignored", 3);
		QCOMPARE(updates.count, 1);
		QCOMPARE(DeviceId(Channel(3)), std::string("mic_a"));
		QCOMPARE(QString(ziz_source_get_id(Channel(3))), QString("coreaudio_input_capture"));
		// Ends the counting before the channel is emptied.
		updated.Disconnect();

		w->ResetAudioDevice("coreaudio_input_capture", "disabled", "x", 3);
		QVERIFY(!Channel(3));
		// Disabling a channel that is already empty must do no harm.
		w->ResetAudioDevice("coreaudio_input_capture", "disabled", "x", 3);
		QVERIFY(!Channel(3));
		// The channel is empty now, so a new source is made, and this time the given name is used.
		w->ResetAudioDevice("coreaudio_input_capture", "mic_a", "Mic", 3);
		QCOMPARE(QString(ziz_source_get_name(Channel(3))), QString("Mic"));
	}

	void clearSceneDataEmptiesEveryChannel()
	{
		mw::Log().Clear();
		w->ClearSceneData();
		// Starts at 0, the channel that carries the scene, and goes on through the audio channels.
		for (uint32_t channel = 0; channel <= 6; channel++)
			QVERIFY(!Channel(channel));
		QCOMPARE(w->ui->scenes->count(), 0);
		int cleared = mw::Log().Find("All scene data cleared");
		QVERIFY(cleared >= 0);
		// The separator has to follow the message directly, with no other log line between them.
		QCOMPARE(mw::Log().Lines()[size_t(cleared) + 1], "300 " + std::string(48, '-'));
		// With false the default scenes are built without audio devices, so channels 1 and 3 stay
		// empty while channel 0 gets a scene again.
		w->CreateDefaultScene(false);
		QCOMPARE(w->ui->scenes->count(), 4);
		QVERIFY(!Channel(1) && !Channel(3));
		QVERIFY(Channel(0));
	}

	void closingWritesOnceAndNeverAgain()
	{
		QTest::qWait(0); /* saves asked for earlier are written first */
		WriteCounter writes;
		QVERIFY(mw::CloseMainWindow());
		QCOMPARE(writes.Count(), 1);
		// With the window closed nobody may react to a new scene; a save now could overwrite the
		// good file with an almost empty collection.
		ziz_scene_release(ziz_scene_create("after close"));
		QTest::qWait(0);
		QCOMPARE(writes.Count(), 1);
		w = mw::OpenMainWindow();
	}

	void savedDevicesComeBackFromTheBackup()
	{
		/* Channel 1: a device no longer offered; channel 2: an entry without
		 * settings; channel 3 only in the backup. */
		const std::string desktop = LocaleText("DesktopAudioDevice1");
		const std::string desktop2 = LocaleText("DesktopAudioDevice2");
		const std::string aux = LocaleText("AuxAudioDevice1");
		const std::string backup = "{\"" + desktop +
					   "\": {\"id\": \"coreaudio_output_capture\", \"name\": \"Old Desktop\", "
					   "\"settings\": {\"device_id\": \"gone-device\"}}, \"" +
					   desktop2 + "\": {\"id\": \"coreaudio_output_capture\", \"name\": \"Bare\"}, \"" + aux +
					   "\": {\"id\": \"coreaudio_input_capture\", \"name\": \"Saved Mic\", "
					   "\"settings\": {\"device_id\": \"mic_a\"}}}";
		// Must come before the files are planted, because closing saves the collection and would
		// overwrite the broken file.
		QVERIFY(mw::CloseMainWindow());
		ziz::fixtures::writeFile(SceneFile() + ".bak", backup);
		// The broken main file forces the load to go to the backup beside it.
		ziz::fixtures::writeFile(SceneFile(), "{ this is not json");

		mw::Log().Clear();
		w = mw::OpenMainWindow();
		QVERIFY(!mw::Log().Contains("No scene file found"));
		QCOMPARE(QString(ziz_source_get_name(Channel(3))), QString("Saved Mic"));
		QCOMPARE(DeviceId(Channel(3)), std::string("mic_a"));
		// Although the device is gone, the channel keeps its source under the saved name; the log
		// reports it as disabled.
		QCOMPARE(QString(ziz_source_get_name(Channel(1))), QString("Old Desktop"));

		QVERIFY(mw::Log().Contains(
			"PeintAudioDevices channel:1  Not find the previously saved audio device,The current is Disabled"));
		QVERIFY(mw::Log().Contains("200 PeintAudioDevices channel:2 Get Ziz Source Setting Data Error"));
		QVERIFY(mw::Log().Contains("PeintAudioDevices channel:3 name:"));
		QVERIFY(!mw::Log().Contains("PeintAudioDevices channel:3 name:Disabled"));
		QVERIFY(mw::Log().Contains("PeintAudioDevices channel:4 name:Disabled"));
		/* Only the devices are read back: the canvas is the default one. */
		QCOMPARE(SceneNames(w), QStringList({TabSceneName(4), TabSceneName(3), TabSceneName(2), TabSceneName(1)}));
	}
};

// Runs with the PulseAudio daemon, which the checks on channels 1 and 3 need for a sink and a
// microphone.
MW_TEST_MAIN(TestScenes, .pulse = true)

#include "test-scenes.moc"
