/* Volume meters and faders on real captures: levels, mute, true peak, no
 * reports without audio, channel counts on a surround output. */
#include "audio-fixture.hpp"

#include <algorithm>

using namespace audio_test;
using namespace ziz::fixtures;

namespace {

bool near(float v, float want, float tol)
{
	return std::fabs(v - want) <= tol;
}

struct FaderProbe {
	ziz_fader_t *fader = ziz_fader_create(ZIZ_FADER_LOG);
	std::mutex m;
	std::vector<float> dbs;
	FaderProbe() { ziz_fader_add_callback(fader, on_db, this); }
	~FaderProbe()
	{
		ziz_fader_remove_callback(fader, on_db, this);
		ziz_fader_destroy(fader);
	}
	static void on_db(void *p, float db)
	{
		auto *self = (FaderProbe *)p;
		std::lock_guard<std::mutex> l(self->m);
		self->dbs.push_back(db);
	}
	float last()
	{
		std::lock_guard<std::mutex> l(m);
		return dbs.empty() ? NAN : dbs.back();
	}
};

} // namespace

/* A -6 dBFS sine into sink_a, captured as desktop audio on channel 1. */
TEST_F(AudioEngine, MeterLevelsFollowVolumeAndMute)
{
	ziz_source_t *desk = capture(true, "sink_a", 1);
	ASSERT_NE(desk, nullptr);
	MeterProbe sample;
	ASSERT_TRUE(sample.attach(desk));
	FaderProbe fader;
	ASSERT_TRUE(ziz_fader_attach_source(fader.fader, desk));
	MixTap tap(0);
	ASSERT_TRUE(tap.connect());
	play("sink_a", tone(20));

	struct Case {
		const char *name;
		float volume;
		bool muted;
		float peak, mag, input; /* dBFS; -inf: silent */
		float fader_db;
	} cases[] = {
		{"unity", 1.0f, false, -6.0f, -9.0f, -6.0f, 0.0f},
		{"half volume", 0.5f, false, -12.0f, -15.0f, -6.0f, -6.0f},
		{"muted", 1.0f, true, -INFINITY, -INFINITY, -6.0f, 0.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ziz_source_set_volume(desk, c.volume);
		ziz_source_set_muted(desk, c.muted);
		EXPECT_TRUE(near(fader.last(), c.fader_db, 0.1f)) << fader.last();
		auto matches = [&](const Report &r) {
			for (int ch = 0; ch < 2; ch++) {
				bool silent = std::isinf(c.peak);
				if (silent ? !std::isinf(r.peak[ch]) || !std::isinf(r.mag[ch])
					   : !near(r.peak[ch], c.peak, 1.0f) || !near(r.mag[ch], c.mag, 1.0f))
					return false;
				if (!near(r.input[ch], c.input, 1.0f))
					return false;
			}
			return std::isinf(r.peak[2]) && r.peak[2] < 0; /* no third channel on stereo */
		};
		Report last{};
		EXPECT_TRUE(sample.wait(3, 5000ms, matches, &last))
			<< "peak " << last.peak[0] << " mag " << last.mag[0] << " input " << last.input[0];
	}

	/* Reports come on the audio thread, the one that feeds the mixes. */
	for (const Report &r : sample.reports())
		EXPECT_EQ(r.thread, tap.thread());
	EXPECT_NE(tap.thread(), std::this_thread::get_id());
}

/* A sine at a quarter of the rate, 45 degrees off: every sample sits at
 * 0.707 of the crest, so the sample peak reads 3 dB low and only a true
 * peak meter sees the crest between the samples. */
TEST_F(AudioEngine, TruePeakFindsTheCrestBetweenSamples)
{
	ziz_source_t *tone = make("test_tone", "quarter rate", R"({"freq": 12000, "amp": 0.5, "phase_deg": 45})", 1);
	ASSERT_NE(tone, nullptr);
	MeterProbe sample, truepk;
	ziz_volmeter_set_peak_meter_type(truepk.get(), TRUE_PEAK_METER);
	ASSERT_TRUE(sample.attach(tone));
	ASSERT_TRUE(truepk.attach(tone));
	const float crest = db(0.5f), samples = db(0.5f * (float)M_SQRT1_2);
	auto reads = [](float want) {
		return [want](const Report &r) { return near(r.peak[0], want, 0.5f) && near(r.peak[1], want, 0.5f); };
	};
	Report last{};
	EXPECT_TRUE(sample.wait(3, 5000ms, reads(samples), &last)) << "sample peak " << last.peak[0];
	EXPECT_TRUE(truepk.wait(3, 5000ms, reads(crest), &last)) << "true peak " << last.peak[0] << ", crest " << crest;
}

/* The fixture's daemon without its stand-in microphone: "default" is then
 * sink_a's monitor. */
TEST_F(AudioEngine, NoAudioMeansNoReports)
{
	ASSERT_TRUE(pa_->pactl({"unload-module", "module-remap-source"}).ok());
	struct Case {
		bool desktop;
		const char *device;
	} silent[] = {
		{true, "no_such_sink"},
		{false, "no_such_source"},
		{false, "default"}, /* a monitor behind "default" is no microphone */
	};
	std::vector<std::unique_ptr<MeterProbe>> probes;
	for (const Case &c : silent) {
		ziz_source_t *s = capture(c.desktop, c.device, 0);
		ASSERT_NE(s, nullptr) << c.device;
		probes.push_back(std::make_unique<MeterProbe>());
		probes.back()->attach(s);
	}
	/* The positive control: the same tone is heard where it plays. */
	MeterProbe control;
	control.attach(capture(true, "sink_a", 1));
	play("sink_a", tone(10));

	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(control.wait(3, 5000ms, [](const Report &r) { return r.peak[0] > -7.0f; }));
	std::this_thread::sleep_until(start + 3s);
	for (size_t i = 0; i < probes.size(); i++)
		EXPECT_EQ(probes[i]->count(), 0u) << silent[i].device;
}

class SurroundEngine : public AudioEngine {
protected:
	ziz::fixtures::PulseAudio::Options pulseOptions() override
	{
		ziz::fixtures::PulseAudio::Options o;
		o.extraScriptLines = {"load-module module-remap-source source_name=mic_mono master=sink_a.monitor "
				      "channels=1 channel_map=mono"};
		return o;
	}
	ziz_audio_info audioInfo() override { return {48000, SPEAKERS_5POINT1}; }
};

TEST_F(SurroundEngine, ResetAndChannelCounts)
{
	ASSERT_EQ(audio_output_get_channels(ziz_get_audio()), 6u);
	ziz_audio_info info{};
	ASSERT_TRUE(ziz_get_audio_info(&info));
	EXPECT_EQ(info.samples_per_sec, 48000u);
	EXPECT_EQ(info.speakers, SPEAKERS_5POINT1);

	MeterProbe stereo, mono;
	stereo.attach(capture(true, "sink_a", 1));
	mono.attach(capture(false, "mic_mono", 3));
	play("sink_a", tone(10));

	Report r{};
	ASSERT_TRUE(stereo.wait(2, 5000ms, [](const Report &r) { return r.peak[0] > -8.0f; }, &r));
	EXPECT_EQ(ziz_volmeter_get_nr_channels(stereo.get()), 2);
	ASSERT_TRUE(mono.wait(2, 5000ms, [](const Report &r) { return r.peak[2] > -8.0f; }, &r)) << r.peak[2];
	EXPECT_EQ(ziz_volmeter_get_nr_channels(mono.get()), 1);
	for (int c : {0, 1, 3, 4, 5})
		EXPECT_TRUE(std::isinf(r.peak[c])) << "channel " << c << ": " << r.peak[c];

	/* Refused while a mix is read, and for bad values. */
	MixTap tap(0);
	ASSERT_TRUE(tap.connect());
	ziz_audio_info stereo_info{44100, SPEAKERS_STEREO};
	EXPECT_FALSE(ziz_reset_audio(&stereo_info));
	EXPECT_EQ(audio_output_get_channels(ziz_get_audio()), 6u);
	tap.disconnect();
	ziz_audio_info zero{0, SPEAKERS_STEREO}, unknown{48000, (speaker_layout)7};
	EXPECT_FALSE(ziz_reset_audio(&zero));
	EXPECT_FALSE(ziz_reset_audio(&unknown));
	EXPECT_FALSE(ziz_reset_audio(nullptr));
	ASSERT_TRUE(ziz_reset_audio(&stereo_info));
	EXPECT_EQ(audio_output_get_channels(ziz_get_audio()), 2u);
	/* Meters carry over the reset: the mono source now fills both sides. */
	ASSERT_TRUE(mono.wait(2, 5000ms, [](const Report &r) { return r.peak[0] > -8.0f && r.peak[1] > -8.0f; }, &r))
		<< r.peak[0] << " " << r.peak[1];
	EXPECT_EQ(ziz_volmeter_get_nr_channels(mono.get()), 1);
}
