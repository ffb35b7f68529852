// Helpers for the double's own tests: a Qt application for the Qt clients,
// JSON access to control replies, and a plain QWebSocket client.
#pragma once

#include <PlatformDouble.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

inline QCoreApplication *qtApp()
{
	static int argc = 1;
	static char name[] = "platform_double_tests";
	static char *argv[] = {name, nullptr};
	static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance()
								    : new QCoreApplication(argc, argv);
	return app;
}

inline QJsonObject jsonObject(const std::string &text)
{
	return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Runs the Qt event loop until done() holds or the bound passes.
template<typename F> bool spinUntil(F done, int boundMs = 5000)
{
	qtApp();
	QElapsedTimer t;
	t.start();
	while (!done()) {
		if (t.elapsed() > boundMs)
			return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	}
	return true;
}

class WsClient {
public:
	WsClient()
	{
		qtApp();
		QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &t) { texts << t; });
		QObject::connect(&ws, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) { binaries << b; });
		QObject::connect(&ws, &QWebSocket::textFrameReceived, [this](const QString &, bool) { ++textFrames; });
		QObject::connect(&ws, &QWebSocket::disconnected, [this] { disconnected = true; });
		QObject::connect(&ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
				 [this](QAbstractSocket::SocketError e) { errors << e; });
	}
	bool open(const std::string &url, const QString &origin = "origin")
	{
		QNetworkRequest rq(QUrl(QString::fromStdString(url)));
		rq.setRawHeader("Origin", origin.toUtf8());
		ws.open(rq);
		return spinUntil([this] { return ws.state() == QAbstractSocket::ConnectedState || disconnected; }) &&
		       ws.state() == QAbstractSocket::ConnectedState;
	}
	void send(const QByteArray &json) { ws.sendTextMessage(QString::fromUtf8(json)); }
	bool waitMessages(int n, int boundMs = 5000)
	{
		return spinUntil([this, n] { return texts.size() + binaries.size() >= n; }, boundMs);
	}
	// The one message of the reply array at index i.
	QJsonObject reply(int i) const
	{
		QJsonDocument d = QJsonDocument::fromJson(texts.value(i).toUtf8());
		return d.isArray() ? d.array().at(0).toObject() : d.object();
	}
	// Sends one message and returns the reply message.
	QJsonObject call(const QByteArray &json)
	{
		int before = texts.size();
		send(json);
		if (!waitMessages(before + 1 + binaries.size()))
			return QJsonObject();
		return reply(before);
	}

	QWebSocket ws;
	QStringList texts;
	QList<QByteArray> binaries;
	int textFrames = 0;
	bool disconnected = false;
	QList<QAbstractSocket::SocketError> errors;
};
