/* Encoder types and encoders on the running canvas: the type queries the
 * settings dialog and output handlers use, x264 rate control, AAC blocks,
 * frame statistics, shared encoders, failures and the in-use state of the
 * canvas and the mixes. */
#include "encoder-fixture.hpp"
#include "../common/scripted-encoder.hpp"

#include <ziz-fixtures/util.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <unistd.h>
#include <cstdio>
#include <map>
#include <string>

using namespace enc_test;

namespace {

/* ---- Types ---- */

TEST(EncoderTypes, QueriesOfTheRegistry)
{
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_load_all_modules();

	std::map<std::string, size_t> ids;
	const char *id = nullptr;
	for (size_t i = 0; ziz_enum_encoder_types(i, &id); i++)
		ids[id] = i;
	ASSERT_TRUE(ids.count("ziz_x264"));
	ASSERT_TRUE(ids.count("ffmpeg_aac"));
	/* The program's fallbacks rely on these not being registered. */
	for (const char *absent : {"ffmpeg_nvenc", "ziz_qsv11", "amd_amf_h264", "mf_aac", "libfdk_aac"})
		EXPECT_FALSE(ids.count(absent)) << absent;

	struct {
		const char *id;
		const char *codec;
		enum ziz_encoder_type type;
	} cases[] = {{"ziz_x264", "h264", ZIZ_ENCODER_VIDEO}, {"ffmpeg_aac", "AAC", ZIZ_ENCODER_AUDIO}};
	for (auto &c : cases) {
		EXPECT_STREQ(ziz_get_encoder_codec(c.id), c.codec) << c.id;
		EXPECT_EQ(ziz_get_encoder_type(c.id), c.type) << c.id;
		EXPECT_EQ(ziz_get_encoder_caps(c.id) & ZIZ_ENCODER_CAP_DEPRECATED, 0u) << c.id;
		ASSERT_NE(ziz_encoder_get_display_name(c.id), nullptr);
		EXPECT_GT(strlen(ziz_encoder_get_display_name(c.id)), 0u);
	}

	/* Unknown ids give nothing, and calls on NULL do nothing. */
	EXPECT_EQ(ziz_get_encoder_codec("no_such"), nullptr);
	EXPECT_EQ(ziz_encoder_get_display_name("no_such"), nullptr);
	EXPECT_EQ(ziz_encoder_defaults("no_such"), nullptr);
	EXPECT_EQ(ziz_get_encoder_properties("no_such"), nullptr);
	EXPECT_EQ(ziz_video_encoder_create("no_such", "x", nullptr, nullptr), nullptr);
	EXPECT_EQ(ziz_audio_encoder_create("ziz_x264", "wrong kind", nullptr, 0, nullptr), nullptr);
	EXPECT_EQ(ziz_get_encoder_codec(nullptr), nullptr);
	EXPECT_FALSE(ziz_encoder_update(nullptr, nullptr));
	ziz_encoder_release(nullptr);
	EXPECT_FALSE(ziz_encoder_active(nullptr));
	EXPECT_EQ(ziz_encoder_get_settings(nullptr), nullptr);
	EXPECT_FALSE(ziz_encoder_connect_packets(nullptr, nullptr, nullptr, nullptr));
	ziz_encoder_disconnect_packets(nullptr, nullptr, nullptr, nullptr);

	ziz_shutdown();
}

TEST(EncoderTypes, X264DefaultsAreDefaultsNotUserValues)
{
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_load_all_modules();

	ziz_data_t *d = ziz_encoder_defaults("ziz_x264");
	ASSERT_NE(d, nullptr);
	EXPECT_STREQ(ziz_data_get_string(d, "rate_control"), "CBR");
	EXPECT_GT(ziz_data_get_int(d, "bitrate"), 0);
	for (const char *key : {"rate_control", "bitrate"}) {
		EXPECT_FALSE(ziz_data_has_user_value(d, key)) << key;
		EXPECT_TRUE(ziz_data_has_default_value(d, key)) << key;
	}
	/* What the settings dialog does with an encoder file: the file's
	 * values over the defaults, the rest stays default. */
	ziz_data_t *file = ziz_data_create_from_json("{\"bitrate\": 1200}");
	ziz_data_apply(d, file);
	EXPECT_EQ(ziz_data_get_int(d, "bitrate"), 1200);
	EXPECT_FALSE(ziz_data_has_user_value(d, "rate_control"));
	ziz_data_release(file);
	ziz_data_release(d);

	/* An encoder starts from the defaults with the given values on top. */
	ziz_data_t *s = ziz_data_create_from_json("{\"bitrate\": 900}");
	ziz_encoder_t *e = ziz_video_encoder_create("ziz_x264", "x", s, nullptr);
	ziz_data_release(s);
	ASSERT_NE(e, nullptr);
	ziz_data_t *es = ziz_encoder_get_settings(e);
	EXPECT_EQ(ziz_data_get_int(es, "bitrate"), 900);
	EXPECT_STREQ(ziz_data_get_string(es, "rate_control"), "CBR");
	ziz_data_release(es);
	EXPECT_STREQ(ziz_encoder_get_name(e), "x");
	ziz_encoder_set_name(e, "renamed");
	EXPECT_STREQ(ziz_encoder_get_name(e), "renamed");
	EXPECT_STREQ(ziz_encoder_get_codec(e), "h264");

	/* A weak reference dies with the encoder. */
	ziz_weak_encoder_t *weak = ziz_encoder_get_weak_encoder(e);
	ziz_encoder_t *strong = ziz_weak_encoder_get_encoder(weak);
	EXPECT_EQ(strong, e);
	ziz_encoder_release(strong);
	ziz_encoder_release(e);
	EXPECT_EQ(ziz_weak_encoder_get_encoder(weak), nullptr);
	ziz_weak_encoder_release(weak);

	ziz_shutdown();
}

/* The settings dialog shows the bitrate or the rate factor by rate control. */
TEST(EncoderTypes, X264PropertiesFollowRateControl)
{
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_load_all_modules();

	ziz_properties_t *props = ziz_get_encoder_properties("ziz_x264");
	ASSERT_NE(props, nullptr);
	for (const char *key : {"rate_control", "bitrate", "buffer_size", "use_bufsize", "crf", "preset", "profile",
				"tune", "keyint_sec", "x264opts"})
		EXPECT_NE(ziz_properties_get(props, key), nullptr) << key;

	ziz_property_t *rc = ziz_properties_get(props, "rate_control");
	std::vector<std::string> offered;
	for (size_t i = 0; i < ziz_property_list_item_count(rc); i++)
		offered.push_back(ziz_property_list_item_string(rc, i));
	EXPECT_EQ(offered, (std::vector<std::string>{"CBR", "ABR", "VBR", "CRF", "CQP"}));

	struct {
		const char *rc;
		bool bitrate, crf;
	} cases[] = {{"CBR", true, false}, {"ABR", true, false}, {"VBR", true, true}, {"CRF", false, true},
		     {"CQP", false, true}};
	for (auto &c : cases) {
		ziz_data_t *s = ziz_encoder_defaults("ziz_x264");
		ziz_data_set_string(s, "rate_control", c.rc);
		ziz_property_modified(rc, s);
		EXPECT_EQ(ziz_property_visible(ziz_properties_get(props, "bitrate")), c.bitrate) << c.rc;
		EXPECT_EQ(ziz_property_visible(ziz_properties_get(props, "crf")), c.crf) << c.rc;
		ziz_data_release(s);
	}
	ziz_properties_destroy(props);
	ziz_shutdown();
}

/* Walked the way the AAC bitrate map walks it: list items that are integers
 * and not disabled; an integer range is not offered (a step 0 would stall
 * the walk). */
TEST(EncoderTypes, AacOffersABitrateList)
{
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_load_all_modules();

	ziz_properties_t *props = ziz_get_encoder_properties("ffmpeg_aac");
	ASSERT_NE(props, nullptr);
	EXPECT_EQ(ziz_properties_get(props, "samplerate"), nullptr);
	ziz_property_t *p = ziz_properties_get(props, "bitrate");
	ASSERT_NE(p, nullptr);
	ASSERT_EQ(ziz_property_get_type(p), ZIZ_PROPERTY_LIST);
	ASSERT_EQ(ziz_property_list_format(p), ZIZ_COMBO_FORMAT_INT);
	std::vector<long long> rates;
	for (size_t i = 0; i < ziz_property_list_item_count(p); i++)
		if (!ziz_property_list_item_disabled(p, i))
			rates.push_back(ziz_property_list_item_int(p, i));
	ASSERT_FALSE(rates.empty());
	for (long long want : {64, 128, 192})
		EXPECT_NE(std::find(rates.begin(), rates.end(), want), rates.end()) << want;
	EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
	ziz_properties_destroy(props);

	ziz_data_t *d = ziz_encoder_defaults("ffmpeg_aac");
	EXPECT_EQ(ziz_data_get_int(d, "bitrate"), 128);
	ziz_data_release(d);
	ziz_shutdown();
}

/* ---- Encoding on the canvas ---- */

using EncodeTest = EncoderEngine;

/* A scripted video encoder on the canvas, encoding at once, failing after
 * `fail_after` frames (-1: never). */
ziz_encoder_t *ScriptedVideoEncoder(const char *type, const char *name, int fail_after)
{
	scripted_encoder::register_type(type);
	scripted_encoder::sleep_ms = 0;
	scripted_encoder::fail_after = fail_after;
	ziz_encoder_t *e = ziz_video_encoder_create(type, name, nullptr, nullptr);
	ziz_encoder_set_video(e, ziz_get_video());
	return e;
}

/* Three encoders on one canvas for 20 s of content: explicit CBR, the
 * legacy "cbr" key, and legacy settings that meant a rate factor. */
TEST_F(EncodeTest, CbrHoldsItsBitrateAndLegacyCbrIsRead)
{
	ziz_encoder_t *cbr = x264("cbr", "{\"rate_control\": \"CBR\", \"bitrate\": 800, \"keyint_sec\": 2}");
	ziz_encoder_t *legacy = x264("legacy", "{\"cbr\": true, \"bitrate\": 800, \"keyint_sec\": 2}");
	ziz_encoder_t *legacy_crf = x264(
		"legacy_crf", "{\"cbr\": false, \"use_bufsize\": true, \"buffer_size\": 0, \"crf\": 51, \"bitrate\": 800}");
	ASSERT_TRUE(cbr && legacy && legacy_crf);

	PacketSink a, b, c;
	ASSERT_TRUE(a.connect(cbr));
	ASSERT_TRUE(b.connect(legacy));
	ASSERT_TRUE(c.connect(legacy_crf));
	EXPECT_TRUE(ziz_encoder_active(cbr));

	uint8_t *extra = nullptr;
	size_t extra_size = 0;
	ASSERT_TRUE(ziz_encoder_get_extra_data(cbr, &extra, &extra_size));
	ASSERT_GT(extra_size, 8u);
	EXPECT_EQ(memcmp(extra, "\0\0\0\1", 4), 0) << "Annex B SPS";
	EXPECT_EQ(extra[4] & 0x1f, 7) << "SPS first";
	EXPECT_EQ(ziz_encoder_get_width(cbr), CX);
	EXPECT_EQ(ziz_encoder_get_height(cbr), CY);

	/* 20 s of frames as the encoders count them: a loaded machine makes
	 * the canvas skip frames, which takes longer but changes no figure. */
	constexpr size_t frames = 20 * FPS;
	EXPECT_TRUE(wait_until([&] { return a.count() >= frames && b.count() >= frames; }, 3 * kEventMs))
		<< a.count() << " and " << b.count() << " frames encoded";
	a.disconnect();
	b.disconnect();
	c.disconnect();
	EXPECT_FALSE(ziz_encoder_active(cbr));

	EXPECT_NEAR(a.kbps_per_frame(FPS), 800.0, 120.0);
	EXPECT_NEAR(b.kbps_per_frame(FPS), 800.0, 120.0);
	std::printf("[ measured ] CBR %.0f kb/s, legacy cbr %.0f kb/s, legacy crf %.0f kb/s\n", a.kbps_per_frame(FPS),
		    b.kbps_per_frame(FPS), c.kbps_per_frame(FPS));
	EXPECT_LT(c.kbps_per_frame(FPS), 400.0) << "legacy rate-factor settings must not encode as CBR";

	/* Keyframes every 2 s of frames, the first packet is one, time base
	 * one frame. */
	std::vector<encoder_packet> p = a.packets();
	ASSERT_FALSE(p.empty());
	EXPECT_TRUE(p.front().keyframe);
	EXPECT_EQ(p.front().timebase_num, 1);
	EXPECT_EQ(p.front().timebase_den, (int32_t)FPS);
	for (auto &pk : p)
		EXPECT_EQ(pk.type, ZIZ_ENCODER_VIDEO);
	/* Scene cuts may add keyframes; none is further than 2 s away. */
	std::vector<size_t> keys = a.keyframe_positions();
	for (size_t i = 1; i < keys.size(); i++)
		EXPECT_LE(keys[i] - keys[i - 1], (size_t)(2 * FPS)) << "at frame " << keys[i];
	EXPECT_GE(keys.size(), p.size() / (2 * FPS));

	a.clear();
	b.clear();
	c.clear();
	ziz_encoder_release(cbr);
	ziz_encoder_release(legacy);
	ziz_encoder_release(legacy_crf);
}

/* A running encoder takes the bitrate its type can change live, and its
 * packets show it from then on; a change the running instance cannot make
 * is refused, leaves the stream as it was and is kept for the next start. */
TEST_F(EncodeTest, LiveUpdatesReachThePacketsOrAreRefused)
{
	auto update = [](ziz_encoder_t *e, const char *json) {
		ziz_data_t *s = ziz_data_create_from_json(json);
		const bool taken = ziz_encoder_update(e, s);
		ziz_data_release(s);
		return taken;
	};
	ziz_encoder_t *video = x264("live", "{\"rate_control\": \"CBR\", \"bitrate\": 1600, \"keyint_sec\": 2}");
	ziz_data_t *as = ziz_data_create_from_json("{\"bitrate\": 128}");
	ziz_encoder_t *audio = ziz_audio_encoder_create("ffmpeg_aac", "live_aac", as, 0, nullptr);
	ziz_data_release(as);
	ASSERT_TRUE(video && audio);
	ziz_encoder_set_audio(audio, ziz_get_audio());
	EXPECT_TRUE(update(video, "{\"bitrate\": 1600}")) << "an encoder not running takes anything";

	PacketSink v, a;
	ASSERT_TRUE(v.connect(video));
	ASSERT_TRUE(a.connect(audio));
	const double block = 1024.0 / RATE;
	const size_t blocks_per_second = RATE / 1024;
	ASSERT_TRUE(wait_until([&] { return v.count() >= 4 * FPS && a.count() >= 4 * blocks_per_second; }, kEventMs));

	EXPECT_TRUE(update(video, "{\"bitrate\": 600}"));
	EXPECT_TRUE(update(audio, "{\"bitrate\": 64}"));
	const size_t v_changed = v.count(), a_changed = a.count();
	/* What a running libx264 cannot change, each alone; going back to
	 * what runs is no change to refuse. */
	const std::pair<const char *, const char *> refusals[] = {
		{"{\"rate_control\": \"ABR\"}", "{\"rate_control\": \"CBR\"}"},
		{"{\"preset\": \"medium\"}", "{\"preset\": \"veryfast\"}"},
		{"{\"x264opts\": \"nal-hrd=cbr\"}", "{\"x264opts\": \"\"}"},
	};
	for (const auto &[refused, back] : refusals) {
		EXPECT_FALSE(update(video, refused)) << refused;
		EXPECT_TRUE(update(video, back)) << back;
	}
	EXPECT_FALSE(update(video, "{\"rate_control\": \"CRF\"}"));
	{
		ziz_data_t *stored = ziz_encoder_get_settings(video);
		EXPECT_STREQ(ziz_data_get_string(stored, "rate_control"), "CRF") << "kept for the next start";
		ziz_data_release(stored);
	}

	/* 8 s of content after the change, the first 3 left to the rate
	 * control: the buffer filled at the old rate drains first. */
	ASSERT_TRUE(wait_until(
		[&] { return v.count() >= v_changed + 8 * FPS && a.count() >= a_changed + 8 * blocks_per_second; },
		3 * kEventMs));
	v.disconnect();
	a.disconnect();
	const double v_before = v.kbps_of_packets(1.0 / FPS, FPS, v_changed);
	const double v_after = v.kbps_of_packets(1.0 / FPS, v_changed + 3 * FPS, SIZE_MAX);
	const double a_before = a.kbps_of_packets(block, blocks_per_second, a_changed);
	const double a_after = a.kbps_of_packets(block, a_changed + 3 * blocks_per_second, SIZE_MAX);
	std::printf("[ measured ] x264 %.0f then %.0f kb/s, AAC %.0f then %.0f kb/s\n", v_before, v_after, a_before,
		    a_after);
	EXPECT_NEAR(v_before, 1600.0, 240.0);
	EXPECT_NEAR(v_after, 600.0, 60.0);
	EXPECT_NEAR(a_before, 128.0, 20.0);
	EXPECT_NEAR(a_after, 64.0, 8.0);

	v.clear();
	a.clear();
	ziz_encoder_release(video);
	ziz_encoder_release(audio);
}

/* A type without a live update takes no change while it runs; the same
 * values again are no change. */
TEST_F(EncodeTest, ATypeWithoutLiveUpdateRefusesChangesWhileRunning)
{
	ziz_encoder_t *e = ScriptedVideoEncoder("enc_test_no_update", "fixed", -1);
	ziz_data_t *s = ziz_data_create_from_json("{\"bitrate\": 900}");
	EXPECT_TRUE(ziz_encoder_update(e, s)) << "not running";
	ziz_data_release(s);

	PacketSink sink;
	ASSERT_TRUE(sink.connect(e));
	s = ziz_data_create_from_json("{\"bitrate\": 700}");
	EXPECT_FALSE(ziz_encoder_update(e, s));
	EXPECT_TRUE(ziz_encoder_update(e, s)) << "the same values again";
	ziz_data_release(s);
	sink.disconnect();
	sink.clear();
	ziz_encoder_release(e);
}

TEST_F(EncodeTest, AacTakesBlocksOfItsMixAndHoldsTheAudio)
{
	ziz_data_t *s = ziz_data_create_from_json("{\"bitrate\": 128}");
	ziz_encoder_t *aac = ziz_audio_encoder_create("ffmpeg_aac", "aac", s, 0, nullptr);
	ziz_data_release(s);
	ASSERT_NE(aac, nullptr);
	ziz_encoder_set_audio(aac, ziz_get_audio());

	PacketSink sink;
	ASSERT_TRUE(sink.connect(aac));
	EXPECT_EQ(ziz_encoder_get_frame_size(aac), 1024u);
	EXPECT_EQ(ziz_encoder_get_sample_rate(aac), RATE);
	EXPECT_EQ(ziz_encoder_get_channels(aac), 2u);
	uint8_t *extra = nullptr;
	size_t extra_size = 0;
	EXPECT_TRUE(ziz_encoder_get_extra_data(aac, &extra, &extra_size));
	EXPECT_GE(extra_size, 2u);

	/* The mixes are in use: the audio cannot be reset under an encoder. */
	ziz_audio_info oai{48000, SPEAKERS_STEREO};
	EXPECT_FALSE(ziz_reset_audio(&oai));

	ASSERT_TRUE(wait_until([&] { return sink.count() >= 40; }, kEventMs)) << sink.count();
	sink.disconnect();
	std::vector<encoder_packet> p = sink.packets();
	for (size_t i = 1; i < p.size(); i++) {
		EXPECT_EQ(p[i].pts - p[i - 1].pts, 1024) << i;
		EXPECT_TRUE(p[i].keyframe);
		EXPECT_EQ(p[i].type, ZIZ_ENCODER_AUDIO);
		EXPECT_EQ(p[i].timebase_den, (int32_t)RATE);
	}
	/* 128 kb/s of a tone: 40 packets of 1024 samples hold about 0.93 s. */
	size_t bytes = 0;
	for (auto &pk : p)
		bytes += pk.size;
	const double secs = (double)p.size() * 1024 / RATE;
	EXPECT_NEAR(bytes * 8 / secs / 1000.0, 128.0, 40.0);

	EXPECT_TRUE(ziz_reset_audio(&oai));
	sink.clear();
	ziz_encoder_release(aac);
}

/* The canvas counts frames handed to encoders; an encoder that cannot keep
 * up makes it skip (and count) frames instead of stalling the canvas. */

/* Counts the frames the canvas hands to it, a receiver as an encoder is. */
struct FrameCounter {
	std::atomic<uint32_t> frames{0};
	video_t *video = ziz_get_video();
	bool connected = false;
	static void on_frame(void *param, struct video_data *) { static_cast<FrameCounter *>(param)->frames++; }
	bool connect() { return connected = video_output_connect(video, on_frame, this); }
	void disconnect()
	{
		if (connected)
			video_output_disconnect(video, on_frame, this);
		connected = false;
	}
	~FrameCounter() { disconnect(); }
};

/* The scripted encoder (one packet per frame, at once) runs while
 * `counter` sees every frame it is handed, so every frame is accounted
 * for, however many a loaded machine makes the canvas skip. */
TEST_F(EncodeTest, FrameStatisticsAndTheVideoInUse)
{
	ziz_encoder_t *e = ScriptedVideoEncoder("enc_test_scripted", "stats", -1);
	video_t *video = ziz_get_video();
	EXPECT_FALSE(ziz_video_active());

	const uint32_t t0 = video_output_get_total_frames(video);
	const uint32_t s0 = video_output_get_skipped_frames(video);
	FrameCounter counter;
	ASSERT_TRUE(counter.connect());
	{
		PacketSink sink;
		ASSERT_TRUE(sink.connect(e));
		EXPECT_TRUE(ziz_video_active());
		ziz_video_info ovi = video_info();
		EXPECT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_CURRENTLY_ACTIVE);
		ASSERT_TRUE(wait_until([&] { return sink.count() >= 2 * FPS; }, kEventMs));
		sink.disconnect();
		const uint32_t handed = counter.frames;
		counter.disconnect();

		const uint32_t total = video_output_get_total_frames(video) - t0;
		const uint32_t skipped = video_output_get_skipped_frames(video) - s0;
		const uint32_t encoded = (uint32_t)sink.count();
		const uint32_t seen = counter.frames;
		/* Each frame the canvas handed out counts once (the one in flight
		 * as the counter came and went, at most, differs). */
		EXPECT_NEAR((double)total, (double)seen, 2.0);
		/* A frame the encoder was handed is encoded or counted as skipped;
		 * the few around its start and stop, and those queued when it
		 * stopped, neither. */
		EXPECT_LE(encoded + skipped, handed);
		EXPECT_GE(encoded + skipped + FPS / 2, handed) << encoded << " encoded, " << skipped << " skipped";
	}
	EXPECT_FALSE(ziz_video_active());
	ziz_video_info ovi = video_info();
	EXPECT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
	ziz_encoder_release(e);
}

/* An encoder that takes no frame at all (held) fills its few frame slots;
 * the canvas runs on and counts every further frame as skipped. Released,
 * it encodes again, and the skipped frames are gaps in its timestamps. */
TEST_F(EncodeTest, ASlowEncoderMakesTheCanvasSkip)
{
	ziz_encoder_t *e = ScriptedVideoEncoder("enc_test_slow", "slow", -1);
	video_t *video = ziz_get_video();

	PacketSink sink;
	/* Opened before the sink goes, on every way out. */
	struct Release {
		~Release() { scripted_encoder::release(); }
	} release;
	scripted_encoder::hold();
	const uint32_t s0 = video_output_get_skipped_frames(video);
	const uint32_t t0 = video_output_get_total_frames(video);
	ASSERT_TRUE(sink.connect(e));
	ASSERT_TRUE(wait_until([&] { return video_output_get_skipped_frames(video) - s0 >= FPS; }, kEventMs));
	/* Skips first: every frame counted since is one more skip. */
	const uint32_t skipped = video_output_get_skipped_frames(video) - s0;
	const uint32_t total = video_output_get_total_frames(video) - t0;
	EXPECT_EQ(sink.count(), 0u);
	/* What the held encoder took is a fraction of a second of frames. */
	EXPECT_LE(total - skipped, FPS / 2) << total << " frames, " << skipped << " skipped";

	scripted_encoder::release();
	ASSERT_TRUE(wait_until([&] { return sink.count() >= total - skipped + 5; }, kEventMs));
	sink.disconnect();
	std::vector<encoder_packet> p = sink.packets();
	EXPECT_GE(p.back().pts - p.front().pts, (int64_t)(p.size() - 1 + skipped)) << "skipped frames leave gaps";
	sink.clear();
	ziz_encoder_release(e);
}

/* One encoder, several outputs: a late receiver starts on a keyframe, a
 * receiver may leave from its own callback, and the encoder stops with its
 * last receiver. */
TEST_F(EncodeTest, SharedEncoderReceivers)
{
	ziz_encoder_t *e = x264("shared", "{\"bitrate\": 500, \"keyint_sec\": 10}");
	PacketSink first, late, leaving;
	ASSERT_TRUE(first.connect(e));
	EXPECT_FALSE(first.connect(e)) << "the same receiver connects once";
	ASSERT_TRUE(wait_until([&] { return first.count() >= 10; }, kEventMs));

	ASSERT_TRUE(late.connect(e));
	leaving.disconnect_after(3);
	ASSERT_TRUE(leaving.connect(e));
	ASSERT_TRUE(wait_until([&] { return late.count() >= 5 && leaving.count() >= 3; }, kEventMs));
	std::vector<encoder_packet> lp = late.packets();
	EXPECT_TRUE(lp.front().keyframe) << "a late receiver starts on a keyframe";
	/* Packets after it left reach the others only. */
	const size_t late_then = late.count();
	ASSERT_TRUE(wait_until([&] { return late.count() >= late_then + 5; }, kEventMs));
	EXPECT_EQ(leaving.count(), 3u);

	/* The shared packets are the same bytes for both. */
	std::vector<encoder_packet> fp = first.packets();
	auto same = std::find_if(fp.begin(), fp.end(), [&](const encoder_packet &x) { return x.dts == lp[1].dts; });
	ASSERT_NE(same, fp.end());
	EXPECT_EQ(same->size, lp[1].size);
	EXPECT_EQ(memcmp(same->data, lp[1].data, lp[1].size), 0);

	first.disconnect();
	EXPECT_TRUE(ziz_encoder_active(e));
	late.disconnect();
	EXPECT_FALSE(ziz_encoder_active(e));
	EXPECT_FALSE(ziz_video_active());

	/* And it starts again for a new receiver. */
	first.clear();
	ASSERT_TRUE(first.connect(e));
	ASSERT_TRUE(wait_until([&] { return first.count() >= 2; }, kEventMs));
	EXPECT_TRUE(first.packets().front().keyframe);
	first.disconnect();

	first.clear();
	late.clear();
	leaving.clear();
	ziz_encoder_release(e);
}

/* A receiver that leaves from its callback as the last one stops the
 * encoder from the encoder's own thread. */
TEST_F(EncodeTest, LastReceiverLeavingFromItsCallback)
{
	ziz_encoder_t *e = x264("self", "{\"bitrate\": 300}");
	PacketSink sink;
	sink.disconnect_after(2);
	ASSERT_TRUE(sink.connect(e));
	EXPECT_TRUE(wait_until([&] { return !ziz_encoder_active(e); }, kEventMs));
	EXPECT_TRUE(wait_until([] { return !ziz_video_active(); }, kEventMs));
	EXPECT_EQ(sink.count(), 2u);
	sink.clear();
	/* Released while its thread may still be finishing. */
	ziz_encoder_release(e);
}

TEST_F(EncodeTest, AnEncoderFailureReachesItsReceivers)
{
	ziz_encoder_t *e = ScriptedVideoEncoder("enc_test_slow", "failing", 5);

	PacketSink sink;
	ASSERT_TRUE(sink.connect(e));
	ASSERT_TRUE(wait_until([&] { return sink.errored(); }, kEventMs));
	EXPECT_EQ(sink.count(), 5u);
	/* The canvas is no longer fed to a failed encoder. */
	EXPECT_TRUE(wait_until([] { return !ziz_video_active(); }, kEventMs));
	PacketSink other;
	EXPECT_FALSE(other.connect(e)) << "a failed encoder takes no new receivers";
	sink.disconnect();

	/* Once everyone has gone it may start afresh. */
	scripted_encoder::fail_after = -1;
	sink.clear();
	ASSERT_TRUE(sink.connect(e));
	ASSERT_TRUE(wait_until([&] { return sink.count() >= 2; }, kEventMs));
	sink.disconnect();
	sink.clear();
	ziz_encoder_release(e);
}

/* "x264opts": known options apply, unknown ones are logged and skipped
 * instead of failing the encoder. */
namespace logs {
std::mutex m;
std::string text;
log_handler_t prev = nullptr;
void *prev_param = nullptr;
void handler(int lvl, const char *format, va_list args, void *)
{
	char buf[1024];
	va_list copy;
	va_copy(copy, args);
	vsnprintf(buf, sizeof(buf), format, copy);
	va_end(copy);
	{
		std::lock_guard<std::mutex> lock(m);
		text += buf;
		text += "\n";
	}
	if (prev)
		prev(lvl, format, args, prev_param);
}
} // namespace logs

TEST_F(EncodeTest, X264OptionsApplyAndUnknownOnesAreSkipped)
{
	base_get_log_handler(&logs::prev, &logs::prev_param);
	base_set_log_handler(logs::handler, nullptr);
	ziz_encoder_t *e = x264("opts", "{\"bitrate\": 400, \"x264opts\": \"no_such_opt=3 keyint=10 scenecut=0\"}");
	PacketSink sink;
	ASSERT_TRUE(sink.connect(e));
	ASSERT_TRUE(wait_until([&] { return sink.count() >= 35; }, kEventMs));
	sink.disconnect();
	base_set_log_handler(logs::prev, logs::prev_param);

	/* Counted in frames encoded: frames a loaded machine makes the canvas
	 * skip are gaps in the timestamps, not in x264's count. */
	std::vector<size_t> keys = sink.keyframe_positions();
	ASSERT_GE(keys.size(), 3u);
	for (size_t i = 1; i < keys.size(); i++)
		EXPECT_EQ(keys[i] - keys[i - 1], 10u) << "keyint=10 with scene cuts off";
	std::lock_guard<std::mutex> lock(logs::m);
	EXPECT_NE(logs::text.find("no_such_opt"), std::string::npos);
	sink.clear();
	ziz_encoder_release(e);
}

/* A video type whose create waits at a gate and then logs, with a header
 * and an update that notes its thread. */
namespace gated {
std::mutex m;
std::condition_variable cv;
bool in_create = false, open = false;
std::atomic<int> updates{0};
std::atomic<bool> update_on_caller{false};
/* Thread ids of ended threads are reused, and the encoder thread may start
 * right after the caller ended: a thread-local mark cannot be mistaken. */
thread_local bool on_caller = false;
uint8_t header[6] = {0, 0, 0, 1, 0x67, 0x42};
int instance;

void *create(ziz_data_t *, ziz_encoder_t *)
{
	{
		std::unique_lock<std::mutex> lock(m);
		in_create = true;
		cv.notify_all();
		cv.wait(lock, [] { return open; });
	}
	blog(LOG_INFO, "gated encoder: created");
	return &instance;
}
void destroy(void *)
{
	blog(LOG_INFO, "gated encoder: destroyed");
}
bool update(void *, ziz_data_t *)
{
	update_on_caller = update_on_caller || on_caller;
	blog(LOG_INFO, "gated encoder: updated");
	updates++;
	return true;
}
bool extra(void *, uint8_t **data, size_t *size)
{
	*data = header;
	*size = sizeof(header);
	return true;
}
void register_type()
{
	struct ziz_encoder_info info = {};
	info.id = "enc_test_gated";
	info.type = ZIZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = scripted_encoder::name;
	info.create = create;
	info.destroy = destroy;
	info.encode = scripted_encoder::encode;
	info.update = update;
	info.get_extra_data = extra;
	ziz_register_encoder(&info);
}

/* The program's log handler takes a lock of its own, which the program
 * also holds around engine calls. */
std::mutex program_lock;
log_handler_t prev = nullptr;
void *prev_param = nullptr;
void handler(int lvl, const char *format, va_list args, void *)
{
	std::lock_guard<std::mutex> lock(program_lock);
	if (prev)
		prev(lvl, format, args, prev_param);
}
} // namespace gated

/* No engine lock is held while a type callback or the log handler runs:
 * while a create logs and waits for the program's lock, the thread holding
 * that lock still gets through its calls on the same encoder. The header is
 * the engine's copy, the update runs on the encoder's thread. */
TEST_F(EncodeTest, TypeCallbacksAndTheLogRunWithoutEngineLocks)
{
	gated::register_type();
	scripted_encoder::fail_after = -1;
	scripted_encoder::sleep_ms = 0;
	ziz_encoder_t *e = ziz_video_encoder_create("enc_test_gated", "gated", nullptr, nullptr);
	ziz_encoder_set_video(e, ziz_get_video());
	base_get_log_handler(&gated::prev, &gated::prev_param);
	base_set_log_handler(gated::handler, nullptr);

	PacketSink sink;
	std::atomic<bool> started{false};
	std::thread starter([&] { started = sink.connect(e); });
	{
		std::unique_lock<std::mutex> lock(gated::m);
		ASSERT_TRUE(gated::cv.wait_for(lock, std::chrono::milliseconds(kEventMs), [] { return gated::in_create; }));
	}
	std::atomic<bool> calls_done{false};
	std::thread caller([&] {
		std::lock_guard<std::mutex> program(gated::program_lock);
		gated::on_caller = true;
		{
			std::lock_guard<std::mutex> lock(gated::m);
			gated::open = true;
		}
		gated::cv.notify_all();
		/* The create goes on to log, and waits for our lock. */
		uint8_t *data = nullptr;
		size_t size = 0;
		ziz_encoder_get_extra_data(e, &data, &size);
		ziz_properties_destroy(ziz_encoder_properties(e));
		ziz_data_t *s = ziz_data_create_from_json("{\"bitrate\": 900}");
		ziz_encoder_update(e, s);
		ziz_data_release(s);
		calls_done = true;
	});
	if (!wait_until([&] { return calls_done.load(); }, kEventMs)) {
		fprintf(stderr, "engine calls blocked while a type's create waited in the log handler\n");
		fflush(stderr);
		_exit(1); /* the threads are deadlocked; nothing can be cleaned up */
	}
	caller.join();
	starter.join();
	ASSERT_TRUE(started);

	uint8_t *data = nullptr;
	size_t size = 0;
	ASSERT_TRUE(ziz_encoder_get_extra_data(e, &data, &size));
	ASSERT_EQ(size, sizeof(gated::header));
	EXPECT_NE(data, gated::header) << "the engine keeps its own copy";
	EXPECT_EQ(memcmp(data, gated::header, size), 0);
	EXPECT_TRUE(wait_until([] { return gated::updates.load() == 1; }, kEventMs));
	EXPECT_FALSE(gated::update_on_caller);
	ASSERT_TRUE(wait_until([&] { return sink.count() >= 3; }, kEventMs));
	sink.disconnect();
	EXPECT_FALSE(ziz_encoder_get_extra_data(e, &data, &size)) << "no header once stopped";
	base_set_log_handler(gated::prev, gated::prev_param);
	sink.clear();
	ziz_encoder_release(e);
}

TEST_F(EncodeTest, ScaledSizeAndPreferredFormat)
{
	ziz_encoder_t *e = x264("scaled", "{\"bitrate\": 300}");
	ziz_encoder_set_scaled_size(e, 320, 180);
	ziz_encoder_set_preferred_video_format(e, VIDEO_FORMAT_I420);
	PacketSink sink;
	ASSERT_TRUE(sink.connect(e));
	struct video_scale_info info {};
	ASSERT_TRUE(ziz_encoder_get_scale_info(e, &info));
	EXPECT_EQ(info.width, 320u);
	EXPECT_EQ(info.height, 180u);
	EXPECT_EQ(info.format, VIDEO_FORMAT_I420);
	/* Fixed while running. */
	ziz_encoder_set_scaled_size(e, 640, 360);
	EXPECT_EQ(ziz_encoder_get_width(e), 320u);
	ASSERT_TRUE(wait_until([&] { return sink.count() >= 3; }, kEventMs));
	sink.disconnect();
	EXPECT_FALSE(ziz_encoder_get_scale_info(e, &info));
	sink.clear();
	ziz_encoder_release(e);
}

} // namespace
