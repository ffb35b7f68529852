/*
 * Sends the requests to the document service and hands each reply to the parser according to its
 * kind. Every request goes through track, which enters it in the replies map with kind, page and
 * age and caps its size. When it finishes, readData takes it out of the map, checks it and calls
 * the parser. The map decides what still counts: a reply removed by drop or clearReplyMap may
 * still finish, but readData then only discards it.
 */
#include "net-helper.hpp"

#include "UploadHandoutDialog.hpp"
#include "account-requests.hpp"
#include "json-ppt-parser.hpp"
#include "page-files.hpp"
#include "platform-settings.hpp"
#include "ui_UploadHandoutDialog.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QTimer>

namespace {

// Stands in for a reply whose address is not fetched: it carries an error and no body, and
// finishes like a real one, so callers need no separate path.
class RefusedNetworkReply : public QNetworkReply {
public:
	RefusedNetworkReply(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
	{
		setRequest(request);
		setUrl(request.url());
		setOperation(QNetworkAccessManager::GetOperation);
		open(QIODevice::ReadOnly | QIODevice::Unbuffered);
		setError(QNetworkReply::ProtocolUnknownError, QStringLiteral("address not fetched"));
		// Finishing waits for the event loop, which gives the caller time to connect to finished
		// and to track the reply.
		QTimer::singleShot(0, this, [this]() { finish(); });
	}

	void abort() override { finish(); }
	qint64 bytesAvailable() const override { return 0; }
	bool isSequential() const override { return true; }

protected:
	qint64 readData(char *, qint64) override { return -1; }

private:
	void finish()
	{
		// Both abort and the timer can lead here; the test keeps finished from being emitted
		// twice.
		if (isFinished())
			return;
		setFinished(true);
		emit finished();
	}
};

int DefaultPort(const QString &scheme)
{
	return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}

bool SameOrigin(const QUrl &a, const QUrl &b)
{
	const QString scheme = a.scheme().toLower();
	if (scheme.isEmpty() || scheme != b.scheme().toLower() || a.host().isEmpty())
		return false;
	const int port = DefaultPort(scheme);
	return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(port) == b.port(port);
}

bool IsLoopbackHost(const QString &host)
{
	if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
		return true;
	const QHostAddress address(host);
	return !address.isNull() && address.isLoopback();
}

/* A token sent in the clear to another machine is worth a line in the
 * log (never the token itself). */
void WarnIfPlainRemote(const QUrl &service)
{
	if (service.scheme().toLower() == QLatin1String("http") && !IsLoopbackHost(service.host()))
		blog(LOG_WARNING, "Document service is plain http on host '%s': its access token is sent unencrypted",
		     service.host().toUtf8().constData());
}

qint64 CapOf(miv_net_result kind)
{
	switch (kind) {
	case MIV_NET_IMAGE:
		return MaxPagePictureBytes;
	case MIV_NET_PAGE_LIST:
		return MaxPageListBytes;
	default:
		return MaxJsonReplyBytes;
	}
}

/* The replies whose body counts only from a 2xx answer. */
bool ReadOnlyOnSuccess(miv_net_result kind)
{
	// Page lists, pictures and delete replies are not in this list, so their bodies go on to the
	// parser whatever the HTTP status.
	return kind == MIV_NET_UPLOAD || kind == MIV_NET_STATUS || kind == MIV_NET_LIST || kind == MIV_NET_APPEND_LIST;
}

} // namespace

QNetworkReply *RefusedReply(const QNetworkRequest &request, QObject *parent)
{
	return new RefusedNetworkReply(request, parent);
}

// Makes a file name fit between the quotes of a header value: a"b.ppt becomes a\"b.ppt. Line
// breaks turn into spaces, since they would otherwise end the header line.
QByteArray QuotedFormFileName(const QString &name)
{
	QByteArray quoted;
	for (char c : name.toUtf8()) {
		if (c == '\\' || c == '"')
			quoted += '\\';
		quoted += (c == '\r' || c == '\n') ? ' ' : c;
	}
	return quoted;
}

/* ---- the client ---------------------------------------------------------------- */

NetWorkManager::NetWorkManager(UploadHandoutDialog *dialog_)
	: manager(new QNetworkAccessManager(this)),
	  parser(std::make_unique<JsonPPTParser>(dialog_)),
	  dialog(dialog_)
{
	// Covers every reply this manager creates; refused replies are not created by it, so get
	// connects those itself.
	connect(manager, &QNetworkAccessManager::finished, this, &NetWorkManager::readData);
}

NetWorkManager::~NetWorkManager()
{
	// The map is emptied first: should a reply finish during the teardown, readData finds no entry
	// and does not reach for the parser, which is already gone.
	clearReplyMap();
	parser.reset();
	/* The access manager takes its replies along, and with the upload's
	 * reply its multipart and the file. */
	delete manager;
	manager = nullptr;
}

QString NetWorkManager::ServiceBase()
{
	QString base = DocServiceUrl().trimmed();
	while (base.endsWith(QLatin1Char('/')))
		base.chop(1);
	return base;
}

// Any method other than "get" is sent as a POST, with an empty body when there is no multipart.
// The caller must pass the result to track, or readData will discard the reply.
QNetworkReply *NetWorkManager::netRequest(QString url, const char *method, QString, QHttpMultiPart *multipart,
					  bool noToken)
{
	const QUrl target(url, QUrl::TolerantMode);
	QNetworkRequest request = TimedRequest(target);

	const QUrl service(ServiceBase(), QUrl::TolerantMode);
	if (!serviceChecked) {
		serviceChecked = true;
		WarnIfPlainRemote(service);
	}
	// The access token is added only for the service's own origin, so picture addresses on other
	// hosts are requested without it.
	if (!noToken && SameOrigin(target, service)) {
		UserInfo *user = CurrentApp()->GetUserInfo();
		if (user)
			request.setRawHeader("Authorization", user->token.toLocal8Bit());
	}

	QNetworkReply *reply;
	if (strcmp(method, "get") == 0)
		reply = manager->get(request);
	else if (multipart)
		reply = manager->post(request, multipart);
	else
		reply = manager->post(request, QByteArray());

	connect(reply, &QNetworkReply::errorOccurred, this,
		[]() { qDebug("in NetWorkManager::netRequest:networkreply error."); });
	return reply;
}

// Records what the reply is for; the age started here lets statusPending recognise a request that
// has run too long.
QNetworkReply *NetWorkManager::track(QNetworkReply *reply, miv_net_result kind, int pageIndex)
{
	Pending pending{kind, pageIndex, QElapsedTimer()};
	pending.age.start();
	replies[reply] = pending;
	CapReplySize(reply, CapOf(kind));
	return reply;
}

void NetWorkManager::get(const QString &url, miv_net_result kind, bool noToken, int pageIndex)
{
	/* Addresses from replies: only http and https are fetched. */
	const QUrl target(url, QUrl::TolerantMode);
	if (!IsFetchableUrl(target)) {
		QNetworkReply *refused = RefusedReply(QNetworkRequest(target), manager);
		connect(refused, &QNetworkReply::finished, this, [this, refused]() { readData(refused); });
		track(refused, kind, pageIndex);
		return;
	}
	track(netRequest(url, "get", QString(), nullptr, noToken), kind, pageIndex);
}

// Returns false only when the file cannot be opened; how the upload itself went arrives later
// through readData.
bool NetWorkManager::uploadPPT(QString path)
{
	auto file = std::make_unique<QFile>(path);
	if (!file->open(QIODevice::ReadOnly)) {
		qDebug("NetWorkManager::uploadPPT: file not readable.");
		return false;
	}

	QHttpPart part;
	part.setRawHeader("Content-Disposition", "form-data;name=\"file\";filename=\"" +
							 QuotedFormFileName(handout_reply::LastSegment(path)) + "\"");
	// The part only borrows the device, so the file must stay open and alive until the transfer
	// has ended.
	part.setBodyDevice(file.get());

	auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	multipart->append(part);
	// Ownership forms a chain, file to multipart here and multipart to reply below, so deleting
	// the reply frees all three.
	file->setParent(multipart);
	uploadFile = file.release();
	uploadMultipart = multipart;

	QNetworkReply *reply = netRequest(ServiceBase() + "/api/v1/documents?from=pc", "post", QString(), multipart, false);
	multipart->setParent(reply);
	track(reply, MIV_NET_UPLOAD);
	connect(reply, &QNetworkReply::uploadProgress, this, &NetWorkManager::onUploadProgress);
	return true;
}

// The number "a/b" with the action "status" gives "/api/v1/documents/a%2Fb/status?from=pc".
static QString DocumentPath(const QString &documentNo, const char *action)
{
	/* One path segment whatever the number holds. */
	return "/api/v1/documents/" + QString::fromLatin1(QUrl::toPercentEncoding(documentNo)) + "/" + action +
	       "?from=pc";
}

void NetWorkManager::deletePPT(QString documentNo)
{
	track(netRequest(ServiceBase() + DocumentPath(documentNo, "delete"), "post", QString(), nullptr, false),
	      MIV_NET_DELETE);
}

void NetWorkManager::updateStatus(QString documentNo)
{
	track(netRequest(ServiceBase() + DocumentPath(documentNo, "status"), "get", QString(), nullptr, false),
	      MIV_NET_STATUS);
}

// Serves both first and further pages; the kind alone tells the parser which of the two has
// arrived.
void NetWorkManager::getList(int userId, int page, miv_net_result kind)
{
	const QString url = ServiceBase() + QString("/api/v1/documents?user_id=%1&&page=%2&from=pc").arg(userId).arg(page);
	track(netRequest(url, "get", QString(), nullptr, false), kind);
	dialog->ui->loadingWidget_2->show();
}

void NetWorkManager::getPPtList(int userId, int page)
{
	/* The list starts over: an earlier first or further page still on
	 * its way would add its rows a second time. */
	drop(MIV_NET_LIST, false);
	drop(MIV_NET_APPEND_LIST, false);
	getList(userId, page, MIV_NET_LIST);
}

void NetWorkManager::appendPPTList(int userId, int page)
{
	getList(userId, page, MIV_NET_APPEND_LIST);
}

void NetWorkManager::getImage(QString url, int pageIndex)
{
	get(url, MIV_NET_IMAGE, false, pageIndex);
}

void NetWorkManager::getImageUrl(QString url)
{
	/* Only the newest document's pages are wanted: an older page list
	 * would add its pages to them. */
	drop(MIV_NET_PAGE_LIST, false);
	get(url, MIV_NET_PAGE_LIST, true);
}

// Tells whether a status request is still under way. One older than the request time-out is
// removed and not counted, so a stuck request cannot hold back the next one.
bool NetWorkManager::statusPending()
{
	const qint64 limit = RequestTimeoutMs();
	bool pending = false;
	for (auto it = replies.begin(); it != replies.end();) {
		if (it->second.kind == MIV_NET_STATUS && it->second.age.elapsed() > limit) {
			QNetworkReply *stale = it->first;
			// Erased before the abort, because abort can emit finished at once and readData must
			// not find the entry.
			it = replies.erase(it);
			stale->abort();
			stale->deleteLater();
			continue;
		}
		// The loop goes on after a hit so that stale requests further along are removed too.
		pending = pending || it->second.kind == MIV_NET_STATUS;
		++it;
	}
	return pending;
}

void NetWorkManager::readData(QNetworkReply *reply)
{
	auto it = replies.find(reply);
	if (it == replies.end()) {
		qDebug("in NetWorkManager::readData: networkreply not found.");
		reply->deleteLater();
		return;
	}
	// Copied, because the entry is erased before its kind and page are used.
	const Pending pending = it->second;
	/* Out of the map and scheduled before the parser runs: a message box
	 * it opens runs a loop in which this reply must not come again. */
	replies.erase(it);
	reply->deleteLater();

	// Asked before the error is examined, so that a reply cut off for its size is not mistaken for
	// a time-out; it goes on with an empty body.
	const bool capped = WasCapped(reply);
	/* A status request that ran into its time-out is asked again at the
	 * poll's next tick; it is no answer about the document. */
	if (pending.kind == MIV_NET_STATUS && !capped && reply->error() == QNetworkReply::OperationCanceledError)
		return;

	QByteArray body = capped ? QByteArray() : ReadReply(reply);
	/* A refused, broken or redirected reply reads as an empty one: an
	 * error page is no document, no status and no list. */
	if (ReadOnlyOnSuccess(pending.kind) && !IsHttpSuccess(reply))
		body.clear();

	// Text ends at the first zero byte, as a C string would. Pictures get the uncut body below.
	const int nul = body.indexOf('\0');
	lastReplyText = QString::fromUtf8(nul >= 0 ? body.left(nul) : body);
	qDebug("readData log: %s", lastReplyText.toUtf8().constData());

	// The parser can run an event loop in which this object is deleted, so members are touched
	// afterwards only if it still exists.
	QPointer<NetWorkManager> alive(this);
	if (pending.kind == MIV_NET_IMAGE)
		parser->onPPTResult(body, pending.kind, pending.pageIndex);
	else
		parser->onPPTResult(lastReplyText, pending.kind);
	if (alive)
		qDebug("readData log: %s", lastReplyText.toUtf8().constData());
}

void NetWorkManager::onUploadProgress(qint64 sent, qint64 total)
{
	// Qt can report a total of 0, which must not reach the division. Otherwise 512 of 2048 bytes
	// gives 25.
	if (total == 0)
		return;
	dialog->setProgressBarValue(int(sent * 100 / total));
}

// Forgets all requests of one kind without telling the parser. With abort set the transfer ends at
// once; otherwise the reply is only scheduled for deletion. The entry is erased first, since abort
// can call readData from within this loop.
void NetWorkManager::drop(miv_net_result kind, bool abort)
{
	for (auto it = replies.begin(); it != replies.end();) {
		if (it->second.kind != kind) {
			++it;
			continue;
		}
		QNetworkReply *reply = it->first;
		it = replies.erase(it);
		if (abort)
			reply->abort();
		reply->deleteLater();
	}
}

// Status requests go along with the upload, so no late answer about the document reaches the
// parser after a cancel.
void NetWorkManager::cancelUpload()
{
	drop(MIV_NET_UPLOAD, true);
	drop(MIV_NET_STATUS, true);
}

void NetWorkManager::abortAllImageReply()
{
	drop(MIV_NET_IMAGE, false);
}

// Swapping leaves the map empty before any reply is scheduled for deletion.
void NetWorkManager::clearReplyMap()
{
	std::map<QNetworkReply *, Pending> pending;
	pending.swap(replies);
	for (auto &entry : pending)
		entry.first->deleteLater();
}

// Changes no state: pending requests and the last reply text stay as they are.
void NetWorkManager::resetContext()
{
	qDebug("NetWorkManager::resetContext");
}
