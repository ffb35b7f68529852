/* What the mixes hear (raw-mix taps): track mask, balance, forced mono,
 * sync offset, activity, monitoring and its device. */
#include "audio-fixture.hpp"

using namespace audio_test;
using namespace ziz::fixtures;

namespace {

/* Largest |s| of a raw s16le stereo file, from byte `from` on. */
float s16_peak(const std::string &path, size_t from)
{
	std::string raw = readFile(path);
	int best = 0;
	for (size_t i = from & ~(size_t)3; i + 1 < raw.size(); i += 2) {
		int16_t v;
		memcpy(&v, raw.data() + i, 2);
		best = std::max(best, std::abs((int)v));
	}
	return best / 32768.0f;
}

/* Records a sink's monitor while it lives. */
class Recorder {
public:
	Recorder(const std::string &device, const std::string &file, const EnvChanges &env)
		: file_(file)
	{
		ProcessSetup s;
		s.argv = {"parec", "-d", device, "--raw", "--format=s16le", "--rate=48000", "--channels=2",
			  "--latency-msec=20"};
		s.env = env;
		s.stdoutPath = file;
		ok_ = proc_.start(s);
	}
	bool ok() const { return ok_; }
	size_t size() const { return readFile(file_).size(); }
	float peak_since(size_t from) const { return s16_peak(file_, from); }

private:
	std::string file_;
	ChildProcess proc_;
	bool ok_ = false;
};

} // namespace

/* Takes windows of `ms` of fresh audio on the taps until `settled` holds
 * for one: what was buffered before a change drains within a few windows.
 * False when it never held within `timeout` (or audio stopped coming); the
 * taps then hold the last window, for the checks that tell what is wrong. */
static bool collect_until(std::initializer_list<MixTap *> taps, const std::function<bool()> &settled, int ms = 300,
			  Millis timeout = 5000ms)
{
	auto deadline = std::chrono::steady_clock::now() + timeout;
	do {
		for (MixTap *t : taps)
			t->clear();
		for (MixTap *t : taps)
			if (!t->collect(ms))
				return false;
		if (settled())
			return true;
	} while (std::chrono::steady_clock::now() < deadline);
	return false;
}

/* A peak as expected: `want` < 0.01 means silent. */
static bool peak_is(float got, float want)
{
	return want < 0.01f ? got < 0.01f : std::fabs(got - want) <= want * 0.15f;
}

TEST_F(AudioEngine, MixControls)
{
	/* Left channel only, so balance and mono have something to move. */
	std::string left = wav("left", "0.5*sin(2*PI*1000*t)|0", 30);
	ziz_source_t *desk = capture(true, "sink_a", 1);
	ASSERT_NE(desk, nullptr);
	MixTap track1(0), track2(1);
	ASSERT_TRUE(track1.connect());
	ASSERT_TRUE(track2.connect());
	play("sink_a", left);
	MeterProbe meter;
	meter.attach(desk);
	ASSERT_TRUE(meter.wait(1, 5000ms, [](const Report &r) { return r.peak[0] > -7.0f; }));

	struct Case {
		const char *name;
		uint32_t mixers;
		float balance;
		bool mono;
		float t1_left, t1_right, t2_left; /* expected peaks; < 0.01 means silent */
	} cases[] = {
		{"all tracks", 0x3F, 0.5f, false, 0.5f, 0.0f, 0.5f},
		{"without track 2", 0x3D, 0.5f, false, 0.5f, 0.0f, 0.0f},
		{"balance right", 0x3F, 1.0f, false, 0.0f, 0.0f, 0.0f},
		{"balance left", 0x3F, 0.0f, false, 0.5f, 0.0f, 0.5f},
		{"forced mono", 0x3F, 0.5f, true, 0.25f, 0.25f, 0.25f},
		{"mono, balance 0: right silent", 0x3F, 0.0f, true, 0.25f, 0.0f, 0.25f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ziz_source_set_audio_mixers(desk, c.mixers);
		ziz_source_set_balance_value(desk, c.balance);
		ziz_source_set_flags(desk, c.mono ? ZIZ_SOURCE_FLAG_FORCE_MONO : 0);
		auto expected = [&] {
			return peak_is(track1.peak(0), c.t1_left) && peak_is(track1.peak(1), c.t1_right) &&
			       peak_is(track2.peak(0), c.t2_left);
		};
		EXPECT_TRUE(collect_until({&track1, &track2}, expected))
			<< "track 1 " << track1.peak(0) << " / " << track1.peak(1) << ", track 2 " << track2.peak(0);
		if (c.mono && c.balance == 0.5f) {
			/* Equal channels, sample for sample (before balance), in a
			 * window wholly after the change. */
			track1.clear();
			ASSERT_TRUE(track1.collect(300));
			auto l = track1.samples(0), r = track1.samples(1);
			float diff = 0;
			for (size_t i = 0; i < l.size() && i < r.size(); i++)
				diff = std::max(diff, std::fabs(l[i] - r[i]));
			EXPECT_LT(diff, 1e-6f);
		}
	}

	/* Not active: off the channel, the source is not mixed (its meter goes
	 * on reporting). */
	ziz_source_set_flags(desk, 0);
	ziz_source_set_balance_value(desk, 0.5f);
	ziz_set_output_source(1, nullptr);
	ASSERT_TRUE(waitFor([&] { return !ziz_source_active(desk); }, 2000ms));
	EXPECT_TRUE(collect_until({&track1}, [&] { return track1.peak(0) < 0.01f; })) << track1.peak(0);
	meter.clear();
	EXPECT_TRUE(meter.wait(1, 2000ms, [](const Report &r) { return r.peak[0] > -7.0f; }));
}

/* Waits until the engine's audio buffering, which only rises (when a
 * source's audio comes late), has stayed the same for `quiet`: a rise in
 * the middle of a measurement moves the mixes against their taps. */
static bool buffering_settles(Millis quiet = 400ms, Millis timeout = 10000ms)
{
	uint64_t last = audio_output_get_buffering(ziz_get_audio());
	auto since = std::chrono::steady_clock::now();
	return waitFor(
		[&] {
			uint64_t now = audio_output_get_buffering(ziz_get_audio());
			if (now != last) {
				last = now;
				since = std::chrono::steady_clock::now();
			}
			return std::chrono::steady_clock::now() - since >= quiet;
		},
		timeout);
}

/* Onset of a tone burst in `samples` (48 kHz), in ms from the start. */
static double onset_ms(const std::vector<float> &samples)
{
	for (size_t i = 0; i < samples.size(); i++)
		if (std::fabs(samples[i]) > 0.1f)
			return i / 48.0;
	return -1;
}

/* Two sources stamp the same burst with the same time, as two captures of
 * one sound would (a capture's own stamps wander with the machine's load;
 * these are exact): the offset moves one against the other by itself. */
TEST_F(AudioEngine, SyncOffsetMovesTheSourceAgainstAnother)
{
	/* Silent (a burst at the end of time) until a round sets its burst. */
	ziz_source_t *desk = make("test_tone", "reference", "{\"amp\": 0.5, \"burst_at_ns\": -1}", 1);
	ziz_source_t *mic = make("test_tone", "moved", "{\"amp\": 0.5, \"burst_at_ns\": -1}", 3);
	ASSERT_TRUE(desk && mic);
	ziz_source_set_audio_mixers(desk, 0x1);
	ziz_source_set_audio_mixers(mic, 0x2);
	MixTap track1(0), track2(1);
	ASSERT_TRUE(track1.connect());
	ASSERT_TRUE(track2.connect());
	MeterProbe m1, m2;
	m1.attach(desk);
	m2.attach(mic);
	/* Both running (silence reports) before the bursts. */
	ASSERT_TRUE(m1.wait(2, 5000ms, [](const Report &) { return true; }));
	ASSERT_TRUE(m2.wait(2, 5000ms, [](const Report &) { return true; }));
	auto burst_at = [&](uint64_t at) {
		for (ziz_source_t *s : {desk, mic}) {
			ziz_data_t *settings = ziz_source_get_settings(s);
			ziz_data_set_int(settings, "burst_at_ns", (long long)at);
			ziz_source_update(s, settings);
			ziz_data_release(settings);
		}
	};

	for (int64_t offset_ms : {200, -200}) {
		SCOPED_TRACE(offset_ms);
		ziz_source_set_sync_offset(mic, offset_ms * 1000000);
		EXPECT_EQ(ziz_source_get_sync_offset(mic), offset_ms * 1000000);
		/* An advance makes the source's audio late by as much: the engine
		 * raises its buffering to cover that before the burst plays. */
		if (offset_ms < 0)
			ASSERT_TRUE(waitFor(
				[&] { return audio_output_get_buffering(ziz_get_audio()) >= (uint64_t)-offset_ms * 1000000; },
				5000ms))
				<< audio_output_get_buffering(ziz_get_audio());
		ASSERT_TRUE(buffering_settles());
		track1.clear();
		track2.clear();
		burst_at(os_gettime_ns() + 500000000ULL);
		ASSERT_TRUE(track1.collect(2500));
		ASSERT_TRUE(track2.collect(2500));
		/* Both taps run on one clock: compare against one origin. */
		double t1 = onset_ms(track1.samples(0)), t2 = onset_ms(track2.samples(0));
		double base1 = track1.first_ts() / 1e6, base2 = track2.first_ts() / 1e6;
		ASSERT_GE(t1, 0);
		ASSERT_GE(t2, 0);
		EXPECT_NEAR((base2 + t2) - (base1 + t1), (double)offset_ms, 2.0);
		/* Silent again before the next round. */
		burst_at(UINT64_MAX);
	}
}

/* Monitoring plays a source on the monitoring device (recorded from that
 * sink's monitor); MONITOR_ONLY keeps it out of the mixes. */
TEST_F(AudioEngine, MonitoringAndItsDevice)
{
	ASSERT_TRUE(ziz_set_audio_monitoring_device("sink_b", "sink_b"));
	ziz_source_t *tone_src = make("test_tone", "tone", "{\"amp\": 0.5}", 1);
	ASSERT_NE(tone_src, nullptr);
	ASSERT_TRUE(waitFor([&] { return ziz_source_active(tone_src); }, 2000ms));
	MixTap track1(0);
	ASSERT_TRUE(track1.connect());
	Recorder on_b("sink_b.monitor", tmp_.file("b.raw"), pa_->clientEnv());
	Recorder on_a("sink_a.monitor", tmp_.file("a.raw"), pa_->clientEnv());
	ASSERT_TRUE(on_b.ok() && on_a.ok());
	/* Both recorders running before anything is judged by them. */
	ASSERT_TRUE(waitFor([&] { return on_a.size() > 0 && on_b.size() > 0; }, 5000ms));
	auto loud = [](float peak) { return peak > 0.3f; };
	auto silent = [](float peak) { return peak < 0.01f; };

	struct Case {
		const char *name;
		ziz_monitoring_type type;
		bool heard_on_b, in_track;
	} cases[] = {
		{"none", ZIZ_MONITORING_TYPE_NONE, false, true},
		{"monitor only", ZIZ_MONITORING_TYPE_MONITOR_ONLY, true, false},
		{"monitor and output", ZIZ_MONITORING_TYPE_MONITOR_AND_OUTPUT, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ziz_source_set_monitoring_type(tone_src, c.type);
		EXPECT_EQ(ziz_source_get_monitoring_type(tone_src), c.type);
		float b = 0;
		size_t from_b = on_b.size();
		auto as_expected = [&] {
			b = on_b.peak_since(from_b);
			return (c.heard_on_b ? loud(b) : silent(b)) &&
			       (c.in_track ? track1.peak(0) > 0.4f : silent(track1.peak(0)));
		};
		bool settled = collect_until({&track1}, [&] {
			bool ok = as_expected();
			from_b = on_b.size();
			return ok;
		}, 400);
		EXPECT_TRUE(settled) << "sink_b " << b << ", track 1 " << track1.peak(0);
	}

	/* Switching the device moves the running stream. */
	ASSERT_TRUE(ziz_set_audio_monitoring_device("sink_a", "sink_a"));
	const char *name = nullptr, *id = nullptr;
	ziz_get_audio_monitoring_device(&name, &id);
	EXPECT_STREQ(id, "sink_a");
	float a = 0, b = 0;
	size_t from_a = on_a.size(), from_b = on_b.size();
	/* Half a second of each recording at a time, until the tone has moved. */
	EXPECT_TRUE(waitFor(
		[&] {
			std::this_thread::sleep_for(500ms);
			a = on_a.peak_since(from_a);
			b = on_b.peak_since(from_b);
			from_a = on_a.size();
			from_b = on_b.size();
			return loud(a) && silent(b);
		},
		8000ms, 0ms))
		<< "sink_a " << a << ", sink_b " << b;
}
