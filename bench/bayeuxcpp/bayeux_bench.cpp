// Latency of a send from another thread and the delivery rate of a flood,
// against the platform double's Bayeux server. Measures; asserts nothing.
#include <Client.h>
#include <PlatformDouble.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

	Session()
	{
		if (!pd.ok())
			return;
		client.setUrl(pd.bayeuxUrl().c_str());
		client.setDelegate(&counter);
		client.setUsingAdviceReconnect(false);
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

// sendText on a thread of its own, the worker idle; the time until the
// message is back from the server (the frame's arrival plus the echo).
void BM_SendTextRoundTrip(benchmark::State &state)
{
	Session s;
	if (!s.ok) {
		state.SkipWithError("no session with the platform double");
		return;
	}
	const char *publish = "{\"channel\":\"/video/77\",\"data\":{\"comment\":\"ping\"}}";
	std::vector<double> ms;
	for (auto _ : state) {
		std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the worker goes idle
		const long long expected = s.counter.messages + 1;
		const auto start = Clock::now();
		std::thread sender([&] { s.client.sendText(publish); });
		s.counter.waitFor(expected, 5000);
		const auto end = Clock::now();
		sender.join();
		const double elapsed = std::chrono::duration<double>(end - start).count();
		state.SetIterationTime(elapsed);
		ms.push_back(elapsed * 1000);
	}
	state.counters["median_ms"] = percentile(ms, 0.5);
	state.counters["p99_ms"] = percentile(ms, 0.99);
	state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_SendTextRoundTrip)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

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
		const long long expected = s.counter.messages + count;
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

} // namespace

BENCHMARK_MAIN();
