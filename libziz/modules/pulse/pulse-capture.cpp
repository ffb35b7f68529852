/* "coreaudio_input_capture" (microphones: sources that are not monitors)
 * and "coreaudio_output_capture" (desktop audio: a sink's monitor). The
 * setting "device_id" names the device; "default" (and "") is the server's
 * default when the stream opens. A vanished device gives silence; the
 * capture resumes when it comes back. */
#include "pulse-context.hpp"
#include "pulse-module.hpp"

#include <ziz-audio.h>
#include <ziz-properties.h>
#include <ziz-source.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

using namespace ziz_pulse;

namespace {

struct capture {
	ziz_source_t *source = nullptr;
	bool desktop = false;

	/* Guards the wanted device; the stream fields are used with the loop
	 * locked. */
	std::mutex mutex;
	std::string device_id = "default";

	pa_stream *stream = nullptr;
	pa_sample_spec spec{};
	enum speaker_layout speakers = SPEAKERS_UNKNOWN;
	bool running = false; /* stream connected and not failed */
	bool monitor = false; /* recording a sink's monitor */
};

const char *input_name(void *)
{
	return "Audio Input Capture";
}

const char *output_name(void *)
{
	return "Audio Output Capture";
}

std::string normalized(const char *id)
{
	return id && *id ? id : "default";
}

/* Main-loop thread, loop locked. */
void read_cb(pa_stream *st, size_t, void *param)
{
	auto *c = (capture *)param;
	const void *data = nullptr;
	size_t bytes = 0;
	size_t readable;
	while ((readable = pa_stream_readable_size(st)) > 0 && readable != (size_t)-1) {
		if (pa_stream_peek(st, &data, &bytes) < 0 || !bytes)
			return;
		if (data) {
			pa_usec_t latency = 0;
			int negative = 0;
			if (pa_stream_get_latency(st, &latency, &negative) < 0 || negative)
				latency = 0;
			/* A monitor's latency includes how long its sink will still take
			 * to play what it mixed; the data itself was mixed just now. */
			const pa_timing_info *ti = c->monitor ? pa_stream_get_timing_info(st) : nullptr;
			if (ti)
				latency = latency > ti->sink_usec ? latency - ti->sink_usec : 0;
			/* What is waiting to be read was recorded at least that long ago. */
			latency = std::max(latency, pa_bytes_to_usec(readable, &c->spec));
			uint32_t frame_size = (uint32_t)pa_frame_size(&c->spec);
			struct ziz_source_audio a = {};
			a.data[0] = (const uint8_t *)data;
			a.frames = (uint32_t)(bytes / frame_size);
			a.speakers = c->speakers;
			a.format = AUDIO_FORMAT_FLOAT;
			a.samples_per_sec = c->spec.rate;
			/* The oldest unread sample was recorded `latency` ago. */
			uint64_t now = os_gettime_ns();
			uint64_t lat_ns = (uint64_t)latency * 1000;
			a.timestamp = now > lat_ns ? now - lat_ns : 0;
			ziz_source_output_audio(c->source, &a);
		}
		pa_stream_drop(st);
	}
}

void state_cb(pa_stream *st, void *param)
{
	auto *c = (capture *)param;
	pa_stream_state_t state = pa_stream_get_state(st);
	if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
		c->running = false;
}

/* Loop locked. */
void stop_locked(capture *c)
{
	if (!c->stream)
		return;
	pa_stream_set_read_callback(c->stream, nullptr, nullptr);
	pa_stream_set_state_callback(c->stream, nullptr, nullptr);
	pa_stream_disconnect(c->stream);
	pa_stream_unref(c->stream);
	c->stream = nullptr;
	c->running = false;
}

const device *find(const std::vector<device> &list, const std::string &name)
{
	for (const device &d : list)
		if (d.name == name)
			return &d;
	return nullptr;
}

/* The server source to record for the wanted id; "" when there is none
 * (missing device, no server, or a microphone whose default is a monitor). */
bool resolve(capture *c, const std::string &id, device &out)
{
	std::vector<device> sources;
	if (!list_sources(sources))
		return false;
	std::string name = id;
	if (c->desktop) {
		std::vector<device> sinks;
		if (!list_sinks(sinks))
			return false;
		std::string sink = id;
		if (id == "default") {
			std::string def_source;
			if (!server_defaults(sink, def_source))
				return false;
		}
		const device *d = find(sinks, sink);
		name = d ? d->monitor_source : id; /* or a source named directly */
	} else if (id == "default") {
		std::string def_sink;
		if (!server_defaults(def_sink, name))
			return false;
		const device *d = find(sources, name);
		/* Without a microphone the server's default source is a sink's
		 * monitor: that is the desktop sound, not a microphone. */
		if (d && d->is_monitor)
			return false;
	}
	const device *d = find(sources, name);
	if (!d)
		return false;
	out = *d;
	return true;
}

/* Worker thread: (re)opens the stream on the wanted device. */
void restart(capture *c)
{
	std::string id;
	{
		std::lock_guard<std::mutex> l(c->mutex);
		id = c->device_id;
	}
	pa_threaded_mainloop_lock(loop());
	stop_locked(c);
	pa_threaded_mainloop_unlock(loop());

	device dev;
	if (!resolve(c, id, dev))
		return;

	pa_sample_spec spec;
	spec.format = PA_SAMPLE_FLOAT32LE;
	spec.rate = dev.spec.rate ? dev.spec.rate : 48000;
	uint32_t channels = dev.spec.channels;
	if (!get_speaker_layout_for_channels(channels))
		channels = 2;
	spec.channels = (uint8_t)channels;
	pa_channel_map map = channel_map_for(channels);

	pa_threaded_mainloop_lock(loop());
	pa_context *ctx = context();
	if (!ctx) {
		pa_threaded_mainloop_unlock(loop());
		return;
	}
	pa_stream *st = pa_stream_new(ctx, c->desktop ? "desktop audio" : "microphone", &spec, &map);
	if (!st) {
		pa_threaded_mainloop_unlock(loop());
		return;
	}
	c->spec = spec;
	c->monitor = dev.is_monitor;
	c->speakers = get_speaker_layout_for_channels(channels);
	pa_stream_set_read_callback(st, read_cb, c);
	pa_stream_set_state_callback(st, state_cb, c);
	pa_buffer_attr attr;
	attr.maxlength = (uint32_t)-1;
	attr.tlength = (uint32_t)-1;
	attr.prebuf = (uint32_t)-1;
	attr.minreq = (uint32_t)-1;
	attr.fragsize = (uint32_t)pa_usec_to_bytes(10000, &spec); /* 10 ms: meters follow quickly */
	/* DONT_MOVE: when the device goes the stream ends instead of quietly
	 * recording another one. */
	pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
						      PA_STREAM_DONT_MOVE);
	if (pa_stream_connect_record(st, dev.name.c_str(), &attr, flags) < 0) {
		blog(LOG_WARNING, "pulse: cannot record '%s'", dev.name.c_str());
		pa_stream_set_read_callback(st, nullptr, nullptr);
		pa_stream_set_state_callback(st, nullptr, nullptr);
		pa_stream_unref(st);
		pa_threaded_mainloop_unlock(loop());
		return;
	}
	c->stream = st;
	c->running = true;
	pa_threaded_mainloop_unlock(loop());
	blog(LOG_INFO, "pulse: recording '%s' (%u Hz, %u channels)", dev.name.c_str(), spec.rate, channels);
}

/* Worker thread: devices came or went, or the server is back. */
void devices_changed(void *param)
{
	auto *c = (capture *)param;
	bool running;
	pa_threaded_mainloop_lock(loop());
	running = c->running && c->stream && pa_stream_get_state(c->stream) != PA_STREAM_FAILED;
	pa_threaded_mainloop_unlock(loop());
	if (!running)
		restart(c);
	/* Last: a handler may let the source go. */
	ziz_source_update_properties(c->source);
}

void *create(ziz_data_t *settings, ziz_source_t *source, bool desktop)
{
	ref();
	capture *c = new (bmalloc(sizeof(capture))) capture();
	c->source = source;
	c->desktop = desktop;
	c->device_id = normalized(ziz_data_get_string(settings, "device_id"));
	add_listener(devices_changed, c);
	post(c, [c] { restart(c); });
	return c;
}

void *create_input(ziz_data_t *settings, ziz_source_t *source)
{
	return create(settings, source, false);
}

void *create_output(ziz_data_t *settings, ziz_source_t *source)
{
	return create(settings, source, true);
}

void destroy(void *data)
{
	auto *c = (capture *)data;
	remove_listener(devices_changed, c);
	forget(c);
	pa_threaded_mainloop_lock(loop());
	stop_locked(c);
	pa_threaded_mainloop_unlock(loop());
	c->~capture();
	bfree(c);
	unref();
}

void update(void *data, ziz_data_t *settings)
{
	auto *c = (capture *)data;
	std::string id = normalized(ziz_data_get_string(settings, "device_id"));
	{
		std::lock_guard<std::mutex> l(c->mutex);
		if (id == c->device_id)
			return;
		c->device_id = id;
	}
	post(c, [c] { restart(c); });
}

void defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "device_id", "default");
}

ziz_properties_t *properties(bool desktop)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p = ziz_properties_add_list(props, "device_id", "Device", ZIZ_COMBO_TYPE_LIST,
						    ZIZ_COMBO_FORMAT_STRING);
	ref();
	std::vector<device> list;
	bool ok = desktop ? list_sinks(list) : list_sources(list);
	unref();
	if (!ok)
		return props;
	std::vector<const device *> shown;
	for (const device &d : list)
		if (desktop || !d.is_monitor)
			shown.push_back(&d);
	if (!shown.empty())
		ziz_property_list_add_string(p, "Default", "default");
	for (const device *d : shown)
		ziz_property_list_add_string(p, d->description.c_str(), d->name.c_str());
	return props;
}

ziz_properties_t *input_properties(void *)
{
	return properties(false);
}

ziz_properties_t *output_properties(void *)
{
	return properties(true);
}

} // namespace

void ziz_pulse_register_captures()
{
	struct ziz_source_info in = {};
	in.id = "coreaudio_input_capture";
	in.type = ZIZ_SOURCE_TYPE_INPUT;
	in.output_flags = ZIZ_SOURCE_AUDIO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	in.get_name = input_name;
	in.create = create_input;
	in.destroy = destroy;
	in.update = update;
	in.get_defaults = defaults;
	in.get_properties = input_properties;
	ziz_register_source(&in);

	struct ziz_source_info out = in;
	out.id = "coreaudio_output_capture";
	out.get_name = output_name;
	out.create = create_output;
	out.get_properties = output_properties;
	ziz_register_source(&out);
}
