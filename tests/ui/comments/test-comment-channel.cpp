/* The panel's Bayeux side against the platform double and the real client:
 * connecting and disconnecting, the dispatch of the channel's messages and
 * the reconnect policy. Each test runs in its own process (own X server,
 * own double). */

#include "comment-test-support.hpp"

#include <algorithm>
#include <TestHooks.h>
#include <util/base.h>

#include <QListWidget>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

using namespace commenttest;
using Clock = std::chrono::steady_clock;

namespace {

long long MonoMs(Clock::time_point t)
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

long long FrameMs(const QJsonObject &frame)
{
	return (long long)frame["mono_us"].toDouble() / 1000;
}

int ThreadCount()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("Threads:", 0) == 0)
			return std::stoi(line.substr(8));
	return -1;
}

const char TransportEnded[] = "onBayeuxTransportDisconnected: bayeux reconnecting.";

/* The panel as the pace tests see it: each pause of its reconnect timer as
 * it runs out, and every subscribe its client is about to send, counted by
 * whether a pause had run out before. So a retry is told by the panel's own
 * order of events, however slow the machine. */
class WatchedPanel : public CommentDialog {
public:
	struct Pause {
		int ms;             /* the pause the panel chose */
		size_t endedBefore; /* attempts that had ended when it ran out */
	};

	explicit WatchedPanel(QWidget *main) : CommentDialog(nullptr, main)
	{
		timer = findChild<QTimer *>("reconnectTimer");
		if (timer)
			timer->installEventFilter(this);
	}
	/* The client's worker calls the override below until it is stopped. */
	~WatchedPanel() override { stopClients(); }

	QTimer *timer = nullptr;
	/* GUI thread. */
	std::vector<Pause> pauses;

	/* Subscribes sent before the first pause ran out, and after it. */
	int subscribesBefore() const { return subscribes[0].load(); }
	int subscribesAfter() const { return subscribes[1].load(); }

	/* On the client's worker, or the GUI thread for the panel's own sends. */
	void onBayeuxClientWillSendMessage(BayeuxCpp::Client *c, BayeuxCpp::REVariantMap &message) override
	{
		using BayeuxCpp::REVariant;
		const REVariant *channel = message.findTypedValue("channel", REVariant::StringType);
		if (channel && channel->toString().isEqual("/meta/subscribe"))
			++subscribes[pausesRun.load() > 0 ? 1 : 0];
		CommentDialog::onBayeuxClientWillSendMessage(c, message);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (watched == timer && event->type() == QEvent::Timer) {
			pauses.push_back({timer->interval(), size_t(Recorder::instance().count(0, TransportEnded))});
			++pausesRun;
		}
		return CommentDialog::eventFilter(watched, event);
	}

private:
	std::atomic<int> pausesRun{0};
	std::atomic<int> subscribes[2] = {{0}, {0}};
};

class CommentChannelTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(pd.ok()) << pd.error();
		UsePlatform(pd);
		Recorder::instance().clear();
		area = std::make_unique<CommentAreaWindow>();
		watched = new WatchedPanel(area.get());
		ASSERT_NE(watched->timer, nullptr);
		panel = watched;
		area->install(panel);
	}
	void TearDown() override
	{
		delete panel;
		area.reset();
	}

	QString viewerLabel() const { return panel->viewerPage()->ui.WatchNumLable->text(); }

	/* Connected, subscribed and the double knows the subscription. */
	void connectAndSubscribe()
	{
		ASSERT_TRUE(panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel));
		ASSERT_TRUE(Spin([&] { return subscribedSockets() == 1; }, 10000));
		ASSERT_TRUE(Spin([] { return Recorder::instance().count(LOG_INFO, "Bayeux Message Connected") > 0; },
				 5000));
	}

	int subscribedSockets() const
	{
		int n = 0;
		for (const QJsonValue &s : Json(pd.bayeuxSockets())["sockets"].toArray())
			n += s.toObject()["subscriptions"].toArray().contains(QString(Channel));
		return n;
	}

	/* A comment that comes back as a row: every message published before it
	 * has been dispatched by then. */
	void settle()
	{
		const QString mark = QString("settle-%1").arg(++settles);
		ASSERT_TRUE(Publish(pd, "{\"type\":\"COMMENT\",\"nickname\":\"s\",\"user_id\":2,\"avatar\":\"\",\"comment\":\"" +
						mark.toStdString() + "\"}"));
		ASSERT_TRUE(Spin([&] {
			auto rows = Rows(panel);
			return !rows.empty() && rows.back()->ui.textEdit->toPlainText() == mark;
		}, 5000));
	}

	PlatformDouble pd;
	std::unique_ptr<CommentAreaWindow> area;
	CommentDialog *panel = nullptr;
	/* The same panel; null once a test has replaced it. */
	WatchedPanel *watched = nullptr;
	int settles = 0;
};

} // namespace

/* ------------------------------------------------------------- connection */

TEST_F(CommentChannelTest, ConnectSubscribesWithoutPublishOrExt)
{
	connectAndSubscribe();
	const QJsonArray in = Frames(pd);
	const std::vector<std::string> channels = Channels(in);
	ASSERT_GE(channels.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(channels.begin(), channels.begin() + 3),
		  (std::vector<std::string>{"/meta/handshake", "/meta/connect", "/meta/subscribe"}));
	for (const QJsonValue &f : in) {
		for (const QJsonValue &m : Messages(f.toObject())) {
			const QJsonObject msg = m.toObject();
			EXPECT_TRUE(msg["channel"].toString().startsWith("/meta/")) << msg["channel"].toString().toStdString();
			EXPECT_FALSE(msg.contains("ext"));
			if (msg["channel"] == "/meta/subscribe")
				EXPECT_EQ(msg["subscription"].toString(), QString(Channel));
		}
	}
	const std::vector<std::string> info = Recorder::instance().texts(LOG_INFO);
	const auto transport = std::find(info.begin(), info.end(), "Bayeux Message TransportConnected");
	const auto connected = std::find(info.begin(), info.end(), "Bayeux Message Connected");
	ASSERT_NE(transport, info.end());
	EXPECT_LT(transport, connected);
}

TEST_F(CommentChannelTest, ConnectWhileConnectedTearsTheOldConnectionDownFirst)
{
	/* Also with slow workers: the old client's last messages then leave
	 * late, and the new connection must still follow them. */
	for (const unsigned int writeDelayMs : {0u, 120u}) {
		SCOPED_TRACE(writeDelayMs ? "slow writes" : "plain");
		if (writeDelayMs) {
			panel->disconnectServer();
			ASSERT_TRUE(Spin([&] { return Json(pd.bayeuxSockets())["sockets"].toArray().isEmpty(); }, 10000));
		}
		const long long start = LastSeq(pd);
		connectAndSubscribe();
		ASSERT_TRUE(Publish(pd, R"({"type":"WATCHER","num":5,"user_id":9})"));
		ASSERT_TRUE(Spin([&] { return viewerLabel() == "当前观看人数: 5人"; }, 5000));
		const long long oldSocket = (long long)Frames(pd, start)[0].toObject()["socket"].toDouble();
		const long long since = LastSeq(pd);

		/* The label is reset by the teardown, before the new connection. */
		BayeuxCpp::TestHooks::setWriteDelayMs(writeDelayMs);
		const bool connected = panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), "/video/78");
		EXPECT_EQ(viewerLabel(), "当前观看人数: 0人");
		const bool subscribed = Spin([&] {
			for (const QJsonValue &s : Json(pd.bayeuxSockets())["sockets"].toArray())
				if (s.toObject()["subscriptions"].toArray().contains(QString("/video/78")))
					return true;
			return false;
		}, 10000);
		BayeuxCpp::TestHooks::setWriteDelayMs(0);
		ASSERT_TRUE(connected);
		ASSERT_TRUE(subscribed);

		QJsonArray after = Frames(pd, since);
		std::vector<std::string> oldChannels, newChannels;
		long long oldDisconnectMs = 0, newHandshakeMs = 0;
		for (const QJsonValue &v : after) {
			const QJsonObject f = v.toObject();
			const bool old = (long long)f["socket"].toDouble() == oldSocket;
			for (const QJsonValue &m : Messages(f)) {
				const std::string ch = m.toObject()["channel"].toString().toStdString();
				(old ? oldChannels : newChannels).push_back(ch);
				if (old && ch == "/meta/disconnect")
					oldDisconnectMs = FrameMs(f);
				if (!old && ch == "/meta/handshake" && !newHandshakeMs)
					newHandshakeMs = FrameMs(f);
			}
		}
		EXPECT_EQ(oldChannels, (std::vector<std::string>{"/meta/unsubscribe", "/meta/disconnect"}));
		ASSERT_FALSE(newChannels.empty());
		EXPECT_EQ(newChannels.front(), "/meta/handshake");
		EXPECT_NE(oldDisconnectMs, 0);
		EXPECT_LE(oldDisconnectMs, newHandshakeMs);
	}
}

/* With slow workers too: the panel's end still gets the disconnect out. */
TEST_F(CommentChannelTest, DestroyedPanelSendsItsDisconnect)
{
	connectAndSubscribe();
	const long long since = LastSeq(pd);
	BayeuxCpp::TestHooks::setWriteDelayMs(120);
	delete panel;
	panel = nullptr;
	watched = nullptr;
	BayeuxCpp::TestHooks::setWriteDelayMs(0);
	std::vector<std::string> sent;
	ASSERT_TRUE(Spin([&] { return Json(pd.bayeuxSockets())["sockets"].toArray().isEmpty(); }, 10000));
	for (const QJsonValue &v : Frames(pd, since))
		for (const QJsonValue &m : Messages(v.toObject()))
			sent.push_back(m.toObject()["channel"].toString().toStdString());
	EXPECT_NE(std::find(sent.begin(), sent.end(), "/meta/disconnect"), sent.end());
}

TEST_F(CommentChannelTest, DisconnectResetsTheViewerCountWithOrWithoutAClient)
{
	/* Without a client: nothing is sent, the label still reads 0. */
	panel->viewerPage()->ui.WatchNumLable->setText("x");
	panel->disconnectServer();
	EXPECT_EQ(viewerLabel(), "当前观看人数: 0人");
	EXPECT_EQ(Recorder::instance().count(0, "disconnect from comment server."), 0);

	connectAndSubscribe();
	ASSERT_TRUE(Publish(pd, R"({"type":"WATCHER","num":7})"));
	ASSERT_TRUE(Spin([&] { return viewerLabel() == "当前观看人数: 7人"; }, 5000));
	const long long since = LastSeq(pd);
	panel->disconnectServer();
	EXPECT_EQ(viewerLabel(), "当前观看人数: 0人");
	EXPECT_EQ(panel->currentViewerCount(), 0);
	ASSERT_TRUE(Spin([&] { return Channels(Frames(pd, since)).size() >= 2; }, 5000));
	EXPECT_EQ(Channels(Frames(pd, since)), (std::vector<std::string>{"/meta/unsubscribe", "/meta/disconnect"}));
}

TEST_F(CommentChannelTest, WorkerThatCannotStartFailsTheConnect)
{
	BayeuxCpp::TestHooks::setFailThreadCreation(true);
	const bool ok = panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel);
	BayeuxCpp::TestHooks::setFailThreadCreation(false);
	EXPECT_FALSE(ok);
	EXPECT_EQ(Recorder::instance().count(LOG_ERROR, "Bayeux: client connect failed"), 1);
	EXPECT_EQ(Recorder::instance().count(0, "subscribe success"), 0);
	EXPECT_EQ(BayeuxCpp::TestHooks::liveTransports(), 0);
	/* Released: a disconnect finds no client. */
	panel->disconnectServer();
	EXPECT_EQ(Recorder::instance().count(0, "disconnect from comment server."), 0);
	SpinFor(300);
	EXPECT_EQ(Frames(pd).size(), 0);
	/* And the next live connects as usual. */
	connectAndSubscribe();
}

TEST_F(CommentChannelTest, ALeavingClientsLastMessagesChangeNothing)
{
	/* The server answers a leaving client's unsubscribe and disconnect late,
	 * so the client still takes the channel's messages meanwhile; they
	 * belong to a connection the panel has left, by a new connect or by a
	 * disconnect. */
	connectAndSubscribe();
	int disconnects = 0;
	for (const bool reconnect : {true, false}) {
		SCOPED_TRACE(reconnect ? "new connect" : "disconnect");
		ASSERT_TRUE(Publish(pd, R"({"type":"WATCHER","num":7})"));
		ASSERT_TRUE(Spin([&] { return viewerLabel() == "当前观看人数: 7人"; }, 5000));
		const QJsonArray open = Json(pd.bayeuxSockets())["sockets"].toArray();
		ASSERT_EQ(open.size(), 1);
		const long long oldSocket = (long long)open[0].toObject()["id"].toDouble();
		for (const char *meta : {"/meta/unsubscribe", "/meta/disconnect"})
			ASSERT_TRUE(pd.bayeuxReply(std::string("{\"channel\":\"") + meta + "\",\"delay_ms\":800,\"json\":" +
						   "[{\"channel\":\"" + meta +
						   "\",\"successful\":true,\"subscription\":\"" + Channel + "\"}]}"));
		const size_t rows = Rows(panel).size();
		if (reconnect)
			ASSERT_TRUE(panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel));
		else
			panel->disconnectServer();
		ASSERT_TRUE(pd.waitWs("/meta/disconnect", 1 + disconnects, 5000));
		for (const char *data : {R"({"type":"WATCHER","num":12,"user_id":4})",
					 R"({"type":"COMMENT","nickname":"n","comment":"late","user_id":4})"})
			ASSERT_EQ(Json(pd.bayeuxPublish(std::string("{\"channel\":\"") + Channel + "\",\"socket\":" +
							std::to_string(oldSocket) + ",\"data\":" + data + "}")
					       .body)["delivered"]
					  .toInt(),
				  1);
		/* The disconnect's reply follows the messages on the same worker. */
		++disconnects;
		ASSERT_TRUE(Spin([&] { return Recorder::instance().count(LOG_INFO, "Bayeux Message Disconnected") ==
					      disconnects; }, 5000));
		EXPECT_EQ(viewerLabel(), "当前观看人数: 0人");
		EXPECT_EQ(panel->currentViewerCount(), 0);
		EXPECT_EQ(Rows(panel).size(), rows);
		if (reconnect)
			ASSERT_TRUE(Spin([&] { return subscribedSockets() == 1; }, 10000));
	}
}

/* --------------------------------------------------------------- dispatch */

struct DispatchCase {
	const char *name;
	const char *data;
	int rows;             /* rows added */
	const char *debug;    /* a debug line it must write, or null */
	const char *label;    /* the viewer label afterwards, or null: unchanged */
	int purchases;        /* purchase notices raised */
};

TEST_F(CommentChannelTest, MessagesAreDispatchedByTheirFields)
{
	const DispatchCase cases[] = {
		{"purchase wins over type", R"({"act":"BUYSERVICES","type":"COMMENT","comment":"x","nickname":"n"})", 0,
		 nullptr, nullptr, 1},
		{"purchase, empty text", R"({"act":"BUYSERVICES","comment":""})", 0, "invalid purchase content.", nullptr,
		 0},
		{"purchase, no text", R"({"act":"BUYSERVICES"})", 0, "invalid purchase content.", nullptr, 0},
		{"comment without avatar", R"({"type":"COMMENT","nickname":"a","comment":"hi","user_id":3})", 1,
		 "invalid avatar.", nullptr, 0},
		{"comment without nickname", R"({"type":"COMMENT","comment":"hi"})", 0, "invalid nickname.", nullptr, 0},
		{"numeric comment", R"({"type":"COMMENT","nickname":"a","comment":5})", 0, "invalid comment.", nullptr, 0},
		{"empty comment", R"({"type":"COMMENT","nickname":"a","comment":""})", 0, "empty comment.", nullptr, 0},
		{"watcher, real count", R"({"type":"WATCHER","num":12.9,"user_id":4})", 0, nullptr, "当前观看人数: 12人",
		 0},
		{"watcher without count", R"({"type":"WATCHER","user_id":4})", 0, nullptr, nullptr, 0},
		{"leave", R"({"type":"LEAVE","num":11,"user_id":4})", 0, nullptr, "当前观看人数: 11人", 0},
		{"no type", R"({"comment":"x","nickname":"n"})", 0, nullptr, nullptr, 0},
		{"numeric type", R"({"type":7,"comment":"x","nickname":"n"})", 0, nullptr, nullptr, 0},
		{"unknown type", R"({"type":"OTHER","comment":"x","nickname":"n"})", 0, nullptr, nullptr, 0},
	};
	connectAndSubscribe();
	int purchases = 0;
	QObject::connect(panel, &CommentDialog::addPurchaseEvent, [&](QString text) {
		EXPECT_EQ(text, "x");
		++purchases;
	});
	for (const DispatchCase &c : cases) {
		SCOPED_TRACE(c.name);
		settle();
		const size_t rowsBefore = Rows(panel).size();
		const QString labelBefore = viewerLabel();
		const int purchasesBefore = purchases;
		const int debugBefore = c.debug ? Recorder::instance().count(0, c.debug) : 0;
		ASSERT_TRUE(Publish(pd, c.data));
		settle();
		/* settle() itself adds one row. */
		EXPECT_EQ(Rows(panel).size() - rowsBefore - 1, size_t(c.rows));
		if (c.debug)
			EXPECT_EQ(Recorder::instance().count(0, c.debug), debugBefore + 1);
		EXPECT_EQ(viewerLabel(), c.label ? QString(c.label) : labelBefore);
		EXPECT_EQ(purchases - purchasesBefore, c.purchases);
	}
}

TEST_F(CommentChannelTest, CommentFieldsReachTheRow)
{
	connectAndSubscribe();
	ASSERT_TRUE(Publish(pd, R"({"type":"COMMENT","nickname":"甲","comment":"hello","user_id":"123"})"));
	settle();
	auto rows = Rows(panel);
	ASSERT_GE(rows.size(), 2u);
	CommentListItem *row = rows[rows.size() - 2];
	EXPECT_EQ(row->userId(), 0);
	EXPECT_EQ(row->ui.nameLabel->text(), "甲");
	EXPECT_EQ(row->ui.textEdit->toPlainText(), "hello");
	EXPECT_TRUE(row->ui.toolButton->isVisibleTo(row));
	EXPECT_FALSE(row->ui.typeLabel->isVisibleTo(row));
	/* No avatar: the default picture, and nothing fetched. */
	EXPECT_EQ(row->ui.picLabel->pixmap(Qt::ReturnByValue).toImage(), DefaultAvatarImage());
	EXPECT_EQ(Requests(pd).size(), 0);
}

TEST_F(CommentChannelTest, LecturersOwnViewerEventsChangeTheCountOnly)
{
	connectAndSubscribe();
	ASSERT_TRUE(Publish(pd, R"({"type":"WATCHER","num":3,"user_id":9})"));
	ASSERT_TRUE(Spin([&] { return viewerLabel() == "当前观看人数: 3人"; }, 5000));
	ASSERT_TRUE(Publish(pd, R"({"type":"WATCHER","num":30,"user_id":1001})"));
	settle();
	EXPECT_EQ(panel->currentViewerCount(), 30);
	EXPECT_EQ(viewerLabel(), "当前观看人数: 3人");
	ASSERT_TRUE(Publish(pd, R"({"type":"LEAVE","num":29,"user_id":1001})"));
	settle();
	EXPECT_EQ(panel->currentViewerCount(), 29);
	EXPECT_EQ(viewerLabel(), "当前观看人数: 3人");
}

TEST_F(CommentChannelTest, SilenceMessagesSetTheEditOnly)
{
	struct {
		const char *data;
		bool enabled;
		const char *placeholder;
	} cases[] = {
		{R"({"type":"SILENCE","act":"on"})", false, "当前被禁言"},
		{R"({"type":"SILENCE","act":"ON"})", true, "输入评论"},
		{R"({"type":"SILENCE","act":"on"})", false, "当前被禁言"},
		{R"({"type":"SILENCE"})", true, "输入评论"},
	};
	connectAndSubscribe();
	const QString buttonStyle = area->allBannedBtn->styleSheet();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.data);
		ASSERT_TRUE(Publish(pd, c.data));
		settle();
		EXPECT_EQ(area->commentEdit->isEnabled(), c.enabled);
		EXPECT_EQ(area->commentEdit->placeholderText(), c.placeholder);
		EXPECT_FALSE(panel->isSilenced());
		EXPECT_EQ(area->allBannedBtn->styleSheet(), buttonStyle);
	}
}

/* --------------------------------------------------------------- reconnect */

TEST_F(CommentChannelTest, DroppedSocketReconnectsAfterTwoSeconds)
{
	connectAndSubscribe();
	const long long firstSocket = (long long)Frames(pd)[0].toObject()["socket"].toDouble();
	const long long since = LastSeq(pd);
	const Clock::time_point dropped = Clock::now();
	ASSERT_TRUE(pd.bayeuxDrop(R"({"socket":"all","mode":"abort"})").ok());
	ASSERT_TRUE(Spin([&] { return subscribedSockets() == 1 && Channels(Frames(pd, since)).size() >= 3; }, 10000));

	const QJsonArray after = Frames(pd, since);
	const QJsonObject handshake = after[0].toObject();
	EXPECT_NE((long long)handshake["socket"].toDouble(), firstSocket);
	EXPECT_EQ(Messages(handshake)[0].toObject()["channel"].toString(), "/meta/handshake");
	/* The pause the panel chose, and the new handshake never sooner. */
	ASSERT_EQ(watched->pauses.size(), 1u);
	EXPECT_EQ(watched->pauses[0].ms, 2000);
	EXPECT_GE(FrameMs(handshake) - MonoMs(dropped), 1950);
	EXPECT_EQ(Recorder::instance().count(LOG_WARNING, "Bayeux Message TransportDisconnected"), 1);
	EXPECT_EQ(Recorder::instance().countPrefix(LOG_ERROR, "Bayeux error : "), 0);
	settle();
}

TEST_F(CommentChannelTest, FloodsReachThePanelInTheServersOrderAcrossAReconnect)
{
	/* Comments as the panel raises them: the flood's name and its seq. */
	std::vector<std::pair<QString, int>> seen;
	QObject::connect(panel, &CommentDialog::addListItemEvent,
			 [&](int, QString nickname, bool, QString comment, QString) {
				 seen.emplace_back(nickname, comment.mid(1, comment.size() - 2).toInt());
			 });
	auto flood = [&](const char *name, const char *form) {
		return pd.bayeuxFlood(std::string("{\"channel\":\"") + Channel + "\",\"count\":400,\"form\":\"" + form +
				      "\",\"fragment_bytes\":300,\"batch_min\":1,\"batch_max\":60,\"seed\":3," +
				      "\"data\":{\"type\":\"COMMENT\",\"nickname\":\"" + name +
				      "\",\"avatar\":\"\",\"user_id\":5}}");
	};
	connectAndSubscribe();
	/* The first flood's socket goes while its batches still pour in. */
	ASSERT_TRUE(flood("A", "fragmented"));
	ASSERT_TRUE(Spin([&] { return !seen.empty(); }, 10000));
	ASSERT_TRUE(pd.bayeuxDrop(R"({"socket":"all","mode":"abort"})").ok());
	ASSERT_TRUE(Spin([&] { return subscribedSockets() == 1; }, 10000));
	ASSERT_TRUE(flood("B", "array"));
	ASSERT_TRUE(Spin([&] { return !seen.empty() && seen.back() == std::make_pair(QString("B"), 400); }, 20000));

	/* Each flood in its own order; nothing of the first after the second
	 * began; the second whole. */
	int lastA = 0, lastB = 0;
	for (const auto &[name, seq] : seen) {
		if (name == "A") {
			ASSERT_EQ(lastB, 0) << "A " << seq << " after B " << lastB;
			ASSERT_GT(seq, lastA);
			lastA = seq;
		} else {
			ASSERT_EQ(seq, lastB + 1);
			lastB = seq;
		}
	}
	EXPECT_EQ(lastB, 400);
	EXPECT_GT(lastA, 0);
}

TEST_F(CommentChannelTest, RefusedServerIsRetriedAtAFixedPace)
{
	ASSERT_TRUE(pd.bayeuxRefuse());
	const int threadsBefore = ThreadCount();
	ASSERT_TRUE(panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel));
	/* Six attempts, however long the machine takes for them. */
	int threadsMax = 0;
	ASSERT_TRUE(Spin([&] {
		threadsMax = std::max(threadsMax, ThreadCount());
		return Recorder::instance().count(0, TransportEnded) >= 6;
	}, 90000));
	const auto ends = Recorder::instance().times(0, TransportEnded);
	const std::vector<WatchedPanel::Pause> pauses = watched->pauses;
	ASSERT_GE(pauses.size(), 5u);
	/* The first error, with the connection never up yet, asks for 1000 ms;
	 * every later attempt for 2000 ms. Each pause runs out after exactly
	 * one more ended attempt: nothing tries in between. */
	for (size_t i = 0; i < 5; ++i) {
		SCOPED_TRACE("pause " + std::to_string(i));
		EXPECT_EQ(pauses[i].ms, i == 0 ? 1000 : 2000);
		EXPECT_EQ(pauses[i].endedBefore, i + 1);
	}
	/* And no attempt comes sooner than its pause. */
	using std::chrono::milliseconds;
	auto gap = [&](size_t i) {
		return std::chrono::duration_cast<milliseconds>(ends[i] - ends[i - 1]).count();
	};
	EXPECT_GE(gap(1), 950);
	for (size_t i = 2; i < ends.size(); ++i)
		EXPECT_GE(gap(i), 1950) << "attempt " << i;
	EXPECT_EQ(Recorder::instance().countPrefix(LOG_ERROR, "Bayeux error : "), 1);
	EXPECT_EQ(Recorder::instance().count(LOG_WARNING, "Bayeux Message TransportDisconnected"), 0);
	EXPECT_LE(threadsMax, threadsBefore + 4);

	ASSERT_TRUE(pd.bayeuxAccept());
	ASSERT_TRUE(Spin([&] { return subscribedSockets() == 1; }, 10000));
	settle();
}

TEST_F(CommentChannelTest, RefusedSubscriptionIsLoggedAndAskedAgainOnce)
{
	/* The client itself sends the panel's first request once or twice:
	 * after the handshake, and again after the connect reply while it is
	 * still pending. The panel asks again once, a second after the first
	 * refusal; that is refused too, and nothing follows it. */
	ASSERT_TRUE(pd.bayeuxReply(std::string(R"({"channel":"/meta/subscribe","count":3,"json":)") +
				   R"([{"channel":"/meta/subscribe","successful":false,"error":"403::denied",)" +
				   R"("subscription":"/video/77"}]})"));
	ASSERT_TRUE(panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel));
	auto subscribes = [&] {
		QJsonArray out;
		for (const QJsonValue &f : Frames(pd))
			for (const QJsonValue &m : Messages(f.toObject()))
				if (m.toObject()["channel"] == "/meta/subscribe")
					out.append(f);
		return out;
	};
	auto refusals = [&] {
		QJsonArray out;
		for (const QJsonValue &f : Frames(pd, 0, "out"))
			if (f.toObject()["text"].toString().contains("403::denied"))
				out.append(f);
		return out;
	};
	/* The retry is sent and answered, however long that takes. */
	ASSERT_TRUE(Spin([&] {
		return watched->subscribesAfter() >= 1 &&
		       refusals().size() >= watched->subscribesBefore() + watched->subscribesAfter();
	}, 30000));
	/* Time for a second retry, were one to come. */
	SpinFor(3000);
	EXPECT_GE(watched->subscribesBefore(), 1);
	EXPECT_EQ(watched->subscribesAfter(), 1);
	ASSERT_EQ(watched->pauses.size(), 1u);
	EXPECT_EQ(watched->pauses[0].ms, 1000);
	EXPECT_FALSE(watched->timer->isActive());
	EXPECT_EQ(Recorder::instance().count(LOG_ERROR, "Bayeux error : 403::denied"), 1);
	EXPECT_EQ(Recorder::instance().countPrefix(LOG_ERROR, "Bayeux error : "), 1);
	/* On the same socket, and not sooner than a second after the first
	 * refusal. */
	const QJsonArray asked = subscribes();
	ASSERT_EQ(asked.size(), watched->subscribesBefore() + 1);
	const QJsonObject retry = asked.last().toObject();
	EXPECT_EQ(retry["socket"], asked[0].toObject()["socket"]);
	EXPECT_GE(FrameMs(retry) - FrameMs(refusals()[0].toObject()), 950);
	EXPECT_EQ(Json(pd.bayeuxSockets())["records"].toArray().size(), 1);
}

TEST_F(CommentChannelTest, ServerErrorTextIsLoggedLiterallyOnOneLine)
{
	ASSERT_TRUE(pd.bayeuxReply(R"({"channel":"/meta/subscribe","count":3,"json":)"
				   R"([{"channel":"/meta/subscribe","successful":false,"error":"x%sy%n\nWARNING: forged",)"
				   R"("subscription":"/video/77"}]})"));
	ASSERT_TRUE(panel->connectServer(QString::fromStdString(pd.bayeuxUrl()), Channel));
	ASSERT_TRUE(Spin([] { return Recorder::instance().countPrefix(LOG_ERROR, "Bayeux error : ") > 0; }, 8000));
	EXPECT_EQ(Recorder::instance().count(LOG_ERROR, "Bayeux error : x%sy%n\\nWARNING: forged"), 1);
}

TEST_F(CommentChannelTest, NothingIsSentAfterADisconnectWhileAReconnectIsPending)
{
	for (bool destroy : {false, true}) {
		SCOPED_TRACE(destroy ? "panel destroyed" : "disconnectServer");
		Recorder::instance().clear();
		connectAndSubscribe();
		ASSERT_TRUE(pd.bayeuxDrop(R"({"socket":"all","mode":"abort"})").ok());
		ASSERT_TRUE(Spin([] { return Recorder::instance().count(LOG_WARNING,
									  "Bayeux Message TransportDisconnected") > 0; },
				 5000));
		const long long since = LastSeq(pd);
		if (destroy) {
			delete panel;
			panel = nullptr;
			watched = nullptr;
		} else {
			panel->disconnectServer();
		}
		SpinFor(3000);
		EXPECT_EQ(Frames(pd, since).size(), 0);
		EXPECT_EQ(Json(pd.bayeuxSockets())["sockets"].toArray().size(), 0);
		if (!panel) {
			panel = new CommentDialog(nullptr, area.get());
			area->install(panel);
		}
	}
}

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	if (::testing::GTEST_FLAG(list_tests))
		return RUN_ALL_TESTS();
	CommentTestApp app;
	if (!app.start(argc, argv)) {
		fprintf(stderr, "%s\n", app.error().c_str());
		return 1;
	}
	Recorder::instance().install();
	return app.finish(RUN_ALL_TESTS());
}
