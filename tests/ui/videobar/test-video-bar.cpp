/* The local-video control bar in the live room: the keys its commands and
 * its poll write, what it shows of the status keys, when a scene switch,
 * the properties dialog's check and the course list show or hide it, and
 * the whole road with the local-video module playing a real clip. The bar
 * finds its video by the display name of "vlc_source"; most cases give it
 * a recording source type under that name. */

#include "../liveroom/scene-tab-drive.hpp"
#include "../liveroom/window-drive.hpp"
#include "../mainwindow/mw-harness.hpp"
#include "../common/shown-checks.hpp"
#include "../common/x-input.hpp"
#include "../widgets/modal-driver.hpp"
#include "recorded-video-source.hpp"

#include "SceneTabBarWidget.hpp"
#include "tab-scene-name.hpp"
#include "ui_ZIZBasic.h"
#include "video-control.hpp"
#include "properties-view.hpp"
#include "window-basic-properties.hpp"

#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/x-client.hpp>

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>

#include <future>

using liveroom::SendMouse;

namespace {

/* A 320 x 240 clip of 10 s with sound, made once per process. */
std::string TenSecondClip()
{
	static ziz::fixtures::TempDir dir("video-bar-clip");
	static std::string path;
	if (path.empty()) {
		const std::string file = dir.file("pattern.mp4");
		ziz::fixtures::CommandResult r = ziz::fixtures::runCommand(
			{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
			 "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "10", "-c:v",
			 "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", file},
			ziz::fixtures::Millis(60000));
		if (r.ok())
			path = file;
	}
	return path;
}

QStringList Keys(std::initializer_list<const char *> keys)
{
	QStringList list;
	for (const char *key : keys)
		list << key;
	return list;
}

using x_input::RealClick;

/* What the button shows over the bar. */
bool ShowsPicture(QWidget *bar, QWidget *button, const char *picture)
{
	return ShowsPicture(bar->grab().toImage(), bar, button, picture);
}

} // namespace

class TestVideoBar : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	VideoControl *bar = nullptr;

	QTimer *Poll() const { return bar->findChild<QTimer *>(); }
	QPushButton *Tab(int n) const { return liveroom::TabButton(w, n); }
	static ZIZScene Scene(int n) { return liveroom::TabScene(n); }

	/* A recording source under the local video's name in `scene`. */
	ZIZSource AddRecorded(ziz_scene_t *scene, const char *json = nullptr)
	{
		ZIZData settings = ZIZDataTake(json ? ziz_data_create_from_json(json) : ziz_data_create());
		ZIZSource video = ZIZSourceTake(ziz_source_create(kRecordedVideoId,
								  ziz_source_get_display_name("vlc_source"), settings, nullptr));
		ziz_scene_add(scene, video);
		RecordedUpdates().clear();
		return video;
	}

	void Poll(VideoControl *target) { QMetaObject::invokeMethod(target, "onUpdataVlcProgressBarTimer"); }

	QString Times() const { return bar->ui.VideoRunTime->text() + "/" + bar->ui.VideoTime->text(); }

	/* Where the bar belongs: under the preview, above the source bar. */
	QRect BarPlace() const
	{
		QWidget *central = w->ui->centralwidget;
		return QRect(w->mapToGlobal(QPoint(central->x(), central->y() + central->height() -
								  w->ui->zaduzeSource->height() - 42)),
			     QSize(w->ui->preview->width() + 20, 42));
	}

	/* The down state: hidden, no poll, slider 0, both times zero, playing. */
	bool IsReset() const
	{
		return !bar->isVisible() && !Poll()->isActive() && bar->ui.ProgressBar->value() == 0 &&
		       Times() == "00:00:00/00:00:00" && bar->isPlaying() &&
		       bar->ui.PauseBut->styleSheet().contains("VideoStop.png");
	}

	void ShowBar()
	{
		if (!w->videoControlShown)
			w->showVideoControlBar(true);
		QVERIFY(w->videoControlShown && bar->isVisible());
		QVERIFY(QTest::qWaitForWindowExposed(bar));
	}

	/* Waits until every timer of the window started before now with at
	 * most `ms` has fired: a later single shot of the same delay fires
	 * after them. */
	void WaitPastTimers(int ms)
	{
		bool fired = false;
		QTimer::singleShot(ms, qApp, [&fired]() { fired = true; });
		QTRY_VERIFY_WITH_TIMEOUT(fired, ms + 10000);
	}

private slots:
	void initTestCase() { RegisterRecordedVideoSource(); }

	void init()
	{
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		bar = w->videoControl.get();
		QVERIFY(bar);
		RecordedScript() = RecordedVideoScript();
		RecordedUpdates().clear();
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
		bar = nullptr;
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	/* ---- the form ---- */

	void formAndWindow()
	{
		QCOMPARE(bar->objectName(), QString("VideoControl"));
		QCOMPARE(bar->windowTitle(), QString("Form"));
		QCOMPARE(bar->minimumSize(), QSize(100, 42));
		QVERIFY(bar->windowFlags() & Qt::Tool);
		QVERIFY(bar->windowFlags() & Qt::FramelessWindowHint);
		QCOMPARE(bar->ui.ProgressBar->minimum(), 0);
		QCOMPARE(bar->ui.ProgressBar->maximum(), 1000);
		QCOMPARE(bar->ui.CloseBut->size(), QSize(32, 32));
		QCOMPARE(bar->ui.PauseBut->size(), QSize(22, 32));
		QVERIFY(!w->videoControlShown && IsReset());
		QVERIFY(!Poll()->isActive());
	}

	/* ---- commands and the poll ---- */

	void pollWritesItsTwoKeysEverySecond()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		QCOMPARE(bar->geometry(), BarPlace());
		QVERIFY(Poll()->isActive() && !Poll()->isSingleShot());
		QCOMPARE(Poll()->interval(), 1000);
		QTRY_VERIFY_WITH_TIMEOUT(RecordedUpdates().size() >= 2, 5000);
		for (const RecordedUpdate &update : RecordedUpdates())
			QCOMPARE(update.keys, Keys({"playback_settings", "update_schedule"}));

		/* Down: no more polls. */
		w->showVideoControlBar(true);
		QVERIFY(!w->videoControlShown && IsReset());
	}

	void statusKeysReachTheLabels_data()
	{
		QTest::addColumn<int>("playTime");
		QTest::addColumn<int>("totalTime");
		QTest::addColumn<double>("position");
		QTest::addColumn<QString>("times");
		QTest::addColumn<int>("slider");
		QTest::newRow("hours unwrapped") << 3725000 << 360000000 << 0.25 << "01:02:05/100:00:00" << 250;
		QTest::newRow("zero keeps the labels") << 0 << 0 << 0.9999 << "00:20:34/01:34:38" << 999;
		QTest::newRow("last second of a day") << 59999 << 86399000 << 1.0 << "00:00:59/23:59:59" << 1000;
	}

	void statusKeysReachTheLabels()
	{
		QFETCH(int, playTime);
		QFETCH(int, totalTime);
		QFETCH(double, position);
		QFETCH(QString, times);
		QFETCH(int, slider);
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		RecordedScript() = {1234000, 5678000, 0.5};
		Poll(bar);
		QCOMPARE(Times(), QString("00:20:34/01:34:38"));
		QCOMPARE(bar->ui.ProgressBar->value(), 500);

		RecordedScript() = {playTime, totalTime, position};
		Poll(bar);
		QCOMPARE(Times(), times);
		QCOMPARE(bar->ui.ProgressBar->value(), slider);
	}

	void withoutALocalVideoNothingIsWritten()
	{
		ZIZSource video = AddRecorded(Scene(2));
		ShowBar();
		bar->ui.VideoRunTime->setText("00:00:07");
		bar->ui.ProgressBar->setValue(70);
		Poll(bar);
		bar->ui.PauseBut->click();
		SendMouse(bar->ui.ProgressBar, QEvent::MouseButtonPress, QPoint(bar->ui.ProgressBar->width() / 2, 20));
		SendMouse(bar->ui.ProgressBar, QEvent::MouseButtonRelease, QPoint(bar->ui.ProgressBar->width() / 2, 20),
			  Qt::NoButton);
		QVERIFY(RecordedUpdates().empty());
		QCOMPARE(bar->ui.VideoRunTime->text(), QString("00:00:07"));
		QVERIFY(bar->isPlaying());
		bar->ui.CloseBut->click();
		QVERIFY(!ziz_source_removed(video));
		QVERIFY(w->videoControlShown);
	}

	void pauseButtonTwice()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		Poll()->stop();
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoStop.png"));
		bar->ui.PauseBut->click();
		QVERIFY(!bar->isPlaying());
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoPlay.png"));
		bar->ui.PauseBut->click();
		QVERIFY(bar->isPlaying());
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoStop.png"));
		QCOMPARE(RecordedUpdates().size(), size_t(2));
		for (const RecordedUpdate &update : RecordedUpdates())
			QCOMPARE(update.keys, Keys({"playback_settings", "pause_paly"}));
	}

	void pressOnTheSliderSeeksAtOnce()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		Poll()->stop();
		VideoSlider *slider = bar->ui.ProgressBar;
		if (slider->width() % 2)
			bar->resizeView(bar->width() + 1, 42);
		QTRY_VERIFY(slider->width() % 2 == 0);
		QCOMPARE(slider->value(), 0);

		const QPoint middle(slider->width() / 2, slider->height() / 2);
		SendMouse(slider, QEvent::MouseButtonPress, middle);
		QCOMPARE(slider->value(), 500);
		QCOMPARE(RecordedUpdates().size(), size_t(1));
		QCOMPARE(RecordedUpdates()[0].keys, Keys({"playback_settings", "change_position"}));
		QCOMPARE(RecordedUpdates()[0].position, 0.5);
		SendMouse(slider, QEvent::MouseButtonRelease, middle, Qt::NoButton);
		QCOMPARE(slider->value(), 500);
		QCOMPARE(RecordedUpdates().size(), size_t(1));

		/* Dragging the handle: one seek per move of it. */
		QSignalSpy moved(slider, &QSlider::sliderMoved);
		RecordedUpdates().clear();
		SendMouse(slider, QEvent::MouseButtonPress, middle);
		for (int dx : {20, 40, 60})
			SendMouse(slider, QEvent::MouseMove, middle + QPoint(dx, 0));
		SendMouse(slider, QEvent::MouseButtonRelease, middle + QPoint(60, 0), Qt::NoButton);
		QCOMPARE(moved.size(), 3);
		QCOMPARE(int(RecordedUpdates().size()), moved.size());
		QVERIFY(slider->value() > 500);
		for (int i = 0; i < moved.size(); i++) {
			QCOMPARE(RecordedUpdates()[size_t(i)].keys, Keys({"playback_settings", "change_position"}));
			QCOMPARE(RecordedUpdates()[size_t(i)].position, moved[i][0].toInt() / 1000.0);
		}
		QCOMPARE(moved.last()[0].toInt(), slider->value());
	}

	void closeButtonRemovesTheVideoFromEveryScene()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ziz_scene_add(Scene(3), video);
		ShowBar();
		RecordedScript() = {5000, 9000, 0.5};
		Poll(bar);
		bar->ui.PauseBut->click();
		bar->ui.CloseBut->click();
		QVERIFY(ziz_source_removed(video));
		const char *name = ziz_source_get_display_name("vlc_source");
		for (int n : {1, 3})
			QVERIFY(!ziz_scene_find_source(Scene(n), name));
		QVERIFY(!w->videoControlShown && IsReset());
	}

	/* ---- showing and hiding ---- */

	void sceneSwitchBringsTheBarUp_data()
	{
		QTest::addColumn<QString>("behavior");
		QTest::addColumn<bool>("playing");
		QTest::addColumn<bool>("expected");
		QTest::newRow("stop_restart") << "stop_restart" << false << true;
		QTest::newRow("pause_unpause in other case") << "Pause_Unpause" << false << true;
		QTest::newRow("always_play, paused") << "always_play" << false << false;
		QTest::newRow("always_play, playing") << "always_play" << true << true;
	}

	void sceneSwitchBringsTheBarUp()
	{
		QFETCH(QString, behavior);
		QFETCH(bool, playing);
		QFETCH(bool, expected);
		const QByteArray json = QString(R"({"playback_behavior": "%1", "is_paly": %2})")
						.arg(behavior, playing ? "true" : "false")
						.toUtf8();
		ZIZSource video = AddRecorded(Scene(2), json.constData());
		ziz_scene_add(Scene(3), video);

		Tab(2)->click();
		QVERIFY(w->videoControlShown && bar->isVisible());
		QCOMPARE(bar->isPlaying(), expected);
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut,
				     expected ? ":/res/images/VideoStop.png" : ":/res/images/VideoPlay.png"));
		QCOMPARE(bar->geometry(), BarPlace());

		/* Up already: the next scene with the video changes nothing. */
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(video));
		ziz_data_set_string(settings, "playback_behavior", "always_play");
		ziz_data_set_bool(settings, "is_paly", !expected);
		Tab(3)->click();
		QVERIFY(w->videoControlShown && bar->isVisible());
		QCOMPARE(bar->isPlaying(), expected);

		/* A scene without it takes the bar down and resets it. */
		Tab(4)->click();
		QVERIFY(!w->videoControlShown && IsReset());
	}

	void hidingWhilePausedResetsTheBar()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		RecordedScript() = {5000, 9000, 0.5};
		Poll(bar);
		bar->ui.PauseBut->click();
		QVERIFY(!bar->isPlaying());
		w->showVideoControlBar(true);
		QVERIFY(!w->videoControlShown && IsReset());
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoStop.png"));
	}

	void checkAfterTheDialog_data()
	{
		QTest::addColumn<int>("playcount");
		QTest::addColumn<bool>("upBefore");
		QTest::newRow("something to play, bar down") << 1 << false;
		QTest::newRow("something to play, bar up") << 1 << true;
		QTest::newRow("empty playlist, bar down") << 0 << false;
		QTest::newRow("empty playlist, bar up") << 0 << true;
	}

	void checkAfterTheDialog()
	{
		QFETCH(int, playcount);
		QFETCH(bool, upBefore);
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ziz_scene_add(Scene(2), video);
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(video));
		ziz_data_set_int(settings, "playcount", playcount);
		if (upBefore) {
			ShowBar();
			/* Away from its place: the check puts it back. */
			bar->move(0, 0);
		}

		int ticks = 0;
		QTimer ticker;
		connect(&ticker, &QTimer::timeout, [&ticks]() { ticks++; });
		ticker.start(50);
		QElapsedTimer clock;
		clock.start();
		w->showVideoControlBar(false);
		QCOMPARE(w->videoControlShown, upBefore);

		if (playcount) {
			QTRY_VERIFY_WITH_TIMEOUT(bar->pos() == BarPlace().topLeft() && w->videoControlShown, 5000);
			QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
			QVERIFY(bar->isVisible() && Poll()->isActive());
			QVERIFY(!ziz_source_removed(video));
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(ziz_source_removed(video), 5000);
			QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
			const char *name = ziz_source_get_display_name("vlc_source");
			for (int n : {1, 2})
				QVERIFY(!ziz_scene_find_source(Scene(n), name));
			QVERIFY(!w->videoControlShown && IsReset());
		}
		/* The GUI thread went on meanwhile. */
		QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
	}

	void checkWithoutItsItemDoesNothing()
	{
		/* No local video when the dialog closes: no check at all. */
		w->showVideoControlBar(false);
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(video));
		ziz_data_set_int(settings, "playcount", 0);
		WaitPastTimers(1000);
		QVERIFY(!ziz_source_removed(video));

		/* The item goes within the second. */
		w->showVideoControlBar(false);
		ziz_sceneitem_remove(ziz_scene_find_source(w->GetCurrentScene(), ziz_source_get_name(video)));
		WaitPastTimers(1000);
		QVERIFY(!ziz_source_removed(video));
		QVERIFY(!w->videoControlShown && IsReset());
	}

	/* The check of a window closed within the second never runs, neither
	 * on the window gone nor on the next course's window. */
	void checkAfterTheWindowClosedDoesNothing()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(video));
		ziz_data_set_int(settings, "playcount", 0);
		w->showVideoControlBar(false);
		QVERIFY(mw::CloseMainWindow());
		w = mw::OpenMainWindow();
		QVERIFY(w);
		bar = w->videoControl.get();
		ZIZSource next = AddRecorded(w->GetCurrentScene());
		ZIZData nextSettings = ZIZDataTake(ziz_source_get_settings(next));
		ziz_data_set_int(nextSettings, "playcount", 0);
		WaitPastTimers(1000);
		QVERIFY(!ziz_source_removed(next));
		QVERIFY(!w->videoControlShown);
	}

	void courseListHidesTheBarUntilTheWindowIsActive()
	{
		ZIZSource video = AddRecorded(w->GetCurrentScene());
		ShowBar();
		CurrentApp()->ZIZMainHideTool();
		QVERIFY(!bar->isVisible() && w->videoControlShown && Poll()->isActive());

		/* Leaving the application hides it the same way. */
		w->ShowCompanions();
		QVERIFY(bar->isVisible());
		w->ApplicationStateChanged(Qt::ApplicationInactive);
		QVERIFY(!bar->isVisible() && w->videoControlShown && Poll()->isActive());

		bar->move(0, 0);
		w->activateWindow();
		QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w));
		w->ApplicationStateChanged(Qt::ApplicationActive);
		QTRY_VERIFY(bar->isVisible());
		QCOMPARE(bar->geometry(), BarPlace());
	}

	/* ---- the whole road with the local-video module ---- */

	/* 多媒体 again while a video plays: Cancel keeps it playing, OK puts
	 * the new one in its place. Real clicks on the button and the dialog. */
	void anotherLocalVideoReplacesThePlayingOneOnlyOnOk()
	{
		const std::string clip = TenSecondClip();
		QVERIFY2(!clip.empty(), "ffmpeg could not make the clip");
		const char *name = ziz_source_get_display_name("vlc_source");
		ZIZData list = ZIZDataTake(ziz_data_create_from_json(
			QString(R"({"playlist":[{"value":"%1"}],"loop":true})").arg(QString::fromStdString(clip)).toUtf8()));
		ZIZSource playing = ZIZSourceTake(ziz_source_create("vlc_source", name, list, nullptr));
		QVERIFY(ziz_scene_add(w->GetCurrentScene(), playing));
		/* The check the properties dialog runs: the bar comes up for it. */
		w->showVideoControlBar(false);
		QTRY_VERIFY_WITH_TIMEOUT(w->videoControlShown, 10000);
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(playing));
		auto playTime = [&settings]() { return ziz_data_get_int(settings, "play_time"); };
		QTRY_VERIFY_WITH_TIMEOUT(playTime() > 0, 10000);
		auto inScene = [this, name]() {
			ziz_sceneitem_t *item = ziz_scene_find_source(w->GetCurrentScene(), name);
			return item ? ziz_sceneitem_get_source(item) : nullptr;
		};

		auto openAnother = [this]() -> ZIZBasicProperties * {
			w->activateWindow();
			if (!QTest::qWaitForWindowActive(w) || !RealClick(w->ui->selectLocalVideo))
				return nullptr;
			if (!QTest::qWaitFor([this]() { return w->propertiesWindow && w->propertiesWindow->isVisible(); },
					     10000))
				return nullptr;
			auto *dialog = qobject_cast<ZIZBasicProperties *>(w->propertiesWindow.data());
			return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
		};

		ZIZBasicProperties *dialog = openAnother();
		QVERIFY(dialog);
		/* While the dialog is open the video plays on, alone in the scene. */
		QVERIFY(!ziz_source_removed(playing));
		QCOMPARE(inScene(), playing.Get());
		QVERIFY(RealClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)));
		QTRY_VERIFY_WITH_TIMEOUT(!w->propertiesWindow, 10000);
		QVERIFY(!ziz_source_removed(playing));
		QCOMPARE(inScene(), playing.Get());
		const long long before = playTime();
		QTRY_VERIFY_WITH_TIMEOUT(playTime() > before, 10000);
		QVERIFY(w->videoControlShown);

		dialog = openAnother();
		QVERIFY(dialog);
		QCOMPARE(inScene(), playing.Get());
		QSignalSpy placed(dialog, &ZIZBasicProperties::placingSource);
		QVERIFY(RealClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)));
		QTRY_VERIFY_WITH_TIMEOUT(!w->propertiesWindow, 10000);
		QCOMPARE(placed.count(), 1);
		QVERIFY(ziz_source_removed(playing));
	}

	void localVideoFromTheSourceBar()
	{
		const std::string clip = TenSecondClip();
		QVERIFY2(!clip.empty(), "ffmpeg could not make the clip");

		/* The source bar's button, the playlist's add button, its menu's
		 * first entry (files) and the file dialog. */
		w->ui->selectLocalVideo->click();
		auto *dialog = qobject_cast<ZIZBasicProperties *>(w->propertiesWindow.data());
		QVERIFY(dialog);
		QPushButton *add = nullptr;
		for (QPushButton *b : dialog->View()->findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		QVERIFY(add);
		WhenShown<QMenu>([](QMenu *menu) {
			QAction *files = menu->actions().first();
			menu->close();
			files->trigger();
		});
		WhenShown<QFileDialog>([&clip](QFileDialog *files) {
			files->selectFile(QString::fromStdString(clip));
			QMetaObject::invokeMethod(files, "accept");
		});
		add->click();
		QTRY_COMPARE(dialog->View()->findChild<QListWidget *>()->count(), 1);

		const char *name = ziz_source_get_display_name("vlc_source");
		ZIZSource video = ZIZSourceTake(ziz_get_source_by_name(name));
		QVERIFY(video);
		QCOMPARE(QString(ziz_source_get_id(video)), QString("vlc_source"));
		UpdateCount updates(video);

		QElapsedTimer clock;
		clock.start();
		dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
		QVERIFY(ziz_scene_find_source(w->GetCurrentScene(), name));
		/* The window answers input during the wait. */
		const uint32_t window = uint32_t(w->winId());
		std::future<bool> answered = std::async(std::launch::async, [window]() {
			return ziz::fixtures::x11::ping(window, ziz::fixtures::Millis(5000));
		});
		QTRY_VERIFY(answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
		QVERIFY(answered.get());

		/* About a second later the bar is up, in its place. */
		QTRY_VERIFY_WITH_TIMEOUT(w->videoControlShown, 5000);
		QVERIFY(clock.elapsed() >= 900);
		QVERIFY(QTest::qWaitForWindowExposed(bar));
		QCOMPARE(bar->geometry(), BarPlace());

		/* The polls show the clip's length and its time running. */
		QTRY_COMPARE_WITH_TIMEOUT(bar->ui.VideoTime->text(), QString("00:00:10"), 5000);
		const QString shown = bar->ui.VideoRunTime->text();
		QTRY_VERIFY_WITH_TIMEOUT(bar->ui.VideoRunTime->text() > shown, 5000);
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(video));
		auto playTime = [&settings]() { return ziz_data_get_int(settings, "play_time"); };
		auto waitPolls = [&updates](int n) {
			const int target = updates.count + n;
			return QTest::qWaitFor([&]() { return updates.count >= target; }, 10000);
		};

		/* Pause: the time stands still over two polls, the play picture shows. */
		bar->ui.PauseBut->click();
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoPlay.png"));
		QVERIFY(waitPolls(2));
		const long long paused = playTime();
		QVERIFY(waitPolls(2));
		QCOMPARE(playTime(), paused);

		/* A press on the slider seeks there; paused, the clip's own time
		 * cannot run, so the middle comes from the seek alone. */
		VideoSlider *slider = bar->ui.ProgressBar;
		/* An even width has a middle that maps to 500. */
		if (slider->width() % 2)
			bar->resizeView(bar->width() + 1, 42);
		QTRY_VERIFY(slider->width() % 2 == 0);
		auto pressAt = [slider](int x) {
			const QPoint spot(x, slider->height() / 2);
			SendMouse(slider, QEvent::MouseButtonPress, spot);
			SendMouse(slider, QEvent::MouseButtonRelease, spot, Qt::NoButton);
		};
		if (paused >= 4000) {
			pressAt(slider->width() / 5);
			QTRY_VERIFY_WITH_TIMEOUT(playTime() < 3000, 10000);
		}
		pressAt(slider->width() / 2);
		QTRY_VERIFY2_WITH_TIMEOUT(playTime() >= 5000,
					  qPrintable(QString("paused at %1, now %2").arg(paused).arg(playTime())), 10000);
		const long long middle = playTime();
		QVERIFY2(middle <= 6500, qPrintable(QString::number(middle)));
		QTRY_COMPARE_WITH_TIMEOUT(slider->value(), int(middle * 1000 / ziz_data_get_int(settings, "play_total_time")),
					  5000);

		/* Play: the time runs on from there. */
		bar->ui.PauseBut->click();
		QVERIFY(ShowsPicture(bar, bar->ui.PauseBut, ":/res/images/VideoStop.png"));
		QTRY_VERIFY_WITH_TIMEOUT(playTime() > middle, 5000);

		/* A tab without the video takes the bar down; back, it comes up. */
		Tab(2)->click();
		QVERIFY(!w->videoControlShown && IsReset());
		Tab(1)->click();
		QVERIFY(w->videoControlShown && bar->isVisible());

		/* The close button takes the video out of every scene. */
		ziz_scene_add(Scene(3), video);
		bar->ui.CloseBut->click();
		QVERIFY(ziz_source_removed(video));
		for (int n : {1, 3})
			QVERIFY(!ziz_scene_find_source(Scene(n), name));
		QVERIFY(!w->videoControlShown && IsReset());
	}
};

MW_TEST_MAIN(TestVideoBar)

#include "test-video-bar.moc"
