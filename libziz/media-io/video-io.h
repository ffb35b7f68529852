#pragma once
/* Video formats and the engine's video output: the composed canvas frames
 * that encoders and the raw-frame tap read.
 *
 * Frames are delivered at the base (canvas) size as premultiplied BGRA
 * (VIDEO_FORMAT_BGRA, one plane); the output format is what encoders are
 * asked to convert to. */
#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_AV_PLANES 8

enum video_format {
	VIDEO_FORMAT_NONE,
	VIDEO_FORMAT_I420, /* 1 */
	VIDEO_FORMAT_NV12, /* 2 */
	VIDEO_FORMAT_YVYU,
	VIDEO_FORMAT_YUY2,
	VIDEO_FORMAT_UYVY,
	VIDEO_FORMAT_RGBA, /* 6 */
	VIDEO_FORMAT_BGRA,
	VIDEO_FORMAT_BGRX,
	VIDEO_FORMAT_Y800,
	VIDEO_FORMAT_I444, /* 10 */
};

enum video_colorspace {
	VIDEO_CS_DEFAULT,
	VIDEO_CS_601, /* 1 */
	VIDEO_CS_709, /* 2 */
};

enum video_range_type {
	VIDEO_RANGE_DEFAULT,
	VIDEO_RANGE_PARTIAL, /* 1 */
	VIDEO_RANGE_FULL,    /* 2 */
};

struct AVFrame;

/* One frame: plane pointers and line sizes, valid only during the call. */
struct video_data {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint64_t timestamp; /* ns, monotonic */
	/* When the canvas is exactly one decoded picture (a full-canvas opaque
	 * video drawn 1:1, nothing above it): that picture, whose colorspace
	 * and color_range say what its conversion to the canvas assumed, so a
	 * receiver may take it instead of the canvas's round trip. When it is
	 * exactly one capture's shared memory: that memory, AV_PIX_FMT_BGR0
	 * (the canvas holds the same colours at alpha 255). NULL otherwise.
	 * Valid only during the call; a reference taken of it holds the
	 * memory. When every receiver said it
	 * takes the picture (video_output_connect_decoded), the canvas is not
	 * written out and data[0] is NULL. */
	const struct AVFrame *decoded;
};

/* The engine's video output (ziz_get_video); owned by the engine. */
typedef struct video_output video_t;

/* Frames that reached the output / frames the output had to skip because a
 * receiver was late. Counted since the last video reset. 0 for NULL. */
EXPORT uint32_t video_output_get_total_frames(const video_t *video);
EXPORT uint32_t video_output_get_skipped_frames(const video_t *video);
/* The output format of the last reset; VIDEO_FORMAT_NONE for NULL. */
EXPORT enum video_format video_output_get_format(const video_t *video);
EXPORT uint32_t video_output_get_width(const video_t *video);   /* base width */
EXPORT uint32_t video_output_get_height(const video_t *video);  /* base height */

/* Receivers of composed frames (encoders, the raw-frame tap). Called on the
 * render thread after each frame, with no engine lock held; must not block
 * for long. While any receiver is connected the video counts as in use, and
 * ziz_reset_video refuses with ZIZ_VIDEO_CURRENTLY_ACTIVE. The same pair
 * connects once. Disconnect returns only when no call of that receiver runs. */
typedef void (*video_output_callback_t)(void *param, struct video_data *frame);
EXPORT bool video_output_connect(video_t *video, video_output_callback_t callback, void *param);
/* A receiver that may take a frame's decoded picture instead of its
 * pixels: before each frame with one, `takes` says (render thread, under
 * the graphics context: quick, no engine call) whether it will. */
typedef bool (*video_output_takes_decoded_t)(void *param, const struct AVFrame *decoded);
EXPORT bool video_output_connect_decoded(video_t *video, video_output_callback_t callback,
					 video_output_takes_decoded_t takes, void *param);
EXPORT void video_output_disconnect(video_t *video, video_output_callback_t callback, void *param);
EXPORT bool video_output_active(const video_t *video);
/* A receiver that cannot take a frame (an encoder whose queue is full)
 * counts it here, so it shows in video_output_get_skipped_frames. Any
 * thread; NULL ignored. */
EXPORT void video_output_add_skipped_frames(video_t *video, uint32_t count);

EXPORT const char *get_video_format_name(enum video_format format);

#ifdef __cplusplus
}
#endif
