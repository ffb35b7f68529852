#pragma once
/* Audio formats, speaker layouts, the engine's audio output (the mixes that
 * encoders and the raw-mix tap read) and sample conversion.
 *
 * Inside the engine audio is float planar at the output rate and in the
 * output layout; a receiver may ask for another format, rate or layout and
 * gets it converted. */
#include "../util/c99defs.h"
#include "video-io.h" /* MAX_AV_PLANES */

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_AUDIO_MIXES 6
#define MAX_AUDIO_CHANNELS 8
/* Frames mixed per tick of the audio thread. */
#define AUDIO_OUTPUT_FRAMES 1024

enum audio_format {
	AUDIO_FORMAT_UNKNOWN,
	AUDIO_FORMAT_U8BIT,
	AUDIO_FORMAT_16BIT,
	AUDIO_FORMAT_32BIT,
	AUDIO_FORMAT_FLOAT,
	AUDIO_FORMAT_U8BIT_PLANAR,
	AUDIO_FORMAT_16BIT_PLANAR,
	AUDIO_FORMAT_32BIT_PLANAR,
	AUDIO_FORMAT_FLOAT_PLANAR,
};

enum speaker_layout {
	SPEAKERS_UNKNOWN,  /* 0 */
	SPEAKERS_MONO,     /* 1 */
	SPEAKERS_STEREO,   /* 2 */
	SPEAKERS_2POINT1,  /* 3: FL FR LFE */
	SPEAKERS_4POINT0,  /* 4: FL FR FC BC */
	SPEAKERS_4POINT1,  /* 5: FL FR FC LFE BC */
	SPEAKERS_5POINT1,  /* 6: FL FR FC LFE SL SR */
	SPEAKERS_7POINT1 = 8, /* FL FR FC LFE BL BR SL SR */
};

/* 0 for SPEAKERS_UNKNOWN and values outside the enum. */
static inline uint32_t get_audio_channels(enum speaker_layout speakers)
{
	switch (speakers) {
	case SPEAKERS_MONO: return 1;
	case SPEAKERS_STEREO: return 2;
	case SPEAKERS_2POINT1: return 3;
	case SPEAKERS_4POINT0: return 4;
	case SPEAKERS_4POINT1: return 5;
	case SPEAKERS_5POINT1: return 6;
	case SPEAKERS_7POINT1: return 8;
	default: return 0;
	}
}

/* The layout of a channel count the engine knows; SPEAKERS_UNKNOWN else. */
static inline enum speaker_layout get_speaker_layout_for_channels(uint32_t channels)
{
	switch (channels) {
	case 1: return SPEAKERS_MONO;
	case 2: return SPEAKERS_STEREO;
	case 3: return SPEAKERS_2POINT1;
	case 4: return SPEAKERS_4POINT0;
	case 5: return SPEAKERS_4POINT1;
	case 6: return SPEAKERS_5POINT1;
	case 8: return SPEAKERS_7POINT1;
	default: return SPEAKERS_UNKNOWN;
	}
}

static inline size_t get_audio_bytes_per_channel(enum audio_format format)
{
	switch (format) {
	case AUDIO_FORMAT_U8BIT:
	case AUDIO_FORMAT_U8BIT_PLANAR: return 1;
	case AUDIO_FORMAT_16BIT:
	case AUDIO_FORMAT_16BIT_PLANAR: return 2;
	case AUDIO_FORMAT_32BIT:
	case AUDIO_FORMAT_32BIT_PLANAR:
	case AUDIO_FORMAT_FLOAT:
	case AUDIO_FORMAT_FLOAT_PLANAR: return 4;
	default: return 0;
	}
}

static inline bool is_audio_planar(enum audio_format format)
{
	return format >= AUDIO_FORMAT_U8BIT_PLANAR && format <= AUDIO_FORMAT_FLOAT_PLANAR;
}

static inline size_t get_audio_planes(enum audio_format format, enum speaker_layout speakers)
{
	return is_audio_planar(format) ? get_audio_channels(speakers) : 1;
}

/* Bytes of one plane for `frames` frames. */
static inline size_t get_audio_size(enum audio_format format, enum speaker_layout speakers, uint32_t frames)
{
	size_t per_frame = get_audio_bytes_per_channel(format) * (is_audio_planar(format) ? 1 : get_audio_channels(speakers));
	return per_frame * frames;
}

static inline uint64_t audio_frames_to_ns(uint32_t sample_rate, uint64_t frames)
{
	return sample_rate ? frames * 1000000000ULL / sample_rate : 0;
}

static inline uint64_t ns_to_audio_frames(uint32_t sample_rate, uint64_t ns)
{
	return ns * sample_rate / 1000000000ULL;
}

/* One block of audio; pointers valid only during the call. */
struct audio_data {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t frames;
	uint64_t timestamp; /* ns of the first frame, os_gettime_ns() clock */
};

struct audio_convert_info {
	uint32_t samples_per_sec;
	enum audio_format format;
	enum speaker_layout speakers;
};

/* ---- Conversion (libswresample) ----
 * Any format, rate and known layout to any other. A mono input is spread at
 * full level: to both channels of stereo, to the centre of a layout that
 * has one. Not thread-safe: one user at a time. */
typedef struct audio_resampler audio_resampler_t;
/* NULL for an unknown format or layout, or a zero rate (logged). */
EXPORT audio_resampler_t *audio_resampler_create(const struct audio_convert_info *dst,
						 const struct audio_convert_info *src);
EXPORT void audio_resampler_destroy(audio_resampler_t *resampler); /* NULL ignored */
/* Converts `in_frames` frames. `output` receives plane pointers owned by the
 * resampler, valid until the next call; `ts_offset` the delay the
 * conversion adds (ns), to subtract from the input's timestamp. */
EXPORT bool audio_resampler_resample(audio_resampler_t *resampler, uint8_t *output[MAX_AV_PLANES],
				     uint32_t *out_frames, uint64_t *ts_offset, const uint8_t *const input[MAX_AV_PLANES],
				     uint32_t in_frames);

/* ---- The audio output ---- */
typedef struct audio_output audio_t;

/* Fills, for the window [start_ts, end_ts) of AUDIO_OUTPUT_FRAMES frames,
 * mixes[m][c] (float, zeroed before the call) for every mix m and output
 * channel c. Runs on the audio thread. */
typedef void (*audio_input_callback_t)(void *param, uint64_t start_ts, uint64_t end_ts,
				       float *mixes[MAX_AUDIO_MIXES][MAX_AUDIO_CHANNELS]);

struct audio_output_info {
	const char *name;
	uint32_t samples_per_sec;
	enum speaker_layout speakers;
	audio_input_callback_t input_callback;
	void *input_param;
};

/* Engine side (ziz_reset_audio). Starts the audio thread; NULL for bad
 * values. Close stops the thread and waits for it. */
EXPORT audio_t *audio_output_open(const struct audio_output_info *info);
EXPORT void audio_output_close(audio_t *audio);
/* Mixing lags behind the clock by this much so late producers are heard;
 * the lag only grows (capped at 1.5 s). Any thread. */
EXPORT void audio_output_raise_buffering(audio_t *audio, uint64_t lag_ns);
EXPORT uint64_t audio_output_get_buffering(const audio_t *audio);

/* Receivers of one mix (encoders, the raw-mix tap). Called on the audio
 * thread once per tick with the mix in the requested format (NULL: the
 * engine's float planar), no engine lock held. While any receiver is
 * connected the audio counts as in use and ziz_reset_audio refuses. The
 * same (mix, callback, param) connects once. Disconnect returns only when
 * no call of that receiver runs (a receiver may disconnect itself). */
typedef void (*audio_output_callback_t)(void *param, size_t mix_idx, struct audio_data *data);
EXPORT bool audio_output_connect(audio_t *audio, size_t mix_idx, const struct audio_convert_info *conversion,
				 audio_output_callback_t callback, void *param);
EXPORT void audio_output_disconnect(audio_t *audio, size_t mix_idx, audio_output_callback_t callback, void *param);
EXPORT bool audio_output_active(const audio_t *audio);

/* 0 / SPEAKERS_UNKNOWN for NULL. */
EXPORT uint32_t audio_output_get_channels(const audio_t *audio);
EXPORT uint32_t audio_output_get_sample_rate(const audio_t *audio);
EXPORT enum speaker_layout audio_output_get_speakers(const audio_t *audio);
EXPORT size_t audio_output_get_block_size(const audio_t *audio); /* bytes per frame and plane: 4 */
EXPORT size_t audio_output_get_planes(const audio_t *audio);

#ifdef __cplusplus
}
#endif
