/* CPU time per streamed second: libziz ("ziz_x264" CBR, "ffmpeg_aac" 128
 * kb/s, "rtmp_output" to the RTMP fixture) against the ffmpeg tool doing the
 * same encode to the same server, one after the other, for 30 s of a looped
 * 2 s test clip at 30 fps with a 440 Hz tone. Prints both CPU times, their
 * ratio (target: at most 1.10) and ffprobe's verdict on both recordings;
 * asserts nothing. */
#include <ziz.h>
#include <ziz-audio.h>
#include <ziz-encoder.h>
#include <ziz-output.h>
#include <ziz-service.h>
#include <ziz-source-info.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <ziz-fixtures/nginx-rtmp.hpp>

#include "av-test-sources.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t FPS = 30, RATE = av_test::TONE_RATE, CLIP_FRAMES = 60, SECONDS = 30;

std::string run(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}

double cpu_seconds(const struct rusage &r)
{
	return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

/* The clip, shared with the bench-only source. */
struct Clip {
	uint32_t cx = 0, cy = 0;
	std::vector<uint8_t> data; /* CLIP_FRAMES BGRA frames */
};
Clip clip;

void *clip_create(ziz_data_t *, ziz_source_t *source)
{
	return av_test::start_producer(source, FPS, [](ziz_source_t *s, uint64_t n, uint64_t) {
		const size_t frame_bytes = (size_t)clip.cx * clip.cy * 4;
		av_test::output_bgra(s, clip.data.data() + (n % CLIP_FRAMES) * frame_bytes, clip.cx, clip.cy);
	});
}

void register_sources()
{
	av_test::register_av_sources("bench_clip", "Bench clip", clip_create, "bench_tone", "Bench clip");
}

struct Signals {
	std::mutex m;
	std::condition_variable cv;
	bool started = false, stopped = false;
	long long code = 0;
	static void on_start(void *p, calldata_t *)
	{
		auto *s = static_cast<Signals *>(p);
		std::lock_guard<std::mutex> lock(s->m);
		s->started = true;
		s->cv.notify_all();
	}
	static void on_stop(void *p, calldata_t *cd)
	{
		auto *s = static_cast<Signals *>(p);
		std::lock_guard<std::mutex> lock(s->m);
		s->stopped = true;
		s->code = calldata_int(cd, "code");
		s->cv.notify_all();
	}
	template<typename P> bool wait(P pred, int seconds)
	{
		std::unique_lock<std::mutex> lock(m);
		return cv.wait_for(lock, std::chrono::seconds(seconds), pred);
	}
};

/* libziz streams for SECONDS; CPU time of the process from the output's
 * start to its "stop". Negative when the stream did not run. */
double run_libziz(const ziz::fixtures::NginxRtmp &ngx, uint32_t cx, uint32_t cy, int kbps, const std::string &key)
{
	ziz_startup("en-US", nullptr, nullptr);
	ziz_load_all_modules();
	ziz_post_load_modules();
	register_sources();
	ziz_video_info ovi = av_test::canvas_video_info(cx, cy, FPS);
	ziz_reset_video(&ovi);
	ziz_audio_info oai{RATE, SPEAKERS_STEREO};
	ziz_reset_audio(&oai);

	ziz_source_t *video = nullptr, *tone = nullptr;
	av_test::show_av_sources("bench_clip", "bench_tone", &video, &tone);

	ziz_data_t *vs = ziz_data_create();
	ziz_data_set_string(vs, "rate_control", "CBR");
	ziz_data_set_int(vs, "bitrate", kbps);
	ziz_data_set_string(vs, "preset", "veryfast");
	ziz_data_set_int(vs, "keyint_sec", 2);
	ziz_encoder_t *venc = ziz_video_encoder_create("ziz_x264", "bench_h264", vs, nullptr);
	ziz_data_release(vs);
	ziz_data_t *as = ziz_data_create();
	ziz_data_set_int(as, "bitrate", 128);
	ziz_encoder_t *aenc = ziz_audio_encoder_create("ffmpeg_aac", "bench_aac", as, 0, nullptr);
	ziz_data_release(as);
	ziz_encoder_set_video(venc, ziz_get_video());
	ziz_encoder_set_audio(aenc, ziz_get_audio());

	ziz_data_t *ss = ziz_data_create();
	ziz_data_set_string(ss, "server", (ngx.url() + "/").c_str());
	ziz_data_set_string(ss, "key", key.c_str());
	ziz_service_t *service = ziz_service_create("rtmp_custom", "bench_service", ss, nullptr);
	ziz_data_release(ss);

	ziz_output_t *out = ziz_output_create("rtmp_output", "bench_stream", nullptr, nullptr);
	ziz_output_set_video_encoder(out, venc);
	ziz_output_set_audio_encoder(out, aenc, 0);
	ziz_output_set_service(out, service);
	Signals sig;
	signal_handler_t *sh = ziz_output_get_signal_handler(out);
	signal_handler_connect(sh, "start", &Signals::on_start, &sig);
	signal_handler_connect(sh, "stop", &Signals::on_stop, &sig);

	double cpu = -1;
	struct rusage before {}, after {};
	getrusage(RUSAGE_SELF, &before);
	const auto t0 = std::chrono::steady_clock::now();
	if (ziz_output_start(out) && sig.wait([&] { return sig.started || sig.stopped; }, 15) && sig.started) {
		if (sig.wait([&] { return sig.stopped; }, SECONDS))
			std::printf("libziz stream ended by itself after %.1f s\n",
				    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
		ziz_output_stop(out);
		if (sig.wait([&] { return sig.stopped; }, 30)) {
			getrusage(RUSAGE_SELF, &after);
			cpu = cpu_seconds(after) - cpu_seconds(before);
			if (sig.code != 0)
				std::printf("libziz stream stopped with code %lld\n", sig.code);
		}
	}
	if (ziz_output_active(out))
		ziz_output_force_stop(out);
	signal_handler_disconnect(sh, "start", &Signals::on_start, &sig);
	signal_handler_disconnect(sh, "stop", &Signals::on_stop, &sig);
	ziz_output_release(out);
	ziz_service_release(service);
	ziz_encoder_release(venc);
	ziz_encoder_release(aenc);
	av_test::hide_av_sources(video, tone);
	ziz_shutdown();
	return cpu;
}

/* The same encode by the ffmpeg tool; CPU time from the child's usage. */
double run_ffmpeg(const ziz::fixtures::NginxRtmp &ngx, const std::string &dir, uint32_t cx, uint32_t cy, int kbps,
		  const std::string &key)
{
	const std::string size = std::to_string(cx) + "x" + std::to_string(cy);
	const std::string rate = std::to_string(kbps) + "k";
	const std::string url = ngx.url() + "/" + key;
	const std::string clip_path = dir + "/clip.raw", tone_path = dir + "/tone.wav";
	std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
					 "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-framerate",
					 std::to_string(FPS), "-i", clip_path, "-re", "-stream_loop", "-1", "-i",
					 tone_path, "-t", std::to_string(SECONDS), "-c:v", "libx264", "-preset",
					 "veryfast", "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-g",
					 std::to_string(2 * FPS), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
					 "-f", "flv", url};
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		execvp("ffmpeg", argv.data());
		_exit(127);
	}
	if (pid < 0)
		return -1;
	int status = 0;
	struct rusage ru {};
	if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return cpu_seconds(ru);
}

/* "ok" when ffprobe finds h264 of the size and aac and the file decodes. */
std::string verdict(const ziz::fixtures::NginxRtmp &ngx, const std::string &key, uint32_t cx, uint32_t cy)
{
	for (const std::string &f : ngx.recordings()) {
		if (fs::path(f).filename().string().rfind(key, 0) != 0)
			continue;
		const std::string streams =
			run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + f + "'");
		const std::string want = "h264," + std::to_string(cx) + "," + std::to_string(cy);
		if (streams.find(want) == std::string::npos || streams.find("aac") == std::string::npos)
			return "bad streams";
		const std::string errors = run("ffmpeg -v error -i '" + f + "' -f null - 2>&1");
		const std::string duration =
			run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + f + "'");
		const std::string d = duration.substr(0, duration.find('\n'));
		return errors.empty() ? "ok (" + d + " s, " + std::to_string(fs::file_size(f) / 1024) + " KiB)"
				      : "decode errors";
	}
	return "no recording";
}

void debug_log(int lvl, const char *format, va_list args, void *)
{
	char buf[2048];
	vsnprintf(buf, sizeof(buf), format, args);
	if (lvl <= LOG_INFO || getenv("BENCH_DEBUG_LOG"))
		fprintf(stderr, "%d: %s\n", lvl, buf);
}

void BM_StreamCpu(benchmark::State &state)
{
	base_set_log_handler(debug_log, nullptr);
	const uint32_t cy = (uint32_t)state.range(0);
	const uint32_t cx = cy == 720 ? 1280 : 1920;
	const int kbps = cy == 720 ? 2500 : 4500;

	char tmpl[] = "/tmp/ziz-stream-bench-XXXXXX";
	if (!mkdtemp(tmpl)) {
		state.SkipWithError("no temp folder");
		return;
	}
	const std::string dir = tmpl;
	const std::string size = std::to_string(cx) + "x" + std::to_string(cy);
	run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v 60 -pix_fmt bgra -f rawvideo '" +
	    dir + "/clip.raw'");
	run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 '" + dir + "/tone.wav'");
	{
		std::ifstream in(dir + "/clip.raw", std::ios::binary);
		clip.cx = cx;
		clip.cy = cy;
		clip.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	if (clip.data.size() != (size_t)cx * cy * 4 * CLIP_FRAMES) {
		state.SkipWithError("the test clip could not be made");
		fs::remove_all(dir);
		return;
	}

	ziz::fixtures::NginxRtmp ngx;
	if (!ngx.start()) {
		state.SkipWithError(ngx.error().c_str());
		fs::remove_all(dir);
		return;
	}
	double ziz_cpu = -1, ff_cpu = -1;
	for (auto _ : state) {
		ziz_cpu = run_libziz(ngx, cx, cy, kbps, "ziz" + std::to_string(cy));
		ff_cpu = run_ffmpeg(ngx, dir, cx, cy, kbps, "ref" + std::to_string(cy));
	}
	std::this_thread::sleep_for(std::chrono::seconds(1)); /* nginx closes the recordings */
	const std::string v_ziz = verdict(ngx, "ziz" + std::to_string(cy), cx, cy);
	const std::string v_ff = verdict(ngx, "ref" + std::to_string(cy), cx, cy);
	const bool valid = ziz_cpu > 0 && ff_cpu > 0 && v_ziz.rfind("ok", 0) == 0 && v_ff.rfind("ok", 0) == 0;

	state.counters["libziz_cpu_s"] = ziz_cpu;
	state.counters["ffmpeg_cpu_s"] = ff_cpu;
	state.counters["ratio"] = valid ? ziz_cpu / ff_cpu : 0;
	state.SetLabel("libziz " + v_ziz + ", ffmpeg " + v_ff + (valid ? "" : " (no valid ratio)"));
	std::printf("%ux%u: libziz %.2f s CPU, ffmpeg %.2f s CPU, ratio %s (target <= 1.10); recordings: libziz %s, "
		    "ffmpeg %s\n",
		    cx, cy, ziz_cpu, ff_cpu, valid ? std::to_string(ziz_cpu / ff_cpu).c_str() : "n/a", v_ziz.c_str(),
		    v_ff.c_str());
	std::fflush(stdout);
	ngx.stop();
	clip.data.clear();
	fs::remove_all(dir);
}

BENCHMARK(BM_StreamCpu)->Arg(720)->Arg(1080)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
