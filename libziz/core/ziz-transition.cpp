/* Transitions: the A/B state machine, its render helper and swaps.
 *
 * The state is guarded by the transition's own lock (a leaf: no other lock
 * is taken while holding it, and sources are released after letting go).
 * Starts and ends are applied by the render thread at the start of a
 * frame, which raises the stop signals. */
#include "ziz-source-internal.hpp"

#include <util/platform.h>

// Carries a picture change between two sources from request to end. The state owns a reference to
// each side. A start puts the destination in b; the next tick takes the frame's time as the start,
// and later ticks measure progress until it reaches 1, when b moves into a. While moving, the
// render helper draws each side into its own canvas-sized target and hands both textures and the
// progress to a callback. The tick's return value tells that a run ended; raising the stop signals
// is a separate call.
struct ziz_transition_state {
	std::mutex mutex;
	ziz_source *a = nullptr;
	ziz_source *b = nullptr;
	bool transitioning = false;
	bool started = false;    /* the render thread took the start time */
	bool force_stop = false;
	uint64_t start_ns = 0;
	uint32_t duration_ms = 0;
	gs_render_target_t *ta = nullptr, *tb = nullptr; /* render thread */
};

namespace {

ziz_transition_state *state_of(ziz_source *tr)
{
	return tr && tr->info.type == ZIZ_SOURCE_TYPE_TRANSITION ? tr->transition : nullptr;
}

float progress_locked(ziz_transition_state *st, uint64_t now)
{
	if (!st->transitioning)
		return 1.0f;
	// Until a tick takes the new start time, start_ns holds an earlier run's time or 0 and can't
	// be measured from.
	if (!st->started)
		return 0.0f;
	if (st->force_stop || st->duration_ms == 0)
		return 1.0f;
	// Both parts are in nanoseconds: 75 ms into a 300 ms run gives 75000000 / 300000000 = 0.25.
	double t = (double)(now - st->start_ns) / ((double)st->duration_ms * 1000000.0);
	return t >= 1.0 ? 1.0f : (t < 0.0 ? 0.0f : (float)t);
}

bool is_fixed(ziz_source *tr)
{
	return (tr->info.output_flags & ZIZ_SOURCE_FIXED_DURATION) != 0;
}

} // namespace

void ziz_transition_init_state(ziz_source *source)
{
	source->transition = ziz_bnew<ziz_transition_state>();
}

void ziz_transition_free_state(ziz_source *source)
{
	ziz_transition_state *st = source->transition;
	if (!st)
		return;
	// Detached before anything is released, so a call that reaches the transition from here on
	// finds no state and returns.
	source->transition = nullptr;
	if (st->ta || st->tb) {
		ziz_enter_graphics();
		gs_render_target_destroy(st->ta);
		gs_render_target_destroy(st->tb);
		ziz_leave_graphics();
	}
	ziz_source_release(st->a);
	ziz_source_release(st->b);
	ziz_bdelete(st);
}

void ziz_transition_enum_children(ziz_source *source, void (*cb)(ziz_source *child, void *param), void *param)
{
	ziz_transition_state *st = state_of(source);
	if (!st)
		return;
	ziz_source *a = nullptr, *b = nullptr;
	{
		// The references taken here outlast the lock, so the callback may itself call functions
		// that take it.
		std::lock_guard<std::mutex> lock(st->mutex);
		if (ziz_source_try_addref(st->a))
			a = st->a;
		if (st->transitioning && ziz_source_try_addref(st->b))
			b = st->b;
	}
	if (a)
		cb(a, param);
	if (b)
		cb(b, param);
	ziz_source_release(a);
	ziz_source_release(b);
}

bool ziz_transition_tick(ziz_source *source, uint64_t frame_ns)
{
	ziz_transition_state *st = state_of(source);
	if (!st)
		return false;
	bool began = false, ended = false;
	ziz_source *old = nullptr;
	{
		std::lock_guard<std::mutex> lock(st->mutex);
		if (!st->transitioning)
			return false;
		if (!st->started) {
			st->started = true;
			st->start_ns = frame_ns;
			began = true;
		}
		// A duration of 0, which fixed types get, begins and ends in the same tick. A 300 ms run
		// has progress 0 on its first frame and stays.
		if (progress_locked(st, frame_ns) >= 1.0f && !(began && !is_fixed(source) && !st->force_stop &&
							       st->duration_ms > 0)) {
			// B's reference moves into A with no change of count, which leaves only A's former one
			// to release.
			old = st->a;
			st->a = st->b;
			st->b = nullptr;
			st->transitioning = false;
			st->started = false;
			st->force_stop = false;
			ended = true;
		}
	}
	// Called without the lock, as a handler that asks for the progress or starts another run would
	// block on it.
	if (began) {
		if (source->info.transition_start && source->context)
			source->info.transition_start(source->context);
		ziz_source_signal(source, "transition_start", false);
	}
	ziz_source_release(old);
	return ended;
}

void ziz_transition_emit_stops(ziz_source *source)
{
	if (source->info.transition_stop && source->context)
		source->info.transition_stop(source->context);
	ziz_source_signal(source, "transition_video_stop", false);
	ziz_source_signal(source, "transition_stop", false);
}

void ziz_transition_set(ziz_source_t *transition, ziz_source_t *source)
{
	ziz_transition_state *st = state_of(transition);
	if (!st)
		return;
	// Taken before the old references are dropped, so setting the source already shown can't free
	// it in between. The source is null when clearing.
	ziz_source_addref(source);
	ziz_source *old_a, *old_b;
	{
		std::lock_guard<std::mutex> lock(st->mutex);
		old_a = st->a;
		old_b = st->b;
		st->a = source;
		st->b = nullptr;
		st->transitioning = false;
		st->started = false;
		st->force_stop = false;
	}
	ziz_source_release(old_a);
	ziz_source_release(old_b);
}

bool ziz_transition_start(ziz_source_t *transition, enum ziz_transition_mode mode, uint32_t duration_ms,
			  ziz_source_t *dest)
{
	ziz_transition_state *st = state_of(transition);
	if (!st || !dest)
		return false;
	(void)mode;
	ziz_source_addref(dest);
	ziz_source *drop = nullptr;
	{
		std::lock_guard<std::mutex> lock(st->mutex);
		if (st->transitioning) {
			/* Continue from where the running one was going. */
			drop = st->a;
			// With X to Y running, a start towards Z drops X, leaves Y in A and Z in B, and
			// progress begins again at 0.
			st->a = st->b;
			st->b = dest;
		} else {
			// B is null while idle, since the tick, ziz_transition_set and
			// ziz_transition_swap_begin each clear it, so no reference is overwritten here.
			st->b = dest;
		}
		st->transitioning = true;
		st->started = false;
		st->force_stop = false;
		st->duration_ms = is_fixed(transition) ? 0 : duration_ms;
	}
	ziz_source_release(drop);
	return true;
}

float ziz_transition_get_time(ziz_source_t *transition)
{
	ziz_transition_state *st = state_of(transition);
	if (!st)
		return 1.0f;
	std::lock_guard<std::mutex> lock(st->mutex);
	if (!st->transitioning)
		return 1.0f;
	float t = progress_locked(st, ziz_video_frame_ns());
	/* Idle only after the render thread has ended it. */
	return t >= 1.0f ? 0.9999f : t;
}

bool ziz_transition_fixed(ziz_source_t *transition)
{
	return transition && is_fixed(transition);
}

void ziz_transition_clear(ziz_source_t *transition)
{
	ziz_transition_set(transition, nullptr);
}

void ziz_transition_force_stop(ziz_source_t *transition)
{
	ziz_transition_state *st = state_of(transition);
	if (!st)
		return;
	std::lock_guard<std::mutex> lock(st->mutex);
	if (st->transitioning) {
		st->force_stop = true;
		// progress_locked reports 0 for a run that has not started, whatever force_stop says. A
		// run stopped before its first tick therefore ends without a start signal.
		st->started = true;
	}
}

ziz_source_t *ziz_transition_get_source(ziz_source_t *transition, enum ziz_transition_target target)
{
	ziz_transition_state *st = state_of(transition);
	if (!st)
		return nullptr;
	std::lock_guard<std::mutex> lock(st->mutex);
	ziz_source *s = target == ZIZ_TRANSITION_SOURCE_A ? st->a : st->b;
	return ziz_source_try_addref(s) ? s : nullptr;
}

void ziz_transition_swap_begin(ziz_source_t *tr_new, ziz_source_t *tr_old)
{
	ziz_transition_state *n = state_of(tr_new), *o = state_of(tr_old);
	if (!n || !o || n == o)
		return;
	ziz_source *a, *b;
	bool transitioning, started;
	uint64_t start;
	uint32_t dur;
	{
		// The two locks are taken one after the other, never nested, so opposite swaps can't
		// deadlock. The added references carry the sources across the gap, and the old transition
		// keeps its own until ziz_transition_swap_end.
		std::lock_guard<std::mutex> lock(o->mutex);
		a = o->a;
		b = o->b;
		ziz_source_addref(a);
		ziz_source_addref(b);
		transitioning = o->transitioning;
		started = o->started;
		start = o->start_ns;
		dur = o->duration_ms;
	}
	/* The new one shows what the old one showed: when the old one was
	 * moving, the picture continues from its destination. */
	ziz_source *drop_a, *drop_b;
	{
		std::lock_guard<std::mutex> lock(n->mutex);
		drop_a = n->a;
		drop_b = n->b;
		if (transitioning && b) {
			n->a = b;
			ziz_source_release(a);
		} else {
			n->a = a;
			ziz_source_release(b);
		}
		n->b = nullptr;
		n->transitioning = false;
		n->started = false;
		n->force_stop = false;
	}
	(void)started;
	(void)start;
	(void)dur;
	ziz_source_release(drop_a);
	ziz_source_release(drop_b);
}

void ziz_transition_swap_end(ziz_source_t *tr_new, ziz_source_t *tr_old)
{
	// Without the last test, passing one transition twice would empty the one in use.
	if (!state_of(tr_new) || !state_of(tr_old) || tr_new == tr_old)
		return;
	ziz_transition_clear(tr_old);
}

void ziz_transition_video_render(ziz_source_t *transition, ziz_transition_video_render_callback_t callback)
{
	ziz_transition_state *st = state_of(transition);
	if (!st)
		return;
	ziz_source *a = nullptr, *b = nullptr;
	bool moving;
	float t;
	{
		// Sides and progress are read under one lock, so a start or set from another thread can't
		// mix two runs in one frame.
		std::lock_guard<std::mutex> lock(st->mutex);
		if (ziz_source_try_addref(st->a))
			a = st->a;
		moving = st->transitioning;
		if (moving && ziz_source_try_addref(st->b))
			b = st->b;
		t = progress_locked(st, ziz_video_frame_ns());
	}
	uint32_t cx, cy;
	ziz_video_base_size(&cx, &cy);

	if (!moving || !callback || !cx || !cy) {
		if (a)
			ziz_source_video_render(a);
	} else {
		// Pointers to the state's own fields, so a target created below is kept for the next
		// frames.
		gs_render_target_t **targets[2] = {&st->ta, &st->tb};
		ziz_source *sides[2] = {a, b};
		gs_texture_t *tex[2] = {nullptr, nullptr};
		for (int i = 0; i < 2; i++) {
			gs_render_target_t *&rt = *targets[i];
			// The canvas size can change during a run, and a target of the old size would not
			// match it.
			if (rt && (gs_render_target_get_width(rt) != cx || gs_render_target_get_height(rt) != cy)) {
				gs_render_target_destroy(rt);
				rt = nullptr;
			}
			if (!sides[i])
				continue;
			if (!rt)
				rt = gs_render_target_create(cx, cy);
			if (!rt)
				continue;
			struct vec4 clear;
			// Clears to transparent, so areas the side doesn't cover show nothing left from the
			// last frame.
			vec4_zero(&clear);
			gs_push_render_target(rt);
			gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
			ziz_source_video_render(sides[i]);
			gs_pop_render_target();
			tex[i] = gs_render_target_get_texture(rt);
		}
		// A texture is null when its side is empty or its target could not be created.
		callback(transition->context, tex[0], tex[1], t, cx, cy);
	}
	ziz_source_release(a);
	ziz_source_release(b);
}
