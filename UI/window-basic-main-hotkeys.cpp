/* The engine's hotkeys routed through the window: the engine's hotkey
 * thread only posts each press and release here, and the hotkey's own
 * function runs on the GUI thread. The window's own hotkeys (streaming,
 * preview, the scene tabs) are registered by CreateHotkeys. */

#include "window-basic-main.hpp"

#include "ziz-app.hpp"

#include <util/profiler.h>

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

	ziz_hotkey_enable_callback_rerouting(true);
	ziz_hotkey_set_callback_routing_func(ZIZBasic::HotkeyTriggered, this);

	profile_end("ZIZBasic::InitHotkeys");
}

/* The engine's hotkey thread: touch nothing, only post. */
void ZIZBasic::HotkeyTriggered(void *data, ziz_hotkey_id id, bool pressed)
{
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "ProcessHotkey", Q_ARG(ziz_hotkey_id, id),
				  Q_ARG(bool, pressed));
}

void ZIZBasic::ProcessHotkey(ziz_hotkey_id id, bool pressed)
{
	ziz_hotkey_trigger_routed_callback(id, pressed);
}

/* The window's own hotkeys come with the hotkey functions. */
void ZIZBasic::CreateHotkeys() {}

void ZIZBasic::ClearHotkeys() {}
