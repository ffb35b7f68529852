#pragma once
/* Outputs: reference-counted engine objects that send encoded (or raw)
 * media somewhere: a stream to a server, a recording to a file, a replay
 * buffer in memory.
 *
 * References: ziz_output_create and ziz_weak_output_get_output return a new
 * reference (release with ziz_output_release); everything else returns
 * borrowed pointers unless it says otherwise. Every call accepts NULL for
 * the output (and for any pointer argument) and then does nothing and
 * returns 0 / false / NULL.
 *
 * Signals on the output's own handler, each with "output" (ptr) in the call
 * data:
 *   "starting"   at every accepted start, on the caller's thread, before
 *                ziz_output_start returns (read ziz_output_get_active_delay
 *                in the handler to learn whether a delay runs);
 *   "start"      when the media really flows: for a stream only after the
 *                server accepted the publish (see "rtmp_output" below);
 *                raised on the output's own thread (never inside
 *                ziz_output_start for network types);
 *   "stopping"   at every ziz_output_stop / ziz_output_force_stop of an
 *                active output, on the caller's thread;
 *   "stop"       ("code" int, "last_error" string, NULL when none) once per
 *                active period, when buffered data and the delay have gone
 *                out (at once for a force stop or a failure); on the
 *                output's thread or the caller's;
 *   "reconnect"  ("timeout_sec" int) before each wait for a reconnect try;
 *   "reconnect_success" when a reconnect published again: the server
 *                accepted it as for "start". The code and last error of
 *                the lost connection are then cleared, so a later normal
 *                stop is 0 without error; a later failure reports itself.
 * A "stop" with code 0 never carries a last error.
 * No engine lock is held while a signal is emitted, a type callback or the
 * log handler runs; a handler may call ziz_output_* getters, but must not
 * release the last reference.
 *
 * "rtmp_output": the server has accepted the publish once the header and
 * the first media (a picture and, with audio, a sound packet) have been
 * written and the TCP socket reports every byte up to them acknowledged by
 * the server with the connection still open. The library we publish with
 * waits for the server's answer to the publish command but does not let us
 * read it, and returns without error when the server closed the connection
 * instead; the socket's own counters tell the two apart. (Where the socket
 * cannot be found, written media without an error counts.) A connection
 * that ends before that is a refused publish (-3), not a lost one: it is
 * not retried, and a reconnect's retry budget is restored only once a new
 * connection was accepted. A server that closes right after the publish
 * command (connect and createStream accepted) refused the stream (-3); one
 * that cannot be reached, or does not speak RTMP, is -2.
 *
 * Active: ziz_output_active is true from an accepted ziz_output_start until
 * "stop" has been raised, also while delaying or reconnecting. Bytes, frames
 * and dropped frames restart at 0 at every start. */
#include "../util/c99defs.h"
#include "../callback/signal.h"
#include "../callback/proc.h"
#include "../data/ziz-data.h"
#include "../media-io/video-io.h"
#include "ziz-properties.h"
#include "ziz-hotkey.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_output ziz_output_t;
typedef struct ziz_weak_output ziz_weak_output_t;
typedef struct ziz_encoder ziz_encoder_t;
typedef struct ziz_service ziz_service_t;
typedef struct audio_output audio_t;
struct encoder_packet; /* ziz-encoder.h */
struct audio_data;     /* media-io/audio-io.h */

/* ---- Codes of "stop" (and of ziz_output_signal_stop) ---- */
#define ZIZ_OUTPUT_SUCCESS 0
#define ZIZ_OUTPUT_BAD_PATH -1
#define ZIZ_OUTPUT_CONNECT_FAILED -2
#define ZIZ_OUTPUT_INVALID_STREAM -3
#define ZIZ_OUTPUT_ERROR -4
#define ZIZ_OUTPUT_DISCONNECTED -5
#define ZIZ_OUTPUT_UNSUPPORTED -6
#define ZIZ_OUTPUT_NO_SPACE -7
#define ZIZ_OUTPUT_ENCODE_ERROR -8

/* ---- Type flags ---- */
#define ZIZ_OUTPUT_VIDEO (1 << 0)
#define ZIZ_OUTPUT_AUDIO (1 << 1)
#define ZIZ_OUTPUT_AV (ZIZ_OUTPUT_VIDEO | ZIZ_OUTPUT_AUDIO)
#define ZIZ_OUTPUT_ENCODED (1 << 2)
#define ZIZ_OUTPUT_SERVICE (1 << 3)
#define ZIZ_OUTPUT_MULTI_TRACK (1 << 4)

/* ziz_output_set_delay flags: keep the delayed data across a reconnect. */
#define ZIZ_OUTPUT_DELAY_PRESERVE (1 << 0)

/* Audio encoders per output (ENCODED) and raw mixes (raw outputs). */
#define MAX_OUTPUT_AUDIO_ENCODERS 6
#define MAX_OUTPUT_VIDEO_ENCODERS 1

/* ==== The output-type module interface ====================================
 *
 * A module fills a ziz_output_info and registers it from its load callback;
 * the core copies the struct.
 *
 * Life of one active period, as a type sees it:
 *   1. start(data) on the caller's thread (or, with a delay, on the core's
 *      delay thread when the delay has passed). A type that connects returns
 *      true at once and connects on a thread of its own. When it is ready it
 *      calls ziz_output_begin_data_capture(output, 0), which connects the
 *      encoders (ENCODED) or the raw video/mixes, and raises "start". A type
 *      whose peer must accept the data first (a stream server) calls
 *      ziz_output_begin_data_capture_unconfirmed instead, then
 *      ziz_output_confirm_data_capture once the peer accepted it. A
 *      start that fails later is reported with ziz_output_signal_stop(output,
 *      code) (after ziz_output_set_last_error). Returning false from start
 *      ends the start: ziz_output_start returns false (no signal).
 *   2. encoded_packet / raw_video / raw_audio while capturing. Encoded
 *      packets come interleaved (rising dts in µs across all tracks), video
 *      starting on a keyframe, each packet a new reference that the callback
 *      keeps or releases (ziz_encoder_packet_release); a NULL packet means
 *      an encoder failed (the core then stops the output with -8).
 *   3. stop(data, ts) on the caller's (or the delay) thread: `ts` is the
 *      stop time (ns, the clock of ziz-encoder timestamps; 0 = at once).
 *      The type sends what it holds up to `ts`, then calls
 *      ziz_output_end_data_capture(output) (which raises "stop" with code 0
 *      unless a failure code was signalled). A force stop calls stop with
 *      ts 0 after the core dropped its own buffers: the type closes at once,
 *      a file type still writes its trailer.
 *   4. A failure at any time: ziz_output_set_last_error, then
 *      ziz_output_signal_stop(output, code). The core disconnects capture;
 *      for ZIZ_OUTPUT_DISCONNECTED on an output with reconnect retries left
 *      it raises "reconnect" and calls start again after the retry delay
 *      (the type then calls begin_data_capture again and the core raises
 *      "reconnect_success" instead of "start"); otherwise it raises "stop".
 *      While reconnecting every failure counts as a lost connection (but
 *      -8), until a connection is confirmed again.
 *
 * Threads: create, destroy, update, get_defaults and get_properties on the
 * caller's thread. encoded_packet on the core's packet thread (one per
 * output); raw_video on the render thread, raw_audio on the audio thread.
 * No engine lock is held around any of them, so they may log and call the
 * output's helpers; begin_data_capture may take a while (an encoder's first
 * connect creates its instance).
 * None of these callbacks may call ziz_output_stop / _release on its own
 * output. destroy is called only when nothing of the type runs. */
struct ziz_output_info {
	const char *id; /* required */
	uint32_t flags; /* ZIZ_OUTPUT_* */

	const char *(*get_name)(void *type_data);

	/* `settings` is the output's (borrowed; keep a reference if needed). */
	void *(*create)(ziz_data_t *settings, ziz_output_t *output);
	void (*destroy)(void *data);

	bool (*start)(void *data);
	void (*stop)(void *data, uint64_t ts);

	void (*raw_video)(void *data, struct video_data *frame);
	/* Raw outputs: one mix of ziz_output_set_mixers at a time. */
	void (*raw_audio)(void *data, size_t mix_idx, struct audio_data *frames);
	void (*encoded_packet)(void *data, struct encoder_packet *packet);

	void (*update)(void *data, ziz_data_t *settings);
	void (*get_defaults)(ziz_data_t *settings);
	/* New list (the caller destroys it); `data` is NULL at type level. */
	ziz_properties_t *(*get_properties)(void *data);

	/* Statistics of the current active period; NULL = 0. Any thread. */
	uint64_t (*get_total_bytes)(void *data);
	int (*get_dropped_frames)(void *data);
	float (*get_congestion)(void *data); /* 0..1 */
	int (*get_connect_time_ms)(void *data);

	/* Semicolon-separated codec names the type accepts (ENCODED). */
	const char *encoded_video_codecs;
	const char *encoded_audio_codecs;

	void *type_data;
	void (*free_type_data)(void *type_data);
};

/* A second type with the same id is refused and logged. `size` is
 * sizeof(struct ziz_output_info); the core copies the struct. */
EXPORT void ziz_register_output_s(const struct ziz_output_info *info, size_t size);
#define ziz_register_output(info) ziz_register_output_s((info), sizeof(struct ziz_output_info))

/* ---- Helpers a type calls on its own output ---- */
/* True when the encoders (ENCODED) or media (raw) that `flags` (0 = the
 * type's flags) need are set; sets the last error otherwise. */
EXPORT bool ziz_output_can_begin_data_capture(const ziz_output_t *output, uint32_t flags);
/* ENCODED: opens every set encoder (their extra data is then available);
 * false (last error set) when one cannot be opened. */
EXPORT bool ziz_output_initialize_encoders(ziz_output_t *output, uint32_t flags);
/* Connects the encoders or raw media and raises "start" (or
 * "reconnect_success" after a reconnect). False when capture cannot begin. */
EXPORT bool ziz_output_begin_data_capture(ziz_output_t *output, uint32_t flags);
/* As ziz_output_begin_data_capture, but "start" / "reconnect_success" (and
 * the restored retry budget) wait for ziz_output_confirm_data_capture. */
EXPORT bool ziz_output_begin_data_capture_unconfirmed(ziz_output_t *output, uint32_t flags);
/* The peer accepted the data: raises "start" or "reconnect_success" once
 * per connection. Nothing before a begin, after a stop request, or twice. */
EXPORT void ziz_output_confirm_data_capture(ziz_output_t *output);
/* Disconnects capture and ends the active period with "stop" (code 0 or the
 * code signalled before). Called by the type after a stop has finished. */
EXPORT void ziz_output_end_data_capture(ziz_output_t *output);
/* A failure (or, with ZIZ_OUTPUT_DISCONNECTED, a lost connection that may
 * reconnect): see the life cycle above. Any thread. */
EXPORT void ziz_output_signal_stop(ziz_output_t *output, int code);
/* Copied; NULL clears. The text must hold no secret (no key, no full URL). */
EXPORT void ziz_output_set_last_error(ziz_output_t *output, const char *message);
/* The type's private data; NULL for NULL. */
EXPORT void *ziz_output_get_type_data(ziz_output_t *output);
/* Encoder time base of the video encoder's packets, for types that need
 * it: false when no video encoder is set. */
EXPORT bool ziz_output_get_video_fps(const ziz_output_t *output, uint32_t *fps_num, uint32_t *fps_den);

/* ==== Types ============================================================== */
/* Enumerates registered output type ids in registration order. */
EXPORT bool ziz_enum_output_types(size_t idx, const char **id);
/* NULL for an unknown id. */
EXPORT const char *ziz_output_get_display_name(const char *id);
/* New list or NULL for an unknown id; destroy with ziz_properties_destroy. */
EXPORT ziz_properties_t *ziz_get_output_properties(const char *id);
/* New object with the type's defaults, or NULL for an unknown id. */
EXPORT ziz_data_t *ziz_output_defaults(const char *id);
/* 0 for an unknown id. */
EXPORT uint32_t ziz_get_output_flags(const char *id);

/* ==== Objects ============================================================ */
/* New reference, or NULL for an unknown id. `settings` are copied over the
 * type's defaults (NULL: defaults only); `hotkey_data` (borrowed, may be
 * NULL) holds, under each hotkey name, the saved bindings array. */
EXPORT ziz_output_t *ziz_output_create(const char *id, const char *name, ziz_data_t *settings,
				       ziz_data_t *hotkey_data);
EXPORT void ziz_output_addref(ziz_output_t *output);
/* The last release stops an active output at once (as force stop, without
 * signals) and destroys it. */
EXPORT void ziz_output_release(ziz_output_t *output);

EXPORT ziz_weak_output_t *ziz_output_get_weak_output(ziz_output_t *output); /* new weak reference */
EXPORT ziz_output_t *ziz_weak_output_get_output(ziz_weak_output_t *weak);   /* new reference or NULL */
EXPORT void ziz_weak_output_addref(ziz_weak_output_t *weak);
EXPORT void ziz_weak_output_release(ziz_weak_output_t *weak);
EXPORT bool ziz_weak_output_references_output(ziz_weak_output_t *weak, ziz_output_t *output);

/* Borrowed; valid while the output lives. */
EXPORT const char *ziz_output_get_name(const ziz_output_t *output);
EXPORT const char *ziz_output_get_id(const ziz_output_t *output);
EXPORT signal_handler_t *ziz_output_get_signal_handler(const ziz_output_t *output);
EXPORT proc_handler_t *ziz_output_get_proc_handler(const ziz_output_t *output);
EXPORT uint32_t ziz_output_get_flags(const ziz_output_t *output);
/* The type's encoded_audio_codecs / encoded_video_codecs ("aac" for
 * "rtmp_output"); NULL when the type names none. Borrowed. */
EXPORT const char *ziz_output_get_supported_audio_codecs(const ziz_output_t *output);
EXPORT const char *ziz_output_get_supported_video_codecs(const ziz_output_t *output);

/* New reference to the output's settings. */
EXPORT ziz_data_t *ziz_output_get_settings(const ziz_output_t *output);
/* Applies `settings` over the current ones and calls the type's update. */
EXPORT void ziz_output_update(ziz_output_t *output, ziz_data_t *settings);
/* New list of the output's properties, or NULL. */
EXPORT ziz_properties_t *ziz_output_properties(const ziz_output_t *output);

/* ---- Encoders, media, service (ignored while active) ---- */
/* The output keeps its own reference; NULL detaches. A video encoder must
 * be of type VIDEO, an audio encoder of type AUDIO (others are refused and
 * logged). `idx` 0..5; an index above 0 needs MULTI_TRACK. */
EXPORT void ziz_output_set_video_encoder(ziz_output_t *output, ziz_encoder_t *encoder);
EXPORT void ziz_output_set_audio_encoder(ziz_output_t *output, ziz_encoder_t *encoder, size_t idx);
/* Borrowed or NULL. */
EXPORT ziz_encoder_t *ziz_output_get_video_encoder(const ziz_output_t *output);
EXPORT ziz_encoder_t *ziz_output_get_audio_encoder(const ziz_output_t *output, size_t idx);
/* Raw outputs: the video and audio they read (the engine's ones). */
EXPORT void ziz_output_set_media(ziz_output_t *output, video_t *video, audio_t *audio);
EXPORT video_t *ziz_output_video(const ziz_output_t *output);
EXPORT audio_t *ziz_output_audio(const ziz_output_t *output);
/* Raw outputs: bit mask of the mixes (bit 0 = track 1) they receive. */
EXPORT void ziz_output_set_mixers(ziz_output_t *output, size_t mixers);
EXPORT size_t ziz_output_get_mixers(const ziz_output_t *output);
/* The output keeps its own reference (NULL detaches). */
EXPORT void ziz_output_set_service(ziz_output_t *output, ziz_service_t *service);
/* Borrowed or NULL. */
EXPORT ziz_service_t *ziz_output_get_service(const ziz_output_t *output);

/* ---- Delay and reconnect (take effect at the next start) ---- */
/* `delay_sec` 0 = none; `flags` ZIZ_OUTPUT_DELAY_PRESERVE. */
EXPORT void ziz_output_set_delay(ziz_output_t *output, uint32_t delay_sec, uint32_t flags);
EXPORT uint32_t ziz_output_get_delay(const ziz_output_t *output);
/* The delay of the running (or starting) period in seconds; 0 otherwise. */
EXPORT uint32_t ziz_output_get_active_delay(const ziz_output_t *output);
/* `retry_count` 0 = a lost connection ends the output with -5 at once;
 * `retry_sec` is the wait before each try (0 counts as 1). */
EXPORT void ziz_output_set_reconnect_settings(ziz_output_t *output, int retry_count, int retry_sec);

/* ---- Control (caller's thread, the GUI thread in the client) ---- */
/* False when the output is active, no encoder/media is set as its flags
 * need, or the type refused; the last error then says why. */
EXPORT bool ziz_output_start(ziz_output_t *output);
/* Stops after the buffered data and the delay have gone out; "stopping"
 * now, "stop" later. Nothing when inactive. */
EXPORT void ziz_output_stop(ziz_output_t *output);
/* Drops delayed and queued data and stops at once; "stopping", then
 * "stop" (code 0 unless a failure code was signalled). */
EXPORT void ziz_output_force_stop(ziz_output_t *output);

/* Borrowed, valid until the next start or the next error; NULL when none. */
EXPORT const char *ziz_output_get_last_error(ziz_output_t *output);
EXPORT bool ziz_output_active(const ziz_output_t *output);
EXPORT bool ziz_output_reconnecting(const ziz_output_t *output);

/* ---- Statistics of the current (or last) active period; any thread ---- */
EXPORT uint64_t ziz_output_get_total_bytes(const ziz_output_t *output);
/* Video frames dropped by the output (congestion), since the start. */
EXPORT int ziz_output_get_frames_dropped(const ziz_output_t *output);
/* Video packets that reached the output, since the start. */
EXPORT int ziz_output_get_total_frames(const ziz_output_t *output);
/* 0..1: how full the send queue is against the drop threshold. */
EXPORT float ziz_output_get_congestion(const ziz_output_t *output);
EXPORT int ziz_output_get_connect_time_ms(const ziz_output_t *output);

/* ---- Hotkeys of an output ----
 * Registered with the output's weak reference as registerer; bindings are
 * loaded from the create call's hotkey data (the array under `name`);
 * unregistered when the output is destroyed. */
EXPORT ziz_hotkey_id ziz_hotkey_register_output(ziz_output_t *output, const char *name, const char *description,
						ziz_hotkey_func func, void *data);
/* New object: under each of the output's hotkey names the array of its
 * bindings; NULL for NULL or an output without hotkeys. */
EXPORT ziz_data_t *ziz_hotkeys_save_output(ziz_output_t *output);

#ifdef __cplusplus
}
#endif
