/*
 * Keeps a list of waiting viewers in step with the rows of a list widget and fills in their
 * avatars from the network. addItem appends to records and to the widget alike, so deleteItem can
 * use one index for both. Each started download pairs its reply with a guarded row pointer, which
 * onReplyFinished looks up when the manager reports the reply. Accepted additions, deletions and
 * resets announce the count through waitNumber. The remaining handlers drag, shape and paint the
 * frameless window.
 */
#include "wait-line-list.hpp"

#include "account-requests.hpp"
#include "item-wait-line.hpp"
#include "live-room-resources.hpp"
#include "popup-shape.hpp"
#include "round-pixmap.hpp"

#include <util/base.h>

#include <QListWidgetItem>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>

WaitLineList::WaitLineList(QWidget *parent) : QWidget(parent)
{
	InitLinkMicResources();
	ui.setupUi(this);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	ShapeRoundedWindow(this, 15);
	manager = new QNetworkAccessManager(this);
	connect(manager, &QNetworkAccessManager::finished, this, &WaitLineList::onReplyFinished);
	mask = QPixmap(":/res/images/mask.png").scaled(38, 38, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	defaultAvatar = QPixmap(":/res/images/default_avatar.png");
}

ItemWaitLine *WaitLineList::row(int index) const
{
	// An index outside the list gives no item and so a null row.
	QListWidgetItem *item = ui.memberList->item(index);
	return item ? qobject_cast<ItemWaitLine *>(ui.memberList->itemWidget(item)) : nullptr;
}

void WaitLineList::addItem(const ItemInfo &item_info_wait)
{
	// A repeated user id returns before anything changes, so waitNumber is not emitted either.
	for (const ItemInfo &record : records)
		if (record.userId == item_info_wait.userId)
			return;

	ItemWaitLine *line = new ItemWaitLine(ui.memberList);
	line->setNickname(item_info_wait.nickname);
	line->setAvatar(defaultAvatar);
	line->setUserID(QByteArray::fromStdString(item_info_wait.userId));
	line->setLinkType(item_info_wait.linkType);
	QListWidgetItem *item = new QListWidgetItem(ui.memberList);
	item->setSizeHint(QSize(300, 50));
	// The item joined the list in its constructor, which setItemWidget relies on; the list then
	// owns the row widget.
	ui.memberList->setItemWidget(item, line);
	records.append(item_info_wait);

	/* Only web addresses: anything else keeps the default avatar. */
	const QUrl address(item_info_wait.avatar);
	if (IsFetchableUrl(address))
		downloads.append({line, GetOutsidePicture(manager, address)});
	emit waitNumber(records.size());
}

void WaitLineList::onReplyFinished(QNetworkReply *reply)
{
	int index = -1;
	for (int i = 0; i < downloads.size(); i++)
		if (downloads[i].reply == reply)
			index = i;
	// Replies still running when reset() cleared downloads end up here. The manager does not
	// delete finished replies by itself, so this path must release them too.
	if (index < 0) {
		reply->deleteLater();
		return;
	}
	// The entry goes whether the download succeeded or failed; after a failure the row keeps its
	// default avatar.
	const QPointer<ItemWaitLine> line = downloads.takeAt(index).row;
	if (reply->error() == QNetworkReply::NoError) {
		const QPixmap picture = DecodeOutsidePicture(ReadReply(reply));
		if (!line)
			blog(LOG_ERROR, "ItemWaitLine widget is NULL, Even wheat setPixmap errror");
		else if (!picture.isNull())
			line->setAvatar(picture);
	}
	reply->deleteLater();
}

/* Takes the list's row `index` out with its widget at once: the view
 * would only schedule the widget's deletion. */
static void RemoveRow(QListWidget *list, int index)
{
	QListWidgetItem *item = list->item(index);
	if (!item)
		return;
	// Guarded because the item goes first: if that takes the widget along, the pointer turns null
	// and the last delete does nothing.
	QPointer<QWidget> widget = list->itemWidget(item);
	delete list->takeItem(index);
	delete widget;
}

void WaitLineList::deleteItem(const std::string &userId)
{
	for (int i = 0; i < records.size(); i++) {
		if (records[i].userId != userId)
			continue;
		// Record and row must go at the same index, or later deletions would hit the wrong viewer.
		records.removeAt(i);
		RemoveRow(ui.memberList, i);
		break;
	}
	// Emitted even when no id matched, with the count unchanged.
	emit waitNumber(records.size());
}

void WaitLineList::reset()
{
	while (ui.memberList->count() > 0)
		RemoveRow(ui.memberList, 0);
	/* Their replies are only released when they come. */
	downloads.clear();
	records.clear();
	emit waitNumber(0);
}

void WaitLineList::sortBank()
{
	emit waitNumber(ui.memberList->count());
}

void WaitLineList::getRoundQPixmap(QPixmap &avatar, QPixmap &mask, QSize size)
{
	::getRoundQPixmap(avatar, mask, size);
}

void WaitLineList::on_hideBtn_clicked()
{
	hide();
}

/* ---- drag and look ------------------------------------------------------------------ */

void WaitLineList::mousePressEvent(QMouseEvent *event)
{
	if (isMaximized())
		return;
	dragging = true;
	// The cursor's offset from the window's corner stays fixed during a drag: window at (600,
	// 250), press at (700, 300), offset (100, 50). With the cursor at (710, 305) the window moves
	// to (610, 255).
	dragPoint = event->globalPos() - pos();
}

void WaitLineList::mouseMoveEvent(QMouseEvent *event)
{
	if (dragging && (event->buttons() & Qt::LeftButton))
		move(event->globalPos() - dragPoint);
}

void WaitLineList::mouseReleaseEvent(QMouseEvent *)
{
	dragging = false;
}

void WaitLineList::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	ShapeRoundedWindow(this, 15);
}

void WaitLineList::paintEvent(QPaintEvent *)
{
	PaintRoundedWindow(this, QColor(100, 100, 100, 150), 15);
}
