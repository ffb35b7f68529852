#pragma once

/* How a course's push URL becomes a stream service's "server" and "key".
 * The URL is a secret (it holds the stream key): nothing here logs. */

#include <QString>

struct PushTarget {
	QString server;
	QString key;
};

/* server = the URL before its first "?" up to and including its last "/"
 * ("" without one); key = the URL after that server prefix, completed by
 * PushQueryDefaults. A repeat of the server text inside the query stays. */
PushTarget SplitPushUrl(const QString &url);

/* Appends "&isPortrait=0" unless the key contains "isPortrait", then
 * "&apptype=mac1_1_9" unless it contains "apptype" (case-sensitive; "&"
 * also without a "?"). */
QString PushQueryDefaults(QString key);
