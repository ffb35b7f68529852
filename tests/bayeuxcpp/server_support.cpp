/*
 * Gives the tests a view of both ends of a connection: what the platform double saw on the wire,
 * and what the client reported to its delegate. The double's JSON answers are wrapped in Json,
 * which manages jansson's reference counts, and turned into Frame lists anew on each call.
 * RecordingDelegate stores every callback as an event under a mutex, and waitFor sleeps on its
 * condition variable until enough have come in. Conditions that nothing signals, such as threads
 * ending, are polled with eventually.
 */
#include "server_support.h"

#include <dirent.h>

#include <fstream>
#include <thread>

namespace bayeuxtest {

// Accepts a bare scalar as well as an object or array. Text that does not parse leaves value_
// null, which the accessors treat like a missing key.
Json::Json(const std::string &text) : value_(nullptr)
{
	json_error_t error;
	value_ = json_loadb(text.data(), text.size(), JSON_DECODE_ANY, &error);
}

Json &Json::operator=(const Json &other)
{
	if (this != &other) {
		json_t *old = value_;
		// Shares the value instead of copying it: both objects then own a reference to the same
		// JSON.
		value_ = json_incref(other.value_);
		json_decref(old);
	}
	return *this;
}

std::string Json::str(const char *key) const
{
	json_t *v = value_ ? json_object_get(value_, key) : nullptr;
	return json_is_string(v) ? std::string(json_string_value(v), json_string_length(v)) : std::string();
}

long long Json::integer(const char *key) const
{
	json_t *v = value_ ? json_object_get(value_, key) : nullptr;
	// A missing key and a value of another type both give -1, so they can be told from a real 0.
	return json_is_integer(v) ? json_integer_value(v) : -1;
}

bool Json::has(const char *key) const
{
	return value_ && json_object_get(value_, key) != nullptr;
}

Json Json::at(const char *key) const
{
	json_t *v = value_ ? json_object_get(value_, key) : nullptr;
	// json_object_get only lends its result; the added reference lets the new Json outlive this
	// one.
	return Json(json_incref(v));
}

std::vector<Json> Json::items() const
{
	std::vector<Json> out;
	if (!json_is_array(value_))
		return out;
	for (size_t i = 0; i < json_array_size(value_); i++)
		out.push_back(Json(json_incref(json_array_get(value_, i))));
	return out;
}

std::string Json::dump() const
{
	if (!value_)
		return std::string();
	// Sorted keys make equal objects give equal text, whatever order their keys were added in.
	char *s = json_dumps(value_, JSON_COMPACT | JSON_SORT_KEYS | JSON_ENCODE_ANY);
	std::string out = s ? s : "";
	free(s);
	return out;
}

std::vector<Frame> frames(const PlatformDouble &pd, long long since, const std::string &dir)
{
	std::vector<Frame> out;
	Json all(pd.bayeuxFrames(since));
	for (const Json &f : all.at("frames").items()) {
		Frame fr;
		fr.seq = f.integer("seq");
		fr.socket = f.integer("socket");
		fr.dir = f.str("dir");
		fr.type = f.str("type");
		fr.text = f.str("text");
		fr.size = f.integer("size");
		fr.json = f.at("json");
		// The direction is filtered here, not by the double; "any" keeps both.
		if (dir == "any" || fr.dir == dir)
			out.push_back(fr);
	}
	return out;
}

// The waiting is done by the double, within the given timeout, and covers only frames with
// direction "in". An empty channel leaves that condition out of the request.
bool waitFrames(const PlatformDouble &pd, const std::string &channel, int count, long long since, int timeoutMs)
{
	json_t *o = json_pack("{s:s,s:i,s:i,s:I,s:s}", "kind", "ws", "count", count, "timeout_ms", timeoutMs, "since",
			      static_cast<json_int_t>(since), "dir", "in");
	if (!channel.empty())
		json_object_set_new(o, "channel", json_string(channel.c_str()));
	char *body = json_dumps(o, JSON_COMPACT);
	json_decref(o);
	PlatformDouble::Reply reply = pd.wait(body);
	free(body);
	return reply.ok();
}

std::vector<std::string> channels(const std::vector<Frame> &list)
{
	std::vector<std::string> out;
	for (const Frame &f : list) {
		// A frame may carry a single message or an array of them, so a batch of two adds two
		// entries. A message without a channel adds an empty string.
		std::vector<Json> messages = json_is_array(f.json.get()) ? f.json.items() : std::vector<Json>{f.json};
		for (const Json &m : messages)
			out.push_back(m.str("channel"));
	}
	return out;
}

// Gives 0 when there are no frames yet, the same value frames() is called with here to get the
// whole log.
long long lastSeq(const PlatformDouble &pd)
{
	long long last = 0;
	for (const Frame &f : frames(pd, 0, "any"))
		last = std::max(last, f.seq);
	return last;
}

Json sockets(const PlatformDouble &pd)
{
	return Json(pd.bayeuxSockets());
}

int openSockets(const PlatformDouble &pd)
{
	return static_cast<int>(sockets(pd).at("sockets").items().size());
}

// Checks the condition before looking at the clock, so it is tried at least once and again after
// the last sleep. A slow condition can overrun the timeout.
bool eventually(const std::function<bool()> &condition, int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

int workerThreadsAlive()
{
	int n = 0;
	DIR *dir = opendir("/proc/self/task");
	// Not 0, so that a test expecting no workers fails when the threads cannot be listed.
	if (!dir)
		return -1;
	while (dirent *e = readdir(dir)) {
		// Without this, the entry for the parent directory would lead to /proc/self/comm and count
		// the main thread's name a second time.
		if (e->d_name[0] == '.')
			continue;
		std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
		std::string name;
		std::getline(comm, name);
		if (name == "BayeuxCpp WebSo")
			n++;
	}
	closedir(dir);
	return n;
}

std::string text(const BayeuxCpp::REString &s)
{
	return s.isEmpty() ? std::string() : std::string(s.UTF8String(), s.length());
}

// The hook runs without mutex_, so it may block or call count() and waitFor() on this delegate.
// Those do not see the current event until the hook returns. The client is not touched afterwards,
// which lets a hook delete it.
void RecordingDelegate::record(BayeuxCpp::Client *client, const std::string &kind, const std::string &text)
{
	// The hook runs first, so a waiter sees what the hook did.
	Event e{kind, text};
	if (hook)
		hook(client, e);
	std::lock_guard<std::mutex> guard(mutex_);
	events_.push_back(e);
	changed_.notify_all();
}

void RecordingDelegate::onBayeuxTransportConnected(BayeuxCpp::Client *c)
{
	record(c, "transportConnected");
}
void RecordingDelegate::onBayeuxTransportDisconnected(BayeuxCpp::Client *c)
{
	record(c, "transportDisconnected");
}
void RecordingDelegate::onBayeuxClientConnected(BayeuxCpp::Client *c)
{
	record(c, "connected");
}
void RecordingDelegate::onBayeuxClientDisconnected(BayeuxCpp::Client *c)
{
	record(c, "disconnected");
}
void RecordingDelegate::onBayeuxClientSubscribedToChannel(BayeuxCpp::Client *c, const BayeuxCpp::REString &channel)
{
	record(c, "subscribed", text(channel));
}
void RecordingDelegate::onBayeuxClientUnsubscribedFromChannel(BayeuxCpp::Client *c, const BayeuxCpp::REString &channel)
{
	record(c, "unsubscribed", text(channel));
}
void RecordingDelegate::onBayeuxClientReceivedMessageFromChannel(BayeuxCpp::Client *c,
								 const BayeuxCpp::REVariantMap &message,
								 const BayeuxCpp::REString &channel)
{
	BayeuxCpp::REVariant v = message["comment"];
	// A comment "after" on /video/77 is stored as "/video/77|after"; a comment that is not a
	// string leaves nothing behind the bar.
	record(c, "message", text(channel) + "|" + (v.isString() ? text(v.toString()) : std::string()));
}
void RecordingDelegate::onBayeuxClientWillSendMessage(BayeuxCpp::Client *c, BayeuxCpp::REVariantMap &message)
{
	BayeuxCpp::REVariant v = message["channel"];
	record(c, "willSend", v.isString() ? text(v.toString()) : std::string());
}
void RecordingDelegate::onBayeuxErrorString(BayeuxCpp::Client *c, const BayeuxCpp::REString &errorString)
{
	record(c, "error", text(errorString));
}

std::vector<RecordingDelegate::Event> RecordingDelegate::events() const
{
	std::lock_guard<std::mutex> guard(mutex_);
	return events_;
}

int RecordingDelegate::count(const std::string &kind) const
{
	std::lock_guard<std::mutex> guard(mutex_);
	int n = 0;
	for (const Event &e : events_)
		n += e.kind == kind;
	return n;
}

std::vector<std::string> RecordingDelegate::texts(const std::string &kind) const
{
	std::lock_guard<std::mutex> guard(mutex_);
	std::vector<std::string> out;
	for (const Event &e : events_) {
		if (e.kind == kind)
			out.push_back(e.text);
	}
	return out;
}

// Counts from the first recorded event, not from the call: n is a total, so waiting for a third
// subscription takes n = 3, and events that came earlier satisfy it at once.
bool RecordingDelegate::waitFor(const std::string &kind, int n, int timeoutMs) const
{
	std::unique_lock<std::mutex> guard(mutex_);
	return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
		int c = 0;
		for (const Event &e : events_)
			c += e.kind == kind;
		return c >= n;
	});
}

} // namespace bayeuxtest
