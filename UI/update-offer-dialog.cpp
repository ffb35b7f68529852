/*
 * Builds the offer window from one feed item and leaves opening its links to the system browser.
 * The constructor keeps its own copy of the item's link, which decides whether the download button
 * is enabled and is later what onDownload opens. The release notes row exists only when
 * IsFetchableUrl accepts the notes link.
 */
#include "update-offer-dialog.hpp"

#include "account-requests.hpp"
#include "sign-in-rules.hpp"
#include "ziz-app.hpp"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

UpdateOfferDialog::UpdateOfferDialog(QWidget *parent, const UpdateItem &item) : QDialog(parent), link(item.link)
{
	setObjectName("UpdateOfferDialog");
	// Closing deletes the dialog, so it has to be created with new, and its pointer must not be
	// used after the close.
	setAttribute(Qt::WA_DeleteOnClose, true);
	setWindowTitle(LocaleQText("Updater.Title"));

	QVBoxLayout *layout = new QVBoxLayout(this);
	QLabel *version = new QLabel(this);
	version->setObjectName("versionLabel");
	// The version text comes from the feed; as plain text, markup in it is shown literally.
	version->setTextFormat(Qt::PlainText);
	// Both values go in with one arg call, so a "%2" inside the offered version is not taken for
	// the second placeholder.
	version->setText(LocaleQText("Updater.NewVersion")
				 .arg(item.DisplayVersion(), QString::fromLatin1(ClientVersion)));
	layout->addWidget(version);

	QUrl notes(item.releaseNotesLink, QUrl::StrictMode);
	if (IsFetchableUrl(notes)) {
		/* The link is built, not taken as markup, so a feed cannot inject any. */
		QLabel *notesLabel = new QLabel(this);
		notesLabel->setObjectName("releaseNotesLabel");
		notesLabel->setTextFormat(Qt::RichText);
		// URL encoding comes first, then HTML escaping: a query "?a=1&b=2" stands in the markup as
		// "?a=1&amp;b=2", and linkActivated delivers it with the plain "&" again.
		notesLabel->setText(QString("<a href=\"%1\">%2</a>")
					    .arg(QString::fromUtf8(notes.toEncoded()).toHtmlEscaped(),
						 LocaleQText("Updater.ReleaseNotes").toHtmlEscaped()));
		notesLabel->setProperty("link", notes.toString(QUrl::FullyEncoded));
		connect(notesLabel, &QLabel::linkActivated, this,
			[](const QString &href) { QDesktopServices::openUrl(QUrl(href, QUrl::StrictMode)); });
		layout->addWidget(notesLabel);
	}

	QDialogButtonBox *buttons = new QDialogButtonBox(this);
	downloadButton = buttons->addButton(LocaleQText("Updater.Download"), QDialogButtonBox::AcceptRole);
	downloadButton->setObjectName("downloadButton");
	/* Only a web page is opened; the browser, not the client, fetches it. */
	downloadButton->setEnabled(IsFetchableUrl(QUrl(link, QUrl::StrictMode)));
	QPushButton *later = buttons->addButton(LocaleQText("Updater.Later"), QDialogButtonBox::RejectRole);
	later->setObjectName("laterButton");
	// The roles only arrange the buttons. The box's accepted and rejected signals are not
	// connected, so each button acts through its own clicked signal.
	connect(downloadButton, &QPushButton::clicked, this, &UpdateOfferDialog::onDownload);
	connect(later, &QPushButton::clicked, this, &QDialog::close);
	layout->addWidget(buttons);
}

void UpdateOfferDialog::onDownload()
{
	QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
	close();
}
