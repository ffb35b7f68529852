#pragma once

/* The device test's network probe. A thread of its own runs the system's
 * ping against the platform's web host (the setting ProbeHost) about once a
 * second: one echo request of 1024 data bytes, a two-second wait for the
 * answer, and a kill when ping has not ended after three seconds. Each probe
 * is reported through a queued signal: the whole output with the share of
 * failed probes so far, or a failure.
 *
 * The host goes to ping as one argument of a list, and only a host made of
 * letters, digits, ".", "-" and ":" that does not start with "-" is probed
 * at all; any other host fails every probe without starting a process.
 *
 * The thread touches no widget. stop() may come from any thread; it ends a
 * probe in progress and the pause at once. */

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

/* True when `host` can be handed to ping as a host and never as an option. */
bool ValidProbeHost(const QString &host);

/* A probe answered when ping's output holds its statistics line for `host`
 * and a reply line with "time=" and " ms": iputils prints the statistics
 * line also when every request was lost. */
bool ProbeAnswered(const QString &output, const QString &host);

/* The delay of the first reply line as the dialog shows it: the number, the
 * blank, "ms" and a line break ("32.123 ms\n"); empty without a reply. */
QString ProbeDelayText(const QString &output);

/* Failed probes among `probes`, in percent, truncated. */
int ProbeLoss(int failures, int probes);

class textNetwork : public QThread {
	Q_OBJECT

public:
	/* GUI thread: reads the probe host from the settings. */
	explicit textNetwork(QObject *parent = nullptr);
	~textNetwork() override;

	/* The arguments one probe hands to ping. */
	static QStringList ProbeArguments(const QString &host);

	/* Clears the running flag and wakes the probe loop; the thread ends
	 * after at most the kill of the ping in progress. */
	void stop();

	std::atomic<bool> running{true};

	/* Milliseconds: a ping still running after this is killed; the pause
	 * between two probes. */
	static constexpr int ProbeKillMs = 3000;
	static constexpr int ProbePauseMs = 1000;

signals:
	void sig_NetworkResult(QString output, int loss);
	void sig_NetworkResultError();

protected:
	void run() override;

private:
	/* Runs one ping and returns its standard output ("" when it did not
	 * start or the host is refused). */
	QString probeOnce();
	/* Waits up to `ms`, less when stop() comes. */
	void pause(int ms);

	const QString host;
	std::mutex pauseMutex;
	std::condition_variable pauseWake;
};
