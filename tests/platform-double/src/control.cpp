/*
 * Answers the test's control calls over HTTP by turning each request into one call on the platform
 * logic, the record store, the WebSocket server or the site listener. Handlers run on
 * cpp-httplib's threads, so work on the WebSocket server goes through onQt, which waits for the Qt
 * thread to finish it. The platform logic and the record store are called directly. A handler
 * reads its body with bodyJson, and an error text that comes back from the callee decides between
 * a 200 and a 400 reply.
 */
#include "control.h"

#include <httplib.h>

#include <QJsonDocument>

namespace {
void sendJson(httplib::Response &res, const QJsonObject &o, int status = 200)
{
	res.status = status;
	res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// An empty error text means success and gives 200; any other text goes out with status 400. This
// lets handlers pass on the QString that the platform and WebSocket calls return without looking
// at it.
void sendResult(httplib::Response &res, const QString &err)
{
	if (err.isEmpty())
		sendJson(res, QJsonObject{{"result", "ok"}});
	else
		sendJson(res, QJsonObject{{"result", "fail"}, {"error", err}}, 400);
}

// When this returns false the error reply has already been filled in, so the caller must return
// without touching res. A blank body counts as {} unless emptyIsObject is false, in which case it
// goes to parseJson like any other text.
bool bodyJson(const httplib::Request &req, httplib::Response &res, QJsonValue *out, bool emptyIsObject = true)
{
	QByteArray body = QByteArray::fromStdString(req.body);
	if (body.trimmed().isEmpty() && emptyIsObject) {
		*out = QJsonObject();
		return true;
	}
	bool ok = false;
	*out = parseJson(body, &ok);
	if (!ok) {
		sendResult(res, "the body is not JSON");
		return false;
	}
	return true;
}

// A missing parameter and text that is not a number both come out as 0, because toLongLong gives 0
// on failure.
qint64 paramNumber(const httplib::Request &req, const char *name)
{
	return req.has_param(name) ? QByteArray::fromStdString(req.get_param_value(name)).toLongLong() : 0;
}

QString paramText(const httplib::Request &req, const char *name)
{
	return req.has_param(name) ? QString::fromStdString(req.get_param_value(name)) : QString();
}

// Blocks the calling HTTP thread until f has run on the target's thread, which is why the handlers
// below may capture their locals by reference. Calling it from the target's own thread would
// deadlock, since the wait would keep the queued call from running.
template<typename F> void onQt(QObject *target, F f)
{
	QMetaObject::invokeMethod(target, f, Qt::BlockingQueuedConnection);
}
} // namespace

// Routes and the bodyless hook are installed here, before listen starts the thread, so the server
// never runs with half its handlers. Many control calls carry no body and rely on that hook.
ControlListener::ControlListener(Platform *platform, RecordStore *store, BayeuxServer *bayeux, HttpListener *site)
	: platform_(platform), store_(store), bayeux_(bayeux), site_(site), server_(std::make_unique<httplib::Server>())
{
	routes();
	acceptBodylessRequests(*server_);
}

ControlListener::~ControlListener()
{
	// stop makes listen_after_bind return, so it has to come before the join. The joinable check
	// covers a listener whose listen failed or was not called.
	server_->stop();
	if (thread_.joinable())
		thread_.join();
}

int ControlListener::listen(int port)
{
	// The two bind calls answer differently: bind_to_any_port gives the chosen port, bind_to_port
	// only true or false. Both are brought to "port or -1" here.
	int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
			      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
	if (bound <= 0)
		return -1;
	httplib::Server *s = server_.get();
	// Binding is already done at this point, so the caller learns of a failure before any thread
	// exists. The raw pointer stays valid because the destructor joins the thread before server_
	// is destroyed.
	thread_ = std::thread([s] { s->listen_after_bind(); });
	return bound;
}

void ControlListener::routes()
{
	httplib::Server &s = *server_;
	using Req = httplib::Request;
	using Res = httplib::Response;

	s.Post("/control/reset", [this](const Req &, Res &res) {
		onQt(bayeux_, [this] { bayeux_->reset(); });
		// Reopens the site in case an earlier refuse call closed it; accept does nothing when it
		// is already listening.
		site_->accept();
		QString err = platform_->reset();
		// The records are cleared even when the platform's reset reported an error; that error
		// still reaches the caller through err.
		store_->clear();
		sendResult(res, err);
	});
	s.Post("/control/rules", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (bodyJson(req, res, &v, false))
			sendResult(res, platform_->addRules(v));
	});
	s.Post("/control/http/refuse", [this](const Req &, Res &res) {
		site_->refuse();
		sendResult(res, QString());
	});
	s.Post("/control/http/accept", [this](const Req &, Res &res) {
		sendResult(res, site_->accept() ? QString() : QString("cannot listen again on the same port"));
	});
	s.Get("/control/requests", [this](const Req &req, Res &res) {
		RecordStore::HttpFilter f;
		f.since = paramNumber(req, "since");
		f.path = paramText(req, "path");
		f.method = paramText(req, "method");
		f.listener = paramText(req, "listener");
		sendJson(res, QJsonObject{{"requests", store_->http(f)}});
	});
	s.Post("/control/wait", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QJsonObject o = v.toObject();
		// A count below 1 is raised to 1, so a wait asks for at least one record.
		int count = qMax(1, o["count"].toInt(1));
		int timeout = o["timeout_ms"].toInt(5000);
		QJsonArray matched;
		bool reached = false;
		QString kind = o["kind"].toString("http");
		if (kind == "http") {
			RecordStore::HttpFilter f;
			f.path = o["path"].toString();
			f.method = o["method"].toString();
			f.listener = o["listener"].toString();
			// Read as a double because QJsonValue::toInt only covers 32 bits; a double holds whole
			// numbers exactly up to 2^53.
			f.since = qint64(o["since"].toDouble());
			reached = store_->waitHttp(f, count, timeout, &matched);
		} else if (kind == "ws") {
			RecordStore::FrameFilter f;
			f.channel = o["channel"].toString();
			// A wait looks at "in" frames unless told otherwise, while the frames listing below
			// defaults to "any".
			f.dir = o["dir"].toString("in");
			f.socket = qint64(o["socket"].toDouble());
			f.since = qint64(o["since"].toDouble());
			reached = store_->waitFrames(f, count, timeout, &matched);
		} else {
			sendResult(res, "kind must be http or ws");
			return;
		}
		// A wait that runs out answers 408 but still carries whatever is in matched, so a failing
		// test can show how far it got.
		sendJson(res, QJsonObject{{"count", matched.size()}, {"records", matched}}, reached ? 200 : 408);
	});

	s.Post("/control/bayeux/reply", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		onQt(bayeux_, [&] { err = bayeux_->scriptReply(v.toObject()); });
		sendResult(res, err);
	});
	s.Post("/control/bayeux/publish", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		int delivered = 0;
		onQt(bayeux_, [&] { err = bayeux_->publish(v.toObject(), &delivered); });
		if (err.isEmpty())
			sendJson(res, QJsonObject{{"result", "ok"}, {"delivered", delivered}});
		else
			sendResult(res, err);
	});
	s.Post("/control/bayeux/flood", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		onQt(bayeux_, [&] { err = bayeux_->flood(v.toObject()); });
		sendResult(res, err);
	});
	s.Post("/control/bayeux/drop", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		int dropped = 0;
		onQt(bayeux_, [&] { err = bayeux_->drop(v.toObject(), &dropped); });
		if (err.isEmpty())
			sendJson(res, QJsonObject{{"result", "ok"}, {"dropped", dropped}});
		else
			sendResult(res, err);
	});
	s.Post("/control/bayeux/refuse", [this](const Req &, Res &res) {
		onQt(bayeux_, [&] { bayeux_->refuse(); });
		sendResult(res, QString());
	});
	s.Post("/control/bayeux/accept", [this](const Req &, Res &res) {
		bool ok = false;
		onQt(bayeux_, [&] { ok = bayeux_->accept(); });
		sendResult(res, ok ? QString() : QString("cannot listen again on the same port"));
	});
	s.Post("/control/bayeux/stall", [this](const Req &, Res &res) {
		onQt(bayeux_, [&] { bayeux_->stall(); });
		sendResult(res, QString());
	});
	s.Post("/control/bayeux/advice", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		onQt(bayeux_, [&] { err = bayeux_->advice(v.toObject()); });
		sendResult(res, err);
	});
	s.Post("/control/bayeux/options", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (!bodyJson(req, res, &v))
			return;
		QString err;
		onQt(bayeux_, [&] { err = bayeux_->options(v.toObject()); });
		sendResult(res, err);
	});
	s.Get("/control/bayeux/frames", [this](const Req &req, Res &res) {
		RecordStore::FrameFilter f;
		f.since = paramNumber(req, "since");
		f.socket = paramNumber(req, "socket");
		f.channel = paramText(req, "channel");
		f.dir = req.has_param("dir") ? paramText(req, "dir") : QString("any");
		sendJson(res, QJsonObject{{"frames", store_->frames(f)}});
	});
	s.Get("/control/bayeux/sockets", [this](const Req &, Res &res) {
		QJsonArray open;
		onQt(bayeux_, [&] { open = bayeux_->sockets(); });
		sendJson(res, QJsonObject{{"sockets", open}, {"records", store_->sockets()}});
	});

	s.Post("/control/login-page", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (bodyJson(req, res, &v))
			sendResult(res, platform_->setLoginPage(v.toObject()));
	});
	s.Post("/control/catalogue", [this](const Req &req, Res &res) {
		// The body is passed on as raw bytes, not parsed JSON, because the platform cuts each
		// activity's original text out of it.
		sendResult(res, platform_->setCatalogue(QByteArray::fromStdString(req.body)));
	});
	s.Post("/control/documents", [this](const Req &req, Res &res) {
		QJsonValue v;
		if (bodyJson(req, res, &v, false))
			sendResult(res, platform_->setDocuments(v));
	});
	// cpp-httplib runs this for error replies in general. Only 404 is rewritten, so the 400 and
	// 408 bodies written by the handlers above go out unchanged.
	s.set_error_handler([](const Req &, Res &res) {
		if (res.status == 404)
			sendJson(res, QJsonObject{{"result", "fail"}, {"error", "no such control call"}}, 404);
	});
}
