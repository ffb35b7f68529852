// The Bayeux client against the platform double's Bayeux server: how long a
// send takes to reach the server, the delivery rate of a flood and of a
// burst from a long-poll server, and the cost of converting deeply nested
// messages. Measures; asserts nothing.
#include <Client.h>
#include <JsonGenerator.h>
#include <JsonParser.h>
#include <PlatformDouble.h>

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace BayeuxCpp;
using Clock = std::chrono::steady_clock;

namespace {

// Counts messages on the channel and wakes a waiter.
class Counter : public Delegate {
public:
	void onBayeuxTransportConnected(Client *) override {}
	void onBayeuxTransportDisconnected(Client *) override {}
	void onBayeuxClientConnected(Client *) override {}
	void onBayeuxClientDisconnected(Client *) override {}
	void onBayeuxClientSubscribedToChannel(Client *, const REString &) override
	{
		std::lock_guard<std::mutex> guard(mutex);
		subscribed = true;
		changed.notify_all();
	}
	void onBayeuxClientUnsubscribedFromChannel(Client *, const REString &) override {}
	void onBayeuxClientReceivedMessageFromChannel(Client *, const REVariantMap &, const REString &) override
	{
		std::lock_guard<std::mutex> guard(mutex);
		messages++;
		changed.notify_all();
	}
	void onBayeuxClientWillSendMessage(Client *, REVariantMap &) override {}
	void onBayeuxErrorString(Client *, const REString &) override {}

	bool waitFor(long long count, int timeoutMs)
	{
		std::unique_lock<std::mutex> guard(mutex);
		return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return messages >= count; });
	}
	bool waitSubscribed()
	{
		std::unique_lock<std::mutex> guard(mutex);
		return changed.wait_for(guard, std::chrono::seconds(10), [&] { return subscribed; });
	}
	long long count()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return messages;
	}

	std::mutex mutex;
	std::condition_variable changed;
	long long messages = 0;
	bool subscribed = false;
};

struct Session {
	PlatformDouble pd;
	Counter counter;
	Client client;
	bool ok = false;

	// `longPoll`: the double sends each batch only with a connect's reply.
	explicit Session(bool longPoll = false)
	{
		if (!pd.ok() || (longPoll && !pd.bayeuxOptions("{\"long_poll\":true}")))
			return;
		client.setUrl(pd.bayeuxUrl().c_str());
		client.setDelegate(&counter);
		// The long-poll server is followed by advice "retry"; elsewhere
		// no connect may come between the measured frames.
		client.setUsingAdviceReconnect(longPoll);
		ok = client.connect() && client.subscribeToChannel("/video/77") && counter.waitSubscribed();
	}
};

double percentile(std::vector<double> v, double p)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1)))];
}

long long monotonicMicros()
{
	return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The double's monotonic time of its first frame from the client after
// `since` on the channel, and that frame's sequence number; -1 when none.
long long frameArrival(const PlatformDouble &pd, long long since, const char *channel, long long *seq)
{
	json_error_t error;
	json_t *all = json_loads(pd.bayeuxFrames(since).c_str(), 0, &error);
	long long at = -1;
	json_t *frames = json_object_get(all, "frames");
	for (size_t i = 0; i < json_array_size(frames); i++) {
		json_t *f = json_array_get(frames, i);
		const char *dir = json_string_value(json_object_get(f, "dir"));
		const char *text = json_string_value(json_object_get(f, "text"));
		if (dir && !strcmp(dir, "in") && text && strstr(text, channel)) {
			at = json_integer_value(json_object_get(f, "mono_us"));
			*seq = json_integer_value(json_object_get(f, "seq"));
			break;
		}
	}
	json_decref(all);
	return at;
}

// sendText on the calling thread while the worker is idle, to the moment
// the double has read the frame (its own monotonic time stamp, the same
// clock as ours). Waiting for the record is outside the measured time.
void BM_SendToFrameAtTheDouble(benchmark::State &state)
{
	Session s;
	if (!s.ok) {
		state.SkipWithError("no session with the platform double");
		return;
	}
	const char *message = "{\"channel\":\"/bench/latency\",\"data\":{\"comment\":\"ping\"}}";
	const std::string wait = "{\"kind\":\"ws\",\"dir\":\"in\",\"channel\":\"/bench/latency\",\"count\":1,"
				 "\"timeout_ms\":5000,\"since\":";
	long long since = 0;
	std::vector<double> ms;
	for (auto _ : state) {
		std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the worker goes idle
		const long long sentAt = monotonicMicros();
		s.client.sendText(message);
		if (!s.pd.wait(wait + std::to_string(since) + "}").ok()) {
			state.SkipWithError("the frame never reached the double");
			return;
		}
		const long long arrivedAt = frameArrival(s.pd, since, "/bench/latency", &since);
		const double elapsed = static_cast<double>(arrivedAt - sentAt) / 1e6;
		state.SetIterationTime(std::max(elapsed, 0.0));
		ms.push_back(elapsed * 1000);
	}
	state.counters["median_ms"] = percentile(ms, 0.5);
	state.counters["p99_ms"] = percentile(ms, 0.99);
	state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_SendToFrameAtTheDouble)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// A flood of small data messages, back to back; the rate of delivery.
void BM_FloodDelivery(benchmark::State &state)
{
	Session s;
	if (!s.ok) {
		state.SkipWithError("no session with the platform double");
		return;
	}
	const int count = static_cast<int>(state.range(0));
	double seconds = 0;
	for (auto _ : state) {
		const long long expected = s.counter.count() + count;
		const auto start = Clock::now();
		s.pd.bayeuxFlood("{\"channel\":\"/video/77\",\"count\":" + std::to_string(count) +
				 ",\"data\":{\"type\":\"COMMENT\",\"comment\":\"x\"}}");
		s.counter.waitFor(expected, 60000);
		const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(elapsed);
		seconds += elapsed;
	}
	state.counters["messages_per_s"] =
		benchmark::Counter(static_cast<double>(count) * state.iterations() / seconds);
}
BENCHMARK(BM_FloodDelivery)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A burst from a long-poll server: each batch (of a random 1 to
// `batch_max` messages) goes out only with the reply to a connect, so the
// rate follows how soon the client's next connect follows a batch. Reports
// the burst rate and the client's connects per batch.
void BM_LongPollBurst(benchmark::State &state)
{
	Session s(true);
	if (!s.ok) {
		state.SkipWithError("no session with the platform double");
		return;
	}
	const int count = static_cast<int>(state.range(0));
	const int batchMax = static_cast<int>(state.range(1));
	double seconds = 0;
	long long since = 0;
	for (auto _ : state) {
		const long long expected = s.counter.count() + count;
		const auto start = Clock::now();
		s.pd.bayeuxFlood("{\"channel\":\"/video/77\",\"count\":" + std::to_string(count) +
				 ",\"batch_min\":1,\"batch_max\":" + std::to_string(batchMax) +
				 ",\"data\":{\"type\":\"COMMENT\",\"comment\":\"x\"}}");
		if (!s.counter.waitFor(expected, 120000)) {
			state.SkipWithError("the burst did not arrive");
			return;
		}
		const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(elapsed);
		seconds += elapsed;
	}
	/* Connects the client sent against the batches the double answered them with. */
	json_error_t error;
	json_t *all = json_loads(s.pd.bayeuxFrames(since).c_str(), 0, &error);
	long long connects = 0, batches = 0;
	json_t *frames = json_object_get(all, "frames");
	for (size_t i = 0; i < json_array_size(frames); i++) {
		json_t *f = json_array_get(frames, i);
		const char *dir = json_string_value(json_object_get(f, "dir"));
		const char *text = json_string_value(json_object_get(f, "text"));
		if (!dir || !text || !strstr(text, "/meta/connect"))
			continue;
		if (!strcmp(dir, "in"))
			connects++;
		else if (strstr(text, "\"data\""))
			batches++;
	}
	json_decref(all);
	state.counters["messages_per_s"] =
		benchmark::Counter(static_cast<double>(count) * state.iterations() / seconds);
	state.counters["connects_per_batch"] = batches ? static_cast<double>(connects) / batches : 0;
}
BENCHMARK(BM_LongPollBurst)
	->Args({50000, 200})
	->Args({50000, 2000})
	->Iterations(3)
	->UseManualTime()
	->Unit(benchmark::kMillisecond);

// A received text nested `depth` levels deep, read into values as the
// worker does: converted up to the parser's depth, refused beyond it. The
// cost should grow with the size, not with its square.
void BM_ReadNestedMessage(benchmark::State &state)
{
	const int depth = static_cast<int>(state.range(0));
	const std::string text = std::string(depth, '[') + std::string(depth, ']');
	for (auto _ : state) {
		JsonParser parser(text.c_str());
		REVariantList list;
		benchmark::DoNotOptimize(parser.toList(list));
	}
	state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadNestedMessage)->Arg(500)->Arg(1000)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The way back: values nested `depth` levels deep written as JSON text.
void BM_WriteNestedMessage(benchmark::State &state)
{
	const int depth = static_cast<int>(state.range(0));
	REVariantMap root;
	REVariantMap *level = &root;
	for (int i = 1; i < depth; i++)
		level = &(*level)["n"].toMap();
	for (auto _ : state) {
		JsonGenerator generator(root);
		benchmark::DoNotOptimize(generator.string());
	}
}
BENCHMARK(BM_WriteNestedMessage)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// These machines are shared: say how busy this one was.
void printMachine()
{
	std::ifstream loadavg("/proc/loadavg");
	std::string one, five, fifteen;
	loadavg >> one >> five >> fifteen;
	printf("machine: %u cores, load average %s %s %s\n", std::thread::hardware_concurrency(), one.c_str(),
	       five.c_str(), fifteen.c_str());
	fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
	printMachine();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
