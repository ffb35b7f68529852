/* The lecturer's whole path through the real client: sign in, choose a
 * course, go live to a real RTMP ingest, post a comment, stop, close back to
 * the course list. The client is the binary of the run folder with a new
 * HOME; the platform double, nginx, Xvfb and PulseAudio are private to this
 * run. Input is X events (xdotool); the widget probe only tells where
 * things are. */

#include "client-session.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

using namespace ziz::fixtures;
using namespace e2e;

namespace {

/* The Bayeux messages of a frame record: a frame holds one message or an
 * array of them. */
std::vector<QJsonObject> Messages(const QJsonObject &frame)
{
	std::vector<QJsonObject> out;
	const QJsonValue json = frame["json"];
	if (json.isArray())
		for (const QJsonValue &m : json.toArray())
			out.push_back(m.toObject());
	else if (json.isObject())
		out.push_back(json.toObject());
	return out;
}

/* Header names a Qt request carries without the client asking. */
bool OnlyQtHeaders(const QJsonObject &record, std::string *extra)
{
	static const std::set<QString> qt{"host", "connection", "accept-encoding", "accept-language", "user-agent"};
	for (const QJsonValue &h : record["headers"].toArray()) {
		const QString name = h.toArray().at(0).toString().toLower();
		if (!qt.count(name)) {
			*extra = name.toStdString();
			return false;
		}
	}
	return true;
}

std::string AllLogs(const std::string &folder)
{
	std::string all;
	QDir dir(QString::fromStdString(folder));
	for (const QString &name : dir.entryList(QDir::Files))
		all += readFile(dir.filePath(name).toStdString());
	return all;
}

} // namespace

class CentralCheck : public e2e::ClientSession {};

TEST_F(CentralCheck, SignInGoLiveCommentStopAndCloseBackToTheCourseList)
{
	ASSERT_NO_FATAL_FAILURE(SignInAndEnterCourse());

	/* Press start; "TestDevice" is set, so no device test comes between. */
	ASSERT_TRUE(Click(Named("startStreamBtn")));

	/* 6. Live: the stop button, and the live notice over the window while
	 * it fades (two seconds: looked for first, the records below keep). */
	std::optional<Widget> overlay;
	const bool live = waitFor(
		[&]() {
			for (const Widget &w : probe.find(OfClass("MongolianLayerWidget")))
				if (w.visible && w.w == 210 && w.h == 90)
					overlay = w;
			for (const Widget &w : probe.find(Named("stopStreamBtn")))
				if (w.visible)
					return bool(overlay);
			return false;
		},
		kStep, Millis(50));
	EXPECT_TRUE(live) << "stop button or live notice missing; notice seen: " << bool(overlay);
	std::optional<Widget> stop = probe.waitVisible(Named("stopStreamBtn"), kStep);
	ASSERT_TRUE(stop);
	std::optional<Widget> room = probe.waitVisible(OfClass("ZIZBasic"), kStep);
	ASSERT_TRUE(room);
	if (overlay) {
		EXPECT_EQ(overlay->x, room->x + (room->w - 210) / 2);
		EXPECT_EQ(overlay->y, room->y + (room->h - 90) / 2);
	}
	EXPECT_FALSE(probe.waitVisible(Named("startStreamBtn"), Millis(0)));

	/* 2. The course check asks for the course with no header of its own. */
	QJsonArray checks = WaitHttp(*pd, "GET", "/api/v2/activities/5001");
	ASSERT_EQ(checks.size(), 1);
	std::string extra;
	EXPECT_TRUE(OnlyQtHeaders(checks[0].toObject(), &extra)) << "header " << extra;

	/* 3. nginx asked the double before it took the publish. */
	QJsonArray published = WaitHttp(*pd, "POST", "/rtmp/on_publish");
	ASSERT_EQ(published.size(), 1);
	const QUrlQuery form(published[0].toObject()["body"].toString());
	EXPECT_EQ(form.queryItemValue("app").toStdString(), "live");
	EXPECT_EQ(form.queryItemValue("name").toStdString(), "c5001");
	EXPECT_EQ(form.queryItemValue("auth_key").toStdString(), "abc");
	EXPECT_EQ(form.queryItemValue("isPortrait").toStdString(), "0");
	EXPECT_EQ(form.queryItemValue("apptype").toStdString(), "mac1_1_9");

	/* 5. The comment connection subscribes to the course's video channel. */
	bool subscribed = false;
	for (const QJsonValue &frame : WaitFromClient(*pd, "/meta/subscribe"))
		for (const QJsonObject &m : Messages(frame.toObject()))
			subscribed = subscribed || m["subscription"].toString() == "/video/77";
	EXPECT_TRUE(subscribed) << pd->bayeuxFrames();

	/* A comment posted while live comes back on the channel as the
	 * lecturer's own row. */
	const std::string comment = "limits first, then derivatives";
	ASSERT_TRUE(ClickAndType("commentEdit", comment));
	ASSERT_TRUE(Click(Named("sendButton")));
	std::optional<Widget> own = probe.waitVisible(OfClass("CommentListItem", true), kStep, [&](const Widget &r) {
		return r.shows(QString::fromStdString(comment));
	});
	ASSERT_TRUE(own) << "the posted comment never came back as a row";
	const Widget *tag = own->child("typeLabel");
	ASSERT_TRUE(tag);
	EXPECT_TRUE(tag->visible);
	EXPECT_EQ(tag->text.toStdString(), "讲师");

	/* Both kinds of media reached nginx before the stop, so the stop's
	 * checks do not depend on how fast the first packets came. */
	EXPECT_TRUE(WaitLiveRecording()) << "nginx never recorded both video and audio";

	/* 7. Stop, and answer Yes. */
	double framesBeforeStop = 0;
	for (const QJsonValue &frame : Json(pd->bayeuxFrames())["frames"].toArray())
		framesBeforeStop = std::max(framesBeforeStop, frame.toObject()["seq"].toDouble());
	std::optional<Widget> question = ClickAndAnswerYes(*stop);
	ASSERT_TRUE(question) << "no stop question";
	EXPECT_EQ(question->text.toStdString(), "确定要停止直播?");

	QJsonObject since{{"kind", "ws"}, {"dir", "in"}, {"since", framesBeforeStop}};
	since["channel"] = "/meta/unsubscribe";
	EXPECT_EQ(WaitRecords(*pd, since).size(), 1) << "no unsubscribe after the stop";
	since["channel"] = "/meta/disconnect";
	EXPECT_EQ(WaitRecords(*pd, since).size(), 1) << "no disconnect after the stop";
	EXPECT_TRUE(probe.waitVisible(Named("startStreamBtn"), kStep)) << "the start button never came back";
	EXPECT_TRUE(waitFor(
		[&]() {
			for (const Widget &w : probe.find(Named("stopStreamBtn")))
				if (w.visible)
					return false;
			return true;
		},
		kStep));

	/* 4. What nginx received decodes as H.264 and AAC. */
	std::vector<std::string> files = ngx->recordings();
	ASSERT_EQ(files.size(), 1u);
	EXPECT_NE(files[0].find("c5001"), std::string::npos) << files[0];
	EXPECT_EQ(Codecs(files[0]), kLiveCodecs);
	CommandResult decoded = runCommand({"ffmpeg", "-v", "error", "-i", files[0], "-f", "null", "-"}, Millis(60000));
	EXPECT_TRUE(decoded.ok()) << decoded.output;

	/* The log holds neither the stream key nor the push URL. */
	const std::string logs = AllLogs(config + "/mivora/logs") + readFile(home.file("client-output.txt"));
	EXPECT_NE(logs.find("==== User Stop Live broadcast"), std::string::npos);
	EXPECT_EQ(logs.find("auth_key=abc"), std::string::npos);
	EXPECT_EQ(logs.find(pushUrl), std::string::npos);

	/* 8. Closing the main window shows the course list again, which
	 * reloads once more (choosing the course reloaded it too), and uploads
	 * the log in the background. */
	const QString listPath = "/api/v3/activities/mine_with_stream";
	const int listsBefore = Json(pd->requests(0, listPath.toStdString()))["requests"].toArray().size();
	ASSERT_TRUE(Click(Named("pushbt_main_close")));
	EXPECT_TRUE(probe.waitVisible(OfClass("ActivityListDialog"), kStep)) << "the course list never came back";
	EXPECT_EQ(WaitHttp(*pd, "GET", listPath, listsBefore + 1).size(), listsBefore + 1);
	ASSERT_EQ(WaitHttp(*pd, "POST", "/api/v1/system/upload/appLog").size(), 1);
	const QStringList uploaded = QDir(QString::fromStdString(pd->recordDir() + "/logs")).entryList(QDir::Files);
	ASSERT_EQ(uploaded.size(), 1);
	const QRegularExpression logName("^PC_1001_\\d{4}-\\d\\d-\\d\\d_\\d\\d:\\d\\d:\\d\\d_0\\.txt$");
	EXPECT_TRUE(logName.match(uploaded[0]).hasMatch()) << uploaded[0].toStdString();
	const std::string sent = readFile(pd->recordDir() + "/logs/" + uploaded[0].toStdString());
	EXPECT_NE(sent.find("==== User Stop Live broadcast"), std::string::npos);
	EXPECT_EQ(sent.find("auth_key=abc"), std::string::npos);

	/* Closing the course list ends the run, cleanly. */
	ASSERT_TRUE(Click(Named("close_pushbtn")));
	ASSERT_TRUE(client.waitExit(kStep)) << "the client did not end after the course list closed";
	EXPECT_EQ(client.exitCode(), 0);
	const pid_t group = client.pid();
	EXPECT_TRUE(waitFor([group]() { return ::kill(-group, 0) != 0 && errno == ESRCH; }, Millis(5000)))
		<< "a process the client started outlived it";
}
