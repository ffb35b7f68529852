#pragma once

/* The course list window's upgrade page: the running version and a button
 * that asks the platform for a newer client, with a message for every
 * outcome (a newer one hands over to the update layer). It borrows the
 * window's network access manager. GUI thread only. */

#include "ui_upgradeWidget.h"

#include <QPixmap>
#include <QWidget>

class ActivityListDialog;

class upgradeWidget : public QWidget {
	Q_OBJECT

public:
	explicit upgradeWidget(QWidget *parent = nullptr);

	void setMainDialog(ActivityListDialog *window) { mainDialog = window; }
	/* Nothing to download: the update layer opens the browser. */
	void downloadFile() {}

	/* Waits for the reply while events run; the button is off meanwhile. */
	void on_detectUpdate();

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	Ui_upgradeWidget ui;
	QPixmap background;
	QString updateLink; /* the "url" of the last reply */
	ActivityListDialog *mainDialog = nullptr;
};
