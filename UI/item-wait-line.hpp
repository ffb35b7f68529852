#pragma once

/* One row of the link-mic wait list: a viewer's avatar, nickname, link type
 * and an accept button that does nothing in this build. Created only by
 * WaitLineList::addItem. GUI thread only. */

#include "link-mic-item-info.hpp"
#include "ui_ItemWaitLine.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>

class ItemWaitLine : public QWidget {
	Q_OBJECT

public:
	explicit ItemWaitLine(QWidget *parent = nullptr);

	void setUserID(const QByteArray &id) { userId = id; }
	QByteArray userID() const { return userId; }
	/* 1 shows "音频连麦", anything else "视频连麦". */
	void setLinkType(int type);
	int getLinkType() const { return type; }
	void setNickname(const QString &name);
	void setAvatar(const QPixmap &picture);
	QPixmap avatar() const { return picture; }

	/* The accept button: nothing to accept without the link-mic service. */
	void on_recv_connection() {}

	Ui_ItemWaitLine ui;

signals:
	/* Never emitted in this build. */
	void linkType(ItemInfo info);

private:
	QByteArray userId;
	int type = 0;
	QPixmap picture;
};
