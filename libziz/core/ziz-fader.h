#pragma once
/* Faders: a deflection 0..1 (a slider's position) mapped to a source's
 * volume along a curve.
 *
 * An attached fader follows every volume change of its source, from any
 * caller and thread (ziz_fader_set_deflection and ziz_fader_set_db
 * included): its callbacks run synchronously on the thread that changed the
 * volume. A source that is destroyed detaches itself. */
#include "../util/c99defs.h"
#include "ziz-source.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ziz_fader_type {
	ZIZ_FADER_CUBIC, /* 0: volume = deflection³ */
	ZIZ_FADER_IEC,   /* 1: IEC 60268-18 meter scale */
	ZIZ_FADER_LOG,   /* 2: logarithmic, -96 dB at 0 */
};

typedef struct ziz_fader ziz_fader_t;

/* NULL for an unknown type. */
EXPORT ziz_fader_t *ziz_fader_create(enum ziz_fader_type type);
/* Detaches first; NULL ignored. */
EXPORT void ziz_fader_destroy(ziz_fader_t *fader);

/* Attaching NULL (or to NULL) does nothing and returns false; attaching
 * detaches the previous source. The fader keeps no reference. */
EXPORT bool ziz_fader_attach_source(ziz_fader_t *fader, ziz_source_t *source);
EXPORT void ziz_fader_detach_source(ziz_fader_t *fader);

/* Sets the attached source's volume (raising "volume"); without a source
 * only the fader's value changes. False when the value was clamped. */
EXPORT bool ziz_fader_set_db(ziz_fader_t *fader, float db);
EXPORT float ziz_fader_get_db(ziz_fader_t *fader);
EXPORT bool ziz_fader_set_deflection(ziz_fader_t *fader, float def);
EXPORT float ziz_fader_get_deflection(ziz_fader_t *fader);
EXPORT bool ziz_fader_set_mul(ziz_fader_t *fader, float mul);
EXPORT float ziz_fader_get_mul(ziz_fader_t *fader);

/* Called on the thread that changed the volume, with the new dB; must not
 * attach or detach faders. After remove returns, no call of that callback
 * is running. */
typedef void (*ziz_fader_changed_t)(void *param, float db);
EXPORT void ziz_fader_add_callback(ziz_fader_t *fader, ziz_fader_changed_t callback, void *param);
EXPORT void ziz_fader_remove_callback(ziz_fader_t *fader, ziz_fader_changed_t callback, void *param);

#ifdef __cplusplus
}
#endif
