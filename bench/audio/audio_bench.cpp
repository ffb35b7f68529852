/* Audio engine costs under a private PulseAudio:
 *  - CPU of the audio thread ("ziz-audio") with 6 captures on channels 1-6,
 *    a meter on each and all 6 mixes read, at 48 kHz stereo (target: under
 *    3% of one core);
 *  - delay from starting a tone with paplay to the first meter report above
 *    -20 dB (target: under 150 ms).
 * Reported as counters, never asserted. */
#include <ziz.h>
#include <util/platform.h>
#include <ziz-fixtures/pulse.hpp>

#include "engine-helpers.hpp"

#include "bench-main.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ziz::fixtures;

namespace {

// Brings up the sound server, then the engine, and takes them down in reverse: the destructor body
// shuts the engine down before the members, the server among them, are destroyed. Benchmarks must
// test ok before using it.
struct Engine {
	PulseAudio pa;
	TempDir tmp{"audio-bench"};
	std::vector<ziz_source_t *> sources;
	bool ok = false;

	Engine()
	{
		if (!pa.start())
			return;
		ziz_startup("en-US", nullptr, nullptr);
		ziz_load_all_modules();
		ziz_video_info ovi = make_video_info(64, 64, 30);
		ovi.colorspace = VIDEO_CS_709;
		ziz_audio_info oai = {48000, SPEAKERS_STEREO};
		ok = ziz_reset_video(&ovi) == ZIZ_VIDEO_SUCCESS && ziz_reset_audio(&oai);
	}
	~Engine()
	{
		// Channels are emptied first, then the references held in sources are released, and
		// shutdown comes last. The ziz_initialized test covers a constructor that returned early
		// because the server did not start.
		for (uint32_t c = 1; c <= 6; c++)
			ziz_set_output_source(c, nullptr);
		for (ziz_source_t *s : sources)
			ziz_source_release(s);
		if (ziz_initialized())
			ziz_shutdown();
	}
	ziz_source_t *capture(bool desktop, const char *device, uint32_t channel)
	{
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_string(s, "device_id", device);
		ziz_source_t *src = ziz_source_create(desktop ? "coreaudio_output_capture" : "coreaudio_input_capture",
						      ("cap" + std::to_string(channel)).c_str(), s, nullptr);
		ziz_data_release(s);
		// The reference from creation now belongs to sources and is released by the destructor;
		// callers must not release the returned pointer.
		sources.push_back(src);
		ziz_set_output_source(channel, src);
		return src;
	}
	std::string tone(double seconds)
	{
		// The name uses tenths of a second, so 0.5 gives tone5.wav and 30 gives tone300.wav, and
		// different lengths don't overwrite each other.
		std::string path = tmp.file("tone" + std::to_string((int)(seconds * 10)) + ".wav");
		runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
			    "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds), "-af", "volume=12dB",
			    path});
		return path;
	}
};

/* utime + stime of the thread named `name`, in clock ticks; -1 if none. */
long thread_ticks(const char *name)
{
	DIR *d = opendir("/proc/self/task");
	if (!d)
		return -1;
	long ticks = -1;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		std::string base = std::string("/proc/self/task/") + e->d_name;
		std::ifstream comm(base + "/comm");
		std::string c;
		std::getline(comm, c);
		if (c != name)
			continue;
		std::ifstream stat(base + "/stat");
		std::string line;
		std::getline(stat, line);
		// The thread name stands in parentheses and may itself contain spaces or a ")", so fields
		// are counted from behind the last one. Skipping ") " lands on the state letter, which is
		// field 3; utime and stime are fields 14 and 15.
		std::istringstream rest(line.substr(line.rfind(')') + 2));
		std::string field;
		long utime = 0, stime = 0;
		for (int i = 3; rest >> field; i++) {
			if (i == 14)
				utime = std::stol(field);
			if (i == 15) {
				stime = std::stol(field);
				break;
			}
		}
		ticks = utime + stime;
	}
	closedir(d);
	return ticks;
}

// Empty callbacks: they connect a reader to the mixes and meters while adding next to no cost of
// their own.
void noop_mix(void *, size_t, audio_data *) {}
void noop_level(void *, const float *, const float *, const float *) {}

void BM_AudioThreadCpu(benchmark::State &state)
{
	Engine e;
	if (!e.ok) {
		state.SkipWithError("engine or PulseAudio did not start");
		return;
	}
	std::vector<ziz_volmeter_t *> meters;
	// Odd channels capture the output sink_a and even ones the input mic_a, three of each.
	for (uint32_t c = 1; c <= 6; c++) {
		ziz_source_t *s = e.capture(c % 2 == 1, c % 2 == 1 ? "sink_a" : "mic_a", c);
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		ziz_volmeter_add_callback(vm, noop_level, nullptr);
		ziz_volmeter_attach_source(vm, s);
		meters.push_back(vm);
	}
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
		audio_output_connect(ziz_get_audio(), m, nullptr, noop_mix, nullptr);
	ChildProcess player;
	ProcessSetup ps;
	// Thirty seconds of tone outlast the one-second settling time and the five-second measurement,
	// so the captures of sink_a have sound throughout.
	ps.argv = {"paplay", "-d", "sink_a", e.tone(30)};
	ps.env = e.pa.clientEnv();
	player.start(ps);
	std::this_thread::sleep_for(std::chrono::seconds(1));

	const double hz = (double)sysconf(_SC_CLK_TCK);
	double pct = 0;
	for (auto _ : state) {
		long t0 = thread_ticks("ziz-audio");
		auto w0 = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::seconds(5));
		long t1 = thread_ticks("ziz-audio");
		double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
		// Ticks become seconds, then a share of the elapsed time: 15 ticks at 100 per second over
		// 5 s are 3 % of one core. At that rate one tick is 0.2 %, which is why the interval is
		// long.
		pct = (t1 - t0) / hz / wall * 100.0;
		state.SetIterationTime(wall);
	}
	state.counters["audio_thread_cpu_pct"] = pct;

	// The readers and meters go before the Engine leaves scope and shuts down what they are
	// attached to.
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
		audio_output_disconnect(ziz_get_audio(), m, noop_mix, nullptr);
	for (ziz_volmeter_t *vm : meters) {
		ziz_volmeter_remove_callback(vm, noop_level, nullptr);
		ziz_volmeter_destroy(vm);
	}
}
BENCHMARK(BM_AudioThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Holds the time of the first loud report, with 0 meaning none so far. Storing 0 arms it again for
// the next round.
struct FirstLoud {
	std::atomic<uint64_t> at{0};
	static void cb(void *p, const float *, const float *peak, const float *)
	{
		auto *self = (FirstLoud *)p;
		uint64_t zero = 0;
		// The exchange succeeds only while at is still 0, so later loud reports can't replace the
		// first time. The first channel alone decides.
		if (peak[0] > -20.0f)
			self->at.compare_exchange_strong(zero, os_gettime_ns());
	}
};

void BM_ToneToMeterDelay(benchmark::State &state)
{
	Engine e;
	if (!e.ok) {
		state.SkipWithError("engine or PulseAudio did not start");
		return;
	}
	ziz_source_t *s = e.capture(true, "sink_a", 1);
	std::string tone = e.tone(0.5);
	FirstLoud loud;
	ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
	ziz_volmeter_add_callback(vm, FirstLoud::cb, &loud);
	ziz_volmeter_attach_source(vm, s);
	std::this_thread::sleep_for(std::chrono::milliseconds(800)); /* capture running */

	std::vector<double> delays;
	for (auto _ : state) {
		loud.at = 0;
		ChildProcess player;
		ProcessSetup ps;
		ps.argv = {"paplay", "-d", "sink_a", "--latency-msec=20", tone};
		ps.env = e.pa.clientEnv();
		// Taken before the player starts, so the result includes launching paplay and its
		// connection to the server.
		uint64_t start = os_gettime_ns();
		player.start(ps);
		while (!loud.at && os_gettime_ns() - start < 3000000000ULL)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		// A round without a loud report within three seconds enters the average as 3000 ms instead
		// of being left out.
		double ms = loud.at ? (loud.at - start) / 1e6 : 3000.0;
		delays.push_back(ms);
		state.SetIterationTime(ms / 1000.0);
		player.waitExit(Millis(3000));
		// Lets the end of the tone leave the meter before the next round arms it; a late loud
		// report would otherwise count as an immediate response.
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
	}
	double sum = 0;
	for (double d : delays)
		sum += d;
	state.counters["tone_to_meter_ms"] = delays.empty() ? 0 : sum / delays.size();

	// The callback holds a pointer to the local loud, so it is removed before that object goes out
	// of scope.
	ziz_volmeter_remove_callback(vm, FirstLoud::cb, &loud);
	ziz_volmeter_destroy(vm);
}
BENCHMARK(BM_ToneToMeterDelay)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

/* The engine's own share of that delay: a producer switches from silence
 * to a loud tone; time from the first loud sample's timestamp to the report. */
std::atomic<uint64_t> g_step_loud_from{UINT64_MAX};

struct StepSource {
	ziz_source_t *source;
	std::atomic<bool> stop{false};
	std::thread thread;
};

void *step_create(ziz_data_t *, ziz_source_t *source)
{
	auto *t = new StepSource();
	// Set before the thread starts, because the thread reads it without a lock.
	t->source = source;
	t->thread = std::thread([t] {
		// 240 frames at 48 kHz are a block of 5 ms.
		const uint32_t rate = 48000, block = 240;
		std::vector<float> buf(block * 2);
		uint64_t start = os_gettime_ns(), n = 0;
		while (!t->stop) {
			// Computed from the total frame count rather than by adding up rounded block lengths,
			// so timestamps don't drift. A block is loud or silent as a whole, decided by its
			// first frame's time.
			uint64_t ts = start + n * 1000000000ULL / rate;
			float v = ts >= g_step_loud_from.load() ? 0.5f : 0.0f;
			// i / 2 is the frame number, so both channels share a value whose sign flips with each
			// frame. At 0.5 the peak is about -6 dB, clearly above the -20 dB threshold.
			for (uint32_t i = 0; i < block * 2; i++)
				buf[i] = (i / 2) % 2 ? v : -v;
			ziz_source_audio a = {};
			a.data[0] = (const uint8_t *)buf.data();
			a.frames = block;
			a.format = AUDIO_FORMAT_FLOAT;
			a.speakers = SPEAKERS_STEREO;
			a.samples_per_sec = rate;
			a.timestamp = ts;
			ziz_source_output_audio(t->source, &a);
			n += block;
			// Waits until the next block is due, which keeps the producer at real-time pace.
			os_sleepto_ns(start + n * 1000000000ULL / rate);
		}
	});
	return t;
}

void step_destroy(void *data)
{
	auto *t = (StepSource *)data;
	// The thread uses this object until its loop ends, so it is stopped and joined before the
	// delete.
	t->stop = true;
	t->thread.join();
	delete t;
}

void BM_EngineToMeterDelay(benchmark::State &state)
{
	Engine e;
	if (!e.ok) {
		state.SkipWithError("engine or PulseAudio did not start");
		return;
	}
	ziz_source_info info = {};
	info.id = "bench_step";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_AUDIO;
	info.get_name = [](void *) -> const char * { return "step"; };
	info.create = step_create;
	info.destroy = step_destroy;
	ziz_register_source(&info);
	ziz_source_t *s = ziz_source_create("bench_step", "step", nullptr, nullptr);
	// Hands the reference to the Engine, whose destructor clears the channel and then releases it.
	e.sources.push_back(s);
	ziz_set_output_source(1, s);
	FirstLoud loud;
	ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
	ziz_volmeter_add_callback(vm, FirstLoud::cb, &loud);
	ziz_volmeter_attach_source(vm, s);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));

	std::vector<double> delays;
	for (auto _ : state) {
		loud.at = 0;
		uint64_t at = os_gettime_ns();
		// Blocks stamped from this moment on are loud. The producer may be waiting for its next
		// block, so up to 5 ms of the result is that wait.
		g_step_loud_from = at;
		while (!loud.at && os_gettime_ns() - at < 2000000000ULL)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		double ms = loud.at ? (loud.at - at) / 1e6 : 2000.0;
		delays.push_back(ms);
		state.SetIterationTime(ms / 1000.0);
		// Back to silence before the pause, so the meter has fallen again by the time the next
		// round resets at.
		g_step_loud_from = UINT64_MAX;
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
	}
	double sum = 0;
	for (double d : delays)
		sum += d;
	state.counters["engine_to_meter_ms"] = delays.empty() ? 0 : sum / delays.size();
	ziz_volmeter_remove_callback(vm, FirstLoud::cb, &loud);
	ziz_volmeter_destroy(vm);
}
BENCHMARK(BM_EngineToMeterDelay)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

ZIZ_BENCH_MAIN("audio_bench")
