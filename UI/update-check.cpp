/*
 * Asks the platform for its current client version and turns the answer into one of three
 * outcomes. A finished reply passes the HTTP status check first, then its body is parsed into
 * texts and a version code, and that code alone decides whether the update layer is started. No
 * state is kept here: the caller sends the request, waits until it has finished and then hands the
 * reply in.
 */
#include "update-check.hpp"

#include "account-requests.hpp"
#include "app-updater.hpp"
#include "platform-settings.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

static QString TextOf(const QJsonValue &value)
{
	if (value.isString())
		return value.toString();
	// With 17 significant digits a JSON number 12 becomes "12", which the version code parser
	// below can read, while 12.5 becomes "12.5", which it cannot.
	if (value.isDouble())
		return QString::number(value.toDouble(), 'g', 17);
	return QString();
}

UpdateCheckReply ParseUpdateCheckReply(const QByteArray &body)
{
	UpdateCheckReply reply;
	QJsonDocument doc = QJsonDocument::fromJson(body);
	if (!doc.isObject())
		return reply;
	QJsonObject o = doc.object();
	reply.noticeText = TextOf(o.value("update_notice_text"));
	reply.force = TextOf(o.value("force"));
	reply.version = TextOf(o.value("version"));
	reply.url = TextOf(o.value("url"));
	bool ok = false;
	// 12, "12" and " 12 " all give 12; a missing value, "1.2" or a number beyond the int range
	// fails and becomes 0, below the threshold.
	int code = TextOf(o.value("version_code")).trimmed().toInt(&ok);
	reply.versionCode = ok ? code : 0;
	return reply;
}

bool OffersNewerClient(const UpdateCheckReply &reply)
{
	return reply.versionCode >= 10;
}

QNetworkReply *SendUpdateCheck(QNetworkAccessManager *manager)
{
	QUrl url(SiteBaseUrl() + "/api/v1/system/checkUpdateForMac?applite_name=mivora", QUrl::TolerantMode);
	return manager->get(TimedRequest(url));
}

UpdateCheckOutcome HandleUpdateCheckBody(const QByteArray &body, QString *link)
{
	if (body.isEmpty())
		return UpdateCheckOutcome::NoAnswer;
	UpdateCheckReply reply = ParseUpdateCheckReply(body);
	if (link)
		*link = reply.url;
	if (!OffersNewerClient(reply))
		return UpdateCheckOutcome::Latest;
	init_app_updater(true);
	trigger_app_update();
	return UpdateCheckOutcome::HandedOver;
}

UpdateCheckOutcome HandleUpdateCheckReply(QNetworkReply *reply, QString *link)
{
	if (!IsHttpSuccess(reply))
		return UpdateCheckOutcome::NoAnswer;
	return HandleUpdateCheckBody(ReadReply(reply), link);
}
