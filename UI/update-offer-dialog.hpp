#pragma once

/* The window the update layer shows for a newer item: the offered and the
 * running version, the release notes link and a button that opens the
 * item's (or delta's) link in the browser. Nothing is downloaded by the
 * client. Deletes itself on close; GUI thread only. */

#include "update-feed.hpp"

#include <QDialog>

class QPushButton;

class UpdateOfferDialog : public QDialog {
	Q_OBJECT

public:
	UpdateOfferDialog(QWidget *parent, const UpdateItem &item);

	QPushButton *downloadButton = nullptr;

private slots:
	void onDownload();

private:
	QString link;
};
