/*
 * Checks the path from blog to a replaceable handler: what the handler receives, whether it can
 * pass a message on, how the default comes back, and whether concurrent calls lose lines. The
 * first test chains forwarding_handler to the saved default handler and reads that handler's
 * output through a redirected stdout. The second records with LogCapture and compares what arrived
 * with what was sent.
 */
#include <util/base.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test-helpers.hpp"

namespace {
const char *const kFormat = "stream to '%s' failed: %d";

struct Forwarder {
	log_handler_t def_handler = nullptr;
	void *def_param = nullptr;
	const char *seen_format = nullptr;
	int seen_level = 0;
	std::string own_text;
};

void forwarding_handler(int lvl, const char *format, va_list args, void *param)
{
	auto *f = static_cast<Forwarder *>(param);
	f->seen_format = format;
	f->seen_level = lvl;
	// A va_list can be walked only once. The default handler uses up the copy, which leaves args
	// intact for the vsnprintf below.
	va_list copy;
	va_copy(copy, args);
	f->def_handler(lvl, format, copy, nullptr);
	va_end(copy);
	char buf[256];
	vsnprintf(buf, sizeof(buf), format, args);
	f->own_text = buf;
}

// Runs `fn` with stdout sent to a file and returns what it printed.
template <typename Fn> std::string capture_stdout(Fn fn)
{
	ziztest::TempDir dir;
	std::string path = dir.file("out.txt");
	// Text already buffered must go to the real stdout before the descriptor changes; the flush
	// after fn() likewise pushes its output into the file before stdout is restored.
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	FILE *f = fopen(path.c_str(), "w+");
	dup2(fileno(f), STDOUT_FILENO);
	fn();
	fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);
	std::string out;
	// The duplicated descriptor shares its file offset with f, so the writes left it at the end.
	rewind(f);
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	fclose(f);
	return out;
}
} // namespace

TEST(Log, HandlerGetsTheCallersFormatAndCanForwardACopy)
{
	Forwarder f;
	base_get_log_handler(&f.def_handler, &f.def_param);
	ASSERT_NE(f.def_handler, nullptr);
	base_set_log_handler(forwarding_handler, &f);

	std::string printed = capture_stdout([] { blog(LOG_INFO, kFormat, "rtmp://127.0.0.1/live", 7); });

	EXPECT_EQ(f.seen_format, kFormat); // the very pointer, not a copy
	EXPECT_EQ(f.seen_level, LOG_INFO);
	EXPECT_EQ(f.own_text, "stream to 'rtmp://127.0.0.1/live' failed: 7");
	EXPECT_NE(printed.find("stream to 'rtmp://127.0.0.1/live' failed: 7"), std::string::npos) << printed;

	// NULL restores the default handler.
	base_set_log_handler(nullptr, nullptr);
	log_handler_t now = nullptr;
	// Starts non-null, so the later null check proves that the getter wrote it.
	void *param = &f;
	base_get_log_handler(&now, &param);
	EXPECT_EQ(now, f.def_handler);
	EXPECT_EQ(param, nullptr);
	// Cleared so that any further call to forwarding_handler would show.
	f.seen_format = nullptr;
	capture_stdout([] { blog(LOG_INFO, kFormat, "x", 1); });
	EXPECT_EQ(f.seen_format, nullptr);
}

TEST(Log, EightThreadsLoggingAtOnceLoseNoLine)
{
	const int kThreads = 8, kLines = 2000;
	std::set<std::pair<int, int>> received;
	{
		ziztest::LogCapture log;
		std::vector<std::thread> threads;
		for (int t = 0; t < kThreads; t++)
			threads.emplace_back([t] {
				for (int i = 0; i < kLines; i++)
					blog(LOG_DEBUG, "thread %d line %d", t, i);
			});
		for (auto &th : threads)
			th.join();
		for (const auto &l : log.lines()) {
			int t = -1, i = -1;
			ASSERT_EQ(sscanf(l.text.c_str(), "thread %d line %d", &t, &i), 2) << l.text;
			// The set drops duplicates, so 16000 distinct pairs together with 16000 recorded lines
			// mean that none was lost, repeated or mixed up.
			received.insert({t, i});
		}
		EXPECT_EQ(log.lines().size(), (size_t)(kThreads * kLines));
	}
	EXPECT_EQ(received.size(), (size_t)(kThreads * kLines));
}
