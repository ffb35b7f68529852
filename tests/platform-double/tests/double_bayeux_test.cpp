// The Bayeux server driven by a plain QWebSocket client.
#include "double_test_util.h"

#include <httplib.h>

#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
// Drives the Bayeux endpoint of a PlatformDouble over real WebSockets and checks its replies, its
// publications and its view of sockets and frames. Each test starts its own double, so session ids
// begin again at c1 and no record carries over from another test. A client opens a socket, shakes
// hands and subscribes, and the control calls on the double then push messages to it or cut it
// off. Tests that read pushed messages first note how many texts have arrived and index from that
// number, because replies and publications share one list.
const QByteArray kHandshake =
	R"({"channel":"/meta/handshake","version":"1.0","minimumVersion":"1.0","supportedConnectionTypes":["websocket"]})";

// The meta argument lets the same builder make an unsubscribe message, which differs only in its
// channel. The three-argument arg() replaces all markers in one pass, so a "%1" inside a value
// would not be expanded again.
QByteArray subscribe(const QString &id, const char *channel, const char *meta = "/meta/subscribe")
{
	return QString(R"({"channel":"%1","clientId":"%2","subscription":"%3"})")
		.arg(meta, id, channel)
		.toUtf8();
}

QJsonObject socketsOf(const PlatformDouble &pd)
{
	return jsonObject(pd.bayeuxSockets());
}
} // namespace

TEST(DoubleBayeux, SessionLifecycleAndSocketRecord)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	WsClient c;
	ASSERT_TRUE(c.open(pd.bayeuxUrl()));

	// The connection details come from the upgrade request, so they can be read before any Bayeux
	// message is sent.
	QJsonObject rec = socketsOf(pd)["records"].toArray().at(0).toObject();
	EXPECT_EQ(rec["path"].toString(), "/bayeux");
	EXPECT_EQ(rec["host"].toString(), QString("127.0.0.1:%1").arg(pd.wsPort()));
	EXPECT_EQ(rec["origin"].toString(), "origin");
	EXPECT_TRUE(rec["protocol"].isNull());

	QJsonObject hs = c.call(kHandshake);
	EXPECT_TRUE(c.texts.at(0).startsWith('[')) << "replies come as arrays";
	EXPECT_EQ(hs["clientId"].toString(), "c1");
	EXPECT_EQ(hs["successful"], QJsonValue(true));
	EXPECT_EQ(hs["advice"].toObject()["reconnect"].toString(), "retry");
	EXPECT_EQ(hs["advice"].toObject()["timeout"].toInt(), 30000);
	// A second handshake on the same socket opens another session. The steps below use c2, and c2
	// is also the session the socket list must show.
	EXPECT_EQ(c.call(kHandshake)["clientId"].toString(), "c2");

	QJsonObject con = c.call(R"({"channel":"/meta/connect","clientId":"c2","connectionType":"websocket","id":"7"})");
	EXPECT_EQ(con["successful"], QJsonValue(true));
	EXPECT_EQ(con["id"].toString(), "7") << "id echoed when sent";
	QJsonObject sub = c.call(subscribe("c2", "/video/77"));
	EXPECT_EQ(sub["subscription"].toString(), "/video/77");
	// contains() leaves the object alone, whereas operator[] on a non-const QJsonObject would
	// insert the missing key. The subscribe message carried no id, so the reply must not have one
	// either.
	EXPECT_FALSE(sub.contains("id"));
	QJsonObject open = socketsOf(pd)["sockets"].toArray().at(0).toObject();
	EXPECT_EQ(open["session"].toString(), "c2");
	EXPECT_EQ(open["subscriptions"].toArray(), QJsonArray{"/video/77"});

	EXPECT_EQ(c.call(subscribe("c2", "/video/77", "/meta/unsubscribe"))["successful"], QJsonValue(true));
	EXPECT_TRUE(socketsOf(pd)["sockets"].toArray().at(0).toObject()["subscriptions"].toArray().isEmpty());
	EXPECT_EQ(c.call(R"({"channel":"/meta/disconnect","clientId":"c2"})")["successful"], QJsonValue(true));
	// Disconnect ends the session and not the transport; the loop below sends its messages over
	// this same socket.
	EXPECT_EQ(c.ws.state(), QAbstractSocket::ConnectedState) << "the socket stays open";

	// Unknown and disconnected sessions are refused with a handshake advice.
	for (const char *id : {"c9", "c2"}) {
		// c9 never came from a handshake and c2 has just disconnected; both must get the same
		// refusal.
		QJsonObject r = c.call(QString(R"({"channel":"/meta/connect","clientId":"%1","connectionType":"websocket"})")
					       .arg(id)
					       .toUtf8());
		EXPECT_EQ(r["successful"], QJsonValue(false)) << id;
		EXPECT_EQ(r["error"].toString(), "402::Unknown client") << id;
		EXPECT_EQ(r["advice"].toObject()["reconnect"].toString(), "handshake") << id;
	}

	// Frames are recorded both ways, with their JSON.
	ASSERT_TRUE(pd.waitWs("/meta/handshake", 2, 2000));
	// The first frame is the client's first handshake and the second is the reply to it, so the
	// reply in frame 1 names c1 and not c2.
	QJsonArray frames = jsonObject(pd.bayeuxFrames())["frames"].toArray();
	ASSERT_GE(frames.size(), 2);
	EXPECT_EQ(frames.at(0).toObject()["dir"].toString(), "in");
	EXPECT_EQ(frames.at(1).toObject()["dir"].toString(), "out");
	EXPECT_EQ(frames.at(1).toObject()["json"].toArray().at(0).toObject()["clientId"].toString(), "c1");
}

TEST(DoubleBayeux, PublishReachesSubscribersAndCommentEcho)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	WsClient a, b;
	ASSERT_TRUE(a.open(pd.bayeuxUrl()));
	ASSERT_TRUE(b.open(pd.bayeuxUrl()));
	a.call(kHandshake);
	a.call(subscribe("c1", "/video/77"));
	// Counts what a received before the first publication. From here a gets the SILENCE message at
	// aBefore, the LEAVE message at aBefore + 1 and the comment echo at aBefore + 2.
	int aBefore = a.texts.size();

	auto r = pd.bayeuxPublish(R"({"channel":"/video/77","data":{"type":"SILENCE","act":"on"}})");
	ASSERT_TRUE(r.ok()) << r.body;
	// Two sockets are open, but only a has a session subscribed to /video/77, so one delivery is
	// counted.
	EXPECT_EQ(jsonObject(r.body)["delivered"].toInt(), 1);
	ASSERT_TRUE(a.waitMessages(aBefore + 1));
	QJsonObject m = a.reply(aBefore);
	EXPECT_EQ(m["channel"].toString(), "/video/77");
	EXPECT_EQ(m["data"].toObject()["act"].toString(), "on");
	// b has sent nothing and so has no replies; a text here could only be a message it did not
	// subscribe to.
	EXPECT_TRUE(b.texts.isEmpty());

	// With "to":"all" the message also reaches b, which has neither shaken hands nor subscribed.
	ASSERT_TRUE(pd.bayeuxPublish(R"({"channel":"/video/77","data":{"type":"LEAVE","num":11,"user_id":6},"to":"all"})").ok());
	ASSERT_TRUE(b.waitMessages(1));
	EXPECT_EQ(b.reply(0)["data"].toObject()["type"].toString(), "LEAVE");

	// A comment posted over HTTP comes back on the course's channel (5001 -> video 77).
	httplib::Client http("127.0.0.1", pd.httpPort());
	httplib::Headers h = {{"Authorization", "T0K3N-1001"}};
	auto res = http.Post("/api/v3/activities/5001/comments?from=pc", h,
			     R"({"type":"COMMENT","userId":1001,"nickname":"王老师","avatar":"http://x/a.png","comment":"大家好","platform":"mac","version":"1.1.9"})",
			     "application/json");
	ASSERT_TRUE(res);
	EXPECT_EQ(res->body, R"({"result":"ok"})");
	ASSERT_TRUE(a.waitMessages(aBefore + 3));
	QJsonObject echo = a.reply(aBefore + 2)["data"].toObject();
	EXPECT_EQ(echo["type"].toString(), "COMMENT");
	EXPECT_EQ(echo["user_id"].toInt(), 1001);
	EXPECT_EQ(echo["comment"].toString(), QString::fromUtf8("大家好"));
}

TEST(DoubleBayeux, PublishFormsAndScriptedReplies)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	WsClient c;
	ASSERT_TRUE(c.open(pd.bayeuxUrl()));
	c.call(kHandshake);
	c.call(subscribe("c1", "/video/77"));
	const int base = c.texts.size();
	const int framesBefore = c.textFrames;

	ASSERT_TRUE(pd.bayeuxPublish(R"({"channel":"/video/77","data":{},"form":"fragmented","fragment_bytes":100,"pad_to_bytes":1000})").ok());
	ASSERT_TRUE(c.waitMessages(base + 1));
	EXPECT_EQ(c.texts.at(base).toUtf8().size(), 1000);
	// 1000 bytes in pieces of 100 need at least ten frames. textFrames counts frames while texts
	// counts whole messages, so the difference shows the fragmentation.
	EXPECT_GE(c.textFrames - framesBefore, 10) << "one message in at least ten frames";

	ASSERT_TRUE(pd.bayeuxPublish(R"({"channel":"/video/77","data":{"type":"WATCHER","num":12},"form":"binary"})").ok());
	// A binary message lands in binaries and not in texts, which is why the raw text below is
	// found at base + 1.
	ASSERT_TRUE(spinUntil([&] { return c.binaries.size() == 1; }));
	EXPECT_TRUE(c.binaries.at(0).contains("WATCHER"));

	ASSERT_TRUE(pd.bayeuxPublish(R"({"form":"raw","raw":"not json","to":"all"})").ok());
	ASSERT_TRUE(pd.bayeuxPublish(R"({"channel":"/video/77","data":{"a":1},"form":"object","pad_to_bytes":4097})").ok());
	ASSERT_TRUE(c.waitMessages(base + 4));
	EXPECT_EQ(c.texts.at(base + 1), "not json");
	EXPECT_TRUE(c.texts.at(base + 2).startsWith('{'));
	// The padded size covers the whole message as sent, so it is measured in UTF-8 bytes and not
	// in QString characters.
	EXPECT_EQ(c.texts.at(base + 2).toUtf8().size(), 4097);

	// A scripted reply goes out once, as given, after its delay; then the default.
	ASSERT_TRUE(pd.bayeuxReply(R"({"channel":"/meta/subscribe","json":[{"channel":"/meta/subscribe","successful":"yes"}],"count":1,"delay_ms":50})"));
	EXPECT_EQ(c.call(subscribe("c1", "/video/78"))["successful"], QJsonValue("yes"));
	EXPECT_EQ(c.call(subscribe("c1", "/video/78"))["successful"], QJsonValue(true));
	ASSERT_TRUE(pd.bayeuxAdvice(R"({"advice":{"reconnect":"none"},"websocket":true})"));
	QJsonObject con = c.call(R"({"channel":"/meta/connect","clientId":"c1","connectionType":"websocket"})");
	// With "websocket":true the advice is nested under a "websocket" key inside the reply's
	// advice.
	EXPECT_EQ(con["advice"].toObject()["websocket"].toObject()["reconnect"].toString(), "none");
}

TEST(DoubleBayeux, DropAbortAndClose)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	WsClient a, b;
	ASSERT_TRUE(a.open(pd.bayeuxUrl()));
	ASSERT_TRUE(b.open(pd.bayeuxUrl()));
	QJsonArray open = socketsOf(pd)["sockets"].toArray();
	ASSERT_EQ(open.size(), 2);
	// The sockets are listed in the order they were opened, a and then b, which is how an id is
	// matched to its client.
	int idA = open.at(0).toObject()["id"].toInt();
	int idB = open.at(1).toObject()["id"].toInt();

	ASSERT_TRUE(pd.bayeuxDrop(QString(R"({"socket":%1,"mode":"abort"})").arg(idA).toStdString()).ok());
	ASSERT_TRUE(spinUntil([&] { return a.disconnected; }));
	// Without a closing handshake Qt reports the loss as RemoteHostClosedError. The orderly close
	// of b below must give code 1001 and no such error.
	EXPECT_TRUE(a.errors.contains(QAbstractSocket::RemoteHostClosedError)) << "cut without a close frame";
	EXPECT_NE(a.ws.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);

	ASSERT_TRUE(pd.bayeuxDrop(QString(R"({"socket":%1,"mode":"close","code":1001})").arg(idB).toStdString()).ok());
	ASSERT_TRUE(spinUntil([&] { return b.disconnected; }));
	EXPECT_EQ(b.ws.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
	EXPECT_FALSE(b.errors.contains(QAbstractSocket::RemoteHostClosedError));
	EXPECT_TRUE(socketsOf(pd)["sockets"].toArray().isEmpty());
}

TEST(DoubleBayeux, FloodArrivesInOrderWhileControlAnswers)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	WsClient c;
	ASSERT_TRUE(c.open(pd.bayeuxUrl()));
	c.call(kHandshake);
	c.call(subscribe("c1", "/video/77"));
	const int base = c.texts.size();
	ASSERT_TRUE(pd.bayeuxFlood(R"({"channel":"/video/77","count":10000})"));
	// Sent before any flood message is waited for: starting 10000 messages must not keep the
	// control listener from answering.
	EXPECT_EQ(pd.control("GET", "/control/bayeux/sockets").status, 200);
	ASSERT_TRUE(c.waitMessages(base + 10000, 30000));
	for (int i = 0; i < 10000; ++i) {
		// Sequence numbers start at 1, so message 0 carries 1 and message 9999 carries 10000. The
		// loop stops at the first mismatch, as one lost message would otherwise fail every later
		// one.
		if (c.reply(base + i)["data"].toObject()["seq"].toInt() != i + 1) {
			ADD_FAILURE() << "message " << i << " out of order";
			break;
		}
	}
}

TEST(DoubleBayeux, StallThenAcceptAndSecureListener)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	ASSERT_TRUE(pd.bayeuxStall());
	{
		WsClient stalled;
		stalled.ws.open(QUrl(QString::fromStdString(pd.bayeuxUrl())));
		// The result is not checked because running into the one second limit is the expected
		// outcome.
		spinUntil([&] { return stalled.ws.state() == QAbstractSocket::ConnectedState; }, 1000);
		EXPECT_NE(stalled.ws.state(), QAbstractSocket::ConnectedState) << "the upgrade is never answered";
		stalled.ws.abort();
	}
	ASSERT_TRUE(pd.bayeuxAccept());
	WsClient fresh;
	EXPECT_TRUE(fresh.open(pd.bayeuxUrl()));

	// wss with the committed test CA, for the name the certificate carries.
	WsClient secure;
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	// The CA must be in the configuration before the socket is opened, since the TLS handshake
	// checks the certificate against it.
	ssl.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(PlatformDouble::caFile())));
	secure.ws.setSslConfiguration(ssl);
	ASSERT_TRUE(secure.open(pd.bayeuxSecureUrl()));
	// The fresh client opened a socket but never shook hands, so this is the double's first
	// session.
	EXPECT_EQ(secure.call(kHandshake)["clientId"].toString(), "c1");
}
