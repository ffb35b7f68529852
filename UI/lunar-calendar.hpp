#pragma once

/* Calendar arithmetic: Gregorian leap years, month lengths and weekdays, and
 * the Chinese lunisolar calendar (lunar month and day, festivals, solar
 * terms, year names), read from constant tables. Every operation is a
 * function of its arguments over read-only data, safe on any thread; nothing
 * creates a Date object.
 *
 * Lunar dates are covered from 30 January 1968 to 31 January 2041, solar
 * terms from 1970 to 2038. Outside them, and for dates that do not exist,
 * the lunar operations return an empty text. Texts are Chinese. */

#include <QObject>
#include <QString>

#include <cstdint>

class Date : public QObject {
	Q_OBJECT

public:
	explicit Date(QObject *parent = nullptr);

	static bool isLoopYaer(int year);
	/* 30 for a month outside 1 to 12. */
	static int getMonthDays(int year, int month);
	/* Days of the year before the month; 0 for January and for a month
	 * outside 1 to 12. */
	static int getTotalMonthDays(int year, int month);
	/* 0 = Sunday to 6 = Saturday. */
	static int getFirstDayOfWeek(int year, int month);

	/* Month * 256 + day of the year's first lunar day; 0 outside the
	 * tables. */
	static uint16_t getSpringFestivalDate(int year);

	static QString holiday(int month, int day);
	/* Regular months only: a leap month has no festival. */
	static QString lunarFestival(int lunarMonth, int lunarDay);
	static QString solarTerms(int year, int month, int day);
	/* The caption of a date: leap month's first day, Gregorian holiday,
	 * lunar festival, solar term, then month or day name. */
	static QString getLunarDate(int year, int month, int day);
	/* "正月初二", or the month alone on its first day. */
	static QString getLunarMonAndDay(int year, int month, int day);
	/* The sexagenary name of the Gregorian year with its animal; empty
	 * before 1925. */
	static QString getLunarTime(int year);
};
