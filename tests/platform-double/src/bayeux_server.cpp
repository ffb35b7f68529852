/*
 * Plays a Bayeux server on a plain and a secure WebSocket listener, with replies, advice, timing
 * and floods that control calls can change. Each socket gets a Conn under the id the record store
 * gave it; incoming text passes through onText to handleMessage, which answers with a scripted
 * reply or builds one. Published messages go to the sockets that targets() picks, either straight
 * away or, in long-poll mode, through the Conn's pending queue until a held connect carries them
 * out. Timers and socket signals keep ids, not Conn pointers, and look them up again with conn(),
 * since a socket may be gone by then.
 */
#include "bayeux_server.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

// The 30000 ms here matches what handleMessage falls back to when a connect's advice has no
// timeout of its own.
static QJsonObject defaultAdvice()
{
	return QJsonObject{{"reconnect", "retry"}, {"interval", 0}, {"timeout", 30000}};
}

static QByteArray asArray(const QJsonObject &o)
{
	return compactJson(QJsonArray{o});
}

BayeuxServer::BayeuxServer(RecordStore *store, QObject *parent) : QObject(parent), store_(store) {}

BayeuxServer::~BayeuxServer()
{
	stopFloods();
}

int BayeuxServer::listenWs(int port)
{
	ws_ = new QWebSocketServer("platform-double", QWebSocketServer::NonSecureMode, this);
	if (!ws_->listen(QHostAddress::LocalHost, quint16(port)))
		return -1;
	// Port 0 lets the system choose, so the real port is read back. accept() needs it to listen on
	// the same address again after refuse().
	wsPort_ = ws_->serverPort();
	connect(ws_, &QWebSocketServer::newConnection, this, [this] { onNewConnection(ws_, "ws"); });
	return wsPort_;
}

int BayeuxServer::listenWss(int port, const QString &certFile, const QString &keyFile, QString *err)
{
	QFile cf(certFile), kf(keyFile);
	if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly)) {
		*err = "cannot read the test certificate or key";
		return -1;
	}
	QSslConfiguration conf;
	conf.setLocalCertificate(QSslCertificate(&cf, QSsl::Pem));
	conf.setPrivateKey(QSslKey(&kf, QSsl::Rsa, QSsl::Pem));
	// The listener does not ask clients for a certificate of their own.
	conf.setPeerVerifyMode(QSslSocket::VerifyNone);
	wss_ = new QWebSocketServer("platform-double", QWebSocketServer::SecureMode, this);
	wss_->setSslConfiguration(conf);
	if (!wss_->listen(QHostAddress::LocalHost, quint16(port))) {
		*err = wss_->errorString();
		return -1;
	}
	wssPort_ = wss_->serverPort();
	connect(wss_, &QWebSocketServer::newConnection, this, [this] { onNewConnection(wss_, "wss"); });
	return wssPort_;
}

// Null once onDisconnected has erased the entry. Don't hold the pointer across a return to the
// event loop or a call that may close the socket; look it up again.
BayeuxServer::Conn *BayeuxServer::conn(qint64 id)
{
	auto it = conns_.find(id);
	return it == conns_.end() ? nullptr : &it->second;
}

void BayeuxServer::onNewConnection(QWebSocketServer *server, const char *listener)
{
	// One signal may stand for several waiting connections, so the queue is drained.
	while (QWebSocket *ws = server->nextPendingConnection()) {
		QNetworkRequest rq = ws->request();
		QJsonObject info;
		info["listener"] = listener;
		info["path"] = ws->requestUrl().path();
		info["url"] = ws->requestUrl().toString();
		// Null marks a header that was not sent, as opposed to one sent empty.
		info["host"] = rq.hasRawHeader("Host") ? QJsonValue(QString::fromUtf8(rq.rawHeader("Host")))
						       : QJsonValue(QJsonValue::Null);
		info["origin"] = ws->origin();
		info["has_origin"] = rq.hasRawHeader("Origin") || !ws->origin().isEmpty();
		info["protocol"] = rq.hasRawHeader("Sec-WebSocket-Protocol")
					   ? QJsonValue(QString::fromUtf8(rq.rawHeader("Sec-WebSocket-Protocol")))
					   : QJsonValue(QJsonValue::Null);
		info["version"] = int(ws->version());
		QJsonArray headers;
		for (const QByteArray &h : rq.rawHeaderList())
			headers.append(QJsonArray{QString::fromLatin1(h), QString::fromUtf8(rq.rawHeader(h))});
		info["headers"] = headers;
		qint64 id = store_->openSocket(info);
		Conn &c = conns_[id];
		c.id = id;
		c.ws = ws;
		c.path = ws->requestUrl().path();
		// The listener is the parent of the sockets it hands out; this ties their lifetime to this
		// object instead.
		ws->setParent(this);
		logVerbose("ws %lld open %s", (long long)id, qPrintable(c.path));
		// Counts the frames of the message being received. onText and onBinary store the count
		// with the record and set it back to 0.
		connect(ws, &QWebSocket::textFrameReceived, this, [this, id](const QString &, bool) {
			if (Conn *c = conn(id))
				++c->fragments;
		});
		connect(ws, &QWebSocket::binaryFrameReceived, this, [this, id](const QByteArray &, bool) {
			if (Conn *c = conn(id))
				++c->fragments;
		});
		connect(ws, &QWebSocket::textMessageReceived, this, [this, id](const QString &t) { onText(id, t); });
		connect(ws, &QWebSocket::binaryMessageReceived, this,
			[this, id](const QByteArray &b) { onBinary(id, b); });
		connect(ws, &QWebSocket::disconnected, this, [this, id] { onDisconnected(id); });
	}
}

void BayeuxServer::onDisconnected(qint64 id)
{
	Conn *c = conn(id);
	if (!c)
		return;
	QJsonObject how;
	if (c->ws) {
		how["code"] = int(c->ws->closeCode());
		how["reason"] = c->ws->closeReason();
		// Deferred, because this runs inside the socket's own signal.
		c->ws->deleteLater();
	}
	// drop(), reset() and the close after a disconnect set serverClosed before they close, since
	// the signal can arrive during that very call.
	how["by"] = c->serverClosed ? "double" : "client";
	if (!c->closeMode.isEmpty())
		how["mode"] = c->closeMode;
	store_->closeSocket(id, how);
	logVerbose("ws %lld closed", (long long)id);
	// The session is marked, not removed. In strict mode a client that comes back on a new socket
	// with its old clientId is then told to handshake again.
	for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
		if (it->socket == id)
			it->ended = true;
	delete c->connectTimer.data();
	// Must come last: c points into the erased entry.
	conns_.erase(id);
}

void BayeuxServer::onBinary(qint64 id, const QByteArray &bytes)
{
	Conn *c = conn(id);
	if (!c)
		return;
	store_->addFrame(id, true, true, bytes, qMax(1, c->fragments));
	c->fragments = 0;
	// A Bayeux server speaks text; binary frames are only recorded.
}

void BayeuxServer::onText(qint64 id, const QString &text)
{
	Conn *c = conn(id);
	if (!c)
		return;
	QByteArray bytes = text.toUtf8();
	store_->addFrame(id, true, false, bytes, qMax(1, c->fragments));
	c->fragments = 0;
	logVerbose("ws %lld in %s", (long long)id, bytes.left(300).constData());
	bool ok = false;
	QJsonValue v = parseJson(bytes, &ok);
	if (!ok)
		return; // non-JSON: recorded, no reply
	// A lone object is handled like an array of one; elements that are not objects are skipped.
	QJsonArray msgs = v.isArray() ? v.toArray() : QJsonArray{v};
	for (const QJsonValue &m : msgs) {
		Conn *cc = conn(id); // a reply may have closed the socket
		if (!cc)
			return;
		if (m.isObject())
			handleMessage(*cc, m.toObject());
	}
}

// Gives the advice for one connect and uses up one of its count. With a count of 2, the first
// connect leaves 1, the second removes the entry and the third gets the default. A negative count
// never runs down.
QJsonObject BayeuxServer::connectAdvice()
{
	if (advice_.empty())
		return QJsonObject{{"advice", defaultAdvice()}};
	Advice &a = advice_.front();
	QJsonObject out;
	// Built before pop_front, which would leave a dangling. With the websocket flag the advice is
	// nested one level down, under "websocket".
	out["advice"] = a.websocket ? QJsonObject{{"websocket", a.advice}} : a.advice;
	if (a.remaining > 0 && --a.remaining == 0)
		advice_.pop_front();
	return out;
}

// Updates sessions and subscriptions for a successful meta message. Scripted and built replies
// both come through here, so the client id of a handshake is read from the reply; the other
// channels go by the request.
void BayeuxServer::applySideEffects(Conn &c, const QJsonObject &msg, const QJsonObject &reply)
{
	const QString channel = msg["channel"].toString();
	if (channel == "/meta/handshake") {
		QString id = reply["clientId"].toString();
		// A scripted handshake without a clientId opens no session.
		if (!id.isEmpty()) {
			sessions_[id] = Session{c.id, false};
			c.session = id;
		}
	} else if (channel == "/meta/subscribe") {
		c.subscriptions.insert(msg["subscription"].toString());
	} else if (channel == "/meta/unsubscribe") {
		c.subscriptions.remove(msg["subscription"].toString());
	} else if (channel == "/meta/disconnect") {
		QString id = msg["clientId"].toString();
		if (sessions_.contains(id))
			sessions_[id].ended = true;
		// A disconnect may name another socket's session. That session ends, but this socket keeps
		// its own session and subscriptions.
		if (c.session == id) {
			c.session.clear();
			c.subscriptions.clear();
		}
	}
}

// Tries three sources in order: a scripted reply, then the strict session check, then the normal
// answer for the channel. Scripts come first, so they also work for a client without a valid
// session.
void BayeuxServer::handleMessage(Conn &c, const QJsonObject &msg)
{
	const QString channel = msg["channel"].toString();
	const bool meta = channel.startsWith("/meta/");
	// The id is echoed only when the request had one.
	auto withId = [&msg](QJsonObject reply) {
		if (msg.contains("id"))
			reply["id"] = msg["id"];
		return reply;
	};

	if (meta && scripted_.contains(channel) && !scripted_[channel].empty()) {
		Scripted s = scripted_[channel].front();
		scripted_[channel].pop_front();
		// The scripted text goes out as given; its effect follows what it says.
		bool ok = false;
		QJsonValue v = parseJson(s.text, &ok);
		QJsonArray replies = v.isArray() ? v.toArray() : QJsonArray{v};
		for (const QJsonValue &r : replies) {
			QJsonObject ro = r.toObject();
			// The state changes now even if the text is sent later. A scripted subscribe reply
			// with "successful": false adds no subscription, and raw text that is not JSON changes
			// nothing.
			if (ok && ro["channel"].toString() == channel && ro["successful"] == QJsonValue(true))
				applySideEffects(c, msg, ro);
		}
		sendLater(c.id, s.text, s.delayMs);
		return;
	}

	// A handshake is exempt because the client has no id before it.
	if (meta && channel != "/meta/handshake" && strict_) {
		QString id = msg["clientId"].toString();
		if (!sessions_.contains(id) || sessions_[id].ended) {
			QJsonObject r = withId({{"channel", channel},
						{"successful", false},
						{"error", "402::Unknown client"},
						{"advice", QJsonObject{{"reconnect", "handshake"}, {"interval", 0}}}});
			sendText(c, asArray(r));
			return;
		}
	}

	if (channel == "/meta/handshake") {
		QString id = QString("c%1").arg(nextClient_++);
		QJsonObject r = withId({{"channel", channel},
					{"successful", true},
					{"version", "1.0"},
					{"clientId", id},
					{"supportedConnectionTypes", QJsonArray{"websocket", "long-polling"}},
					{"advice", defaultAdvice()}});
		// The session is registered before the client learns its id.
		applySideEffects(c, msg, r);
		sendText(c, asArray(r));
	} else if (channel == "/meta/connect") {
		QJsonObject r = withId({{"channel", channel}, {"successful", true}});
		// Drawn when the connect arrives, not when it is answered, so a held connect uses up its
		// share of a counted advice at once.
		QJsonObject adv = connectAdvice();
		r["advice"] = adv["advice"];
		if (longPoll_) {
			// A newer connect answers the one held before it.
			if (c.connectHeld)
				flushHeldConnect(c);
			// Still held means nothing was waiting, so the older connect is answered by itself.
			if (c.connectHeld)
				flushHeldConnect(c, true);
			c.heldConnect = r;
			c.connectHeld = true;
			// Messages queued while no connect was held, or left over from a smaller batch, go out
			// with this one at once.
			if (!c.pending.empty()) {
				flushHeldConnect(c);
			} else {
				const QJsonObject a = r["advice"].toObject();
				// Only a top-level timeout counts, so advice nested under "websocket" gives 30000.
				const int timeout = a.contains("timeout") ? a["timeout"].toInt() : 30000;
				const qint64 id = c.id;
				delete c.connectTimer.data();
				c.connectTimer = new QTimer(this);
				c.connectTimer->setSingleShot(true);
				// When the time runs out with nothing published, the connect is answered without
				// messages.
				connect(c.connectTimer.data(), &QTimer::timeout, this, [this, id] {
					if (Conn *held = conn(id))
						flushHeldConnect(*held, true);
				});
				c.connectTimer->start(qBound(0, timeout, kMaxDelayMs));
			}
		} else if (holdMs_ > 0) {
			sendLater(c.id, asArray(r), holdMs_);
		} else {
			sendText(c, asArray(r));
		}
	} else if (channel == "/meta/subscribe" || channel == "/meta/unsubscribe") {
		QJsonObject r = withId({{"channel", channel}, {"successful", true}, {"subscription", msg["subscription"]}});
		applySideEffects(c, msg, r);
		sendText(c, asArray(r));
	} else if (channel == "/meta/disconnect") {
		QJsonObject r = withId({{"channel", channel}, {"successful", true}});
		applySideEffects(c, msg, r);
		sendText(c, asArray(r));
		// The reply is queued before the close, so it goes out ahead of the close frame.
		if (closeAfterDisconnect_ && c.ws) {
			c.serverClosed = true;
			c.closeMode = "close";
			c.ws->close();
		}
	} else if (meta) {
		QJsonObject r = withId({{"channel", channel}, {"successful", false}, {"error", "400::Unknown meta channel"}});
		sendText(c, asArray(r));
	} else if (!channel.isEmpty()) {
		// The sender gets its acknowledgement first, then the data too if it is subscribed to the
		// channel.
		QJsonObject r = withId({{"channel", channel}, {"successful", true}});
		sendText(c, asArray(r));
		publishData(channel, msg["data"]);
	}
}

// Sends one text message and records it. With fragmentBytes above 0 the socket's frame size is
// lowered for this message alone and then put back.
void BayeuxServer::sendText(Conn &c, const QByteArray &text, int fragmentBytes)
{
	if (!c.ws)
		return;
	if (fragmentBytes > 0) {
		quint64 old = c.ws->outgoingFrameSize();
		c.ws->setOutgoingFrameSize(quint64(fragmentBytes));
		c.ws->sendTextMessage(QString::fromUtf8(text));
		c.ws->setOutgoingFrameSize(old);
	} else {
		c.ws->sendTextMessage(QString::fromUtf8(text));
	}
	// Rounds up: 250 bytes at 100 a frame make (250 + 99) / 100 = 3 frames. Empty text still
	// counts as one.
	int frames = fragmentBytes > 0 ? int((text.size() + fragmentBytes - 1) / fragmentBytes) : 1;
	store_->addFrame(c.id, false, false, text, qMax(1, frames));
}

void BayeuxServer::sendBinary(Conn &c, const QByteArray &bytes)
{
	if (!c.ws)
		return;
	c.ws->sendBinaryMessage(bytes);
	store_->addFrame(c.id, false, true, bytes, 1);
}

void BayeuxServer::sendLater(qint64 id, const QByteArray &text, int delayMs)
{
	// Without a delay the text goes out within this call, so it keeps its place ahead of whatever
	// the caller sends next.
	if (delayMs <= 0) {
		if (Conn *c = conn(id))
			sendText(*c, text);
		return;
	}
	QTimer::singleShot(qMin(delayMs, kMaxDelayMs), this, [this, id, text] {
		if (Conn *c = conn(id))
			sendText(*c, text);
	});
}

// Queues a reply for coming requests on one meta channel. As with the other control methods that
// return a QString, an empty result means success and anything else is the error text.
QString BayeuxServer::scriptReply(const QJsonObject &o)
{
	QString channel = o["channel"].toString();
	if (!channel.startsWith("/meta/"))
		return "channel must be a meta channel";
	Scripted s;
	// Raw text wins over json and is not checked, so a test can send a broken reply.
	if (o.contains("raw"))
		s.text = o["raw"].toString().toUtf8();
	else if (o.contains("json"))
		s.text = compactJson(o["json"]);
	else
		return "give json or raw";
	s.delayMs = qBound(0, o["delay_ms"].toInt(), kMaxDelayMs);
	// One copy is queued for each request it should answer.
	int count = qBound(1, o["count"].toInt(1), kMaxFlood);
	for (int i = 0; i < count; ++i)
		scripted_[channel].push_back(s);
	return QString();
}

QString BayeuxServer::advice(const QJsonObject &o)
{
	if (!o["advice"].isObject())
		return "advice must be an object";
	Advice a;
	a.advice = o["advice"].toObject();
	a.websocket = o["websocket"].toBool();
	a.remaining = o.contains("count") ? o["count"].toInt() : 1;
	// A count of 0 means until replaced or reset: connectAdvice only counts down positive numbers.
	if (a.remaining == 0)
		a.remaining = -1;
	// New advice replaces what was left of the old.
	advice_.clear();
	advice_.push_back(a);
	return QString();
}

// Changes only the settings named in the object; the others keep their value.
QString BayeuxServer::options(const QJsonObject &o)
{
	if (o.contains("hold_ms"))
		holdMs_ = qBound(0, o["hold_ms"].toInt(), kMaxDelayMs);
	if (o.contains("strict"))
		strict_ = o["strict"].toBool();
	if (o.contains("long_poll")) {
		longPoll_ = o["long_poll"].toBool();
		// Leaving the mode answers what is held and sends what waits.
		if (!longPoll_) {
			for (auto &kv : conns_) {
				Conn &c = kv.second;
				// Waiting messages go first, one array each, and the connect's reply after them,
				// the same order as in a long-poll batch.
				while (!c.pending.empty()) {
					sendText(c, asArray(c.pending.front()));
					c.pending.pop_front();
				}
				if (c.connectHeld) {
					c.connectHeld = false;
					if (c.connectTimer)
						c.connectTimer->stop();
					sendText(c, asArray(c.heldConnect));
				}
			}
		}
	}
	if (o.contains("close_after_disconnect"))
		closeAfterDisconnect_ = o["close_after_disconnect"].toBool();
	return QString();
}

// A non-zero socket picks that one alone, subscribed or not; otherwise it is all sockets or those
// subscribed. Channel names are compared whole, so a wildcard subscription matches only its own
// literal text.
QList<qint64> BayeuxServer::targets(const QString &channel, const QString &to, qint64 socket) const
{
	QList<qint64> out;
	for (const auto &kv : conns_) {
		if (socket && kv.first != socket)
			continue;
		if (to == "all" || socket || kv.second.subscriptions.contains(channel))
			out << kv.first;
	}
	return out;
}

QByteArray BayeuxServer::messageText(const QString &channel, const QJsonValue &data, const QString &form,
				     int padTo) const
{
	QJsonObject msg{{"channel", channel}, {"data", data}};
	auto render = [&form](const QJsonObject &m) { return form == "object" ? compactJson(m) : asArray(m); };
	QByteArray text = render(msg);
	if (padTo > 0 && text.size() < padTo) {
		msg["pad"] = "";
		// Measured with an empty pad field in place, and each x adds one byte: 60 bytes padded to
		// 100 get 40 of them. If the field alone overshoots, as when 95 bytes grow past 100, extra
		// is negative and the text stays unpadded.
		int extra = padTo - render(msg).size();
		if (extra >= 0) {
			msg["pad"] = QString(extra, 'x');
			text = render(msg);
		}
	}
	return text;
}

// Everything is checked before anything is sent, so an error means no socket got the message.
// delivered counts sockets and includes those where the message was only queued.
QString BayeuxServer::publish(const QJsonObject &o, int *delivered)
{
	*delivered = 0;
	QString channel = o["channel"].toString();
	QString form = o["form"].toString("array");
	static const QStringList forms = {"object", "array", "binary", "fragmented", "raw"};
	if (!forms.contains(form))
		return "form must be object, array, binary, fragmented or raw";
	if (channel.isEmpty() && form != "raw")
		return "channel is required";
	QString to = o["to"].toString("subscribed");
	if (to != "subscribed" && to != "all")
		return "to must be subscribed or all";
	int padTo = qBound(0, o["pad_to_bytes"].toInt(), 64 * 1024 * 1024);
	QByteArray text = form == "raw" ? o["raw"].toString().toUtf8() : messageText(channel, o["data"], form, padTo);
	int fragment = form == "fragmented" ? qMax(1, o["fragment_bytes"].toInt(100)) : 0;
	// A missing socket reads as 0, which targets() takes as no particular socket.
	for (qint64 id : targets(channel, to, qint64(o["socket"].toDouble()))) {
		Conn *c = conn(id);
		if (!c)
			continue;
		// The queue holds the plain message, so form and padding do not apply to it; the batch
		// that carries it takes its form from batchStyle_. Raw text bypasses the queue.
		if (longPoll_ && form != "raw") {
			queueForConnect(*c, QJsonObject{{"channel", channel}, {"data", o["data"]}});
			++*delivered;
			continue;
		}
		if (form == "binary")
			sendBinary(*c, text);
		else
			sendText(*c, text, fragment);
		++*delivered;
	}
	return QString();
}

void BayeuxServer::publishData(const QString &channel, const QJsonValue &data)
{
	QByteArray text = messageText(channel, data, "array", 0);
	for (qint64 id : targets(channel, "subscribed", 0)) {
		Conn *c = conn(id);
		if (c && longPoll_)
			queueForConnect(*c, QJsonObject{{"channel", channel}, {"data", data}});
		else if (c)
			sendText(*c, text);
	}
}

void BayeuxServer::sendBatch(Conn &c, const QJsonArray &batch, const QString &form, int fragmentBytes)
{
	// The object form can carry just one message. A long-poll batch of a message plus the
	// connect's reply therefore goes out as an array even when that form was asked for.
	const QByteArray text = form == "object" && batch.size() == 1 ? compactJson(batch.at(0)) : compactJson(batch);
	if (form == "binary")
		sendBinary(c, text);
	else
		sendText(c, text, form == "fragmented" ? fragmentBytes : 0);
}

void BayeuxServer::queueForConnect(Conn &c, const QJsonObject &message)
{
	c.pending.push_back(message);
	// Leaves at once if a connect is held; otherwise the message waits for the next one.
	flushHeldConnect(c);
}

// Answers the held connect. Without alone it does nothing while the queue is empty; with alone it
// sends the reply by itself and takes no messages.
void BayeuxServer::flushHeldConnect(Conn &c, bool alone)
{
	if (!c.connectHeld || (c.pending.empty() && !alone))
		return;
	// A batch as a long-poll server makes it: what is waiting (as much as
	// the flood's batch size draws), then the connect's reply.
	BatchStyle &style = batchStyle_;
	size_t take = 0;
	if (!alone) {
		take = c.pending.size();
		// A max of 0 sets no limit. With 10 waiting and a draw of 3 from 2 to 4, three messages
		// and the reply go out and seven wait for the next connect.
		if (style.max > 0)
			take = std::min<size_t>(take, std::uniform_int_distribution<int>(style.min, style.max)(style.rng));
	}
	QJsonArray batch;
	for (size_t i = 0; i < take; ++i) {
		batch.append(c.pending.front());
		c.pending.pop_front();
	}
	batch.append(c.heldConnect);
	// Cleared before sending, so neither the timer nor a later message can answer the same connect
	// twice.
	c.connectHeld = false;
	c.heldConnect = QJsonObject();
	if (c.connectTimer)
		c.connectTimer->stop();
	sendBatch(c, batch, style.form, style.fragmentBytes);
}

// Checks a flood's settings, stores it and starts its timer; floodStep does the sending. Several
// floods can run side by side, each with its own timer and random sequence.
QString BayeuxServer::flood(const QJsonObject &o)
{
	Flood f;
	f.channel = o["channel"].toString();
	if (f.channel.isEmpty())
		return "channel is required";
	f.total = o["count"].toInt();
	if (f.total < 1 || f.total > kMaxFlood)
		return QString("count must be 1 to %1").arg(kMaxFlood);
	f.intervalMs = qBound(0, o["interval_ms"].toInt(), kMaxDelayMs);
	f.to = o["to"].toString("subscribed");
	f.form = o["form"].toString("array");
	static const QStringList forms = {"object", "array", "binary", "fragmented"};
	if (!forms.contains(f.form))
		return "form must be object, array, binary or fragmented";
	f.batchMin = o["batch_min"].toInt(1);
	f.batchMax = o["batch_max"].toInt(f.batchMin);
	if (f.batchMin < 1 || f.batchMax < f.batchMin || f.batchMax > kMaxFlood)
		return "batches must hold 1 or more messages, batch_min up to batch_max";
	if (f.form == "object" && f.batchMax > 1)
		return "the object form holds one message";
	f.fragmentBytes = qMax(1, o["fragment_bytes"].toInt(100));
	// A fixed seed makes the drawn batch sizes repeatable from run to run.
	f.rng.seed(static_cast<std::mt19937::result_type>(o["seed"].toInt(1)));
	// Shared by all held connects: the latest flood decides their batches, and its settings stay
	// after it has ended, until reset().
	batchStyle_.min = f.batchMin;
	batchStyle_.max = f.batchMax;
	batchStyle_.form = f.form;
	batchStyle_.fragmentBytes = f.fragmentBytes;
	// Offset by one so that long-poll batches draw from a different sequence than the flood's own
	// frames.
	batchStyle_.rng.seed(static_cast<std::mt19937::result_type>(o["seed"].toInt(1)) + 1);
	f.data = o.contains("data") ? o["data"]
				    : QJsonValue(QJsonObject{{"type", "COMMENT"},
							     {"user_id", 5},
							     {"nickname", QString::fromUtf8("张三")},
							     {"avatar", QString("http://%1/img/a5.png").arg(httpHost_)}});
	f.timer = new QTimer(this);
	f.timer->setInterval(f.intervalMs);
	// The timer keeps a position, not a pointer, because floods_ may move its entries as it grows.
	// Finished floods therefore stay in the list as well, so that later positions remain right.
	int index = int(floods_.size());
	floods_.push_back(f);
	connect(floods_.back().timer, &QTimer::timeout, this, [this, index] { floodStep(index); });
	floods_.back().timer->start();
	return QString();
}

void BayeuxServer::floodStep(int index)
{
	// A flood whose timer is null has finished.
	if (index >= int(floods_.size()) || !floods_[index].timer)
		return;
	Flood &f = floods_[index];
	// Makes the next message from a copy of the data, so f.data stays as given. Numbering starts
	// at 1: the third message has seq 3 and, if it is a COMMENT without its own text, the comment
	// 第3条.
	auto message = [&f]() {
		QJsonValue data = f.data;
		if (data.isObject()) {
			QJsonObject d = data.toObject();
			d["seq"] = f.sent + 1;
			if (!d.contains("comment") && d["type"] == QJsonValue("COMMENT"))
				d["comment"] = QString::fromUtf8("第%1条").arg(f.sent + 1);
			data = d;
		}
		++f.sent;
		return QJsonObject{{"channel", f.channel}, {"data", data}};
	};
	// Back to back still yields to the event loop between steps, so control
	// calls keep answering during a long flood.
	const int perStep = f.intervalMs > 0 ? 1 : 200;
	if (longPoll_) {
		// Queued for the sockets' connects, which take them in batches.
		for (int i = 0; i < perStep && f.sent < f.total; ++i) {
			// Built once for all sockets, so they see the same seq. The count rises even when
			// nobody is subscribed, so such a flood still comes to an end.
			const QJsonObject m = message();
			for (qint64 id : targets(f.channel, f.to, 0))
				if (Conn *c = conn(id))
					queueForConnect(*c, m);
		}
	} else {
		// Frames of a drawn number of messages each.
		int made = 0;
		while (made < perStep && f.sent < f.total) {
			const int size = std::uniform_int_distribution<int>(f.batchMin, f.batchMax)(f.rng);
			QJsonArray batch;
			// The total cuts the last batch short: 10 messages in batches of 4 go out as 4, 4 and
			// 2.
			for (int i = 0; i < size && f.sent < f.total; ++i)
				batch.append(message());
			// Counts messages, not frames, and a batch is never split: with no interval and
			// batches of 150, a step sends 300 before it yields.
			made += batch.size();
			for (qint64 id : targets(f.channel, f.to, 0))
				if (Conn *c = conn(id))
					sendBatch(*c, batch, f.form, f.fragmentBytes);
			if (f.intervalMs > 0)
				break;
		}
	}
	if (f.sent >= f.total) {
		f.timer->stop();
		f.timer->deleteLater();
		f.timer = nullptr;
	}
}

void BayeuxServer::stopFloods()
{
	for (Flood &f : floods_) {
		if (f.timer) {
			f.timer->stop();
			f.timer->deleteLater();
			f.timer = nullptr;
		}
	}
	floods_.clear();
}

QString BayeuxServer::drop(const QJsonObject &o, int *dropped)
{
	*dropped = 0;
	QString mode = o["mode"].toString("abort");
	if (mode != "abort" && mode != "close")
		return "mode must be abort or close";
	// Used by "close" alone; "abort" cuts the connection without a close frame. 1000 is the normal
	// closure code.
	int code = o["code"].toInt(1000);
	QList<qint64> ids;
	if (o["socket"].toString() == "all" || !o.contains("socket")) {
		// The ids are copied first, because abort() can run onDisconnected at once and erase from
		// conns_ during the loop.
		for (const auto &kv : conns_)
			ids << kv.first;
	} else {
		ids << qint64(o["socket"].toDouble());
	}
	for (qint64 id : ids) {
		Conn *c = conn(id);
		if (!c || !c->ws)
			continue;
		c->serverClosed = true;
		c->closeMode = mode;
		if (mode == "abort")
			c->ws->abort();
		else
			c->ws->close(QWebSocketProtocol::CloseCode(code), o["reason"].toString());
		++*dropped;
	}
	return QString();
}

// New connections are turned away from here on; the sockets in conns_ are not touched.
void BayeuxServer::refuse()
{
	if (ws_)
		ws_->close();
	if (wss_)
		wss_->close();
}

// Undoes refuse() and stall() alike, listening again on the remembered ports so that URLs given
// out earlier still hold. The second listener is tried even if the first one failed.
bool BayeuxServer::accept()
{
	bool ok = true;
	if (ws_) {
		if (!ws_->isListening())
			ok = ws_->listen(QHostAddress::LocalHost, quint16(wsPort_)) && ok;
		ws_->resumeAccepting();
	}
	if (wss_) {
		if (!wss_->isListening())
			ok = wss_->listen(QHostAddress::LocalHost, quint16(wssPort_)) && ok;
		wss_->resumeAccepting();
	}
	return ok;
}

// Unlike refuse(), the ports stay open: a client can still connect at TCP level but then waits for
// a WebSocket handshake that does not come until accept().
void BayeuxServer::stall()
{
	if (ws_)
		ws_->pauseAccepting();
	if (wss_)
		wss_->pauseAccepting();
}

QJsonArray BayeuxServer::sockets() const
{
	QJsonArray out;
	for (const auto &kv : conns_) {
		const Conn &c = kv.second;
		QJsonObject o;
		o["id"] = c.id;
		o["path"] = c.path;
		o["session"] = c.session.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.session);
		QStringList subs = c.subscriptions.values();
		// The set has no fixed order; sorting gives tests a stable list.
		subs.sort();
		o["subscriptions"] = QJsonArray::fromStringList(subs);
		out.append(o);
	}
	return out;
}

void BayeuxServer::reset()
{
	// Floods stop first, so no further step can send while the rest is torn down.
	stopFloods();
	QList<qint64> ids;
	for (const auto &kv : conns_)
		ids << kv.first;
	for (qint64 id : ids) {
		Conn *c = conn(id);
		if (c && c->ws) {
			c->serverClosed = true;
			c->closeMode = "reset";
			c->ws->abort();
		}
	}
	// Cleared after the aborts, as onDisconnected still marks sessions while sockets close.
	sessions_.clear();
	nextClient_ = 1;
	scripted_.clear();
	advice_.clear();
	holdMs_ = 0;
	longPoll_ = false;
	batchStyle_ = BatchStyle();
	strict_ = true;
	closeAfterDisconnect_ = false;
	// Lifts a refuse() or stall() left over from the previous test.
	accept();
}
