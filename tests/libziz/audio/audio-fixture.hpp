#pragma once
#include <algorithm>
/* A running engine with audio under a private PulseAudio: the built-in
 * modules loaded, a small canvas (activity needs the render thread), audio
 * reset. Helpers: test tones (ffmpeg to WAV, played with paplay), a
 * producer source type "test_tone", meter probes and a raw-mix tap. */
#include <ziz.h>
#include <util/platform.h>
#include <ziz-fixtures/pulse.hpp>

#include "../common/engine-helpers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio_test {

using namespace std::chrono_literals;
using ziz::fixtures::Millis;

/* ---- a producer type: a sine on its own thread, 10 ms blocks ----
 * Settings: "freq" (Hz), "amp", "channels", "phase_deg" (of the first sample),
 * "burst_at_ns" (when not 0: silence for the samples stamped before it). */
struct ToneSource {
	ziz_source_t *source;
	std::atomic<double> freq{1000.0}, amp{0.5};
	std::atomic<uint64_t> burst_at{0};
	double phase = 0.0; /* of the first sample, in radians */
	uint32_t channels = 2;
	std::atomic<bool> stop{false};
	std::thread thread;
};

inline void *tone_create(ziz_data_t *settings, ziz_source_t *source)
{
	auto *t = new ToneSource();
	t->source = source;
	ziz_data_set_default_double(settings, "freq", 1000.0);
	ziz_data_set_default_double(settings, "amp", 0.5);
	ziz_data_set_default_int(settings, "channels", 2);
	t->phase = ziz_data_get_double(settings, "phase_deg") * M_PI / 180.0;
	t->freq = ziz_data_get_double(settings, "freq");
	t->amp = ziz_data_get_double(settings, "amp");
	t->burst_at = (uint64_t)ziz_data_get_int(settings, "burst_at_ns");
	t->channels = (uint32_t)ziz_data_get_int(settings, "channels");
	t->thread = std::thread([t] {
		const uint32_t rate = 48000, block = 480;
		std::vector<float> buf(block * t->channels);
		uint64_t start = os_gettime_ns(), n = 0;
		double phase = t->phase;
		while (!t->stop) {
			uint64_t ts = start + n * 1000000000ULL / rate;
			const uint64_t burst_at = t->burst_at;
			for (uint32_t i = 0; i < block; i++) {
				const bool quiet = burst_at && start + (n + i) * 1000000000ULL / rate < burst_at;
				float v = quiet ? 0.0f : (float)(t->amp.load() * sin(phase));
				phase += 2.0 * M_PI * t->freq.load() / rate;
				for (uint32_t c = 0; c < t->channels; c++)
					buf[i * t->channels + c] = v;
			}
			ziz_source_audio a = {};
			a.data[0] = (const uint8_t *)buf.data();
			a.frames = block;
			a.format = AUDIO_FORMAT_FLOAT;
			a.speakers = get_speaker_layout_for_channels(t->channels);
			a.samples_per_sec = rate;
			a.timestamp = ts;
			ziz_source_output_audio(t->source, &a);
			n += block;
			os_sleepto_ns(start + n * 1000000000ULL / rate);
		}
	});
	return t;
}

inline void tone_destroy(void *data)
{
	auto *t = (ToneSource *)data;
	t->stop = true;
	t->thread.join();
	delete t;
}

inline void tone_update(void *data, ziz_data_t *settings)
{
	auto *t = (ToneSource *)data;
	t->amp = ziz_data_get_double(settings, "amp");
	t->freq = ziz_data_get_double(settings, "freq");
	t->burst_at = (uint64_t)ziz_data_get_int(settings, "burst_at_ns");
}

inline void register_tone_type()
{
	ziz_source_info info = {};
	info.id = "test_tone";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_AUDIO;
	info.get_name = [](void *) -> const char * { return "Test tone"; };
	info.create = tone_create;
	info.destroy = tone_destroy;
	info.update = tone_update;
	ziz_register_source(&info);
}

/* ---- a volume meter with its reports ---- */
struct Report {
	float mag[8], peak[8], input[8];
	std::thread::id thread;
};

class MeterProbe {
public:
	explicit MeterProbe(ziz_fader_type type = ZIZ_FADER_LOG) : vm_(ziz_volmeter_create(type))
	{
		ziz_volmeter_add_callback(vm_, on_level, this);
	}
	~MeterProbe()
	{
		ziz_volmeter_remove_callback(vm_, on_level, this);
		ziz_volmeter_destroy(vm_);
	}
	ziz_volmeter_t *get() { return vm_; }
	bool attach(ziz_source_t *s) { return ziz_volmeter_attach_source(vm_, s); }

	size_t count()
	{
		std::lock_guard<std::mutex> l(m_);
		return reports_.size();
	}
	void clear()
	{
		std::lock_guard<std::mutex> l(m_);
		reports_.clear();
	}
	std::vector<Report> reports()
	{
		std::lock_guard<std::mutex> l(m_);
		return reports_;
	}
	/* Waits for `n` reports after now that pass `ok`; returns the last. */
	bool wait(size_t n, Millis timeout, const std::function<bool(const Report &)> &ok, Report *last = nullptr)
	{
		std::unique_lock<std::mutex> l(m_);
		size_t from = reports_.size(), good = 0;
		bool done = cv_.wait_for(l, timeout, [&] {
			for (; from < reports_.size(); from++)
				good = ok(reports_[from]) ? good + 1 : 0;
			return good >= n;
		});
		if (last && !reports_.empty())
			*last = reports_.back();
		return done;
	}

private:
	static void on_level(void *p, const float mag[8], const float peak[8], const float input[8])
	{
		auto *self = (MeterProbe *)p;
		Report r;
		memcpy(r.mag, mag, sizeof(r.mag));
		memcpy(r.peak, peak, sizeof(r.peak));
		memcpy(r.input, input, sizeof(r.input));
		r.thread = std::this_thread::get_id();
		std::lock_guard<std::mutex> l(self->m_);
		self->reports_.push_back(r);
		self->cv_.notify_all();
	}
	ziz_volmeter_t *vm_;
	std::mutex m_;
	std::condition_variable cv_;
	std::vector<Report> reports_;
};

/* ---- a raw-mix tap: the newest samples of one mix ---- */
class MixTap {
public:
	explicit MixTap(size_t mix) : mix_(mix) {}
	~MixTap() { disconnect(); }
	bool connect()
	{
		connected_ = audio_output_connect(ziz_get_audio(), mix_, nullptr, on_audio, this);
		return connected_;
	}
	void disconnect()
	{
		if (connected_)
			audio_output_disconnect(ziz_get_audio(), mix_, on_audio, this);
		connected_ = false;
	}
	void clear()
	{
		std::lock_guard<std::mutex> l(m_);
		for (auto &c : ch_)
			c.clear();
		first_ts_ = 0;
	}
	/* Waits until `ms` of audio arrived since clear(). */
	bool collect(int ms)
	{
		std::unique_lock<std::mutex> l(m_);
		size_t want = (size_t)ms * 48;
		return cv_.wait_for(l, std::chrono::milliseconds(ms * 4 + 2000), [&] { return ch_[0].size() >= want; });
	}
	/* The level a sine's peak reads: the 99.5th percentile of |s|, so a
	 * click from an underrun of the (loaded) test server, rung out by the
	 * resampler, does not count as the signal's peak. */
	float peak(int channel)
	{
		std::lock_guard<std::mutex> l(m_);
		std::vector<float> mags;
		mags.reserve(ch_[channel].size());
		for (float v : ch_[channel])
			mags.push_back(std::fabs(v));
		if (mags.empty())
			return 0;
		size_t k = (size_t)(mags.size() * 0.995);
		if (k >= mags.size())
			k = mags.size() - 1;
		std::nth_element(mags.begin(), mags.begin() + k, mags.end());
		return mags[k];
	}
	std::vector<float> samples(int channel)
	{
		std::lock_guard<std::mutex> l(m_);
		return ch_[channel];
	}
	uint64_t first_ts()
	{
		std::lock_guard<std::mutex> l(m_);
		return first_ts_;
	}
	std::thread::id thread()
	{
		std::lock_guard<std::mutex> l(m_);
		return thread_;
	}

private:
	static void on_audio(void *p, size_t, struct audio_data *d)
	{
		auto *self = (MixTap *)p;
		uint32_t channels = audio_output_get_channels(ziz_get_audio());
		std::lock_guard<std::mutex> l(self->m_);
		self->thread_ = std::this_thread::get_id();
		if (self->ch_[0].empty())
			self->first_ts_ = d->timestamp;
		for (uint32_t c = 0; c < channels && c < 8; c++) {
			const float *s = (const float *)d->data[c];
			self->ch_[c].insert(self->ch_[c].end(), s, s + d->frames);
		}
		self->cv_.notify_all();
	}
	size_t mix_;
	bool connected_ = false;
	std::mutex m_;
	std::condition_variable cv_;
	std::vector<float> ch_[8];
	uint64_t first_ts_ = 0;
	std::thread::id thread_;
};

/* ---- the engine ---- */
class AudioEngine : public ::testing::Test {
protected:
	virtual ziz::fixtures::PulseAudio::Options pulseOptions() { return {}; }
	virtual ziz_audio_info audioInfo() { return {48000, SPEAKERS_STEREO}; }

	void SetUp() override
	{
		pa_ = std::make_unique<ziz::fixtures::PulseAudio>(pulseOptions());
		ASSERT_TRUE(pa_->start()) << pa_->error();
		allocs_ = bnum_allocs();
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
		register_tone_type();
		ziz_video_info ovi = make_video_info(64, 64, 30);
		ovi.colorspace = VIDEO_CS_709;
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ziz_audio_info oai = audioInfo();
		ASSERT_TRUE(ziz_reset_audio(&oai));
	}

	void TearDown() override
	{
		players_.clear();
		for (uint32_t ch = 1; ch <= 6; ch++)
			ziz_set_output_source(ch, nullptr);
		for (ziz_source_t *s : sources_)
			ziz_source_release(s);
		sources_.clear();
		if (ziz_initialized())
			ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), allocs_) << "engine allocations leaked";
		pa_.reset();
	}

	/* A source kept until the end of the test; on `channel` when > 0. */
	ziz_source_t *make(const char *type, const char *name, const char *json, uint32_t channel = 0)
	{
		ziz_data_t *settings = ziz_data_create_from_json(json);
		ziz_source_t *s = ziz_source_create(type, name, settings, nullptr);
		ziz_data_release(settings);
		if (s) {
			sources_.push_back(s);
			if (channel)
				ziz_set_output_source(channel, s);
		}
		return s;
	}
	ziz_source_t *capture(bool desktop, const std::string &device, uint32_t channel, const char *name = nullptr)
	{
		std::string json = "{\"device_id\": \"" + device + "\"}";
		return make(desktop ? "coreaudio_output_capture" : "coreaudio_input_capture",
			    name ? name : (desktop ? "desktop" : "mic"), json.c_str(), channel);
	}

	/* A WAV in the test's folder: `expr` is ffmpeg's aevalsrc expression
	 * (one per channel, separated by '|'). */
	std::string wav(const std::string &name, const std::string &expr, double seconds)
	{
		std::string path = tmp_.file(name + ".wav");
		std::string escaped;
		for (char ch : expr)
			escaped += ch == ',' ? std::string("\\,") : std::string(1, ch);
		auto r = ziz::fixtures::runCommand({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
						    "lavfi", "-i",
						    "aevalsrc=" + escaped + ":s=48000:d=" + std::to_string(seconds), "-c:a",
						    "pcm_f32le", path});
		EXPECT_TRUE(r.ok()) << r.output;
		return path;
	}
	/* A 1 kHz sine at -6 dBFS (amplitude 0.5) on both channels. */
	std::string tone(double seconds = 10)
	{
		return wav("tone" + std::to_string((int)seconds), "0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)", seconds);
	}
	/* Plays in the background until the test ends. */
	void play(const std::string &sink, const std::string &file)
	{
		auto p = std::make_unique<ziz::fixtures::ChildProcess>();
		ziz::fixtures::ProcessSetup s;
		s.argv = {"paplay", "-d", sink, "--latency-msec=20", file};
		s.env = pa_->clientEnv();
		s.logPath = tmp_.file("paplay.log");
		ASSERT_TRUE(p->start(s)) << p->error();
		players_.push_back(std::move(p));
	}
	void stopPlaying() { players_.clear(); }

	std::unique_ptr<ziz::fixtures::PulseAudio> pa_;
	ziz::fixtures::TempDir tmp_{"audio"};
	std::vector<ziz_source_t *> sources_;
	std::vector<std::unique_ptr<ziz::fixtures::ChildProcess>> players_;
	long allocs_ = 0;
};

inline float db(float mul)
{
	return ziz_mul_to_db(mul);
}

} // namespace audio_test
