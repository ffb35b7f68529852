/* Monitoring backend: one playback stream per monitored source, on the
 * monitoring device (a sink name, or "default"). */
#include "pulse-context.hpp"
#include "pulse-module.hpp"

#include <ziz-audio.h>
#include <util/base.h>
#include <util/bmem.h>

#include <new>
#include <vector>

using namespace ziz_pulse;

namespace {

/* Playback more than this far ahead is dropped, so a monitor never drifts
 * far behind the mix. */
constexpr pa_usec_t kMaxQueuedUsec = 250000;

// Handed out only with a connected stream, which is why the other functions use the pointer
// without a null check.
struct monitor {
	pa_stream *stream = nullptr;
	pa_sample_spec spec{};
	// Kept between writes so that its capacity is reused instead of allocated for each block.
	std::vector<float> interleaved; /* audio thread */
};

void *monitor_create(const char *device_id, uint32_t rate, enum speaker_layout speakers)
{
	uint32_t channels = get_audio_channels(speakers);
	if (!channels)
		return nullptr;
	ref();
	// Failure paths give back the reference just taken; on success it is held until
	// monitor_destroy().
	if (!connected()) {
		unref();
		return nullptr;
	}
	// Built in bmalloc storage, so the destructor has to be called by hand before bfree().
	monitor *m = new (bmalloc(sizeof(monitor))) monitor();
	m->spec.format = PA_SAMPLE_FLOAT32LE;
	m->spec.rate = rate;
	m->spec.channels = (uint8_t)channels;
	pa_channel_map map = channel_map_for(channels);

	pa_threaded_mainloop_lock(loop());
	pa_context *ctx = context();
	pa_stream *st = ctx ? pa_stream_new(ctx, "monitor", &m->spec, &map) : nullptr;
	if (st) {
		pa_buffer_attr attr;
		attr.maxlength = (uint32_t)-1;
		// 60 ms of audio: at 48000 Hz stereo that is 2880 frames of 8 bytes, 23040 bytes.
		attr.tlength = (uint32_t)pa_usec_to_bytes(60000, &m->spec);
		attr.prebuf = (uint32_t)-1;
		attr.minreq = (uint32_t)-1;
		attr.fragsize = (uint32_t)-1;
		// Null, empty and "default" all pass a null device, leaving the choice to the server. Only
		// a stream on a named sink is pinned there with DONT_MOVE.
		bool dflt = !device_id || !*device_id || std::string(device_id) == "default";
		pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
							      PA_STREAM_INTERPOLATE_TIMING |
							      (dflt ? 0 : PA_STREAM_DONT_MOVE));
		// Success only means the request was sent; monitor_write() drops audio until the stream is
		// ready.
		if (pa_stream_connect_playback(st, dflt ? nullptr : device_id, &attr, flags, nullptr, nullptr) < 0) {
			pa_stream_unref(st);
			st = nullptr;
		}
	}
	m->stream = st;
	pa_threaded_mainloop_unlock(loop());
	if (!st) {
		blog(LOG_WARNING, "pulse: cannot open the monitoring stream on '%s'", device_id ? device_id : "");
		m->~monitor();
		bfree(m);
		// Called with the loop unlocked, since the last reference stops and frees it.
		unref();
		return nullptr;
	}
	return m;
}

void monitor_destroy(void *data)
{
	auto *m = (monitor *)data;
	pa_threaded_mainloop_lock(loop());
	pa_stream_disconnect(m->stream);
	pa_stream_unref(m->stream);
	pa_threaded_mainloop_unlock(loop());
	m->~monitor();
	bfree(m);
	unref();
}

/* Audio thread. */
void monitor_write(void *data, const float *const *planes, uint32_t frames)
{
	auto *m = (monitor *)data;
	const uint32_t ch = m->spec.channels;
	m->interleaved.resize((size_t)frames * ch);
	float *out = m->interleaved.data();
	// Planes L0 L1 and R0 R1 become L0 R0 L1 R1. This is done before locking, to hold up the loop
	// thread less.
	for (uint32_t i = 0; i < frames; i++)
		for (uint32_t c = 0; c < ch; c++)
			*out++ = planes[c][i];

	pa_threaded_mainloop_lock(loop());
	if (pa_stream_get_state(m->stream) == PA_STREAM_READY) {
		pa_usec_t queued = 0;
		int negative = 0;
		// Right after the start there may be no timing data yet; counting that as nothing queued
		// lets the first blocks through.
		if (pa_stream_get_latency(m->stream, &queued, &negative) < 0 || negative)
			queued = 0;
		// At 250 ms or more the whole block is dropped. With no free callback the write copies the
		// data, so the buffer can be reused at once.
		if (queued < kMaxQueuedUsec)
			pa_stream_write(m->stream, m->interleaved.data(), m->interleaved.size() * sizeof(float), nullptr,
					0, PA_SEEK_RELATIVE);
	}
	pa_threaded_mainloop_unlock(loop());
}

void monitor_enum(ziz_enum_audio_device_cb cb, void *param)
{
	ref();
	std::vector<device> sinks;
	// On failure the list is empty and the callback is not called.
	list_sinks(sinks);
	unref();
	for (const device &d : sinks)
		if (!cb(param, d.description.c_str(), d.name.c_str()))
			break;
}

} // namespace

void ziz_pulse_register_monitoring()
{
	struct ziz_audio_monitoring_backend b = {};
	b.create = monitor_create;
	b.destroy = monitor_destroy;
	b.write = monitor_write;
	b.enum_devices = monitor_enum;
	ziz_register_audio_monitoring_backend(&b);
}

void ziz_pulse_unregister_monitoring()
{
	ziz_register_audio_monitoring_backend(nullptr);
}
