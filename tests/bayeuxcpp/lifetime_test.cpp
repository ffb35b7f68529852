// Lifetime under load and re-entrance; meant for the TSan and ASan builds.
#include "server_support.h"

#include <Client.h>
#include <TestHooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace BayeuxCpp;
using namespace bayeuxtest;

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
	ASSERT_TRUE(delegate.waitFor("message", 200));
	delete client;
	destroyed = true;
	ASSERT_TRUE(eventually([] { return TestHooks::liveTransports() == 0; }));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
	ASSERT_TRUE(eventually([&] { return deleted.load() && TestHooks::liveTransports() == 0; }));
	EXPECT_EQ(delegate.count("message"), 1);
}

TEST(BayeuxLifetime, SleepingCallbackDoesNotBlockSenders)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	RecordingDelegate delegate;
	Client client;
	client.setUrl(pd.bayeuxUrl().c_str());
	client.setDelegate(&delegate);
	std::atomic<bool> sleeping(false), woke(false), connectAnswer(true);
	delegate.hook = [&](Client *c, const RecordingDelegate::Event &e) {
		if (e.kind != "error" || sleeping)
			return;
		connectAnswer = c->connect();
		sleeping = true;
		std::this_thread::sleep_for(std::chrono::seconds(1));
		woke = true;
	};
	ASSERT_TRUE(pd.bayeuxReply("{\"channel\":\"/meta/subscribe\",\"json\":{\"channel\":\"/meta/subscribe\","
				   "\"successful\":false,\"subscription\":\"/video/77\"}}"));
	ASSERT_TRUE(client.connect());
	ASSERT_TRUE(client.subscribeToChannel("/video/77"));
	ASSERT_TRUE(eventually([&] { return sleeping.load(); }));
	EXPECT_TRUE(client.sendText("{\"channel\":\"/marker\"}"));
	EXPECT_TRUE(client.subscribeToChannel("/video/78"));
	EXPECT_FALSE(woke.load());
	EXPECT_FALSE(connectAnswer.load()); // the transport was connected
	ASSERT_TRUE(waitFrames(pd, "/marker", 1));
	ASSERT_TRUE(eventually([&] { return woke.load(); }));
}

TEST(BayeuxLifetime, ConnectAndDropCyclesLeaveNoWorker)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	{
		RecordingDelegate delegate;
		Client client;
		client.setUrl(pd.bayeuxUrl().c_str());
		client.setDelegate(&delegate);
		for (int i = 1; i <= 20; i++) {
			ASSERT_TRUE(client.connect()) << i;
			ASSERT_TRUE(delegate.waitFor("connected", i)) << i;
			ASSERT_TRUE(pd.bayeuxDrop("{\"mode\":\"abort\"}").ok());
			ASSERT_TRUE(delegate.waitFor("transportDisconnected", i)) << i;
		}
	}
	ASSERT_TRUE(eventually([] { return TestHooks::runningWorkers() == 0; }));
	TestHooks::shutdownWorkers();
	EXPECT_EQ(workerThreadsAlive(), 0);
	EXPECT_EQ(TestHooks::liveTransports(), 0);
}
