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

#include "../common/av-test-sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace enc_test {

constexpr uint32_t CX = 640, CY = 360, FPS = 20, RATE = av_test::TONE_RATE;

/* The bound of a wait for something the engine is sure to do (packets, a
 * stop): far beyond what any load makes it take, only there to end a
 * broken test. Rates and spans are judged by the engine's own counters and
 * timestamps, never by how long a wait took. */
constexpr int kEventMs = 30000;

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

/* Moving colour bars with a band of pseudo-random blocks, so that a rate
 * control has real work at every frame. */
inline void *pattern_create(ziz_data_t *, ziz_source_t *source)
{
	return av_test::start_producer(
		source, FPS,
		[buf = std::vector<uint8_t>((size_t)CX * CY * 4), seed = uint32_t(12345)](
			ziz_source_t *s, uint64_t n, uint64_t) mutable {
			for (uint32_t y = 0; y < CY; y++) {
				uint8_t *row = buf.data() + (size_t)y * CX * 4;
				for (uint32_t x = 0; x < CX; x++) {
					uint8_t *px = row + x * 4;
					const uint32_t bar = ((x + (uint32_t)n * 7) / 80) % 8;
					px[0] = (bar & 1) ? 230 : 20;
					px[1] = (bar & 2) ? 230 : 20;
					px[2] = (bar & 4) ? 230 : 20;
					px[3] = 255;
				}
			}
			av_test::fill_noise(buf.data(), CX, CY / 2, CY, 8, seed);
			av_test::output_bgra(s, buf.data(), CX, CY);
		});
}

inline void register_test_sources()
{
	av_test::register_av_sources("enc_test_pattern", "Test pattern", pattern_create, "enc_test_tone",
				     "Test tone");
}

/* Keeps references to every packet an encoder hands over. A sink still
 * connected when it goes (a failed assertion ended the test) leaves first,
 * so the encoder's thread never reaches a destroyed one. */
class PacketSink {
public:
	~PacketSink()
	{
		disconnect();
		clear();
	}

	bool connect(ziz_encoder_t *e)
	{
		encoder_ = e;
		const bool ok = ziz_encoder_connect_packets(e, &PacketSink::on_packet, &PacketSink::on_error, this);
		if (ok)
			connected_ = true;
		return ok;
	}
	/* Once per connection; also from the sink's own callback. */
	void disconnect()
	{
		if (connected_.exchange(false))
			ziz_encoder_disconnect_packets(encoder_, &PacketSink::on_packet, &PacketSink::on_error, this);
	}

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
	/* Bits per second of content as the encoder's rate control counts it:
	 * each packet one frame of `fps`. Frames a loaded machine makes the
	 * canvas skip leave gaps in the timestamps but no packet, so this is
	 * the rate the encoder held, on any machine. */
	double kbps_per_frame(uint32_t fps) { return kbps_of_packets(1.0 / fps, 0, SIZE_MAX); }
	/* The same over the packets [from, to) of the sequence, each holding
	 * `seconds` of content (a video frame, an audio block). */
	double kbps_of_packets(double seconds, size_t from, size_t to)
	{
		std::lock_guard<std::mutex> lock(m_);
		to = std::min(to, packets_.size());
		if (from >= to)
			return 0;
		size_t bytes = 0;
		for (size_t i = from; i < to; i++)
			bytes += packets_[i].size;
		return bytes * 8.0 / ((to - from) * seconds) / 1000.0;
	}
	/* Positions of the keyframes in the packet sequence (frames encoded). */
	std::vector<size_t> keyframe_positions()
	{
		std::lock_guard<std::mutex> lock(m_);
		std::vector<size_t> out;
		for (size_t i = 0; i < packets_.size(); i++)
			if (packets_[i].keyframe)
				out.push_back(i);
		return out;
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
	std::atomic<bool> connected_{false};
	std::mutex m_;
	std::vector<encoder_packet> packets_;
	std::atomic<int> errors_{0};
	size_t disconnect_after_ = 0;
};

inline ziz_video_info video_info()
{
	return av_test::canvas_video_info(CX, CY, FPS);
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

		av_test::show_av_sources("enc_test_pattern", "enc_test_tone", &pattern_, &tone_);
		ASSERT_TRUE(pattern_ && tone_);
	}

	void TearDown() override
	{
		av_test::hide_av_sources(pattern_, tone_);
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
