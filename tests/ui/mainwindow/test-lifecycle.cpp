/* The main window's life: construction, the close with its question, the
 * region frames, the quit and course-list ways out with their log uploads,
 * and what every close leaves behind. */

#include "mw-harness.hpp"
#include "scripted-handler.hpp"

#include "../widgets/modal-driver.hpp"

#include "activity-dialog.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-status-bar.hpp"

#include <PlatformDouble.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <sys/stat.h>

// Counts over the whole process and is not reset, so the tests compare it with a value taken
// beforehand.
static int listRefreshes = 0;

// Takes the place of the real course list. It skips the set-up and merely counts reloads, which
// shows whether closing the main window asked for one.
class CountingList : public ActivityDialog {
public:
	void ActivityInit() override {}
	void refreshActivityList() override { listRefreshes++; }
};

/* A region frame that notes whether the window was still up when it closed. */
class RegionFrame : public QWidget {
public:
	bool closedWhileWindowVisible = false;

protected:
	void closeEvent(QCloseEvent *event) override
	{
		// Noted inside the event, because the order of the frame closing and the window hiding can
		// no longer be told afterwards. Get() may be null if the window has already gone.
		closedWhileWindowVisible = ZIZBasic::Get() && ZIZBasic::Get()->isVisible();
		QWidget::closeEvent(event);
	}
};

// Filled while the question is open and read after close() has returned. `count` also shows
// whether the question came at all.
struct Asked {
	QString title, text;
	bool windowVisible = false;
	int count = 0;
};

/* Answers the close question and notes what it said. */
static void AnswerQuestion(Asked &asked, QMessageBox::StandardButton answer)
{
	// Call this before close(): the question blocks inside close() until it is answered, so a
	// handler set up later would come too late. `asked` is held by reference and has to outlive
	// the box.
	WhenShown<QMessageBox>([&asked, answer](QMessageBox *box) {
		asked.title = box->windowTitle();
		asked.text = box->text();
		asked.windowVisible = ZIZBasic::Get() && ZIZBasic::Get()->isVisible();
		asked.count++;
		// Clicking the real button ends the box in the same way as a user's answer.
		box->button(answer)->click();
	});
}

class TestLifecycle : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> platform;

	static ZIZBasic *Open(ClassType type = ClassTypeStandard)
	{
		// The course is chosen anew for each window, because closing a window clears the choice.
		// The stream address is on the loopback interface.
		mw::ChooseCourse("rtmp://127.0.0.1:1/live/lecture?token=t", type);
		return mw::OpenMainWindow();
	}

private slots:
	void initTestCase()
	{
		platform.reset(new PlatformDouble());
		QVERIFY2(platform->ok(), platform->error().c_str());
		// The double must be running before its address can be stored here.
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", platform->apiUrl().c_str());
		// Set before the list is shown, so that the list created is the counting one.
		ZIZApp::WindowFactory().createActivityList = []() -> ActivityDialog * { return new CountingList; };
		CurrentApp()->showActivityList();
		ScriptedHandler::Install();
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		// A box that a test waited for and that did not appear is counted as a timeout, so it
		// fails the test here even if the test itself passed.
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	void constructionLogsAndSamplesTheCpu()
	{
		mw::Log().Clear();
		ZIZBasic *w = Open();
		QVERIFY(w);
		std::vector<std::string> lines = mw::Log().Lines();
		int product = mw::Log().Find("mivora1.1.9 (mac)");
		QVERIFY(product >= 0);
		// The separator must come directly after the product line, with no other entry between
		// them.
		QCOMPARE(lines[size_t(product) + 1], std::string("300 ") + std::string(33, '-'));

		QVERIFY(w->cpuUsageTimer && w->cpuUsageTimer->isActive());
		QCOMPARE(w->cpuUsageTimer->interval(), 3000);
		QLabel *cpu = nullptr;
		// The label is found by its text, as there may be other labels in the status bar.
		for (QLabel *label : w->ui->statusbar->findChildren<QLabel *>())
			if (label->text().startsWith("CPU: "))
				cpu = label;
		QVERIFY(cpu);
		/* The timer's first tick shows the engine's rate (the profile's 20). */
		QRegularExpression figure("^CPU: \\d+\\.\\d%, (\\d+\\.\\d\\d) fps$");
		auto fps = [&]() {
			QRegularExpressionMatch m = figure.match(cpu->text());
			// Text that is not a complete figure yet gives -1, which fails the test for > 15 and
			// keeps the wait going.
			return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
		};
		// The timer ticks every 3000 ms, so 10 seconds leave room for three ticks. Accepting 15 to
		// 25 around the expected 20 allows for an uneven frame rate.
		QTRY_VERIFY_WITH_TIMEOUT(fps() > 15.0, 10000);
		QVERIFY(fps() < 25.0);
	}

	void secondWindowLoadsNoModules()
	{
		Open();
		QVERIFY(mw::CloseMainWindow());
		// Cleared after the first window has gone, so the count below covers the second window
		// alone. Loading modules would add more separators to the constructor's one.
		mw::Log().Clear();
		Open();
		QVERIFY(mw::Log().Contains("mivora1.1.9 (mac)"));
		QVERIFY(mw::Log().Contains("==== Startup complete"));
		QCOMPARE(mw::Log().CountLines("300 " + std::string(33, '-')), 1);
	}

	/* While this thread waits for a worker in an event loop of its own,
	 * a close of the window is put off; a second later it comes again and
	 * goes through. */
	void aCloseDuringAWaitForAWorkerComesASecondLater()
	{
		// A QPointer turns null when the window is destroyed, which is what the wait below looks
		// for.
		QPointer<ZIZBasic> w = Open();
		QVERIFY(w);
		bool accepted = true;
		QElapsedTimer sinceClose;
		// The worker sends the close back to this thread, where it runs inside the loop that waits
		// for that worker. The blocking connection makes the worker wait for the result, so
		// `accepted` and the timer are set before this call returns.
		ExecuteFuncSafeBlock([&]() {
			QMetaObject::invokeMethod(
				w.data(),
				[&]() {
					sinceClose.start();
					accepted = w->close();
				},
				Qt::BlockingQueuedConnection);
		});
		// The nested loop has ended, so nothing holds up the second attempt. The close that
		// follows is not triggered by the test.
		QCOMPARE(insideEventLoop.load(), (int64_t)0);
		QVERIFY(!accepted);
		QVERIFY(w && w->isVisible());
		qint64 goneAfter = -1;
		connect(w.data(), &QObject::destroyed, this, [&]() { goneAfter = sinceClose.elapsed(); });
		QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 15000);
		// The time is measured from the refused close. A shorter one would mean that the window
		// did not wait its full second.
		QVERIFY2(goneAfter >= 1000, qPrintable(QString("closed %1 ms after the first close").arg(goneAfter)));
	}

	void closeWithNothingActiveAsksNothing()
	{
		Open();
		/* Any box that shows during the close is counted and dismissed. */
		struct BoxWatch : QObject {
			int shown = 0;
			bool eventFilter(QObject *obj, QEvent *event) override
			{
				// The filter sits on the application and so sees the events of any widget,
				// whichever part of the close shows a box.
				if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(obj)) {
					shown++;
					// Rejected from the event loop and not from within its own show event, so that
					// the box is fully up first. Left open, it would block the close and hang the
					// test.
					QTimer::singleShot(0, obj, [obj]() { static_cast<QMessageBox *>(obj)->reject(); });
				}
				// False passes the event on, so the box behaves as usual.
				return false;
			}
		} watch;
		qApp->installEventFilter(&watch);
		// The result is kept and checked after the filter has been removed.
		bool closed = mw::CloseMainWindow();
		qApp->removeEventFilter(&watch);
		QVERIFY(closed);
		QCOMPARE(watch.shown, 0);
	}

	void closeQuestionWhileLive_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");
		QTest::newRow("standard") << int(ClassTypeStandard) << QString::fromUtf8("停止直播?")
					  << QString::fromUtf8("确定要停止直播?");
		// A link-mic course has its own wording, which warns that the recording can be continued
		// for five minutes only.
		QTest::newRow("link-mic") << int(ClassTypeLinkMic) << LocaleQText("ConfirmExit.Title")
					  << QString::fromUtf8("米沃拉正在直播中, 退出后录播功能仅支持五分钟内续拍, "
							       "否则将覆盖之前录像.\n\t\t\t确定是否退出 ?");
	}

	void closeQuestionWhileLive()
	{
		QFETCH(int, type);
		QFETCH(QString, title);
		QFETCH(QString, text);
		ZIZBasic *w = Open(ClassType(type));
		ScriptedHandler *handler = ScriptedHandler::current;
		// No stream runs. The flag makes the handler report one, which is enough for the window to
		// ask.
		handler->streamingActive = true;

		Asked asked;
		AnswerQuestion(asked, QMessageBox::No);
		w->close();
		QCOMPARE(asked.count, 1);
		QCOMPARE(asked.title, title);
		QCOMPARE(asked.text, text);
		/* No: the window and every output go on. */
		QVERIFY(ZIZBasic::Get() == w && w->isVisible());
		QCOMPARE(handler->streamStops, 0);
		QVERIFY(handler->streamingActive);
		// Without this, cleanup() would close a window that still reports a stream, and the
		// question would come again with nobody to answer it.
		handler->streamingActive = false;
	}

	void hiddenWindowIsShownBeforeTheQuestion()
	{
		ZIZBasic *w = Open();
		// Recording alone, without a stream, also brings up the question.
		ScriptedHandler::current->recordingActive = true;
		w->hide();
		Asked asked;
		AnswerQuestion(asked, QMessageBox::No);
		w->close();
		QCOMPARE(asked.count, 1);
		// Visibility was noted when the box appeared, so this shows that the window came back
		// before the question and not after it.
		QVERIFY(asked.windowVisible);
		ScriptedHandler::current->recordingActive = false;
	}

	/* Yes ends every output, and the stop notifications that are still on
	 * their way find the window torn down safely. */
	void yesStopsEveryOutput()
	{
		Open();
		ScriptedHandler *handler = ScriptedHandler::current;
		handler->streamingActive = true;
		handler->recordingActive = true;
		int streamStops = 0, recordStops = 0;
		bool forced = false;

		// Makes the handler report its stops, so that notifications are under way while the window
		// is torn down.
		handler->reportStops = true;

		Asked asked;
		AnswerQuestion(asked, QMessageBox::Yes);
		ZIZBasic::Get()->close();
		// Copied as soon as close() returns, before the wait below runs the events in which the
		// window goes away.
		streamStops = handler->streamStops;
		recordStops = handler->recordStops;
		forced = handler->lastStreamStopForced;
		QCOMPARE(asked.count, 1);
		QCOMPARE(streamStops, 1);
		QVERIFY(forced);
		QCOMPARE(recordStops, 1);
		QTRY_VERIFY(!ZIZBasic::Get());
		// Streaming and recording must not leave a hold that keeps the computer awake.
		QCOMPARE(CurrentApp()->SleepInhibitCount(), 0);
	}

	void regionFramesCloseBeforeTheWindowHides()
	{
		ZIZBasic *w = Open();
		ZIZScene scene = w->GetCurrentScene();
		QVERIFY(scene);
		// The frames belong to the test; the window is handed plain pointers to them.
		std::vector<std::unique_ptr<RegionFrame>> frames;
		for (int i = 0; i < 2; i++) {
			ZIZSource region =
				ZIZSourceTake(ziz_source_create("color_source", "region_monitor", nullptr, nullptr));
			QVERIFY(ziz_scene_add(scene, region));
			frames.emplace_back(new RegionFrame);
			frames.back()->show();
			w->SetRegionFrame(region, frames.back().get());
		}
		/* A frame that already went is only skipped. */
		ZIZSource gone = ZIZSourceTake(ziz_source_create("color_source", "region_monitor", nullptr, nullptr));
		QVERIFY(ziz_scene_add(scene, gone));
		{
			RegionFrame early;
			// The frame is destroyed at the end of this block while its source stays in the scene,
			// so the window has to notice that the pointer has gone.
			w->SetRegionFrame(gone, &early);
		}

		struct Removals {
			int whileVisible = 0;
		} removals;
		// Counts the region items that leave the scene while the window is still visible.
		// Filtering by name keeps the removal of other items out of the count.
		ZIZSignal removed(ziz_source_get_signal_handler(ziz_scene_get_source(scene)), "item_remove",
				  [](void *param, calldata_t *cd) {
					  ziz_sceneitem_t *item = (ziz_sceneitem_t *)calldata_ptr(cd, "item");
					  if (strcmp(ziz_source_get_name(ziz_sceneitem_get_source(item)),
						     "region_monitor") == 0 &&
					      ZIZBasic::Get() && ZIZBasic::Get()->isVisible())
						  static_cast<Removals *>(param)->whileVisible++;
				  },
				  &removals);
		// Gives up the test's own reference, so that it does not keep the scene alive through the
		// close.
		scene = nullptr;
		QVERIFY(mw::CloseMainWindow());
		removed.Disconnect();
		// Two regions with open frames and the one whose frame had already gone: its item is
		// removed as well.
		QCOMPARE(removals.whileVisible, 3);
		for (auto &frame : frames) {
			QVERIFY(!frame->isVisible());
			QVERIFY(frame->closedWhileWindowVisible);
		}
	}

	void quitUploadsAtOnceAndEmptiesThePageFolder()
	{
		Open();
		mw::ChooseCourse();
		const std::string temp = mw::Env().workDir + "/temp";
		ziz::fixtures::writeFile(temp + "/page1.png", "x");
		ziz::fixtures::writeFile(temp + "/page2.png", "y");
		// The close empties the folder of plain files only. The subfolder with its contents, the
		// two links and whatever they point to must survive, so that nothing outside the folder
		// can be deleted through a link.
		mkdir((temp + "/kept").c_str(), 0700);
		ziz::fixtures::writeFile(temp + "/kept/inner.png", "z");
		const std::string target = mw::Env().root + "/outside.txt";
		ziz::fixtures::writeFile(target, "keep");
		QCOMPARE(symlink(target.c_str(), (temp + "/link").c_str()), 0);
		const std::string dirTarget = mw::Env().root + "/outside-dir";
		mkdir(dirTarget.c_str(), 0700);
		ziz::fixtures::writeFile(dirTarget + "/x.png", "keep");
		QCOMPARE(symlink(dirTarget.c_str(), (temp + "/dirlink").c_str()), 0);

		// Forgets earlier requests, so an upload found below belongs to this close.
		platform->reset();
		const int refreshesBefore = listRefreshes;
		CurrentApp()->ZIZMainClose(true);
		/* The final upload is over when the close returns. */
		std::string requests = platform->requests(0, "/api/v1/system/upload/appLog");
		QVERIFY2(requests.find("_End.txt") != std::string::npos, requests.c_str());
		QTRY_VERIFY(!ZIZBasic::Get());
		// On quitting there is no list to go back to, so it is not reloaded.
		QCOMPARE(listRefreshes, refreshesBefore);

		struct stat st;
		QVERIFY(stat((temp + "/page1.png").c_str(), &st) != 0);
		QVERIFY(stat((temp + "/page2.png").c_str(), &st) != 0);
		QVERIFY(stat((temp + "/kept/inner.png").c_str(), &st) == 0);
		QVERIFY(stat(target.c_str(), &st) == 0);
		QVERIFY(stat((dirTarget + "/x.png").c_str(), &st) == 0);
		// lstat() looks at the link itself, where stat() would follow it to the target.
		QVERIFY(lstat((temp + "/link").c_str(), &st) == 0);
	}

	/* Back to the course list, which reloads unless it is the one closing
	 * (a log-out closes it with the main window). */
	void backgroundCloseReloadsOnlyAListThatStays_data()
	{
		QTest::addColumn<bool>("logOut");
		QTest::newRow("own close") << false;
		QTest::newRow("log-out") << true;
	}

	void backgroundCloseReloadsOnlyAListThatStays()
	{
		QFETCH(bool, logOut);
		Open();
		platform->reset();
		const int refreshesBefore = listRefreshes;
		mw::Log().Clear();
		if (logOut)
			CurrentApp()->ZIZMainClose(false);
		else
			QVERIFY(ZIZBasic::Get()->close());
		// A log-out adds 0 and the window's own close adds 1. The reload has happened by the time
		// the close returns.
		QCOMPARE(listRefreshes, refreshesBefore + (logOut ? 0 : 1));
		QTRY_VERIFY(!ZIZBasic::Get());
		QVERIFY(mw::Log().Contains("Fall back to the course list window"));
		std::string requests;
		// Unlike the upload on quitting, this one goes on in the background, so it is waited for,
		// up to 10 seconds. Its file name lacks the "_End" that marks the final log.
		QVERIFY(platform->waitHttp("/api/v1/system/upload/appLog", 1, 10000, &requests));
		QVERIFY2(requests.find(".txt") != std::string::npos && requests.find("_End.txt") == std::string::npos,
			 requests.c_str());
	}

	void everyCloseLeavesTheSameState_data()
	{
		QTest::addColumn<bool>("quit");
		QTest::newRow("quit") << true;
		QTest::newRow("course list") << false;
	}

	void everyCloseLeavesTheSameState()
	{
		QFETCH(bool, quit);
		Open();
		// Removed first, so that finding the key later proves that this close wrote it and not an
		// earlier one.
		config_remove_value(AppGlobalConfig(), "BasicWindow", "DockState");
		QVERIFY(mw::CloseMainWindow(quit));
		// The chosen course is forgotten, which is why Open() chooses one again.
		QVERIFY(CurrentApp()->getUserInfo()->class_info.activity_id.isEmpty());
		QVERIFY(!ZIZBasic::Get());
		std::string global = ziz::fixtures::readFile(mw::ConfigPath("mivora/global.ini"));
		// The keys are looked for with their "=", and their values are not compared.
		for (const char *key : {"DockState=", "geometry=", "AlwaysOnTop=", "SceneDuplicationMode=",
					"SwapScenesMode=", "EditPropertiesMode=", "PreviewProgramMode=", "DocksLocked="})
			QVERIFY2(global.find(key) != std::string::npos, key);
		/* Nothing of the window's canvas is left on the channels. */
		for (uint32_t channel = 0; channel <= 6; channel++)
			QVERIFY(!ZIZSourceTake(ziz_get_output_source(channel)));
	}
};

MW_TEST_MAIN(TestLifecycle, .logFile = true)

#include "test-lifecycle.moc"
