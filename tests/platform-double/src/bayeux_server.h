// The Bayeux 1.0 server over WebSocket (ws and wss listeners). Lives on the
// Qt thread; the control listener reaches it only through blocking queued
// calls, and the HTTP side publishes through queued calls.
#pragma once

#include "record_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <map>
#include <random>

class QWebSocket;
class QWebSocketServer;

class BayeuxServer : public QObject {
	Q_OBJECT
public:
	explicit BayeuxServer(RecordStore *store, QObject *parent = nullptr);
	~BayeuxServer() override;

	int listenWs(int port);
	int listenWss(int port, const QString &certFile, const QString &keyFile, QString *err);
	void setHttpHost(const QString &host) { httpHost_ = host; }

	// Control calls; each returns an empty text on success, else what was wrong.
	QString scriptReply(const QJsonObject &o);
	QString publish(const QJsonObject &o, int *delivered);
	QString flood(const QJsonObject &o);
	QString drop(const QJsonObject &o, int *dropped);
	QString advice(const QJsonObject &o);
	QString options(const QJsonObject &o);
	void refuse();
	bool accept();
	void stall();
	QJsonArray sockets() const;
	void reset();

	// A server-side publish of one data value (the comment echo).
	void publishData(const QString &channel, const QJsonValue &data);

private:
	struct Conn {
		qint64 id = 0;
		QPointer<QWebSocket> ws;
		QString path;
		QString session; // the clientId last handshaken on this socket
		QSet<QString> subscriptions;
		int fragments = 0;
		bool serverClosed = false;
		QString closeMode;
		// Long-poll mode: the connect held for the next batch, and the
		// messages waiting for one.
		QJsonObject heldConnect;
		bool connectHeld = false;
		QPointer<QTimer> connectTimer;
		std::deque<QJsonObject> pending;
	};
	struct Session {
		qint64 socket = 0;
		bool ended = false;
	};
	struct Scripted {
		QByteArray text;
		int delayMs = 0;
	};
	struct Advice {
		QJsonObject advice;
		bool websocket = false;
		int remaining = 1; // -1: every later connect
	};
	struct Flood {
		QString channel;
		QJsonValue data;
		QString to, form;
		int total = 0, sent = 0, intervalMs = 0;
		// Messages per frame (or per long-poll batch), drawn from rng.
		int batchMin = 1, batchMax = 1, fragmentBytes = 100;
		std::mt19937 rng;
		QTimer *timer = nullptr;
	};

	void onNewConnection(QWebSocketServer *server, const char *listener);
	void onText(qint64 id, const QString &text);
	void onBinary(qint64 id, const QByteArray &bytes);
	void onDisconnected(qint64 id);
	void handleMessage(Conn &c, const QJsonObject &msg);
	void sendText(Conn &c, const QByteArray &text, int fragmentBytes = 0);
	void sendBinary(Conn &c, const QByteArray &bytes);
	void sendLater(qint64 id, const QByteArray &text, int delayMs);
	void applySideEffects(Conn &c, const QJsonObject &msg, const QJsonObject &reply);
	QJsonObject connectAdvice();
	QList<qint64> targets(const QString &channel, const QString &to, qint64 socket) const;
	QByteArray messageText(const QString &channel, const QJsonValue &data, const QString &form, int padTo) const;
	void floodStep(int index);
	// One batch of messages (data values of `channel`) as one frame.
	void sendBatch(Conn &c, const QJsonArray &batch, const QString &form, int fragmentBytes);
	// Long-poll mode: queues a message for the socket and flushes.
	void queueForConnect(Conn &c, const QJsonObject &message);
	// Long-poll mode: the held connect's reply goes out with the next batch
	// of pending messages (or alone, when `alone`).
	void flushHeldConnect(Conn &c, bool alone = false);

	void stopFloods();
	Conn *conn(qint64 id);

	RecordStore *store_;
	QWebSocketServer *ws_ = nullptr;
	QWebSocketServer *wss_ = nullptr;
	int wsPort_ = -1, wssPort_ = -1;
	QString httpHost_;
	std::map<qint64, Conn> conns_;
	QHash<QString, Session> sessions_;
	int nextClient_ = 1;
	QHash<QString, std::deque<Scripted>> scripted_;
	std::deque<Advice> advice_;
	int holdMs_ = 0;
	// Every connect is held until messages for the socket are there (they
	// go out with its reply) or its advice timeout passed.
	bool longPoll_ = false;
	// How long-poll batches are cut and sent: as the last flood asked, for
	// as long as its messages wait (all that waits, in one frame, before).
	struct BatchStyle {
		int min = 0, max = 0, fragmentBytes = 0;
		QString form = "array";
		std::mt19937 rng;
	} batchStyle_;
	bool strict_ = true;
	bool closeAfterDisconnect_ = false;
	std::vector<Flood> floods_;
};
