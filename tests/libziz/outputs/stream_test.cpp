/* "rtmp_output" against the nginx ingest: signals, what arrives, failure
 * codes, reconnects, congestion and the delay. */
#include "output-fixture.hpp"
#include "rtmp-auth-peer.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/util.hpp>

#include <functional>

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
	EXPECT_FALSE(log.last("stop").has_error);

	/* The whole key, query included, is the published name: nginx names
	 * the recording after the name without its query. */
	ASSERT_TRUE(wait_streams_ended(ngx_, 1)) << ngx_.errorLog();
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
	/* Media flows from the connect on; "start" follows once the server
	 * has taken the first of it, within the encoder's start-up delay. */
	double since_starting = std::chrono::duration<double>(log.last("stop").at - log.last("starting").at).count();
	double since_start = std::chrono::duration<double>(log.last("stopping").at - log.last("start").at).count();
	EXPECT_GE(p.duration, since_start - 0.5);
	EXPECT_LE(p.duration, since_starting + 0.5);
	/* Only the start: the stop's drain is no part of it. A sanitized
	 * encoder starts several times slower. */
	double start_delay = std::chrono::duration<double>(log.last("start").at - log.last("starting").at).count();
	EXPECT_LT(start_delay, ziz::fixtures::kSanitizedBuild ? 10.0 : 3.0) << "\"start\" came late";

	EXPECT_NEAR(video_span(rec), p.duration, 0.5);
	EXPECT_EQ(decode_errors(rec), "");

	uint8_t rgb[3];
	ASSERT_TRUE(frame_pixel(rec, 5.0, 320, 280, rgb));
	EXPECT_NEAR(rgb[0], BG_R, 16);
	EXPECT_NEAR(rgb[1], BG_G, 16);
	EXPECT_NEAR(rgb[2], BG_B, 16);

	/* The default preset reorders: B-frames arrive and play in order. */
	VideoOrder v = video_order(rec);
	/* A sanitized build skips the frames it is too slow to encode. */
	if (!ziz::fixtures::kSanitizedBuild)
		EXPECT_GT(v.frames, (int)FPS * 9);
	EXPECT_TRUE(v.frames_rising);
	EXPECT_TRUE(v.dts_rising);
	if (std::string(GetParam()) == "default") {
		EXPECT_GT(v.b_frames, v.frames / 10) << v.b_frames << " B-frames of " << v.frames;
		EXPECT_GT(v.reordered_packets, 0);
	} else {
		EXPECT_EQ(v.b_frames, 0);
	}

	double size = (double)readFile(rec).size();
	double sent = (double)ziz_output_get_total_bytes(output_);
	EXPECT_NEAR(sent / size, 1.0, 0.03) << "sent " << sent << " bytes, recorded " << size;

	EXPECT_FALSE(logs.contains("isPortrait=0&apptype=x"));
	EXPECT_FALSE(logs.contains(kKey));
}

/* Every way a stream ends, with its code: a normal stop is 0 without error
 * even after reconnects, a refusal is -3 without "start" or retries, a
 * server gone for good -5 after the retries. In none does the key, or the
 * URL holding it, show in a log line or an error text. */
TEST_F(StreamTest, EveryEndingHasItsCodeAndNoneShowsTheKey)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	ASSERT_TRUE(pd.addRule(R"({"match":{"path":"/rtmp/on_publish"},"reply":{"status":403}})"));
	NginxRtmp::Options opt;
	opt.serverLines = {"application denied { live on; deny publish all; }",
			   "application checked { live on; on_publish http://127.0.0.1:" +
				   std::to_string(pd.httpPort()) + "/rtmp/on_publish; }"};
	NginxRtmp ingest(opt);
	ASSERT_TRUE(ingest.start()) << ingest.error();
	const std::string base = "rtmp://127.0.0.1:" + std::to_string(ingest.port());

	auto media_flows = [](ziz_output_t *o, SignalLog &log) {
		ASSERT_TRUE(log.wait("start", 15000)) << ::testing::PrintToString(log.names());
		int frames = ziz_output_get_total_frames(o);
		ASSERT_TRUE(wait_until([&] { return ziz_output_get_total_frames(o) > frames + (int)FPS; }, 10000));
	};
	auto stop = [](ziz_output_t *o, SignalLog &) { ziz_output_stop(o); };
	ziz_output_t *first = nullptr;
	ziz_service_t *first_service = nullptr;

	struct Row {
		const char *what;
		std::string server, key;
		int retries;
		/* After ziz_output_start: ends the stream or lets it end. */
		std::function<void(ziz_output_t *, SignalLog &)> run;
		int code;
		bool starts;
		int min_reconnects, max_reconnects;
	};
	std::vector<Row> rows = {
		{"normal stop", base + "/live", "s3cretKey-normal?token=abcdef", 3,
		 [&](ziz_output_t *o, SignalLog &log) {
			 media_flows(o, log);
			 stop(o, log);
		 },
		 ZIZ_OUTPUT_SUCCESS, true, 0, 0},
		/* A retry fails before one succeeds: neither its -2 nor the lost
		 * connection's -5 is left for the normal stop. */
		{"normal stop after a reconnect", base + "/live", "s3cretKey-reconnect?token=abcdef", 5,
		 [&](ziz_output_t *o, SignalLog &log) {
			 media_flows(o, log);
			 ASSERT_TRUE(ingest.kill());
			 ASSERT_TRUE(log.wait("reconnect", 20000, 2));
			 EXPECT_EQ(log.last("reconnect").timeout_sec, 1);
			 EXPECT_TRUE(ziz_output_reconnecting(o));
			 ASSERT_TRUE(ingest.restart()) << ingest.error();
			 ASSERT_TRUE(log.wait("reconnect_success", 20000));
			 EXPECT_FALSE(ziz_output_reconnecting(o));
			 EXPECT_EQ(ziz_output_get_last_error(o), nullptr);
			 media_flows(o, log);
			 stop(o, log);
		 },
		 ZIZ_OUTPUT_SUCCESS, true, 2, 5},
		{"deny publish all", base + "/denied", "s3cretKey-denied?token=abcdef", 3, nullptr,
		 ZIZ_OUTPUT_INVALID_STREAM, false, 0, 0},
		{"on_publish answers 403", base + "/checked", "s3cretKey-checked?token=abcdef", 3,
		 [&](ziz_output_t *, SignalLog &) {
			 EXPECT_TRUE(pd.waitHttp("/rtmp/on_publish", 1, 10000)) << "the publish check was not asked";
		 },
		 ZIZ_OUTPUT_INVALID_STREAM, false, 0, 0},
		{"name already publishing", base + "/live", "s3cretKey-taken?token=abcdef", 3,
		 nullptr, ZIZ_OUTPUT_INVALID_STREAM, false, 0, 0},
		{"server gone for good", base + "/live", "s3cretKey-gone?token=abcdef", 2,
		 [&](ziz_output_t *o, SignalLog &log) {
			 media_flows(o, log);
			 ASSERT_TRUE(ingest.kill());
		 },
		 ZIZ_OUTPUT_DISCONNECTED, true, 2, 2},
		{"no listener", "rtmp://127.0.0.1:" + std::to_string(freeTcpPort()) + "/live",
		 "s3cretKey-closed?token=abcdef", 3, nullptr, ZIZ_OUTPUT_CONNECT_FAILED, false, 0, 0},
		{"http server", "http://127.0.0.1:" + std::to_string(pd.httpPort()) + "/live",
		 "s3cretKey-http?token=abcdef", 3, nullptr, ZIZ_OUTPUT_BAD_PATH, false, 0, 0},
		{"malformed url", "rtmp:/127.0.0.1/live", "s3cretKey-malformed?token=abcdef", 3, nullptr,
		 ZIZ_OUTPUT_BAD_PATH, false, 0, 0},
		{"no host", "rtmp:///live", "s3cretKey-nohost?token=abcdef", 3, nullptr, ZIZ_OUTPUT_BAD_PATH, false, 0,
		 0},
	};

	LogCapture logs;
	for (Row &r : rows) {
		SCOPED_TRACE(r.what);
		const bool taken = std::string(r.what) == "name already publishing";
		if (taken) {
			first_service = custom_service(r.server, r.key);
			first = stream_output(first_service);
			SignalLog first_log(first);
			ASSERT_TRUE(ziz_output_start(first));
			ASSERT_TRUE(first_log.wait("start", 15000));
		}
		ziz_service_t *svc = custom_service(r.server, r.key);
		ziz_output_t *o = stream_output(svc);
		ziz_output_set_reconnect_settings(o, r.retries, 1);
		SignalLog log(o);
		ASSERT_TRUE(ziz_output_start(o)) << ziz_output_get_last_error(o);
		if (r.run)
			r.run(o, log);
		ASSERT_TRUE(log.wait("stop", 40000)) << ::testing::PrintToString(log.names());
		SignalLog::Event e = log.last("stop");
		EXPECT_EQ(e.code, r.code) << e.last_error << " " << ::testing::PrintToString(log.names());
		EXPECT_EQ(e.has_error, r.code != ZIZ_OUTPUT_SUCCESS) << e.last_error;
		EXPECT_EQ(log.count("start"), r.starts ? 1 : 0);
		EXPECT_GE(log.count("reconnect"), r.min_reconnects);
		EXPECT_LE(log.count("reconnect"), r.max_reconnects);
		EXPECT_FALSE(ziz_output_active(o));
		const char *err = ziz_output_get_last_error(o);
		for (const std::string &text : {e.last_error, std::string(err ? err : "")}) {
			EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
			EXPECT_EQ(text.find("token="), std::string::npos) << text;
		}
		ziz_output_release(o);
		ziz_service_release(svc);

		if (taken) {
			/* The stream already there was not disturbed. */
			SignalLog first_log(first);
			EXPECT_TRUE(ziz_output_active(first));
			ziz_output_stop(first);
			EXPECT_TRUE(first_log.wait("stop", 15000));
			EXPECT_EQ(first_log.last("stop").code, ZIZ_OUTPUT_SUCCESS);
			ziz_output_release(first);
			ziz_service_release(first_service);
		}
		if (!ingest.running())
			ASSERT_TRUE(ingest.restart()) << ingest.error();
	}

	/* The reconnected stream went on into a recording of its own. */
	std::vector<std::string> recs;
	for (const std::string &f : ingest.recordings())
		if (f.find("s3cretKey-reconnect") != std::string::npos)
			recs.push_back(f);
	ASSERT_GE(recs.size(), 2u);
	Probe p = probe(recs.back());
	EXPECT_TRUE(p.ok);
	EXPECT_EQ(p.video_codec, "h264");
	EXPECT_GE(p.duration, 1.0);

	EXPECT_FALSE(logs.contains("s3cret"));
	EXPECT_FALSE(logs.contains("token=abcdef"));
}

/* "rtmp_custom" with authentication: the output answers the server's
 * challenge with the service's user and password (a wrong one, or none, is
 * a refused stream), the password itself never goes over the wire, and
 * neither shows in a log line or an error text. */
TEST_F(StreamTest, CustomServerCredentialsAnswerTheServersChallenge)
{
	const std::string user = "lecturer7", password = "Pa55:w@rd!x";
	RtmpAuthPeer peer(user, password);
	ASSERT_TRUE(peer.start());
	const std::string server = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
	struct Case {
		const char *what;
		const char *user, *password;
		int code;
		bool starts;
	} cases[] = {
		{"right password", user.c_str(), password.c_str(), ZIZ_OUTPUT_SUCCESS, true},
		{"wrong password", user.c_str(), "Wr0ngPassword", ZIZ_OUTPUT_INVALID_STREAM, false},
		{"authentication off", nullptr, nullptr, ZIZ_OUTPUT_INVALID_STREAM, false},
	};
	LogCapture logs;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ziz_service_t *svc = custom_service(server, "authkey", c.user, c.password);
		ziz_output_t *o = stream_output(svc);
		SignalLog log(o);
		ASSERT_TRUE(ziz_output_start(o));
		if (c.starts) {
			ASSERT_TRUE(log.wait("start", 15000)) << ::testing::PrintToString(log.names());
			EXPECT_TRUE(wait_until([&] { return peer.seen().media_bytes > 20000; }, 10000));
			ziz_output_stop(o);
		}
		ASSERT_TRUE(log.wait("stop", 20000));
		SignalLog::Event e = log.last("stop");
		EXPECT_EQ(e.code, c.code) << e.last_error;
		EXPECT_EQ(log.count("start"), c.starts ? 1 : 0);
		const char *err = ziz_output_get_last_error(o);
		for (const std::string &text : {e.last_error, std::string(err ? err : "")}) {
			EXPECT_EQ(text.find(user), std::string::npos) << text;
			EXPECT_EQ(text.find("Pa55"), std::string::npos) << text;
			EXPECT_EQ(text.find("Wr0ng"), std::string::npos) << text;
		}
		ziz_output_release(o);
		ziz_service_release(svc);
	}
	RtmpAuthPeer::Seen seen = peer.seen();
	EXPECT_EQ(seen.authenticated, 1);
	EXPECT_EQ(seen.refused, 1);
	EXPECT_TRUE(seen.published);
	ASSERT_FALSE(seen.apps.empty());
	for (const std::string &app : seen.apps) {
		EXPECT_EQ(app.find("Pa55"), std::string::npos) << app;
		EXPECT_EQ(app.find("Wr0ng"), std::string::npos) << app;
	}
	EXPECT_FALSE(logs.contains(user));
	EXPECT_FALSE(logs.contains("Pa55"));
	EXPECT_FALSE(logs.contains("Wr0ng"));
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
	/* The video kept coming while nothing could be sent, and was dropped
	 * (as many frames as a loaded machine's canvas made). */
	const int dropped = ziz_output_get_frames_dropped(output_);
	EXPECT_GT(dropped, 0);
	EXPECT_GE(ziz_output_get_total_frames(output_), frames_at_stall + dropped);
	EXPECT_TRUE(wait_until([&] { return ziz_output_get_congestion(output_) < 0.3f; }, kEventMs));
	EXPECT_EQ(log.count("reconnect"), 0);
	EXPECT_TRUE(ziz_output_active(output_));
	sleep_ms(2000);
	ziz_output_stop(output_);
	ASSERT_TRUE(log.wait("stop", 15000));
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS);

	ASSERT_TRUE(wait_streams_ended(ngx_, 1)) << ngx_.errorLog();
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

	/* The delay holds back by the wall clock, so only its lower ends are
	 * timed: a loaded machine makes both the start and the stop late. */
	auto t0 = std::chrono::steady_clock::now();
	ASSERT_TRUE(ziz_output_start(output_));
	EXPECT_EQ(log.names(), std::vector<std::string>{"starting"});
	EXPECT_EQ(delay_at_starting, 5u);
	EXPECT_TRUE(ziz_output_active(output_));
	ASSERT_TRUE(log.wait("start", kEventMs));
	double start_after = std::chrono::duration<double>(log.last("start").at - t0).count();
	EXPECT_GE(start_after, 4.0) << "started before its delay";
	sleep_ms(3000);

	auto t1 = std::chrono::steady_clock::now();
	ziz_output_stop(output_);
	EXPECT_EQ(log.count("stopping"), 1);
	EXPECT_EQ(log.count("stop"), 0);
	ASSERT_TRUE(log.wait("stop", kEventMs));
	double stop_after = std::chrono::duration<double>(log.last("stop").at - t1).count();
	EXPECT_GE(stop_after, 4.0) << "stopped before the delayed data went";
	EXPECT_EQ(log.last("stop").code, ZIZ_OUTPUT_SUCCESS);
	EXPECT_EQ(ziz_output_get_active_delay(output_), 0u);

	/* What was captured from the start to the stop all arrived. */
	const double captured = std::chrono::duration<double>(t1 - t0).count();
	ASSERT_TRUE(wait_streams_ended(ngx_, 1)) << ngx_.errorLog();
	std::string rec = newest_recording(ngx_, "delayed");
	ASSERT_FALSE(rec.empty());
	EXPECT_NEAR(probe(rec).duration, captured, 1.0);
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
	ASSERT_TRUE(log.wait("stop", kEventMs));
	/* At once: long before the delayed data would have gone. */
	EXPECT_LT(std::chrono::duration<double>(log.last("stop").at - t).count(), 5.0);
	EXPECT_EQ(log.names(), (std::vector<std::string>{"starting", "stopping", "stop"}));
	EXPECT_FALSE(ziz_output_active(output_));
}
