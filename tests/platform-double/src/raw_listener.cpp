/*
 * Collects the bytes of each loopback connection in a property on its socket and parses that
 * buffer again from the start on every arrival, until head and body are complete. The parsed
 * request then goes to the platform on a detached thread. The reply comes back through a queued
 * call, because a socket may only be used on the thread it lives on.
 */
#include "raw_listener.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <thread>

namespace {
constexpr int kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 256 * 1024 * 1024;

// Decodes a chunked body; returns false while it is still incomplete.
bool dechunk(const QByteArray &data, int from, QByteArray *body, bool *bad)
{
	body->clear();
	int pos = from;
	for (int guard = 0; guard < 1000000; ++guard) {
		int eol = data.indexOf("\r\n", pos);
		if (eol < 0)
			return false;
		QByteArray sizeText = data.mid(pos, eol - pos);
		int semi = sizeText.indexOf(';');
		if (semi >= 0)
			sizeText = sizeText.left(semi);
		bool ok = false;
		qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
		// A malformed or oversized chunk returns true with bad set, since waiting for more bytes
		// could not mend it; the caller then aborts.
		if (!ok || size < 0 || body->size() + size > kMaxBody) {
			*bad = true;
			return true;
		}
		if (size == 0)
			return data.indexOf("\r\n", eol + 2) >= 0; // the trailer ends with an empty line
		if (data.size() < eol + 2 + size + 2)
			return false;
		body->append(data.mid(eol + 2, int(size)));
		// Skips the size line, the chunk and its closing CRLF. For "5\r\nhello\r\n0\r\n\r\n" read
		// from 0, eol is 1 and pos becomes 1 + 2 + 5 + 2 = 10, where the final zero chunk starts.
		pos = eol + 2 + int(size) + 2;
	}
	*bad = true;
	return true;
}
} // namespace

RawListener::RawListener(Platform *platform, QObject *parent) : QObject(parent), platform_(platform)
{
	connect(&server_, &QTcpServer::newConnection, this, [this] {
		while (QTcpSocket *s = server_.nextPendingConnection()) {
			connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
			connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
		}
	});
}

int RawListener::listen(int port)
{
	// Port 0 lets the system choose a port, so the result is the port actually bound.
	if (!server_.listen(QHostAddress::LocalHost, quint16(port)))
		return -1;
	return server_.serverPort();
}

void RawListener::onReadable(QTcpSocket *s)
{
	if (s->property("pd_busy").toBool())
		return;
	QByteArray data = s->property("pd_buffer").toByteArray() + s->readAll();
	s->setProperty("pd_buffer", data);
	int headEnd = data.indexOf("\r\n\r\n");
	if (headEnd < 0) {
		// This limit applies only while the empty line ending the head has not arrived.
		if (data.size() > kMaxHead)
			s->abort();
		return;
	}
	HttpRequest req;
	req.listener = "raw";
	req.rawHead = data.left(headEnd);
	QList<QByteArray> lines = req.rawHead.split('\n');
	QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
	if (requestLine.size() < 3) {
		s->abort();
		return;
	}
	req.method = requestLine[0];
	req.target = requestLine[1];
	int q = req.target.indexOf('?');
	req.path = QUrl::fromPercentEncoding(q < 0 ? req.target : req.target.left(q)).toUtf8();
	if (q >= 0)
		req.query = req.target.mid(q + 1);
	for (int i = 1; i < lines.size(); ++i) {
		QByteArray l = lines[i].endsWith('\r') ? lines[i].left(lines[i].size() - 1) : lines[i];
		int colon = l.indexOf(':');
		if (colon > 0)
			req.headers.append({l.left(colon), l.mid(colon + 1).trimmed()});
	}
	const int bodyStart = headEnd + 4;
	if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
		bool bad = false;
		if (!dechunk(data, bodyStart, &req.body, &bad))
			return;
		if (bad) {
			s->abort();
			return;
		}
	} else {
		// Text that is not a number converts to 0, which gives an empty body.
		qint64 length = req.header("Content-Length").toLongLong();
		if (length < 0 || length > kMaxBody) {
			s->abort();
			return;
		}
		if (data.size() - bodyStart < length)
			return;
		req.body = data.mid(bodyStart, int(length));
	}
	QByteArray type = req.header("Content-Type");
	if (type.toLower().startsWith("multipart/"))
		req.parts = parseMultipart(type, req.body);

	// Set before the thread starts, so bytes arriving while the reply is prepared cannot start a
	// second request.
	s->setProperty("pd_busy", true);
	// Becomes null once the socket is deleted after a disconnect, so a late reply is dropped.
	QPointer<QTcpSocket> guard(s);
	Platform *platform = platform_;
	std::thread([this, guard, platform, req]() mutable {
		HttpReply reply = platform->handle(req);
		boundedSleep(reply.delayMs);
		QMetaObject::invokeMethod(this, [this, guard, reply] {
			if (guard)
				answer(guard, reply);
		}, Qt::QueuedConnection);
	}).detach();
}

void RawListener::answer(QTcpSocket *s, const HttpReply &reply)
{
	if (reply.close) {
		s->abort();
		return;
	}
	QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + statusText(reply.status).toLatin1() +
			  "\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n";
	for (const auto &h : reply.headers)
		head += h.first + ": " + h.second + "\r\n";
	if (reply.cut) {
		// Sends one whole chunk of 7 bytes but no closing zero chunk, so the client sees a body
		// that breaks off. The flush comes first because abort discards unsent data.
		s->write(head + "Transfer-Encoding: chunked\r\n\r\n7\r\npartial\r\n");
		s->flush();
		s->abort();
		return;
	}
	s->write(head + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
	// Unlike abort, this lets pending writes finish before closing.
	s->disconnectFromHost();
}
