/* End to end: a standard course opens the main window, streams its canvas
 * for ten seconds to a real RTMP ingest and stops; the ingest's recording
 * is read back with ffprobe and ffmpeg, the log is searched for secrets,
 * and the close uploads the log to the platform double. Needs the real
 * output handlers. */

#include "mw-harness.hpp"

#include "ui_ZIZBasic.h"

#include "../widgets/modal-driver.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/nginx-rtmp.hpp>
#include <ziz-fixtures/process.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>

using namespace ziz::fixtures;

/* ffprobe's streams and format of a file, as JSON. */
static QJsonObject Probe(const std::string &file)
{
	CommandResult probe = runCommand({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file},
					 Millis(30000));
	return probe.exitCode == 0 ? QJsonDocument::fromJson(QByteArray::fromStdString(probe.output)).object()
				   : QJsonObject();
}

class TestEndToEnd : public QObject {
	Q_OBJECT

private slots:
	void streamsTheCanvasAndUploadsTheLog()
	{
		NginxRtmp ngx;
		QVERIFY2(ngx.start(), ngx.error().c_str());
		PlatformDouble platform;
		QVERIFY2(platform.ok(), platform.error().c_str());
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", platform.apiUrl().c_str());

		mw::ChooseCourse(QString::fromStdString(ngx.streamUrl("lecture") + "?token=t"), ClassTypeStandard);
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);

		/* A failure box is noted and dismissed, so a failure ends the test. */
		mw::BoxRecorder boxes;
		/* The wall time from the start to the end of the stop bounds what
		 * the recording can hold. */
		QElapsedTimer span;
		span.start();
		w->StartStreaming();
		QVERIFY2(boxes.boxes.isEmpty(), boxes.boxes.isEmpty() ? "" : qPrintable(boxes.boxes[0].text));
		QTRY_VERIFY_WITH_TIMEOUT(w->liveStarted || !boxes.boxes.isEmpty(), 20000);
		QVERIFY2(boxes.boxes.isEmpty(), boxes.boxes.isEmpty() ? "" : qPrintable(boxes.boxes[0].text));
		/* The recording's length: ten seconds of stream. */
		QTest::qWait(10000);
		w->StopStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(!w->liveStarted, 20000);
		QTRY_VERIFY_WITH_TIMEOUT(!w->StreamingActive(), 20000);
		const double spanSeconds = span.elapsed() / 1000.0;

		std::vector<std::string> files = ngx.recordings();
		QCOMPARE(files.size(), size_t(1));
		QVERIFY(files[0].find("lecture") != std::string::npos);

		QJsonObject info = Probe(files[0]);
		bool video = false, audio = false;
		for (const QJsonValue &value : info["streams"].toArray()) {
			QJsonObject stream = value.toObject();
			if (stream["codec_type"] == "video") {
				video = true;
				QCOMPARE(stream["codec_name"].toString(), QString("h264"));
				QCOMPARE(stream["width"].toInt(), 1280);
				QCOMPARE(stream["height"].toInt(), 720);
				QCOMPARE(stream["avg_frame_rate"].toString(), QString("20/1"));
			} else if (stream["codec_type"] == "audio") {
				audio = true;
				QCOMPARE(stream["codec_name"].toString(), QString("aac"));
				QCOMPARE(stream["sample_rate"].toString(), QString("44100"));
				QCOMPARE(stream["channels"].toInt(), 2);
			}
		}
		QVERIFY(video && audio);
		const double duration = info["format"].toObject()["duration"].toString().toDouble();
		QVERIFY2(duration > 8.5 && duration < spanSeconds + 0.5,
			 qPrintable(QString("%1 s recorded in %2 s").arg(duration).arg(spanSeconds)));

		CommandResult decode = runCommand({"ffmpeg", "-v", "error", "-i", files[0], "-frames:v", "1", "-f",
						   "null", "-"},
						  Millis(30000));
		QCOMPARE(decode.exitCode, 0);

		std::string log = mw::Log().All();
		QVERIFY(log.find("==== Streaming Start") != std::string::npos);
		QVERIFY(log.find("==== Streaming Stop") != std::string::npos);
		std::string file = readFile(mw::ConfigPath(std::string("mivora/logs/") + CurrentApp()->GetCurrentLog()));
		/* The stop that was asked for is written as a stop, not as an error. */
		QVERIFY2(file.find("StreamingStop: Code: 0, stopped") != std::string::npos, file.c_str());
		QVERIFY(file.find(LocaleText("Output.ConnectFail.Error")) == std::string::npos);
		for (const std::string &text : {log, file}) {
			QVERIFY(text.find("token=t") == std::string::npos);
			QVERIFY(text.find("user-token-secret") == std::string::npos);
			QVERIFY(text.find(ngx.streamUrl("lecture")) == std::string::npos);
		}

		QVERIFY(mw::CloseMainWindow(false));
		std::string uploads;
		QVERIFY(platform.waitHttp("/api/v1/system/upload/appLog", 1, 20000, &uploads));
		QVERIFY2(uploads.find("_0.txt") != std::string::npos, uploads.c_str());
	}

	/* Closing while live and recording: Yes ends both, and both files are
	 * whole. */
	void closingWhileLiveEndsEveryOutput()
	{
		NginxRtmp ngx;
		QVERIFY2(ngx.start(), ngx.error().c_str());
		config_set_bool(AppGlobalConfig(), "BasicWindow", "RecordWhenStreaming", true);
		mw::ChooseCourse(QString::fromStdString(ngx.streamUrl("closing") + "?token=t"), ClassTypeStandard);
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		w->StartStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(w->liveStarted && w->RecordingActive(), 20000);
		/* A few seconds of both. */
		QTest::qWait(4000);

		bool asked = false;
		WhenShown<QMessageBox>([&asked](QMessageBox *box) {
			asked = true;
			box->button(QMessageBox::Yes)->click();
		});
		QVERIFY(mw::CloseMainWindow(false));
		config_set_bool(AppGlobalConfig(), "BasicWindow", "RecordWhenStreaming", false);
		QVERIFY(asked);
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);

		std::vector<std::string> streamed = ngx.recordings();
		QCOMPARE(streamed.size(), size_t(1));
		QVERIFY(!Probe(streamed[0])["streams"].toArray().isEmpty());

		QString recording;
		QDirIterator it(QString::fromStdString(mw::Env().root + "/home"), {"*.flv", "*.mp4", "*.mkv"}, QDir::Files,
				QDirIterator::Subdirectories);
		while (it.hasNext())
			recording = it.next();
		QVERIFY2(!recording.isEmpty(), "no recording in the user's video folder");
		QJsonObject info = Probe(recording.toStdString());
		QVERIFY(!info["streams"].toArray().isEmpty());
		QVERIFY(info["format"].toObject()["duration"].toString().toDouble() > 2.0);
	}
};

MW_TEST_MAIN(TestEndToEnd, .pulse = true, .logFile = true)

#include "test-e2e.moc"
