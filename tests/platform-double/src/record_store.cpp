/*
 * Keeps HTTP requests, sockets and frames in memory and answers filtered queries about them as
 * JSON. Writers change the lists under one mutex and then signal a condition variable, on which
 * the wait calls sleep until enough records match. Requests and frames draw their sequence numbers
 * from one counter, so the two lists can be merged into a single order. Helpers whose names end in
 * Locked expect the caller to hold the mutex already.
 */
#include "record_store.h"

#include <QStringList>

#include <chrono>

static QJsonObject partJson(const FormPart &p)
{
	QJsonObject o;
	o["name"] = QString::fromUtf8(p.name);
	o["filename"] = QString::fromUtf8(p.filename);
	o["content_type"] = QString::fromUtf8(p.contentType);
	o["size"] = p.data.size();
	o["base64"] = QString::fromLatin1(p.data.toBase64());
	// The base64 form is always present and exact; the text form is added only for valid UTF-8, so
	// its absence marks binary data.
	if (isUtf8(p.data))
		o["text"] = QString::fromUtf8(p.data);
	if (!p.headerBlock.isEmpty())
		o["header_block"] = QString::fromUtf8(p.headerBlock);
	return o;
}

// Builds the JSON before taking the lock, so encoding a large body does not hold up other threads.
// The sequence number is drawn under the lock together with the append, which keeps the list in
// ascending order. The returned number can serve as a filter's since value to see only what
// follows.
qint64 RecordStore::addHttp(const HttpRequest &req)
{
	QJsonObject o;
	o["listener"] = req.listener;
	o["method"] = QString::fromLatin1(req.method);
	o["target"] = QString::fromUtf8(req.target);
	o["target_base64"] = QString::fromLatin1(req.target.toBase64());
	o["path"] = QString::fromUtf8(req.path);
	o["query"] = QString::fromUtf8(req.query);
	QJsonArray headers;
	for (const auto &h : req.headers)
		headers.append(QJsonArray{QString::fromLatin1(h.first), QString::fromUtf8(h.second)});
	o["headers"] = headers;
	if (req.bodyKept) {
		o["body_base64"] = QString::fromLatin1(req.body.toBase64());
		o["body_size"] = req.body.size();
		if (isUtf8(req.body))
			o["body"] = QString::fromUtf8(req.body);
	}
	// Written in both cases, so a body that was not kept can be told from an empty one.
	o["body_kept"] = req.bodyKept;
	if (!req.parts.isEmpty()) {
		QJsonArray parts;
		for (const FormPart &p : req.parts)
			parts.append(partJson(p));
		o["parts"] = parts;
	}
	if (!req.rawHead.isEmpty())
		o["raw_head"] = QString::fromUtf8(req.rawHead);

	std::lock_guard<std::mutex> lock(mutex_);
	qint64 seq = ++seq_;
	o["seq"] = seq;
	o["ms"] = msSinceStart();
	http_.push_back(o);
	changed_.notify_all();
	return seq;
}

qint64 RecordStore::openSocket(const QJsonObject &info)
{
	std::lock_guard<std::mutex> lock(mutex_);
	QJsonObject o = info;
	qint64 id = nextSocket_++;
	// Set after copying the caller's info, so an id given there is overwritten.
	o["id"] = id;
	o["opened_ms"] = msSinceStart();
	sockets_.push_back(o);
	changed_.notify_all();
	return id;
}

void RecordStore::closeSocket(qint64 id, const QJsonObject &how)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (QJsonObject &o : sockets_) {
		// The first close wins: a repeated call leaves the stored time and reason alone, and an
		// unknown id changes no entry.
		if (o["id"].toDouble() == id && !o.contains("closed_ms")) {
			o["closed_ms"] = msSinceStart();
			o["closed"] = how;
		}
	}
	changed_.notify_all();
}

static QStringList channelsOf(const QByteArray &bytes)
{
	QStringList out;
	bool ok = false;
	QJsonValue v = parseJson(bytes, &ok);
	if (!ok)
		return out;
	// A lone message is wrapped in an array so both forms take the same path.
	// [{"channel":"/a"},{"channel":"/b"}] yields /a and /b, while a frame that is not JSON yields
	// an empty list.
	QJsonArray msgs = v.isArray() ? v.toArray() : QJsonArray{v};
	for (const QJsonValue &m : msgs)
		if (m.isObject() && m.toObject().value("channel").isString())
			out << m.toObject().value("channel").toString();
	return out;
}

void RecordStore::addFrame(qint64 socket, bool incoming, bool binary, const QByteArray &bytes, int fragments)
{
	// The time and the channels are worked out before the lock, and the 0 is replaced by the real
	// sequence number under it. With several writers the times may therefore be slightly out of
	// step with seq, which is the field to order by.
	Frame fr{0, msSinceStart(), socket, incoming, binary, bytes, fragments, channelsOf(bytes)};
	fr.monoUs = std::chrono::duration_cast<std::chrono::microseconds>(
			    std::chrono::steady_clock::now().time_since_epoch())
			    .count();
	std::lock_guard<std::mutex> lock(mutex_);
	fr.seq = ++seq_;
	frames_.push_back(std::move(fr));
	changed_.notify_all();
}

QJsonObject RecordStore::frameJson(const Frame &fr)
{
	QJsonObject o;
	o["seq"] = fr.seq;
	o["ms"] = fr.ms;
	o["mono_us"] = fr.monoUs;
	o["socket"] = fr.socket;
	o["dir"] = fr.incoming ? "in" : "out";
	o["type"] = fr.binary ? "binary" : "text";
	o["size"] = fr.bytes.size();
	o["fragments"] = fr.fragments;
	o["base64"] = QString::fromLatin1(fr.bytes.toBase64());
	if (isUtf8(fr.bytes))
		o["text"] = QString::fromUtf8(fr.bytes);
	bool ok = false;
	QJsonValue v = parseJson(fr.bytes, &ok);
	if (ok)
		o["json"] = v;
	o["channels"] = QJsonArray::fromStringList(fr.channels);
	return o;
}

QJsonArray RecordStore::httpLocked(const HttpFilter &f) const
{
	QJsonArray out;
	for (const QJsonObject &o : http_) {
		// The bound is exclusive: since 5 returns records from 6 on. Empty filter fields match
		// everything, and the fields that are set must all match.
		if (o["seq"].toDouble() <= f.since)
			continue;
		if (!f.path.isEmpty() && o["path"].toString() != f.path)
			continue;
		if (!f.method.isEmpty() && o["method"].toString() != f.method)
			continue;
		if (!f.listener.isEmpty() && o["listener"].toString() != f.listener)
			continue;
		out.append(o);
	}
	return out;
}

static bool frameMatches(const RecordStore::FrameFilter &f, qint64 seq, qint64 socket, bool incoming,
			 const QStringList &channels)
{
	if (seq <= f.since)
		return false;
	// Socket 0 means any socket, and a dir other than "in" or "out" matches both directions.
	if (f.socket && socket != f.socket)
		return false;
	if (f.dir == "in" && !incoming)
		return false;
	if (f.dir == "out" && incoming)
		return false;
	return f.channel.isEmpty() || channels.contains(f.channel);
}

// Counts without building JSON, which keeps the repeated checks in waitFrames cheap.
int RecordStore::countFramesLocked(const FrameFilter &f) const
{
	int n = 0;
	for (const Frame &fr : frames_)
		n += frameMatches(f, fr.seq, fr.socket, fr.incoming, fr.channels) ? 1 : 0;
	return n;
}

QJsonArray RecordStore::framesLocked(const FrameFilter &f) const
{
	QJsonArray out;
	for (const Frame &fr : frames_) {
		if (!frameMatches(f, fr.seq, fr.socket, fr.incoming, fr.channels))
			continue;
		out.append(frameJson(fr));
	}
	return out;
}

QJsonArray RecordStore::http(const HttpFilter &f) const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return httpLocked(f);
}

QJsonArray RecordStore::frames(const FrameFilter &f) const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return framesLocked(f);
}

QJsonArray RecordStore::sockets() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	QJsonArray out;
	for (const QJsonObject &o : sockets_)
		out.append(o);
	return out;
}

bool RecordStore::waitHttp(const HttpFilter &f, int count, int timeoutMs, QJsonArray *out)
{
	std::unique_lock<std::mutex> lock(mutex_);
	// The deadline is fixed once, so wakeups for records that do not match cannot prolong the
	// wait. A negative timeout becomes 0.
	auto until = std::chrono::steady_clock::now() +
		     std::chrono::milliseconds(qBound(0, timeoutMs, kMaxDelayMs));
	while (true) {
		*out = httpLocked(f);
		if (out->size() >= count)
			return true;
		// The lock is held again when the wait returns, so a last look catches a record that
		// arrived right at the deadline. The output is filled even when the result is false.
		if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
			*out = httpLocked(f);
			return out->size() >= count;
		}
	}
}

bool RecordStore::waitFrames(const FrameFilter &f, int count, int timeoutMs, QJsonArray *out)
{
	std::unique_lock<std::mutex> lock(mutex_);
	auto until = std::chrono::steady_clock::now() +
		     std::chrono::milliseconds(qBound(0, timeoutMs, kMaxDelayMs));
	bool reached = true;
	// Tested before the first wait, so a count already reached returns at once. The JSON is built
	// once after the loop, under the same lock, so the list agrees with the last count.
	while (countFramesLocked(f) < count) {
		if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
			reached = countFramesLocked(f) >= count;
			break;
		}
	}
	*out = framesLocked(f);
	return reached;
}

// Leaves the sequence counter running, so a since value taken before the clear still separates old
// records from new ones.
void RecordStore::clear()
{
	std::lock_guard<std::mutex> lock(mutex_);
	http_.clear();
	frames_.clear();
	// Sockets still open stay known so their later close is recorded; closed ones go.
	std::vector<QJsonObject> open;
	for (const QJsonObject &o : sockets_)
		if (!o.contains("closed_ms"))
			open.push_back(o);
	sockets_ = open;
	changed_.notify_all();
}
