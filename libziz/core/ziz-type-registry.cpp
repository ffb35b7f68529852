/*
 * Turns the hotkeys an object registered into saved data, with each binding array stored under its
 * hotkey's name.
 */
#include "ziz-type-registry.hpp"

ziz_data_t *ziz_hotkey_owner::save()
{
	std::vector<ziz_hotkey_id> copy;
	{
		// Copied so that the lock isn't held during the hotkey calls below.
		std::lock_guard<std::mutex> lock(mutex);
		copy = ids;
	}
	if (copy.empty())
		return nullptr;
	ziz_data_t *data = ziz_data_create();
	struct find_ctx {
		ziz_hotkey_id id;
		std::string name;
	};
	for (ziz_hotkey_id id : copy) {
		find_ctx ctx{id, std::string()};
		ziz_enum_hotkeys(
			[](void *p, ziz_hotkey_id hid, ziz_hotkey_t *key) {
				find_ctx *c = static_cast<find_ctx *>(p);
				if (hid != c->id)
					return true;
				const char *n = ziz_hotkey_get_name(key);
				c->name = n ? n : "";
				return false;
			},
			&ctx);
		ziz_data_array_t *arr = ziz_hotkey_save(id);
		// An id the enumeration didn't find has no name and is left out.
		if (arr && !ctx.name.empty())
			ziz_data_set_array(data, ctx.name.c_str(), arr);
		ziz_data_array_release(arr);
	}
	return data;
}
