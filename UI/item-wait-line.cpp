/*
 * Fills one wait-list row and keeps the link type and picture in members too, so the getters need
 * not read them back from the labels.
 */
#include "item-wait-line.hpp"

ItemWaitLine::ItemWaitLine(QWidget *parent) : QWidget(parent)
{
	ui.setupUi(this);
	connect(ui.i_recvcon, &QPushButton::clicked, this, &ItemWaitLine::on_recv_connection);
}

void ItemWaitLine::setLinkType(int linkType)
{
	type = linkType;
	ui.i_contype->setText(QString::fromUtf8(linkType == 1 ? "音频连麦" : "视频连麦"));
}

void ItemWaitLine::setNickname(const QString &name)
{
	ui.i_nickname->setText(name);
}

void ItemWaitLine::setAvatar(const QPixmap &avatarPicture)
{
	picture = avatarPicture;
	ui.i_avatar->setPixmap(avatarPicture);
}
