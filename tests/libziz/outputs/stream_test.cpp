/* "rtmp_output" against the nginx ingest: signals, what arrives, failure
 * codes, reconnects, congestion and the delay. */
#include "output-fixture.hpp"

using namespace out_test;
using namespace ziz::fixtures;

namespace {

const std::string kKey = "lecture?isPortrait=0&apptype=x";

/* The newest recording whose name starts with `stem`. */
std::string newest_recording(NginxRtmp &ngx, const std::string &stem)
{
	std::string found;
	for (const std::string &f : ngx.recordings()) {
		std::string base = f.substr(f.find_last_of('/') + 1);
		if (base.rfind(stem, 0) == 0)
			found = f;
	}
	return found;
}

class StreamTest : public OutputEngine {
protected:
	void SetUp() override
	{
		OutputEngine::SetUp();
		ASSERT_TRUE(ngx_.start()) << ngx_.error();
	}
	void TearDown() override
	{
		ziz_output_release(output_);
		ziz_service_release(service_);
		output_ = nullptr;
		service_ = nullptr;
		OutputEngine::TearDown();
	}
	void make(const std::string &server, const std::string &key)
	{
		service_ = custom_service(server, key);
		output_ = stream_output(service_);
		ASSERT_TRUE(output_);
	}
	/* Starts the stream and waits until it publishes. */
	void start(SignalLog &log)
	{
		ASSERT_TRUE(ziz_output_start(output_)) << ziz_output_get_last_error(output_);
		ASSERT_TRUE(log.wait("start", 15000));
	}

	NginxRtmp ngx_;
	ziz_service_t *service_ = nullptr;
	ziz_output_t *output_ = nullptr;
};

} // namespace

/* The x264 preset: "ultrafast" has no B-frames; the default ("veryfast")
 * has them, so video starts at a negative dts and AAC before 0 too. */
class LiveStreamTest : public StreamTest, public ::testing::WithParamInterface<const char *> {
protected:
	void SetUp() override
	{
		StreamTest::SetUp();
		if (HasFatalFailure())
			return;
		use_video_preset(GetParam());
	}
};

INSTANTIATE_TEST_SUITE_P(Presets, LiveStreamTest, video_presets(), preset_name);

TEST_P(LiveStreamTest, LiveStreamArrivesWholeAndDecodes)
{
	make(ngx_.url() + "/", kKey);
	SignalLog log(output_);
	LogCapture logs;

	ASSERT_NO_FATAL_FAILURE(start(log));
	EXPECT_TRUE(ziz_output_active(output_));
	EXPECT_TRUE(ziz_video_active());
	sleep_ms(10000);
	uint64_t sent_before_stop = ziz_output_get_total_bytes(output_);
	EXPECT_GT(sent_before_stop, 0u);
	ziz_output_stop(output_);
	ASSERT_TRUE(log.wait("stop", 15000));
	EXPECT_FALSE(ziz_output_active(output_));

	std::vector<std::string> order = log.names();
	EXPECT_EQ(order, (std::vector<std::string>{"starting", "start", "stopping", "stop"}));
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS) << log.last("stop").last_error;

	/* The whole key, query included, is the published name: nginx names
	 * the recording after the name without its query. */
	sleep_ms(500);
	std::string rec = newest_recording(ngx_, "lecture");
	ASSERT_FALSE(rec.empty()) << "no recording of the stream";
	Probe p = probe(rec);
	ASSERT_TRUE(p.ok);
	EXPECT_EQ(p.video_codec, "h264");
	EXPECT_EQ(p.width, (int)CX);
	EXPECT_EQ(p.height, (int)CY);
	EXPECT_NEAR(p.fps, FPS, 0.5);
	EXPECT_EQ(p.audio_codec, "aac");
	EXPECT_EQ(p.sample_rate, (int)RATE);
	EXPECT_EQ(p.channels, 2);
	EXPECT_NEAR(p.duration, 10.0, 1.0);

	EXPECT_NEAR(video_span(rec), 10.0, 1.0);
	EXPECT_EQ(decode_errors(rec), "");

	uint8_t rgb[3];
	ASSERT_TRUE(frame_pixel(rec, 5.0, 320, 280, rgb));
	EXPECT_NEAR(rgb[0], BG_R, 16);
	EXPECT_NEAR(rgb[1], BG_G, 16);
	EXPECT_NEAR(rgb[2], BG_B, 16);

	double size = (double)readFile(rec).size();
	double sent = (double)ziz_output_get_total_bytes(output_);
	EXPECT_NEAR(sent / size, 1.0, 0.03) << "sent " << sent << " bytes, recorded " << size;

	EXPECT_FALSE(logs.contains("isPortrait=0&apptype=x"));
	EXPECT_FALSE(logs.contains(kKey));
}

/* Each case ends in a code; the key never shows in the error or the log. */
TEST_F(StreamTest, FailuresEndWithTheirCodeAndNeverShowTheKey)
{
	const std::string secret = "s3cretKeyValue?token=abcdef";
	int closed_port = freeTcpPort();
	struct Case {
		std::string what, server;
		int code;
		bool start_may_fail;
	} cases[] = {
		{"closed port", "rtmp://127.0.0.1:" + std::to_string(closed_port) + "/live", ZIZ_OUTPUT_CONNECT_FAILED,
		 false},
		{"http server", "http://127.0.0.1:" + std::to_string(ngx_.port()) + "/live", ZIZ_OUTPUT_BAD_PATH, true},
		{"malformed url", "rtmp:/127.0.0.1/live", ZIZ_OUTPUT_BAD_PATH, true},
		{"no host", "rtmp:///live", ZIZ_OUTPUT_BAD_PATH, true},
	};
	LogCapture logs;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ziz_service_t *svc = custom_service(c.server, secret);
		ziz_output_t *o = stream_output(svc);
		SignalLog log(o);
		bool started = ziz_output_start(o);
		if (!started) {
			EXPECT_TRUE(c.start_may_fail);
		} else {
			ASSERT_TRUE(log.wait("stop", 20000));
			SignalLog::Event e = log.last("stop");
			EXPECT_EQ(e.code, c.code);
			EXPECT_FALSE(e.last_error.empty());
			EXPECT_EQ(e.last_error.find("s3cret"), std::string::npos) << e.last_error;
			EXPECT_EQ(log.count("start"), 0);
		}
		const char *err = ziz_output_get_last_error(o);
		EXPECT_TRUE(err && *err);
		if (err)
			EXPECT_EQ(std::string(err).find("s3cret"), std::string::npos) << err;
		EXPECT_FALSE(ziz_output_active(o));
		ziz_output_release(o);
		ziz_service_release(svc);
	}
	EXPECT_FALSE(logs.contains("s3cret"));
}

TEST_F(StreamTest, SecondPublisherOnALiveNameIsRefused)
{
	make(ngx_.url(), kKey);
	SignalLog first(output_);
	ASSERT_NO_FATAL_FAILURE(start(first));

	LogCapture logs;
	ziz_service_t *svc = custom_service(ngx_.url(), kKey);
	ziz_output_t *second = stream_output(svc);
	SignalLog log(second);
	ASSERT_TRUE(ziz_output_start(second));
	ASSERT_TRUE(log.wait("stop", 20000));
	SignalLog::Event e = log.last("stop");
	EXPECT_EQ(e.code, ZIZ_OUTPUT_INVALID_STREAM) << e.last_error << " " << ::testing::PrintToString(log.names());
	EXPECT_EQ(log.count("start"), 0);
	EXPECT_EQ(e.last_error.find("lecture"), std::string::npos) << e.last_error;
	EXPECT_FALSE(logs.contains("isPortrait=0&apptype=x"));
	ziz_output_release(second);
	ziz_service_release(svc);

	/* The first stream was not disturbed. */
	EXPECT_TRUE(ziz_output_active(output_)) << ::testing::PrintToString(first.names());
	ziz_output_stop(output_);
	EXPECT_TRUE(first.wait("stop", 15000));
	EXPECT_EQ(first.last("stop").code, ZIZ_OUTPUT_SUCCESS) << first.last("stop").last_error;
}

TEST_F(StreamTest, ReconnectsAfterTheServerComesBack)
{
	make(ngx_.url(), "reco");
	ziz_output_set_reconnect_settings(output_, 3, 2);
	SignalLog log(output_);
	ASSERT_NO_FATAL_FAILURE(start(log));
	sleep_ms(2000);

	ASSERT_TRUE(ngx_.kill());
	ASSERT_TRUE(log.wait("reconnect", 20000));
	EXPECT_EQ(log.last("reconnect").timeout_sec, 2);
	EXPECT_TRUE(ziz_output_active(output_));
	EXPECT_TRUE(wait_until([&] { return ziz_output_reconnecting(output_); }, 2000));
	size_t before = ngx_.recordings().size();
	ASSERT_TRUE(ngx_.restart()) << ngx_.error();
	ASSERT_TRUE(log.wait("reconnect_success", 20000));
	EXPECT_FALSE(ziz_output_reconnecting(output_));
	sleep_ms(3000);

	/* Retries run out with no server: "stop" -5. */
	ASSERT_TRUE(ngx_.kill());
	ASSERT_TRUE(log.wait("stop", 40000));
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_DISCONNECTED);
	EXPECT_FALSE(ziz_output_active(output_));
	EXPECT_EQ(log.count("start"), 1);

	std::vector<std::string> recs = ngx_.recordings();
	ASSERT_GT(recs.size(), before);
	Probe p = probe(recs.back());
	EXPECT_TRUE(p.ok);
	EXPECT_EQ(p.video_codec, "h264");
	EXPECT_GE(p.duration, 2.0);
}

TEST_F(StreamTest, NoRetriesEndsAtOnce)
{
	make(ngx_.url(), "noretry");
	ziz_output_set_reconnect_settings(output_, 0, 2);
	SignalLog log(output_);
	ASSERT_NO_FATAL_FAILURE(start(log));
	sleep_ms(1000);
	ASSERT_TRUE(ngx_.kill());
	ASSERT_TRUE(log.wait("stop", 10000));
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_DISCONNECTED);
	EXPECT_FALSE(log.last("stop").last_error.empty());
	EXPECT_EQ(log.count("reconnect"), 0);
}

TEST_F(StreamTest, CongestionDropsVideoAndRecovers)
{
	ziz_encoder_release(venc_);
	venc_ = make_video_encoder(2500);
	make(ngx_.url(), "congested");
	SignalLog log(output_);
	ASSERT_NO_FATAL_FAILURE(start(log));
	sleep_ms(2000);
	EXPECT_LT(ziz_output_get_congestion(output_), 0.5f);
	EXPECT_EQ(ziz_output_get_frames_dropped(output_), 0);

	int frames_at_stall = ziz_output_get_total_frames(output_);
	ASSERT_TRUE(ngx_.stall());
	float peak = 0;
	for (int i = 0; i < 60; i++) { /* 6 s, less than the write timeout */
		sleep_ms(100);
		peak = std::max(peak, ziz_output_get_congestion(output_));
	}
	ASSERT_TRUE(ngx_.resume());
	EXPECT_GT(peak, 0.8f);
	EXPECT_GT(ziz_output_get_frames_dropped(output_), 0);
	EXPECT_GT(ziz_output_get_total_frames(output_), frames_at_stall + (int)FPS * 4);
	EXPECT_TRUE(wait_until([&] { return ziz_output_get_congestion(output_) < 0.3f; }, 8000));
	EXPECT_EQ(log.count("reconnect"), 0);
	EXPECT_TRUE(ziz_output_active(output_));
	sleep_ms(2000);
	ziz_output_stop(output_);
	ASSERT_TRUE(log.wait("stop", 15000));
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS);

	std::string rec = newest_recording(ngx_, "congested");
	ASSERT_FALSE(rec.empty());
	Probe p = probe(rec);
	EXPECT_EQ(p.video_codec, "h264");
	/* The picture resumed on a keyframe: the file decodes past the gap. */
	CommandResult r = runCommand({"ffmpeg", "-v", "error", "-i", rec, "-f", "null", "-"}, Millis(60000));
	EXPECT_TRUE(r.ok());
	EXPECT_EQ(r.output.find("non-existing PPS"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("no frame!"), std::string::npos) << r.output;
}

TEST_F(StreamTest, StallLongerThanTheTimeoutIsADisconnect)
{
	make(ngx_.url(), "stalled");
	ziz_output_set_reconnect_settings(output_, 1, 1);
	SignalLog log(output_);
	ASSERT_NO_FATAL_FAILURE(start(log));
	sleep_ms(1000);
	ASSERT_TRUE(ngx_.stall());
	EXPECT_TRUE(log.wait("reconnect", 25000));
	ASSERT_TRUE(ngx_.resume());
	/* One retry: it succeeds on the resumed server or ends with -5. */
	EXPECT_TRUE(wait_until([&] { return log.count("reconnect_success") > 0 || log.count("stop") > 0; }, 25000));
	if (log.count("stop"))
		EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_DISCONNECTED);
	ziz_output_force_stop(output_);
	EXPECT_TRUE(log.wait("stop", 10000));
}

TEST_F(StreamTest, DelayHoldsTheDataBackAndDrainsBeforeStop)
{
	make(ngx_.url(), "delayed");
	ziz_output_set_delay(output_, 5, ZIZ_OUTPUT_DELAY_PRESERVE);
	SignalLog log(output_);
	uint32_t delay_at_starting = 0;
	struct Ctx {
		ziz_output_t *o;
		uint32_t *d;
	} ctx{output_, &delay_at_starting};
	signal_handler_connect(
		ziz_output_get_signal_handler(output_), "starting",
		[](void *p, calldata_t *) {
			Ctx *c = static_cast<Ctx *>(p);
			*c->d = ziz_output_get_active_delay(c->o);
		},
		&ctx);

	auto t0 = std::chrono::steady_clock::now();
	ASSERT_TRUE(ziz_output_start(output_));
	EXPECT_EQ(log.names(), std::vector<std::string>{"starting"});
	EXPECT_EQ(delay_at_starting, 5u);
	EXPECT_TRUE(ziz_output_active(output_));
	ASSERT_TRUE(log.wait("start", 15000));
	double start_after = std::chrono::duration<double>(log.last("start").at - t0).count();
	EXPECT_NEAR(start_after, 5.0, 1.0);
	sleep_ms(3000);

	auto t1 = std::chrono::steady_clock::now();
	ziz_output_stop(output_);
	EXPECT_EQ(log.count("stopping"), 1);
	EXPECT_EQ(log.count("stop"), 0);
	ASSERT_TRUE(log.wait("stop", 15000));
	double stop_after = std::chrono::duration<double>(log.last("stop").at - t1).count();
	EXPECT_NEAR(stop_after, 5.0, 1.0);
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS);
	EXPECT_EQ(ziz_output_get_active_delay(output_), 0u);

	/* What was captured during the 8 s before the stop all arrived. */
	std::string rec = newest_recording(ngx_, "delayed");
	ASSERT_FALSE(rec.empty());
	EXPECT_NEAR(probe(rec).duration, 8.0, 1.0);
}

TEST_F(StreamTest, ForceStopDuringTheDelayStopsAtOnce)
{
	make(ngx_.url(), "forced");
	ziz_output_set_delay(output_, 10, 0);
	SignalLog log(output_);
	ASSERT_TRUE(ziz_output_start(output_));
	sleep_ms(1000);
	auto t = std::chrono::steady_clock::now();
	ziz_output_force_stop(output_);
	ASSERT_TRUE(log.wait("stop", 3000));
	EXPECT_LT(std::chrono::duration<double>(log.last("stop").at - t).count(), 2.0);
	EXPECT_EQ(log.names(), (std::vector<std::string>{"starting", "stopping", "stop"}));
	EXPECT_FALSE(ziz_output_active(output_));
}
