#pragma once

/* One viewer waiting to join the broadcast (link-mic): the record of the
 * wait list's rows. A value type. */

#include <QMetaType>
#include <QString>

#include <string>

struct ItemInfo {
	std::string userId;
	QString nickname;
	/* Where the avatar picture is fetched from (only http and https). */
	QString avatar;
	/* 1: audio only; anything else: video. */
	int linkType = 0;
	QString extra;
};

Q_DECLARE_METATYPE(ItemInfo)
