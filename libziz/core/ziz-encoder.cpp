/* Encoder types and encoder objects.
 *
 * An encoder runs while it has receivers. The render thread converts each
 * canvas frame (libswscale, in parallel slices) straight into a free slot
 * of the encoder's frame pool and returns; when the canvas is exactly one
 * decoded picture the encoder takes (see feed_of), that picture is
 * converted instead (in other colours than the canvas's, changed in one
 * pass, also in parallel bands), or, already in the type's format, size
 * and colours, only referenced. The audio thread appends to a FIFO. The encoder's own thread
 * calls the type's encode on the slot in place and hands the packets to
 * the receivers.
 *
 * No engine lock is held while a type callback or the log handler runs: a
 * handler that takes a lock of its own, also held around engine calls,
 * cannot deadlock against us. Instead:
 *   - start and stop are serialised by the run phase (state_mutex, a leaf):
 *     the thread that moves it to "starting" runs the type's create with no
 *     lock held, others wait on state_cv for the result;
 *   - the type's instance belongs to the encoder thread while it runs:
 *     encode, update and destroy run there; an update is handed over
 *     between two frames and its caller waits for the answer (at most one
 *     encode), so that a refusal reaches the caller; get_properties from
 *     other threads counts itself in ctx_users, and destroy waits for them;
 *   - the codec header is copied out at start, immutable until the next.
 * Locks, outermost first:
 *   state_mutex     run phase, published instance, its users, the header
 *   receivers_mutex (recursive) held while packets are delivered, so that a
 *                   disconnect returns only after the receiver's last call
 *                   and a receiver may disconnect from its own callback;
 *                   receivers' callbacks are the engine's own and neither
 *                   log nor call a type
 *   queue_mutex     leaf: the frame pool between input and encoder thread,
 *                   and the live updates handed to the encoder thread
 */
#include "ziz-encoder-internal.hpp"
#include "ziz-properties.h"
#include "ziz-type-registry.hpp"
#include "ziz-video.h"
#include <media-io/yuv-matrix.hpp>
#include <util/platform.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/* ---- Registry ---- */

namespace {

/* The codec name is the module's string too: kept here. */
struct encoder_type : ziz_type_entry<ziz_encoder_info> {
	std::string codec;

	encoder_type(const ziz_encoder_info *src, size_t size) : ziz_type_entry(src, size), codec(src->codec)
	{
		info.codec = codec.c_str();
	}
};

ziz_type_registry<encoder_type> types;
std::atomic<long> live_encoders{0};

} // namespace

void ziz_register_encoder_s(const struct ziz_encoder_info *info, size_t size)
{
	if (!info || !info->id || !info->codec || !info->get_name || !info->create || !info->destroy ||
	    !info->encode) {
		blog(LOG_ERROR, "ziz_register_encoder: type '%s' lacks a required field",
		     info && info->id ? info->id : "(null)");
		return;
	}
	if (!types.add(new encoder_type(info, size)))
		blog(LOG_WARNING, "Encoder id '%s' already exists!  Duplicate library?", info->id);
}

void ziz_encoders_free()
{
	if (live_encoders.load() > 0)
		blog(LOG_WARNING, "%ld encoder(s) still held at shut-down", live_encoders.load());
	types.clear();
}

bool ziz_enum_encoder_types(size_t idx, const char **id)
{
	return types.enumerate(idx, id);
}

const char *ziz_encoder_get_display_name(const char *id)
{
	return ziz_type_display_name(types.find(id));
}

const char *ziz_get_encoder_codec(const char *id)
{
	const encoder_type *t = types.find(id);
	return t ? t->info.codec : nullptr;
}

enum ziz_encoder_type ziz_get_encoder_type(const char *id)
{
	const encoder_type *t = types.find(id);
	return t ? t->info.type : ZIZ_ENCODER_AUDIO;
}

uint32_t ziz_get_encoder_caps(const char *id)
{
	const encoder_type *t = types.find(id);
	return t ? t->info.caps : 0;
}

ziz_data_t *ziz_encoder_defaults(const char *id)
{
	return ziz_type_defaults(types.find(id));
}

/* Modified callbacks run even for a type without defaults, so that lists
 * that depend on another field are filled. */
ziz_properties_t *ziz_get_encoder_properties(const char *id)
{
	return ziz_type_properties(types.find(id), true);
}

/* ---- Packets ---- */

namespace {

/* Shared packet data; freed with its last reference. */
struct packet_buf {
	std::atomic<long> refs;
	size_t size;
	uint8_t data[1];
};

packet_buf *packet_buf_new(const uint8_t *data, size_t size)
{
	auto *b = static_cast<packet_buf *>(bmalloc(sizeof(packet_buf) + size));
	new (&b->refs) std::atomic<long>(1);
	b->size = size;
	if (size)
		memcpy(b->data, data, size);
	return b;
}

void packet_buf_release(packet_buf *b)
{
	if (b && b->refs.fetch_sub(1) == 1) {
		b->refs.~atomic();
		bfree(b);
	}
}

} // namespace

void ziz_encoder_packet_ref(struct encoder_packet *dst, const struct encoder_packet *src)
{
	if (!dst || !src)
		return;
	auto *b = static_cast<packet_buf *>(src->buf);
	if (b)
		b->refs.fetch_add(1);
	else
		b = packet_buf_new(src->data, src->size);
	*dst = *src;
	dst->buf = b;
	dst->data = b->data;
}

void ziz_encoder_packet_release(struct encoder_packet *packet)
{
	if (!packet)
		return;
	packet_buf_release(static_cast<packet_buf *>(packet->buf));
	memset(packet, 0, sizeof(*packet));
}

/* ---- Encoder objects ---- */

struct ziz_weak_encoder : ziz_ref_control<ziz_encoder> {};

namespace {

struct receiver {
	ziz_encoder_packet_cb packet_cb;
	ziz_encoder_error_cb error_cb;
	void *param;
	bool wait_keyframe;
};

/* One canvas frame converted into the format the type takes, or a
 * reference to a decoded picture that already is in it (`held`, whose
 * planes are encoded instead of the slot's own). */
struct frame_slot {
	uint8_t *planes[4] = {};
	int linesize[4] = {};
	uint64_t timestamp = 0;
	AVFrame *held = nullptr;
};

} // namespace

struct ziz_encoder {
	ziz_encoder_info info{};
	ziz_weak_encoder *control = nullptr;

	std::mutex name_mutex; /* leaf */
	std::string name;

	std::mutex settings_mutex; /* leaf */
	ziz_data_t *settings = nullptr;

	size_t mixer_idx = 0;
	std::atomic<video_t *> video{nullptr};
	std::atomic<audio_t *> audio{nullptr};
	uint32_t scaled_cx = 0, scaled_cy = 0;
	enum video_format preferred_format = VIDEO_FORMAT_NONE;

	/* Run phase: idle → starting → running → stopping → idle. A phase of
	 * "starting" or "stopping" belongs to one thread, which does its work
	 * with no lock held and then wakes state_cv. */
	enum class run_phase { idle, starting, running, stopping };
	std::mutex state_mutex;
	std::condition_variable state_cv;
	run_phase phase = run_phase::idle;
	void *published_ctx = nullptr; /* the instance get_properties may use */
	int ctx_users = 0;
	std::vector<uint8_t> extra;    /* codec header of the current run */
	bool has_extra = false;

	std::atomic<bool> active{false};
	std::atomic<bool> failed{false};
	std::thread thread;
	std::atomic<std::thread::id> thread_id{};

	std::recursive_mutex receivers_mutex;
	std::vector<receiver> receivers;
	bool stop_requested = false; /* under receivers_mutex: the last receiver left */

	/* Encoder thread (and the starting thread before it runs). */
	void *context = nullptr;

	/* What the type is fed, fixed for one run. */
	video_scale_info scale{};
	uint32_t base_cx = 0, base_cy = 0;
	uint32_t fps_num = 0, fps_den = 1;
	enum ziz_scale_type scale_type = ZIZ_SCALE_BICUBIC;
	uint32_t sample_rate = 0, channels = 0;
	size_t frame_size = 0;

	/* Input to encoder thread. */
	std::mutex queue_mutex;
	std::condition_variable queue_cv;
	bool stop = false;
	std::vector<frame_slot> free_slots;
	std::deque<frame_slot> ready;
	/* Live updates: a caller takes the ticket update_asked and waits on
	 * update_cv until the encoder thread has run the type's update for it
	 * (update_answered, with its result) or has ended. */
	bool thread_running = false;
	uint64_t update_asked = 0, update_answered = 0;
	bool update_ok = true;
	std::condition_variable update_cv;
	std::atomic<bool> keyframe_requested{false};

	/* Render thread (set up and freed while not connected): the canvas
	 * conversion, sliced over its own threads. */
	SwsContext *sws = nullptr;
	AVFrame *sws_src = nullptr, *sws_dst = nullptr;
	AVPixelFormat yuv_format = AV_PIX_FMT_NONE;
	/* A decoded picture taken instead of the canvas: the conversion of
	 * one in the canvas's colours and its format, the change of one in
	 * other colours and which colours (matrix · 2 + full range). */
	SwsContext *decoded_sws = nullptr;
	int decoded_format = AV_PIX_FMT_NONE;
	yuv_recolour recolour;
	int recolour_key = -1;
	size_t slot_bytes = 0; /* all planes of one slot, one block */

	/* Audio input: one byte FIFO per plane, in the format the type asked
	 * for (aconv). */
	audio_convert_info aconv{};
	size_t planes = 0, frame_bytes = 0; /* bytes per frame and plane */
	std::vector<uint8_t> fifo[MAX_AV_PLANES];
	size_t fifo_pos = 0;    /* bytes already taken from each plane */
	size_t fifo_frames = 0; /* frames waiting */
	bool fifo_overflow_logged = false;

	/* Encoder thread only. */
	std::vector<uint8_t> abuf[MAX_AV_PLANES];
	int64_t samples_sent = 0;
	bool have_first_ts = false;
	uint64_t first_ts = 0;
	int64_t last_pts = -1;
};

static ziz_encoder *encoder_create(const char *id, const char *name, ziz_data_t *settings, size_t mixer_idx,
				   enum ziz_encoder_type want)
{
	const encoder_type *t = types.find(id);
	if (!t) {
		blog(LOG_ERROR, "Encoder ID '%s' not found", id ? id : "(null)");
		return nullptr;
	}
	if (t->info.type != want) {
		blog(LOG_ERROR, "Encoder '%s' is not a%s encoder", id, want == ZIZ_ENCODER_VIDEO ? " video" : "n audio");
		return nullptr;
	}
	ziz_encoder *e = ziz_bnew<ziz_encoder>();
	e->info = t->info;
	e->control = ziz_ref_new<ziz_weak_encoder>(e);
	e->name = name ? name : "";
	e->mixer_idx = mixer_idx;
	e->settings = ziz_type_settings(t, settings);
	live_encoders.fetch_add(1);
	blog(LOG_DEBUG, "encoder '%s' (%s) created", e->name.c_str(), id);
	return e;
}

ziz_encoder_t *ziz_video_encoder_create(const char *id, const char *name, ziz_data_t *settings,
					ziz_data_t *hotkey_data)
{
	UNUSED_PARAMETER(hotkey_data);
	return encoder_create(id, name, settings, 0, ZIZ_ENCODER_VIDEO);
}

ziz_encoder_t *ziz_audio_encoder_create(const char *id, const char *name, ziz_data_t *settings, size_t mixer_idx,
					ziz_data_t *hotkey_data)
{
	UNUSED_PARAMETER(hotkey_data);
	if (mixer_idx >= 6) {
		blog(LOG_ERROR, "ziz_audio_encoder_create: mixer index %zu out of range", mixer_idx);
		return nullptr;
	}
	return encoder_create(id, name, settings, mixer_idx, ZIZ_ENCODER_AUDIO);
}

static void encoder_destroy(ziz_encoder *e)
{
	/* The last reference: nobody can connect any more. */
	if (e->thread.joinable()) {
		/* The encoder thread itself may drop the last reference as its
		 * final act (it holds one while running). */
		if (std::this_thread::get_id() == e->thread.get_id())
			e->thread.detach();
		else
			e->thread.join();
	}
	blog(LOG_DEBUG, "encoder '%s' destroyed", e->name.c_str());
	ziz_data_release(e->settings);
	ziz_weak_encoder *c = e->control;
	e->control = nullptr;
	ziz_bdelete(e);
	live_encoders.fetch_sub(1);
	ziz_weak_encoder_release(c);
}

void ziz_encoder_addref(ziz_encoder_t *encoder)
{
	if (encoder)
		ziz_ref_addref(encoder->control);
}

void ziz_encoder_release(ziz_encoder_t *encoder)
{
	if (encoder && ziz_ref_release(encoder->control))
		encoder_destroy(encoder);
}

ziz_weak_encoder_t *ziz_encoder_get_weak_encoder(ziz_encoder_t *encoder)
{
	return encoder ? ziz_ref_get_weak(encoder->control) : nullptr;
}

ziz_encoder_t *ziz_weak_encoder_get_encoder(ziz_weak_encoder_t *weak)
{
	return ziz_ref_lock(weak);
}

void ziz_weak_encoder_addref(ziz_weak_encoder_t *weak)
{
	ziz_ref_weak_addref(weak);
}

void ziz_weak_encoder_release(ziz_weak_encoder_t *weak)
{
	ziz_ref_weak_release(weak);
}

bool ziz_weak_encoder_references_encoder(ziz_weak_encoder_t *weak, ziz_encoder_t *encoder)
{
	return ziz_ref_references(weak, encoder);
}

static bool run_type_update(ziz_encoder *e);

/* The JSON text of a copy: the object's own text buffer may be in use by
 * another thread holding a reference to the same settings. */
static std::string user_values(ziz_data_t *settings)
{
	ziz_data_t *copy = ziz_data_create();
	ziz_data_apply(copy, settings);
	std::string text = ziz_data_get_json(copy);
	ziz_data_release(copy);
	return text;
}

bool ziz_encoder_update(ziz_encoder_t *encoder, ziz_data_t *settings)
{
	using phase = ziz_encoder::run_phase;
	if (!encoder || !settings)
		return false;
	ziz_encoder *e = encoder;
	bool changed = true;
	if (settings != e->settings) {
		std::lock_guard<std::mutex> lock(e->settings_mutex);
		const std::string before = user_values(e->settings);
		ziz_data_apply(e->settings, settings);
		changed = before != user_values(e->settings);
	}
	/* The same values again ask nothing of the type: a settings page that
	 * hands over everything at each save is no change to refuse. */
	if (!changed)
		return true;
	if (std::this_thread::get_id() == e->thread_id)
		return run_type_update(e); /* from a receiver's callback */

	bool starting;
	{
		std::lock_guard<std::mutex> lock(e->state_mutex);
		starting = e->phase == phase::starting;
	}
	std::unique_lock<std::mutex> lock(e->queue_mutex);
	if (!e->thread_running || e->stop) {
		/* The next start creates from these settings. A start under
		 * way may have read the old ones: its thread takes these
		 * before its first frame. */
		if (starting && e->info.update)
			++e->update_asked;
		return true;
	}
	if (!e->info.update) {
		lock.unlock();
		return run_type_update(e);
	}
	/* The encoder thread runs the update between two frames, so that
	 * update and encode never overlap and no lock is held around either. */
	const uint64_t ticket = ++e->update_asked;
	e->queue_cv.notify_one();
	e->update_cv.wait(lock, [e, ticket] { return e->update_answered >= ticket || !e->thread_running; });
	return e->update_answered >= ticket ? e->update_ok : true;
}

ziz_data_t *ziz_encoder_get_settings(const ziz_encoder_t *encoder)
{
	if (!encoder)
		return nullptr;
	ziz_data_addref(encoder->settings);
	return encoder->settings;
}

const char *ziz_encoder_get_name(const ziz_encoder_t *encoder)
{
	if (!encoder)
		return nullptr;
	auto *e = const_cast<ziz_encoder *>(encoder);
	std::lock_guard<std::mutex> lock(e->name_mutex);
	return e->name.c_str();
}

void ziz_encoder_set_name(ziz_encoder_t *encoder, const char *name)
{
	if (!encoder || !name)
		return;
	std::lock_guard<std::mutex> lock(encoder->name_mutex);
	encoder->name = name;
}

const char *ziz_encoder_get_id(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->info.id : nullptr;
}

const char *ziz_encoder_get_codec(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->info.codec : nullptr;
}

enum ziz_encoder_type ziz_encoder_get_type(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->info.type : ZIZ_ENCODER_AUDIO;
}

ziz_properties_t *ziz_encoder_properties(const ziz_encoder_t *encoder)
{
	if (!encoder || !encoder->info.get_properties)
		return nullptr;
	auto *e = const_cast<ziz_encoder *>(encoder);
	void *ctx;
	{
		std::lock_guard<std::mutex> lock(e->state_mutex);
		ctx = e->published_ctx;
		if (ctx)
			e->ctx_users++;
	}
	/* May run beside encode: the types' lists do not depend on what the
	 * instance is doing. */
	ziz_properties_t *props = e->info.get_properties(ctx);
	if (ctx) {
		std::lock_guard<std::mutex> lock(e->state_mutex);
		e->ctx_users--;
		e->state_cv.notify_all();
	}
	if (props)
		ziz_properties_apply_settings(props, e->settings);
	return props;
}

void ziz_encoder_set_video(ziz_encoder_t *encoder, video_t *video)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_VIDEO)
		return;
	if (encoder->active) {
		blog(LOG_WARNING, "encoder '%s': cannot change the video while active", ziz_encoder_get_name(encoder));
		return;
	}
	encoder->video = video;
}

void ziz_encoder_set_audio(ziz_encoder_t *encoder, audio_t *audio)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_AUDIO)
		return;
	if (encoder->active) {
		blog(LOG_WARNING, "encoder '%s': cannot change the audio while active", ziz_encoder_get_name(encoder));
		return;
	}
	encoder->audio = audio;
}

video_t *ziz_encoder_video(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->video.load() : nullptr;
}

audio_t *ziz_encoder_audio(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->audio.load() : nullptr;
}

void ziz_encoder_set_scaled_size(ziz_encoder_t *encoder, uint32_t width, uint32_t height)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_VIDEO)
		return;
	if (encoder->info.caps & ZIZ_ENCODER_CAP_PASS_TEXTURE) {
		blog(LOG_WARNING, "encoder '%s': scaled size not supported by this type", ziz_encoder_get_name(encoder));
		return;
	}
	if (encoder->active) {
		blog(LOG_WARNING, "encoder '%s': cannot set the scaled size while active", ziz_encoder_get_name(encoder));
		return;
	}
	encoder->scaled_cx = width;
	encoder->scaled_cy = height;
}

void ziz_encoder_set_preferred_video_format(ziz_encoder_t *encoder, enum video_format format)
{
	if (encoder && encoder->info.type == ZIZ_ENCODER_VIDEO && !encoder->active)
		encoder->preferred_format = format;
}

enum video_format ziz_encoder_get_preferred_video_format(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->preferred_format : VIDEO_FORMAT_NONE;
}

bool ziz_encoder_get_scale_info(const ziz_encoder_t *encoder, struct video_scale_info *info)
{
	if (!encoder || !info || encoder->info.type != ZIZ_ENCODER_VIDEO || encoder->scale.width == 0)
		return false;
	*info = encoder->scale;
	return true;
}

uint32_t ziz_encoder_get_width(const ziz_encoder_t *encoder)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_VIDEO)
		return 0;
	if (encoder->scaled_cx)
		return encoder->scaled_cx;
	struct ziz_video_info ovi;
	return encoder->video && ziz_get_video_info(&ovi) ? ovi.output_width : 0;
}

uint32_t ziz_encoder_get_height(const ziz_encoder_t *encoder)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_VIDEO)
		return 0;
	if (encoder->scaled_cy)
		return encoder->scaled_cy;
	struct ziz_video_info ovi;
	return encoder->video && ziz_get_video_info(&ovi) ? ovi.output_height : 0;
}

bool ziz_encoder_get_fps(const ziz_encoder_t *encoder, uint32_t *num, uint32_t *den)
{
	struct ziz_video_info ovi;
	if (!encoder || !encoder->video || !ziz_get_video_info(&ovi))
		return false;
	if (num)
		*num = ovi.fps_num;
	if (den)
		*den = ovi.fps_den;
	return true;
}

uint32_t ziz_encoder_get_sample_rate(const ziz_encoder_t *encoder)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_AUDIO || !encoder->audio)
		return 0;
	if (encoder->sample_rate)
		return encoder->sample_rate;
	return audio_output_get_sample_rate(encoder->audio);
}

uint32_t ziz_encoder_get_channels(const ziz_encoder_t *encoder)
{
	if (!encoder || encoder->info.type != ZIZ_ENCODER_AUDIO || !encoder->audio)
		return 0;
	if (encoder->channels)
		return encoder->channels;
	return audio_output_get_channels(encoder->audio);
}

size_t ziz_encoder_get_frame_size(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->frame_size : 0;
}

size_t ziz_encoder_get_mixer_index(const ziz_encoder_t *encoder)
{
	return encoder ? encoder->mixer_idx : 0;
}

bool ziz_encoder_get_extra_data(const ziz_encoder_t *encoder, uint8_t **extra_data, size_t *size)
{
	if (!encoder || !extra_data || !size)
		return false;
	auto *e = const_cast<ziz_encoder *>(encoder);
	/* The copy taken at start stays as it is until the next start, which
	 * can only come after every receiver of this run has left. */
	std::lock_guard<std::mutex> lock(e->state_mutex);
	if (!e->has_extra || e->phase != ziz_encoder::run_phase::running)
		return false;
	*extra_data = e->extra.data();
	*size = e->extra.size();
	return true;
}

bool ziz_encoder_active(const ziz_encoder_t *encoder)
{
	return encoder && encoder->active;
}

void ziz_encoder_request_keyframe(ziz_encoder_t *encoder)
{
	if (encoder && encoder->info.type == ZIZ_ENCODER_VIDEO)
		encoder->keyframe_requested = true;
}

/* ---- Input ---- */

/* Slots for a fifth of a second and two more: the encoder can fall behind
 * for a burst (a key frame, a busy machine; 130 ms at 30 fps is four
 * frames) without the render thread skipping, and one that cannot keep up
 * still shows as skipped frames soon. */
static size_t video_pool_slots(uint32_t fps_num, uint32_t fps_den)
{
	size_t per_fifth = (size_t)((fps_num + 5ull * fps_den - 1) / (5ull * fps_den));
	return std::max<size_t>(6, per_fifth + 2);
}

static void borrowed_buffer(void *, uint8_t *) {}

static int to_sws_flags(enum ziz_scale_type t);

/* How a decoded picture that the canvas is exactly feeds the type instead
 * of the canvas. */
enum class picture_feed {
	none,     /* not taken: the canvas is converted */
	canvas,   /* opaque packed BGR: the canvas would hold the same colours,
		   * so it goes through the canvas's own conversion */
	as_is,    /* already the type's format, size and colours: referenced */
	scaled,   /* the type's colours: chroma layout and size only */
	recolour, /* another matrix or range, same size and chroma layout:
		   * changed in one pass (yuv-matrix.hpp) */
};

static bool same_chroma_layout(AVPixelFormat picture, AVPixelFormat fed)
{
	const bool p420 = picture == AV_PIX_FMT_YUV420P || picture == AV_PIX_FMT_NV12;
	const bool f420 = fed == AV_PIX_FMT_YUV420P || fed == AV_PIX_FMT_NV12;
	return (p420 && f420) || (picture == AV_PIX_FMT_YUV444P && fed == AV_PIX_FMT_YUV444P);
}

/* Render thread: whether and how the picture is taken. Planar YUV in the
 * colours the encoder is fed needs no matrix or range change on the way;
 * in other colours it is changed straight into the type's format, the
 * colours it would have had through the canvas. Sets up the conversion on
 * first use. */
static picture_feed feed_of(ziz_encoder *e, const AVFrame *d)
{
	if (!d || d->width != (int)e->base_cx || d->height != (int)e->base_cy)
		return picture_feed::none;
	const AVPixelFormat f = (AVPixelFormat)d->format;
	if (f == AV_PIX_FMT_BGRA || f == AV_PIX_FMT_BGR0)
		return picture_feed::canvas;
	if (f != AV_PIX_FMT_YUV420P && f != AV_PIX_FMT_NV12 && f != AV_PIX_FMT_YUV422P && f != AV_PIX_FMT_YUV444P)
		return picture_feed::none;
	const bool full = d->color_range == AVCOL_RANGE_JPEG;
	const bool canvas_full = e->scale.range == VIDEO_RANGE_FULL;
	const bool is_709 = d->colorspace == AVCOL_SPC_BT709;
	const bool is_601 = d->colorspace == AVCOL_SPC_SMPTE170M || d->colorspace == AVCOL_SPC_BT470BG;
	const bool canvas_601 = e->scale.colorspace == VIDEO_CS_601;
	const bool same_size = e->scale.width == e->base_cx && e->scale.height == e->base_cy;
	if (full != canvas_full || !(canvas_601 ? is_601 : is_709)) {
		if (!same_size || !same_chroma_layout(f, e->yuv_format))
			return picture_feed::none;
		const yuv_matrix from = yuv_matrix_of(d);
		const int key = (int)from * 2 + full;
		if (key != e->recolour_key) {
			e->recolour = yuv_recolour_make(from, full, canvas_601 ? yuv_matrix::bt601 : yuv_matrix::bt709,
							canvas_full);
			e->recolour_key = key;
		}
		return picture_feed::recolour;
	}
	if (f == e->yuv_format && same_size)
		return picture_feed::as_is;
	if (e->decoded_sws && e->decoded_format == f)
		return picture_feed::scaled;
	sws_freeContext(e->decoded_sws);
	e->decoded_format = AV_PIX_FMT_NONE;
	e->decoded_sws = sws_getContext((int)e->base_cx, (int)e->base_cy, f, (int)e->scale.width, (int)e->scale.height,
					e->yuv_format, to_sws_flags(e->scale_type), nullptr, nullptr, nullptr);
	if (!e->decoded_sws)
		return picture_feed::none;
	e->decoded_format = f;
	return picture_feed::scaled;
}

/* Render thread, before a frame with a decoded picture. */
static bool takes_decoded(void *param, const AVFrame *decoded)
{
	return feed_of(static_cast<ziz_encoder *>(param), decoded) != picture_feed::none;
}

static yuv_planes slot_planes(const frame_slot &slot, AVPixelFormat format)
{
	yuv_planes p;
	for (int i = 0; i < 3; i++) {
		p.data[i] = slot.planes[i];
		p.linesize[i] = slot.linesize[i];
	}
	p.interleaved = format == AV_PIX_FMT_NV12;
	p.full_chroma = format == AV_PIX_FMT_YUV444P;
	return p;
}

static yuv_planes picture_planes(const AVFrame *d)
{
	yuv_planes p;
	for (int i = 0; i < 3; i++) {
		p.data[i] = d->data[i];
		p.linesize[i] = d->linesize[i];
	}
	p.interleaved = d->format == AV_PIX_FMT_NV12;
	p.full_chroma = d->format == AV_PIX_FMT_YUV444P;
	return p;
}

/* Render thread: convert into a free slot and leave. The canvas (or the
 * decoded picture) is read in place; nothing else is copied. */
static void receive_video(void *param, struct video_data *frame)
{
	auto *e = static_cast<ziz_encoder *>(param);
	frame_slot slot;
	bool have = false;
	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		if (e->stop)
			return;
		if (!e->free_slots.empty()) {
			slot = e->free_slots.back();
			e->free_slots.pop_back();
			have = true;
		}
	}
	if (!have) {
		video_output_add_skipped_frames(e->video, 1);
		return;
	}
	slot.timestamp = frame->timestamp;

	const picture_feed feed = feed_of(e, frame->decoded);
	const AVFrame *decoded = feed != picture_feed::none ? frame->decoded : nullptr;
	if (feed == picture_feed::as_is) {
		/* Already what the type takes: encoded where it lies. */
		slot.held = av_frame_clone(decoded);
		if (slot.held) {
			std::lock_guard<std::mutex> lock(e->queue_mutex);
			e->ready.push_back(slot);
			e->queue_cv.notify_one();
			return;
		}
	}
	int err = 0;
	if (feed == picture_feed::recolour) {
		yuv_recolour_run(e->recolour, picture_planes(decoded), slot_planes(slot, e->yuv_format),
				 (int)e->base_cx, (int)e->base_cy);
	} else {
		/* libswscale takes counted frames; these count nothing and free
		 * nothing, so neither side is copied. Packed BGR is read as the
		 * canvas is: the conversion has no alpha to write, so it never
		 * reads the fourth byte. */
		AVFrame *src = e->sws_src, *dst = e->sws_dst;
		uint8_t *pixels = feed == picture_feed::canvas ? decoded->data[0] : decoded ? nullptr : frame->data[0];
		const int linesize = feed == picture_feed::canvas ? decoded->linesize[0] : (int)frame->linesize[0];
		if (pixels) {
			src->data[0] = pixels;
			src->linesize[0] = linesize;
			src->buf[0] = av_buffer_create(pixels, (size_t)linesize * e->base_cy, borrowed_buffer, nullptr,
						       AV_BUFFER_FLAG_READONLY);
		}
		for (int i = 0; i < 4; i++) {
			dst->data[i] = slot.planes[i];
			dst->linesize[i] = slot.linesize[i];
		}
		dst->buf[0] = av_buffer_create(slot.planes[0], e->slot_bytes, borrowed_buffer, nullptr, 0);
		err = !dst->buf[0]			 ? AVERROR(ENOMEM)
		      : feed == picture_feed::scaled ? sws_scale_frame(e->decoded_sws, dst, decoded)
		      : src->buf[0]		 ? sws_scale_frame(e->sws, dst, src)
						 : AVERROR(EINVAL); /* no pixels and no picture it takes */
		av_buffer_unref(&src->buf[0]);
		av_buffer_unref(&dst->buf[0]);
	}

	std::lock_guard<std::mutex> lock(e->queue_mutex);
	if (err < 0) {
		/* Nothing to encode; the slot goes back unused. */
		e->free_slots.push_back(slot);
		video_output_add_skipped_frames(e->video, 1);
		return;
	}
	e->ready.push_back(slot);
	e->queue_cv.notify_one();
}

static bool yuv_format_supported(enum video_format f)
{
	return f == VIDEO_FORMAT_I420 || f == VIDEO_FORMAT_NV12 || f == VIDEO_FORMAT_I444;
}

static AVPixelFormat to_av_format(enum video_format f)
{
	switch (f) {
	case VIDEO_FORMAT_NV12:
		return AV_PIX_FMT_NV12;
	case VIDEO_FORMAT_I444:
		return AV_PIX_FMT_YUV444P;
	default:
		return AV_PIX_FMT_YUV420P;
	}
}

static int to_sws_flags(enum ziz_scale_type t)
{
	switch (t) {
	case ZIZ_SCALE_POINT:
		return SWS_POINT;
	case ZIZ_SCALE_BILINEAR:
		return SWS_BILINEAR;
	case ZIZ_SCALE_LANCZOS:
		return SWS_LANCZOS;
	case ZIZ_SCALE_AREA:
		return SWS_AREA;
	default:
		return SWS_BICUBIC;
	}
}

/* The canvas conversion and the frame pool. libswscale cuts each frame
 * into slices on threads of its own, so a 1080p frame costs the render
 * thread a fraction of a single-threaded conversion. */
static bool prepare_conversion(ziz_encoder *e)
{
	const video_scale_info &s = e->scale;
	e->yuv_format = to_av_format(s.format);
	unsigned cores = std::thread::hardware_concurrency();
	int threads = (int)std::max(1u, std::min(4u, cores / 2));
	e->sws = sws_alloc_context();
	e->sws_src = av_frame_alloc();
	e->sws_dst = av_frame_alloc();
	if (!e->sws || !e->sws_src || !e->sws_dst) {
		blog(LOG_ERROR, "encoder '%s': out of memory for the conversion", e->name.c_str());
		return false;
	}
	av_opt_set_int(e->sws, "srcw", (int)e->base_cx, 0);
	av_opt_set_int(e->sws, "srch", (int)e->base_cy, 0);
	av_opt_set_int(e->sws, "src_format", AV_PIX_FMT_BGRA, 0);
	av_opt_set_int(e->sws, "dstw", (int)s.width, 0);
	av_opt_set_int(e->sws, "dsth", (int)s.height, 0);
	av_opt_set_int(e->sws, "dst_format", e->yuv_format, 0);
	av_opt_set_int(e->sws, "sws_flags", to_sws_flags(e->scale_type), 0);
	av_opt_set_int(e->sws, "threads", threads, 0);
	if (sws_init_context(e->sws, nullptr, nullptr) < 0) {
		blog(LOG_ERROR, "encoder '%s': no conversion to %ux%u", e->name.c_str(), s.width, s.height);
		return false;
	}
	const int *coef = sws_getCoefficients(s.colorspace == VIDEO_CS_601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
	sws_setColorspaceDetails(e->sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, coef,
				 s.range == VIDEO_RANGE_FULL ? 1 : 0, 0, 1 << 16, 1 << 16);
	e->sws_src->width = (int)e->base_cx;
	e->sws_src->height = (int)e->base_cy;
	e->sws_src->format = AV_PIX_FMT_BGRA;
	e->sws_dst->width = (int)s.width;
	e->sws_dst->height = (int)s.height;
	e->sws_dst->format = e->yuv_format;

	int bytes = av_image_get_buffer_size(e->yuv_format, (int)s.width, (int)s.height, 32);
	if (bytes <= 0)
		return false;
	e->slot_bytes = (size_t)bytes;
	const size_t slots = video_pool_slots(e->fps_num, e->fps_den);
	for (size_t i = 0; i < slots; i++) {
		frame_slot slot;
		if (av_image_alloc(slot.planes, slot.linesize, (int)s.width, (int)s.height, e->yuv_format, 32) < 0) {
			blog(LOG_ERROR, "encoder '%s': out of memory for frames", e->name.c_str());
			return false;
		}
		e->free_slots.push_back(slot);
	}
	return true;
}

/* Starting thread (phase "starting", no lock held): what the type will be fed. */
static bool prepare_video(ziz_encoder *e)
{
	struct ziz_video_info ovi;
	video_t *video = e->video;
	if (!video || !ziz_get_video_info(&ovi)) {
		blog(LOG_WARNING, "encoder '%s': no video to encode", e->name.c_str());
		return false;
	}
	e->base_cx = video_output_get_width(video);
	e->base_cy = video_output_get_height(video);
	e->fps_num = ovi.fps_num;
	e->fps_den = ovi.fps_den ? ovi.fps_den : 1;
	e->scale_type = ovi.scale_type;

	video_scale_info s{};
	s.width = e->scaled_cx ? e->scaled_cx : ovi.output_width;
	s.height = e->scaled_cy ? e->scaled_cy : ovi.output_height;
	if (yuv_format_supported(e->preferred_format))
		s.format = e->preferred_format;
	else if (yuv_format_supported(ovi.output_format))
		s.format = ovi.output_format;
	else
		s.format = VIDEO_FORMAT_I420;
	s.colorspace = ovi.colorspace == VIDEO_CS_601 ? VIDEO_CS_601 : VIDEO_CS_709;
	s.range = ovi.range == VIDEO_RANGE_FULL ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
	if (e->info.get_video_info)
		e->info.get_video_info(nullptr, &s);
	if (!yuv_format_supported(s.format))
		s.format = VIDEO_FORMAT_I420;
	/* Chroma subsampling needs even sizes. */
	s.width &= ~1u;
	s.height &= ~1u;
	if (!e->base_cx || !e->base_cy || !s.width || !s.height) {
		blog(LOG_WARNING, "encoder '%s': video has no size", e->name.c_str());
		return false;
	}
	e->scale = s;

	return prepare_conversion(e);
}

/* Audio thread: append to the FIFO and leave. */
static void receive_audio(void *param, size_t mix_idx, struct audio_data *data)
{
	UNUSED_PARAMETER(mix_idx);
	auto *e = static_cast<ziz_encoder *>(param);
	bool dropped = false, first_drop = false;
	bool wake = false;
	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		if (e->stop || !data->frames)
			return;
		if (!e->have_first_ts) {
			e->have_first_ts = true;
			e->first_ts = data->timestamp;
		}
		/* An encoder stuck for seconds would grow this without end;
		 * the stream is lost anyway, keep memory bounded. */
		dropped = e->fifo_frames > (size_t)e->sample_rate * 10;
		if (dropped) {
			first_drop = !e->fifo_overflow_logged;
			e->fifo_overflow_logged = true;
		} else {
			const size_t bytes = e->frame_bytes * data->frames;
			/* Taken bytes go once they are half the FIFO: cheap and bounded. */
			if (e->fifo_pos && e->fifo_pos * 2 >= e->fifo[0].size()) {
				for (size_t i = 0; i < e->planes; i++)
					e->fifo[i].erase(e->fifo[i].begin(),
							 e->fifo[i].begin() + (ptrdiff_t)e->fifo_pos);
				e->fifo_pos = 0;
			}
			for (size_t i = 0; i < e->planes; i++) {
				const uint8_t *src = data->data[i];
				if (src)
					e->fifo[i].insert(e->fifo[i].end(), src, src + bytes);
				else
					e->fifo[i].insert(e->fifo[i].end(), bytes, 0);
			}
			e->fifo_frames += data->frames;
			wake = e->fifo_frames >= e->frame_size;
		}
	}
	if (first_drop)
		blog(LOG_WARNING, "encoder '%s': audio is piling up, dropping", e->name.c_str());
	if (wake && !dropped)
		e->queue_cv.notify_one();
}

/* Starting thread (phase "starting", no lock held). */
static bool prepare_audio(ziz_encoder *e)
{
	audio_t *audio = e->audio;
	if (!audio || !audio_output_get_sample_rate(audio)) {
		blog(LOG_WARNING, "encoder '%s': no audio to encode", e->name.c_str());
		return false;
	}
	audio_convert_info c{};
	c.samples_per_sec = audio_output_get_sample_rate(audio);
	c.speakers = audio_output_get_speakers(audio);
	c.format = AUDIO_FORMAT_FLOAT_PLANAR;
	if (e->info.get_audio_info)
		e->info.get_audio_info(nullptr, &c);
	const uint32_t channels = get_audio_channels(c.speakers);
	if (!c.samples_per_sec || !channels || !get_audio_bytes_per_channel(c.format)) {
		blog(LOG_ERROR, "encoder '%s': audio format not usable", e->name.c_str());
		return false;
	}
	e->aconv = c;
	e->sample_rate = c.samples_per_sec;
	e->channels = channels;
	e->planes = get_audio_planes(c.format, c.speakers);
	e->frame_bytes = get_audio_size(c.format, c.speakers, 1);
	e->fifo_pos = 0;
	e->fifo_frames = 0;
	e->fifo_overflow_logged = false;
	e->samples_sent = 0;
	for (auto &f : e->fifo)
		f.clear();
	return true;
}

static bool connect_input(ziz_encoder *e)
{
	if (e->info.type == ZIZ_ENCODER_VIDEO)
		return video_output_connect_decoded(e->video, receive_video, takes_decoded, e);
	return audio_output_connect(e->audio, e->mixer_idx, &e->aconv, receive_audio, e);
}

static void disconnect_input(ziz_encoder *e)
{
	if (e->info.type == ZIZ_ENCODER_VIDEO)
		video_output_disconnect(e->video, receive_video, e);
	else
		audio_output_disconnect(e->audio, e->mixer_idx, receive_audio, e);
}

static void free_run_state(ziz_encoder *e)
{
	std::vector<frame_slot> slots;
	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		slots.swap(e->free_slots);
		for (frame_slot &s : e->ready)
			slots.push_back(s);
		e->ready.clear();
	}
	for (frame_slot &s : slots) {
		av_frame_free(&s.held);
		av_freep(&s.planes[0]);
	}
	if (e->sws) {
		sws_freeContext(e->sws);
		e->sws = nullptr;
	}
	sws_freeContext(e->decoded_sws);
	e->decoded_sws = nullptr;
	e->decoded_format = AV_PIX_FMT_NONE;
	e->recolour_key = -1;
	av_frame_free(&e->sws_src);
	av_frame_free(&e->sws_dst);
	for (int i = 0; i < MAX_AV_PLANES; i++) {
		std::vector<uint8_t>().swap(e->fifo[i]);
		std::vector<uint8_t>().swap(e->abuf[i]);
	}
	e->sample_rate = 0;
	e->channels = 0;
	e->frame_size = 0;
}

/* ---- Encoder thread ---- */

static void deliver(ziz_encoder *e, struct encoder_packet *src)
{
	struct encoder_packet pkt = *src;
	pkt.type = e->info.type;
	pkt.encoder = e;
	pkt.buf = nullptr;
	if (pkt.type == ZIZ_ENCODER_AUDIO)
		pkt.keyframe = true;
	if (pkt.timebase_den == 0) {
		const bool video = pkt.type == ZIZ_ENCODER_VIDEO;
		pkt.timebase_num = video ? (int32_t)e->fps_den : 1;
		pkt.timebase_den = video ? (int32_t)e->fps_num : (int32_t)e->sample_rate;
	}
	pkt.dts_usec = pkt.dts * 1000000LL * pkt.timebase_num / pkt.timebase_den;
	pkt.sys_dts_usec = (int64_t)(e->first_ts / 1000) + pkt.dts_usec;

	/* One shared copy for every receiver that keeps the packet. */
	packet_buf *b = packet_buf_new(src->data, src->size);
	pkt.buf = b;
	pkt.data = b->data;

	std::lock_guard<std::recursive_mutex> lock(e->receivers_mutex);
	/* A receiver may disconnect itself (or another) from its callback. */
	std::vector<receiver> list = e->receivers;
	for (receiver &r : list) {
		auto it = std::find_if(e->receivers.begin(), e->receivers.end(), [&](const receiver &x) {
			return x.packet_cb == r.packet_cb && x.error_cb == r.error_cb && x.param == r.param;
		});
		if (it == e->receivers.end())
			continue;
		if (it->wait_keyframe) {
			if (!pkt.keyframe)
				continue;
			it->wait_keyframe = false;
		}
		struct encoder_packet copy = pkt;
		r.packet_cb(r.param, &copy);
	}
	packet_buf_release(b);
}

static bool run_encode(ziz_encoder *e, struct encoder_frame *f);

/* Encodes the converted frame in its slot, then gives the slot back. */
static bool encode_one(ziz_encoder *e, frame_slot slot)
{
	if (!e->have_first_ts) {
		e->have_first_ts = true;
		e->first_ts = slot.timestamp;
	}
	/* The frame index from its time keeps skipped frames as gaps, so
	 * video stays in step with audio. */
	const uint64_t elapsed = slot.timestamp >= e->first_ts ? slot.timestamp - e->first_ts : 0;
	const double frame_ns = 1e9 * e->fps_den / e->fps_num;
	int64_t pts = (int64_t)((double)elapsed / frame_ns + 0.5);
	if (pts <= e->last_pts)
		pts = e->last_pts + 1;
	e->last_pts = pts;

	struct encoder_frame f{};
	for (int i = 0; i < 4; i++) {
		f.data[i] = slot.held ? slot.held->data[i] : slot.planes[i];
		f.linesize[i] = (uint32_t)(slot.held ? slot.held->linesize[i] : slot.linesize[i]);
	}
	f.pts = pts;
	f.force_keyframe = e->keyframe_requested.exchange(false);
	bool ok = run_encode(e, &f);
	av_frame_free(&slot.held);
	std::lock_guard<std::mutex> lock(e->queue_mutex);
	e->free_slots.push_back(slot);
	return ok;
}

/* Runs the type's encode on one prepared frame and delivers the result. */
static bool run_encode(ziz_encoder *e, struct encoder_frame *f)
{
	struct encoder_packet pkt{};
	bool received = false;
	bool ok = e->info.encode(e->context, f, &pkt, &received);
	if (!ok) {
		blog(LOG_ERROR, "encoder '%s' (%s): encode failed", e->name.c_str(), e->info.id);
		return false;
	}
	if (received)
		deliver(e, &pkt);
	return true;
}

/* queue_mutex held by the caller's lock: one block of frame_size frames. */
static void take_audio_block(ziz_encoder *e, struct encoder_frame *f)
{
	const size_t bytes = e->frame_bytes * e->frame_size;
	for (size_t i = 0; i < e->planes; i++) {
		e->abuf[i].resize(bytes);
		memcpy(e->abuf[i].data(), e->fifo[i].data() + e->fifo_pos, bytes);
		f->data[i] = e->abuf[i].data();
		f->linesize[i] = (uint32_t)bytes;
	}
	e->fifo_pos += bytes;
	e->fifo_frames -= e->frame_size;
	f->frames = (uint32_t)e->frame_size;
	f->pts = e->samples_sent;
	e->samples_sent += (int64_t)e->frame_size;
}

/* Encoder thread, or a running encoder whose type takes no live update:
 * false (logged once, here or by the type) when the running instance
 * cannot take the settings; they apply at the next start. */
static bool run_type_update(ziz_encoder *e)
{
	if (!e->info.update) {
		blog(LOG_WARNING, "encoder '%s' (%s): settings cannot change while it runs; they apply at its next start",
		     ziz_encoder_get_name(e), e->info.id);
		return false;
	}
	return e->info.update(e->context, e->settings);
}

/* Encoder thread: one run of the type's update answers every ticket up to
 * `ticket`. */
static void answer_update(ziz_encoder *e, uint64_t ticket)
{
	const bool ok = run_type_update(e);
	std::lock_guard<std::mutex> lock(e->queue_mutex);
	e->update_answered = ticket;
	e->update_ok = ok;
	e->update_cv.notify_all();
}

static void encoder_thread(ziz_encoder *e)
{
	const bool video = e->info.type == ZIZ_ENCODER_VIDEO;
	bool ok = true;
	for (;;) {
		frame_slot slot;
		struct encoder_frame af{};
		uint64_t update = 0;
		{
			std::unique_lock<std::mutex> lock(e->queue_mutex);
			e->queue_cv.wait(lock, [e, video] {
				return e->stop || e->update_asked != e->update_answered ||
				       (video ? !e->ready.empty() : e->fifo_frames >= e->frame_size);
			});
			if (e->stop)
				break;
			if (e->update_asked != e->update_answered) {
				update = e->update_asked;
			} else if (video) {
				slot = e->ready.front();
				e->ready.pop_front();
			} else {
				take_audio_block(e, &af);
			}
		}
		if (update) {
			answer_update(e, update);
			continue;
		}
		if (!(video ? encode_one(e, slot) : run_encode(e, &af))) {
			ok = false;
			break;
		}
	}

	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		e->stop = true;
		/* Updates still waiting apply at the next start. */
		e->thread_running = false;
		e->update_cv.notify_all();
	}
	disconnect_input(e);

	if (!ok) {
		e->failed = true;
		std::lock_guard<std::recursive_mutex> lock(e->receivers_mutex);
		std::vector<receiver> list = e->receivers;
		for (receiver &r : list)
			if (r.error_cb)
				r.error_cb(r.param, e);
	}

	{
		/* get_properties calls still using the instance finish first. */
		std::unique_lock<std::mutex> lock(e->state_mutex);
		e->published_ctx = nullptr;
		e->state_cv.wait(lock, [e] { return e->ctx_users == 0; });
	}
	e->info.destroy(e->context);
	e->context = nullptr;
	free_run_state(e);
	{
		/* Its last receiver left from a callback: nobody will join
		 * before the next connect, so say so now. */
		std::lock_guard<std::recursive_mutex> lock(e->receivers_mutex);
		if (e->stop_requested)
			e->active = false;
	}
	/* The reference taken at start; may be the last one. */
	ziz_encoder_release(e);
}

/* Starting thread (phase "starting", no lock held); no receivers yet. */
static bool encoder_start(ziz_encoder *e)
{
	e->failed = false;
	e->have_first_ts = false;
	e->last_pts = -1;
	e->keyframe_requested = false;
	e->scale = video_scale_info{};
	{
		/* The create reads the settings as they are now. */
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		e->stop = false;
		e->update_answered = e->update_asked;
	}

	bool ok = e->info.type == ZIZ_ENCODER_VIDEO ? prepare_video(e) : prepare_audio(e);
	if (ok) {
		e->context = e->info.create(e->settings, e);
		if (!e->context) {
			blog(LOG_ERROR, "encoder '%s' (%s): failed to create", e->name.c_str(), e->info.id);
			ok = false;
		}
	}
	if (ok && e->info.type == ZIZ_ENCODER_AUDIO) {
		e->frame_size = e->info.get_frame_size ? e->info.get_frame_size(e->context) : 0;
		if (!e->frame_size)
			e->frame_size = 1024;
	}
	/* Our own copy: outputs read it on their threads while the type's
	 * buffer belongs to the encoder thread. */
	std::vector<uint8_t> extra;
	bool has_extra = false;
	if (ok && e->info.get_extra_data) {
		uint8_t *data = nullptr;
		size_t size = 0;
		if (e->info.get_extra_data(e->context, &data, &size) && data && size) {
			extra.assign(data, data + size);
			has_extra = true;
		}
	}
	if (!ok) {
		if (e->context)
			e->info.destroy(e->context);
		e->context = nullptr;
		free_run_state(e);
		e->scale = video_scale_info{};
		return false;
	}
	{
		std::lock_guard<std::mutex> lock(e->state_mutex);
		e->extra.swap(extra);
		e->has_extra = has_extra;
		e->published_ctx = e->context;
	}

	ziz_encoder_addref(e); /* dropped by the thread at its end */
	e->active = true;
	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		e->thread_running = true;
	}
	e->thread = std::thread(encoder_thread, e);
	e->thread_id = e->thread.get_id();
	if (!connect_input(e)) {
		blog(LOG_ERROR, "encoder '%s': could not connect to its input", e->name.c_str());
		{
			std::lock_guard<std::mutex> lock(e->queue_mutex);
			e->stop = true;
		}
		e->queue_cv.notify_all();
		e->thread.join(); /* the thread destroys the instance */
		e->thread_id = std::thread::id();
		e->active = false;
		e->scale = video_scale_info{};
		return false;
	}
	blog(LOG_INFO, "encoder '%s' (%s) started", e->name.c_str(), e->info.id);
	return true;
}

/* Stopping thread (phase "stopping", no lock held): waits for the encoder
 * thread, which cleans up after itself. */
static void encoder_join(ziz_encoder *e)
{
	{
		std::lock_guard<std::mutex> lock(e->queue_mutex);
		e->stop = true;
	}
	e->queue_cv.notify_all();
	if (e->thread.joinable())
		e->thread.join();
	e->thread_id = std::thread::id();
	e->active = false;
	e->scale = video_scale_info{};
	{
		std::lock_guard<std::recursive_mutex> lock(e->receivers_mutex);
		e->stop_requested = false;
	}
	blog(LOG_INFO, "encoder '%s' (%s) stopped", e->name.c_str(), e->info.id);
}

/* With state_mutex held by `lock` and a run without receivers: ends it,
 * with the lock released while the thread is joined. */
static void stop_run(ziz_encoder *e, std::unique_lock<std::mutex> &lock)
{
	e->phase = ziz_encoder::run_phase::stopping;
	lock.unlock();
	encoder_join(e);
	lock.lock();
	e->phase = ziz_encoder::run_phase::idle;
	e->state_cv.notify_all();
}

/* With state_mutex held by `lock`: waits until no other thread is starting
 * or stopping the encoder, and finishes a run whose last receiver left from
 * its own callback. Returns with the phase idle or running (with
 * receivers). */
static void settle(ziz_encoder *e, std::unique_lock<std::mutex> &lock)
{
	using phase = ziz_encoder::run_phase;
	for (;;) {
		e->state_cv.wait(lock, [e] { return e->phase == phase::idle || e->phase == phase::running; });
		if (e->phase == phase::idle)
			return;
		bool ended;
		{
			std::lock_guard<std::recursive_mutex> r(e->receivers_mutex);
			ended = e->stop_requested;
		}
		if (!ended)
			return;
		stop_run(e, lock);
	}
}

static bool same(const receiver &r, ziz_encoder_packet_cb p, ziz_encoder_error_cb er, void *param)
{
	return r.packet_cb == p && r.error_cb == er && r.param == param;
}

bool ziz_encoder_connect_packets(ziz_encoder_t *encoder, ziz_encoder_packet_cb packet_cb,
				 ziz_encoder_error_cb error_cb, void *param)
{
	using phase = ziz_encoder::run_phase;
	if (!encoder || !packet_cb)
		return false;
	ziz_encoder *e = encoder;
	if (std::this_thread::get_id() == e->thread_id) {
		blog(LOG_ERROR, "encoder '%s': connect from its own thread refused", e->name.c_str());
		return false;
	}
	const bool video = e->info.type == ZIZ_ENCODER_VIDEO;

	std::unique_lock<std::mutex> lock(e->state_mutex);
	settle(e, lock);
	if (e->phase == phase::running) {
		bool added = false, refused_failed = false;
		{
			std::lock_guard<std::recursive_mutex> r(e->receivers_mutex);
			bool dup = std::any_of(e->receivers.begin(), e->receivers.end(),
					       [&](const receiver &x) { return same(x, packet_cb, error_cb, param); });
			refused_failed = !dup && e->failed;
			if (!dup && !refused_failed) {
				/* A late receiver starts on a keyframe. */
				e->receivers.push_back({packet_cb, error_cb, param, video});
				if (video)
					e->keyframe_requested = true;
				added = true;
			}
		}
		lock.unlock();
		if (refused_failed)
			blog(LOG_WARNING, "encoder '%s' has failed; not connecting", ziz_encoder_get_name(e));
		return added;
	}

	/* Idle: this thread starts it; others wait in settle(). */
	e->phase = phase::starting;
	lock.unlock();
	bool ok = encoder_start(e);
	lock.lock();
	if (ok) {
		std::lock_guard<std::recursive_mutex> r(e->receivers_mutex);
		e->receivers.push_back({packet_cb, error_cb, param, false});
	}
	e->phase = ok ? phase::running : phase::idle;
	e->state_cv.notify_all();
	return ok;
}

void ziz_encoder_disconnect_packets(ziz_encoder_t *encoder, ziz_encoder_packet_cb packet_cb,
				    ziz_encoder_error_cb error_cb, void *param)
{
	using phase = ziz_encoder::run_phase;
	if (!encoder)
		return;
	ziz_encoder *e = encoder;
	/* True when it was the last receiver. */
	auto remove = [&]() {
		std::lock_guard<std::recursive_mutex> lock(e->receivers_mutex);
		auto it = std::find_if(e->receivers.begin(), e->receivers.end(),
				       [&](const receiver &r) { return same(r, packet_cb, error_cb, param); });
		if (it == e->receivers.end())
			return false;
		e->receivers.erase(it);
		if (e->receivers.empty())
			e->stop_requested = true;
		return e->receivers.empty();
	};

	if (std::this_thread::get_id() == e->thread_id) {
		/* From a receiver's callback: the loop ends after this packet
		 * and the thread cleans up; the next connect, disconnect or
		 * the last release joins it. */
		if (remove()) {
			std::lock_guard<std::mutex> lock(e->queue_mutex);
			e->stop = true;
		}
		return;
	}

	std::unique_lock<std::mutex> lock(e->state_mutex);
	settle(e, lock);
	if (e->phase != phase::running || !remove())
		return;
	stop_run(e, lock);
}
