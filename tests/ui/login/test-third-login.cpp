/* The outside-account login against the platform double's login pages: the
 * page's call into "bridge" signs in and opens the course list; calls from
 * another origin or without a token are ignored; the close button forgets
 * the page while Escape keeps it cached; permission requests are granted to
 * the login page's origin only. The web engine renders in software, and
 * without its sandbox when the tests run as root. */

#include "account-test-support.hpp"
#include "activity-list-dialog.hpp"
#include "kel-login-dailog.hpp"
#include "third-login-dialog.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QWebChannel>
#include <QWebEngineView>

#include <memory>

using namespace account_test;

static const int PageTimeoutMs = 30000;

/* A page that is kept for an hour, for the cache checks, with `extra`
 * (no double quotes) in its body. */
static QString CachedPageRule(const char *path, const char *extra = "")
{
	return QString(R"({"match":{"path":"%1"},"reply":{"headers":{"Content-Type":"text/html; charset=utf-8",)"
		       R"("Cache-Control":"max-age=3600"},"body":"<!doctype html><title>login</title><p>scan</p>%2"}})")
		.arg(QLatin1String(path), QLatin1String(extra));
}

/* Runs `script` in the page and waits for its value (invalid on time-out). */
static QVariant RunScript(QWebEngineView *view, const QString &script, int timeoutMs = 10000)
{
	struct State {
		bool done = false;
		QVariant value;
	};
	auto state = std::make_shared<State>();
	view->page()->runJavaScript(script, [state](const QVariant &v) {
		state->value = v;
		state->done = true;
	});
	QTest::qWaitFor([state]() { return state->done; }, timeoutMs);
	return state->value;
}

/* The login page has loaded (not the empty page a view starts with). */
static bool PageLoaded(QWebEngineView *view)
{
	return QTest::qWaitFor(
		[view]() {
			const QString state = RunScript(view, "document.readyState + ' ' + location.pathname", 250).toString();
			return state.startsWith("complete /static/pc-login/");
		},
		PageTimeoutMs);
}

class TestThirdLogin : public QObject {
	Q_OBJECT

	QPointer<KelLoginDailog> login;

	template<typename T> T *child(const char *name) { return login->findChild<T *>(name); }

	void open()
	{
		QSettings s("Brevan", "mivora");
		s.clear();
		s.sync();
		login = new KelLoginDailog(nullptr);
		login->setAttribute(Qt::WA_DeleteOnClose, true);
		login->LoginInit();
		QVERIFY(QTest::qWaitForWindowExposed(login));
		QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("loginButton")->isEnabled(), 5000);
	}

	bool storedAuto()
	{
		return QSettings("Brevan", "mivora").value("LoginDialog/tagAuto", true).toBool();
	}

	/* Presses an outside-account button; `during` runs inside the modal run
	 * with the dialog, which is closed afterwards if it is still open.
	 * Returns the dialog's result, -1 when it never ran. */
	int press(const char *buttonName, const std::function<void(ThirdLoginDialog *)> &during = nullptr)
	{
		int result = -1;
		QTimer::singleShot(0, this, [this, &result, during]() {
			QPointer<ThirdLoginDialog> dialog = login->outsideAccountDialog();
			if (!dialog)
				return;
			connect(dialog.data(), &QDialog::finished, this, [&result](int r) { result = r; });
			if (during)
				during(dialog);
			if (dialog && dialog->isVisible())
				dialog->reject();
		});
		child<QPushButton>(buttonName)->click();
		return result;
	}

	/* What the lecturer sees of the window: the page's background and the
	 * close button over it. */
	void checkLooks(ThirdLoginDialog *d)
	{
		QCOMPARE(d->size(), QSize(900, 600));
		QCOMPARE(d->minimumSize(), QSize(900, 600));
		QCOMPARE(d->maximumSize(), QSize(900, 600));
		QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
		QCOMPARE(d->windowTitle(), QString("mivora"));
		QCOMPARE(d->windowModality(), Qt::ApplicationModal);
		QPushButton *close = d->findChild<QPushButton *>("closeButton");
		QVERIFY(close && close->isVisible());
		QCOMPARE(close->geometry(), QRect(860, 10, 24, 24));
		QCOMPARE(d->webView()->geometry(), QRect(0, 0, 900, 600));
		QCOMPARE(d->webView()->page()->backgroundColor(), QColor("#EEEEEE"));
		QVERIFY(QTest::qWaitForWindowExposed(d));
		/* The page's colour on the screen, and the button's picture above
		 * it (not the page's grey). */
		QImage shot;
		const bool painted = QTest::qWaitFor(
			[&]() {
				shot = d->screen()->grabWindow(0, d->x(), d->y(), 900, 600).toImage();
				return shot.pixel(450, 300) == qRgb(0xEE, 0xEE, 0xEE);
			},
			PageTimeoutMs);
		QVERIFY2(painted, qPrintable(QString::number(shot.pixel(450, 300), 16)));
		int notGrey = 0;
		for (int y = 10; y < 34; ++y)
			for (int x = 860; x < 884; ++x)
				notGrey += shot.pixel(x, y) != qRgb(0xEE, 0xEE, 0xEE);
		QVERIFY(notGrey > 20);
	}

private slots:
	void init()
	{
		ResetAll();
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"json":{"version_code":9}}})"));
	}

	void cleanup()
	{
		delete login.data();
		delete CurrentApp()->GetActivityWindow();
		for (QWidget *top : QApplication::topLevelWidgets())
			if (qobject_cast<KelLoginDailog *>(top) || qobject_cast<ThirdLoginDialog *>(top))
				delete top;
	}

	void pageSignsIn_data()
	{
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("id");
		QTest::addColumn<int>("userId");
		QTest::newRow("WeChat") << "wxloginBtn" << "/static/pc-login/wxlogin.html" << "" << 1001;
		QTest::newRow("QQ") << "qqloginBtn" << "/static/pc-login/qqlogin.html" << "" << 1001;
		QTest::newRow("Weibo") << "weibologinBtn" << "/static/pc-login/wblogin.html" << "" << 1001;
		QTest::newRow("id 12") << "wxloginBtn" << "/static/pc-login/wxlogin.html" << "12" << 12;
		QTest::newRow("id 12a is no number") << "wxloginBtn" << "/static/pc-login/wxlogin.html" << "12a" << 0;
	}

	void pageSignsIn()
	{
		QFETCH(QString, button);
		QFETCH(QString, path);
		QFETCH(QString, id);
		QFETCH(int, userId);
		if (!id.isEmpty())
			QVERIFY(Platform()->setLoginPage(QString(R"({"id":"%1"})").arg(id).toStdString()));
		open();
		child<QCheckBox>("autoLogin")->setChecked(true);
		bool autoWhileOpen = true;
		const int result = press(qPrintable(button), [&](ThirdLoginDialog *d) {
			autoWhileOpen = storedAuto();
			QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), PageTimeoutMs);
		});
		QCOMPARE(result, 1);
		QCOMPARE(autoWhileOpen, false);
		QVERIFY(!login->outsideAccountDialog());
		/* The box keeps its tick; only the store forgets it. */
		QVERIFY(child<QCheckBox>("autoLogin")->isChecked());

		QCOMPARE(Requests(path.toStdString()).size(), 1);
		QCOMPARE(Requests(path.toStdString()).at(0).toObject().value("method").toString(), QString("GET"));
		UserInfo_t user = CurrentApp()->getUserInfo();
		QCOMPARE(user->token, QString("T0K3N-1001"));
		QCOMPARE(user->user_id, userId);
		QCOMPARE(user->nickname, QString::fromUtf8("王老师"));
		QCOMPARE(user->avatar, QString::fromStdString(Platform()->siteUrl()) + "/img/avatar.png");
		QCOMPARE(user->uid, QString("M1001"));
		QWidget *list = CurrentApp()->GetActivityWindow();
		QVERIFY(list && list->isVisible());
		QTRY_VERIFY(!login);
		QCOMPARE(storedAuto(), false);
	}

	void callsFromElsewhereAreIgnored_data()
	{
		QTest::addColumn<QString>("page");
		QTest::newRow("empty token") << R"({"token":""})";
		QTest::newRow("another origin") << R"({"variant":"foreign"})";
	}

	void callsFromElsewhereAreIgnored()
	{
		QFETCH(QString, page);
		QVERIFY(Platform()->setLoginPage(page.toStdString()));
		open();
		const int result = press("wxloginBtn", [&](ThirdLoginDialog *d) {
			QTRY_VERIFY_WITH_TIMEOUT(!LoggedLines(LOG_WARNING).isEmpty(), PageTimeoutMs);
			QVERIFY(d->isVisible());
			if (page.contains("foreign"))
				QCOMPARE(d->webView()->url().port(), Platform()->foreignPort());
			QTest::mouseClick(d->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
		});
		QCOMPARE(result, 0);
		const QStringList warnings = LoggedLines(LOG_WARNING);
		QCOMPARE(warnings.size(), 1);
		QVERIFY(warnings.first().contains("ignored"));
		QVERIFY(!warnings.first().contains("T0K3N") && !warnings.first().contains("M1001"));
		QVERIFY(CurrentApp()->getUserInfo()->token.isEmpty());
		QCOMPARE(CurrentApp()->getUserInfo()->user_id, 0);
		QVERIFY(!CurrentApp()->GetActivityWindow());
		QVERIFY(login && login->isVisible());
	}

	void closeButtonForgetsThePage()
	{
		const char *path = "/static/pc-login/wxlogin.html";
		QVERIFY(AddRule(CachedPageRule(path)));
		open();
		child<QLineEdit>("accountEdit")->setText("t@x.cn");
		child<QLineEdit>("passwordEdit")->setText("secret-9");
		for (int round = 1; round <= 2; ++round) {
			const int result = press("wxloginBtn", [&](ThirdLoginDialog *d) {
				QVERIFY(PageLoaded(d->webView()));
				if (round == 1)
					checkLooks(d);
				QTest::mouseClick(d->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
			});
			QCOMPARE(result, 0);
			/* Fetched afresh each time: the close cleared the cache. */
			QCOMPARE(Requests(path).size(), round);
		}
		QVERIFY(login->isVisible());
		QCOMPARE(child<QLineEdit>("accountEdit")->text(), QString("t@x.cn"));
		QCOMPARE(child<QLineEdit>("passwordEdit")->text(), QString("secret-9"));
		QVERIFY(child<QPushButton>("wxloginBtn")->isEnabled() && child<QPushButton>("loginButton")->isVisible());
		QVERIFY(!CurrentApp()->GetActivityWindow());
		QCOMPARE(storedAuto(), false);
	}

	void escapeKeepsThePageCached()
	{
		/* The page notes every key that reaches it. */
		const char *path = "/static/pc-login/wblogin.html";
		QVERIFY(AddRule(CachedPageRule(path, "<script>window.keys='';document.addEventListener('keydown',"
						     "function(e){window.keys+=e.key+' ';});</script>")));
		open();
		for (int round = 1; round <= 2; ++round) {
			QString keysBefore;
			const int result = press("weibologinBtn", [&](ThirdLoginDialog *d) {
				QVERIFY(PageLoaded(d->webView()));
				/* Real keys into the page while it has the focus. */
				QVERIFY(QTest::qWaitForWindowExposed(d));
				QVERIFY(RealClick(d->webView(), QPoint(300, 300)));
				QTRY_VERIFY_WITH_TIMEOUT(RunScript(d->webView(), "document.hasFocus()").toBool(), PageTimeoutMs);
				QVERIFY(Xdotool({"key", "a"}));
				QTRY_COMPARE_WITH_TIMEOUT(RunScript(d->webView(), "window.keys").toString(), QString("a "),
							  PageTimeoutMs);
				keysBefore = RunScript(d->webView(), "window.keys").toString();
				QVERIFY(Xdotool({"key", "Escape"}));
				QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 10000);
			});
			QCOMPARE(keysBefore, QString("a "));
			QCOMPARE(result, 0);
			QCOMPARE(Requests(path).size(), 1);
		}
		QVERIFY(login->isVisible());
	}

	void permissionsOnlyForTheLoginOrigin()
	{
		QVERIFY(Platform()->setLoginPage(R"({"variant":"permission","delay_ms":600000})"));
		open();
		QString own, foreign;
		press("wxloginBtn", [&](ThirdLoginDialog *d) {
			QVERIFY(PageLoaded(d->webView()));
			QTRY_COMPARE_WITH_TIMEOUT(RunScript(d->webView(), "Notification.permission").toString(),
						  QString("granted"), PageTimeoutMs);
			own = RunScript(d->webView(), "Notification.permission").toString();
			/* The same page served by the other origin asks too. */
			d->webView()->load(QUrl(QString::fromStdString(Platform()->foreignUrl()) +
						"/static/pc-login/wxlogin.html"));
			QTRY_COMPARE_WITH_TIMEOUT(d->webView()->url().port(), Platform()->foreignPort(), PageTimeoutMs);
			QVERIFY(PageLoaded(d->webView()));
			QTRY_COMPARE_WITH_TIMEOUT(RunScript(d->webView(), "Notification.permission").toString(),
						  QString("denied"), PageTimeoutMs);
			foreign = RunScript(d->webView(), "Notification.permission").toString();
		});
		QCOMPARE(own, QString("granted"));
		QCOMPARE(foreign, QString("denied"));
	}

	void aSlowPageKeepsTheDialogResponsive()
	{
		QVERIFY(Platform()->setLoginPage(R"({"delay_ms":3000})"));
		open();
		QString answered;
		bool openWhenAnswered = false;
		const int result = press("qqloginBtn", [&](ThirdLoginDialog *d) {
			QVERIFY(PageLoaded(d->webView()));
			/* The page and the window answer while the call waits. */
			answered = RunScript(d->webView(), "String(6 * 7)").toString();
			openWhenAnswered = d->isVisible();
			QTest::mouseMove(d, QPoint(872, 22));
			QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), PageTimeoutMs);
		});
		QCOMPARE(answered, QString("42"));
		QVERIFY(openWhenAnswered);
		QCOMPARE(result, 1);
		QCOMPARE(CurrentApp()->getUserInfo()->token, QString("T0K3N-1001"));
		QTRY_VERIFY(!login);
	}

	void roundsLeaveNothingBehind()
	{
		QVERIFY(Platform()->setLoginPage(R"({"variant":"never"})"));
		open();
		for (int round = 0; round < 3; ++round) {
			QPointer<ThirdLoginDialog> dialog;
			QPointer<QObject> pageBridge;
			const int result = press("qqloginBtn", [&](ThirdLoginDialog *d) {
				dialog = d;
				pageBridge = d->webView()->page()->webChannel()->registeredObjects().value("bridge");
				QVERIFY(pageBridge);
				QVERIFY(PageLoaded(d->webView()));
				QTest::mouseClick(d->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
			});
			QCOMPARE(result, 0);
			QVERIFY(!dialog);
			QVERIFY(!pageBridge);
			QVERIFY(!login->outsideAccountDialog());
		}
		for (QWidget *top : QApplication::topLevelWidgets())
			QVERIFY(!qobject_cast<ThirdLoginDialog *>(top));
	}

	void cleanupTestCase()
	{
		/* No token of any page reached the log. */
		QVERIFY(!LoggedLines(-1, true).join('\n').contains("T0K3N"));
	}
};

int main(int argc, char **argv)
{
	return RunAccountTest<TestThirdLogin>(argc, argv, "third-login");
}

#include "test-third-login.moc"
