/*
 * Builds a month grid and keeps a one-day or range choice on it. shownYear and shownMonth say
 * which month the cells stand for, and selectState says how firstDay and lastDay are to be read.
 * initDate refills the cells and wipes their marks, so changeCurrentSelectDay has to run after it
 * to put the marks of the choice back. Clicks and hovers come in from the day cells, and the two
 * buttons turn the choice into a pair of times. Code that moves the year and month boxes blocks
 * their signals, so that it does not call back into the grid.
 */
#include "calendar-widget.hpp"

#include "account-resources.hpp"
#include "day-label.hpp"
#include "live-room-resources.hpp"
#include "lunar-calendar.hpp"
#include "popup-shape.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// Sunday comes first to match the grid, where column i % 7 is 0 for Sunday and 6 for Saturday.
static const char *const s_strWeek[7] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
static const char *const MonthNames[12] = {"一月", "二月", "三月", "四月",   "五月",   "六月",
					   "七月", "八月", "九月", "十月", "十一月", "十二月"};

// Six rows are needed: a month can begin at cell 7, and its 31st day then lands on cell 37, beyond
// the 35 cells of five rows.
static const int CellCount = 42;
static const char *const BackgroundPicture = ":/res/images/HorizontalTransparentLayer.png";

static const char *ComboListStyle = "QComboBox QAbstractItemView{\nborder:0px;\nbackground:#ffffff;\n}\n"
				    "QComboBox QAbstractItemView::item{\nbackground:#ffffff;\ncolor:#202020;\n}";

/* The drop-down list's rows, set on the list itself: under the course list
 * window's sheets the rules of the box and the picker do not reach the
 * list in its pop-up, which then kept the platform's rows. */
static const char *DropDownListStyle =
	"QAbstractItemView{border:none;border-radius:5px;outline:0px;background:#ffffff;}\n"
	"QAbstractItemView::item{padding-left:12px;height:26px;min-height:26px;border-radius:5px;}\n"
	"QAbstractItemView::item:selected{background:#FA5D5C;color:#FFFFFF;}\n"
	"QAbstractItemView::item:!selected{background:#FFFFFF;color:#000000;}\n";

// Read with fromLatin1, so the text must stay plain ASCII. The # selectors match object names
// given in initWidget.
static const char *PickerStyle =
	".CalendarWidget{border-image:url(:/res/images/HorizontalTransparentLayer.png);}\n"
	"QLabel{color:#2360bc;font-size:12px;}\n"
	"QLabel#labelWeekend{color:#FA5D5C;}\n"
	"QWidget#widgetTitle{background:#FA5D5C;border-radius:5px;}\n"
	/* Without a border of its own the box would be drawn by the platform
	 * style, which paints a transparent button black; without the list
	 * pop-up its drop-down is a screen-high menu that ignores the item
	 * rules below. */
	"QComboBox{background:transparent;selection-background-color:transparent;color:#ffffff;"
	"font-size:14px;min-height:20px;text-align:right;border:none;combobox-popup:0;}\n"
	"QComboBox::down-arrow{image:url(:/ilives/images/ilives/icon_hidelist.png);}\n"
	"QComboBox::down-arrow:on{top:1px;left:1px;}\n"
	"QComboBox::drop-down{width:26px;border:none;}\n"
	"QComboBox QAbstractItemView{border-radius:5px;border:none;outline:0px;}\n"
	"QComboBox QAbstractItemView::item{padding-left:12px;height:26px;min-height:26px;border-radius:5px;}\n"
	"QComboBox QAbstractItemView::item:selected{background:#FA5D5C;color:#FFFFFF;}\n"
	"QComboBox QAbstractItemView::item:!selected{background:#FFFFFF;color:#000000;}\n"
	"QScrollBar::add-line{height:0px;}\n"
	"QScrollBar::sub-line:vertical{height:0px;}\n"
	"QScrollBar::up-arrow,QScrollBar::down-arrow{background:transparent;}\n"
	"QScrollBar::handle{background:lightgray;border:2px solid transparent;border-radius:5px;}\n"
	"QScrollBar::handle:hover{background:gray;}\n"
	"QPushButton{background:transparent;border-radius:11px;border:1px solid #FA5D5C;font-size:12px;"
	"font-family:\"AdobeHeitiStd-Regular\";color:#FA5D5C;}\n"
	"QPushButton:hover,QPushButton:pressed{background:#FA5D5C;color:#FFFFFF;}\n";

CalendarWidget::CalendarWidget(QWidget *parent, Qt::WindowFlags flags) : MivPopupWidget(parent, flags)
{
	InitAccountResources();
	InitLiveRoomResources();
	const QDate today = QDate::currentDate();
	shownYear = today.year();
	shownMonth = today.month();
	minDateTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
	maxDateTime = QDateTime(QDate(2050, 12, 31), QTime(0, 0));

	// The order matters: initWidget makes the boxes and cells and sets the size that
	// initStyleSheet scales to, and UpdateYear must list the years before setYear can find one.
	initWidget();
	initStyleSheet();
	UpdateYear();
	setYear(shownYear);
	showMonthInBox();
	initDate();
}

void CalendarWidget::initWidget()
{
	setObjectName(QStringLiteral("widgetCalendar"));
	setMinimumSize(377, 323);
	resize(minimumSize());
	setAutoFillBackground(false);

	mainLayout = new QVBoxLayout(this);
	mainLayout->setContentsMargins(18, 14, 18, 18);

	titleWidget = new QWidget(this);
	titleWidget->setObjectName(QStringLiteral("widgetTitle"));
	titleWidget->setMinimumHeight(32);
	titleWidget->setAttribute(Qt::WA_StyledBackground, true);
	QHBoxLayout *titleLayout = new QHBoxLayout(titleWidget);
	titleLayout->setContentsMargins(14, 0, 14, 0);
	titleLayout->setSpacing(0);
	yearCombo = new QComboBox(titleWidget);
	yearCombo->setObjectName(QStringLiteral("comboBox_Year"));
	monthCombo = new QComboBox(titleWidget);
	monthCombo->setObjectName(QStringLiteral("comboBox_Month"));
	for (QComboBox *box : {yearCombo, monthCombo}) {
		box->setMinimumWidth(80);
		// With a styled delegate the rows follow the ::item rules of the style sheets, which the
		// box's default delegate does not fully honour.
		box->setItemDelegate(new QStyledItemDelegate(box));
		box->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
		box->setStyleSheet(QString::fromLatin1(ComboListStyle));
		box->view()->setStyleSheet(QString::fromLatin1(DropDownListStyle));
		box->setCursor(Qt::PointingHandCursor);
	}
	for (const char *name : MonthNames)
		monthCombo->addItem(QString::fromUtf8(name));
	titleLayout->addWidget(yearCombo);
	titleLayout->addStretch(5);
	titleLayout->addWidget(monthCombo);
	titleLayout->addStretch(100);

	weekWidget = new QWidget(this);
	weekWidget->setObjectName(QStringLiteral("widgetWeek"));
	weekLayout = new QHBoxLayout(weekWidget);
	weekLayout->setContentsMargins(0, 0, 0, 0);
	weekLayout->setSpacing(0);
	for (int i = 0; i < 7; ++i) {
		QLabel *label = new QLabel(QString::fromUtf8(s_strWeek[i]), weekWidget);
		label->setObjectName(i == 0 || i == 6 ? QStringLiteral("labelWeekend") : QStringLiteral("labelWeek"));
		label->setMinimumHeight(30);
		label->setAlignment(Qt::AlignCenter);
		weekLayout->addWidget(label);
		weekLabels << label;
	}

	dayArea = new QWidget(this);
	dayGrid = new QGridLayout(dayArea);
	dayGrid->setSpacing(0);
	dayGrid->setContentsMargins(0, 0, 0, 0);
	for (int i = 0; i < CellCount; ++i) {
		DayLabel *cell = new DayLabel(dayArea);
		// eventFilter recognises the day cells by this name, so the two must change together.
		cell->setObjectName(QStringLiteral("labelDay"));
		cell->setAlignment(Qt::AlignCenter);
		cell->installEventFilter(this);
		connect(cell, &DayLabel::signalClicked, this, &CalendarWidget::sltDayClicked);
		dayGrid->addWidget(cell, i / 7, i % 7);
		dayLabels << cell;
	}

	bottomWidget = new QWidget(this);
	QHBoxLayout *bottomLayout = new QHBoxLayout(bottomWidget);
	bottomLayout->setContentsMargins(25, 0, 25, 13);
	allDatesButton = new QPushButton(QStringLiteral("全部"), bottomWidget);
	confirmButton = new QPushButton(QStringLiteral("确定"), bottomWidget);
	for (QPushButton *button : {allDatesButton, confirmButton}) {
		button->setFixedSize(67, 23);
		button->setCursor(Qt::PointingHandCursor);
		button->setFocusPolicy(Qt::NoFocus);
	}
	bottomLayout->addWidget(allDatesButton);
	bottomLayout->addStretch();
	bottomLayout->addWidget(confirmButton);

	mainLayout->addWidget(titleWidget);
	mainLayout->addWidget(weekWidget);
	mainLayout->addWidget(dayArea, 1);
	mainLayout->addWidget(bottomWidget);

	connect(allDatesButton, &QPushButton::clicked, this, &CalendarWidget::slotPushBtnRtn);
	connect(confirmButton, &QPushButton::clicked, this, &CalendarWidget::slotPushBtnOk);
	// Connected after the month box is filled, because adding the first item already changes its
	// current index.
	connect(yearCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
		&CalendarWidget::sltComboBoxDateChange);
	connect(monthCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
		&CalendarWidget::sltComboBoxDateChange);
}

void CalendarWidget::initStyleSheet()
{
	setStyleSheet(QString::fromLatin1(PickerStyle));
	// Scaled to the size initWidget has set; paintEvent draws the picture as it is, without
	// scaling again.
	backgroundPixmap = QPixmap(QString::fromLatin1(BackgroundPicture))
				   .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	ShapeTranslucentWindow(this, backgroundPixmap);
}

void CalendarWidget::UpdateYear()
{
	// Clearing and refilling move the current index; unblocked, that would make
	// sltComboBoxDateChange take over a passing year while the window is visible.
	QSignalBlocker block(yearCombo);
	yearCombo->clear();
	for (int y = minDateTime.date().year(); y <= maxDateTime.date().year(); ++y)
		yearCombo->addItem(QString::number(y));
}

/* A year outside the box's list leaves the box empty; the grid works all
 * the same. */
void CalendarWidget::setYear(int year)
{
	shownYear = year;
	// Going from December to January, the year box changes while the month box still shows
	// December. Unblocked, the slot would read that box and set shownMonth back to 12.
	QSignalBlocker block(yearCombo);
	yearCombo->setCurrentIndex(yearCombo->findText(QString::number(year), Qt::MatchExactly));
}

void CalendarWidget::setMonth(int month)
{
	shownMonth = month;
	showMonthInBox();
}

void CalendarWidget::showMonthInBox()
{
	QSignalBlocker block(monthCombo);
	monthCombo->setCurrentIndex(shownMonth - 1);
}

void CalendarWidget::setDateTimeRange(const QDateTime &start, const QDateTime &end)
{
	if (!(start < end))
		return;
	minDateTime = start;
	maxDateTime = end;
	// Refilling leaves the first listed year current, so the shown year has to be selected again.
	UpdateYear();
	setYear(shownYear);
}

void CalendarWidget::dateTimeRange(QDateTime &start, QDateTime &end) const
{
	start = minDateTime;
	end = maxDateTime;
}

/* A month beginning on a Sunday starts in the second row, so the first row
 * always shows days of the month before. */
int CalendarWidget::cellOf(int day) const
{
	// With a first day on Wednesday w is 3, so day 1 goes to cell 3 and day 31 to cell 33. The
	// result is only right for the shown month.
	const int w = Date::getFirstDayOfWeek(shownYear, shownMonth);
	return day - 1 + (w == 0 ? 7 : w);
}

void CalendarWidget::initDate()
{
	for (DayLabel *cell : dayLabels)
		cell->setSelected(false);

	const int n = Date::getMonthDays(shownYear, shownMonth);
	// January takes its leading days from December of the year before.
	const int p = shownMonth == 1 ? Date::getMonthDays(shownYear - 1, 12)
				      : Date::getMonthDays(shownYear, shownMonth - 1);
	// The leading cells end with the previous month's last day: with p = 31 and lead = 3 they show
	// 29, 30 and 31.
	const int lead = cellOf(1);
	for (int i = 0; i < lead; ++i) {
		dayLabels[i]->showDay(p - lead + 1 + i);
		dayLabels[i]->setColor(0);
	}
	for (int d = 1; d <= n; ++d) {
		const int i = cellOf(d);
		dayLabels[i]->showDay(d);
		// The colour numbers sort the cells as well: 0 is the month before, 1 the month after, 2 a
		// weekday, 3 a weekend day and 5 today. sltDayClicked and eventFilter tell cells apart by
		// the same numbers.
		dayLabels[i]->setColor(i % 7 == 0 || i % 7 == 6 ? 3 : 2);
	}
	for (int i = cellOf(n) + 1, d = 1; i < CellCount; ++i, ++d) {
		dayLabels[i]->showDay(d);
		dayLabels[i]->setColor(1);
	}

	// Comes last, since it replaces the weekday or weekend number today's cell has just been
	// given.
	const QDate today = QDate::currentDate();
	if (today.year() == shownYear && today.month() == shownMonth)
		dayLabels[cellOf(today.day())]->setColor(5);
}

int CalendarWidget::compareToShownMonth(const QDate &date) const
{
	// Puts year and month on one scale, so that neighbouring months differ by 1 across a new year:
	// December 2023 is 24288 and January 2024 is 24289.
	const int a = date.year() * 12 + date.month();
	const int b = shownYear * 12 + shownMonth;
	return a < b ? -1 : (a > b ? 1 : 0);
}

void CalendarWidget::markSelected(int first, int last)
{
	const int n = Date::getMonthDays(shownYear, shownMonth);
	// Visits each day of the month, so marking a range also unmarks the days outside it, and an
	// empty range such as 1 to 0 unmarks them all.
	for (int d = 1; d <= n; ++d)
		dayLabels[cellOf(d)]->setSelected(d >= first && d <= last);
}

void CalendarWidget::changeCurrentSelectDay()
{
	const int n = Date::getMonthDays(shownYear, shownMonth);
	if (selectState == 0 && compareToShownMonth(firstDay) == 0) {
		markSelected(firstDay.day(), firstDay.day());
	} else if (selectState == 1 && compareToShownMonth(firstDay) <= 0 && compareToShownMonth(lastDay) >= 0) {
		// The range is cut to the shown month. One from 28 January to 3 February marks 28 to 31 in
		// January and 1 to 3 in February; a month wholly inside a range is marked from 1 to n.
		const int from = compareToShownMonth(firstDay) < 0 ? 1 : firstDay.day();
		const int to = compareToShownMonth(lastDay) > 0 ? n : lastDay.day();
		markSelected(from, to);
	} else {
		markSelected(1, 0);
	}
}

DayLabel *CalendarWidget::getDayLabel(int year, int month, int day) const
{
	// cellOf works from the shown month alone, so any other month is turned away before an index
	// is computed.
	if (year != shownYear || month != shownMonth || day < 1 || day > Date::getMonthDays(year, month))
		return nullptr;
	return dayLabels[cellOf(day)];
}

void CalendarWidget::selectDayLabel(int year, int month, int day)
{
	selectDayLabel(year, month, day, day);
}

void CalendarWidget::selectDayLabel(int year, int month, int first, int last)
{
	// Changes the marks only. The stored choice stays, and the next changeCurrentSelectDay draws
	// it again.
	if (year == shownYear && month == shownMonth)
		markSelected(first, last);
}

void CalendarWidget::clearDayLabelSelect(int year, int month)
{
	selectDayLabel(year, month, 1, 0);
}

void CalendarWidget::sltDayClicked(int type, int day)
{
	// Drops the hover preview of the previous state, which the click may have ended.
	for (DayLabel *cell : dayLabels)
		cell->setHovered(false);

	if (type == 0) {
		// Turning the page leaves the choice alone, so a first day in one month can be joined to a
		// second day in another.
		sltShowPrevMonth();
	} else if (type == 1) {
		sltShowNextMonth();
	} else if (type == 2 || type == 3 || type == 5) {
		const QDate clicked(shownYear, shownMonth, day);
		// The state runs 2, 0, 1 and back to 2. Clicking the 10th and then the 5th swaps them, so
		// firstDay is never after lastDay here; clicking the same day twice gives a range of one
		// day.
		if (selectState == 2) {
			firstDay = clicked;
			selectState = 0;
		} else if (selectState == 0) {
			if (clicked < firstDay) {
				lastDay = firstDay;
				firstDay = clicked;
			} else {
				lastDay = clicked;
			}
			selectState = 1;
		} else {
			/* The third click only clears the range. */
			selectState = 2;
		}
	}
	// Needed after a page turn as well, because initDate has wiped the marks.
	changeCurrentSelectDay();
}

void CalendarWidget::sltShowPrevMonth()
{
	// The month wraps before the boxes and the grid are updated, as they all read shownYear and
	// shownMonth.
	if (--shownMonth < 1) {
		shownMonth = 12;
		shownYear--;
	}
	setYear(shownYear);
	showMonthInBox();
	initDate();
}

void CalendarWidget::sltShowNextMonth()
{
	if (++shownMonth > 12) {
		shownMonth = 1;
		shownYear++;
	}
	setYear(shownYear);
	showMonthInBox();
	initDate();
}

void CalendarWidget::sltComboBoxDateChange(int)
{
	// Only changes made while both boxes are visible count as the user's choice.
	if (!yearCombo->isVisible() || !monthCombo->isVisible())
		return;
	/* An empty year box (a year outside its list) keeps the shown year
	 * rather than jumping to year 0. */
	bool isYear = false;
	const int year = yearCombo->currentText().toInt(&isYear);
	if (isYear && yearCombo->currentIndex() >= 0)
		shownYear = year;
	shownMonth = monthCombo->currentIndex() + 1;
	initDate();
	changeCurrentSelectDay();
}

bool CalendarWidget::eventFilter(QObject *watched, QEvent *event)
{
	if (watched->objectName() == QLatin1String("labelDay") &&
	    (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
		DayLabel *cell = qobject_cast<DayLabel *>(watched);
		// Cells of the neighbouring months get no hover mark. The event is passed on in either
		// case, so the label still handles it itself.
		if (cell && (cell->type() == 2 || cell->type() == 3 || cell->type() == 5))
			DayHover(cell, event->type() == QEvent::Enter);
	}
	return MivPopupWidget::eventFilter(watched, event);
}

void CalendarWidget::DayHover(DayLabel *cell, bool enter)
{
	// A preview is drawn only while the first day waits for the second; in the other states just
	// the cell under the pointer is marked.
	if (selectState != 0) {
		cell->setHovered(enter);
		return;
	}
	const int n = Date::getMonthDays(shownYear, shownMonth);
	int from = 1, to = 0;
	if (enter) {
		// The preview runs from the hovered day to the first day, or to the edge of the month
		// nearer to it. Hovering the 12th marks 12 to 20 when the first day is the 20th of this
		// month, 1 to 12 when it lies in an earlier month, and 12 to n when it lies in a later
		// one. On leaving, 1 to 0 clears the marks.
		const int where = compareToShownMonth(firstDay);
		const int other = where == 0 ? firstDay.day() : (where < 0 ? 1 : n);
		from = qMin(cell->day(), other);
		to = qMax(cell->day(), other);
	}
	/* Only the cells whose mark changes repaint. */
	for (int d = 1; d <= n; ++d)
		dayLabels[cellOf(d)]->setHovered(d >= from && d <= to);
}

void CalendarWidget::jumpToDateTime(const QDateTime &start, const QDateTime &end)
{
	// A start at the epoch stands for no filter. In this branch selectState is kept, so a
	// confirmed single day stays in state 0 and is marked through firstDay alone.
	if (start.toMSecsSinceEpoch() != 0 && selectState != 2) {
		/* The page keeps the end as the midnight after the last day. */
		firstDay = start.date();
		// Undoes the added day of slotPushBtnOk: a range of 3 to 5 March is handed out with its
		// end at midnight on 6 March, and comes back as the 5th.
		lastDay = end.date().addDays(-1);
		setYear(firstDay.year());
		shownMonth = firstDay.month();
	} else {
		selectState = 2;
		setYear(shownYear);
	}
	showMonthInBox();
	initDate();
	changeCurrentSelectDay();
}

void CalendarWidget::emitAndClose(const QDateTime &start, const QDateTime &end)
{
	emit selectDayChanged(start, end);
	close();
}

void CalendarWidget::slotPushBtnOk()
{
	const QTime midnight(0, 0);
	// The end is exclusive, so that the whole last day falls inside: 5 to 7 May gives midnight on
	// 5 May and on 8 May, and the 5th alone gives 5 and 6 May.
	if (selectState == 1)
		emitAndClose(QDateTime(firstDay, midnight), QDateTime(lastDay.addDays(1), midnight));
	else if (selectState == 0)
		emitAndClose(QDateTime(firstDay, midnight), QDateTime(firstDay.addDays(1), midnight));
	else
		emitAndClose(QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0));
}

void CalendarWidget::slotPushBtnRtn()
{
	// Set before the jump, so that jumpToDateTime takes its clearing branch. The times passed are
	// then not used, and the grid stays on the shown month.
	selectState = 2;
	const QDateTime now = QDateTime::currentDateTime();
	jumpToDateTime(now, now);
	emitAndClose(QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0));
}

void CalendarWidget::paintEvent(QPaintEvent *event)
{
	QPainter painter(this);
	// Drawn first so that whatever the base class paints lies on top. The painter is ended before
	// that call because a widget can have only one active painter at a time.
	painter.drawPixmap(0, 0, backgroundPixmap);
	painter.end();
	MivPopupWidget::paintEvent(event);
}
