/* The engine's hotkeys routed through the window: the engine's hotkey
 * thread only posts each press and release here, and the hotkey's own
 * function runs on the GUI thread. The window's own hotkeys (streaming,
 * preview, the scene tabs) are registered by CreateHotkeys. */

#include "window-basic-main.hpp"

#include "SceneTabBarWidget.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <QPushButton>

// Carries hotkey presses to the window's ordinary actions. InitHotkeys installs HotkeyTriggered as
// the engine's routing function; ProcessHotkey then hands the id back to the engine, which runs
// the registered callback. CreateHotkeys registers those callbacks with the window as their data
// pointer, loads the saved bindings, and keeps the ids in members that ClearHotkeys later
// unregisters. The callbacks keep no state of their own: they look at the window's state at the
// moment of the press and then decline or act.
void ZIZBasic::InitHotkeys()
{
	profile_start("ZIZBasic::InitHotkeys");

	ziz_hotkeys_translations t = {};
	t.insert = LocaleText("Hotkeys.Insert");
	t.del = LocaleText("Hotkeys.Delete");
	t.home = LocaleText("Hotkeys.Home");
	t.end = LocaleText("Hotkeys.End");
	t.page_up = LocaleText("Hotkeys.PageUp");
	t.page_down = LocaleText("Hotkeys.PageDown");
	t.num_lock = LocaleText("Hotkeys.NumLock");
	t.scroll_lock = LocaleText("Hotkeys.ScrollLock");
	t.caps_lock = LocaleText("Hotkeys.CapsLock");
	t.backspace = LocaleText("Hotkeys.Backspace");
	t.tab = LocaleText("Hotkeys.Tab");
	t.print = LocaleText("Hotkeys.Print");
	t.pause = LocaleText("Hotkeys.Pause");
	t.left = LocaleText("Hotkeys.Left");
	t.right = LocaleText("Hotkeys.Right");
	t.up = LocaleText("Hotkeys.Up");
	t.down = LocaleText("Hotkeys.Down");
	t.meta = LocaleText("Hotkeys.Super");
	t.menu = LocaleText("Hotkeys.Menu");
	t.space = LocaleText("Hotkeys.Space");
	t.numpad_num = LocaleText("Hotkeys.NumpadNum");
	t.numpad_divide = LocaleText("Hotkeys.NumpadDivide");
	t.numpad_multiply = LocaleText("Hotkeys.NumpadMultiply");
	t.numpad_minus = LocaleText("Hotkeys.NumpadSubtract");
	t.numpad_plus = LocaleText("Hotkeys.NumpadAdd");
	t.numpad_decimal = LocaleText("Hotkeys.NumpadDecimal");
	t.apple_keypad_num = LocaleText("Hotkeys.AppleKeypadNum");
	t.apple_keypad_divide = LocaleText("Hotkeys.AppleKeypadDivide");
	t.apple_keypad_multiply = LocaleText("Hotkeys.AppleKeypadMultiply");
	t.apple_keypad_minus = LocaleText("Hotkeys.AppleKeypadSubtract");
	t.apple_keypad_plus = LocaleText("Hotkeys.AppleKeypadAdd");
	t.apple_keypad_decimal = LocaleText("Hotkeys.AppleKeypadDecimal");
	t.apple_keypad_equal = LocaleText("Hotkeys.AppleKeypadEqual");
	t.mouse_num = LocaleText("Hotkeys.MouseButton");
	t.escape = LocaleText("Hotkeys.Escape");
	ziz_hotkeys_set_translations_s(&t, sizeof(t));

	ziz_hotkeys_set_audio_hotkeys_translations(LocaleText("Mute"), LocaleText("Unmute"), LocaleText("Push-to-mute"),
						   LocaleText("Push-to-talk"));
	ziz_hotkeys_set_sceneitem_hotkeys_translations(LocaleText("SceneItemShow"), LocaleText("SceneItemHide"));

	// Rerouting takes both calls: the switch, and the function that receives the events. The
	// window pointer given here is the one HotkeyTriggered casts back, so it has to stay valid as
	// long as the routing is in place.
	ziz_hotkey_enable_callback_rerouting(true);
	ziz_hotkey_set_callback_routing_func(ZIZBasic::HotkeyTriggered, this);

	profile_end("ZIZBasic::InitHotkeys");
}

/* The engine's hotkey thread: touch nothing, only post. */
void ZIZBasic::HotkeyTriggered(void *data, ziz_hotkey_id id, bool pressed)
{
	// With no connection type given, Qt queues the call when it comes from another thread and
	// copies the arguments. The slot and the type names are matched as text at run time, so
	// renaming ProcessHotkey or its parameter types breaks the call without a compile error.
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "ProcessHotkey", Q_ARG(ziz_hotkey_id, id),
				  Q_ARG(bool, pressed));
}

void ZIZBasic::ProcessHotkey(ziz_hotkey_id id, bool pressed)
{
	ziz_hotkey_trigger_routed_callback(id, pressed);
}

/* ---- the window's own hotkeys ----------------------------------------- */

/* The "bindings" array saved under "Hotkeys"/<name>, or an empty holder
 * when the key is missing or its text is no JSON object with that array. */
static ZIZDataArray SavedBindings(config_t *config, const char *name)
{
	const char *text = config_get_string(config, "Hotkeys", name);
	if (!text || !*text)
		return ZIZDataArray();
	// Text such as {"bindings":[...]} yields the array, while broken text yields no data and so
	// the empty holder. The array gets a holder of its own, so it can be returned after data is
	// released.
	ZIZData data = ZIZDataTake(ziz_data_create_from_json(text));
	return data ? ZIZDataArrayTake(ziz_data_get_array(data, "bindings")) : ZIZDataArray();
}

// The cast is unchecked, so a callback has to be registered with the ZIZBasic pointer itself as
// its data, as CreateHotkeys does.
static ZIZBasic *Window(void *data)
{
	return static_cast<ZIZBasic *>(data);
}

/* Every function below acts on a press only and runs on the GUI thread
 * (the window routes hotkeys there); a pair's halves report whether they
 * acted. */

static bool StartStreamingHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	// While a stream runs this half declines and StopStreamingHotkey acts, and when idle it is the
	// other way round, so the same key can serve both halves. A disabled stream button makes both
	// decline.
	if (!pressed || main->StreamingActive() || !main->ui->streamButton->isEnabled())
		return false;
	blog(LOG_INFO, "Starting stream due to hotkey");
	main->StartStreaming();
	return true;
}

static bool StopStreamingHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || !main->StreamingActive() || !main->ui->streamButton->isEnabled())
		return false;
	blog(LOG_INFO, "Stopping stream due to hotkey");
	main->StopStreaming();
	return true;
}

static void ForceStopStreamingHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	// Unlike the ordinary stop, this does not look at the stream button, so it also works while
	// that button is disabled.
	if (pressed && main->StreamingActive())
		main->ForceStopStreaming();
}

static bool StartRecordingHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	// Output and button must agree before either half acts. With the button checked but the output
	// not yet active, this half declines because of the button and StopRecordingHotkey because of
	// the output.
	if (!pressed || main->RecordingActive() || main->ui->recordButton->isChecked())
		return false;
	blog(LOG_INFO, "Starting recording due to hotkey");
	main->StartRecording();
	return true;
}

static bool StopRecordingHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || !main->RecordingActive() || !main->ui->recordButton->isChecked())
		return false;
	blog(LOG_INFO, "Stopping recording due to hotkey");
	main->StopRecording();
	return true;
}

static bool StartReplayBufferHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || main->ReplayBufferActive())
		return false;
	blog(LOG_INFO, "Starting replay buffer due to hotkey");
	main->StartReplayBuffer();
	return true;
}

static bool StopReplayBufferHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || !main->ReplayBufferActive())
		return false;
	blog(LOG_INFO, "Stopping replay buffer due to hotkey");
	main->StopReplayBuffer();
	return true;
}

/* In studio mode the preview stays as it is; the press still counts. */
static bool EnablePreviewHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || main->previewDisplayEnabled)
		return false;
	blog(LOG_INFO, "Enabling preview due to hotkey");
	// Direct, so the slot has already run when this function reports that it acted.
	QMetaObject::invokeMethod(main, "EnablePreview", Qt::DirectConnection);
	return true;
}

static bool DisablePreviewHotkey(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	ZIZBasic *main = Window(data);
	if (!pressed || !main->previewDisplayEnabled)
		return false;
	blog(LOG_INFO, "Disabling preview due to hotkey");
	QMetaObject::invokeMethod(main, "DisablePreview", Qt::DirectConnection);
	return true;
}

static void TogglePreviewProgramHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	// Queued, so the mode switch runs from the event loop after the engine's callback has
	// returned, not inside it.
	if (pressed)
		QMetaObject::invokeMethod(Window(data), "on_modeSwitch_clicked", Qt::QueuedConnection);
}

static void TransitionHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	if (pressed)
		QMetaObject::invokeMethod(Window(data), "TransitionClicked", Qt::QueuedConnection);
}

// The data pointer is taken by the window, so the tab number is a template argument and each tab
// gets a function of its own. Tabs count from 1: SceneTabHotkey<3> calls setCurrentScene(3).
template<int Tab> static void SceneTabHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	if (pressed)
		Window(data)->ui->tabArea->setCurrentScene(Tab);
}

// Needs basicConfig open, because the bindings are read from it. The hotkey names double as the
// config keys, so changing one of these strings loses the bindings saved under the old name.
void ZIZBasic::CreateHotkeys()
{
	profile_start("ZIZBasic::CreateHotkeys");

	// A half without saved bindings passes its empty holder all the same. The holders keep the
	// arrays alive until the load has returned.
	auto loadPair = [this](ziz_hotkey_pair_id id, const char *name0, const char *name1) {
		ZIZDataArray first = SavedBindings(basicConfig, name0);
		ZIZDataArray second = SavedBindings(basicConfig, name1);
		ziz_hotkey_pair_load(id, first, second);
	};
	auto registerPair = [&](const char *name0, const char *desc0, const char *name1, const char *desc1,
				ziz_hotkey_active_func func0, ziz_hotkey_active_func func1) {
		ziz_hotkey_pair_id id = ziz_hotkey_pair_register_frontend(
			name0, LocaleText(desc0), name1, LocaleText(desc1), func0, func1, this, this);
		loadPair(id, name0, name1);
		return id;
	};
	auto registerSingle = [this](const char *name, const char *desc, ziz_hotkey_func func) {
		ziz_hotkey_id id = ziz_hotkey_register_frontend(name, LocaleText(desc), func, this);
		ZIZDataArray bindings = SavedBindings(basicConfig, name);
		ziz_hotkey_load(id, bindings);
		return id;
	};

	streamingHotkeys = registerPair("ZIZBasic.StartStreaming", "Basic.Main.StartStreaming",
					"ZIZBasic.StopStreaming", "Basic.Main.StopStreaming", StartStreamingHotkey,
					StopStreamingHotkey);
	forceStreamingStopHotkey = registerSingle("ZIZBasic.ForceStopStreaming", "Basic.Main.ForceStopStreaming",
						  ForceStopStreamingHotkey);
	recordingHotkeys = registerPair("ZIZBasic.StartRecording", "Basic.Main.StartRecording",
					"ZIZBasic.StopRecording", "Basic.Main.StopRecording", StartRecordingHotkey,
					StopRecordingHotkey);
	replayBufHotkeys = registerPair("ZIZBasic.StartReplayBuffer", "Basic.Main.StartReplayBuffer",
					"ZIZBasic.StopReplayBuffer", "Basic.Main.StopReplayBuffer",
					StartReplayBufferHotkey, StopReplayBufferHotkey);
	togglePreviewHotkeys = registerPair("ZIZBasic.EnablePreview", "Basic.Main.PreviewConextMenu.Enable",
					    "ZIZBasic.DisablePreview", "Basic.Main.Preview.Disable",
					    EnablePreviewHotkey, DisablePreviewHotkey);
	togglePreviewProgramHotkey = registerSingle("ZIZBasic.TogglePreviewProgram",
						    "Basic.TogglePreviewProgramMode", TogglePreviewProgramHotkey);
	transitionHotkey = registerSingle("ZIZBasic.Transition", "Transition", TransitionHotkey);

	/* The scene tabs keep Alt+1 to Alt+4, whatever was saved for them. */
	const ziz_hotkey_func tabFuncs[4] = {SceneTabHotkey<1>, SceneTabHotkey<2>, SceneTabHotkey<3>,
					     SceneTabHotkey<4>};
	for (int i = 0; i < 4; i++) {
		// The four tabs share one name and so read the same saved entry; only the ids in
		// sceneTabHotkeys tell them apart.
		sceneTabHotkeys[i] = registerSingle("ZIZBasic.ChangeScene", "ChangeScene", tabFuncs[i]);
		// For i = 2 this is Alt with ZIZ_KEY_1 + 2, the key 3, bound to SceneTabHotkey<3>. The sum
		// relies on the digit keys being consecutive in the enum.
		ziz_key_combination_t combo = {INTERACT_ALT_KEY, (ziz_key_t)(ZIZ_KEY_1 + i)};
		// Has to follow registerSingle, whose own load would otherwise replace this binding.
		ziz_hotkey_load_bindings(sceneTabHotkeys[i], &combo, 1);
	}

	profile_end("ZIZBasic::CreateHotkeys");
}

// The lists hold pointers to the members, so an id is unregistered and then overwritten in place,
// and no stale id is left behind. A hotkey added to CreateHotkeys must be added here too, or it
// stays registered with a pointer to this window.
void ZIZBasic::ClearHotkeys()
{
	for (ziz_hotkey_pair_id *pair : {&streamingHotkeys, &recordingHotkeys, &replayBufHotkeys, &togglePreviewHotkeys}) {
		ziz_hotkey_pair_unregister(*pair);
		*pair = ZIZ_INVALID_HOTKEY_PAIR_ID;
	}
	for (ziz_hotkey_id *single : {&forceStreamingStopHotkey, &togglePreviewProgramHotkey, &transitionHotkey,
				      &sceneTabHotkeys[0], &sceneTabHotkeys[1], &sceneTabHotkeys[2],
				      &sceneTabHotkeys[3]}) {
		ziz_hotkey_unregister(*single);
		*single = ZIZ_INVALID_HOTKEY_ID;
	}
}
