#pragma once

/* Sending log files to the platform: one multipart POST with libcurl.
 * UploadLogFile sends in the calling thread (the final upload at quit);
 * RemoteTextThread sends on its own thread and then drops what it sent from
 * this run's log. The log is only trimmed after an HTTP 2xx. After a crash
 * log, the previous run's log is sent too. */

#include <QObject>
#include <QString>
#include <QThread>

#include <string>

/* libcurl's write function: appends the reply bytes to `out`. */
size_t string_write(char *data, size_t size, size_t count, std::string *out);

class UploadLogFile : public QObject {
	Q_OBJECT

	QString url;
	QString uploadName;
	QString localPath;

public:
	UploadLogFile(QString url, QString uploadName, QString localPath);

	/* Sends and returns when the transfer has ended (bounded: about 40 s
	 * at most). The outcome is logged. */
	void postCUploadFile();
};

class RemoteTextThread : public QThread {
	Q_OBJECT

	QString url;
	QString uploadName;
	QString localPath;
	/* Taken on the GUI thread at construction, for the re-send of the
	 * previous run's log after a crash log. */
	QString lastLogUrl;
	QString userId;
	QString lastLogFolder;
	QString lastLogName;

public:
	/* GUI thread; create with new. The thread is not started; it counts
	 * among the running uploads until it is destroyed. */
	RemoteTextThread(QString url, QString uploadName, QString localPath);
	~RemoteTextThread() override;

protected:
	void run() override;
};

/* Ends the background uploads before the log closes: a running transfer is
 * cut off, and every upload thread is waited for and deleted, so none logs
 * afterwards. Uploads started later run as usual. GUI thread; the
 * application object calls it first when it is destroyed. */
void FinishLogUploads();

/* What the main window's UploadLog does: names the file, sends it at once
 * (`final`) or in the background, and counts the uploads of the process.
 * `folder` is a configuration sub-folder ("mivora/logs"). GUI thread. */
void UploadLogNow(const char *folder, const char *fileName, bool final);
