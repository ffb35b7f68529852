#include "yuv-matrix.hpp"

#include "../util/row-bands.hpp"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

yuv_matrix yuv_matrix_of(const AVFrame *frame)
{
	switch (frame ? frame->colorspace : AVCOL_SPC_UNSPECIFIED) {
	case AVCOL_SPC_BT709: return yuv_matrix::bt709;
	case AVCOL_SPC_BT2020_NCL:
	case AVCOL_SPC_BT2020_CL: return yuv_matrix::bt2020;
	case AVCOL_SPC_SMPTE240M: return yuv_matrix::smpte240m;
	case AVCOL_SPC_FCC: return yuv_matrix::fcc;
	default: return yuv_matrix::bt601;
	}
}

namespace {

constexpr int SHIFT = 14;

/* Luma weights of red and blue. */
void weights(yuv_matrix m, double *kr, double *kb)
{
	switch (m) {
	case yuv_matrix::bt709: *kr = 0.2126, *kb = 0.0722; return;
	case yuv_matrix::bt2020: *kr = 0.2627, *kb = 0.0593; return;
	case yuv_matrix::smpte240m: *kr = 0.212, *kb = 0.087; return;
	case yuv_matrix::fcc: *kr = 0.30, *kb = 0.11; return;
	case yuv_matrix::bt601: break;
	}
	*kr = 0.299, *kb = 0.114;
}

/* Normalised y (0..1), u and v (-0.5..0.5) to R, G, B (0..1) and back. */
void to_rgb(yuv_matrix m, const double yuv[3], double rgb[3])
{
	double kr, kb;
	weights(m, &kr, &kb);
	const double kg = 1 - kr - kb;
	rgb[0] = yuv[0] + 2 * (1 - kr) * yuv[2];
	rgb[2] = yuv[0] + 2 * (1 - kb) * yuv[1];
	rgb[1] = (yuv[0] - kr * rgb[0] - kb * rgb[2]) / kg;
}

void from_rgb(yuv_matrix m, const double rgb[3], double yuv[3])
{
	double kr, kb;
	weights(m, &kr, &kb);
	yuv[0] = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
	yuv[1] = (rgb[2] - yuv[0]) / (2 * (1 - kb));
	yuv[2] = (rgb[0] - yuv[0]) / (2 * (1 - kr));
}

int32_t q(double v)
{
	return (int32_t)std::lround(v * (1 << SHIFT));
}

inline uint8_t clamp_byte(int32_t v)
{
	return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* One chroma row: the new chroma, and each sample's share of the luma of
 * the pixels it covers (with the luma offset) in `ct`. */
void chroma_row(const yuv_recolour &r, const uint8_t *su, const uint8_t *sv, int step, uint8_t *du, uint8_t *dv,
		int dstep, int n, int32_t *ct)
{
	constexpr int32_t c_offset = (128 << SHIFT) + (1 << (SHIFT - 1));
	for (int i = 0; i < n; i++) {
		const int32_t u = su[i * step] - 128, v = sv[i * step] - 128;
		ct[i] = r.yu * u + r.yv * v + r.y_offset;
		du[i * dstep] = clamp_byte((r.uu * u + r.uv * v + c_offset) >> SHIFT);
		dv[i * dstep] = clamp_byte((r.vu * u + r.vv * v + c_offset) >> SHIFT);
	}
}

/* One luma row: each pixel's luma scaled plus its chroma sample's share;
 * `pair` when a chroma sample covers two pixels of the row. */
void luma_row(int32_t yy, const uint8_t *src, uint8_t *dst, int n, const int32_t *ct, bool pair)
{
	int x = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16((short)yy);
	/* 8 pixels' shares in two registers of four. */
	auto shares = [&](int at, __m128i &lo, __m128i &hi) {
		if (pair) {
			const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ct + at / 2));
			lo = _mm_shuffle_epi32(c, 0x50);
			hi = _mm_shuffle_epi32(c, 0xFA);
		} else {
			lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ct + at));
			hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ct + at + 4));
		}
	};
	auto eight = [&](__m128i y16, int at) {
		const __m128i plo = _mm_mullo_epi16(y16, k), phi = _mm_mulhi_epu16(y16, k);
		__m128i clo, chi;
		shares(at, clo, chi);
		const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, phi), clo), SHIFT);
		const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(plo, phi), chi), SHIFT);
		return _mm_packs_epi32(a, b);
	};
	for (; x + 16 <= n; x += 16) {
		const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
		const __m128i lo = eight(_mm_unpacklo_epi8(y8, zero), x);
		const __m128i hi = eight(_mm_unpackhi_epi8(y8, zero), x + 8);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_packus_epi16(lo, hi));
	}
#endif
	for (; x < n; x++)
		dst[x] = clamp_byte((yy * src[x] + ct[pair ? x / 2 : x]) >> SHIFT);
}

} // namespace

yuv_recolour yuv_recolour_make(yuv_matrix from, bool from_full, yuv_matrix to, bool to_full)
{
	/* The change of normalised values: what each input component becomes. */
	double m[3][3]; /* m[out][in] */
	for (int in = 0; in < 3; in++) {
		double e[3] = {0, 0, 0}, rgb[3], out[3];
		e[in] = 1;
		to_rgb(from, e, rgb);
		from_rgb(to, rgb, out);
		for (int o = 0; o < 3; o++)
			m[o][in] = out[o];
	}
	/* Codes: Y = offset + scale·y, C = 128 + scale·c. */
	const double ys = from_full ? 255 : 219, yo = from_full ? 0 : 16, cs = from_full ? 255 : 224;
	const double ys2 = to_full ? 255 : 219, yo2 = to_full ? 0 : 16, cs2 = to_full ? 255 : 224;
	yuv_recolour r;
	r.yy = q(ys2 / ys * m[0][0]);
	r.yu = q(ys2 / cs * m[0][1]);
	r.yv = q(ys2 / cs * m[0][2]);
	/* One level under the rounded value: the canvas's round trip (picture
	 * to BGRA, BGRA to YUV), which this pass stands in for, loses about a
	 * level of luma, and a video must look the same whichever way it
	 * reaches the encoder. */
	r.y_offset = q(yo2 - ys2 / ys * m[0][0] * yo) - (1 << (SHIFT - 1));
	r.uu = q(cs2 / cs * m[1][1]);
	r.uv = q(cs2 / cs * m[1][2]);
	r.vu = q(cs2 / cs * m[2][1]);
	r.vv = q(cs2 / cs * m[2][2]);
	return r;
}

void yuv_recolour_run(const yuv_recolour &r, const yuv_planes &src, const yuv_planes &dst, int cx, int cy)
{
	const bool full = src.full_chroma;
	const int ccx = full ? cx : cx / 2, ccy = full ? cy : cy / 2;
	/* Chroma rows, with the luma rows each covers. */
	auto rows = [&](int a, int b) {
		thread_local std::vector<int32_t> ct;
		ct.resize((size_t)ccx + 8);
		const int sstep = src.interleaved ? 2 : 1, dstep = dst.interleaved ? 2 : 1;
		for (int j = a; j < b; j++) {
			const uint8_t *su = src.data[1] + (size_t)j * src.linesize[1];
			const uint8_t *sv = src.interleaved ? su + 1 : src.data[2] + (size_t)j * src.linesize[2];
			uint8_t *du = dst.data[1] + (size_t)j * dst.linesize[1];
			uint8_t *dv = dst.interleaved ? du + 1 : dst.data[2] + (size_t)j * dst.linesize[2];
			chroma_row(r, su, sv, sstep, du, dv, dstep, ccx, ct.data());
			for (int y = full ? j : 2 * j; y < (full ? j + 1 : 2 * j + 2); y++)
				luma_row(r.yy, src.data[0] + (size_t)y * src.linesize[0],
					 dst.data[0] + (size_t)y * dst.linesize[0], cx, ct.data(), !full);
		}
	};
	row_bands::run(0, ccy, rows);
}
