#pragma once
/* Private to libziz: a YUV picture re-expressed in another matrix and
 * range at the same size and chroma layout, in one pass. An encoder fed a
 * decoded picture whose colours are not the canvas's would otherwise see
 * it converted to the canvas's BGRA and back.
 *
 * The change is linear in (Y, Cb, Cr): luma takes the chroma of its own
 * sample, chroma only chroma (grey stays grey in every matrix), so 4:2:0
 * chroma stays where it is and nothing is filtered. */
#include <stdint.h>

struct AVFrame;

/* The matrices pictures are tagged with. */
enum class yuv_matrix { bt601, bt709, bt2020, smpte240m, fcc };

/* The matrix a decoded picture's conversion assumes: its tag, with
 * untagged and other values read as BT.601 (the source core tags untagged
 * HD pictures BT.709 before anyone sees them). */
yuv_matrix yuv_matrix_of(const AVFrame *frame);

/* Fixed-point factors of one change; Q14. */
struct yuv_recolour {
	int32_t yy = 1 << 14, yu = 0, yv = 0, y_offset = 0; /* offset includes rounding */
	int32_t uu = 1 << 14, uv = 0, vu = 0, vv = 1 << 14;
};

yuv_recolour yuv_recolour_make(yuv_matrix from, bool from_full, yuv_matrix to, bool to_full);

/* Planes of 8-bit YUV: 4:2:0 with chroma planar (data[1] Cb, data[2] Cr)
 * or interleaved (data[1] CbCr, `interleaved`), or 4:4:4 planar. */
struct yuv_planes {
	uint8_t *data[3] = {};
	int linesize[3] = {};
	bool interleaved = false;
	bool full_chroma = false; /* 4:4:4 */
};

/* Writes `src` changed by `r` into `dst` (same size and chroma layout,
 * either chroma packing), cx × cy with even sizes for 4:2:0. Rows are
 * spread over helper threads; returns when all are written. */
void yuv_recolour_run(const yuv_recolour &r, const yuv_planes &src, const yuv_planes &dst, int cx, int cy);
