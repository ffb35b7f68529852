/*
 * Shows one login address in a web view and keeps that address to judge later origins by, both for
 * permission requests and for showsLoginOrigin. The page reaches the program through an object
 * published on a web channel. The dialog ends through closeDialog, the close button or Escape, and
 * only the close button clears browsing traces first.
 */
#include "third-login-dialog.hpp"

#include "account-resources.hpp"
#include "login-bridge.hpp"

#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

static int EffectivePort(const QUrl &url)
{
	const QString scheme = url.scheme().toLower();
	return url.port(scheme == QLatin1String("https") ? 443 : (scheme == QLatin1String("http") ? 80 : -1));
}

// An address without a host matches nothing, not even itself, so two host-less file addresses do
// not count as one origin.
bool SameOrigin(const QUrl &a, const QUrl &b)
{
	return a.isValid() && b.isValid() && !a.host().isEmpty() &&
	       a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
	       a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && EffectivePort(a) == EffectivePort(b);
}

ThirdLoginDialog::ThirdLoginDialog(QWidget *parent, QUrl url) : QDialog(parent), loginPage(url)
{
	InitAccountResources();
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	setWindowTitle(QStringLiteral("mivora"));
	setMinimumSize(900, 600);
	setMaximumSize(900, 600);
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	setContentsMargins(0, 0, 0, 0);

	verticalLayout = new QVBoxLayout(this);
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	verticalLayout->setSpacing(0);
	verticalLayout->setContentsMargins(0, 0, 0, 0);

	view = new QWebEngineView(this);
	view->setMinimumSize(900, 600);
	view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	view->setAttribute(Qt::WA_InputMethodEnabled, true);
	view->setAttribute(Qt::WA_KeyCompression, true);
	view->setFocusPolicy(Qt::WheelFocus);
	verticalLayout->addWidget(view);

	/* Not in the layout: it lies over the page's top-right corner. */
	closeButton = new QPushButton(this);
	closeButton->setObjectName(QStringLiteral("closeButton"));
	closeButton->setGeometry(860, 10, 24, 24);
	closeButton->setIconSize(QSize(24, 24));
	closeButton->setIcon(QIcon(QStringLiteral(":/res/images/close_normal.png")));
	closeButton->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
	closeButton->setCursor(Qt::PointingHandCursor);
	closeButton->raise();

	channel = new QWebChannel(this);
	pageBridge = new bridge(this);
	channel->registerObject(QStringLiteral("bridge"), pageBridge);
	QWebEnginePage *page = view->page();
	connect(page, &QWebEnginePage::featurePermissionRequested, this, &ThirdLoginDialog::granted);
	// Set before the load starts, so that the page's scripts can find the bridge from the first
	// document on.
	page->setWebChannel(channel);
	view->load(url);
	page->setBackgroundColor(QColor(0xEE, 0xEE, 0xEE));
	connect(closeButton, &QPushButton::clicked, this, &ThirdLoginDialog::onLoginDone);

	/* The page takes every key it is given, so the dialog's own Escape
	 * handling never sees one; a window shortcut is looked at first. */
	QShortcut *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
	escape->setContext(Qt::WindowShortcut);
	connect(escape, &QShortcut::activated, this, &QDialog::reject);
}

ThirdLoginDialog::~ThirdLoginDialog()
{
	/* The page may call the bridge for as long as it exists. */
	delete view;
	// From here on showsLoginOrigin answers false instead of using the deleted view.
	view = nullptr;
	delete pageBridge;
}

void ThirdLoginDialog::closeDialog()
{
	done(QDialog::Accepted);
}

bool ThirdLoginDialog::showsLoginOrigin() const
{
	return view && SameOrigin(view->page()->url(), loginPage);
}

// Compares with the address given to the constructor, not with the page shown now: after a
// redirect to another host, that host's requests are denied.
void ThirdLoginDialog::granted(const QUrl &securityOrigin, QWebEnginePage::Feature feature)
{
	view->page()->setFeaturePermission(securityOrigin, feature,
					   SameOrigin(securityOrigin, loginPage)
						   ? QWebEnginePage::PermissionGrantedByUser
						   : QWebEnginePage::PermissionDeniedByUser);
}

// The cache and visited links belong to the profile, so other views sharing it lose theirs too.
// Escape goes straight to reject and skips this.
void ThirdLoginDialog::onLoginDone()
{
	view->history()->clear();
	QWebEngineProfile *profile = view->page()->profile();
	profile->clearHttpCache();
	profile->clearAllVisitedLinks();
	done(QDialog::Rejected);
}
