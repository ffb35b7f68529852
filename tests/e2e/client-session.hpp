#pragma once
/* A run of the real client as a user meets it: the binary of the run
 * folder with a new HOME, against a platform double, nginx with its RTMP
 * module, Xvfb and PulseAudio that are private to the run. Input is X
 * events (xdotool); the widget probe only tells where things are. The
 * end-to-end checks derive their fixture from ClientSession. */

#include "probe-client.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/fixtures.hpp>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <set>
#include <optional>
#include <string>

namespace e2e {

using namespace ziz::fixtures;

constexpr Millis kStep{30000};
constexpr int kYesButton = 0x00004000; /* QMessageBox::Yes */

inline QJsonObject Json(const std::string &text)
{
	return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

inline QJsonObject Named(const char *name, bool descendants = false)
{
	QJsonObject q{{"name", name}};
	if (descendants)
		q["descendants"] = true;
	return q;
}

inline QJsonObject OfClass(const char *cls, bool descendants = false)
{
	QJsonObject q{{"class", cls}};
	if (descendants)
		q["descendants"] = true;
	return q;
}

/* The records of POST /control/wait once `count` matched, else empty. */
inline QJsonArray WaitRecords(const PlatformDouble &pd, QJsonObject wait, int count = 1)
{
	wait["count"] = count;
	wait["timeout_ms"] = int(kStep.count());
	PlatformDouble::Reply r = pd.wait(QJsonDocument(wait).toJson(QJsonDocument::Compact).toStdString());
	return r.ok() ? Json(r.body)["records"].toArray() : QJsonArray();
}

inline QJsonArray WaitHttp(const PlatformDouble &pd, const char *method, const QString &path, int count = 1)
{
	return WaitRecords(pd, {{"kind", "http"}, {"method", method}, {"path", path}}, count);
}

inline QJsonArray WaitFromClient(const PlatformDouble &pd, const char *channel)
{
	return WaitRecords(pd, {{"kind", "ws"}, {"channel", channel}, {"dir", "in"}});
}

/* The codecs ffprobe finds in a file ("" for a stream without one). */
inline std::set<std::string> Codecs(const std::string &file)
{
	std::set<std::string> codecs;
	CommandResult probed = runCommand({"ffprobe", "-v", "error", "-show_streams", "-of", "json", file}, Millis(30000));
	if (probed.ok())
		for (const QJsonValue &s : Json(probed.output)["streams"].toArray())
			codecs.insert(s.toObject()["codec_name"].toString().toStdString());
	return codecs;
}

inline const std::set<std::string> kLiveCodecs{"aac", "h264"};

class ClientSession : public ::testing::Test {
protected:
	/* `twoHeads`: the X server is two 1920 x 1080 monitors side by side. */
	explicit ClientSession(bool twoHeads = false) : xvfb(XvfbOptions(twoHeads)) {}

	static Xvfb::Options XvfbOptions(bool twoHeads)
	{
		Xvfb::Options o;
		o.twoHeads = twoHeads;
		return o;
	}

	/* Lines added to the client's global.ini. */
	virtual std::string ExtraGlobalIni() const { return std::string(); }
	/* Writes what else the run's configuration folder (".../mivora")
	 * holds before the client starts. */
	virtual void PrepareConfig(const std::string &) {}

	void SetUp() override
	{
		/* The run's own language, whatever the caller's is. */
		const std::string locale = "zh_CN.UTF-8";
		ASSERT_EQ(missingLocale(locale), "");
		clientEnv = localeEnv(locale);
		ASSERT_FALSE(findProgram("xdotool").empty()) << "xdotool is needed to drive the client";

		ASSERT_TRUE(xvfb.start()) << xvfb.error();
		ASSERT_TRUE(pulse.start()) << pulse.error();

		/* The push URLs name nginx's port and nginx names the double's:
		 * the port is chosen first and given to both. */
		const int rtmpPort = freeTcpPort();
		ASSERT_NE(rtmpPort, 0);
		PlatformDouble::Options po;
		po.rtmpPort = rtmpPort;
		pd = std::make_unique<PlatformDouble>(po);
		ASSERT_TRUE(pd->ok()) << pd->error();
		NginxRtmp::Options no;
		no.port = rtmpPort;
		no.onPublishUrl = pd->siteUrl() + "/rtmp/on_publish";
		ngx = std::make_unique<NginxRtmp>(no);
		ASSERT_TRUE(ngx->start()) << ngx->error();
		pushUrl = "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/c5001";

		ASSERT_TRUE(home.ok()) << home.error();
		config = home.mkdir(".config");
		ASSERT_FALSE(home.mkdir(".config/mivora").empty());
		/* The double's addresses, the guard's tripwire for the rest. */
		ASSERT_TRUE(guard.start()) << guard.error();
		ASSERT_TRUE(writeFile(config + "/mivora/global.ini",
				      guard.section(pd->platformSettings()) + "\n[user_info]\nTestDevice=true\n" +
					      ExtraGlobalIni()));
		ASSERT_NO_FATAL_FAILURE(PrepareConfig(config + "/mivora"));

		const std::string socket = home.file("probe.sock");
		clientEnv["HOME"] = home.path();
		clientEnv["XDG_CONFIG_HOME"] = config;
		clientEnv["QT_PLUGIN_PATH"] = PROBE_PLUGIN_DIR;
		clientEnv["QT_QPA_GENERIC_PLUGINS"] = "mivoraprobe:" + socket;
		clientEnv["QT_QPA_PLATFORM"] = "xcb";
		ProcessSetup setup;
		setup.argv = {MIVORA_BINARY};
		setup.workDir = QFileInfo(MIVORA_BINARY).path().toStdString();
		setup.env = clientEnv;
		setup.logPath = home.file("client-output.txt");
		ASSERT_TRUE(client.start(setup)) << client.error();
		ASSERT_TRUE(probe.connect(socket, kStep)) << "no widget probe in the client:\n"
							   << tailFile(setup.logPath, 30);
	}

	void TearDown() override
	{
		if (HasFailure())
			fprintf(stderr, "client output:\n%s\n", tailFile(home.file("client-output.txt"), 40).c_str());
		/* The client first (it holds connections to the servers), then the
		 * servers, each by its own handle. */
		client.stop();
		ngx.reset();
		pd.reset();
		EXPECT_EQ(guard.report(), "");
	}

	/* Clicks the middle of the first visible, enabled widget of `query`
	 * once its window is on the screen. */
	::testing::AssertionResult Click(const QJsonObject &query)
	{
		std::optional<Widget> w = probe.waitVisible(
			query, kStep, [](const Widget &found) { return found.enabled && found.exposed; });
		if (!w)
			return ::testing::AssertionFailure()
			       << "no visible, enabled " << QJsonDocument(query).toJson().toStdString();
		if (!e2e::clickAt(w->cx(), w->cy()))
			return ::testing::AssertionFailure() << "xdotool could not click";
		return ::testing::AssertionSuccess();
	}

	::testing::AssertionResult ClickAndType(const char *editName, const std::string &text)
	{
		/* Keys go to the focus the click gave, once the client took it. A
		 * loaded machine can let a window's first click pass without
		 * focus, as a user sees: click again. */
		bool focused = false;
		for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
			::testing::AssertionResult clicked = Click(Named(editName));
			if (!clicked)
				return clicked;
			focused = bool(probe.waitVisible(Named(editName), Millis(5000),
							 [](const Widget &w) { return w.focused; }));
			if (!focused)
				fprintf(stderr, "%s: no focus after a click, clicking again\n", editName);
		}
		if (!focused)
			return ::testing::AssertionFailure() << editName << " never took the focus";
		if (!e2e::typeText(text))
			return ::testing::AssertionFailure() << "xdotool could not type";
		/* The typed text arrived before the next step relies on it. */
		if (!probe.waitVisible(Named(editName), kStep,
				       [&](const Widget &w) { return w.text == QString::fromStdString(text); }))
			return ::testing::AssertionFailure() << editName << " never showed the typed text";
		return ::testing::AssertionSuccess();
	}

	PlatformGuard guard;
	Xvfb xvfb;
	PulseAudio pulse;
	std::unique_ptr<PlatformDouble> pd;
	std::unique_ptr<NginxRtmp> ngx;
	TempDir home{"e2e-home"};
	std::string config;
	std::string pushUrl;
	EnvChanges clientEnv;
	ChildProcess client;
	e2e::Probe probe;

	/* True once nginx holds one recording with both video and audio. */
	bool WaitLiveRecording()
	{
		return waitFor(
			[&]() {
				std::vector<std::string> files = ngx->recordings();
				return files.size() == 1 && Codecs(files[0]) == kLiveCodecs;
			},
			kStep, Millis(200));
	}

	/* Clicks `button` and answers Yes to the question box it raises; the
	 * box as it was shown, or none when no such box came. */
	std::optional<Widget> ClickAndAnswerYes(const Widget &button)
	{
		if (!clickAt(button.cx(), button.cy()))
			return std::nullopt;
		std::optional<Widget> question =
			probe.waitVisible(OfClass("QMessageBox", true), kStep, [](const Widget &box) {
				for (const Widget &b : box.below)
					if (b.standard == kYesButton && b.visible && b.exposed)
						return true;
				return false;
			});
		if (question)
			for (const Widget &b : question->below)
				if (b.standard == kYesButton && b.visible && !clickAt(b.cx(), b.cy()))
					return std::nullopt;
		return question;
	}

	/* Signs in as a new user would (nothing stored, the form typed in) and
	 * enters the course: hovering its row shows the enter button. */
	void EnterTheCourse()
	{
		ASSERT_TRUE(ClickAndType("accountEdit", "teacher@example.com"));
		ASSERT_TRUE(ClickAndType("passwordEdit", "secret1"));
		ASSERT_TRUE(Click(Named("loginButton")));
		ASSERT_EQ(WaitHttp(*pd, "GET", "/api/v3/activities/mine_with_stream").size(), 1);

		/* Choose the course: hovering its row shows the enter button. */
		const QString title = QString::fromUtf8("高等数学");
		std::optional<Widget> row = probe.waitVisible(OfClass("ClassListWidgetItem", true), kStep,
							      [&](const Widget &r) { return r.exposed && r.shows(title); });
		ASSERT_TRUE(row) << "the course list never showed the course";
		ASSERT_TRUE(e2e::moveTo(row->cx(), row->cy()));
		row = probe.waitVisible(OfClass("ClassListWidgetItem", true), kStep, [&](const Widget &r) {
			const Widget *enter = r.child("EnterPushButton");
			return r.shows(title) && enter && enter->visible && enter->enabled;
		});
		ASSERT_TRUE(row) << "the hovered row never offered its enter button";
		const Widget *enter = row->child("EnterPushButton");
		ASSERT_TRUE(e2e::clickAt(enter->cx(), enter->cy()));
	}
};

} // namespace e2e
