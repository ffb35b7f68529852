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
#include <cmath>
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

/* ---- what nginx recorded, read back with the FFmpeg tools ---- */

struct Packet {
	double time;
	int size;
};

/* The packets of one stream ("v:0", "a:0") of a recording, in file order. */
std::vector<Packet> Packets(const std::string &file, const char *stream)
{
	std::vector<Packet> out;
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
				      "packet=pts_time,size", "-of", "csv=p=0", file},
				     Millis(30000));
	for (const QString &line : QString::fromStdString(r.output).split('\n', Qt::SkipEmptyParts)) {
		const QStringList f = line.split(',');
		bool timeOk = false, sizeOk = false;
		const double t = f.value(0).toDouble(&timeOk);
		const int n = f.value(1).toInt(&sizeOk);
		if (timeOk && sizeOk)
			out.push_back({t, n});
	}
	return out;
}

/* How far the recording reaches, by its last audio packet; 0 without one. */
double RecordedSeconds(const std::string &file)
{
	const std::vector<Packet> packets = Packets(file, "a:0");
	return packets.empty() ? 0 : packets.back().time;
}

/* Kilobits per second of a stream's packets between two times. */
double Kbps(const std::vector<Packet> &packets, double from, double to)
{
	double bytes = 0;
	for (const Packet &p : packets)
		if (p.time >= from && p.time < to)
			bytes += p.size;
	return bytes * 8 / 1000 / (to - from);
}

/* Kilobits per second of the packets from `from` on, each packet holding
 * `seconds` of content (a frame, an AAC block): the rate the encoder held,
 * which frames a loaded machine makes the canvas skip do not lower. */
double KbpsPerPacket(const std::vector<Packet> &packets, double from, double to, double seconds)
{
	double bytes = 0;
	int count = 0;
	for (const Packet &p : packets)
		if (p.time >= from && p.time < to) {
			bytes += p.size;
			count++;
		}
	return count ? bytes * 8 / 1000 / (count * seconds) : 0;
}

/* The energy of one frequency in mono 16-bit samples (Goertzel). */
double ToneEnergy(const std::string &pcm, double hz, int rate)
{
	const double k = 2 * std::cos(2 * M_PI * hz / rate);
	double s1 = 0, s2 = 0;
	for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
		const double x = int16_t(uint16_t(uint8_t(pcm[i])) | uint16_t(uint8_t(pcm[i + 1])) << 8);
		const double s0 = x + k * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return s1 * s1 + s2 * s2 - k * s1 * s2;
}

/* The 440 Hz and 880 Hz energies of the recording's audio between two times. */
std::pair<double, double> Tones(const std::string &file, double from, double to, const std::string &scratch)
{
	constexpr int rate = 44100;
	CommandResult r = runCommand({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(from), "-t",
				      std::to_string(to - from), "-i", file, "-map", "0:a:0", "-ac", "1", "-ar",
				      std::to_string(rate), "-f", "s16le", scratch},
				     Millis(60000));
	if (!r.ok())
		return {0, 0};
	const std::string pcm = readFile(scratch);
	return {ToneEnergy(pcm, 440, rate), ToneEnergy(pcm, 880, rate)};
}

/* The text of a key in the client's Chinese locale file. */
QString ChineseText(const char *key)
{
	const std::string file = QFileInfo(MIVORA_BINARY).path().toStdString() + "/../data/rur-evuvid/locale/zh-CN.ini";
	const QString prefix = QString(key) + "=";
	for (QString line : QString::fromStdString(readFile(file)).split('\n')) {
		line = line.trimmed();
		if (!line.startsWith(prefix))
			continue;
		QString value = line.mid(prefix.size());
		if (value.startsWith('"') && value.endsWith('"'))
			value = value.mid(1, value.size() - 2);
		return value;
	}
	return QString();
}

constexpr int kOkButton = 0x00000400; /* QDialogButtonBox::Ok and QMessageBox::Ok */

} // namespace

class CentralCheck : public ClientSession {
protected:
	/* ---- the settings dialog, as a user drives it ---- */

	::testing::AssertionResult OpenSettings()
	{
		::testing::AssertionResult clicked = Click(Named("pushbt_main_set"));
		if (!clicked)
			return clicked;
		if (!probe.waitVisible(OfClass("ZIZBasicSettings"), kStep, [](const Widget &w) { return w.exposed; }))
			return ::testing::AssertionFailure() << "the settings dialog never showed";
		return ::testing::AssertionSuccess();
	}

	/* OK, and the dialog gone: it closes only once its save is done, so a
	 * message box of the save would keep it open. */
	::testing::AssertionResult PressOk()
	{
		std::optional<Widget> ok = probe.waitVisible(OfClass("QPushButton"), kStep, [](const Widget &b) {
			return b.standard == kOkButton && b.enabled && b.exposed;
		});
		if (!ok || !e2e::clickAt(ok->cx(), ok->cy()))
			return ::testing::AssertionFailure() << "no OK button to press";
		const bool closed = waitFor([&]() { return probe.find(OfClass("ZIZBasicSettings")).empty(); }, kStep);
		if (!closed)
			return ::testing::AssertionFailure() << "the dialog stayed open after OK";
		return ::testing::AssertionSuccess();
	}

	/* One of the visible pages, through the page list's keys: the first
	 * visible row is Output, then Audio, then Video. */
	::testing::AssertionResult ShowPage(const char *page, int row)
	{
		std::optional<Widget> list = probe.waitVisible(Named("listWidget"), kStep);
		if (!list || !e2e::clickAt(list->x + list->w / 2, list->y + 12))
			return ::testing::AssertionFailure() << "no page list";
		for (int i = 0; i < row; i++)
			if (!e2e::pressKey("Down"))
				return ::testing::AssertionFailure() << "xdotool could not press Down";
		if (!probe.waitVisible(Named(page), kStep))
			return ::testing::AssertionFailure() << page << " never showed";
		return ::testing::AssertionSuccess();
	}

	/* Steps a combo box from its first item with the keyboard until
	 * `wanted` takes what it shows. The box is clicked, or, when it lies
	 * below what its page shows, reached with `tabs` presses of Tab from the
	 * box `from` (the page scrolls to the focus). */
	::testing::AssertionResult Choose(const char *combo, const std::function<bool(const Widget &)> &wanted,
					  const char *from = nullptr, int tabs = 0)
	{
		::testing::AssertionResult clicked = Click(Named(from ? from : combo));
		if (!clicked)
			return clicked;
		/* The click opened the list; closing it leaves the focus on the box. */
		bool focused = e2e::pressKey("Escape");
		if (from)
			focused = focused && probe.waitVisible(Named(from), kStep, [](const Widget &w) { return w.focused; });
		for (int i = 0; focused && i < tabs; i++)
			focused = e2e::pressKey("Tab");
		if (!focused || !probe.waitVisible(Named(combo), kStep, [](const Widget &w) { return w.focused; }) ||
		    !e2e::pressKey("Home"))
			return ::testing::AssertionFailure() << combo << " never took the focus";
		std::optional<Widget> shown = probe.waitVisible(Named(combo), kStep);
		for (int step = 0; shown && step < 40; step++) {
			if (wanted(*shown))
				return ::testing::AssertionSuccess();
			const Widget before = *shown;
			if (!e2e::pressKey("Down"))
				break;
			shown = probe.waitVisible(Named(combo), Millis(5000), [&](const Widget &w) {
				return w.text != before.text || w.data != before.data;
			});
		}
		return ::testing::AssertionFailure() << combo << " offers nothing wanted";
	}

	/* Replaces the text of the edit field at `target` by typing. */
	::testing::AssertionResult Retype(const Widget &target, const std::string &text)
	{
		if (!e2e::clickAt(target.x + std::min(30, target.w / 4), target.cy()) || !e2e::pressKey("ctrl+a") ||
		    !e2e::typeText(text))
			return ::testing::AssertionFailure() << "xdotool could not type";
		return ::testing::AssertionSuccess();
	}

	/* The stream encoder's bitrate field of the Streaming tab, found by its
	 * label as the lecturer reads it on his Chinese desktop. */
	std::optional<Widget> EncoderBitrate()
	{
		const QString caption = QString::fromUtf8("比特率");
		std::optional<Widget> tab = probe.waitVisible(Named("advOutputStreamTab", true), kStep,
							      [&](const Widget &t) { return t.shows(caption); });
		if (!tab)
			return std::nullopt;
		const Widget *label = nullptr;
		for (const Widget &w : tab->below)
			if (w.visible && w.text == caption)
				label = &w;
		for (const Widget &w : tab->below)
			if (label && w.visible && w.cls.contains("SpinBox") && w.cy() >= label->y && w.cy() <= label->y + label->h)
				return w;
		return std::nullopt;
	}

	/* The newest recording of nginx. */
	std::string Recording()
	{
		std::vector<std::string> files = ngx->recordings();
		return files.empty() ? std::string() : files.back();
	}

	/* Waits until the recording reaches `seconds` of stream time. */
	bool RecordedUpTo(double seconds)
	{
		return waitFor([&]() { return RecordedSeconds(Recording()) >= seconds; }, Millis(90000), Millis(500));
	}

	/* A bitrate change while live reaches the running stream: live at 2500
	 * kb/s video and 64 kb/s audio, the open dialog's fields changed by
	 * `change` (video to 1000 and, where the page offers it while live,
	 * audio to 128), OK: the dialog says nothing, as the change was taken,
	 * and nginx's one recording carries the new rates from 5 s after the
	 * change, counted in the stream's own timestamps. */
	void ChangeBitratesWhileLive(const std::function<void()> &change, int expectedAudio)
	{
		/* Noise on the default sink, which the desktop audio captures:
		 * AAC spends its whole rate on it. */
		ChildProcess noise;
		ProcessSetup play;
		play.argv = {"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
			     "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100", "-ac", "2", "-f", "pulse", "-device",
			     "sink_a", "noise"};
		ASSERT_TRUE(noise.start(play)) << noise.error();

		ASSERT_NO_FATAL_FAILURE(EnterTheCourse());
		ASSERT_TRUE(Click(Named("startStreamBtn")));
		ASSERT_TRUE(probe.waitVisible(Named("stopStreamBtn"), kStep));
		ASSERT_TRUE(WaitLiveRecording()) << "nginx never recorded both video and audio";
		ASSERT_TRUE(RecordedUpTo(10)) << "nginx never recorded 10 s";

		ASSERT_TRUE(OpenSettings());
		ASSERT_NO_FATAL_FAILURE(change());
		/* The dialog closes only once its save is done: a message box
		 * of the save (a change the live could not take) keeps it open. */
		ASSERT_TRUE(PressOk());
		EXPECT_TRUE(probe.find(OfClass("QMessageBox")).empty());
		/* Read once the save is done: no earlier than the change less
		 * what was still on its way to nginx. */
		const double changedAt = RecordedSeconds(Recording());
		ASSERT_TRUE(RecordedUpTo(changedAt + 20)) << "nginx never recorded 20 s after the change";

		std::optional<Widget> stop = probe.waitVisible(Named("stopStreamBtn"), kStep,
							       [](const Widget &w) { return w.enabled && w.exposed; });
		ASSERT_TRUE(stop);
		ASSERT_TRUE(ClickAndAnswerYes(*stop)) << "no stop question";
		ASSERT_TRUE(probe.waitVisible(Named("startStreamBtn"), kStep));

		/* One recording: the running stream changed, no new one began. */
		ASSERT_EQ(ngx->recordings().size(), 1u);
		const std::string file = Recording();
		auto entry = [&](const char *stream, const char *name) {
			CommandResult r = runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
						      std::string("stream=") + name, "-of", "csv=p=0", file},
						     Millis(30000));
			return QString::fromStdString(r.output).trimmed();
		};
		const QStringList fps = entry("v:0", "r_frame_rate").split('/');
		ASSERT_EQ(fps.size(), 2);
		const double frame = fps[1].toDouble() / fps[0].toDouble();
		const double sampleRate = entry("a:0", "sample_rate").toDouble();
		ASSERT_GT(frame, 0);
		ASSERT_GT(sampleRate, 0);
		const double block = 1024.0 / sampleRate;
		const std::vector<Packet> video = Packets(file, "v:0"), audio = Packets(file, "a:0");
		ASSERT_GT(video.size(), 100u);
		const double end = audio.back().time;
		const double videoBefore = KbpsPerPacket(video, 2, changedAt - 1, frame);
		const double videoAfter = KbpsPerPacket(video, changedAt + 5, end, frame);
		const double audioBefore = KbpsPerPacket(audio, 2, changedAt - 1, block);
		const double audioAfter = KbpsPerPacket(audio, changedAt + 5, end, block);
		std::printf("[ measured ] change at %.1f s: video %.0f then %.0f kb/s, audio %.0f then %.0f kb/s over %.1f s\n",
			    changedAt, videoBefore, videoAfter, audioBefore, audioAfter, end - changedAt - 5);
		EXPECT_NEAR(videoBefore, 2500, 375);
		EXPECT_LE(videoAfter, 1100);
		EXPECT_GE(videoAfter, 850);
		EXPECT_NEAR(audioBefore, 64, 64 * 0.1);
		EXPECT_NEAR(audioAfter, expectedAudio, expectedAudio * 0.1);
	}
};

TEST_F(CentralCheck, SignInGoLiveCommentStopAndCloseBackToTheCourseList)
{
	ASSERT_NO_FATAL_FAILURE(EnterTheCourse());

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

/* The settings dialog from the live room: the stream encoder's bitrate, the
 * first track's audio bitrate, the output size and the frame rate reach the
 * next live as nginx recorded it. While live, the desktop device moves to
 * another sink within two seconds, the video page is locked with its
 * message, and a save that would reset the video is refused without a box. */
TEST_F(CentralCheck, SettingsReachTheLiveStream)
{
	/* Each sink plays a tone of its own. */
	const std::string low = home.file("440.wav"), high = home.file("880.wav");
	for (const auto &[file, hz] : {std::pair{low, 440}, std::pair{high, 880}})
		ASSERT_TRUE(runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
					"sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=600", "-ac",
					"2", file},
				       Millis(60000))
				    .ok());
	ChildProcess toneA, toneB;
	ProcessSetup playA, playB;
	playA.argv = {"paplay", "-d", "sink_a", low};
	playB.argv = {"paplay", "-d", "sink_b", high};
	ASSERT_TRUE(toneA.start(playA)) << toneA.error();
	ASSERT_TRUE(toneB.start(playB)) << toneB.error();

	ASSERT_NO_FATAL_FAILURE(EnterTheCourse());

	/* The Output page: 1500 in the stream encoder's own view, at CBR. */
	ASSERT_TRUE(OpenSettings());
	std::optional<Widget> bitrate = EncoderBitrate();
	ASSERT_TRUE(bitrate) << "no bitrate field in the stream encoder's view";
	ASSERT_TRUE(Retype(*bitrate, "1500"));
	ASSERT_TRUE(waitFor([&]() { return (bitrate = EncoderBitrate()) && bitrate->text.startsWith("1500"); }, kStep));
	EXPECT_TRUE(probe.waitVisible(Named("advOutputStreamTab", true), kStep, [](const Widget &t) { return t.shows("CBR"); }))
		<< "the rate control is not CBR";
	/* The Audio tab (the next one that can be chosen), 128 for track 1. */
	ASSERT_TRUE(e2e::pressKey("ctrl+Tab"));
	ASSERT_TRUE(probe.waitVisible(Named("advOutTrack1Bitrate"), kStep));
	ASSERT_TRUE(Choose("advOutTrack1Bitrate", [](const Widget &w) { return w.text == "128"; }));

	/* The Video page: 960x540 at the common rate 30. */
	ASSERT_TRUE(ShowPage("videoPage", 2));
	std::optional<Widget> output = probe.waitVisible(Named("outputResolution"), kStep);
	ASSERT_TRUE(output);
	ASSERT_TRUE(Retype(*output, "960x540"));
	ASSERT_TRUE(probe.waitVisible(Named("outputResolution"), kStep, [](const Widget &w) { return w.text == "960x540"; }));
	ASSERT_TRUE(Choose("fpsType", [](const Widget &) { return true; }));
	ASSERT_TRUE(Choose("fpsCommon", [](const Widget &w) { return w.text == "30"; }));

	/* The Audio page: desktop audio from sink_a alone, every other channel off. */
	ASSERT_TRUE(ShowPage("audioPage", 1));
	ASSERT_TRUE(Choose("desktopAudioDevice1", [](const Widget &w) { return w.data == "sink_a"; }));
	for (const char *channel : {"desktopAudioDevice2", "auxAudioDevice1", "auxAudioDevice2", "auxAudioDevice3",
				    "auxAudioDevice4"})
		ASSERT_TRUE(Choose(channel, [](const Widget &w) { return w.data == "disabled"; })) << channel;
	ASSERT_TRUE(PressOk());

	/* The encoder's settings file holds the new bitrate. */
	QJsonObject encoder;
	QDir profiles(QString::fromStdString(config + "/mivora/basic/profiles"));
	for (const QString &dir : profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		const std::string file = profiles.filePath(dir + "/streamEncoder.json").toStdString();
		if (!readFile(file).empty())
			encoder = Json(readFile(file));
	}
	EXPECT_EQ(encoder["bitrate"].toInt(), 1500) << QJsonDocument(encoder).toJson().toStdString();

	/* Live, for 20 s and more of stream time. */
	ASSERT_TRUE(Click(Named("startStreamBtn")));
	ASSERT_TRUE(probe.waitVisible(Named("stopStreamBtn"), kStep));
	ASSERT_TRUE(RecordedUpTo(21)) << "nginx never recorded 21 s";

	/* Reopened while live: the view shows 1500; the video page is locked. */
	ASSERT_TRUE(OpenSettings());
	bitrate = EncoderBitrate();
	ASSERT_TRUE(bitrate);
	EXPECT_TRUE(bitrate->text.startsWith("1500")) << bitrate->text.toStdString();
	ASSERT_TRUE(ShowPage("videoPage", 2));
	std::optional<Widget> videoPage = probe.waitVisible(Named("videoPage"), kStep);
	ASSERT_TRUE(videoPage);
	EXPECT_FALSE(videoPage->enabled);
	const QString active = ChineseText("Basic.Settings.Video.CurrentlyActive");
	ASSERT_FALSE(active.isEmpty());
	EXPECT_TRUE(probe.waitVisible(Named("videoMsg"), kStep, [&](const Widget &w) { return w.text == active; }));

	/* The desktop device moves to sink_b. */
	ASSERT_TRUE(ShowPage("audioPage", 1));
	EXPECT_TRUE(probe.waitVisible(Named("desktopAudioDevice1"), kStep, [](const Widget &w) { return w.data == "sink_a"; }));
	ASSERT_TRUE(Choose("desktopAudioDevice1", [](const Widget &w) { return w.data == "sink_b"; }));
	const double switchedAt = RecordedSeconds(Recording());
	ASSERT_TRUE(PressOk());
	ASSERT_TRUE(RecordedUpTo(switchedAt + 6));

	/* Reopened again: the choice kept. A monitoring device change saves the
	 * advanced page, whose video reset the running outputs refuse: no box,
	 * and the dialog closes. */
	ASSERT_TRUE(OpenSettings());
	ASSERT_TRUE(ShowPage("audioPage", 1));
	EXPECT_TRUE(probe.waitVisible(Named("desktopAudioDevice1"), kStep, [](const Widget &w) { return w.data == "sink_b"; }));
	std::optional<Widget> monitor = probe.waitVisible(Named("monitoringDevice"), kStep);
	ASSERT_TRUE(monitor);
	const QString monitorWas = monitor->data;
	ASSERT_TRUE(Choose(
		"monitoringDevice", [&](const Widget &w) { return w.data != monitorWas; }, "auxAudioDevice4", 3));
	ASSERT_TRUE(PressOk());
	EXPECT_TRUE(probe.find(OfClass("QMessageBox")).empty());

	/* Stop, answering Yes. */
	std::optional<Widget> stop = probe.waitVisible(Named("stopStreamBtn"), kStep,
						       [](const Widget &w) { return w.enabled && w.exposed; });
	ASSERT_TRUE(stop);
	ASSERT_TRUE(ClickAndAnswerYes(*stop)) << "no stop question";
	ASSERT_TRUE(probe.waitVisible(Named("startStreamBtn"), kStep));

	/* What nginx received: H.264 960x540 at 30 fps, 1500 kb/s within 15 %,
	 * AAC at 128 kb/s. */
	const std::string file = Recording();
	CommandResult streams = runCommand(
		{"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,r_frame_rate", "-of", "json", file},
		Millis(30000));
	ASSERT_TRUE(streams.ok()) << streams.output;
	bool video = false;
	for (const QJsonValue &v : Json(streams.output)["streams"].toArray()) {
		const QJsonObject st = v.toObject();
		if (st["codec_name"].toString() != "h264")
			continue;
		video = true;
		EXPECT_EQ(st["width"].toInt(), 960);
		EXPECT_EQ(st["height"].toInt(), 540);
		EXPECT_EQ(st["r_frame_rate"].toString().toStdString(), "30/1");
	}
	EXPECT_TRUE(video) << streams.output;
	/* Every frame on the 30 fps grid (FLV times are whole milliseconds);
	 * how many frames a busy machine skips is no part of the rate. */
	const std::vector<Packet> videoPackets = Packets(file, "v:0"), audioPackets = Packets(file, "a:0");
	ASSERT_GT(videoPackets.size(), 100u);
	int offGrid = 0;
	for (const Packet &p : videoPackets) {
		const double frames = (p.time - videoPackets.front().time) * 30;
		if (std::fabs(frames - std::round(frames)) > 0.045)
			offGrid++;
	}
	EXPECT_EQ(offGrid, 0);
	/* Per frame: frames a loaded machine makes the canvas skip carry no
	 * bits and are no part of the encoder's rate. */
	EXPECT_NEAR(KbpsPerPacket(videoPackets, 2, 20, 1.0 / 30), 1500, 225);
	EXPECT_NEAR(Kbps(audioPackets, 2, 20), 128, 128 * 0.15);

	/* Before the switch the stream carries sink_a's 440 Hz, from two
	 * seconds after it sink_b's 880 Hz and no 440 Hz. */
	const auto [before440, before880] = Tones(file, 8, 14, home.file("before.raw"));
	EXPECT_GT(before440, 100 * before880) << before440 << " / " << before880;
	const auto [after440, after880] = Tones(file, switchedAt + 2, switchedAt + 5, home.file("after.raw"));
	EXPECT_GT(after880, 100 * after440) << after880 << " / " << after440;

	/* No video reset while live: the last one logged comes before the stream. */
	std::string logs;
	ASSERT_TRUE(waitFor(
		[&]() {
			logs = AllLogs(config + "/mivora/logs");
			return logs.find("==== User Stop Live broadcast") != std::string::npos;
		},
		kStep));
	const size_t started = logs.find("==== Streaming Start");
	ASSERT_NE(started, std::string::npos);
	EXPECT_LT(logs.rfind("video settings reset:"), started);
	EXPECT_NE(logs.find("output 960x540, fps 30/1"), std::string::npos);
}

/* The advanced mode: the stream encoder's view takes 1000; the audio
 * tracks tab is locked while live, so the audio keeps its rate. */
TEST_F(CentralCheck, BitrateChangeWhileLiveReachesTheStream)
{
	ChangeBitratesWhileLive(
		[&] {
			std::optional<Widget> bitrate = EncoderBitrate();
			ASSERT_TRUE(bitrate) << "no bitrate field in the stream encoder's view";
			EXPECT_TRUE(bitrate->text.startsWith("2500")) << bitrate->text.toStdString();
			ASSERT_TRUE(Retype(*bitrate, "1000"));
			ASSERT_TRUE(waitFor([&]() { return (bitrate = EncoderBitrate()) && bitrate->text.startsWith("1000"); },
					    kStep));
			const std::vector<Widget> tracks = probe.find(Named("advOutputAudioTracksTab"));
			ASSERT_EQ(tracks.size(), 1u);
			EXPECT_FALSE(tracks[0].enabled);
		},
		64);
}

/* A profile in the simple mode at 2500 and 64, whose streaming group stays
 * open while live. */
class SimpleModeCheck : public CentralCheck {
protected:
	std::string ExtraGlobalIni() const override { return "[Basic]\nProfile=e2e\nProfileDir=e2e\n"; }

	void PrepareConfig(const std::string &mivora) override
	{
		for (const char *dir : {".config/mivora/basic", ".config/mivora/basic/profiles", ".config/mivora/basic/profiles/e2e"})
			ASSERT_FALSE(home.mkdir(dir).empty());
		ASSERT_TRUE(writeFile(mivora + "/basic/profiles/e2e/basic.ini",
				      "[Output]\nMode=Simple\n[SimpleOutput]\nVBitrate=2500\nABitrate=64\n"));
	}
};

/* The simple mode: its streaming group takes 1000 and 128. */
TEST_F(SimpleModeCheck, BitrateChangeWhileLiveReachesTheStream)
{
	ChangeBitratesWhileLive(
		[&] {
			std::optional<Widget> bitrate = probe.waitVisible(Named("simpleOutputVBitrate"), kStep);
			ASSERT_TRUE(bitrate);
			EXPECT_TRUE(bitrate->text.startsWith("2500")) << bitrate->text.toStdString();
			ASSERT_TRUE(Retype(*bitrate, "1000"));
			ASSERT_TRUE(probe.waitVisible(Named("simpleOutputVBitrate"), kStep,
						      [](const Widget &w) { return w.text.startsWith("1000"); }));
			ASSERT_TRUE(Choose("simpleOutputABitrate", [](const Widget &w) { return w.text == "128"; }));
		},
		128);
}
