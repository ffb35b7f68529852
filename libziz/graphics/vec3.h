/*
 * Inline arithmetic on the x, y and z of a vector, with results mostly stored through vec3_set,
 * which also clears the padding float. The values are computed before vec3_set stores them, so dst
 * may be an input. vec3_len rests on vec3_dot, and vec3_dist and vec3_norm rest on vec3_len. The
 * two matrix functions at the end are only declared here.
 */
#pragma once
/* Three-component float vector (a fourth float pads it to 16 bytes so the
 * rows of a matrix4 read as vec3 too); plain value, no ownership. */
#include "../util/c99defs.h"
#include <math.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A forward declaration is enough for the pointers below; including matrix4.h would be circular,
   as it includes this header. */
struct matrix4;

struct vec3 {
	union {
		struct {
			float x, y, z, w;
		};
		float ptr[4];
	};
};

static inline void vec3_zero(struct vec3 *dst)
{
	dst->x = dst->y = dst->z = dst->w = 0.0f;
}

/* w is always reset to 0, so the old fourth float of dst is lost. Writing through this to the t
   row of a matrix4 would clear the 1 that belongs in its w. */
static inline void vec3_set(struct vec3 *dst, float x, float y, float z)
{
	dst->x = x;
	dst->y = y;
	dst->z = z;
	dst->w = 0.0f;
}

/* Goes through vec3_set, so w is not copied: a source with w = 1 arrives with w = 0. Plain struct
   assignment would keep it. */
static inline void vec3_copy(struct vec3 *dst, const struct vec3 *v)
{
	vec3_set(dst, v->x, v->y, v->z);
}

static inline void vec3_add(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, a->x + b->x, a->y + b->y, a->z + b->z);
}

static inline void vec3_sub(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, a->x - b->x, a->y - b->y, a->z - b->z);
}

static inline void vec3_mul(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, a->x * b->x, a->y * b->y, a->z * b->z);
}

static inline void vec3_div(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, a->x / b->x, a->y / b->y, a->z / b->z);
}

static inline void vec3_addf(struct vec3 *dst, const struct vec3 *v, float f)
{
	vec3_set(dst, v->x + f, v->y + f, v->z + f);
}

static inline void vec3_subf(struct vec3 *dst, const struct vec3 *v, float f)
{
	vec3_set(dst, v->x - f, v->y - f, v->z - f);
}

static inline void vec3_mulf(struct vec3 *dst, const struct vec3 *v, float f)
{
	vec3_set(dst, v->x * f, v->y * f, v->z * f);
}

static inline void vec3_divf(struct vec3 *dst, const struct vec3 *v, float f)
{
	vec3_set(dst, v->x / f, v->y / f, v->z / f);
}

static inline void vec3_neg(struct vec3 *dst, const struct vec3 *v)
{
	vec3_set(dst, -v->x, -v->y, -v->z);
}

static inline float vec3_dot(const struct vec3 *a, const struct vec3 *b)
{
	return a->x * b->x + a->y * b->y + a->z * b->z;
}

/* Right-handed order: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and swapping a and b flips the sign. */
static inline void vec3_cross(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}

static inline float vec3_len(const struct vec3 *v)
{
	return sqrtf(vec3_dot(v, v));
}

static inline float vec3_dist(const struct vec3 *a, const struct vec3 *b)
{
	struct vec3 d;
	vec3_sub(&d, a, b);
	return vec3_len(&d);
}

/* Leaves a zero vector unchanged instead of producing NaN. */
static inline void vec3_norm(struct vec3 *dst, const struct vec3 *v)
{
	float len = vec3_len(v);
	/* (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). In the other branch x, y and z are kept
	   but w still becomes 0. */
	if (len > 0.0f)
		vec3_set(dst, v->x / len, v->y / len, v->z / len);
	else
		vec3_copy(dst, v);
}

/* fminf returns the other number when one argument is NaN, so a NaN in either input is passed
   over, unlike in vec2_min. */
static inline void vec3_min(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, fminf(a->x, b->x), fminf(a->y, b->y), fminf(a->z, b->z));
}

static inline void vec3_max(struct vec3 *dst, const struct vec3 *a, const struct vec3 *b)
{
	vec3_set(dst, fmaxf(a->x, b->x), fmaxf(a->y, b->y), fmaxf(a->z, b->z));
}

static inline void vec3_abs(struct vec3 *dst, const struct vec3 *v)
{
	vec3_set(dst, fabsf(v->x), fabsf(v->y), fabsf(v->z));
}

static inline void vec3_floor(struct vec3 *dst, const struct vec3 *v)
{
	vec3_set(dst, floorf(v->x), floorf(v->y), floorf(v->z));
}

/* Each axis is tested by itself with the limit included, and w plays no part. A NaN in x, y or z
   makes the result false. */
static inline bool vec3_close(const struct vec3 *a, const struct vec3 *b, float epsilon)
{
	return fabsf(a->x - b->x) <= epsilon && fabsf(a->y - b->y) <= epsilon && fabsf(a->z - b->z) <= epsilon;
}

/* dst = v * m for the point v (w = 1): rows of m are the x, y, z axes and
 * the translation. dst may be v. Defined in matrix4.h's implementation. */
EXPORT void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m);
/* The same without the translation (a direction). */
EXPORT void vec3_rotate(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m);

#ifdef __cplusplus
}
#endif
