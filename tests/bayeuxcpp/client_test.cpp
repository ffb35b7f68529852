// The Bayeux client's exchanges, read back from the double's frame record.
#include "server_support.h"

#include <Client.h>
#include <RETime.h>
#include <TestHooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace BayeuxCpp;
using namespace bayeuxtest;

namespace {

const char kChannel[] = "/video/77";

class ClientTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(pd.ok()) << pd.error();
		client.reset(new Client());
		client->setUrl(pd.bayeuxUrl().c_str());
		client->setDelegate(&delegate);
	}
	void TearDown() override { client.reset(); }

	// Connected and subscribed to the channel with the double's defaults.
	// The first connect reply sends the still pending subscription again;
	// settle() waits until that second reply has been read as well.
	void connectAndSubscribe()
	{
		ASSERT_TRUE(client->connect());
		ASSERT_TRUE(client->subscribeToChannel(kChannel));
		ASSERT_TRUE(delegate.waitFor("subscribed"));
		settle();
	}

	// A publish to our own channel comes back after every earlier reply.
	void settle()
	{
		const std::string mark = "settle-" + std::to_string(++settles);
		client->sendText(("{\"channel\":\"/video/77\",\"data\":{\"comment\":\"" + mark + "\"}}").c_str());
		ASSERT_TRUE(eventually([&] {
			for (const std::string &m : delegate.texts("message"))
				if (m == std::string(kChannel) + "|" + mark)
					return true;
			return false;
		}));
	}

	void script(const std::string &channel, const std::string &json)
	{
		ASSERT_TRUE(pd.bayeuxReply("{\"channel\":\"" + channel + "\",\"json\":" + json + "}")) << json;
	}

	// Sends a marker and returns the client's frames up to it: anything the
	// client sent meanwhile is in the record before the marker.
	std::vector<Frame> framesUntilMarker(long long since)
	{
		client->sendText("{\"channel\":\"/marker\"}");
		EXPECT_TRUE(waitFrames(pd, "/marker", 1, since));
		std::vector<Frame> in = frames(pd, since);
		if (!in.empty())
			in.pop_back();
		return in;
	}

	PlatformDouble pd;
	RecordingDelegate delegate;
	std::unique_ptr<Client> client;
	int settles = 0;
};

} // namespace

TEST_F(ClientTest, ConnectAndSubscribeSequence)
{
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(client->subscribeToChannel(kChannel));
	EXPECT_TRUE(client->isPendingChannel(kChannel));
	EXPECT_FALSE(client->isSubscribedToChannel(kChannel));
	ASSERT_TRUE(delegate.waitFor("subscribed"));
	EXPECT_TRUE(client->isSubscribedToChannel(kChannel));
	EXPECT_FALSE(client->isPendingChannel(kChannel));

	settle();
	std::vector<Frame> in = frames(pd);
	std::vector<std::string> ch = channels(in);
	ASSERT_GE(ch.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(ch.begin(), ch.begin() + 3),
		  (std::vector<std::string>{"/meta/handshake", "/meta/connect", "/meta/subscribe"}));
	// The first connect reply may send the still pending subscription again.
	for (size_t i = 3; i + 1 < ch.size(); i++)
		EXPECT_EQ(ch[i], "/meta/subscribe");
	EXPECT_EQ(in[0].json.dump(), "{\"channel\":\"/meta/handshake\",\"minimumVersion\":\"1.0\","
				     "\"supportedConnectionTypes\":[\"websocket\"],\"version\":\"1.0\"}");
	EXPECT_EQ(in[1].json.dump(), "{\"channel\":\"/meta/connect\",\"clientId\":\"c1\",\"connectionType\":\"websocket\"}");
	EXPECT_EQ(in[2].json.dump(), "{\"channel\":\"/meta/subscribe\",\"clientId\":\"c1\",\"subscription\":\"/video/77\"}");
	// The subscribe went out before the connect reply was read.
	std::vector<std::string> kinds;
	for (const auto &e : delegate.events())
		if (e.kind != "message")
			kinds.push_back(e.kind == "willSend" ? e.kind + ":" + e.text : e.kind);
	ASSERT_GE(kinds.size(), 6u);
	EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 5),
		  (std::vector<std::string>{"transportConnected", "willSend:/meta/handshake", "willSend:/meta/connect",
					    "willSend:/meta/subscribe", "connected"}));
	EXPECT_EQ(delegate.count("connected"), 1);
	EXPECT_EQ(delegate.count("subscribed"), 1);

}

TEST_F(ClientTest, EveryFrameIsCompactWithoutIdOrExt)
{
	connectAndSubscribe();
	client->disconnect();
	ASSERT_TRUE(delegate.waitFor("disconnected"));
	std::vector<Frame> in = frames(pd);
	ASSERT_GE(in.size(), 4u);
	for (const Frame &f : in) {
		EXPECT_EQ(f.text.find(' '), std::string::npos) << f.text;
		EXPECT_EQ(f.text.find('\n'), std::string::npos) << f.text;
		EXPECT_FALSE(f.json.has("id")) << f.text;
		EXPECT_FALSE(f.json.has("ext")) << f.text;
		EXPECT_EQ(f.text.find("\"clientId\":\"\""), std::string::npos) << f.text;
	}
}

TEST_F(ClientTest, RepliesInOneArrayAreHandledInOrder)
{
	script("/meta/handshake",
	       "[{\"channel\":\"/meta/handshake\",\"successful\":true,\"clientId\":\"c7\","
	       "\"supportedConnectionTypes\":[\"websocket\"]},{\"channel\":\"/meta/connect\",\"successful\":true}]");
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(client->subscribeToChannel(kChannel));
	ASSERT_TRUE(delegate.waitFor("connected"));
	ASSERT_TRUE(waitFrames(pd, "/meta/subscribe", 1));
	std::vector<std::string> sent = delegate.texts("willSend");
	ASSERT_GE(sent.size(), 3u);
	EXPECT_EQ(sent[1], "/meta/connect");
	EXPECT_EQ(sent[2], "/meta/subscribe");
	// The connect and subscribe were sent before the array's connect reply
	// made the client connected.
	auto events = delegate.events();
	size_t subscribeAt = 0, connectedAt = 0;
	for (size_t i = 0; i < events.size(); i++) {
		if (events[i].kind == "willSend" && events[i].text == "/meta/subscribe" && !subscribeAt)
			subscribeAt = i;
		if (events[i].kind == "connected" && !connectedAt)
			connectedAt = i;
	}
	EXPECT_LT(subscribeAt, connectedAt);
	EXPECT_EQ(text(client->clientId()), "c7");
}

TEST_F(ClientTest, RefusedHandshakes)
{
	struct Case {
		const char *reply;
		int code;
		const char *description;
	} cases[] = {
		{"{\"channel\":\"/meta/handshake\",\"error\":\"403::x\",\"clientId\":\"c9\","
		 "\"supportedConnectionTypes\":[\"websocket\"]}",
		 -777003, "403::x"},
		{"{\"channel\":\"/meta/handshake\",\"error\":\"50%s%n\"}", -777003, "50%s%n"},
		{"{\"channel\":\"/meta/handshake\",\"clientId\":\"\",\"supportedConnectionTypes\":[\"websocket\"]}",
		 -777004, "Handshake clientId is empty."},
		{"{\"channel\":\"/meta/handshake\",\"clientId\":\"c1\",\"supportedConnectionTypes\":[]}", -777005,
		 "Handshake supported connection types is empty."},
		{"{\"channel\":\"/meta/handshake\",\"clientId\":\"c1\",\"supportedConnectionTypes\":[\"long-polling\"]}",
		 -777006,
		 "Can't find implemented bayeux transport protocol type from supported by the server: [long-polling]"},
	};
	for (const Case &c : cases) {
		RecordingDelegate d;
		int code = 0;
		d.hook = [&](Client *cl, const RecordingDelegate::Event &e) {
			if (e.kind == "error")
				code = cl->lastError().code();
		};
		pd.reset();
		Client cl;
		cl.setUrl(pd.bayeuxUrl().c_str());
		cl.setDelegate(&d);
		script("/meta/handshake", c.reply);
		ASSERT_TRUE(cl.connect());
		ASSERT_TRUE(d.waitFor("error")) << c.reply;
		EXPECT_EQ(d.texts("error"), std::vector<std::string>{c.description});
		EXPECT_EQ(code, c.code);
		// Nothing more was sent, and the transport stays open.
		cl.sendText("{\"channel\":\"/marker\"}");
		ASSERT_TRUE(waitFrames(pd, "/marker", 1));
		EXPECT_EQ(channels(frames(pd)), (std::vector<std::string>{"/meta/handshake", "/marker"})) << c.reply;
		EXPECT_TRUE(cl.isTransportConnected());
	}
}

TEST_F(ClientTest, SubscriptionReplies)
{
	struct Case {
		const char *successful; // the JSON text of "successful", or null for none
		const char *error;      // the reply's "error", or null
		bool subscribed;
		const char *description;
	} cases[] = {
		{nullptr, nullptr, true, nullptr},  {"true", nullptr, true, nullptr},   {"1", nullptr, true, nullptr},
		{"\"TRUE\"", nullptr, true, nullptr}, {"false", "403::denied", false, "403::denied"},
		{"0", nullptr, false, "Unsuccessful subscribing to channel: /video/77."},
		{"\"false\"", nullptr, false, "Unsuccessful subscribing to channel: /video/77."},
		{"\"yes\"", nullptr, false, "Unsuccessful subscribing to channel: /video/77."},
	};
	for (const Case &c : cases) {
		pd.reset();
		RecordingDelegate d;
		Error seen;
		d.hook = [&](Client *cl, const RecordingDelegate::Event &e) {
			if (e.kind == "error")
				seen = cl->lastError();
		};
		Client cl;
		cl.setUrl(pd.bayeuxUrl().c_str());
		cl.setDelegate(&d);
		std::string reply = "{\"channel\":\"/meta/subscribe\",\"subscription\":\"/video/77\"";
		if (c.successful)
			reply += std::string(",\"successful\":") + c.successful;
		if (c.error)
			reply += std::string(",\"error\":\"") + c.error + "\"";
		script("/meta/subscribe", reply + "}");
		ASSERT_TRUE(cl.connect());
		ASSERT_TRUE(cl.subscribeToChannel(kChannel));
		ASSERT_TRUE(d.waitFor(c.subscribed ? "subscribed" : "error")) << reply;
		EXPECT_EQ(cl.isSubscribedToChannel(kChannel), c.subscribed) << reply;
		EXPECT_FALSE(cl.isPendingChannel(kChannel)) << reply;
		if (!c.subscribed) {
			EXPECT_EQ(d.texts("error"), std::vector<std::string>{c.description});
			const Error &e = seen;
			EXPECT_EQ(e.code(), -777008);
			REVariant *channel = e.userInfo().findTypedValue("channel", REVariant::StringType);
			ASSERT_NE(channel, nullptr);
			EXPECT_EQ(text(channel->toString()), kChannel);
		}
		EXPECT_EQ(d.count("connected"), 1) << reply;
	}
}

TEST_F(ClientTest, SubscriptionRepliesWithoutOrForAnotherChannel)
{
	connectAndSubscribe();
	const char other[] = "{\"channel\":\"/meta/subscribe\",\"successful\":true,\"subscription\":\"/other\","
			     "\"advice\":{\"reconnect\":\"handshake\",\"interval\":5}}";
	script("/meta/subscribe", "{\"channel\":\"/meta/subscribe\",\"successful\":true}");
	script("/meta/subscribe", other);
	script("/meta/subscribe", other);
	ASSERT_TRUE(client->subscribeToChannel("/b"));
	ASSERT_TRUE(delegate.waitFor("error"));
	EXPECT_EQ(delegate.texts("error"), std::vector<std::string>{"Can't find subscription key."});
	// Sends the still pending "/b" again, and "/c": both answered for "/other".
	const long long before = lastSeq(pd);
	ASSERT_TRUE(client->subscribeToChannel("/c"));
	ASSERT_TRUE(waitFrames(pd, "/meta/subscribe", 2, before));
	settle();
	EXPECT_EQ(delegate.count("subscribed"), 1);
	EXPECT_EQ(delegate.count("error"), 1);
	EXPECT_EQ(client->advice().reconnect(), Advice::ReconnectRetry);
	EXPECT_EQ(client->advice().interval(), 0);
	EXPECT_TRUE(client->isPendingChannel("/b"));
	EXPECT_TRUE(client->isPendingChannel("/c"));
}

TEST_F(ClientTest, SubscribeAndUnsubscribeCalls)
{
	EXPECT_FALSE(client->subscribeToChannel(nullptr));
	connectAndSubscribe();
	long long since = lastSeq(pd);
	EXPECT_TRUE(client->subscribeToChannel("/twice"));
	EXPECT_TRUE(client->subscribeToChannel("/twice"));
	EXPECT_TRUE(client->subscribeToChannel(kChannel));
	std::vector<Frame> sent = framesUntilMarker(since);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].json.str("subscription"), "/twice");
	ASSERT_TRUE(delegate.waitFor("subscribed", 2));
	settle();

	// A channel still pending: no unsubscribe for it.
	ASSERT_TRUE(pd.bayeuxReply("{\"channel\":\"/meta/subscribe\",\"json\":{\"channel\":\"/meta/subscribe\","
				   "\"successful\":true,\"subscription\":\"/late\"},\"delay_ms\":3000}"));
	ASSERT_TRUE(client->subscribeToChannel("/late"));
	EXPECT_TRUE(client->isPendingChannel("/late"));
	EXPECT_FALSE(client->unsubscribeFromChannel("/late"));
	EXPECT_FALSE(client->unsubscribeFromChannel(nullptr));
	EXPECT_FALSE(client->unsubscribeFromChannel("/never"));

	framesUntilMarker(lastSeq(pd)); // the "/late" subscribe has arrived
	since = lastSeq(pd);
	client->unsubscribeAllChannels();
	EXPECT_FALSE(client->isPendingChannel("/late"));
	sent = framesUntilMarker(since);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].json.dump(), "{\"channel\":\"/meta/unsubscribe\",\"clientId\":\"c1\",\"subscription\":\"/video/77\"}");
	EXPECT_EQ(sent[1].json.str("subscription"), "/twice");
	ASSERT_TRUE(delegate.waitFor("unsubscribed", 2));
	EXPECT_FALSE(client->isSubscribedToChannel(kChannel));
}

TEST_F(ClientTest, OnlyMapDataOnSubscribedChannelsIsDelivered)
{
	connectAndSubscribe();
	ASSERT_TRUE(pd.bayeuxPublish("{\"channel\":\"/video/78\",\"data\":{\"comment\":\"no\"},\"to\":\"all\"}").ok());
	ASSERT_TRUE(pd.bayeuxPublish("{\"channel\":\"/video/77\",\"data\":\"a string\"}").ok());
	ASSERT_TRUE(pd.bayeuxPublish("{\"channel\":\"/video/77\",\"data\":{\"comment\":\"yes\"}}").ok());
	ASSERT_TRUE(eventually([&] { return delegate.texts("message").back() == "/video/77|yes"; }));
	settle();
	std::vector<std::string> got;
	for (const std::string &m : delegate.texts("message"))
		if (m.find("settle") == std::string::npos)
			got.push_back(m);
	EXPECT_EQ(got, std::vector<std::string>{"/video/77|yes"});
	EXPECT_EQ(delegate.count("error"), 0);
}

namespace {
// The seconds the client's ticks were given, in order.
std::mutex gAdviceTicksMutex;
std::vector<unsigned> gAdviceTicks;
void recordAdviceTick(Client *, unsigned now)
{
	std::lock_guard<std::mutex> guard(gAdviceTicksMutex);
	gAdviceTicks.push_back(now);
}
} // namespace

// Advice received in second T plans the retry for T + 2 (3 s x 0.9, whole
// seconds). Counted in the client's own ticks, which a loaded machine may
// deliver late: the retry goes in the first tick of a second at or past the
// plan, and no tick of T + 2 or later passes without it; and it is never
// sent within a second of the reply.
TEST_F(ClientTest, AdviceRetryIsPlannedByTheWallClock)
{
	ASSERT_TRUE(pd.bayeuxAdvice("{\"advice\":{\"reconnect\":\"retry\",\"interval\":0,\"timeout\":3000}}"));
	typedef std::chrono::steady_clock Clock;
	std::atomic<Clock::rep> connectedAt(0), resentAt(0);
	std::atomic<int> connects(0);
	// T, and the ticks counted when the reply came and when the retry went.
	std::atomic<unsigned> adviceSecond(0);
	std::atomic<long> ticksAtReply(-1), ticksAtRetry(-1);
	{
		std::lock_guard<std::mutex> guard(gAdviceTicksMutex);
		gAdviceTicks.clear();
	}
	TestHooks::setUpdateObserver(&recordAdviceTick);
	delegate.hook = [&](Client *, const RecordingDelegate::Event &e) {
		std::lock_guard<std::mutex> guard(gAdviceTicksMutex);
		if (e.kind == "connected") {
			connectedAt = Clock::now().time_since_epoch().count();
			adviceSecond = RETime::seconds();
			ticksAtReply = long(gAdviceTicks.size());
		}
		if (e.kind == "willSend" && e.text == "/meta/connect" && ++connects == 2) {
			resentAt = Clock::now().time_since_epoch().count();
			ticksAtRetry = long(gAdviceTicks.size());
		}
	};
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(waitFrames(pd, "/meta/connect", 2, 0, 8000));
	TestHooks::setUpdateObserver(nullptr);
	const double waited = std::chrono::duration<double>(Clock::duration(resentAt.load() - connectedAt.load())).count();
	EXPECT_GT(waited, 1.0);

	std::lock_guard<std::mutex> guard(gAdviceTicksMutex);
	ASSERT_GT(ticksAtRetry.load(), ticksAtReply.load());
	// The retry went in a tick (the observer sees each tick first).
	const unsigned retrySecond = gAdviceTicks[size_t(ticksAtRetry - 1)];
	EXPECT_GE(retrySecond, adviceSecond + 1) << "T " << adviceSecond;
	for (long i = ticksAtReply; i < ticksAtRetry - 1; i++)
		EXPECT_LT(gAdviceTicks[size_t(i)], adviceSecond + 2) << "a tick of second " << gAdviceTicks[size_t(i)]
								     << " passed without the retry; T " << adviceSecond;
}

TEST_F(ClientTest, AdviceUnderTheTransportNameReplacesTheTopLevel)
{
	ASSERT_TRUE(pd.bayeuxAdvice("{\"advice\":{\"timeout\":3000,\"websocket\":{\"reconnect\":\"retry\"}}}"));
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected"));
	ASSERT_TRUE(eventually([&] { return client->advice().timeout() == -1; }));
	Advice advice = client->advice();
	EXPECT_EQ(advice.reconnect(), Advice::ReconnectRetry);
	EXPECT_EQ(advice.interval(), -1);
	EXPECT_EQ(advice.timeout(), -1);
}

TEST_F(ClientTest, AdviceHandshakeRenewsTheClientId)
{
	connectAndSubscribe();
	// "/pending" stays pending: its reply is held back.
	ASSERT_TRUE(pd.bayeuxReply("{\"channel\":\"/meta/subscribe\",\"json\":{\"channel\":\"/meta/subscribe\","
				   "\"successful\":true,\"subscription\":\"/pending\"},\"delay_ms\":60000}"));
	ASSERT_TRUE(client->subscribeToChannel("/pending"));
	// The next connect reply advises a handshake at the next tick.
	ASSERT_TRUE(pd.bayeuxAdvice("{\"advice\":{\"reconnect\":\"handshake\",\"interval\":0,\"timeout\":1000}}"));
	const long long since = lastSeq(pd);
	client->sendText("{\"channel\":\"/meta/connect\",\"clientId\":\"c1\",\"connectionType\":\"websocket\"}");
	ASSERT_TRUE(waitFrames(pd, "/meta/handshake", 1, since));
	ASSERT_TRUE(eventually([&] { return text(client->clientId()) == "c2"; })) << [&] {
		std::string all;
		for (const Frame &f : frames(pd, 0, "any"))
			all += f.dir + " " + f.text + "\n";
		return all;
	}();
	ASSERT_TRUE(waitFrames(pd, "/meta/connect", 2, since));
	// The new connect goes out before the renewed subscriptions; a marker
	// sent behind them arrives after every one of them.
	ASSERT_TRUE(waitFrames(pd, "/meta/subscribe", 1, since));
	client->sendText("{\"channel\":\"/marker\"}");
	ASSERT_TRUE(waitFrames(pd, "/marker", 1, since));
	std::vector<Frame> after = frames(pd, since);
	std::vector<std::string> ch = channels(after);
	const long long socket = after.front().socket;
	for (const Frame &f : after)
		EXPECT_EQ(f.socket, socket);
	size_t hs = std::find(ch.begin(), ch.end(), "/meta/handshake") - ch.begin();
	ASSERT_LT(hs + 2, ch.size() + 1);
	// Only the pending channel is subscribed again, with the new id.
	bool pendingResent = false, subscribedResent = false;
	for (size_t i = hs; i < after.size(); i++) {
		if (after[i].json.str("channel") == "/meta/subscribe") {
			pendingResent |= after[i].json.str("subscription") == "/pending" && after[i].json.str("clientId") == "c2";
			subscribedResent |= after[i].json.str("subscription") == kChannel;
		}
	}
	EXPECT_TRUE(pendingResent);
	EXPECT_FALSE(subscribedResent);
}

TEST_F(ClientTest, DisconnectKeepsTheClientId)
{
	connectAndSubscribe();
	client->disconnect();
	EXPECT_TRUE(client->isDisconnecting());
	ASSERT_TRUE(delegate.waitFor("disconnected"));
	EXPECT_TRUE(client->subscribedChannels().isEmpty());
	EXPECT_EQ(text(client->clientId()), "c1");
	EXPECT_FALSE(client->isBayeuxConnected());
	// The transport is given up after the callback returns, and closes.
	ASSERT_TRUE(eventually([&] { return openSockets(pd) == 0; }));
	EXPECT_FALSE(client->isTransportConnected());
	// Its workers are joined with the client: nothing can follow.
	client.reset();
	EXPECT_EQ(delegate.count("transportDisconnected"), 0);
}

TEST_F(ClientTest, WaitUntilSentFollowsTheQueue)
{
	// Without a transport nothing is waited for.
	EXPECT_TRUE(client->waitUntilSent(0));
	connectAndSubscribe();
	const long long since = lastSeq(pd);
	// A slow worker: the bound ends the first wait with the disconnect still
	// queued; the second sees it handed to the connection.
	TestHooks::setWriteDelayMs(300);
	client->disconnect();
	const bool early = client->waitUntilSent(20);
	const bool written = client->waitUntilSent(5000);
	TestHooks::setWriteDelayMs(0);
	EXPECT_FALSE(early);
	EXPECT_TRUE(written);
	ASSERT_TRUE(delegate.waitFor("disconnected"));
	const std::vector<std::string> sent = channels(frames(pd, since));
	EXPECT_NE(std::find(sent.begin(), sent.end(), "/meta/disconnect"), sent.end());
}

TEST_F(ClientTest, DroppedSocketClearsStateAndReconnectsFromTheCallback)
{
	connectAndSubscribe();
	struct Seen {
		std::string clientId;
		unsigned subscribed = 99;
		bool bayeux = true, transport = true, reconnect = false, resubscribe = false;
	} seen;
	delegate.hook = [&](Client *c, const RecordingDelegate::Event &e) {
		if (e.kind != "transportDisconnected" || !seen.transport)
			return;
		seen.clientId = text(c->clientId());
		seen.subscribed = c->subscribedChannels().count();
		seen.bayeux = c->isBayeuxConnected();
		seen.transport = c->isTransportConnected();
		seen.reconnect = c->connect();
		seen.resubscribe = c->subscribeToChannel(kChannel);
	};
	const long long since = lastSeq(pd);
	ASSERT_TRUE(pd.bayeuxDrop("{\"mode\":\"abort\"}").ok());
	ASSERT_TRUE(delegate.waitFor("subscribed", 2));
	EXPECT_EQ(seen.clientId, "");
	EXPECT_EQ(seen.subscribed, 0u);
	EXPECT_FALSE(seen.bayeux);
	EXPECT_FALSE(seen.transport);
	EXPECT_TRUE(seen.reconnect);
	EXPECT_TRUE(seen.resubscribe);
	std::vector<Frame> after = frames(pd, since);
	std::vector<std::string> ch = channels(after);
	ASSERT_GE(ch.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(ch.begin(), ch.begin() + 3),
		  (std::vector<std::string>{"/meta/handshake", "/meta/connect", "/meta/subscribe"}));
	EXPECT_NE(after.front().socket, frames(pd).front().socket);
	EXPECT_EQ(text(client->clientId()), "c2");
}

TEST_F(ClientTest, ConnectWhileConnectedOrOpening)
{
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected"));
	EXPECT_FALSE(client->connect());
	EXPECT_TRUE(client->isTransportConnected());
	EXPECT_EQ(openSockets(pd), 1);

	// A stalled listener: the upgrade is never answered, so it stays opening.
	// The delegate outlives the client, whose destruction joins its workers.
	RecordingDelegate d;
	Client stalled;
	stalled.setDelegate(&d);
	stalled.setUrl(pd.bayeuxUrl().c_str());
	ASSERT_TRUE(pd.bayeuxStall());
	ASSERT_TRUE(stalled.connect());
	EXPECT_TRUE(stalled.connect());
	EXPECT_FALSE(stalled.isTransportConnected());
	ASSERT_TRUE(pd.bayeuxAccept());
	// The replacement opens; the transport it replaced reports nothing.
	ASSERT_TRUE(d.waitFor("transportConnected"));
	EXPECT_EQ(d.count("transportConnected"), 1);
	EXPECT_EQ(d.count("transportDisconnected"), 0);
	client.reset();
	stalled.setDelegate(nullptr);
}

TEST(BayeuxClientUrl, AddressParts)
{
	struct Case {
		const char *url, *host, *path;
		int port;
		bool ssl;
	} cases[] = {
		{"ws://127.0.0.1:9000/bayeux", "127.0.0.1", "/bayeux", 9000, false},
		{"wss://host/bayeux", "host", "/bayeux", 0, true},
		{"host", "host", "/", 0, false},
		{"host/a:1", "host/a", "/a:1", 1, false},
		{"https://h:0x10/p?q=1", "h", "/p?q=1", 16, true},
	};
	for (const Case &c : cases) {
		Client client;
		client.setUrl(c.url);
		EXPECT_EQ(text(client.url()), c.url);
		EXPECT_EQ(text(client.host()), c.host) << c.url;
		EXPECT_EQ(text(client.path()), c.path) << c.url;
		EXPECT_EQ(client.port(), c.port) << c.url;
		EXPECT_EQ(client.isUseSSL(), c.ssl) << c.url;
	}
	Client fresh;
	EXPECT_TRUE(fresh.isUsingAdviceReconnect());
	EXPECT_FALSE(fresh.setUsingIPV6(true));
	EXPECT_EQ(text(Client::availableConnectionTypes().firstNode()->value), "websocket");
}

TEST_F(ClientTest, PublishIdsWrapAround)
{
	connectAndSubscribe();
	EXPECT_FALSE(client->sendMessageToChannel(REVariantMap(), kChannel));
	REVariantMap data;
	data["comment"] = "hi";
	EXPECT_FALSE(client->sendMessageToChannel(data, "/not-subscribed"));
	const bool firstOfProcess = TestHooks::peekNextMessageId() == 1;
	const long long since = lastSeq(pd);
	ASSERT_TRUE(client->sendMessageToChannel(data, kChannel));
	TestHooks::setNextMessageId(9999998);
	ASSERT_TRUE(client->sendMessageToChannel(data, kChannel));
	ASSERT_TRUE(client->sendMessageToChannel(data, kChannel));
	ASSERT_TRUE(waitFrames(pd, kChannel, 3, since));
	std::vector<long long> ids;
	for (const Frame &f : frames(pd, since))
		if (f.json.str("channel") == kChannel)
			ids.push_back(f.json.integer("id"));
	ASSERT_EQ(ids.size(), 3u);
	if (firstOfProcess)
		EXPECT_EQ(ids[0], 1);
	EXPECT_EQ(ids[1], 9999998);
	EXPECT_EQ(ids[2], 1);
}

TEST_F(ClientTest, PublishRefusedByTheTransportIsNotSent)
{
	connectAndSubscribe();
	REVariantMap tooLong;
	tooLong["comment"] = std::string(5000, 'x').c_str();
	REVariantMap tooDeep;
	REVariantMap *level = &tooDeep;
	for (int i = 0; i < 3000; i++)
		level = &(*level)["n"].toMap();
	const long long since = lastSeq(pd);
	// Refused by the transport: reported, as every refused message is.
	EXPECT_FALSE(client->sendMessageToChannel(tooLong, kChannel));
	ASSERT_EQ(delegate.count("error"), 1);
	const std::string error = delegate.texts("error")[0];
	EXPECT_EQ(error.rfind("Error sending ", 0), 0u) << error;
	EXPECT_NE(error.find(" bytes. Can't send more than 4096 bytes."), std::string::npos) << error;
	// Deeper than the JSON conversion takes: nothing to send.
	EXPECT_FALSE(client->sendMessageToChannel(tooDeep, kChannel));
	REVariantMap fits;
	fits["comment"] = "fits";
	EXPECT_TRUE(client->sendMessageToChannel(fits, kChannel));
	/* The channel's publishes only: the client's own connect polls may
	 * come in between, when a loaded machine makes one due. */
	std::vector<Frame> sent;
	for (const Frame &f : framesUntilMarker(since))
		if (f.json.str("channel") == kChannel)
			sent.push_back(f);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].json.at("data").str("comment"), "fits");
}

TEST_F(ClientTest, ThreadCreationFailureFreesTheTransport)
{
	const int live = TestHooks::liveTransports();
	TestHooks::setFailThreadCreation(true);
	EXPECT_FALSE(client->connect());
	TestHooks::setFailThreadCreation(false);
	EXPECT_EQ(TestHooks::liveTransports(), live);
	EXPECT_FALSE(client->isTransportConnected());
	EXPECT_FALSE(client->sendText("x"));
	EXPECT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected"));
}

TEST_F(ClientTest, StoppingAnOpeningTransportEndsItsWorker)
{
	ASSERT_TRUE(pd.bayeuxStall());
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(eventually([&] { return openSockets(pd) == 0 && TestHooks::runningWorkers() == 1; }));
	client.reset();
	EXPECT_EQ(TestHooks::runningWorkers(), 0);
	EXPECT_EQ(TestHooks::liveTransports(), 0);
}

// Floods of data messages in frames of random size, plain or cut into
// fragments, and from a long-poll server that sends each batch only with the
// reply to a connect the client has sent: every message arrives, in the
// server's order. Against the long-poll server the client asks for the next
// batch as soon as one is handed over; waiting for the advice timer instead
// (27 s here) would leave the flood standing after its first batch.
TEST(ClientFlood, BatchesOfRandomSizeArriveInTheServersOrder)
{
	struct Case {
		const char *name;
		bool longPoll;
		const char *form;
	} cases[] = {
		{"frames", false, "array"},
		{"fragmented frames", false, "fragmented"},
		{"long-poll batches", true, "array"},
		{"fragmented long-poll batches", true, "fragmented"},
	};
	const int count = 8000;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		PlatformDouble pd;
		ASSERT_TRUE(pd.ok()) << pd.error();
		ASSERT_TRUE(pd.bayeuxOptions(std::string("{\"long_poll\":") + (c.longPoll ? "true" : "false") + "}"));
		RecordingDelegate delegate;
		Client client;
		client.setUrl(pd.bayeuxUrl().c_str());
		client.setDelegate(&delegate);
		ASSERT_TRUE(client.connect());
		ASSERT_TRUE(client.subscribeToChannel(kChannel));
		ASSERT_TRUE(delegate.waitFor("subscribed"));
		ASSERT_TRUE(pd.bayeuxFlood("{\"channel\":\"/video/77\",\"count\":" + std::to_string(count) +
					   ",\"form\":\"" + c.form +
					   "\",\"fragment_bytes\":700,\"batch_min\":1,\"batch_max\":300,\"seed\":7}"));
		// The bound only ends a hang.
		EXPECT_TRUE(eventually([&] { return delegate.count("message") >= count; }, 60000))
			<< delegate.count("message") << " of " << count;
		const std::vector<std::string> got = delegate.texts("message");
		int expected = 1;
		for (const std::string &m : got) {
			if (m != std::string(kChannel) + "|第" + std::to_string(expected) + "条") {
				ADD_FAILURE() << "message " << expected << " came as " << m;
				break;
			}
			++expected;
		}
		// The batches were of many sizes, and the long-poll ones each
		// carried a connect reply.
		std::set<size_t> sizes;
		int connectReplies = 0;
		for (const Frame &f : frames(pd, 0, "out")) {
			if (!f.json.ok() || f.text.find("\"seq\"") == std::string::npos)
				continue;
			size_t data = 0;
			for (const Json &m : f.json.items())
				data += m.has("data");
			sizes.insert(data);
			connectReplies += f.text.find("/meta/connect") != std::string::npos;
		}
		EXPECT_GT(sizes.size(), 20u);
		if (c.longPoll)
			EXPECT_GT(connectReplies, 20);
	}
}
