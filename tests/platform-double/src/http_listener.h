// The platform and foreign listeners: cpp-httplib servers on their own
// threads, turning each request into an HttpRequest for Platform::handle.
// refuse()/accept() close the listening socket and open it again on the same
// port; both are called from the control thread.
#pragma once

#include "platform.h"

#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

class HttpListener {
public:
	HttpListener(Platform *platform, const QString &name);
	~HttpListener();

	int listen(int port); // the bound port, or -1
	int port() const { return port_; }
	void refuse();
	bool accept();

private:
	bool start(int port);

	Platform *platform_;
	QString name_;
	int port_ = -1;
	std::mutex mutex_;
	std::unique_ptr<httplib::Server> server_;
	std::thread thread_;
};

// Shuts down the accepted socket with these two ports, so a reply never goes out.
void closeAcceptedSocket(int localPort, int remotePort);

// A request without Content-Length or chunked encoding has no body (as HTTP
// says). cpp-httplib would wait for the connection to close and answer 400;
// this makes every such request on `server` an empty-bodied one.
void acceptBodylessRequests(httplib::Server &server);
