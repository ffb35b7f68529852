/*
 * Sends log files to the server as form posts through libcurl and offers GetRemoteFile, a blocking
 * HTTP request for text. UploadLogNow picks the way: a final upload runs on the calling thread,
 * another one on a RemoteTextThread that is deleted after it finishes. Both read a snapshot of the
 * file and give its bytes to SendLog, which reports success only for a 2xx status.
 * FinishLogUploads raises a flag that ends running transfers, then waits for the threads.
 */
#include "log-upload.hpp"

#include "platform-settings.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <ziz-data.h>

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <strings.h>

namespace {

/* Upload threads that exist, and whether running transfers are to stop.
 * The set is touched on the GUI thread only; the flag is read by libcurl's
 * progress function on the upload threads. */
std::set<RemoteTextThread *> uploadThreads;
std::atomic<bool> cutOffUploads{false};

// Final holds up its caller and gets 30 seconds in all, Background gets 300 on a thread of its
// own.
enum class Bound { Final, Background };

struct UploadResult {
	bool sent = false;  /* HTTP 2xx */
	std::string result; /* the reply's "result", or empty */
};

} // namespace

// A body may come in several pieces, so each is appended. Any return value but the full byte count
// makes libcurl abort the transfer.
size_t string_write(char *data, size_t size, size_t count, std::string *out)
{
	size_t total = size * count;
	out->append(data, total);
	return total;
}

static size_t curl_write(char *data, size_t size, size_t count, void *param)
{
	return string_write(data, size, count, static_cast<std::string *>(param));
}

/* Called by libcurl at least once a second, also while the server is silent;
 * non-zero ends the transfer. */
static int curl_progress(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	return cutOffUploads ? 1 : 0;
}

/* One POST of `bytes` as the form part "logFile". The reply counts only with
 * a 2xx status: an error page or a broken reply keeps the log. */
static UploadResult SendLog(const QString &url, const QString &uploadName, const QString &localPath,
			    const std::string &bytes, Bound bound)
{
	UploadResult res;

	std::string agent = "User-Agent: mivoralive " + CurrentApp()->GetVersionString();
	CURL *curl = curl_easy_init();
	if (!curl)
		return res;

	struct curl_slist *header = nullptr;
	header = curl_slist_append(header, agent.c_str());
	header = curl_slist_append(header, "Content-Type:multipart/form-data");

	QByteArray urlBytes = url.toUtf8();
	QByteArray nameBytes = uploadName.toUtf8();
	// libcurl keeps pointers to reply and error, so both have to outlive the transfer.
	std::string reply;
	char error[CURL_ERROR_SIZE] = {};

	curl_mime *form = curl_mime_init(curl);
	curl_mimepart *part = curl_mime_addpart(form);
	curl_mime_name(part, "logFile");
	curl_mime_data(part, bytes.data(), bytes.size());
	curl_mime_filename(part, nameBytes.constData());
	curl_mime_type(part, "text/plain");

	curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
	curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_write);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
	curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
	curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
	// Without this libcurl may use signals for timeouts, which does not go with transfers on
	// several threads.
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, curl_progress);
	// libcurl calls the progress function only when this is 0; without it FinishLogUploads could
	// not cut a transfer short.
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	/* The final upload holds the quit: a stalled network must not hold it
	 * for ever. Certificate and host checks stay on. */
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, bound == Bound::Final ? 30L : 300L);

	CURLcode code = curl_easy_perform(curl);
	long status = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

	curl_mime_free(form);
	curl_slist_free_all(header);
	curl_easy_cleanup(curl);

	QByteArray pathBytes = localPath.toUtf8();
	if (code != CURLE_OK) {
		blog(LOG_WARNING, "Log Upload error %d", (int)code);
		blog(LOG_WARNING, "LogFilePath is %s", pathBytes.constData());
		return res;
	}
	// CURLE_OK only means that the exchange was completed; a 302, 404 or 500 gets here as well.
	if (status < 200 || status > 299) {
		blog(LOG_WARNING, "Log Upload error %d", (int)status);
		blog(LOG_WARNING, "LogFilePath is %s", pathBytes.constData());
		return res;
	}

	res.sent = true;
	ziz_data_t *data = ziz_data_create_from_json(reply.c_str());
	if (data) {
		const char *result = ziz_data_get_string(data, "result");
		res.result = result ? result : "";
		ziz_data_release(data);
	}
	return res;
}

// libcurl hands over one header line at a time, not zero-terminated, hence the explicit lengths. A
// later line of the same name replaces the value found earlier.
size_t header_write(char *data, size_t size, size_t count, std::string *signature)
{
	const size_t total = size * count;
	static const char name[] = "X-Signature:";
	const size_t len = sizeof(name) - 1;
	/* Header names are case-insensitive. */
	if (total > len && strncasecmp(data, name, len) == 0) {
		std::string value(data + len, total - len);
		// For "X-Signature: ab12" with CR LF, value is the text after the twelve characters of the
		// name and colon; first is 1, last is 4, and substr(1, 4) gives ab12.
		const size_t first = value.find_first_not_of(" \t");
		const size_t last = value.find_last_not_of(" \t\r\n");
		*signature = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
	}
	return total;
}

static size_t curl_header(char *data, size_t size, size_t count, void *param)
{
	return header_write(data, size, count, static_cast<std::string *>(param));
}

// Returns true for every completed exchange whatever its HTTP status, so callers that care have to
// look at responseCode. On failure error holds the reason, and responseCode and signature are left
// untouched. The call blocks; a timeoutSec of 0 means no limit on the whole transfer to libcurl.
bool GetRemoteFile(const char *url, std::string &reply, std::string &error, long *responseCode,
		   const char *contentType, const char *postData, const std::vector<std::string> &extraHeaders,
		   std::string *signature, long timeoutSec)
{
	reply.clear();
	error.clear();
	CURL *curl = curl_easy_init();
	if (!curl) {
		error = "no transfer could be made";
		return false;
	}
	ZIZApp *app = CurrentApp();
	std::string agent = "User-Agent: ziz-basic " + (app ? app->GetVersionString() : std::string());
	struct curl_slist *header = curl_slist_append(nullptr, agent.c_str());
	if (contentType)
		header = curl_slist_append(header, (std::string("Content-Type: ") + contentType).c_str());
	for (const std::string &line : extraHeaders)
		header = curl_slist_append(header, line.c_str());

	std::string found;
	char reason[CURL_ERROR_SIZE] = {};
	curl_easy_setopt(curl, CURLOPT_URL, url);
	curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_write);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
	curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, curl_header);
	curl_easy_setopt(curl, CURLOPT_HEADERDATA, &found);
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSec);
	if (postData) {
		curl_easy_setopt(curl, CURLOPT_POST, 1L);
		// Not copied by libcurl: postData has to stay valid until the transfer is over, and its
		// length is counted up to the first zero byte.
		curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postData);
	}

	const CURLcode code = curl_easy_perform(curl);
	long status = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	curl_slist_free_all(header);
	curl_easy_cleanup(curl);

	if (code != CURLE_OK) {
		// libcurl does not fill the buffer for every failure; the general text of the code then
		// serves.
		error = reason[0] ? reason : curl_easy_strerror(code);
		return false;
	}
	if (responseCode)
		*responseCode = status;
	if (signature)
		*signature = found;
	return true;
}

/* Qt's compression is zlib's stream behind four bytes of the original
 * length. */
static QByteArray ZlibCompress(const QByteArray &data)
{
	const QByteArray packed = qCompress(data);
	// qCompress answers empty input with just the length bytes, so empty data gives an empty
	// result and no stream.
	return packed.size() > 4 ? packed.mid(4) : QByteArray();
}

QByteArray UploadLogFile::Compress(const QByteArray &data)
{
	return ZlibCompress(data);
}

QByteArray RemoteTextThread::Compress(const QByteArray &data)
{
	return ZlibCompress(data);
}

QString UploadLogFile::setRandStr(int length)
{
	static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWZYZ";
	static std::mutex mutex;
	static std::mt19937 generator(
		(std::mt19937::result_type)std::chrono::system_clock::now().time_since_epoch().count());
	// The upper bound is inclusive: 36 characters and the closing zero make sizeof 37, and 37 - 2
	// = 35 is the last character's index.
	std::uniform_int_distribution<int> pick(0, (int)sizeof(alphabet) - 2);
	QString text;
	// Drawing changes the generator, which all threads share.
	std::lock_guard<std::mutex> lock(mutex);
	for (int i = 0; i < length; i++)
		text += QLatin1Char(alphabet[pick(generator)]);
	return text;
}

UploadLogFile::UploadLogFile(QString url_, QString uploadName_, QString localPath_)
	: url(std::move(url_)), uploadName(std::move(uploadName_)), localPath(std::move(localPath_))
{
}

void UploadLogFile::postCUploadFile()
{
	LogSnapshot snapshot;
	if (!TakeLogSnapshot(localPath.toStdString(), snapshot)) {
		blog(LOG_WARNING, "Failed to read log file %s", localPath.toUtf8().constData());
		return;
	}
	UploadResult res = SendLog(url, uploadName, localPath, snapshot.bytes, Bound::Final);
	if (res.sent)
		blog(LOG_INFO, "Log Upload Return %s", LogSafeText(res.result).c_str());
}

/* "PC_<user id>_<stamp>_<suffix>.txt": the name the server files an upload under. */
static QString UploadName(const QString &uid, const QString &stamp, const QString &suffix)
{
	return QString("PC_%1_%2_%3.txt").arg(uid, stamp, suffix);
}

static QString CurrentUserId()
{
	UserInfo_t user = CurrentApp()->getUserInfo();
	return QString::number(user ? user->user_id : 0);
}

RemoteTextThread::RemoteTextThread(QString url_, QString uploadName_, QString localPath_)
	: url(std::move(url_)), uploadName(std::move(uploadName_)), localPath(std::move(localPath_))
{
	lastLogUrl = ApiBaseUrl() + "/api/v1/system/upload/appLog";
	userId = CurrentUserId();
	lastLogName = QString::fromUtf8(CurrentApp()->GetLastLog());
	char logDir[512];
	if (GetConfigPath(logDir, sizeof(logDir), "mivora/logs") > 0)
		lastLogFolder = QString::fromUtf8(logDir);
	uploadThreads.insert(this);
}

RemoteTextThread::~RemoteTextThread()
{
	uploadThreads.erase(this);
}

QString RemoteTextThread::ReadLogFile(const char *folder, const char *file)
{
	char dir[512];
	QString path;
	if (GetConfigPath(dir, sizeof(dir), folder) > 0)
		path = QString::fromUtf8(dir) + "/" + QString::fromUtf8(file);
	QFile f(path);
	if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
		blog(LOG_WARNING, "Failed to read log file %s", path.toUtf8().constData());
		return QString();
	}
	return QString::fromUtf8(f.readAll());
}

void FinishLogUploads()
{
	cutOffUploads = true;
	/* Deleting a finished thread also drops its pending deferred delete. */
	std::set<RemoteTextThread *> threads = uploadThreads;
	// The loop runs over a copy, since each delete erases the thread from uploadThreads. wait()
	// comes first because destroying a QThread that still runs aborts the process.
	for (RemoteTextThread *thread : threads) {
		thread->wait();
		delete thread;
	}
	// Left set, it would end every later upload at its first progress call.
	cutOffUploads = false;
}

void RemoteTextThread::run()
{
	LogSnapshot snapshot;
	if (!TakeLogSnapshot(localPath.toStdString(), snapshot)) {
		blog(LOG_WARNING, "Failed to read log file %s", localPath.toUtf8().constData());
		return;
	}
	UploadResult res = SendLog(url, uploadName, localPath, snapshot.bytes, Bound::Background);
	if (!res.sent)
		return;

	// Only the file name is tested, with case, so a folder called Crash does not make a crash log.
	if (!QFileInfo(localPath).fileName().contains("Crash")) {
		if (snapshot.currentLog)
			ReopenLogFile(&snapshot);
		blog(LOG_INFO, "Log Upload Return %s", LogSafeText(res.result).c_str());
		return;
	}

	/* Nothing hands this thread a crash log today; kept as the upload
	 * module's one rule for them: the crash log goes, and the log of the
	 * run before follows it. */
	QFile::remove(localPath);
	blog(LOG_INFO, "CrashLog Upload Return %s", LogSafeText(res.result).c_str());

	// With the flag set FinishLogUploads is waiting for this thread, so no second upload is begun.
	if (lastLogName.isEmpty() || lastLogFolder.isEmpty() || cutOffUploads)
		return;
	// UploadName adds its own ending: for user 7, abc.txt becomes abc and then
	// PC_7_abc_LastLog.txt.
	QString stamp = lastLogName.endsWith(".txt") ? lastLogName.chopped(4) : lastLogName;
	UploadLogFile lastLog(lastLogUrl, UploadName(userId, stamp, "LastLog"), lastLogFolder + "/" + lastLogName);
	lastLog.postCUploadFile();
}

void UploadLogNow(const char *folder, const char *fileName, bool final)
{
	// Counts the uploads of this run, final ones included; calls that return early do not count.
	// The number keeps background names apart when two fall on the same stamp, as in _0 and _1.
	static int uploadCount = 0;

	if (!fileName || !*fileName) {
		blog(LOG_WARNING, "The current log file does not exist.");
		return;
	}

	char logDir[512];
	if (GetConfigPath(logDir, sizeof(logDir), folder) <= 0)
		return;

	QString path = QString::fromUtf8(logDir) + "/" + QString::fromUtf8(fileName);
	QString url = ApiBaseUrl() + "/api/v1/system/upload/appLog?from=pc";
	QString uid = CurrentUserId();
	QString stamp = QString::fromStdString(CurrentDateTimeString_());

	if (final) {
		UploadLogFile upload(url, UploadName(uid, stamp, "End"), path);
		upload.postCUploadFile();
	} else {
		QString name = UploadName(uid, stamp, QString::number(uploadCount));
		RemoteTextThread *thread = new RemoteTextThread(url, name, path);
		// Connected before start(), so that even a thread that ends at once is deleted. The object
		// belongs to the creating thread, so its destructor and the change to uploadThreads run
		// there.
		QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
		thread->start();
	}
	uploadCount++;
}
