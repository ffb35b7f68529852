// Shared value types of the platform double: one HTTP request as any
// listener received it, and the reply the platform logic chose for it.
// Plain values; built on a listener's thread and handed to Platform::handle.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FormPart {
	QByteArray name;
	QByteArray filename;
	QByteArray contentType;
	QByteArray headerBlock; // the part's header lines as received (raw listener only)
	QByteArray data;
};

struct HttpRequest {
	QString listener; // "platform", "foreign" or "raw"
	QByteArray method;
	QByteArray target; // exactly as received
	QByteArray path;   // decoded
	QByteArray query;  // undecoded text after "?"
	HeaderList headers;
	QByteArray body;
	bool bodyKept = true; // false when the HTTP library parsed a multipart body itself
	QList<FormPart> parts;
	QByteArray rawHead; // request line and header lines (raw listener only)

	QByteArray header(const QByteArray &name) const;
	bool hasHeader(const QByteArray &name) const;
	// Query parameters in order, decoded; empty pieces ("&&") are skipped.
	QList<QPair<QString, QString>> queryItems() const;
	QString param(const QString &name) const;
	bool hasParam(const QString &name) const;
};

struct HttpReply {
	int status = 200;
	HeaderList headers;
	QByteArray contentType = "application/json; charset=utf-8";
	QByteArray body;
	int delayMs = 0;
	bool cut = false;   // headers, then the connection breaks off
	bool close = false; // connection closed with no reply at all
};

// Hard bounds on what a script can ask for.
constexpr int kMaxDelayMs = 10 * 60 * 1000;
constexpr int kMaxFlood = 100000;

qint64 msSinceStart();
QByteArray compactJson(const QJsonValue &v);
QJsonValue parseJson(const QByteArray &text, bool *ok = nullptr);
bool isUtf8(const QByteArray &bytes);
QString statusText(int status);
// Sleeps up to ms, waking early when the process is asked to stop.
void boundedSleep(int ms);
void logVerbose(const char *fmt, ...);
extern bool g_verbose;
// Parses a multipart/form-data body with the boundary from the content type.
QList<FormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
