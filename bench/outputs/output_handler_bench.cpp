/* CPU time per streamed second of the client's default advanced profile
 * (1280x720 at 30 fps, "ziz_x264" at its default bitrate and preset, AAC
 * at the nearest offered bitrate to 64 kb/s) from a real main window to the
 * RTMP fixture, against the ffmpeg tool encoding and pushing the same clip
 * the same way; and the time from StartStreaming to the window's
 * "StreamingStart" (budget: 1 s). Prints the numbers; asserts nothing. */
#include "window-host.hpp"

#include "av-test-sources.hpp"
#include "audio-encoders.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

// The clip runs 60 / 30 = 2 seconds, the length of the test tone, so both loop in step. The lavfi
// command and the profile below repeat 1280, 720, 30 and 60 as text and must change with these.
constexpr uint32_t CX = 1280, CY = 720, FPS = 30, CLIP_FRAMES = 60;
constexpr int SECONDS = 20;

// Raw BGRA frames back to back, 1280 * 720 * 4 * 60 = 221184000 bytes. Filled before the source
// exists and only read afterwards, so the producer needs no lock.
std::vector<uint8_t> clip;

double CpuSeconds(const struct rusage &r)
{
	// User plus system time: 1 s 500000 us and 0 s 250000 us give 1.75.
	return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

void *ClipCreate(ziz_data_t *, ziz_source_t *source)
{
	return av_test::start_producer(source, FPS, [](ziz_source_t *s, uint64_t n, uint64_t) {
		// Frame 61 wraps to clip frame 1, which starts at byte 3686400.
		const size_t frame = (size_t)CX * CY * 4;
		av_test::output_bgra(s, clip.data() + (n % CLIP_FRAMES) * frame, CX, CY);
	});
}

/* The same clip, encoder settings and push by the ffmpeg tool; its CPU
 * time, or a negative value when it failed. */
double FfmpegCpu(const std::string &clipPath, const std::string &tonePath, const std::string &url, int kbps,
		 int audioKbps)
{
	const std::string rate = std::to_string(kbps) + "k";
	// "-re" reads the inputs at real-time pace, as a live client would get them; the endless loops
	// are ended by "-t" after SECONDS of output.
	std::vector<std::string> args = {
		"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-f", "rawvideo",
		"-pix_fmt", "bgra", "-s", std::to_string(CX) + "x" + std::to_string(CY), "-framerate",
		std::to_string(FPS), "-i", clipPath, "-re", "-stream_loop", "-1", "-i", tonePath, "-t",
		std::to_string(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-b:v", rate, "-maxrate", rate,
		"-bufsize", rate, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", std::to_string(audioKbps) + "k",
		"-f", "flv", url};
	// These pointers reach into the strings of args, which must stay unchanged until the exec.
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		execvp("ffmpeg", argv.data());
		// Reached only when execvp fails. The non-zero code makes the parent return -1, and _exit
		// skips the exit handlers and stdio buffers copied from the parent.
		_exit(127);
	}
	int status = 0;
	struct rusage ru {};
	// The pid test comes first because wait4 with -1 would wait for any child. wait4 reports this
	// child's usage alone, without the earlier ffmpeg runs that made the clip.
	if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return CpuSeconds(ru);
}

int Bench(int, char **)
{
	ziz::fixtures::TempDir dir("output-bench");
	const std::string clipPath = dir.path() + "/clip.raw", tonePath = dir.path() + "/tone.wav";
	ziz::fixtures::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
				   "testsrc2=size=1280x720:rate=30", "-frames:v", "60", "-pix_fmt", "bgra", "-f",
				   "rawvideo", clipPath},
				  ziz::fixtures::Millis(60000));
	ziz::fixtures::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
				   "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", tonePath},
				  ziz::fixtures::Millis(60000));
	{
		std::ifstream in(clipPath, std::ios::binary);
		clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	// A failed or short clip stops here; otherwise ClipCreate's callback would read past the end
	// of the buffer.
	if (clip.size() != (size_t)CX * CY * 4 * CLIP_FRAMES) {
		fprintf(stderr, "the test clip could not be made\n");
		return 1;
	}

	ziz::fixtures::NginxRtmp ngx;
	if (!ngx.start()) {
		fprintf(stderr, "nginx: %s\n", ngx.error().c_str());
		return 1;
	}

	host::WriteProfile({{"Video", "BaseCX", "1280"},
			    {"Video", "BaseCY", "720"},
			    {"Video", "OutputCX", "1280"},
			    {"Video", "OutputCY", "720"},
			    {"Video", "FPSType", "1"},
			    {"Video", "FPSInt", "30"}});
	ZIZBasic *main = host::OpenMainWindow();
	if (!main)
		return 1;

	av_test::register_av_sources("bench_clip", "Bench clip", ClipCreate, "bench_tone", "Bench tone");
	ziz_source_t *video = ziz_source_create("bench_clip", "clip", nullptr, nullptr);
	ziz_scene_add(main->GetCurrentScene(), video);
	ziz_source_t *tone = ziz_source_create("bench_tone", "tone", nullptr, nullptr);
	ziz_set_output_source(1, tone);

	ZIZService service = ZIZServiceTake(host::CustomService(ngx.url(), "client"));
	main->SetService(service);

	std::atomic<bool> started{false};
	// Set before StartStreaming so that the line cannot be missed. The flag is atomic, so the
	// watcher may run on another thread.
	host::Log::Get().SetWatcher([&](const std::string &line) {
		if (line.rfind("==== Streaming Start", 0) == 0)
			started = true;
	});

	QElapsedTimer sinceStart;
	sinceStart.start();
	main->StartStreaming();
	// Handling events here keeps the window working while we wait; after 15 s without the line,
	// startMs is -1.
	while (!started && sinceStart.elapsed() < 15000)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	const qint64 startMs = started ? sinceStart.elapsed() : -1;

	struct rusage before {}, after {};
	// Sampled after the start-up wait, so connecting is not counted. RUSAGE_SELF covers all
	// threads of this process but no child processes.
	getrusage(RUSAGE_SELF, &before);
	QElapsedTimer streaming;
	streaming.start();
	while (streaming.elapsed() < SECONDS * 1000)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
	getrusage(RUSAGE_SELF, &after);
	const double clientCpu = CpuSeconds(after) - CpuSeconds(before);

	ziz_encoder_t *venc = ziz_output_get_video_encoder(main->outputHandler->streamOutput);
	// Read from the encoder in use, so that ffmpeg gets the client's actual bitrate.
	ZIZData vs = ZIZDataTake(ziz_encoder_get_settings(venc));
	const int kbps = (int)ziz_data_get_int(vs, "bitrate");
	main->StopStreaming();
	// The watcher holds a reference to the local flag and must be gone before Bench returns.
	host::Log::Get().SetWatcher(nullptr);
	ziz_set_output_source(1, nullptr);
	ziz_source_release(tone);
	ziz_source_release(video);

	// Runs after the client's measurement and under its own stream name, so the two pushes do not
	// share a stream.
	const double ffmpegCpu = FfmpegCpu(clipPath, tonePath, ngx.url() + "/reference", kbps,
					   FindClosestAvailableAACBitrate(64));

	printf("StartStreaming to StreamingStart: %lld ms (budget 1000 ms)\n", (long long)startMs);
	printf("1280x720@30, %d kb/s: client %.2f s CPU over %d s, ffmpeg %.2f s CPU, ratio %s (target <= 1.10)\n",
	       kbps, clientCpu, SECONDS, ffmpegCpu,
	       clientCpu > 0 && ffmpegCpu > 0 ? std::to_string(clientCpu / ffmpegCpu).c_str() : "n/a");
	fflush(stdout);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	return host::Run(argc, argv, host::Options{}, Bench);
}
