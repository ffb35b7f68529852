/*
 * Runs a cpp-httplib server that hands every request to the platform logic and carries out the
 * reply it gets back, including delays, broken-off bodies and connections closed without an
 * answer. toRequest copies the library's request into an HttpRequest, and the handler built in
 * start applies the HttpReply. mutex_ guards stopping and restarting, and the port is remembered
 * so that accept returns to the same address.
 */
#include "http_listener.h"

#include <httplib.h>

#include <QDir>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void closeAcceptedSocket(int localPort, int remotePort)
{
	// cpp-httplib keeps the socket to itself; find it among our descriptors.
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return;
	while (dirent *e = readdir(d)) {
		int fd = atoi(e->d_name);
		// Leaves the standard streams alone and also skips "." and "..", for which atoi gives 0.
		if (fd <= 2)
			continue;
		sockaddr_in local{}, peer{};
		socklen_t ll = sizeof(local), pl = sizeof(peer);
		if (getsockname(fd, (sockaddr *)&local, &ll) != 0 || local.sin_family != AF_INET)
			continue;
		// A listening socket has no peer, so it fails here and is passed over.
		if (getpeername(fd, (sockaddr *)&peer, &pl) != 0)
			continue;
		// Connections accepted by one listener share its local port; only the remote port tells
		// them apart.
		if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == remotePort) {
			// Shut down but not closed: the library still owns the descriptor and closes it
			// itself.
			shutdown(fd, SHUT_RDWR);
			break;
		}
	}
	closedir(d);
}

// Marks the Content-Length that acceptBodylessRequests added, so the records
// keep the headers the client sent.
static const char *const kAddedLength = "PD_ADDED_LENGTH";

void acceptBodylessRequests(httplib::Server &server)
{
	server.set_pre_routing_handler([](const httplib::Request &r, httplib::Response &) {
		static const char *const withBody[] = {"POST", "PUT", "PATCH", "DELETE"};
		bool expectsBody = false;
		for (const char *m : withBody)
			expectsBody |= r.method == m;
		if (expectsBody && !r.has_header("Content-Length") && !r.has_header("Transfer-Encoding")) {
			// The request object is the server's own, not a constant: the
			// pre-routing hook only hands it out read-only.
			auto &req = const_cast<httplib::Request &>(r);
			req.set_header("Content-Length", "0");
			// Without this mark toRequest could not tell an added Content-Length from one the
			// client sent.
			req.set_header(kAddedLength, "1");
		}
		return httplib::Server::HandlerResponse::Unhandled;
	});
}

static HttpRequest toRequest(const QString &listener, const httplib::Request &r)
{
	HttpRequest req;
	req.listener = listener;
	req.method = QByteArray::fromStdString(r.method);
	req.target = QByteArray::fromStdString(r.target);
	req.path = QByteArray::fromStdString(r.path);
	// For the target "/a?b=1" the query becomes "b=1"; without a "?" it stays empty.
	int q = req.target.indexOf('?');
	if (q >= 0)
		req.query = req.target.mid(q + 1);
	const bool addedLength = r.has_header(kAddedLength);
	for (const auto &h : r.headers) {
		// cpp-httplib adds the connection's addresses as headers of its own.
		if (h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT" || h.first == "REMOTE_ADDR" ||
		    h.first == "REMOTE_PORT" || h.first == kAddedLength ||
		    (addedLength && h.first == "Content-Length"))
			continue;
		req.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
	}
	if (r.is_multipart_form_data()) {
		req.bodyKept = false;
		for (const auto &f : r.files) {
			FormPart p;
			p.name = QByteArray::fromStdString(f.second.name);
			p.filename = QByteArray::fromStdString(f.second.filename);
			p.contentType = QByteArray::fromStdString(f.second.content_type);
			p.data = QByteArray::fromStdString(f.second.content);
			req.parts.append(p);
		}
	} else {
		req.body = QByteArray::fromStdString(r.body);
	}
	return req;
}

HttpListener::HttpListener(Platform *platform, const QString &name) : platform_(platform), name_(name) {}

HttpListener::~HttpListener()
{
	refuse();
}

// Expects mutex_ to be held, as listen and accept do. Each call builds a new server, and members
// change only after the bind succeeded.
bool HttpListener::start(int port)
{
	auto svr = std::make_unique<httplib::Server>();
	auto handler = [this](const httplib::Request &r, httplib::Response &res) {
		HttpRequest req = toRequest(name_, r);
		HttpReply reply = platform_->handle(req);
		boundedSleep(reply.delayMs);
		if (reply.close) {
			// The socket is shut down first, so the status set next has nowhere to go.
			closeAcceptedSocket(r.local_port, r.remote_port);
			res.status = 500;
			return;
		}
		res.status = reply.status;
		for (const auto &h : reply.headers)
			res.set_header(h.first.toStdString(), h.second.toStdString());
		if (reply.cut) {
			// Returning false from the provider aborts the chunked body after seven bytes, so the
			// client sees status and headers but no proper end.
			res.set_chunked_content_provider(reply.contentType.toStdString(),
							 [](size_t, httplib::DataSink &sink) {
								 sink.write("partial", 7);
								 return false;
							 });
			return;
		}
		res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
	};
	// cpp-httplib also sends HEAD requests to the Get handlers.
	svr->Get(".*", handler);
	svr->Post(".*", handler);
	svr->Put(".*", handler);
	svr->Delete(".*", handler);
	svr->Patch(".*", handler);
	svr->Options(".*", handler);
	acceptBodylessRequests(*svr);
	int bound = port == 0 ? svr->bind_to_any_port("127.0.0.1") : (svr->bind_to_port("127.0.0.1", port) ? port : -1);
	if (bound <= 0)
		return false;
	port_ = bound;
	httplib::Server *raw = svr.get();
	server_ = std::move(svr);
	thread_ = std::thread([raw] { raw->listen_after_bind(); });
	return true;
}

int HttpListener::listen(int port)
{
	std::lock_guard<std::mutex> lock(mutex_);
	return start(port) ? port_ : -1;
}

void HttpListener::refuse()
{
	std::lock_guard<std::mutex> lock(mutex_);
	if (!server_)
		return;
	// The order matters: stop ends the loop, join waits for the thread, and only then may the
	// server that thread uses be destroyed.
	server_->stop();
	if (thread_.joinable())
		thread_.join();
	server_.reset();
}

bool HttpListener::accept()
{
	std::lock_guard<std::mutex> lock(mutex_);
	if (server_)
		return true;
	return start(port_);
}
