#pragma once
/* The module's one connection to the PulseAudio server: a threaded main
 * loop, a context that is (re)connected on demand, device queries with a
 * time limit, and a worker thread that turns server events into calls of
 * the module's listeners.
 *
 * Threads: queries block their caller for at most a second and a half (no
 * server: they fail at once). Stream callbacks run on the main-loop thread
 * with the loop locked. Listeners and worker tasks run on the worker
 * thread, never on the main-loop thread, so they may query. */
#include <pulse/pulseaudio.h>

#include <functional>
#include <string>
#include <vector>

namespace ziz_pulse {

struct device {
	std::string name;        /* the server's name: the id in settings */
	std::string description; /* shown to the user */
	bool is_monitor = false; /* a sink's monitor (sources only) */
	std::string monitor_source; /* sinks: their monitor source */
	pa_sample_spec spec{};
	pa_channel_map map{};
};

/* Counted: the module holds one reference, each capture and monitor stream
 * one; the connection is torn down with the last. */
void ref();
void unref();

/* Connects when needed. False when no server answers. */
bool connected();
pa_threaded_mainloop *loop();
/* The current context, or NULL; use with the loop locked. */
pa_context *context();

bool list_sources(std::vector<device> &out);
bool list_sinks(std::vector<device> &out);
bool server_defaults(std::string &default_sink, std::string &default_source);

/* Called on the worker thread when a device appears or vanishes, or the
 * connection comes back. */
typedef void (*listener_fn)(void *param);
void add_listener(listener_fn fn, void *param);
/* After return the listener is not running and not called again. */
void remove_listener(listener_fn fn, void *param);

/* Runs `task` on the worker thread; tasks with the same key can be
 * forgotten together. */
void post(void *key, std::function<void()> task);
/* Drops the queued tasks of `key` and waits for a running one. */
void forget(void *key);

/* The channel positions of the engine's layouts for a channel count. */
pa_channel_map channel_map_for(uint32_t channels);

} // namespace ziz_pulse
