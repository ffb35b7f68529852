#pragma once

/* The link-mic wait list: one row per viewer waiting to join the broadcast,
 * with the avatar fetched in the background. Nothing in this build creates,
 * shows or connects it. A frameless window kept above the others, dragged
 * anywhere on it.
 *
 * Avatars are fetched only from http and https addresses, with the
 * platform's request time-out; a reply reaches its row through a guarded
 * pointer, so a row gone meanwhile is never touched. GUI thread only. */

#include "link-mic-item-info.hpp"
#include "ui_WaitLineList.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <string>

class ItemWaitLine;
class QNetworkAccessManager;
class QNetworkReply;

class WaitLineList : public QWidget {
	Q_OBJECT

public:
	explicit WaitLineList(QWidget *parent = nullptr);

	/* A viewer already listed is ignored. */
	void addItem(const ItemInfo &item_info_wait);
	void deleteItem(const std::string &userId);
	void reset();
	void sortBank();
	void sendRefreshSort() {}
	/* `avatar` becomes itself at `size`, shown where `mask` is transparent. */
	static void getRoundQPixmap(QPixmap &avatar, QPixmap &mask, QSize size);

	int count() const { return records.size(); }
	ItemWaitLine *row(int index) const;

	Ui_WaitLineList ui;

signals:
	void waitNumber(int count);
	/* Never emitted in this build. */
	void updateUI(ItemInfo info);

public slots:
	void on_hideBtn_clicked();
	void onReplyFinished(QNetworkReply *reply);
	void onLinkType(ItemInfo) {}

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	struct Download {
		QPointer<ItemWaitLine> row;
		QNetworkReply *reply;
	};

	bool dragging = false;
	QPoint dragPoint;
	QNetworkAccessManager *manager;
	QList<Download> downloads;
	QList<ItemInfo> records;
	QPixmap mask;
	QPixmap defaultAvatar;
};
