/* The remembered password in the real credential store: in a keyring on a
 * private session bus, and with no session bus at all, where nothing is
 * stored anywhere and the sign-in still works. One function per process
 * (the bus a process first meets stays its bus). */

#include "account-test-support.hpp"
#include "credential-store.hpp"
#include "kel-login-dailog.hpp"

#include <ziz-fixtures/dbus-session.hpp>

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

#include <cstring>

using namespace account_test;

// Signs in with the password remembered and then asks the real CredentialStore what it kept.
// main() chooses the bus from the name of the test function before the application starts, so each
// function works only in a process started with its own name. Both tests share open() and
// signInRemembered(), and both check that the password is in neither the settings file nor the
// log.
class TestLoginKeyring : public QObject {
	Q_OBJECT

	QPointer<KelLoginDailog> dialog;

	template<typename T> T *child(const char *name) { return dialog->findChild<T *>(name); }

	void open()
	{
		dialog = new KelLoginDailog(nullptr);
		dialog->setAttribute(Qt::WA_DeleteOnClose, true);
		dialog->LoginInit();
		QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("loginButton")->isEnabled(), 10000);
	}

	void signInRemembered(const QString &password)
	{
		child<QCheckBox>("rememberPw")->setChecked(true);
		child<QLineEdit>("accountEdit")->setText("t@x");
		child<QLineEdit>("passwordEdit")->setText(password);
		QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
		QVERIFY(CurrentApp()->GetActivityWindow());
		// There is no cleanup() in this class, so the course list is removed here.
		delete CurrentApp()->GetActivityWindow();
	}

	void assertNowhereInClear(const char *password)
	{
		QVERIFY(ziz::fixtures::readFile(SettingsFile()).find(password) == std::string::npos);
		QVERIFY(!LoggedLines(-1, true).join('\n').contains(password));
	}

private slots:
	void init()
	{
		ResetAll();
		// Clears the settings alone; a secret in the keyring outlasts this, so the test that
		// stores one removes it itself.
		QSettings("Brevan", "mivora").clear();
	}

	void rememberedInTheKeyring()
	{
		open();
		signInRemembered("Keyring-Pw-3");
		QString secret;
		QVERIFY(CredentialStore::Read(LoginPasswordKey, secret));
		QCOMPARE(secret, QString("Keyring-Pw-3"));
		assertNowhereInClear("Keyring-Pw-3");

		// A second dialog has to fill the field from the keyring, the one place that still holds
		// the password.
		open();
		QCOMPARE(child<QLineEdit>("passwordEdit")->text(), QString("Keyring-Pw-3"));
		QVERIFY(CredentialStore::Remove(LoginPasswordKey));
		delete dialog.data();
	}

	void nothingStoredWithoutABus()
	{
		open();
		signInRemembered("NoBus-Pw-4");
		// The choice is remembered even though the password could not be.
		QCOMPARE(QSettings("Brevan", "mivora").value("LoginDialog/tagPass").toBool(), true);
		QString secret;
		QVERIFY(!CredentialStore::Read(LoginPasswordKey, secret));
		QVERIFY(secret.isEmpty());
		assertNowhereInClear("NoBus-Pw-4");
		QVERIFY(!LoggedLines(LOG_WARNING).filter("Credential store").isEmpty());
	}
};

int main(int argc, char **argv)
{
	const bool keyring = argc > 1 && strcmp(argv[1], "rememberedInTheKeyring") == 0;
	// Lives in main() so that the bus outlasts the whole test run.
	ziz::fixtures::DBusSession bus;
	if (keyring) {
		if (!bus.start()) {
			fprintf(stderr, "session bus: %s\n", bus.error().c_str());
			return 1;
		}
	} else {
		// No socket answers at this path, and the overwrite also hides the session bus of whoever
		// runs the test.
		setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivora-test-bus", 1);
	}
	return RunAccountTest<TestLoginKeyring>(argc, argv, "login-keyring", 1920, 1080, false);
}

#include "test-login-keyring.moc"
