/* The output core: output types, output objects, the packet path from the
 * encoders (interleaving, delay), reconnects and the stop signals.
 *
 * Threads of one active period:
 *  - the caller's thread (GUI) runs start / stop / force stop;
 *  - the encoders' threads hand packets to on_packet, which interleaves them
 *    and queues them for the worker;
 *  - the worker (one per active period) is the only thread that calls the
 *    type's start and stop after ziz_output_start returned, hands queued
 *    packets to the type when their delay is up, waits between reconnect
 *    tries and raises "stop".
 * Locks: link_mutex → interleave_mutex → mutex (period state); never held
 * while calling the type, an encoder, a signal handler or the log. */
#include "ziz-output.h"
#include "ziz-service.h"
#include "ziz-encoder.h"
#include "ziz-video.h"
#include "../media-io/audio-io.h"
#include "ziz-internal.hpp"
#include "ziz-obj-internal.hpp"
#include "ziz-output-internal.hpp"
#include "ziz-hotkey-internal.h"
#include "ziz-type-registry.hpp"
#include "../util/platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/* ---- Type registry ------------------------------------------------------ */

namespace {

/* The codec lists are the module's strings too: kept here. */
struct output_type : ziz_type_entry<ziz_output_info> {
	std::string video_codecs, audio_codecs;

	output_type(const ziz_output_info *src, size_t size) : ziz_type_entry(src, size)
	{
		if (src->encoded_video_codecs) {
			video_codecs = src->encoded_video_codecs;
			info.encoded_video_codecs = video_codecs.c_str();
		}
		if (src->encoded_audio_codecs) {
			audio_codecs = src->encoded_audio_codecs;
			info.encoded_audio_codecs = audio_codecs.c_str();
		}
	}
};

ziz_type_registry<output_type> types;

} // namespace

void ziz_register_output_s(const struct ziz_output_info *info, size_t size)
{
	if (!info || !info->id || !*info->id) {
		blog(LOG_ERROR, "ziz_register_output: an output type needs an id");
		return;
	}
	if (types.find(info->id)) {
		blog(LOG_WARNING, "ziz_register_output: output id '%s' already exists", info->id);
		return;
	}
	if (!info->create || !info->destroy || !info->start || !info->stop) {
		blog(LOG_ERROR, "ziz_register_output: output '%s' lacks a required callback", info->id);
		return;
	}
	/* Checked again under the registry's lock: another thread may have
	 * registered the id since. */
	if (!types.add(new output_type(info, size)))
		blog(LOG_WARNING, "ziz_register_output: output id '%s' already exists", info->id);
}

void ziz_output_types_free()
{
	types.clear();
}

bool ziz_enum_output_types(size_t idx, const char **id)
{
	return types.enumerate(idx, id);
}

const char *ziz_output_get_display_name(const char *id)
{
	return ziz_type_display_name(types.find(id));
}

ziz_properties_t *ziz_get_output_properties(const char *id)
{
	return ziz_type_properties(types.find(id));
}

ziz_data_t *ziz_output_defaults(const char *id)
{
	return ziz_type_defaults(types.find(id));
}

uint32_t ziz_get_output_flags(const char *id)
{
	const output_type *t = types.find(id);
	return t ? t->info.flags : 0;
}

/* ---- Objects ------------------------------------------------------------- */

namespace {

enum class item_kind { packet, start, stop, force_stop };

struct queue_item {
	item_kind kind;
	uint64_t due_ns;
	encoder_packet pkt; /* own reference for packets */
	uint64_t stop_ts;
};

/* Identifies one encoder connection: the receiver's param. */
struct encoder_link {
	ziz_output *output;
	ziz_encoder_t *encoder; /* the output's own reference, while connected */
	size_t track;           /* audio index; 0 for video */
	bool video;
};

/* The encoder links or raw media one connect made, undone as a whole. */
struct media_links {
	std::vector<encoder_link *> links;
	video_t *raw_video = nullptr;
	audio_t *raw_audio = nullptr;
	size_t raw_mixes = 0; /* connected mix bits */
};

/* Per-encoder state of the interleaver for one active period. */
struct track_state {
	bool seen = false;
	bool past_stop = false; /* delivered a packet captured after the stop */
	int64_t offset_usec = 0; /* sys clock - encoder clock, from the first packet */
	int64_t last_dts_usec = 0;
};

/* What one active period (a start up to its "stop") knows of itself;
 * guarded by the output's mutex and made anew, as a whole, by
 * begin_period_locked at each start and by the end of the period. */
struct period_state {
	bool start_done = false; /* ziz_output_start has finished its part */
	bool start_signal_pending = false;
	bool start_signalled = false;
	bool stop_requested = false;
	bool force_requested = false;
	/* A stop waits for what the encoders still hold (B-frames, lookahead,
	 * frame threads: a second or more) up to the moment it was asked for,
	 * so that a stream or recording ends where the user stopped it. */
	bool draining = false;
	bool drained = false;       /* every track got past the stop */
	uint64_t drain_stop_ns = 0; /* when the stop was asked for */
	uint64_t drain_deadline_ns = 0;
	bool type_started = false; /* type start returned true, not ended yet */
	bool capturing = false;    /* the type began data capture */
	bool confirmed = false;    /* ... and its peer accepted it */
	bool end_pending = false;
	bool end_by_type_stop = false;
	int end_code = 0;
	int signalled_code = 0; /* failure code before an end_data_capture */
	int retries_used = 0;
	bool need_keyframe = false; /* packets were dropped: resume on a keyframe */
	uint32_t delay = 0;         /* seconds data is held back */
	bool preserve = false;      /* ... also across a reconnect */
	/* The start was refused: the period ends without a signal. */
	bool refused = false;
};

} // namespace

struct ziz_weak_output : ziz_ref_control<ziz_output> {};

struct ziz_output {
	ziz_output_info info{};
	std::string id;
	void *context = nullptr;
	ziz_weak_output *control = nullptr;
	std::string name;

	ziz_data_t *settings = nullptr;
	signal_handler_t *signals = nullptr;
	proc_handler_t *procs = nullptr;

	/* Configuration; changed only while inactive, read at start. */
	std::mutex config_mutex;
	ziz_encoder_t *video_encoder = nullptr;
	ziz_encoder_t *audio_encoders[MAX_OUTPUT_AUDIO_ENCODERS] = {};
	video_t *video = nullptr;
	audio_t *audio = nullptr;
	size_t mixers = 1;
	ziz_service_t *service = nullptr;
	uint32_t delay_sec = 0;
	uint32_t delay_flags = 0;
	int retry_count = 0;
	int retry_sec = 2;

	std::atomic<bool> active{false};
	std::atomic<bool> reconnecting{false};
	std::atomic<uint32_t> active_delay{0};
	std::atomic<int> total_frames{0};
	std::atomic<bool> destroying{false};

	std::mutex error_mutex;
	std::string last_error;
	bool has_last_error = false;

	/* The active period (mutex): its queue, its worker and its state. */
	std::mutex mutex;
	std::condition_variable cv;
	std::deque<queue_item> queue;
	std::thread worker;
	period_state period;

	/* What the period is connected to (link_mutex). Encoders and media are
	 * connected and disconnected with no lock held: a connect publishes its
	 * result only if no disconnect came meanwhile (links_generation), and
	 * otherwise undoes it itself, so a disconnect never waits for one. */
	std::mutex link_mutex;
	std::condition_variable link_cv;
	media_links connected;
	bool links_connected = false;
	bool links_connecting = false;
	uint64_t links_generation = 0;

	/* Interleaver (interleave_mutex). */
	std::mutex interleave_mutex;
	bool accepting = false;
	std::vector<encoder_packet> pending;
	track_state tracks[1 + MAX_OUTPUT_AUDIO_ENCODERS];
	bool have_start = false;
	int64_t start_usec = 0; /* sys time of the first video keyframe */
	bool stop_at = false;   /* draining: nothing captured from stop_usec on */
	int64_t stop_usec = 0;
	size_t expected_tracks = 0;

	ziz_hotkey_owner hotkeys;
};

static const char *output_signals[] = {
	"void starting(ptr output)",
	"void start(ptr output)",
	"void stopping(ptr output)",
	"void stop(ptr output, int code, string last_error)",
	"void reconnect(ptr output, int timeout_sec)",
	"void reconnect_success(ptr output)",
	NULL,
};

static const char *output_obj_id(void *obj)
{
	return static_cast<ziz_output *>(obj)->id.c_str();
}

/* No signals while the output goes, nor for a start that was refused.
 * No lock held. */
static bool signals_muted(ziz_output *o)
{
	if (o->destroying)
		return true;
	std::lock_guard<std::mutex> lock(o->mutex);
	return o->period.refused;
}

static void emit_simple(ziz_output *o, const char *signal)
{
	if (signals_muted(o))
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "output", o);
	signal_handler_signal(o->signals, signal, &cd);
	calldata_free(&cd);
}

ziz_output_t *ziz_output_create(const char *id, const char *name, ziz_data_t *settings, ziz_data_t *hotkey_data)
{
	const output_type *t = types.find(id);
	if (!t) {
		blog(LOG_ERROR, "Output ID '%s' not found", id ? id : "(null)");
		return nullptr;
	}

	ziz_output *o = ziz_bnew<ziz_output>();
	o->info = t->info;
	o->id = t->id;
	o->name = name ? name : "";
	o->control = ziz_ref_new<ziz_weak_output>(o);
	o->signals = signal_handler_create();
	o->procs = proc_handler_create();
	signal_handler_add_array(o->signals, output_signals);

	o->settings = ziz_type_settings(t, settings);
	o->hotkeys.set_saved(hotkey_data);
	ziz_obj_register(o, output_obj_id);

	o->context = t->info.create(o->settings, o);
	if (!o->context) {
		blog(LOG_ERROR, "Failed to create output '%s'", o->name.c_str());
		ziz_output_release(o);
		return nullptr;
	}
	blog(LOG_DEBUG, "output '%s' (%s) created", o->name.c_str(), o->id.c_str());
	return o;
}

static void force_stop_internal(ziz_output *o, bool signals);
static void join_worker(ziz_output *o);
static void disconnect_all(ziz_output *o);

static void output_destroy(ziz_output *o)
{
	o->destroying = true;
	if (o->active)
		force_stop_internal(o, false);
	join_worker(o);
	disconnect_all(o);

	o->hotkeys.unregister_all();

	if (o->context)
		o->info.destroy(o->context);
	o->context = nullptr;

	ziz_encoder_release(o->video_encoder);
	for (ziz_encoder_t *&e : o->audio_encoders)
		ziz_encoder_release(e);
	ziz_service_release(o->service);

	ziz_obj_unregister(o);
	ziz_data_release(o->settings);
	ziz_data_release(o->hotkeys.saved);
	signal_handler_destroy(o->signals);
	proc_handler_destroy(o->procs);
	ziz_weak_output *control = o->control;
	ziz_bdelete(o);
	ziz_ref_weak_release(control);
}

void ziz_output_addref(ziz_output_t *output)
{
	if (output)
		ziz_ref_addref(output->control);
}

void ziz_output_release(ziz_output_t *output)
{
	if (output && ziz_ref_release(output->control))
		output_destroy(output);
}

ziz_weak_output_t *ziz_output_get_weak_output(ziz_output_t *output)
{
	return output ? ziz_ref_get_weak(output->control) : nullptr;
}

ziz_output_t *ziz_weak_output_get_output(ziz_weak_output_t *weak)
{
	return ziz_ref_lock(weak);
}

void ziz_weak_output_addref(ziz_weak_output_t *weak)
{
	ziz_ref_weak_addref(weak);
}

void ziz_weak_output_release(ziz_weak_output_t *weak)
{
	ziz_ref_weak_release(weak);
}

bool ziz_weak_output_references_output(ziz_weak_output_t *weak, ziz_output_t *output)
{
	return ziz_ref_references(weak, output);
}

const char *ziz_output_get_name(const ziz_output_t *output)
{
	return output ? output->name.c_str() : nullptr;
}

const char *ziz_output_get_id(const ziz_output_t *output)
{
	return output ? output->id.c_str() : nullptr;
}

signal_handler_t *ziz_output_get_signal_handler(const ziz_output_t *output)
{
	return output ? output->signals : nullptr;
}

proc_handler_t *ziz_output_get_proc_handler(const ziz_output_t *output)
{
	return output ? output->procs : nullptr;
}

uint32_t ziz_output_get_flags(const ziz_output_t *output)
{
	return output ? output->info.flags : 0;
}

const char *ziz_output_get_supported_audio_codecs(const ziz_output_t *output)
{
	return output ? output->info.encoded_audio_codecs : nullptr;
}

const char *ziz_output_get_supported_video_codecs(const ziz_output_t *output)
{
	return output ? output->info.encoded_video_codecs : nullptr;
}

void *ziz_output_get_type_data(ziz_output_t *output)
{
	return output ? output->context : nullptr;
}

ziz_data_t *ziz_output_get_settings(const ziz_output_t *output)
{
	if (!output)
		return nullptr;
	ziz_data_addref(output->settings);
	return output->settings;
}

void ziz_output_update(ziz_output_t *output, ziz_data_t *settings)
{
	if (!output || !settings)
		return;
	ziz_data_apply(output->settings, settings);
	if (output->info.update && output->context)
		output->info.update(output->context, output->settings);
}

ziz_properties_t *ziz_output_properties(const ziz_output_t *output)
{
	if (!output || !output->info.get_properties)
		return nullptr;
	ziz_properties_t *props = output->info.get_properties(output->context);
	if (props)
		ziz_properties_apply_settings(props, output->settings);
	return props;
}

/* ---- Configuration ------------------------------------------------------- */

void ziz_output_set_video_encoder(ziz_output_t *output, ziz_encoder_t *encoder)
{
	if (!output)
		return;
	if (encoder && ziz_encoder_get_type(encoder) != ZIZ_ENCODER_VIDEO) {
		blog(LOG_WARNING, "ziz_output_set_video_encoder: encoder passed is not a video encoder");
		return;
	}
	if (output->active) {
		blog(LOG_WARNING, "ziz_output_set_video_encoder: output '%s' is active", output->name.c_str());
		return;
	}
	std::lock_guard<std::mutex> lock(output->config_mutex);
	if (encoder == output->video_encoder)
		return;
	ziz_encoder_addref(encoder);
	ziz_encoder_release(output->video_encoder);
	output->video_encoder = encoder;
}

void ziz_output_set_audio_encoder(ziz_output_t *output, ziz_encoder_t *encoder, size_t idx)
{
	if (!output)
		return;
	if (encoder && ziz_encoder_get_type(encoder) != ZIZ_ENCODER_AUDIO) {
		blog(LOG_WARNING, "ziz_output_set_audio_encoder: encoder passed is not an audio encoder");
		return;
	}
	if (idx >= MAX_OUTPUT_AUDIO_ENCODERS || (idx > 0 && !(output->info.flags & ZIZ_OUTPUT_MULTI_TRACK))) {
		blog(LOG_WARNING, "ziz_output_set_audio_encoder: audio index %zu is not valid for output '%s'", idx,
		     output->name.c_str());
		return;
	}
	if (output->active) {
		blog(LOG_WARNING, "ziz_output_set_audio_encoder: output '%s' is active", output->name.c_str());
		return;
	}
	std::lock_guard<std::mutex> lock(output->config_mutex);
	if (encoder == output->audio_encoders[idx])
		return;
	ziz_encoder_addref(encoder);
	ziz_encoder_release(output->audio_encoders[idx]);
	output->audio_encoders[idx] = encoder;
}

ziz_encoder_t *ziz_output_get_video_encoder(const ziz_output_t *output)
{
	return output ? output->video_encoder : nullptr;
}

ziz_encoder_t *ziz_output_get_audio_encoder(const ziz_output_t *output, size_t idx)
{
	if (!output || idx >= MAX_OUTPUT_AUDIO_ENCODERS)
		return nullptr;
	return output->audio_encoders[idx];
}

void ziz_output_set_media(ziz_output_t *output, video_t *video, audio_t *audio)
{
	if (!output || output->active)
		return;
	std::lock_guard<std::mutex> lock(output->config_mutex);
	output->video = video;
	output->audio = audio;
}

video_t *ziz_output_video(const ziz_output_t *output)
{
	return output ? output->video : nullptr;
}

audio_t *ziz_output_audio(const ziz_output_t *output)
{
	return output ? output->audio : nullptr;
}

void ziz_output_set_mixers(ziz_output_t *output, size_t mixers)
{
	if (output)
		output->mixers = mixers;
}

size_t ziz_output_get_mixers(const ziz_output_t *output)
{
	return output ? output->mixers : 0;
}

void ziz_output_set_service(ziz_output_t *output, ziz_service_t *service)
{
	if (!output || output->active)
		return;
	std::lock_guard<std::mutex> lock(output->config_mutex);
	if (service == output->service)
		return;
	ziz_service_addref(service);
	ziz_service_release(output->service);
	output->service = service;
}

ziz_service_t *ziz_output_get_service(const ziz_output_t *output)
{
	return output ? output->service : nullptr;
}

void ziz_output_set_delay(ziz_output_t *output, uint32_t delay_sec, uint32_t flags)
{
	if (!output)
		return;
	output->delay_sec = delay_sec;
	output->delay_flags = flags;
}

uint32_t ziz_output_get_delay(const ziz_output_t *output)
{
	return output ? output->delay_sec : 0;
}

uint32_t ziz_output_get_active_delay(const ziz_output_t *output)
{
	return output ? output->active_delay.load() : 0;
}

void ziz_output_set_reconnect_settings(ziz_output_t *output, int retry_count, int retry_sec)
{
	if (!output)
		return;
	output->retry_count = retry_count < 0 ? 0 : retry_count;
	output->retry_sec = retry_sec < 1 ? 1 : retry_sec;
}

bool ziz_output_get_video_fps(const ziz_output_t *output, uint32_t *fps_num, uint32_t *fps_den)
{
	if (!output || !output->video_encoder)
		return false;
	return ziz_encoder_get_fps(output->video_encoder, fps_num, fps_den);
}

/* ---- Errors and statistics ---------------------------------------------- */

void ziz_output_set_last_error(ziz_output_t *output, const char *message)
{
	if (!output)
		return;
	std::lock_guard<std::mutex> lock(output->error_mutex);
	output->has_last_error = message != nullptr;
	output->last_error = message ? message : "";
}

const char *ziz_output_get_last_error(ziz_output_t *output)
{
	if (!output)
		return nullptr;
	std::lock_guard<std::mutex> lock(output->error_mutex);
	return output->has_last_error ? output->last_error.c_str() : nullptr;
}

static std::string last_error_copy(ziz_output *o, bool *has)
{
	std::lock_guard<std::mutex> lock(o->error_mutex);
	*has = o->has_last_error;
	return o->last_error;
}

bool ziz_output_active(const ziz_output_t *output)
{
	return output && output->active;
}

bool ziz_output_reconnecting(const ziz_output_t *output)
{
	return output && output->reconnecting;
}

uint64_t ziz_output_get_total_bytes(const ziz_output_t *output)
{
	if (!output || !output->context || !output->info.get_total_bytes)
		return 0;
	return output->info.get_total_bytes(output->context);
}

int ziz_output_get_frames_dropped(const ziz_output_t *output)
{
	if (!output || !output->context || !output->info.get_dropped_frames)
		return 0;
	return output->info.get_dropped_frames(output->context);
}

int ziz_output_get_total_frames(const ziz_output_t *output)
{
	return output ? output->total_frames.load() : 0;
}

float ziz_output_get_congestion(const ziz_output_t *output)
{
	if (!output || !output->context || !output->info.get_congestion)
		return 0.0f;
	float c = output->info.get_congestion(output->context);
	return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

int ziz_output_get_connect_time_ms(const ziz_output_t *output)
{
	if (!output || !output->context || !output->info.get_connect_time_ms)
		return -1;
	return output->info.get_connect_time_ms(output->context);
}

/* ---- Encoder links and the interleaver ---------------------------------- */

static void free_pending(ziz_output *o)
{
	for (encoder_packet &p : o->pending)
		ziz_encoder_packet_release(&p);
	o->pending.clear();
}

static void clear_queue_locked(ziz_output *o, bool keep_messages)
{
	std::deque<queue_item> kept;
	for (queue_item &it : o->queue) {
		if (it.kind == item_kind::packet)
			ziz_encoder_packet_release(&it.pkt);
		else if (keep_messages)
			kept.push_back(it);
	}
	o->queue.swap(kept);
}

static void reset_interleave(ziz_output *o)
{
	std::lock_guard<std::mutex> lock(o->interleave_mutex);
	free_pending(o);
	for (track_state &t : o->tracks)
		t = track_state();
	o->have_start = false;
	o->start_usec = 0;
	o->stop_at = false;
	o->stop_usec = 0;
}

/* a / b rounded to the nearest, halves up, for either sign of a (b > 0):
 * plain division truncates towards 0 and would shift negative times the
 * other way than positive ones. */
static int64_t div_round_nearest(int64_t a, int64_t b)
{
	int64_t q = a / b, r = a % b;
	if (r < 0) {
		q--;
		r += b;
	}
	return 2 * r >= b ? q + 1 : q;
}

/* Rewrites a packet's timestamps onto the output's timeline: 0 at the first
 * video keyframe of the period. */
static void rebase_packet(ziz_output *o, encoder_packet &p, const track_state &t)
{
	int64_t shift_usec = o->start_usec - t.offset_usec; /* encoder-clock time of output 0 */
	int64_t den = p.timebase_den > 0 ? p.timebase_den : 1;
	int64_t num = p.timebase_num > 0 ? p.timebase_num : 1;
	/* With B-frames the first keyframe's dts is negative (pts 0). */
	int64_t shift_tb = div_round_nearest(shift_usec * den, num * 1000000);
	p.pts -= shift_tb;
	p.dts -= shift_tb;
	p.dts_usec = p.dts * num * 1000000 / den;
}

static void push_packet_to_queue(ziz_output *o, encoder_packet &p)
{
	std::unique_lock<std::mutex> lock(o->mutex);
	bool keep = o->period.capturing || (o->period.delay > 0 && (!o->reconnecting || o->period.preserve));
	if ((o->period.stop_requested && !o->period.draining) || !keep) {
		o->period.need_keyframe = true;
		lock.unlock();
		ziz_encoder_packet_release(&p);
		return;
	}
	if (o->period.need_keyframe) {
		if (p.type == ZIZ_ENCODER_VIDEO && p.keyframe) {
			o->period.need_keyframe = false;
		} else if (o->video_encoder) {
			lock.unlock();
			ziz_encoder_packet_release(&p);
			return;
		} else {
			o->period.need_keyframe = false;
		}
	}
	queue_item it{};
	it.kind = item_kind::packet;
	it.due_ns = os_gettime_ns() + (uint64_t)o->period.delay * 1000000000ULL;
	it.pkt = p;
	o->queue.push_back(it);
	lock.unlock();
	o->cv.notify_all();
}

/* Releases interleaved packets while every track has one queued (no track
 * can then still deliver an earlier one). Called with interleave_mutex. */
static void release_interleaved(ziz_output *o, std::vector<encoder_packet> &out)
{
	for (;;) {
		if (o->pending.empty())
			return;
		size_t with_packets = 0;
		for (size_t i = 0; i < 1 + MAX_OUTPUT_AUDIO_ENCODERS; i++) {
			if (!o->tracks[i].seen)
				continue;
			/* A track past the stop delivers nothing earlier any more. */
			if (o->tracks[i].past_stop) {
				with_packets++;
				continue;
			}
			for (const encoder_packet &p : o->pending) {
				size_t ti = p.type == ZIZ_ENCODER_VIDEO ? 0 : 1 + p.track_idx;
				if (ti == i) {
					with_packets++;
					break;
				}
			}
		}
		/* A track that stalls (an encoder that stopped delivering) must not
		 * hold the others for ever: after 2 s of backlog the head goes. */
		const encoder_packet &head = o->pending.front();
		const encoder_packet &tail = o->pending.back();
		bool backlog = tail.dts_usec - head.dts_usec > 2000000;
		if (with_packets < o->expected_tracks && !backlog)
			return;
		out.push_back(head);
		o->pending.erase(o->pending.begin());
	}
}

/* True when every track has delivered a packet captured after the stop.
 * Called with interleave_mutex. */
static bool all_past_stop(const ziz_output *o)
{
	size_t past = 0;
	for (const track_state &t : o->tracks)
		past += t.past_stop;
	return past >= o->expected_tracks;
}

static void on_packet(void *param, struct encoder_packet *packet)
{
	encoder_link *link = static_cast<encoder_link *>(param);
	ziz_output *o = link->output;
	if (!packet)
		return;

	std::vector<encoder_packet> ready;
	bool drained = false;
	{
		std::lock_guard<std::mutex> lock(o->interleave_mutex);
		if (!o->accepting)
			return;
		size_t ti = link->video ? 0 : 1 + link->track;
		track_state &t = o->tracks[ti];
		/* Line the encoders up on the engine clock. */
		if (!t.seen)
			t.offset_usec = packet->sys_dts_usec - packet->dts_usec;
		int64_t sys_dts = packet->dts_usec + t.offset_usec;
		if (o->stop_at && (t.past_stop || sys_dts >= o->stop_usec)) {
			/* Captured after the stop: dropped. Once every track is past
			 * it, what is still pending goes, as nothing earlier comes. */
			if (t.past_stop)
				return;
			t.past_stop = true;
			t.seen = true;
			if (all_past_stop(o)) {
				if (o->have_start)
					ready.swap(o->pending);
				else
					free_pending(o);
				o->stop_at = false;
				drained = true;
			} else if (o->have_start) {
				release_interleaved(o, ready);
			}
		} else {
			if (!o->have_start) {
				bool video_wanted = o->video_encoder != nullptr;
				if (link->video && packet->keyframe) {
					o->have_start = true;
					o->start_usec = sys_dts;
					/* Audio from before the first picture is dropped. */
					std::vector<encoder_packet> keep;
					for (encoder_packet &p : o->pending) {
						if (p.dts_usec >= sys_dts)
							keep.push_back(p);
						else
							ziz_encoder_packet_release(&p);
					}
					o->pending.swap(keep);
				} else if (!video_wanted) {
					o->have_start = true;
					o->start_usec = sys_dts;
				} else if (link->video) {
					t.seen = true;
					return; /* video before the first keyframe is useless */
				}
			}
			if (!t.seen)
				t.seen = true;

			encoder_packet p{};
			ziz_encoder_packet_ref(&p, packet);
			p.track_idx = link->video ? 0 : link->track;
			p.dts_usec = packet->dts_usec + t.offset_usec; /* sys clock while pending */

			if (o->have_start && p.dts_usec < o->start_usec) {
				ziz_encoder_packet_release(&p);
				return;
			}
			/* Insert in dts order (stable for equal times: video first). */
			auto pos = o->pending.end();
			while (pos != o->pending.begin() && (pos - 1)->dts_usec > p.dts_usec)
				--pos;
			o->pending.insert(pos, p);
			if (o->have_start)
				release_interleaved(o, ready);
		}
	}

	for (encoder_packet &p : ready) {
		size_t ti = p.type == ZIZ_ENCODER_VIDEO ? 0 : 1 + p.track_idx;
		rebase_packet(o, p, o->tracks[ti]);
		push_packet_to_queue(o, p);
	}
	if (drained) {
		{
			std::lock_guard<std::mutex> lock(o->mutex);
			o->period.drained = true;
		}
		o->cv.notify_all();
	}
}

static void on_encoder_error(void *param, ziz_encoder_t *encoder)
{
	UNUSED_PARAMETER(encoder);
	encoder_link *link = static_cast<encoder_link *>(param);
	ziz_output *o = link->output;
	/* Called under the encoder's lock: no log here. The encoder reported
	 * its failure, the stop logs the code. */
	ziz_output_set_last_error(o, "An encoder failed.");
	/* The type is still running: stop it at once, then end with -8. */
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		if (!o->active || o->period.force_requested)
			return;
		o->period.signalled_code = ZIZ_OUTPUT_ENCODE_ERROR;
		o->period.stop_requested = true;
		o->period.force_requested = true;
		o->period.draining = false;
		clear_queue_locked(o, false);
		queue_item it{};
		it.kind = item_kind::force_stop;
		o->queue.push_front(it);
	}
	o->cv.notify_all();
}

static void on_raw_video(void *param, struct video_data *frame)
{
	ziz_output *o = static_cast<ziz_output *>(param);
	bool capturing;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		capturing = o->period.capturing && !o->period.stop_requested;
	}
	if (capturing && o->info.raw_video) {
		o->info.raw_video(o->context, frame);
		o->total_frames++;
	}
}

static void on_raw_audio(void *param, size_t mix_idx, struct audio_data *frames)
{
	ziz_output *o = static_cast<ziz_output *>(param);
	bool capturing;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		capturing = o->period.capturing && !o->period.stop_requested;
	}
	if (capturing && o->info.raw_audio)
		o->info.raw_audio(o->context, mix_idx, frames);
}

/* Undoes what make_links connected. No lock held. */
static void drop_links(ziz_output *o, media_links &m)
{
	for (encoder_link *l : m.links) {
		ziz_encoder_disconnect_packets(l->encoder, on_packet, on_encoder_error, l);
		ziz_encoder_release(l->encoder);
		ziz_bdelete(l);
	}
	m.links.clear();
	if (m.raw_video)
		video_output_disconnect(m.raw_video, on_raw_video, o);
	m.raw_video = nullptr;
	for (size_t k = 0; k < MAX_OUTPUT_AUDIO_ENCODERS; k++)
		if (m.raw_mixes & ((size_t)1 << k))
			audio_output_disconnect(m.raw_audio, k, on_raw_audio, o);
	m.raw_mixes = 0;
	m.raw_audio = nullptr;
}

/* Connects the encoders (ENCODED) or the raw media into `m`; false when one
 * cannot start (or a disconnect came first), with nothing left connected.
 * No lock held: an encoder's first connect runs its type's create. */
static bool make_links(ziz_output *o, media_links &m, uint64_t generation)
{
	if (o->info.flags & ZIZ_OUTPUT_ENCODED) {
		std::vector<encoder_link *> wanted;
		{
			std::lock_guard<std::mutex> cfg(o->config_mutex);
			if ((o->info.flags & ZIZ_OUTPUT_VIDEO) && o->video_encoder) {
				encoder_link *l = ziz_bnew<encoder_link>();
				*l = {o, o->video_encoder, 0, true};
				ziz_encoder_addref(o->video_encoder);
				wanted.push_back(l);
			}
			if (o->info.flags & ZIZ_OUTPUT_AUDIO) {
				for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
					if (!o->audio_encoders[i])
						continue;
					encoder_link *l = ziz_bnew<encoder_link>();
					*l = {o, o->audio_encoders[i], i, false};
					ziz_encoder_addref(o->audio_encoders[i]);
					wanted.push_back(l);
				}
			}
		}
		bool current;
		{
			/* A disconnect that came first stops us here; one that comes
			 * later turns accepting off again. */
			std::lock_guard<std::mutex> lock(o->link_mutex);
			current = o->links_generation == generation;
			if (current) {
				std::lock_guard<std::mutex> il(o->interleave_mutex);
				o->expected_tracks = wanted.size();
				o->accepting = true;
			}
		}
		size_t n = 0;
		while (current && n < wanted.size() &&
		       ziz_encoder_connect_packets(wanted[n]->encoder, on_packet, on_encoder_error, wanted[n]))
			n++;
		if (current && n == wanted.size()) {
			m.links = wanted;
			return true;
		}
		if (current)
			blog(LOG_WARNING, "output '%s': encoder '%s' could not start", o->name.c_str(),
			     ziz_encoder_get_name(wanted[n]->encoder));
		{
			std::lock_guard<std::mutex> il(o->interleave_mutex);
			o->accepting = false;
		}
		for (size_t i = 0; i < n; i++)
			ziz_encoder_disconnect_packets(wanted[i]->encoder, on_packet, on_encoder_error, wanted[i]);
		for (encoder_link *l : wanted) {
			ziz_encoder_release(l->encoder);
			ziz_bdelete(l);
		}
		reset_interleave(o);
		return false;
	}

	video_t *video = o->video;
	if ((o->info.flags & ZIZ_OUTPUT_VIDEO) && video && o->info.raw_video) {
		if (!video_output_connect(video, on_raw_video, o))
			return false;
		m.raw_video = video;
	}
	audio_t *audio = o->audio;
	if ((o->info.flags & ZIZ_OUTPUT_AUDIO) && audio && o->info.raw_audio) {
		size_t mixers = o->mixers ? o->mixers : 1;
		m.raw_audio = audio;
		for (size_t k = 0; k < MAX_OUTPUT_AUDIO_ENCODERS; k++) {
			if (!(mixers & ((size_t)1 << k)))
				continue;
			/* The engine's own format: float planar at its rate. */
			if (!audio_output_connect(audio, k, nullptr, on_raw_audio, o)) {
				drop_links(o, m);
				return false;
			}
			m.raw_mixes |= (size_t)1 << k;
		}
	}
	return true;
}

/* Connects the encoders (ENCODED) or the raw media once per period; false
 * when one cannot start or the period ended meanwhile. No lock held. */
static bool connect_all(ziz_output *o)
{
	uint64_t generation;
	{
		std::unique_lock<std::mutex> lock(o->link_mutex);
		o->link_cv.wait(lock, [o] { return !o->links_connecting; });
		if (o->links_connected)
			return true;
		o->links_connecting = true;
		generation = o->links_generation;
	}
	reset_interleave(o);
	media_links m;
	bool ok = make_links(o, m, generation);
	bool cancelled;
	{
		std::lock_guard<std::mutex> lock(o->link_mutex);
		o->links_connecting = false;
		cancelled = o->links_generation != generation;
		if (ok && !cancelled) {
			o->connected = m;
			o->links_connected = true;
		}
	}
	o->link_cv.notify_all();
	if (ok && cancelled) {
		drop_links(o, m);
		reset_interleave(o);
	}
	return ok && !cancelled;
}

/* Disconnects what the period is connected to; a connect still running
 * undoes its own work. No lock held while disconnecting. */
static void disconnect_all(ziz_output *o)
{
	media_links m;
	bool was_connected;
	{
		std::lock_guard<std::mutex> lock(o->link_mutex);
		o->links_generation++;
		was_connected = o->links_connected;
		if (was_connected)
			std::swap(m, o->connected);
		o->links_connected = false;
		std::lock_guard<std::mutex> il(o->interleave_mutex);
		o->accepting = false;
	}
	if (!was_connected)
		return;
	drop_links(o, m);
	reset_interleave(o);
}

/* ---- Helpers for types --------------------------------------------------- */

bool ziz_output_can_begin_data_capture(const ziz_output_t *output, uint32_t flags)
{
	if (!output)
		return false;
	ziz_output *o = const_cast<ziz_output *>(output);
	if (!flags)
		flags = o->info.flags;
	std::lock_guard<std::mutex> lock(o->config_mutex);
	if (flags & ZIZ_OUTPUT_ENCODED) {
		bool has_audio = false;
		for (ziz_encoder_t *e : o->audio_encoders)
			has_audio = has_audio || e;
		if ((flags & ZIZ_OUTPUT_VIDEO) && !o->video_encoder)
			return false;
		if ((flags & ZIZ_OUTPUT_AUDIO) && !has_audio)
			return false;
		return true;
	}
	if ((flags & ZIZ_OUTPUT_VIDEO) && !o->video)
		return false;
	if ((flags & ZIZ_OUTPUT_AUDIO) && !o->audio)
		return false;
	return true;
}

bool ziz_output_initialize_encoders(ziz_output_t *output, uint32_t flags)
{
	if (!output)
		return false;
	if (!(output->info.flags & ZIZ_OUTPUT_ENCODED))
		return false;
	/* Encoders open when their first receiver connects; what can be
	 * checked before is that each has its media. */
	std::lock_guard<std::mutex> lock(output->config_mutex);
	if (output->video_encoder && !ziz_encoder_video(output->video_encoder)) {
		ziz_output_set_last_error(output, "The video encoder has no video.");
		return false;
	}
	for (ziz_encoder_t *e : output->audio_encoders) {
		if (e && !ziz_encoder_audio(e)) {
			ziz_output_set_last_error(output, "An audio encoder has no audio.");
			return false;
		}
	}
	return true;
}

bool ziz_output_begin_data_capture_unconfirmed(ziz_output_t *output, uint32_t flags)
{
	UNUSED_PARAMETER(flags);
	if (!output)
		return false;
	ziz_output *o = output;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		if (!o->period.type_started || o->period.capturing || o->period.stop_requested)
			return false;
	}
	if (!connect_all(o)) {
		if (!ziz_output_get_last_error(o))
			ziz_output_set_last_error(o, "An encoder could not be started.");
		return false;
	}
	bool resume;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		o->period.capturing = true;
		o->period.confirmed = false;
		resume = o->reconnecting && o->period.start_signalled;
	}
	o->cv.notify_all();
	/* The new connection starts on a picture of its own. */
	if (resume && o->video_encoder)
		ziz_encoder_request_keyframe(o->video_encoder);
	return true;
}

void ziz_output_confirm_data_capture(ziz_output_t *output)
{
	if (!output)
		return;
	ziz_output *o = output;
	const char *signal = nullptr;
	bool resumed = false;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		if (!o->period.capturing || o->period.confirmed || o->period.stop_requested)
			return;
		o->period.confirmed = true;
		bool was_reconnecting = o->reconnecting;
		o->reconnecting = false;
		/* Media flows again: the next loss gets the whole budget. */
		o->period.retries_used = 0;
		if (was_reconnecting && o->period.start_signalled) {
			/* What ended the lost connection is over. */
			o->period.signalled_code = ZIZ_OUTPUT_SUCCESS;
			resumed = true;
			signal = "reconnect_success";
		} else if (!o->period.start_signalled) {
			o->period.start_signalled = true;
			if (o->period.start_done)
				signal = "start";
			else
				o->period.start_signal_pending = true;
		}
	}
	if (resumed)
		ziz_output_set_last_error(o, nullptr);
	if (signal)
		emit_simple(o, signal);
}

bool ziz_output_begin_data_capture(ziz_output_t *output, uint32_t flags)
{
	if (!ziz_output_begin_data_capture_unconfirmed(output, flags))
		return false;
	ziz_output_confirm_data_capture(output);
	return true;
}

static void post_end(ziz_output *o, int code, bool by_type_stop)
{
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		/* Also inside the type's start: the worker picks it up after. */
		if (!o->active || o->period.end_pending)
			return;
		o->period.end_pending = true;
		o->period.end_code = code;
		o->period.end_by_type_stop = by_type_stop;
	}
	o->cv.notify_all();
}

void ziz_output_end_data_capture(ziz_output_t *output)
{
	if (!output)
		return;
	int code;
	{
		std::lock_guard<std::mutex> lock(output->mutex);
		code = output->period.signalled_code;
	}
	post_end(output, code, true);
}

void ziz_output_signal_stop(ziz_output_t *output, int code)
{
	if (!output)
		return;
	{
		std::lock_guard<std::mutex> lock(output->mutex);
		if (code != ZIZ_OUTPUT_SUCCESS)
			output->period.signalled_code = code;
	}
	post_end(output, code, false);
}

/* Seconds a stop waits at most for the encoders to pass its moment. */
constexpr uint64_t kDrainLimitNs = 5ULL * 1000000000ULL;

/* Queues the type's stop after everything already queued (and the delay). */
static void queue_stop_locked(ziz_output *o, uint64_t stop_ns)
{
	queue_item it{};
	it.kind = item_kind::stop;
	it.stop_ts = stop_ns;
	it.due_ns = stop_ns + (uint64_t)o->period.delay * 1000000000ULL;
	/* The stop follows the last queued item. */
	if (!o->queue.empty() && o->queue.back().due_ns > it.due_ns)
		it.due_ns = o->queue.back().due_ns;
	o->queue.push_back(it);
}

/* ---- The worker ---------------------------------------------------------- */

static void emit_stop(ziz_output *o, int code)
{
	bool has = false;
	std::string err = last_error_copy(o, &has);
	if (code != ZIZ_OUTPUT_SUCCESS)
		blog(LOG_INFO, "output '%s' stopped with code %d", o->name.c_str(), code);
	if (signals_muted(o))
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "output", o);
	calldata_set_int(&cd, "code", code);
	/* A normal stop carries no error, whatever happened before it. */
	bool with_error = code != ZIZ_OUTPUT_SUCCESS && has && !err.empty();
	calldata_set_string(&cd, "last_error", with_error ? err.c_str() : nullptr);
	signal_handler_signal(o->signals, "stop", &cd);
	calldata_free(&cd);
}

/* Ends the active period (worker thread, no lock held). */
static void finish_period(ziz_output *o, int code)
{
	disconnect_all(o);
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		clear_queue_locked(o, false);
		o->period.type_started = false;
		o->period.capturing = false;
		o->period.end_pending = false;
		o->period.draining = false;
	}
	o->reconnecting = false;
	o->active_delay = 0;
	o->active = false;
	emit_stop(o, code);
}

/* Handles an end of the type (failure or finished stop). Returns true when
 * the period is over. Called with the lock held by `lock`. */
static bool handle_end(ziz_output *o, std::unique_lock<std::mutex> &lock)
{
	int code = o->period.end_code;
	bool by_stop = o->period.end_by_type_stop;
	o->period.end_pending = false;
	o->period.type_started = false;
	o->period.capturing = false;

	if (by_stop || o->period.stop_requested) {
		lock.unlock();
		finish_period(o, by_stop ? code : (o->period.force_requested ? o->period.signalled_code : code));
		lock.lock();
		return true;
	}

	bool lost = code == ZIZ_OUTPUT_DISCONNECTED || (o->reconnecting && code != ZIZ_OUTPUT_ENCODE_ERROR);
	if (!lost || o->period.retries_used >= o->retry_count) {
		int final_code = lost ? ZIZ_OUTPUT_DISCONNECTED : code;
		lock.unlock();
		finish_period(o, final_code);
		lock.lock();
		return true;
	}

	/* Reconnect: keep the encoders running; without PRESERVE the delayed
	 * data goes, and the stream resumes on a keyframe. */
	o->period.retries_used++;
	o->reconnecting = true;
	/* Pending no more: a stop while reconnecting is a normal stop, and a
	 * failed try signals its own code. */
	o->period.signalled_code = ZIZ_OUTPUT_SUCCESS;
	if (!(o->period.delay > 0 && o->period.preserve)) {
		clear_queue_locked(o, true);
		o->period.need_keyframe = true;
	}
	int wait_sec = o->retry_sec;
	lock.unlock();
	blog(LOG_INFO, "output '%s': reconnecting in %d seconds (try %d of %d)", o->name.c_str(), wait_sec,
	     o->period.retries_used, o->retry_count);
	if (!signals_muted(o)) {
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_ptr(&cd, "output", o);
		calldata_set_int(&cd, "timeout_sec", wait_sec);
		signal_handler_signal(o->signals, "reconnect", &cd);
		calldata_free(&cd);
	}
	lock.lock();
	o->cv.wait_for(lock, std::chrono::seconds(wait_sec), [o] { return o->period.stop_requested; });
	if (o->period.stop_requested) {
		lock.unlock();
		finish_period(o, ZIZ_OUTPUT_SUCCESS);
		lock.lock();
		return true;
	}
	o->period.type_started = true;
	lock.unlock();
	bool ok = o->info.start(o->context);
	lock.lock();
	if (!ok && !o->period.end_pending) {
		o->period.end_pending = true;
		o->period.end_code = ZIZ_OUTPUT_DISCONNECTED;
		o->period.end_by_type_stop = false;
	}
	return false;
}

/* Waits for news, at most until `until_ns` (0: no limit) or the end of a
 * drain. Called with the lock held by `lock`. */
static void worker_wait(ziz_output *o, std::unique_lock<std::mutex> &lock, uint64_t until_ns)
{
	if (o->period.draining && (!until_ns || o->period.drain_deadline_ns < until_ns))
		until_ns = o->period.drain_deadline_ns;
	if (!until_ns) {
		o->cv.wait(lock);
		return;
	}
	uint64_t now = os_gettime_ns();
	if (until_ns > now)
		o->cv.wait_for(lock, std::chrono::nanoseconds(until_ns - now));
}

/* A drain that ran out of time: what the interleaver holds goes out as it
 * is. No lock held. */
static void flush_interleaver(ziz_output *o)
{
	std::vector<encoder_packet> ready;
	{
		std::lock_guard<std::mutex> il(o->interleave_mutex);
		o->accepting = false;
		o->stop_at = false;
		if (o->have_start)
			ready.swap(o->pending);
	}
	for (encoder_packet &p : ready) {
		size_t ti = p.type == ZIZ_ENCODER_VIDEO ? 0 : 1 + p.track_idx;
		rebase_packet(o, p, o->tracks[ti]);
		push_packet_to_queue(o, p);
	}
}

/* The encoders got past the stop (or the limit is up): disconnect them and
 * queue the type's stop behind their last packets. */
static void end_drain(ziz_output *o, std::unique_lock<std::mutex> &lock)
{
	bool late = !o->period.drained;
	uint64_t stop_ns = o->period.drain_stop_ns;
	lock.unlock();
	if (late) {
		blog(LOG_WARNING, "output '%s': the encoders did not deliver up to the stop in time",
		     o->name.c_str());
		flush_interleaver(o);
	}
	disconnect_all(o);
	lock.lock();
	if (!o->period.draining)
		return; /* force-stopped meanwhile */
	o->period.draining = false;
	queue_stop_locked(o, stop_ns);
}

static void worker_main(ziz_output *o)
{
	std::unique_lock<std::mutex> lock(o->mutex);
	o->cv.wait(lock, [o] { return o->period.start_done; });
	for (;;) {
		if (o->period.end_pending) {
			if (handle_end(o, lock))
				return;
			continue;
		}
		if (o->period.draining && (o->period.drained || os_gettime_ns() >= o->period.drain_deadline_ns)) {
			end_drain(o, lock);
			continue;
		}
		if (o->queue.empty()) {
			worker_wait(o, lock, 0);
			continue;
		}
		queue_item &head = o->queue.front();
		if (head.kind == item_kind::force_stop) {
			o->queue.pop_front();
			if (!o->period.type_started) {
				lock.unlock();
				finish_period(o, o->period.signalled_code);
				return;
			}
			lock.unlock();
			o->info.stop(o->context, 0);
			lock.lock();
			continue;
		}
		uint64_t now = os_gettime_ns();
		if (head.kind == item_kind::packet && !o->period.capturing) {
			worker_wait(o, lock, 0);
			continue;
		}
		if (head.due_ns > now) {
			worker_wait(o, lock, head.due_ns);
			continue;
		}
		queue_item it = head;
		o->queue.pop_front();
		switch (it.kind) {
		case item_kind::start: {
			o->period.type_started = true;
			lock.unlock();
			bool ok = o->info.start(o->context);
			lock.lock();
			if (!ok && !o->period.end_pending) {
				o->period.end_pending = true;
				o->period.end_code = ZIZ_OUTPUT_ERROR;
				o->period.end_by_type_stop = false;
			}
			break;
		}
		case item_kind::stop:
			if (!o->period.type_started) {
				lock.unlock();
				finish_period(o, o->period.signalled_code);
				return;
			}
			lock.unlock();
			o->info.stop(o->context, it.stop_ts);
			lock.lock();
			break;
		case item_kind::packet:
			lock.unlock();
			if (it.pkt.type == ZIZ_ENCODER_VIDEO)
				o->total_frames++;
			if (o->info.encoded_packet)
				o->info.encoded_packet(o->context, &it.pkt);
			else
				ziz_encoder_packet_release(&it.pkt);
			lock.lock();
			break;
		default:
			break;
		}
	}
}

static void join_worker(ziz_output *o)
{
	if (!o->worker.joinable())
		return;
	if (o->worker.get_id() == std::this_thread::get_id())
		o->worker.detach(); /* a "stop" handler restarting its output */
	else
		o->worker.join();
}

/* ---- Control ------------------------------------------------------------- */

/* A new period's state, its queue emptied (a start). Called with the
 * output's mutex. */
static void begin_period_locked(ziz_output *o, uint32_t delay, bool preserve)
{
	clear_queue_locked(o, false);
	o->period = period_state();
	o->period.delay = delay;
	o->period.preserve = preserve;
}

/* The one way out of a start that cannot go on (an encoder or the type
 * refused): the worker ends the period without a signal, the last error
 * says why (`reason` unless the type gave one). Returns false, for the
 * start to return. */
static bool refuse_start(ziz_output *o, const char *reason)
{
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		o->period.refused = true;
		o->period.type_started = false;
		o->period.end_pending = false; /* what the type's start signalled */
		o->period.stop_requested = true;
		o->period.start_done = true;
		queue_item it{};
		it.kind = item_kind::stop;
		o->queue.push_front(it);
	}
	o->cv.notify_all();
	join_worker(o);
	if (!ziz_output_get_last_error(o))
		ziz_output_set_last_error(o, reason);
	bool has;
	std::string err = last_error_copy(o, &has);
	blog(LOG_WARNING, "output '%s' failed to start: %s", o->name.c_str(), err.c_str());
	return false;
}

bool ziz_output_start(ziz_output_t *output)
{
	if (!output)
		return false;
	ziz_output *o = output;
	if (o->active) {
		blog(LOG_WARNING, "output '%s' is already active", o->name.c_str());
		return false;
	}
	join_worker(o);

	bool encoded = o->info.flags & ZIZ_OUTPUT_ENCODED;
	if (!ziz_output_can_begin_data_capture(o, 0)) {
		ziz_output_set_last_error(o, encoded ? "The output has no encoder set." : "The output has no media set.");
		blog(LOG_WARNING, "output '%s' cannot start: %s", o->name.c_str(),
		     encoded ? "no encoder set" : "no media set");
		return false;
	}
	if ((o->info.flags & ZIZ_OUTPUT_SERVICE) && o->service && !ziz_service_initialize(o->service, o)) {
		ziz_output_set_last_error(o, "The service refused the output.");
		return false;
	}

	ziz_output_set_last_error(o, nullptr);
	uint32_t delay = encoded ? o->delay_sec : 0;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		begin_period_locked(o, delay, (o->delay_flags & ZIZ_OUTPUT_DELAY_PRESERVE) != 0);
	}
	o->total_frames = 0;
	o->reconnecting = false;
	o->active_delay = delay;
	o->active = true;
	o->worker = std::thread(worker_main, o);

	if (delay > 0) {
		/* The encoders fill the delay now; the type starts when the
		 * start message has waited the delay. */
		if (!connect_all(o))
			return refuse_start(o, "An encoder could not be started.");
		emit_simple(o, "starting");
		std::lock_guard<std::mutex> lock(o->mutex);
		queue_item it{};
		it.kind = item_kind::start;
		it.due_ns = os_gettime_ns() + (uint64_t)delay * 1000000000ULL;
		o->queue.push_front(it);
		o->period.start_done = true;
	} else {
		{
			std::lock_guard<std::mutex> lock(o->mutex);
			o->period.type_started = true;
		}
		if (!o->info.start(o->context))
			return refuse_start(o, "The output could not be started.");
		emit_simple(o, "starting");
		bool signal_start;
		{
			std::lock_guard<std::mutex> lock(o->mutex);
			o->period.start_done = true;
			signal_start = o->period.start_signal_pending;
			o->period.start_signal_pending = false;
		}
		if (signal_start)
			emit_simple(o, "start");
	}
	o->cv.notify_all();
	return true;
}

static void request_stop(ziz_output *o, bool force, bool signals)
{
	uint64_t now = os_gettime_ns();
	bool drain;
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		if (!o->active)
			return;
		if (o->period.force_requested || (o->period.stop_requested && !force))
			return;
		o->period.stop_requested = true;
		if (force) {
			o->period.force_requested = true;
			o->period.draining = false;
			clear_queue_locked(o, false);
		}
		/* Only encoded data still inside the encoders is waited for. */
		drain = !force && (o->info.flags & ZIZ_OUTPUT_ENCODED) &&
			(o->period.capturing || o->period.delay > 0);
		if (drain) {
			o->period.draining = true;
			o->period.drained = false;
			o->period.drain_stop_ns = now;
			o->period.drain_deadline_ns = now + kDrainLimitNs;
		}
	}
	if (drain) {
		std::lock_guard<std::mutex> lock(o->link_mutex);
		std::lock_guard<std::mutex> il(o->interleave_mutex);
		if (o->links_connected && o->accepting) {
			o->stop_at = true;
			o->stop_usec = (int64_t)(now / 1000);
		} else {
			drain = false;
		}
	}
	if (!drain) {
		/* No more input after the request: what is queued still goes out
		 * (after the delay), what comes later does not. */
		disconnect_all(o);
	}
	if (signals)
		emit_simple(o, "stopping");
	{
		std::lock_guard<std::mutex> lock(o->mutex);
		if (force) {
			queue_item it{};
			it.kind = item_kind::force_stop;
			o->queue.push_front(it);
		} else if (!drain) {
			o->period.draining = false;
			queue_stop_locked(o, now);
		}
		/* Draining: the worker queues the stop once the encoders got past
		 * `now` (or the limit is up). */
	}
	o->cv.notify_all();
}

void ziz_output_stop(ziz_output_t *output)
{
	if (output)
		request_stop(output, false, true);
}

void ziz_output_force_stop(ziz_output_t *output)
{
	if (output)
		request_stop(output, true, true);
}

static void force_stop_internal(ziz_output *o, bool signals)
{
	request_stop(o, true, signals);
	join_worker(o);
}

/* ---- Hotkeys ------------------------------------------------------------- */

ziz_hotkey_id ziz_hotkey_register_output(ziz_output_t *output, const char *name, const char *description,
					 ziz_hotkey_func func, void *data)
{
	if (!output || !name)
		return ZIZ_INVALID_HOTKEY_ID;
	return output->hotkeys.add(ZIZ_HOTKEY_REGISTERER_OUTPUT, output->control, name, description, func, data);
}

ziz_data_t *ziz_hotkeys_save_output(ziz_output_t *output)
{
	return output ? output->hotkeys.save() : nullptr;
}
