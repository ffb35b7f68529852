#pragma once
/* Four-component float vector; as a colour x, y, z, w are red, green, blue
 * and alpha in 0..1, not premultiplied. Plain value, no ownership. */
#include "../util/c99defs.h"
#include <math.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct matrix4;

struct vec4 {
	union {
		struct {
			float x, y, z, w;
		};
		float ptr[4];
	};
};

static inline void vec4_zero(struct vec4 *dst)
{
	dst->x = dst->y = dst->z = dst->w = 0.0f;
}

static inline void vec4_set(struct vec4 *dst, float x, float y, float z, float w)
{
	dst->x = x;
	dst->y = y;
	dst->z = z;
	dst->w = w;
}

static inline void vec4_copy(struct vec4 *dst, const struct vec4 *v)
{
	vec4_set(dst, v->x, v->y, v->z, v->w);
}

static inline void vec4_add(struct vec4 *dst, const struct vec4 *a, const struct vec4 *b)
{
	vec4_set(dst, a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w);
}

static inline void vec4_sub(struct vec4 *dst, const struct vec4 *a, const struct vec4 *b)
{
	vec4_set(dst, a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w);
}

static inline void vec4_mul(struct vec4 *dst, const struct vec4 *a, const struct vec4 *b)
{
	vec4_set(dst, a->x * b->x, a->y * b->y, a->z * b->z, a->w * b->w);
}

static inline void vec4_mulf(struct vec4 *dst, const struct vec4 *v, float f)
{
	vec4_set(dst, v->x * f, v->y * f, v->z * f, v->w * f);
}

static inline void vec4_divf(struct vec4 *dst, const struct vec4 *v, float f)
{
	vec4_set(dst, v->x / f, v->y / f, v->z / f, v->w / f);
}

static inline float vec4_dot(const struct vec4 *a, const struct vec4 *b)
{
	return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

static inline bool vec4_close(const struct vec4 *a, const struct vec4 *b, float epsilon)
{
	return fabsf(a->x - b->x) <= epsilon && fabsf(a->y - b->y) <= epsilon && fabsf(a->z - b->z) <= epsilon &&
	       fabsf(a->w - b->w) <= epsilon;
}

/* 0xAABBGGRR: red in the lowest byte (the display background form). */
static inline void vec4_from_rgba(struct vec4 *dst, uint32_t rgba)
{
	dst->x = (float)(rgba & 0xFF) / 255.0f;
	dst->y = (float)((rgba >> 8) & 0xFF) / 255.0f;
	dst->z = (float)((rgba >> 16) & 0xFF) / 255.0f;
	dst->w = (float)((rgba >> 24) & 0xFF) / 255.0f;
}

/* 0xAARRGGBB: blue in the lowest byte (the form gs_effect_set_color takes). */
static inline void vec4_from_bgra(struct vec4 *dst, uint32_t bgra)
{
	dst->z = (float)(bgra & 0xFF) / 255.0f;
	dst->y = (float)((bgra >> 8) & 0xFF) / 255.0f;
	dst->x = (float)((bgra >> 16) & 0xFF) / 255.0f;
	dst->w = (float)((bgra >> 24) & 0xFF) / 255.0f;
}

static inline uint8_t vec4_channel_to_byte_(float f)
{
	if (!(f > 0.0f))
		return 0;
	if (f >= 1.0f)
		return 255;
	return (uint8_t)(f * 255.0f + 0.5f);
}

/* Back to 0xAABBGGRR, each channel clamped to 0..1 and rounded. */
static inline uint32_t vec4_to_rgba(const struct vec4 *v)
{
	return (uint32_t)vec4_channel_to_byte_(v->x) | ((uint32_t)vec4_channel_to_byte_(v->y) << 8) |
	       ((uint32_t)vec4_channel_to_byte_(v->z) << 16) | ((uint32_t)vec4_channel_to_byte_(v->w) << 24);
}

/* Back to 0xAARRGGBB. */
static inline uint32_t vec4_to_bgra(const struct vec4 *v)
{
	return (uint32_t)vec4_channel_to_byte_(v->z) | ((uint32_t)vec4_channel_to_byte_(v->y) << 8) |
	       ((uint32_t)vec4_channel_to_byte_(v->x) << 16) | ((uint32_t)vec4_channel_to_byte_(v->w) << 24);
}

/* dst = v * m (row vector times matrix); dst may be v. */
EXPORT void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m);

#ifdef __cplusplus
}
#endif
