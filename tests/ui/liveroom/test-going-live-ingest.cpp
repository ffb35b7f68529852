/* The start button to a real ingest: the course check against the
 * platform double, the real output handler streaming to nginx, whose
 * publish checks the double answers, and a private PulseAudio. What the
 * ingest accepts, and what the lecturer sees when it refuses. */

#include "liveroom-support.hpp"

#include "ui_ZIZBasic.h"

#include <ziz-fixtures/nginx-rtmp.hpp>

#include <QMessageBox>
#include <QThread>

using namespace liveroom;

class TestGoingLiveIngest : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	std::unique_ptr<ziz::fixtures::NginxRtmp> ngx;
	ZIZBasic *w = nullptr;

	QString Buttons() const { return LiveButtons(w); }

	/* The course check answers with a push URL into `app` of the ingest,
	 * after `delayMs`. */
	void PushTo(const std::string &app, int delayMs = 0)
	{
		const std::string url = ngx->url().substr(0, ngx->url().rfind('/')) + "/" + app + "/c5001?auth_key=abc";
		QVERIFY(pd->addRule("{\"match\":{\"method\":\"GET\",\"path\":\"/api/v2/activities/5001\"},"
				    "\"reply\":{\"status\":200,\"delay_ms\":" + std::to_string(delayMs) +
				    ",\"json\":{\"meta\":{\"video\":{\"video_id\":77,\"push_url\":\"" + url + "\"}}}}}"));
	}

private slots:
	void initTestCase()
	{
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		ziz::fixtures::NginxRtmp::Options options;
		options.applicationLines = {"on_publish " + pd->siteUrl() + "/rtmp/on_publish;"};
		options.serverLines = {"application deny { live on; deny publish all; }"};
		ngx = std::make_unique<ziz::fixtures::NginxRtmp>(options);
		QVERIFY2(ngx->start(), ngx->error().c_str());
	}

	void cleanupTestCase() { ngx.reset(); }

	void init()
	{
		QVERIFY(pd->reset());
		UsePlatform(*pd);
		config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", true);
		ChooseCourse5001(*pd);
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		mw::Log().Clear();
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
	}

	void acceptedPublishGoesLiveUnderTheCourseName()
	{
		PushTo("live");
		w->ui->startStreamBtn->click();
		QCOMPARE(Buttons(), QString("-P-"));
		QTRY_COMPARE_WITH_TIMEOUT(Buttons(), QString("--X"), 20000);

		/* What nginx parsed out of the stream key. */
		const QJsonArray publishes = Requests(*pd, "/rtmp/on_publish");
		QCOMPARE(publishes.size(), 1);
		const QString form = publishes[0].toObject()["body"].toString();
		for (const char *pair : {"app=live", "name=c5001", "auth_key=abc", "isPortrait=0", "apptype=mac1_1_9"})
			QVERIFY2(form.split('&').contains(pair), qPrintable(pair + (": " + form)));
		QVERIFY(pd->waitWs("/meta/subscribe", 1, 8000));

		WhenShown<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		w->ui->stopStreamBtn->click();
		QTRY_COMPARE_WITH_TIMEOUT(Buttons(), QString("S--"), 10000);
		QVERIFY(pd->waitWs("/meta/disconnect", 1, 8000));
		/* The ingest's address may show; the stream key never does. */
		for (const std::string &line : mw::Log().Lines())
			QVERIFY2(line.find("auth_key") == std::string::npos && line.find("c5001?") == std::string::npos,
				 line.c_str());
	}

	/* The lecturer closes the window right after the start: the answer
	 * that the close's own pending events would deliver starts nothing,
	 * and the ingest never sees a publish. */
	void aCloseRightAfterTheStartPublishesNothing()
	{
		UsePlatform(*pd, 30000);
		PushTo("live", 300);
		w->ui->startStreamBtn->click();
		QVERIFY(pd->waitHttp("/api/v2/activities/5001", 1, 8000));
		/* The answer comes in while the window does not look, so it waits
		 * in the window's queue when the close begins. */
		QThread::msleep(1500);
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
		/* Long past the answer, and past a publish's round trip. */
		QTest::qWait(1500);
		QCOMPARE(Requests(*pd, "/rtmp/on_publish").size(), 0);
		QVERIFY(!mw::Log().Contains("==== User Start Live broadcast"));
	}

	void refusedPublishReturnsToTheStartButton_data()
	{
		QTest::addColumn<QString>("app");
		QTest::addColumn<QString>("publishRule");
		QTest::newRow("application denies") << "deny" << QString();
		QTest::newRow("publish check answers 403")
			<< "live" << "{\"match\":{\"path\":\"/rtmp/on_publish\"},\"reply\":{\"status\":403,\"body\":\"no\"}}";
	}

	void refusedPublishReturnsToTheStartButton()
	{
		QFETCH(QString, app);
		QFETCH(QString, publishRule);
		PushTo(app.toStdString());
		if (!publishRule.isEmpty())
			QVERIFY(pd->addRule(publishRule.toStdString()));
		config_set_bool(w->Config(), "Output", "Reconnect", false);

		mw::BoxRecorder boxes;
		w->ui->startStreamBtn->click();
		QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 20000);
		QCOMPARE(boxes.boxes[0].title, LocaleQText("Output.ConnectFail.Title"));
		QVERIFY2(!boxes.boxes[0].text.contains("auth_key=abc"), qPrintable(boxes.boxes[0].text));
		QTRY_COMPARE(Buttons(), QString("S--"));
		QVERIFY(!w->liveStarted);
		/* The comments stay for the next start. */
		QVERIFY(pd->waitWs("/meta/subscribe", 1, 8000));
		QTest::qWait(300);
		QCOMPARE(boxes.boxes.size(), 1);
		QVERIFY(w->commentsConnected);
		QVERIFY(SentMessages(*pd, "/meta/disconnect").isEmpty());
		if (app == "live")
			QCOMPARE(Requests(*pd, "/rtmp/on_publish").size(), 1);
	}
};

MW_TEST_MAIN(TestGoingLiveIngest, .pulse = true)

#include "test-going-live-ingest.moc"
