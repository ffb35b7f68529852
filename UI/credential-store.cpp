/*
 * Runs each keychain operation as a job and waits for it in a nested event loop, so callers get a
 * plain yes or no. Other GUI events are still handled during that wait, so code calling in here
 * can be re-entered.
 */
#include "credential-store.hpp"

#include <util/base.h>

#include <QEventLoop>

#include <qt5keychain/keychain.h>

static const char *serviceName = "mivora";

/* Runs a job to its end; returns its error code. */
static QKeychain::Error RunJob(QKeychain::Job &job)
{
	// The job is a local of the caller, so it must not delete itself after finishing.
	job.setAutoDelete(false);
	job.setInsecureFallback(false);
	QEventLoop loop;
	// Connected before the start, so the end cannot be missed.
	QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
	job.start();
	loop.exec();
	return job.error();
}

namespace CredentialStore {

bool Write(const QString &key, const QString &secret)
{
	QKeychain::WritePasswordJob job(QString::fromUtf8(serviceName));
	job.setKey(key);
	job.setTextData(secret);
	QKeychain::Error err = RunJob(job);
	if (err != QKeychain::NoError) {
		/* Neither the key nor the secret: both may be private. */
		blog(LOG_WARNING, "Credential store: could not store a secret (error %d)", (int)err);
		return false;
	}
	return true;
}

bool Read(const QString &key, QString &secret)
{
	secret.clear();
	QKeychain::ReadPasswordJob job(QString::fromUtf8(serviceName));
	job.setKey(key);
	QKeychain::Error err = RunJob(job);
	if (err == QKeychain::NoError) {
		secret = job.textData();
		return true;
	}
	// A missing entry is an ordinary answer and is not logged.
	if (err != QKeychain::EntryNotFound)
		blog(LOG_WARNING, "Credential store: could not read a secret (error %d)", (int)err);
	return false;
}

bool Remove(const QString &key)
{
	QKeychain::DeletePasswordJob job(QString::fromUtf8(serviceName));
	job.setKey(key);
	QKeychain::Error err = RunJob(job);
	if (err == QKeychain::NoError || err == QKeychain::EntryNotFound)
		return true;
	blog(LOG_WARNING, "Credential store: could not remove a secret (error %d)", (int)err);
	return false;
}

} // namespace CredentialStore
