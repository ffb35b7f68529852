// The control listener (cpp-httplib, own thread): JSON in and out, never
// recorded. Calls that touch sockets run on the Qt thread through blocking
// queued invocations.
#pragma once

#include "bayeux_server.h"
#include "http_listener.h"
#include "platform.h"
#include "record_store.h"

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

class ControlListener {
public:
	ControlListener(Platform *platform, RecordStore *store, BayeuxServer *bayeux, HttpListener *site);
	~ControlListener();
	int listen(int port);

private:
	void routes();

	Platform *platform_;
	RecordStore *store_;
	BayeuxServer *bayeux_;
	HttpListener *site_;
	std::unique_ptr<httplib::Server> server_;
	std::thread thread_;
};
