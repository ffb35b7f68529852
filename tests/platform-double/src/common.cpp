/*
 * Shared helpers for reading HTTP requests, converting JSON values to and from text, checking
 * UTF-8, pausing a thread and writing timestamped log lines. Query lookups all go through one
 * parser that works on the raw query each time, so nothing is cached between calls. The multipart
 * parser takes its boundary from the content type, then cuts the body into parts and reads each
 * part's headers. Malformed or absent input shows up as an empty, null or undefined result, or as
 * a shorter list. The only shared state is the verbose flag and a clock that starts on first use.
 */
#include "common.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextCodec>
#include <QUrl>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

bool g_verbose = false;

static QElapsedTimer &startClock()
{
	// Initialised once, by the first caller, so times count from the first reading and not from
	// process launch.
	static QElapsedTimer t = [] {
		QElapsedTimer e;
		e.start();
		return e;
	}();
	return t;
}

qint64 msSinceStart()
{
	return startClock().elapsed();
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
	// The first matching header wins; later duplicates are ignored.
	for (const auto &h : headers)
		if (h.first.compare(name, Qt::CaseInsensitive) == 0)
			return h.second;
	return QByteArray();
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
	for (const auto &h : headers)
		if (h.first.compare(name, Qt::CaseInsensitive) == 0)
			return true;
	return false;
}

QList<QPair<QString, QString>> HttpRequest::queryItems() const
{
	QList<QPair<QString, QString>> items;
	// Splitting comes before percent-decoding, so an encoded %26 or %3D stays inside its key or
	// value.
	for (const QByteArray &piece : query.split('&')) {
		if (piece.isEmpty())
			continue;
		// Only the first equals sign separates: "a=b=c" gives "a" and "b=c", while a bare "a"
		// gives an empty value.
		int eq = piece.indexOf('=');
		QByteArray k = eq < 0 ? piece : piece.left(eq);
		QByteArray v = eq < 0 ? QByteArray() : piece.mid(eq + 1);
		items.append({QUrl::fromPercentEncoding(k), QUrl::fromPercentEncoding(v)});
	}
	return items;
}

QString HttpRequest::param(const QString &name) const
{
	for (const auto &kv : queryItems())
		if (kv.first == name)
			return kv.second;
	return QString();
}

// Tells a parameter that is present but empty from one that is absent, which the text from param()
// may not show.
bool HttpRequest::hasParam(const QString &name) const
{
	for (const auto &kv : queryItems())
		if (kv.first == name)
			return true;
	return false;
}

QByteArray compactJson(const QJsonValue &v)
{
	if (v.isObject())
		return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
	if (v.isArray())
		return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
	// Scalars: wrap and strip the brackets.
	QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
	// For example, 5 is written as "[5]" and comes back as "5".
	return a.mid(1, a.size() - 2);
}

QJsonValue parseJson(const QByteArray &text, bool *ok)
{
	// QJsonDocument only takes objects and arrays at the top; wrap to accept scalars too.
	QJsonParseError err;
	QJsonDocument d = QJsonDocument::fromJson("[" + text + "]", &err);
	// The size check rejects text such as "1,2", which becomes a valid two-element array once
	// wrapped.
	bool good = err.error == QJsonParseError::NoError && d.isArray() && d.array().size() == 1 &&
		    !text.trimmed().isEmpty();
	if (ok)
		*ok = good;
	// Undefined marks a failure, since a parsed JSON null is a valid result.
	return good ? d.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

bool isUtf8(const QByteArray &bytes)
{
	QTextCodec::ConverterState state;
	QTextCodec *codec = QTextCodec::codecForName("UTF-8");
	codec->toUnicode(bytes.constData(), bytes.size(), &state);
	// Leftover bytes mean the input ends inside a multi-byte character, which the invalid count
	// alone would not reveal.
	return state.invalidChars == 0 && state.remainingChars == 0;
}

QString statusText(int status)
{
	switch (status) {
	case 200: return "OK";
	case 201: return "Created";
	case 204: return "No Content";
	case 301: return "Moved Permanently";
	case 302: return "Found";
	case 400: return "Bad Request";
	case 401: return "Unauthorized";
	case 403: return "Forbidden";
	case 404: return "Not Found";
	case 408: return "Request Timeout";
	case 500: return "Internal Server Error";
	case 502: return "Bad Gateway";
	case 503: return "Service Unavailable";
	default: return "Status";
	}
}

void boundedSleep(int ms)
{
	if (ms <= 0)
		return;
	// Longer requests are cut to the limit, because the sleep blocks the calling thread.
	if (ms > kMaxDelayMs)
		ms = kMaxDelayMs;
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void logVerbose(const char *fmt, ...)
{
	if (!g_verbose)
		return;
	va_list ap;
	va_start(ap, fmt);
	fprintf(stderr, "[%8lld] ", (long long)msSinceStart());
	vfprintf(stderr, fmt, ap);
	fputc('\n', stderr);
	va_end(ap);
}

static QByteArray boundaryOf(const QByteArray &contentType)
{
	int i = contentType.indexOf("boundary=");
	if (i < 0)
		return QByteArray();
	// Skips the 9 characters of "boundary=".
	QByteArray b = contentType.mid(i + 9);
	int semi = b.indexOf(';');
	if (semi >= 0)
		b = b.left(semi);
	b = b.trimmed();
	if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
		b = b.mid(1, b.size() - 2);
	return b;
}

static QByteArray dispositionValue(const QByteArray &headerLine, const QByteArray &key)
{
	// name="x" or filename="y"; the key must not be the tail of a longer one.
	int from = 0;
	while (true) {
		int i = headerLine.indexOf(key + "=", from);
		if (i < 0)
			return QByteArray();
		// Looking for "name" in `filename="a"; name="b"` first hits the tail of "filename",
		// preceded by "e", and moves on; the second hit follows a space and yields "b". A match at
		// the very start counts as following a separator.
		char before = i > 0 ? headerLine.at(i - 1) : ';';
		from = i + key.size() + 1;
		if (before != ';' && before != ' ' && before != '\t')
			continue;
		QByteArray rest = headerLine.mid(from);
		if (rest.startsWith('"')) {
			int end = rest.indexOf('"', 1);
			return end < 0 ? rest.mid(1) : rest.mid(1, end - 1);
		}
		int end = rest.indexOf(';');
		return (end < 0 ? rest : rest.left(end)).trimmed();
	}
}

QList<FormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
	QList<FormPart> parts;
	QByteArray boundary = boundaryOf(contentType);
	if (boundary.isEmpty())
		return parts;
	QByteArray delim = "--" + boundary;
	int pos = body.indexOf(delim);
	int guard = 0;
	while (pos >= 0 && guard++ < 10000) {
		int lineEnd = pos + delim.size();
		// Two dashes right after the delimiter mark the end of the whole body.
		if (body.mid(lineEnd, 2) == "--")
			break;
		int headStart = body.indexOf("\r\n", lineEnd);
		if (headStart < 0)
			break;
		headStart += 2;
		int headEnd = body.indexOf("\r\n\r\n", headStart);
		if (headEnd < 0)
			break;
		// The line break before a delimiter belongs to the delimiter, so it is kept out of the
		// part's data. A part with no delimiter after it is dropped, while earlier parts are still
		// returned.
		int next = body.indexOf("\r\n" + delim, headEnd + 4);
		if (next < 0)
			break;
		FormPart p;
		p.headerBlock = body.mid(headStart, headEnd - headStart);
		p.data = body.mid(headEnd + 4, next - (headEnd + 4));
		for (const QByteArray &line : p.headerBlock.split('\n')) {
			QByteArray l = line.endsWith('\r') ? line.left(line.size() - 1) : line;
			int colon = l.indexOf(':');
			if (colon < 0)
				continue;
			QByteArray name = l.left(colon).trimmed();
			QByteArray value = l.mid(colon + 1).trimmed();
			if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
				p.name = dispositionValue(value, "name");
				p.filename = dispositionValue(value, "filename");
			} else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
				p.contentType = value;
			}
		}
		parts.append(p);
		// Steps over that line break so that pos again points at the delimiter's dashes, as the
		// top of the loop expects.
		pos = next + 2;
	}
	return parts;
}
