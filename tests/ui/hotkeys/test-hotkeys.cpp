/* The window's hotkeys: their registration and saved bindings, the scene
 * tabs' Alt+1..Alt+4 from real key presses (window active, and another X
 * window focused), a real stop-stream key with the settings dialog open or
 * in-focus hotkeys off, the stream, recording and preview hotkeys'
 * conditions, releases, and the routing across two windows. Streaming goes
 * to the scripted handler double. Presses reach the engine's hotkey thread,
 * which handles them in order: a later press that shows is proof that every
 * earlier one was handled. */

#include "action-harness.hpp"
#include "mainwindow/scripted-handler.hpp"

#include "SceneTabBarWidget.hpp"
#include "window-basic-settings.hpp"
#include "ziz-app.hpp"
#include "test-types.hpp"

#include <ziz-fixtures/x-client.hpp>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <util/dstr.h>
#include <xcb/xcb.h>

#include <memory>
#include <utility>

using actions::CurrentSceneName;
using actions::TabSceneName;

namespace {
struct Registered {
	ziz_hotkey_id id;
	std::string name;
	std::string description;
};

std::vector<Registered> FrontendHotkeys()
{
	std::vector<Registered> list;
	ziz_enum_hotkeys(
		[](void *data, ziz_hotkey_id id, ziz_hotkey_t *key) {
			if (ziz_hotkey_get_registerer_type(key) == ZIZ_HOTKEY_REGISTERER_FRONTEND)
				static_cast<std::vector<Registered> *>(data)->push_back(
					{id, ziz_hotkey_get_name(key), ziz_hotkey_get_description(key)});
			return true;
		},
		&list);
	return list;
}

ziz_hotkey_id HotkeyNamed(const char *name)
{
	for (const Registered &r : FrontendHotkeys())
		if (r.name == name)
			return r.id;
	return ZIZ_INVALID_HOTKEY_ID;
}

std::vector<ziz_key_combination_t> Bindings(ziz_hotkey_id id)
{
	struct Query {
		ziz_hotkey_id id;
		std::vector<ziz_key_combination_t> combos;
	} query{id, {}};
	ziz_enum_hotkey_bindings(
		[](void *data, size_t, ziz_hotkey_binding_t *binding) {
			auto *q = static_cast<Query *>(data);
			if (ziz_hotkey_binding_get_hotkey_id(binding) == q->id)
				q->combos.push_back(ziz_hotkey_binding_get_key_combination(binding));
			return true;
		},
		&query);
	return query.combos;
}

ziz_key_combination_t Combo(uint32_t modifiers, const char *key)
{
	return {modifiers, ziz_key_from_name(key)};
}

ziz_key_combination_t AltDigit(int n)
{
	return {INTERACT_ALT_KEY, ziz_key_t(ZIZ_KEY_1 + n - 1)};
}

void Press(ziz_key_combination_t combo)
{
	ziz_hotkey_inject_event(combo, true);
	ziz_hotkey_inject_event(combo, false);
}

void Bind(const char *name, ziz_key_combination_t combo)
{
	ziz_hotkey_load_bindings(HotkeyNamed(name), &combo, 1);
}

/* Another X client: a plain window of its own that can take the input
 * focus, and a look at the server's keyboard. */
class OtherClient {
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);

public:
	bool Focus()
	{
		if (xcb_connection_has_error(conn))
			return false;
		xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
		xcb_window_t window = xcb_generate_id(conn);
		xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 1200, 700, 300, 200, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
		xcb_map_window(conn, window);
		ziz::fixtures::x11::roundTrip(conn);
		xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
		return ziz::fixtures::x11::roundTrip(conn);
	}
	/* Keys the server holds down now (a round trip). */
	int KeysDown()
	{
		xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr);
		int down = 0;
		if (reply) {
			for (uint8_t byte : reply->keys)
				down += __builtin_popcount(byte);
			free(reply);
		}
		return down;
	}
	~OtherClient() { xcb_disconnect(conn); }
};

/* Counts the presses and releases of one key that Qt hands the program's
 * widgets, once per widget the event passes on its way up. */
class KeySeen : public QObject {
public:
	explicit KeySeen(int key) : key(key) { qApp->installEventFilter(this); }
	~KeySeen() override { qApp->removeEventFilter(this); }
	int presses = 0, releases = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
		    static_cast<QKeyEvent *>(event)->key() == key && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
			(event->type() == QEvent::KeyPress ? presses : releases)++;
		return false;
	}

private:
	int key;
};
} // namespace

class TestHotkeys : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	ScriptedHandler *h = nullptr;

	bool OpenActive()
	{
		w = actions::OpenWindow(true);
		h = ScriptedHandler::current;
		return w != nullptr;
	}

	/* Alt+n through the engine, waited for: every press injected before
	 * it has been handled once it returns true. */
	bool TabMarker(int n)
	{
		Press(AltDigit(n));
		return QTest::qWaitFor([&]() { return CurrentSceneName(w) == TabSceneName(n); }, 10000);
	}

	/* Holds the keys down until `done` or 10 s: the press then shows to
	 * the engine once, through the window and through its keyboard poll
	 * alike. */
	template<typename F> static bool HoldKeys(const QString &keys, F done)
	{
		if (!actions::Xdotool({"keydown", keys}))
			return false;
		const bool seen = QTest::qWaitFor(done, 10000);
		return actions::Xdotool({"keyup", keys}) && seen;
	}

	static std::string ProfileIni(ZIZBasic *window)
	{
		char path[512];
		return window->GetProfilePath(path, sizeof(path), "basic.ini") > 0 ? path : "";
	}

	static void WriteHotkeys(const std::string &ini, const std::vector<std::pair<const char *, const char *>> &keys)
	{
		config_t *config = nullptr;
		QCOMPARE(config_open(&config, ini.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		for (const auto &key : keys) {
			if (key.second)
				config_set_string(config, "Hotkeys", key.first, key.second);
			else
				config_remove_value(config, "Hotkeys", key.first);
		}
		config_save(config);
		config_close(config);
	}

private slots:
	void initTestCase()
	{
		ScriptedHandler::Install();
		RegisterActionTestTypes();
	}

	void init()
	{
		QVERIFY(OpenActive());
		/* Scene 1 is current already: a change first, so the wait shows
		 * that the presses were handled. */
		QVERIFY(TabMarker(2));
		QVERIFY(TabMarker(1));
		mw::Log().Clear();
	}

	void cleanup()
	{
		if (ScriptedHandler::current) {
			h = ScriptedHandler::current;
			h->streamingActive = h->recordingActive = h->delayActive = h->replayBufferActive = false;
		}
		QVERIFY(mw::CloseMainWindow());
	}

	void registeredInOrderWithTheirTexts()
	{
		const std::vector<std::pair<const char *, const char *>> expected = {
			{"ZIZBasic.StartStreaming", "Basic.Main.StartStreaming"},
			{"ZIZBasic.StopStreaming", "Basic.Main.StopStreaming"},
			{"ZIZBasic.ForceStopStreaming", "Basic.Main.ForceStopStreaming"},
			{"ZIZBasic.StartRecording", "Basic.Main.StartRecording"},
			{"ZIZBasic.StopRecording", "Basic.Main.StopRecording"},
			{"ZIZBasic.StartReplayBuffer", "Basic.Main.StartReplayBuffer"},
			{"ZIZBasic.StopReplayBuffer", "Basic.Main.StopReplayBuffer"},
			{"ZIZBasic.EnablePreview", "Basic.Main.PreviewConextMenu.Enable"},
			{"ZIZBasic.DisablePreview", "Basic.Main.Preview.Disable"},
			{"ZIZBasic.TogglePreviewProgram", "Basic.TogglePreviewProgramMode"},
			{"ZIZBasic.Transition", "Transition"},
			{"ZIZBasic.ChangeScene", "ChangeScene"},
			{"ZIZBasic.ChangeScene", "ChangeScene"},
			{"ZIZBasic.ChangeScene", "ChangeScene"},
			{"ZIZBasic.ChangeScene", "ChangeScene"},
		};
		const std::vector<Registered> registered = FrontendHotkeys();
		QCOMPARE(registered.size(), expected.size());
		for (size_t i = 0; i < expected.size(); i++) {
			QCOMPARE(registered[i].name, std::string(expected[i].first));
			QCOMPARE(registered[i].description, std::string(LocaleText(expected[i].second)));
		}
		QCOMPARE(registered[2].id, w->forceStreamingStopHotkey);
		QCOMPARE(registered[9].id, w->togglePreviewProgramHotkey);
		QCOMPARE(registered[10].id, w->transitionHotkey);
		for (int i = 0; i < 4; i++)
			QCOMPARE(registered[size_t(11 + i)].id, w->sceneTabHotkeys[i]);
	}

	/* Key names and the audio sources' hotkeys speak the locale; the
	 * modifiers keep the engine's own names. */
	void keyNamesAndSourceHotkeysAreTranslated()
	{
		auto keyName = [](ziz_key_t key) {
			struct dstr text = {};
			ziz_key_to_str(key, &text);
			const QString name = QString::fromUtf8(text.array ? text.array : "");
			dstr_free(&text);
			return name;
		};
		QCOMPARE(keyName(ziz_key_from_name("ZIZ_KEY_NUMMINUS")), LocaleQText("Hotkeys.NumpadSubtract"));
		QCOMPARE(keyName(ziz_key_from_name("ZIZ_KEY_MOUSE3")), LocaleQText("Hotkeys.MouseButton").arg(3));
		QCOMPARE(keyName(ziz_key_from_name("ZIZ_KEY_SHIFT")), QString("Shift"));

		ZIZSource audio = ZIZSourceTake(ziz_source_create(kTestAudioType, "voice", nullptr, nullptr));
		struct Found {
			ziz_source_t *source;
			QStringList descriptions;
		} found{audio, {}};
		ziz_enum_hotkeys(
			[](void *data, ziz_hotkey_id, ziz_hotkey_t *key) {
				auto *f = static_cast<Found *>(data);
				if (ziz_hotkey_get_registerer_type(key) == ZIZ_HOTKEY_REGISTERER_SOURCE &&
				    ziz_weak_source_references_source(
					    static_cast<ziz_weak_source_t *>(ziz_hotkey_get_registerer(key)), f->source))
					f->descriptions << QString::fromUtf8(ziz_hotkey_get_description(key));
				return true;
			},
			&found);
		QCOMPARE(found.descriptions, (QStringList{LocaleQText("Mute"), LocaleQText("Unmute"),
							  LocaleQText("Push-to-mute"), LocaleQText("Push-to-talk")}));
	}

	/* Ctrl+5 saved for the scene tabs is overridden; unreadable entries
	 * leave their hotkey unbound; a readable one binds. */
	void savedBindingsLoadOrAreSkipped()
	{
		const std::string ini = ProfileIni(w);
		QVERIFY(!ini.empty());
		QVERIFY(mw::CloseMainWindow());
		const std::vector<std::pair<const char *, const char *>> saved = {
			{"ZIZBasic.ChangeScene", R"({"bindings":[{"key":"ZIZ_KEY_5","control":true}]})"},
			{"ZIZBasic.StartRecording", R"({"bindings":[{"key":"ZIZ_KEY_F5","shift":true}]})"},
			{"ZIZBasic.StopRecording", "{\"bindings\":[{\"key\""},
			{"ZIZBasic.StartReplayBuffer", R"({"other":[]})"},
		};
		WriteHotkeys(ini, saved);
		QVERIFY(OpenActive());

		for (int i = 0; i < 4; i++) {
			const std::vector<ziz_key_combination_t> combos = Bindings(w->sceneTabHotkeys[i]);
			QCOMPARE(combos.size(), size_t(1));
			QCOMPARE(combos[0].modifiers, uint32_t(INTERACT_ALT_KEY));
			QCOMPARE(int(combos[0].key), 87 + i);
		}
		const std::vector<ziz_key_combination_t> start = Bindings(HotkeyNamed("ZIZBasic.StartRecording"));
		QCOMPARE(start.size(), size_t(1));
		QCOMPARE(start[0].modifiers, uint32_t(INTERACT_SHIFT_KEY));
		QCOMPARE(start[0].key, ziz_key_from_name("ZIZ_KEY_F5"));
		QVERIFY(Bindings(HotkeyNamed("ZIZBasic.StopRecording")).empty());
		QVERIFY(Bindings(HotkeyNamed("ZIZBasic.StartReplayBuffer")).empty());

		/* Real keys: Ctrl+5 selects nothing, Alt+2 still does. */
		QSignalSpy tabs(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		QVERIFY(actions::Xdotool({"key", "ctrl+5"}));
		QVERIFY(HoldKeys("alt+2", [&]() { return CurrentSceneName(w) == TabSceneName(2); }));
		QVERIFY(TabMarker(3));
		QCOMPARE(tabs.count(), 2);
		QCOMPARE(tabs[0][0].toInt(), 2);

		std::vector<std::pair<const char *, const char *>> removed;
		for (const auto &key : saved)
			removed.push_back({key.first, nullptr});
		WriteHotkeys(ini, removed);
	}

	void altNumberWithTheWindowActive()
	{
		QSignalSpy tabs(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		QVERIFY(HoldKeys("alt+2", [&]() { return CurrentSceneName(w) == TabSceneName(2); }));
		QVERIFY(TabMarker(3));
		QCOMPARE(tabs.count(), 2);
		QCOMPARE(tabs[0][0].toInt(), 2);
	}

	void altNumberWithAnotherWindowFocused()
	{
		OtherClient other;
		QVERIFY(other.Focus());
		QVERIFY(QTest::qWaitFor(
			[]() { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 10000));

		QVERIFY(HoldKeys("alt+3", [&]() { return CurrentSceneName(w) == TabSceneName(3); }));
	}

	/* Ctrl+F10, bound to stop the stream, held down for real while the
	 * stream runs: it acts in the window, and through the keyboard poll
	 * while another client has the focus; with the settings dialog open
	 * nothing acts at all, and with in-focus hotkeys off nothing acts while
	 * the client has the focus. */
	void stopHotkeyFollowsFocusAndTheSettings_data()
	{
		QTest::addColumn<bool>("settings");
		QTest::addColumn<bool>("inFocusOff");
		QTest::addColumn<bool>("otherFocused");
		QTest::addColumn<bool>("acts");
		QTest::newRow("window focused") << false << false << false << true;
		QTest::newRow("settings dialog focused") << true << false << false << false;
		QTest::newRow("settings open, another client focused") << true << false << true << false;
		QTest::newRow("in-focus off, window focused") << false << true << false << false;
		QTest::newRow("in-focus off, another client focused") << false << true << true << true;
	}

	void stopHotkeyFollowsFocusAndTheSettings()
	{
		QFETCH(bool, settings);
		QFETCH(bool, inFocusOff);
		QFETCH(bool, otherFocused);
		QFETCH(bool, acts);
		Bind("ZIZBasic.StopStreaming", Combo(INTERACT_CONTROL_KEY, "ZIZ_KEY_F10"));
		h->StreamStarted();
		QTRY_VERIFY(w->StreamingActive());
		/* As the start does with "DisableHotkeysInFocus"; on again however
		 * the row ends. */
		struct InFocusOn {
			~InFocusOn() { CurrentApp()->EnableInFocusHotkeys(true); }
		} inFocusOn;
		if (inFocusOff)
			CurrentApp()->EnableInFocusHotkeys(false);
		std::unique_ptr<ZIZBasicSettings> dialog;
		if (settings) {
			dialog = std::make_unique<ZIZBasicSettings>(w);
			dialog->show();
			QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
			dialog->activateWindow();
			QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
		}
		OtherClient other;
		if (otherFocused) {
			QVERIFY(other.Focus());
			QVERIFY(QTest::qWaitFor(
				[]() { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 10000));
		}

		KeySeen f10(Qt::Key_F10);
		QVERIFY(actions::Xdotool({"keydown", "ctrl+F10"}));
		/* Up again however the row ends, so the next finds them up. */
		struct Release {
			bool down = true;
			bool Up() { return !std::exchange(down, false) || actions::Xdotool({"keyup", "ctrl+F10"}); }
			~Release() { Up(); }
		} keys;
		if (acts) {
			QTRY_COMPARE_WITH_TIMEOUT(h->streamStops, 1, 10000);
		} else {
			/* Held where the program would see it: in its window's events,
			 * or in the server's keyboard, which the poll reads. Two markers
			 * later the poll has passed over the held keys. */
			QTRY_COMPARE(other.KeysDown(), 2);
			if (!otherFocused)
				QTRY_VERIFY(f10.presses > 0);
			QVERIFY(TabMarker(2));
			QVERIFY(TabMarker(3));
		}
		QVERIFY(keys.Up());
		if (!otherFocused)
			QTRY_VERIFY(f10.releases > 0);
		QVERIFY(TabMarker(4));
		QCOMPARE(h->streamStops, acts ? 1 : 0);
		QCOMPARE(mw::Log().Count("Stopping stream due to hotkey"), acts ? 1 : 0);
	}

	void startHotkeyTwiceStartsOnce()
	{
		const ziz_key_combination_t f9 = Combo(0, "ZIZ_KEY_F9");
		Bind("ZIZBasic.StartStreaming", f9);
		Press(f9);
		Press(f9);
		QVERIFY(TabMarker(4));
		QCOMPARE(h->streamStarts, 1);
		QCOMPARE(mw::Log().Count("Starting stream due to hotkey"), 1);
	}

	void stopRecordingFollowsTheButton_data()
	{
		QTest::addColumn<bool>("checked");
		QTest::addColumn<int>("stops");
		QTest::newRow("recording, button unchecked") << false << 0;
		QTest::newRow("recording, button checked") << true << 1;
	}
	void stopRecordingFollowsTheButton()
	{
		QFETCH(bool, checked);
		QFETCH(int, stops);
		h->RecordStarted();
		QTest::qWait(0);
		{
			QSignalBlocker block(w->ui->recordButton);
			w->ui->recordButton->setCheckable(true);
			w->ui->recordButton->setChecked(checked);
		}
		const ziz_key_combination_t f10 = Combo(0, "ZIZ_KEY_F10");
		Bind("ZIZBasic.StopRecording", f10);
		Press(f10);
		QVERIFY(TabMarker(4));
		QCOMPARE(h->recordStops, stops);
		QCOMPARE(mw::Log().Count("Stopping recording due to hotkey"), stops);
	}

	void previewHotkeysAndStudioMode()
	{
		const ziz_key_combination_t f11 = Combo(0, "ZIZ_KEY_F11");
		const ziz_key_combination_t f12 = Combo(0, "ZIZ_KEY_F12");
		Bind("ZIZBasic.DisablePreview", f11);
		Bind("ZIZBasic.EnablePreview", f12);

		Press(f11);
		QVERIFY(TabMarker(2));
		QVERIFY(!w->previewDisplayEnabled);
		QVERIFY(w->ui->preview->isHidden());
		QVERIFY(!w->ui->previewDisabledLabel->isHidden());

		/* In studio mode the press is logged and nothing changes. */
		w->previewProgramMode = true;
		Press(f12);
		QVERIFY(TabMarker(3));
		w->previewProgramMode = false;
		QCOMPARE(mw::Log().Count("Enabling preview due to hotkey"), 1);
		QVERIFY(!w->previewDisplayEnabled);
		QVERIFY(w->ui->preview->isHidden());

		Press(f12);
		QVERIFY(TabMarker(4));
		QVERIFY(w->previewDisplayEnabled);
		QVERIFY(!w->ui->preview->isHidden());
		QVERIFY(w->ui->previewDisabledLabel->isHidden());
	}

	void aReleaseAloneTriggersNothing()
	{
		h->StreamStarted();
		h->RecordStarted();
		QTest::qWait(0);
		mw::Log().Clear();
		for (const Registered &r : FrontendHotkeys())
			QMetaObject::invokeMethod(w, "ProcessHotkey", Qt::DirectConnection, Q_ARG(ziz_hotkey_id, r.id),
						  Q_ARG(bool, false));
		QCOMPARE(CurrentSceneName(w), TabSceneName(1));
		/* Lets queued slot calls (studio mode, transition) run, if any. */
		QVERIFY(TabMarker(2));
		QCOMPARE(h->streamStops, 0);
		QCOMPARE(h->recordStops, 0);
		QCOMPARE(h->replayStarts, 0);
		QVERIFY(!w->previewProgramMode);
		QCOMPARE(mw::Log().Count("due to hotkey"), 0);
	}

	/* Between two windows the engine has no routing function: presses go
	 * nowhere; the next window routes again. */
	void routingEndsWithTheWindowAndComesBack()
	{
		QVERIFY(mw::CloseMainWindow());
		Press(AltDigit(2));
		QVERIFY(OpenActive());
		QSignalSpy tabs(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		QVERIFY(TabMarker(3));
		QCOMPARE(tabs.count(), 1);
		QCOMPARE(tabs[0][0].toInt(), 3);
	}
};

int main(int argc, char **argv)
{
	return actions::RunTests<TestHotkeys>(argc, argv, actions::Options());
}

#include "test-hotkeys.moc"
