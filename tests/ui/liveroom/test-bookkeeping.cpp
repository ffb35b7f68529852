/* The main window's own bookkeeping, against the platform double: the log
 * upload of each close (numbered back to the course list, "End" at quit,
 * bounded while the platform refuses or stalls), the per-channel report of
 * the saved audio devices, and the scene list of the multiview projector. */

#include "liveroom-support.hpp"

#include "activity-dialog.hpp"
#include "ui_ZIZBasic.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QRegularExpression>

using namespace liveroom;

static const char *const kUploadPath = "/api/v1/system/upload/appLog";

static int listRefreshes = 0;

/* The course list, counting its reloads. */
class CountingList : public ActivityDialog {
public:
	void ActivityInit() override {}
	void refreshActivityList() override { listRefreshes++; }
};

/* The "logFile" parts the double received, in arrival order. */
static QList<QJsonObject> LogParts(const PlatformDouble &pd)
{
	QList<QJsonObject> parts;
	for (const QJsonValue &request : Requests(pd, kUploadPath))
		for (const QJsonValue &part : request.toObject()["parts"].toArray())
			if (part.toObject()["name"].toString() == "logFile")
				parts << part.toObject();
	return parts;
}

class TestBookkeeping : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	ZIZBasic *w = nullptr;

	void Open()
	{
		ChooseCourse5001(*pd);
		w = mw::OpenMainWindow();
		QVERIFY(w);
	}

private slots:
	void initTestCase()
	{
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		ZIZApp::WindowFactory().createActivityList = []() -> ActivityDialog * { return new CountingList; };
		CurrentApp()->showActivityList();
	}

	void init()
	{
		QVERIFY(pd->reset());
		QVERIFY(pd->acceptHttp());
		UsePlatform(*pd);
		mw::Log().Clear();
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
	}

	/* The first case of the process: its upload counter starts at 0. */
	void closesToTheCourseListUploadNumberedLogs()
	{
		/* As the course list closes the window, then by its close button. */
		Open();
		QVERIFY(mw::CloseMainWindow());
		QVERIFY(pd->waitHttp(kUploadPath, 1, 10000));
		Open();
		const int refreshes = listRefreshes;
		w->ui->pushbt_main_close->click();
		QTRY_VERIFY(!ZIZBasic::Get());
		QCOMPARE(listRefreshes, refreshes + 1);
		w = nullptr;
		QVERIFY(pd->waitHttp(kUploadPath, 2, 10000));
		const QRegularExpression name("^PC_1001_\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}_(\\d+)\\.txt$");
		const QList<QJsonObject> parts = LogParts(*pd);
		QCOMPARE(parts.size(), 2);
		for (int n = 0; n < 2; n++) {
			const QString file = parts[n]["filename"].toString();
			const QRegularExpressionMatch match = name.match(file);
			QVERIFY2(match.hasMatch(), qPrintable(file));
			QCOMPARE(match.captured(1), QString::number(n));
			QCOMPARE(parts[n]["content_type"].toString(), QString("text/plain"));
		}
		for (const QJsonValue &request : Requests(*pd, kUploadPath)) {
			QCOMPARE(Header(request.toObject(), "User-Agent"), QString("mivoralive 1.1.9 (mac)"));
			QCOMPARE(request.toObject()["query"].toString(), QString("from=pc"));
		}
	}

	void savedDevicesAreReportedOncePerChannel()
	{
		/* The collection the first window saved holds no entry for the
		 * channels without a source. */
		Open();
		QVERIFY(mw::CloseMainWindow());
		mw::Log().Clear();
		Open();
		QStringList report;
		for (const std::string &line : mw::Log().Lines())
			if (line.find("PeintAudioDevices channel:") != std::string::npos)
				report << QString::fromStdString(line);
		QCOMPARE(report.size(), 6);
		for (int channel = 1; channel <= 6; channel++)
			QVERIFY2(report[channel - 1].contains(QString("PeintAudioDevices channel:%1 ").arg(channel)),
				 qPrintable(report.join('\n')));
		QVERIFY(report[4].endsWith("PeintAudioDevices channel:5 name:Disabled"));
		QVERIFY(!report.join('\n').contains("AuxAudioDevice3"));
	}

	void multiviewGetsTheScenesInListOrder()
	{
		Open();
		QStringList expected{"held before"};
		for (int i = 0; i < w->ui->scenes->count(); i++)
			expected << w->ui->scenes->item(i)->text();
		QCOMPARE(expected.size(), 5);

		/* Appended after what the list already holds. */
		ziz_frontend_source_list list = {};
		ziz_source_t *held = ziz_source_create_private("color_source", "held before", nullptr);
		da_push_back(list.sources, &held);
		w->ziz_frontend_get_scenes(&list);

		QStringList names;
		for (size_t i = 0; i < list.sources.num; i++)
			names << QString::fromUtf8(ziz_source_get_name(list.sources.array[i]));
		QCOMPARE(names, expected);
		/* Each scene came with a reference of its own. */
		for (size_t i = 0; i < list.sources.num; i++)
			ziz_source_release(list.sources.array[i]);
		da_free(list.sources);
		for (const QString &scene : expected.mid(1))
			QVERIFY2(ZIZSourceTake(ziz_get_source_by_name(scene.toUtf8())), qPrintable(scene));
	}

	/* The last cases: a stalled upload may still run in the double. */
	void quitUploadEndsWithinItsTimeOut_data()
	{
		QTest::addColumn<bool>("stall");
		QTest::newRow("refused") << false;
		QTest::newRow("stalled") << true;
	}

	void quitUploadEndsWithinItsTimeOut()
	{
		QFETCH(bool, stall);
		Open();
		if (stall)
			QVERIFY(pd->addRule(std::string("{\"match\":{\"path\":\"") + kUploadPath +
					    "\"},\"reply\":{\"status\":200,\"json\":{\"result\":\"ok\"},\"delay_ms\":120000}}"));
		else
			QVERIFY(pd->refuseHttp());

		QElapsedTimer elapsed;
		elapsed.start();
		CurrentApp()->ZIZMainClose(true);
		const qint64 took = elapsed.elapsed();
		QTRY_VERIFY(!ZIZBasic::Get());
		w = nullptr;
		QVERIFY2(took < 40000, qPrintable(QString::number(took)));
		if (!stall)
			return;
		/* It was sent in full and waited for, up to its time-out. */
		QVERIFY2(took >= 25000, qPrintable(QString::number(took)));
		const QList<QJsonObject> parts = LogParts(*pd);
		QCOMPARE(parts.size(), 1);
		QVERIFY2(QRegularExpression("^PC_1001_\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}_End\\.txt$")
				 .match(parts[0]["filename"].toString())
				 .hasMatch(),
			 qPrintable(parts[0]["filename"].toString()));
	}
};

MW_TEST_MAIN(TestBookkeeping, .logFile = true)

#include "test-bookkeeping.moc"
