/* The credential store keeps secrets only in the Secret Service: a round trip
 * works with a keyring, and without one nothing is stored anywhere and neither
 * the key nor the value reaches the log. Each function runs in its own process
 * (one session bus per process). */
#include "credential-store.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <ziz-fixtures/dbus-session.hpp>
#include <ziz-fixtures/util.hpp>

#include <cstdio>
#include <mutex>
#include <string>

using namespace ziz::fixtures;

namespace {

std::mutex logMutex;
std::string logText;

void captureLog(int, const char *format, va_list args, void *)
{
	char buf[4096];
	vsnprintf(buf, sizeof(buf), format, args);
	std::lock_guard<std::mutex> lock(logMutex);
	logText += buf;
	logText += '\n';
}

/* True when some file below `dir` holds `needle`. */
bool anyFileHolds(const QString &dir, const QByteArray &needle)
{
	QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		QFile f(it.next());
		if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
			return true;
	}
	return false;
}

const QString kKey = QStringLiteral("stream-key-account-7f3a");
const QString kSecret = QStringLiteral("pw-9d41-not-in-clear");

} // namespace

class CredentialStoreTest : public QObject {
	Q_OBJECT
private slots:
	void roundTripWithKeyring()
	{
		DBusSession bus;
		QVERIFY2(bus.start(), bus.error().c_str());

		QVERIFY(CredentialStore::Write(kKey, kSecret));
		QString read;
		QVERIFY(CredentialStore::Read(kKey, read));
		QCOMPARE(read, kSecret);

		QVERIFY(CredentialStore::Remove(kKey));
		QVERIFY(!CredentialStore::Read(kKey, read));
		QVERIFY(read.isEmpty());
		// Removing what is not there still leaves it gone.
		QVERIFY(CredentialStore::Remove(kKey));
	}

	void nothingStoredWithoutSecretService()
	{
		TempDir home("credstore-home");
		QVERIFY(home.ok());
		ScopedEnv env;
		env.set("HOME", home.path());
		env.set("XDG_CONFIG_HOME", home.path() + "/.config");
		env.set("XDG_DATA_HOME", home.path() + "/.local/share");

		DBusSession::Options o;
		o.secretService = false;
		DBusSession bus(o);
		QVERIFY2(bus.start(), bus.error().c_str());

		log_handler_t prevHandler;
		void *prevParam;
		base_get_log_handler(&prevHandler, &prevParam);
		base_set_log_handler(captureLog, nullptr);

		bool wrote = CredentialStore::Write(kKey, kSecret);
		QString read;
		bool readBack = CredentialStore::Read(kKey, read);

		base_set_log_handler(prevHandler, prevParam);

		QVERIFY(!wrote);
		QVERIFY(!readBack);
		QVERIFY(read.isEmpty());

		std::lock_guard<std::mutex> lock(logMutex);
		QVERIFY2(!logText.empty(), "the failed write is reported");
		QVERIFY(logText.find(kSecret.toStdString()) == std::string::npos);
		QVERIFY(logText.find(kKey.toStdString()) == std::string::npos);
		QVERIFY(!anyFileHolds(QString::fromStdString(home.path()), kSecret.toUtf8()));
	}
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "test-credential-store.moc"
