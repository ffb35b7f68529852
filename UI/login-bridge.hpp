#pragma once

/* The object the outside-account login pages reach over the web channel as
 * "bridge": once the outside service knows the lecturer, the page hands his
 * platform data to saveData. A call is taken only from the login page's own
 * origin and with a token; anything else is ignored with one warning, so a
 * page the view wanders to cannot sign in under a foreign identity. Owned by
 * its dialog, which deletes it after its web view. GUI thread only: the web
 * channel calls it there. */

#include <QObject>
#include <QPointer>
#include <QString>

class ThirdLoginDialog;

class bridge : public QObject {
	Q_OBJECT

public:
	explicit bridge(ThirdLoginDialog *dialog);

public slots:
	/* Fills the user record (`id` read as a decimal number, 0 when it is
	 * none) and ends the dialog as accepted. */
	void saveData(const QString &token, const QString &id, const QString &nickname, const QString &avatar,
		      const QString &uid);

private:
	QPointer<ThirdLoginDialog> dialog;
};
