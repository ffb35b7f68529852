// The platform's HTTP side: default replies, records and scripting, driven by
// cpp-httplib's client, libcurl and QNetworkAccessManager.
#include "double_test_util.h"

#include <httplib.h>

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <thread>

namespace {
// Sends requests to the HTTP listeners of a PlatformDouble and checks both the answer the client
// sees and the record the double keeps of it. Each test owns its double, so deleted courses, added
// rules and stored files do not reach the next test. Checks on a record read the newest one, so
// they must follow their request before another is sent; with nothing recorded they get an empty
// object. Three client libraries are used because they write multipart bodies and headers
// differently. Rules are added through the control side and change the replies that later requests
// get.
QJsonObject lastRecord(const PlatformDouble &pd)
{
	QJsonArray all = jsonObject(pd.requests())["requests"].toArray();
	return all.isEmpty() ? QJsonObject() : all.last().toObject();
}

// A record without parts gives an empty array, so callers check the size before they take the
// first element.
QJsonArray partsOf(const QJsonObject &rec)
{
	return rec["parts"].toArray();
}

// Used both as the request body and as the expected record, which must match it byte for byte.
const char kSignIn[] =
	R"({"user":{"email":"t@example.com","password":"secret1"},"platform":"mac","version":"1.1.9"})";
} // namespace

TEST(DoubleHttp, RoutesRepliesAndRecords)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	httplib::Client c("127.0.0.1", pd.httpPort());
	const httplib::Headers json = {{"Accept", "application/json"}};

	auto r = c.Post("/api/v1/sign_in.json", json, kSignIn, "application/json");
	ASSERT_TRUE(r);
	EXPECT_EQ(r->status, 200);
	QJsonObject ok = jsonObject(r->body);
	EXPECT_EQ(ok["secure_params"].toObject()["token"].toString(), "T0K3N-1001");
	EXPECT_EQ(ok["user_info"].toObject()["user_id"].toInt(), 1001);
	QJsonObject rec = lastRecord(pd);
	// The base64 form keeps the exact bytes, so the comparison does not depend on how the body was
	// decoded as text.
	EXPECT_EQ(QByteArray::fromBase64(rec["body_base64"].toString().toLatin1()), QByteArray(kSignIn));

	// Same account, other password: the refusal here shows in the HTTP status as well as in the
	// body.
	r = c.Post("/api/v1/sign_in.json", json,
		   R"({"user":{"email":"t@example.com","password":"badpass"},"platform":"mac","version":"1.1.9"})",
		   "application/json");
	ASSERT_TRUE(r);
	EXPECT_EQ(r->status, 401);
	EXPECT_EQ(r->body, R"({"result":"fail","message":"密码错误"})");

	// The target is kept byte for byte; the filter sees the decoded values.
	const std::string list = "/api/v3/activities/mine_with_stream?from=mac1_1_9&u=1001&keyword=a%26b%20c"
				 "&status=%E8%BF%9B%E8%A1%8C%E4%B8%AD&page=";
	r = c.Get((list + "1").c_str(), {{"Authorization", "T0K3N-1001"}});
	ASSERT_TRUE(r);
	QJsonArray found = jsonObject(r->body)["activities"].toArray();
	ASSERT_EQ(found.size(), 1);
	EXPECT_EQ(found.at(0).toObject()["id"].toInt(), 5006);
	// Only one course matches, so page 2 is empty but still a normal reply.
	r = c.Get((list + "2").c_str());
	ASSERT_TRUE(r);
	EXPECT_TRUE(jsonObject(r->body)["activities"].toArray().isEmpty());
	rec = lastRecord(pd);
	// The target includes the query with its escapes untouched, while the path leaves the query
	// out.
	EXPECT_EQ(rec["target"].toString().toStdString(), list + "2");
	EXPECT_EQ(rec["path"].toString(), "/api/v3/activities/mine_with_stream");

	// Unfiltered: 23 courses over three pages; the catalogue's own spelling survives.
	r = c.Get("/api/v3/activities/mine_with_stream?from=mac1_1_9&u=1001&page=1");
	ASSERT_TRUE(r);
	// At ten courses a page, 23 courses give pages of 10, 10 and 3.
	EXPECT_EQ(jsonObject(r->body)["total_page"].toInt(), 3);
	EXPECT_EQ(jsonObject(r->body)["activities"].toArray().size(), 10);
	// Searched in the raw text because a JSON parser would treat 10 and 10.0 as the same number.
	EXPECT_NE(r->body.find("\"price\":10,"), std::string::npos) << "an integer price stays one";
	r = c.Get("/api/v3/activities/mine_with_stream?from=mac1_1_9&u=1001&page=3");
	EXPECT_EQ(jsonObject(r->body)["activities"].toArray().size(), 3);

	r = c.Get("/api/v1/documents?user_id=1001&&page=1&from=pc", {{"Authorization", "T0K3N-1001"}});
	ASSERT_TRUE(r);
	EXPECT_LE(jsonObject(r->body)["documents"].toArray().size(), 10);
	// The doubled "&&" is an empty query item; it must neither break the request nor be tidied
	// away in the record.
	EXPECT_EQ(lastRecord(pd)["target"].toString(), "/api/v1/documents?user_id=1001&&page=1&from=pc");

	// These failures come with status 200, so a client can recognise them only by the body.
	struct {
		const char *method, *target, *body;
	} fails[] = {
		{"GET", "/api/v2/activities/4242", R"({"result":"fail","message":"activity not found"})"},
		{"POST", "/api/v2/activities/5001/delete?from=pc&u=1001", R"({"result":"fail","message":"paid course"})"},
	};
	for (auto &f : fails) {
		r = std::string(f.method) == "GET" ? c.Get(f.target) : c.Post(f.target, "", "");
		ASSERT_TRUE(r) << f.target;
		EXPECT_EQ(r->status, 200) << f.target;
		EXPECT_EQ(r->body, f.body) << f.target;
	}
	// Course 5013 can be deleted, unlike the paid 5001 above, and the deletion changes what the
	// double answers next: looking the course up now fails.
	r = c.Post("/api/v2/activities/5013/delete?from=pc&u=1001", "", "");
	EXPECT_EQ(r->body, R"({"result":"ok"})");
	EXPECT_NE(c.Get("/api/v2/activities/5013")->body.find("fail"), std::string::npos) << "deleted course is gone";

	r = c.Get("/docs/../../secret.txt");
	ASSERT_TRUE(r);
	EXPECT_EQ(r->status, 404);
}

TEST(DoubleHttp, NginxPublishHooksAreRecordedAndCanBeRefused)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	httplib::Client c("127.0.0.1", pd.httpPort());
	// The tcurl value is percent-encoded and stays so in the recorded body, which is compared with
	// the form as it was sent.
	const std::string form = "call=publish&app=live&name=c5001&addr=127.0.0.1&tcurl=rtmp%3A%2F%2F127.0.0.1%2Flive"
				 "&auth_key=abc&isPortrait=0&apptype=mac1_1_9";
	auto r = c.Post("/rtmp/on_publish", form, "application/x-www-form-urlencoded");
	ASSERT_TRUE(r);
	EXPECT_EQ(r->status, 200);
	EXPECT_EQ(lastRecord(pd)["body"].toString().toStdString(), form);

	// nginx's RTMP module lets a stream start on a 2xx answer to this hook, so a 403 is how a
	// publisher is refused. The rule needs both its path and its body text to match; the form with
	// auth_key=abc therefore still gets 200.
	ASSERT_TRUE(pd.addRule(R"({"match":{"path":"/rtmp/on_publish","body_contains":"auth_key=bad"},"reply":{"status":403,"body":"no"}})"));
	r = c.Post("/rtmp/on_publish", "call=publish&name=c5001&auth_key=bad", "application/x-www-form-urlencoded");
	EXPECT_EQ(r->status, 403);
	r = c.Post("/rtmp/on_publish", form, "application/x-www-form-urlencoded");
	EXPECT_EQ(r->status, 200) << "the rule matches only its body";
}

TEST(DoubleHttp, UploadsKeepPartsAndFiles)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();

	// The log upload as libcurl sends it; the ":" in the name survives.
	const std::string name = "PC_M1001_2025-01-01_10:20:30_1.txt";
	const std::string content = "line one\nline two\n";
	CURL *curl = curl_easy_init();
	ASSERT_TRUE(curl);
	curl_mime *mime = curl_mime_init(curl);
	curl_mimepart *part = curl_mime_addpart(mime);
	curl_mime_name(part, "logFile");
	// The length is passed explicitly, and libcurl copies the data into the part.
	curl_mime_data(part, content.data(), content.size());
	curl_mime_filename(part, name.c_str());
	curl_mime_type(part, "text/plain");
	std::string url = pd.apiUrl() + "/api/v1/system/upload/appLog?from=pc";
	std::string reply;
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	// Setting the mime structure makes the request a multipart POST, with the boundary and content
	// type written by libcurl. The structure must live until the transfer is over, so it is freed
	// only after perform.
	curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
	curl_easy_setopt(curl, CURLOPT_USERAGENT, "mivoralive 1.1.9 (mac)");
	// The plus sign turns the lambda into a plain function pointer, which a variadic call such as
	// curl_easy_setopt needs. Returning anything but s * n would make libcurl abort the transfer.
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char *p, size_t s, size_t n, void *u) {
		static_cast<std::string *>(u)->append(p, s * n);
		return s * n;
	});
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
	ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
	curl_mime_free(mime);
	curl_easy_cleanup(curl);
	EXPECT_EQ(reply, R"({"result":"ok"})");
	QJsonObject rec = lastRecord(pd);
	ASSERT_EQ(partsOf(rec).size(), 1);
	QJsonObject p = partsOf(rec).at(0).toObject();
	EXPECT_EQ(p["name"].toString(), "logFile");
	EXPECT_EQ(p["filename"].toString().toStdString(), name);
	EXPECT_EQ(p["content_type"].toString(), "text/plain");
	EXPECT_EQ(p["text"].toString().toStdString(), content);
	// The upload is also written to disk, under logs in the record directory and with the name the
	// client gave.
	QFile stored(QString::fromStdString(pd.recordDir() + "/logs/" + name));
	ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
	EXPECT_EQ(stored.readAll().toStdString(), content);

	// A hand-out as Qt sends it (quoted boundary, a bare part header), on the
	// platform listener and on the raw one, which keeps the exact header line.
	qtApp();
	QNetworkAccessManager nam;
	// The header has no spaces after its semicolons and carries the file name as raw UTF-8, a form
	// the double must parse and, on the raw listener, keep unchanged.
	const QByteArray disposition = QString::fromUtf8("form-data;name=\"file\";filename=\"讲义.pptx\"").toUtf8();
	for (const std::string &base : {pd.docServiceUrl(), pd.rawUrl()}) {
		auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
		QHttpPart filePart;
		filePart.setRawHeader("Content-Disposition", disposition);
		filePart.setBody("PPTX-BYTES");
		multi->append(filePart);
		QNetworkRequest rq(QUrl(QString::fromStdString(base + "/api/v1/documents?from=pc")));
		rq.setRawHeader("Authorization", "T0K3N-1001");
		QNetworkReply *nr = nam.post(rq, multi);
		// Qt reads the multipart body while it sends, so it must outlive the request. As a child
		// of the reply it is deleted together with it.
		multi->setParent(nr);
		// The reply makes progress only while Qt events are processed, so the test spins instead
		// of blocking.
		ASSERT_TRUE(spinUntil([nr] { return nr->isFinished(); }));
		QJsonObject body = QJsonDocument::fromJson(nr->readAll()).object();
		EXPECT_EQ(body["result"].toString(), "ok") << base;
		EXPECT_TRUE(body["document_no"].toString().startsWith('D')) << base;
		nr->deleteLater();
		rec = lastRecord(pd);
		ASSERT_EQ(partsOf(rec).size(), 1) << base;
		EXPECT_EQ(partsOf(rec).at(0).toObject()["filename"].toString(), QString::fromUtf8("讲义.pptx"));
	}
	// rec still holds the record of the last pass, which went to the raw listener. The header
	// block and raw head below are therefore checked for that listener alone.
	EXPECT_EQ(rec["listener"].toString(), "raw");
	EXPECT_EQ(partsOf(rec).at(0).toObject()["header_block"].toString().toUtf8(),
		  "Content-Disposition: " + disposition);
	// Qt puts the boundary in quotes, and the recorded head must still show them.
	EXPECT_TRUE(rec["raw_head"].toString().contains("boundary=\"boundary_.oOo._"));
	EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(pd.recordDir()) + QString::fromUtf8("/handouts/讲义.pptx")));

	httplib::Client c("127.0.0.1", pd.httpPort());
	// A text file is not accepted as a hand-out; the refusal is told by the body.
	httplib::MultipartFormDataItems bad = {{"file", "x", "notes.txt", "text/plain"}};
	EXPECT_EQ(c.Post("/api/v1/documents?from=pc", bad)->body, R"({"result":"fail"})");
}

TEST(DoubleHttp, DocumentConversionAndPictures)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	httplib::Client c("127.0.0.1", pd.httpPort());
	httplib::MultipartFormDataItems items = {{"file", "x", "讲义.pptx", ""}};
	QString no = jsonObject(c.Post("/api/v1/documents?from=pc", items)->body)["document_no"].toString();
	ASSERT_FALSE(no.isEmpty());
	std::string status = "/api/v1/documents/" + no.toStdString() + "/status?from=pc";
	// Each poll moves the conversion on a step: 0.25, then 0.5, then status "1" with the result's
	// address. The number of requests matters here, so an extra poll would shift the values
	// checked below.
	QJsonObject s1 = jsonObject(c.Get(status.c_str())->body);
	QJsonObject s2 = jsonObject(c.Get(status.c_str())->body);
	QJsonObject s3 = jsonObject(c.Get(status.c_str())->body);
	EXPECT_EQ(s1["status"].toString(), "0");
	EXPECT_DOUBLE_EQ(s1["progress"].toDouble(), 0.25);
	EXPECT_EQ(s2["status"].toString(), "0");
	EXPECT_DOUBLE_EQ(s2["progress"].toDouble(), 0.5);
	EXPECT_EQ(s3["status"].toString(), "1");
	EXPECT_EQ(s3["original_name"].toString(), QString::fromUtf8("讲义.pptx"));
	// A document number that was never handed out gives status "-1" and not an HTTP error.
	EXPECT_EQ(jsonObject(c.Get("/api/v1/documents/D999/status?from=pc")->body)["status"].toString(), "-1");

	// pages.txt names page images on the foreign listener, each a distinct colour.
	QUrl pagesUrl(s3["url"].toString());
	// Only the path of the address is used, since the client is already bound to the platform
	// listener's port.
	auto pages = c.Get(pagesUrl.path().toStdString().c_str());
	ASSERT_TRUE(pages);
	QStringList lines = QString::fromStdString(pages->body).split('\n', Qt::SkipEmptyParts);
	ASSERT_GE(lines.size(), 2);
	QList<QRgb> colours;
	for (const QString &line : lines) {
		QUrl u(line);
		// The image addresses must point to the foreign listener, so each one is fetched through a
		// client of its own for that port.
		EXPECT_EQ(u.port(), pd.foreignPort());
		httplib::Client f("127.0.0.1", pd.foreignPort());
		auto img = f.Get(u.path().toStdString().c_str(), {{"Authorization", "T0K3N-1001"}});
		ASSERT_TRUE(img);
		QImage page = QImage::fromData(QByteArray::fromStdString(img->body));
		EXPECT_EQ(page.size(), QSize(1280, 720));
		// Takes the pixel in the middle of the 1280 by 720 page. The colours of the first two
		// pages are compared afterwards, which is why at least two lines were required.
		colours << page.pixel(640, 360);
	}
	EXPECT_NE(colours.at(0), colours.at(1));

	auto qr = c.Get("/?app=qr.get&data=http%3A%2F%2F127.0.0.1%2Fs%2F5001&size=4");
	EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(qr->body)).size(), QSize(101, 101));
	// The encoded address inside the data parameter must appear in the record as it was sent.
	EXPECT_EQ(lastRecord(pd)["target"].toString(), "/?app=qr.get&data=http%3A%2F%2F127.0.0.1%2Fs%2F5001&size=4");
	for (const char *pic : {"/img/avatar.png", "/img/c5001.png", "/content/cs.jpg"})
		EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(c.Get(pic)->body)).isNull()) << pic;

	EXPECT_EQ(c.Post(("/api/v1/documents/" + no.toStdString() + "/delete?from=pc").c_str(), "", "")->body,
		  R"({"result":"ok"})");
	// The first delete removed the document, so repeating it reports a failure.
	EXPECT_EQ(c.Post(("/api/v1/documents/" + no.toStdString() + "/delete?from=pc").c_str(), "", "")->body,
		  R"({"result":"fail"})");
}

TEST(DoubleHttp, ScriptedRules)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	httplib::Client c("127.0.0.1", pd.httpPort());
	const char *check = "/api/v1/system/checkUpdateForMac?applite_name=mivora";

	// Stacked rules with times make a sequence: newest first, then the default.
	ASSERT_TRUE(pd.addRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"body":"one"},"times":1})"));
	ASSERT_TRUE(pd.addRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"status":500,"body":"<html>"},"times":1})"));
	auto r = c.Get(check);
	EXPECT_EQ(r->status, 500);
	EXPECT_EQ(r->body, "<html>");
	EXPECT_EQ(c.Get(check)->body, "one");
	EXPECT_EQ(jsonObject(c.Get(check)->body)["version_code"].toInt(), 120);

	// "cut" and "close" are network errors for the client, on both kinds of listener.
	ASSERT_TRUE(pd.addRule(R"([{"match":{"path":"/cut"},"reply":{"cut":true}},{"match":{"path":"/close"},"reply":{"close":true}}])"));
	for (int port : {pd.httpPort(), pd.rawPort()}) {
		httplib::Client k("127.0.0.1", port);
		auto cut = k.Get("/cut");
		// Clients may report a reply cut short as an error or hand over what arrived, so both
		// pass, as long as the body is not "partial".
		EXPECT_TRUE(!cut || cut->body != "partial") << port;
		EXPECT_FALSE(k.Get("/close")) << port;
	}

	// This rule has no reply of its own; it only turns on the token check for the path, so a token
	// the double does not know gets 401.
	ASSERT_TRUE(pd.addRule(R"({"match":{"path":"/img/avatar.png"},"auth":"strict"})"));
	r = c.Get("/img/avatar.png", {{"Authorization", "forged"}});
	EXPECT_EQ(r->status, 401);
	EXPECT_EQ(r->body, R"({"result":"fail","message":"invalid token"})");

	// A file outside the allowed place is refused when the rule is added, before any request could
	// match it.
	EXPECT_FALSE(pd.addRule(R"({"match":{"path":"/x"},"reply":{"file":"../secret"}})"));

	ASSERT_TRUE(pd.refuseHttp());
	// While the listener refuses, connecting itself fails, so the client reports a connection
	// error and not an HTTP status. After the accept call the same port must work again.
	httplib::Client fresh("127.0.0.1", pd.httpPort());
	EXPECT_EQ(fresh.Get(check).error(), httplib::Error::Connection);
	ASSERT_TRUE(pd.acceptHttp());
	httplib::Client again("127.0.0.1", pd.httpPort());
	auto back = again.Get(check);
	ASSERT_TRUE(back);
	EXPECT_EQ(back->status, 200);

	ASSERT_TRUE(pd.reset());
	// The record is read before the next request, which would add an entry of its own.
	EXPECT_EQ(jsonObject(pd.requests())["requests"].toArray().size(), 0) << "reset clears the record";
	EXPECT_EQ(again.Get("/cut")->status, 404) << "reset drops the rules";
}

TEST(DoubleHttp, WaitAnswersOnCountOrTimesOut)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	// The requests come from another thread because waitHttp blocks this one. They start 100 ms
	// late, so the wait will normally begin before the count is reached.
	std::thread later([&pd] {
		httplib::Client c("127.0.0.1", pd.httpPort());
		for (int i = 0; i < 2; ++i) {
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			c.Get("/img/a.png");
		}
	});
	std::string records;
	// The 10000 ms are an upper limit; the wait ends as soon as the second matching request is
	// recorded.
	EXPECT_TRUE(pd.waitHttp("/img/a.png", 2, 10000, &records));
	later.join();
	EXPECT_EQ(jsonObject(records)["count"].toInt(), 2);

	auto r = pd.wait(R"({"kind":"http","path":"/never","count":1,"timeout_ms":200})");
	// A wait that runs out is answered with 408 and still carries the matches so far, here none.
	EXPECT_EQ(r.status, 408);
	EXPECT_EQ(jsonObject(r.body)["count"].toInt(), 0);
}

namespace {
// What `curl -X POST URL` sends: a POST with neither a body nor a
// Content-Length. Returns the status, or 0 when no answer came.
long postWithoutBody(const std::string &url)
{
	CURL *curl = curl_easy_init();
	if (!curl)
		return 0;
	std::string reply;
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	// This changes only the method name. libcurl still handles the request like a GET, so it sends
	// no body and no Content-Length, which CURLOPT_POST would have added.
	curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
	// A listener that kept waiting for a body would end in this timeout, and the function would
	// return 0.
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char *d, size_t s, size_t n, void *out) {
		static_cast<std::string *>(out)->append(d, s * n);
		return s * n;
	});
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
	long status = 0;
	if (curl_easy_perform(curl) == CURLE_OK)
		curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	curl_easy_cleanup(curl);
	return status;
}
} // namespace

TEST(DoubleHttp, BodylessPostIsAnEmptyBodyOnEveryListener)
{
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	const std::string upload = "/api/v1/system/upload/appLog";
	// The same request goes to three listeners, and the listener name in the record proves which
	// one took it.
	struct {
		const char *listener;
		std::string base;
	} recorded[] = {
		{"platform", pd.siteUrl()},
		{"foreign", pd.foreignUrl()},
		{"raw", pd.rawUrl()},
	};
	for (auto &l : recorded) {
		SCOPED_TRACE(l.listener);
		EXPECT_EQ(postWithoutBody(l.base + upload), 200);
		QJsonObject rec = lastRecord(pd);
		EXPECT_EQ(rec["listener"].toString(), l.listener);
		EXPECT_EQ(rec["method"].toString(), "POST");
		EXPECT_EQ(rec["body_size"].toInt(), 0);
		// The records keep the headers the client sent, and it sent no length.
		for (const QJsonValue &h : rec["headers"].toArray())
			EXPECT_NE(h.toArray().at(0).toString().toLower(), "content-length");
	}

	// A control call listed with an empty body works when called this way.
	const std::string control = "http://127.0.0.1:" + std::to_string(pd.controlPort());
	EXPECT_EQ(postWithoutBody(control + "/control/http/refuse"), 200);
	// The 200 alone would not show that the call took effect, so a connection attempt must now
	// fail. After the accept call an upload must succeed again.
	httplib::Client refused("127.0.0.1", pd.httpPort());
	EXPECT_EQ(refused.Get("/img/a.png").error(), httplib::Error::Connection);
	EXPECT_EQ(postWithoutBody(control + "/control/http/accept"), 200);
	EXPECT_EQ(postWithoutBody(pd.siteUrl() + upload), 200);
}
