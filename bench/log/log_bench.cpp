/* do_log per message into a file on tmpfs (/dev/shm when present), from one
 * and from eight threads. Messages alternate between two formats so the
 * repeat filter never drops them: every message is formatted and written. */
#include "ziz-log.hpp"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <string>
#include <unistd.h>

namespace {

LogFileStream stream;

void Log(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	do_log(LOG_INFO, format, args, &stream);
	va_end(args);
}

void Setup(const benchmark::State &state)
{
	if (state.thread_index() != 0)
		return;
	const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
	std::string path = std::string(dir) + "/mivora-log-bench-" + std::to_string(getpid()) + ".txt";
	stream.Open(path);
	def_log_handler = nullptr;
	unfiltered_log = false;
	log_verbose = false;
}

void Teardown(const benchmark::State &state)
{
	if (state.thread_index() != 0)
		return;
	std::string path = stream.Path();
	stream.Close();
	unlink(path.c_str());
}

void BM_DoLog(benchmark::State &state)
{
	int i = 0;
	for (auto _ : state) {
		if (i++ & 1)
			Log("frame %d rendered in %d us", i, 1234);
		else
			Log("output %s: %d bytes sent", "stream", i);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_DoLog)->Setup(Setup)->Teardown(Teardown)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_MAIN();
