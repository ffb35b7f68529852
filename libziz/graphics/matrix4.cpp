/*
 * Builds, combines and inverts 4x4 float matrices and applies them to vectors, with a vector
 * treated as a row on the left of the matrix. row_times is the shared product: matrix4_mul runs it
 * once per row, and the translate, scale and rotate functions fill an elementary matrix and hand
 * it to matrix4_mul as the right operand. The determinant and the inverse take a second path,
 * where to_flat lays the rows out as sixteen floats and cofactors works on them in double
 * precision. No state is kept between calls.
 */
#include "matrix4.h"

#include <string.h>

void matrix4_identity(struct matrix4 *dst)
{
	vec4_set(&dst->x, 1.0f, 0.0f, 0.0f, 0.0f);
	vec4_set(&dst->y, 0.0f, 1.0f, 0.0f, 0.0f);
	vec4_set(&dst->z, 0.0f, 0.0f, 1.0f, 0.0f);
	vec4_set(&dst->t, 0.0f, 0.0f, 0.0f, 1.0f);
}

void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m)
{
	*dst = *m;
}

// Each component is the row dotted with one column of m. Row (2, 3, 0, 1) times a matrix with
// identity axes and t = (10, 20, 0, 1) gives (12, 23, 0, 1).
static void row_times(struct vec4 *dst, const struct vec4 *row, const struct matrix4 *m)
{
	// Collected in a local because dst may be row itself, as in vec3_transform; writing straight
	// to dst would feed new components into the later sums.
	struct vec4 r;
	for (int j = 0; j < 4; j++)
		r.ptr[j] = row->x * m->x.ptr[j] + row->y * m->y.ptr[j] + row->z * m->z.ptr[j] + row->w * m->t.ptr[j];
	*dst = r;
}

void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2)
{
	/* Work on copies: dst may alias either operand. */
	const struct matrix4 a = *m1;
	const struct matrix4 b = *m2;
	row_times(&dst->x, &a.x, &b);
	row_times(&dst->y, &a.y, &b);
	row_times(&dst->z, &a.z, &b);
	row_times(&dst->t, &a.t, &b);
}

void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m)
{
	// The copy lets dst be m; without it, entries still to be read would be overwritten.
	const struct matrix4 a = *m;
	const struct vec4 *rows[4] = {&a.x, &a.y, &a.z, &a.t};
	struct vec4 *out[4] = {&dst->x, &dst->y, &dst->z, &dst->t};
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			out[i]->ptr[j] = rows[j]->ptr[i];
}

/* Flat row-major copy for the cofactor arithmetic. */
static void to_flat(float f[16], const struct matrix4 *m)
{
	// Row i, column j lands in f[i * 4 + j], so the translation sits in f[12] to f[14]. cofactors
	// and matrix4_inv count on this layout.
	memcpy(f + 0, m->x.ptr, sizeof(float) * 4);
	memcpy(f + 4, m->y.ptr, sizeof(float) * 4);
	memcpy(f + 8, m->z.ptr, sizeof(float) * 4);
	memcpy(f + 12, m->t.ptr, sizeof(float) * 4);
}

// Writes the adjugate, which is the inverse before the division by the determinant. inv[i * 4 + j]
// is the 3x3 minor left by striking out row j and column i of m, negated when i + j is odd; inv[4]
// thus omits row 0 and column 1. The cast on the first factor makes each whole product double,
// which limits the loss when near-equal terms cancel.
static void cofactors(double inv[16], const float m[16])
{
	inv[0] = (double)m[5] * m[10] * m[15] - (double)m[5] * m[11] * m[14] - (double)m[9] * m[6] * m[15] +
		 (double)m[9] * m[7] * m[14] + (double)m[13] * m[6] * m[11] - (double)m[13] * m[7] * m[10];
	inv[4] = -(double)m[4] * m[10] * m[15] + (double)m[4] * m[11] * m[14] + (double)m[8] * m[6] * m[15] -
		 (double)m[8] * m[7] * m[14] - (double)m[12] * m[6] * m[11] + (double)m[12] * m[7] * m[10];
	inv[8] = (double)m[4] * m[9] * m[15] - (double)m[4] * m[11] * m[13] - (double)m[8] * m[5] * m[15] +
		 (double)m[8] * m[7] * m[13] + (double)m[12] * m[5] * m[11] - (double)m[12] * m[7] * m[9];
	inv[12] = -(double)m[4] * m[9] * m[14] + (double)m[4] * m[10] * m[13] + (double)m[8] * m[5] * m[14] -
		  (double)m[8] * m[6] * m[13] - (double)m[12] * m[5] * m[10] + (double)m[12] * m[6] * m[9];
	inv[1] = -(double)m[1] * m[10] * m[15] + (double)m[1] * m[11] * m[14] + (double)m[9] * m[2] * m[15] -
		 (double)m[9] * m[3] * m[14] - (double)m[13] * m[2] * m[11] + (double)m[13] * m[3] * m[10];
	inv[5] = (double)m[0] * m[10] * m[15] - (double)m[0] * m[11] * m[14] - (double)m[8] * m[2] * m[15] +
		 (double)m[8] * m[3] * m[14] + (double)m[12] * m[2] * m[11] - (double)m[12] * m[3] * m[10];
	inv[9] = -(double)m[0] * m[9] * m[15] + (double)m[0] * m[11] * m[13] + (double)m[8] * m[1] * m[15] -
		 (double)m[8] * m[3] * m[13] - (double)m[12] * m[1] * m[11] + (double)m[12] * m[3] * m[9];
	inv[13] = (double)m[0] * m[9] * m[14] - (double)m[0] * m[10] * m[13] - (double)m[8] * m[1] * m[14] +
		  (double)m[8] * m[2] * m[13] + (double)m[12] * m[1] * m[10] - (double)m[12] * m[2] * m[9];
	inv[2] = (double)m[1] * m[6] * m[15] - (double)m[1] * m[7] * m[14] - (double)m[5] * m[2] * m[15] +
		 (double)m[5] * m[3] * m[14] + (double)m[13] * m[2] * m[7] - (double)m[13] * m[3] * m[6];
	inv[6] = -(double)m[0] * m[6] * m[15] + (double)m[0] * m[7] * m[14] + (double)m[4] * m[2] * m[15] -
		 (double)m[4] * m[3] * m[14] - (double)m[12] * m[2] * m[7] + (double)m[12] * m[3] * m[6];
	inv[10] = (double)m[0] * m[5] * m[15] - (double)m[0] * m[7] * m[13] - (double)m[4] * m[1] * m[15] +
		  (double)m[4] * m[3] * m[13] + (double)m[12] * m[1] * m[7] - (double)m[12] * m[3] * m[5];
	inv[14] = -(double)m[0] * m[5] * m[14] + (double)m[0] * m[6] * m[13] + (double)m[4] * m[1] * m[14] -
		  (double)m[4] * m[2] * m[13] - (double)m[12] * m[1] * m[6] + (double)m[12] * m[2] * m[5];
	inv[3] = -(double)m[1] * m[6] * m[11] + (double)m[1] * m[7] * m[10] + (double)m[5] * m[2] * m[11] -
		 (double)m[5] * m[3] * m[10] - (double)m[9] * m[2] * m[7] + (double)m[9] * m[3] * m[6];
	inv[7] = (double)m[0] * m[6] * m[11] - (double)m[0] * m[7] * m[10] - (double)m[4] * m[2] * m[11] +
		 (double)m[4] * m[3] * m[10] + (double)m[8] * m[2] * m[7] - (double)m[8] * m[3] * m[6];
	inv[11] = -(double)m[0] * m[5] * m[11] + (double)m[0] * m[7] * m[9] + (double)m[4] * m[1] * m[11] -
		  (double)m[4] * m[3] * m[9] - (double)m[8] * m[1] * m[7] + (double)m[8] * m[3] * m[5];
	inv[15] = (double)m[0] * m[5] * m[10] - (double)m[0] * m[6] * m[9] - (double)m[4] * m[1] * m[10] +
		  (double)m[4] * m[2] * m[9] + (double)m[8] * m[1] * m[6] - (double)m[8] * m[2] * m[5];
}

float matrix4_determinant(const struct matrix4 *m)
{
	float f[16];
	double inv[16];
	to_flat(f, m);
	cofactors(inv, f);
	// Expansion along the first row of m, whose entries meet the first column of the adjugate,
	// hence the steps of four. A scale by 2, 3 and 4 gives 2 * 12 = 24.
	return (float)(f[0] * inv[0] + f[1] * inv[4] + f[2] * inv[8] + f[3] * inv[12]);
}

bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m)
{
	float f[16];
	double inv[16];
	to_flat(f, m);
	cofactors(inv, f);
	double det = f[0] * inv[0] + f[1] * inv[4] + f[2] * inv[8] + f[3] * inv[12];
	// det != det is true only for NaN. The zero test is exact, so a nearly singular matrix is
	// still inverted.
	if (det == 0.0 || det != det) {
		matrix4_identity(dst);
		return false;
	}
	struct vec4 *out[4] = {&dst->x, &dst->y, &dst->z, &dst->t};
	// m was read into f beforehand, so dst may be the same matrix. A scale by 2, 4 and 1 has det 8
	// and inv[0] 4, so x.x becomes 0.5.
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			out[i]->ptr[j] = (float)(inv[i * 4 + j] / det);
	return true;
}

void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
	struct matrix4 t;
	matrix4_identity(&t);
	vec4_set(&t.t, x, y, z, 1.0f);
	matrix4_mul(dst, m, &t);
}

void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
	matrix4_translate3f(dst, m, v->x, v->y, v->z);
}

void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
	struct matrix4 s;
	matrix4_identity(&s);
	// Being the right operand, the scale also reaches the translation row of m: a factor of 2
	// turns t (10, 20, 0, 1) into (20, 40, 0, 1).
	s.x.x = x;
	s.y.y = y;
	s.z.z = z;
	matrix4_mul(dst, m, &s);
}

void matrix4_scale3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
	matrix4_scale3f(dst, m, v->x, v->y, v->z);
}

void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rad)
{
	struct vec3 axis;
	vec3_set(&axis, x, y, z);
	// The formulas below need a unit axis; a longer one would distort as well as turn.
	vec3_norm(&axis, &axis);
	x = axis.x;
	y = axis.y;
	z = axis.z;

	/* Exact quarter turns keep exact zeros: item rotations of 90° must
	 * keep corners on whole pixels. */
	double s = sin((double)rad), c = cos((double)rad);
	if (fabs(s) < 1e-7)
		s = 0.0;
	if (fabs(c) < 1e-7)
		c = 0.0;
	// Taken after the snapping, so a quarter turn gets exactly 1.
	double C = 1.0 - c;

	struct matrix4 r;
	// Axis-angle matrix laid out for row vectors. About (0, 0, 1) by 90°, r.x is (0, 1, 0, 0) and
	// r.y is (-1, 0, 0, 0).
	vec4_set(&r.x, (float)(c + x * x * C), (float)(y * x * C + z * s), (float)(z * x * C - y * s), 0.0f);
	vec4_set(&r.y, (float)(x * y * C - z * s), (float)(c + y * y * C), (float)(z * y * C + x * s), 0.0f);
	vec4_set(&r.z, (float)(x * z * C + y * s), (float)(y * z * C - x * s), (float)(c + z * z * C), 0.0f);
	vec4_set(&r.t, 0.0f, 0.0f, 0.0f, 1.0f);
	matrix4_mul(dst, m, &r);
}

void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m)
{
	struct vec4 p;
	// w = 1 adds the translation row once. The resulting w is dropped without a division, so this
	// suits matrices whose w column is (0, 0, 0, 1).
	vec4_set(&p, v->x, v->y, v->z, 1.0f);
	vec4_transform(&p, &p, m);
	vec3_set(dst, p.x, p.y, p.z);
}

void vec3_rotate(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m)
{
	struct vec4 p;
	// w = 0 cancels the translation row; any scale in the axes still changes the length.
	vec4_set(&p, v->x, v->y, v->z, 0.0f);
	vec4_transform(&p, &p, m);
	vec3_set(dst, p.x, p.y, p.z);
}

void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m)
{
	row_times(dst, v, m);
}
