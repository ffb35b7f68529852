#pragma once

/* The outside-account login: a fixed 900 x 600 frameless window holding the
 * platform's login page for WeChat, QQ or Weibo in a web view, with the
 * object "bridge" published to the page over a web channel. It ends accepted
 * when the page has handed over the lecturer's data, rejected by its close
 * button (which also forgets the page's history and cached copies) or by
 * Escape. Permission requests are granted only to the login page's own
 * origin. The web view uses the web engine's default profile. Run modally;
 * GUI thread only. */

#include <QDialog>
#include <QUrl>
#include <QWebEnginePage>

class bridge;
class QPushButton;
class QVBoxLayout;
class QWebChannel;
class QWebEngineView;

class ThirdLoginDialog : public QDialog {
	Q_OBJECT

public:
	ThirdLoginDialog(QWidget *parent, QUrl url);
	~ThirdLoginDialog() override;

	/* Ends the dialog as accepted. */
	void closeDialog();
	/* Whether the view's current main-frame address has the login page's
	 * origin. */
	bool showsLoginOrigin() const;

	QWebEngineView *webView() const { return view; }

public slots:
	void granted(const QUrl &securityOrigin, QWebEnginePage::Feature feature);
	/* The close button: forgets the page's history, the profile's HTTP cache
	 * and visited links, then ends the dialog as rejected. */
	void onLoginDone();

private:
	QUrl loginPage;
	QVBoxLayout *verticalLayout = nullptr;
	QWebEngineView *view = nullptr;
	QWebChannel *channel = nullptr;
	bridge *pageBridge = nullptr; /* owned; outlives the view */
	QPushButton *closeButton = nullptr;
};

/* Same scheme, host and effective port (80 for http, 443 for https); the
 * texts may differ, as "http://h:1/" and "http://h:1/a.html" do. */
bool SameOrigin(const QUrl &a, const QUrl &b);
