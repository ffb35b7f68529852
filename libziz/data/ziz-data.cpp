// Settings objects: three value layers per key, JSON on jansson.
#include "ziz-data.h"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <jansson.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Places the object in bmalloc memory and runs its constructor by hand, so members such as
// std::mutex, std::vector and std::atomic start out valid. Anything made here must end in bdelete,
// because plain delete would hand the memory to a different allocator.
template <typename T, typename... Args> T *bnew(Args &&...args)
{
	return new (bmalloc(sizeof(T))) T(std::forward<Args>(args)...);
}

// Counterpart of bnew: the destructor has to run before bfree, otherwise the heap storage of
// contained vectors and strings would be lost.
template <typename T> void bdelete(T *obj)
{
	obj->~T();
	bfree(obj);
}

// The values double as indexes into data_item::layers, so their order and that array's size belong
// together. An ordinary read takes the user layer, then the default; the autoselect layer is read
// only when asked for by name.
enum layer { LAYER_USER, LAYER_DEFAULT, LAYER_AUTOSELECT };

// One value of one layer. Objects and arrays hold a reference; strings are
// owned copies.
struct value {
	// Tells a stored value from an empty slot. It is needed beside type because a stored raw
	// pointer also has type ZIZ_DATA_NULL.
	bool present = false;
	bool is_ptr = false;
	ziz_data_type type = ZIZ_DATA_NULL;
	ziz_data_number_type num = ZIZ_DATA_NUM_INVALID;
	long long i = 0;
	double d = 0.0;
	bool b = false;
	// The struct has no destructor and its assignment copies raw pointers, so ownership is kept by
	// convention: after a plain assignment exactly one of the two copies may go to value_reset. A
	// second owner has to come from value_copy.
	char *str = nullptr;
	ziz_data_t *obj = nullptr;
	ziz_data_array_t *arr = nullptr;
	void *ptr = nullptr;
};

} // namespace

// One key with its three layers. It is counted separately from its object because a handle may
// outlive the key's removal; the item is freed when the last of those references goes.
struct data_item {
	std::atomic<long> refs{1}; // the object's own reference plus handles
	// Written once, when the item is created, and never changed afterwards, which is why handles
	// read it without taking the lock.
	char *name = nullptr;
	value layers[3];
	// Becomes false once the item has left its object's list. Writes through a remaining handle
	// then still reach the item but no longer send change notices.
	bool attached = true;
};

// A counted settings object. Functions ending in _locked expect its mutex to be held already;
// std::mutex is not recursive, so they and their callers must not call the public getters or
// setters of the same object while holding it.
struct ziz_data {
	std::atomic<long> refs{1};
	std::mutex mutex; // guards items, every item's values and json
	std::vector<data_item *> items; // creation order
	// Text last returned by ziz_data_get_json, kept here so the caller can borrow it. The next
	// call on the same object frees it.
	char *json = nullptr;
	// The file whose backup this object was read from (its own text did not
	// parse): a save to that file must keep the backup, the one good copy.
	std::string read_from_backup_of;

	// Held while callbacks run, so a remove waits for a running notice;
	// recursive because callbacks may change this object again.
	std::recursive_mutex notify_mutex;
	// Guarded by notify_mutex and not by mutex, so a callback can read and write values without
	// blocking on itself.
	std::vector<std::pair<ziz_data_change_cb, void *>> callbacks;
	// Mirrors callbacks.size() so that notify can leave without a lock when nobody listens.
	std::atomic<size_t> callback_count{0};
};

// A handle owns one reference to the object and one to the item. The object must stay alive even
// after the item is detached, since its mutex still guards the item's values.
struct ziz_data_item {
	ziz_data_t *data;
	data_item *it;
};

// A counted list of objects that owns one reference per entry. Its own mutex guards the list, not
// the contents of the objects in it.
struct ziz_data_array {
	std::atomic<long> refs{1};
	std::mutex mutex;
	std::vector<ziz_data_t *> objs;
};

namespace {

// Gives up whatever the value owns and leaves an empty one. Releasing the last reference to a
// child can free a whole tree, so callers do this after dropping their lock where an old value is
// replaced.
void value_reset(value &v)
{
	bfree(v.str);
	ziz_data_release(v.obj);
	ziz_data_array_release(v.arr);
	v = value();
}

// Takes its own references: the copy outlives the source's lock.
value value_copy(const value &v)
{
	// The plain copy shares all pointers with the source; the lines below turn each owned one into
	// a reference or string of its own. Objects and arrays are therefore shared, not cloned.
	value out = v;
	out.str = v.str ? bstrdup(v.str) : nullptr;
	if (out.obj)
		ziz_data_addref(out.obj);
	if (out.arr)
		ziz_data_array_addref(out.arr);
	return out;
}

// Builds a user-independent string value; a null text is stored as an empty string, so the key
// still counts as present.
value make_string(const char *s)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_STRING;
	v.str = bstrdup(s ? s : "");
	return v;
}

// Integers keep their own field instead of going through double, so large values such as
// 9007199254740993 survive a round trip exactly.
value make_int(long long i)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_NUMBER;
	v.num = ZIZ_DATA_NUM_INT;
	v.i = i;
	return v;
}

value make_double(double d)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_NUMBER;
	v.num = ZIZ_DATA_NUM_DOUBLE;
	v.d = d;
	return v;
}

value make_bool(bool b)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_BOOLEAN;
	v.b = b;
	return v;
}

// Adds a reference of its own, so the caller keeps the one it holds and must still release it. A
// null object gives a value that is present but reads back as null.
value make_obj(ziz_data_t *obj)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_OBJECT;
	v.obj = obj;
	if (obj)
		ziz_data_addref(obj);
	return v;
}

value make_array(ziz_data_array_t *arr)
{
	value v;
	v.present = true;
	v.type = ZIZ_DATA_ARRAY;
	v.arr = arr;
	if (arr)
		ziz_data_array_addref(arr);
	return v;
}

// Leaves type at ZIZ_DATA_NULL, so the typed getters return their fallback for such a key and only
// ziz_data_get_ptr finds it. The pointer is not owned: value_reset just forgets it.
value make_ptr(void *ptr)
{
	value v;
	v.present = true;
	v.is_ptr = true;
	v.ptr = ptr;
	return v;
}

// Drops one reference and frees the item with all its layers when it was the last. Null is
// accepted, so callers can pass a "dropped" variable that was never set.
void item_release(data_item *it)
{
	if (!it || --it->refs > 0)
		return;
	for (value &v : it->layers)
		value_reset(v);
	bfree(it->name);
	bdelete(it);
}

// An item with no layer left has no reason to stay listed; the unset and clear functions use this
// to decide when to detach it.
bool item_empty(const data_item *it)
{
	return !it->layers[0].present && !it->layers[1].present && !it->layers[2].present;
}

// A linear scan with an exact, case-sensitive compare. The result stays valid only while the lock
// is held, unless the caller takes a reference to the item.
data_item *find_locked(ziz_data_t *data, const char *name)
{
	for (data_item *it : data->items)
		if (strcmp(it->name, name) == 0)
			return it;
	return nullptr;
}

// Removes the item from its object; the caller releases the returned owner
// reference outside the lock.
data_item *detach_locked(ziz_data_t *data, data_item *it)
{
	// The list's reference is not dropped here but passes to the caller, so the item must still be
	// listed when this is called; otherwise the caller would release a reference that nobody
	// holds.
	auto pos = std::find(data->items.begin(), data->items.end(), it);
	if (pos != data->items.end())
		data->items.erase(pos);
	it->attached = false;
	return it;
}

// Runs the callbacks for one key. Call it without the object's mutex: callbacks are free to call
// getters and setters, which take that mutex.
void notify(ziz_data_t *data, const char *name)
{
	// The acquire load pairs with the release stores in the add and remove functions, and objects
	// without listeners pay only for this check.
	if (!data->callback_count.load(std::memory_order_acquire))
		return;
	std::lock_guard<std::recursive_mutex> guard(data->notify_mutex);
	// A copy, since a callback may add or remove callbacks; removed ones are
	// skipped.
	auto callbacks = data->callbacks;
	for (auto &cb : callbacks) {
		// Looks in the live list each time, because an earlier callback in this loop may have
		// removed this one together with the data its param points to.
		if (std::find(data->callbacks.begin(), data->callbacks.end(), cb) == data->callbacks.end())
			continue;
		cb.first(cb.second, data, name);
	}
}

// Stores `v` (taking it over) in one layer of the key, creating the key.
void set_value(ziz_data_t *data, const char *name, layer l, value v)
{
	if (!data || !name) {
		// `v` was handed over, so even the rejected paths must release it or its string or
		// reference would leak.
		value_reset(v);
		return;
	}
	// An object holding itself would never reach a count of zero, and to_json would descend into
	// it without end.
	if (v.obj == data) {
		blog(LOG_ERROR, "ziz_data: refusing to store an object inside itself under '%s'", name);
		value_reset(v);
		return;
	}
	// The replaced value is carried out of the locked block so that freeing it, possibly a whole
	// tree of children, does not happen under the mutex.
	value old;
	{
		std::lock_guard<std::mutex> guard(data->mutex);
		data_item *it = find_locked(data, name);
		if (!it) {
			it = bnew<data_item>();
			it->name = bstrdup(name);
			data->items.push_back(it);
		}
		// Ownership moves by plain assignment: the slot's old contents go to `old`, and `v` now
		// belongs to the slot and must not be reset here.
		old = it->layers[l];
		it->layers[l] = v;
	}
	// Only the user layer reports changes, after the lock is gone. The new value is not compared
	// with the old, so storing the same value again also sends a notice.
	value_reset(old);
	if (l == LAYER_USER)
		notify(data, name);
}

// Empties one layer. With user 5 and default 3, unsetting the user layer makes reads return 3;
// with no other layer present the whole key disappears.
void unset_value(ziz_data_t *data, const char *name, layer l)
{
	if (!data || !name)
		return;
	value old;
	data_item *dropped = nullptr;
	bool had = false;
	{
		std::lock_guard<std::mutex> guard(data->mutex);
		data_item *it = find_locked(data, name);
		if (!it || !it->layers[l].present)
			return;
		had = true;
		old = it->layers[l];
		// Clears the slot without freeing, since `old` now owns the contents.
		it->layers[l] = value();
		if (item_empty(it))
			dropped = detach_locked(data, it);
	}
	value_reset(old);
	// Drops the list's reference. Handles to the item may still exist, in which case it lives on
	// detached.
	item_release(dropped);
	if (had && l == LAYER_USER)
		notify(data, name);
}

// The value a getter reads: a copy (with references) of the user value, else
// the default, or of one chosen layer.
value read_value(ziz_data_t *data, const char *name, int only_layer)
{
	// Unknown keys and null arguments give an empty value, which the converters turn into 0, false
	// or null.
	if (!data || !name)
		return value();
	std::lock_guard<std::mutex> guard(data->mutex);
	data_item *it = find_locked(data, name);
	if (!it)
		return value();
	// A chosen layer is returned as it is, even when empty; there is no fall back to another one.
	if (only_layer >= 0)
		return value_copy(it->layers[only_layer]);
	if (it->layers[LAYER_USER].present)
		return value_copy(it->layers[LAYER_USER]);
	return value_copy(it->layers[LAYER_DEFAULT]);
}

// The uncopied form of the same choice. The result is never null: with neither layer present it
// points to the empty default slot, whose type is ZIZ_DATA_NULL. Use it only under the lock.
const value *pick_locked(data_item *it, int only_layer)
{
	if (only_layer >= 0)
		return &it->layers[only_layer];
	return it->layers[LAYER_USER].present ? &it->layers[LAYER_USER] : &it->layers[LAYER_DEFAULT];
}

// Strings are returned borrowed from the object's storage.
const char *read_string(ziz_data_t *data, const char *name, int only_layer)
{
	if (!data || !name)
		return "";
	// The lock covers the lookup only. The returned pointer lasts until that layer is set or unset
	// or the key or object is freed, so a caller that needs the text longer must copy it.
	std::lock_guard<std::mutex> guard(data->mutex);
	data_item *it = find_locked(data, name);
	if (!it)
		return "";
	const value *v = pick_locked(it, only_layer);
	return v->type == ZIZ_DATA_STRING && v->str ? v->str : "";
}

// Numbers convert between their two forms, other types do not: the string "5" reads as 0. Doubles
// are cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
long long as_int(const value &v)
{
	if (v.type != ZIZ_DATA_NUMBER)
		return 0;
	if (v.num == ZIZ_DATA_NUM_INT)
		return v.i;
	// Out-of-range doubles would be undefined behaviour in a plain cast.
	if (std::isnan(v.d))
		return 0;
	// The constant is 2 to the power 63, one more than LLONG_MAX, which a double cannot hold
	// exactly. Hence the comparison includes equality: 2^63 itself would already overflow the
	// cast.
	if (v.d >= 9.2233720368547758e18)
		return LLONG_MAX;
	if (v.d <= -9.2233720368547758e18)
		return LLONG_MIN;
	return (long long)v.d;
}

double as_double(const value &v)
{
	if (v.type != ZIZ_DATA_NUMBER)
		return 0.0;
	// Integers beyond 2^53 are rounded here, so 9007199254740993 reads as 9007199254740992.
	return v.num == ZIZ_DATA_NUM_INT ? (double)v.i : v.d;
}

// Works on a private copy, so the conversion runs without the lock. The copy holds references or a
// duplicated string whatever its type and has to be reset after use.
template <typename T, typename F> T read_scalar(ziz_data_t *data, const char *name, int only_layer, F conv)
{
	value v = read_value(data, name, only_layer);
	T out = conv(v);
	value_reset(v);
	return out;
}

long long get_int_layer(ziz_data_t *d, const char *n, int l)
{
	return read_scalar<long long>(d, n, l, as_int);
}

double get_double_layer(ziz_data_t *d, const char *n, int l)
{
	return read_scalar<double>(d, n, l, as_double);
}

bool get_bool_layer(ziz_data_t *d, const char *n, int l)
{
	return read_scalar<bool>(d, n, l, [](const value &v) { return v.type == ZIZ_DATA_BOOLEAN && v.b; });
}

// The returned object carries a reference that the caller must release. A key of another type
// gives null, and value_reset then cleans up the copy.
ziz_data_t *get_obj_layer(ziz_data_t *d, const char *n, int l)
{
	value v = read_value(d, n, l);
	ziz_data_t *obj = v.type == ZIZ_DATA_OBJECT ? v.obj : nullptr;
	if (obj)
		v.obj = nullptr; // hand the copy's reference to the caller
	value_reset(v);
	return obj;
}

ziz_data_array_t *get_array_layer(ziz_data_t *d, const char *n, int l)
{
	value v = read_value(d, n, l);
	ziz_data_array_t *arr = v.type == ZIZ_DATA_ARRAY ? v.arr : nullptr;
	if (arr)
		v.arr = nullptr;
	value_reset(v);
	return arr;
}

// Looks at one layer only: a key that has just a default answers false for the user layer,
// although a getter would return a value.
bool has_layer(ziz_data_t *data, const char *name, layer l)
{
	if (!data || !name)
		return false;
	std::lock_guard<std::mutex> guard(data->mutex);
	data_item *it = find_locked(data, name);
	return it && it->layers[l].present;
}

/* ---- JSON ---- */

// Snapshot of the user values taken under the lock, so children are
// serialised without holding their parent's lock.
std::vector<std::pair<std::string, value>> user_snapshot(ziz_data_t *data, bool with_ptr)
{
	// The entries own copied names and values, so the object may change while the list is in use.
	// Whoever takes the list must reset each value in it.
	std::vector<std::pair<std::string, value>> out;
	std::lock_guard<std::mutex> guard(data->mutex);
	out.reserve(data->items.size());
	for (data_item *it : data->items) {
		const value &v = it->layers[LAYER_USER];
		// Raw pointers mean nothing in a file, so JSON output leaves them out; ziz_data_apply asks
		// for them because it stays in the same process.
		if (!v.present || (v.is_ptr && !with_ptr))
			continue;
		out.emplace_back(it->name, value_copy(v));
	}
	return out;
}

json_t *to_json(ziz_data_t *data);

json_t *array_to_json(ziz_data_array_t *arr)
{
	std::vector<ziz_data_t *> objs;
	{
		std::lock_guard<std::mutex> guard(arr->mutex);
		// The extra references keep the elements alive after the lock is dropped, even if another
		// thread erases them from the array meanwhile.
		objs = arr->objs;
		for (ziz_data_t *o : objs)
			ziz_data_addref(o);
	}
	json_t *j = json_array();
	for (ziz_data_t *o : objs) {
		// The _new call takes over the reference to_json returns, so no json_decref follows.
		json_array_append_new(j, to_json(o));
		ziz_data_release(o);
	}
	return j;
}

// Writes user values only. A key that has nothing but a default is absent from the text, so a
// changed default takes effect when the settings are loaded again.
json_t *to_json(ziz_data_t *data)
{
	json_t *j = json_object();
	auto snap = user_snapshot(data, false);
	for (auto &entry : snap) {
		const value &v = entry.second;
		json_t *member = nullptr;
		switch (v.type) {
		case ZIZ_DATA_STRING:
			// json_string returns null for text that is not valid UTF-8. Only that key is left
			// out; the rest is still written.
			member = json_string(v.str);
			if (!member)
				blog(LOG_WARNING, "ziz_data: '%s' is not valid UTF-8 and is not written",
				     entry.first.c_str());
			break;
		case ZIZ_DATA_NUMBER:
			// json_real refuses NaN and infinities, which JSON has no notation for.
			member = v.num == ZIZ_DATA_NUM_INT ? json_integer(v.i) : json_real(v.d);
			if (!member)
				blog(LOG_WARNING, "ziz_data: '%s' is not a finite number and is not written",
				     entry.first.c_str());
			break;
		case ZIZ_DATA_BOOLEAN:
			member = json_boolean(v.b);
			break;
		case ZIZ_DATA_OBJECT:
			member = v.obj ? to_json(v.obj) : nullptr;
			break;
		case ZIZ_DATA_ARRAY:
			member = v.arr ? array_to_json(v.arr) : nullptr;
			break;
		case ZIZ_DATA_NULL:
			break;
		}
		if (member)
			json_object_set_new(j, entry.first.c_str(), member);
	}
	// The snapshot's values are released only now, because the switch above reads strings and
	// children out of them.
	for (auto &entry : snap)
		value_reset(entry.second);
	return j;
}

// Returns the text as a new bmalloc string, or NULL.
char *dump_json(ziz_data_t *data)
{
	json_t *j = to_json(data);
	char *text = json_dumps(j, JSON_INDENT(4));
	json_decref(j);
	if (!text)
		return nullptr;
	// jansson allocates the text with malloc, while callers release it with bfree, so it is copied
	// into the matching allocator and the original is freed with free.
	char *out = bstrdup(text);
	free(text);
	return out;
}

ziz_data_t *from_json(json_t *obj);

// Skipped elements leave no gap: [1, {"a": 2}] becomes an array of one object at index 0.
ziz_data_array_t *array_from_json(json_t *arr)
{
	ziz_data_array_t *out = ziz_data_array_create();
	size_t idx;
	json_t *el;
	json_array_foreach(arr, idx, el)
	{
		// Arrays hold objects only; other elements have no place here.
		if (!json_is_object(el))
			continue;
		ziz_data_t *o = from_json(el);
		out->objs.push_back(o); // takes the new reference
	}
	return out;
}

// Each member becomes a user value. Objects and arrays recurse, and the result is never null.
ziz_data_t *from_json(json_t *obj)
{
	ziz_data_t *data = ziz_data_create();
	const char *key;
	json_t *val;
	json_object_foreach(obj, key, val)
	{
		value v;
		switch (json_typeof(val)) {
		case JSON_STRING:
			v = make_string(json_string_value(val));
			break;
		case JSON_INTEGER:
			v = make_int(json_integer_value(val));
			break;
		case JSON_REAL:
			v = make_double(json_real_value(val));
			break;
		case JSON_TRUE:
		case JSON_FALSE:
			v = make_bool(json_is_true(val));
			break;
		case JSON_OBJECT: {
			ziz_data_t *child = from_json(val);
			v = make_obj(child);
			// make_obj took a reference of its own, so the creating one is dropped and the item is
			// left as the only owner.
			ziz_data_release(child);
			break;
		}
		case JSON_ARRAY: {
			ziz_data_array_t *child = array_from_json(val);
			v = make_array(child);
			ziz_data_array_release(child);
			break;
		}
		case JSON_NULL:
			// A null member creates no key at all, so a default set later shows through. It
			// continues the outer loop before an item is allocated.
			continue;
		}
		data_item *it = bnew<data_item>();
		it->name = bstrdup(key);
		it->layers[LAYER_USER] = v;
		// Appending without a lookup is enough, as a jansson object holds each key once.
		data->items.push_back(it); // not shared yet: no lock needed
	}
	return data;
}

// `origin` serves only the log messages. A root that parses but is not an object, such as a bare
// array, also gives null.
ziz_data_t *parse_json(const char *text, const char *origin)
{
	if (!text)
		return nullptr;
	json_error_t error;
	json_t *root = json_loads(text, 0, &error);
	if (!root) {
		// Only the position: the parser's message quotes the text, which may
		// hold a secret.
		blog(LOG_WARNING, "ziz_data: could not parse JSON from %s (line %d, column %d)", origin, error.line,
		     error.column);
		return nullptr;
	}
	ziz_data_t *data = nullptr;
	if (json_is_object(root))
		data = from_json(root);
	else
		blog(LOG_WARNING, "ziz_data: JSON from %s is not an object", origin);
	json_decref(root);
	return data;
}

/* ---- Frame rates ---- */

ziz_data_t *make_fps_obj(media_frames_per_second fps, const char *option)
{
	// A frame rate is stored as an ordinary nested object, so saving needs no special case:
	// 30000/1001 becomes {"numerator": 30000, "denominator": 1001}. The option is added only when
	// it has text.
	ziz_data_t *obj = ziz_data_create();
	ziz_data_set_int(obj, "numerator", fps.numerator);
	ziz_data_set_int(obj, "denominator", fps.denominator);
	if (option && *option)
		ziz_data_set_string(obj, "option", option);
	return obj;
}

void set_fps(ziz_data_t *data, const char *name, layer l, media_frames_per_second fps, const char *option)
{
	if (!data || !name)
		return;
	ziz_data_t *obj = make_fps_obj(fps, option);
	// The layer applies to the outer key. Inside the nested object the numbers are always user
	// values, which is what read_fps tests for, even when the rate as a whole is a default.
	set_value(data, name, l, make_obj(obj));
	ziz_data_release(obj);
}

// `obj` is kept alive by the key it was read from, which keeps the borrowed
// option text valid after the temporary reference is dropped.
bool read_fps(ziz_data_t *obj, media_frames_per_second *fps, const char **option)
{
	// Cleared first, so the caller never reads a stale pointer when the key or its option is
	// missing.
	if (option)
		*option = nullptr;
	if (!obj)
		return false;
	if (option && ziz_data_has_user_value(obj, "option"))
		*option = ziz_data_get_string(obj, "option");
	// Both halves must be present; with one missing, `fps` stays untouched and the result is
	// false, though the option may still have been filled in.
	bool has_rate = ziz_data_has_user_value(obj, "numerator") && ziz_data_has_user_value(obj, "denominator");
	if (has_rate && fps) {
		fps->numerator = (uint32_t)ziz_data_get_int(obj, "numerator");
		fps->denominator = (uint32_t)ziz_data_get_int(obj, "denominator");
	}
	// Consumes the reference the caller passed in, so callers can feed a getter's result straight
	// into this function.
	ziz_data_release(obj);
	return has_rate;
}

/* ---- Item handles ---- */

ziz_data_item_t *make_handle(ziz_data_t *data, data_item *it)
{
	// Must run under the object's mutex: otherwise another thread could detach and free the item
	// between finding it and counting the new reference.
	ziz_data_addref(data);
	++it->refs;
	ziz_data_item_t *h = bnew<ziz_data_item_t>();
	h->data = data;
	h->it = it;
	return h;
}

// The handle counterpart of set_value, without a lookup by name. It takes over `v` on every path.
void handle_set(ziz_data_item_t **item, layer l, value v)
{
	if (!item || !*item) {
		value_reset(v);
		return;
	}
	ziz_data_item_t *h = *item;
	if (v.obj == h->data) {
		blog(LOG_ERROR, "ziz_data: refusing to store an object inside itself under '%s'", h->it->name);
		value_reset(v);
		return;
	}
	value old;
	bool attached;
	{
		std::lock_guard<std::mutex> guard(h->data->mutex);
		old = h->it->layers[l];
		h->it->layers[l] = v;
		// Read in the same locked block as the write, so the decision to notify matches the state
		// in which the value was stored.
		attached = h->it->attached;
	}
	value_reset(old);
	if (attached && l == LAYER_USER)
		notify(h->data, h->it->name);
}

// Same layer rule as read_value, where -1 means user, else default. The result is an owned copy
// that the caller must reset or take apart.
value handle_read(ziz_data_item_t *item, int only_layer)
{
	if (!item)
		return value();
	std::lock_guard<std::mutex> guard(item->data->mutex);
	return value_copy(*pick_locked(item->it, only_layer));
}

bool handle_has(ziz_data_item_t *item, layer l)
{
	if (!item)
		return false;
	std::lock_guard<std::mutex> guard(item->data->mutex);
	return item->it->layers[l].present;
}

void handle_unset(ziz_data_item_t *item, layer l)
{
	if (!item)
		return;
	value old;
	data_item *dropped = nullptr;
	bool notify_user = false;
	{
		std::lock_guard<std::mutex> guard(item->data->mutex);
		data_item *it = item->it;
		if (!it->layers[l].present)
			return;
		old = it->layers[l];
		it->layers[l] = value();
		// Has to be noted before the detach below, which clears `attached`; otherwise removing the
		// last value would go unreported.
		notify_user = it->attached && l == LAYER_USER;
		// A detached item has already lost its list reference, so it must not be detached a second
		// time.
		if (it->attached && item_empty(it))
			dropped = detach_locked(item->data, it);
	}
	value_reset(old);
	// The handle keeps its own reference, so the name stays readable.
	if (notify_user)
		notify(item->data, item->it->name);
	item_release(dropped);
}

} // namespace

extern "C" {

/* ---- Objects ---- */

ziz_data_t *ziz_data_create(void)
{
	// Starts with one reference, which belongs to the caller.
	return bnew<ziz_data>();
}

ziz_data_t *ziz_data_create_from_json(const char *json_string)
{
	return parse_json(json_string, "text");
}

ziz_data_t *ziz_data_create_from_json_file(const char *json_file)
{
	char *text = os_quick_read_utf8_file(json_file);
	if (!text)
		return nullptr;
	// The path is quoted for the log line only.
	std::string origin = std::string("'") + json_file + "'";
	ziz_data_t *data = parse_json(text, origin.c_str());
	bfree(text);
	return data;
}

ziz_data_t *ziz_data_create_from_json_file_safe(const char *json_file, const char *backup_ext)
{
	ziz_data_t *data = ziz_data_create_from_json_file(json_file);
	// The backup is tried whenever the main file gives no object, be it missing, unreadable or not
	// parsable.
	if (data || !json_file || !backup_ext || !*backup_ext)
		return data;

	std::string backup(json_file);
	// Both spellings of the extension work: "bak" and ".bak" turn "a.json" into "a.json.bak".
	if (*backup_ext != '.')
		backup += '.';
	backup += backup_ext;
	data = ziz_data_create_from_json_file(backup.c_str());
	if (data) {
		blog(LOG_WARNING, "ziz_data: '%s' could not be read; loaded its backup '%s'", json_file,
		     backup.c_str());
		std::lock_guard<std::mutex> guard(data->mutex);
		// Remembered for ziz_data_save_json_safe, which compares it with the path it is given as
		// plain text.
		data->read_from_backup_of = json_file;
	}
	return data;
}

void ziz_data_addref(ziz_data_t *data)
{
	if (data)
		++data->refs;
}

void ziz_data_release(ziz_data_t *data)
{
	// No lock is taken past this point: with the count at zero no other owner is left. Handles
	// hold a reference to the object too, so none can exist here.
	if (!data || --data->refs > 0)
		return;
	for (data_item *it : data->items) {
		it->attached = false;
		item_release(it);
	}
	data->items.clear();
	bfree(data->json);
	bdelete(data);
}

const char *ziz_data_get_json(ziz_data_t *data)
{
	if (!data)
		return nullptr;
	// Done before locking, because serialising takes the same mutex for its snapshot and would
	// deadlock otherwise.
	char *text = dump_json(data);
	std::lock_guard<std::mutex> guard(data->mutex);
	bfree(data->json);
	// A failed dump stores null, so the caller gets null and the previous text is gone either way.
	data->json = text;
	return data->json;
}

bool ziz_data_save_json(ziz_data_t *data, const char *file)
{
	if (!data || !file)
		return false;
	char *text = dump_json(data);
	if (!text)
		return false;
	bool ok = os_quick_write_utf8_file(file, text, strlen(text), false);
	if (!ok)
		blog(LOG_ERROR, "ziz_data: could not write '%s'", file);
	bfree(text);
	return ok;
}

bool ziz_data_save_json_safe(ziz_data_t *data, const char *file, const char *temp_ext, const char *backup_ext)
{
	if (!data || !file)
		return false;
	// The text is complete before the file is touched, so a failure to serialise leaves the
	// existing file as it was.
	char *text = dump_json(data);
	if (!text)
		return false;
	bool keep_backup;
	{
		std::lock_guard<std::mutex> guard(data->mutex);
		keep_backup = !data->read_from_backup_of.empty() && data->read_from_backup_of == file;
	}
	// The writer logs the reason of a failure itself.
	bool ok = os_quick_write_utf8_file_safe(file, text, strlen(text), false, temp_ext,
						keep_backup ? nullptr : backup_ext);
	// The mark is cleared only after a successful write. After a failed one the next attempt must
	// still spare the backup.
	if (ok && keep_backup) {
		// The file is good again: later saves back it up as usual.
		std::lock_guard<std::mutex> guard(data->mutex);
		data->read_from_backup_of.clear();
	}
	bfree(text);
	return ok;
}

void ziz_data_apply(ziz_data_t *target, ziz_data_t *apply_data)
{
	if (!target || !apply_data)
		return;
	// Taking the snapshot first means the two objects' locks are never held together, so two
	// threads applying a to b and b to a cannot deadlock, and applying an object to itself works
	// too.
	auto snap = user_snapshot(apply_data, true);
	// All keys land under one hold of the lock, so a reader that copies the
	// object never sees half of a merge (a crop's left edge new, its right
	// edge old); the change notices follow in key order.
	std::vector<value> old;
	// Reserved ahead so that storing the old values does not reallocate while the lock is held.
	old.reserve(snap.size());
	{
		std::lock_guard<std::mutex> guard(target->mutex);
		for (auto &entry : snap) {
			if (entry.second.obj == target) {
				blog(LOG_ERROR, "ziz_data: refusing to store an object inside itself under '%s'",
				     entry.first.c_str());
				value_reset(entry.second);
				continue;
			}
			data_item *it = find_locked(target, entry.first.c_str());
			if (!it) {
				it = bnew<data_item>();
				it->name = bstrdup(entry.first.c_str());
				target->items.push_back(it);
			}
			old.push_back(it->layers[LAYER_USER]);
			it->layers[LAYER_USER] = entry.second; // takes the copy over
			// Empties the snapshot entry, since its contents now belong to the target; only its
			// name is still needed, for the notices.
			entry.second = value();
		}
	}
	for (value &v : old)
		value_reset(v);
	for (auto &entry : snap)
		notify(target, entry.first.c_str());
}

// Copies all three layers with their pointers. Strings are duplicated, but nested objects and
// arrays are shared, so a change inside a child shows in both. Callbacks, cached text and the
// backup mark stay behind.
ziz_data_t *ziz_data_copy(ziz_data_t *data)
{
	if (!data)
		return nullptr;
	ziz_data_t *out = ziz_data_create();
	std::lock_guard<std::mutex> guard(data->mutex);
	for (data_item *src : data->items) {
		data_item *it = bnew<data_item>();
		it->name = bstrdup(src->name);
		for (int l = 0; l < 3; l++)
			it->layers[l] = value_copy(src->layers[l]);
		out->items.push_back(it);
	}
	return out;
}

// Removes user values and keeps defaults and autoselect values, so afterwards the getters return
// the defaults.
void ziz_data_clear(ziz_data_t *data)
{
	if (!data)
		return;
	std::vector<std::string> names;
	std::vector<value> old;
	std::vector<data_item *> dropped;
	{
		std::lock_guard<std::mutex> guard(data->mutex);
		for (data_item *it : data->items) {
			if (!it->layers[LAYER_USER].present)
				continue;
			// Names are copied because the items may be freed before the notices go out.
			names.emplace_back(it->name);
			old.push_back(it->layers[LAYER_USER]);
			it->layers[LAYER_USER] = value();
			if (item_empty(it))
				dropped.push_back(it);
		}
		// Detached in a second loop, since erasing from the list while walking it would invalidate
		// the iteration.
		for (data_item *it : dropped)
			detach_locked(data, it);
	}
	for (value &v : old)
		value_reset(v);
	for (data_item *it : dropped)
		item_release(it);
	for (auto &name : names)
		notify(data, name.c_str());
}

// Removes the key with every layer, defaults included, unlike ziz_data_unset_user_value. A notice
// is sent only if a user value was lost.
void ziz_data_erase(ziz_data_t *data, const char *name)
{
	if (!data || !name)
		return;
	data_item *dropped = nullptr;
	bool had_user = false;
	{
		std::lock_guard<std::mutex> guard(data->mutex);
		data_item *it = find_locked(data, name);
		if (!it)
			return;
		had_user = it->layers[LAYER_USER].present;
		dropped = detach_locked(data, it);
	}
	item_release(dropped);
	if (had_user)
		notify(data, name);
}

void ziz_data_unset_user_value(ziz_data_t *data, const char *name)
{
	unset_value(data, name, LAYER_USER);
}

void ziz_data_unset_default_value(ziz_data_t *data, const char *name)
{
	unset_value(data, name, LAYER_DEFAULT);
}

void ziz_data_unset_autoselect_value(ziz_data_t *data, const char *name)
{
	unset_value(data, name, LAYER_AUTOSELECT);
}

bool ziz_data_has_user_value(ziz_data_t *data, const char *name)
{
	return has_layer(data, name, LAYER_USER);
}

bool ziz_data_has_default_value(ziz_data_t *data, const char *name)
{
	return has_layer(data, name, LAYER_DEFAULT);
}

bool ziz_data_has_autoselect_value(ziz_data_t *data, const char *name)
{
	return has_layer(data, name, LAYER_AUTOSELECT);
}

/* ---- Change notice ---- */

void ziz_data_add_change_callback(ziz_data_t *data, ziz_data_change_cb callback, void *param)
{
	if (!data || !callback)
		return;
	std::lock_guard<std::recursive_mutex> guard(data->notify_mutex);
	auto cb = std::make_pair(callback, param);
	// The same function may be registered again with another param; only an identical pair is
	// ignored.
	if (std::find(data->callbacks.begin(), data->callbacks.end(), cb) != data->callbacks.end())
		return;
	data->callbacks.push_back(cb);
	data->callback_count.store(data->callbacks.size(), std::memory_order_release);
}

void ziz_data_remove_change_callback(ziz_data_t *data, ziz_data_change_cb callback, void *param)
{
	if (!data || !callback)
		return;
	// Once this returns, the pair is no longer called by other threads: a running notice has
	// finished and later ones do not find it. A callback may remove itself, because its thread
	// already holds the recursive mutex.
	std::lock_guard<std::recursive_mutex> guard(data->notify_mutex);
	auto pos = std::find(data->callbacks.begin(), data->callbacks.end(), std::make_pair(callback, param));
	if (pos != data->callbacks.end())
		data->callbacks.erase(pos);
	data->callback_count.store(data->callbacks.size(), std::memory_order_release);
}

/* ---- Setters and getters by layer ---- */

#define ZIZ_DATA_SETTERS(prefix, lay)                                                         \
	void ziz_data_set_##prefix##string(ziz_data_t *d, const char *n, const char *v)       \
	{                                                                                     \
		set_value(d, n, lay, make_string(v));                                         \
	}                                                                                     \
	void ziz_data_set_##prefix##int(ziz_data_t *d, const char *n, long long v)            \
	{                                                                                     \
		set_value(d, n, lay, make_int(v));                                            \
	}                                                                                     \
	void ziz_data_set_##prefix##double(ziz_data_t *d, const char *n, double v)            \
	{                                                                                     \
		set_value(d, n, lay, make_double(v));                                         \
	}                                                                                     \
	void ziz_data_set_##prefix##bool(ziz_data_t *d, const char *n, bool v)                \
	{                                                                                     \
		set_value(d, n, lay, make_bool(v));                                           \
	}                                                                                     \
	void ziz_data_set_##prefix##obj(ziz_data_t *d, const char *n, ziz_data_t *v)          \
	{                                                                                     \
		set_value(d, n, lay, make_obj(v));                                            \
	}                                                                                     \
	void ziz_data_set_##prefix##array(ziz_data_t *d, const char *n, ziz_data_array_t *v)  \
	{                                                                                     \
		set_value(d, n, lay, make_array(v));                                          \
	}

// Generates the six typed getters for one prefix. `lay` is passed on as an int so that -1 can
// stand for the usual choice between user and default.
#define ZIZ_DATA_GETTERS(prefix, lay)                                                         \
	const char *ziz_data_get_##prefix##string(ziz_data_t *d, const char *n)               \
	{                                                                                     \
		return read_string(d, n, lay);                                                \
	}                                                                                     \
	long long ziz_data_get_##prefix##int(ziz_data_t *d, const char *n)                    \
	{                                                                                     \
		return get_int_layer(d, n, lay);                                              \
	}                                                                                     \
	double ziz_data_get_##prefix##double(ziz_data_t *d, const char *n)                    \
	{                                                                                     \
		return get_double_layer(d, n, lay);                                           \
	}                                                                                     \
	bool ziz_data_get_##prefix##bool(ziz_data_t *d, const char *n)                        \
	{                                                                                     \
		return get_bool_layer(d, n, lay);                                             \
	}                                                                                     \
	ziz_data_t *ziz_data_get_##prefix##obj(ziz_data_t *d, const char *n)                  \
	{                                                                                     \
		return get_obj_layer(d, n, lay);                                              \
	}                                                                                     \
	ziz_data_array_t *ziz_data_get_##prefix##array(ziz_data_t *d, const char *n)          \
	{                                                                                     \
		return get_array_layer(d, n, lay);                                            \
	}

ZIZ_DATA_SETTERS(, LAYER_USER)
ZIZ_DATA_SETTERS(default_, LAYER_DEFAULT)
ZIZ_DATA_SETTERS(autoselect_, LAYER_AUTOSELECT)
// -1: user value, else default.
ZIZ_DATA_GETTERS(, -1)
ZIZ_DATA_GETTERS(default_, LAYER_DEFAULT)
ZIZ_DATA_GETTERS(autoselect_, LAYER_AUTOSELECT)

void ziz_data_set_ptr(ziz_data_t *data, const char *name, void *ptr)
{
	// Stored in the user layer, so it also sends a change notice.
	set_value(data, name, LAYER_USER, make_ptr(ptr));
}

void *ziz_data_get_ptr(ziz_data_t *data, const char *name)
{
	// Reads the user layer alone, the one place where ziz_data_set_ptr puts pointers.
	value v = read_value(data, name, LAYER_USER);
	void *ptr = v.is_ptr ? v.ptr : nullptr;
	value_reset(v);
	return ptr;
}

/* ---- Frame rates ---- */

void ziz_data_set_frames_per_second(ziz_data_t *data, const char *name, struct media_frames_per_second fps,
				    const char *option)
{
	set_fps(data, name, LAYER_USER, fps, option);
}

void ziz_data_set_default_frames_per_second(ziz_data_t *data, const char *name, struct media_frames_per_second fps,
					    const char *option)
{
	set_fps(data, name, LAYER_DEFAULT, fps, option);
}

void ziz_data_set_autoselect_frames_per_second(ziz_data_t *data, const char *name,
					       struct media_frames_per_second fps, const char *option)
{
	set_fps(data, name, LAYER_AUTOSELECT, fps, option);
}

bool ziz_data_get_frames_per_second(ziz_data_t *data, const char *name, struct media_frames_per_second *fps,
				    const char **option)
{
	// The getter's reference passes to read_fps, which releases it, so nothing is left to free
	// here.
	return read_fps(ziz_data_get_obj(data, name), fps, option);
}

bool ziz_data_get_autoselect_frames_per_second(ziz_data_t *data, const char *name,
					       struct media_frames_per_second *fps, const char **option)
{
	return read_fps(ziz_data_get_autoselect_obj(data, name), fps, option);
}

/* ---- Items ---- */

ziz_data_item_t *ziz_data_first(ziz_data_t *data)
{
	if (!data)
		return nullptr;
	std::lock_guard<std::mutex> guard(data->mutex);
	// The handle is made while the lock is held and must be given back with ziz_data_item_release,
	// or by walking ziz_data_item_next to the end.
	return data->items.empty() ? nullptr : make_handle(data, data->items.front());
}

ziz_data_item_t *ziz_data_item_byname(ziz_data_t *data, const char *name)
{
	if (!data || !name)
		return nullptr;
	std::lock_guard<std::mutex> guard(data->mutex);
	data_item *it = find_locked(data, name);
	return it ? make_handle(data, it) : nullptr;
}

// Moves the handle on in creation order. At the end it is released, `*item` becomes null and the
// result is false, so a full loop needs no cleanup; breaking out early does.
bool ziz_data_item_next(ziz_data_item_t **item)
{
	if (!item || !*item)
		return false;
	ziz_data_item_t *h = *item;
	ziz_data_item_t *next = nullptr;
	{
		std::lock_guard<std::mutex> guard(h->data->mutex);
		auto &items = h->data->items;
		// The position is searched afresh each step, so keys may be added or removed during the
		// walk. If the current item itself was removed, the walk ends.
		auto pos = std::find(items.begin(), items.end(), h->it);
		if (pos != items.end() && ++pos != items.end())
			next = make_handle(h->data, *pos);
	}
	// Outside the lock, because this may drop the last reference to the object and with it the
	// mutex.
	ziz_data_item_release(item);
	*item = next;
	return next != nullptr;
}

void ziz_data_item_release(ziz_data_item_t **item)
{
	if (!item || !*item)
		return;
	ziz_data_item_t *h = *item;
	*item = nullptr;
	// The handle's fields are used up before the handle itself is freed. Releasing the object may
	// destroy it if the caller had already given up its own reference.
	item_release(h->it);
	ziz_data_release(h->data);
	bdelete(h);
}

void ziz_data_item_remove(ziz_data_item_t **item)
{
	if (!item || !*item)
		return;
	ziz_data_item_t *h = *item;
	data_item *dropped = nullptr;
	bool had_user = false;
	{
		std::lock_guard<std::mutex> guard(h->data->mutex);
		// If the key was already removed by other means, there is no list reference left to drop
		// and nothing to report.
		if (h->it->attached) {
			had_user = h->it->layers[LAYER_USER].present;
			dropped = detach_locked(h->data, h->it);
		}
	}
	if (had_user)
		notify(h->data, h->it->name);
	item_release(dropped);
	// The handle is used up as well and `*item` becomes null, so a loop that removes keys cannot
	// go on with ziz_data_item_next from it.
	ziz_data_item_release(item);
}

const char *ziz_data_item_get_name(ziz_data_item_t *item)
{
	// Borrowed from the item; it stays readable at least until the handle is released.
	return item ? item->it->name : nullptr;
}

enum ziz_data_type ziz_data_item_gettype(ziz_data_item_t *item)
{
	if (!item)
		return ZIZ_DATA_NULL;
	std::lock_guard<std::mutex> guard(item->data->mutex);
	// Describes the value a getter would read, so a key with only an autoselect value reports
	// ZIZ_DATA_NULL.
	return pick_locked(item->it, -1)->type;
}

enum ziz_data_number_type ziz_data_item_numtype(ziz_data_item_t *item)
{
	if (!item)
		return ZIZ_DATA_NUM_INVALID;
	std::lock_guard<std::mutex> guard(item->data->mutex);
	return pick_locked(item->it, -1)->num;
}

bool ziz_data_item_has_user_value(ziz_data_item_t *item)
{
	return handle_has(item, LAYER_USER);
}

bool ziz_data_item_has_default_value(ziz_data_item_t *item)
{
	return handle_has(item, LAYER_DEFAULT);
}

bool ziz_data_item_has_autoselect_value(ziz_data_item_t *item)
{
	return handle_has(item, LAYER_AUTOSELECT);
}

void ziz_data_item_unset_user_value(ziz_data_item_t *item)
{
	handle_unset(item, LAYER_USER);
}

void ziz_data_item_unset_default_value(ziz_data_item_t *item)
{
	handle_unset(item, LAYER_DEFAULT);
}

void ziz_data_item_unset_autoselect_value(ziz_data_item_t *item)
{
	handle_unset(item, LAYER_AUTOSELECT);
}

void ziz_data_item_set_string(ziz_data_item_t **item, const char *val)
{
	handle_set(item, LAYER_USER, make_string(val));
}

void ziz_data_item_set_int(ziz_data_item_t **item, long long val)
{
	handle_set(item, LAYER_USER, make_int(val));
}

void ziz_data_item_set_double(ziz_data_item_t **item, double val)
{
	handle_set(item, LAYER_USER, make_double(val));
}

void ziz_data_item_set_bool(ziz_data_item_t **item, bool val)
{
	handle_set(item, LAYER_USER, make_bool(val));
}

void ziz_data_item_set_obj(ziz_data_item_t **item, ziz_data_t *val)
{
	handle_set(item, LAYER_USER, make_obj(val));
}

void ziz_data_item_set_array(ziz_data_item_t **item, ziz_data_array_t *val)
{
	handle_set(item, LAYER_USER, make_array(val));
}

const char *ziz_data_item_get_string(ziz_data_item_t *item)
{
	if (!item)
		return "";
	std::lock_guard<std::mutex> guard(item->data->mutex);
	const value *v = pick_locked(item->it, -1);
	// Borrowed like the result of ziz_data_get_string, and ended by the next change to that layer.
	return v->type == ZIZ_DATA_STRING && v->str ? v->str : "";
}

long long ziz_data_item_get_int(ziz_data_item_t *item)
{
	value v = handle_read(item, -1);
	long long out = as_int(v);
	value_reset(v);
	return out;
}

double ziz_data_item_get_double(ziz_data_item_t *item)
{
	value v = handle_read(item, -1);
	double out = as_double(v);
	value_reset(v);
	return out;
}

bool ziz_data_item_get_bool(ziz_data_item_t *item)
{
	value v = handle_read(item, -1);
	bool out = v.type == ZIZ_DATA_BOOLEAN && v.b;
	value_reset(v);
	return out;
}

ziz_data_t *ziz_data_item_get_obj(ziz_data_item_t *item)
{
	value v = handle_read(item, -1);
	ziz_data_t *obj = v.type == ZIZ_DATA_OBJECT ? v.obj : nullptr;
	// Moves the copy's reference to the caller, who must release it; value_reset would drop it
	// otherwise.
	if (obj)
		v.obj = nullptr;
	value_reset(v);
	return obj;
}

ziz_data_array_t *ziz_data_item_get_array(ziz_data_item_t *item)
{
	value v = handle_read(item, -1);
	ziz_data_array_t *arr = v.type == ZIZ_DATA_ARRAY ? v.arr : nullptr;
	if (arr)
		v.arr = nullptr;
	value_reset(v);
	return arr;
}

void ziz_data_item_set_frames_per_second(ziz_data_item_t **item, struct media_frames_per_second fps,
					 const char *option)
{
	// Checked here to avoid building the nested object for a handle that cannot take it.
	if (!item || !*item)
		return;
	ziz_data_t *obj = make_fps_obj(fps, option);
	handle_set(item, LAYER_USER, make_obj(obj));
	ziz_data_release(obj);
}

bool ziz_data_item_get_frames_per_second(ziz_data_item_t *item, struct media_frames_per_second *fps,
					 const char **option)
{
	return read_fps(ziz_data_item_get_obj(item), fps, option);
}

bool ziz_data_item_get_autoselect_frames_per_second(ziz_data_item_t *item, struct media_frames_per_second *fps,
						    const char **option)
{
	// There is no typed handle getter for this layer, so the object is taken out of the copied
	// value here.
	value v = handle_read(item, LAYER_AUTOSELECT);
	ziz_data_t *obj = v.type == ZIZ_DATA_OBJECT ? v.obj : nullptr;
	if (obj)
		v.obj = nullptr;
	value_reset(v);
	return read_fps(obj, fps, option);
}

/* ---- Arrays ---- */

ziz_data_array_t *ziz_data_array_create(void)
{
	return bnew<ziz_data_array>();
}

void ziz_data_array_addref(ziz_data_array_t *array)
{
	if (array)
		++array->refs;
}

void ziz_data_array_release(ziz_data_array_t *array)
{
	if (!array || --array->refs > 0)
		return;
	// Each entry carries the reference taken when it was added.
	for (ziz_data_t *o : array->objs)
		ziz_data_release(o);
	bdelete(array);
}

size_t ziz_data_array_count(ziz_data_array_t *array)
{
	if (!array)
		return 0;
	std::lock_guard<std::mutex> guard(array->mutex);
	return array->objs.size();
}

ziz_data_t *ziz_data_array_item(ziz_data_array_t *array, size_t idx)
{
	if (!array)
		return nullptr;
	std::lock_guard<std::mutex> guard(array->mutex);
	if (idx >= array->objs.size())
		return nullptr;
	ziz_data_t *o = array->objs[idx];
	// Counted under the lock, so a concurrent erase cannot free the object before the caller owns
	// its reference.
	ziz_data_addref(o);
	return o;
}

// Returns the new element's index, or the largest size_t when an argument is null. The array takes
// its own reference and the caller keeps theirs.
size_t ziz_data_array_push_back(ziz_data_array_t *array, ziz_data_t *obj)
{
	if (!array || !obj)
		return (size_t)-1;
	ziz_data_addref(obj);
	std::lock_guard<std::mutex> guard(array->mutex);
	array->objs.push_back(obj);
	return array->objs.size() - 1;
}

void ziz_data_array_insert(ziz_data_array_t *array, size_t idx, ziz_data_t *obj)
{
	if (!array || !obj)
		return;
	ziz_data_addref(obj);
	std::lock_guard<std::mutex> guard(array->mutex);
	// An index past the end appends: inserting at 10 into three elements puts the object at index
	// 3.
	idx = std::min(idx, array->objs.size());
	array->objs.insert(array->objs.begin() + (ptrdiff_t)idx, obj);
}

void ziz_data_array_erase(ziz_data_array_t *array, size_t idx)
{
	if (!array)
		return;
	ziz_data_t *gone = nullptr;
	{
		std::lock_guard<std::mutex> guard(array->mutex);
		if (idx >= array->objs.size())
			return;
		gone = array->objs[idx];
		array->objs.erase(array->objs.begin() + (ptrdiff_t)idx);
	}
	// Released after the lock is dropped, as this may free the object and all its children.
	ziz_data_release(gone);
}

} // extern "C"
