#pragma once

/* The notice the device test shows before a live for each failed check: it
 * names the problem (1 network, 2 microphone, 3 camera; any other kind
 * keeps the form's network sentence), links to the platform's help page and
 * asks whether to go live anyway. exec() gives 1 for go live, 0 for cancel
 * or Escape. A frameless modal dialog on top, made as a child of the device
 * test. GUI thread. */

#include "ui_DeciceTestMessage.h"

#include <QDialog>
#include <QUrl>

/* The platform's help page on broadcasting from a computer. */
QUrl LiveHelpPageUrl();

class DeciceTestMessage : public QDialog {
	Q_OBJECT

public:
	DeciceTestMessage(int kind, QWidget *parent);

	Ui_DeciceTestMessage ui;

protected:
	void paintEvent(QPaintEvent *event) override;

private slots:
	void onCloseClicked();
	void onOpenProblemList();
};
