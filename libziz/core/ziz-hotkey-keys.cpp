/* Key codes, their saved names, X keysyms and display texts. */
#include "ziz-hotkey-private.hpp"
#include "../util/dstr.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>
#include <X11/XF86keysym.h>

#include <ctype.h>
#include <string.h>

#include <string>

namespace {

// Translates key codes to and from saved names and X keysyms, and builds the display text of a key
// or a whole combination. The tables are constant, so the lookups need no lock; only translated
// labels come from outside, through ziz_hotkeys_translation. Digits, letters, function keys and
// keypad digits are converted by their offset within a consecutive run, the rest by a linear
// search of key_syms. Display text tries a translated label first, then a numbered form, then the
// printable character and last the saved name.
struct key_name {
	ziz_key_t key;
	const char *name;
};

// The included list expands each entry to a code and its spelling. These spellings end up in saved
// bindings, so renaming an entry makes older saves load as ZIZ_KEY_NONE.
const key_name key_names[] = {
#define ZIZ_HOTKEY(x) {x, #x},
#define ZIZ_HOTKEY_AT(x, v) {x, #x},
#include "ziz-hotkeys-keys.h"
#undef ZIZ_HOTKEY
#undef ZIZ_HOTKEY_AT
};

struct key_sym {
	int keysym;
	ziz_key_t key;
};

/* First entry of a key is its main keysym (what an unshifted press gives). */
const key_sym key_syms[] = {
	{XK_Return, ZIZ_KEY_RETURN},
	{XK_KP_Enter, ZIZ_KEY_ENTER},
	{XK_Escape, ZIZ_KEY_ESCAPE},
	{XK_Tab, ZIZ_KEY_TAB},
	{XK_ISO_Left_Tab, ZIZ_KEY_BACKTAB},
	{XK_BackSpace, ZIZ_KEY_BACKSPACE},
	{XK_Insert, ZIZ_KEY_INSERT},
	{XK_Delete, ZIZ_KEY_DELETE},
	{XK_Pause, ZIZ_KEY_PAUSE},
	{XK_Home, ZIZ_KEY_HOME},
	{XK_End, ZIZ_KEY_END},
	{XK_Print, ZIZ_KEY_PRINT},
	{XK_Sys_Req, ZIZ_KEY_SYSREQ},
	{XK_Clear, ZIZ_KEY_CLEAR},
	{XK_Left, ZIZ_KEY_LEFT},
	{XK_Up, ZIZ_KEY_UP},
	{XK_Right, ZIZ_KEY_RIGHT},
	{XK_Down, ZIZ_KEY_DOWN},
	{XK_Prior, ZIZ_KEY_PAGEUP},
	{XK_Next, ZIZ_KEY_PAGEDOWN},
	{XK_Shift_L, ZIZ_KEY_SHIFT},
	{XK_Shift_R, ZIZ_KEY_SHIFT},
	{XK_Control_L, ZIZ_KEY_CONTROL},
	{XK_Control_R, ZIZ_KEY_CONTROL},
	{XK_Super_L, ZIZ_KEY_META},
	{XK_Super_R, ZIZ_KEY_META},
	{XK_Alt_L, ZIZ_KEY_ALT},
	{XK_Alt_R, ZIZ_KEY_ALT},
	{XK_Meta_L, ZIZ_KEY_ALT},
	{XK_Meta_R, ZIZ_KEY_ALT},
	{XK_ISO_Level3_Shift, ZIZ_KEY_ALTGR},
	{XK_Caps_Lock, ZIZ_KEY_CAPSLOCK},
	{XK_Num_Lock, ZIZ_KEY_NUMLOCK},
	{XK_Scroll_Lock, ZIZ_KEY_SCROLLLOCK},
	{XK_Menu, ZIZ_KEY_MENU},
	{XK_Hyper_L, ZIZ_KEY_HYPER_L},
	{XK_Hyper_R, ZIZ_KEY_HYPER_R},
	{XK_Help, ZIZ_KEY_HELP},
	{XK_space, ZIZ_KEY_SPACE},
	{XK_exclam, ZIZ_KEY_EXCLAM},
	{XK_quotedbl, ZIZ_KEY_QUOTEDBL},
	{XK_numbersign, ZIZ_KEY_NUMBERSIGN},
	{XK_dollar, ZIZ_KEY_DOLLAR},
	{XK_percent, ZIZ_KEY_PERCENT},
	{XK_ampersand, ZIZ_KEY_AMPERSAND},
	{XK_apostrophe, ZIZ_KEY_APOSTROPHE},
	{XK_parenleft, ZIZ_KEY_PARENLEFT},
	{XK_parenright, ZIZ_KEY_PARENRIGHT},
	{XK_asterisk, ZIZ_KEY_ASTERISK},
	{XK_plus, ZIZ_KEY_PLUS},
	{XK_comma, ZIZ_KEY_COMMA},
	{XK_minus, ZIZ_KEY_MINUS},
	{XK_period, ZIZ_KEY_PERIOD},
	{XK_slash, ZIZ_KEY_SLASH},
	{XK_colon, ZIZ_KEY_COLON},
	{XK_semicolon, ZIZ_KEY_SEMICOLON},
	{XK_less, ZIZ_KEY_LESS},
	{XK_equal, ZIZ_KEY_EQUAL},
	{XK_greater, ZIZ_KEY_GREATER},
	{XK_question, ZIZ_KEY_QUESTION},
	{XK_at, ZIZ_KEY_AT},
	{XK_bracketleft, ZIZ_KEY_BRACKETLEFT},
	{XK_backslash, ZIZ_KEY_BACKSLASH},
	{XK_bracketright, ZIZ_KEY_BRACKETRIGHT},
	{XK_asciicircum, ZIZ_KEY_ASCIICIRCUM},
	{XK_underscore, ZIZ_KEY_UNDERSCORE},
	{XK_grave, ZIZ_KEY_QUOTELEFT},
	{XK_braceleft, ZIZ_KEY_BRACELEFT},
	{XK_bar, ZIZ_KEY_BAR},
	{XK_braceright, ZIZ_KEY_BRACERIGHT},
	{XK_asciitilde, ZIZ_KEY_ASCIITILDE},
	{XK_KP_Multiply, ZIZ_KEY_NUMASTERISK},
	{XK_KP_Add, ZIZ_KEY_NUMPLUS},
	{XK_KP_Separator, ZIZ_KEY_NUMCOMMA},
	{XK_KP_Subtract, ZIZ_KEY_NUMMINUS},
	{XK_KP_Decimal, ZIZ_KEY_NUMPERIOD},
	{XK_KP_Divide, ZIZ_KEY_NUMSLASH},
	{XK_KP_Equal, ZIZ_KEY_NUMEQUAL},
	{XF86XK_Back, ZIZ_KEY_BACK},
	{XF86XK_Forward, ZIZ_KEY_FORWARD},
	{XF86XK_Stop, ZIZ_KEY_STOP},
	{XF86XK_Refresh, ZIZ_KEY_REFRESH},
	{XF86XK_AudioLowerVolume, ZIZ_KEY_VOLUMEDOWN},
	{XF86XK_AudioMute, ZIZ_KEY_VOLUMEMUTE},
	{XF86XK_AudioRaiseVolume, ZIZ_KEY_VOLUMEUP},
	{XF86XK_AudioPlay, ZIZ_KEY_MEDIAPLAY},
	{XF86XK_AudioStop, ZIZ_KEY_MEDIASTOP},
	{XF86XK_AudioPrev, ZIZ_KEY_MEDIAPREVIOUS},
	{XF86XK_AudioNext, ZIZ_KEY_MEDIANEXT},
	{XF86XK_AudioRecord, ZIZ_KEY_MEDIARECORD},
	{XF86XK_AudioPause, ZIZ_KEY_MEDIAPAUSE},
	{XF86XK_HomePage, ZIZ_KEY_HOMEPAGE},
	{XF86XK_Search, ZIZ_KEY_SEARCH},
	{XF86XK_Mail, ZIZ_KEY_LAUNCHMAIL},
	{XF86XK_AudioMedia, ZIZ_KEY_LAUNCHMEDIA},
	{XF86XK_Calculator, ZIZ_KEY_CALCULATOR},
	{XF86XK_Sleep, ZIZ_KEY_SLEEP},
	{XF86XK_PowerOff, ZIZ_KEY_POWEROFF},
	{XF86XK_WakeUp, ZIZ_KEY_WAKEUP},
	{XF86XK_Eject, ZIZ_KEY_EJECT},
};

bool is_range(ziz_key_t key, ziz_key_t first, ziz_key_t last)
{
	return key >= first && key <= last;
}

} // namespace

// A code outside the list gives "ZIZ_KEY_NONE", so the result is never NULL. The text is a literal
// that the caller must not free.
const char *ziz_key_to_name(ziz_key_t key)
{
	for (const key_name &k : key_names) {
		if (k.key == key)
			return k.name;
	}
	return "ZIZ_KEY_NONE";
}

// Inverse of ziz_key_to_name, used when saved bindings are loaded. The comparison is exact,
// including case and prefix; NULL and unknown names both give ZIZ_KEY_NONE.
ziz_key_t ziz_key_from_name(const char *name)
{
	if (!name)
		return ZIZ_KEY_NONE;
	for (const key_name &k : key_names) {
		if (strcmp(k.name, name) == 0)
			return k.key;
	}
	return ZIZ_KEY_NONE;
}

// Upper- and lower-case letters land on the same key, so Shift doesn't change the result: XK_c and
// XK_C are each 2 past the start of their run and give ZIZ_KEY_A + 2. A keysym in neither a run
// nor key_syms gives ZIZ_KEY_NONE.
ziz_key_t ziz_key_from_virtual_key(int sym)
{
	if (sym >= XK_0 && sym <= XK_9)
		return (ziz_key_t)(ZIZ_KEY_0 + (sym - XK_0));
	if (sym >= XK_A && sym <= XK_Z)
		return (ziz_key_t)(ZIZ_KEY_A + (sym - XK_A));
	if (sym >= XK_a && sym <= XK_z)
		return (ziz_key_t)(ZIZ_KEY_A + (sym - XK_a));
	if (sym >= XK_F1 && sym <= XK_F35)
		return (ziz_key_t)(ZIZ_KEY_F1 + (sym - XK_F1));
	if (sym >= XK_KP_0 && sym <= XK_KP_9)
		return (ziz_key_t)(ZIZ_KEY_NUM0 + (sym - XK_KP_0));
	for (const key_sym &k : key_syms) {
		if (k.keysym == sym)
			return k.key;
	}
	return ZIZ_KEY_NONE;
}

// Gives one keysym per key, so the round trip isn't symmetric: XK_C comes back as XK_c, and
// XK_Shift_R as XK_Shift_L. Keys without a keysym, such as the mouse buttons, give 0.
int ziz_key_to_virtual_key(ziz_key_t key)
{
	if (is_range(key, ZIZ_KEY_0, ZIZ_KEY_9))
		return XK_0 + (key - ZIZ_KEY_0);
	if (is_range(key, ZIZ_KEY_A, ZIZ_KEY_Z))
		return XK_a + (key - ZIZ_KEY_A);
	if (is_range(key, ZIZ_KEY_F1, ZIZ_KEY_F35))
		return XK_F1 + (key - ZIZ_KEY_F1);
	if (is_range(key, ZIZ_KEY_NUM0, ZIZ_KEY_NUM9))
		return XK_KP_0 + (key - ZIZ_KEY_NUM0);
	for (const key_sym &k : key_syms) {
		if (k.key == key)
			return k.keysym;
	}
	return 0;
}

namespace {

/* A text with "%1" replaced by `num`, or `num` appended after a blank. */
std::string with_number(const std::string &format, int num)
{
	// With 7, "Numpad %1" becomes "Numpad 7", and a translation that lacks the marker, "Num",
	// becomes "Num 7". Only the first marker is replaced.
	std::string n = std::to_string(num);
	size_t pos = format.find("%1");
	if (pos == std::string::npos)
		return format + " " + n;
	return format.substr(0, pos) + n + format.substr(pos + 2);
}

// A key whose label the frontend can translate; `fallback` is shown while the frontend has set no
// text for it.
struct translated_key {
	ziz_key_t key;
	enum ziz_hotkeys_translation_field field;
	const char *fallback;
};

const translated_key translated_keys[] = {
	{ZIZ_KEY_INSERT, ZIZ_TR_INSERT, "Insert"},
	{ZIZ_KEY_DELETE, ZIZ_TR_DEL, "Delete"},
	{ZIZ_KEY_HOME, ZIZ_TR_HOME, "Home"},
	{ZIZ_KEY_END, ZIZ_TR_END, "End"},
	{ZIZ_KEY_PAGEUP, ZIZ_TR_PAGE_UP, "Page Up"},
	{ZIZ_KEY_PAGEDOWN, ZIZ_TR_PAGE_DOWN, "Page Down"},
	{ZIZ_KEY_NUMLOCK, ZIZ_TR_NUM_LOCK, "Num Lock"},
	{ZIZ_KEY_SCROLLLOCK, ZIZ_TR_SCROLL_LOCK, "Scroll Lock"},
	{ZIZ_KEY_CAPSLOCK, ZIZ_TR_CAPS_LOCK, "Caps Lock"},
	{ZIZ_KEY_BACKSPACE, ZIZ_TR_BACKSPACE, "Backspace"},
	{ZIZ_KEY_TAB, ZIZ_TR_TAB, "Tab"},
	{ZIZ_KEY_PRINT, ZIZ_TR_PRINT, "Print"},
	{ZIZ_KEY_PAUSE, ZIZ_TR_PAUSE, "Pause"},
	{ZIZ_KEY_LEFT, ZIZ_TR_LEFT, "Left"},
	{ZIZ_KEY_RIGHT, ZIZ_TR_RIGHT, "Right"},
	{ZIZ_KEY_UP, ZIZ_TR_UP, "Up"},
	{ZIZ_KEY_DOWN, ZIZ_TR_DOWN, "Down"},
	{ZIZ_KEY_SHIFT, ZIZ_TR_SHIFT, "Shift"},
	{ZIZ_KEY_ALT, ZIZ_TR_ALT, "Alt"},
	{ZIZ_KEY_CONTROL, ZIZ_TR_CONTROL, "Ctrl"},
	{ZIZ_KEY_META, ZIZ_TR_META, "Super"},
	{ZIZ_KEY_MENU, ZIZ_TR_MENU, "Menu"},
	{ZIZ_KEY_SPACE, ZIZ_TR_SPACE, "Space"},
	{ZIZ_KEY_ESCAPE, ZIZ_TR_ESCAPE, "Esc"},
	{ZIZ_KEY_NUMSLASH, ZIZ_TR_NUMPAD_DIVIDE, "Numpad /"},
	{ZIZ_KEY_NUMASTERISK, ZIZ_TR_NUMPAD_MULTIPLY, "Numpad *"},
	{ZIZ_KEY_NUMMINUS, ZIZ_TR_NUMPAD_MINUS, "Numpad -"},
	{ZIZ_KEY_NUMPLUS, ZIZ_TR_NUMPAD_PLUS, "Numpad +"},
	{ZIZ_KEY_NUMPERIOD, ZIZ_TR_NUMPAD_DECIMAL, "Numpad ."},
};

// The first rule that fits wins. ZIZ_KEY_NONE gives an empty text, so ziz_key_combination_to_str
// can append it without a special case when there are no modifiers.
std::string key_text(ziz_key_t key)
{
	for (const translated_key &t : translated_keys) {
		if (t.key == key)
			return ziz_hotkeys_translation(t.field, t.fallback);
	}
	// Keypad digits count from 0, so ZIZ_KEY_NUM0 shows 0; mouse buttons and function keys count
	// from 1, so ZIZ_KEY_MOUSE1 + 2 shows "Mouse 3".
	if (is_range(key, ZIZ_KEY_NUM0, ZIZ_KEY_NUM9))
		return with_number(ziz_hotkeys_translation(ZIZ_TR_NUMPAD_NUM, "Numpad %1"), key - ZIZ_KEY_NUM0);
	if (is_range(key, ZIZ_KEY_MOUSE1, ZIZ_KEY_MOUSE29))
		return with_number(ziz_hotkeys_translation(ZIZ_TR_MOUSE_NUM, "Mouse %1"), key - ZIZ_KEY_MOUSE1 + 1);
	if (is_range(key, ZIZ_KEY_F1, ZIZ_KEY_F35))
		return "F" + std::to_string(key - ZIZ_KEY_F1 + 1);
	if (key == ZIZ_KEY_NONE)
		return std::string();

	/* Printable keys show their character (letters upper-case). */
	int sym = ziz_key_to_virtual_key(key);
	// Latin-1 keysyms equal their character codes, so the number serves as the character:
	// ZIZ_KEY_A gives 0x61 and shows "A". The bounds keep out the space, a missing keysym (0) and
	// the high function keysyms.
	if (sym > 0x20 && sym < 0x7f)
		return std::string(1, (char)toupper(sym));

	/* Others: the saved name without its prefix, "VOLUMEUP" -> "Volumeup". */
	std::string name = ziz_key_to_name(key) + strlen("ZIZ_KEY_");
	// Starts at 1 to keep the first letter upper-case; "HYPER_L" shows as "Hyper l". A code
	// missing from the name list arrives here as "NONE" and shows as "None".
	for (size_t i = 1; i < name.size(); i++)
		name[i] = (char)(name[i] == '_' ? ' ' : tolower((unsigned char)name[i]));
	return name;
}

} // namespace

// Appends to `str` rather than replacing its text, so the caller must have initialised it; NULL is
// ignored.
void ziz_key_to_str(ziz_key_t key, struct dstr *str)
{
	if (str)
		dstr_cat(str, key_text(key).c_str());
}

// Modifiers come first in a fixed order, then the key: control and shift with ZIZ_KEY_F1 + 4
// appends "Ctrl+Shift+F5" when nothing is translated. Flags outside the four are left out.
void ziz_key_combination_to_str(ziz_key_combination_t combination, struct dstr *str)
{
	if (!str)
		return;
	struct modifier {
		uint32_t flag;
		enum ziz_hotkeys_translation_field field;
		const char *fallback;
	};
	static const modifier modifiers[] = {
		{INTERACT_CONTROL_KEY, ZIZ_TR_CONTROL, "Ctrl"},
		{INTERACT_ALT_KEY, ZIZ_TR_ALT, "Alt"},
		{INTERACT_SHIFT_KEY, ZIZ_TR_SHIFT, "Shift"},
		{INTERACT_COMMAND_KEY, ZIZ_TR_META, "Super"},
	};
	std::string text;
	for (const modifier &m : modifiers) {
		if (combination.modifiers & m.flag)
			text += ziz_hotkeys_translation(m.field, m.fallback) + "+";
	}
	// Each modifier leaves a trailing "+" to join it to what follows; without a key the last one
	// is cut. An empty combination takes the other branch and adds no text.
	if (combination.key == ZIZ_KEY_NONE && !text.empty())
		text.pop_back(); /* modifiers alone: "Ctrl+Alt" */
	else
		text += key_text(combination.key);
	dstr_cat(str, text.c_str());
}
