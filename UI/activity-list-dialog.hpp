#pragma once

#include "round-pixmap.hpp"

/* The course list window, the lecturer's home for the rest of the run: the
 * left bar (avatar with the personal pop-up, three page buttons, the
 * lecturer pages), the title bar with the course search, and the stack of
 * the course list, customer-service and upgrade pages. It loads the course
 * list page by page, deletes courses, and opens the main window for a chosen
 * course through the application object. Closing it ends the application;
 * logging out returns to the login dialog. Its replies are children of its
 * own network access manager and never outlive it. GUI thread only. */

#include "activity-dialog.hpp"
#include "class-item-data.hpp"
#include "mvr-function.hpp"
#include "user-info.hpp"

#include <QNetworkRequest>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

class ClassListSharePopupWidget;
class CustomerServiceWidget;
class PersonalInformation;
class QLabel;
class QMovie;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class Ui_NewClassList;
class classListWidget;
class upgradeWidget;


/* The display scale for `dpi` logical dots per inch over 96: below 1.1 it
 * is 1, below 1.4 1.25, below 1.6 1.5, below 1.8 1.75, else 2. */
double ScaleForDpi(double dpi);
/* That scale for the first screen (1 without one). Nothing calls it. */
double scaleUI();

class ActivityListDialog : public ActivityDialog {
	Q_OBJECT

public:
	explicit ActivityListDialog(QWidget *parent = nullptr);
	~ActivityListDialog() override;

	void ActivityInit() override;
	void refreshActivityList() override;

	/* Loading the list: a fresh query (search text, filters reset, page 1),
	 * one page of it, page 1 with the page's filters, and a refresh that also
	 * empties the search box. A new load drops the reply of the one before. */
	void loadingCourses();
	void currentSearchClassPage(int page);
	void loadingClassifiedCourses();
	void refreshClassList();
	void loadData(const QString &url);
	/* Adds one card per course of the reply; returns early when a newer load
	 * has started meanwhile. */
	void parserAndsave(const QByteArray &json);
	/* Asks the platform to delete a course (decimal id) and reports the
	 * outcome in a box; a deleted course reloads the list. */
	void deleteActivity(const QString &activityId);

	/* A card's enter button: refuses while a live runs, while busy, and for
	 * ended or link-mic courses; otherwise writes the course record and opens
	 * the main window. */
	void toRecord(ClassItemData item);
	void startMain(ClassItemData item);

	/* Places the loading overlay and the empty state for the window size. */
	void changePosUI();
	/* The loading overlay placed and shown (its animation running), and
	 * hidden again. Nothing calls them. */
	void showLoadingWidget();
	void hideLoadingWidget();
	/* The main window's log upload, from the course list: `folder` is a
	 * configuration sub-folder, `final` sends at once. Nothing calls it. */
	void UploadLog(const char *folder, const char *fileName, bool final);

	classListWidget *listPage() const { return page_1; }
	ClassListSharePopupWidget *sharePopupWidget() const { return sharePopup; }
	PersonalInformation *personalPopup() const { return personalInfo; }
	QNetworkAccessManager *networkManager() const { return manager; }
	UserInfo_t user() const { return userInfo; }
	bool loadingState() const { return isLoading; }

	/* Closes the window without ending the run (the main window closes
	 * without the quit flag) and opens a new login dialog that does not sign
	 * in by itself; dropped while the main window refuses its close. */
	void on_logoutButton_clicked();

signals:
	void dispatch(mvrfunction func);

public slots:
	void on_teacher_clicked();
	void closeDialog();
	void handle(mvrfunction func);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void timerEvent(QTimerEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void changeEvent(QEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	void initOtherUI();
	void setUpSearchBox();
	void onAvatarFinished(const QByteArray &bytes);
	void onListError(QNetworkReply *reply, quint64 generation, int code);
	void onListFinished(QNetworkReply *reply, quint64 generation);
	/* The one message of a failed load, left up until the lecturer answers
	 * it, then the controls back on. The rows and page numbers last shown
	 * stay; a request that failed (not an unreadable answer) over an empty
	 * list shows the empty state. */
	void showListFailure(quint64 generation, bool requestFailed);
	void endLoading();
	void dropListReply();
	void showPersonalPopup();
	void searchFromBox();
	/* Hover over the window (cornerHeight 5) or a watched widget (3). */
	void updateResizeHover(const QPoint &pos, int cornerHeight);
	bool mainWindowStillOpen() const;

	Ui_NewClassList *ui = nullptr;
	classListWidget *page_1 = nullptr;
	CustomerServiceWidget *page_2 = nullptr;
	upgradeWidget *page_3 = nullptr;
	QPoint dragStart;
	QString baseQuery;
	QNetworkRequest request;
	QNetworkAccessManager *manager = nullptr;
	UserInfo_t userInfo = nullptr;
	bool isLoading = false;
	int loadTimerId = 0;
	bool awaitingReply = false;
	bool replyEmpty = false;
	/* The page number whose reply was shown last. */
	int shownPage = 1;
	bool quitOnClose = true;
	QPushButton *clearButton = nullptr;
	QWidget *loadingWidget = nullptr;
	QLabel *loading = nullptr;
	QMovie *loadingMovie = nullptr;
	QLabel *loadingText = nullptr;
	QLabel *defaultImage = nullptr;
	QLabel *emptyText = nullptr;
	PersonalInformation *personalInfo = nullptr;
	ClassListSharePopupWidget *sharePopup = nullptr;
	int resizeDir = 8;
	bool resizing = false;
	bool dragging = false;

	/* Every list load gets a new generation; replies and queued steps of an
	 * older one add nothing. */
	quint64 listGeneration = 0;
	QPointer<QNetworkReply> listReply;
};
