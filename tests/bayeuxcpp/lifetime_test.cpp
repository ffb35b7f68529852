// Lifetime under load, re-entrance and reconnection; meant for the TSan and
// ASan builds as well.
#include "server_support.h"

#include <Client.h>
#include <TestHooks.h>

#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace BayeuxCpp;
using namespace bayeuxtest;

namespace {

// Resident memory of this process, in kB.
long residentKb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 6, "VmRSS:") == 0)
			return std::stol(line.substr(6));
	return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Their shadow memory and quarantine make RSS say nothing about our heap;
// the address build's leak check covers the same ground there.
const bool kMeasuresMemory = false;
#else
const bool kMeasuresMemory = true;
#endif

} // namespace

TEST(BayeuxLifetime, DestroyWhileAFloodPoursIn)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	RecordingDelegate delegate;
	std::atomic<bool> destroyed(false);
	std::atomic<int> late(0);
	delegate.hook = [&](Client *, const RecordingDelegate::Event &) {
		if (destroyed)
			late++;
	};
	Client *client = new Client();
	client->setUrl(pd.bayeuxUrl().c_str());
	client->setDelegate(&delegate);
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(client->subscribeToChannel("/video/77"));
	ASSERT_TRUE(delegate.waitFor("subscribed"));
	ASSERT_TRUE(pd.bayeuxFlood("{\"channel\":\"/video/77\",\"count\":10000,\"data\":{\"comment\":\"c\"}}"));
	// Messages are pouring in when the client goes.
	ASSERT_TRUE(delegate.waitFor("message", 200));
	delete client;
	destroyed = true;
	// The destructor has joined the worker: nothing is left to deliver.
	EXPECT_EQ(TestHooks::liveTransports(), 0);
	EXPECT_EQ(workerThreadsAlive(), 0);
	EXPECT_EQ(late.load(), 0);
	EXPECT_LT(delegate.count("message"), 10000 + 1);
}

TEST(BayeuxLifetime, DestroyFromInsideACallback)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	RecordingDelegate delegate;
	std::atomic<Client *> client(new Client());
	std::atomic<bool> deleted(false);
	delegate.hook = [&](Client *c, const RecordingDelegate::Event &e) {
		if (e.kind == "message" && !deleted) {
			deleted = true;
			delete c;
		}
	};
	client.load()->setUrl(pd.bayeuxUrl().c_str());
	client.load()->setDelegate(&delegate);
	ASSERT_TRUE(client.load()->connect());
	ASSERT_TRUE(client.load()->subscribeToChannel("/video/77"));
	ASSERT_TRUE(delegate.waitFor("subscribed"));
	ASSERT_TRUE(pd.bayeuxFlood("{\"channel\":\"/video/77\",\"count\":1000,\"data\":{\"comment\":\"c\"}}"));
	// That worker cannot join itself: it ends on its own right after.
	ASSERT_TRUE(eventually([&] { return deleted.load() && TestHooks::liveTransports() == 0; }));
	ASSERT_TRUE(eventually([] { return workerThreadsAlive() == 0; }));
	EXPECT_EQ(delegate.count("message"), 1);
}

TEST(BayeuxLifetime, HeldCallbackDoesNotBlockSenders)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	RecordingDelegate delegate;
	Client client;
	client.setUrl(pd.bayeuxUrl().c_str());
	client.setDelegate(&delegate);
	std::mutex latchMutex;
	std::condition_variable latchChanged;
	bool held = false, released = false, heldTooLong = false;
	std::atomic<bool> connectAnswer(true);
	delegate.hook = [&](Client *c, const RecordingDelegate::Event &e) {
		if (e.kind != "error")
			return;
		std::unique_lock<std::mutex> guard(latchMutex);
		if (held)
			return;
		connectAnswer = c->connect();
		held = true;
		latchChanged.notify_all();
		// Bounded, so a sender that blocks cannot hang the test for ever.
		heldTooLong = !latchChanged.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
	};
	ASSERT_TRUE(pd.bayeuxReply("{\"channel\":\"/meta/subscribe\",\"json\":{\"channel\":\"/meta/subscribe\","
				   "\"successful\":false,\"subscription\":\"/video/77\"}}"));
	ASSERT_TRUE(client.connect());
	ASSERT_TRUE(client.subscribeToChannel("/video/77"));
	{
		std::unique_lock<std::mutex> guard(latchMutex);
		ASSERT_TRUE(latchChanged.wait_for(guard, std::chrono::seconds(10), [&] { return held; }));
	}
	// The worker sits in the error callback meanwhile; these return.
	EXPECT_TRUE(client.sendText("{\"channel\":\"/marker\"}"));
	EXPECT_TRUE(client.subscribeToChannel("/video/78"));
	{
		std::lock_guard<std::mutex> guard(latchMutex);
		EXPECT_FALSE(heldTooLong);
		released = true;
	}
	latchChanged.notify_all();
	EXPECT_FALSE(connectAnswer.load()); // the transport was connected
	// Once the callback returns, the worker writes what was queued and reads
	// the reply to the subscription sent meanwhile.
	EXPECT_TRUE(waitFrames(pd, "/marker", 1));
	ASSERT_TRUE(delegate.waitFor("subscribed"));
	EXPECT_EQ(delegate.texts("subscribed"), std::vector<std::string>{"/video/78"});
}

// The comment panel's policy: every lost connection is answered by connect
// and subscribe from inside the disconnect callback, which then keeps the
// lost transport's worker for a while (here: until the new subscription is
// confirmed, so the new connection is made meanwhile every time).
TEST(BayeuxLifetime, ReconnectingAfterEveryLossKeepsOneContextAndNoMemory)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	DoubleCA ca;
	for (const std::string &url : {pd.bayeuxUrl(), pd.bayeuxSecureUrl()}) {
		SCOPED_TRACE(url);
		RecordingDelegate delegate;
		std::atomic<int> heldInVain(0);
		delegate.hook = [&delegate, &heldInVain](Client *c, const RecordingDelegate::Event &e) {
			if (e.kind != "transportDisconnected")
				return;
			const int next = delegate.count("subscribed") + 1;
			c->connect();
			c->subscribeToChannel("/video/77");
			if (!delegate.waitFor("subscribed", next))
				heldInVain++;
		};
		{
			Client client;
			client.setUrl(url.c_str());
			client.setSSLDataSource(&ca);
			client.setDelegate(&delegate);
			TestHooks::resetPeakLiveContexts();
			ASSERT_TRUE(client.connect());
			ASSERT_TRUE(client.subscribeToChannel("/video/77"));

			const int warmUp = 5, losses = 50;
			long before = 0;
			for (int i = 1; i <= warmUp + losses; i++) {
				if (i == warmUp + 1)
					before = residentKb();
				ASSERT_TRUE(delegate.waitFor("subscribed", i)) << "loss " << i;
				ASSERT_TRUE(pd.bayeuxDrop("{\"mode\":\"abort\"}").ok());
				ASSERT_TRUE(delegate.waitFor("transportDisconnected", i)) << "loss " << i;
			}
			ASSERT_TRUE(delegate.waitFor("subscribed", warmUp + losses + 1));
			const long grown = residentKb() - before;

			// Still whole after all that: a comment gets through.
			ASSERT_TRUE(pd.bayeuxPublish("{\"channel\":\"/video/77\",\"data\":{\"comment\":\"after\"}}").ok());
			ASSERT_TRUE(delegate.waitFor("message"));
			EXPECT_EQ(delegate.texts("message"), std::vector<std::string>{"/video/77|after"});
			EXPECT_EQ(delegate.count("error"), 0) << delegate.texts("error")[0];
			EXPECT_EQ(heldInVain.load(), 0);
			EXPECT_EQ(TestHooks::peakLiveContexts(), 1);
			std::cout << "RSS grew by " << grown << " kB over " << losses << " losses\n";
			if (kMeasuresMemory)
				EXPECT_LT(grown, 2048);
		}
		EXPECT_EQ(TestHooks::liveContexts(), 0);
		EXPECT_EQ(TestHooks::liveTransports(), 0);
		EXPECT_EQ(workerThreadsAlive(), 0);
	}
}

TEST(BayeuxLifetime, ClientDestroyedRightBeforeExitLeavesNothing)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	struct Case {
		std::string url;
		std::string ca;
	} cases[] = {{pd.bayeuxUrl(), ""}, {pd.bayeuxSecureUrl(), PlatformDouble::caFile()}};
	for (const Case &c : cases) {
		std::vector<std::string> argv = {BAYEUX_EXIT_CHILD, c.url};
		if (!c.ca.empty())
			argv.push_back(c.ca);
		// The leak checker of the address build reports at exit and fails
		// the run; elsewhere the child checks for its worker itself.
		ziz::fixtures::CommandResult run = ziz::fixtures::runCommand(argv, ziz::fixtures::Millis(60000));
		EXPECT_TRUE(run.ok()) << c.url << " exit " << run.exitCode << ":\n" << run.output << run.error;
		EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
	}
}
