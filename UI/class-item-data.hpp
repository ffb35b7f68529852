#pragma once

/* One course of the course list reply, the status filter and the rules of a
 * course choice. The record holds its cover as a QPixmap, so records and
 * ReadClassItem belong to the GUI thread (and need the application object);
 * ClassStatusText, getClassType and tranTime are pure, for any thread. */

#include "user-info.hpp"

#include <QJsonObject>
#include <QPixmap>
#include <QString>

#include <cstdint>

/* The course-status filter of the course list page. */
enum ClassStatus : int {
	ClassStatusAll = 0,
	ClassStatusPreset = 1,
	ClassStatusOngoing = 2,
	ClassStatusEnded = 3,
};

/* The platform's status word ("预设", "进行中", "结束"); empty for
 * ClassStatusAll and for values outside the enumeration. */
QString ClassStatusText(ClassStatus status);

/* A value type, copied freely: each card keeps one, the course choice gets
 * copies. Every number starts at 0, every text empty, the cover null. */
struct ClassItemData {
	int64_t id = 0;
	int64_t video_id = 0;
	QString lecturer;
	int64_t started_at = 0; /* seconds since 1970-01-01 00:00 UTC */
	QString spare_text;
	float price = 0.0f; /* yuan; 0 is free */
	QString share_url;
	QString background; /* the cover's address */
	QString status;
	QString title;
	int32_t reservation_count = 0;
	QString push_url; /* secret: never logged */
	int32_t popularity = 0;
	QPixmap cover; /* null until the card has loaded it */
	int32_t video_status = 0;
};

/* One activity of the list reply. A key that is missing or of another JSON
 * type leaves its field as it starts; numbers are read whether written as
 * integers or reals (an integer field takes only whole values in range). */
ClassItemData ReadClassItem(const QJsonObject &activity, const QString &lecturer);

/* "预设" is standard; otherwise a push address containing "alilive"
 * (case-sensitive) is standard; anything else is link-mic. Never unset. */
ClassType getClassType(const ClassItemData &item);

/* The local date and time `seconds` after the epoch as "yyyy-MM-dd hh:mm";
 * a text that is not a decimal (64-bit) number counts as 0. */
QString tranTime(const QString &seconds);
