#pragma once

/* The one-line name prompt. Used through AskForName only: the dialog lives
 * on the caller's stack for one modal run. GUI thread. */

#include <QDialog>

#include <memory>
#include <string>

class Ui_NameDialog;

class NameDialog : public QDialog {
	Q_OBJECT

	std::unique_ptr<Ui_NameDialog> ui;

public:
	explicit NameDialog(QWidget *parent);
	~NameDialog() override;

	/* True when confirmed with OK; only then is `name` written (UTF-8,
	 * leading and trailing spaces and tabs removed, possibly empty). A
	 * maximum outside 1..32767 limits the field to 256 characters. */
	static bool AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
			       const QString &placeHolder = QString(), int maxSize = 256);
};
