#pragma once
/* Transitions: sources of type ZIZ_SOURCE_TYPE_TRANSITION that show one
 * source (A) or move from A to another (B). Output channel 0 always holds
 * one. Their size is the canvas base size.
 *
 * Signals (transition's handler, render thread): "transition_start" when a
 * started transition begins to draw, then "transition_video_stop" and
 * "transition_stop", once each, when it ends (also after ziz_transition_
 * force_stop). */
#include "../util/c99defs.h"
#include "ziz-source.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ziz_transition_mode {
	ZIZ_TRANSITION_MODE_AUTO,
	ZIZ_TRANSITION_MODE_MANUAL,
};

enum ziz_transition_target {
	ZIZ_TRANSITION_SOURCE_A,
	ZIZ_TRANSITION_SOURCE_B,
};

/* Shows `source` at once (a cut without signals); NULL shows nothing. Any
 * running transition ends without stop signals. */
EXPORT void ziz_transition_set(ziz_source_t *transition, ziz_source_t *source);
/* Starts moving to `dest` over `duration_ms` (ignored by fixed transitions).
 * False, with no signals, for a NULL transition or destination. A start
 * towards the source already shown still runs; a start while one runs
 * begins from the running one's destination. */
EXPORT bool ziz_transition_start(ziz_source_t *transition, enum ziz_transition_mode mode, uint32_t duration_ms,
				 ziz_source_t *dest);
/* Progress 0..1 of a running transition; 1.0 when idle. */
EXPORT float ziz_transition_get_time(ziz_source_t *transition);
/* True for fixed-duration types (the cut). */
EXPORT bool ziz_transition_fixed(ziz_source_t *transition);
/* Empties both sides. */
EXPORT void ziz_transition_clear(ziz_source_t *transition);
/* Ends a running transition at its destination now; the stop signals follow
 * on the render thread. */
EXPORT void ziz_transition_force_stop(ziz_source_t *transition);
/* New reference to a side, or NULL. */
EXPORT ziz_source_t *ziz_transition_get_source(ziz_source_t *transition, enum ziz_transition_target target);
/* Hand the picture from `tr_old` to `tr_new` without a deactivate/activate
 * flicker: begin copies the state, the caller then puts `tr_new` on the
 * channel, end empties `tr_old`. */
EXPORT void ziz_transition_swap_begin(ziz_source_t *tr_new, ziz_source_t *tr_old);
EXPORT void ziz_transition_swap_end(ziz_source_t *tr_new, ziz_source_t *tr_old);

#ifdef __cplusplus
}
#endif
