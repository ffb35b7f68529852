/* Log uploads against the platform double: request form, names, errors that
 * keep the log, lines logged during a slow transfer, and the final bound. */

#include "../common/guarded-platform.hpp"
#include "log-upload.hpp"
#include "platform-settings.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/util.hpp>

#include <QFile>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <curl/curl.h>

#include <cstdlib>
#include <unistd.h>

// Drives the client's log uploads, and the file transfer helpers beside them, inside a running
// ZIZApp with PlatformDouble as the server. main points the configuration folder at a temporary
// one before the application starts, and initTestCase opens the real log there. Tests that need a
// server start their own double and put its address into the global configuration. They then check
// both ends: the requests the double recorded and the lines left in the log. All tests share that
// one log file, so text from an earlier test can still be in it.
static std::string configDir;

class TestLogUpload : public QObject {
	Q_OBJECT

	LogFileStream stream;

	std::string LogPath() const { return configDir + "/mivora/logs/" + GetCurrentLogName(); }

private slots:
	// The older log is written before this run's log is created, so GetLastLog has a name to give;
	// crashLogIsFollowedByThePreviousLog relies on it.
	void initTestCase()
	{
		/* The log of an earlier run, for the re-send after a crash log. */
		QVERIFY(ziz::fixtures::writeFile(configDir + "/mivora/logs/2001-02-03 04-05-06.txt",
						 "10:00:00.000: line of the run before\n"));
		QVERIFY(create_log_file(stream));
		QCOMPARE(QString(CurrentApp()->GetLastLog()), QString("2001-02-03 04-05-06.txt"));
	}

	// The handler writes to stream, a member of this object, which is destroyed before the
	// application; lines logged during the application's shutdown must not reach it.
	void cleanupTestCase() { remove_log_handler(); }

	// Each upload is awaited before the next begins, which fixes their order. The flag false gives
	// the numbered names _0 and _1, and true gives _End. The last wait returns the records of all
	// three requests, so one string serves every check.
	void headersNamesAndTrim()
	{
		PlatformDouble pd;
		QVERIFY2(pd.ok(), pd.error().c_str());
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());

		blog(LOG_INFO, "before upload");
		UploadLogNow("mivora/logs", GetCurrentLogName(), false);
		QVERIFY(pd.waitHttp("/api/v1/system/upload/appLog", 1, 5000));
		UploadLogNow("mivora/logs", GetCurrentLogName(), false);
		QVERIFY(pd.waitHttp("/api/v1/system/upload/appLog", 2, 5000));
		UploadLogNow("mivora/logs", GetCurrentLogName(), true);
		std::string records;
		QVERIFY(pd.waitHttp("/api/v1/system/upload/appLog", 3, 5000, &records));

		QVERIFY2(records.find("mivoralive 1.1.9 (mac)") != std::string::npos, records.c_str());
		QVERIFY(records.find("multipart/form-data; boundary=") != std::string::npos);
		QVERIFY(records.find("\"logFile\"") != std::string::npos);
		QVERIFY(records.find("text/plain") != std::string::npos);
		QVERIFY(records.find("before upload") != std::string::npos);
		for (const char *suffix : {"_0.txt", "_1.txt", "_End.txt"})
			QVERIFY2(records.find(suffix) != std::string::npos, suffix);
		QVERIFY(records.find("PC_0_") != std::string::npos);
		QVERIFY(records.find("?from=pc") != std::string::npos);
	}

	void errorsKeepTheLog_data()
	{
		QTest::addColumn<QString>("rule");
		// The body says ok on purpose: the status 500 alone has to make the upload fail.
		QTest::newRow("500") << R"({"match":{"path":"/api/v1/system/upload/appLog"},"reply":{"status":500,"json":{"result":"ok"}}})";
		QTest::newRow("non-json 500") << R"({"match":{"path":"/api/v1/system/upload/appLog"},"reply":{"status":500,"body":"<html>"}})";
		// Not a rule but a marker, which the test turns into refuseHttp.
		QTest::newRow("refused") << "refuse";
	}

	void errorsKeepTheLog()
	{
		QFETCH(QString, rule);
		PlatformDouble pd;
		QVERIFY2(pd.ok(), pd.error().c_str());
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());
		if (rule == "refuse")
			QVERIFY(pd.refuseHttp());
		else
			QVERIFY(pd.addRule(rule.toStdString()));

		// The row's tag is part of the line, so a line left by another row cannot satisfy the
		// check.
		blog(LOG_INFO, "kept line %s", QTest::currentDataTag());
		UploadLogNow("mivora/logs", GetCurrentLogName(), false);
		// The upload ends in the background, so the file is polled. The warning checked below must
		// be in the log by the time this line shows.
		QTRY_VERIFY_WITH_TIMEOUT(ziz::fixtures::readFile(LogPath()).find("LogFilePath is") != std::string::npos,
					 10000);
		std::string text = ziz::fixtures::readFile(LogPath());
		QVERIFY(text.find(std::string("kept line ") + QTest::currentDataTag()) != std::string::npos);
		QVERIFY(text.find("WARNING: Log Upload error ") != std::string::npos);
		/* Clear the warnings for the next row. */
		ReopenLogFile();
	}

	// On success the log loses what was sent, but must keep what was added since.
	void linesDuringSlowTransferSurvive()
	{
		PlatformDouble pd;
		QVERIFY2(pd.ok(), pd.error().c_str());
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());
		QVERIFY(pd.addRule(
			R"({"match":{"path":"/api/v1/system/upload/appLog"},"reply":{"status":200,"json":{"result":"ok"},"delay_ms":1500}})"));

		blog(LOG_INFO, "sent line");
		UploadLogNow("mivora/logs", GetCurrentLogName(), false);
		// The request is recorded before its reply, which comes 1500 ms later, so the next line is
		// logged while the transfer is still open.
		QVERIFY(pd.waitHttp("/api/v1/system/upload/appLog", 1, 5000));
		blog(LOG_INFO, "line during transfer");
		QTRY_VERIFY_WITH_TIMEOUT(ziz::fixtures::readFile(LogPath()).find("Log Upload Return ok") !=
						 std::string::npos,
					 10000);
		std::string text = ziz::fixtures::readFile(LogPath());
		QVERIFY(text.find("sent line") == std::string::npos);
		QVERIFY2(text.find("line during transfer") != std::string::npos, text.c_str());
	}

	void crashLogIsFollowedByThePreviousLog()
	{
		PlatformDouble pd;
		QVERIFY2(pd.ok(), pd.error().c_str());
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());

		ziz::fixtures::TempDir crashDir{"crash"};
		const std::string crash = crashDir.file("Crash 2001-02-03.txt");
		QVERIFY(ziz::fixtures::writeFile(crash, "crash report text\n"));
		auto *thread = new RemoteTextThread(ApiBaseUrl() + "/api/v1/system/upload/appLog?from=pc",
						    "PC_0_2001_CrashLog.txt", QString::fromStdString(crash));
		// Becomes null when the thread object is deleted, which shows that deleteLater ran.
		QPointer<RemoteTextThread> running(thread);
		connect(thread, &QThread::finished, thread, &QObject::deleteLater);
		thread->start();

		std::string records;
		QVERIFY(pd.waitHttp("/api/v1/system/upload/appLog", 2, 10000, &records));
		// Parsed rather than searched, because the order counts: the crash log first, then the log
		// of the run before.
		QJsonArray sent = QJsonDocument::fromJson(QByteArray::fromStdString(records))["records"].toArray();
		QCOMPARE(sent.size(), 2);
		QJsonObject crashPart = sent[0].toObject()["parts"].toArray()[0].toObject();
		QJsonObject lastPart = sent[1].toObject()["parts"].toArray()[0].toObject();
		QCOMPARE(crashPart["filename"].toString(), QString("PC_0_2001_CrashLog.txt"));
		QCOMPARE(crashPart["text"].toString(), QString("crash report text\n"));
		QCOMPARE(sent[1].toObject()["target"].toString(), QString("/api/v1/system/upload/appLog"));
		QCOMPARE(lastPart["name"].toString(), QString("logFile"));
		// Built from the name GetLastLog gives: ".txt" is taken off, and a prefix and _LastLog are
		// added.
		QCOMPARE(lastPart["filename"].toString(), QString("PC_0_2001-02-03 04-05-06_LastLog.txt"));
		QCOMPARE(lastPart["text"].toString(), QString("10:00:00.000: line of the run before\n"));
		// deleteLater needs the event loop, which this wait keeps running. The thread has finished
		// by then, so the crash file and the log can be checked without polling.
		QTRY_VERIFY_WITH_TIMEOUT(running.isNull(), 10000);
		QVERIFY(!QFile::exists(QString::fromStdString(crash)));
		QVERIFY(ziz::fixtures::readFile(LogPath()).find("CrashLog Upload Return ok") != std::string::npos);
		/* The earlier run's log stays: only the crash log is removed. */
		QVERIFY(QFile::exists(QString::fromStdString(configDir + "/mivora/logs/2001-02-03 04-05-06.txt")));
	}

	void emptyNameWarns()
	{
		// The log is read straight after the call, so the warning has to be written before
		// UploadLogNow returns.
		UploadLogNow("mivora/logs", "", true);
		QVERIFY(ziz::fixtures::readFile(LogPath()).find("WARNING: The current log file does not exist.") !=
			std::string::npos);
	}

	/* ---- the module's members nothing calls yet ---- */

	void readLogFileTakesUtf8AndWarnsWhenItCannot()
	{
		const QString text = QString::fromUtf8("10:00:00.000: 高等数学 ✓\n");
		QVERIFY(ziz::fixtures::writeFile(configDir + "/mivora/logs/read-me.txt", text.toStdString()));
		QCOMPARE(RemoteTextThread::ReadLogFile("mivora/logs", "read-me.txt"), text);

		// A failed read gives an empty text, and the warning names the full path.
		QCOMPARE(RemoteTextThread::ReadLogFile("mivora/logs", "no such file.txt"), QString());
		const std::string warning =
			"WARNING: Failed to read log file " + configDir + "/mivora/logs/no such file.txt";
		QVERIFY(ziz::fixtures::readFile(LogPath()).find(warning) != std::string::npos);
	}

	void compressIsZlibsStream()
	{
		// 200 lines of 45 bytes make 9000, so the packed size must stay below 900.
		QByteArray text;
		for (int i = 0; i < 200; i++)
			text += "10:00:00.000: the same line of the log again\n";
		const QByteArray packed = UploadLogFile::Compress(text);
		QCOMPARE(RemoteTextThread::Compress(text), packed);
		QVERIFY(packed.size() > 2 && packed.size() < text.size() / 10);
		QCOMPARE(uint8_t(packed[0]) & 0x0f, 8); /* zlib's header: deflate */
		// The first two bytes of a zlib stream, read as one big-endian number, are a multiple of
		// 31: 0x78 0x9C is 30876, or 31 * 996.
		QCOMPARE((uint8_t(packed[0]) * 256 + uint8_t(packed[1])) % 31, 0);
		/* Qt unpacks a zlib stream behind its length. */
		QByteArray sized(4, 0);
		// qUncompress expects the unpacked length in front, high byte first: 9000 becomes 00 00 23
		// 28.
		sized[0] = char((text.size() >> 24) & 0xff);
		sized[1] = char((text.size() >> 16) & 0xff);
		sized[2] = char((text.size() >> 8) & 0xff);
		sized[3] = char(text.size() & 0xff);
		QCOMPARE(qUncompress(sized + packed), text);
	}

	void randomTextComesFromThePlatformsAlphabet()
	{
		// Has no X and holds Z twice, 36 characters in all; a draw from the full A to Z would fail
		// the check for X below.
		const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWZYZ";
		QCOMPARE(UploadLogFile::setRandStr(0), QString());
		QString drawn;
		for (int i = 0; i < 50; i++) {
			const QString text = UploadLogFile::setRandStr(16);
			QCOMPARE(text.size(), 16);
			drawn += text;
		}
		for (QChar c : drawn)
			QVERIFY2(alphabet.contains(c), qPrintable(QString(c)));
		QVERIFY(!drawn.contains('X'));
		// With 800 characters drawn evenly from 36, the chance that one of these is missing is
		// negligible.
		QVERIFY(drawn.contains('Z') && drawn.contains('0') && drawn.contains('A'));
		// Calls in quick succession must not start again from the same seed.
		QVERIFY(UploadLogFile::setRandStr(32) != UploadLogFile::setRandStr(32));
	}

	void remoteFileGetsAndPosts()
	{
		// Without a body GetRemoteFile sends a GET, with one a POST. The status 203 shows that the
		// real code is handed back and that success is not limited to 200; the signature arrives
		// without its surrounding blanks.
		PlatformDouble pd;
		QVERIFY2(pd.ok(), pd.error().c_str());
		QVERIFY(pd.addRule(
			R"({"match":{"path":"/remote/file"},"reply":{"status":203,"headers":{"x-signature":"  sig-42 "},"body":"the file"}})"));
		const std::string url = pd.apiUrl() + "/remote/file";

		std::string reply, error, signature;
		long status = 0;
		QVERIFY2(GetRemoteFile(url.c_str(), reply, error, &status, nullptr, nullptr, {}, &signature), error.c_str());
		QCOMPARE(QString::fromStdString(reply), QString("the file"));
		QCOMPARE(status, 203L);
		QCOMPARE(QString::fromStdString(signature), QString("sig-42"));

		QVERIFY2(GetRemoteFile(url.c_str(), reply, error, nullptr, "application/json", "{\"a\":1}",
				       {"X-Extra: yes"}),
			 error.c_str());
		const QJsonArray sent =
			QJsonDocument::fromJson(QByteArray::fromStdString(pd.requests(0, "/remote/file")))["requests"]
				.toArray();
		QCOMPARE(sent.size(), 2);
		// Headers are recorded as pairs of name and value. Names are compared without case, as
		// HTTP defines them, and a missing header gives an empty string, which fails the
		// comparison.
		auto header = [](const QJsonObject &request, const QString &name) {
			for (const QJsonValue &h : request["headers"].toArray())
				if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
					return h.toArray().at(1).toString();
			return QString();
		};
		const QJsonObject get = sent[0].toObject(), post = sent[1].toObject();
		QCOMPARE(get["method"].toString(), QString("GET"));
		QCOMPARE(header(get, "User-Agent"), QString("ziz-basic 1.1.9 (mac)"));
		QCOMPARE(post["method"].toString(), QString("POST"));
		QCOMPARE(header(post, "Content-Type"), QString("application/json"));
		QCOMPARE(header(post, "X-Extra"), QString("yes"));
		QCOMPARE(post["body"].toString(), QString("{\"a\":1}"));

		/* Nothing answers: false, with the reason. */
		QVERIFY(pd.refuseHttp());
		// The double still exists but refuses connections, so the same address now fails.
		QVERIFY(!GetRemoteFile(url.c_str(), reply, error));
		QVERIFY(!error.empty());
	}
};

int main(int argc, char **argv)
{
	ziz::fixtures::TempDir cfg{"upload-cfg"};
	configDir = cfg.path();
	// Has to be set before ZIZApp is built, so that the client's files land in the temporary
	// folder and not in the user's own.
	setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
	setenv("QT_QPA_PLATFORM", "offscreen", 1);
	/* The data files are found from the run folder, as the client does. */
	if (chdir(MIVORA_RUN_BIN) != 0)
		return 1;
	curl_global_init(CURL_GLOBAL_ALL);
	ziz::fixtures::PlatformGuard guard;
	if (!winrun::StartPlatformGuard(guard))
		return 1;
	profiler_name_store_t *store = profiler_name_store_create();
	int ret;
	{
		// The inner block destroys the test and then the application before the name store handed
		// to it is freed.
		ZIZApp app(argc, argv, store);
		app.AppInit();
		winrun::GuardPlatform(guard);
		TestLogUpload test;
		ret = QTest::qExec(&test, argc, argv);
	}
	profiler_name_store_free(store);
	return winrun::GuardedResult(guard, ret);
}

#include "test-log-upload.moc"
