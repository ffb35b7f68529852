#pragma once

/* The login dialog, first window of every run: signs the lecturer in with
 * his e-mail address and password, or hands over to the outside-account
 * login, remembers the account (the password in the credential store only),
 * runs the update check at start, and on success
 * fills the user record, opens the course list and closes itself. Closing it
 * any other way ends the application. Created with new, deletes itself on
 * close. GUI thread only. */

#include "mvr-function.hpp"
#include "sign-in-rules.hpp"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSettings;
class ThirdLoginDialog;
class Ui_KelLoginDailog;

class KelLoginDailog : public QDialog {
	Q_OBJECT

public:
	explicit KelLoginDailog(QWidget *parent = nullptr);
	~KelLoginDailog() override;

	/* Moves a legacy clear-text password into the credential store, restores
	 * the remembered account, shows the dialog and starts the update check;
	 * an automatic sign-in follows the update reply. */
	void LoginInit();
	void reloadPass();
	void checkUpdate();
	/* Validates and signs in; ignored while a sign-in runs. */
	void doLogin();
	void emailLogin(const QString &account, const QString &password);
	void login(const QByteArray &body);
	void ShowMsg(const QString &text);
	void DisableOtherBtn();
	void EnableOtherBtn();
	/* The outside-account login on `page`, run modally: "tagAuto" = false
	 * first; accepted, the course list opens and this dialog closes;
	 * otherwise it stays idle with its fields untouched. */
	void thirdLogin(const QUrl &page);
	/* The outside-account dialog while it runs, else null. */
	ThirdLoginDialog *outsideAccountDialog() const;

	bool isSigningIn() const { return signingIn; }

signals:
	void dispatch(mvrfunction func);

public slots:
	void handle(mvrfunction func);

private slots:
	void on_loginButton_clicked();
	void on_wxloginBtn_clicked();
	void on_qqloginBtn_clicked();
	void on_weibologinBtn_clicked();
	void on_minButton_clicked();
	void on_closeButton_clicked();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void reject() override;

private:
	void on_resultCheckUpdate(QNetworkReply *reply);
	void on_remember(int state);
	void on_autologin(int state);
	void on_show_password();
	void on_hide_password();
	void onSignInFinished(QNetworkReply *reply);
	void LoginSuccess(const SignInResult &result);
	void LoginFail(int error, int httpStatus, const QByteArray &body);
	QList<QPushButton *> fourButtons() const;

	Ui_KelLoginDailog *ui = nullptr;
	QPushButton *eyeClose = nullptr;
	QPushButton *eyeOpen = nullptr;
	bool remember = false;
	bool autoFlag = false;
	QNetworkAccessManager *manager = nullptr;
	QPointer<QNetworkReply> updateReply;
	QPointer<QNetworkReply> signInReply;
	QSettings *settings = nullptr;
	QPointer<ThirdLoginDialog> outsideDialog;
	QPoint pressPoint;
	QString updateLink; /* the "url" of the last update reply */
	bool signingIn = false;
	bool handedOver = false; /* closed for the course list: the run goes on */
};
