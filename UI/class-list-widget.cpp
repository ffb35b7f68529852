/*
 * Runs the course list page: filters, pager and card rows. Filter and pager actions first change
 * the state kept here and then call a loader of the window, which reads that state back, so the
 * order must stay. The window has to be given through setMainWidget; without it the state still
 * changes but nothing is loaded. Rows enter through addItem and leave through clearItem, and
 * itemCount follows both.
 */
#include "class-list-widget.hpp"

#include "account-resources.hpp"
#include "activity-list-dialog.hpp"
#include "calendar-widget.hpp"
#include "class-list-widget-item.hpp"
#include "class-status-selete-widget.hpp"
#include "RMessageBox.hpp"
#include "platform-settings.hpp"
#include "ziz-app.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

/* Set on the bar itself: under the window's own sheets the list's rules
 * would not reach its scroll bar, which kept the platform look. */
static const char *ListScrollBarStyle =
	"QScrollBar:vertical{width:10px;background:transparent;margin:0px;}"
	"QScrollBar::handle:vertical{background:#D8D8D8;border-radius:5px;border:2px solid transparent;"
	"min-height:20px;}"
	"QScrollBar::handle:vertical:hover{background:#A0A0A0;}"
	"QScrollBar::handle:vertical:pressed{background:#000000;}"
	"QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
	"QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";

/* The caption and arrow inside a filter button. */
static void AddCaption(QPushButton *button, const QString &caption)
{
	QHBoxLayout *row = new QHBoxLayout(button);
	row->setContentsMargins(0, 0, 0, 0);
	row->setSpacing(3);
	QLabel *text = new QLabel(caption, button);
	text->setMinimumSize(24, 24);
	text->setStyleSheet(QStringLiteral("font-family: Microsoft YaHei;font-size: 16px;color: #7B7B7B;"));
	row->addWidget(text);
	QVBoxLayout *arrowColumn = new QVBoxLayout();
	arrowColumn->setContentsMargins(0, 3, 0, 0);
	QLabel *arrow = new QLabel(button);
	arrow->setFixedSize(11, 9);
	arrow->setStyleSheet(QStringLiteral("border-image: url(:/res/images/login_down_arrow_miv.png);"
					    "background-repeat: no-repeat;background-position:center;"
					    "background-color: transparent;"));
	arrowColumn->addWidget(arrow);
	row->addLayout(arrowColumn);
}

classListWidget::classListWidget(QWidget *parent) : QWidget(parent)
{
	InitAccountResources();
	statusPopup = new ClassStatusSeleteWidget(this);
	// setupUi also connects on_createButton_clicked and on_refreshButton_clicked by their names. A
	// connect for them below would run each twice per click.
	ui.setupUi(this);
	setAttribute(Qt::WA_StyledBackground, true);

	AddCaption(ui.classStatusSelete, QStringLiteral("课程状态"));
	AddCaption(ui.classTimeSelete, QStringLiteral("时间筛选"));
	// Without tracking, these widgets would receive pointer moves only while a mouse button is
	// held.
	ui.widget->setMouseTracking(true);
	ui.listView->setMouseTracking(true);
	ui.listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
	ui.listView->verticalScrollBar()->setStyleSheet(QString::fromLatin1(ListScrollBarStyle));
	for (QWidget *w : std::initializer_list<QWidget *>{ui.classStatusSelete, ui.classTimeSelete, ui.createButton,
							   ui.next_pushButton, ui.Previous_pushButton,
							   ui.refreshButton})
		w->setCursor(Qt::PointingHandCursor);
	statusPopup->hide();
	calendarPopup = new CalendarWidget(this, Qt::Popup | Qt::FramelessWindowHint);
	calendarPopup->hide();
	connect(calendarPopup, &CalendarWidget::selectDayChanged, this, &classListWidget::on_dayChangedSelete);

	connect(ui.Previous_pushButton, &QPushButton::clicked, this, &classListWidget::on_previousPage);
	connect(ui.next_pushButton, &QPushButton::clicked, this, &classListWidget::on_nextPage);
	connect(ui.classStatusSelete, &QPushButton::clicked, this, &classListWidget::on_classStatusSelete);
	connect(ui.classTimeSelete, &QPushButton::clicked, this, &classListWidget::on_classTimeSelete);
}

classListWidget::~classListWidget()
{
	// The list view still exists here; it is destroyed later, with the other child widgets.
	clearItem();
}

void classListWidget::setMainWidget(QWidget *w)
{
	mainDialog = qobject_cast<ActivityListDialog *>(w);
}

void classListWidget::addItem(QWidget *card)
{
	ClassListWidgetItem *item = qobject_cast<ClassListWidgetItem *>(card);
	if (!item)
		return;
	// Constructing the row with the list as its parent already appends it. setItemWidget then
	// hands the card to the list, while setListItem lets the card change its row's height on
	// hover. A widget refused above stays with the caller.
	QListWidgetItem *row = new QListWidgetItem(ui.listView);
	item->setListItem(row);
	ui.listView->setItemWidget(row, item);
	row->setSizeHint(QSize(640, 95));
	itemCount++;
}

void classListWidget::clearItem()
{
	// Row 0 is taken each time because the remaining rows move up; counting the index up would
	// skip every second one. With three rows the loop takes row 0 three times.
	for (int i = 0; i < itemCount; ++i) {
		QListWidgetItem *row = ui.listView->item(0);
		if (!row)
			break;
		// Looked up before takeItem, since the list finds a card only through its row.
		QWidget *card = ui.listView->itemWidget(row);
		delete ui.listView->takeItem(0);
		/* Later: the action that empties the list may be running in one of
		 * these cards (a course choice reloads the list). */
		if (card)
			card->deleteLater();
	}
	itemCount = 0;
}

void classListWidget::setUiEnabled(bool on)
{
	ui.refreshButton->setEnabled(on);
	// Disabling the list disables the cards inside it as well, buttons included.
	ui.listView->setEnabled(on);
}

void classListWidget::setTotalPage(int n)
{
	// The label uses the page number of this moment, and setCurrentPage does not redraw it, so set
	// the current page first: page 2 with n = 5 shows "2/5".
	ui.page_label->setText(QString("%1/%2").arg(currentPage).arg(n));
	totalPage = n;
}

// The status pop-up knows only this page and reaches the window through here.
void classListWidget::loadingClassifiedCourses()
{
	if (mainDialog)
		mainDialog->loadingClassifiedCourses();
}

void classListWidget::on_refreshButton_clicked()
{
	if (mainDialog)
		mainDialog->refreshClassList();
}

void classListWidget::on_createButton_clicked()
{
	UserInfo_t user = CurrentApp()->getUserInfo();
	QString address = TeacherWebUrl() +
			  QString("/#/createActivity?access_token=%1&from=pc&u=%2&openmode=pc").arg(user->token).arg(user->user_id);
	QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));

	TextMessageBox *box = new TextMessageBox(this, QStringLiteral("请在网页中完成创建过程.创建成功后,请刷新列表. "),
						 QStringLiteral("确定"));
	box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
	// Blocks until the box is closed, by whatever means; only then is the list refreshed, so that
	// a course created in the browser meanwhile can appear.
	box->exec();

	if (mainDialog)
		mainDialog->refreshClassList();
}

void classListWidget::on_previousPage()
{
	if (currentPage == 1)
		return;
	// The number changes before the page is loaded; the label follows at the next setTotalPage.
	currentPage--;
	if (mainDialog)
		mainDialog->currentSearchClassPage(currentPage);
}

void classListWidget::on_nextPage()
{
	// On page 3 of 3 this stops, and so does page 1 when the total is 0. As unsigned values, a
	// negative page number counts as very large and stops here too.
	if (static_cast<unsigned>(currentPage) >= static_cast<unsigned>(totalPage))
		return;
	currentPage++;
	if (mainDialog)
		mainDialog->currentSearchClassPage(currentPage);
}

/* Pop-ups hang centred below their button, overlapping it by 10 pixels. */
static QPoint BelowButton(QWidget *button, QWidget *popup)
{
	// Global coordinates, because both pop-ups are windows of their own. For a 100 x 40 button at
	// (500, 200) and a 160-wide pop-up the result is x = 500 - 30 = 470 and y = 200 + 40 - 10 =
	// 230.
	QPoint at = button->mapToGlobal(QPoint(0, 0));
	return QPoint(at.x() - (popup->width() - button->width()) / 2, at.y() + button->height() - 10);
}

void classListWidget::on_classStatusSelete()
{
	statusPopup->move(BelowButton(ui.classStatusSelete, statusPopup));
	statusPopup->showPopupWidget();
}

void classListWidget::on_classTimeSelete()
{
	// With no date filter both values are 0, so the picker receives the epoch twice, the same pair
	// that clears the filter in on_dayChangedSelete.
	calendarPopup->jumpToDateTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(filterStartTime)),
				      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(filterEndTime)));
	calendarPopup->move(BelowButton(ui.classTimeSelete, calendarPopup));
	calendarPopup->show();
}

void classListWidget::on_dayChangedSelete(QDateTime start, QDateTime end)
{
	// Times before the epoch are negative and would wrap to huge unsigned values. Local midnight
	// of 1970-01-01 at UTC+8 is -28800000 ms and is stored as 0, which means no filter.
	filterStartTime = static_cast<quint64>(qMax<qint64>(0, start.toMSecsSinceEpoch()));
	filterEndTime = static_cast<quint64>(qMax<qint64>(0, end.toMSecsSinceEpoch()));
	if (mainDialog)
		mainDialog->loadingClassifiedCourses();
}
