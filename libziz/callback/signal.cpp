/*
 * Delivers named notifications to registered callbacks. An emission copies the matching
 * connections under the handler's mutex and runs them unlocked, taking the mutex briefly around
 * each call to test removed and to record its thread in running. A disconnect sets removed, then
 * waits on call_done until other threads have left the callback. Connections are shared pointers,
 * so one erased from its list lives on while an emission or a waiting disconnect holds it.
 */
#include "signal.h"
#include "decl.hpp"
#include "../util/base.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ziz_callback;

namespace {

// Of callback and global_callback one is set and the other null; the emission chooses the call by
// testing callback.
struct connection {
	signal_callback_t callback = nullptr;
	global_signal_callback_t global_callback = nullptr;
	void *data = nullptr;
	/* Set under the handler's mutex when disconnected; an emission holding
	 * a snapshot checks it before every call. */
	bool removed = false;
	/* Threads inside this callback right now, so a disconnect can wait for
	 * the others but not for itself. */
	std::vector<std::thread::id> running;
};

using connection_ptr = std::shared_ptr<connection>;

struct signal_info {
	std::string decl;
	std::vector<connection_ptr> connections;
};

} // namespace

struct signal_handler {
	// Starts at 1 for the owner; each emission holds one more while it runs.
	std::atomic<long> refs{1};
	std::mutex mutex;
	std::condition_variable call_done;
	bool destroyed = false;
	std::map<std::string, signal_info> signals;
	std::vector<connection_ptr> globals;
};

signal_handler_t *signal_handler_create(void)
{
	return bnew<signal_handler>();
}

void signal_handler_addref(signal_handler_t *handler)
{
	if (handler)
		handler->refs.fetch_add(1, std::memory_order_relaxed);
}

void signal_handler_release(signal_handler_t *handler)
{
	// The acquire-release order lets the thread that deletes see the writes of threads that
	// released earlier.
	if (handler && handler->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
		bdelete(handler);
}

void signal_handler_destroy(signal_handler_t *handler)
{
	if (!handler)
		return;
	{
		std::lock_guard<std::mutex> lock(handler->mutex);
		handler->destroyed = true;
		// Clearing the lists is not enough: a running emission works from its own copy and learns
		// of the removal through the flag.
		for (auto &sig : handler->signals) {
			for (auto &c : sig.second.connections)
				c->removed = true;
			sig.second.connections.clear();
		}
		for (auto &c : handler->globals)
			c->removed = true;
		handler->globals.clear();
	}
	signal_handler_release(handler);
}

bool signal_handler_add(signal_handler_t *handler, const char *signal_decl)
{
	if (!handler)
		return false;
	std::string name = parse_decl_name(signal_decl);
	if (name.empty()) {
		blog(LOG_ERROR, "signal_handler_add: invalid declaration '%s'", signal_decl ? signal_decl : "");
		return false;
	}
	std::lock_guard<std::mutex> lock(handler->mutex);
	auto it = handler->signals.find(name);
	if (it == handler->signals.end())
		handler->signals[name].decl = signal_decl;
	return true;
}

bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls)
{
	bool ok = true;
	// The add runs before ok is tested, so a bad declaration makes the result false but the later
	// ones are still added.
	for (const char **decl = signal_decls; decl && *decl; decl++)
		ok = signal_handler_add(handler, *decl) && ok;
	return ok;
}

static bool same(const connection_ptr &c, signal_callback_t cb, global_signal_callback_t gcb, void *data)
{
	// The same function with two different data pointers counts as two connections.
	return c->callback == cb && c->global_callback == gcb && c->data == data;
}

static void connect_to(signal_handler_t *handler, std::vector<connection_ptr> &list, signal_callback_t cb,
		       global_signal_callback_t gcb, void *data)
{
	for (auto &c : list) {
		if (same(c, cb, gcb, data))
			return;
	}
	auto c = std::make_shared<connection>();
	c->callback = cb;
	c->global_callback = gcb;
	c->data = data;
	list.push_back(std::move(c));
}

/* Called with the mutex held: removes the connection and waits until no
 * other thread is inside it. */
static void disconnect_from(signal_handler_t *handler, std::unique_lock<std::mutex> &lock,
			    std::vector<connection_ptr> &list, signal_callback_t cb, global_signal_callback_t gcb,
			    void *data)
{
	auto it = std::find_if(list.begin(), list.end(),
			       [&](const connection_ptr &c) { return same(c, cb, gcb, data); });
	if (it == list.end())
		return;
	// Held by copy, because the erase below drops the list's reference and the wait still reads
	// running.
	connection_ptr c = *it;
	c->removed = true;
	list.erase(it);

	const std::thread::id self = std::this_thread::get_id();
	// Waiting releases the mutex so that emissions can finish. With threads A and B in running, a
	// call from A waits until B leaves; an empty running passes at once.
	handler->call_done.wait(lock, [&] {
		return std::all_of(c->running.begin(), c->running.end(),
				   [&](const std::thread::id &t) { return t == self; });
	});
}

void signal_handler_connect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
			    void *data)
{
	if (!handler || !signal || !callback)
		return;
	std::lock_guard<std::mutex> lock(handler->mutex);
	if (handler->destroyed)
		return;
	auto it = handler->signals.find(signal);
	if (it == handler->signals.end()) {
		blog(LOG_WARNING, "signal_handler_connect: signal '%s' not found", signal);
		return;
	}
	connect_to(handler, it->second.connections, callback, nullptr, data);
}

void signal_handler_disconnect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
			       void *data)
{
	if (!handler || !signal || !callback)
		return;
	std::unique_lock<std::mutex> lock(handler->mutex);
	auto it = handler->signals.find(signal);
	if (it != handler->signals.end())
		disconnect_from(handler, lock, it->second.connections, callback, nullptr, data);
}

void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
	if (!handler || !callback)
		return;
	std::lock_guard<std::mutex> lock(handler->mutex);
	if (!handler->destroyed)
		connect_to(handler, handler->globals, nullptr, callback, data);
}

void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
	if (!handler || !callback)
		return;
	std::unique_lock<std::mutex> lock(handler->mutex);
	disconnect_from(handler, lock, handler->globals, nullptr, callback, data);
}

void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params)
{
	if (!handler || !signal)
		return;

	/* A callback may destroy the owner's end; our reference keeps the
	 * handler itself alive until the emission is over. */
	signal_handler_addref(handler);

	std::vector<connection_ptr> snapshot;
	{
		std::lock_guard<std::mutex> lock(handler->mutex);
		auto it = handler->signals.find(signal);
		if (it != handler->signals.end())
			snapshot = it->second.connections;
		// Done even when the signal was not declared, so global callbacks still receive it.
		snapshot.insert(snapshot.end(), handler->globals.begin(), handler->globals.end());
	}

	calldata_t empty;
	calldata_init(&empty);
	calldata_t *cd = params ? params : &empty;
	const std::thread::id self = std::this_thread::get_id();

	for (const connection_ptr &c : snapshot) {
		{
			// Test and record share one lock: a disconnect either comes first and the call is
			// skipped, or it finds this thread in running and waits. With a gap between them, a
			// callback could start after its disconnect had returned.
			std::lock_guard<std::mutex> lock(handler->mutex);
			if (c->removed)
				continue;
			c->running.push_back(self);
		}

		if (c->callback)
			c->callback(c->data, cd);
		else
			c->global_callback(c->data, signal, cd);

		{
			std::lock_guard<std::mutex> lock(handler->mutex);
			// Removes a single entry. A callback that raises its own signal again is listed twice,
			// and the outer call is still running when the inner one ends.
			c->running.erase(std::find(c->running.begin(), c->running.end(), self));
		}
		// Sent after each callback, so a disconnect need not wait for the rest of the emission.
		handler->call_done.notify_all();
	}

	calldata_free(&empty);
	// Must follow the last use of the handler: if a callback destroyed it, this may drop the final
	// reference and delete it.
	signal_handler_release(handler);
}
