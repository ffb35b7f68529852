#pragma once

/* Sending log files to the platform: one multipart POST with libcurl.
 * UploadLogFile sends in the calling thread (the final upload at quit);
 * RemoteTextThread sends on its own thread and then drops what it sent from
 * this run's log. The log is only trimmed after an HTTP 2xx. */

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

public:
	RemoteTextThread(QString url, QString uploadName, QString localPath);

protected:
	void run() override;
};

/* What the main window's UploadLog does: names the file, sends it at once
 * (`final`) or in the background, and counts the uploads of the process.
 * `folder` is a configuration sub-folder ("mivora/logs"). GUI thread. */
void UploadLogNow(const char *folder, const char *fileName, bool final);
