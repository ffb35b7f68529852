#pragma once

/* What the live room's window tests share: the course "高等数学" (5001) of
 * the platform double as the chosen course, the double's addresses in the
 * global configuration, the platform-styled box read and answered from a
 * timer, and small readers of the double's records. */

#include "../mainwindow/mw-harness.hpp"
#include "../widgets/modal-driver.hpp"

#include "RMessageBox.hpp"
#include "platform-settings.hpp"

#include <PlatformDouble.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <string>

namespace liveroom {

/* The double's course 5001 as the course list would have chosen it. */
inline void ChooseCourse5001(const PlatformDouble &pd, ClassType type = ClassTypeStandard)
{
	UserInfo_t user = CurrentApp()->getUserInfo();
	user->user_id = 1001;
	user->token = "T0K3N-1001";
	user->nickname = QString::fromUtf8("王老师");
	user->class_info.type = type;
	user->class_info.activity_id = "5001";
	user->class_info.video_id = "77";
	user->class_info.title = QString::fromUtf8("高等数学");
	user->class_info.push_url =
		QString("rtmp://127.0.0.1:%1/live/c5001?auth_key=abc").arg(1935);
	user->class_info.start_time = "2025-01-01 08:00";
	user->share_info.share_url = QString::fromStdString(pd.siteUrl() + "/s/5001");
}

/* Every address of the double, and a short transfer time-out. */
inline void UsePlatform(const PlatformDouble &pd, int timeoutMs = 1500)
{
	config_t *global = AppGlobalConfig();
	config_set_string(global, "Platform", "ApiBaseUrl", pd.apiUrl().c_str());
	config_set_string(global, "Platform", "SiteBaseUrl", pd.siteUrl().c_str());
	config_set_string(global, "Platform", "HtmlPagesUrl", pd.htmlPagesUrl().c_str());
	config_set_string(global, "Platform", "TeacherWebUrl", pd.teacherWebUrl().c_str());
	config_set_string(global, "Platform", "QrServiceUrl", pd.qrServiceUrl().c_str());
	config_set_string(global, "Platform", "BayeuxServerUrl", pd.bayeuxUrl().c_str());
	config_set_int(global, "Platform", "NetworkTimeoutMs", timeoutMs);
}

/* The texts of the platform-styled boxes shown so far, each answered with
 * its OK button as soon as it shows. */
class PlatformBoxes : public QObject {
public:
	QStringList texts;

	PlatformBoxes() { qApp->installEventFilter(this); }
	~PlatformBoxes() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		auto *box = qobject_cast<RMessageBox *>(obj);
		if (box && event->type() == QEvent::Show) {
			QLabel *text = box->findChild<QLabel *>("messageLabel");
			texts << (text ? text->text() : QString());
			QPointer<RMessageBox> guard(box);
			QTimer::singleShot(0, box, [guard]() {
				if (guard)
					if (QPushButton *ok = guard->findChild<QPushButton *>("okButton"))
						ok->click();
			});
		}
		return false;
	}
};

inline QJsonArray Records(const std::string &json, const char *list)
{
	return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()[list].toArray();
}

/* The double's HTTP records for `path`. */
inline QJsonArray Requests(const PlatformDouble &pd, const std::string &path)
{
	return Records(pd.requests(0, path), "requests");
}

/* The value of a header of a recorded request, or a null text. */
inline QString Header(const QJsonObject &request, const QString &name)
{
	for (const QJsonValue &h : request["headers"].toArray())
		if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0)
			return h.toArray()[1].toString();
	return QString();
}

/* Bayeux messages the client sent on `channel` so far. */
inline QList<QJsonObject> SentMessages(const PlatformDouble &pd, const QString &channel)
{
	QList<QJsonObject> found;
	for (const QJsonValue &frame : Records(pd.bayeuxFrames(0), "frames")) {
		const QJsonObject f = frame.toObject();
		if (f["dir"].toString() != "in")
			continue;
		QJsonValue json = f["json"];
		const QJsonArray messages = json.isArray() ? json.toArray() : QJsonArray{json};
		for (const QJsonValue &m : messages)
			if (m.toObject()["channel"].toString() == channel)
				found << m.toObject();
	}
	return found;
}

} // namespace liveroom
