/* Recordings ("ffmpeg_muxer"), the replay buffer, the services and the
 * interface's NULL handling. */
#include "output-fixture.hpp"
#include "../common/scripted-encoder.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace out_test;
using namespace ziz::fixtures;

namespace {

ziz_output_t *muxer(const std::string &path, const char *id = "ffmpeg_muxer")
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "path", path.c_str());
	ziz_output_t *o = ziz_output_create(id, "test_file", s, nullptr);
	ziz_data_release(s);
	return o;
}

} // namespace

class FileTest : public OutputEngine {
protected:
	/* A recording to `path` of `video` (the test's own by default) and
	 * the test's audio. */
	ziz_output_t *recording(const std::string &path, ziz_encoder_t *video = nullptr)
	{
		ziz_output_t *o = muxer(path);
		ziz_output_set_video_encoder(o, video ? video : venc_);
		ziz_output_set_audio_encoder(o, aenc_, 0);
		return o;
	}
	/* How long a recording captured: at least from its "start" signal to
	 * the stop, at most from the start call to the stop (a loaded machine
	 * sleeps longer than asked, and may raise "start" well after capture
	 * began: the file holds what was captured, not what was asked for). */
	struct Span {
		double least = 0, most = 0;
		/* `d` within a second of the span. */
		bool holds(double d) const { return d >= least - 1.0 && d <= most + 1.0; }
	};
	/* Records for `ms` and stops (or force stops); returns after "stop". */
	static void record(ziz_output_t *o, SignalLog &log, int ms, bool force = false, Span *span = nullptr)
	{
		const auto asked = std::chrono::steady_clock::now();
		ASSERT_TRUE(ziz_output_start(o)) << ziz_output_get_last_error(o);
		ASSERT_TRUE(log.wait("start", kEventMs));
		sleep_ms(ms);
		const auto stop_at = std::chrono::steady_clock::now();
		if (force)
			ziz_output_force_stop(o);
		else
			ziz_output_stop(o);
		if (span) {
			span->least = std::chrono::duration<double>(stop_at - log.last("start").at).count();
			span->most = std::chrono::duration<double>(stop_at - asked).count();
		}
		ASSERT_TRUE(log.wait("stop", kEventMs));
	}

	TempDir dir_{"outrec"};
};

TEST_F(FileTest, RecordingsHoldBothStreamsInEveryFormat)
{
	/* The default preset has B-frames: video starts at a negative dts. */
	ziz_encoder_t *bframes = make_video_encoder(800, nullptr);
	ASSERT_TRUE(bframes);
	struct Case {
		const char *ext;
		ziz_encoder_t *video;
		const char *what;
	} cases[] = {
		{"flv", venc_, "no B-frames"}, {"mp4", venc_, "no B-frames"}, {"mkv", venc_, "no B-frames"},
		{"ts", venc_, "no B-frames"},  {"flv", bframes, "B-frames"},  {"mp4", bframes, "B-frames"},
	};
	for (const Case &c : cases) {
		const char *ext = c.ext;
		SCOPED_TRACE(std::string(ext) + ", " + c.what);
		std::string path = dir_.file(std::string("rec-") + (c.video == venc_ ? "p." : "b.") + ext);
		ziz_output_t *o = recording(path, c.video);
		SignalLog log(o);
		Span span;
		ASSERT_NO_FATAL_FAILURE(record(o, log, 3000, false, &span));
		EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS);
		EXPECT_EQ(log.names(), (std::vector<std::string>{"starting", "start", "stopping", "stop"}));
		ziz_output_release(o);

		Probe p = probe(path);
		ASSERT_TRUE(p.ok);
		EXPECT_EQ(p.video_codec, "h264");
		EXPECT_EQ(p.audio_codec, "aac");
		EXPECT_TRUE(span.holds(p.duration)) << p.duration << " s in " << span.least << " to " << span.most;
		const double video = video_span(path);
		EXPECT_TRUE(span.holds(video)) << video << " s in " << span.least << " to " << span.most;
		EXPECT_TRUE(p.first_video_key);
		EXPECT_EQ(decode_errors(path), "");
	}
	ziz_encoder_release(bframes);
}

TEST_F(FileTest, TwoAudioEncodersGiveTwoAudioStreams)
{
	ziz_encoder_t *second = make_audio_encoder(1, "aac2");
	std::string path = dir_.file("tracks.mkv");
	ziz_output_t *o = recording(path);
	ziz_output_set_audio_encoder(o, second, 1);
	SignalLog log(o);
	ASSERT_NO_FATAL_FAILURE(record(o, log, 2000));
	ziz_output_release(o);
	ziz_encoder_release(second);
	Probe p = probe(path);
	EXPECT_EQ(p.video_streams, 1);
	EXPECT_EQ(p.audio_streams, 2);
}

TEST_F(FileTest, PathFailuresEndWithTheirCode)
{
	std::string full = dir_.file("full.flv");
	ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
	struct Case {
		std::string what, path;
		int code;
	} cases[] = {
		{"full disk", full, ZIZ_OUTPUT_NO_SPACE},
		{"missing folder", dir_.file("no/such/folder/rec.flv"), ZIZ_OUTPUT_BAD_PATH},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ziz_output_t *o = recording(c.path);
		SignalLog log(o);
		ASSERT_TRUE(ziz_output_start(o));
		ASSERT_TRUE(log.wait("stop", kEventMs));
		EXPECT_EQ(log.last("stop").code, c.code);
		EXPECT_FALSE(log.last("stop").last_error.empty());
		EXPECT_FALSE(ziz_output_active(o));
		ziz_output_release(o);
	}
}

/* A force stop drops what the encoders still hold (more on a loaded
 * machine, where they run behind): the file ends early but opens and
 * decodes. */
TEST_F(FileTest, ForceStoppedMp4StillPlays)
{
	std::string path = dir_.file("forced.mp4");
	ziz_output_t *o = recording(path);
	SignalLog log(o);
	Span span;
	ASSERT_NO_FATAL_FAILURE(record(o, log, 3000, true, &span));
	ziz_output_release(o);
	Probe p = probe(path);
	ASSERT_TRUE(p.ok) << "the file does not open";
	EXPECT_EQ(p.video_codec, "h264");
	EXPECT_GT(p.duration, 0.5);
	EXPECT_LE(p.duration, span.most + 1.0);
	EXPECT_EQ(decode_errors(path), "");
}

TEST_F(FileTest, ReleasingARunningRecordingFinishesTheFile)
{
	std::string path = dir_.file("released.mp4");
	ziz_output_t *o = recording(path);
	ASSERT_TRUE(ziz_output_start(o));
	sleep_ms(2500);
	ziz_output_release(o);
	Probe p = probe(path);
	ASSERT_TRUE(p.ok);
	EXPECT_NEAR(p.duration, 2.5, 1.0);
}

/* The replay of a stream with B-frames must also start on its keyframe,
 * at a sane time. */
class ReplayTest : public FileTest, public ::testing::WithParamInterface<const char *> {
protected:
	void SetUp() override
	{
		FileTest::SetUp();
		if (HasFatalFailure())
			return;
		use_video_preset(GetParam());
	}
};

INSTANTIATE_TEST_SUITE_P(Presets, ReplayTest, video_presets(), preset_name);

TEST_P(ReplayTest, ReplayBufferSavesTheLastSeconds)
{
	/* Bindings given at creation: Ctrl+F9. */
	ziz_data_t *hotkeys = ziz_data_create_from_json(
		"{\"ReplayBuffer.Save\": [{\"key\": \"ZIZ_KEY_F9\", \"control\": true}]}");
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "directory", dir_.path().c_str());
	ziz_data_set_string(s, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
	ziz_data_set_string(s, "extension", "mp4");
	ziz_data_set_bool(s, "allow_spaces", false);
	ziz_data_set_int(s, "max_time_sec", 5);
	ziz_data_set_int(s, "max_size_mb", 0);
	ziz_output_t *o = ziz_output_create("replay_buffer", "Replay Buffer", s, hotkeys);
	ziz_data_release(s);
	ziz_data_release(hotkeys);
	ASSERT_TRUE(o);

	ziz_data_t *saved = ziz_hotkeys_save_output(o);
	ASSERT_TRUE(saved);
	ziz_data_array_t *arr = ziz_data_get_array(saved, "ReplayBuffer.Save");
	ASSERT_TRUE(arr);
	ASSERT_EQ(ziz_data_array_count(arr), 1u);
	ziz_data_t *b = ziz_data_array_item(arr, 0);
	EXPECT_STREQ(ziz_data_get_string(b, "key"), "ZIZ_KEY_F9");
	EXPECT_TRUE(ziz_data_get_bool(b, "control"));
	ziz_data_release(b);
	ziz_data_array_release(arr);
	ziz_data_release(saved);

	ziz_output_set_video_encoder(o, venc_);
	ziz_output_set_audio_encoder(o, aenc_, 0);
	SignalLog log(o);
	ASSERT_TRUE(ziz_output_start(o));
	ASSERT_TRUE(log.wait("start", kEventMs));
	sleep_ms(12000);

	calldata_t cd;
	calldata_init(&cd);
	EXPECT_TRUE(proc_handler_call(ziz_output_get_proc_handler(o), "save", &cd));
	calldata_free(&cd);

	std::string file;
	os_dir_t *d = os_opendir(dir_.path().c_str());
	ASSERT_TRUE(d);
	for (struct os_dirent *e = os_readdir(d); e; e = os_readdir(d))
		if (strncmp(e->d_name, "Replay_", 7) == 0)
			file = dir_.file(e->d_name);
	os_closedir(d);
	ASSERT_FALSE(file.empty()) << "no replay written";
	EXPECT_EQ(file.substr(file.size() - 4), ".mp4");
	EXPECT_EQ(file.find(' '), std::string::npos);

	/* The newest 5 s of content, from the first keyframe in them: up to
	 * one keyframe interval less, however long the frames a loaded
	 * machine skips make that interval. */
	Probe p = probe(file);
	ASSERT_TRUE(p.ok);
	const double gap = longest_keyframe_gap(file);
	EXPECT_GT(gap, 0.0);
	for (double d : {p.duration, video_span(file)}) {
		EXPECT_LE(d, 5.0 + 0.5);
		EXPECT_GE(d, 5.0 - gap - 0.5) << "keyframes up to " << gap << " s apart";
	}
	EXPECT_TRUE(p.first_video_key);
	EXPECT_EQ(p.audio_codec, "aac");
	EXPECT_EQ(decode_errors(file), "");

	ziz_output_stop(o);
	EXPECT_TRUE(log.wait("stop", kEventMs));
	ziz_output_release(o);
}

/* A video encoder type that encodes a second of the canvas and then fails,
 * as a codec library does when it reports an error. */

/* Every output of a failed encoder ends with -8 and a reason; a recording
 * cut short that way is still a complete file. */
TEST_F(FileTest, AnEncoderFailureStopsItsOutputsWithEncodeError)
{
	scripted_encoder::register_type("out_test_failing_h264");
	scripted_encoder::sleep_ms = 0;
	scripted_encoder::fail_after = (int)FPS; /* after about a second */
	ziz_encoder_t *enc = ziz_video_encoder_create("out_test_failing_h264", "failing", nullptr, nullptr);
	ASSERT_TRUE(enc);
	ziz_encoder_set_video(enc, ziz_get_video());

	const std::string paths[] = {dir_.file("failed-a.ts"), dir_.file("failed-b.ts")};
	ziz_output_t *outs[2];
	std::unique_ptr<SignalLog> logs[2];
	for (int i = 0; i < 2; i++) {
		outs[i] = recording(paths[i], enc);
		logs[i] = std::make_unique<SignalLog>(outs[i]);
		ASSERT_TRUE(ziz_output_start(outs[i])) << ziz_output_get_last_error(outs[i]);
	}
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(paths[i]);
		ASSERT_TRUE(logs[i]->wait("stop", kEventMs));
		SignalLog::Event e = logs[i]->last("stop");
		EXPECT_EQ(e.code, ZIZ_OUTPUT_ENCODE_ERROR);
		EXPECT_FALSE(e.last_error.empty());
		EXPECT_EQ(logs[i]->count("start"), 1);
		EXPECT_FALSE(ziz_output_active(outs[i]));
		Probe p = probe(paths[i]);
		EXPECT_TRUE(p.ok) << "the recording was not finished";
		EXPECT_EQ(p.video_streams, 1);
		EXPECT_EQ(p.audio_streams, 1);
	}
	EXPECT_TRUE(wait_until([] { return !ziz_video_active(); }, 2000));

	for (int i = 0; i < 2; i++) {
		logs[i].reset();
		ziz_output_release(outs[i]);
	}
	ziz_encoder_release(enc);
}

/* A start that cannot go on (the type refuses it, or a delayed output's
 * encoder cannot open) returns false, raises no signal, leaves the output
 * inactive with the reason as its last error, and the next start is made
 * afresh. */
TEST_F(FileTest, ARefusedStartRaisesNothing)
{
	static std::atomic<int> starts{0};
	struct ziz_output_info info = {};
	info.id = "out_test_refusing";
	info.flags = ZIZ_OUTPUT_VIDEO | ZIZ_OUTPUT_AUDIO | ZIZ_OUTPUT_ENCODED;
	info.get_name = [](void *) -> const char * { return "Refusing test output"; };
	info.create = [](ziz_data_t *, ziz_output_t *o) -> void * { return o; };
	info.destroy = [](void *) {};
	info.start = [](void *data) {
		starts++;
		ziz_output_set_last_error(static_cast<ziz_output_t *>(data), "refused by the test");
		return false;
	};
	info.stop = [](void *, uint64_t) {};
	ziz_register_output(&info);

	ziz_output_t *refusing = ziz_output_create("out_test_refusing", "refusing", nullptr, nullptr);
	ASSERT_TRUE(refusing);
	ziz_output_set_video_encoder(refusing, venc_);
	ziz_output_set_audio_encoder(refusing, aenc_, 0);
	{
		SignalLog log(refusing);
		for (int round = 1; round <= 2; round++) {
			SCOPED_TRACE(round);
			EXPECT_FALSE(ziz_output_start(refusing));
			EXPECT_EQ(starts, round);
			EXPECT_FALSE(ziz_output_active(refusing));
			EXPECT_STREQ(ziz_output_get_last_error(refusing), "refused by the test");
		}
		EXPECT_TRUE(log.names().empty());
	}
	ziz_output_release(refusing);

	scripted_encoder::register_type("out_test_unopenable_h264");
	scripted_encoder::fail_after = -1;
	scripted_encoder::refuse_open = true;
	ziz_encoder_t *unopenable = ziz_video_encoder_create("out_test_unopenable_h264", "unopenable", nullptr, nullptr);
	ASSERT_TRUE(unopenable);
	ziz_encoder_set_video(unopenable, ziz_get_video());
	ziz_output_t *delayed = recording(dir_.file("delayed.ts"), unopenable);
	ziz_output_set_delay(delayed, 5, 0);
	{
		SignalLog log(delayed);
		EXPECT_FALSE(ziz_output_start(delayed));
		EXPECT_TRUE(log.names().empty());
		EXPECT_FALSE(ziz_output_active(delayed));
		EXPECT_EQ(ziz_output_get_active_delay(delayed), 0u);
		EXPECT_STREQ(ziz_output_get_last_error(delayed), "An encoder could not be started.");

		/* The encoder opens now: a start like any other. */
		scripted_encoder::refuse_open = false;
		ASSERT_TRUE(ziz_output_start(delayed));
		EXPECT_EQ(log.names(), std::vector<std::string>{"starting"});
		EXPECT_EQ(ziz_output_get_active_delay(delayed), 5u);
		ziz_output_force_stop(delayed);
		ASSERT_TRUE(log.wait("stop", kEventMs));
		EXPECT_EQ(log.names(), (std::vector<std::string>{"starting", "stopping", "stop"}));
	}
	ziz_output_release(delayed);
	ziz_encoder_release(unopenable);
}

TEST_F(FileTest, ServicesHandOverServerAndKeyAndApplyTheirLimits)
{
	struct Case {
		const char *id;
		bool lowers;
	} cases[] = {{"rtmp_custom", false}, {"tx264_push_service", false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_string(s, "server", "rtmp://push.example.invalid/live/");
		ziz_data_set_string(s, "key", "room?isPortrait=0&apptype=mac1_1_9");
		ziz_service_t *svc = ziz_service_create(c.id, "default_service", s, nullptr);
		ziz_data_release(s);
		ASSERT_TRUE(svc);
		EXPECT_STREQ(ziz_obj_get_id(svc), c.id);
		EXPECT_STREQ(ziz_service_get_name(svc), "default_service");
		EXPECT_STREQ(ziz_service_get_url(svc), "rtmp://push.example.invalid/live/");
		EXPECT_STREQ(ziz_service_get_key(svc), "room?isPortrait=0&apptype=mac1_1_9");
		EXPECT_STREQ(ziz_service_get_output_type(svc), "rtmp_output");
		ziz_data_t *v = ziz_data_create();
		ziz_data_set_int(v, "bitrate", 50000);
		ziz_data_t *a = ziz_data_create();
		ziz_data_set_int(a, "bitrate", 320);
		ziz_service_apply_encoder_settings(svc, v, a);
		EXPECT_EQ(ziz_data_get_int(v, "bitrate"), 50000);
		EXPECT_EQ(ziz_data_get_int(a, "bitrate"), 320);
		ziz_data_release(v);
		ziz_data_release(a);
		ziz_service_release(svc);
	}

	/* "rtmp_common": the short list is shorter than the full one. */
	ziz_properties_t *props = ziz_get_service_properties("rtmp_common");
	ASSERT_TRUE(props);
	auto count_services = [&](bool all) {
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_bool(s, "show_all", all);
		ziz_property_modified(ziz_properties_get(props, "show_all"), s);
		ziz_data_release(s);
		return ziz_property_list_item_count(ziz_properties_get(props, "service"));
	};
	size_t short_list = count_services(false);
	size_t full_list = count_services(true);
	EXPECT_GT(short_list, 0u);
	EXPECT_LT(short_list, full_list);

	ziz_property_t *service = ziz_properties_get(props, "service");
	std::string name = ziz_property_list_item_string(service, 0);
	ziz_data_t *sel = ziz_data_create();
	ziz_data_set_string(sel, "service", name.c_str());
	ziz_property_modified(service, sel);
	ziz_data_release(sel);
	ziz_property_t *server = ziz_properties_get(props, "server");
	ASSERT_GT(ziz_property_list_item_count(server), 0u);
	std::string url = ziz_property_list_item_string(server, 0);
	EXPECT_EQ(url.rfind("rtmp", 0), 0u);
	ziz_properties_destroy(props);

	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "service", name.c_str());
	ziz_data_set_string(s, "key", "k");
	ziz_service_t *common = ziz_service_create("rtmp_common", "common", s, nullptr);
	ziz_data_release(s);
	ASSERT_TRUE(common);
	EXPECT_EQ(url, ziz_service_get_url(common)) << "the chosen service fills the server";
	EXPECT_STREQ(ziz_service_get_output_type(common), "rtmp_output");
	ziz_data_t *v = ziz_data_create();
	ziz_data_set_int(v, "bitrate", 50000);
	ziz_service_apply_encoder_settings(common, v, nullptr);
	EXPECT_LT(ziz_data_get_int(v, "bitrate"), 50000);
	EXPECT_GT(ziz_data_get_int(v, "bitrate"), 0);
	EXPECT_GT(ziz_data_get_int(v, "keyint_sec"), 0);
	ziz_data_release(v);
	ziz_service_release(common);

	ziz_properties_t *out = ziz_get_output_properties("rtmp_output");
	ASSERT_TRUE(out);
	ziz_property_t *bind = ziz_properties_get(out, "bind_ip");
	ASSERT_TRUE(bind);
	ASSERT_EQ(ziz_property_list_item_count(bind), 1u);
	EXPECT_STREQ(ziz_property_list_item_string(bind, 0), "default");
	ziz_properties_destroy(out);

	EXPECT_EQ(ziz_output_get_supported_audio_codecs(nullptr), nullptr);
	ziz_output_t *rtmp = ziz_output_create("rtmp_output", "x", nullptr, nullptr);
	EXPECT_STREQ(ziz_output_get_supported_audio_codecs(rtmp), "aac");
	EXPECT_EQ(ziz_output_get_flags(rtmp),
		  (uint32_t)(ZIZ_OUTPUT_VIDEO | ZIZ_OUTPUT_AUDIO | ZIZ_OUTPUT_ENCODED | ZIZ_OUTPUT_SERVICE));
	EXPECT_STREQ(ziz_obj_get_id(rtmp), "rtmp_output");
	ziz_output_release(rtmp);
	EXPECT_EQ(ziz_output_create("no_such_output", "x", nullptr, nullptr), nullptr);
	EXPECT_EQ(ziz_service_create("no_such_service", "x", nullptr, nullptr), nullptr);
}

TEST_F(FileTest, EveryCallAcceptsNull)
{
	ziz_output_t *o = nullptr;
	EXPECT_FALSE(ziz_output_start(o));
	ziz_output_stop(o);
	ziz_output_force_stop(o);
	ziz_output_addref(o);
	ziz_output_release(o);
	ziz_output_update(o, nullptr);
	ziz_output_set_video_encoder(o, nullptr);
	ziz_output_set_audio_encoder(o, nullptr, 0);
	ziz_output_set_service(o, nullptr);
	ziz_output_set_delay(o, 5, 1);
	ziz_output_set_reconnect_settings(o, 1, 1);
	ziz_output_set_mixers(o, 1);
	ziz_output_set_media(o, nullptr, nullptr);
	EXPECT_FALSE(ziz_output_active(o));
	EXPECT_FALSE(ziz_output_reconnecting(o));
	EXPECT_EQ(ziz_output_get_last_error(o), nullptr);
	EXPECT_EQ(ziz_output_get_total_bytes(o), 0u);
	EXPECT_EQ(ziz_output_get_frames_dropped(o), 0);
	EXPECT_EQ(ziz_output_get_total_frames(o), 0);
	EXPECT_EQ(ziz_output_get_congestion(o), 0.0f);
	EXPECT_EQ(ziz_output_get_active_delay(o), 0u);
	EXPECT_EQ(ziz_output_get_name(o), nullptr);
	EXPECT_EQ(ziz_output_get_signal_handler(o), nullptr);
	EXPECT_EQ(ziz_output_get_proc_handler(o), nullptr);
	EXPECT_EQ(ziz_hotkeys_save_output(o), nullptr);
	EXPECT_EQ(ziz_output_get_weak_output(o), nullptr);
	EXPECT_EQ(ziz_weak_output_get_output(nullptr), nullptr);
	ziz_weak_output_release(nullptr);

	ziz_service_t *s = nullptr;
	ziz_service_addref(s);
	ziz_service_release(s);
	ziz_service_update(s, nullptr);
	ziz_service_apply_encoder_settings(s, nullptr, nullptr);
	EXPECT_EQ(ziz_service_get_settings(s), nullptr);
	EXPECT_EQ(ziz_service_get_url(s), nullptr);
	EXPECT_EQ(ziz_service_get_key(s), nullptr);
	EXPECT_EQ(ziz_service_get_username(s), nullptr);
	EXPECT_EQ(ziz_service_get_password(s), nullptr);
	EXPECT_EQ(ziz_service_get_output_type(s), nullptr);
	EXPECT_EQ(ziz_service_get_name(s), nullptr);
	EXPECT_EQ(ziz_hotkeys_save_service(s), nullptr);
	EXPECT_EQ(ziz_get_output_properties(nullptr), nullptr);
	EXPECT_EQ(ziz_get_service_properties(nullptr), nullptr);

	/* An output without encoders refuses to start and says why. */
	ziz_output_t *bare = ziz_output_create("ffmpeg_muxer", "bare", nullptr, nullptr);
	EXPECT_FALSE(ziz_output_start(bare));
	EXPECT_TRUE(ziz_output_get_last_error(bare));
	EXPECT_FALSE(ziz_output_active(bare));
	ziz_output_release(bare);
}

namespace {

/* The start of a file's stream of `type` in ms, or -1. */
int start_ms(const std::string &path, const char *type)
{
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-select_streams", std::string(type) + ":0",
				      "-show_entries", "stream=start_time", "-of", "csv=p=0", path});
	return r.ok() && !r.output.empty() ? (int)std::lround(atof(r.output.c_str()) * 1000) : -1;
}

} // namespace

/* Audio starting 50 ms before the first picture of 30 fps video (after
 * B-frames, the first picture is not at 0): a decode re-based on the
 * earliest stream puts that picture at 1.5 ticks of its 30 fps output and
 * the next, 33 ms later, at 2.49, both rounded to 2, and complains of non
 * rising dts that the file does not have. The check must not. */
TEST(RecordingCheck, StreamsStartingHalfAFrameApartDecodeClean)
{
	TempDir dir("dtscheck");
	const std::string made = dir.path() + "/made.flv", shifted = dir.path() + "/shifted.flv";
	CommandResult r = runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30",
				      "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "2", "-c:v", "libx264",
				      "-preset", "veryfast", "-bf", "3", "-c:a", "aac", "-f", "flv", made},
				     Millis(60000));
	ASSERT_TRUE(r.ok()) << r.output;
	const int video = start_ms(made, "v"), audio = start_ms(made, "a");
	ASSERT_GE(video, 50) << "no reordering delay before the first picture";
	ASSERT_GE(audio, 0);
	const int by = video - 50 - audio;
	r = runCommand({"ffmpeg", "-v", "error", "-y", "-i", made, "-c", "copy", "-bsf:a",
			"setts=ts=TS" + std::string(by < 0 ? "" : "+") + std::to_string(by), "-f", "flv", shifted},
		       Millis(60000));
	ASSERT_TRUE(r.ok()) << r.output;
	ASSERT_EQ(start_ms(shifted, "a"), video - 50);
	ASSERT_EQ(start_ms(shifted, "v"), video);

	EXPECT_EQ(decode_errors(shifted), "");
}
