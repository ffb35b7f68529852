/*
 * Drives the sign-in window from start to hand-over. LoginInit restores the saved state and starts
 * the update check; the end of that check, a click or the Return key leads to doLogin, which
 * validates the fields, posts them and lets the reply take the success or failure path. Both
 * outcomes are queued through the dispatch signal, so they run from the event loop and not inside
 * the reply's handler. The four sign-in buttons stay off while signingIn is set or updateReply is
 * not null. handedOver tells a close for the course list from one that ends the application.
 */
#include "kel-login-dailog.hpp"

#include "account-requests.hpp"
#include "account-resources.hpp"
#include "login-secrets.hpp"
#include "platform-settings.hpp"
#include "RMessageBox.hpp"
#include "third-login-dialog.hpp"
#include "update-check.hpp"
#include "ziz-app.hpp"

#include "ui_KelLoginDailog.h"

#include <util/base.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

static const char *EyeStyle = "QPushButton{background:transparent;border:none;border-image:url(:/res/images/%1);}";

KelLoginDailog::KelLoginDailog(QWidget *parent) : QDialog(parent), ui(new Ui_KelLoginDailog)
{
	InitAccountResources();
	ui->setupUi(this);
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	setFont(QFont(QStringLiteral("微软雅黑")));

	for (QWidget *w : std::initializer_list<QWidget *>{ui->autoLogin, ui->rememberPw, ui->loginButton,
							   ui->wxloginBtn, ui->qqloginBtn, ui->weibologinBtn,
							   ui->minButton, ui->closeButton})
		w->setCursor(Qt::PointingHandCursor);
	ui->version->setText(QStringLiteral("版本号:") + QString::fromLatin1(ClientVersion));
	ui->passwordEdit->setTextMargins(10, 0, 26, 0);
	ui->accountEdit->setTextMargins(10, 0, 0, 0);

	// Both eye buttons lie inside the password edit on the same rectangle, so only one may be
	// visible at a time; the two slots for showing and hiding the password swap them.
	eyeClose = new QPushButton(ui->passwordEdit);
	eyeClose->setObjectName("eyeClose");
	eyeClose->setGeometry(177, 7, 16, 16);
	eyeClose->setStyleSheet(QString::fromLatin1(EyeStyle).arg("password_hide.png"));
	eyeOpen = new QPushButton(ui->passwordEdit);
	eyeOpen->setObjectName("eyeOpen");
	eyeOpen->setGeometry(177, 7, 16, 16);
	eyeOpen->setStyleSheet(QString::fromLatin1(EyeStyle).arg("password_show.png"));
	for (QPushButton *b : {eyeClose, eyeOpen}) {
		// Without focus of its own, a click on the eye leaves the keyboard in the password edit.
		b->setFocusPolicy(Qt::NoFocus);
		b->setCursor(Qt::PointingHandCursor);
	}
	/* Return and Enter belong to the dialog (doLogin), never to a default
	 * button. */
	for (QPushButton *b : findChildren<QPushButton *>()) {
		b->setAutoDefault(false);
		b->setDefault(false);
	}

	setFixedSize(600, 310);
	eyeOpen->hide();
	ui->loginingButton->hide();

	// Connected before LoginInit ticks the boxes, so a restored tick reaches remember and autoFlag
	// through the same slots as a click.
	connect(ui->autoLogin, &QCheckBox::stateChanged, this, &KelLoginDailog::on_autologin);
	connect(ui->rememberPw, &QCheckBox::stateChanged, this, &KelLoginDailog::on_remember);
	connect(eyeClose, &QPushButton::clicked, this, &KelLoginDailog::on_show_password);
	connect(eyeOpen, &QPushButton::clicked, this, &KelLoginDailog::on_hide_password);

	// A queued connection stores a copy of the argument until delivery, which needs the type
	// registered.
	qRegisterMetaType<mvrfunction>("mvrfunction");
	connect(this, &KelLoginDailog::dispatch, this, &KelLoginDailog::handle, Qt::QueuedConnection);

	manager = new QNetworkAccessManager(this);
	settings = new QSettings(QStringLiteral("Brevan"), QStringLiteral("mivora"));
}

KelLoginDailog::~KelLoginDailog()
{
	/* Pending replies belong to the manager and go with it, before the form. */
	delete manager;
	if (!settings->group().isEmpty())
		settings->endGroup();
	delete settings;
	delete ui;
}

void KelLoginDailog::LoginInit()
{
	// The group stays open until the destructor, so the keys written by doLogin and thirdLogin
	// land under LoginDialog too.
	settings->beginGroup(QStringLiteral("LoginDialog"));
	if (settings->contains(QStringLiteral("password"))) {
		/* Moved once, and gone from the file even when the credential store
		 * refuses it: a clear-text copy is never kept. */
		QString legacy = settings->value(QStringLiteral("password")).toString();
		LoginSecretStore::Current().write(QString::fromLatin1(LoginPasswordKey), legacy);
		settings->remove(QStringLiteral("password"));
		settings->sync();
	}
	remember = settings->value(QStringLiteral("tagPass"), false).toBool();
	autoFlag = settings->value(QStringLiteral("tagAuto"), false).toBool();
	// tagAuto alone is enough to restore the account; reloadPass then ticks both boxes.
	if (remember || autoFlag)
		reloadPass();

	show();
	checkUpdate();
}

void KelLoginDailog::reloadPass()
{
	ui->accountEdit->setText(settings->value(QStringLiteral("email")).toString());
	QString password;
	LoginSecretStore::Current().read(QString::fromLatin1(LoginPasswordKey), password);
	ui->passwordEdit->setText(password);
	ui->rememberPw->setChecked(true);
	if (autoFlag)
		ui->autoLogin->setChecked(true);
}

void KelLoginDailog::checkUpdate()
{
	QNetworkReply *reply = SendUpdateCheck(manager);
	updateReply = reply;
	DisableOtherBtn();
	/* The error comes before the end; the end still runs the rule and the
	 * automatic sign-in. */
	connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError) {
		updateReply = nullptr;
		EnableOtherBtn();
		reply->deleteLater();
	});
	connect(reply, &QNetworkReply::finished, this, [this, reply]() { on_resultCheckUpdate(reply); });
}

void KelLoginDailog::on_resultCheckUpdate(QNetworkReply *reply)
{
	HandleUpdateCheckReply(reply, &updateLink);
	reply->deleteLater();
	// Cleared before EnableOtherBtn, which would otherwise take the check as still running and
	// leave the buttons off.
	updateReply = nullptr;
	EnableOtherBtn();
	/* The flag as it is now: unticking the box during the check cancels. */
	if (autoFlag)
		doLogin();
}

QList<QPushButton *> KelLoginDailog::fourButtons() const
{
	return {ui->loginButton, ui->wxloginBtn, ui->qqloginBtn, ui->weibologinBtn};
}

void KelLoginDailog::DisableOtherBtn()
{
	for (QPushButton *b : fourButtons())
		b->setEnabled(false);
}

void KelLoginDailog::EnableOtherBtn()
{
	/* Both the update check and a sign-in keep them off until they end. */
	if (signingIn || updateReply)
		return;
	for (QPushButton *b : fourButtons())
		b->setEnabled(true);
}

void KelLoginDailog::doLogin()
{
	// Return can get here while the buttons are off, so this flag and not the buttons stops a
	// second request.
	if (signingIn)
		return;
	const QString account = ui->accountEdit->text();
	const QString password = ui->passwordEdit->text();
	const QString error = SignInFormError(account, password);
	if (!error.isEmpty()) {
		ShowMsg(error);
		return;
	}

	signingIn = true;
	DisableOtherBtn();
	ui->loginButton->hide();
	ui->loginingButton->show();

	// Saved before the server answers, so a refused sign-in also leaves these values for the next
	// start.
	if (remember) {
		settings->setValue(QStringLiteral("tagPass"), true);
		settings->setValue(QStringLiteral("email"), account);
		LoginSecretStore::Current().write(QString::fromLatin1(LoginPasswordKey), password);
	} else {
		settings->setValue(QStringLiteral("tagPass"), false);
	}
	settings->setValue(QStringLiteral("tagAuto"), autoFlag);

	emailLogin(account, password);
}

void KelLoginDailog::emailLogin(const QString &account, const QString &password)
{
	login(SignInBody(account, password));
}

void KelLoginDailog::login(const QByteArray &body)
{
	QNetworkRequest request = TimedRequest(QUrl(SiteBaseUrl() + "/api/v1/sign_in.json", QUrl::TolerantMode));
	request.setRawHeader("Accept", "application/json");
	request.setRawHeader("Content-Type", "application/json");
	QNetworkReply *reply = manager->post(request, body);
	signInReply = reply;
	connect(reply, &QNetworkReply::finished, this, [this, reply]() { onSignInFinished(reply); });
}

void KelLoginDailog::onSignInFinished(QNetworkReply *reply)
{
	// Deletion waits for the event loop, so the reply can still be read below.
	reply->deleteLater();
	signInReply = nullptr;
	const QByteArray body = ReadReply(reply);
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	const bool transportError = reply->error() != QNetworkReply::NoError;
	SignInResult result = JudgeSignInReply(transportError, status, body);
	if (result.ok)
		LoginSuccess(result);
	else
		LoginFail(static_cast<int>(reply->error()), status, body);
}

void KelLoginDailog::LoginSuccess(const SignInResult &result)
{
	// result is captured by value: the caller's object is gone by the time the queued function
	// runs. signingIn stays set on this path, so the buttons remain off until the dialog closes.
	emit dispatch([this, result]() {
		UserInfo_t user = CurrentApp()->getUserInfo();
		user->token = result.token;
		user->user_id = result.userId;
		user->nickname = result.nickname;
		user->avatar = result.avatar;
		user->uid = result.uid;
		handedOver = true;
		CurrentApp()->showActivityList();
		close();
	});
}

void KelLoginDailog::LoginFail(int error, int httpStatus, const QByteArray &body)
{
	/* The reply may carry a token: only its redacted start is logged. */
	const QByteArray shown = RedactedReplyForLog(body);
	blog(LOG_WARNING, "Login Error: network error %d, HTTP status %d, length %d, text %s", error, httpStatus,
	     static_cast<int>(body.size()), shown.constData());
	// signingIn has to fall before EnableOtherBtn, which returns early while it is set. When the
	// update check still runs, the buttons stay off until that ends as well.
	emit dispatch([this]() {
		signingIn = false;
		ShowMsg(QStringLiteral("登录失败,请检查帐号或密码是否正确,网络是否连接"));
		EnableOtherBtn();
		ui->loginingButton->hide();
		ui->loginButton->show();
	});
}

void KelLoginDailog::handle(mvrfunction func)
{
	if (func)
		func();
}

void KelLoginDailog::ShowMsg(const QString &text)
{
	// show() returns at once, so the box lives on the heap and frees itself when closed; without a
	// parent it does not go with this dialog.
	MivMessageBox *box = new MivMessageBox(nullptr, text);
	box->setAttribute(Qt::WA_DeleteOnClose, true);
	box->ui->noButton->hide();
	box->ui->okButton->setGeometry(280, 0, 90, 30);
	box->show();
}

void KelLoginDailog::on_remember(int state)
{
	remember = state == Qt::Checked;
}

void KelLoginDailog::on_autologin(int state)
{
	if (state == Qt::Checked) {
		// Automatic sign-in needs a stored password, so this tick sets the other box too;
		// unticking leaves the other box as it is.
		ui->rememberPw->setChecked(true);
		autoFlag = true;
	} else {
		autoFlag = false;
	}
}

void KelLoginDailog::on_show_password()
{
	eyeClose->hide();
	eyeOpen->show();
	ui->passwordEdit->setEchoMode(QLineEdit::Normal);
}

void KelLoginDailog::on_hide_password()
{
	eyeClose->show();
	eyeOpen->hide();
	ui->passwordEdit->setEchoMode(QLineEdit::Password);
}

// No connect call names the on_..._clicked slots: setupUi joins them to the form's widgets by
// object name, so renaming a slot or its button breaks the link without a compile error.
void KelLoginDailog::on_loginButton_clicked()
{
	doLogin();
}

// Only the stored flag is cleared first; autoFlag keeps its value, and a later doLogin writes that
// one back.
void KelLoginDailog::thirdLogin(const QUrl &page)
{
	/* Written at once: the modal run may last long. */
	settings->setValue(QStringLiteral("tagAuto"), false);
	settings->sync();

	ThirdLoginDialog *dialog = new ThirdLoginDialog(nullptr, page);
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
	dialog->setWindowModality(Qt::ApplicationModal);
	outsideDialog = dialog;
	/* exec() deletes the dialog when it returns, whatever the result. */
	const int result = dialog->exec();
	if (result != QDialog::Accepted)
		return;
	handedOver = true;
	CurrentApp()->showActivityList();
	close();
}

ThirdLoginDialog *KelLoginDailog::outsideAccountDialog() const
{
	// A QPointer turns null when its object is deleted, so no code has to reset it after exec().
	return outsideDialog;
}

void KelLoginDailog::on_wxloginBtn_clicked()
{
	thirdLogin(QUrl(HtmlPagesUrl() + "/static/pc-login/wxlogin.html"));
}

void KelLoginDailog::on_qqloginBtn_clicked()
{
	thirdLogin(QUrl(HtmlPagesUrl() + "/static/pc-login/qqlogin.html"));
}

void KelLoginDailog::on_weibologinBtn_clicked()
{
	thirdLogin(QUrl(HtmlPagesUrl() + "/static/pc-login/wblogin.html"));
}

void KelLoginDailog::on_minButton_clicked()
{
	showMinimized();
}

void KelLoginDailog::on_closeButton_clicked()
{
	close();
}

void KelLoginDailog::keyPressEvent(QKeyEvent *event)
{
	if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
		doLogin();
		return;
	}
	QDialog::keyPressEvent(event);
}

void KelLoginDailog::mousePressEvent(QMouseEvent *event)
{
	// Relative to the window's corner, so the pointer's screen position less this point is where
	// the corner belongs. Pressed at (50, 20) with the pointer now at screen (450, 320), the
	// window moves to (400, 300).
	pressPoint = event->localPos().toPoint();
	QDialog::mousePressEvent(event);
}

void KelLoginDailog::mouseMoveEvent(QMouseEvent *event)
{
	/* The pointer's place at this move decides, not where the press was. */
	if (event->buttons() != Qt::NoButton && event->localPos().toPoint().y() < 120)
		move(event->globalPos() - pressPoint);
	QDialog::mouseMoveEvent(event);
}

/* Every close but the hand-over to the course list ends the run: the
 * application does not quit when its last window closes. */
void KelLoginDailog::closeEvent(QCloseEvent *event)
{
	// QDialog::closeEvent is not called: it would call reject(), which here calls close() again.
	event->accept();
	if (!handedOver)
		QCoreApplication::exit(0);
}

/* Escape would only hide the dialog and leave the run without a window. */
void KelLoginDailog::reject()
{
	close();
}
