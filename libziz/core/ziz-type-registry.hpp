#pragma once
/* Private to libziz/core: what output, service and encoder types and
 * objects have in common.
 *  - ziz_type_entry / ziz_type_registry: the registered types of one kind,
 *    each a copy of the module's info, kept until shutdown;
 *  - ziz_type_*: answers about a type before any object of it exists;
 *  - ziz_ref_control: the strong/weak counts an object shares with its weak
 *    references (the public ziz_weak_* structs derive from it);
 *  - ziz_hotkey_owner: the hotkeys an object registered and the saved
 *    bindings it was created with. */
#include "ziz-internal.hpp"
#include "ziz-hotkey-internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

/* ---- Types ----------------------------------------------------------- */

/* A module may be built against an older, shorter info struct: copy what it
 * gave and leave the rest zero. The id is owned here, as a module's strings
 * need not outlive the call. */
template<typename Info> struct ziz_type_entry {
	Info info{};
	std::string id;

	ziz_type_entry(const Info *src, size_t size)
	{
		memcpy(&info, src, std::min(size, sizeof(Info)));
		id = src->id;
		info.id = id.c_str();
	}
	virtual ~ziz_type_entry() = default;
};

/* Entries stay where they are until clear(), so callers keep the pointers
 * find() returns (and the id strings enumerate() hands out). */
template<typename Entry> class ziz_type_registry {
public:
	const Entry *find(const char *id)
	{
		if (!id)
			return nullptr;
		std::lock_guard<std::mutex> lock(mutex);
		for (Entry *t : types)
			if (t->id == id)
				return t;
		return nullptr;
	}

	/* Takes `t`; false (and `t` freed) when its id is taken. */
	bool add(Entry *t)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (Entry *old : types) {
			if (old->id == t->id) {
				delete t;
				return false;
			}
		}
		types.push_back(t);
		return true;
	}

	bool enumerate(size_t idx, const char **id)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (idx >= types.size())
			return false;
		if (id)
			*id = types[idx]->id.c_str();
		return true;
	}

	/* At shutdown; the types' data is freed outside the lock, as a module's
	 * free callback may log or ask the core. */
	void clear()
	{
		std::vector<Entry *> old;
		{
			std::lock_guard<std::mutex> lock(mutex);
			old.swap(types);
		}
		for (Entry *t : old) {
			if (t->info.free_type_data)
				t->info.free_type_data(t->info.type_data);
			delete t;
		}
	}

private:
	std::mutex mutex;
	/* Plain process memory: not an engine object, and empty after clear(). */
	std::vector<Entry *> types;
};

template<typename Entry> const char *ziz_type_display_name(const Entry *t)
{
	if (!t)
		return nullptr;
	return t->info.get_name ? t->info.get_name(t->info.type_data) : t->id.c_str();
}

/* Returns new data (release it), or NULL for an unknown type. */
template<typename Entry> ziz_data_t *ziz_type_defaults(const Entry *t)
{
	if (!t)
		return nullptr;
	ziz_data_t *d = ziz_data_create();
	if (t->info.get_defaults)
		t->info.get_defaults(d);
	return d;
}

/* New settings of an object: the type's defaults with `settings` on top. */
template<typename Entry> ziz_data_t *ziz_type_settings(const Entry *t, ziz_data_t *settings)
{
	ziz_data_t *d = ziz_type_defaults(t);
	if (settings)
		ziz_data_apply(d, settings);
	return d;
}

/* The type's properties with its defaults applied. `always_apply` runs the
 * modified callbacks even for a type without defaults. */
template<typename Entry> ziz_properties_t *ziz_type_properties(const Entry *t, bool always_apply = false)
{
	if (!t || !t->info.get_properties)
		return nullptr;
	ziz_properties_t *props = t->info.get_properties(nullptr);
	if (props && (always_apply || t->info.get_defaults)) {
		ziz_data_t *defaults = ziz_type_defaults(t);
		ziz_properties_apply_settings(props, defaults);
		ziz_data_release(defaults);
	}
	return props;
}

/* ---- References ------------------------------------------------------ */

/* Shared by an object and its weak references. `refs` counts the object's
 * strong references; `weak` its weak ones plus one held by the object while
 * it lives, so the control outlives whichever goes last. */
template<typename Obj> struct ziz_ref_control {
	std::atomic<long> refs{1};
	std::atomic<long> weak{1};
	Obj *obj = nullptr;
};

/* A new control for `obj`, holding its first strong reference. */
template<typename Control, typename Obj> Control *ziz_ref_new(Obj *obj)
{
	Control *c = ziz_bnew<Control>();
	c->obj = obj;
	return c;
}

template<typename Control> void ziz_ref_addref(Control *c)
{
	if (c)
		++c->refs;
}

/* True when that was the last strong reference: the caller destroys. */
template<typename Control> bool ziz_ref_release(Control *c)
{
	return c && --c->refs == 0;
}

/* Returns a new weak reference. */
template<typename Control> Control *ziz_ref_get_weak(Control *c)
{
	if (!c)
		return nullptr;
	++c->weak;
	return c;
}

/* Returns a new strong reference, or NULL once the object is going. */
template<typename Control> auto ziz_ref_lock(Control *c) -> decltype(c->obj)
{
	if (!c)
		return nullptr;
	long refs = c->refs.load();
	while (refs > 0) {
		if (c->refs.compare_exchange_weak(refs, refs + 1))
			return c->obj;
	}
	return nullptr;
}

template<typename Control> void ziz_ref_weak_addref(Control *c)
{
	if (c)
		++c->weak;
}

/* The object drops its own weak count with this too, after it is freed. */
template<typename Control> void ziz_ref_weak_release(Control *c)
{
	if (c && --c->weak == 0)
		ziz_bdelete(c);
}

template<typename Control, typename Obj> bool ziz_ref_references(Control *c, Obj *obj)
{
	return c && obj && c->obj == obj && c->refs.load() > 0;
}

/* ---- Hotkeys --------------------------------------------------------- */

struct ziz_hotkey_owner {
	std::mutex mutex;
	std::vector<ziz_hotkey_id> ids;
	ziz_data_t *saved = nullptr; /* own reference; bindings to load */

	void set_saved(ziz_data_t *data)
	{
		if (data) {
			saved = data;
			ziz_data_addref(data);
		}
	}

	/* Registers a hotkey of `registerer` (the object's weak reference) and
	 * loads its saved binding. */
	ziz_hotkey_id add(ziz_hotkey_registerer_t type, void *registerer, const char *name, const char *description,
			  ziz_hotkey_func func, void *data)
	{
		ziz_hotkey_id id = ziz_hotkey_register_internal(type, registerer, name, description, func, data);
		if (id == ZIZ_INVALID_HOTKEY_ID)
			return id;
		if (saved) {
			ziz_data_array_t *arr = ziz_data_get_array(saved, name);
			if (arr) {
				ziz_hotkey_load(id, arr);
				ziz_data_array_release(arr);
			}
		}
		std::lock_guard<std::mutex> lock(mutex);
		ids.push_back(id);
		return id;
	}

	/* Returns new data with the bindings by hotkey name, or NULL when the
	 * object registered none. */
	ziz_data_t *save();

	/* Before the object goes; the owner releases `saved` with the rest. */
	void unregister_all()
	{
		std::vector<ziz_hotkey_id> old;
		{
			std::lock_guard<std::mutex> lock(mutex);
			old.swap(ids);
		}
		for (ziz_hotkey_id id : old)
			ziz_hotkey_unregister(id);
	}
};
