/* Calendar arithmetic: the Gregorian operations against Qt's calendar, the
 * lunar captions against known dates, every covered day against ICU's
 * Chinese calendar, and the edges of the tables. */

#include "lunar-calendar.hpp"

#include <gtest/gtest.h>

#include <climits>

#include <QDate>
#include <QStringList>

#include <unicode/ucal.h>

TEST(Gregorian, KnownMonths)
{
	struct Case {
		int year, month, firstDay, days, before;
	} cases[] = {
		{2024, 1, 1, 31, 0},   {2024, 3, 5, 31, 60}, {2025, 6, 0, 30, 151}, {2026, 2, 0, 28, 31},
		{2000, 2, 2, 29, 31},  {1900, 2, 4, 28, 31}, {2024, 2, 4, 29, 31},  {2023, 3, 3, 31, 59},
		{2023, 13, 0, 30, 0},  {2024, 13, 1, 30, 0}, {2024, 0, 1, 30, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
		EXPECT_EQ(Date::getMonthDays(c.year, c.month), c.days);
		EXPECT_EQ(Date::getTotalMonthDays(c.year, c.month), c.before);
		if (c.month >= 1 && c.month <= 12)
			EXPECT_EQ(Date::getFirstDayOfWeek(c.year, c.month), c.firstDay);
	}
	/* The picker indexes its grid with the weekday: any year stays in 0-6. */
	for (int year : {INT_MIN, INT_MIN + 1, -401, -1, 0, 1, 99999, INT_MAX - 1, INT_MAX})
		for (int month = 1; month <= 12; ++month) {
			const int w = Date::getFirstDayOfWeek(year, month);
			EXPECT_TRUE(w >= 0 && w <= 6) << year << "-" << month << ": " << w;
		}
	EXPECT_TRUE(Date::isLoopYaer(2000));
	EXPECT_FALSE(Date::isLoopYaer(1900));
	EXPECT_TRUE(Date::isLoopYaer(2024));
	EXPECT_FALSE(Date::isLoopYaer(2023));
}

TEST(Gregorian, EveryMonthAgreesWithQt)
{
	for (int year = 1900; year <= 2100; ++year)
		for (int month = 1; month <= 12; ++month) {
			const QDate first(year, month, 1);
			ASSERT_EQ(Date::getFirstDayOfWeek(year, month), first.dayOfWeek() % 7) << year << "-" << month;
			ASSERT_EQ(Date::getMonthDays(year, month), first.daysInMonth()) << year << "-" << month;
		}
}

TEST(Lunar, Captions)
{
	struct Case {
		int year, month, day;
		const char *caption;
	} cases[] = {
		/* first day of the year */
		{2023, 1, 22, "春节"}, {2024, 2, 10, "春节"}, {2025, 1, 29, "春节"}, {2026, 2, 17, "春节"},
		{1987, 1, 29, "春节"}, {1968, 1, 30, "春节"},
		/* New Year's Eve of a 30-day and of a 29-day 腊月 */
		{2024, 2, 9, "三十"}, {2025, 1, 28, "廿九"}, {2026, 2, 16, "廿九"},
		/* leap months: their first day above all, then plain days */
		{2023, 3, 22, "闰二月"}, {2023, 3, 23, "初二"}, {2025, 7, 25, "闰六月"}, {2033, 12, 22, "闰冬月"},
		/* a solar term above the day and the month names */
		{2023, 3, 21, "春分"}, {2023, 4, 20, "谷雨"},
		{2023, 2, 20, "二月"}, {2024, 12, 1, "冬月"},
		/* a holiday above a festival */
		{2020, 10, 1, "国庆节"},
		{2024, 1, 1, "元旦"}, {2024, 2, 14, "情人节"}, {2024, 12, 24, "圣诞节"}, {2024, 12, 25, "廿五"},
		{2024, 2, 4, "立春"}, {2024, 2, 19, "雨水"}, {2024, 12, 21, "冬至"}, {1970, 1, 6, "小寒"},
		{1970, 1, 20, "大寒"}, {2021, 12, 21, "冬至"}, {2038, 12, 22, "冬至"},
		{2024, 1, 18, "腊八节"}, {2024, 2, 24, "元宵节"}, {2024, 6, 10, "端午节"}, {2024, 9, 17, "中秋节"},
		/* the last covered day, then outside the tables */
		{2041, 1, 31, "廿九"}, {2041, 2, 1, ""}, {1968, 1, 29, ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Date::getLunarDate(c.year, c.month, c.day), QString::fromUtf8(c.caption))
			<< c.year << "-" << c.month << "-" << c.day;
}

TEST(Lunar, MonthAndDayYearsAndFestivals)
{
	struct Case {
		int year, month, day;
		const char *text;
	} cases[] = {
		{2023, 3, 21, "二月三十"}, {2023, 3, 22, "闰二月"},   {2023, 3, 23, "闰二月初二"},
		{2024, 2, 11, "正月初二"}, {2033, 12, 23, "闰冬月初二"}, {2025, 1, 28, "腊月廿九"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Date::getLunarMonAndDay(c.year, c.month, c.day), QString::fromUtf8(c.text))
			<< c.year << "-" << c.month << "-" << c.day;

	const std::pair<int, const char *> years[] = {{2023, "癸卯兔年"}, {2024, "甲辰龙年"}, {2025, "乙巳蛇年"},
						      {2026, "丙午马年"}, {1984, "甲子鼠年"}, {1925, "乙丑牛年"},
						      {1924, ""}};
	for (const auto &y : years)
		EXPECT_EQ(Date::getLunarTime(y.first), QString::fromUtf8(y.second)) << y.first;

	EXPECT_EQ(Date::getSpringFestivalDate(2023), 1 * 256 + 22);
	EXPECT_EQ(Date::getSpringFestivalDate(2024), 522);
	EXPECT_EQ(Date::getSpringFestivalDate(2026), 529);
	EXPECT_EQ(Date::getSpringFestivalDate(1968), 1 * 256 + 30);
	EXPECT_EQ(Date::getSpringFestivalDate(2040), 2 * 256 + 12);
	EXPECT_EQ(Date::getSpringFestivalDate(2045), 0);

	EXPECT_EQ(Date::lunarFestival(8, 15), QString::fromUtf8("中秋节"));
	EXPECT_EQ(Date::holiday(12, 25), QString());
	EXPECT_EQ(Date::solarTerms(2024, 2, 15), QString());
}

static QtMessageHandler previousHandler;
static QStringList debugLines;
static void CaptureDebug(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
	if (type == QtDebugMsg)
		debugLines << text;
	else
		previousHandler(type, context, text);
}

TEST(Lunar, SpringFestivalIsReportedOnDebugOutput)
{
	debugLines.clear();
	previousHandler = qInstallMessageHandler(CaptureDebug);
	Date::getSpringFestivalDate(2024);
	Date::getSpringFestivalDate(1960);
	qInstallMessageHandler(previousHandler);
	EXPECT_EQ(debugLines, QStringList{"Spring Festival: month 2 day 10"});
}

struct LunarMonth {
	QString name;
	int days;
};

/* The months of the lunar year that begins at `year`'s Spring Festival,
 * read day by day through the public operations. */
static QList<LunarMonth> MonthsOfLunarYear(int year)
{
	const uint16_t festival = Date::getSpringFestivalDate(year);
	QDate day(year, festival / 256, festival % 256);
	QList<LunarMonth> months;
	for (;; day = day.addDays(1)) {
		const QString text = Date::getLunarMonAndDay(day.year(), day.month(), day.day());
		const bool firstDay = !text.isEmpty() && text.size() <= 3;
		if (firstDay && text == QString::fromUtf8("正月") && !months.isEmpty())
			break;
		if (text.isEmpty())
			break;
		if (firstDay)
			months.append({text, 0});
		if (months.isEmpty())
			break;
		months.last().days++;
	}
	return months;
}

TEST(LunarTables, YearsFollowOneAnother)
{
	for (int year = 1968; year <= 2039; ++year) {
		SCOPED_TRACE(year);
		const uint16_t s = Date::getSpringFestivalDate(year), n = Date::getSpringFestivalDate(year + 1);
		const QDate thisYear(year, s / 256, s % 256), nextYear(year + 1, n / 256, n % 256);
		int total = 0;
		const QList<LunarMonth> months = MonthsOfLunarYear(year);
		for (const LunarMonth &m : months) {
			EXPECT_TRUE(m.days == 29 || m.days == 30) << m.name.toStdString();
			total += m.days;
		}
		/* The walk ends at the next Spring Festival: the two tables agree. */
		EXPECT_EQ(total, thisYear.daysTo(nextYear));
		EXPECT_TRUE(months.size() == 12 || months.size() == 13);
	}

	struct Leap {
		int year;
		const char *leapMonth; /* empty: a year of 12 months */
	} leaps[] = {{1968, "闰七月"}, {2000, ""}, {2017, "闰六月"}, {2020, "闰四月"},
		     {2023, "闰二月"}, {2025, "闰六月"}, {2033, "闰冬月"}};
	for (const Leap &l : leaps) {
		const QList<LunarMonth> months = MonthsOfLunarYear(l.year);
		QString found;
		for (const LunarMonth &m : months)
			if (m.name.startsWith(QString::fromUtf8("闰")))
				found = m.name;
		EXPECT_EQ(found, QString::fromUtf8(l.leapMonth)) << l.year;
		EXPECT_EQ(months.size(), found.isEmpty() ? 12 : 13) << l.year;
	}

	QList<int> lengths1968;
	for (const LunarMonth &m : MonthsOfLunarYear(1968))
		lengths1968 << m.days;
	EXPECT_EQ(lengths1968, (QList<int>{29, 30, 29, 30, 30, 29, 30, 29, 30, 29, 30, 29, 30}));
	int days2000 = 0, days2023 = 0;
	for (const LunarMonth &m : MonthsOfLunarYear(2000))
		days2000 += m.days;
	for (const LunarMonth &m : MonthsOfLunarYear(2023))
		days2023 += m.days;
	EXPECT_EQ(days2000, 354);
	EXPECT_EQ(days2023, 384);
}

TEST(LunarTables, SolarTermsOfEveryMonth)
{
	/* Exactly two terms a month, in order, the first before the 15th. */
	static const char *const names[24] = {"小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨",
					      "立夏", "小满", "芒种", "夏至", "小暑", "大暑", "立秋", "处暑",
					      "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至"};
	for (int year = 1970; year <= 2038; ++year)
		for (int month = 1; month <= 12; ++month) {
			QStringList found;
			QList<int> days;
			for (int day = 1; day <= Date::getMonthDays(year, month); ++day) {
				const QString term = Date::solarTerms(year, month, day);
				if (!term.isEmpty()) {
					found << term;
					days << day;
				}
			}
			ASSERT_EQ(found, (QStringList{QString::fromUtf8(names[2 * month - 2]),
						     QString::fromUtf8(names[2 * month - 1])}))
				<< year << "-" << month;
			ASSERT_TRUE(days[0] < 15 && days[1] > 15) << year << "-" << month;
		}
}

/* ICU's Chinese calendar computes the calendar astronomically, an
 * independent source for every covered day. Its moon and sun are a few
 * minutes off where a new moon or a major solar term falls close to
 * midnight in Beijing; in these months it departs from the published
 * calendar, whose values the tables hold and the captions below pin. */
struct IcuDeparture {
	QDate first, last; /* the days on which ICU reads otherwise */
	QDate published;   /* the first day of the published month */
	const char *caption;
};

static const IcuDeparture IcuDepartures[] = {
	/* the major term of 24 August 10 minutes after midnight: leap 6th month */
	{QDate(1987, 7, 26), QDate(1987, 9, 22), QDate(1987, 7, 26), "闰六月"},
	/* new moons within a quarter of an hour of midnight */
	{QDate(1999, 1, 17), QDate(1999, 2, 15), QDate(1999, 1, 17), "腊月"},
	{QDate(2012, 8, 17), QDate(2012, 9, 15), QDate(2012, 8, 17), "七月"},
	{QDate(2018, 11, 7), QDate(2018, 12, 6), QDate(2018, 11, 8), "十月"},
	{QDate(2027, 2, 6), QDate(2027, 3, 7), QDate(2027, 2, 6), "春节"},
	{QDate(2030, 2, 2), QDate(2030, 3, 3), QDate(2030, 2, 3), "春节"},
};

TEST(LunarTables, EveryCoveredDayAgreesWithIcu)
{
	static const char *const months[13] = {"", "正月", "二月", "三月", "四月", "五月", "六月",
					       "七月", "八月", "九月", "十月", "冬月", "腊月"};
	static const char *const days[31] = {"", "初一", "初二", "初三", "初四", "初五", "初六", "初七",
					     "初八", "初九", "初十", "十一", "十二", "十三", "十四", "十五",
					     "十六", "十七", "十八", "十九", "二十", "廿一", "廿二", "廿三",
					     "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};
	UErrorCode status = U_ZERO_ERROR;
	const UChar zone[] = {'A', 's', 'i', 'a', '/', 'S', 'h', 'a', 'n', 'g', 'h', 'a', 'i', 0};
	UCalendar *chinese = ucal_open(zone, -1, "zh@calendar=chinese", UCAL_DEFAULT, &status);
	ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);

	auto departure = [](const QDate &d) -> const IcuDeparture * {
		for (const IcuDeparture &dep : IcuDepartures)
			if (d >= dep.first && d <= dep.last)
				return &dep;
		return nullptr;
	};

	const QDate first(1968, 1, 30), last(2041, 1, 31);
	int checked = 0, mismatches = 0, departed = 0, expectedDeparted = 0;
	for (QDate d = first; d <= last; d = d.addDays(1)) {
		/* Noon in Beijing, far from either midnight. */
		const double ms = (static_cast<double>(d.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400.0 +
				   4 * 3600.0) * 1000.0;
		ucal_setMillis(chinese, ms, &status);
		const int month = ucal_get(chinese, UCAL_MONTH, &status) + 1;
		const bool leap = ucal_get(chinese, UCAL_IS_LEAP_MONTH, &status) != 0;
		const int day = ucal_get(chinese, UCAL_DATE, &status);
		ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
		QString expected = QString::fromUtf8(leap ? "闰" : "") + QString::fromUtf8(months[month]);
		if (day != 1)
			expected += QString::fromUtf8(days[day]);
		const QString got = Date::getLunarMonAndDay(d.year(), d.month(), d.day());
		checked++;
		if (departure(d)) {
			expectedDeparted++;
			if (got != expected)
				departed++;
			continue;
		}
		if (got != expected && ++mismatches <= 10)
			ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << got.toStdString()
				      << ", ICU " << expected.toStdString();
	}
	ucal_close(chinese);
	EXPECT_EQ(checked, 26666);
	EXPECT_EQ(mismatches, 0);
	/* The departures are exactly these days, no wider. */
	EXPECT_EQ(departed, expectedDeparted);
	for (const IcuDeparture &dep : IcuDepartures) {
		const QDate p = dep.published;
		EXPECT_EQ(Date::getLunarDate(p.year(), p.month(), p.day()), QString::fromUtf8(dep.caption))
			<< p.toString(Qt::ISODate).toStdString();
	}
}

TEST(LunarTables, NothingOutsideTheTables)
{
	struct Case {
		int year, month, day;
	} cases[] = {{1960, 6, 1}, {2045, 6, 1}, {1968, 1, 29}, {2041, 2, 1}, {2024, 0, 1}, {2024, 13, 1},
		     {2024, 2, 30}, {2024, 1, 0}, {2024, 1, 32}, {-5, 1, 1}, {100000, 1, 1}, {2024, -1, 1},
		     /* the ends of the tables' years and of int */
		     {1967, 12, 31}, {2042, 1, 1}, {2043, 6, 1}, {2044, 1, 1}, {INT_MIN, 1, 1}, {INT_MIN, 12, 31},
		     {INT_MAX, 1, 1}, {INT_MAX, 12, 31}, {INT_MIN + 1, 2, 29}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
		EXPECT_EQ(Date::getLunarDate(c.year, c.month, c.day), QString());
		EXPECT_EQ(Date::getLunarMonAndDay(c.year, c.month, c.day), QString());
	}
	for (int year : {1960, 1967, 2041, 2043, 2044, 2045, -1, 100000, INT_MIN, INT_MAX})
		EXPECT_EQ(Date::getSpringFestivalDate(year), 0) << year;
	for (int year : {1969, 2039, 1960, 2045, INT_MIN, INT_MAX})
		for (int day = 1; day <= 31; ++day)
			EXPECT_EQ(Date::solarTerms(year, 6, day), QString()) << year << "-6-" << day;
	for (int month : {0, 13, -1})
		EXPECT_EQ(Date::solarTerms(2024, month, 5), QString());
	for (int year : {1924, -1, INT_MIN, INT_MIN + 1})
		EXPECT_EQ(Date::getLunarTime(year), QString()) << year;
	EXPECT_FALSE(Date::getLunarTime(INT_MAX).isEmpty());
	EXPECT_EQ(Date::lunarFestival(0, 1), QString());
	EXPECT_EQ(Date::holiday(13, 1), QString());
}
