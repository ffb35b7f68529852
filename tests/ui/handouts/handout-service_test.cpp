/* The hand-out window's talk with the document service, against the
 * platform double: what each request carries (the double's record, also
 * its raw listener for the upload's exact bytes), where the token goes,
 * which addresses are never fetched, cancels and drops, and how each
 * scripted reply moves the window (strip, poll, list, pages, notices). */

#include "handout-support.hpp"

#include "HandoutItem.hpp"
#include "json-ppt-parser.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace handouts;

namespace {

// Started at its first use and shared by the tests of this program, which is why SetUp resets it
// and the tests look only at requests after a sequence number they took themselves.
PlatformDouble &PD()
{
	static PlatformDouble pd;
	return pd;
}

QString U(const char *utf8)
{
	return QString::fromUtf8(utf8);
}

// Takes the first timer that is a direct child of the window, so it finds the poll timer only
// while the window has no other direct timer child. Timers deeper in the widget tree are not
// searched; null means there is none.
QTimer *PollTimer(UploadHandoutDialog *d)
{
	for (QTimer *timer : d->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
		return timer;
	return nullptr;
}

// Gives each test a reset double, a signed-in lecturer, settings that point at the double and
// empty message records. The window is not opened here, because many tests first add rules or
// change the address or time-out.
class HandoutService : public ::testing::Test {
protected:
	std::unique_ptr<Notices> notices;
	std::unique_ptr<ziz::fixtures::TempDir> files;
	// Turns null when a test deletes the window itself, so TearDown doesn't delete it a second
	// time.
	QPointer<UploadHandoutDialog> dialog;

	void SetUp() override
	{
		ASSERT_TRUE(PD().ok()) << PD().error();
		ASSERT_TRUE(PD().reset());
		SignIn();
		// Tests that need another address or time-out call this again before they open their
		// window.
		UseService(PD());
		notices = std::make_unique<Notices>();
		files = std::make_unique<ziz::fixtures::TempDir>("handout-files");
		mw::Log().Clear();
		drawing_test::QtMessages::Get().Clear();
	}

	void TearDown() override
	{
		if (dialog)
			delete dialog;
		// Objects released with deleteLater go only when their event is delivered. Sending those
		// events here keeps them from living on into the next test, and the notices are dropped
		// after that.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		notices.reset();
	}

	/* A window whose first list reply has come. */
	UploadHandoutDialog *Open()
	{
		dialog = OpenDialog();
		dialog->show();
		// The indicator hides once the first list reply is dealt with, whether it was good or
		// failed. A fatal assertion can't be used in a function that returns a value, so a window
		// that never gets there is reported and the test goes on.
		EXPECT_TRUE(Spin([&] { return dialog->ui->loadingWidget_2->isHidden(); }));
		return dialog;
	}

	// Writes the content into the test's own temporary folder. The local QFile closes on return,
	// so the bytes are on disk before the caller uses the path.
	QString File(const QString &name, const QByteArray &content = "%PDF-1.4 test")
	{
		const QString path = QString::fromStdString(files->path()) + "/" + name;
		QFile f(path);
		EXPECT_TRUE(f.open(QIODevice::WriteOnly));
		f.write(content);
		return path;
	}

	// A failed assertion leaves only this helper, not the test that called it.
	void AddRule(const std::string &rule) { ASSERT_TRUE(PD().addRule(rule)) << rule; }

	// Returns what the double has recorded for the path after `since`, once there are at least
	// `count` requests or the wait has run out. The result can hold fewer or more than asked for,
	// so callers check its size.
	QJsonArray WaitFor(const QString &path, int count, long long since = 0)
	{
		Spin([&] { return Requests(PD(), since, path).size() >= count; });
		return Requests(PD(), since, path);
	}
};

/* ---- what the requests carry ------------------------------------------------------------ */

TEST_F(HandoutService, UploadSendsTheTokenAndOneExactPartHeader)
{
	const struct {
		const char *file;
		const char *quoted;
	} cases[] = {{"讲义.pptx", "讲义.pptx"}, {"a\"b.pdf", "a\\\"b.pdf"}, {"c\\d.pdf", "c\\\\d.pdf"}};
	UseService(PD(), PD().rawUrl());
	Open();
	for (const auto &c : cases) {
		// Taken anew each round, so the upload of the round before can't satisfy the wait.
		const long long since = LastSeq(PD());
		dialog->startUpload(File(U(c.file), "page bytes"));
		const QJsonArray uploads = WaitFor("/api/v1/documents", 1, since);
		ASSERT_GE(uploads.size(), 1) << c.file;
		const QJsonObject upload = uploads.last().toObject();
		EXPECT_EQ(upload["listener"].toString(), "raw");
		EXPECT_EQ(upload["method"].toString(), "POST");
		EXPECT_EQ(upload["target"].toString(), "/api/v1/documents?from=pc");
		EXPECT_EQ(Header(upload, "Authorization"), LecturerToken);
		EXPECT_EQ(Header(upload, "MIME-Version"), "1.0");
		EXPECT_TRUE(Header(upload, "Content-Type").startsWith("multipart/form-data; boundary=\""))
			<< Header(upload, "Content-Type").toStdString();
		const QJsonArray parts = upload["parts"].toArray();
		ASSERT_EQ(parts.size(), 1);
		// The block is compared whole, which also shows that the part has no further header, such
		// as a content type of its own.
		EXPECT_EQ(parts[0].toObject()["header_block"].toString(),
			  U("Content-Disposition: form-data;name=\"file\";filename=\"") + U(c.quoted) + "\"");
		EXPECT_EQ(parts[0].toObject()["text"].toString(), "page bytes");
		/* Whatever the double made of the name, the next upload starts
		 * from rest. */
		ASSERT_TRUE(Spin([&] { return StripText(dialog) != U("上传中..."); })) << c.file;
		dialog->cancelUpload();
	}
	// Three uploads have carried the token by now, and none of them may have written it to the
	// log.
	EXPECT_FALSE(mw::Log().Contains(LecturerToken));
}

TEST_F(HandoutService, AnUnreadableFileSendsNothing)
{
	Open();
	const long long since = LastSeq(PD());
	// The file was never created. The refusal happens inside the call, so strip, notice and
	// pending count are checked before the event loop runs again.
	dialog->startUpload(QString::fromStdString(files->path()) + "/missing.pdf");
	EXPECT_TRUE(StripIdle(dialog));
	EXPECT_EQ(notices->texts, QStringList{U("无法读取课件文件")});
	EXPECT_EQ(dialog->client->pendingCount(), 0);
	// A request sent by mistake would need a moment to reach the double; without the wait the
	// empty record would prove nothing.
	QTest::qWait(200);
	EXPECT_TRUE(Requests(PD(), since, "/api/v1/documents").isEmpty());
}

TEST_F(HandoutService, ListRequestByteForByteWithItsIndicator)
{
	// Not Open(), which returns only after the indicator is hidden: here it has to be seen while
	// the reply is still due.
	dialog = OpenDialog();
	EXPECT_FALSE(dialog->ui->loadingWidget_2->isHidden());
	const QJsonArray lists = WaitFor("/api/v1/documents", 1);
	ASSERT_EQ(lists.size(), 1);
	EXPECT_EQ(lists[0].toObject()["method"].toString(), "GET");
	// The target is compared as one string, doubled ampersand included, so a query put together in
	// any other way fails here.
	EXPECT_EQ(lists[0].toObject()["target"].toString(), "/api/v1/documents?user_id=1001&&page=1&from=pc");
	EXPECT_EQ(Header(lists[0].toObject(), "Authorization"), LecturerToken);
}

TEST_F(HandoutService, StatusAndDeletePaths)
{
	Open();
	const long long since = LastSeq(PD());
	dialog->client->updateStatus("D1");
	dialog->client->deletePPT("D1");
	/* Anything else in a number stays inside its one path segment. */
	dialog->client->updateStatus("a/b c?");
	/* Only the documents' own paths: the list and pages the opening asked
	 * for may still be arriving. */
	auto own = [&] {
		QJsonArray out;
		for (const QJsonValue &v : Requests(PD(), since))
			if (v.toObject()["path"].toString().startsWith("/api/v1/documents/"))
				out.append(v);
		return out;
	};
	ASSERT_TRUE(Spin([&] { return own().size() >= 3; }));
	QStringList seen;
	for (const QJsonValue &v : own()) {
		const QJsonObject r = v.toObject();
		seen << r["method"].toString() + " " + r["target"].toString();
		// The deletion is a POST without a body; the document is named by the path alone.
		if (r["method"].toString() == "POST")
			EXPECT_EQ(r["body_size"].toInt(), 0);
		EXPECT_EQ(Header(r, "Authorization"), LecturerToken);
	}
	// The three requests run side by side and may arrive in any order, so the record is sorted
	// before it is compared. In "a/b c?" the slash, the space and the question mark must arrive as
	// %2F, %20 and %3F.
	seen.sort();
	EXPECT_EQ(seen, (QStringList{"GET /api/v1/documents/D1/status?from=pc",
				     "GET /api/v1/documents/a%2Fb%20c%3F/status?from=pc",
				     "POST /api/v1/documents/D1/delete?from=pc"}));
}

TEST_F(HandoutService, TheTokenGoesOnlyToTheServiceOrigin)
{
	Open();
	const long long since = LastSeq(PD());
	const QString service = QString::fromStdString(PD().docServiceUrl());
	const QString foreign = QString::fromStdString(PD().foreignUrl());
	dialog->client->getImageUrl(service + "/docs/D1/pages.txt");
	dialog->client->getImage(service + "/docs/D1/p1.png", 0);
	dialog->client->getImage(foreign + "/docs/D1/p2.png", 0);
	// Maps listener name plus path to whether the request carried the header. The same path can be
	// asked for at either listener, so the path alone would not do as a key.
	std::map<QString, bool> token;
	auto read = [&] {
		// Rebuilt on every turn of the wait, from the double's full record since the start.
		token.clear();
		for (const QJsonValue &v : Requests(PD(), since)) {
			const QJsonObject r = v.toObject();
			token[r["listener"].toString() + r["path"].toString()] = HasHeader(r, "Authorization");
		}
		return token.count("platform/docs/D1/pages.txt") && token.count("platform/docs/D1/p1.png") &&
		       token.count("foreign/docs/D1/p2.png");
	};
	ASSERT_TRUE(Spin(read));
	// Checks everything recorded, requests left over from the opening included: wherever the
	// header is present it must hold exactly the lecturer's token.
	for (const QJsonValue &v : Requests(PD(), since)) {
		const QJsonObject r = v.toObject();
		if (HasHeader(r, "Authorization"))
			EXPECT_EQ(Header(r, "Authorization"), LecturerToken);
	}
	// The page list goes without the token even at the service's own address. Of the three only
	// the picture from the service origin carries it.
	EXPECT_FALSE(token.at("platform/docs/D1/pages.txt"));
	EXPECT_TRUE(token.at("platform/docs/D1/p1.png"));
	EXPECT_FALSE(token.at("foreign/docs/D1/p2.png"));
}

TEST_F(HandoutService, OtherSchemesAreNeverFetched)
{
	Open();
	// A real picture that would decode: if a file address were read, the preview would show it, so
	// the empty preview below means something.
	QImage picture(64, 64, QImage::Format_RGB32);
	picture.fill(Qt::blue);
	const QString png = QString::fromStdString(files->path()) + "/page.png";
	ASSERT_TRUE(picture.save(png));
	// One line, so reading this file would give one page instead of the "1/0 页" expected below.
	const QString list = File("pages.txt", QString("http://127.0.0.1:1/p1.png\n").toUtf8());

	const long long since = LastSeq(PD());
	const QStringList refused = {QUrl::fromLocalFile(png).toString(), "qrc:/x.png", "data:image/png;base64,AAAA",
				     "ftp://127.0.0.1/p.png"};
	for (const QString &url : refused) {
		// The same notice is due once for each address, so each round compares with the count
		// before it.
		const int before = notices->count(U("ppt加载失败,请重试."));
		dialog->client->getImage(url, 0);
		ASSERT_TRUE(Spin([&] { return notices->count(U("ppt加载失败,请重试.")) == before + 1; }))
			<< url.toStdString();
		EXPECT_TRUE(dialog->ui->previewLabel->pixmap(Qt::ReturnByValue).isNull());
	}
	dialog->client->getImageUrl(QUrl::fromLocalFile(list).toString());
	ASSERT_TRUE(Spin([&] { return dialog->ui->pageLabel->text() == U("1/0 页"); }));
	EXPECT_TRUE(dialog->pageNodes.isEmpty());
	EXPECT_TRUE(Requests(PD(), since).isEmpty());
}

TEST_F(HandoutService, UploadProgressWithoutATotalChangesNothing)
{
	Open();
	// A starting value other than 0, so that a reset caused by the missing total would show.
	dialog->setProgressBarValue(37);
	dialog->client->onUploadProgress(10, 0);
	EXPECT_EQ(dialog->ui->progressBarMiddleButton->text(), "37%");
	EXPECT_EQ(dialog->ui->progressBar->value(), 37);
	// With a total the bar moves again: 1 of 3 bytes shows as 33%.
	dialog->client->onUploadProgress(1, 3);
	EXPECT_EQ(dialog->ui->progressBarMiddleButton->text(), "33%");
}

TEST_F(HandoutService, ACancelledUploadAndItsStatusAreNeverHandled)
{
	// The timing carries this test. The upload and D9 are answered after 3000 ms; D8 is asked
	// later and answered after 3500 ms. When 77% shows, both cancelled replies would have come,
	// and D9's "2" would have raised the failure notice.
	AddRule(Rule("POST", "/api/v1/documents", JsonReply(R"({"result":"ok","document_no":"D1"})", 3000)));
	AddRule(Rule("GET", "/api/v1/documents/D9/status", JsonReply(R"({"status":"2"})", 3000)));
	AddRule(Rule("GET", "/api/v1/documents/D8/status", JsonReply(R"({"status":"0","progress":0.77})", 3500)));
	Open();
	const long long since = LastSeq(PD());
	dialog->startUpload(File("a.pdf"));
	dialog->client->updateStatus("D9");
	// Cancels only once the double holds both requests, so that they are really under way and not
	// merely queued.
	ASSERT_TRUE(Spin([&] {
		return !Requests(PD(), since, "/api/v1/documents").isEmpty() &&
		       !RequestsEndingWith(PD(), "/D9/status", since).isEmpty();
	}));
	dialog->cancelUpload();
	EXPECT_TRUE(StripIdle(dialog));
	EXPECT_EQ(dialog->client->pendingCount(), 0);

	/* A later status answered after both would have come. */
	dialog->client->updateStatus("D8");
	ASSERT_TRUE(Spin([&] { return dialog->ui->progressBarMiddleButton->text() == "77%"; }));
	EXPECT_TRUE(notices->texts.isEmpty()) << notices->texts.join(",").toStdString();
	EXPECT_NE(StripText(dialog), U("正在转码中 "));
	// An upload reply that was handled would have started polling D1.
	EXPECT_TRUE(RequestsEndingWith(PD(), "/D1/status", since).isEmpty());
}

TEST_F(HandoutService, DroppingImagesLeavesTheOtherKinds)
{
	// The 800 ms delays keep all five requests open together, so the pending counts below are
	// exact. The list rule also slows down the opening's own list.
	for (const char *path : {"/api/v1/documents", "/api/v1/documents/D1/status"})
		AddRule(Rule("GET", path, "{\"status\":200,\"body\":\"{}\",\"delay_ms\":800}"));
	AddRule(Rule("GET", "/docs/D1/pages.txt", "{\"status\":200,\"body\":\"\",\"delay_ms\":800}"));
	AddRule(Rule("POST", "/api/v1/documents/D1/delete", JsonReply(R"({"result":"ok"})", 800)));
	AddRule(Rule("GET", "/docs/D1/p1.png", "{\"status\":200,\"body\":\"\",\"delay_ms\":800}"));
	Open();
	const long long since = LastSeq(PD());
	UploadHandoutDialog *d = dialog;
	d->client->getPPtList(LecturerId, 1);
	d->client->updateStatus("D1");
	d->client->deletePPT("D1");
	d->client->getImageUrl(QString::fromStdString(PD().docServiceUrl()) + "/docs/D1/pages.txt");
	d->client->getImage(QString::fromStdString(PD().docServiceUrl()) + "/docs/D1/p1.png", 0);
	EXPECT_EQ(d->client->pendingCount(), 5);
	d->client->abortAllImageReply();
	EXPECT_EQ(d->client->pendingCount(), 4);
	// At least four, as the dropped picture request may or may not have reached the double before
	// it was aborted.
	ASSERT_TRUE(Spin([&] { return Requests(PD(), since).size() >= 4; }));
	/* Each of the four is delivered; the image never is. */
	ASSERT_TRUE(Spin([&] { return d->client->pendingCount() == 0; }));
	EXPECT_EQ(drawing_test::QtMessages::Get().Count("JsonPPTParser::parserUpdate, status:"), 1);
	// An aborted QNetworkReply still finishes with an error, so no notice here shows that the drop
	// stays silent.
	EXPECT_EQ(notices->count(U("ppt加载失败,请重试.")), 0);
	EXPECT_EQ(notices->count(U("未知错误")), 1);
}

TEST_F(HandoutService, TwoStatusRequestsAreBothDelivered)
{
	// The newest rule answers first and only once: the request that arrives first gets 0.25 at
	// once, the other gets 0.5 after 300 ms. Two logged replies show that neither request replaced
	// the other.
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.5})", 300)));
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.25})"), 1));
	Open();
	dialog->client->updateStatus("D1");
	dialog->client->updateStatus("D1");
	ASSERT_TRUE(Spin([&] { return drawing_test::QtMessages::Get().Count("JsonPPTParser::parserUpdate, status:0") == 2; }));
	EXPECT_EQ(dialog->client->pendingCount(), 0);
}

TEST_F(HandoutService, ATextReplyEndsAtItsFirstNul)
{
	AddRule(Rule("GET", "/api/v1/documents/D1/status",
		     BodyReply(QByteArray("{\"status\":\"2\"}\0{\"status\":\"1\"}", 29), "application/json")));
	Open();
	dialog->converting = true;
	dialog->client->updateStatus("D1");
	ASSERT_TRUE(Spin([&] { return notices->count(U("转码失败")) == 1; }));
	EXPECT_FALSE(dialog->converting);
}

TEST_F(HandoutService, APlainRemoteServiceIsWarnedOfOnceWithoutTheToken)
{
	/* An address of the documentation range: nothing answers there. */
	UseService(PD(), "http://192.0.2.1:9", 300);
	dialog = OpenDialog();
	dialog->client->updateStatus("D1");
	dialog->client->getPPtList(LecturerId, 2);
	// Three requests have been made by now, the opening's list, the status and page 2, and they
	// share one warning.
	EXPECT_EQ(mw::Log().Count("plain http"), 1);
	EXPECT_FALSE(mw::Log().Contains(LecturerToken));
	delete dialog;

	UseService(PD());
	Open();
	dialog->client->updateStatus("D1");
	// Opening a window on the double again adds no warning, so the count stays where it was.
	EXPECT_EQ(mw::Log().Count("plain http"), 1);
}

TEST_F(HandoutService, AnUploadLetsItsFileGoWithItsReply)
{
	Open();
	const QString path = File("kept.pdf");
	// Entries in /proc/self/fd are links to the resolved path, so the file's own path has to be
	// resolved before the two are compared.
	const QString real = QFileInfo(path).canonicalFilePath();
	// Looks through this process's open descriptors for the file, which works on Linux only.
	auto fileOpen = [&] {
		QDir fds("/proc/self/fd");
		for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
			if (QFileInfo(fd.filePath()).canonicalFilePath() == real)
				return true;
		return false;
	};
	dialog->startUpload(path);
	// Open right after the call, before the event loop has run: the upload keeps the file itself
	// open while it is being sent.
	EXPECT_TRUE(fileOpen());
	ASSERT_TRUE(Spin([&] { return StripText(dialog) == U("正在转码中 "); }));
	dialog->cancelUpload();
	ASSERT_TRUE(Spin([&] {
		// The wait flushes deferred deletes by hand, since objects given to deleteLater may
		// otherwise stay until an outer event loop takes over again.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		return !fileOpen();
	}));
}

TEST_F(HandoutService, ARequestRunsIntoItsTimeOutAsAFailure)
{
	UseService(PD(), std::string(), 400);
	// The reply is due after 5000 ms, the time-out is 400 ms and the wait below ends at 4000 ms,
	// so only the time-out can hide the indicator. The document in the reply would show as a row
	// if it were used.
	AddRule(Rule("GET", "/api/v1/documents", JsonReply(R"({"documents":[{"id":1,"document_no":"D1"}]})", 5000)));
	dialog = OpenDialog();
	ASSERT_TRUE(Spin([&] { return dialog->ui->loadingWidget_2->isHidden(); }, 4000));
	EXPECT_EQ(dialog->ui->listWidget->count(), 0);
}

TEST_F(HandoutService, AStatusPastItsTimeOutIsAskedAgainAtTheNextTick)
{
	UseService(PD(), std::string(), 400);
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.5})")));
	// Newer than the rule above, so it takes the first request. Its "2" would end the conversion,
	// but it comes long after the 400 ms time-out, and the next request gets the 50% reply.
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"2"})", 5000), 1));
	Open();
	const long long since = LastSeq(PD());
	dialog->documentNo = "D1";
	dialog->converting = true;
	dialog->checkUploadTimeout();
	ASSERT_TRUE(Spin([&] { return dialog->ui->progressBarMiddleButton->text() == "50%"; }, 6000));
	EXPECT_TRUE(notices->texts.isEmpty()) << notices->texts.join(",").toStdString();
	EXPECT_TRUE(dialog->converting);
	// Exactly one request that timed out and one that was answered.
	EXPECT_EQ(RequestsEndingWith(PD(), "/D1/status", since).size(), 2);
	dialog->cancelUpload();
}

TEST_F(HandoutService, AReplyPastItsCapCountsAsFailed)
{
	QByteArray big = R"({"documents":[{"id":1,"document_no":"D1","original_name":")";
	// The padding alone is as long as the cap, so the text around it puts the reply over. It is
	// valid JSON with one document, and the empty list therefore comes from the size.
	big += QByteArray(int(MaxJsonReplyBytes), 'a') + R"("}]})";
	AddRule(Rule("GET", "/api/v1/documents", BodyReply(big, "application/json")));
	Open();
	EXPECT_EQ(dialog->ui->listWidget->count(), 0);

	QByteArray pages;
	// Each line is 19 + 200 + 5 = 224 bytes, so the text ends above the cap by no more than one
	// line.
	while (pages.size() <= MaxPageListBytes)
		pages += "http://127.0.0.1:1/" + QByteArray(200, 'p') + ".png\n";
	AddRule(Rule("GET", "/docs/D1/pages.txt", BodyReply(pages)));
	dialog->focusOnNewPPT(QString::fromStdString(PD().docServiceUrl()) + "/docs/D1/pages.txt", true);
	ASSERT_TRUE(Spin([&] { return dialog->ui->pageLabel->text() == U("1/0 页"); }));
}

/* ---- what the replies do ------------------------------------------------------------------ */

TEST_F(HandoutService, AnAcceptedUploadPollsAtOnceThenEvery2000msNeverTwoAtATime)
{
	AddRule(Rule("POST", "/api/v1/documents", JsonReply(R"({"result":"ok","document_no":"D1"})")));
	/* The first answer (the newest rule) takes longer than a tick. */
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.5})")));
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.25})", 2600), 1));
	Open();
	const long long since = LastSeq(PD());
	bool pendingAtSwitch = false;
	dialog->startUpload(File("a.pdf"));
	ASSERT_TRUE(Spin([&] {
		if (StripText(dialog) != U("正在转码中 "))
			return false;
		// Sampled in the same turn that first sees the new text: the first status request must
		// already be out when the strip switches, not wait for the first tick.
		pendingAtSwitch = dialog->client->statusPending();
		return true;
	}));
	EXPECT_TRUE(pendingAtSwitch);
	EXPECT_TRUE(dialog->converting);

	const QJsonArray polls = WaitFor("/api/v1/documents/D1/status", 3, since);
	ASSERT_GE(polls.size(), 3);
	const double t0 = polls[0].toObject()["ms"].toDouble();
	const double t1 = polls[1].toObject()["ms"].toDouble();
	const double t2 = polls[2].toObject()["ms"].toDouble();
	// The first answer takes 2600 ms, so a tick at 2000 ms passes while it is pending. A second
	// request sent on that tick would arrive too early for this bound.
	EXPECT_GE(t1 - t0, 2600) << "asked again while the first was pending";
	// The period is 2000 ms; the 150 ms of slack allow for Qt's coarse timers and for the time a
	// request takes to be recorded.
	EXPECT_GE(t2 - t1, 1850) << "faster than the poll";
	EXPECT_TRUE(Spin([&] { return dialog->ui->progressBarMiddleButton->text() == "50%"; }));
	dialog->cancelUpload();
}

TEST_F(HandoutService, RefusedUploadsShowTheirMessageAndPollNothing)
{
	// A reply starts the poll only if the HTTP status is good, the result is "ok" and a document
	// number is there. The 500 case has a body that would be accepted, so it shows that the HTTP
	// status comes first.
	const struct {
		const char *name;
		std::string reply;
		const char *message;
	} cases[] = {
		{"fail", JsonReply(R"({"result":"fail"})"), "文件格式错误"},
		{"500", JsonReply(R"({"result":"ok","document_no":"D1"})", 0, 500), "未知错误"},
		{"cut off", "{\"status\":200,\"body\":\"{}\",\"cut\":true}", "未知错误"},
		{"no number", JsonReply(R"({"result":"ok"})"), "未知错误"},
		{"empty body", BodyReply(QByteArray(), "application/json"), "未知错误"},
	};
	Open();
	for (const auto &c : cases) {
		// The window stays open over the cases, so each one clears the double of the rule before
		// it.
		ASSERT_TRUE(PD().reset());
		AddRule(Rule("POST", "/api/v1/documents", c.reply));
		notices->texts.clear();
		const long long since = LastSeq(PD());
		dialog->startUpload(File("a.pdf"));
		ASSERT_TRUE(Spin([&] { return !notices->texts.isEmpty(); })) << c.name;
		EXPECT_EQ(notices->texts, QStringList{U(c.message)}) << c.name;
		EXPECT_TRUE(StripIdle(dialog)) << c.name;
		EXPECT_FALSE(PollTimer(dialog)->isActive()) << c.name;
		EXPECT_TRUE(RequestsEndingWith(PD(), "/status", since).isEmpty()) << c.name;
		// The path that an empty document number would produce.
		EXPECT_TRUE(RequestsEndingWith(PD(), "//status", since).isEmpty()) << c.name;
	}
}

TEST_F(HandoutService, StatusRepliesMoveTheStripOrEndThePoll)
{
	// The percentages are cut after single precision, as ProgressPercent does it: 0.53 shows 52%
	// and 0.59 shows 58%. A status of "0" keeps the poll going; the others end it with a notice.
	const struct {
		const char *name;
		std::string reply;
		const char *message; /* null: still converting, showing `percent` */
		const char *percent;
	} cases[] = {
		{"half", JsonReply(R"({"status":"0","progress":0.5})"), nullptr, "50%"},
		{"0.53", JsonReply(R"({"status":"0","progress":0.53})"), nullptr, "52%"},
		{"0.59", JsonReply(R"({"status":"0","progress":0.59})"), nullptr, "58%"},
		{"failed", JsonReply(R"({"status":"2"})"), "转码失败", nullptr},
		{"deleted", JsonReply(R"({"status":"3"})"), "文件删除状态", nullptr},
		{"unknown id", JsonReply(R"({"status":"-1"})"), "不存在此文档 id", nullptr},
		{"other", JsonReply(R"({"status":"x"})"), "未知错误", nullptr},
		{"empty", BodyReply(QByteArray(), "application/json"), "未知错误", nullptr},
	};
	Open();
	for (const auto &c : cases) {
		ASSERT_TRUE(PD().reset());
		AddRule(Rule("GET", "/api/v1/documents/D1/status", c.reply));
		notices->texts.clear();
		// A value that no case expects, so the percentage checked below can't be left over from
		// the case before.
		dialog->setProgressBarValue(1);
		// Puts the window into the state after an accepted upload without sending one;
		// checkUploadTimeout then asks for the status as a tick would.
		dialog->documentNo = "D1";
		dialog->converting = true;
		dialog->checkUploadTimeout();
		if (!c.message) {
			ASSERT_TRUE(Spin([&] { return dialog->ui->progressBarMiddleButton->text() == c.percent; }))
				<< c.name << " " << dialog->ui->progressBarMiddleButton->text().toStdString();
			EXPECT_TRUE(dialog->converting) << c.name;
			EXPECT_TRUE(PollTimer(dialog)->isActive()) << c.name;
			// Ends the poll that is still running, which would otherwise ask on into the next
			// case.
			dialog->cancelUpload();
			continue;
		}
		/* An empty reply is asked again a few times first. */
		ASSERT_TRUE(Spin([&] { return !notices->texts.isEmpty(); }, 30000)) << c.name;
		EXPECT_EQ(notices->texts, QStringList{U(c.message)}) << c.name;
		EXPECT_TRUE(StripIdle(dialog)) << c.name;
		EXPECT_FALSE(PollTimer(dialog)->isActive()) << c.name;
	}
}

/* Status replies that say nothing about the document: each of these, twice,
 * then "converted". */
std::string BadStatusReply(const std::string &kind)
{
	// The body holds a valid "2", so if it were read in spite of the 500 the conversion would end
	// with a failure notice.
	if (kind == "500")
		return JsonReply(R"({"status":"2"})", 0, 500);
	if (kind == "html")
		return BodyReply("<html><body>busy</body></html>", "text/html");
	if (kind == "empty")
		return BodyReply(QByteArray(), "application/json");
	if (kind == "cut")
		return "{\"status\":200,\"body\":\"{}\",\"cut\":true}";
	// Points at the double's foreign listener with the same path, so a redirect that was followed
	// would be recorded there as one more status request.
	if (kind == "redirect")
		return "{\"status\":302,\"headers\":{\"Location\":\"" + PD().foreignUrl() +
		       "/api/v1/documents/D1/status?from=pc\"},\"body\":\"\"}";
	// Valid JSON whose padding alone is as long as the cap: only the size keeps its "2" from being
	// taken as a failed conversion.
	if (kind == "over the cap")
		return BodyReply(R"({"status":"2","pad":")" + QByteArray(int(MaxJsonReplyBytes), 'p') + R"("})",
				 "application/json");
	return std::string();
}

TEST_F(HandoutService, AFailedStatusIsAskedAgainAndTheConversionStillEnds)
{
	AddRule(Rule("GET", "/docs/D1/pages.txt", BodyReply("http://127.0.0.1:1/p1.png\n")));
	Open();
	for (const char *kind : {"500", "html", "empty", "cut", "redirect", "over the cap"}) {
		ASSERT_TRUE(PD().reset());
		AddRule(Rule("GET", "/api/v1/documents/D1/status",
			     JsonReply(R"({"status":"1","user_id":1001,"url":")" + PD().docServiceUrl() +
				       R"(/docs/D1/pages.txt"})")));
		// Added last, so it answers first, and only twice; the third request falls through to the
		// "converted" rule above.
		AddRule(Rule("GET", "/api/v1/documents/D1/status", BadStatusReply(kind), 2));
		notices->texts.clear();
		drawing_test::QtMessages::Get().Clear();
		const long long since = LastSeq(PD());
		dialog->documentNo = "D1";
		dialog->converting = true;
		dialog->checkUploadTimeout();
		ASSERT_TRUE(Spin([&] { return drawing_test::QtMessages::Get().Count("convert success.") == 1; }, 20000))
			<< kind;
		EXPECT_TRUE(notices->texts.isEmpty()) << kind << ": " << notices->texts.join(",").toStdString();
		/* The client's own tries: the two bad replies, then the good one.
		 * Qt resends by itself a request whose connection was cut, and the
		 * resend can meet the second cut reply or the good one. */
		const int failed = drawing_test::QtMessages::Get().Count("JsonPPTParser::parserUpdate, status:");
		EXPECT_EQ(drawing_test::QtMessages::Get().Count("JsonPPTParser::parserUpdate, status:1"), 1) << kind;
		const size_t asked = RequestsEndingWith(PD(), "/D1/status", since).size();
		if (std::string(kind) == "cut") {
			EXPECT_TRUE(failed == 1 || failed == 2) << failed;
			EXPECT_GE(asked, 3u);
		} else {
			EXPECT_EQ(failed, 2) << kind;
			// Two bad replies and the good one. For the redirect this also shows that it was not
			// followed, as the target ends in the same path.
			EXPECT_EQ(asked, 3u) << kind;
		}
		EXPECT_TRUE(StripIdle(dialog)) << kind;
		// The end of a conversion reloads the list, and does so once.
		EXPECT_EQ(Requests(PD(), since, "/api/v1/documents").size(), 1) << kind;
	}
}

TEST_F(HandoutService, AStatusThatAlwaysFailsEndsAfterAFewTriesAndTheListShowsTheUpload)
{
	// Starts from an empty list, so the row that appears at the end can only be the upload made
	// here.
	ASSERT_TRUE(PD().setDocuments("[]"));
	// The pattern covers the status paths below the documents address, while the upload and the
	// list itself are still answered by the double as usual.
	AddRule(Rule("GET", "/api/v1/documents/*", JsonReply(R"({"error":"busy"})", 0, 500)));
	Open();
	ASSERT_EQ(dialog->ui->listWidget->count(), 0);
	const long long since = LastSeq(PD());
	dialog->startUpload(File("late.pdf"));
	ASSERT_TRUE(Spin([&] { return !notices->texts.isEmpty(); }, 30000));
	EXPECT_EQ(notices->texts, QStringList{U("未知错误")});
	EXPECT_TRUE(StripIdle(dialog));
	// The first request and then MaxFailedPolls more before the window gives up.
	EXPECT_EQ(RequestsEndingWith(PD(), "/status", since).size(), 1 + handout_reply::MaxFailedPolls);
	/* The list asked again holds the upload. */
	ASSERT_TRUE(Spin([&] { return dialog->ui->listWidget->count() == 1; }));
	auto *row = qobject_cast<HandoutItem *>(dialog->ui->listWidget->itemWidget(dialog->ui->listWidget->item(0)));
	ASSERT_TRUE(row);
	EXPECT_EQ(row->fileName(), "late.pdf");
	/* Past the next tick: the follow-up is over. */
	const long long ended = LastSeq(PD());
	QTest::qWait(2300);
	EXPECT_TRUE(RequestsEndingWith(PD(), "/status", ended).isEmpty());
}

TEST_F(HandoutService, ConvertedReloadsTheListAndPreviewsEachTime)
{
	/* The list first, the page list after it: row 0 is current then. */
	AddRule(Rule("GET", "/docs/D1/pages.txt",
		     BodyReply("http://127.0.0.1:1/p1.png\nhttp://127.0.0.1:1/p2.png\n", "text/plain", 1500)));
	// The status is the number 1 here and the text "1" in other tests; both mean converted,
	// because fields are read as text.
	AddRule(Rule("GET", "/api/v1/documents/D1/status",
		     JsonReply(R"({"status":1,"user_id":1001,"url":")" + PD().docServiceUrl() +
			       R"(/docs/D1/pages.txt","original_name":"a.pdf"})")));
	notices->ok = true;
	Open();
	for (int round = 0; round < 2; round++) {
		const long long since = LastSeq(PD());
		if (round == 0) {
			dialog->documentNo = "D1";
			dialog->converting = true;
			dialog->checkUploadTimeout();
		} else {
			/* A second "1" after the poll ended is handled in full. */
			dialog->client->updateStatus("D1");
		}
		// Waits for the label and for exactly one page list request in this round, so a second
		// preview request already under way would keep the wait from ending.
		ASSERT_TRUE(Spin([&] { return dialog->ui->pageLabel->text() == U("1/2 页") &&
					      RequestsEndingWith(PD(), "pages.txt", since).size() == 1; }))
			<< round;
		EXPECT_TRUE(StripIdle(dialog));
		const QJsonArray lists = Requests(PD(), since, "/api/v1/documents");
		ASSERT_EQ(lists.size(), 1) << round;
		EXPECT_EQ(lists[0].toObject()["target"].toString(), "/api/v1/documents?user_id=1001&&page=1&from=pc");
		EXPECT_EQ(dialog->listUserId, LecturerId);
		// The reload replaces the rows instead of adding to them: still 10 after each round, with
		// the first one selected.
		EXPECT_EQ(dialog->ui->listWidget->count(), 10);
		EXPECT_EQ(dialog->ui->listWidget->currentRow(), 0);
		EXPECT_FALSE(dialog->keepSelection);
		EXPECT_FALSE(dialog->ui->presentationButton2->isHidden());
		// Cleared so that the next round can't pass on the text this round left behind.
		dialog->ui->pageLabel->clear();
	}
}

TEST_F(HandoutService, ConvertedWithoutAnOwnerListsForUserZero)
{
	// Without a user_id the field reads as empty text, and DecimalOr0 turns that into 0. The
	// reload uses this value and not the signed-in lecturer's 1001.
	AddRule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"1","url":""})")));
	Open();
	const long long since = LastSeq(PD());
	dialog->documentNo = "D1";
	dialog->converting = true;
	dialog->checkUploadTimeout();
	const QJsonArray lists = WaitFor("/api/v1/documents", 1, since);
	ASSERT_EQ(lists.size(), 1);
	EXPECT_EQ(lists[0].toObject()["target"].toString(), "/api/v1/documents?user_id=0&&page=1&from=pc");
	EXPECT_EQ(dialog->listUserId, 0);
}

TEST_F(HandoutService, ListElementsCountByTheirId)
{
	// A null id reads as the text "null" and makes a row; an empty id makes none. A readable list
	// without rows and a reply without a list both show nothing, and only the label tells them
	// apart.
	const struct {
		const char *name;
		const char *json;
		int rows;
		const char *label;
	} cases[] = {
		{"empty id", R"({"documents":[{"id":"","document_no":"D1","original_name":"a.pdf"}]})", 0, "还未添加过课件"},
		{"null id", R"({"documents":[{"id":null,"document_no":"D1","original_name":"a.pdf"}]})", 1, "已添加课件 "},
		/* No list at all: it could not be read. */
		{"not an array", R"({"documents":"D1"})", 0, "课件列表加载失败"},
	};
	for (const auto &c : cases) {
		ASSERT_TRUE(PD().reset());
		AddRule(Rule("GET", "/api/v1/documents", JsonReply(c.json)));
		Open();
		EXPECT_EQ(dialog->ui->listWidget->count(), c.rows) << c.name;
		EXPECT_TRUE(dialog->ui->progressBarMiddleButton->isHidden()) << c.name;
		EXPECT_TRUE(dialog->ui->loadingWidget_2->isHidden()) << c.name;
		EXPECT_TRUE(dialog->ui->listLabel->text().startsWith(U(c.label)))
			<< c.name << ": " << dialog->ui->listLabel->text().toStdString();
		// Each case needs a fresh opening, and the QPointer doesn't own the window, so it is
		// deleted here before Open() sets the next one.
		delete dialog;
	}
}

TEST_F(HandoutService, AFailedAppendedPageGivesTheListBack)
{
	Open();
	ASSERT_EQ(dialog->ui->listWidget->count(), 10);
	// Fails page 2 once; the second request for it falls through to the double's own documents.
	AddRule(R"({"match":{"method":"GET","path":"/api/v1/documents","query_contains":"page=2"},)"
		R"("reply":{"status":500,"body":"<html>oops</html>"},"times":1})");
	const long long since = LastSeq(PD());
	QScrollBar *bar = dialog->ui->listWidget->verticalScrollBar();
	// Passes the scroll bar's maximum, as a scroll to the end would. The list is locked and the
	// indicator shown before the call returns.
	dialog->loadMore(bar->maximum());
	EXPECT_FALSE(dialog->ui->listWidget->isEnabled());
	EXPECT_FALSE(dialog->ui->loadingWidget_2->isHidden());
	ASSERT_TRUE(Spin([&] { return dialog->ui->listWidget->isEnabled(); }));
	EXPECT_TRUE(dialog->ui->loadingWidget_2->isHidden());
	EXPECT_EQ(dialog->ui->listWidget->count(), 10);
	EXPECT_TRUE(dialog->ui->listLabel->text().startsWith(U("课件列表加载失败")));

	/* The next scroll to the end asks for the same page again. */
	dialog->loadMore(bar->maximum());
	// The 10 rows of page 1 that outlived the failure and 2 more from page 2.
	ASSERT_TRUE(Spin([&] { return dialog->ui->listWidget->count() == 12 && dialog->ui->listWidget->isEnabled(); }));
	EXPECT_EQ(dialog->ui->listLabel->text(), U("已添加课件 "));
	const QJsonArray pages = Requests(PD(), since, "/api/v1/documents");
	ASSERT_EQ(pages.size(), 2);
	// Both requests name page 2: the failed one must not move the page number on, or these rows
	// would be skipped.
	for (const QJsonValue &r : pages)
		EXPECT_EQ(r.toObject()["target"].toString(), "/api/v1/documents?user_id=1001&&page=2&from=pc");
}

TEST_F(HandoutService, ListsAskedAgainInFlightShowEachRowOnce)
{
	Open();
	AddRule(Rule("GET", "/api/v1/documents", "{\"status\":200,\"json\":{\"documents\":[{\"id\":1,"
						 "\"document_no\":\"D1\",\"original_name\":\"a.pdf\"}]},\"delay_ms\":300}"));
	// Stands for a list locked by an appended page still under way; a refresh has to unlock it at
	// once, before any reply.
	dialog->ui->listWidget->setEnabled(false);
	dialog->refreshPPTList();
	// Called again while the first reply is 300 ms away. If both replies added their rows, D1
	// would show twice.
	dialog->refreshPPTList();
	EXPECT_TRUE(dialog->ui->listWidget->isEnabled());
	ASSERT_TRUE(Spin([&] { return dialog->client->pendingCount() == 0; }));
	EXPECT_EQ(dialog->ui->listWidget->count(), 1);
	EXPECT_EQ(dialog->documentList.size(), 1u);
}

TEST_F(HandoutService, OnlyTheLastChosenDocumentsPagesArePreviewed)
{
	const std::string service = PD().docServiceUrl();
	// The document chosen first has three pages and answers 300 ms late, the second has two and
	// answers at once. A late D1 list that was still used would turn the label into "1/3 页".
	AddRule(Rule("GET", "/docs/D1/pages.txt", BodyReply("http://127.0.0.1:1/a.png\nhttp://127.0.0.1:1/b.png\n"
							    "http://127.0.0.1:1/c.png\n", "text/plain", 300)));
	AddRule(Rule("GET", "/docs/D2/pages.txt", BodyReply("http://127.0.0.1:1/x.png\nhttp://127.0.0.1:1/y.png\n")));
	Open();
	dialog->focusOnNewPPT(QString::fromStdString(service) + "/docs/D1/pages.txt", true);
	dialog->focusOnNewPPT(QString::fromStdString(service) + "/docs/D2/pages.txt", true);
	ASSERT_TRUE(Spin([&] { return dialog->ui->pageLabel->text() == U("1/2 页"); }));
	// The label is checked a second time only when nothing is pending, so the late list has had
	// its chance to do harm.
	ASSERT_TRUE(Spin([&] { return dialog->client->pendingCount() == 0; }));
	EXPECT_EQ(dialog->pageUrls, (QStringList{"http://127.0.0.1:1/x.png", "http://127.0.0.1:1/y.png"}));
	EXPECT_EQ(dialog->ui->pageLabel->text(), U("1/2 页"));
}

TEST_F(HandoutService, APageListLineLosesItsCarriageReturn)
{
	AddRule(Rule("GET", "/docs/D1/pages.txt",
		     BodyReply("http://127.0.0.1:1/a/p1.png\r\n\r\nhttp://127.0.0.1:1/a/p2.png\n")));
	Open();
	dialog->focusOnNewPPT(QString::fromStdString(PD().docServiceUrl()) + "/docs/D1/pages.txt", true);
	// Two nodes from three line breaks: the line with only a carriage return is dropped, and
	// pageUrls below keeps step with the nodes.
	ASSERT_TRUE(Spin([&] { return dialog->pageNodes.size() == 2; }));
	EXPECT_EQ(dialog->pageNodes[0].url, "http://127.0.0.1:1/a/p1.png");
	EXPECT_EQ(dialog->pageNodes[0].name, "p1.png");
	EXPECT_EQ(dialog->pageNodes[1].url, "http://127.0.0.1:1/a/p2.png");
	EXPECT_EQ(dialog->pageNodes[1].name, "p2.png");
	EXPECT_EQ(dialog->pageUrls, (QStringList{"http://127.0.0.1:1/a/p1.png", "http://127.0.0.1:1/a/p2.png"}));
}

} // namespace

int main(int argc, char **argv)
{
	// Takes the test options out of the arguments before the application gets to see them.
	testing::InitGoogleTest(&argc, argv);
	// Installed before the application starts, as several tests wait for or count messages that
	// the window's code logs through Qt.
	drawing_test::QtMessages::Get().Install();
	// The tests run inside the application, because widgets can't be created without a
	// QApplication.
	return mw::RunWithApp(argc, argv, mw::Options{}, []() { return RUN_ALL_TESTS(); });
}
