/* do_log per message into a file on tmpfs (/dev/shm when present), from one
 * and from eight threads, with the engine's console handler chained behind
 * it as the client runs it (its output goes to /dev/null while measuring).
 * Messages alternate between two formats so the repeat filter never drops
 * them: every message is formatted and written. */
#include "ziz-log.hpp"
#include "bench-main.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

LogFileStream stream;
int saved_stdout = -1;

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
	base_get_log_handler(&def_log_handler, nullptr);
	unfiltered_log = false;
	log_verbose = false;
	/* The console is not what is measured; its write calls are. */
	fflush(stdout);
	saved_stdout = dup(STDOUT_FILENO);
	int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (null_fd >= 0) {
		dup2(null_fd, STDOUT_FILENO);
		close(null_fd);
	}
}

void Teardown(const benchmark::State &state)
{
	if (state.thread_index() != 0)
		return;
	fflush(stdout);
	if (saved_stdout >= 0) {
		dup2(saved_stdout, STDOUT_FILENO);
		close(saved_stdout);
		saved_stdout = -1;
	}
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

ZIZ_BENCH_MAIN("log_bench")
