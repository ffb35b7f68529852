#pragma once

/* The one in-memory record of the signed-in lecturer and the chosen course.
 * ZIZApp owns it for the whole process; everybody else keeps the pointer,
 * never a copy of the record. Read and written on the GUI thread only: work
 * on other threads receives copies of the fields it needs. Nothing of it is
 * ever saved. */

#include <QMetaType>
#include <QPixmap>
#include <QString>

#include <cstdint>

enum ClassType : int32_t {
	ClassTypeUnset = 0,    /* no live mode decided yet */
	ClassTypeStandard = 1, /* one lecturer, RTMP to the course's address */
	ClassTypeLinkMic = 2,  /* co-host mode; the course list refuses it */
};

struct ShareInfo {
	QString share_url;
	QString title;
	QString lecturer;
	QString spare_text;
};

struct ClassInfo {
	ClassType type = ClassTypeUnset;
	QString video_id;
	QString activity_id; /* empty while no course is open */
	QString background;
	QString title;
	QString push_url; /* secret: server and stream key together, never logged */
	QPixmap cover;
	QString start_time; /* local "yyyy-MM-dd hh:mm" */
};

struct UserInfo {
	int32_t user_id = 0;
	QString uid;
	QString token; /* secret, never logged */
	QString nickname;
	QString avatar;
	ShareInfo share_info;
	ClassInfo class_info;
};

typedef UserInfo *UserInfo_t;
Q_DECLARE_METATYPE(UserInfo_t)
