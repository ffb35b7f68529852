#pragma once
/* A running engine for encoder and raw-output tests: modules loaded, a
 * 640×360 canvas at 20 fps showing a moving, noisy test pattern, and a
 * 440 Hz tone on channel 1 at 44.1 kHz stereo. Both producers are source
 * types registered through the module interface, as a module would. */
#include <ziz.h>
#include <ziz-audio.h>
#include <ziz-encoder.h>
#include <ziz-properties.h>
#include <ziz-source-info.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace enc_test {

constexpr uint32_t CX = 640, CY = 360, FPS = 20, RATE = 44100;

template<typename Pred> bool wait_until(Pred pred, int timeout_ms)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

/* A producer thread feeding a source at a fixed period until stopped. */
struct Producer {
	ziz_source_t *source = nullptr;
	std::thread thread;
	std::atomic<bool> stop{false};
};

/* Moving colour bars with a band of pseudo-random blocks, so that a rate
 * control has real work at every frame. */
inline void *pattern_create(ziz_data_t *, ziz_source_t *source)
{
	auto *p = new Producer;
	p->source = source;
	p->thread = std::thread([p] {
		std::vector<uint8_t> buf((size_t)CX * CY * 4);
		uint32_t seed = 12345;
		for (uint32_t n = 0; !p->stop; n++) {
			for (uint32_t y = 0; y < CY; y++) {
				uint8_t *row = buf.data() + (size_t)y * CX * 4;
				for (uint32_t x = 0; x < CX; x++) {
					uint8_t *px = row + x * 4;
					const uint32_t bar = ((x + n * 7) / 80) % 8;
					px[0] = (bar & 1) ? 230 : 20;
					px[1] = (bar & 2) ? 230 : 20;
					px[2] = (bar & 4) ? 230 : 20;
					px[3] = 255;
				}
			}
			for (uint32_t by = CY / 2; by < CY; by += 8)
				for (uint32_t bx = 0; bx < CX; bx += 8) {
					seed = seed * 1103515245u + 12345u;
					const uint8_t v = (uint8_t)(seed >> 24);
					for (uint32_t y = by; y < by + 8 && y < CY; y++)
						for (uint32_t x = bx; x < bx + 8; x++) {
							uint8_t *px = buf.data() + ((size_t)y * CX + x) * 4;
							px[0] = px[1] = px[2] = v;
						}
				}
			struct ziz_source_frame f {};
			f.data[0] = buf.data();
			f.linesize[0] = CX * 4;
			f.width = CX;
			f.height = CY;
			f.timestamp = os_gettime_ns();
			f.format = VIDEO_FORMAT_BGRA;
			ziz_source_output_video(p->source, &f);
			std::this_thread::sleep_for(std::chrono::milliseconds(1000 / FPS));
		}
	});
	return p;
}

inline void *tone_create(ziz_data_t *, ziz_source_t *source)
{
	auto *p = new Producer;
	p->source = source;
	p->thread = std::thread([p] {
		const uint32_t block = 441; /* 10 ms */
		std::vector<float> l(block), r(block);
		uint64_t start = os_gettime_ns();
		for (uint64_t n = 0; !p->stop; n += block) {
			for (uint32_t i = 0; i < block; i++)
				l[i] = r[i] = 0.25f * (float)std::sin(2.0 * M_PI * 440.0 * (double)(n + i) / RATE);
			struct ziz_source_audio a {};
			a.data[0] = reinterpret_cast<const uint8_t *>(l.data());
			a.data[1] = reinterpret_cast<const uint8_t *>(r.data());
			a.frames = block;
			a.speakers = SPEAKERS_STEREO;
			a.format = AUDIO_FORMAT_FLOAT_PLANAR;
			a.samples_per_sec = RATE;
			a.timestamp = start + n * 1000000000ULL / RATE;
			ziz_source_output_audio(p->source, &a);
			os_sleepto_ns(start + (n + block) * 1000000000ULL / RATE);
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

inline const char *pattern_name(void *)
{
	return "Test pattern";
}

inline const char *tone_name(void *)
{
	return "Test tone";
}

inline void register_test_sources()
{
	struct ziz_source_info v = {};
	v.id = "enc_test_pattern";
	v.type = ZIZ_SOURCE_TYPE_INPUT;
	v.output_flags = ZIZ_SOURCE_ASYNC_VIDEO;
	v.get_name = pattern_name;
	v.create = pattern_create;
	v.destroy = producer_destroy;
	ziz_register_source(&v);

	struct ziz_source_info a = {};
	a.id = "enc_test_tone";
	a.type = ZIZ_SOURCE_TYPE_INPUT;
	a.output_flags = ZIZ_SOURCE_AUDIO;
	a.get_name = tone_name;
	a.create = tone_create;
	a.destroy = producer_destroy;
	ziz_register_source(&a);
}

/* Keeps references to every packet an encoder hands over. */
class PacketSink {
public:
	~PacketSink() { clear(); }

	bool connect(ziz_encoder_t *e)
	{
		encoder_ = e;
		return ziz_encoder_connect_packets(e, &PacketSink::on_packet, &PacketSink::on_error, this);
	}
	void disconnect() { ziz_encoder_disconnect_packets(encoder_, &PacketSink::on_packet, &PacketSink::on_error, this); }

	/* After `n` packets (counted from the start), the sink disconnects
	 * itself from within its callback. */
	void disconnect_after(size_t n) { disconnect_after_ = n; }

	std::vector<encoder_packet> packets()
	{
		std::lock_guard<std::mutex> lock(m_);
		return packets_;
	}
	size_t count()
	{
		std::lock_guard<std::mutex> lock(m_);
		return packets_.size();
	}
	/* Seconds of content from the first to the last packet's dts. */
	double content_seconds()
	{
		std::lock_guard<std::mutex> lock(m_);
		if (packets_.size() < 2)
			return 0;
		const encoder_packet &a = packets_.front(), &b = packets_.back();
		return (double)(b.dts - a.dts) * b.timebase_num / b.timebase_den;
	}
	bool errored() const { return errors_ > 0; }
	void clear()
	{
		std::lock_guard<std::mutex> lock(m_);
		for (encoder_packet &p : packets_)
			ziz_encoder_packet_release(&p);
		packets_.clear();
	}

private:
	static void on_packet(void *param, struct encoder_packet *pkt)
	{
		auto *self = static_cast<PacketSink *>(param);
		encoder_packet copy;
		ziz_encoder_packet_ref(&copy, pkt);
		size_t n;
		{
			std::lock_guard<std::mutex> lock(self->m_);
			self->packets_.push_back(copy);
			n = self->packets_.size();
		}
		if (self->disconnect_after_ && n == self->disconnect_after_)
			self->disconnect();
	}
	static void on_error(void *param, ziz_encoder_t *) { static_cast<PacketSink *>(param)->errors_++; }

	ziz_encoder_t *encoder_ = nullptr;
	std::mutex m_;
	std::vector<encoder_packet> packets_;
	std::atomic<int> errors_{0};
	size_t disconnect_after_ = 0;
};

inline ziz_video_info video_info()
{
	ziz_video_info ovi{};
	ovi.fps_num = FPS;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = CX;
	ovi.base_height = ovi.output_height = CY;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZIZ_SCALE_BICUBIC;
	return ovi;
}

class EncoderEngine : public ::testing::Test {
protected:
	void SetUp() override
	{
		allocs_before_ = bnum_allocs();
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
		register_test_sources();
		ziz_video_info ovi = video_info();
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ziz_audio_info oai{RATE, SPEAKERS_STEREO};
		ASSERT_TRUE(ziz_reset_audio(&oai));

		pattern_ = ziz_source_create_private("enc_test_pattern", "pattern", nullptr);
		tone_ = ziz_source_create_private("enc_test_tone", "tone", nullptr);
		ASSERT_TRUE(pattern_ && tone_);
		ziz_set_output_source(0, pattern_);
		ziz_set_output_source(1, tone_);
	}

	void TearDown() override
	{
		ziz_set_output_source(0, nullptr);
		ziz_set_output_source(1, nullptr);
		ziz_source_release(pattern_);
		ziz_source_release(tone_);
		ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), allocs_before_) << "engine allocations leaked";
	}

	static ziz_encoder_t *x264(const char *name, const char *json)
	{
		ziz_data_t *s = ziz_data_create_from_json(json);
		ziz_encoder_t *e = ziz_video_encoder_create("ziz_x264", name, s, nullptr);
		ziz_data_release(s);
		ziz_encoder_set_video(e, ziz_get_video());
		return e;
	}

	ziz_source_t *pattern_ = nullptr;
	ziz_source_t *tone_ = nullptr;
	long allocs_before_ = 0;
};

} // namespace enc_test
