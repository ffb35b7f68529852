#pragma once
/* Hotkeys: named actions bound to key combinations.
 *
 * Threads: the engine runs one hotkey thread. Injected events
 * (ziz_hotkey_inject_event) and, while enabled, the X keyboard state polled
 * in the background are matched there against every binding; each press and
 * release of a hotkey is delivered there, in order, either to the hotkey's
 * function or, with rerouting on, to the routing function only.
 * A binding fires once per physical press even when the press arrives both
 * injected and from the background poll.
 *
 * Signals on ziz_get_signal_handler(), each with the ptr "key" (the
 * ziz_hotkey_t, readable during the call) except the layout change:
 *   "hotkey_register"         after the hotkey is in the table, no engine lock held
 *   "hotkey_unregister"       before it leaves the table
 *   "hotkey_bindings_changed" after its bindings were replaced
 *   "hotkey_layout_change"    (no data) the X keyboard mapping changed
 *
 * Ids are never reused within a run; names may repeat. */
#include "../util/c99defs.h"
#include "../data/ziz-data.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dstr;

typedef size_t ziz_hotkey_id;
typedef size_t ziz_hotkey_pair_id;
#define ZIZ_INVALID_HOTKEY_ID (~(ziz_hotkey_id)0)
#define ZIZ_INVALID_HOTKEY_PAIR_ID (~(ziz_hotkey_pair_id)0)

/* Interaction modifier flags (hotkeys use shift, control, alt, command). */
enum ziz_interaction_flags {
	INTERACT_NONE = 0,
	INTERACT_CAPS_KEY = 1,
	INTERACT_SHIFT_KEY = 1 << 1,
	INTERACT_CONTROL_KEY = 1 << 2,
	INTERACT_ALT_KEY = 1 << 3,
	INTERACT_MOUSE_LEFT = 1 << 4,
	INTERACT_MOUSE_MIDDLE = 1 << 5,
	INTERACT_MOUSE_RIGHT = 1 << 6,
	INTERACT_COMMAND_KEY = 1 << 7, /* the Super key on X11 */
	INTERACT_NUMLOCK_KEY = 1 << 8,
	INTERACT_IS_KEY_PAD = 1 << 9,
	INTERACT_IS_LEFT = 1 << 10,
	INTERACT_IS_RIGHT = 1 << 11,
};

enum ziz_key {
#define ZIZ_HOTKEY(x) x,
#define ZIZ_HOTKEY_AT(x, v) x = v,
#include "ziz-hotkeys-keys.h"
#undef ZIZ_HOTKEY
#undef ZIZ_HOTKEY_AT
	ZIZ_KEY_LAST_VALUE
};
typedef enum ziz_key ziz_key_t;

struct ziz_key_combination {
	uint32_t modifiers; /* INTERACT_* flags */
	ziz_key_t key;
};
typedef struct ziz_key_combination ziz_key_combination_t;

static inline bool ziz_key_combination_is_empty(ziz_key_combination_t combo)
{
	return !combo.modifiers && combo.key == ZIZ_KEY_NONE;
}

enum ziz_hotkey_registerer_type {
	ZIZ_HOTKEY_REGISTERER_FRONTEND,
	ZIZ_HOTKEY_REGISTERER_SOURCE,
	ZIZ_HOTKEY_REGISTERER_OUTPUT,
	ZIZ_HOTKEY_REGISTERER_ENCODER,
	ZIZ_HOTKEY_REGISTERER_SERVICE,
};
typedef enum ziz_hotkey_registerer_type ziz_hotkey_registerer_t;

typedef struct ziz_hotkey ziz_hotkey_t;
typedef struct ziz_hotkey_binding ziz_hotkey_binding_t;

/* Runs on the hotkey thread, or on the thread of
 * ziz_hotkey_trigger_routed_callback when rerouting is on. */
typedef void (*ziz_hotkey_func)(void *data, ziz_hotkey_id id, ziz_hotkey_t *hotkey, bool pressed);
/* One half of a pair; returns whether it acted. When both halves share a
 * combination, a press calls the first half and, when that returns false,
 * the second. */
typedef bool (*ziz_hotkey_active_func)(void *data, ziz_hotkey_pair_id id, ziz_hotkey_t *hotkey, bool pressed);

/* --- key names and texts ------------------------------------------------ */

/* Key-name texts for display; a NULL or empty field keeps the engine's own
 * text. `numpad_num` and `mouse_num` may hold "%1" for the number. The texts
 * are copied. */
struct ziz_hotkeys_translations {
	const char *insert;
	const char *del;
	const char *home;
	const char *end;
	const char *page_up;
	const char *page_down;
	const char *num_lock;
	const char *scroll_lock;
	const char *caps_lock;
	const char *backspace;
	const char *tab;
	const char *print;
	const char *pause;
	const char *left;
	const char *right;
	const char *up;
	const char *down;
	const char *shift;
	const char *alt;
	const char *control;
	const char *meta;
	const char *menu;
	const char *space;
	const char *numpad_num;
	const char *numpad_divide;
	const char *numpad_multiply;
	const char *numpad_minus;
	const char *numpad_plus;
	const char *numpad_decimal;
	const char *apple_keypad_num;
	const char *apple_keypad_divide;
	const char *apple_keypad_multiply;
	const char *apple_keypad_minus;
	const char *apple_keypad_plus;
	const char *apple_keypad_decimal;
	const char *apple_keypad_equal;
	const char *mouse_num;
	const char *escape;
};

/* `size` is sizeof the caller's record, so an older caller's shorter record
 * is read only as far as it goes. */
EXPORT void ziz_hotkeys_set_translations_s(const struct ziz_hotkeys_translations *translations, size_t size);
#define ziz_hotkeys_set_translations(translations) \
	ziz_hotkeys_set_translations_s((translations), sizeof(struct ziz_hotkeys_translations))
/* Names of the mute, unmute, push-to-mute and push-to-talk hotkeys of every
 * audio source, and of the show and hide hotkeys of every scene item. */
EXPORT void ziz_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute,
						       const char *push_to_mute, const char *push_to_talk);
EXPORT void ziz_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide);

/* The saved name of a key, "ZIZ_KEY_A"; "ZIZ_KEY_NONE" for an unknown code. */
EXPORT const char *ziz_key_to_name(ziz_key_t key);
/* ZIZ_KEY_NONE for an unknown name or NULL. */
EXPORT ziz_key_t ziz_key_from_name(const char *name);
/* The display text of a key ("1", "F5", "Page Up"), appended to `str`. */
EXPORT void ziz_key_to_str(ziz_key_t key, struct dstr *str);
/* "Ctrl+Alt+Shift+Super+" as set, then the key: "Alt+1". Appended to `str`. */
EXPORT void ziz_key_combination_to_str(ziz_key_combination_t combination, struct dstr *str);
/* X keysym (what Qt reports as nativeVirtualKey()) to key; ZIZ_KEY_NONE if unknown. */
EXPORT ziz_key_t ziz_key_from_virtual_key(int keysym);
/* The main X keysym of a key; 0 when it has none (mouse buttons). */
EXPORT int ziz_key_to_virtual_key(ziz_key_t key);

/* --- registration -------------------------------------------------------- */

/* Returns ZIZ_INVALID_HOTKEY_ID before ziz_startup. Name and description are
 * copied. */
EXPORT ziz_hotkey_id ziz_hotkey_register_frontend(const char *name, const char *description,
						  ziz_hotkey_func func, void *data);
EXPORT ziz_hotkey_pair_id ziz_hotkey_pair_register_frontend(const char *name0, const char *description0,
							    const char *name1, const char *description1,
							    ziz_hotkey_active_func func0, ziz_hotkey_active_func func1,
							    void *data0, void *data1);
/* After return the hotkey's function is not running and is never called again. */
EXPORT void ziz_hotkey_unregister(ziz_hotkey_id id);
EXPORT void ziz_hotkey_pair_unregister(ziz_hotkey_pair_id id);

/* --- bindings -------------------------------------------------------------- */

/* Replace the hotkey's bindings by the saved array (objects with "key" and
 * the bools "shift", "control", "alt", "command"); NULL clears them. The
 * array is borrowed. */
EXPORT void ziz_hotkey_load(ziz_hotkey_id id, ziz_data_array_t *data);
EXPORT void ziz_hotkey_pair_load(ziz_hotkey_pair_id id, ziz_data_array_t *data0, ziz_data_array_t *data1);
/* Replace the hotkey's bindings by `num` combinations (empty ones skipped). */
EXPORT void ziz_hotkey_load_bindings(ziz_hotkey_id id, ziz_key_combination_t *combinations, size_t num);
/* Returns a new array (release with ziz_data_array_release), or NULL for an
 * unknown id. */
EXPORT ziz_data_array_t *ziz_hotkey_save(ziz_hotkey_id id);
EXPORT void ziz_hotkey_pair_save(ziz_hotkey_pair_id id, ziz_data_array_t **p_data0, ziz_data_array_t **p_data1);

/* Runs `func` with the hotkey table locked, so several binding changes are
 * seen by the hotkey thread as one. Signals raised inside run inside. */
typedef void (*ziz_hotkey_atomic_update_func)(void *data);
EXPORT void ziz_hotkey_update_atomic(ziz_hotkey_atomic_update_func func, void *data);

/* --- events -------------------------------------------------------------------- */

/* Hands one key event to the hotkey thread; any thread. */
EXPORT void ziz_hotkey_inject_event(ziz_key_combination_t hotkey, bool pressed);
/* Also react to the keyboard while another program has the focus (polls the
 * X keyboard; quietly nothing without a display). Any thread. */
EXPORT void ziz_hotkey_enable_background_press(bool enable);

/* Called on the hotkey thread for every press and release while rerouting
 * is on; must not block. */
typedef void (*ziz_hotkey_callback_router_func)(void *data, ziz_hotkey_id id, bool pressed);
/* With rerouting on the engine never calls a hotkey function itself; events
 * go to the routing function, and are dropped while it is NULL. */
EXPORT void ziz_hotkey_enable_callback_rerouting(bool enable);
/* After return the previous routing function is not running and is not
 * called again. */
EXPORT void ziz_hotkey_set_callback_routing_func(ziz_hotkey_callback_router_func func, void *data);
/* Runs the hotkey's function on the calling thread; unknown ids do nothing. */
EXPORT void ziz_hotkey_trigger_routed_callback(ziz_hotkey_id id, bool pressed);

/* --- reading -------------------------------------------------------------------- */

EXPORT void ziz_hotkey_set_description(ziz_hotkey_id id, const char *desc);

/* Called with the table locked (other threads wait; this thread may call
 * any hotkey function). Return false to stop. `hotkey` is borrowed for the
 * call. Registration order. */
typedef bool (*ziz_hotkey_enum_func)(void *data, ziz_hotkey_id id, ziz_hotkey_t *hotkey);
EXPORT void ziz_enum_hotkeys(ziz_hotkey_enum_func func, void *data);
typedef bool (*ziz_hotkey_binding_enum_func)(void *data, size_t idx, ziz_hotkey_binding_t *binding);
EXPORT void ziz_enum_hotkey_bindings(ziz_hotkey_binding_enum_func func, void *data);

/* Accessors of a borrowed hotkey (from an enumeration or a signal). */
EXPORT ziz_hotkey_id ziz_hotkey_get_id(const ziz_hotkey_t *key);
EXPORT const char *ziz_hotkey_get_name(const ziz_hotkey_t *key);
EXPORT const char *ziz_hotkey_get_description(const ziz_hotkey_t *key);
EXPORT ziz_hotkey_registerer_t ziz_hotkey_get_registerer_type(const ziz_hotkey_t *key);
/* What was given at registration (a weak reference for sources, outputs,
 * encoders and services; NULL for the frontend). */
EXPORT void *ziz_hotkey_get_registerer(const ziz_hotkey_t *key);
/* ZIZ_INVALID_HOTKEY_ID when the hotkey is not half of a pair. */
EXPORT ziz_hotkey_id ziz_hotkey_get_pair_partner_id(const ziz_hotkey_t *key);

EXPORT ziz_key_combination_t ziz_hotkey_binding_get_key_combination(ziz_hotkey_binding_t *binding);
EXPORT ziz_hotkey_id ziz_hotkey_binding_get_hotkey_id(ziz_hotkey_binding_t *binding);
EXPORT ziz_hotkey_t *ziz_hotkey_binding_get_hotkey(ziz_hotkey_binding_t *binding);

#ifdef __cplusplus
}
#endif
