// The raw listener: a small HTTP/1.1 reader on a QTcpServer that keeps the
// request line, the header lines in arrival order and spelling, and the body
// bytes. Lives on the Qt thread; the platform logic runs on a worker thread
// (it may be told to delay) and the reply is written back on the Qt thread.
// Every connection carries one request and is closed after the reply.
#pragma once

#include "platform.h"

#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class RawListener : public QObject {
	Q_OBJECT
public:
	RawListener(Platform *platform, QObject *parent = nullptr);
	int listen(int port);

private:
	void onReadable(QTcpSocket *s);
	void answer(QTcpSocket *s, const HttpReply &reply);

	Platform *platform_;
	QTcpServer server_;
};
