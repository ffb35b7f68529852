/*
 * Runs ping in a loop and judges each probe by the text it printed. run() takes the output from
 * probeOnce(), lets ProbeAnswered() decide, and keeps both counts as locals, so the loss covers
 * the thread's whole run. stop() and the loop share the running flag; it is read again after each
 * probe, so one cut short by stop() is neither counted nor reported.
 */
#include "device-test-network.hpp"

#include "platform-settings.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

bool ValidProbeHost(const QString &host)
{
	if (host.isEmpty() || host.startsWith('-'))
		return false;
	for (QChar c : host) {
		const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		if (!plain && c != '.' && c != '-' && c != ':')
			return false;
	}
	return true;
}

/* The first line holding "time=" with " ms" after it, or an empty text. */
static QString ReplyLine(const QString &output, int *timeAt, int *msAt)
{
	for (const QString &line : output.split('\n')) {
		const int time = line.indexOf("time=");
		const int ms = time < 0 ? -1 : line.indexOf(" ms", time);
		// Without "time=" both are -1; without " ms" after it ms is -1 and time is not. One
		// comparison rejects both cases.
		if (ms > time) {
			*timeAt = time;
			*msAt = ms;
			return line;
		}
	}
	return QString();
}

bool ProbeAnswered(const QString &output, const QString &host)
{
	int time = 0, ms = 0;
	return output.contains("--- " + host + " ping statistics ---") && !ReplyLine(output, &time, &ms).isEmpty();
}

QString ProbeDelayText(const QString &output)
{
	int time = 0, ms = 0;
	const QString line = ReplyLine(output, &time, &ms);
	if (line.isEmpty())
		return QString();
	// For "time=32.123 ms" at position 40 the number starts at 45 and " ms" at 51, so six
	// characters are taken.
	const int number = time + int(strlen("time="));
	return line.mid(number, ms - number) + " ms\n";
}

int ProbeLoss(int failures, int probes)
{
	if (probes <= 0)
		return 0;
	// One failure in three probes gives 33, two in three give 66.
	return int(float(double(failures) / double(probes)) * 100.0f);
}

textNetwork::textNetwork(QObject *parent) : QThread(parent), host(ProbeHost()) {}

textNetwork::~textNetwork()
{
	// stop() comes first, since wait() would otherwise block on a loop that never ends.
	stop();
	wait();
}

QStringList textNetwork::ProbeArguments(const QString &host)
{
	return {host, "-s", "1024", "-c", "1", "-W", "2"};
}

void textNetwork::stop()
{
	{
		// Changed under the mutex, so the change cannot fall between pause() testing the flag and
		// going to sleep, where the wake-up would be lost.
		std::lock_guard<std::mutex> lock(pauseMutex);
		running = false;
	}
	pauseWake.notify_all();
}

void textNetwork::pause(int ms)
{
	std::unique_lock<std::mutex> lock(pauseMutex);
	pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return !running.load(); });
}

QString textNetwork::probeOnce()
{
	if (!ValidProbeHost(host))
		return QString();

	QProcess ping;
	/* ping's texts are read, so they must not follow the user's language. */
	QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
	env.insert("LC_ALL", "C");
	ping.setProcessEnvironment(env);
	ping.start("ping", ProbeArguments(host), QIODevice::ReadWrite);
	if (!ping.waitForStarted(ProbeKillMs))
		return QString();

	QElapsedTimer elapsed;
	elapsed.start();
	/* Short steps, so that a stop ends a probe without waiting it out. */
	while (!ping.waitForFinished(100)) {
		// waitForFinished() also returns false for a process that has already ended, hence the
		// look at its state.
		if (!running || elapsed.elapsed() >= ProbeKillMs || ping.state() == QProcess::NotRunning) {
			ping.kill();
			ping.waitForFinished(1000);
			break;
		}
	}
	return QString::fromLocal8Bit(ping.readAllStandardOutput().constData());
}

void textNetwork::run()
{
	int probes = 0;
	int failures = 0;
	while (running) {
		const QString output = probeOnce();
		if (!running)
			break;
		probes++;
		if (!ProbeAnswered(output, host)) {
			failures++;
			emit sig_NetworkResultError();
		} else {
			emit sig_NetworkResult(output, ProbeLoss(failures, probes));
		}
		pause(ProbePauseMs);
	}
}
