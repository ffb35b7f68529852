#pragma once

/* The course list page of the course list window: the status and date
 * filters, refresh and create-course, the list of course cards and the
 * pager. It keeps the filter state and the page numbers; every user action
 * calls one loader of its window, which reads the state back through the
 * getters. The cards shown stay until the window has a good reply to put in
 * their place, so a failed load leaves the list as it was. GUI thread
 * only. */

#include "class-item-data.hpp"

#include "ui_classListWidget.h"

#include <QDateTime>
#include <QWidget>

class ActivityListDialog;
class CalendarWidget;
class ClassStatusSeleteWidget;

class classListWidget : public QWidget {
	Q_OBJECT

public:
	explicit classListWidget(QWidget *parent = nullptr);
	~classListWidget() override;

	/* The window, when `w` is an ActivityListDialog; else none. */
	void setMainWidget(QWidget *w);
	/* Appends a card row (95 high); anything but a course card is ignored. */
	void addItem(QWidget *card);
	/* Removes every row this page added; their cards are destroyed. */
	void clearItem();
	/* Only the refresh button and the list; filters and pager stay usable. */
	void setUiEnabled(bool on);
	/* Shows "<current>/<n>" and keeps n. */
	void setTotalPage(int n);

	ClassStatus getFindClassStatus() const { return filterStatus; }
	quint64 getStartTime() const { return filterStartTime; }
	quint64 getEndTime() const { return filterEndTime; }
	int getCurrentPage() const { return currentPage; }
	int getTotalPage() const { return totalPage; }
	int getItemCount() const { return itemCount; }
	void setCurrentPage(int page) { currentPage = page; }
	void setClassStatus(ClassStatus status) { filterStatus = status; }
	void setStartTime(unsigned long long ms) { filterStartTime = ms; }
	void setEndTime(unsigned long long ms) { filterEndTime = ms; }

	/* Page 1 with the current filters. */
	void loadingClassifiedCourses();

	ClassStatusSeleteWidget *statusPopupWidget() const { return statusPopup; }
	CalendarWidget *calendarPopupWidget() const { return calendarPopup; }

public slots:
	void on_createButton_clicked();
	void on_refreshButton_clicked();

public:
	/* Connected in code, not by name. */
	void on_previousPage();
	void on_nextPage();
	void on_classStatusSelete();
	/* Hands the stored dates to the date picker and shows it below its
	 * button. */
	void on_classTimeSelete();
	/* The picker's choice: local midnights; the epoch twice removes the date
	 * filter. */
	void on_dayChangedSelete(QDateTime start, QDateTime end);

private:
	ClassStatusSeleteWidget *statusPopup = nullptr;
	ActivityListDialog *mainDialog = nullptr;
	Ui_classListWidget ui;
	CalendarWidget *calendarPopup = nullptr;
	int itemCount = 0;
	int currentPage = 1;
	int totalPage = 1;
	quint64 filterStartTime = 0;
	quint64 filterEndTime = 0;
	ClassStatus filterStatus = ClassStatusAll;
};
