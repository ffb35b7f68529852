/* The live room's road to a live and back, against the platform double's
 * HTTP and Bayeux servers and a scripted output handler: the course check's
 * outcomes, the service built from the push URL, the comment connection,
 * the live-started notice and the stop question. */

#include "liveroom-support.hpp"

#include "../common/x-input.hpp"
#include "../mainwindow/scripted-handler.hpp"

#include "CommentDialog.hpp"
#include "CommentListItem.hpp"
#include "activity-list-dialog.hpp"
#include "device-test-widget.hpp"
#include "window-basic-settings.hpp"
#include "mongolian-layer-widget.hpp"
#include "ui_ZIZBasic.h"

#include <QMessageBox>
#include <QNetworkReply>
#include <QTextEdit>

using namespace liveroom;

/* A click as a person makes it: the pointer moved onto the middle of
 * `target` and button 1 pressed there, through the X server. False when
 * something else is on top. */
static bool ClickThroughX(QWidget *target)
{
	return QApplication::widgetAt(target->mapToGlobal(target->rect().center())) == target &&
	       x_input::RealClick(target);
}

/* The platform's boxes that show now. */
static QStringList TextBoxesShown()
{
	QStringList texts;
	for (QWidget *widget : QApplication::topLevelWidgets())
		if (auto *box = qobject_cast<TextMessageBox *>(widget); box && box->isVisible())
			texts << box->textBox->toPlainText();
	return texts;
}

static std::string Setting(ziz_service_t *service, const char *key)
{
	ZIZData settings = ZIZDataTake(ziz_service_get_settings(service));
	return ziz_data_get_string(settings, key);
}

class TestGoingLive : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	ZIZBasic *w = nullptr;
	ScriptedHandler *h = nullptr;

	QString Buttons() const { return LiveButtons(w); }

	void Open(ClassType type = ClassTypeStandard)
	{
		ChooseCourse5001(*pd, type);
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		h = ScriptedHandler::current;
		QVERIFY(h);
	}

	/* Rules for the course check's reply. */
	void CheckReplies(const QString &reply)
	{
		QVERIFY(pd->addRule(QString("{\"match\":{\"method\":\"GET\",\"path\":\"/api/v2/activities/5001\"},"
					    "\"reply\":%1}")
					    .arg(reply)
					    .toStdString()));
	}

	/* The check's answer for course `id`: its video id, a push URL, a delay. */
	void CheckAnswers(int id, int videoId, const QString &pushUrl, int delayMs = 0)
	{
		QVERIFY(pd->addRule(QString("{\"match\":{\"method\":\"GET\",\"path\":\"/api/v2/activities/%1\"},"
					    "\"reply\":{\"status\":200,\"delay_ms\":%2,\"json\":{\"meta\":{\"video\":"
					    "{\"video_id\":%3,\"push_url\":\"%4\"}}}}}")
					    .arg(id)
					    .arg(delayMs)
					    .arg(videoId)
					    .arg(pushUrl)
					    .toStdString()));
	}

	/* The course 5002 chosen in the course list while this window stays. */
	void ChooseCourse5002()
	{
		UserInfo_t user = CurrentApp()->getUserInfo();
		user->class_info.activity_id = "5002";
		user->class_info.video_id = "78";
		user->class_info.title = QString::fromUtf8("线性代数");
		user->class_info.push_url = "rtmp://127.0.0.1:1935/live/alilive5002?auth_key=def";
		CurrentApp()->MainInit();
		QCOMPARE(ZIZBasic::Get(), w);
	}

	/* What the course list says when it refuses a card of course 5002. */
	QStringList ChooseInCourseList()
	{
		QStringList texts;
		WhenShown<TextMessageBox>([&texts](TextMessageBox *box) {
			texts << box->textBox->toPlainText();
			box->okButton->click();
		});
		ActivityListDialog list;
		ClassItemData item;
		item.id = 5002;
		item.status = QString::fromUtf8("进行中");
		item.push_url = "rtmp://127.0.0.1:1935/live/alilive5002?auth_key=def";
		list.toRecord(item);
		return texts;
	}

	/* Waits until the course check has been answered and judged. */
	bool WaitChecked(PlatformBoxes &boxes, int expectedBoxes)
	{
		return QTest::qWaitFor(
			[&]() { return boxes.texts.size() >= expectedBoxes && !w->ui->perpareStreamBtn->isVisible(); },
			8000);
	}

private slots:
	void initTestCase()
	{
		ScriptedHandler::Install();
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", true);
	}

	void init()
	{
		QVERIFY(pd->reset());
		QVERIFY(pd->acceptHttp());
		UsePlatform(*pd);
		config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", true);
		mw::Log().Clear();
	}

	void cleanup()
	{
		if (h)
			h->streamingActive = h->delayActive = false;
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
		h = nullptr;
	}

	void courseCheckFailuresReturnToIdle_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<QString>("box");
		const QString network = QString::fromUtf8("开始直播失败,网络连接失败,请重新点击");
		QTest::newRow("refused") << QString() << network;
		QTest::newRow("500") << "{\"status\":500,\"json\":{\"meta\":{\"video\":{\"video_id\":9}}}}" << network;
		QTest::newRow("held past the time-out") << "{\"status\":200,\"body\":\"{}\",\"delay_ms\":4000}" << network;
		QTest::newRow("empty body") << "{\"status\":200,\"body\":\"\"}" << QString::fromUtf8("开始直播失败,请重新点击");
		QTest::newRow("deleted") << "{\"status\":200,\"json\":{\"result\":\"fail\",\"message\":\"activity not found\"}}"
					 << QString::fromUtf8("开始直播失败,当前课程已被删除");
	}

	void courseCheckFailuresReturnToIdle()
	{
		QFETCH(QString, reply);
		QFETCH(QString, box);
		Open();
		if (reply.isEmpty())
			QVERIFY(pd->refuseHttp());
		else
			CheckReplies(reply);
		ziz_service_t *before = w->streamService;

		PlatformBoxes boxes;
		w->ui->startStreamBtn->click();
		QCOMPARE(Buttons(), QString("-P-"));
		QVERIFY(WaitChecked(boxes, 1));
		/* Nothing else arrives later: one box, exactly. */
		QTest::qWait(300);
		QCOMPARE(boxes.texts, QStringList{box});
		QCOMPARE(Buttons(), QString("S--"));
		QCOMPARE(h->streamStarts, 0);
		QCOMPARE(w->streamService.Get(), before);
		QVERIFY(!w->commentsConnected);
		/* No address in the check's lines. */
		for (const std::string &line : mw::Log().Lines())
			QVERIFY2(line.find("://") == std::string::npos, line.c_str());
	}

	void existingCourseStartsTheLive_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("videoId");
		/* The double's own answer for 5001. */
		QTest::newRow("default") << QString() << "rtmp://127.0.0.1:1935/live/"
					 << "c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9" << "77";
		QTest::newRow("fail in a title")
			<< "{\"status\":200,\"json\":{\"meta\":{\"video\":{\"video_id\":4294967301,\"title\":\"failover\","
			   "\"push_url\":\"rtmp://h/live/s\"}}}}"
			<< "rtmp://h/live/" << "s&isPortrait=0&apptype=mac1_1_9" << "4294967301";
		/* An answer that names no video keeps the course's own id. */
		QTest::newRow("not JSON") << "{\"status\":200,\"body\":\"<html>ok</html>\"}"
					  << "rtmp://127.0.0.1:1935/live/"
					  << "c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9" << "77";
		QTest::newRow("no video id") << "{\"status\":200,\"json\":{\"meta\":{\"video\":{\"push_url\":\"rtmp://h/live/s\"}}}}"
					     << "rtmp://h/live/" << "s&isPortrait=0&apptype=mac1_1_9" << "77";
		QTest::newRow("no video") << "{\"status\":200,\"json\":{\"meta\":{}}}"
					  << "rtmp://127.0.0.1:1935/live/"
					  << "c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9" << "77";
		QTest::newRow("no push URL") << "{\"status\":200,\"json\":{\"meta\":{\"video\":{\"video_id\":5,\"push_url\":\"\"}}}}"
					     << "rtmp://127.0.0.1:1935/live/"
					     << "c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9" << "5";
	}

	void existingCourseStartsTheLive()
	{
		QFETCH(QString, reply);
		QFETCH(QString, server);
		QFETCH(QString, key);
		QFETCH(QString, videoId);
		Open(ClassTypeUnset);
		if (!reply.isEmpty())
			CheckReplies(reply);

		PlatformBoxes boxes;
		w->ui->startStreamBtn->click();
		QTRY_COMPARE_WITH_TIMEOUT(h->streamStarts, 1, 8000);
		QCOMPARE(CurrentApp()->getUserInfo()->class_info.type, ClassTypeStandard);
		QCOMPARE(Buttons(), QString("-P-"));
		QVERIFY(boxes.texts.isEmpty());
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "server")), server);
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "key")), key);
		QCOMPARE(QString(ziz_service_get_id(h->lastService)), QString("rtmp_custom"));
		QCOMPARE(CurrentApp()->getUserInfo()->class_info.video_id, videoId);
		QVERIFY(mw::Log().Contains("==== User Start Live broadcast ===="));

		/* The comments follow the course's channel. */
		QVERIFY(pd->waitWs("/meta/subscribe", 1, 8000));
		for (const QJsonObject &subscribe : SentMessages(*pd, "/meta/subscribe"))
			QCOMPARE(subscribe["subscription"].toString(), "/video/" + videoId);

		h->StreamStarted();
		QTRY_COMPARE(Buttons(), QString("--X"));
		QVERIFY(w->liveStarted);

		for (const std::string &line : mw::Log().Lines()) {
			QVERIFY2(line.find("auth_key") == std::string::npos, line.c_str());
			QVERIFY2(line.find("rtmp://") == std::string::npos, line.c_str());
		}
	}

	/* While the check waits, and again while the stream connects, the
	 * course list refuses another course as it does during a live. */
	void aLiveBeingPreparedKeepsItsCourse()
	{
		/* The answer is held well inside the transfer time-out. */
		UsePlatform(*pd, 30000);
		Open();
		CheckAnswers(5001, 77, "rtmp://127.0.0.1:1935/live/c5001?auth_key=abc", 1500);
		w->ui->startStreamBtn->click();
		QCOMPARE(Buttons(), QString("-P-"));
		QCOMPARE(ChooseInCourseList(), QStringList{QString::fromUtf8("直播间正在直播,请关闭直播后切换课程")});
		QCOMPARE(CurrentApp()->getUserInfo()->class_info.activity_id, QString("5001"));

		QTRY_COMPARE_WITH_TIMEOUT(h->streamStarts, 1, 8000);
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "key")),
			 QString("c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9"));
		/* Connecting: still refused, and new output settings keep the
		 * handler that is connecting. */
		QCOMPARE(ChooseInCourseList(), QStringList{QString::fromUtf8("直播间正在直播,请关闭直播后切换课程")});
		const int updates = h->updates;
		w->ResetOutputs();
		QCOMPARE(ScriptedHandler::current, h);
		QCOMPARE(h->updates, updates + 1);

		/* A stream that could not connect gives the course list free. */
		mw::BoxRecorder boxes;
		h->StreamStopped(ZIZ_OUTPUT_CONNECT_FAILED);
		QTRY_COMPARE(Buttons(), QString("S--"));
		QVERIFY(!CurrentApp()->IsZIZRun());
	}

	/* A re-initialisation for another course forgets the check begun for
	 * the previous one: nothing starts, the start button is back. */
	void anotherCourseDropsThePendingCheck()
	{
		/* The answer is held well inside the transfer time-out. */
		UsePlatform(*pd, 30000);
		Open();
		CheckAnswers(5001, 77, "rtmp://127.0.0.1:1935/live/c5001?auth_key=abc", 800);
		PlatformBoxes boxes;
		w->ui->startStreamBtn->click();
		QVERIFY(pd->waitHttp("/api/v2/activities/5001", 1, 8000));
		ChooseCourse5002();
		QCOMPARE(Buttons(), QString("S--"));
		QVERIFY(!CurrentApp()->IsZIZRun());
		/* Past the answer's time: no start, no box. */
		QTest::qWait(1500);
		QCOMPARE(h->streamStarts, 0);
		QVERIFY(boxes.texts.isEmpty());
		QCOMPARE(CurrentApp()->getUserInfo()->class_info.video_id, QString("78"));
	}

	/* The second course of one window streams with its own key, from the
	 * start button (its check names no push URL) and from the tray. */
	void aSecondCourseStreamsWithItsOwnKey()
	{
		Open();
		ChooseCourse5002();
		CheckAnswers(5002, 78, QString());
		w->ui->startStreamBtn->click();
		QTRY_COMPARE_WITH_TIMEOUT(h->streamStarts, 1, 8000);
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "server")), QString("rtmp://127.0.0.1:1935/live/"));
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "key")),
			 QString("alilive5002?auth_key=def&isPortrait=0&apptype=mac1_1_9"));
		h->StreamStopped(0);
		QTRY_COMPARE(Buttons(), QString("S--"));

		/* The tray's stream action skips the check. */
		h->lastService = nullptr;
		QVERIFY(QMetaObject::invokeMethod(w, "on_streamButton_clicked"));
		QCOMPARE(h->streamStarts, 2);
		QCOMPARE(QString::fromStdString(Setting(h->lastService, "key")),
			 QString("alilive5002?auth_key=def&isPortrait=0&apptype=mac1_1_9"));
	}

	/* A check answered while the settings are open: the box says why and
	 * the live room is ready again, never left preparing. */
	void settingsOpenDuringTheCheckEndsReady()
	{
		/* The answer is held well inside the transfer time-out. */
		UsePlatform(*pd, 30000);
		Open();
		CheckAnswers(5001, 77, "rtmp://127.0.0.1:1935/live/c5001?auth_key=abc", 300);
		PlatformBoxes boxes;
		bool settingsShown = false;
		WhenShown<ZIZBasicSettings>([&](ZIZBasicSettings *settings) {
			settingsShown = true;
			QTest::qWaitFor([&]() { return !boxes.texts.isEmpty(); }, 8000);
			settings->reject();
		});
		w->ui->startStreamBtn->click();
		w->ui->pushbt_main_set->click();
		QVERIFY(settingsShown);
		QCOMPARE(boxes.texts, QStringList{QString::fromUtf8("设置窗口打开时无法开始直播,请关闭设置后重新开始")});
		QCOMPARE(Buttons(), QString("S--"));
		QCOMPARE(h->streamStarts, 0);
		QVERIFY(!w->commentsConnected);
		QVERIFY(!CurrentApp()->IsZIZRun());
	}

	void unconnectedErrorSlotReturnsToReady()
	{
		Open();
		w->ui->startStreamBtn->hide();
		w->ui->perpareStreamBtn->show();
		PlatformBoxes boxes;
		w->BeginLiveBroadcastError();
		QCOMPARE(boxes.texts, QStringList{QString::fromUtf8("开始直播失败,请重新开始")});
		QCOMPARE(Buttons(), QString("S--"));
	}

	void courseCheckCarriesNoHeaderOfItsOwn()
	{
		Open();
		w->ui->startStreamBtn->click();
		QTRY_COMPARE_WITH_TIMEOUT(h->streamStarts, 1, 8000);
		QJsonArray checks = Requests(*pd, "/api/v2/activities/5001");
		QCOMPARE(checks.size(), 1);
		const QJsonObject check = checks[0].toObject();
		QCOMPARE(check["method"].toString(), QString("GET"));
		for (const char *header : {"Authorization", "Content-Type", "Accept"})
			QVERIFY2(Header(check, header).isNull(), header);
	}

	void linkMicCourseStaysIdle()
	{
		Open(ClassTypeLinkMic);
		ziz_service_t *before = w->streamService;
		PlatformBoxes boxes;
		w->ui->startStreamBtn->click();
		QVERIFY(WaitChecked(boxes, 1));
		QCOMPARE(boxes.texts, QStringList{QString::fromUtf8("当前课程为连麦模式,请使用手机或Windows直播助手直播.")});
		QCOMPARE(Buttons(), QString("S--"));
		QCOMPARE(w->streamService.Get(), before);
		QCOMPARE(h->streamStarts, 0);
	}

	void refusedStartStillConnectsTheComments()
	{
		Open();
		h->streamStartResult = false;
		mw::BoxRecorder critical;
		w->ui->startStreamBtn->click();
		QTRY_COMPARE_WITH_TIMEOUT(h->streamStarts, 1, 8000);
		QCOMPARE(critical.boxes.size(), 1);
		QCOMPARE(critical.boxes[0].title, LocaleQText("Output.StartStreamFailed"));
		QCOMPARE(Buttons(), QString("S--"));
		QVERIFY(pd->waitWs("/meta/subscribe", 1, 8000));
	}

	void deviceTestGatesTheStart()
	{
		Open(ClassTypeUnset);
		config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", false);
		ziz_service_t *before = w->streamService;
		bool shown = false;
		WhenShown<DeviceTest_widgit>([&shown](DeviceTest_widgit *dialog) {
			shown = true;
			dialog->ui.close_Button->click();
		});
		w->ui->startStreamBtn->click();
		QVERIFY(shown);
		QCOMPARE(CurrentApp()->getUserInfo()->class_info.type, ClassTypeUnset);
		QCOMPARE(Buttons(), QString("S--"));
		QCOMPARE(w->streamService.Get(), before);
		QTest::qWait(200);
		QCOMPARE(Requests(*pd, "/api/v2/activities/5001").size(), 0);
		/* The close button stored the box (unticked). */
		QVERIFY(config_has_user_value(AppGlobalConfig(), "user_info", "TestDevice"));
		QVERIFY(!config_get_bool(AppGlobalConfig(), "user_info", "TestDevice"));
	}

	void noticeIsCentredAndFadesOnTwentyTicks()
	{
		Open();
		w->move(100, 50);
		QTRY_COMPARE(w->pos(), QPoint(100, 50));
		w->StartStreaming();
		h->StreamStarted();
		QTRY_VERIFY(w->startEffect);
		MongolianLayerWidget *notice = w->startEffect;
		QVERIFY(QTest::qWaitForWindowExposed(notice));
		QCOMPARE(notice->geometry(), QRect(w->x() + (w->width() - 210) / 2, w->y() + (w->height() - 90) / 2, 210, 90));

		/* The ticks by hand: the opacity steps, then the close on the 20th. */
		w->startEffectTimer->stop();
		QPointer<QTimer> timer = w->startEffectTimer.data();
		for (int tick = 1; tick <= 19; tick++) {
			w->slot_StartStreamingEffectTimerEvent();
			QVERIFY2(notice->isVisible(), qPrintable(QString::number(tick)));
			QVERIFY(qAbs(notice->windowOpacity() - (1.0 - 0.05 * tick)) < 0.01);
		}
		QPointer<MongolianLayerWidget> guard(notice);
		w->slot_StartStreamingEffectTimerEvent();
		QTRY_VERIFY(!guard);
		QTRY_VERIFY(!timer);
		QCOMPARE(ZIZBasic::Effect_color, 1.0f);

		/* A second live fades from full opacity again. */
		w->StartStreamingEffect();
		w->startEffectTimer->stop();
		w->slot_StartStreamingEffectTimerEvent();
		QVERIFY(qAbs(w->startEffect->windowOpacity() - 0.95) < 0.01);

		/* A start in the middle of a fade leaves one notice and one timer. */
		QPointer<QTimer> first = w->startEffectTimer.data();
		QPointer<MongolianLayerWidget> firstNotice = w->startEffect.data();
		w->StartStreamingEffect();
		QVERIFY(!first);
		QTRY_VERIFY(!firstNotice);
		QCOMPARE(w->findChildren<MongolianLayerWidget *>().size(), 1);
		QCOMPARE(ZIZBasic::Effect_color, 1.0f);
		w->slot_StartStreamingEffectTimerEvent();
		QVERIFY(qAbs(w->startEffect->windowOpacity() - 0.95) < 0.01);
	}

	void noticeClosesAboutTwoSecondsAfterTheStart()
	{
		Open();
		w->StartStreaming();
		h->StreamStarted();
		QTRY_VERIFY(w->startEffect);
		QPointer<MongolianLayerWidget> notice = w->startEffect.data();
		QElapsedTimer shown;
		shown.start();
		QTRY_VERIFY_WITH_TIMEOUT(!notice, 5000);
		QVERIFY2(shown.elapsed() >= 1800, qPrintable(QString::number(shown.elapsed())));
	}

	void stopAsksAndYesStopsAtOnce_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("text");
		QTest::newRow("standard") << int(ClassTypeStandard) << QString::fromUtf8("确定要停止直播?");
		QTest::newRow("link-mic") << int(ClassTypeLinkMic)
					  << QString::fromUtf8("系统录播功能仅支持5分钟内再次续拍,断开超过了5分钟再次直播会覆盖原来"
							       "录制的视频.\n\t\t\t确定要停止直播吗？");
	}

	void stopAsksAndYesStopsAtOnce()
	{
		QFETCH(int, type);
		QFETCH(QString, text);
		Open(ClassType(type));
		w->BeginLiveBroadcast();
		h->StreamStarted();
		QTRY_VERIFY(w->liveStarted);
		QVERIFY(pd->waitWs("/meta/subscribe", 1, 8000));

		/* No (or Escape) keeps the live and the comments. */
		{
			mw::BoxRecorder boxes;
			w->ui->stopStreamBtn->click();
			QCOMPARE(boxes.boxes.size(), 1);
			QCOMPARE(boxes.boxes[0].title, QString::fromUtf8("停止直播?"));
			QCOMPARE(boxes.boxes[0].text, text);
		}
		QCOMPARE(h->streamStops, 0);
		QVERIFY(w->commentsConnected);
		QVERIFY(!mw::Log().Contains("==== User Stop Live broadcast"));

		WhenShown<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		w->ui->stopStreamBtn->click();
		QCOMPARE(h->streamStops, 1);
		QVERIFY(h->lastStreamStopForced);
		QVERIFY(mw::Log().Contains("==== User Stop Live broadcast ===="));
		/* The comments go before the stream reports its stop. */
		QVERIFY(pd->waitWs("/meta/disconnect", 1, 8000));
		QVERIFY(!SentMessages(*pd, "/meta/unsubscribe").isEmpty());
		QVERIFY(w->liveStarted);
		h->StreamStopped(0);
		QTRY_COMPARE(Buttons(), QString("S--"));
	}

	/* The comment panel belongs to the course: the next course in the same
	 * window starts with an empty panel and its own silence toggle, and
	 * what the platform still owes the previous course changes nothing. */
	void anotherCourseStartsTheCommentPanelAfresh()
	{
		Open();
		CommentDialog *panel = w->commentDialog;
		QListWidget *comments = panel->commentListWidget();
		QLabel *viewers = panel->viewerPage()->ui.WatchNumLable;
		const std::string silencePath = "/api/v1/videos/silence";
		const std::string banPath = "/api/v3/activities/comment/blacklist/add";
		auto publish = [this](const std::string &data) {
			const PlatformDouble::Reply r =
				pd->bayeuxPublish("{\"channel\":\"/video/77\",\"data\":" + data + "}");
			const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
			return r.ok() && answer["delivered"].toInt() > 0;
		};

		/* Course A live: viewers, a comment, the room silenced. */
		w->BeginLiveBroadcast();
		h->StreamStarted();
		QTRY_VERIFY(w->liveStarted);
		QTRY_VERIFY_WITH_TIMEOUT(publish(R"({"type":"WATCHER","num":5,"user_id":9})"), 8000);
		QTRY_COMPARE(viewers->text(), QString::fromUtf8("当前观看人数: 5人"));
		QVERIFY(publish(R"({"type":"COMMENT","nickname":"学生","comment":"第一个问题","user_id":4242})"));
		QTRY_COMPARE(comments->count(), 1);
		QVERIFY(ClickThroughX(w->ui->allBannedBtn));
		QTRY_VERIFY(panel->isSilenced());
		QCOMPARE(Requests(*pd, silencePath)[0].toObject()["query"].toString(), QString("video_id=77&act=on"));

		/* A ban and the lifting of the silence that the platform has not
		 * answered when the lecturer leaves the course. */
		UsePlatform(*pd, 600000);
		for (const std::string &path : {silencePath, banPath})
			QVERIFY(pd->addRule("{\"match\":{\"path\":\"" + path +
					    "\"},\"reply\":{\"json\":{\"result\":\"ok\"},\"delay_ms\":600000},\"times\":1}"));
		auto *row = qobject_cast<CommentListItem *>(comments->itemWidget(comments->item(0)));
		QVERIFY(row);
		QVERIFY(ClickThroughX(row->ui.toolButton));
		QVERIFY(ClickThroughX(w->ui->allBannedBtn));
		QTRY_VERIFY(Requests(*pd, banPath).size() == 1 && Requests(*pd, silencePath).size() == 2);
		QCOMPARE(Requests(*pd, banPath)[0].toObject()["query"].toString(),
			 QString("activity_id=5001&target_id=4242"));
		QVERIFY(!w->ui->allBannedBtn->isEnabled());

		WhenShown<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		w->ui->stopStreamBtn->click();
		h->StreamStopped(0);
		QTRY_COMPARE(Buttons(), QString("S--"));
		UsePlatform(*pd);

		/* The same course again keeps its panel. */
		CurrentApp()->MainInit();
		QCOMPARE(comments->count(), 1);
		QVERIFY(panel->isSilenced());

		ChooseCourse5002();
		QCOMPARE(comments->count(), 0);
		QCOMPARE(panel->bannedListWidget()->count(), 0);
		QCOMPARE(viewers->text(), QString::fromUtf8("当前观看人数: 0人"));
		QCOMPARE(panel->currentViewerCount(), 0);
		QVERIFY(!panel->isSilenced());
		QVERIFY(w->ui->allBannedBtn->isEnabled());
		QVERIFY(w->ui->allBannedBtn->styleSheet().contains(":/res/images/littleView.png"));
		QVERIFY(w->ui->commentEdit->isEnabled());
		QCOMPARE(w->ui->commentEdit->placeholderText(), QString::fromUtf8("输入评论"));

		/* B's first press silences B, while A's requests are still out. */
		QVERIFY(ClickThroughX(w->ui->allBannedBtn));
		QTRY_VERIFY(panel->isSilenced());
		const QJsonArray asked = Requests(*pd, silencePath);
		QCOMPARE(asked.size(), 3);
		QCOMPARE(asked[2].toObject()["query"].toString(), QString("video_id=78&act=on"));

		/* A's requests end now, as a time-out would end them: B's panel
		 * keeps its state, and nobody is told of A's failures. */
		for (QNetworkReply *reply : panel->findChildren<QNetworkReply *>())
			reply->abort();
		QTRY_VERIFY(panel->findChildren<QNetworkReply *>().isEmpty());
		QVERIFY(panel->isSilenced());
		QVERIFY(w->ui->allBannedBtn->isEnabled());
		QCOMPARE(panel->bannedListWidget()->count(), 0);
		QCOMPARE(TextBoxesShown(), QStringList());
	}

	void stopWithoutALiveDoesNothing()
	{
		Open();
		mw::BoxRecorder boxes;
		QMetaObject::invokeMethod(w, "stopStreamBtn_clicked");
		QCOMPARE(boxes.boxes.size(), 0);
		QCOMPARE(h->streamStops, 0);
	}

	void pushUrlGivesServerAndKey_data()
	{
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");
		QTest::newRow("course") << "rtmp://127.0.0.1:1935/live/c5001?auth_key=abc" << "rtmp://127.0.0.1:1935/live/"
					<< "c5001?auth_key=abc&isPortrait=0&apptype=mac1_1_9";
		QTest::newRow("no query") << "rtmp://h/live/s" << "rtmp://h/live/" << "s&isPortrait=0&apptype=mac1_1_9";
		QTest::newRow("portrait kept") << "rtmp://h/live/s?isPortrait=1" << "rtmp://h/live/"
					       << "s?isPortrait=1&apptype=mac1_1_9";
		QTest::newRow("no slash") << "abc?x=1" << "" << "abc?x=1&isPortrait=0&apptype=mac1_1_9";
		QTest::newRow("server in the query") << "rtmp://h/a/s?u=rtmp://h/a/" << "rtmp://h/a/"
						     << "s?u=rtmp://h/a/&isPortrait=0&apptype=mac1_1_9";
	}

	void pushUrlGivesServerAndKey()
	{
		QFETCH(QString, url);
		QFETCH(QString, server);
		QFETCH(QString, key);
		Open();
		w->ReLoadService(url.toStdString(), false);
		QCOMPARE(QString(ziz_service_get_id(w->streamService)), QString("rtmp_custom"));
		QCOMPARE(QString(ziz_service_get_name(w->streamService)), QString("default_service"));
		QCOMPARE(QString::fromStdString(Setting(w->streamService, "server")), server);
		QCOMPARE(QString::fromStdString(Setting(w->streamService, "key")), key);

		ziz_service_t *kept = w->streamService;
		w->ReLoadService("", false);
		QCOMPARE(w->streamService.Get(), kept);
	}
};

MW_TEST_MAIN(TestGoingLive)

#include "test-going-live.moc"
