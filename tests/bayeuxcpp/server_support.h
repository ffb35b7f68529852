// Shared pieces of the tests that run against the platform double's Bayeux
// server: its frame record, a recording delegate and waiting helpers.
#pragma once

#include <Client.h>
#include <PlatformDouble.h>
#include <SSLDataSource.h>

#include <jansson.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace bayeuxtest {

// A parsed JSON value, released with the holder.
class Json {
public:
	explicit Json(json_t *value = nullptr) : value_(value) {}
	explicit Json(const std::string &text);
	~Json() { json_decref(value_); }
	Json(const Json &other) : value_(json_incref(other.value_)) {}
	Json &operator=(const Json &other);

	json_t *get() const { return value_; }
	bool ok() const { return value_ != nullptr; }
	std::string str(const char *key) const;      // a string member, or ""
	long long integer(const char *key) const;    // an integer member, or -1
	bool has(const char *key) const;
	Json at(const char *key) const;
	std::vector<Json> items() const;             // an array's elements
	std::string dump() const;                    // compact, sorted keys

private:
	json_t *value_;
};

struct Frame {
	long long seq = 0;
	long long socket = 0;
	std::string dir;  // "in": from the client
	std::string type; // "text" or "binary"
	std::string text;
	long long size = 0;
	Json json;
};

// Frames of the record after a sequence number; dir "in", "out" or "any".
std::vector<Frame> frames(const PlatformDouble &pd, long long since = 0, const std::string &dir = "in");
// Waits until count client frames on a channel (empty: any) arrived after since.
bool waitFrames(const PlatformDouble &pd, const std::string &channel, int count, long long since = 0,
		int timeoutMs = 10000);
// The channels of the client's frames, in order.
std::vector<std::string> channels(const std::vector<Frame> &list);
long long lastSeq(const PlatformDouble &pd);
// Socket records: {"sockets":[open...],"records":[all...]}.
Json sockets(const PlatformDouble &pd);
int openSockets(const PlatformDouble &pd);

// Polls a condition (no timing is asserted; the limit only ends a hang).
bool eventually(const std::function<bool()> &condition, int timeoutMs = 10000);

// Threads named as the transport's worker, alive in this process.
int workerThreadsAlive();

// Trusts the CA that signed the double's wss certificate.
class DoubleCA : public BayeuxCpp::SSLDataSource {
public:
	BayeuxCpp::REString clientLocalCertificateFilePath() const override { return BayeuxCpp::REString(); }
	BayeuxCpp::REString clientPrivateKeyFilePath() const override { return BayeuxCpp::REString(); }
	BayeuxCpp::REString clientPrivateKeyPassPhrase() const override { return BayeuxCpp::REString(); }
	BayeuxCpp::REString clientCACertificateFilePath() const override
	{
		return BayeuxCpp::REString(PlatformDouble::caFile().c_str());
	}
};

// Records every callback; hooks let a test act from inside one.
class RecordingDelegate : public BayeuxCpp::Delegate {
public:
	struct Event {
		std::string kind;
		std::string text;
	};

	void onBayeuxTransportConnected(BayeuxCpp::Client *client) override;
	void onBayeuxTransportDisconnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientConnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientDisconnected(BayeuxCpp::Client *client) override;
	void onBayeuxClientSubscribedToChannel(BayeuxCpp::Client *client, const BayeuxCpp::REString &channel) override;
	void onBayeuxClientUnsubscribedFromChannel(BayeuxCpp::Client *client, const BayeuxCpp::REString &channel) override;
	void onBayeuxClientReceivedMessageFromChannel(BayeuxCpp::Client *client, const BayeuxCpp::REVariantMap &message,
						      const BayeuxCpp::REString &channel) override;
	void onBayeuxClientWillSendMessage(BayeuxCpp::Client *client, BayeuxCpp::REVariantMap &message) override;
	void onBayeuxErrorString(BayeuxCpp::Client *client, const BayeuxCpp::REString &errorString) override;

	std::vector<Event> events() const;
	int count(const std::string &kind) const;
	std::vector<std::string> texts(const std::string &kind) const;
	bool waitFor(const std::string &kind, int n = 1, int timeoutMs = 10000) const;

	// Called on the delivering thread before the event is recorded.
	std::function<void(BayeuxCpp::Client *, const Event &)> hook;

private:
	void record(BayeuxCpp::Client *client, const std::string &kind, const std::string &text = std::string());

	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	std::vector<Event> events_;
};

std::string text(const BayeuxCpp::REString &s);

} // namespace bayeuxtest
