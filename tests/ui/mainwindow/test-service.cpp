/* The stream service of the chosen course, its accessors and its file.
 * Run once with a Secret Service on the session bus (MW_BUS=1) and once
 * with a bus on which nothing answers (MW_BUS=2). */

#include "mw-harness.hpp"

#include "credential-store.hpp"
#include "platform-settings.hpp"

#include <QDirIterator>
#include <QFile>

// Opens a real main window on a chosen course and checks which stream service results and what is
// kept of it. Most tests start from Open, which closes the previous window, sets the course and
// opens the next, then read the service back with Setting. GetService, SetService and
// ReLoadService are tried on that live window, and SaveService is followed to the profile's file,
// the config folder and the credential store. Qt Test runs the slots in the order they are
// declared, so the search of the log comes after the tests that handle keys.
static std::string Setting(ziz_service_t *service, const char *key)
{
	ZIZData settings = ZIZDataTake(ziz_service_get_settings(service));
	return ziz_data_get_string(settings, key);
}

// Compares raw bytes over the whole tree, hidden files included, and stops at the first hit. A
// file that cannot be opened is passed over.
static bool AnyFileHolds(const QString &dir, const QByteArray &needle)
{
	QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		QFile file(it.next());
		if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
			return true;
	}
	return false;
}

class TestService : public QObject {
	Q_OBJECT

	ZIZBasic *Open(const QString &pushUrl, ClassType type)
	{
		// The course is changed while no window is open, so the next window loads its service from
		// the new one. A window that will not close gives null.
		if (!mw::CloseMainWindow())
			return nullptr;
		mw::ChooseCourse(pushUrl, type);
		return mw::OpenMainWindow();
	}

private slots:
	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void courseMakesTheService_data()
	{
		// The class type travels as an int, which Qt's test data holds without registering the
		// enum; the test casts it back for Open.
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");
		const QString url = "rtmp://h/live/s?t=1";
		QTest::newRow("standard") << int(ClassTypeStandard) << url << "rtmp_custom"
					  << "rtmp://h/live/" << "s?t=1&isPortrait=0&apptype=mac1_1_9";
		QTest::newRow("unset is standard") << int(ClassTypeUnset) << url << "rtmp_custom"
						   << "rtmp://h/live/" << "s?t=1&isPortrait=0&apptype=mac1_1_9";
		// The course's URL plays no part here: server and key both come from the cloud push
		// functions.
		QTest::newRow("link-mic") << int(ClassTypeLinkMic) << url << "tx264_push_service"
					  << CloudPushServerUrl() << CloudPushStreamKey();
		// A service is made even without a URL: its server is empty and its key is the appended
		// parameters alone.
		QTest::newRow("empty URL") << int(ClassTypeStandard) << QString() << "rtmp_custom" << QString()
					   << "&isPortrait=0&apptype=mac1_1_9";
		/* Taken as they split: the stream output refuses them when it starts. */
		QTest::newRow("not RTMP") << int(ClassTypeStandard) << "file:out.flv" << "rtmp_custom" << QString()
					  << "file:out.flv&isPortrait=0&apptype=mac1_1_9";
		QTest::newRow("http") << int(ClassTypeStandard) << "http://h/s" << "rtmp_custom" << "http://h/"
				      << "s&isPortrait=0&apptype=mac1_1_9";
	}

	void courseMakesTheService()
	{
		QFETCH(int, type);
		QFETCH(QString, url);
		QFETCH(QString, id);
		QFETCH(QString, server);
		QFETCH(QString, key);
		// Cleared before Open, so the messages checked below come from this row's load.
		mw::Log().Clear();
		ZIZBasic *w = Open(url, ClassType(type));
		QVERIFY(w);
		ziz_service_t *service = w->streamService;
		QVERIFY(service);
		QCOMPARE(QString(ziz_service_get_id(service)), id);
		QCOMPARE(QString(ziz_service_get_name(service)), QString("default_service"));
		QCOMPARE(QString::fromStdString(Setting(service, "server")), server);
		QCOMPARE(QString::fromStdString(Setting(service, "key")), key);
		QVERIFY(!mw::Log().Contains("200 ZIZBasic::LoadService ziz_service_create failure"));
		QVERIFY(mw::Log().Contains("300 ZIZBasic::LoadService ziz_service_create Success"));
		QCOMPARE(CloudPushStreamKey(), QString("pushvolkmidabtexorquinfal"));
	}

	void reloadReplacesTheServiceFromTheCoursesUrl()
	{
		ZIZBasic *w = Open("rtmp://h/live/s", ClassTypeStandard);
		w->ReLoadService("rtmp://other/app/k?x=1", false);
		QCOMPARE(Setting(w->streamService, "server"), std::string("rtmp://other/app/"));
		QCOMPARE(QString(ziz_service_get_name(w->streamService)), QString("default_service"));
		/* The stream output refuses other schemes when it starts. */
		w->ReLoadService("http://h/s", false);
		QCOMPARE(Setting(w->streamService, "server"), std::string("http://h/"));
		// Kept as a raw pointer to compare identity: an empty URL must leave the same object in
		// place, not an equal new one.
		ziz_service_t *kept = w->streamService;
		w->ReLoadService("", false);
		QCOMPARE(w->streamService.Get(), kept);
		// The second argument decides over the URL: with true, an RTMP address still gives the
		// push service.
		w->ReLoadService("rtmp://h/live/s", true);
		QCOMPARE(QString(ziz_service_get_id(w->streamService)), QString("tx264_push_service"));
	}

	void getAndSetService()
	{
		ZIZBasic *w = Open("rtmp://h/live/s", ClassTypeStandard);
		// With no service held, GetService makes one and keeps it, so the second call returns the
		// same pointer. Its empty name tells it from a loaded one, which is called
		// "default_service".
		w->streamService = nullptr;
		ziz_service_t *made = w->GetService();
		QVERIFY(made);
		QCOMPARE(QString(ziz_service_get_name(made)), QString());
		QCOMPARE(QString(ziz_service_get_id(made)), QString("rtmp_custom"));
		QCOMPARE(w->GetService(), made);

		// Null is ignored and the present service stays.
		w->SetService(nullptr);
		QCOMPARE(w->GetService(), made);
		ZIZService other = ZIZServiceTake(ziz_service_create("rtmp_custom", "other", nullptr, nullptr));
		w->SetService(other);
		QCOMPARE(w->GetService(), other.Get());
		/* The window keeps its own reference. */
		ziz_service_t *raw = other;
		other = nullptr;
		// This sets the service the window already holds, after the test has dropped its own
		// reference. Releasing the old one before taking the new could destroy the object in
		// between.
		w->SetService(raw);
		QCOMPARE(QString(ziz_service_get_name(w->GetService())), QString("other"));

		// The window was opened for a standard course and is not reopened, so the push service
		// shows that GetService reads the course when it creates.
		mw::ChooseCourse("rtmp://h/live/s", ClassTypeLinkMic);
		w->streamService = nullptr;
		QCOMPARE(QString(ziz_service_get_id(w->GetService())), QString("tx264_push_service"));
	}

	void serviceFileHoldsNoSecret()
	{
		const bool keyring = qgetenv("MW_BUS") == "1";
		ZIZBasic *w = Open("rtmp://h/live/lecture-7f3a?token=t", ClassTypeStandard);
		ZIZData secrets = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(secrets, "password", "pw-5c2e-secret");
		// Adds a password beside the server and key from the load, so saving has two secrets to
		// leave out.
		ziz_service_update(w->streamService, secrets);
		mw::Log().Clear();
		w->SaveService();

		char path[512];
		QVERIFY(w->GetProfilePath(path, sizeof(path), "service.json") > 0);
		ZIZData file = ZIZDataTake(ziz_data_create_from_json_file(path));
		QVERIFY(file);
		QCOMPARE(QString(ziz_data_get_string(file, "type")), QString("rtmp_custom"));
		ZIZData settings = ZIZDataTake(ziz_data_get_obj(file, "settings"));
		QCOMPARE(QString(ziz_data_get_string(settings, "server")), QString("rtmp://h/live/"));
		QVERIFY(!ziz_data_has_user_value(settings, "key"));
		QVERIFY(!ziz_data_has_user_value(settings, "password"));
		// The whole config folder is searched, so a copy of a secret in some other file would be
		// found too.
		QVERIFY(!AnyFileHolds(QString::fromStdString(mw::Env().configDir), "lecture-7f3a"));
		QVERIFY(!AnyFileHolds(QString::fromStdString(mw::Env().configDir), "pw-5c2e-secret"));

		QString stored;
		// The profile's folder name is part of the entry's name, so another profile's key is not
		// read by mistake.
		const QString name = QString("mivora/profiles/%1/service/key")
					     .arg(config_get_string(AppGlobalConfig(), "Basic", "ProfileDir"));
		// Reading must succeed with a Secret Service on the bus and fail without one; in the
		// second case the log has to say that the key was not saved.
		QCOMPARE(CredentialStore::Read(name, stored), keyring);
		if (keyring)
			QCOMPARE(stored, QString("lecture-7f3a?token=t&isPortrait=0&apptype=mac1_1_9"));
		else
			QVERIFY(mw::Log().Contains("The stream service's key is not saved"));
		/* The service in memory is unchanged. */
		QCOMPARE(Setting(w->streamService, "key"), std::string("lecture-7f3a?token=t&isPortrait=0&apptype=mac1_1_9"));
	}

	void noSecretInTheLog()
	{
		const std::string all = mw::Log().All();
		for (const char *secret : {"token=t", "lecture-7f3a", "pw-5c2e-secret", "user-token-secret",
					   "pushvolkmidabtexorquinfal"})
			QVERIFY2(all.find(secret) == std::string::npos, secret);
	}
};

int main(int argc, char **argv)
{
	mw::Options options;
	// An unset or non-numeric MW_BUS gives 0.
	options.bus = qgetenv("MW_BUS").toInt();
	return mw::RunTests<TestService>(argc, argv, options);
}

#include "test-service.moc"
