/* The title bar's menu button with the form's four menus, the entries
 * reached through it (web site, log folder, current log, status bar,
 * statistics, update check), and the one settings dialog. Opened files and
 * pages go to a recording URL handler; the update feed is a local server
 * that counts its requests. */

#include "action-harness.hpp"

#include "app-updater.hpp"
#include "menu-button.hpp"
#include "tool-bar.hpp"
#include "window-basic-settings.hpp"
#include "window-basic-stats.hpp"

#include <QDesktopServices>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <map>

using actions::MenuRecorder;

namespace {
// Stands in for the browser and file manager: while one exists, QDesktopServices hands file, http
// and https URLs to its open slot. Tests create it just before the action, so the list holds what
// that action opened.
class UrlRecorder : public QObject {
	Q_OBJECT

public:
	QList<QUrl> urls;

	UrlRecorder()
	{
		for (const char *scheme : {"file", "http", "https"})
			QDesktopServices::setUrlHandler(scheme, this, "open");
	}
	~UrlRecorder() override
	{
		// Gives the schemes back, so a later test's recorder starts from an unclaimed state.
		for (const char *scheme : {"file", "http", "https"})
			QDesktopServices::unsetUrlHandler(scheme);
	}

public slots:
	// Qt calls this by the name given to setUrlHandler, so it must stay a slot of that name taking
	// one QUrl.
	void open(const QUrl &url) { urls << url; }
};

/* Answers every request with 404 and counts them. */
class FeedServer : public QTcpServer {
public:
	int requests = 0;

	FeedServer()
	{
		// One signal may stand for several waiting connections, so the loop takes them until none
		// is left.
		connect(this, &QTcpServer::newConnection, this, [this]() {
			while (QTcpSocket *socket = nextPendingConnection()) {
				connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
					if (!socket->readAll().contains("\r\n\r\n"))
						return;
					requests++;
					socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
					// Closes after the pending answer has been written, not at once.
					socket->disconnectFromHost();
				});
				// Without this, finished sockets would stay as children of the server until it is
				// destroyed.
				connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
			}
		});
	}
};
} // namespace

// Each test row gets its own window from init and loses it in cleanup. Qt Test calls the _data
// functions before init, so these must not use w; they build their expectations from the config
// paths and the app object.
class TestMenus : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	// Looked up anew on each call, since the window and its button are replaced between tests.
	MenuButton *Button() { return w->findChild<MenuButton *>("mainMenuButton"); }

	/* The entry of the button's menu with that object name, from its
	 * submenus. */
	QAction *Entry(const char *name)
	{
		// Searches the submenus and one level below them, which is enough for "actionShowLogs" in
		// the log files menu inside Help. The first match wins, and an unknown name gives null.
		for (QAction *top : Button()->menu()->actions()) {
			if (!top->menu())
				continue;
			for (QAction *action : top->menu()->actions()) {
				if (action->objectName() == name)
					return action;
				if (action->menu())
					for (QAction *inner : action->menu()->actions())
						if (inner->objectName() == name)
							return inner;
			}
		}
		return nullptr;
	}

	static QString ConfigFolder(const char *name) { return QString::fromStdString(mw::ConfigPath(name)); }

	/* The project's site, as a deployment sets it; only ever opened in
	 * the browser. */
	static constexpr const char *kSite = "http://127.0.0.1:1/project";

private slots:
	void initTestCase() { config_set_string(AppGlobalConfig(), "Platform", "ProjectSiteUrl", kSite); }

	// The assignment inside the check is intended: it stores the window and fails the test if
	// there is none.
	void init() { QVERIFY(w = actions::OpenWindow()); }

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		// A statistics window still among the top-level widgets after the close would carry over
		// into the next test. The loop runs over a copy of the list, so deleting during it is
		// fine.
		for (QWidget *widget : QApplication::topLevelWidgets())
			if (qobject_cast<ZIZBasicStats *>(widget))
				delete widget;
	}

	void theButtonOpensTheFormsFourMenus()
	{
		MenuButton *button = Button();
		QVERIFY(button);
		QVERIFY(w->ui->menubar->isHidden());
		QVERIFY(w->ui->titlewidget->isAncestorOf(button));
		QVERIFY(button->isVisible());

		const QList<QAction *> menus = button->menu()->actions();
		// Compares the action objects, not their texts: the button must show the form's own menus
		// rather than copies.
		QCOMPARE(menus.size(), 4);
		QCOMPARE(menus[0], w->ui->menu_File->menuAction());
		QCOMPARE(menus[1], w->ui->menuBasic_MainMenu_Edit->menuAction());
		QCOMPARE(menus[2], w->ui->viewMenu->menuAction());
		QCOMPARE(menus[3], w->ui->menuBasic_MainMenu_Help->menuAction());

		/* A real click anywhere on it. The drawing tool bar's window is
		 * up over the window's corner; it is not what is tested here. */
		w->toolBar->hide();
		MenuRecorder recorder;
		w->activateWindow();
		// The click goes to a screen position, not to a widget, so the window has to be active
		// before the pointer moves.
		QVERIFY(QTest::qWaitForWindowActive(w));
		// Four pixels from the left edge at half height: a button 30 high is hit at (4, 15). A
		// button that reacted just around its centre would fail here.
		const QPoint left = button->mapToGlobal(QPoint(4, button->height() / 2));
		QVERIFY(actions::Xdotool({"mousemove", QString::number(left.x()), QString::number(left.y())}));
		QVERIFY(actions::Xdotool({"click", "1"}));
		// The click arrives through the X server, so the menu opens some time after the command
		// returns.
		QVERIFY(QTest::qWaitFor([&]() { return !recorder.menus.isEmpty(); }, 10000));
		QCOMPARE(recorder.menus[0],
			 (QStringList{LocaleQText("Basic.MainMenu.File") + ">", LocaleQText("Basic.MainMenu.Edit") + ">",
				      LocaleQText("Basic.MainMenu.View") + ">", LocaleQText("Basic.MainMenu.Help") + ">"}));
	}

	/* The form's own actions, in its order: what the button shows is what
	 * the hidden menu bar would. */
	void eachMenuHoldsTheFormsActionsInOrder()
	{
		// A separator becomes "-" and a submenu is listed by its QMenu's object name, because the
		// name is set on the menu and not on the action that opens it.
		auto names = [](QMenu *menu) {
			QStringList list;
			for (QAction *action : menu->actions())
				list << (action->isSeparator() ? QString("-")
							       : action->menu() ? action->menu()->objectName()
										: action->objectName());
			return list;
		};
		const QList<QAction *> menus = Button()->menu()->actions();
		QCOMPARE(menus.size(), 4);
		QCOMPARE(names(menus[0]->menu()),
			 (QStringList{"action_Settings", "actionAlwaysOnTop", "-", "actionE_xit"}));
		QCOMPARE(names(menus[1]->menu()),
			 (QStringList{"transformMenu", "orderMenu", "-", "actionAdvAudioProperties"}));
		QCOMPARE(names(menus[2]->menu()), (QStringList{"toggleStatusBar", "-", "stats"}));
		QCOMPARE(names(menus[3]->menu()),
			 (QStringList{"actionWebsite", "-", "menuLogFiles", "actionCheckForUpdates"}));
		QCOMPARE(names(w->ui->menuLogFiles), (QStringList{"actionShowLogs", "actionViewCurrentLog"}));

		/* One action for the bar and the button: its check is the same. */
		QAction *onTop = Entry("actionAlwaysOnTop");
		QCOMPARE(onTop, w->ui->actionAlwaysOnTop);
		QVERIFY(onTop->isCheckable());
		QCOMPARE(onTop->text(), LocaleQText("Basic.MainMenu.AlwaysOnTop"));
	}

	void filesAndPagesOpenFromTheButton_data()
	{
		QTest::addColumn<QString>("entry");
		QTest::addColumn<QUrl>("expected");
		QTest::newRow("website") << "actionWebsite" << QUrl(kSite);
		QTest::newRow("log folder") << "actionShowLogs" << QUrl::fromLocalFile(ConfigFolder("mivora/logs"));
		QTest::newRow("current log") << "actionViewCurrentLog"
					     << QUrl::fromLocalFile(ConfigFolder("mivora/logs") + "/" +
								    QString::fromUtf8(CurrentApp()->GetCurrentLog()));
	}
	void filesAndPagesOpenFromTheButton()
	{
		QFETCH(QString, entry);
		QFETCH(QUrl, expected);
		// With an empty log name, the expected address would shrink to the folder with a slash,
		// and the row would prove nothing.
		QVERIFY(!QString::fromUtf8(CurrentApp()->GetCurrentLog()).isEmpty());
		UrlRecorder recorder;
		QAction *action = Entry(entry.toUtf8().constData());
		QVERIFY(action);
		action->trigger();
		// The whole list is compared, so opening nothing, or the right page twice, fails as well.
		QCOMPARE(recorder.urls, QList<QUrl>{expected});
	}

	/* Handlers no menu of this window offers: each opens its one address.
	 * The recordings folder compares the output mode exactly. */
	void theOtherFolderAndPageHandlers_data()
	{
		QTest::addColumn<QString>("slot");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("recType");
		QTest::addColumn<QUrl>("expected");
		const QString site = kSite;
		QTest::newRow("help") << "on_actionHelpPortal_triggered" << "" << "" << QUrl(site + "/help");
		QTest::newRow("chat") << "on_actionDiscord_triggered" << "" << "" << QUrl(site + "/discord");
		QTest::newRow("settings folder") << "on_actionShowSettingsFolder_triggered" << "" << ""
						 << QUrl::fromLocalFile(ConfigFolder("mivora"));
		QTest::newRow("crash reports") << "on_actionShowCrashLogs_triggered" << "" << ""
					       << QUrl::fromLocalFile(ConfigFolder("mivora/crashes"));
		QTest::newRow("recordings, advanced, standard")
			<< "on_actionShow_Recordings_triggered" << "Advanced" << "Standard" << QUrl::fromLocalFile("/rec/std");
		QTest::newRow("recordings, advanced, custom")
			<< "on_actionShow_Recordings_triggered" << "Advanced" << "FFmpeg" << QUrl::fromLocalFile("/rec/ff");
		// "advanced" does not match "Advanced", so the simple mode's folder is opened although the
		// recording type is set.
		QTest::newRow("recordings, other letter case")
			<< "on_actionShow_Recordings_triggered" << "advanced" << "Standard"
			<< QUrl::fromLocalFile("/rec/simple");
	}
	void theOtherFolderAndPageHandlers()
	{
		QFETCH(QString, slot);
		QFETCH(QString, mode);
		QFETCH(QString, recType);
		QFETCH(QUrl, expected);
		config_t *profile = w->Config();
		// A std::string cannot be built from null, so a missing mode becomes an empty one.
		const std::string oldMode = config_get_string(profile, "Output", "Mode") ?: "";
		config_set_string(profile, "Output", "Mode", mode.toUtf8().constData());
		config_set_string(profile, "AdvOut", "RecType", recType.toUtf8().constData());
		// Three different folders, so the opened URL tells which setting the handler read.
		config_set_string(profile, "AdvOut", "RecFilePath", "/rec/std");
		config_set_string(profile, "AdvOut", "FFFilePath", "/rec/ff");
		config_set_string(profile, "SimpleOutput", "FilePath", "/rec/simple");

		/* Three of them are plain methods, no slots. */
		const std::map<QString, void (ZIZBasic::*)()> methods = {
			{"on_actionHelpPortal_triggered", &ZIZBasic::on_actionHelpPortal_triggered},
			{"on_actionDiscord_triggered", &ZIZBasic::on_actionDiscord_triggered},
			{"on_actionShowCrashLogs_triggered", &ZIZBasic::on_actionShowCrashLogs_triggered},
		};
		UrlRecorder recorder;
		// invokeMethod finds slots and invokable methods by name; the plain ones have to be called
		// through their pointers. The direct connection makes the slot run before the call
		// returns, so the recorder is already filled for the comparison.
		if (methods.count(slot))
			(w->*methods.at(slot))();
		else
			QVERIFY(QMetaObject::invokeMethod(w, slot.toUtf8().constData(), Qt::DirectConnection));
		// Put back ahead of the comparison, which leaves the function when it fails.
		config_set_string(profile, "Output", "Mode", oldMode.c_str());
		QCOMPARE(recorder.urls, QList<QUrl>{expected});
	}

	void theProfileFolderHandler()
	{
		char path[512];
		// An empty file name yields the profile's folder itself.
		QVERIFY(w->GetProfilePath(path, sizeof(path), "") > 0);
		UrlRecorder recorder;
		QVERIFY(QMetaObject::invokeMethod(w, "on_actionShowProfileFolder_triggered", Qt::DirectConnection));
		QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromUtf8(path))});
	}

	void theStatusBarToggleIsTheMenuBarsOwn()
	{
		QAction *toggle = Entry("toggleStatusBar");
		QCOMPARE(toggle, w->ui->toggleStatusBar);
		QVERIFY(toggle->isChecked());
		toggle->trigger();
		QVERIFY(!w->ui->toggleStatusBar->isChecked());
		QVERIFY(w->ui->statusbar->isHidden());
		// The second trigger also returns the status bar to the state the test started with.
		toggle->trigger();
		QVERIFY(w->ui->toggleStatusBar->isChecked());
		QVERIFY(!w->ui->statusbar->isHidden());
	}

	void anOpenStatisticsWindowIsRaised()
	{
		QAction *stats = Entry("stats");
		stats->trigger();
		// The guarded pointer turns null when the window is deleted. It serves to show that a
		// second choice keeps the same window, and later that closing really destroys it, so that
		// the last choice has to make a new one.
		QPointer<QWidget> first = w->statsWindow;
		QVERIFY(first && first->isVisible());
		stats->trigger();
		QCOMPARE(w->statsWindow.data(), first.data());

		first->close();
		QVERIFY(QTest::qWaitFor([&]() { return first.isNull(); }, 5000));
		stats->trigger();
		QVERIFY(w->statsWindow && w->statsWindow->isVisible());
	}

	void theUpdateCheckAsksTheFeedOnce()
	{
		FeedServer feed;
		QVERIFY(feed.listen(QHostAddress::LocalHost));
		// The system picks the port in listen, so the address can be put together only after that,
		// and it is set before the updater is initialised.
		config_set_string(AppGlobalConfig(), "Platform", "UpdateFeedUrl",
				  QString("http://127.0.0.1:%1/feed.xml").arg(feed.serverPort()).toUtf8().constData());
		init_app_updater(false);
		actions::Modals modals;

		Entry("actionCheckForUpdates")->trigger();
		// The 404 answer ends in one error box. Once that is up the feed has been asked, so the
		// request count needs no wait of its own.
		QVERIFY(QTest::qWaitFor([&]() { return modals.shown.size() == 1; }, 10000));
		QCOMPARE(feed.requests, 1);
		QCOMPARE(modals.shown[0].text, LocaleQText("Updater.Error"));
	}

	/* Chosen while this thread waits for a worker in an event loop of its
	 * own, the dialog comes a second later. */
	void settingsDuringAWaitForAWorkerComeASecondLater()
	{
		// -1 means that no dialog has been seen. It also keeps the driver from measuring a second
		// time.
		qint64 shownAfter = -1;
		QElapsedTimer sinceChoice;
		QTimer driver;
		// Polls from a timer because a running dialog has its own event loop, in which timers
		// still fire; rejecting from here is what ends the dialog.
		connect(&driver, &QTimer::timeout, this, [&]() {
			for (QWidget *widget : QApplication::topLevelWidgets()) {
				auto *settings = qobject_cast<ZIZBasicSettings *>(widget);
				if (!settings || !settings->isVisible() || shownAfter >= 0)
					continue;
				shownAfter = sinceChoice.elapsed();
				settings->reject();
			}
		});
		driver.start(10);
		// The function runs on a worker while this thread waits in an event loop. It queues the
		// choice back to this thread and blocks until it has run, so the choice is sure to fall
		// within the wait. A blocking queued call made from this thread itself would deadlock.
		ExecuteFuncSafeBlock([&]() {
			QMetaObject::invokeMethod(
				w,
				[&]() {
					sinceChoice.start();
					w->ui->action_Settings->trigger();
				},
				Qt::BlockingQueuedConnection);
		});
		// When the wait is over no dialog has been shown, and the next check finds that none has
		// been created either.
		QCOMPARE(shownAfter, (qint64)-1);
		QVERIFY(w->findChildren<ZIZBasicSettings *>().isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(shownAfter >= 0, 15000);
		// Only the lower bound is strict: a loaded machine may show the dialog much later than a
		// second.
		QVERIFY2(shownAfter >= 1000, qPrintable(QString("shown %1 ms after the choice").arg(shownAfter)));
		QTRY_VERIFY(w->findChildren<ZIZBasicSettings *>().isEmpty());
	}

	/* A second choice while the dialog runs is ignored; after it closes
	 * the next choice opens a new one. */
	void oneSettingsDialogAtATime()
	{
		// -1 tells "never counted" apart from a count of zero.
		int shown = 0, openDuringSecond = -1;
		QTimer driver;
		connect(&driver, &QTimer::timeout, this, [&]() {
			for (QWidget *widget : QApplication::topLevelWidgets()) {
				ZIZBasicSettings *settings = qobject_cast<ZIZBasicSettings *>(widget);
				// The mark sits on the dialog itself, so later ticks skip one already handled,
				// while a new dialog starts unmarked and is counted.
				if (!settings || !settings->isVisible() || settings->property("seen").toBool())
					continue;
				settings->setProperty("seen", true);
				// The second choice is made just for the first dialog, while it is still open. The
				// count of settings dialogs under the window must then still be 1.
				if (++shown == 1) {
					w->ui->action_Settings->trigger();
					openDuringSecond = w->findChildren<ZIZBasicSettings *>().size();
				}
				settings->reject();
			}
		});
		driver.start(10);

		w->ui->action_Settings->trigger();
		// Checked without waiting: the trigger returns after the dialog has run and been rejected
		// by the driver.
		QCOMPARE(shown, 1);
		QCOMPARE(openDuringSecond, 1);
		QVERIFY(w->findChildren<ZIZBasicSettings *>().isEmpty());
		w->ui->action_Settings->trigger();
		QCOMPARE(shown, 2);
	}
};

int main(int argc, char **argv)
{
	actions::Options options;
	// The current log entry needs a log file whose name the app can report.
	options.logFile = true;
	/* Each window's close uploads the log. */
	options.closedAddresses = {"ApiBaseUrl"};
	return actions::RunTests<TestMenus>(argc, argv, options);
}

#include "test-menus.moc"
