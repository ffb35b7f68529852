/* The login dialog against the platform double: the form and its request,
 * the judgement of replies, the remembered account and the automatic
 * sign-in, the update check's hand-off to the buttons, dragging and the
 * close button. The credential store is the in-memory one. */

#include "account-test-support.hpp"
#include "kel-login-dailog.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

using namespace account_test;

// Runs the real dialog widget against a scripted HTTP server and judges it from outside: by the
// requests the server recorded, the message boxes shown, the stored settings, the in-memory
// secrets and the log. A test puts stored values and update rules in place, calls open(), which
// runs the dialog's own start-up, and then types and clicks through signIn(). Stored values have
// to come before open(), because the start-up reads them. The dialog deletes itself on closing and
// `dialog` is a QPointer, so a null `dialog` is how the tests see that a sign-in went through.
static const char *SignInPath = "/api/v1/sign_in.json";
static const char *UpdatePath = "/api/v1/system/checkUpdateForMac";
static const char *FailureText = "登录失败,请检查帐号或密码是否正确,网络是否连接";

class TestLoginDialog : public QObject {
	Q_OBJECT

	QPointer<KelLoginDailog> dialog;

	// Finds a widget by its object name, so the names in the dialog's form are part of what these
	// tests rely on. An unknown name gives null, which callers use unchecked, and `dialog` itself
	// has to be alive.
	template<typename T> T *child(const char *name) { return dialog->findChild<T *>(name); }
	QPushButton *loginButton() { return child<QPushButton>("loginButton"); }

	// Replaces the whole store rather than merging into it: an empty map still clears everything,
	// which is how init() uses it.
	void writeStore(const QVariantMap &values)
	{
		QSettings s("Brevan", "mivora");
		s.clear();
		s.beginGroup("LoginDialog");
		for (auto it = values.begin(); it != values.end(); ++it)
			s.setValue(it.key(), it.value());
		s.endGroup();
		s.sync();
	}

	// An absent key gives an invalid QVariant, so a test can tell "was not written" from a stored
	// value.
	QVariant stored(const char *key)
	{
		QSettings s("Brevan", "mivora");
		return s.value(QString("LoginDialog/") + key);
	}

	/* As the application opens it; returns once the update reply has been
	 * handled (the buttons are on again). */
	void open(bool waitIdle = true)
	{
		dialog = new KelLoginDailog(nullptr);
		// Closing then destroys the widget and nulls the QPointer; without it the waits for
		// `!dialog` would time out.
		dialog->setAttribute(Qt::WA_DeleteOnClose, true);
		dialog->LoginInit();
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		// Tests that look at the dialog while the update check is still running pass false, as the
		// buttons are off until then.
		if (waitIdle)
			QTRY_VERIFY_WITH_TIMEOUT(loginButton()->isEnabled(), 5000);
	}

	// The click goes to the button itself, and a disabled button ignores it, so the update check
	// must have ended first.
	void signIn(const QString &account, const QString &password)
	{
		child<QLineEdit>("accountEdit")->setText(account);
		child<QLineEdit>("passwordEdit")->setText(password);
		QTest::mouseClick(loginButton(), Qt::LeftButton);
	}

	// Gives an empty object for no request and for several alike, so a later field comparison
	// fails in both cases: "method" would read "" instead of "POST".
	QJsonObject onlySignIn()
	{
		QJsonArray records = Requests(SignInPath);
		if (records.size() != 1)
			return QJsonObject();
		return records.at(0).toObject();
	}

	int countOf(const QString &text) { return Boxes().texts().count(text); }

private slots:
	void init()
	{
		ResetAll();
		writeStore({});
		/* No update offer in the way unless a test asks for one. */
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"json":{"version_code":9}}})"));
	}

	void cleanup()
	{
		/* Deleted, not closed: a close would end the event loop. */
		delete dialog.data();
		// A successful sign-in leaves the course list open, and the failure tests check that there
		// is none. Deleting null does nothing when no list was opened.
		delete CurrentApp()->GetActivityWindow();
		QTRY_VERIFY(NoBoxesOpen());
	}

	void formChecks_data()
	{
		QTest::addColumn<QString>("account");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("message");
		// The password is too short as well, so this row also fixes the order: the account is
		// judged first.
		QTest::newRow("empty account") << "" << "123" << "格式不正确";
		QTest::newRow("no at sign") << "teacher" << "12345" << "不可用的邮箱地址";
		// One character below the shortest accepted password, the five of "12345" used further
		// down.
		QTest::newRow("four characters") << "t@x" << "1234" << "密码格式有误";
	}

	void formChecks()
	{
		QFETCH(QString, account);
		QFETCH(QString, password);
		QFETCH(QString, message);
		open();
		signIn(account, password);
		// Compares the whole list, so a second box would fail as surely as a wrong text.
		QTRY_COMPARE(Boxes().texts(), QStringList{message});
		QVERIFY(!dialog->isSigningIn());
		QVERIFY(loginButton()->isVisible() && loginButton()->isEnabled());
		// A rejected form must stop before anything is remembered; init() emptied the store, so a
		// value here could come from this attempt alone.
		QCOMPARE(stored("tagPass"), QVariant());

		/* The next, valid attempt is the only request the platform saw. */
		signIn("t@x", "12345");
		QVERIFY(WaitForRequests(SignInPath, 1));
		QTRY_VERIFY(!dialog);
		QCOMPARE(Requests(SignInPath).size(), 1);
	}

	void requestCarriesTheFormExactly_data()
	{
		QTest::addColumn<QString>("account");
		QTest::newRow("plain") << "t@x";
		// Holds an "@", so it passes the form check, and its leading blank shows that the account
		// is sent untrimmed.
		QTest::newRow("blank and at sign") << " @";
	}

	void requestCarriesTheFormExactly()
	{
		QFETCH(QString, account);
		open();
		signIn(account, "12345");
		QVERIFY(WaitForRequests(SignInPath, 1));
		QJsonObject r = onlySignIn();
		QCOMPARE(r.value("method").toString(), QString("POST"));
		QCOMPARE(Header(r, "Accept"), QString("application/json"));
		QCOMPARE(Header(r, "Content-Type"), QString("application/json"));
		QVERIFY(Header(r, "Authorization").isEmpty());
		// Compared as raw text, not as parsed JSON, so key order and spacing count too.
		QCOMPARE(r.value("body").toString(),
			 QString(R"({"user":{"email":"%1","password":"12345"},"platform":"mac","version":"1.1.9"})").arg(account));
	}

	void successFillsTheRecordAndOpensTheList()
	{
		open();
		signIn("t@x", "12345");
		// The record is read once the dialog is gone, when the reply has been fully handled.
		QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
		UserInfo_t user = CurrentApp()->getUserInfo();
		QCOMPARE(user->token, QString("T0K3N-1001"));
		QCOMPARE(user->user_id, 1001);
		QCOMPARE(user->nickname, QString::fromUtf8("王老师"));
		QCOMPARE(user->avatar, QString::fromStdString(Platform()->siteUrl() + "/img/avatar.png"));
		QCOMPARE(user->uid, QString("M1001"));
		QVERIFY(CurrentApp()->GetActivityWindow() && CurrentApp()->GetActivityWindow()->isVisible());
		QVERIFY(Boxes().seen.isEmpty());
	}

	void failuresShowOneMessage_data()
	{
		QTest::addColumn<QString>("rule");
		QTest::addColumn<QString>("password");
		// With an empty rule the platform's own answer stands, and the password is what makes it
		// refuse.
		QTest::newRow("401") << "" << "badpass";
		// "token" contains the letters "ok", so a judgement that merely searched the text for "ok"
		// would take this failure for a success.
		QTest::newRow("fail holding ok") << R"({"match":{"path":"/api/v1/sign_in.json"},"reply":{"json":{"result":"fail","message":"invalid token"}}})"
						 << "Pass-9876";
		QTest::newRow("no user_info") << R"({"match":{"path":"/api/v1/sign_in.json"},"reply":{"json":{"result":"ok","secure_params":{"token":"T0K3N-9"}}}})"
					      << "Pass-9876";
		// A keyword for the test body, not a rule: it makes the platform refuse connections.
		QTest::newRow("refused") << "refuse" << "Pass-9876";
		QTest::newRow("held past the time-out") << R"({"match":{"path":"/api/v1/sign_in.json"},"reply":{"delay_ms":4000,"json":{"result":"ok"}}})"
							<< "Pass-9876";
	}

	void failuresShowOneMessage()
	{
		QFETCH(QString, rule);
		QFETCH(QString, password);
		open();
		if (rule == "refuse")
			QVERIFY(Platform()->refuseHttp());
		else if (!rule.isEmpty())
			QVERIFY(AddRule(rule));
		// Drops what opening the dialog logged, so the warnings counted below belong to this
		// attempt.
		ClearLog();

		signIn("t@x", password);
		QVERIFY(dialog->isSigningIn());
		QVERIFY(!loginButton()->isVisible());
		QTRY_COMPARE_WITH_TIMEOUT(countOf(FailureText), 1, 6000);
		QTRY_VERIFY(!dialog->isSigningIn());
		QVERIFY(loginButton()->isVisible() && loginButton()->isEnabled());
		QVERIFY(!child<QPushButton>("loginingButton")->isVisible());
		// Nothing of a failed reply may be kept, not even the token that the "no user_info" row
		// carries.
		QVERIFY(CurrentApp()->getUserInfo()->token.isEmpty());
		QVERIFY(!CurrentApp()->GetActivityWindow());

		QStringList warnings = LoggedLines(LOG_WARNING).filter("Login Error");
		QCOMPARE(warnings.size(), 1);
		// The warning may say why the sign-in failed but must quote neither the typed password nor
		// a token from the reply.
		QVERIFY(!warnings[0].contains(password));
		QVERIFY(!warnings[0].contains("T0K3N"));
		QCOMPARE(Boxes().seen.size(), 1);
	}

	void enterTwiceSendsOneRequest()
	{
		open();
		// The delay keeps the first request under way while the second key arrives.
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/sign_in.json"},"reply":{"delay_ms":500,"json":{"result":"fail"}}})"));
		child<QLineEdit>("accountEdit")->setText("t@x");
		child<QLineEdit>("passwordEdit")->setText("12345");
		child<QLineEdit>("passwordEdit")->setFocus();
		// The main Return key and the keypad's Enter have different key codes, and each is pressed
		// in a different field, so both routes are covered.
		QTest::keyClick(child<QLineEdit>("passwordEdit"), Qt::Key_Return);
		QTest::keyClick(child<QLineEdit>("accountEdit"), Qt::Key_Enter, Qt::KeypadModifier);
		QTRY_COMPARE_WITH_TIMEOUT(countOf(FailureText), 1, 5000);
		QCOMPARE(Requests(SignInPath).size(), 1);
	}

	void firstRunStartsEmpty()
	{
		open();
		QVERIFY(!child<QCheckBox>("rememberPw")->isChecked());
		QVERIFY(!child<QCheckBox>("autoLogin")->isChecked());
		QVERIFY(child<QLineEdit>("accountEdit")->text().isEmpty());
		QVERIFY(child<QLineEdit>("passwordEdit")->text().isEmpty());
		QCOMPARE(Requests(UpdatePath).size(), 1);
		QVERIFY(!dialog->isSigningIn());
	}

	void automaticSignInFollowsTheUpdateReply_data()
	{
		QTest::addColumn<QString>("updateRule");
		QTest::newRow("answered") << "";
		QTest::newRow("update check refused") << R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"close":true}})";
		QTest::newRow("empty update reply") << R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"body":""}})";
	}

	void automaticSignInFollowsTheUpdateReply()
	{
		QFETCH(QString, updateRule);
		if (!updateRule.isEmpty())
			QVERIFY(AddRule(updateRule));
		/* "tagPass" false with "tagAuto" true: both boxes end up ticked. */
		writeStore({{"tagAuto", true}, {"tagPass", false}, {"email", "t@x"}});
		Secrets()[LoginPasswordKey] = "12345";
		// Does not wait for the buttons: the sign-in follows the update reply at once, so the
		// moment when they are on could be missed.
		open(false);
		QVERIFY(child<QCheckBox>("rememberPw")->isChecked());
		QVERIFY(child<QCheckBox>("autoLogin")->isChecked());
		QCOMPARE(child<QLineEdit>("accountEdit")->text(), QString("t@x"));
		QCOMPARE(child<QLineEdit>("passwordEdit")->text(), QString("12345"));
		QVERIFY(!loginButton()->isEnabled());

		QVERIFY(WaitForRequests(SignInPath, 1));
		QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
		/* A dropped connection is retried once by the network stack. */
		QJsonArray update = Requests(UpdatePath);
		QVERIFY(!update.isEmpty());
		// `seq` gives the order of arrival. The last update request is compared, so a retried
		// check must also come before the sign-in.
		QVERIFY(update.last().toObject()["seq"].toInt() < onlySignIn()["seq"].toInt());
		QVERIFY(Boxes().seen.isEmpty());
	}

	void untickingAutoDuringTheCheckCancels()
	{
		// Leaves 1.5 seconds in which to untick the box before the reply would start the sign-in.
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"delay_ms":1500,"json":{"version_code":9}}})"));
		writeStore({{"tagAuto", true}, {"tagPass", true}, {"email", "t@x"}});
		Secrets()[LoginPasswordKey] = "12345";
		open(false);
		QVERIFY(child<QCheckBox>("autoLogin")->isChecked());
		child<QCheckBox>("autoLogin")->setChecked(false);
		QTRY_VERIFY_WITH_TIMEOUT(loginButton()->isEnabled(), 5000);
		QVERIFY(!dialog->isSigningIn());
		// The boxes are tied one way here: unticking the automatic sign-in leaves the remembered
		// password ticked.
		QVERIFY(child<QCheckBox>("rememberPw")->isChecked());
	}

	void legacyPasswordMovesIntoTheCredentialStore()
	{
		writeStore({{"password", "Legacy-Pw-7"}, {"tagPass", true}, {"email", "t@x"}});
		open();
		QCOMPARE(Secrets()[LoginPasswordKey], QString("Legacy-Pw-7"));
		QCOMPARE(child<QLineEdit>("passwordEdit")->text(), QString("Legacy-Pw-7"));
		QVERIFY(!stored("password").isValid());
		// Reads the file itself, since a key missing from QSettings does not show that its text
		// has left the disk.
		QVERIFY(ziz::fixtures::readFile(SettingsFile()).find("Legacy-Pw-7") == std::string::npos);
	}

	void rememberUntickedWritesOnlyTheFlag()
	{
		writeStore({{"tagPass", true}, {"email", "old@x"}});
		Secrets()[LoginPasswordKey] = "Old-Pw-1";
		open();
		child<QCheckBox>("rememberPw")->setChecked(false);
		// A refused sign-in keeps the dialog open for the second attempt, and shows that the
		// choices are stored whatever the reply says.
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/sign_in.json"},"reply":{"json":{"result":"fail"}}})"));
		signIn("new@x", "New-Pw-2");
		QTRY_COMPARE_WITH_TIMEOUT(countOf(FailureText), 1, 5000);
		QCOMPARE(stored("tagPass").toBool(), false);
		QCOMPARE(stored("tagAuto").toBool(), false);
		QCOMPARE(stored("email").toString(), QString("old@x"));
		QCOMPARE(Secrets()[LoginPasswordKey], QString("Old-Pw-1"));

		/* Ticked, the account and the password are remembered. */
		child<QCheckBox>("autoLogin")->setChecked(true);
		QVERIFY(child<QCheckBox>("rememberPw")->isChecked());
		signIn("new@x", "New-Pw-2");
		// Two, because the box from the first attempt is still counted.
		QTRY_COMPARE_WITH_TIMEOUT(countOf(FailureText), 2, 5000);
		QCOMPARE(stored("tagPass").toBool(), true);
		QCOMPARE(stored("tagAuto").toBool(), true);
		QCOMPARE(stored("email").toString(), QString("new@x"));
		QCOMPARE(Secrets()[LoginPasswordKey], QString("New-Pw-2"));
	}

	void passwordEyeShowsAndHides()
	{
		open();
		QLineEdit *password = child<QLineEdit>("passwordEdit");
		QPushButton *eyeClose = child<QPushButton>("eyeClose");
		QPushButton *eyeOpen = child<QPushButton>("eyeOpen");
		QCOMPARE(password->echoMode(), QLineEdit::Password);
		// The two buttons swap places: `eyeClose` shows while the password is masked, `eyeOpen`
		// while it is readable.
		QVERIFY(eyeClose->isVisible() && !eyeOpen->isVisible());
		QTest::mouseClick(eyeClose, Qt::LeftButton);
		QCOMPARE(password->echoMode(), QLineEdit::Normal);
		QVERIFY(!eyeClose->isVisible() && eyeOpen->isVisible());
		QTest::mouseClick(eyeOpen, Qt::LeftButton);
		QCOMPARE(password->echoMode(), QLineEdit::Password);
	}

	void dragsOnlyAboveRow120()
	{
		open();
		dialog->move(100, 100);
		// A window manager may carry out the move later, and the sums below start from this
		// position.
		QTRY_COMPARE(dialog->pos(), QPoint(100, 100));
		auto press = [this](QPoint at) {
			QMouseEvent e(QEvent::MouseButtonPress, at, dialog->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
				      Qt::NoModifier);
			QApplication::sendEvent(dialog, &e);
		};
		auto moveTo = [this](QPoint at) {
			QMouseEvent e(QEvent::MouseMove, at, dialog->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
				      Qt::NoModifier);
			QApplication::sendEvent(dialog, &e);
		};
		press(QPoint(50, 50));
		// Row 120 is already outside the drag area, so the window stays although the press was
		// inside it.
		moveTo(QPoint(80, 120));
		QCOMPARE(dialog->pos(), QPoint(100, 100));
		moveTo(QPoint(80, 119));
		// The pointer went from (50, 50) to (80, 119), that is 30 right and 69 down, so (100, 100)
		// becomes (130, 169).
		QCOMPARE(dialog->pos(), QPoint(130, 169));
	}

	void closeButtonEndsTheRun()
	{
		open();
		QPushButton *close = child<QPushButton>("closeButton");
		QCOMPARE(ExitCodeOf([close]() { close->click(); }), 0);
		// Deletion on close is deferred to the event loop, hence the wait.
		QTRY_VERIFY(!dialog);
	}

	void cleanupTestCase()
	{
		/* No password of any test reached the log or the settings file. */
		const std::string conf = ziz::fixtures::readFile(SettingsFile());
		const QString log = LoggedLines(-1, true).join('\n');
		// A test that brings in a new password has to add it here by hand; the texts must be
		// distinctive enough not to turn up by chance.
		for (const char *secret : {"Pass-9876", "New-Pw-2", "Old-Pw-1", "Legacy-Pw-7", "badpass"}) {
			QVERIFY2(conf.find(secret) == std::string::npos, secret);
			QVERIFY2(!log.contains(secret), secret);
		}
	}
};

int main(int argc, char **argv)
{
	return RunAccountTest<TestLoginDialog>(argc, argv, "login-dialog");
}

#include "test-login-dialog.moc"
