#pragma once

/* Sending log files to the platform: one multipart POST with libcurl.
 * UploadLogFile sends in the calling thread (the final upload at quit);
 * RemoteTextThread sends on its own thread and then drops what it sent from
 * this run's log. The log is only trimmed after an HTTP 2xx. After a crash
 * log, the previous run's log is sent too. */

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <string>
#include <vector>

/* libcurl's write function: appends the reply bytes to `out`. */
size_t string_write(char *data, size_t size, size_t count, std::string *out);

/* libcurl's header function of GetRemoteFile: keeps the value of an
 * "X-Signature" reply header in `signature`; returns size × count. */
size_t header_write(char *data, size_t size, size_t count, std::string *signature);

/* A GET of `url`, or a POST of `postData` when one is given, with the
 * headers "User-Agent: ziz-basic <version>", "Content-Type: <contentType>"
 * when one is given, and the whole header lines of `extraHeaders`. True
 * once the transfer completed, whatever the HTTP status: the body is in
 * `reply`, the status in `responseCode` and the "X-Signature" header's
 * value in `signature` (each when asked for); false with libcurl's reason
 * in `error`. Bounded: 10 s to connect, `timeoutSec` in all. Any thread.
 * Nothing in the client calls it. */
bool GetRemoteFile(const char *url, std::string &reply, std::string &error, long *responseCode = nullptr,
		   const char *contentType = nullptr, const char *postData = nullptr,
		   const std::vector<std::string> &extraHeaders = {}, std::string *signature = nullptr,
		   long timeoutSec = 30);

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

	/* zlib's compression of `data` (a zlib stream); empty when it fails.
	 * Nothing in the client calls it. */
	static QByteArray Compress(const QByteArray &data);
	/* `length` characters drawn at random from the platform's alphabet
	 * "0123456789ABCDEFGHIJKLMNOPQRSTUVWZYZ" (its second Z stands where an
	 * X would), from a generator seeded with the time of its first use.
	 * Any thread. Nothing in the client calls it. */
	static QString setRandStr(int length);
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

	/* The text of `file` in the configuration sub-folder `folder` (as
	 * "mivora/logs"), read as UTF-8; empty, with the warning "Failed to
	 * read log file <path>", when it cannot be read. Any thread. Nothing in
	 * the client calls it. */
	static QString ReadLogFile(const char *folder, const char *file);
	/* As UploadLogFile::Compress. */
	static QByteArray Compress(const QByteArray &data);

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
