/*
 * Decides the reply to each HTTP request: handle records it, tries the scripted rules from newest
 * to oldest, and falls back to the built-in routes in defaultReply. The catalogue, documents,
 * login page, tokens and rules live in memory, guarded by mutex_, and are changed both by control
 * calls and by the routes themselves. Functions ending in Locked expect that mutex to be held,
 * since it cannot be taken twice by one thread. Texts keep placeholders for the ports, which
 * expand fills in as a reply is built.
 */
#include "platform.h"

#include "images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

static HttpReply jsonReply(const QByteArray &body, int status = 200)
{
	HttpReply r;
	r.status = status;
	r.body = body;
	return r;
}

static HttpReply htmlReply(const QByteArray &body, int status = 200)
{
	HttpReply r;
	r.status = status;
	r.contentType = "text/html; charset=utf-8";
	r.body = body;
	return r;
}

static HttpReply pngReply(const QByteArray &png)
{
	HttpReply r;
	r.contentType = "image/png";
	r.body = png;
	return r;
}

static HttpReply notFound()
{
	return jsonReply("{\"result\":\"fail\",\"message\":\"not found\"}", 404);
}

static QByteArray jsonString(const QString &s)
{
	return compactJson(QJsonValue(s));
}

// Splits the text of a JSON array into the texts of its elements, so each
// element can be served as it was written.
static QList<QByteArray> splitArrayElements(const QByteArray &text)
{
	// Scans once, tracking strings and nesting, so commas and brackets inside an element do not
	// split it. For [{"a":"],"},2] the results are {"a":"],"} and 2. Text without a "[" gives an
	// empty list.
	QList<QByteArray> out;
	int start = text.indexOf('[');
	if (start < 0)
		return out;
	int depth = 0;
	bool inString = false, escaped = false;
	// -1 means that no element has begun since the last top-level comma.
	int elemStart = -1;
	for (int i = start + 1; i < text.size(); ++i) {
		char c = text.at(i);
		if (inString) {
			// The character after a backslash is skipped, so an escaped quote does not end the
			// string.
			if (escaped)
				escaped = false;
			else if (c == '\\')
				escaped = true;
			else if (c == '"')
				inString = false;
			continue;
		}
		if (c == '"') {
			inString = true;
			if (elemStart < 0)
				elemStart = i;
		} else if (c == '{' || c == '[') {
			if (depth == 0 && elemStart < 0)
				elemStart = i;
			++depth;
		} else if (c == '}' || c == ']') {
			// At depth 0 a closing bracket ends the whole array; whatever follows it is not read.
			if (depth == 0) { // end of the outer array
				if (elemStart >= 0)
					out << text.mid(elemStart, i - elemStart).trimmed();
				break;
			}
			--depth;
		} else if (c == ',' && depth == 0) {
			if (elemStart >= 0)
				out << text.mid(elemStart, i - elemStart).trimmed();
			elemStart = -1;
		} else if (elemStart < 0 && !QChar(c).isSpace()) {
			elemStart = i;
		}
	}
	return out;
}

Platform::Platform(RecordStore *store, const QString &dataDir, const QString &recordDir, const QString &scenarioFile)
	: store_(store), dataDir_(dataDir), recordDir_(recordDir), scenarioFile_(scenarioFile)
{
}

void Platform::setPorts(const Ports &p)
{
	std::lock_guard<std::mutex> lock(mutex_);
	ports_ = p;
}

Ports Platform::ports() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	return ports_;
}

QString Platform::settingsSection() const
{
	// Works on a copy taken through ports(), which locks, so this function must not be called with
	// mutex_ held.
	Ports p = ports();
	QString h = QString("http://127.0.0.1:%1").arg(p.http);
	QString s;
	s += "[Platform]\n";
	s += "SiteBaseUrl=" + h + "\n";
	s += "ApiBaseUrl=" + h + "\n";
	s += "HtmlPagesUrl=" + h + "\n";
	s += "TeacherWebUrl=" + h + "/teacher\n";
	s += "QrServiceUrl=" + h + "\n";
	s += "DocServiceUrl=" + h + "\n";
	s += QString("BayeuxServerUrl=ws://127.0.0.1:%1/bayeux\n").arg(p.ws);
	s += "UpdateFeedUrl=" + h + "/update/feed.xml\n";
	s += "ProbeHost=127.0.0.1\n";
	return s;
}

// Takes no lock itself, because it is reached with mutex_ already held, for example from
// courseList through expand.
QByteArray Platform::host() const
{
	return "127.0.0.1:" + QByteArray::number(ports_.http);
}

QByteArray Platform::foreignHost() const
{
	return "127.0.0.1:" + QByteArray::number(ports_.foreign);
}

// Data files name the listeners by placeholder; tests choose the ports.
QByteArray Platform::expand(QByteArray text) const
{
	text.replace("{H}", host());
	text.replace("{F}", foreignHost());
	text.replace("{RTMP}", QByteArray::number(ports_.rtmp));
	return text;
}

// Goes back to the starting state under one lock, so no request sees half of it. Tokens issued
// before are forgotten, and strict rules refuse them again. If the catalogue cannot be loaded, the
// old one stays in place although rules, tokens and login page are already cleared.
QString Platform::reset()
{
	std::lock_guard<std::mutex> lock(mutex_);
	rules_.clear();
	tokens_.clear();
	login_ = LoginPage();
	updateScenario_ = "default";
	feedScenario_ = "default";
	QFile f(dataDir_ + "/catalogue.json");
	if (!f.open(QIODevice::ReadOnly))
		return "cannot read the catalogue";
	QString err = loadCatalogueLocked(f.readAll());
	if (!err.isEmpty())
		return err;
	defaultDocumentsLocked();
	// Comes last because the scenario file overrides the defaults set above.
	return loadScenarioLocked();
}

QString Platform::loadScenarioLocked()
{
	// No scenario file is a normal case and counts as success.
	if (scenarioFile_.isEmpty())
		return QString();
	QFile f(scenarioFile_);
	if (!f.open(QIODevice::ReadOnly))
		return "cannot read the scenario file";
	bool ok = false;
	QJsonValue v = parseJson(f.readAll(), &ok);
	if (!ok || !v.isObject())
		return "the scenario file is not a JSON object";
	QJsonObject o = v.toObject();
	if (o.contains("update"))
		updateScenario_ = o["update"].toString();
	if (o.contains("feed"))
		feedScenario_ = o["feed"].toString();
	if (o["login_page"].isObject()) {
		// setLoginPage takes the lock itself; apply inline here.
		QJsonObject p = o["login_page"].toObject();
		if (p.contains("variant"))
			login_.variant = p["variant"].toString();
		// A missing delay reads as 0, and qBound keeps any other value between 0 and kMaxDelayMs.
		login_.delayMs = qBound(0, p["delay_ms"].toInt(), kMaxDelayMs);
		for (auto key : {"token", "id", "nickname", "avatar", "uid"}) {
			if (!p.contains(key))
				continue;
			QString val = p[key].toString();
			QString k = key;
			if (k == "token") login_.token = val;
			else if (k == "id") login_.id = val;
			else if (k == "nickname") login_.nickname = val;
			else if (k == "avatar") login_.avatar = val;
			else login_.uid = val;
		}
	}
	QJsonArray rules = o["rules"].toArray();
	for (const QJsonValue &rv : rules) {
		Rule r;
		QString err = parseRule(rv.toObject(), &r);
		if (!err.isEmpty())
			return "scenario rule: " + err;
		// Appended in file order; handle searches from the back, so a later rule in the file wins
		// over an earlier one.
		rules_.push_back(r);
	}
	return QString();
}

// Keeps each activity twice: parsed, for filtering and lookups, and as its original text, for
// serving. Accepts a bare array or an object with an "activities" array.
QString Platform::loadCatalogueLocked(const QByteArray &text)
{
	bool ok = false;
	QJsonValue v = parseJson(text, &ok);
	if (!ok)
		return "the catalogue is not JSON";
	QByteArray arrayText = text;
	if (v.isObject() && v.toObject()["activities"].isArray()) {
		v = v.toObject()["activities"];
		// Cuts the wrapper off so that splitting begins at the array: {"activities":[{"id":1}]}
		// becomes [{"id":1}]}. The leftover brace is harmless because the splitter stops at the
		// closing bracket.
		arrayText = text.mid(text.indexOf("\"activities\""));
		arrayText = arrayText.mid(arrayText.indexOf('['));
	}
	if (!v.isArray())
		return "the catalogue must be an array of activities";
	QJsonArray arr = v.toArray();
	QList<QByteArray> raws = splitArrayElements(arrayText);
	// Objects and texts are paired by index below, so differing counts would attach the wrong text
	// to an activity.
	if (raws.size() != arr.size())
		return "the catalogue could not be split into activities";
	std::vector<Activity> list;
	for (int i = 0; i < arr.size(); ++i) {
		if (!arr[i].isObject())
			return "every activity must be an object";
		list.push_back({arr[i].toObject(), raws[i]});
	}
	// Replaced only after every check has passed; a refused catalogue leaves the old one in use.
	catalogue_ = list;
	return QString();
}

void Platform::defaultDocumentsLocked()
{
	documents_.clear();
	// Twelve documents are more than docList puts on one page of ten, so a second page with two
	// entries exists from the start.
	for (int n = 1; n <= 12; ++n) {
		Document d;
		d.id = n;
		d.no = QString("D%1").arg(n);
		d.name = n == 1 ? "a.pdf" : QString::fromUtf8("讲义%1.pptx").arg(n);
		d.done = true;
		documents_.push_back(d);
	}
	// The next upload becomes D13, following D1 to D12.
	nextDocument_ = 13;
}

QString Platform::setCatalogue(const QByteArray &jsonText)
{
	std::lock_guard<std::mutex> lock(mutex_);
	return loadCatalogueLocked(jsonText);
}

QString Platform::setDocuments(const QJsonValue &docs)
{
	QJsonArray arr = docs.isObject() ? docs.toObject()["documents"].toArray() : docs.toArray();
	// toArray turns a wrong type into an empty array, so the shape is checked separately: an empty
	// list is accepted, a wrong shape is an error.
	if (!docs.isArray() && !(docs.isObject() && docs.toObject()["documents"].isArray()))
		return "documents must be an array";
	std::lock_guard<std::mutex> lock(mutex_);
	documents_.clear();
	int maxNo = 0;
	for (int i = 0; i < arr.size(); ++i) {
		QJsonObject o = arr[i].toObject();
		Document d;
		// Entries without an id are numbered by their position, from 1.
		d.id = o.contains("id") ? o["id"].toInt() : i + 1;
		d.no = o["document_no"].toString(QString("D%1").arg(i + 1));
		d.name = o["original_name"].toString("a.pdf");
		// Any status other than "1" makes the document unfinished, and docStatus then moves it
		// along with each poll.
		d.done = o["status"].toString("1") == "1";
		d.pages = qBound(1, o["pages"].toInt(3), 100);
		documents_.push_back(d);
		// Later uploads must not reuse a number: with D7, D12 and X9 the largest is 12 and the
		// next becomes D13. Text after the D that is not a number counts as 0.
		if (d.no.startsWith('D'))
			maxNo = qMax(maxNo, d.no.mid(1).toInt());
	}
	nextDocument_ = maxNo + 1;
	return QString();
}

QString Platform::setLoginPage(const QJsonObject &p)
{
	static const QStringList variants = {"normal", "never", "foreign", "permission"};
	QString variant = p["variant"].toString("normal");
	// Checked before anything is changed, so a refused call leaves the current login page as it
	// was.
	if (!variants.contains(variant))
		return "variant must be normal, never, foreign or permission";
	std::lock_guard<std::mutex> lock(mutex_);
	// Starts from a fresh page, so fields missing from this call return to their defaults and do
	// not keep values from an earlier call.
	login_ = LoginPage();
	login_.variant = variant;
	login_.delayMs = qBound(0, p["delay_ms"].toInt(), kMaxDelayMs);
	if (p.contains("token")) login_.token = p["token"].toString();
	if (p.contains("id")) login_.id = p["id"].toString();
	if (p.contains("nickname")) login_.nickname = p["nickname"].toString();
	if (p.contains("avatar")) login_.avatar = p["avatar"].toString();
	if (p.contains("uid")) login_.uid = p["uid"].toString();
	return QString();
}

// Turns one JSON rule into a Rule, or returns an error text. It may leave *r partly filled on
// failure, so callers drop it then. It touches no state guarded by mutex_, which lets addRules
// call it unlocked and loadScenarioLocked call it locked.
QString Platform::parseRule(const QJsonObject &o, Rule *r) const
{
	QJsonObject m = o["match"].toObject();
	r->method = m["method"].toString();
	r->path = m["path"].toString();
	r->queryContains = m["query_contains"].toString();
	r->bodyContains = m["body_contains"].toString();
	r->listener = m["listener"].toString();
	// -1 stands for no limit; handle only counts down values above 0.
	r->times = o.contains("times") ? o["times"].toInt() : -1;
	// A "times" that is not a number reads as 0 and is refused here too.
	if (o.contains("times") && r->times < 1)
		return "times must be at least 1";
	if (o.contains("auth")) {
		if (o["auth"].toString() != "strict")
			return "auth must be \"strict\"";
		// A strict rule needs no reply, since handle builds the 401 itself. The match fields and
		// "times" read above still apply to it.
		r->strictAuth = true;
		return QString();
	}
	if (!o["reply"].isObject())
		return "a rule needs a reply object (or \"auth\":\"strict\")";
	QJsonObject rep = o["reply"].toObject();
	HttpReply &h = r->reply;
	h.status = rep["status"].toInt(200);
	if (h.status < 100 || h.status > 999)
		return "status out of range";
	// Each contains() adds 0 or 1, so the sum is the number of body forms given; none at all
	// leaves the body empty.
	int bodies = rep.contains("json") + rep.contains("body") + rep.contains("base64") + rep.contains("file");
	if (bodies > 1)
		return "give only one of json, body, base64, file";
	if (rep.contains("json")) {
		h.body = compactJson(rep["json"]);
	} else if (rep.contains("body")) {
		h.body = rep["body"].toString().toUtf8();
		h.contentType = "text/plain; charset=utf-8";
	} else if (rep.contains("base64")) {
		h.body = QByteArray::fromBase64(rep["base64"].toString().toLatin1());
		h.contentType = "application/octet-stream";
	} else if (rep.contains("file")) {
		// Only the name is kept. handle reads the file on each match, so a change to the file
		// shows in the next reply.
		r->file = rep["file"].toString();
		if (r->file.contains("..") || r->file.startsWith('/'))
			return "file must name a file inside the data folder";
		if (!QFileInfo(dataDir_ + "/" + r->file).isFile())
			return "no such data file";
	}
	// Read after the body so that a Content-Type given here replaces the one the body form chose.
	// It goes into its own field and not into the header list, which would send it twice.
	QJsonObject hdrs = rep["headers"].toObject();
	for (auto it = hdrs.begin(); it != hdrs.end(); ++it) {
		if (it.key().compare("Content-Type", Qt::CaseInsensitive) == 0)
			h.contentType = it.value().toString().toUtf8();
		else
			h.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
	}
	h.delayMs = qBound(0, rep["delay_ms"].toInt(), kMaxDelayMs);
	h.cut = rep["cut"].toBool();
	h.close = rep["close"].toBool();
	return QString();
}

QString Platform::addRules(const QJsonValue &v)
{
	QJsonArray arr = v.isArray() ? v.toArray() : QJsonArray{v};
	// All rules are parsed before the lock is taken and before any is added, so one bad rule means
	// that none of the batch takes effect.
	std::vector<Rule> parsed;
	for (const QJsonValue &rv : arr) {
		if (!rv.isObject())
			return "each rule must be an object";
		Rule r;
		QString err = parseRule(rv.toObject(), &r);
		if (!err.isEmpty())
			return err;
		parsed.push_back(r);
	}
	std::lock_guard<std::mutex> lock(mutex_);
	for (const Rule &r : parsed)
		rules_.push_back(r);
	return QString();
}

// All conditions that are given must hold; an empty one matches everything, so a rule without a
// match object applies to every request.
bool Platform::ruleMatches(const Rule &r, const HttpRequest &req) const
{
	if (!r.method.isEmpty() && r.method.compare(QString::fromLatin1(req.method), Qt::CaseInsensitive) != 0)
		return false;
	QString path = QString::fromUtf8(req.path);
	if (!r.path.isEmpty()) {
		if (r.path.endsWith('*')) {
			if (!path.startsWith(r.path.left(r.path.size() - 1)))
				return false;
		} else if (path != r.path) {
			return false;
		}
	}
	// The text may appear in the raw or in the percent-decoded query, so "a b" finds "a%20b".
	if (!r.queryContains.isEmpty() && !req.query.contains(r.queryContains.toUtf8()) &&
	    !QUrl::fromPercentEncoding(req.query).contains(r.queryContains))
		return false;
	// For a multipart body parsed by the HTTP library, req.body is empty, so the parts' data and
	// file names are searched as well.
	if (!r.bodyContains.isEmpty()) {
		QByteArray needle = r.bodyContains.toUtf8();
		bool inParts = false;
		for (const FormPart &p : req.parts)
			inParts = inParts || p.data.contains(needle) || p.filename.contains(needle);
		if (!req.body.contains(needle) && !inParts)
			return false;
	}
	if (!r.listener.isEmpty() && r.listener != req.listener)
		return false;
	return true;
}

// Called from the listeners' threads. A delay, cut or close is only described in the reply and
// carried out by the listener, so mutex_ is not held while a reply waits.
HttpReply Platform::handle(HttpRequest &req)
{
	// Recorded before any decision, so requests that end up delayed, refused or closed are on
	// record too.
	store_->addHttp(req);
	logVerbose("%s %s %s", qPrintable(req.listener), req.method.constData(), req.target.constData());

	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Newest first, so a test can lay a rule over an earlier one. Walking backwards by index
		// also fits the erase below.
		for (int i = int(rules_.size()) - 1; i >= 0; --i) {
			Rule &r = rules_[i];
			if (!ruleMatches(r, req))
				continue;
			// The whole header value is compared with the issued tokens, without stripping any
			// scheme prefix. A request that passes goes on to older rules and does not use up this
			// rule's "times".
			if (r.strictAuth && tokens_.contains(req.header("Authorization")))
				continue; // an issued token passes this gate
			HttpReply reply = r.strictAuth
						  ? jsonReply("{\"result\":\"fail\",\"message\":\"invalid token\"}", 401)
						  : r.reply;
			// File content goes through expand, unlike bodies written in the rule itself.
			if (!r.file.isEmpty()) {
				QFile f(dataDir_ + "/" + r.file);
				if (f.open(QIODevice::ReadOnly))
					reply.body = expand(f.readAll());
				// A type still starting with the JSON default is taken as not chosen and follows
				// the file's suffix; suffixes not listed here keep it.
				if (!r.reply.contentType.isEmpty() && reply.contentType.startsWith("application/json")) {
					QString suffix = QFileInfo(r.file).suffix().toLower();
					if (suffix == "xml")
						reply.contentType = "application/xml";
					else if (suffix == "html")
						reply.contentType = "text/html; charset=utf-8";
					else if (suffix == "png")
						reply.contentType = "image/png";
					else if (suffix == "txt")
						reply.contentType = "text/plain; charset=utf-8";
				}
			}
			// With "times" 2 the rule serves two requests and is erased on the second. The reply
			// is a copy, so it outlives the rule, but r must not be used after the erase.
			if (r.times > 0 && --r.times == 0)
				rules_.erase(rules_.begin() + i);
			return reply;
		}
	}
	// Runs after the lock is released, because the route handlers take the same non-recursive
	// mutex themselves.
	return defaultReply(req);
}

HttpReply Platform::defaultReply(HttpRequest &req)
{
	const QString path = QString::fromUtf8(req.path);
	const bool get = req.method == "GET" || req.method == "HEAD";
	const bool post = req.method == "POST";
	// Nothing outside the double's own routes, and never a climb out of them.
	if (path.contains("..") || req.target.contains(".."))
		return notFound();

	// Each [^/]+ matches exactly one path segment, so an id cannot swallow a further part of the
	// path.
	static const QRegularExpression reDelete("^/api/v2/activities/([^/]+)/delete$");
	static const QRegularExpression reCheck("^/api/v2/activities/([^/]+)$");
	static const QRegularExpression reComments("^/api/v3/activities/([^/]+)/comments$");
	static const QRegularExpression reDocStatus("^/api/v1/documents/([^/]+)/status$");
	static const QRegularExpression reDocDelete("^/api/v1/documents/([^/]+)/delete$");
	static const QRegularExpression reDocPages("^/docs/([^/]+)/pages\\.txt$");
	static const QRegularExpression reDocImage("^/docs/([^/]+)/p([0-9]+)\\.png$");
	QRegularExpressionMatch m;

	if (post && path == "/api/v1/sign_in.json")
		return signIn(req);
	if (get && path == "/api/v1/system/checkUpdateForMac") {
		std::lock_guard<std::mutex> lock(mutex_);
		// Every update scenario except "latest" answers with the higher code.
		int code = updateScenario_ == "latest" ? 9 : 120;
		return jsonReply(expand("{\"update_notice_text\":\"修复若干问题\",\"force\":0,\"version\":\"1.2.0\","
					"\"version_code\":" +
					QByteArray::number(code) +
					",\"url\":\"http://{H}/update/download/1.2.0.html\"}"));
	}
	if (get && path == "/api/v3/activities/mine_with_stream")
		return courseList(req);
	// The match is assigned inside the condition; m.captured is only read in the branch where it
	// succeeded.
	if (post && (m = reDelete.match(path)).hasMatch())
		return courseDelete(req, m.captured(1));
	if (get && (m = reCheck.match(path)).hasMatch())
		return courseCheck(m.captured(1));
	if (post && path == "/api/v1/system/upload/appLog")
		return logUpload(req);
	if (post && (m = reComments.match(path)).hasMatch())
		return comment(req, m.captured(1));
	if (post && (path == "/api/v3/activities/comment/blacklist/add" ||
		     path == "/api/v3/activities/comment/blacklist/remove" || path == "/api/v1/videos/silence"))
		return jsonReply("{\"result\":\"ok\"}");
	if (post && path == "/api/v1/documents")
		return docUpload(req);
	if (get && (m = reDocStatus.match(path)).hasMatch())
		return docStatus(m.captured(1));
	if (get && path == "/api/v1/documents")
		return docList(req);
	if (post && (m = reDocDelete.match(path)).hasMatch())
		return docDelete(m.captured(1));
	if (get && (m = reDocPages.match(path)).hasMatch())
		return docPages(m.captured(1));
	// The document part is not looked up: the page number alone picks the colour, so images are
	// served for unknown documents as well.
	if (get && (m = reDocImage.match(path)).hasMatch())
		return pngReply(pageImagePng(m.captured(2).toInt()));
	if (get && path == "/" && req.param("app") == "qr.get")
		return pngReply(qrImagePng(req.param("data").toUtf8()));
	if (get && (path.startsWith("/img/") || path.startsWith("/content/")))
		return pngReply(namedImagePng(path.toUtf8()));
	if (get && (path == "/static/pc-login/wxlogin.html" || path == "/static/pc-login/qqlogin.html" ||
		    path == "/static/pc-login/wblogin.html"))
		return bridgePage(req);
	if (get && path == "/update/feed.xml")
		return feed();
	if (get && (path.startsWith("/document/") || path.startsWith("/s/") || path.startsWith("/update/notes/") ||
		    path.startsWith("/update/download/") || path == "/teacher" || path.startsWith("/teacher/"))) {
		// The path comes from the request and is put into HTML, so it is escaped first.
		QByteArray name = path.toHtmlEscaped().toUtf8();
		return htmlReply("<!doctype html><meta charset=\"utf-8\"><title>" + name + "</title><p>" + name +
				 "</p>\n");
	}
	if (post && (path == "/rtmp/on_publish" || path == "/rtmp/on_publish_done")) {
		HttpReply r;
		r.contentType = "text/plain";
		r.body = "ok";
		return r;
	}
	return notFound();
}

HttpReply Platform::signIn(const HttpRequest &req)
{
	bool ok = false;
	QJsonObject body = parseJson(req.body, &ok).toObject();
	QJsonObject user = body["user"].toObject();
	QString email = user["email"].toString();
	QString password = user["password"].toString();
	// Any address with an "@" and any password of five or more characters signs in, except
	// "badpass", which lets a test force the failure. A body that does not parse fails too.
	if (!ok || password == "badpass" || !email.contains('@') || password.size() < 5)
		return jsonReply("{\"result\":\"fail\",\"message\":\"密码错误\"}", 401);
	std::lock_guard<std::mutex> lock(mutex_);
	// From here on, rules with strict auth let this token through, until the next reset.
	tokens_.insert("T0K3N-1001");
	return jsonReply(expand("{\"result\":\"ok\",\"secure_params\":{\"token\":\"T0K3N-1001\"},\"user_info\":{"
				"\"user_id\":1001,\"nickname\":\"王老师\",\"avatar\":\"http://{H}/img/avatar.png\","
				"\"uid\":\"M1001\"}}"));
}

HttpReply Platform::courseList(const HttpRequest &req)
{
	const QString keyword = req.param("keyword");
	const QString status = req.param("status");
	// The time filter works only when both ends are given; one alone is ignored.
	const bool timed = req.hasParam("start_time") && req.hasParam("end_time");
	const qint64 start = req.param("start_time").toLongLong();
	const qint64 end = req.param("end_time").toLongLong();
	// A missing or unreadable page reads as 0 and is raised to 1.
	const int page = qMax(1, req.param("page").toInt());

	std::lock_guard<std::mutex> lock(mutex_);
	QList<QByteArray> found;
	for (const Activity &a : catalogue_) {
		if (!keyword.isEmpty() && !a.obj["title"].toString().contains(keyword))
			continue;
		if (!status.isEmpty() && a.obj["status"].toString() != status)
			continue;
		if (timed) {
			// The catalogue holds seconds and the query milliseconds: 1700000000 becomes
			// 1700000000000. The range includes its start and excludes its end.
			qint64 at = qint64(a.obj["started_at"].toDouble()) * 1000;
			if (!(start <= at && at < end))
				continue;
		}
		// The original text is served, so key order and number formatting reach the client as they
		// were written.
		found << expand(a.raw);
	}
	if (found.isEmpty())
		return jsonReply("{\"total_page\":1,\"activities\":[]}");
	const int perPage = 10;
	// Rounds up: 21 activities make (21 + 9) / 10 = 3 pages.
	int totalPages = (found.size() + perPage - 1) / perPage;
	QByteArray body = "{\"total_page\":" + QByteArray::number(totalPages) + ",\"activities\":[";
	// Page 3 starts at index 20. A page beyond the end gives an empty list together with the true
	// page count.
	for (int i = (page - 1) * perPage, n = 0; i < found.size() && n < perPage; ++i, ++n) {
		if (n)
			body += ",";
		body += found[i];
	}
	body += "]}";
	return jsonReply(body);
}

HttpReply Platform::courseDelete(const HttpRequest &, const QString &id)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (size_t i = 0; i < catalogue_.size(); ++i) {
		const QJsonObject &o = catalogue_[i].obj;
		// JSON numbers are doubles, so the id goes through qint64 to give plain digits that
		// compare with the text from the path.
		if (QString::number(qint64(o["id"].toDouble())) != id)
			continue;
		// A course with a price and at least one reservation cannot be deleted. The refusal is
		// told only by the body; the HTTP status stays 200.
		if (o["price"].toDouble() > 0 && o["reservation_count"].toInt() > 0)
			return jsonReply("{\"result\":\"fail\",\"message\":\"paid course\"}");
		// Returns straight after the erase, since o refers into the vector and is no longer valid.
		// The deletion lasts until the catalogue is loaded again.
		catalogue_.erase(catalogue_.begin() + i);
		return jsonReply("{\"result\":\"ok\"}");
	}
	return jsonReply("{\"result\":\"fail\",\"message\":\"activity not found\"}");
}

HttpReply Platform::courseCheck(const QString &id)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (const Activity &a : catalogue_) {
		if (QString::number(qint64(a.obj["id"].toDouble())) != id)
			continue;
		QJsonObject video = a.obj["video"].toObject();
		QByteArray body = "{\"meta\":{\"video\":{\"video_id\":" +
				  QByteArray::number(qint64(video["video_id"].toDouble())) +
				  ",\"push_url\":" + jsonString(video["push_url"].toString()) + "}}}";
		// An activity without a video object gets an empty meta in place of a video with id 0.
		if (!a.obj["video"].isObject())
			body = "{\"meta\":{}}";
		return jsonReply(expand(body));
	}
	return jsonReply("{\"result\":\"fail\",\"message\":\"activity not found\"}");
}

// Writes an upload below the record folder and returns its path, or an empty string when nothing
// was kept. Without a record folder uploads are dropped, and the routes still answer as usual.
QString Platform::storeUpload(const QString &folder, const QByteArray &filename, const QByteArray &data)
{
	if (recordDir_.isEmpty())
		return QString();
	// Only the last path piece of an outside name, and never "." or "..".
	QString name = QString::fromUtf8(filename);
	name.replace('\\', '/');
	// "C:\logs\a.txt" ends up as "a.txt". Without a slash lastIndexOf gives -1, so mid(0) keeps
	// the whole name.
	name = name.mid(name.lastIndexOf('/') + 1);
	name.remove(QChar(0));
	if (name.isEmpty() || name == "." || name == "..")
		name = "upload";
	QDir dir(recordDir_);
	if (!dir.mkpath(folder))
		return QString();
	QString path = dir.filePath(folder + "/" + name);
	// Repeated names get a number at the end: a.pdf, then a.pdf.1, then a.pdf.2.
	for (int n = 1; QFileInfo::exists(path) && n < 10000; ++n)
		path = dir.filePath(folder + "/" + name + "." + QString::number(n));
	QFile f(path);
	if (!f.open(QIODevice::WriteOnly))
		return QString();
	f.write(data);
	return path;
}

HttpReply Platform::logUpload(const HttpRequest &req)
{
	for (const FormPart &p : req.parts) {
		if (p.name == "logFile") {
			storeUpload("logs", p.filename, p.data);
			return jsonReply("{\"result\":\"ok\"}");
		}
	}
	return jsonReply("{\"result\":\"fail\",\"message\":\"no logFile\"}");
}

HttpReply Platform::comment(const HttpRequest &req, const QString &aid)
{
	bool ok = false;
	QJsonObject body = parseJson(req.body, &ok).toObject();
	QString channel;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (const Activity &a : catalogue_)
			if (QString::number(qint64(a.obj["id"].toDouble())) == aid && a.obj["video"].isObject())
				channel = QString("/video/%1").arg(qint64(a.obj["video"].toObject()["video_id"].toDouble()));
	}
	// The lock is already released here, so the callback runs without mutex_ held. A bad body, an
	// unknown activity or one without a video publishes nothing, yet the client still gets "ok".
	if (ok && !channel.isEmpty() && publish) {
		QJsonObject data;
		data["type"] = "COMMENT";
		data["user_id"] = body["userId"];
		data["nickname"] = body["nickname"];
		data["comment"] = body["comment"];
		data["avatar"] = body["avatar"];
		publish(channel, data);
	}
	return jsonReply("{\"result\":\"ok\"}");
}

HttpReply Platform::docUpload(const HttpRequest &req)
{
	const FormPart *file = nullptr;
	// If several parts are named "file", the last one is used.
	for (const FormPart &p : req.parts)
		if (p.name == "file")
			file = &p;
	if (!file)
		return jsonReply("{\"result\":\"fail\"}");
	QString name = QString::fromUtf8(file->filename);
	static const QStringList kinds = {".ppt", ".pptx", ".pdf", ".doc", ".docx"};
	bool accepted = false;
	for (const QString &k : kinds)
		accepted = accepted || name.endsWith(k, Qt::CaseInsensitive);
	if (!accepted)
		return jsonReply("{\"result\":\"fail\"}");
	// Written before the lock is taken, so other requests do not wait for the disk. The stored
	// name may differ from the listed one, which stays as the client sent it.
	storeUpload("handouts", file->filename, file->data);
	std::lock_guard<std::mutex> lock(mutex_);
	Document d;
	d.id = nextDocument_;
	// The increment comes after both uses, so id and number agree: 13 gives id 13 and "D13".
	d.no = QString("D%1").arg(nextDocument_++);
	d.name = name;
	documents_.push_back(d);
	return jsonReply("{\"result\":\"ok\",\"document_no\":" + jsonString(d.no) + "}");
}

HttpReply Platform::docStatus(const QString &no)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (Document &d : documents_) {
		if (d.no != no)
			continue;
		QByteArray name = jsonString(d.name);
		if (!d.done) {
			// Progress depends on the number of polls and not on time, which keeps tests
			// repeatable: an unfinished document answers 0.25, then 0.5, and the third poll
			// finishes it. Documents already done skip this.
			++d.polls;
			if (d.polls <= 2)
				return jsonReply("{\"user_id\":1001,\"status\":\"0\",\"progress\":" +
						 QByteArray(d.polls == 1 ? "0.25" : "0.5") +
						 ",\"url\":\"\",\"original_name\":" + name + "}");
			d.done = true;
		}
		return jsonReply(expand("{\"user_id\":1001,\"status\":\"1\",\"progress\":1,\"url\":\"http://{H}/docs/" +
					d.no.toUtf8() + "/pages.txt\",\"original_name\":" + name + "}"));
	}
	// An unknown or deleted number is reported by status "-1" in a normal 200 reply.
	return jsonReply("{\"status\":\"-1\"}");
}

HttpReply Platform::docList(const HttpRequest &req)
{
	const int page = qMax(1, req.param("page").toInt());
	std::lock_guard<std::mutex> lock(mutex_);
	QByteArray body = "{\"documents\":[";
	int n = 0;
	// Page 2 starts at index 10; a page beyond the end gives an empty list.
	for (size_t i = size_t(page - 1) * 10; i < documents_.size() && n < 10; ++i, ++n) {
		const Document &d = documents_[i];
		if (n)
			body += ",";
		// The url stays empty until the document is done, matching docPages, which has no pages
		// for an unfinished one.
		body += "{\"id\":" + QByteArray::number(d.id) + ",\"document_no\":" + jsonString(d.no) +
			",\"original_name\":" + jsonString(d.name) + ",\"status\":\"" + (d.done ? "1" : "0") +
			"\",\"url\":\"" + (d.done ? "http://{H}/docs/" + d.no.toUtf8() + "/pages.txt" : QByteArray()) +
			"\"}";
	}
	body += "]}";
	return jsonReply(expand(body));
}

HttpReply Platform::docDelete(const QString &no)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (size_t i = 0; i < documents_.size(); ++i) {
		if (documents_[i].no == no) {
			documents_.erase(documents_.begin() + i);
			return jsonReply("{\"result\":\"ok\"}");
		}
	}
	return jsonReply("{\"result\":\"fail\"}");
}

HttpReply Platform::docPages(const QString &no)
{
	std::lock_guard<std::mutex> lock(mutex_);
	for (const Document &d : documents_) {
		// An unfinished document is treated like a missing one and ends in the 404 below.
		if (d.no != no || !d.done)
			continue;
		HttpReply r;
		r.contentType = "text/plain; charset=utf-8";
		// Page images live on the other host, as the real service keeps them.
		for (int k = 1; k <= d.pages; ++k)
			r.body += "http://" + foreignHost() + "/docs/" + d.no.toUtf8() + "/p" + QByteArray::number(k) +
				  ".png\n";
		return r;
	}
	return notFound();
}

HttpReply Platform::bridgePage(const HttpRequest &req)
{
	LoginPage p;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// Works on a copy, so a control call that changes the login page meanwhile cannot mix two
		// settings in one reply.
		p = login_;
		// The token counts as issued as soon as the page is served, whichever variant it is, so
		// strict rules accept it from then on.
		if (!p.token.isEmpty())
			tokens_.insert(p.token.toUtf8());
	}
	QByteArray avatar = p.avatar.isEmpty() ? expand("http://{H}/img/avatar.png") : p.avatar.toUtf8();
	// Makes a JavaScript string literal from JSON. Writing "</" as "<\/" keeps a value containing
	// "</script>" from ending the script block, and the script still reads the same text.
	auto js = [](const QByteArray &s) {
		QByteArray q = compactJson(QJsonValue(QString::fromUtf8(s)));
		return q.replace("</", "<\\/");
	};
	QByteArray call = "c.objects.bridge.saveData(" + js(p.token.toUtf8()) + ", " + js(p.id.toUtf8()) + ", " +
			  js(p.nickname.toUtf8()) + ", " + js(avatar) + ", " + js(p.uid.toUtf8()) + ");";
	const bool onForeign = req.listener == "foreign";
	QByteArray body = "<!doctype html><meta charset=\"utf-8\"><script "
			  "src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>\n<script>";
	// Only the first listener redirects. On the foreign one the same path falls through to the
	// normal page, so there is no redirect loop.
	if (p.variant == "foreign" && !onForeign) {
		QByteArray to = "http://" + foreignHost() + req.path;
		body += "location.href = " + js(to) + ";</script>\n";
		return htmlReply(body);
	}
	// Only adds the permission request; the saveData call still follows.
	if (p.variant == "permission")
		body += "if (window.Notification) Notification.requestPermission();\n";
	if (p.variant == "never") {
		body += "</script>\n";
		return htmlReply(body);
	}
	QByteArray run = "new QWebChannel(qt.webChannelTransport, function (c) {\n  " + call + " });";
	// This delay runs in the browser: the page arrives at once and only the bridge call comes
	// late.
	if (p.delayMs > 0)
		run = "setTimeout(function () { " + run + " }, " + QByteArray::number(p.delayMs) + ");";
	body += run + "</script>\n";
	return htmlReply(body);
}

HttpReply Platform::feed()
{
	QString name;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		name = feedScenario_;
	}
	// This scenario name stands for a feed that is not there.
	if (name == "404")
		return notFound();
	static const QRegularExpression safe("^[a-z0-9-]+$");
	// The name becomes part of a file path, so anything but lower-case letters, digits and hyphens
	// falls back to "default".
	if (!safe.match(name).hasMatch())
		name = "default";
	QFile f(dataDir_ + "/feeds/" + name + ".xml");
	if (!f.open(QIODevice::ReadOnly))
		return notFound();
	HttpReply r;
	r.contentType = "application/xml";
	// Taken again because expand reads the ports.
	std::lock_guard<std::mutex> lock(mutex_);
	r.body = expand(f.readAll());
	return r;
}
