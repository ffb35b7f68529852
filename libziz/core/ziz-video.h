#pragma once
/* The video canvas: reset, the render thread, output channels, the
 * composed frame and frame statistics.
 *
 * The render thread starts at the first successful ziz_reset_video and runs
 * at the canvas rate until ziz_shutdown. Each frame it ticks the sources,
 * composes channel 0 at the base size (clear colour where nothing covers
 * it), hands the frame to the video output's receivers and renders the
 * displays. Sources, scenes and displays keep working across a reset. */
#include "../util/c99defs.h"
#include "../media-io/video-io.h"
#include "ziz-source.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_CHANNELS 64

enum ziz_scale_type {
	ZIZ_SCALE_DISABLE,
	ZIZ_SCALE_POINT,
	ZIZ_SCALE_BICUBIC,  /* 2 */
	ZIZ_SCALE_BILINEAR, /* 3 */
	ZIZ_SCALE_LANCZOS,  /* 4 */
	ZIZ_SCALE_AREA,
};

#define ZIZ_VIDEO_SUCCESS 0
#define ZIZ_VIDEO_FAIL -1
#define ZIZ_VIDEO_NOT_SUPPORTED -2
#define ZIZ_VIDEO_INVALID_PARAM -3
#define ZIZ_VIDEO_CURRENTLY_ACTIVE -4
#define ZIZ_VIDEO_MODULE_NOT_FOUND -5

/* The largest canvas or output side a reset takes. */
#define ZIZ_VIDEO_MAX_SIDE 16384

struct ziz_video_info {
	/* Accepted and ignored: compositing runs on the CPU. */
	const char *graphics_module;

	uint32_t fps_num;
	uint32_t fps_den;

	uint32_t base_width; /* canvas */
	uint32_t base_height;

	uint32_t output_width; /* what encoders scale to; even */
	uint32_t output_height;
	enum video_format output_format;

	uint32_t adapter;
	bool gpu_conversion;

	enum video_colorspace colorspace;
	enum video_range_type range;

	enum ziz_scale_type scale_type;
};

/* Checks everything first: ZIZ_VIDEO_INVALID_PARAM for a NULL info, a zero
 * size, an odd output size, a side above ZIZ_VIDEO_MAX_SIDE or a zero rate;
 * ZIZ_VIDEO_CURRENTLY_ACTIVE while the video is in use (a receiver of the
 * video output is connected). A refused reset leaves the running canvas as
 * it was. Caller's thread (the GUI thread); not from the render thread. */
EXPORT int ziz_reset_video(struct ziz_video_info *ovi);
/* False before the first successful reset. Any thread (render thread too);
 * graphics_module in the copy is NULL. */
EXPORT bool ziz_get_video_info(struct ziz_video_info *ovi);
/* The video output; NULL before the first reset. Borrowed. */
EXPORT video_t *ziz_get_video(void);
/* True while a receiver of the video output is connected. */
EXPORT bool ziz_video_active(void);

/* Raw-frame tap: composed frames at the base size, premultiplied BGRA, on
 * the render thread. Connecting makes the video active. */
EXPORT bool ziz_add_raw_video(video_output_callback_t callback, void *param);
EXPORT void ziz_remove_raw_video(video_output_callback_t callback, void *param);

/* Canvas clear colour: r, g, b in 0..255, a in 0..1 (1.0: opaque). */
EXPORT void ziz_set_clear_color(float r, float g, float b, float a);

/* Output channels: channel 0 is the program (a transition). Takes its own
 * reference to `source` (NULL empties the channel) and raises
 * "channel_change" on the calling thread. */
EXPORT void ziz_set_output_source(uint32_t channel, ziz_source_t *source);
/* New reference or NULL. */
EXPORT ziz_source_t *ziz_get_output_source(uint32_t channel);

/* Draws the last composed canvas frame through the current matrix at the
 * base size without composing again (display callbacks). */
EXPORT void ziz_render_main_texture(void);

/* Statistics since the last reset. */
EXPORT double ziz_get_active_fps(void);
EXPORT uint64_t ziz_get_average_frame_time_ns(void);
EXPORT uint64_t ziz_get_video_frame_time(void); /* ns of the current frame */
EXPORT uint32_t ziz_get_total_frames(void);
EXPORT uint32_t ziz_get_lagged_frames(void);

#ifdef __cplusplus
}
#endif
