#pragma once
/* Private to the hotkey files of libziz/core. */
#include "ziz-hotkey-internal.h"

#include <string>

/* Fields of struct ziz_hotkeys_translations, in declaration order. */
enum ziz_hotkeys_translation_field {
	ZIZ_TR_INSERT,
	ZIZ_TR_DEL,
	ZIZ_TR_HOME,
	ZIZ_TR_END,
	ZIZ_TR_PAGE_UP,
	ZIZ_TR_PAGE_DOWN,
	ZIZ_TR_NUM_LOCK,
	ZIZ_TR_SCROLL_LOCK,
	ZIZ_TR_CAPS_LOCK,
	ZIZ_TR_BACKSPACE,
	ZIZ_TR_TAB,
	ZIZ_TR_PRINT,
	ZIZ_TR_PAUSE,
	ZIZ_TR_LEFT,
	ZIZ_TR_RIGHT,
	ZIZ_TR_UP,
	ZIZ_TR_DOWN,
	ZIZ_TR_SHIFT,
	ZIZ_TR_ALT,
	ZIZ_TR_CONTROL,
	ZIZ_TR_META,
	ZIZ_TR_MENU,
	ZIZ_TR_SPACE,
	ZIZ_TR_NUMPAD_NUM,
	ZIZ_TR_NUMPAD_DIVIDE,
	ZIZ_TR_NUMPAD_MULTIPLY,
	ZIZ_TR_NUMPAD_MINUS,
	ZIZ_TR_NUMPAD_PLUS,
	ZIZ_TR_NUMPAD_DECIMAL,
	ZIZ_TR_APPLE_KEYPAD_NUM,
	ZIZ_TR_APPLE_KEYPAD_DIVIDE,
	ZIZ_TR_APPLE_KEYPAD_MULTIPLY,
	ZIZ_TR_APPLE_KEYPAD_MINUS,
	ZIZ_TR_APPLE_KEYPAD_PLUS,
	ZIZ_TR_APPLE_KEYPAD_DECIMAL,
	ZIZ_TR_APPLE_KEYPAD_EQUAL,
	ZIZ_TR_MOUSE_NUM,
	ZIZ_TR_ESCAPE,
	ZIZ_TR_COUNT
};

/* The frontend's text for a field, else `fallback`. Any thread. */
std::string ziz_hotkeys_translation(enum ziz_hotkeys_translation_field field, const char *fallback);
