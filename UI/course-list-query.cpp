/*
 * Builds the list and delete addresses as text and classifies the replies by their bodies alone.
 * The base query carries the site, user and keyword; each page request works on its own copy of
 * it, adding status, dates and page number. Nothing is stored between calls.
 */
#include "course-list-query.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

void StringReplacement(QString &query, const char *key, QString value)
{
	const QString name = QString::fromUtf8(key) + "=";
	int at = -1;
	for (int from = 0; (from = query.indexOf(name, from)) >= 0; ++from) {
		// The character before a match must be ? or &, so "time=" is not found inside
		// "start_time=5"; the search then moves on by one.
		if (from > 0 && (query.at(from - 1) == '?' || query.at(from - 1) == '&')) {
			at = from;
			break;
		}
	}
	if (at < 0) {
		query += QString("&%1=%2").arg(QString::fromUtf8(key), value);
		return;
	}
	const int start = at + name.size();
	int end = query.indexOf('&', start);
	if (end < 0)
		end = query.size();
	query.replace(start, end - start, value);
}

QString CourseListBaseQuery(const QString &site, int32_t userId, const QString &keyword)
{
	QString query = site + "/api/v3/activities/mine_with_stream?" + QString("from=mac1_1_9&u=%1").arg(userId);
	if (!keyword.isEmpty())
		query += "&keyword=" + QString::fromLatin1(QUrl::toPercentEncoding(keyword));
	return query;
}

QString CourseListPageQuery(QString base, ClassStatus status, quint64 startMs, quint64 endMs, int page)
{
	if (status != ClassStatusAll)
		StringReplacement(base, "status", ClassStatusText(status));
	// endMs alone switches the range on; when it is 0, startMs is ignored.
	if (endMs != 0) {
		StringReplacement(base, "start_time", QString::number(startMs));
		StringReplacement(base, "end_time", QString::number(endMs));
	}
	return base + QString("&page=%1").arg(page);
}

CourseListReply JudgeCourseListReply(const QByteArray &body)
{
	QJsonDocument doc = QJsonDocument::fromJson(body);
	if (doc.isObject() && doc.object().value("activities").isArray())
		return doc.object().value("activities").toArray().isEmpty() ? CourseListReply::Empty
									     : CourseListReply::Courses;
	// Reached only without an "activities" array, so a course title containing "fail" cannot turn
	// a real list into the empty state.
	if (body.contains("fail") || body.contains("\"activities\":[]"))
		return CourseListReply::Empty;
	return doc.isObject() ? CourseListReply::Courses : CourseListReply::Unreadable;
}

QString CourseDeleteAddress(const QString &site, const QString &activityId, int32_t userId)
{
	return site + QString("/api/v2/activities/%1/delete?from=pc&u=%2").arg(activityId).arg(userId);
}

bool IsCourseDeleted(const QByteArray &body)
{
	if (body == "{\"result\":\"ok\"}")
		return true;
	QJsonDocument doc = QJsonDocument::fromJson(body);
	return doc.isObject() && doc.object().value("result") == QJsonValue(QStringLiteral("ok"));
}
