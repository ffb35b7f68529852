#pragma once

/* The course list and delete requests as texts, and the judgement of their
 * replies. Pure functions; any thread. */

#include "class-item-data.hpp"

#include <QByteArray>
#include <QString>

/* Sets one query parameter: a `key=` right after "?" or "&" has its value
 * replaced (up to the next "&"), otherwise "&key=value" is appended. */
void StringReplacement(QString &query, const char *key, QString value);

/* The base query: site + "/api/v3/activities/mine_with_stream?from=mac1_1_9&u=<id>",
 * and "&keyword=<text>" (percent-encoded as one value) when `keyword` is not
 * empty. */
QString CourseListBaseQuery(const QString &site, int32_t userId, const QString &keyword);

/* One page of the base query: the status word unless ClassStatusAll, the
 * date range in ms when `endMs` is not 0, then "&page=<n>". */
QString CourseListPageQuery(QString base, ClassStatus status, quint64 startMs, quint64 endMs, int page);

/* What the list reply's body asks for. */
enum class CourseListReply {
	Empty,     /* the empty state: page count 1, picture and text */
	Courses,   /* a JSON object: read it */
	Unreadable /* no JSON object (an error page): a failure, not a list */
};

/* A JSON object with an "activities" array is taken as such (an empty array
 * is the empty state); other bodies are judged by the platform's "fail" and
 * "\"activities\":[]" texts, and what is left must be a JSON object. */
CourseListReply JudgeCourseListReply(const QByteArray &body);

/* site + "/api/v2/activities/<id>/delete?from=pc&u=<user id>". */
QString CourseDeleteAddress(const QString &site, const QString &activityId, int32_t userId);

/* The exact bytes {"result":"ok"}, or any JSON object whose "result" is "ok". */
bool IsCourseDeleted(const QByteArray &body);
