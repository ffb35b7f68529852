/*
 * Turns one JSON course entry into a ClassItemData and answers questions about such a record.
 * ReadClassItem starts from a default record and lets ReadInteger and ReadText overwrite only the
 * fields whose JSON value fits. The status words compared here and in the cards are the ones
 * ClassStatusText returns, so they must stay identical.
 */
#include "class-item-data.hpp"

#include <QDateTime>
#include <QJsonValue>

#include <cmath>
#include <limits>

QString ClassStatusText(ClassStatus status)
{
	switch (status) {
	case ClassStatusPreset:
		return QStringLiteral("预设");
	case ClassStatusOngoing:
		return QStringLiteral("进行中");
	case ClassStatusEnded:
		return QStringLiteral("结束");
	default:
		return QString();
	}
}

template<typename T> static void ReadInteger(const QJsonObject &o, const char *key, T &field)
{
	QJsonValue value = o.value(QLatin1String(key));
	if (!value.isDouble())
		return;
	const double d = value.toDouble();
	// The bound is 2^31 for int32_t and 2^63 for int64_t, both exact as a double. The lower end is
	// allowed and the upper is not: -2147483648 is stored, 2147483648 leaves the field alone.
	// Casting a value outside the range would be undefined.
	const double bound = std::ldexp(1.0, std::numeric_limits<T>::digits);
	if (std::floor(d) != d || d < -bound || d >= bound)
		return;
	field = static_cast<T>(d);
}

static void ReadText(const QJsonObject &o, const char *key, QString &field)
{
	QJsonValue value = o.value(QLatin1String(key));
	if (value.isString())
		field = value.toString();
}

ClassItemData ReadClassItem(const QJsonObject &a, const QString &lecturer)
{
	ClassItemData item;
	item.lecturer = lecturer;
	ReadInteger(a, "id", item.id);
	ReadText(a, "title", item.title);
	ReadInteger(a, "started_at", item.started_at);
	ReadText(a, "background", item.background);
	if (a.value("price").isDouble())
		item.price = static_cast<float>(a.value("price").toDouble());
	ReadInteger(a, "reservation_count", item.reservation_count);
	ReadText(a, "status", item.status);
	ReadInteger(a, "popularity", item.popularity);
	ReadText(a, "share_url", item.share_url);
	ReadInteger(a, "video_status", item.video_status);
	QJsonValue video = a.value("video");
	if (video.isObject()) {
		ReadText(video.toObject(), "push_url", item.push_url);
		ReadInteger(video.toObject(), "video_id", item.video_id);
	}
	return item;
}

ClassType getClassType(const ClassItemData &item)
{
	// Tested first, so a preset course is standard whatever its push address.
	if (item.status == QStringLiteral("预设"))
		return ClassTypeStandard;
	if (item.push_url.contains(QLatin1String("alilive"), Qt::CaseSensitive))
		return ClassTypeStandard;
	return ClassTypeLinkMic;
}

QString tranTime(const QString &seconds)
{
	bool ok = false;
	qint64 secs = seconds.toLongLong(&ok, 10);
	// Text such as "abc" shows the epoch in local time, 1970-01-01 08:00 at UTC+8.
	if (!ok)
		secs = 0;
	return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}
