#pragma once

/* What the hand-out tests share: the lecturer the platform double knows,
 * the double as the document service, its request record, the rules its
 * replies are scripted with, and a recorder of the notices the lecturer
 * sees (the platform's notice box and the information boxes), which closes
 * each the way the test asks. Runs inside the main-window harness. */

#include "../drawing/qt-messages.hpp"
#include "../mainwindow/mw-harness.hpp"

#include <PlatformDouble.h>

#include "RMessageBox.hpp"
#include "UploadHandoutDialog.hpp"
#include "net-helper.hpp"
#include "ui_MivMessageBox.h"
#include "ui_UploadHandoutDialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <string>

namespace handouts {

constexpr int LecturerId = 1001;
constexpr const char *LecturerToken = "T0K3N-1001";

inline void SignIn()
{
	UserInfo *user = CurrentApp()->GetUserInfo();
	user->user_id = LecturerId;
	user->token = LecturerToken;
}

/* The document service at `url` (the double's own when empty), every
 * request with `timeoutMs` as its transfer time-out. */
inline void UseService(const PlatformDouble &pd, const std::string &url = std::string(), int timeoutMs = 30000)
{
	config_set_string(AppGlobalConfig(), "Platform", "DocServiceUrl",
			  (url.empty() ? pd.docServiceUrl() : url).c_str());
	config_set_int(AppGlobalConfig(), "Platform", "NetworkTimeoutMs", timeoutMs);
}

inline QJsonObject Json(const std::string &text)
{
	return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

/* The requests after `since` whose path is `path` (all when empty). */
inline QJsonArray Requests(const PlatformDouble &pd, long long since = 0, const QString &path = QString())
{
	QJsonArray out;
	for (const QJsonValue &r : Json(pd.requests(since))["requests"].toArray())
		if (path.isEmpty() || r.toObject()["path"].toString() == path)
			out.append(r);
	return out;
}

/* The requests whose path ends with `suffix`. */
inline QJsonArray RequestsEndingWith(const PlatformDouble &pd, const QString &suffix, long long since = 0)
{
	QJsonArray out;
	for (const QJsonValue &r : Requests(pd, since))
		if (r.toObject()["path"].toString().endsWith(suffix))
			out.append(r);
	return out;
}

inline long long LastSeq(const PlatformDouble &pd)
{
	long long seq = 0;
	for (const QJsonValue &r : Requests(pd))
		seq = std::max(seq, (long long)r.toObject()["seq"].toDouble());
	return seq;
}

/* A header of a recorded request; `present` tells an empty one from none. */
inline QString Header(const QJsonObject &request, const char *name, bool *present = nullptr)
{
	if (present)
		*present = false;
	for (const QJsonValue &h : request["headers"].toArray()) {
		const QJsonArray pair = h.toArray();
		if (pair[0].toString().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
			if (present)
				*present = true;
			return pair[1].toString();
		}
	}
	return QString();
}

inline bool HasHeader(const QJsonObject &request, const char *name)
{
	bool present = false;
	Header(request, name, &present);
	return present;
}

inline bool Spin(const std::function<bool()> &done, int timeoutMs = 10000)
{
	return QTest::qWaitFor(done, timeoutMs);
}

/* A rule for the double: `reply` is the rule's "reply" object. */
inline std::string Rule(const std::string &method, const std::string &path, const std::string &reply, int times = 0)
{
	std::string rule = "{\"match\":{\"method\":\"" + method + "\",\"path\":\"" + path + "\"},\"reply\":" + reply;
	if (times > 0)
		rule += ",\"times\":" + std::to_string(times);
	return rule + "}";
}

inline std::string JsonReply(const std::string &json, int delayMs = 0, int status = 200)
{
	return "{\"status\":" + std::to_string(status) + ",\"json\":" + json +
	       ",\"delay_ms\":" + std::to_string(delayMs) + "}";
}

inline std::string BodyReply(const QByteArray &body, const char *type = "text/plain", int delayMs = 0,
			     int status = 200)
{
	return "{\"status\":" + std::to_string(status) + ",\"base64\":\"" + body.toBase64().toStdString() +
	       "\",\"headers\":{\"Content-Type\":\"" + type + "\"},\"delay_ms\":" + std::to_string(delayMs) + "}";
}

/* What the lecturer was told: every notice box and message box that
 * showed, with its text, closed at once (a notice box by its OK button
 * when `ok`, else by its close button; a message box by `answer`). */
class Notices : public QObject {
public:
	bool ok = true;
	/* The button that closes an information or question box. */
	QMessageBox::StandardButton answer = QMessageBox::Ok;
	QStringList texts;
	/* Runs when a box shows, before it is closed. */
	std::function<void(const QString &text)> onShow;

	Notices() { qApp->installEventFilter(this); }
	~Notices() override { qApp->removeEventFilter(this); }

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		if (event->type() != QEvent::Show)
			return false;
		if (auto *box = qobject_cast<MivMessageBox *>(obj)) {
			note(box->ui->textBox->toPlainText());
			QPointer<MivMessageBox> guard(box);
			const bool pressOk = ok;
			QTimer::singleShot(0, box, [guard, pressOk]() {
				if (guard)
					(pressOk ? guard->ui->okButton : guard->ui->closeButton)->click();
			});
		} else if (auto *box = qobject_cast<QMessageBox *>(obj)) {
			note(box->text());
			QPointer<QMessageBox> guard(box);
			const QMessageBox::StandardButton press = answer;
			QTimer::singleShot(0, box, [guard, press]() {
				if (!guard)
					return;
				/* A standard button, else the custom one of its role. */
				QAbstractButton *button = guard->button(press);
				const QMessageBox::ButtonRole role = press == QMessageBox::Yes ? QMessageBox::YesRole
								     : press == QMessageBox::No ? QMessageBox::NoRole
												 : QMessageBox::AcceptRole;
				for (QAbstractButton *b : guard->buttons())
					if (!button && guard->buttonRole(b) == role)
						button = b;
				if (button)
					button->click();
				else
					guard->done(press);
			});
		}
		return false;
	}

	int count(const QString &text) const { return texts.count(text); }

private:
	void note(const QString &text)
	{
		texts << text;
		if (onShow)
			onShow(text);
	}
};

/* A new hand-out window, deleted on close, as the main window makes it. */
inline UploadHandoutDialog *OpenDialog(ZIZBasic *main = nullptr)
{
	auto *dialog = new UploadHandoutDialog(nullptr);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	if (main)
		dialog->setContext(main);
	return dialog;
}

inline QString StripText(UploadHandoutDialog *d)
{
	return d->ui->progressBarLeftButton->text();
}

/* The strip at rest: the upload button enabled, no percentage or cancel. */
inline bool StripIdle(UploadHandoutDialog *d)
{
	Ui_UploadHandoutDialogClass *f = d->ui.get();
	return f->progressBarLeftButton->text() == QString::fromUtf8("上传课件 ") && f->progressBarLeftButton->isEnabled() &&
	       f->progressBarMiddleButton->isHidden() && f->progressBarCancleButton->isHidden() &&
	       !f->progressBarRightButton->isHidden() && !d->converting;
}

} // namespace handouts
