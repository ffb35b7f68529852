#pragma once
/* Engine audio: reset and the audio thread, the per-source audio controls,
 * monitoring, and the interface through which producers (captures, media
 * sources) hand over timestamped audio.
 *
 * The audio thread mixes every active source with audio (on output channels
 * 1 to 6 or in the program tree) into up to six mixes, applying the
 * source's forced mono, balance, volume and mute, sync offset, mix mask and
 * monitoring type. Fader and volume-meter callbacks run on it (see
 * ziz-fader.h, ziz-volmeter.h).
 *
 * Setters raise their source signal synchronously on the calling thread:
 *   "volume" (float "volume"), "mute" (bool "muted"), "audio_sync" (int
 *   "offset", ns), "update_flags" (int "flags"), "audio_mixers" (int
 *   "mixers"); each with ptr "source". */
#include "../util/c99defs.h"
#include "../media-io/audio-io.h"
#include "ziz-source.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ziz_audio_info {
	uint32_t samples_per_sec;
	enum speaker_layout speakers;
};

/* Restarts the audio thread at the new rate and layout; sources, their
 * controls, meters and faders carry over. False (nothing changed) for a NULL
 * info, a rate outside 8000..192000 Hz, an unknown layout, and while the
 * audio is in use (a receiver of a mix is connected). GUI thread. */
EXPORT bool ziz_reset_audio(const struct ziz_audio_info *oai);
/* False before the first successful reset. Any thread. */
EXPORT bool ziz_get_audio_info(struct ziz_audio_info *oai);
/* The audio output (audio_output_connect, audio_output_get_channels); NULL
 * before the first reset. Borrowed; valid until the next reset. */
EXPORT audio_t *ziz_get_audio(void);

/* ---- Per-source controls (any thread; no-ops for NULL) ---- */
enum ziz_monitoring_type {
	ZIZ_MONITORING_TYPE_NONE,               /* 0 */
	ZIZ_MONITORING_TYPE_MONITOR_ONLY,       /* 1: heard on the monitor, silent in every mix */
	ZIZ_MONITORING_TYPE_MONITOR_AND_OUTPUT, /* 2 */
};

/* Bit of ziz_source_get/set_flags: sum the channels into all of them. */
#define ZIZ_SOURCE_FLAG_FORCE_MONO (1 << 1)

/* Linear multiplier, 1.0 by default; negative values count as 0. */
EXPORT void ziz_source_set_volume(ziz_source_t *source, float volume);
EXPORT float ziz_source_get_volume(const ziz_source_t *source);
EXPORT void ziz_source_set_muted(ziz_source_t *source, bool muted);
EXPORT bool ziz_source_muted(const ziz_source_t *source);
/* 0 left only, 0.5 centre (default), 1 right only; applies to a stereo
 * output. Clamped to 0..1. */
EXPORT void ziz_source_set_balance_value(ziz_source_t *source, float balance);
EXPORT float ziz_source_get_balance_value(const ziz_source_t *source);
/* ns; positive delays the source against the others, negative advances it. */
EXPORT void ziz_source_set_sync_offset(ziz_source_t *source, int64_t offset);
EXPORT int64_t ziz_source_get_sync_offset(const ziz_source_t *source);
/* Bits 0..5: mixes (tracks) 1..6; new sources have 0x3F. */
EXPORT void ziz_source_set_audio_mixers(ziz_source_t *source, uint32_t mixers);
EXPORT uint32_t ziz_source_get_audio_mixers(const ziz_source_t *source);
EXPORT void ziz_source_set_monitoring_type(ziz_source_t *source, enum ziz_monitoring_type type);
EXPORT enum ziz_monitoring_type ziz_source_get_monitoring_type(const ziz_source_t *source);
/* The layout of the audio the source last delivered; SPEAKERS_UNKNOWN
 * before its first audio and for sources without audio. */
EXPORT enum speaker_layout ziz_source_get_speaker_layout(const ziz_source_t *source);

/* 20·log10(mul); -inf for 0. */
EXPORT float ziz_mul_to_db(float mul);
/* 10^(db/20); 0 for -inf. */
EXPORT float ziz_db_to_mul(float db);

/* ---- Monitoring ----
 * The device monitored sources are played on: "default" is the system's
 * default playback device. Re-opens every running monitor stream; may be
 * called before any source exists. Copies the texts; false for a NULL id. */
EXPORT bool ziz_set_audio_monitoring_device(const char *name, const char *id);
/* Borrowed; valid until the next ziz_set_audio_monitoring_device. */
EXPORT void ziz_get_audio_monitoring_device(const char **name, const char **id);
typedef bool (*ziz_enum_audio_device_cb)(void *data, const char *name, const char *id);
/* The playback devices of the monitoring backend (none without one), in
 * its order; the callback returns false to stop. Caller's thread. */
EXPORT void ziz_enum_audio_monitoring_devices(ziz_enum_audio_device_cb cb, void *data);

/* ---- Module interface ---- */

/* Timestamped audio from a producer thread. Planar formats use one plane
 * per channel, packed formats data[0]. */
struct ziz_source_audio {
	const uint8_t *data[MAX_AV_PLANES];
	uint32_t frames;
	enum speaker_layout speakers;
	enum audio_format format;
	uint32_t samples_per_sec;
	uint64_t timestamp; /* ns of the first frame, os_gettime_ns() clock */
};
/* Copies the audio into the source's buffer (converted to the output
 * format); the source's sync offset is added to the timestamp. Blocks
 * arriving back to back are joined seamlessly even when their timestamps
 * jitter; a jump of more than 70 ms re-places the audio. Any thread; the
 * source must be one of an audio type. */
EXPORT void ziz_source_output_audio(ziz_source_t *source, const struct ziz_source_audio *audio);

/* A playback backend for monitoring (one at a time; the PulseAudio module
 * registers it). All callbacks may come from the GUI thread; `write` from
 * the audio thread. `create` returns a stream handle or NULL. */
struct ziz_audio_monitoring_backend {
	void *(*create)(const char *device_id, uint32_t samples_per_sec, enum speaker_layout speakers);
	void (*destroy)(void *stream);
	/* Float planar at the given rate and layout. */
	void (*write)(void *stream, const float *const *planes, uint32_t frames);
	void (*enum_devices)(ziz_enum_audio_device_cb cb, void *data);
};
/* The struct is copied; NULL unregisters (closing every monitor stream).
 * Call from a module's load / unload. */
EXPORT void ziz_register_audio_monitoring_backend(const struct ziz_audio_monitoring_backend *backend);

#ifdef __cplusplus
}
#endif
