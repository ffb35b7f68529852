#include "log-upload.hpp"

#include "platform-settings.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <ziz-data.h>

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>

namespace {

enum class Bound { Final, Background };

struct UploadResult {
	bool sent = false;  /* HTTP 2xx */
	std::string result; /* the reply's "result", or empty */
};

} // namespace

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
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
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
		blog(LOG_INFO, "Log Upload Return %s", res.result.c_str());
}

RemoteTextThread::RemoteTextThread(QString url_, QString uploadName_, QString localPath_)
	: url(std::move(url_)), uploadName(std::move(uploadName_)), localPath(std::move(localPath_))
{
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

	if (!QFileInfo(localPath).fileName().contains("Crash")) {
		if (snapshot.currentLog)
			ReopenLogFile(&snapshot);
		blog(LOG_INFO, "Log Upload Return %s", res.result.c_str());
		return;
	}

	/* Nothing hands this thread a crash log today; kept as the upload
	 * module's one rule for them. */
	QFile::remove(localPath);
	blog(LOG_INFO, "CrashLog Upload Return %s", res.result.c_str());
}

void UploadLogNow(const char *folder, const char *fileName, bool final)
{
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
	UserInfo_t user = CurrentApp()->getUserInfo();
	QString uid = QString::number(user ? user->user_id : 0);
	QString stamp = QString::fromStdString(CurrentDateTimeString_());

	if (final) {
		UploadLogFile upload(url, QString("PC_%1_%2_End.txt").arg(uid, stamp), path);
		upload.postCUploadFile();
	} else {
		QString name = QString("PC_%1_%2_%3.txt").arg(uid, stamp, QString::number(uploadCount));
		RemoteTextThread *thread = new RemoteTextThread(url, name, path);
		QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
		thread->start();
	}
	uploadCount++;
}
