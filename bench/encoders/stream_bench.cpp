/* CPU time of a stream: libziz playing a pre-made file through
 * "ffmpeg_source" on the canvas ("ziz_x264" veryfast CBR, "ffmpeg_aac" 128
 * kb/s, "rtmp_output" to the RTMP fixture) against the ffmpeg tool sending
 * the same file with the same settings to the same server, in alternating
 * runs within one run. The file is a looped 2 s test pattern with a 440 Hz
 * tone, uncompressed (yuv420p or BGRA), at 1280×720 and 1920×1080, 30 fps,
 * on a canvas in BT.601 (the profile's default) and one in BT.709, both
 * limited range. The untagged HD file is BT.709 to the engine, so on the
 * 601 canvas the engine changes its matrix, as a client does: the tool is
 * run plain and, where the canvas asks for a matrix the plain tool does not
 * make (an HD yuv420p file on 601, BGRA on 709), also converting that
 * matrix with its general scaler (-vf scale=...color_matrix): a comparison
 * with the tool's general conversion, not a floor for ours.
 *
 * Both sides are whole processes, counted from their start to their exit:
 * the engine side is this program started again as a child
 * (--engine-side), which starts the engine, streams and shuts it down, as
 * the tool starts, streams and ends. Both take SECONDS of the file and send
 * all of it; an untimed encode before each pair lets neither pay alone for
 * memory the machine has not handed out for a while. A pair counts only
 * when both sides did the same work: no side skipped, lagged (fell behind
 * the clock), dropped or repeated frames, and both recordings hold the same
 * number of frames; others are printed with the reason and left out.
 * Prints each pair's CPU times, frame counts and ratios, the median ratio
 * per case and tool with its range and target over the pairs that count,
 * and the verdict on the recordings (streams, rising dts, a clean decode);
 * asserts nothing.
 *
 * BENCH_PAIRS (default 3) and BENCH_SECONDS (default 30) change the length;
 * BENCH_CASES narrows the cases (e.g. "601-720-yuv420p,709-1080-bgra"). */
#include <ziz.h>
#include <ziz-audio.h>
#include <ziz-encoder.h>
#include <ziz-output.h>
#include <ziz-service.h>
#include <ziz-source-info.h>
#include <ziz-video.h>
#include <util/platform.h>

#include <ziz-fixtures/nginx-rtmp.hpp>
#include <ziz-fixtures/util.hpp>
#include <ziz-scene.h>

#include "av-test-sources.hpp"
#include "bench-child.hpp"
#include "bench-machine.hpp"
#include "shell-output.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

constexpr uint32_t FPS = 30, RATE = av_test::TONE_RATE;


const int SECONDS = bench::env_int("BENCH_SECONDS", 30);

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

/* The engine's frame counts of one run. */
struct Counts {
	uint32_t skipped = 0, lagged = 0;
	int dropped = 0;
};

/* In the engine's child process: libziz streams SECONDS of video to
 * `server`; false when the stream did not run to its stop. */
bool stream_libziz(const std::string &server, const std::string &file, uint32_t cx, uint32_t cy,
		   enum video_colorspace canvas, int kbps, const std::string &key, Counts *counts)
{
	ziz_startup("en-US", nullptr, nullptr);
	ziz_load_all_modules();
	ziz_post_load_modules();
	ziz_video_info ovi = av_test::canvas_video_info(cx, cy, FPS);
	ovi.colorspace = canvas;
	ziz_reset_video(&ovi);
	ziz_audio_info oai{RATE, SPEAKERS_STEREO};
	ziz_reset_audio(&oai);

	/* The file as a dropped file becomes: full canvas, its own sound. */
	ziz_data_t *fs = ziz_data_create();
	ziz_data_set_string(fs, "local_file", file.c_str());
	ziz_data_set_bool(fs, "looping", true);
	ziz_source_t *media = ziz_source_create("ffmpeg_source", "bench file", fs, nullptr);
	ziz_data_release(fs);
	ziz_scene_t *scene = ziz_scene_create("bench");
	ziz_scene_add(scene, media);
	ziz_set_output_source(0, ziz_scene_get_source(scene));
	/* Playing before the stream starts, as the tool has opened its input
	 * before it encodes; no longer, so that little is drawn unencoded. */
	for (int i = 0; i < 1000 && !ziz_source_get_width(media); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));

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
	ziz_data_set_string(ss, "server", (server + "/").c_str());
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

	bool ran = false;
	const uint32_t skipped0 = video_output_get_skipped_frames(ziz_get_video());
	const uint32_t lagged0 = ziz_get_lagged_frames();
	const uint32_t frames0 = video_output_get_total_frames(ziz_get_video());
	const auto t0 = std::chrono::steady_clock::now();
	if (ziz_output_start(out) && sig.wait([&] { return sig.started || sig.stopped; }, 15) && sig.started) {
		/* As much as the tool is told to take (-t): SECONDS of frames
		 * from the canvas to the encoders; the stop then sends what
		 * they still hold, as the tool's end does. */
		const uint32_t frames = (uint32_t)SECONDS * FPS;
		bool ended = false;
		while (!(ended = sig.wait([&] { return sig.stopped; }, 0)) &&
		       video_output_get_total_frames(ziz_get_video()) - frames0 < frames &&
		       std::chrono::steady_clock::now() < t0 + std::chrono::seconds(3 * SECONDS))
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		if (ended)
			std::printf("libziz stream ended by itself after %.1f s\n",
				    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
		counts->skipped = video_output_get_skipped_frames(ziz_get_video()) - skipped0;
		counts->lagged = ziz_get_lagged_frames() - lagged0;
		counts->dropped = ziz_output_get_frames_dropped(out);
		ziz_output_stop(out);
		if (sig.wait([&] { return sig.stopped; }, 30)) {
			ran = true;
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
	ziz_set_output_source(0, nullptr);
	ziz_scene_release(scene);
	ziz_source_release(media);
	ziz_shutdown();
	return ran;
}

/* The child's side of --engine-side: SERVER FILE CX CY CANVAS KBPS KEY
 * RESULT; the frame counts go to the file RESULT. */
int engine_side(char **argv)
{
	const auto canvas = std::string(argv[4]) == "709" ? VIDEO_CS_709 : VIDEO_CS_601;
	Counts counts;
	if (!stream_libziz(argv[0], argv[1], (uint32_t)atoi(argv[2]), (uint32_t)atoi(argv[3]), canvas, atoi(argv[5]),
			   argv[6], &counts))
		return 1;
	std::ofstream(argv[7]) << counts.skipped << " " << counts.lagged << " " << counts.dropped << "\n";
	return 0;
}

/* The engine side as a whole process of its own; its CPU seconds, or a
 * negative value when the stream did not run. */
double run_libziz(const ziz::fixtures::NginxRtmp &ngx, const std::string &file, uint32_t cx, uint32_t cy,
		  enum video_colorspace canvas, int kbps, const std::string &key, const std::string &dir,
		  Counts *counts)
{
	const std::string result = dir + "/engine-" + key + ".txt";
	const double cpu = bench::child_cpu_seconds({"/proc/self/exe", "--engine-side", ngx.url(), file,
						     std::to_string(cx), std::to_string(cy),
						     canvas == VIDEO_CS_709 ? "709" : "601", std::to_string(kbps), key,
						     result});
	std::ifstream in(result);
	if (cpu < 0 || !(in >> counts->skipped >> counts->lagged >> counts->dropped))
		return -1;
	return cpu;
}

/* What the tool said of its run at the end (-progress). */
struct ToolCounts {
	long long dropped = 0, duplicated = 0;
	double speed = 0; /* media time over wall time; below 1: it lagged */
};

/* The same file, encode and server by the ffmpeg tool, with `filter` as
 * its video filter when not empty; CPU time from the child's usage. */
double run_ffmpeg(const ziz::fixtures::NginxRtmp &ngx, const std::string &file, int kbps, const std::string &key,
		  const std::string &filter, const std::string &dir, ToolCounts *counts)
{
	const std::string progress = dir + "/progress-" + key + ".txt";
	const std::string rate = std::to_string(kbps) + "k";
	const std::string url = ngx.url() + "/" + key;
	std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-progress",
					 progress, "-re", "-stream_loop", "-1", "-i", file, "-t", std::to_string(SECONDS)};
	if (!filter.empty()) {
		args.push_back("-vf");
		args.push_back(filter);
	}
	for (const char *a : {"-c:v", "libx264", "-preset", "veryfast"})
		args.push_back(a);
	std::vector<std::string> rest = {"-b:v", rate, "-maxrate", rate, "-bufsize", rate,
					 /* what "CBR" makes of x264 in the engine */
					 "-x264-params", "filler=1", "-g", std::to_string(2 * FPS),
					 "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ar",
					 std::to_string(RATE), "-ac", "2", "-f", "flv", url};
	args.insert(args.end(), rest.begin(), rest.end());
	const double cpu = bench::child_cpu_seconds(args);
	/* The last block of key=value lines is the run's end. */
	std::ifstream in(progress);
	std::string line;
	while (std::getline(in, line)) {
		const size_t eq = line.find('=');
		if (eq == std::string::npos)
			continue;
		const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
		if (name == "drop_frames")
			counts->dropped = atoll(value.c_str());
		else if (name == "dup_frames")
			counts->duplicated = atoll(value.c_str());
		else if (name == "speed")
			counts->speed = atof(value.c_str());
	}
	return cpu;
}

/* The video frames of a side's recording; -1 without one. */
long long recorded_frames(const ziz::fixtures::NginxRtmp &ngx, const std::string &key)
{
	for (const std::string &f : ngx.recordings())
		if (fs::path(f).filename().string().rfind(key, 0) == 0) {
			const std::string n = shell_output("ffprobe -v error -select_streams v:0 -count_packets "
							   "-show_entries stream=nb_read_packets -of csv=p=0 '" +
							   f + "'");
			return n.empty() ? -1 : atoll(n.c_str());
		}
	return -1;
}

/* Why the two sides of a pair did not do the same work, or "" when they
 * did: the engine skipped, lagged or dropped frames, the tool fell behind
 * the clock, dropped or repeated frames, or the recordings differ in
 * frames (beyond one frame in a hundred, the start and stop of a clock
 * against the tool's exact count). */
std::string unequal(const Counts &z, const ToolCounts &t, long long zframes, long long tframes)
{
	std::string why;
	auto add = [&](const std::string &reason) { why += (why.empty() ? "" : ", ") + reason; };
	if (z.skipped || z.lagged || z.dropped)
		add("libziz skipped " + std::to_string(z.skipped) + ", lagged " + std::to_string(z.lagged) +
		    ", dropped " + std::to_string(z.dropped));
	if (t.speed < 0.98 || t.dropped || t.duplicated) {
		char buf[96];
		std::snprintf(buf, sizeof(buf), "ffmpeg at %.2fx, dropped %lld, repeated %lld", t.speed, t.dropped,
			      t.duplicated);
		add(buf);
	}
	if (zframes < 0 || tframes < 0 || std::llabs(zframes - tframes) * 100 > std::max(zframes, tframes))
		add("frames " + std::to_string(zframes) + " against " + std::to_string(tframes));
	return why;
}

/* The first packet of a stream whose dts does not rise ("stream 1 at 0.433
 * s: 433 after 433"), or "" when every stream's does. */
std::string dts_fault(const std::string &file)
{
	const std::string packets =
		shell_output("ffprobe -v error -show_entries packet=stream_index,dts,dts_time -of csv=p=0 '" + file + "'");
	long long last[8];
	bool seen[8] = {};
	size_t at = 0;
	while (at < packets.size()) {
		size_t end = packets.find('\n', at);
		if (end == std::string::npos)
			end = packets.size();
		const std::string line = packets.substr(at, end - at);
		at = end + 1;
		int stream = -1;
		long long dts = 0;
		double t = 0;
		if (std::sscanf(line.c_str(), "%d,%lld,%lf", &stream, &dts, &t) != 3 || stream < 0 || stream >= 8)
			continue;
		if (seen[stream] && dts <= last[stream]) {
			char buf[96];
			std::snprintf(buf, sizeof(buf), "stream %d at %.3f s: %lld after %lld", stream, t, dts, last[stream]);
			return buf;
		}
		seen[stream] = true;
		last[stream] = dts;
	}
	return "";
}

/* An encode like the pair's, untimed, before it. Whichever side runs first
 * would otherwise pay alone for the machine handing out memory it has not
 * touched for a while (x264's frames: about 1 GiB at 1080p), which on a
 * virtual machine costs seconds; the second side reuses what the first
 * freed. */
void warm_up(const std::string &file, int kbps)
{
	const std::string rate = std::to_string(kbps) + "k";
	shell_output("ffmpeg -v error -stream_loop 1 -i '" + file + "' -t 3 -c:v libx264 -preset veryfast -b:v " + rate +
	    " -maxrate " + rate + " -bufsize " + rate + " -pix_fmt yuv420p -an -f null - 2>&1");
}

/* "ok" when ffprobe finds h264 of the size and aac, every stream's dts
 * rises and the file decodes. The decode keeps the file's times
 * (-copyts): re-based on the earliest stream, two frames may round to one
 * tick of the tool's own output, which is no fault of the file. */
std::string verdict(const ziz::fixtures::NginxRtmp &ngx, const std::string &key, uint32_t cx, uint32_t cy)
{
	for (const std::string &f : ngx.recordings()) {
		if (fs::path(f).filename().string().rfind(key, 0) != 0)
			continue;
		const std::string streams =
			shell_output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + f + "'");
		const std::string want = "h264," + std::to_string(cx) + "," + std::to_string(cy);
		if (streams.find(want) == std::string::npos || streams.find("aac") == std::string::npos)
			return "bad streams";
		const std::string dts = dts_fault(f);
		if (!dts.empty())
			return "dts not rising (" + dts + ")";
		const std::string errors = shell_output("ffmpeg -v error -copyts -i '" + f + "' -f null - 2>&1");
		const std::string duration =
			shell_output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + f + "'");
		const std::string d = duration.substr(0, duration.find('\n'));
		return errors.empty() ? "ok (" + d + " s, " + std::to_string(fs::file_size(f) / 1024) + " KiB)"
				      : "decode errors (" + errors.substr(0, errors.find('\n')) + ")";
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


struct Case {
	enum video_colorspace canvas;
	uint32_t cx, cy;
	const char *pix_fmt;
	int kbps;
	std::string name() const
	{
		return std::string(canvas == VIDEO_CS_601 ? "601-" : "709-") + std::to_string(cy) + "-" + pix_fmt;
	}
	bool yuv() const { return std::string(pix_fmt) == "yuv420p"; }
	/* The tool's general scaler making the engine's matrix change, when
	 * the plain tool makes none: the untagged HD file is BT.709 to the
	 * engine, and the tool turns RGB into BT.601 by default. */
	std::string tool_matrix_filter() const
	{
		if (yuv() && canvas == VIDEO_CS_601)
			return "scale=in_color_matrix=bt709:out_color_matrix=bt601";
		if (!yuv() && canvas == VIDEO_CS_709)
			return "scale=out_color_matrix=bt709";
		return "";
	}
	/* The targets of the ratio to the plain tool and to the tool's general
	 * matrix conversion; 0 for none. */
	double plain_target() const { return !yuv() ? 0 : canvas == VIDEO_CS_601 ? 1.15 : 1.10; }
	double matrix_target() const { return yuv() ? 0.75 : 1.10; }
};

std::string target_text(double t)
{
	char buf[32];
	if (t <= 0)
		return "";
	std::snprintf(buf, sizeof(buf), " (target <= %.2f)", t);
	return buf;
}

void print_summary(const Case &c, const char *against, const std::vector<double> &ratios, double target)
{
	if (ratios.empty())
		return;
	std::printf("%s over %d s against %s: ratio median %.2f, range %.2f..%.2f%s\n", c.name().c_str(), SECONDS,
		    against, bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
		    *std::max_element(ratios.begin(), ratios.end()), target_text(target).c_str());
}

void run_case(const Case &c, const std::string &dir, int pairs)
{
	const std::string size = std::to_string(c.cx) + "x" + std::to_string(c.cy);
	const std::string file = dir + "/clip-" + c.name() + ".nut";
	shell_output("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(FPS) +
	    " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(RATE) + " -t 2 -c:v rawvideo -pix_fmt " +
	    c.pix_fmt + " -c:a pcm_s16le -ac 2 '" + file + "'");
	if (!fs::exists(file) || fs::file_size(file) < (uintmax_t)c.cx * c.cy) {
		std::printf("%s: the test file could not be made\n", c.name().c_str());
		return;
	}
	ziz::fixtures::NginxRtmp ngx;
	if (!ngx.start()) {
		std::printf("%s: %s\n", c.name().c_str(), ngx.error().c_str());
		return;
	}
	const std::string change = c.tool_matrix_filter();
	std::vector<double> plain_ratios, matrix_ratios;
	Counts total;
	int unequal_pairs = 0;
	for (int p = 0; p < pairs; p++) {
		const std::string tag = c.name() + "-" + std::to_string(p);
		const std::string zkey = "ziz-" + tag, fkey = "ref-" + tag, mkey = "mat-" + tag;
		Counts counts;
		ToolCounts plain, matrix;
		warm_up(file, c.kbps);
		/* Alternating: engine, plain tool, then the tool converting the
		 * matrix (the first side of the next pair is the engine again). */
		double zc = run_libziz(ngx, file, c.cx, c.cy, c.canvas, c.kbps, zkey, dir, &counts);
		double fc = run_ffmpeg(ngx, file, c.kbps, fkey, "", dir, &plain);
		double mc = change.empty() ? -1 : run_ffmpeg(ngx, file, c.kbps, mkey, change, dir, &matrix);
		total.skipped += counts.skipped;
		total.lagged += counts.lagged;
		total.dropped += counts.dropped;
		std::this_thread::sleep_for(std::chrono::seconds(1)); /* nginx closes the recordings */
		const std::string vz = verdict(ngx, zkey, c.cx, c.cy), vf = verdict(ngx, fkey, c.cx, c.cy);
		const std::string vm = change.empty() ? "" : verdict(ngx, mkey, c.cx, c.cy);
		const long long zframes = recorded_frames(ngx, zkey), fframes = recorded_frames(ngx, fkey);
		const long long mframes = change.empty() ? -1 : recorded_frames(ngx, mkey);
		const bool zok = zc > 0 && vz.rfind("ok", 0) == 0;
		const std::string plain_why = unequal(counts, plain, zframes, fframes);
		const std::string matrix_why = change.empty() ? "" : unequal(counts, matrix, zframes, mframes);
		const bool plain_ok = zok && fc > 0 && vf.rfind("ok", 0) == 0 && plain_why.empty();
		const bool matrix_ok = zok && mc > 0 && vm.rfind("ok", 0) == 0 && matrix_why.empty();
		if (plain_ok)
			plain_ratios.push_back(zc / fc);
		if (matrix_ok)
			matrix_ratios.push_back(zc / mc);
		if (!plain_ok || (!change.empty() && !matrix_ok))
			unequal_pairs++;
		std::printf("%s pair %d: libziz %.2f s CPU, %lld frames; ffmpeg %.2f s, %lld frames (ratio %s)",
			    c.name().c_str(), p + 1, zc, zframes, fc, fframes,
			    plain_ok ? std::to_string(zc / fc).c_str() : "n/a");
		if (!change.empty())
			std::printf("; ffmpeg converting the matrix %.2f s, %lld frames (ratio %s)", mc, mframes,
				    matrix_ok ? std::to_string(zc / mc).c_str() : "n/a");
		std::printf("; recordings: libziz %s, ffmpeg %s%s%s\n", vz.c_str(), vf.c_str(),
			    change.empty() ? "" : ", converting ", vm.c_str());
		if (!plain_why.empty())
			std::printf("%s pair %d left out against the plain tool: %s\n", c.name().c_str(), p + 1,
				    plain_why.c_str());
		if (!matrix_why.empty())
			std::printf("%s pair %d left out against the matrix conversion: %s\n", c.name().c_str(), p + 1,
				    matrix_why.c_str());
		std::fflush(stdout);
	}
	print_summary(c, "the plain ffmpeg tool", plain_ratios, c.plain_target());
	if (!change.empty())
		print_summary(c,
			      ("ffmpeg converting the matrix with its general scaler (-vf " + change +
			       "; a comparison, not a floor)")
				      .c_str(),
			      matrix_ratios, c.matrix_target());
	else
		std::printf("%s: the plain tool makes the same matrix as the engine (ratio above%s)\n", c.name().c_str(),
			    target_text(c.matrix_target()).c_str());
	std::printf("%s: libziz skipped %u, lagged %u, dropped %d in all; %d of %d pairs left out as unequal work\n",
		    c.name().c_str(), total.skipped, total.lagged, total.dropped, unequal_pairs, pairs);
	std::fflush(stdout);
	ngx.stop();
	fs::remove(file);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 10 && std::string(argv[1]) == "--engine-side") {
		base_set_log_handler(debug_log, nullptr);
		return engine_side(argv + 2);
	}
	bench::print_machine("stream_bench");
	std::printf("compares: libziz streaming a file full-canvas (x264 veryfast CBR, AAC, RTMP) on BT.601 and BT.709 "
		    "canvases against the ffmpeg tool streaming it with the same settings, plain and converting the "
		    "matrix with its general scaler; CPU of each side's whole process, pairs of unequal work left "
		    "out\n");
	std::fflush(stdout);
	base_set_log_handler(debug_log, nullptr);
	std::vector<Case> cases;
	for (enum video_colorspace canvas : {VIDEO_CS_601, VIDEO_CS_709})
		for (const Case &c : {Case{canvas, 1280, 720, "yuv420p", 2500}, Case{canvas, 1280, 720, "bgra", 2500},
				      Case{canvas, 1920, 1080, "yuv420p", 4500}, Case{canvas, 1920, 1080, "bgra", 4500}})
			cases.push_back(c);
	const char *only = getenv("BENCH_CASES");
	ziz::fixtures::TempDir dir("stream-bench");
	if (!dir.ok()) {
		std::printf("no temp folder: %s\n", dir.error().c_str());
		return 1;
	}
	const int pairs = bench::env_int("BENCH_PAIRS", 3);
	for (const Case &c : cases) {
		if (only && std::string(only).find(c.name()) == std::string::npos)
			continue;
		run_case(c, dir.path(), pairs);
	}
	return 0;
}
