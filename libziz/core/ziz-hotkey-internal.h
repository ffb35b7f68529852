#pragma once
/* Hotkey registration for engine objects (sources, outputs, encoders,
 * services). Exported for the engine's own parts and built-in modules; the
 * frontend uses ziz_hotkey_register_frontend instead. */
#include "ziz-hotkey.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `registerer` is stored as given and returned by ziz_hotkey_get_registerer
 * (pass the object's weak reference). The registerer unregisters its
 * hotkeys before it goes away. */
EXPORT ziz_hotkey_id ziz_hotkey_register_internal(ziz_hotkey_registerer_t type, void *registerer,
						  const char *name, const char *description,
						  ziz_hotkey_func func, void *data);
EXPORT ziz_hotkey_pair_id ziz_hotkey_pair_register_internal(ziz_hotkey_registerer_t type, void *registerer,
							    const char *name0, const char *description0,
							    const char *name1, const char *description1,
							    ziz_hotkey_active_func func0, ziz_hotkey_active_func func1,
							    void *data0, void *data1);

enum ziz_hotkeys_text {
	ZIZ_HOTKEYS_TEXT_MUTE,
	ZIZ_HOTKEYS_TEXT_UNMUTE,
	ZIZ_HOTKEYS_TEXT_PUSH_TO_MUTE,
	ZIZ_HOTKEYS_TEXT_PUSH_TO_TALK,
	ZIZ_HOTKEYS_TEXT_SCENEITEM_SHOW,
	ZIZ_HOTKEYS_TEXT_SCENEITEM_HIDE,
};
/* Returns a new string (bfree it): the frontend's text, else the engine's
 * English default ("Mute", "Unmute", "Push-to-mute", "Push-to-talk",
 * "Show '%1'", "Hide '%1'"). */
EXPORT char *ziz_hotkeys_get_text(enum ziz_hotkeys_text which);

#ifdef __cplusplus
}
#endif
