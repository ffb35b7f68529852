// The WebSocket transport against the platform double's Bayeux server.
#include "raw_ws_server.h"
#include "server_support.h"

#include <Client.h>
#include <RETime.h>
#include <TestHooks.h>
#include <WebSocket.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace BayeuxCpp;
using namespace bayeuxtest;

namespace {

// Gives each test its own server double and delegate. A client made in a test body is destroyed
// before these members, so callbacks during its teardown still find the delegate alive.
class TransportTest : public ::testing::Test {
protected:
	// A fatal failure here keeps the test body from running against a server that did not start.
	void SetUp() override { ASSERT_TRUE(pd.ok()) << pd.error(); }

	// Returns the client unconnected, so a test can still set hooks and options before a worker
	// exists.
	std::unique_ptr<Client> makeClient(const std::string &url)
	{
		std::unique_ptr<Client> c(new Client());
		c->setUrl(url.c_str());
		c->setDelegate(&delegate);
		return c;
	}

	PlatformDouble pd;
	RecordingDelegate delegate;
};

} // namespace

TEST_F(TransportTest, UpgradeRequestAndQueuedMessages)
{
	auto client = makeClient(pd.bayeuxUrl());
	ASSERT_TRUE(client->connect());
	// Queued before the connection is open, so they precede the handshake.
	for (const char *m : {"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"})
		EXPECT_TRUE(client->sendText(m));
	// Frames arrive in sending order, so once the handshake is recorded the three queued texts are
	// recorded too.
	ASSERT_TRUE(waitFrames(pd, "/meta/handshake", 1));
	std::vector<Frame> in = frames(pd);
	// At least four, since the client may have sent more after its handshake. Fatal, because the
	// elements are indexed below.
	ASSERT_GE(in.size(), 4u);
	EXPECT_EQ(in[0].text, "{\"n\":1}");
	EXPECT_EQ(in[1].text, "{\"n\":2}");
	EXPECT_EQ(in[2].text, "{\"n\":3}");
	EXPECT_EQ(channels({in[3]}), std::vector<std::string>{"/meta/handshake"});

	Json records = sockets(pd).at("records");
	ASSERT_EQ(records.items().size(), 1u);
	Json socket = records.items()[0];
	EXPECT_EQ(socket.str("path"), "/bayeux");
	EXPECT_EQ(socket.str("host"), "127.0.0.1");
	EXPECT_EQ(socket.str("origin"), "origin") << socket.dump();
	// No subprotocol is requested; the record may show that as a missing member or as null.
	EXPECT_TRUE(!socket.has("protocol") || json_is_null(socket.at("protocol").get())) << socket.dump();
}

TEST_F(TransportTest, SendLimitIsReportedOnTheSendersThread)
{
	auto client = makeClient(pd.bayeuxUrl());
	// Atomic because the hook can run on the worker's thread as well as on this one.
	std::atomic<bool> errorOnSender(false);
	const std::thread::id sender = std::this_thread::get_id();
	// Set before connect(), since the worker reads the hook once it runs and nothing guards that
	// member.
	delegate.hook = [&](Client *, const RecordingDelegate::Event &e) {
		if (e.kind == "error")
			errorOnSender = std::this_thread::get_id() == sender;
	};
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected"));

	// Taken once the client is connected, so the frames counted below are those sent from here on.
	const long long since = lastSeq(pd);
	// One text exactly at the limit and one a single byte over it.
	const std::string fits(4096, 'a'), tooLong(4097, 'b');
	EXPECT_TRUE(client->sendText(fits.c_str()));
	EXPECT_FALSE(client->sendText(tooLong.c_str()));
	// No waiting here: the error is delivered before sendText() returns, on the calling thread.
	ASSERT_EQ(delegate.texts("error"),
		  std::vector<std::string>{"Error sending 4097 bytes. Can't send more than 4096 bytes."});
	EXPECT_TRUE(errorOnSender);
	client->sendText("after");
	// Had the refused text gone out, it would have arrived ahead of "after" and made three frames.
	// Two frames show that it was dropped whole and that the connection still works.
	ASSERT_TRUE(eventually([&] { return frames(pd, since).size() >= 2; }));
	std::vector<Frame> in = frames(pd, since);
	ASSERT_EQ(in.size(), 2u);
	EXPECT_EQ(in[0].size, 4096);
	EXPECT_EQ(in[1].text, "after");
	EXPECT_TRUE(client->isTransportConnected());
}

TEST_F(TransportTest, ReceivedMessagesAreReassembledAndParsed)
{
	auto client = makeClient(pd.bayeuxUrl());
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(client->subscribeToChannel("/video/77"));
	ASSERT_TRUE(delegate.waitFor("subscribed"));

	struct Case {
		const char *publish;
		const char *expectKind;
		const char *expectText;
	} cases[] = {
		{"{\"channel\":\"/video/77\",\"data\":{\"comment\":\"frag\"},\"form\":\"fragmented\","
		 "\"fragment_bytes\":100,\"pad_to_bytes\":1000}",
		 "message", "/video/77|frag"},
		{"{\"channel\":\"/video/77\",\"data\":{\"comment\":\"bin\"},\"form\":\"binary\"}", "message",
		 "/video/77|bin"},
		{"{\"channel\":\"/video/77\",\"form\":\"raw\",\"raw\":\"not json\"}", "error",
		 "Internal application error."},
	};
	// A received message is recorded as channel, bar and comment. The row with invalid JSON must
	// produce an error instead.
	for (const Case &c : cases) {
		// The delegate keeps all its events, so each row waits for one more than it found;
		// otherwise an earlier row's message would end the wait.
		const int before = delegate.count(c.expectKind);
		ASSERT_TRUE(pd.bayeuxPublish(c.publish).ok()) << c.publish;
		ASSERT_TRUE(delegate.waitFor(c.expectKind, before + 1)) << c.publish;
		EXPECT_EQ(delegate.texts(c.expectKind).back(), c.expectText);
	}
	// The fragmented one really came in pieces, and was delivered once.
	Json out(pd.bayeuxFrames(0));
	// 1000 bytes in pieces of 100 make at least 10 fragments.
	bool fragmented = false;
	for (const Json &f : out.at("frames").items())
		fragmented |= f.str("dir") == "out" && f.integer("fragments") >= 10;
	EXPECT_TRUE(fragmented);
	// Two messages for three publishes: the invalid one is reported but not delivered, and it does
	// not close the connection.
	EXPECT_EQ(delegate.count("message"), 2);
	EXPECT_EQ(delegate.count("transportDisconnected"), 0);
}

// Every legal way to split a message: each delivers exactly that message,
// and the one after it arrives intact.
TEST(TransportFragments, EveryFragmentationDeliversOneMessage)
{
	typedef RawWebSocketServer Raw;
	// Server and delegate are declared before the client, so they outlive it and its worker.
	RawWebSocketServer server;
	ASSERT_TRUE(server.ok()) << server.error();
	RecordingDelegate delegate;
	Client client;
	client.setUrl(server.url().c_str());
	client.setDelegate(&delegate);
	ASSERT_TRUE(client.connect());
	ASSERT_TRUE(client.subscribeToChannel("/video/77"));
	// Both ends are waited for: the server has seen the subscription and the client has had its
	// answer, so no message can come too early.
	ASSERT_TRUE(server.waitSubscribed("/video/77"));
	ASSERT_TRUE(delegate.waitFor("subscribed"));

	// The comment goes into the JSON unescaped, so case names must not contain quotes or
	// backslashes.
	auto message = [](const std::string &comment) {
		return "{\"channel\":\"/video/77\",\"data\":{\"comment\":\"" + comment + "\"}}";
	};
	auto oneByteEach = [](const std::string &m) {
		std::vector<Raw::Frame> frames;
		// Only the first frame carries the type and only the last is final: "abc" becomes Text a,
		// Continuation b and a final Continuation c.
		for (size_t i = 0; i < m.size(); i++)
			frames.push_back({i == 0 ? Raw::Text : Raw::Continuation, i + 1 == m.size(), m.substr(i, 1)});
		return frames;
	};
	struct Case {
		std::string name;
		std::function<std::vector<Raw::Frame>(const std::string &)> split;
	} cases[] = {
		{"one frame", [](const std::string &m) { return std::vector<Raw::Frame>{{Raw::Text, true, m}}; }},
		{"two fragments",
		 [](const std::string &m) {
			 // Byte 20 falls inside the channel name, after "/video/7", so neither part parses on
			 // its own.
			 return std::vector<Raw::Frame>{{Raw::Text, false, m.substr(0, 20)},
							{Raw::Continuation, true, m.substr(20)}};
		 }},
		{"empty final fragment",
		 [](const std::string &m) {
			 // The first frame already holds the complete text but is not final. Delivery has to
			 // wait for the empty frame and happen once.
			 return std::vector<Raw::Frame>{{Raw::Text, false, m}, {Raw::Continuation, true, ""}};
		 }},
		{"empty first fragment",
		 [](const std::string &m) {
			 // The empty frame only sets the message's type; the content comes with the
			 // continuation.
			 return std::vector<Raw::Frame>{{Raw::Text, false, ""}, {Raw::Continuation, true, m}};
		 }},
		{"one-byte fragments", oneByteEach},
		{"ping between fragments",
		 [](const std::string &m) {
			 // Control frames may stand between fragments. The ping's payload must not end up in
			 // the message.
			 return std::vector<Raw::Frame>{{Raw::Text, false, m.substr(0, 10)},
							{Raw::Ping, true, "p"},
							{Raw::Continuation, true, m.substr(10)}};
		 }},
		{"binary with an empty final fragment",
		 [](const std::string &m) {
			 return std::vector<Raw::Frame>{{Raw::Binary, false, m}, {Raw::Continuation, true, ""}};
		 }},
	};
	// Grows with each row and is compared whole, so a lost, doubled or merged message shows up,
	// even a late one from an earlier row.
	std::vector<std::string> expected;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string after = "after " + c.name;
		ASSERT_TRUE(server.send(c.split(message(c.name))));
		// Sent straight after the split message: bytes left over from reassembly would spoil this
		// one.
		ASSERT_TRUE(server.send({{Raw::Text, true, message(after)}}));
		expected.push_back("/video/77|" + c.name);
		expected.push_back("/video/77|" + after);
		ASSERT_TRUE(delegate.waitFor("message", static_cast<int>(expected.size())));
		EXPECT_EQ(delegate.texts("message"), expected);
	}
	// The text is read only when the check fails, and then there is at least one error to index.
	EXPECT_EQ(delegate.count("error"), 0) << delegate.texts("error")[0];
	EXPECT_EQ(delegate.count("transportDisconnected"), 0);
}

TEST_F(TransportTest, OversizedMessageClosesTheConnection)
{
	auto client = makeClient(pd.bayeuxUrl());
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(client->subscribeToChannel("/video/77"));
	ASSERT_TRUE(delegate.waitFor("subscribed"));
	// One byte more than 1 MiB, which is 1048576 bytes.
	ASSERT_TRUE(pd.bayeuxPublish("{\"channel\":\"/video/77\",\"data\":{\"comment\":\"big\"},\"pad_to_bytes\":1048577}").ok());
	ASSERT_TRUE(delegate.waitFor("transportDisconnected"));
	// Connection and subscription events are left out. Messages are kept, so delivering the
	// oversized one would fail the comparison.
	std::vector<std::string> kinds;
	for (const auto &e : delegate.events())
		if (e.kind == "error" || e.kind == "transportDisconnected" || e.kind == "message")
			kinds.push_back(e.kind);
	EXPECT_EQ(kinds, (std::vector<std::string>{"error", "transportDisconnected"}));
	EXPECT_EQ(delegate.texts("error"), std::vector<std::string>{"Internal application error."});
}

TEST_F(TransportTest, FailuresBeforeTheConnectionOpens)
{
	DoubleCA ca;
	struct Case {
		std::string url;
		std::string description;
		bool withCA;
	} cases[] = {
		{"ws://127.0.0.1:9/bayeux", "Failed to connect to host 127.0.0.1:9.", false},
		{"ws://no-such-host.invalid:9000/bayeux", "Failed to connect to host no-such-host.invalid:9000.", false},
		{pd.bayeuxSecureUrl(), "Failed to connect to host localhost:" + std::to_string(pd.wssPort()) + ".", false},
	};
	// A closed port, a name that cannot resolve (.invalid is reserved for that) and a certificate
	// whose CA the client was not given all end in the same kind of error.
	for (const Case &c : cases) {
		// A new delegate for each row starts with no events. It and the hook's variables are
		// declared before the client and so outlive its callbacks.
		RecordingDelegate d;
		std::string url, domain;
		int code = 0;
		d.hook = [&](Client *client, const RecordingDelegate::Event &e) {
			if (e.kind != "error")
				return;
			Error error = client->lastError();
			code = error.code();
			domain = text(error.domain());
			// Null if the entry is missing or is not a string, hence the fallback.
			REVariant *u = error.userInfo().findTypedValue("url", REVariant::StringType);
			url = u ? text(u->toString()) : "";
		};
		Client client;
		client.setUrl(c.url.c_str());
		client.setDelegate(&d);
		// True only means that the attempt has started; the failure arrives later through the
		// delegate.
		ASSERT_TRUE(client.connect()) << c.url;
		// The hook runs before its event is recorded. Once this later event is seen, the values
		// stored by the error hook are complete and can be read without a lock.
		ASSERT_TRUE(d.waitFor("transportDisconnected", 1, 30000)) << c.url;
		std::vector<std::string> kinds;
		for (const auto &e : d.events())
			kinds.push_back(e.kind);
		EXPECT_EQ(kinds, (std::vector<std::string>{"error", "transportDisconnected"})) << c.url;
		EXPECT_EQ(d.texts("error"), std::vector<std::string>{c.description});
		EXPECT_EQ(code, -777002);
		EXPECT_EQ(domain, "Bayeux transport");
		EXPECT_EQ(url, c.url);
		EXPECT_FALSE(client.isTransportConnected());
	}
}

TEST_F(TransportTest, SecureConnectionWithTheTestCA)
{
	DoubleCA ca;
	auto client = makeClient(pd.bayeuxSecureUrl());
	// Set before connect(). The same address without a CA fails in the test above.
	client->setSSLDataSource(&ca);
	EXPECT_TRUE(Client::isSupportsSSLConnection());
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected")) << (delegate.texts("error").empty() ? "" : delegate.texts("error")[0]);
	EXPECT_TRUE(client->isUseSSL());
	EXPECT_EQ(text(client->clientId()), "c1");
}

TEST_F(TransportTest, ServerEndsTheConnection)
{
	// A dropped connection and a proper close with code 1001 look alike to the delegate: one
	// disconnect and no error.
	for (const char *drop : {"{\"mode\":\"abort\"}", "{\"mode\":\"close\",\"code\":1001}"}) {
		RecordingDelegate d;
		Client client;
		client.setUrl(pd.bayeuxUrl().c_str());
		client.setDelegate(&d);
		ASSERT_TRUE(client.connect());
		ASSERT_TRUE(d.waitFor("connected"));
		ASSERT_TRUE(pd.bayeuxDrop(drop).ok());
		ASSERT_TRUE(d.waitFor("transportDisconnected")) << drop;
		EXPECT_EQ(d.count("error"), 0) << drop;
		EXPECT_EQ(d.count("transportDisconnected"), 1) << drop;
	}
}

namespace {
struct Tick {
	unsigned now;                                // the tick's argument
	unsigned clock;                              // the wall clock at the tick
	// Monotonic, so the measured time does not jump when the wall clock is adjusted.
	std::chrono::steady_clock::time_point when;
};
// Guards gTicks, which is filled from the observer while the test's thread polls its size.
std::mutex gTicksMutex;
std::vector<Tick> gTicks;
void recordTick(Client *, unsigned now)
{
	std::lock_guard<std::mutex> guard(gTicksMutex);
	gTicks.push_back({now, RETime::seconds(), std::chrono::steady_clock::now()});
}
} // namespace

// Measured, not pinned to the wall clock's seconds: a loaded machine may
// deliver a tick late, and a second may pass between two readings.
TEST_F(TransportTest, IdleConnectionTicksOncePerSecond)
{
	auto client = makeClient(pd.bayeuxUrl());
	client->setUsingAdviceReconnect(false);
	// No lock is needed yet, as the observer is installed on the next line.
	gTicks.clear();
	TestHooks::setUpdateObserver(&recordTick);
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected"));
	// The lock is held for one look at a time, so ticks can be added between polls.
	ASSERT_TRUE(eventually([] {
		std::lock_guard<std::mutex> guard(gTicksMutex);
		return gTicks.size() >= 4;
	}));
	// The observer goes first and the lock follows, so the list stands still while it is read. The
	// guard is released before the client is destroyed, so a tick waiting for it cannot block the
	// teardown.
	TestHooks::setUpdateObserver(nullptr);
	std::lock_guard<std::mutex> guard(gTicksMutex);
	for (size_t i = 0; i < gTicks.size(); i++) {
		// The current second: never ahead of the clock, at most one behind.
		EXPECT_LE(gTicks[i].now, gTicks[i].clock) << "tick " << i;
		// The subtraction is unsigned: a tick ahead of the clock would wrap to a huge value and
		// fail here too.
		EXPECT_LE(gTicks[i].clock - gTicks[i].now, 1u) << "tick " << i;
		if (i > 0)
			EXPECT_GT(gTicks[i].now, gTicks[i - 1].now) << "two ticks in one second, tick " << i;
	}
	// Seconds counted by the ticks match the time they took, give or take one.
	const Tick &first = gTicks.front(), &last = gTicks.back();
	const double took = std::chrono::duration<double>(last.when - first.when).count();
	const double counted = last.now - first.now;
	// A first tick at 10.9 s and a last at 13.0 s count as 3 seconds but take 2.1, which is within
	// the tolerance.
	EXPECT_NEAR(took, counted, 1.0);
}

TEST_F(TransportTest, WorkersEndWithTheirClientAndNameThemselves)
{
	// Written on the worker's thread and read only after the client, and with it the worker, is
	// gone.
	std::string name;
	delegate.hook = [&](Client *, const RecordingDelegate::Event &e) {
		if (e.kind == "transportConnected") {
			char buffer[32] = {0};
			pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
			name = buffer;
		}
	};
	auto client = makeClient(pd.bayeuxUrl());
	// A new transport, and worker, for every connect.
	for (int i = 1; i <= 3; i++) {
		ASSERT_TRUE(client->connect());
		// The delegate is not reset between rounds, so round i waits for the i-th event of each
		// kind.
		ASSERT_TRUE(delegate.waitFor("connected", i));
		ASSERT_TRUE(pd.bayeuxDrop("{\"mode\":\"abort\"}").ok());
		ASSERT_TRUE(delegate.waitFor("transportDisconnected", i));
	}
	// Left open, so the destructor has a live worker to end.
	ASSERT_TRUE(client->connect());
	ASSERT_TRUE(delegate.waitFor("connected", 4));
	EXPECT_GE(workerThreadsAlive(), 1);
	client.reset();
	// Joined by the destructor: nothing to wait for.
	EXPECT_EQ(workerThreadsAlive(), 0);
	// Covers the three earlier connections as well: none of them may leave a transport or a worker
	// behind.
	EXPECT_EQ(TestHooks::liveTransports(), 0);
	EXPECT_EQ(TestHooks::runningWorkers(), 0);
	// Thread names hold 15 characters on Linux, so the worker's name shows up cut.
	EXPECT_EQ(name, "BayeuxCpp WebSo");
}
