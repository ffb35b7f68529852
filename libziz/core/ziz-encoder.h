#pragma once
/* Encoders: the types registry and encoder objects that turn the canvas
 * (video output) and the audio mixes into compressed packets for outputs.
 *
 * A module fills a ziz_encoder_info and registers it from its load callback;
 * the engine copies the struct. An encoder object pulls frames from the
 * video output (video encoders) or blocks of the type's frame size (1024
 * for AAC) from one mix of the audio output (audio encoders), converts them
 * to what the type wants, encodes on its own thread and hands every packet
 * to each connected receiver (outputs).
 *
 * Threads:
 *  - create (and get_video_info / get_audio_info / get_frame_size /
 *    get_extra_data right after it) runs on the thread that connects the
 *    first receiver; get_defaults and get_properties on the calling thread
 *    (get_properties of a running instance may run beside its encode).
 *  - encode, update and destroy of an instance run on the encoder's own
 *    thread, never on the render or audio thread, never two at a time:
 *    ziz_encoder_update hands the settings over, the type's update runs
 *    between two frames and the caller waits for its answer. The render thread converts each canvas frame
 *    (or, when the canvas is exactly one decoded video picture, that
 *    picture) into a free slot of the encoder's pool and returns; encode
 *    reads the slot in place, valid for the call. The audio thread appends
 *    to a queue. When a video encoder's pool is full the frame is skipped
 *    and counted in the video output's skipped frames.
 *  - packet receivers are called on the encoder's thread, one packet at a
 *    time, in dts order per encoder; they must not block for long.
 *  - no engine lock is held while a type callback or the log handler runs,
 *    so either may take locks of its own (and call ziz_encoder_* getters).
 *    A connect or disconnect that meets another thread starting or
 *    stopping the same encoder waits for it.
 *
 * Every ziz_encoder_* call accepts NULL and then does nothing (returns
 * false / 0 / NULL). */
#include "../util/c99defs.h"
#include "../data/ziz-data.h"
#include "../media-io/video-io.h"
#include "../media-io/audio-io.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_encoder ziz_encoder_t;
typedef struct ziz_weak_encoder ziz_weak_encoder_t;
typedef struct ziz_properties ziz_properties_t;

enum ziz_encoder_type {
	ZIZ_ENCODER_AUDIO, /* 0 */
	ZIZ_ENCODER_VIDEO, /* 1 */
};

/* Capabilities (ziz_get_encoder_caps). */
#define ZIZ_ENCODER_CAP_DEPRECATED (1 << 0)   /* 1: hidden from new choices */
#define ZIZ_ENCODER_CAP_PASS_TEXTURE (1 << 1) /* 2: takes the canvas texture, no scaled size */

/* ---- Packets ---- */

/* One compressed packet. `pts`/`dts` count in timebase_num/timebase_den
 * seconds from the encoder's first frame (video: frames at the canvas rate,
 * audio: samples at the mix rate). `sys_dts_usec` is the capture time of
 * dts on the engine's monotonic clock (os_gettime_ns()/1000, the clock of
 * video_data.timestamp), so that an output can line up encoders that
 * started at different moments.
 *
 * In a receiver call the packet is borrowed: valid only during the call.
 * To keep it, take a reference with ziz_encoder_packet_ref (the data is
 * shared, counted, never copied) and drop it with ziz_encoder_packet_release. */
struct encoder_packet {
	uint8_t *data;
	size_t size;

	int64_t pts;
	int64_t dts;
	int32_t timebase_num;
	int32_t timebase_den;

	enum ziz_encoder_type type;
	bool keyframe;

	int64_t dts_usec;     /* dts in microseconds (from pts/dts, timebase) */
	int64_t sys_dts_usec; /* see above */

	/* Set by outputs: the stream index within the output (audio index
	 * 0..5 of ziz_output_set_audio_encoder; 0 for video). */
	size_t track_idx;

	/* H.264 nal_ref_idc of the most important NAL in the packet (0..3);
	 * a sender drops lower priorities first. 0 for audio. */
	int priority;
	int drop_priority;

	/* Borrowed: the encoder that made it (no reference held). */
	ziz_encoder_t *encoder;

	/* Internal: the shared data buffer; NULL for a borrowed packet. */
	void *buf;
};

/* dst becomes a new reference to src's data (src may be borrowed). */
EXPORT void ziz_encoder_packet_ref(struct encoder_packet *dst, const struct encoder_packet *src);
/* Drops a reference taken with ziz_encoder_packet_ref and clears the packet. */
EXPORT void ziz_encoder_packet_release(struct encoder_packet *packet);

/* ---- Types (the plug-in interface) ---- */

/* Input handed to a type's encode callback. Video: planes in the format
 * asked for by get_video_info (I420 or NV12 by default) at the encoder's
 * size; audio: in the format get_audio_info settled, `frames`
 * samples per channel (the type's frame size). */
struct encoder_frame {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint32_t frames; /* audio: samples per channel */
	int64_t pts;     /* video: frame index; audio: sample index */
	bool force_keyframe; /* video: a receiver joined; make this an IDR */
};

/* What a video encoder is fed. At each start the engine fills it in (the
 * preferred format, else the video's output format when it can produce it,
 * else I420; the scaled size) and calls get_video_info(NULL, info), which
 * may change the format, before the type's create; create reads the result
 * with ziz_encoder_get_scale_info. */
struct video_scale_info {
	enum video_format format;
	uint32_t width;
	uint32_t height;
	enum video_range_type range;
	enum video_colorspace colorspace;
};

/* Audio (struct audio_convert_info of media-io/audio-io.h): at each start
 * the engine fills in the audio output's rate and layout with float planar
 * samples and calls get_audio_info(NULL, info), which may change any of
 * them, before the type's create; the mix is then delivered converted to
 * that. create reads it with ziz_encoder_get_sample_rate / _get_channels. */

struct ziz_encoder_info {
	const char *id; /* required, unique */
	enum ziz_encoder_type type;
	const char *codec; /* "h264", "AAC", ... ; required */

	/* Display name in the locale of ziz_startup; required. */
	const char *(*get_name)(void *type_data);
	/* Called at start (first receiver connected); returns the instance or
	 * NULL (the start fails). `encoder` is borrowed. */
	void *(*create)(ziz_data_t *settings, ziz_encoder_t *encoder);
	void (*destroy)(void *data);
	/* Encodes one frame; sets *received when `packet` was filled (the
	 * packet's data stays valid until the next encode or destroy). A NULL
	 * frame asks to drain: called until *received stays false. False = an
	 * encoder failure: the engine stops the encoder and tells its
	 * receivers (their outputs stop with -8). Encoder thread. */
	bool (*encode)(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received);
	/* Audio: samples per channel per encode call (1024 for AAC). */
	size_t (*get_frame_size)(void *data);

	void (*get_defaults)(ziz_data_t *settings);
	/* `data` is NULL when the list is asked for by type id. */
	ziz_properties_t *(*get_properties)(void *data);
	/* Settings changed while running (bitrate may change live). False
	 * when the running instance cannot take them (the type logs which
	 * and why, once); they then apply at its next create. Encoder
	 * thread. A type without it takes no change while running. */
	bool (*update)(void *data, ziz_data_t *settings);
	/* Codec header (SPS/PPS, AudioSpecificConfig); borrowed. Asked once,
	 * right after create; the engine keeps a copy. */
	bool (*get_extra_data)(void *data, uint8_t **extra_data, size_t *size);
	/* The encoder's SEI; informational: a type that needs it in the stream
	 * puts it into its first packet itself (x264 does). */
	bool (*get_sei_data)(void *data, uint8_t **sei_data, size_t *size);
	void (*get_audio_info)(void *data, struct audio_convert_info *info);
	void (*get_video_info)(void *data, struct video_scale_info *info);

	void *type_data;
	void (*free_type_data)(void *type_data);

	uint32_t caps;
};

/* Registers a type; a second registration of an id is logged and ignored. */
EXPORT void ziz_register_encoder_s(const struct ziz_encoder_info *info, size_t size);
#define ziz_register_encoder(info) ziz_register_encoder_s(info, sizeof(struct ziz_encoder_info))

/* ---- Type queries (unknown ids give NULL / 0) ---- */

/* False past the last type; *id is borrowed (owned by the engine). */
EXPORT bool ziz_enum_encoder_types(size_t idx, const char **id);
EXPORT const char *ziz_encoder_get_display_name(const char *id);
EXPORT const char *ziz_get_encoder_codec(const char *id);
EXPORT enum ziz_encoder_type ziz_get_encoder_type(const char *id); /* AUDIO for unknown ids */
EXPORT uint32_t ziz_get_encoder_caps(const char *id);
/* New reference (release it): the type's defaults, held as default values
 * (ziz_data_has_user_value is false for them). NULL for unknown ids. */
EXPORT ziz_data_t *ziz_encoder_defaults(const char *id);
/* New list (ziz_properties_destroy) with the defaults applied; NULL for
 * unknown ids or types without properties. */
EXPORT ziz_properties_t *ziz_get_encoder_properties(const char *id);

/* ---- Encoder objects ---- */

/* New reference (release with ziz_encoder_release); NULL for an unknown id.
 * `settings` may be NULL (defaults); it is applied over the type's
 * defaults. `hotkey_data` is accepted for the calling convention (encoders
 * register no hotkeys). Caller's thread. */
EXPORT ziz_encoder_t *ziz_video_encoder_create(const char *id, const char *name, ziz_data_t *settings,
					       ziz_data_t *hotkey_data);
/* `mixer_idx` 0..5 selects the mix (track 1..6) the encoder reads. */
EXPORT ziz_encoder_t *ziz_audio_encoder_create(const char *id, const char *name, ziz_data_t *settings,
					       size_t mixer_idx, ziz_data_t *hotkey_data);

EXPORT void ziz_encoder_addref(ziz_encoder_t *encoder);
/* The last release of a running encoder waits for its thread to end. */
EXPORT void ziz_encoder_release(ziz_encoder_t *encoder);

EXPORT ziz_weak_encoder_t *ziz_encoder_get_weak_encoder(ziz_encoder_t *encoder); /* new weak reference */
EXPORT ziz_encoder_t *ziz_weak_encoder_get_encoder(ziz_weak_encoder_t *weak);    /* new reference or NULL */
EXPORT void ziz_weak_encoder_addref(ziz_weak_encoder_t *weak);
EXPORT void ziz_weak_encoder_release(ziz_weak_encoder_t *weak);
EXPORT bool ziz_weak_encoder_references_encoder(ziz_weak_encoder_t *weak, ziz_encoder_t *encoder);

/* Applies `settings` over the current ones (user values win). A running
 * encoder whose values changed passes them to its type's update between
 * two frames; the call waits for it (at most one encode) and returns false
 * when the running instance could not take them (logged once): the stored
 * settings then apply at its next start. True when nothing changed or the
 * encoder is not running; false for NULL. */
EXPORT bool ziz_encoder_update(ziz_encoder_t *encoder, ziz_data_t *settings);
/* New reference: the current settings (defaults included). */
EXPORT ziz_data_t *ziz_encoder_get_settings(const ziz_encoder_t *encoder);
/* Borrowed. */
EXPORT const char *ziz_encoder_get_name(const ziz_encoder_t *encoder);
EXPORT void ziz_encoder_set_name(ziz_encoder_t *encoder, const char *name);
EXPORT const char *ziz_encoder_get_id(const ziz_encoder_t *encoder);
EXPORT const char *ziz_encoder_get_codec(const ziz_encoder_t *encoder);
EXPORT enum ziz_encoder_type ziz_encoder_get_type(const ziz_encoder_t *encoder);
/* New list or NULL; the instance's own when running. */
EXPORT ziz_properties_t *ziz_encoder_properties(const ziz_encoder_t *encoder);

/* Attach the engine's video (ziz_get_video) or audio (ziz_get_audio). Video
 * encoders ignore set_audio and audio encoders set_video. Refused (logged)
 * while the encoder is active. */
EXPORT void ziz_encoder_set_video(ziz_encoder_t *encoder, video_t *video);
EXPORT void ziz_encoder_set_audio(ziz_encoder_t *encoder, audio_t *audio);
EXPORT video_t *ziz_encoder_video(const ziz_encoder_t *encoder); /* borrowed */
EXPORT audio_t *ziz_encoder_audio(const ziz_encoder_t *encoder); /* borrowed */
/* Scale to width × height (0 × 0: the video's output size). Refused while
 * active or for types with ZIZ_ENCODER_CAP_PASS_TEXTURE. */
EXPORT void ziz_encoder_set_scaled_size(ziz_encoder_t *encoder, uint32_t width, uint32_t height);
/* The format the encoder is fed; VIDEO_FORMAT_NONE = the type's choice. */
EXPORT void ziz_encoder_set_preferred_video_format(ziz_encoder_t *encoder, enum video_format format);
EXPORT enum video_format ziz_encoder_get_preferred_video_format(const ziz_encoder_t *encoder);

/* What a started video encoder is fed (see video_scale_info); false when
 * not started or not a video encoder. */
EXPORT bool ziz_encoder_get_scale_info(const ziz_encoder_t *encoder, struct video_scale_info *info);
/* Size the encoder produces (the scaled size, else the video's output size). */
EXPORT uint32_t ziz_encoder_get_width(const ziz_encoder_t *encoder);
EXPORT uint32_t ziz_encoder_get_height(const ziz_encoder_t *encoder);
/* Video rate of the attached video; false without one. */
EXPORT bool ziz_encoder_get_fps(const ziz_encoder_t *encoder, uint32_t *num, uint32_t *den);
/* Audio: sample rate and channel count fed to the type; 0 without audio. */
EXPORT uint32_t ziz_encoder_get_sample_rate(const ziz_encoder_t *encoder);
EXPORT uint32_t ziz_encoder_get_channels(const ziz_encoder_t *encoder);
EXPORT size_t ziz_encoder_get_frame_size(const ziz_encoder_t *encoder);
EXPORT size_t ziz_encoder_get_mixer_index(const ziz_encoder_t *encoder);

/* Codec header of a running encoder, available right after a successful
 * connect: "h264" Annex B SPS+PPS (its packets are Annex B too), "AAC" the
 * AudioSpecificConfig (packets are raw, no ADTS). Borrowed: the engine's
 * copy, taken at start and unchanged until the encoder starts again, which
 * it can only do after every receiver of this run has left; so a receiver
 * may read it from any thread while it is connected. */
EXPORT bool ziz_encoder_get_extra_data(const ziz_encoder_t *encoder, uint8_t **extra_data, size_t *size);

/* True while at least one receiver is connected (the encoder runs). */
EXPORT bool ziz_encoder_active(const ziz_encoder_t *encoder);

/* ---- Receivers (outputs) ---- */

/* A packet (borrowed, see encoder_packet). Encoder thread. */
typedef void (*ziz_encoder_packet_cb)(void *param, struct encoder_packet *packet);
/* The encoder failed and stopped; no more packets come to this receiver.
 * The receiver stays connected until it disconnects (from this callback or
 * later); a failed encoder refuses new receivers until the last one has
 * gone. Encoder thread. */
typedef void (*ziz_encoder_error_cb)(void *param, ziz_encoder_t *encoder);

/* Connects a receiver. The first one starts the encoder: the type's
 * create runs on the caller's thread, then the encoder connects to its
 * video output or mix and starts its thread. False (logged) when the
 * encoder has no video/audio, the type's create fails, or the pair is
 * already connected. Packets flow from the next frame on; a receiver
 * connected to a running video encoder gets its first packet at the next
 * keyframe (the encoder is asked for one). */
EXPORT bool ziz_encoder_connect_packets(ziz_encoder_t *encoder, ziz_encoder_packet_cb packet_cb,
					ziz_encoder_error_cb error_cb, void *param);
/* Returns when no call of that receiver runs any more. The last receiver
 * stops the encoder: its input is disconnected, frames still queued are
 * dropped, its thread ends and the type's instance is destroyed. Allowed
 * from within the receiver's own callbacks (the stop then finishes on the
 * encoder thread). */
EXPORT void ziz_encoder_disconnect_packets(ziz_encoder_t *encoder, ziz_encoder_packet_cb packet_cb,
					   ziz_encoder_error_cb error_cb, void *param);

/* Asks a running video encoder for a keyframe at the next frame. */
EXPORT void ziz_encoder_request_keyframe(ziz_encoder_t *encoder);

#ifdef __cplusplus
}
#endif
