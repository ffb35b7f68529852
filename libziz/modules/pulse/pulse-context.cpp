/* The shared PulseAudio connection, its device queries and its worker. */
#include "pulse-context.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ziz_pulse {
namespace {

// Longest time connected() waits for the handshake before giving up; the state is polled about
// every 5 ms.
constexpr auto kConnectTimeout = std::chrono::milliseconds(1000);
// Covers only the wait for a reply in run_query(); connecting beforehand has its own limit above.
constexpr auto kQueryTimeout = std::chrono::milliseconds(1500);

// Function and param together identify a registration, so one function can serve several objects.
struct listener {
	listener_fn fn;
	void *param;
};

struct task {
	// Only compared, never dereferenced; forget() uses it to find the tasks of one owner.
	void *key;
	std::function<void()> fn;
};

// Each mutex covers one part, and the main loop's own lock covers the context. Listeners lock the
// loop while listeners_mutex is held, so listeners_mutex must not be taken with the loop locked:
// the two threads would wait for each other.
struct state {
	/* Guards refs, loop and the worker's life. */
	std::mutex life_mutex;
	int refs = 0;
	pa_threaded_mainloop *loop = nullptr;

	/* The context: written with the loop locked. */
	pa_context *ctx = nullptr;
	// Stays true when the server goes away, which lets the worker tell a lost server from one that
	// was never reached; only the last unref() clears it.
	bool was_connected = false;

	/* Worker. */
	std::mutex work_mutex;
	std::condition_variable work_cv;
	std::condition_variable idle_cv;
	std::deque<task> tasks;
	// Key of the task now running with work_mutex released, null between tasks; forget() waits for
	// it to change.
	void *running_key = nullptr;
	// Several events that arrive before the worker looks collapse into one round of listener
	// calls.
	bool devices_changed = false;
	bool stop = false;
	std::thread worker;

	// Recursive so that a listener can add or remove listeners during its own call without
	// blocking itself.
	std::recursive_mutex listeners_mutex; /* held while listeners run */
	std::vector<listener> listeners;
};

state s;

/* Main-loop thread. */
void context_state_cb(pa_context *c, void *)
{
	(void)c;
	pa_threaded_mainloop_signal(s.loop, 0);
}

// Runs on the main-loop thread, so it only sets a flag. A listener called from here could query,
// and the reply would have to be delivered by this same, blocked thread.
void subscribe_cb(pa_context *, pa_subscription_event_type_t type, uint32_t, void *)
{
	unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
	unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
	// Change events, such as a new volume, are left out because they do not alter which devices
	// exist.
	if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
	    (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
		std::lock_guard<std::mutex> lock(s.work_mutex);
		s.devices_changed = true;
		s.work_cv.notify_all();
	}
}

/* Loop locked. */
void drop_context()
{
	if (!s.ctx)
		return;
	// Disconnecting changes the state, so the callbacks go first; otherwise they would be called
	// in the middle of the teardown.
	pa_context_set_state_callback(s.ctx, nullptr, nullptr);
	pa_context_set_subscribe_callback(s.ctx, nullptr, nullptr);
	pa_context_disconnect(s.ctx);
	pa_context_unref(s.ctx);
	s.ctx = nullptr;
}

// A failed context stays in s.ctx until it is dropped, so a non-null pointer alone does not mean a
// usable connection.
bool context_ready_locked()
{
	return s.ctx && pa_context_get_state(s.ctx) == PA_CONTEXT_READY;
}

void notify_listeners()
{
	// Held for the whole round: this is what makes remove_listener() on another thread wait until
	// the listener has returned.
	std::lock_guard<std::recursive_mutex> lock(s.listeners_mutex);
	for (size_t i = 0; i < s.listeners.size(); i++) {
		// The entry is copied and the size read again each turn because a listener may change the
		// vector, which would invalidate references and iterators.
		listener l = s.listeners[i];
		l.fn(l.param);
	}
}

// Queued tasks go before device events. The work lock is released around each call so that
// handlers can post() and the loop thread can report events, and stop is tested again after each
// piece of work.
void worker_main()
{
	pthread_setname_np(pthread_self(), "ziz-pulse");
	std::unique_lock<std::mutex> lock(s.work_mutex);
	while (!s.stop) {
		if (!s.tasks.empty()) {
			task t = std::move(s.tasks.front());
			s.tasks.pop_front();
			// Set before the lock is released, so forget() finds the task either in the queue or
			// as the running key, with no gap between.
			s.running_key = t.key;
			lock.unlock();
			t.fn();
			lock.lock();
			s.running_key = nullptr;
			s.idle_cv.notify_all();
			continue;
		}
		if (s.devices_changed) {
			// Cleared before the round rather than after it: an event that arrives while listeners
			// run sets it again and gets a round of its own.
			s.devices_changed = false;
			lock.unlock();
			notify_listeners();
			lock.lock();
			continue;
		}
		/* Without events, look once a second whether a lost server is back
		 * for the captures that wait for it. */
		if (s.work_cv.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) {
			/* Never hold the work lock with the loop's: the loop thread
			 * takes the work lock for server events. */
			lock.unlock();
			bool wanted;
			{
				std::lock_guard<std::recursive_mutex> l(s.listeners_mutex);
				wanted = !s.listeners.empty();
			}
			bool lost;
			pa_threaded_mainloop_lock(s.loop);
			lost = s.was_connected && !context_ready_locked();
			pa_threaded_mainloop_unlock(s.loop);
			// connected() is tested last, so a connection attempt is made only when someone
			// listens and the server was lost.
			if (wanted && lost && connected())
				notify_listeners();
			lock.lock();
		}
	}
}

} // namespace

// The first reference starts the loop and then the worker, which needs the loop; later ones only
// count. No connection is made here, that is left to connected().
void ref()
{
	std::lock_guard<std::mutex> lock(s.life_mutex);
	if (s.refs++ > 0)
		return;
	s.loop = pa_threaded_mainloop_new();
	pa_threaded_mainloop_start(s.loop);
	{
		// The last unref() leaves stop set, which would end a new worker at once.
		std::lock_guard<std::mutex> l(s.work_mutex);
		s.stop = false;
		s.tasks.clear();
		s.devices_changed = false;
	}
	s.worker = std::thread(worker_main);
}

void unref()
{
	std::lock_guard<std::mutex> lock(s.life_mutex);
	// An unmatched call is ignored. With two references the count drops to 1 and all stays up; the
	// next call reaches 0 and tears down.
	if (s.refs <= 0 || --s.refs > 0)
		return;
	{
		std::lock_guard<std::mutex> l(s.work_mutex);
		s.stop = true;
		s.tasks.clear();
	}
	s.work_cv.notify_all();
	// The worker locks s.loop, so it is joined before the loop is freed. A thread cannot join
	// itself, hence the detach when the last reference is dropped on the worker.
	if (s.worker.joinable()) {
		if (s.worker.get_id() == std::this_thread::get_id())
			s.worker.detach();
		else
			s.worker.join();
	}
	pa_threaded_mainloop_lock(s.loop);
	drop_context();
	s.was_connected = false;
	pa_threaded_mainloop_unlock(s.loop);
	// Must be called unlocked: it waits for the loop thread, which needs the lock to finish.
	pa_threaded_mainloop_stop(s.loop);
	pa_threaded_mainloop_free(s.loop);
	s.loop = nullptr;
}

pa_threaded_mainloop *loop()
{
	return s.loop;
}

pa_context *context()
{
	return context_ready_locked() ? s.ctx : nullptr;
}

bool connected()
{
	if (!s.loop)
		return false;
	pa_threaded_mainloop_lock(s.loop);
	if (context_ready_locked()) {
		pa_threaded_mainloop_unlock(s.loop);
		return true;
	}
	// A PulseAudio context cannot connect a second time, so one that is not ready is replaced by a
	// new one.
	drop_context();
	pa_mainloop_api *api = pa_threaded_mainloop_get_api(s.loop);
	pa_proplist *props = pa_proplist_new();
	pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mivora");
	pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "mivora");
	s.ctx = pa_context_new_with_proplist(api, "mivora", props);
	pa_proplist_free(props);
	pa_context_set_state_callback(s.ctx, context_state_cb, nullptr);
	// NOAUTOSPAWN makes a missing server a plain failure instead of starting one.
	bool ok = pa_context_connect(s.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;

	auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
	while (ok) {
		pa_context_state_t st = pa_context_get_state(s.ctx);
		if (st == PA_CONTEXT_READY)
			break;
		// A failed or terminated state ends the wait at once, without using up the time limit.
		if (!PA_CONTEXT_IS_GOOD(st) || std::chrono::steady_clock::now() >= deadline) {
			ok = false;
			break;
		}
		/* The state callback signals; the loop is unlocked while waiting. A
		 * server that never answers is caught by the deadline on the next
		 * state change or by the short polls below. */
		pa_threaded_mainloop_unlock(s.loop);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		pa_threaded_mainloop_lock(s.loop);
	}
	if (ok) {
		// Subscriptions belong to a context, so every reconnect has to subscribe again.
		pa_context_set_subscribe_callback(s.ctx, subscribe_cb, nullptr);
		pa_operation *op = pa_context_subscribe(
			s.ctx, (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr,
			nullptr);
		// Giving up the reference does not cancel the request.
		if (op)
			pa_operation_unref(op);
		s.was_connected = true;
	} else {
		drop_context();
	}
	pa_threaded_mainloop_unlock(s.loop);
	return ok;
}

namespace {

// Lives on the querying thread's stack while the loop thread fills it in, so run_query() must not
// return while a callback can still use it.
struct list_query {
	std::mutex m;
	std::condition_variable cv;
	bool done = false;
	std::vector<device> out;
	std::string default_sink, default_source;
};

void finish(list_query *q)
{
	std::lock_guard<std::mutex> l(q->m);
	q->done = true;
	q->cv.notify_all();
}

// Called once for each source, then once more with eol non-zero, when there is no entry to read.
// An error also arrives as a non-zero (negative) eol and ends the wait.
void source_cb(pa_context *, const pa_source_info *i, int eol, void *param)
{
	auto *q = (list_query *)param;
	if (eol) {
		finish(q);
		return;
	}
	device d;
	// Names are copied because the info struct is valid only during the callback.
	d.name = i->name ? i->name : "";
	d.description = i->description ? i->description : d.name;
	d.is_monitor = i->monitor_of_sink != PA_INVALID_INDEX;
	d.spec = i->sample_spec;
	d.map = i->channel_map;
	std::lock_guard<std::mutex> l(q->m);
	q->out.push_back(d);
}

void sink_cb(pa_context *, const pa_sink_info *i, int eol, void *param)
{
	auto *q = (list_query *)param;
	if (eol) {
		finish(q);
		return;
	}
	device d;
	d.name = i->name ? i->name : "";
	d.description = i->description ? i->description : d.name;
	// Recording this source gives what the sink plays; the desktop capture looks it up here.
	d.monitor_source = i->monitor_source_name ? i->monitor_source_name : "";
	d.spec = i->sample_spec;
	d.map = i->channel_map;
	std::lock_guard<std::mutex> l(q->m);
	q->out.push_back(d);
}

// Called a single time with no end marker, so it finishes the query itself, also when the info is
// null.
void server_cb(pa_context *, const pa_server_info *i, void *param)
{
	auto *q = (list_query *)param;
	{
		std::lock_guard<std::mutex> l(q->m);
		if (i) {
			q->default_sink = i->default_sink_name ? i->default_sink_name : "";
			q->default_source = i->default_source_name ? i->default_source_name : "";
		}
	}
	// Outside the block above because finish() locks the same non-recursive mutex.
	finish(q);
}

/* Starts the operation with the loop locked and waits for it unlocked. */
bool run_query(list_query &q, const std::function<pa_operation *(pa_context *)> &start)
{
	if (!connected())
		return false;
	pa_threaded_mainloop_lock(s.loop);
	// Fetched again under the lock: the connection may have been lost since connected() returned,
	// which gives null and a false result.
	pa_context *c = context();
	pa_operation *op = c ? start(c) : nullptr;
	pa_threaded_mainloop_unlock(s.loop);
	if (!op)
		return false;

	bool done;
	{
		std::unique_lock<std::mutex> l(q.m);
		// If the connection dies meanwhile no final callback comes, and the time limit ends the
		// wait.
		done = q.cv.wait_for(l, kQueryTimeout, [&] { return q.done; });
	}
	/* Cancelled under the lock: its callback cannot run after this. */
	pa_threaded_mainloop_lock(s.loop);
	if (!done)
		pa_operation_cancel(op);
	// Taking the loop lock matters after success too: the callback that set done runs with it
	// held, so it has returned before the caller's query object goes away.
	pa_operation_unref(op);
	pa_threaded_mainloop_unlock(s.loop);
	return done;
}

} // namespace

bool list_sources(std::vector<device> &out)
{
	list_query q;
	bool ok = run_query(q, [&](pa_context *c) { return pa_context_get_source_info_list(c, source_cb, &q); });
	std::lock_guard<std::mutex> l(q.m);
	// A failed query empties the caller's list instead of leaving old or partial entries.
	out = ok ? q.out : std::vector<device>();
	return ok;
}

bool list_sinks(std::vector<device> &out)
{
	list_query q;
	bool ok = run_query(q, [&](pa_context *c) { return pa_context_get_sink_info_list(c, sink_cb, &q); });
	std::lock_guard<std::mutex> l(q.m);
	out = ok ? q.out : std::vector<device>();
	return ok;
}

bool server_defaults(std::string &default_sink, std::string &default_source)
{
	list_query q;
	bool ok = run_query(q, [&](pa_context *c) { return pa_context_get_server_info(c, server_cb, &q); });
	std::lock_guard<std::mutex> l(q.m);
	// Both strings are overwritten even on failure, so callers must check the result.
	default_sink = q.default_sink;
	default_source = q.default_source;
	return ok;
}

void add_listener(listener_fn fn, void *param)
{
	std::lock_guard<std::recursive_mutex> lock(s.listeners_mutex);
	// Duplicates are not filtered: a pair added twice is called twice, and one removal drops both.
	s.listeners.push_back({fn, param});
}

void remove_listener(listener_fn fn, void *param)
{
	// Waits for a round in progress on the worker, so the caller must not hold the loop lock or
	// any other lock a listener takes.
	std::lock_guard<std::recursive_mutex> lock(s.listeners_mutex);
	auto &v = s.listeners;
	v.erase(std::remove_if(v.begin(), v.end(), [&](const listener &l) { return l.fn == fn && l.param == param; }),
		v.end());
}

void post(void *key, std::function<void()> fn)
{
	std::lock_guard<std::mutex> lock(s.work_mutex);
	// After the last unref() no worker is left to run the task.
	if (s.stop)
		return;
	s.tasks.push_back({key, std::move(fn)});
	s.work_cv.notify_all();
}

void forget(void *key)
{
	std::unique_lock<std::mutex> lock(s.work_mutex);
	s.tasks.erase(std::remove_if(s.tasks.begin(), s.tasks.end(), [&](const task &t) { return t.key == key; }),
		      s.tasks.end());
	/* A task may forget itself (it is then the running one). */
	if (s.worker.get_id() == std::this_thread::get_id())
		return;
	// Waits only for this key's task; one running for another key does not hold the caller up.
	s.idle_cv.wait(lock, [&] { return s.running_key != key; });
}

pa_channel_map channel_map_for(uint32_t channels)
{
	pa_channel_map m;
	pa_channel_map_init(&m);
	// The row index is the channel count, and the order within a row is the order of samples in a
	// frame.
	static const pa_channel_position_t layouts[9][8] = {
		{},
		{PA_CHANNEL_POSITION_MONO},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_LFE},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
		 PA_CHANNEL_POSITION_REAR_CENTER},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
		 PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_CENTER},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
		 PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT},
		{},
		{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
		 PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
		 PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT},
	};
	// Counts without a row become stereo, which also keeps the index inside the table: 7 returns a
	// map of 2 channels, so its size can differ from the request.
	if (channels == 0 || channels == 7 || channels > 8)
		channels = 2;
	m.channels = (uint8_t)channels;
	for (uint32_t i = 0; i < channels; i++)
		m.map[i] = layouts[channels][i];
	return m;
}

} // namespace ziz_pulse
