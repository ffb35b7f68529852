// PlatformDouble: starts a private platform-double process for one test (all
// ports chosen by the system), and wraps its control calls. JSON goes in and
// out as text, so suites with or without Qt can use it.
//
// One object owns one process; its destructor ends that process only, by its
// pid (SIGTERM, then SIGKILL after 2 s). Control calls may come from any thread.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class PlatformDouble {
public:
	struct Options {
		std::string scenario;  // --scenario FILE, when not empty
		std::string recordDir; // --record-dir; empty: a fresh temporary folder, removed at the end
		int rtmpPort = 1935;   // the nginx fixture's port for the push URLs
		bool verbose = false;  // the double logs every request and frame to stderr
		std::vector<std::string> extraArgs;
	};
	struct Reply {
		int status = 0; // 0: no answer
		std::string body;
		bool ok() const { return status == 200; }
	};

	PlatformDouble();
	explicit PlatformDouble(const Options &options);
	~PlatformDouble();
	PlatformDouble(const PlatformDouble &) = delete;
	PlatformDouble &operator=(const PlatformDouble &) = delete;

	// True once the READY line arrived (within 5 s); else error() says why.
	bool ok() const { return ready_; }
	const std::string &error() const { return error_; }
	pid_t pid() const { return pid_; }

	static std::string programPath();
	static std::string dataDir();
	static std::string caFile(); // the CA that signed the wss listener's certificate

	int httpPort() const { return http_; }
	int foreignPort() const { return foreign_; }
	int rawPort() const { return raw_; }
	int wsPort() const { return ws_; }
	int wssPort() const { return wss_; }
	int controlPort() const { return control_; }
	const std::string &recordDir() const { return recordDir_; }

	std::string siteUrl() const;     // http://127.0.0.1:<http>
	std::string apiUrl() const;      // the same listener
	std::string htmlPagesUrl() const;
	std::string teacherWebUrl() const; // <site>/teacher
	std::string qrServiceUrl() const;
	std::string docServiceUrl() const;
	std::string updateFeedUrl() const; // <site>/update/feed.xml
	std::string bayeuxUrl() const;     // ws://127.0.0.1:<ws>/bayeux
	std::string bayeuxSecureUrl() const; // wss://localhost:<wss>/bayeux
	std::string foreignUrl() const;    // http://127.0.0.1:<foreign>
	std::string rawUrl() const;        // http://127.0.0.1:<raw>
	std::string probeHost() const { return "127.0.0.1"; }

	// Every address key of the global.ini "[Platform]" section and its value
	// here; overrides replace single keys (for example SiteBaseUrl -> rawUrl()).
	std::map<std::string, std::string> platformSettings(const std::map<std::string, std::string> &overrides = {}) const;
	// The same as the text of a "[Platform]" section.
	std::string platformSection(const std::map<std::string, std::string> &overrides = {}) const;

	// Any control call; body is JSON text (empty for none).
	Reply control(const std::string &method, const std::string &path, const std::string &body = std::string(),
		      int timeoutMs = 10000) const;

	bool reset() const;
	bool addRule(const std::string &ruleJson) const; // one rule object or an array of them
	bool refuseHttp() const;
	bool acceptHttp() const;
	// {"requests":[...]}; path empty: all.
	std::string requests(long long since = 0, const std::string &path = std::string()) const;
	// POST /control/wait with the given JSON; 200 when reached, 408 after its timeout_ms.
	Reply wait(const std::string &waitJson) const;
	bool waitHttp(const std::string &path, int count, int timeoutMs, std::string *records = nullptr) const;
	bool waitWs(const std::string &channel, int count, int timeoutMs, std::string *records = nullptr) const;

	bool bayeuxReply(const std::string &json) const;
	Reply bayeuxPublish(const std::string &json) const; // body holds "delivered"
	bool bayeuxFlood(const std::string &json) const;
	Reply bayeuxDrop(const std::string &json) const;    // body holds "dropped"
	bool bayeuxRefuse() const;
	bool bayeuxAccept() const;
	bool bayeuxStall() const;
	bool bayeuxAdvice(const std::string &json) const;
	bool bayeuxOptions(const std::string &json) const;
	std::string bayeuxFrames(long long since = 0) const; // {"frames":[...]}
	std::string bayeuxSockets() const;                  // {"sockets":[...open...],"records":[...all...]}

	bool setLoginPage(const std::string &json) const;
	bool setCatalogue(const std::string &json) const;
	bool setDocuments(const std::string &json) const;

private:
	void start(const Options &options);
	void stop();

	pid_t pid_ = -1;
	bool ready_ = false;
	bool ownRecordDir_ = false;
	std::string error_;
	std::string recordDir_;
	int http_ = 0, foreign_ = 0, raw_ = 0, ws_ = 0, wss_ = 0, control_ = 0;
};
