/*
 * Runs the double as a child process and talks to it over HTTP. The constructors go through
 * start(), which forks the program, reads its stdout until the READY line and takes six port
 * numbers from it; it leaves either ready_ set or a reason in error_. The URL getters are built
 * from those ports, and the control helpers shape a path and a JSON body and hand them to
 * control(). On destruction the process is stopped before its record folder is deleted, so it
 * cannot write into a folder that is going away.
 */
#include "PlatformDouble.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The space before the key and the "=" after it make this a whole-key match: in " READY ws=4002
// wss=4003", "ws" gives 4002 and "wss" gives 4003. A missing key gives 0, which start() takes as a
// malformed line.
int portOf(const std::string &line, const char *key)
{
	std::string k = std::string(" ") + key + "=";
	size_t i = line.find(k);
	return i == std::string::npos ? 0 : atoi(line.c_str() + i + k.size());
}
} // namespace

PlatformDouble::PlatformDouble()
{
	start(Options());
}

PlatformDouble::PlatformDouble(const Options &options)
{
	start(options);
}

PlatformDouble::~PlatformDouble()
{
	stop();
	// A folder named by the caller is left alone. The error_code overload keeps a failed removal
	// from throwing out of the destructor.
	if (ownRecordDir_ && !recordDir_.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(recordDir_, ec);
	}
}

std::string PlatformDouble::programPath()
{
	return PD_PROGRAM_PATH;
}

std::string PlatformDouble::dataDir()
{
	return PD_DATA_DIR;
}

std::string PlatformDouble::caFile()
{
	return dataDir() + "/cert/ca.pem";
}

void PlatformDouble::start(const Options &options)
{
	recordDir_ = options.recordDir;
	if (recordDir_.empty()) {
		const char *tmp = getenv("TMPDIR");
		std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-double-XXXXXX";
		// mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable,
		// null-terminated copy.
		std::vector<char> buf(templ.begin(), templ.end());
		buf.push_back('\0');
		if (!mkdtemp(buf.data())) {
			error_ = "cannot create a record folder";
			return;
		}
		recordDir_ = buf.data();
		// Set only once the folder exists, because it is what permits the destructor to delete
		// recordDir_.
		ownRecordDir_ = true;
	}

	std::vector<std::string> args = {programPath(), "--http-port", "0", "--foreign-port", "0", "--raw-port", "0",
					 "--ws-port", "0", "--wss-port", "0", "--control-port", "0", "--rtmp-port",
					 std::to_string(options.rtmpPort), "--record-dir", recordDir_};
	if (!options.scenario.empty()) {
		args.push_back("--scenario");
		args.push_back(options.scenario);
	}
	if (options.verbose)
		args.push_back("--verbose");
	for (const std::string &a : options.extraArgs)
		args.push_back(a);

	int fds[2];
	// O_CLOEXEC keeps both pipe ends from leaking through exec. The copy that dup2 makes on stdout
	// does not carry the flag, so that one stays open in the double.
	if (pipe2(fds, O_CLOEXEC) != 0) {
		error_ = "pipe failed";
		return;
	}
	// Taken before the fork, so the child can tell whether its parent is still the same process.
	pid_t parent = getpid();
	pid_ = fork();
	if (pid_ < 0) {
		error_ = "fork failed";
		close(fds[0]);
		close(fds[1]);
		return;
	}
	if (pid_ == 0) {
		// The double must not outlive a test that crashed.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		// If the parent died before prctl took effect, no death signal will come; a changed parent
		// pid reveals that case.
		if (getppid() != parent)
			_exit(1);
		dup2(fds[1], STDOUT_FILENO);
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		// Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
		// from the test process; the parent then sees the pipe end and reports it.
		_exit(127);
	}
	// With the parent's own write end still open, read would never see end of file when the child
	// dies early.
	close(fds[1]);

	std::string out;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (!ready_) {
		int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
										      std::chrono::steady_clock::now())
				       .count());
		if (left <= 0) {
			error_ = "no READY line within 5 s";
			break;
		}
		pollfd p{fds[0], POLLIN, 0};
		// A timeout or an interrupted poll goes round again, and the time left is worked out anew,
		// so interruptions do not stretch the 5 s.
		if (poll(&p, 1, left) <= 0)
			continue;
		char buf[512];
		ssize_t n = read(fds[0], buf, sizeof buf);
		if (n <= 0) {
			error_ = "the double ended before READY";
			break;
		}
		out.append(buf, size_t(n));
		// The line may arrive in pieces, so it is parsed only once its newline is in the buffer.
		size_t at = out.find("READY ");
		if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
			std::string line = " " + out.substr(at, out.find('\n', at) - at);
			http_ = portOf(line, "http");
			foreign_ = portOf(line, "foreign");
			raw_ = portOf(line, "raw");
			ws_ = portOf(line, "ws");
			wss_ = portOf(line, "wss");
			control_ = portOf(line, "control");
			// All six listeners must have reported a non-zero port.
			ready_ = http_ && foreign_ && raw_ && ws_ && wss_ && control_;
			if (!ready_) {
				error_ = "a malformed READY line";
				break;
			}
		}
	}
	close(fds[0]);
	// Ends and reaps a child that never became ready; error_ keeps the reason.
	if (!ready_)
		stop();
}

void PlatformDouble::stop()
{
	// Makes a second call harmless. The guard also matters for kill: a pid of -1 would signal
	// every process the user may signal, and 0 the whole process group.
	if (pid_ <= 0)
		return;
	kill(pid_, SIGTERM);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	while (std::chrono::steady_clock::now() < deadline) {
		// Collects the exit status without blocking, so no zombie stays behind.
		if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
			pid_ = -1;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// SIGKILL cannot be caught or ignored, so the blocking waitpid after it can be relied on to
	// return.
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
	pid_ = -1;
}

static std::string http(int port)
{
	return "http://127.0.0.1:" + std::to_string(port);
}

std::string PlatformDouble::siteUrl() const { return http(http_); }
std::string PlatformDouble::apiUrl() const { return http(http_); }
std::string PlatformDouble::htmlPagesUrl() const { return http(http_); }
std::string PlatformDouble::teacherWebUrl() const { return http(http_) + "/teacher"; }
std::string PlatformDouble::qrServiceUrl() const { return http(http_); }
std::string PlatformDouble::docServiceUrl() const { return http(http_); }
std::string PlatformDouble::updateFeedUrl() const { return http(http_) + "/update/feed.xml"; }
std::string PlatformDouble::bayeuxUrl() const { return "ws://127.0.0.1:" + std::to_string(ws_) + "/bayeux"; }
std::string PlatformDouble::bayeuxSecureUrl() const
{
	return "wss://localhost:" + std::to_string(wss_) + "/bayeux";
}
std::string PlatformDouble::foreignUrl() const { return http(foreign_); }
std::string PlatformDouble::rawUrl() const { return http(raw_); }

std::map<std::string, std::string> PlatformDouble::platformSettings(
	const std::map<std::string, std::string> &overrides) const
{
	std::map<std::string, std::string> keys = {
		{"SiteBaseUrl", siteUrl()},     {"ApiBaseUrl", apiUrl()},           {"HtmlPagesUrl", htmlPagesUrl()},
		{"TeacherWebUrl", teacherWebUrl()}, {"QrServiceUrl", qrServiceUrl()}, {"DocServiceUrl", docServiceUrl()},
		{"BayeuxServerUrl", bayeuxUrl()}, {"UpdateFeedUrl", updateFeedUrl()}, {"ProbeHost", probeHost()}};
	// Overrides replace known keys and never add one: "SiteBaseUrl" takes effect, while a misspelt
	// key is dropped silently and the default stays.
	for (auto &kv : overrides)
		if (keys.count(kv.first))
			keys[kv.first] = kv.second;
	return keys;
}

std::string PlatformDouble::platformSection(const std::map<std::string, std::string> &overrides) const
{
	std::string s = "[Platform]\n";
	for (auto &kv : platformSettings(overrides))
		s += kv.first + "=" + kv.second + "\n";
	return s;
}

// Any method other than "GET" is sent as a POST, and a GET ignores the body. Each call makes its
// own client, so calls share no connection. Status stays 0 when the double is not ready or the
// request got no response.
PlatformDouble::Reply PlatformDouble::control(const std::string &method, const std::string &path,
					      const std::string &body, int timeoutMs) const
{
	Reply r;
	if (!ready_)
		return r;
	httplib::Client c("127.0.0.1", control_);
	// The client must outlast a wait that the double holds open, hence 10 s on top: 5000 ms gives
	// 15 s, and 2500 ms gives 12 s because the division drops the rest.
	int seconds = timeoutMs / 1000 + 10;
	c.set_read_timeout(seconds, 0);
	c.set_write_timeout(seconds, 0);
	httplib::Result res = method == "GET" ? c.Get(path.c_str())
					      : c.Post(path.c_str(), body, "application/json");
	if (res) {
		r.status = res->status;
		r.body = res->body;
	}
	return r;
}

bool PlatformDouble::reset() const { return control("POST", "/control/reset").ok(); }
bool PlatformDouble::addRule(const std::string &j) const { return control("POST", "/control/rules", j).ok(); }
bool PlatformDouble::refuseHttp() const { return control("POST", "/control/http/refuse").ok(); }
bool PlatformDouble::acceptHttp() const { return control("POST", "/control/http/accept").ok(); }

std::string PlatformDouble::requests(long long since, const std::string &path) const
{
	std::string q = "/control/requests?since=" + std::to_string(since);
	// Encoded so that a "&" or "?" inside the path stays part of this one value.
	if (!path.empty())
		q += "&path=" + httplib::detail::encode_query_param(path);
	return control("GET", q).body;
}

static std::string jsonText(const std::string &s)
{
	std::string out = "\"";
	for (char ch : s) {
		unsigned char c = (unsigned char)ch;
		if (c == '"' || c == '\\') {
			out += '\\';
			out += ch;
		} else if (c < 0x20) {
			char buf[8];
			snprintf(buf, sizeof buf, "\\u%04x", c);
			out += buf;
		} else {
			out += ch;
		}
	}
	return out + "\"";
}

// A text search, not a JSON parse: the first "timeout_ms" in the string counts. {"timeout_ms":
// 20000} gives 20000, so control() waits up to 30 s for the answer; without the key it is 5000.
static int timeoutOf(const std::string &waitJson)
{
	size_t i = waitJson.find("\"timeout_ms\"");
	if (i == std::string::npos)
		return 5000;
	i = waitJson.find(':', i);
	return i == std::string::npos ? 5000 : atoi(waitJson.c_str() + i + 1);
}

PlatformDouble::Reply PlatformDouble::wait(const std::string &waitJson) const
{
	return control("POST", "/control/wait", waitJson, timeoutOf(waitJson));
}

bool PlatformDouble::waitHttp(const std::string &path, int count, int timeoutMs, std::string *records) const
{
	Reply r = wait("{\"kind\":\"http\",\"path\":" + jsonText(path) + ",\"count\":" + std::to_string(count) +
		       ",\"timeout_ms\":" + std::to_string(timeoutMs) + "}");
	// Filled on failure too, so a test can show what had arrived; it becomes empty when there was
	// no answer.
	if (records)
		*records = r.body;
	return r.ok();
}

bool PlatformDouble::waitWs(const std::string &channel, int count, int timeoutMs, std::string *records) const
{
	Reply r = wait("{\"kind\":\"ws\",\"channel\":" + jsonText(channel) + ",\"count\":" + std::to_string(count) +
		       ",\"timeout_ms\":" + std::to_string(timeoutMs) + "}");
	if (records)
		*records = r.body;
	return r.ok();
}

// The bool helpers fold everything but status 200 into false, a missing answer included. Use
// control() directly when the status or the error text matters.
bool PlatformDouble::bayeuxReply(const std::string &j) const { return control("POST", "/control/bayeux/reply", j).ok(); }
PlatformDouble::Reply PlatformDouble::bayeuxPublish(const std::string &j) const
{
	return control("POST", "/control/bayeux/publish", j);
}
bool PlatformDouble::bayeuxFlood(const std::string &j) const { return control("POST", "/control/bayeux/flood", j).ok(); }
PlatformDouble::Reply PlatformDouble::bayeuxDrop(const std::string &j) const
{
	return control("POST", "/control/bayeux/drop", j);
}
bool PlatformDouble::bayeuxRefuse() const { return control("POST", "/control/bayeux/refuse").ok(); }
bool PlatformDouble::bayeuxAccept() const { return control("POST", "/control/bayeux/accept").ok(); }
bool PlatformDouble::bayeuxStall() const { return control("POST", "/control/bayeux/stall").ok(); }
bool PlatformDouble::bayeuxAdvice(const std::string &j) const { return control("POST", "/control/bayeux/advice", j).ok(); }
bool PlatformDouble::bayeuxOptions(const std::string &j) const
{
	return control("POST", "/control/bayeux/options", j).ok();
}
std::string PlatformDouble::bayeuxFrames(long long since) const
{
	return control("GET", "/control/bayeux/frames?since=" + std::to_string(since)).body;
}
std::string PlatformDouble::bayeuxSockets() const { return control("GET", "/control/bayeux/sockets").body; }

bool PlatformDouble::setLoginPage(const std::string &j) const { return control("POST", "/control/login-page", j).ok(); }
bool PlatformDouble::setCatalogue(const std::string &j) const { return control("POST", "/control/catalogue", j).ok(); }
bool PlatformDouble::setDocuments(const std::string &j) const { return control("POST", "/control/documents", j).ok(); }
