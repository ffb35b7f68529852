/* Going live and stopping through the platform: the start button runs the
 * device test (unless the lecturer switched it off), asks the platform
 * whether the course still exists, rebuilds the stream service from the
 * push URL of the answer, starts the stream and connects the comment panel
 * to the course's channel; the live-started notice fades out once the
 * stream runs; the stop button asks, stops at once and lets the comments
 * go. GUI thread; the course check's reply signals and the fade timer come
 * there too.
 *
 * The push URL holds the stream key: nothing here logs it, nor the
 * address of the course check. */

#include "window-basic-main.hpp"

#include "CommentDialog.hpp"
#include "RMessageBox.hpp"
#include "account-requests.hpp"
#include "live-room-resources.hpp"
#include "mongolian-layer-widget.hpp"
#include "platform-settings.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <jansson.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

float ZIZBasic::Effect_color = 1.0f;

/* The live buttons' idle state. */
static void ShowStartButton(Ui_ZIZBasic *ui)
{
	ui->startStreamBtn->setEnabled(true);
	ui->startStreamBtn->show();
	ui->perpareStreamBtn->hide();
}

/* A start that cannot go on: the box, then the ready state. */
static void RefuseStart(ZIZBasic *main, const char *text)
{
	QPointer<ZIZBasic> self(main);
	RMessageBox::message(nullptr, QString(), QString::fromUtf8(text), false);
	if (self)
		ShowStartButton(self->ui.get());
}

bool ZIZBasic::LivePreparing() const
{
	return courseCheck || streamStarting;
}

/* The course list asks before it switches courses: a check still pending
 * or a stream still connecting would go on with the course it began for,
 * so a live being prepared counts as running. */
bool ZIZBasic::ISPerpareStreamRun()
{
	return LivePreparing() || (outputHandler && outputHandler->StreamingActive());
}

void ZIZBasic::DropCourseCheck()
{
	if (!courseCheck)
		return;
	/* Its handlers see that it is no longer the pending check. */
	QNetworkReply *reply = courseCheck;
	courseCheck = nullptr;
	reply->abort();
	reply->deleteLater();
	ShowStartButton(ui.get());
}

int ZIZBasic::openTestDevice()
{
	return RunDeviceTest(false);
}

void ZIZBasic::startStreamBtn_clicked()
{
	if (!config_get_bool(AppGlobalConfig(), "user_info", "TestDevice") && openTestDevice() == 0)
		return;
	if (!userInfo)
		return;

	if (userInfo->class_info.type == ClassTypeUnset)
		userInfo->class_info.type = ClassTypeStandard;

	ui->startStreamBtn->hide();
	ui->perpareStreamBtn->show();

	testExistActivities([this]() {
		if (userInfo->class_info.type == ClassTypeLinkMic) {
			/* This client has no live mode for such courses. */
			QPointer<ZIZBasic> self(this);
			RMessageBox::message(this, QString::fromUtf8("提示"),
					     QString::fromUtf8("当前课程为连麦模式,请使用手机或Windows直播助手直播."), false);
			if (self)
				ShowStartButton(ui.get());
			return;
		}
		BeginLiveBroadcast();
	});
}

void ZIZBasic::BeginLiveBroadcast()
{
	/* A closing window starts nothing, not even for a check that was
	 * answered inside its close. */
	if (closing) {
		ShowStartButton(ui.get());
		return;
	}
	blog(LOG_INFO, "==== User Start Live broadcast ================================================");
	if (outputHandler && outputHandler->StreamingActive())
		return;

	/* The start would return without a word (the settings dialog keeps
	 * the outputs off while it is open): the lecturer hears why and
	 * gets the start button back. */
	if (outputsDisabledCount > 0) {
		blog(LOG_WARNING, "The live cannot start while the settings are open");
		RefuseStart(this, "设置窗口打开时无法开始直播,请关闭设置后重新开始");
		return;
	}
	if (!outputHandler) {
		BeginLiveBroadcastError();
		return;
	}

	ui->startStreamBtn->hide();
	ui->perpareStreamBtn->show();
	StartStreaming();
	/* Asked whatever the start gave. After a failed start the comments
	 * stay: the next start replaces the connection, the close ends it. */
	connectCommentDialogServer();
}

void ZIZBasic::BeginLiveBroadcastError()
{
	RefuseStart(this, "开始直播失败,请重新开始");
}

/* What the course check's answer says; a null video id: the answer named
 * none. */
struct CourseCheck {
	bool exists = false;
	QString videoId;
	QString pushUrl;
};

/* A body that parses as an object holding "meta"/"video" as an object is an
 * existing course whatever else it holds; otherwise "fail" anywhere in it
 * means the course is gone, and any other body still counts as existing. */
static CourseCheck ReadCourseCheck(const QByteArray &body)
{
	CourseCheck check;
	json_error_t error;
	json_t *root = json_loadb(body.constData(), size_t(body.size()), 0, &error);
	json_t *video = json_object_get(json_object_get(root, "meta"), "video");
	if (json_is_object(video)) {
		check.exists = true;
		json_t *id = json_object_get(video, "video_id");
		if (json_is_integer(id))
			check.videoId = QString::number(qint64(json_integer_value(id)));
		json_t *url = json_object_get(video, "push_url");
		if (json_is_string(url))
			check.pushUrl = QString::fromUtf8(json_string_value(url));
	} else {
		check.exists = !QString::fromUtf8(body.constData()).contains("fail");
	}
	json_decref(root);
	return check;
}

void ZIZBasic::testExistActivities(std::function<void()> next)
{
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
	if (networkManager->networkAccessible() != QNetworkAccessManager::Accessible)
		networkManager->setNetworkAccessible(QNetworkAccessManager::Accessible);
QT_WARNING_POP

	const QString id = QString::fromLatin1(QUrl::toPercentEncoding(userInfo->class_info.activity_id));
	DropCourseCheck();
	QNetworkReply *reply = networkManager->get(TimedRequest(QUrl(ApiBaseUrl() + "/api/v2/activities/" + id)));
	courseCheck = reply;

	/* An error ends the check; its finished signal, which may come while
	 * the error's box waits, then does nothing. */
	auto judged = std::make_shared<bool>(false);
	QPointer<ZIZBasic> self(this);
	QPointer<QNetworkReply> guard(reply);

	connect(reply, &QNetworkReply::errorOccurred, reply, [this, self, guard, judged](QNetworkReply::NetworkError code) {
		/* A dropped check (another course, the window's close) says nothing. */
		if (*judged || !self || courseCheck.data() != guard.data())
			return;
		*judged = true;
		courseCheck = nullptr;
		const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
		/* Qt's text can name the address; the log gets the error alone. */
		QString text = guard->errorString();
		text.replace(guard->url().toString(), "course check");
		blog(LOG_ERROR, "request testExistActivities error %d. error string %s. Http status: %d", int(code),
		     text.toUtf8().constData(), status);
		RMessageBox::message(nullptr, QString(), QString::fromUtf8("开始直播失败,网络连接失败,请重新点击"), false);
		if (self)
			ShowStartButton(ui.get());
		if (guard)
			guard->deleteLater();
	});

	connect(reply, &QNetworkReply::finished, reply, [this, self, guard, judged, next]() {
		if (*judged || !self || courseCheck.data() != guard.data())
			return;
		*judged = true;
		courseCheck = nullptr;
		const QByteArray body = guard->readAll();

		if (body.isEmpty()) {
			blog(LOG_ERROR, "request testExistActivities Not Return");
			RMessageBox::message(nullptr, QString(), QString::fromUtf8("开始直播失败,请重新点击"), false);
		} else if (CourseCheck check = ReadCourseCheck(body); !check.exists) {
			blog(LOG_INFO, "Current Activity Not Exist");
			RMessageBox::message(nullptr, QString(), QString::fromUtf8("开始直播失败,当前课程已被删除"), false);
		} else {
			guard->deleteLater();
			/* An answer without a video keeps the course's own id: "0"
			 * would follow a channel that carries nothing. */
			if (!check.videoId.isNull())
				userInfo->class_info.video_id = check.videoId;
			if (userInfo->class_info.type != ClassTypeLinkMic && !check.pushUrl.isEmpty())
				ReLoadService(check.pushUrl.toStdString(), false);
			next();
			return;
		}
		if (self)
			ShowStartButton(ui.get());
		if (guard)
			guard->deleteLater();
	});
}

void ZIZBasic::connectCommentDialogServer()
{
	if (!commentDialog || !userInfo)
		return;
	commentDialog->connectServer(BayeuxServerUrl(), "/video/" + userInfo->class_info.video_id);
	commentsConnected = true;
}

void ZIZBasic::disconnectCommentDialogServer()
{
	if (commentDialog)
		commentDialog->disconnectServer();
	commentsConnected = false;
}

/* ---- the live-started notice ---------------------------------------------------- */

static constexpr int EffectWidth = 210;
static constexpr int EffectHeight = 90;

void ZIZBasic::StartStreamingEffect()
{
	InitLiveRoomResources();
	/* A start while an earlier notice still fades replaces it: one timer
	 * on the shared level, from full opacity again. */
	if (startEffectTimer) {
		startEffectTimer->stop();
		delete startEffectTimer;
	}
	if (startEffect)
		startEffect->close();
	Effect_color = 1.0f;

	startEffect = new MongolianLayerWidget(this, this, QPixmap(":/res/images/StartStreamingEffect.png"),
					       QSize(EffectWidth, EffectHeight));
	startEffect->setAttribute(Qt::WA_DeleteOnClose);
	startEffect->setGeometry(x() + (width() - EffectWidth) / 2, y() + (height() - EffectHeight) / 2, EffectWidth,
				 EffectHeight);
	startEffect->setWindowOpacity(1.0);
	startEffect->show();

	startEffectTimer = new QTimer(this);
	connect(startEffectTimer.data(), &QTimer::timeout, this, &ZIZBasic::slot_StartStreamingEffectTimerEvent);
	startEffectTimer->start(100);
}

void ZIZBasic::slot_StartStreamingEffectTimerEvent()
{
	Effect_color = float(double(Effect_color) - 0.05);
	if (Effect_color < 0.0f) {
		if (startEffect)
			startEffect->close();
		if (startEffectTimer) {
			startEffectTimer->stop();
			/* The tick runs inside the timer's own timeout. */
			startEffectTimer->deleteLater();
		}
		Effect_color = 1.0f;
		return;
	}
	if (startEffect)
		startEffect->setWindowOpacity(Effect_color);
}

/* ---- stop ------------------------------------------------------------------------- */

void ZIZBasic::stopStreamBtn_clicked()
{
	if (!outputHandler || !outputHandler->StreamingActive())
		return;

	const bool linkMic = userInfo && userInfo->class_info.type == ClassTypeLinkMic;
	const QString text = linkMic ? QString::fromUtf8("系统录播功能仅支持5分钟内再次续拍,断开超过了5分钟再次直播会覆盖原来"
							 "录制的视频.\n\t\t\t确定要停止直播吗？")
				     : QString::fromUtf8("确定要停止直播?");
	if (ZIZMessageBox::question(this, QString::fromUtf8("停止直播?"), text, QMessageBox::Yes | QMessageBox::No,
				    QMessageBox::NoButton) != QMessageBox::Yes)
		return;

	streamStopping = true;
	blog(LOG_INFO, "==== User Stop Live broadcast ================================================");
	StopStreaming();
	disconnectCommentDialogServer();
}
