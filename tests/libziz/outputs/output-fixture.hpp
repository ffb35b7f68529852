#pragma once
/* A running engine for output tests: modules loaded, a 640×360 canvas at
 * 20 fps showing a box moving over a plain background, a 440 Hz tone on
 * channel 1 at 44.1 kHz stereo, "ziz_x264" and "ffmpeg_aac" encoders; and
 * helpers that record an output's signals, capture the engine's log and ask
 * ffprobe what a file holds. */
#include <ziz.h>
#include <ziz-audio.h>
#include <ziz-encoder.h>
#include <ziz-output.h>
#include <ziz-service.h>
#include <ziz-properties.h>
#include <ziz-source-info.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <ziz-fixtures/fixtures.hpp>

#include "../common/av-test-sources.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace out_test {

constexpr uint32_t CX = 640, CY = 360, FPS = 20, RATE = av_test::TONE_RATE;
/* The background; the box and the noise band stay in the upper half. */
constexpr uint8_t BG_R = 40, BG_G = 160, BG_B = 220;

/* The bound of a wait for something the engine is sure to do (a signal, a
 * reconnect): far beyond what any load makes it take, only there to end a
 * broken test. Spans are judged by the engine's own timestamps and what
 * the files hold, never by how long a wait took. */
constexpr int kEventMs = 30000;

inline void sleep_ms(int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template<typename Pred> bool wait_until(Pred pred, int timeout_ms)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		sleep_ms(10);
	}
	return true;
}

/* A box moving over the background and, below it, a band of fixed noise
 * scrolling sideways: detailed enough for a rate control to reach its
 * bitrate, and motion an encoder predicts well, so that x264's default
 * preset picks B-frames (noise drawn anew each frame would leave it none). */
inline void *pattern_create(ziz_data_t *, ziz_source_t *source)
{
	constexpr uint32_t band_y0 = 120, band_y1 = 180, step = 4;
	std::vector<uint8_t> band((size_t)CX * 2 * (band_y1 - band_y0) * 4);
	uint32_t seed = 12345;
	av_test::fill_noise(band.data(), CX * 2, 0, band_y1 - band_y0, 8, seed);
	return av_test::start_producer(
		source, FPS,
		[buf = std::vector<uint8_t>((size_t)CX * CY * 4), band = std::move(band)](ziz_source_t *s, uint64_t n,
											    uint64_t) mutable {
			for (size_t i = 0; i < (size_t)CX * CY; i++) {
				buf[i * 4 + 0] = BG_B;
				buf[i * 4 + 1] = BG_G;
				buf[i * 4 + 2] = BG_R;
				buf[i * 4 + 3] = 255;
			}
			const size_t shift = (size_t)((n * step) % CX);
			for (uint32_t y = band_y0; y < band_y1; y++)
				memcpy(&buf[(size_t)y * CX * 4], &band[((size_t)(y - band_y0) * CX * 2 + shift) * 4],
				       (size_t)CX * 4);
			uint32_t bx = ((uint32_t)n * 9) % (CX - 80);
			for (uint32_t y = 20; y < 100; y++)
				for (uint32_t x = bx; x < bx + 80; x++)
					memset(&buf[((size_t)y * CX + x) * 4], 255, 4);
			av_test::output_bgra(s, buf.data(), CX, CY);
		});
}

inline void register_test_sources()
{
	av_test::register_av_sources("out_test_pattern", "Output test pattern", pattern_create, "out_test_tone",
				     "Output test tone");
}

/* Every signal of one output, in order. */
class SignalLog {
public:
	struct Event {
		std::string name;
		long long code = 0;
		std::string last_error;
		bool has_error = false;
		long long timeout_sec = 0;
		std::chrono::steady_clock::time_point at;
	};

	/* Holds its own reference, so it may outlive the test's. */
	explicit SignalLog(ziz_output_t *o) : output_(o)
	{
		ziz_output_addref(o);
		signal_handler_t *sh = ziz_output_get_signal_handler(o);
		for (size_t i = 0; i < kCount; i++) {
			handlers_[i] = {this, kSignals[i]};
			signal_handler_connect(sh, kSignals[i], &SignalLog::on_signal, &handlers_[i]);
		}
	}
	~SignalLog()
	{
		signal_handler_t *sh = ziz_output_get_signal_handler(output_);
		for (size_t i = 0; i < kCount; i++)
			signal_handler_disconnect(sh, kSignals[i], &SignalLog::on_signal, &handlers_[i]);
		ziz_output_release(output_);
	}

	std::vector<Event> events()
	{
		std::lock_guard<std::mutex> lock(m_);
		return events_;
	}
	std::vector<std::string> names()
	{
		std::vector<std::string> out;
		for (const Event &e : events())
			out.push_back(e.name);
		return out;
	}
	/* Waits for the `nth` (1-based) event called `name`. */
	bool wait(const std::string &name, int timeout_ms, int nth = 1)
	{
		return wait_until([&] { return count(name) >= nth; }, timeout_ms);
	}
	int count(const std::string &name)
	{
		int n = 0;
		for (const Event &e : events())
			n += e.name == name;
		return n;
	}
	Event last(const std::string &name)
	{
		Event found;
		for (const Event &e : events())
			if (e.name == name)
				found = e;
		return found;
	}

private:
	static constexpr size_t kCount = 6;
	static constexpr const char *kSignals[kCount] = {"starting", "start", "stopping", "stop", "reconnect",
							 "reconnect_success"};
	struct Handler {
		SignalLog *log;
		const char *name;
	};

	static void on_signal(void *data, calldata_t *cd)
	{
		auto *h = static_cast<Handler *>(data);
		Event e;
		e.name = h->name;
		e.at = std::chrono::steady_clock::now();
		long long v;
		const char *s = nullptr;
		if (calldata_get_int(cd, "code", &v))
			e.code = v;
		if (calldata_get_string(cd, "last_error", &s) && s) {
			e.has_error = true;
			e.last_error = s;
		}
		if (calldata_get_int(cd, "timeout_sec", &v))
			e.timeout_sec = v;
		std::lock_guard<std::mutex> lock(h->log->m_);
		h->log->events_.push_back(e);
	}

	ziz_output_t *output_;
	Handler handlers_[kCount];
	std::mutex m_;
	std::vector<Event> events_;
};

/* The engine's log lines, for checks that a secret never appears. */
class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&prev_, &prev_param_);
		base_set_log_handler(&LogCapture::handler, this);
	}
	~LogCapture() { base_set_log_handler(prev_, prev_param_); }
	bool contains(const std::string &text)
	{
		std::lock_guard<std::mutex> lock(m_);
		for (const std::string &l : lines_)
			if (l.find(text) != std::string::npos)
				return true;
		return false;
	}

private:
	static void handler(int lvl, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		char buf[4096];
		va_list copy;
		va_copy(copy, args);
		vsnprintf(buf, sizeof(buf), format, copy);
		va_end(copy);
		{
			std::lock_guard<std::mutex> lock(self->m_);
			self->lines_.push_back(buf);
		}
		if (self->prev_)
			self->prev_(lvl, format, args, self->prev_param_);
	}
	log_handler_t prev_ = nullptr;
	void *prev_param_ = nullptr;
	std::mutex m_;
	std::vector<std::string> lines_;
};

/* What ffprobe says about a file. */
struct Probe {
	bool ok = false;
	double duration = 0;
	int video_streams = 0, audio_streams = 0;
	std::string video_codec, audio_codec;
	int width = 0, height = 0;
	double fps = 0;
	int sample_rate = 0, channels = 0;
	bool first_video_key = false;
};

Probe probe(const std::string &path);
/* RGB of pixel (x, y) of the frame at `seconds`; false when none decodes. */
bool frame_pixel(const std::string &path, double seconds, int x, int y, uint8_t rgb[3]);
/* Seconds of packets from the first to the last of the video stream. */
double video_span(const std::string &path);
/* The longest time between two keyframes of a file's video, in seconds. An
 * encoder counts its keyframe interval in frames, so the frames a loaded
 * machine makes the canvas skip stretch it in time. */
double longest_keyframe_gap(const std::string &path);
/* A stream whose dts does not rise, else what a full decode of the file
 * complains about; empty when it is clean. */
std::string decode_errors(const std::string &path);

/* The order of a file's video: decoded frames by type, whether they come
 * out with rising times, and whether packets were stored out of display
 * order (B-frames: pts ahead of dts) with rising dts. */
struct VideoOrder {
	int frames = 0, b_frames = 0;
	bool frames_rising = false;
	int reordered_packets = 0;
	bool dts_rising = false;
};
VideoOrder video_order(const std::string &path);

/* Waits until nginx has seen `streams` publishers go (its "deleteStream"),
 * which is when it closes their recordings. */
bool wait_streams_ended(const ziz::fixtures::NginxRtmp &ngx, int streams, int timeout_ms = 10000);

/* The presets suites run with: "ultrafast" has no B-frames, the default
 * has them. */
inline auto video_presets()
{
	return ::testing::Values("ultrafast", "default");
}
inline std::string preset_name(const ::testing::TestParamInfo<const char *> &i)
{
	return i.param;
}

class OutputEngine : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	/* New encoders on the engine's video and mix 0. "ultrafast" has no
	 * B-frames; nullptr keeps the type's default preset, which has them
	 * (the first dts is then negative). */
	ziz_encoder_t *make_video_encoder(int bitrate = 800, const char *preset = "ultrafast");
	ziz_encoder_t *make_audio_encoder(size_t mixer = 0, const char *name = "aac");
	/* A "rtmp_custom" service for `server` + `key`; with a `user`, it
	 * authenticates with `user` and `password`. */
	static ziz_service_t *custom_service(const std::string &server, const std::string &key,
					     const char *user = nullptr, const char *password = nullptr);
	/* A "rtmp_output" with the test's encoders and `service`. */
	ziz_output_t *stream_output(ziz_service_t *service);
	/* Replaces the test's video encoder by one with x264 `preset`;
	 * "default" keeps the type's default preset. */
	void use_video_preset(const char *preset);

	ziz_source_t *pattern_ = nullptr;
	ziz_source_t *tone_ = nullptr;
	ziz_encoder_t *venc_ = nullptr;
	ziz_encoder_t *aenc_ = nullptr;
};

} // namespace out_test
