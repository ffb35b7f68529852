/* Turned sprites: per row only the span the quad touches, texel
 * coordinates stepped in fixed point, bilinear taps on packed channels;
 * large ones in row bands on a few helper threads (util/row-bands.hpp). */
#include "draw-turned.hpp"

#include "../util/row-bands.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/* a·(256 − w) + b·w over 256 on all four channels; w in 0..256. */
inline uint32_t lerp_px(uint32_t a, uint32_t b, uint32_t w)
{
	uint32_t iw = 256 - w;
	uint32_t rb = (((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
	uint32_t ag = (((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) & 0xFF00FF00;
	return rb | ag;
}

/* p · m / 256 on all four channels; m in 0..256. */
inline uint32_t scale_px(uint32_t p, uint32_t m)
{
	uint32_t rb = (((p & 0x00FF00FF) * m) >> 8) & 0x00FF00FF;
	uint32_t ag = (((p >> 8) & 0x00FF00FF) * m) & 0xFF00FF00;
	return rb | ag;
}

/* Per channel min(255, a + b). */
inline uint32_t add_sat_px(uint32_t a, uint32_t b)
{
	uint32_t rb = (a & 0x00FF00FF) + (b & 0x00FF00FF);
	rb |= 0x01000100 - ((rb >> 8) & 0x00010001);
	uint32_t ag = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF);
	ag |= 0x01000100 - ((ag >> 8) & 0x00010001);
	return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
}

/* A premultiplied pixel onto `dst` with coverage `cover` (0..256). COPY
 * replaces only as far as the quad covers the pixel. */
inline void put_px(uint32_t *dst, uint32_t src, uint32_t cover, enum gs_blend_op op)
{
	switch (op) {
	case GS_BLEND_COPY:
		*dst = cover >= 256 ? src : lerp_px(*dst, src, cover);
		return;
	case GS_BLEND_ADD:
		*dst = add_sat_px(*dst, cover >= 256 ? src : scale_px(src, cover));
		return;
	case GS_BLEND_OVER:
		break;
	}
	if (cover < 256)
		src = scale_px(src, cover);
	uint32_t inv = 255 - (src >> 24);
	if (inv == 0) {
		*dst = src; /* opaque: the usual inside of a picture */
		return;
	}
	*dst = src + scale_px(*dst, inv + (inv >> 7));
}

bool invert(const gs::turned_map &m, gs::turned_map &out)
{
	double det = m.a * m.d - m.b * m.c;
	if (!(fabs(det) >= 1e-12))
		return false;
	out.a = m.d / det;
	out.b = -m.b / det;
	out.c = -m.c / det;
	out.d = m.a / det;
	out.e = -(m.e * out.a + m.f * out.c);
	out.f = -(m.e * out.b + m.f * out.d);
	return true;
}

inline int clamp_index(int64_t v, int lo, int hi)
{
	return (int)(v < lo ? lo : (v > hi ? hi : v));
}

/* The four taps r0[0], r0[1], r1[0], r1[1] weighted by wu, wv (0..255). */
inline uint32_t bilinear_taps(const uint32_t *r0, const uint32_t *r1, uint32_t wu, uint32_t wv)
{
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	__m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0)), zero);
	__m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1)), zero);
	/* Rows first: 16-bit lanes hold at most 255 · 256. */
	__m128i cols = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16((short)(256 - wv))),
						    _mm_mullo_epi16(bottom, _mm_set1_epi16((short)wv))),
				      8);
	const short l = (short)(256 - wu), r = (short)wu;
	__m128i m = _mm_mullo_epi16(cols, _mm_set_epi16(r, r, r, r, l, l, l, l));
	__m128i sum = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), 8);
	return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
#else
	return lerp_px(lerp_px(r0[0], r0[1], wu), lerp_px(r1[0], r1[1], wu), wv);
#endif
}

/* One sample at texel position (u, v) in 40.24 (already shifted half a
 * texel for bilinear taps). */
__attribute__((always_inline)) inline uint32_t sample(const gs::turned_source &src, int64_t u, int64_t v)
{
	if (!src.pixels)
		return src.color;
	uint32_t px;
	if (src.bilinear) {
		int64_t iu = u >> 24, iv = v >> 24;
		uint32_t wu = (uint32_t)((u >> 16) & 0xFF), wv = (uint32_t)((v >> 16) & 0xFF);
		/* Both taps inside the region: no clamping (the usual case). */
		if ((uint64_t)(iu - src.x0) < (uint64_t)(src.x1 - src.x0) &&
		    (uint64_t)(iv - src.y0) < (uint64_t)(src.y1 - src.y0)) {
			const uint32_t *r0 = src.pixels + (size_t)iv * src.stride + (size_t)iu;
			px = bilinear_taps(r0, r0 + src.stride, wu, wv);
		} else {
			int c0 = clamp_index(iu, src.x0, src.x1), c1 = clamp_index(iu + 1, src.x0, src.x1);
			const uint32_t *r0 = src.pixels + (size_t)clamp_index(iv, src.y0, src.y1) * src.stride;
			const uint32_t *r1 = src.pixels + (size_t)clamp_index(iv + 1, src.y0, src.y1) * src.stride;
			px = lerp_px(lerp_px(r0[c0], r0[c1], wu), lerp_px(r1[c0], r1[c1], wu), wv);
		}
	} else {
		px = src.pixels[(size_t)clamp_index(v >> 24, src.y0, src.y1) * src.stride +
				(size_t)clamp_index(u >> 24, src.x0, src.x1)];
	}
	if (src.ignore_alpha)
		px |= 0xFF000000u;
	return src.opacity < 256 ? scale_px(px, src.opacity) : px;
}

/* The fully covered run of a row, the blend chosen once. */
template<enum gs_blend_op OP>
void interior_run(uint32_t *dst, int n, int64_t u, int64_t v, int64_t du, int64_t dv, const gs::turned_source &src)
{
	for (int i = 0; i < n; i++, u += du, v += dv)
		put_px(&dst[i], sample(src, u, v), 256, OP);
}


} // namespace

namespace gs {

void draw_turned_sprite(const turned_map &to_px, const turned_map &px_to_texel, double cx, double cy,
			const turned_source &src, enum gs_blend_op op, const int clip[4])
{
	gs_render_target_t *t = st().target;
	if (!t || !(cx > 0.0) || !(cy > 0.0))
		return;
	if (src.pixels && (src.x1 < src.x0 || src.y1 < src.y0))
		return;
	turned_map px_to_obj;
	if (!invert(to_px, px_to_obj))
		return;

	/* Edge functions in pixels, positive inside: e_i = A px + B py + C. */
	double gx = hypot(px_to_obj.a, px_to_obj.c), gy = hypot(px_to_obj.b, px_to_obj.d);
	if (!(gx > 1e-12) || !(gy > 1e-12))
		return;
	double kx = 1.0 / gx, ky = 1.0 / gy;
	const double edge[4][3] = {
		{px_to_obj.a * kx, px_to_obj.c * kx, px_to_obj.e * kx},
		{-px_to_obj.a * kx, -px_to_obj.c * kx, (cx - px_to_obj.e) * kx},
		{px_to_obj.b * ky, px_to_obj.d * ky, px_to_obj.f * ky},
		{-px_to_obj.b * ky, -px_to_obj.d * ky, (cy - px_to_obj.f) * ky},
	};
	for (const auto &row : edge)
		for (double v : row)
			if (!std::isfinite(v))
				return;

	/* Rows the quad touches, within the clip and the target. */
	double ys[4] = {to_px.f, to_px.b * cx + to_px.f, to_px.b * cx + to_px.d * cy + to_px.f, to_px.d * cy + to_px.f};
	double ymin = *std::min_element(ys, ys + 4), ymax = *std::max_element(ys, ys + 4);
	int x0 = std::max(clip[0], 0), x1 = std::min(clip[2], (int)t->tex.cx);
	int y0 = std::max(clip[1], 0), y1 = std::min(clip[3], (int)t->tex.cy);
	y0 = std::max(y0, (int)floor(std::max(-1e8, ymin)));
	y1 = std::min(y1, (int)ceil(std::min(1e8, ymax)));
	if (x0 >= x1 || y0 >= y1)
		return;

	/* Texel coordinates in 40.24 fixed point, stepped along each row. */
	const double one = (double)(1 << 24);
	const int64_t du = (int64_t)llround(px_to_texel.a * one), dv = (int64_t)llround(px_to_texel.b * one);
	/* Bilinear taps sit half a texel up and left of the sample point. */
	const double tap_shift = src.bilinear ? 0.5 : 0.0;

	/* The fully covered runs of a few rows, drawn afterwards in column
	 * strips: a turned row walks the texture diagonally, and a strip keeps
	 * the texels that neighbouring rows share in the cache. */
	struct interior {
		uint32_t *dst;
		int ia, ib; /* inclusive; empty when ia > ib */
		int64_t u, v; /* texel position at ia */
	};
	constexpr int CHUNK_ROWS = 32, STRIP = 128;

	auto rows = [&](int ya, int yb) {
		interior runs[CHUNK_ROWS];
		int nruns = 0;
		auto flush = [&] {
			int lo = INT32_MAX, hi = INT32_MIN;
			for (int i = 0; i < nruns; i++) {
				lo = std::min(lo, runs[i].ia);
				hi = std::max(hi, runs[i].ib);
			}
			for (int sx = lo; sx <= hi; sx += STRIP) {
				int ex = sx + STRIP - 1;
				for (int i = 0; i < nruns; i++) {
					const interior &r = runs[i];
					int a = std::max(r.ia, sx), b = std::min(r.ib, ex);
					if (a > b)
						continue;
					int64_t k = a - r.ia;
					int n = b - a + 1;
					int64_t u = r.u + du * k, v = r.v + dv * k;
					switch (op) {
					case GS_BLEND_COPY:
						interior_run<GS_BLEND_COPY>(r.dst + a, n, u, v, du, dv, src);
						break;
					case GS_BLEND_ADD:
						interior_run<GS_BLEND_ADD>(r.dst + a, n, u, v, du, dv, src);
						break;
					case GS_BLEND_OVER:
						interior_run<GS_BLEND_OVER>(r.dst + a, n, u, v, du, dv, src);
						break;
					}
				}
			}
			nruns = 0;
		};
		for (int y = ya; y < yb; y++) {
			if (nruns == CHUNK_ROWS)
				flush();
			double py = y + 0.5;
			/* Pixel centres where every edge function is at least -0.5. */
			double lo = x0 + 0.5, hi = x1 - 0.5;
			for (const auto &ed : edge) {
				double base = ed[1] * py + ed[2];
				if (fabs(ed[0]) < 1e-12) {
					if (base < -0.5)
						lo = hi + 1.0;
					continue;
				}
				double at = (-0.5 - base) / ed[0];
				if (ed[0] > 0.0)
					lo = std::max(lo, at);
				else
					hi = std::min(hi, at);
			}
			if (!(lo <= hi))
				continue;
			int xa = std::max(x0, (int)ceil(lo - 0.5));
			int xb = std::min(x1 - 1, (int)floor(hi - 0.5));
			if (xa > xb)
				continue;

			/* The fully covered run: every edge function at least +0.5. */
			double ilo = lo, ihi = hi;
			for (const auto &ed : edge) {
				double base = ed[1] * py + ed[2];
				if (fabs(ed[0]) < 1e-12) {
					if (base < 0.5)
						ilo = ihi + 1.0;
					continue;
				}
				double at = (0.5 - base) / ed[0];
				if (ed[0] > 0.0)
					ilo = std::max(ilo, at);
				else
					ihi = std::min(ihi, at);
			}
			int ia = xb + 1, ib = xb;
			if (ilo <= ihi) {
				ia = std::max(xa, (int)ceil(ilo - 0.5));
				ib = std::min(xb, (int)floor(ihi - 0.5));
				if (ia > ib) {
					ia = xb + 1;
					ib = xb;
				}
			}

			double pxa = xa + 0.5;
			double u0 = px_to_texel.a * pxa + px_to_texel.c * py + px_to_texel.e - tap_shift;
			double v0 = px_to_texel.b * pxa + px_to_texel.d * py + px_to_texel.f - tap_shift;
			if (!(fabs(u0) < 1e9) || !(fabs(v0) < 1e9))
				continue;
			const int64_t ub = (int64_t)llround(u0 * one), vb = (int64_t)llround(v0 * one);
			uint32_t *dst = t->tex.pixels + (size_t)y * t->tex.cx;

			/* Border pixels: coverage from the distance to the nearest sides. */
			auto border = [&](int x) {
				double px = x + 0.5, ev[4];
				for (int i = 0; i < 4; i++)
					ev[i] = edge[i][0] * px + edge[i][1] * py + edge[i][2];
				double su = std::min(ev[0], ev[1]), sv = std::min(ev[2], ev[3]);
				double c = std::max(0.0, std::min(su + 0.5, 1.0)) * std::max(0.0, std::min(sv + 0.5, 1.0));
				uint32_t cover = (uint32_t)(c * 256.0 + 0.5);
				if (!cover)
					return;
				int64_t k = x - xa;
				put_px(&dst[x], sample(src, ub + du * k, vb + dv * k), cover, op);
			};
			for (int x = xa; x < ia; x++)
				border(x);
			if (ia <= ib) {
				int64_t k = ia - xa;
				runs[nruns++] = {dst, ia, ib, ub + du * k, vb + dv * k};
			}
			for (int x = std::max(ia, ib + 1); x <= xb; x++)
				border(x);
		}
		flush();
	};
	/* Below about a quarter megapixel of work waking the helpers costs
	 * more than it saves. A shrunk picture counts by the texels it spans:
	 * its taps miss the cache and bands overlap those waits. */
	int64_t xmin = (int64_t)floor(std::max(-1e8, std::min(std::min(to_px.e, to_px.a * cx + to_px.e),
							     std::min(to_px.a * cx + to_px.c * cy + to_px.e,
								      to_px.c * cy + to_px.e))));
	int64_t xmax = (int64_t)ceil(std::min(1e8, std::max(std::max(to_px.e, to_px.a * cx + to_px.e),
							    std::max(to_px.a * cx + to_px.c * cy + to_px.e,
								     to_px.c * cy + to_px.e))));
	int64_t width = std::min<int64_t>(x1, xmax) - std::max<int64_t>(x0, xmin);
	double texels_per_px = std::max(1.0, fabs(px_to_texel.a * px_to_texel.d - px_to_texel.b * px_to_texel.c));
	if (!src.pixels)
		texels_per_px = 1.0;
	if ((double)(width * (y1 - y0)) * texels_per_px < 262144.0)
		rows(y0, y1);
	else
		row_bands::run(y0, y1, rows);
}

} // namespace gs
