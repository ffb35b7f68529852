/* The update check where it is asked (the login dialog at start, the
 * upgrade page on demand) and the update layer's windows, against the
 * platform double: the rule's outcomes, the offer built from the feed, the
 * "latest" and error boxes, and the download link going to the browser. */

#include "account-test-support.hpp"
#include "activity-list-dialog.hpp"
#include "app-updater.hpp"
#include "kel-login-dailog.hpp"
#include "update-delegate.hpp"
#include "update-offer-dialog.hpp"

#include <QSettings>

using namespace account_test;

static const char *UpdatePath = "/api/v1/system/checkUpdateForMac";
static const char *FeedPath = "/update/feed.xml";

// `reply` is the inside of a JSON object without its braces: "close":true becomes
// "reply":{"close":true}. Both arguments go in with one arg() call, so a percent sign followed by
// a digit in the reply is not taken for a placeholder.
static QString UpdateRule(const QString &reply)
{
	return QString(R"({"match":{"path":"%1"},"reply":{%2}})").arg(UpdatePath, reply);
}

// Counts an offer only while it is visible, so one that was closed but not yet deleted reads as
// gone. The null result lets tests poll it directly.
static UpdateOfferDialog *Offer()
{
	for (QWidget *w : QApplication::topLevelWidgets())
		if (UpdateOfferDialog *d = qobject_cast<UpdateOfferDialog *>(w))
			if (d->isVisible())
				return d;
	return nullptr;
}

static QString BoxShown(const char *objectName)
{
	for (QWidget *w : QApplication::topLevelWidgets())
		if (w->objectName() == objectName && w->isVisible())
			return qobject_cast<QMessageBox *>(w)->text();
	return QString();
}

// Two routes lead to the feed. The login dialog and the upgrade page ask UpdatePath first and go
// on to FeedPath only for a newer client; the later tests call trigger_app_update() and skip the
// first question. The platform double records requests by path, so the counts show how far each
// route got.
class TestUpdateFlow : public QObject {
	Q_OBJECT

	QPointer<KelLoginDailog> dialog;
	// Goes null when the window deletes itself, so cleanup() can delete it whether the test closed
	// it, left it open or never made it.
	QPointer<ActivityListDialog> list;

	void openLogin()
	{
		dialog = new KelLoginDailog(nullptr);
		dialog->setAttribute(Qt::WA_DeleteOnClose, true);
		dialog->LoginInit();
		QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QPushButton *>("loginButton")->isEnabled(), 5000);
	}

	void openUpgradePage()
	{
		// The account is filled in by hand, as this route does not pass through the login dialog.
		UserInfo_t u = CurrentApp()->getUserInfo();
		u->token = "T0K3N-1001";
		u->user_id = 1001;
		CurrentApp()->showActivityList();
		list = qobject_cast<ActivityListDialog *>(CurrentApp()->GetActivityWindow());
		QVERIFY(list);
		QVERIFY(QTest::qWaitForWindowExposed(list));
		list->findChild<QToolButton *>("upgrade")->click();
	}

	QPushButton *upgradeButton() { return list->findChild<QPushButton *>("update_pushButton"); }

	void closeUpdateWindows()
	{
		// The name prefix catches updateLatestBox and updateErrorBox, which are plain message
		// boxes and would be missed by the cast.
		for (QWidget *w : QApplication::topLevelWidgets())
			if (qobject_cast<UpdateOfferDialog *>(w) || w->objectName().startsWith("update"))
				w->close();
	}

private slots:
	/* First: the process-wide layer has not been started yet. */
	void checkBeforeAnyInitDoesNothing()
	{
		ResetAll();
		// Qt Test runs slots in the order they are declared. The tests below start the updater,
		// and this check of a null delegate would fail after any of them.
		QVERIFY(!app_update_delegate());
		trigger_app_update();
		QTest::qWait(300);
		QVERIFY(Requests(FeedPath).isEmpty());
		QVERIFY(!Offer());
	}

	void init()
	{
		ResetAll();
		// QSettings outlives a test, so anything one data row stored would otherwise be there for
		// the next.
		QSettings("Brevan", "mivora").clear();
	}

	// Runs after a failed row as well, so windows left open by an early return do not leak into
	// the next one.
	void cleanup()
	{
		delete dialog.data();
		delete list.data();
		closeUpdateWindows();
		QTRY_VERIFY(NoBoxesOpen() && !Offer());
	}

	void loginDialogHandsOverOnlyForANewerClient_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<bool>("offered");
		// The rows 9 and 10 sit on either side of the limit: 10 is the lowest code that leads to
		// an offer.
		QTest::newRow("9") << R"("json":{"version_code":9})" << false;
		QTest::newRow("not JSON") << R"("body":"<html>error</html>")" << false;
		QTest::newRow("10") << R"("json":{"version_code":10,"version":"0.0.1"})" << true;
		QTest::newRow("12 as a string") << R"("json":{"version_code":"12"})" << true;
		QTest::newRow("500 naming a newer client") << R"("status":500,"json":{"version_code":12})" << false;
		QTest::newRow("empty") << R"("body":"")" << false;
		QTest::newRow("refused") << R"("close":true)" << false;
	}

	void loginDialogHandsOverOnlyForANewerClient()
	{
		QFETCH(QString, reply);
		QFETCH(bool, offered);
		// Has to come before openLogin(), because the dialog asks for the version as it starts.
		QVERIFY(AddRule(UpdateRule(reply)));
		openLogin();
		QCOMPARE(Requests(UpdatePath).first().toObject().value("target").toString(),
			 QString("/api/v1/system/checkUpdateForMac?applite_name=mivora"));
		if (offered) {
			QTRY_VERIFY_WITH_TIMEOUT(Offer(), 5000);
			QVERIFY(app_update_delegate() && app_update_delegate()->updateToUndeployed);
			QCOMPARE(Requests(FeedPath).size(), 1);
			QVERIFY(Offer()->findChild<QLabel *>("versionLabel")->text().contains("1.2.0"));
			QCOMPARE(Offer()->findChild<QLabel *>("releaseNotesLabel")->property("link").toString(),
				 QString::fromStdString(Platform()->siteUrl()) + "/update/notes/1.2.0.html#119");
		} else {
			/* The feed would be asked at once after a hand-over. */
			QTest::qWait(300);
			QVERIFY(Requests(FeedPath).isEmpty());
			QVERIFY(!Offer());
		}
		// Unlike the upgrade page, the dialog stays silent on every outcome, failures included,
		// and login remains usable.
		QVERIFY(Boxes().seen.isEmpty());
		QVERIFY(dialog->findChild<QPushButton *>("wxloginBtn")->isEnabled());
	}

	void upgradePageReportsEveryOutcome_data()
	{
		QTest::addColumn<QString>("reply");
		// An empty message means that an offer is expected instead of a box.
		QTest::addColumn<QString>("message");
		QTest::newRow("9") << R"("json":{"version_code":9})" << "您的客户端已是最新版本";
		// A 2xx body that does not parse counts as "latest", while an empty body further down
		// counts as a failure.
		QTest::newRow("not JSON") << R"("body":"<html>error</html>")" << "您的客户端已是最新版本";
		QTest::newRow("10") << R"("json":{"version_code":10})" << "";
		QTest::newRow("12 as a string") << R"("json":{"version_code":"12"})" << "";
		/* Only a 2xx reply is an answer, whatever its body says. */
		QTest::newRow("500 error page") << R"("status":500,"body":"<html>error</html>")" << "获取版本信息失败,请重试";
		QTest::newRow("500 naming a newer client") << R"("status":500,"json":{"version_code":12})"
							   << "获取版本信息失败,请重试";
		QTest::newRow("404 saying latest") << R"("status":404,"json":{"version_code":9})" << "获取版本信息失败,请重试";
		QTest::newRow("empty") << R"("body":"")" << "获取版本信息失败,请重试";
		QTest::newRow("refused") << R"("close":true)" << "获取版本信息失败,请重试";
		// The test puts "delay_ms":300 in front of this, so the object holds the key twice and the
		// later 4000 has to win for the row to reach the time-out.
		QTest::newRow("past the time-out") << R"("delay_ms":4000,"json":{"version_code":12})" << "获取版本信息失败,请重试";
	}

	void upgradePageReportsEveryOutcome()
	{
		QFETCH(QString, reply);
		QFETCH(QString, message);
		openUpgradePage();
		QVERIFY(AddRule(UpdateRule(R"("delay_ms":300,)" + reply)));
		// Taken as a baseline just before the click, so the comparison below counts only what the
		// click caused.
		const int feeds = Requests(FeedPath).size();
		/* The page waits in a nested loop: look at the button from inside it. */
		bool offMeanwhile = false;
		// At 150 ms the reply, held back for 300 ms, is still outstanding. Capturing the local by
		// reference works because the click does not return before the wait is over.
		QTimer::singleShot(150, this, [this, &offMeanwhile]() { offMeanwhile = !upgradeButton()->isEnabled(); });
		QTest::mouseClick(upgradeButton(), Qt::LeftButton);
		QVERIFY(offMeanwhile);
		QVERIFY(upgradeButton()->isEnabled());
		if (message.isEmpty()) {
			QTRY_VERIFY_WITH_TIMEOUT(Offer(), 5000);
			QCOMPARE(Requests(FeedPath).size(), feeds + 1);
			QVERIFY(Boxes().seen.isEmpty());
		} else {
			QTRY_COMPARE(Boxes().texts(), QStringList{message});
			QVERIFY(!Offer());
		}
	}

	void feedOutcomes_data()
	{
		QTest::addColumn<QString>("feed");
		QTest::addColumn<QString>("shown");
		// With an empty feed column no rule is added, and the platform double serves its default
		// feed, which holds a newer version.
		QTest::newRow("newer") << "" << "offer";
		QTest::newRow("same version") << R"("file":"feeds/same.xml")" << "updateLatestBox";
		QTest::newRow("empty feed") << R"("file":"feeds/empty.xml")" << "updateLatestBox";
		QTest::newRow("not a feed") << R"("file":"feeds/broken.xml")" << "updateErrorBox";
		QTest::newRow("404") << R"("status":404,"body":"")" << "updateErrorBox";
	}

	void feedOutcomes()
	{
		QFETCH(QString, feed);
		QFETCH(QString, shown);
		if (!feed.isEmpty())
			QVERIFY(AddRule(QString(R"({"match":{"path":"%1"},"reply":{%2}})").arg(FeedPath, feed)));
		// BoxShown() finds a box only while it is open, so the boxes must not be answered
		// automatically here; cleanup() closes them.
		Boxes().answer = false;
		init_app_updater(false);
		trigger_app_update();
		/* A second request while one runs is ignored. */
		trigger_app_update();
		if (shown == "offer") {
			QTRY_VERIFY_WITH_TIMEOUT(Offer(), 5000);
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(!BoxShown(shown.toLatin1()).isEmpty(), 5000);
			QVERIFY(!Offer());
		}
		QCOMPARE(Requests(FeedPath).size(), 1);
	}

	void downloadOpensTheBrowserOnly()
	{
		init_app_updater(false);
		trigger_app_update();
		QTRY_VERIFY_WITH_TIMEOUT(Offer(), 5000);
		const QString site = QString::fromStdString(Platform()->siteUrl());
		Offer()->downloadButton->click();
		QCOMPARE(Browser().urls, QList<QUrl>{QUrl(site + "/update/download/1.2.0-from-119.html")});
		QTRY_VERIFY(!Offer());
		QTest::qWait(300);
		// The link points at the platform double itself, so a download made by the application
		// would show up among its requests. The wait gives a late one time to arrive.
		QVERIFY(Requests("/update/download/1.2.0-from-119.html").isEmpty());
		QVERIFY(Requests("/update/download/1.2.0.html").isEmpty());
	}

	void offerWithoutAWebLinkCannotOpenIt()
	{
		// The feed is pasted unescaped into a JSON string, so it must not contain double quotes or
		// backslashes.
		QVERIFY(AddRule(QString(R"({"match":{"path":"%1"},"reply":{"body":"%2"}})")
					.arg(FeedPath,
					     "<rss><channel><item><version>130</version><link>file:///bin/sh</link>"
					     "<releaseNotesLink>javascript:alert(1)</releaseNotesLink></item></channel></rss>")));
		init_app_updater(false);
		trigger_app_update();
		QTRY_VERIFY_WITH_TIMEOUT(Offer(), 5000);
		// A link that is not a web address does not suppress the offer: the file: download only
		// disables the button, and the javascript: notes leave out their label. Having no other
		// version text, the item is shown by its number, 130.
		QVERIFY(!Offer()->downloadButton->isEnabled());
		QVERIFY(!Offer()->findChild<QLabel *>("releaseNotesLabel"));
		QVERIFY(Offer()->findChild<QLabel *>("versionLabel")->text().contains("130"));
	}
};

int main(int argc, char **argv)
{
	return RunAccountTest<TestUpdateFlow>(argc, argv, "update-flow");
}

#include "test-update-flow.moc"
