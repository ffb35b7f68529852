/* The hotkey table, matching, delivery and the hotkey thread. */
#include "ziz-hotkey-private.hpp"
#include "ziz-internal.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Keeps the registered hotkeys, their key bindings and their pairs, and calls a hotkey's function
// when it is pressed or released. Injected events are queued for one hotkey thread, which also
// polls the keyboard through X while background presses are enabled. Both paths update the
// bindings under table_mutex, collect press and release records, and hand them to deliver, which
// runs the function or the router under call_mutex. Registering, loading and saving work on the
// same tables in `state`, which exists from ziz_hotkeys_init to ziz_hotkeys_free. Frontend texts
// live outside it under their own mutex.
struct ziz_hotkey {
	ziz_hotkey_id id;
	std::string name;
	std::string description;
	ziz_hotkey_func func;
	void *data;
	ziz_hotkey_registerer_t registerer_type;
	void *registerer;
	ziz_hotkey_id partner_id = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_pair_id pair_id = ZIZ_INVALID_HOTKEY_PAIR_ID;
	int held = 0; /* bindings of this hotkey held down now */
};

// One key combination of one hotkey, owned by state->bindings. Loading replaces these objects, so
// a pointer to one is good only until its hotkey's bindings change.
struct ziz_hotkey_binding {
	ziz_key_combination_t combination;
	ziz_hotkey_id hotkey_id;
	ziz_hotkey *hotkey;
	/* Held according to injected events and to the background poll; the
	 * binding is down while either says so, so a press seen by both fires
	 * once. */
	bool injected = false;
	bool polled = false;
	bool down = false;
};

namespace {

// Shared as `data` by the hotkeys of both halves and freed when the second of them is
// unregistered.
struct hotkey_pair {
	ziz_hotkey_pair_id id;
	ziz_hotkey_id ids[2];
	ziz_hotkey_active_func func[2];
	void *data[2];
	bool pressed[2] = {false, false};
};

struct key_event {
	ziz_key_combination_t combination;
	bool pressed;
};

// Names the hotkey by id, not pointer, because a function called earlier in the same batch may
// unregister it before its turn.
struct delivery {
	ziz_hotkey_id id;
	bool pressed;
};

/* Hotkey modifiers; other interaction flags (caps, mouse buttons, keypad)
 * never decide a match. */
const uint32_t modifier_mask = INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY | INTERACT_ALT_KEY | INTERACT_COMMAND_KEY;

struct hotkeys_state {
	/* Lock order: call_mutex, then table_mutex. call_mutex is held while a
	 * hotkey function or the routing function runs and while hotkeys are
	 * changed, so after an unregister or a routing change returns nothing
	 * old runs. table_mutex guards the tables; both are recursive because
	 * callbacks and signal handlers call back into this interface. */
	std::recursive_mutex call_mutex;
	std::recursive_mutex table_mutex;
	std::map<ziz_hotkey_id, ziz_hotkey *> hotkeys; /* id order = registration order */
	std::vector<ziz_hotkey_binding *> bindings;
	std::map<ziz_hotkey_pair_id, hotkey_pair *> pairs;
	ziz_hotkey_id next_id = 0;
	ziz_hotkey_pair_id next_pair_id = 0;
	// True while the last poll left a binding held; it makes hotkey_thread do one more matching
	// pass after polling is turned off, to release what was held.
	bool polled_any = false;

	bool reroute = false; /* under call_mutex */
	ziz_hotkey_callback_router_func router = nullptr;
	void *router_data = nullptr;

	std::atomic<bool> background{false};

	// Guards `queue` and `stop` only, so injecting an event doesn't wait for a running hotkey
	// function.
	std::mutex queue_mutex;
	std::condition_variable queue_cv;
	std::deque<key_event> queue;
	bool stop = false;
	std::thread thread;
	/* Opened by ziz_hotkeys_init on the thread that starts the engine, not
	 * by the hotkey thread: connecting reads the X authority through
	 * libXau's static buffers, so no engine thread connects on its own
	 * while the frontend may. Used by the hotkey thread only. */
	ziz_hotkeys_x11 *x11 = nullptr;
};

// NULL before ziz_hotkeys_init and after ziz_hotkeys_free; calls that need the tables then do
// nothing or return NULL or an invalid id. No lock covers the pointer itself, so start-up and
// shutdown must not overlap other calls.
hotkeys_state *state = nullptr;

/* Texts set by the frontend; kept across start-ups like the frontend's own
 * settings, in plain process memory. */
std::mutex texts_mutex;
std::string translations[ZIZ_TR_COUNT];
std::string hotkey_texts[ZIZ_HOTKEYS_TEXT_SCENEITEM_HIDE + 1];

// Exact match on the four modifiers: a Ctrl+F5 binding isn't met by Ctrl+Shift+F5, while Caps Lock
// makes no difference.
bool same_modifiers(uint32_t a, uint32_t b)
{
	return (a & modifier_mask) == (b & modifier_mask);
}

void raise_hotkey_signal(const char *signal, ziz_hotkey *hotkey)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "key", hotkey);
	signal_handler_signal(ziz_get_signal_handler(), signal, &cd);
	calldata_free(&cd);
}

// Caller holds table_mutex. Once that lock is dropped, the result stays valid only while
// call_mutex is held, since unregistering takes both.
ziz_hotkey *find_locked(ziz_hotkey_id id)
{
	auto it = state->hotkeys.find(id);
	return it == state->hotkeys.end() ? nullptr : it->second;
}

/* Recomputes a binding's state; a hotkey presses with its first held
 * binding and releases with its last. */
void update_binding(ziz_hotkey_binding *b, std::vector<delivery> &out)
{
	bool down = b->injected || b->polled;
	if (down == b->down)
		return;
	b->down = down;
	ziz_hotkey *h = b->hotkey;
	// With two bindings of one hotkey, pressing the first takes `held` from 0 to 1 and sends a
	// press, and the second makes it 2 and sends nothing; going back, 1 sends nothing and 0 sends
	// the release.
	h->held += down ? 1 : -1;
	if (down && h->held == 1)
		out.push_back({h->id, true});
	else if (!down && h->held == 0)
		out.push_back({h->id, false});
}

// Visits every binding, not just those with the event's key, because each event also carries the
// current modifiers. With Ctrl+F5 held, a key-less event without Ctrl ends the press through the
// last branch; the later F5 release finds the binding already up and sends nothing.
void match_injected(const key_event &ev, std::vector<delivery> &out)
{
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	for (ziz_hotkey_binding *b : state->bindings) {
		const ziz_key_combination_t &c = b->combination;
		bool mods = same_modifiers(c.modifiers, ev.combination.modifiers);
		if (c.key != ZIZ_KEY_NONE && c.key == ev.combination.key)
			b->injected = ev.pressed && mods;
		else if (c.key == ZIZ_KEY_NONE && ev.combination.key == ZIZ_KEY_NONE)
			b->injected = ev.pressed && mods;
		else if (b->injected && !mods)
			b->injected = false; /* a modifier went up before the key */
		update_binding(b, out);
	}
}

// `down` needs ZIZ_KEY_LAST_VALUE entries. With `enabled` false each binding counts as not held,
// so whatever the poll had pressed is released unless an injected event still holds it.
void match_polled(bool enabled, const bool *down, uint32_t modifiers, std::vector<delivery> &out)
{
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	bool any = false;
	for (ziz_hotkey_binding *b : state->bindings) {
		const ziz_key_combination_t &c = b->combination;
		bool held = false;
		if (enabled && same_modifiers(c.modifiers, modifiers)) {
			// A binding without a key needs at least one hotkey modifier; otherwise one that has
			// only ignored flags would count as held whenever no modifier is down.
			if (c.key == ZIZ_KEY_NONE)
				held = (c.modifiers & modifier_mask) != 0;
			else if (c.key < ZIZ_KEY_LAST_VALUE)
				held = down[c.key];
		}
		b->polled = held;
		any = any || held;
		update_binding(b, out);
	}
	state->polled_any = any;
}

/* Hands presses and releases on, in order: to the routing function when
 * rerouting is on (dropped without one), else to the hotkey's function. */
void deliver(const std::vector<delivery> &events)
{
	if (events.empty())
		return;
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	for (const delivery &d : events) {
		if (state->reroute) {
			if (state->router)
				state->router(state->router_data, d.id, d.pressed);
			continue;
		}
		ziz_hotkey *h;
		{
			// table_mutex is dropped before the call, so other threads can read the tables during
			// a slow function. The lookup gives NULL if an earlier function unregistered this
			// hotkey, and `h` must not be used after its own call, which may unregister it too.
			std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
			h = find_locked(d.id);
		}
		/* call_mutex keeps `h` registered while its function runs. */
		if (h && h->func)
			h->func(h->data, h->id, h, d.pressed);
	}
}

// Each round handles the queued events first, then polls X. The functions it delivers to run on
// this thread, so a slow one delays all later events and polls.
void hotkey_thread()
{
	pthread_setname_np(pthread_self(), "ziz-hotkeys");
	ziz_hotkeys_x11 *x11 = state->x11;
	bool down[ZIZ_KEY_LAST_VALUE];

	for (;;) {
		std::deque<key_event> events;
		{
			std::unique_lock<std::mutex> lock(state->queue_mutex);
			// Wakes at once for an injected event or a stop; otherwise the 10 ms timeout sets the
			// pace of polling.
			state->queue_cv.wait_for(lock, std::chrono::milliseconds(10),
						 [] { return state->stop || !state->queue.empty(); });
			if (state->stop)
				break;
			// Taking the whole queue lets the lock go before any function runs.
			events.swap(state->queue);
		}

		// Matched and delivered one by one, so if a function changes bindings, the next event is
		// matched against the new ones.
		for (const key_event &ev : events) {
			std::vector<delivery> out;
			match_injected(ev, out);
			deliver(out);
		}

		if (!x11)
			continue;
		if (ziz_hotkeys_x11_process_events(x11))
			signal_handler_signal(ziz_get_signal_handler(), "hotkey_layout_change", nullptr);

		bool enabled = state->background.load();
		if (!enabled && !state->polled_any)
			continue;
		uint32_t modifiers = 0;
		std::fill(down, down + ZIZ_KEY_LAST_VALUE, false);
		// A failed query is treated like polling turned off, so bindings held by the last poll are
		// released.
		if (enabled && !ziz_hotkeys_x11_query(x11, down, &modifiers))
			enabled = false;
		std::vector<delivery> out;
		match_polled(enabled, down, modifiers, out);
		deliver(out);
	}
}

void remove_bindings_locked(ziz_hotkey *h)
{
	auto &list = state->bindings;
	list.erase(std::remove_if(list.begin(), list.end(),
				  [&](ziz_hotkey_binding *b) {
					  if (b->hotkey != h)
						  return false;
					  ziz_bdelete(b);
					  return true;
				  }),
		   list.end());
	/* Dropped bindings release silently: the hotkey starts over unheld. */
	h->held = 0;
}

// Caller holds table_mutex and raises "hotkey_register" after dropping it. state->hotkeys owns the
// new object; `data` and `registerer` are kept as bare pointers, and NULL texts become empty ones.
ziz_hotkey *create_locked(ziz_hotkey_registerer_t type, void *registerer, const char *name, const char *desc,
			  ziz_hotkey_func func, void *data)
{
	ziz_hotkey *h = ziz_bnew<ziz_hotkey>();
	h->id = state->next_id++;
	h->name = name ? name : "";
	h->description = desc ? desc : "";
	h->func = func;
	h->data = data;
	h->registerer_type = type;
	h->registerer = registerer;
	state->hotkeys[h->id] = h;
	return h;
}

/* A pair half: acts unless the other half holds the press, so one
 * combination bound to both halves toggles between them. */
template<int half> void pair_func(void *data, ziz_hotkey_id, ziz_hotkey_t *hotkey, bool pressed)
{
	hotkey_pair *pair = (hotkey_pair *)data;
	const int other = 1 - half;
	// While the other half holds, presses and releases of this one are ignored. Say one key is
	// bound to both halves, half 0 first: if half 0's function accepts the press, pressed[0] is
	// set and half 1 skips that press. If it refuses the next press, half 1 gets its turn.
	if (pair->pressed[other])
		return;
	// The release of an accepted press only clears the flag, without a call. A release whose press
	// was refused does reach the function, so the function has to check `pressed`.
	if (pair->pressed[half] && !pressed)
		pair->pressed[half] = false;
	else if (pair->func[half] && pair->func[half](pair->data[half], pair->id, hotkey, pressed))
		pair->pressed[half] = pressed;
}

// Replaces all bindings of the hotkey; NULL or no combinations leave it unbound. The new ones
// start as up, so a key held during the change fires again only through a new press event or the
// next poll.
void load_bindings_locked(ziz_hotkey *h, const ziz_key_combination_t *combos, size_t num)
{
	remove_bindings_locked(h);
	for (size_t i = 0; combos && i < num; i++) {
		if (ziz_key_combination_is_empty(combos[i]))
			continue;
		ziz_hotkey_binding *b = ziz_bnew<ziz_hotkey_binding>();
		b->combination = combos[i];
		b->hotkey_id = h->id;
		b->hotkey = h;
		state->bindings.push_back(b);
	}
}

// Reads the format ziz_hotkey_save writes. NULL gives an empty list, and an unknown key name
// becomes ZIZ_KEY_NONE.
std::vector<ziz_key_combination_t> combinations_from(ziz_data_array_t *data)
{
	std::vector<ziz_key_combination_t> combos;
	size_t count = data ? ziz_data_array_count(data) : 0;
	for (size_t i = 0; i < count; i++) {
		ziz_data_t *item = ziz_data_array_item(data, i);
		if (!item)
			continue;
		ziz_key_combination_t c;
		c.key = ziz_key_from_name(ziz_data_get_string(item, "key"));
		c.modifiers = 0;
		if (ziz_data_get_bool(item, "shift"))
			c.modifiers |= INTERACT_SHIFT_KEY;
		if (ziz_data_get_bool(item, "control"))
			c.modifiers |= INTERACT_CONTROL_KEY;
		if (ziz_data_get_bool(item, "alt"))
			c.modifiers |= INTERACT_ALT_KEY;
		if (ziz_data_get_bool(item, "command"))
			c.modifiers |= INTERACT_COMMAND_KEY;
		combos.push_back(c);
		ziz_data_release(item);
	}
	return combos;
}

ziz_hotkey_pair_id register_pair(ziz_hotkey_registerer_t type, void *registerer, const char *name0,
				 const char *desc0, const char *name1, const char *desc1,
				 ziz_hotkey_active_func func0, ziz_hotkey_active_func func1, void *data0, void *data1)
{
	if (!state)
		return ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey *h0, *h1;
	ziz_hotkey_pair_id id;
	{
		// Both halves are created and linked under one lock and only then announced, so a handler
		// of the first signal already finds the partner.
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		hotkey_pair *pair = ziz_bnew<hotkey_pair>();
		pair->id = id = state->next_pair_id++;
		pair->func[0] = func0;
		pair->func[1] = func1;
		pair->data[0] = data0;
		pair->data[1] = data1;
		h0 = create_locked(type, registerer, name0, desc0, pair_func<0>, pair);
		h1 = create_locked(type, registerer, name1, desc1, pair_func<1>, pair);
		h0->partner_id = h1->id;
		h1->partner_id = h0->id;
		h0->pair_id = h1->pair_id = id;
		pair->ids[0] = h0->id;
		pair->ids[1] = h1->id;
		state->pairs[id] = pair;
	}
	raise_hotkey_signal("hotkey_register", h0);
	raise_hotkey_signal("hotkey_register", h1);
	return id;
}

// Copies the ids so callers can go on without the lock. A half already unregistered comes back as
// the invalid id; `ids` is untouched when the pair is unknown.
bool pair_ids(ziz_hotkey_pair_id id, ziz_hotkey_id ids[2])
{
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	auto it = state->pairs.find(id);
	if (it == state->pairs.end())
		return false;
	ids[0] = it->second->ids[0];
	ids[1] = it->second->ids[1];
	return true;
}

} // namespace

/* --- start-up ------------------------------------------------------------- */

bool ziz_hotkeys_init()
{
	// `state` and its X connection must be in place before the thread starts, as the thread reads
	// both right away.
	state = ziz_bnew<hotkeys_state>();
	state->x11 = ziz_hotkeys_x11_open();
	try {
		state->thread = std::thread(hotkey_thread);
	} catch (...) {
		ziz_hotkeys_x11_close(state->x11);
		ziz_bdelete(state);
		state = nullptr;
		return false;
	}
	return true;
}

void ziz_hotkeys_free()
{
	// Must not be reached from a hotkey function on the hotkey thread, which can't join itself.
	// Hotkeys still registered are freed without a "hotkey_unregister" signal.
	if (!state)
		return;
	{
		std::lock_guard<std::mutex> lock(state->queue_mutex);
		state->stop = true;
	}
	state->queue_cv.notify_all();
	state->thread.join();
	ziz_hotkeys_x11_close(state->x11);

	for (ziz_hotkey_binding *b : state->bindings)
		ziz_bdelete(b);
	for (auto &h : state->hotkeys)
		ziz_bdelete(h.second);
	for (auto &p : state->pairs)
		ziz_bdelete(p.second);
	ziz_bdelete(state);
	state = nullptr;
}

/* --- texts ------------------------------------------------------------------ */

std::string ziz_hotkeys_translation(enum ziz_hotkeys_translation_field field, const char *fallback)
{
	// Returns a copy, since another thread may replace the stored text once the lock is dropped.
	std::lock_guard<std::mutex> lock(texts_mutex);
	const std::string &t = translations[field];
	return t.empty() ? std::string(fallback) : t;
}

void ziz_hotkeys_set_translations_s(const struct ziz_hotkeys_translations *tr, size_t size)
{
	if (!tr)
		return;
	/* The record is a run of text pointers; read only what the caller has. */
	const char *const *fields = (const char *const *)tr;
	// `size` is in bytes: with 8-byte pointers, 80 gives 10 fields, ZIZ_TR_INSERT to
	// ZIZ_TR_BACKSPACE. A larger record is cut to the known fields, and fields the caller's record
	// lacks go back to their fallback.
	size_t count = std::min(size / sizeof(const char *), (size_t)ZIZ_TR_COUNT);
	std::lock_guard<std::mutex> lock(texts_mutex);
	for (size_t i = 0; i < (size_t)ZIZ_TR_COUNT; i++)
		translations[i] = i < count && fields[i] ? fields[i] : "";
}

// Caller holds texts_mutex; NULL brings back the English default.
static void set_text(enum ziz_hotkeys_text which, const char *text)
{
	hotkey_texts[which] = text ? text : "";
}

void ziz_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute, const char *push_to_mute,
						const char *push_to_talk)
{
	std::lock_guard<std::mutex> lock(texts_mutex);
	set_text(ZIZ_HOTKEYS_TEXT_MUTE, mute);
	set_text(ZIZ_HOTKEYS_TEXT_UNMUTE, unmute);
	set_text(ZIZ_HOTKEYS_TEXT_PUSH_TO_MUTE, push_to_mute);
	set_text(ZIZ_HOTKEYS_TEXT_PUSH_TO_TALK, push_to_talk);
}

void ziz_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide)
{
	std::lock_guard<std::mutex> lock(texts_mutex);
	set_text(ZIZ_HOTKEYS_TEXT_SCENEITEM_SHOW, show);
	set_text(ZIZ_HOTKEYS_TEXT_SCENEITEM_HIDE, hide);
}

char *ziz_hotkeys_get_text(enum ziz_hotkeys_text which)
{
	// The order must follow enum ziz_hotkeys_text, whose value is the index.
	static const char *fallbacks[] = {"Mute", "Unmute", "Push-to-mute", "Push-to-talk", "Show '%1'", "Hide '%1'"};
	if ((int)which < 0 || which > ZIZ_HOTKEYS_TEXT_SCENEITEM_HIDE)
		return NULL;
	std::lock_guard<std::mutex> lock(texts_mutex);
	const std::string &t = hotkey_texts[which];
	return bstrdup(t.empty() ? fallbacks[which] : t.c_str());
}

/* --- registration ------------------------------------------------------------ */

ziz_hotkey_id ziz_hotkey_register_internal(ziz_hotkey_registerer_t type, void *registerer, const char *name,
					   const char *description, ziz_hotkey_func func, void *data)
{
	if (!state)
		return ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey *h;
	{
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		h = create_locked(type, registerer, name, description, func, data);
	}
	/* Unlocked: handlers re-enumerate the hotkeys. */
	raise_hotkey_signal("hotkey_register", h);
	return h->id;
}

ziz_hotkey_id ziz_hotkey_register_frontend(const char *name, const char *description, ziz_hotkey_func func,
					   void *data)
{
	return ziz_hotkey_register_internal(ZIZ_HOTKEY_REGISTERER_FRONTEND, NULL, name, description, func, data);
}

ziz_hotkey_pair_id ziz_hotkey_pair_register_internal(ziz_hotkey_registerer_t type, void *registerer,
						     const char *name0, const char *description0,
						     const char *name1, const char *description1,
						     ziz_hotkey_active_func func0, ziz_hotkey_active_func func1,
						     void *data0, void *data1)
{
	return register_pair(type, registerer, name0, description0, name1, description1, func0, func1, data0,
			     data1);
}

ziz_hotkey_pair_id ziz_hotkey_pair_register_frontend(const char *name0, const char *description0,
						     const char *name1, const char *description1,
						     ziz_hotkey_active_func func0, ziz_hotkey_active_func func1,
						     void *data0, void *data1)
{
	return register_pair(ZIZ_HOTKEY_REGISTERER_FRONTEND, NULL, name0, description0, name1, description1, func0,
			     func1, data0, data1);
}

void ziz_hotkey_unregister(ziz_hotkey_id id)
{
	if (!state)
		return;
	// Waits until a hotkey function running on another thread is done. From inside a hotkey
	// function the recursive lock lets the call through.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	ziz_hotkey *h;
	{
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		h = find_locked(id);
	}
	if (!h)
		return;
	/* Still in the table, so handlers can read it. */
	raise_hotkey_signal("hotkey_unregister", h);

	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	if (find_locked(id) != h)
		return; /* a handler unregistered it already */
	remove_bindings_locked(h);
	state->hotkeys.erase(id);
	// The pair outlives its first half, as the other half still uses it as `data`: ids {4, 5}
	// become {invalid, 5} when 4 goes, and the record is freed when 5 goes too.
	if (h->pair_id != ZIZ_INVALID_HOTKEY_PAIR_ID) {
		auto it = state->pairs.find(h->pair_id);
		if (it != state->pairs.end()) {
			hotkey_pair *pair = it->second;
			for (ziz_hotkey_id &half : pair->ids) {
				if (half == id)
					half = ZIZ_INVALID_HOTKEY_ID;
			}
			if (pair->ids[0] == ZIZ_INVALID_HOTKEY_ID && pair->ids[1] == ZIZ_INVALID_HOTKEY_ID) {
				state->pairs.erase(it);
				ziz_bdelete(pair);
			}
		}
		ziz_hotkey *partner = find_locked(h->partner_id);
		if (partner)
			partner->partner_id = ZIZ_INVALID_HOTKEY_ID;
	}
	ziz_bdelete(h);
}

void ziz_hotkey_pair_unregister(ziz_hotkey_pair_id id)
{
	if (!state)
		return;
	ziz_hotkey_id ids[2];
	// Held across both halves, so nothing is delivered between the two removals.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	if (!pair_ids(id, ids))
		return;
	ziz_hotkey_unregister(ids[0]);
	ziz_hotkey_unregister(ids[1]);
}

/* --- bindings ---------------------------------------------------------------- */

void ziz_hotkey_load_bindings(ziz_hotkey_id id, ziz_key_combination_t *combinations, size_t num)
{
	if (!state)
		return;
	// Keeps the hotkey registered until the signal below is done, when the table lock is already
	// gone.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	ziz_hotkey *h;
	{
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		h = find_locked(id);
		if (!h)
			return;
		load_bindings_locked(h, combinations, num);
	}
	raise_hotkey_signal("hotkey_bindings_changed", h);
}

void ziz_hotkey_load(ziz_hotkey_id id, ziz_data_array_t *data)
{
	// NULL parses to no combinations, so loading it unbinds the hotkey.
	std::vector<ziz_key_combination_t> combos = combinations_from(data);
	ziz_hotkey_load_bindings(id, combos.data(), combos.size());
}

void ziz_hotkey_pair_load(ziz_hotkey_pair_id id, ziz_data_array_t *data0, ziz_data_array_t *data1)
{
	if (!state)
		return;
	ziz_hotkey_id ids[2];
	if (!pair_ids(id, ids))
		return;
	// Half 0 goes first, so its bindings come first in the list and it gets a shared key before
	// half 1.
	ziz_hotkey_load(ids[0], data0);
	ziz_hotkey_load(ids[1], data1);
}

ziz_data_array_t *ziz_hotkey_save(ziz_hotkey_id id)
{
	if (!state)
		return NULL;
	std::vector<ziz_key_combination_t> combos;
	{
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		// NULL means an unknown id; a hotkey without bindings gives an empty array.
		if (!find_locked(id))
			return NULL;
		for (ziz_hotkey_binding *b : state->bindings) {
			if (b->hotkey_id == id)
				combos.push_back(b->combination);
		}
	}
	/* Built unlocked: data objects take their own locks. */
	ziz_data_array_t *array = ziz_data_array_create();
	for (const ziz_key_combination_t &c : combos) {
		ziz_data_t *item = ziz_data_create();
		if (c.modifiers & INTERACT_SHIFT_KEY)
			ziz_data_set_bool(item, "shift", true);
		if (c.modifiers & INTERACT_CONTROL_KEY)
			ziz_data_set_bool(item, "control", true);
		if (c.modifiers & INTERACT_ALT_KEY)
			ziz_data_set_bool(item, "alt", true);
		if (c.modifiers & INTERACT_COMMAND_KEY)
			ziz_data_set_bool(item, "command", true);
		ziz_data_set_string(item, "key", ziz_key_to_name(c.key));
		ziz_data_array_push_back(array, item);
		ziz_data_release(item);
	}
	return array;
}

void ziz_hotkey_pair_save(ziz_hotkey_pair_id id, ziz_data_array_t **p_data0, ziz_data_array_t **p_data1)
{
	// Starting from invalid ids makes an unknown pair store NULL in both outputs.
	ziz_hotkey_id ids[2] = {ZIZ_INVALID_HOTKEY_ID, ZIZ_INVALID_HOTKEY_ID};
	if (state)
		pair_ids(id, ids);
	if (p_data0)
		*p_data0 = ziz_hotkey_save(ids[0]);
	if (p_data1)
		*p_data1 = ziz_hotkey_save(ids[1]);
}

void ziz_hotkey_update_atomic(ziz_hotkey_atomic_update_func func, void *data)
{
	if (!state || !func)
		return;
	// With both locks held in the usual order, no matching, delivery or enumeration on another
	// thread falls between the changes `func` makes.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	func(data);
}

/* --- events ------------------------------------------------------------------- */

void ziz_hotkey_inject_event(ziz_key_combination_t hotkey, bool pressed)
{
	if (!state)
		return;
	{
		// The caller returns before anything is matched; the functions run later on the hotkey
		// thread.
		std::lock_guard<std::mutex> lock(state->queue_mutex);
		state->queue.push_back({hotkey, pressed});
	}
	state->queue_cv.notify_one();
}

// Takes effect in the thread's next round; turning it off releases bindings that only the poll
// held.
void ziz_hotkey_enable_background_press(bool enable)
{
	if (state)
		state->background.store(enable);
}

void ziz_hotkey_enable_callback_rerouting(bool enable)
{
	if (!state)
		return;
	// Once this returns with rerouting on, new calls of hotkey functions come only through
	// ziz_hotkey_trigger_routed_callback.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	state->reroute = enable;
}

void ziz_hotkey_set_callback_routing_func(ziz_hotkey_callback_router_func func, void *data)
{
	if (!state)
		return;
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	state->router = func;
	state->router_data = data;
}

void ziz_hotkey_trigger_routed_callback(ziz_hotkey_id id, bool pressed)
{
	if (!state)
		return;
	// Runs the function on the caller's thread whether or not rerouting is on, and leaves the
	// binding states alone. The router can call this directly, as the lock is recursive.
	std::lock_guard<std::recursive_mutex> call_lock(state->call_mutex);
	ziz_hotkey *h;
	{
		std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
		h = find_locked(id);
	}
	if (h && h->func)
		h->func(h->data, h->id, h, pressed);
}

/* --- reading -------------------------------------------------------------------- */

void ziz_hotkey_set_description(ziz_hotkey_id id, const char *desc)
{
	if (!state)
		return;
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	ziz_hotkey *h = find_locked(id);
	if (h)
		h->description = desc ? desc : "";
}

// Goes in id order until `func` returns false. `func` runs with table_mutex held, so by the lock
// order it must not call anything that takes call_mutex, such as ziz_hotkey_unregister or
// ziz_hotkey_load.
void ziz_enum_hotkeys(ziz_hotkey_enum_func func, void *data)
{
	if (!state || !func)
		return;
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	for (auto &entry : state->hotkeys) {
		if (!func(data, entry.first, entry.second))
			break;
	}
}

// The index passed is the position in the list, so it shifts when earlier bindings are removed.
// The limits on `func` are those of ziz_enum_hotkeys.
void ziz_enum_hotkey_bindings(ziz_hotkey_binding_enum_func func, void *data)
{
	if (!state || !func)
		return;
	std::lock_guard<std::recursive_mutex> lock(state->table_mutex);
	for (size_t i = 0; i < state->bindings.size(); i++) {
		if (!func(data, i, state->bindings[i]))
			break;
	}
}

ziz_hotkey_id ziz_hotkey_get_id(const ziz_hotkey_t *key)
{
	return key ? key->id : ZIZ_INVALID_HOTKEY_ID;
}

const char *ziz_hotkey_get_name(const ziz_hotkey_t *key)
{
	return key ? key->name.c_str() : NULL;
}

// The text belongs to the hotkey and is valid until the hotkey is unregistered or
// ziz_hotkey_set_description replaces it.
const char *ziz_hotkey_get_description(const ziz_hotkey_t *key)
{
	return key ? key->description.c_str() : NULL;
}

ziz_hotkey_registerer_t ziz_hotkey_get_registerer_type(const ziz_hotkey_t *key)
{
	return key ? key->registerer_type : ZIZ_HOTKEY_REGISTERER_FRONTEND;
}

void *ziz_hotkey_get_registerer(const ziz_hotkey_t *key)
{
	return key ? key->registerer : NULL;
}

// Invalid for a hotkey outside a pair and for a half whose partner is gone.
ziz_hotkey_id ziz_hotkey_get_pair_partner_id(const ziz_hotkey_t *key)
{
	return key ? key->partner_id : ZIZ_INVALID_HOTKEY_ID;
}

ziz_key_combination_t ziz_hotkey_binding_get_key_combination(ziz_hotkey_binding_t *binding)
{
	ziz_key_combination_t none = {0, ZIZ_KEY_NONE};
	return binding ? binding->combination : none;
}

ziz_hotkey_id ziz_hotkey_binding_get_hotkey_id(ziz_hotkey_binding_t *binding)
{
	return binding ? binding->hotkey_id : ZIZ_INVALID_HOTKEY_ID;
}

ziz_hotkey_t *ziz_hotkey_binding_get_hotkey(ziz_hotkey_binding_t *binding)
{
	return binding ? binding->hotkey : NULL;
}
