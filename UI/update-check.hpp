#pragma once

/* The platform's answer to "is there a newer client?", asked by the login
 * dialog at start and by the upgrade page on demand. The reply is read as
 * JSON, never run. A positive answer hands over to the update layer
 * (init_app_updater, trigger_app_update). GUI thread only. */

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

struct UpdateCheckReply {
	QString noticeText; /* read, not shown */
	QString force;      /* read, not acted on */
	QString version;    /* read, not shown */
	int versionCode = 0;
	QString url; /* kept by the caller as its update link text */
};

/* Every value is taken as text (a number as its decimal text); a body that
 * is no JSON object gives empty texts and version code 0. */
UpdateCheckReply ParseUpdateCheckReply(const QByteArray &body);

/* The fixed threshold: a version code of 10 or more means a newer client. */
bool OffersNewerClient(const UpdateCheckReply &reply);

/* GET SiteBaseUrl + "/api/v1/system/checkUpdateForMac?applite_name=mivora",
 * no header of its own, with the transfer time-out. The reply belongs to
 * `manager`. */
QNetworkReply *SendUpdateCheck(QNetworkAccessManager *manager);

enum class UpdateCheckOutcome {
	NoAnswer,  /* a network error, a non-2xx status or an empty body */
	Latest,    /* no newer client */
	HandedOver /* the update layer has been started */
};

/* Judges a whole reply body; for a newer client calls init_app_updater(true)
 * and then trigger_app_update(). `link` receives the reply's "url" unless
 * the body was empty. */
UpdateCheckOutcome HandleUpdateCheckBody(const QByteArray &body, QString *link);

/* Judges a finished reply: one without a 2xx status is no answer, whatever
 * its body says (an error page is not "no newer client"); otherwise as its
 * body. Does not release the reply. */
UpdateCheckOutcome HandleUpdateCheckReply(QNetworkReply *reply, QString *link);
