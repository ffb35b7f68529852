#pragma once

/* The course list's date filter pop-up: a month grid of six weeks, a year
 * and a month box, "全部" and "确定". Two clicks on days of the shown month
 * choose a range of start dates (a third clears it); while the first day
 * waits for the second, hovering previews the range. "确定" and "全部" emit
 * selectDayChanged with local midnights (the epoch twice for no filter) and
 * close the pop-up. Made once by the course list page, which hands it the
 * stored filter before every showing. GUI thread only. */

#include "miv-popup-widget.hpp"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPixmap>

class DayLabel;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class CalendarWidget : public MivPopupWidget {
	Q_OBJECT

public:
	CalendarWidget(QWidget *parent, Qt::WindowFlags flags);

	/* Shows the month of `start` with the range from `start`'s day to the
	 * day before `end`, or clears the choice when `start` is the epoch (or
	 * nothing was chosen since the last clearing). */
	void jumpToDateTime(const QDateTime &start, const QDateTime &end);

	int year() const { return shownYear; }
	int month() const { return shownMonth; }
	/* Sets the month without refilling the grid. */
	void setMonth(int month);
	/* The year limits of the year box, taken only when start < end. */
	void setDateTimeRange(const QDateTime &start, const QDateTime &end);
	void dateTimeRange(QDateTime &start, QDateTime &end) const;
	/* The cell of a day of the shown month, or null. */
	DayLabel *getDayLabel(int year, int month, int day) const;
	void selectDayLabel(int year, int month, int day);
	void selectDayLabel(int year, int month, int first, int last);
	void clearDayLabelSelect(int year, int month);

signals:
	void selectDayChanged(QDateTime start, QDateTime end);

public slots:
	void sltDayClicked(int type, int day);
	void sltShowPrevMonth();
	void sltShowNextMonth();
	void sltComboBoxDateChange(int index);
	void slotPushBtnRtn();
	void slotPushBtnOk();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	void initWidget();
	void initDate();
	void initStyleSheet();
	void UpdateYear();
	void setYear(int year);
	void showMonthInBox();
	void changeCurrentSelectDay();
	void DayHover(DayLabel *cell, bool enter);
	/* The cell index of day `day` of the shown month. */
	int cellOf(int day) const;
	/* Marks days first to last of the shown month (none when first > last). */
	void markSelected(int first, int last);
	/* -1, 0 or 1: `date`'s month before, equal to or after the shown one. */
	int compareToShownMonth(const QDate &date) const;
	void emitAndClose(const QDateTime &start, const QDateTime &end);

	QVBoxLayout *mainLayout = nullptr;
	QWidget *titleWidget = nullptr;
	QComboBox *yearCombo = nullptr;
	QComboBox *monthCombo = nullptr;
	QWidget *weekWidget = nullptr;
	QList<QLabel *> weekLabels;
	QHBoxLayout *weekLayout = nullptr;
	QWidget *dayArea = nullptr;
	QList<DayLabel *> dayLabels;
	QGridLayout *dayGrid = nullptr;
	QWidget *bottomWidget = nullptr;
	QPushButton *allDatesButton = nullptr;
	QPushButton *confirmButton = nullptr;
	QPixmap backgroundPixmap;
	int shownYear = 0;
	int shownMonth = 0;
	QDate firstDay;
	QDate lastDay;
	int selectState = 2; /* 2 nothing chosen, 0 first day waits, 1 range */
	QDateTime maxDateTime;
	QDateTime minDateTime;
};
