#pragma once

/* One course card of the course list: cover, status badge, title, start
 * time, sign-up count and price, the enter button, and an action row (watch,
 * upload, share, edit, delete) shown while the pointer is over it. It keeps
 * its own copy of the course and loads the cover itself; it calls its window
 * directly. Made without parent; the page's list row adopts it and it is
 * destroyed with the row. GUI thread only. */

#include "class-item-data.hpp"

#include "ui_classListWidgetItem.h"

#include <QPointer>
#include <QWidget>

class ActivityListDialog;
class QListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;

/* Replaces `picture` with a w x h picture showing all of it stretched inside
 * a rounded rectangle of radius 3, transparent outside. */
void ImageProcessingFillet(QPixmap &picture, int w, int h);

class ClassListWidgetItem : public QWidget {
	Q_OBJECT

public:
	ClassListWidgetItem(QWidget *parent, ActivityListDialog *window, QNetworkAccessManager *manager,
			    ClassItemData data);
	~ClassListWidgetItem() override;

	void setListItem(QListWidgetItem *item) { listItem = item; }
	QListWidgetItem *getListItem() const { return listItem; }
	const ClassItemData &data() const { return itemData; }

	/* The pointer entered (true) or left (false) the card. */
	void mouseMoveCurrentItem(bool hovered);

public slots:
	void doLive(bool checked = false);
	void doShare(bool checked = false);
	void doEdit(bool checked = false);
	void doDelete(bool checked = false);
	void doWatchClass(bool checked = false);
	void doUploadVideo(bool checked = false);
	void slot_NetworkFinishe();

protected:
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	void openTeacherPage(const char *pathFormat);
	void setEnterPicture(const char *picture);

	ClassItemData itemData;
	ActivityListDialog *mainDialog = nullptr;
	QPointer<QNetworkReply> coverReply;
	QListWidgetItem *listItem = nullptr;
	Ui_classListWidgetItem ui;
};
