#pragma once

/* The login dialog. This form only shows the dialog; closing it ends the
 * program's event loop with 0. GUI thread only. */

#include <QDialog>

class KelLoginDailog : public QDialog {
	Q_OBJECT

public:
	explicit KelLoginDailog(QWidget *parent = nullptr);

	/* Shows the dialog; nothing fails towards the caller. */
	void LoginInit();

protected:
	void closeEvent(QCloseEvent *event) override;
	void reject() override;
};
