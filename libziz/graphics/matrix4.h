#pragma once
/* 4x4 float matrix for row vectors: a point p maps to p * M. Rows x, y, z
 * are the transformed axes and t is the translation, so t.x, t.y of a box
 * transform is the box's upper-left corner and x.x, y.y its scale.
 *
 * matrix4_<op>(dst, m, ...) computes dst = m * OP: OP applies after m. So a
 * box transform T(p)·R·T(-o)·S (written for column vectors) is built as
 * identity, scale, translate(-o), rotate, translate(p). dst may be m. */
#include "../util/c99defs.h"
#include "vec3.h"
#include "vec4.h"

#ifdef __cplusplus
extern "C" {
#endif

struct matrix4 {
	struct vec4 x, y, z, t;
};

EXPORT void matrix4_identity(struct matrix4 *dst);
EXPORT void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m);
/* dst = m1 * m2: m1 applies first. dst may be m1 or m2. */
EXPORT void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2);
/* false (and dst the identity) when m is singular. dst may be m. */
EXPORT bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m);
EXPORT void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m);
EXPORT float matrix4_determinant(const struct matrix4 *m);

EXPORT void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);
EXPORT void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v);
EXPORT void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);
EXPORT void matrix4_scale3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v);
/* Rotation by `rad` radians about the axis (x, y, z); (0, 0, 1) with a
 * positive angle turns +x towards +y (clockwise on a y-down canvas). */
EXPORT void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rad);

#ifdef __cplusplus
}
#endif
