#pragma once
/* Pieces of a running engine that engine tests and benchmarks share (no
 * test framework here, so benchmarks can include it). */
#include <ziz.h>

#include <chrono>
#include <thread>

/* Polls `pred` until it holds or `timeout_ms` passed. */
template<typename Pred> bool wait_until(Pred pred, int timeout_ms = 5000)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

inline ziz_video_info make_video_info(uint32_t cx, uint32_t cy, uint32_t fps = 30)
{
	ziz_video_info ovi{};
	ovi.graphics_module = "ruriva-opengl.so";
	ovi.fps_num = fps;
	ovi.fps_den = 1;
	ovi.base_width = cx;
	ovi.base_height = cy;
	ovi.output_width = cx;
	ovi.output_height = cy;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_601;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZIZ_SCALE_BICUBIC;
	ovi.gpu_conversion = true;
	return ovi;
}

/* A colour source (0xAABBGGRR) of cx × cy; new reference. */
inline ziz_source_t *make_color(const char *name, uint32_t abgr, int cx, int cy)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "color", abgr);
	ziz_data_set_int(s, "width", cx);
	ziz_data_set_int(s, "height", cy);
	ziz_source_t *src = ziz_source_create("color_source", name, s, nullptr);
	ziz_data_release(s);
	return src;
}

/* A fade transition on channel 0 showing `source`; new reference (release
 * it after ziz_set_output_source(0, nullptr)), NULL when it cannot be made. */
inline ziz_source_t *show_on_program(ziz_source_t *source)
{
	ziz_source_t *fade = ziz_source_create_private("fade_transition", "Fade", nullptr);
	ziz_transition_set(fade, source);
	ziz_set_output_source(0, fade);
	return fade;
}

/* The engine's mean frame time in ms, after `wait_ms` of running: the
 * statistics count from the reset, and the first frames pay for first
 * allocations. */
inline double frame_ms_after(int wait_ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
	return (double)ziz_get_average_frame_time_ns() / 1e6;
}
