#pragma once

/* The hand-out dialog's client of the document service (DocServiceUrl):
 * builds and sends the service's requests, uploads a file as a multipart
 * form, fetches a document's page list and page pictures, remembers what
 * each pending reply answers, and hands every finished reply to its parser.
 *
 * What a reply names is not trusted: the access token goes only to the
 * service's own scheme, host and port; only http and https addresses are
 * fetched (another scheme counts as a failed fetch with an empty body);
 * every body has a size cap and every request the transfer time-out.
 *
 * One client per dialog, created by it and deleted before its members go;
 * pending replies are then dropped undelivered. GUI thread only. */

#include "account-requests.hpp"
#include "handout-records.hpp"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

class JsonPPTParser;
class QFile;
class QHttpMultiPart;
class UploadHandoutDialog;

/* Body caps: the service's JSON replies and the page list, and a page
 * picture (page-files.hpp). */
constexpr qint64 MaxJsonReplyBytes = 1024 * 1024;
constexpr qint64 MaxPageListBytes = 1024 * 1024;

/* A reply for an address that is not fetched: it finishes on the next turn
 * of the event loop with an error and no body, and raises no error signal,
 * so it takes the path of an empty reply. Child of `parent`. */
QNetworkReply *RefusedReply(const QNetworkRequest &request, QObject *parent);

/* The file name as it goes between the quotes of a form part's header:
 * backslash and quote escaped, CR and LF made blanks. */
QByteArray QuotedFormFileName(const QString &name);

class NetWorkManager : public QObject {
	Q_OBJECT

public:
	/* `dialog` is not owned and outlives the client. */
	explicit NetWorkManager(UploadHandoutDialog *dialog);
	~NetWorkManager() override;

	/* Sends one request and returns its reply (owned by the access
	 * manager). A `method` of exactly "get" is a GET, anything else a POST
	 * with the multipart or an empty body (`body` is not sent). The token
	 * goes along unless `noToken`, and only to the service's own origin. */
	QNetworkReply *netRequest(QString url, const char *method, QString body, QHttpMultiPart *multipart,
				  bool noToken);

	/* False when the file cannot be read; nothing is sent then. */
	bool uploadPPT(QString path);
	void deletePPT(QString documentNo);
	void updateStatus(QString documentNo);
	/* The first list page; list pages still on their way are dropped. */
	void getPPtList(int userId, int page);
	void appendPPTList(int userId, int page);
	/* `pageIndex` comes back with the picture. */
	void getImage(QString url, int pageIndex);
	/* A page list; one still on its way is dropped. */
	void getImageUrl(QString url);

	/* A status request is pending; one pending longer than the transfer
	 * time-out is dropped first. */
	bool statusPending();
	int pendingCount() const { return int(replies.size()); }

public slots:
	void readData(QNetworkReply *reply);
	void onUploadProgress(qint64 sent, qint64 total);
	void cancelUpload();
	void abortAllImageReply();
	void clearReplyMap();
	void resetContext();

private:
	struct Pending {
		miv_net_result kind;
		int pageIndex;
		QElapsedTimer age;
	};

	/* The service's address without a trailing "/". */
	static QString ServiceBase();
	/* Sends a request of `kind` and enters it in the reply map. */
	QNetworkReply *track(QNetworkReply *reply, miv_net_result kind, int pageIndex = -1);
	void get(const QString &url, miv_net_result kind, bool noToken, int pageIndex = -1);
	void getList(int userId, int page, miv_net_result kind);
	/* Drops every pending reply of `kind`; `abort` ends its transfer now,
	 * else its deletion does. */
	void drop(miv_net_result kind, bool abort);

	QNetworkAccessManager *manager;
	std::map<QNetworkReply *, Pending> replies;
	std::unique_ptr<JsonPPTParser> parser;
	UploadHandoutDialog *dialog;
	QString lastReplyText;
	/* The service's address was checked for plain http (first request). */
	bool serviceChecked = false;
	/* The current upload's body and file; the file is the multipart's
	 * child and the multipart the reply's. */
	QPointer<QHttpMultiPart> uploadMultipart;
	QPointer<QFile> uploadFile;
};
