/*
 * Inline arithmetic on pairs of floats, mostly one component at a time with the result written
 * through dst. Results are mostly computed as arguments to vec2_set before it stores anything, so
 * dst may be one of the inputs. vec2_dist and vec2_norm build on vec2_len. Pointers are not
 * checked for null.
 */
#pragma once
/* Two-component float vector; plain value, no ownership. */
#include "../util/c99defs.h"
#include <math.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vec2 {
	/* x and ptr[0] share storage, as do y and ptr[1], so loops can index what other code names. */
	union {
		struct {
			float x, y;
		};
		float ptr[2];
	};
};

static inline void vec2_zero(struct vec2 *dst)
{
	dst->x = 0.0f;
	dst->y = 0.0f;
}

static inline void vec2_set(struct vec2 *dst, float x, float y)
{
	dst->x = x;
	dst->y = y;
}

static inline void vec2_copy(struct vec2 *dst, const struct vec2 *v)
{
	dst->x = v->x;
	dst->y = v->y;
}

static inline void vec2_add(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x + b->x, a->y + b->y);
}

static inline void vec2_sub(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x - b->x, a->y - b->y);
}

static inline void vec2_mul(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x * b->x, a->y * b->y);
}

/* There is no test for zero: a zero divisor gives an infinity, or NaN for 0 / 0. */
static inline void vec2_div(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x / b->x, a->y / b->y);
}

static inline void vec2_addf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x + f, v->y + f);
}

static inline void vec2_subf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x - f, v->y - f);
}

static inline void vec2_mulf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x * f, v->y * f);
}

static inline void vec2_divf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x / f, v->y / f);
}

static inline void vec2_neg(struct vec2 *dst, const struct vec2 *v)
{
	vec2_set(dst, -v->x, -v->y);
}

static inline float vec2_dot(const struct vec2 *a, const struct vec2 *b)
{
	return a->x * b->x + a->y * b->y;
}

static inline float vec2_len(const struct vec2 *v)
{
	return sqrtf(v->x * v->x + v->y * v->y);
}

static inline float vec2_dist(const struct vec2 *a, const struct vec2 *b)
{
	struct vec2 d;
	vec2_sub(&d, a, b);
	return vec2_len(&d);
}

/* Caps both components at f: (3, 9) with f = 5 gives (3, 5). A NaN component becomes f, because
   the comparison is false. */
static inline void vec2_minf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x < f ? v->x : f, v->y < f ? v->y : f);
}

static inline void vec2_maxf(struct vec2 *dst, const struct vec2 *v, float f)
{
	vec2_set(dst, v->x > f ? v->x : f, v->y > f ? v->y : f);
}

/* Works per component, so (1, 8) and (4, 2) give (1, 2), which is neither input. When either value
   is NaN, b's is taken. */
static inline void vec2_min(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y);
}

static inline void vec2_max(struct vec2 *dst, const struct vec2 *a, const struct vec2 *b)
{
	vec2_set(dst, a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y);
}

static inline void vec2_abs(struct vec2 *dst, const struct vec2 *v)
{
	vec2_set(dst, fabsf(v->x), fabsf(v->y));
}

static inline void vec2_floor(struct vec2 *dst, const struct vec2 *v)
{
	vec2_set(dst, floorf(v->x), floorf(v->y));
}

static inline void vec2_ceil(struct vec2 *dst, const struct vec2 *v)
{
	vec2_set(dst, ceilf(v->x), ceilf(v->y));
}

/* Leaves a zero vector unchanged instead of producing NaN. */
static inline void vec2_norm(struct vec2 *dst, const struct vec2 *v)
{
	float len = vec2_len(v);
	/* (3, 4) has length 5 and becomes (0.6, 0.8). A NaN length fails this test too, and v is
	   copied as it is. */
	if (len > 0.0f)
		vec2_set(dst, v->x / len, v->y / len);
	else
		vec2_copy(dst, v);
}

/* Compares each axis by itself, limits included, not the distance: (0, 0) and (3, 4) are close for
   epsilon 4 although vec2_dist gives 5. NaN is never close. */
static inline bool vec2_close(const struct vec2 *a, const struct vec2 *b, float epsilon)
{
	return fabsf(a->x - b->x) <= epsilon && fabsf(a->y - b->y) <= epsilon;
}

#ifdef __cplusplus
}
#endif
