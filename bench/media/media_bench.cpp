/* "vlc_source" playing a 1080p30 H.264 file full-size in a scene on a
 * 1920×1080 canvas whose pixels a reader takes (a raw-frame receiver, as
 * any reader of the canvas's BGRA): CPU time per second of video, against
 * the ffmpeg program decoding the same file and converting it to the
 * canvas's format (`-vf scale=flags=neighbor,format=bgra -f null`), in
 * alternating pairs in one run. What the engine pays is demuxing,
 * decoding, the conversion of each drawn picture to BGRA and the canvas's
 * write-out for the reader, plus its render thread composing at 30 fps.
 * Reported, never asserted; the target ratio is at most 1.2. */
#include <ziz.h>
#include <ziz-scene.h>
#include <ziz-fixtures/util.hpp>

#include "engine-helpers.hpp"

#include "bench-child.hpp"
#include "bench-machine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <chrono>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double kSeconds = 10.0;

ziz::fixtures::TempDir &dir()
{
	static ziz::fixtures::TempDir d("media-bench");
	return d;
}

/* The clip, made once: a moving test pattern, 1920x1080 at 30 fps. */
const std::string &clip()
{
	static std::string path;
	if (path.empty()) {
		std::string out = dir().file("1080p30.mp4");
		auto r = ziz::fixtures::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
						    "testsrc2=size=1920x1080:rate=30", "-t", "10", "-c:v", "libx264",
						    "-preset", "veryfast", "-pix_fmt", "yuv420p", out},
						   std::chrono::milliseconds(120000));
		if (r.ok())
			path = out;
	}
	return path;
}

double process_cpu_s()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

const char *const kConvert = "scale=flags=neighbor,format=bgra";

/* CPU seconds (user + system) of ffmpeg decoding the file into BGRA; < 0
 * on failure. */
double ffmpeg_cpu_s(const std::string &file)
{
	return bench::child_cpu_seconds(
		{"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file, "-vf", kConvert, "-f", "null", "-"});
}

/* The canvas's reader: takes the pixels, does nothing with them. */
void on_frame(void *, struct video_data *) {}

/* CPU seconds of the whole process while the source plays the file once,
 * drawn on the canvas, read; < 0 on failure. */
double source_cpu_s(const std::string &file)
{
	ziz_startup("en-US", nullptr, nullptr);
	ziz_load_all_modules();
	ziz_post_load_modules();
	ziz_video_info ovi = make_video_info(1920, 1080, 30);
	ziz_reset_video(&ovi);
	ziz_add_raw_video(on_frame, nullptr);
	ziz_scene_t *scene = ziz_scene_create("media");
	std::string json = "{\"playlist\":[{\"value\":\"" + file +
			   "\"}],\"loop\":false,\"playback_behavior\":\"always_play\"}";
	ziz_data_t *settings = ziz_data_create_from_json(json.c_str());
	double start = process_cpu_s();
	ziz_source_t *src = ziz_source_create("vlc_source", "bench", settings, nullptr);
	ziz_data_release(settings);
	ziz_scene_add(scene, src);
	ziz_set_output_source(0, ziz_scene_get_source(scene));
	double used = -1;
	if (src) {
		ziz_data_t *s = ziz_source_get_settings(src);
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		bool started = false, ended = false;
		while (!ended && std::chrono::steady_clock::now() < until) {
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			bool playing = ziz_data_get_bool(s, "is_paly");
			started |= playing;
			ended = started && !playing;
		}
		if (ended)
			used = process_cpu_s() - start;
		ziz_data_release(s);
	}
	ziz_set_output_source(0, nullptr);
	ziz_remove_raw_video(on_frame, nullptr);
	ziz_scene_release(scene);
	ziz_source_release(src);
	ziz_shutdown();
	return used;
}


} // namespace

/* Alternating pairs (BENCH_PAIRS, default 3), each printed, then the median
 * ratio and its range. */
int main()
{
	bench::print_machine("media_bench");
	std::printf("compares: the media source decoding a 1080p30 H.264 file, drawn full-canvas with a reader of the "
		    "canvas's pixels (whole-process CPU), against ffmpeg decoding it and converting to BGRA (-vf %s -f "
		    "null)\n",
		    kConvert);
	const std::string &file = clip();
	if (file.empty()) {
		std::printf("could not make the 1080p30 clip with ffmpeg\n");
		return 1;
	}
	const int pairs = bench::env_int("BENCH_PAIRS", 3);
	std::vector<double> ratios;
	for (int p = 0; p < pairs; p++) {
		double theirs = ffmpeg_cpu_s(file);
		double ours = source_cpu_s(file);
		if (ours < 0 || theirs < 0) {
			std::printf("pair %d: a run failed\n", p + 1);
			continue;
		}
		ratios.push_back(ours / theirs);
		std::printf("pair %d: source drawn and read %.1f ms CPU per video second, ffmpeg to BGRA %.1f ms, ratio %.2f\n", p + 1,
			    ours * 1000.0 / kSeconds, theirs * 1000.0 / kSeconds, ratios.back());
		std::fflush(stdout);
	}
	if (!ratios.empty())
		std::printf("1080p30 H.264 file: ratio median %.2f, range %.2f..%.2f (target <= 1.20)\n", bench::median(ratios),
			    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
	return 0;
}
