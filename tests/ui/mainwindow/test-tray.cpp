/* The tray icon of a real main window: built after the window's first
 * events, its menu and stream action, hiding into the tray and showing
 * again (display, dialogs, a question that keeps the window), starting in
 * the tray, settings applied to the existing icon, always on top, and the
 * exit action. Run twice: with a tray host on the X display and without. */
#include "window-host.hpp"

#include "platform.hpp"
#include "test-output-types.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "window-basic-settings.hpp"

#include <util/config-file.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QGuiApplication>
#include <QTimer>

namespace {

bool DisplayOn(ZIZBasic *main)
{
	ziz_display_t *display = main->ui->preview->GetDisplay();
	return display && ziz_display_enabled(display);
}

void SetGlobal(const char *name, bool value)
{
	config_set_bool(AppGlobalConfig(), "BasicWindow", name, value);
}

/* Anything but black in the preview's window as the X server holds it. */
bool PreviewShowsSomething(ZIZBasic *main)
{
	const QImage image = QGuiApplication::primaryScreen()->grabWindow(main->ui->preview->winId()).toImage();
	for (int y = 0; y < image.height(); y += 4)
		for (int x = 0; x < image.width(); x += 4)
			if ((image.pixel(x, y) & 0xFFFFFF) != 0)
				return true;
	return false;
}

/* What a plain left click on the icon makes Qt report. */
void ClickIcon(ZIZBasic *main)
{
	emit main->trayIcon->activated(QSystemTrayIcon::Trigger);
}

/* Runs the event loop until every timer of at most `ms` already running
 * has fired: one started now for longer fires after them, however late a
 * loaded machine runs them all. */
bool TimersOfAtMostRan(int ms)
{
	bool fired = false;
	QTimer::singleShot(ms + 1, Qt::PreciseTimer, [&fired]() { fired = true; });
	return QTest::qWaitFor([&fired]() { return fired; }, 30000);
}

/* Runs the event loop until `rounds` rounds of queued calls have run: a
 * chain of queued calls already under way (each one posting the next) has
 * gone as many steps further, or ended. */
bool QueuedRoundsRan(int rounds)
{
	int left = rounds;
	std::function<void()> step = [&]() {
		if (--left > 0)
			QMetaObject::invokeMethod(qApp, step, Qt::QueuedConnection);
	};
	QMetaObject::invokeMethod(qApp, step, Qt::QueuedConnection);
	return QTest::qWaitFor([&left]() { return left <= 0; }, 30000);
}

} // namespace

class TestTray : public QObject {
	Q_OBJECT

	ZIZBasic *main = nullptr;
	ZIZService scriptedService;

	/* The window as the start left it: shown, display on, default tray
	 * settings. */
	void Reset()
	{
		if (!main)
			return;
		SetGlobal("SysTrayEnabled", true);
		SetGlobal("SysTrayWhenStarted", false);
		opt_minimize_tray = false;
		if (!main->isVisible())
			QMetaObject::invokeMethod(main, "SetShowing", Q_ARG(bool, true));
		QTRY_VERIFY(main->isVisible());
	}

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		main = host::OpenMainWindow();
		QVERIFY(main);
		/* The icon comes only after the window's first events. */
		QVERIFY(!main->trayIcon);
		QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
		QTRY_VERIFY(main->trayIcon);
		test_types::AddTestMedia(main->GetCurrentScene());
		scriptedService = ZIZServiceTake(test_types::TestService("test_scripted_output"));
	}

	void cleanup() { Reset(); }

	void theMenuOffersTheStreamActionAndExit()
	{
		QVERIFY(main->trayIcon->isVisible());
		QCOMPARE(main->trayIcon->toolTip(), QString::fromUtf8("米沃拉"));
		QVERIFY(!main->trayIcon->icon().isNull());
		QMenu *menu = main->trayIcon->contextMenu();
		QVERIFY(menu);
		QCOMPARE(menu, main->trayMenu.data());
		const QList<QAction *> actions = menu->actions();
		QCOMPARE(actions.size(), 2);
		QCOMPARE(actions[0], main->trayStreamAction.data());
		QCOMPARE(actions[0]->text(), LocaleQText("Basic.Main.StartStreaming"));
		QCOMPARE(actions[1], main->trayExitAction.data());
		QCOMPARE(actions[1]->text(), LocaleQText("Exit"));
		QCOMPARE(main->trayShowHideAction->text(), LocaleQText("Basic.SystemTray.Hide"));
		/* The default handler has no replay buffer. */
		QVERIFY(!main->trayReplayBufferAction->isEnabled());
	}

	void theStreamActionFollowsTheStream()
	{
		QAction *stream = main->trayStreamAction;
		main->SetService(scriptedService);
		main->StartStreaming();
		/* The start's notification is still queued. */
		QCOMPARE(stream->text(), LocaleQText("Basic.Main.Connecting"));
		QVERIFY(!stream->isEnabled());
		QTRY_COMPARE(stream->text(), LocaleQText("Basic.Main.StopStreaming"));
		QVERIFY(stream->isEnabled());

		/* The tray's own path stops it, as the stream button does. */
		const int userStops = host::Log::Get().Count("==== User Stop Live broadcast");
		stream->trigger();
		QTRY_COMPARE(stream->text(), LocaleQText("Basic.Main.StartStreaming"));
		QVERIFY(stream->isEnabled());
		QCOMPARE(host::Log::Get().Count("==== User Stop Live broadcast"), userStops + 1);
		QTRY_VERIFY(!main->outputHandler->Active());
	}

	void aClickHidesAndShowsTheWindowItsDisplayAndItsDialogs()
	{
		QDialog dialog(main);
		dialog.show();
		dialog.move(310, 220);
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		const QPoint where = dialog.pos();
		QVERIFY(DisplayOn(main));

		ClickIcon(main);
		QVERIFY(!main->isVisible());
		QVERIFY(!dialog.isVisible());
		QVERIFY(!DisplayOn(main));
		QVERIFY(!main->ui->preview->isVisibleTo(main));
		QVERIFY(main->ui->previewDisabledLabel->isVisibleTo(main));
		QCOMPARE(main->trayShowHideAction->text(), LocaleQText("Basic.SystemTray.Show"));
		const char *geometry = config_get_string(AppGlobalConfig(), "BasicWindow", "geometry");
		QVERIFY(geometry && *geometry);
		/* The delayed repeat of the hide changes nothing. */
		QVERIFY(TimersOfAtMostRan(250));
		QVERIFY(!main->isVisible());

		ClickIcon(main);
		QVERIFY(main->isVisible());
		QVERIFY(DisplayOn(main));
		QVERIFY(main->ui->preview->isVisibleTo(main));
		QVERIFY(!main->ui->previewDisabledLabel->isVisibleTo(main));
		QVERIFY(dialog.isVisible());
		QCOMPARE(dialog.pos(), where);
		QCOMPARE(main->trayShowHideAction->text(), LocaleQText("Basic.SystemTray.Hide"));
	}

	void aShowRightAfterAHideIsNotUndoneByTheHidesRepeat()
	{
		ClickIcon(main);
		ClickIcon(main);
		QVERIFY(main->isVisible());
		QVERIFY(TimersOfAtMostRan(250));
		QVERIFY(main->isVisible());
		QVERIFY(DisplayOn(main));
	}

	void aDialogHiddenWithTheWindowMayGoMeanwhile()
	{
		auto *dialog = new QDialog(main);
		dialog->show();
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		ClickIcon(main);
		QVERIFY(!main->isVisible());
		delete dialog;
		ClickIcon(main);
		QVERIFY(main->isVisible());
	}

	void anOpenMessageBoxKeepsTheWindowShown()
	{
		/* Checked before the host closes the box. */
		auto *box = new QMessageBox(QMessageBox::Question, "question", "still here?", QMessageBox::Yes, main);
		box->show();
		ClickIcon(main);
		QVERIFY(main->isVisible());
		QMetaObject::invokeMethod(main, "ToggleShowHide");
		QVERIFY(main->isVisible());
		delete box;
		QMetaObject::invokeMethod(main, "ToggleShowHide");
		QVERIFY(!main->isVisible());
	}

	void startingInTheTray_data()
	{
		QTest::addColumn<bool>("whenStarted");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<bool>("minimizeOption");
		QTest::addColumn<bool>("hidden");
		QTest::addColumn<bool>("iconShown");
		QTest::newRow("when started, enabled") << true << true << false << true << true;
		QTest::newRow("when started alone") << true << false << false << false << false;
		QTest::newRow("when started alone, option") << true << false << true << true << true;
		QTest::newRow("enabled, option") << false << true << true << true << true;
		QTest::newRow("enabled") << false << true << false << false << true;
	}

	void startingInTheTray()
	{
		QFETCH(bool, whenStarted);
		QFETCH(bool, enabled);
		QFETCH(bool, minimizeOption);
		QFETCH(bool, hidden);
		QFETCH(bool, iconShown);
		SetGlobal("SysTrayWhenStarted", whenStarted);
		SetGlobal("SysTrayEnabled", enabled);
		opt_minimize_tray = minimizeOption;

		main->SystemTray(true);
		/* A start in the tray hides the window again a moment later. */
		QVERIFY(TimersOfAtMostRan(250));
		QCOMPARE(main->isVisible(), !hidden);
		QCOMPARE(main->trayIcon->isVisible(), iconShown);
		QCOMPARE(DisplayOn(main), !hidden);
		QCOMPARE(main->ui->previewDisabledLabel->isVisibleTo(main), hidden);
		QCOMPARE(main->trayShowHideAction->text(),
			 LocaleQText(hidden ? "Basic.SystemTray.Show" : "Basic.SystemTray.Hide"));
		if (hidden)
			QVERIFY(!opt_minimize_tray);

		if (hidden) {
			ClickIcon(main);
			QVERIFY(main->isVisible());
			QVERIFY(DisplayOn(main));
			QVERIFY(!main->ui->previewDisabledLabel->isVisibleTo(main));
		}
	}

	void settingsApplyToTheExistingIcon()
	{
		QSystemTrayIcon *icon = main->trayIcon.get();
		SetGlobal("SysTrayEnabled", false);
		main->SystemTray(false);
		QCOMPARE(main->trayIcon.get(), icon);
		QVERIFY(!icon->isVisible());
		QVERIFY(main->isVisible());

		SetGlobal("SysTrayEnabled", true);
		main->SystemTray(false);
		QCOMPARE(main->trayIcon.get(), icon);
		QVERIFY(icon->isVisible());
	}

	/* What the settings dialog stored reaches the icon once it closes. */
	void theSettingsDialogAppliesTheTraySettingsOnClose()
	{
		QSystemTrayIcon *icon = main->trayIcon.get();
		QVERIFY(icon->isVisible());
		bool seen = false;
		QTimer driver;
		connect(&driver, &QTimer::timeout, this, [&]() {
			for (QWidget *widget : QApplication::topLevelWidgets()) {
				auto *settings = qobject_cast<ZIZBasicSettings *>(widget);
				if (!settings || !settings->isVisible() || seen)
					continue;
				seen = true;
				SetGlobal("SysTrayEnabled", false);
				/* Not yet: the dialog still runs. */
				QVERIFY(icon->isVisible());
				settings->reject();
			}
		});
		driver.start(10);
		main->ui->action_Settings->trigger();
		driver.stop();
		QVERIFY(seen);
		QCOMPARE(main->trayIcon.get(), icon);
		QVERIFY(!icon->isVisible());
		QVERIFY(main->isVisible());

		SetGlobal("SysTrayEnabled", true);
		main->SystemTray(false);
		QVERIFY(icon->isVisible());
	}

	void alwaysOnTopTwiceRestoresHintAndCheck()
	{
		QAction *onTop = main->ui->actionAlwaysOnTop;
		const WId mainWindow = main->winId(), previewWindow = main->ui->preview->winId();
		QVERIFY(!IsAlwaysOnTop(main));
		QPointer<QDialog> dialog = new QDialog(main);
		dialog->setAttribute(Qt::WA_DeleteOnClose);
		dialog->show();

		onTop->trigger();
		QTRY_VERIFY(IsAlwaysOnTop(main));
		QVERIFY(onTop->isChecked());
		QVERIFY(main->isVisible());
		/* The window's dialogs are closed first. */
		QTRY_VERIFY(!dialog);

		onTop->trigger();
		QTRY_VERIFY(!IsAlwaysOnTop(main));
		QVERIFY(!onTop->isChecked());
		QVERIFY(main->isVisible());

		/* The native windows stay, so the preview's display still draws
		 * into a window of the server (not a destroyed one: all black). */
		QCOMPARE(main->winId(), mainWindow);
		QCOMPARE(main->ui->preview->winId(), previewWindow);
		QVERIFY(QTest::qWaitFor([&] { return PreviewShowsSomething(main); }, 5000));
	}

	/* Last: the window goes. */
	void exitClosesTheWindow()
	{
		/* The close uploads the log: to the closed port of the run. */
		QPointer<ZIZBasic> window = main;
		main->trayExitAction->trigger();
		QTRY_VERIFY(!window);
		main = nullptr;
	}
};

/* Without a tray host: no icon, and tray notices are dropped. */
class TestNoTray : public QObject {
	Q_OBJECT

	ZIZBasic *main = nullptr;

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		main = host::OpenMainWindow();
		QVERIFY(main);
	}

	void nothingOfTheTrayIsMade()
	{
		QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
		/* Past the ten deferred passes that build the icon. */
		QVERIFY(QueuedRoundsRan(11));
		QVERIFY(!main->trayIcon);
		main->SystemTray(false);
		main->SystemTray(true);
		QVERIFY(!main->trayIcon);
		QVERIFY(!main->trayMenu && !main->trayStreamAction && !main->trayShowHideAction);
		QVERIFY(main->isVisible());
	}

	void aFailureWhileHiddenIsOnlyLogged()
	{
		QMetaObject::invokeMethod(main, "ToggleShowHide");
		QVERIFY(!main->isVisible());
		const size_t boxes = host::Boxes().size();
		main->StreamingStop(-2, "refused by the test");
		QVERIFY(host::Log::Get().Contains("StreamingStop: Code: -2"));
		main->SysTrayNotify("dropped", QSystemTrayIcon::Warning);
		/* Past the host's next look for boxes (every 50 ms). */
		QVERIFY(QueuedRoundsRan(2));
		QVERIFY(TimersOfAtMostRan(50));
		QCOMPARE(host::Boxes().size(), boxes);
		QVERIFY(host::TrayMessages().empty());

		QMetaObject::invokeMethod(main, "ToggleShowHide");
		QVERIFY(main->isVisible());
		QVERIFY(DisplayOn(main));
	}
};

int main(int argc, char **argv)
{
	const bool trayHost = qgetenv("TRAY_HOST") != "0";
	host::Options options;
	options.trayHost = trayHost;
	/* The exit's close uploads the log. */
	options.closedAddresses = {"ApiBaseUrl"};
	return host::Run(argc, argv, options, [trayHost](int c, char **v) {
		if (trayHost) {
			TestTray test;
			return QTest::qExec(&test, c, v);
		}
		TestNoTray test;
		return QTest::qExec(&test, c, v);
	});
}

#include "test-tray.moc"
