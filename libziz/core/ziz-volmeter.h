#pragma once
/* Volume meters: levels of one source's audio for mixer strips and the
 * device test.
 *
 * Levels are measured on the source's audio converted to the output layout,
 * in dBFS, 8 entries per array (MAX_AUDIO_CHANNELS; channels the output
 * lacks read -inf):
 *   magnitude   RMS over the interval, after volume and mute;
 *   peak        sample peak (or 4x oversampled true peak) after them;
 *   input_peak  sample peak before them.
 * A report comes for every interval in which the source delivered audio,
 * and never for an interval without: a muted source reports -inf and keeps
 * reporting; a source without audio (a missing device) reports nothing. */
#include "../util/c99defs.h"
#include "../media-io/audio-io.h"
#include "ziz-source.h"
#include "ziz-fader.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ziz_peak_meter_type {
	SAMPLE_PEAK_METER, /* 0 */
	TRUE_PEAK_METER,   /* 1 */
};

typedef struct ziz_volmeter ziz_volmeter_t;

/* `type` is a fader curve (kept for the frontend's scales). NULL for an
 * unknown type. */
EXPORT ziz_volmeter_t *ziz_volmeter_create(enum ziz_fader_type type);
/* Detaches first; NULL ignored. */
EXPORT void ziz_volmeter_destroy(ziz_volmeter_t *volmeter);

/* Attaching NULL (or to NULL) does nothing and returns false; attaching
 * detaches the previous source. No reference is kept; a destroyed source
 * detaches itself. After detach returns, no callback for the old source
 * runs. */
EXPORT bool ziz_volmeter_attach_source(ziz_volmeter_t *volmeter, ziz_source_t *source);
EXPORT void ziz_volmeter_detach_source(ziz_volmeter_t *volmeter);

/* Milliseconds of audio per report; 50 by default, 0 ignored. */
EXPORT void ziz_volmeter_set_update_interval(ziz_volmeter_t *volmeter, unsigned int ms);
EXPORT unsigned int ziz_volmeter_get_update_interval(ziz_volmeter_t *volmeter);
EXPORT void ziz_volmeter_set_peak_meter_type(ziz_volmeter_t *volmeter, enum ziz_peak_meter_type type);
/* The source's channel count capped at the output's; 0 before the source
 * delivered audio or without a source. */
EXPORT int ziz_volmeter_get_nr_channels(ziz_volmeter_t *volmeter);

/* Called on the audio thread; must not block, nor attach or detach meters.
 * After remove returns, no call of that callback is running. */
typedef void (*ziz_volmeter_updated_t)(void *param, const float magnitude[MAX_AUDIO_CHANNELS],
				       const float peak[MAX_AUDIO_CHANNELS],
				       const float input_peak[MAX_AUDIO_CHANNELS]);
EXPORT void ziz_volmeter_add_callback(ziz_volmeter_t *volmeter, ziz_volmeter_updated_t callback, void *param);
EXPORT void ziz_volmeter_remove_callback(ziz_volmeter_t *volmeter, ziz_volmeter_updated_t callback, void *param);

#ifdef __cplusplus
}
#endif
