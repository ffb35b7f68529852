#pragma once
/* Test media for encoder and output tests and benchmarks (no test framework
 * here): source types registered through the module interface, as a module
 * would, each fed by its own thread in real time; a 440 Hz tone; and the
 * canvas they play on. */
#include <ziz.h>
#include <ziz-audio.h>
#include <ziz-source-info.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace av_test {

constexpr uint32_t TONE_RATE = 44100;

/* One feeding thread per source; stops and joins when the source goes. */
struct Producer {
	ziz_source_t *source = nullptr;
	std::thread thread;
	std::atomic<bool> stop{false};
};

/* Calls `step(source, n, start_ns)` for n = 0, 1, ... at `per_sec` steps a
 * second on the wall clock from `start_ns`, until the source is destroyed. */
template<typename Step> Producer *start_producer(ziz_source_t *source, uint64_t per_sec, Step step)
{
	auto *p = new Producer;
	p->source = source;
	p->thread = std::thread([p, per_sec, step]() mutable {
		const uint64_t start = os_gettime_ns();
		for (uint64_t n = 0; !p->stop; n++) {
			step(p->source, n, start);
			os_sleepto_ns(start + (n + 1) * 1000000000ULL / per_sec);
		}
	});
	return p;
}

inline void producer_destroy(void *data)
{
	auto *p = static_cast<Producer *>(data);
	p->stop = true;
	p->thread.join();
	delete p;
}

/* Grey blocks of block × block pixels over rows y0 to y1 of a BGRA picture
 * cx wide, each a step of `seed`: detail that a rate control has to pay
 * for at every frame. */
inline void fill_noise(uint8_t *bgra, uint32_t cx, uint32_t y0, uint32_t y1, uint32_t block, uint32_t &seed)
{
	for (uint32_t by = y0; by < y1; by += block)
		for (uint32_t bx = 0; bx < cx; bx += block) {
			seed = seed * 1103515245u + 12345u;
			const uint8_t v = (uint8_t)(seed >> 24);
			for (uint32_t y = by; y < by + block && y < y1; y++)
				for (uint32_t x = bx; x < bx + block && x < cx; x++) {
					uint8_t *px = bgra + ((size_t)y * cx + x) * 4;
					px[0] = px[1] = px[2] = v;
				}
		}
}

/* Hands one BGRA picture of cx × cy to `source`, stamped now. */
inline void output_bgra(ziz_source_t *source, uint8_t *data, uint32_t cx, uint32_t cy)
{
	struct ziz_source_frame f {};
	f.data[0] = data;
	f.linesize[0] = cx * 4;
	f.width = cx;
	f.height = cy;
	f.timestamp = os_gettime_ns();
	f.format = VIDEO_FORMAT_BGRA;
	ziz_source_output_video(source, &f);
}

/* 440 Hz at a quarter of full scale on both channels, in 10 ms blocks
 * stamped on the sample clock. */
inline void *tone_create(ziz_data_t *, ziz_source_t *source)
{
	constexpr uint32_t block = TONE_RATE / 100;
	return start_producer(source, 100,
			      [l = std::vector<float>(block), r = std::vector<float>(block)](
				      ziz_source_t *s, uint64_t n, uint64_t start) mutable {
		const uint64_t first = n * block;
		for (uint32_t i = 0; i < block; i++)
			l[i] = r[i] = 0.25f * (float)std::sin(2.0 * M_PI * 440.0 * (double)(first + i) / TONE_RATE);
		struct ziz_source_audio a {};
		a.data[0] = reinterpret_cast<const uint8_t *>(l.data());
		a.data[1] = reinterpret_cast<const uint8_t *>(r.data());
		a.frames = block;
		a.speakers = SPEAKERS_STEREO;
		a.format = AUDIO_FORMAT_FLOAT_PLANAR;
		a.samples_per_sec = TONE_RATE;
		a.timestamp = start + first * 1000000000ULL / TONE_RATE;
		ziz_source_output_audio(s, &a);
	});
}

inline const char *type_name(void *type_data)
{
	return static_cast<const char *>(type_data);
}

/* Registers an async video source type made by `video_create` and a tone
 * type; the names are what the types answer for their display name. */
inline void register_av_sources(const char *video_id, const char *video_name,
				void *(*video_create)(ziz_data_t *, ziz_source_t *), const char *tone_id,
				const char *tone_name)
{
	struct ziz_source_info v = {};
	v.id = video_id;
	v.type = ZIZ_SOURCE_TYPE_INPUT;
	v.output_flags = ZIZ_SOURCE_ASYNC_VIDEO;
	v.type_data = const_cast<char *>(video_name);
	v.get_name = type_name;
	v.create = video_create;
	v.destroy = producer_destroy;
	ziz_register_source(&v);

	struct ziz_source_info a = v;
	a.id = tone_id;
	a.output_flags = ZIZ_SOURCE_AUDIO;
	a.type_data = const_cast<char *>(tone_name);
	a.create = tone_create;
	ziz_register_source(&a);
}

/* The canvas of these tests: NV12, BT.709, limited range. */
inline ziz_video_info canvas_video_info(uint32_t cx, uint32_t cy, uint32_t fps)
{
	ziz_video_info ovi{};
	ovi.fps_num = fps;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = cx;
	ovi.base_height = ovi.output_height = cy;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZIZ_SCALE_BICUBIC;
	return ovi;
}

/* New private sources of the two types, shown on channels 0 (video) and 1
 * (tone); either is NULL when it could not be made. */
inline void show_av_sources(const char *video_id, const char *tone_id, ziz_source_t **video, ziz_source_t **tone)
{
	*video = ziz_source_create_private(video_id, "pattern", nullptr);
	*tone = ziz_source_create_private(tone_id, "tone", nullptr);
	ziz_set_output_source(0, *video);
	ziz_set_output_source(1, *tone);
}

/* Takes the sources off their channels and releases them. */
inline void hide_av_sources(ziz_source_t *video, ziz_source_t *tone)
{
	ziz_set_output_source(0, nullptr);
	ziz_set_output_source(1, nullptr);
	ziz_source_release(video);
	ziz_source_release(tone);
}

} // namespace av_test
