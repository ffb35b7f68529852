/* The course list's date picker: its month grid, choosing a range with
 * clicks and hovering, its two buttons, and the page that opens it and
 * sends the chosen dates to the platform double. Times are Beijing's unless
 * a test says otherwise. */

#include "account-test-support.hpp"
#include "activity-list-dialog.hpp"
#include "calendar-widget.hpp"
#include "class-list-widget.hpp"
#include "day-label.hpp"
#include "kel-login-dailog.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

#include <ctime>

using namespace account_test;

// The path whose requests the page tests count and whose queries they compare.
static const char *ListPath = "/api/v3/activities/mine_with_stream";

// Each channel may be up to 23 away from (250, 93, 92): red from 227, green 70 to 116, blue 69 to
// 115.
static bool IsRed(QRgb c)
{
	return qAbs(qRed(c) - 0xFA) < 24 && qAbs(qGreen(c) - 0x5D) < 24 && qAbs(qBlue(c) - 0x5C) < 24;
}

/* An edge drawn with antialiasing. */
static bool IsReddish(QRgb c)
{
	// Red blended with white keeps its red high while green and blue rise, so this asks for red's
	// lead over them and not for one shade: (250, 170, 170) passes here and fails IsRed.
	return qRed(c) > 200 && qRed(c) > qGreen(c) + 50 && qRed(c) > qBlue(c) + 50;
}

static bool IsWhite(QRgb c)
{
	return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
}

/* The time zone for one test; Beijing's again afterwards. */
struct TimeZone {
	// tzset() makes the C library read TZ again after each change. The destructor puts Beijing's
	// zone back even when a failed check leaves the test early, so the fixed times in later tests
	// still hold.
	explicit TimeZone(const char *zone)
	{
		setenv("TZ", zone, 1);
		tzset();
	}
	~TimeZone()
	{
		setenv("TZ", "Asia/Shanghai", 1);
		tzset();
	}
};

// There are two pickers here. `picker` stands alone and is made new for each test; the list window
// `w`, opened only by the page tests, has its own. The helpers take a picker and fall back to
// `picker` when given none.
class TestCalendarPicker : public QObject {
	Q_OBJECT

	QPointer<CalendarWidget> picker;
	QPointer<ActivityListDialog> w;

	// The tests index this list as the grid, cell 0 at the top left and cell 41 at the bottom
	// right; monthGrid checks that order against the layout.
	QList<DayLabel *> cells(CalendarWidget *p = nullptr)
	{
		return (p ? p : picker.data())->findChildren<DayLabel *>("labelDay");
	}
	QComboBox *yearBox(CalendarWidget *p = nullptr)
	{
		return (p ? p : picker.data())->findChild<QComboBox *>("comboBox_Year");
	}
	QComboBox *monthBox(CalendarWidget *p = nullptr)
	{
		return (p ? p : picker.data())->findChild<QComboBox *>("comboBox_Month");
	}
	// Buttons are told apart by their shown text; null when none carries it.
	QPushButton *button(const QString &text, CalendarWidget *p = nullptr)
	{
		for (QPushButton *b : (p ? p : picker.data())->findChildren<QPushButton *>())
			if (b->text() == text)
				return b;
		return nullptr;
	}

	/* Chosen through the two boxes, as the lecturer does. */
	void showMonth(int year, int month, CalendarWidget *p = nullptr)
	{
		CalendarWidget *c = p ? p : picker.data();
		// The page's picker is already open when it comes here; only the stand-alone one has to be
		// shown first.
		if (!c->isVisible()) {
			c->show();
			QVERIFY(QTest::qWaitForWindowExposed(c));
		}
		monthBox(c)->setCurrentIndex(month - 1);
		// findText() gives -1 for a year the box does not list, so this helper is for listed
		// years; yearsOutsideTheBoxStillWork gets to 1999 through a neighbour cell instead.
		yearBox(c)->setCurrentIndex(yearBox(c)->findText(QString::number(year)));
		QCOMPARE(c->year(), year);
		QCOMPARE(c->month(), month);
	}

	/* The cell of day `day` of the shown month. */
	DayLabel *dayCell(int day, CalendarWidget *p = nullptr)
	{
		// Types 0 and 1 are the cells of the months before and after. Without skipping them a day
		// could be found twice: the grid of March 2026 starts with 22 to 28 February, and 22 would
		// give cell 0 instead of cell 28.
		for (DayLabel *cell : cells(p))
			if (cell->type() != 0 && cell->type() != 1 && cell->day() == day)
				return cell;
		return nullptr;
	}

	void click(int day, CalendarWidget *p = nullptr)
	{
		// dayCell() gives null for a day the month lacks, and a failed QVERIFY returns from this
		// helper before the click.
		DayLabel *cell = dayCell(day, p);
		QVERIFY(cell);
		QTest::mouseClick(cell, Qt::LeftButton);
	}

	/* The days of the shown month with the mark, in order. */
	QList<int> marked(bool hovered = false)
	{
		// getBSelect() is the mark of the chosen range, isHovered() that of the preview under the
		// pointer; `hovered` picks which one is read.
		QList<int> out;
		for (DayLabel *cell : cells())
			if (cell->type() != 0 && cell->type() != 1 && (hovered ? cell->isHovered() : cell->getBSelect()))
				out << cell->day();
		return out;
	}

	void hover(DayLabel *cell, bool enter)
	{
		// The event goes straight to the cell and is handled before sendEvent() returns, so the
		// marks can be read at once and the real pointer plays no part.
		if (enter) {
			QEnterEvent e(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPoint(5, 5)));
			QApplication::sendEvent(cell, &e);
		} else {
			QEvent e(QEvent::Leave);
			QApplication::sendEvent(cell, &e);
		}
	}

	static QList<qint64> msOf(const QList<QVariant> &emitted)
	{
		// The signal's two arguments are the start and the end, and the end is the midnight after
		// the last chosen day.
		return {emitted.at(0).toDateTime().toMSecsSinceEpoch(), emitted.at(1).toDateTime().toMSecsSinceEpoch()};
	}

	/* The list window as after a sign-in, once its first list is in. */
	void openList()
	{
		// The user_id set here comes back as u=1001 in the list queries the tests compare.
		UserInfo_t u = CurrentApp()->getUserInfo();
		u->token = "T0K3N-1001";
		u->user_id = 1001;
		u->nickname = QString::fromUtf8("王老师");
		u->avatar = QString::fromStdString(Platform()->siteUrl()) + "/img/avatar.png";
		u->uid = "M1001";
		CurrentApp()->showActivityList();
		w = qobject_cast<ActivityListDialog *>(CurrentApp()->GetActivityWindow());
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		// The request is awaited first, since waiting on loadingState() alone could end before
		// loading has begun.
		QVERIFY(WaitForRequests(ListPath, 1));
		waitIdle();
	}

	void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!w->loadingState(), 6000); }

	QString lastQuery()
	{
		// With no request yet the index is -1, for which value() gives an empty string.
		const QStringList q = Queries(ListPath);
		return q.value(q.size() - 1);
	}

	/* Opens the page's picker with its button; it is shown at once. */
	CalendarWidget *openPagePicker()
	{
		// The page hands out its picker before the click, so null here means that the button did
		// not show it.
		CalendarWidget *p = w->listPage()->calendarPopupWidget();
		QTest::mouseClick(w->listPage()->findChild<QPushButton *>("classTimeSelete"), Qt::LeftButton);
		return p->isVisible() ? p : nullptr;
	}

	/* The list window with its picker open on a month and these days
	 * clicked. */
	CalendarWidget *pagePickerWith(int year, int month, std::initializer_list<int> days)
	{
		// An empty `days` opens the picker with nothing chosen. The result is null when the picker
		// did not open, so callers check it before use.
		openList();
		CalendarWidget *p = openPagePicker();
		if (!p)
			return nullptr;
		showMonth(year, month, p);
		for (int d : days)
			click(d, p);
		return p;
	}

	/* "确定" on the page's picker; returns the query it sent. */
	QString confirmOnPage(CalendarWidget *p)
	{
		// Counted before the click, so that the wait is for one request more and an earlier list
		// request is not taken for this one.
		const int before = Requests(ListPath).size();
		button(QStringLiteral("确定"), p)->click();
		// This text is no query, so comparing it with an expected one fails and names the reason.
		if (!WaitForRequests(ListPath, before + 1))
			return QString("no request");
		waitIdle();
		return lastQuery();
	}

private slots:
	void init()
	{
		ResetAll();
		// Stored settings outlive a test, so they are emptied for the next one to start without
		// them.
		QSettings("Brevan", "mivora").clear();
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"json":{"version_code":9}}})"));
		// It has no parent that would delete it; cleanup() does.
		picker = new CalendarWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
	}

	void cleanup()
	{
		// Both are QPointers: they turn null when their widget is already gone, and deleting null
		// does nothing. `w` is also null in tests that never open the list.
		delete picker.data();
		delete w.data();
		for (QWidget *top : QApplication::topLevelWidgets())
			if (qobject_cast<KelLoginDailog *>(top))
				delete top;
	}

	/* ------------------------------------------------------------ grid */

	void monthGrid_data()
	{
		QTest::addColumn<int>("year");
		QTest::addColumn<int>("month");
		QTest::addColumn<int>("leading");   /* cells of the month before */
		QTest::addColumn<int>("firstLead"); /* the day in cell 0 */
		QTest::addColumn<int>("days");
		// A month that starts on a Sunday still gets a whole week of the month before: 25 to 31
		// May fill row 0, and 1 June is cell 7.
		QTest::newRow("June 2025, a Sunday") << 2025 << 6 << 7 << 25 << 30;
		QTest::newRow("February 2026, Sunday, 28 days") << 2026 << 2 << 7 << 25 << 28;
		// 1 March 2024 is in column 5, so five cells lead, 25 to 29 February; without the leap day
		// they would start at 24.
		QTest::newRow("March 2024, a Friday after a leap February") << 2024 << 3 << 5 << 25 << 31;
		QTest::newRow("January 2025, after December") << 2025 << 1 << 3 << 29 << 31;
		QTest::newRow("September 2029, a Saturday") << 2029 << 9 << 6 << 26 << 30;
	}

	void monthGrid()
	{
		QFETCH(int, year);
		QFETCH(int, month);
		QFETCH(int, leading);
		QFETCH(int, firstLead);
		QFETCH(int, days);
		showMonth(year, month);
		const QList<DayLabel *> grid = cells();
		QCOMPARE(grid.size(), 42);
		for (int i = 0; i < 42; ++i) {
			int day, type;
			// For February 2026 (7 leading cells, 28 days) cell 7 is day 1 and a weekend, type 3;
			// cell 34 is day 28; cells 35 to 41 are 1 to 7 March, type 1.
			if (i < leading) {
				day = firstLead + i;
				type = 0;
			} else if (i < leading + days) {
				day = i - leading + 1;
				type = i % 7 == 0 || i % 7 == 6 ? 3 : 2;
			} else {
				day = i - leading - days + 1;
				type = 1;
			}
			/* Today may lie in one of these months. */
			if (type != 0 && type != 1 && QDate(year, month, day) == QDate::currentDate())
				type = 5;
			QCOMPARE(grid[i]->day(), day);
			QCOMPARE(grid[i]->type(), type);
			/* Cell i sits in row i / 7, column i % 7 (Sunday first). */
			QGridLayout *layout = qobject_cast<QGridLayout *>(grid[i]->parentWidget()->layout());
			int row, column, rows, columns;
			layout->getItemPosition(layout->indexOf(grid[i]), &row, &column, &rows, &columns);
			QCOMPARE(row, i / 7);
			QCOMPARE(column, i % 7);
		}
	}

	void todayHasTheRingAndOtherMonthsDoNot()
	{
		const QDate today = QDate::currentDate();
		// A new picker shows the current month, so showMonth() is not needed.
		picker->show();
		QVERIFY(QTest::qWaitForWindowExposed(picker));
		DayLabel *cell = dayCell(today.day());
		QVERIFY(cell);
		QCOMPARE(cell->type(), 5);
		int fives = 0;
		for (DayLabel *c : cells())
			fives += c->type() == 5;
		QCOMPARE(fives, 1);

		const QImage image = picker->grab().toImage();
		// The image is of the whole picker, so the cell's centre is mapped into the picker's
		// coordinates.
		const QPoint centre = cell->mapTo(picker, QPoint((cell->width() - 1) / 2, (cell->height() - 1) / 2));
		/* A red ring, not a disc: its inside is not red. */
		for (QPoint edge : {QPoint(-12, 0), QPoint(11, 0), QPoint(0, -12), QPoint(0, 11)}) {
			bool ring = false;
			// Looks at three pixels along the radius, for the left edge 13, 12 and 11 px from the
			// centre, because the drawn line may lie one pixel off. One reddish pixel is enough.
			for (int k = -1; k <= 1; ++k)
				ring = ring || IsReddish(image.pixel(centre + edge + (edge.x() ? QPoint(k, 0) : QPoint(0, k))));
			QVERIFY(ring);
		}
		QVERIFY(!IsReddish(image.pixel(centre + QPoint(-8, 0))));
		QVERIFY(!IsReddish(image.pixel(centre + QPoint(0, 8))));

		/* Another month shows no ring. */
		if (today.month() == 12)
			showMonth(today.year() + 1, 1);
		else
			showMonth(today.year(), today.month() + 1);
		for (DayLabel *c : cells())
			QVERIFY(c->type() != 5);
	}

	void whatTheLecturerSees()
	{
		showMonth(2026, 3);
		click(10);
		click(12);
		// The 11th was not clicked; it is marked because it lies between the two chosen days.
		QCOMPARE(marked(), (QList<int>{10, 11, 12}));
		const QImage image = picker->grab().toImage();
		// Reads a pixel of the picker's image at a point given in the child's own coordinates.
		auto at = [&](QWidget *child, QPoint p) {
			return image.pixel(child->mapTo(picker, p));
		};
		/* The red title bar with the white boxes' texts. */
		QWidget *title = picker->findChild<QWidget *>("widgetTitle");
		QVERIFY(IsRed(at(title, QPoint(title->width() - 20, title->height() / 2))));
		QVERIFY(IsRed(at(yearBox(), QPoint(2, yearBox()->height() / 2))));
		QVERIFY(IsRed(at(monthBox(), QPoint(2, monthBox()->height() / 2))));
		/* A chosen day: white number on a red disc; an unchosen weekday:
		 * blue number, no disc. */
		DayLabel *chosen = dayCell(11), *plain = dayCell(17), *weekend = dayCell(15);
		// In March 2026 the 11th lies inside the range; the 17th, a Tuesday, and the 15th, a
		// Sunday, lie outside it.
		const QPoint centre((chosen->width() - 1) / 2, (chosen->height() - 1) / 2);
		QVERIFY(IsRed(at(chosen, centre + QPoint(-9, 0))));
		QVERIFY(!IsRed(at(plain, centre + QPoint(-9, 0))));
		// Counts over the whole cell, since the exact pixels of a number depend on the font.
		auto colours = [&](DayLabel *cell, auto test) {
			int n = 0;
			for (int y = 0; y < cell->height(); ++y)
				for (int x = 0; x < cell->width(); ++x)
					n += test(at(cell, QPoint(x, y)));
			return n;
		};
		auto blue = [](QRgb c) { return qBlue(c) > qRed(c) + 60 && qBlue(c) > 120; };
		QVERIFY(colours(chosen, IsWhite) > 0);
		QVERIFY(colours(plain, blue) > 0);
		QCOMPARE(colours(plain, IsRed), 0);
		/* Weekends are red numbers, far fewer red pixels than a disc. */
		QVERIFY(colours(weekend, IsRed) > 0);
		QVERIFY(colours(weekend, IsRed) * 4 < colours(chosen, IsRed));
		/* The week row starts on Sunday. */
		QList<QLabel *> week;
		// Weekend names have an object name of their own, so both names are needed to get all
		// seven labels.
		for (QLabel *l : picker->findChildren<QLabel *>())
			if (l->objectName() == "labelWeek" || l->objectName() == "labelWeekend")
				week << l;
		QCOMPARE(week.size(), 7);
		QCOMPARE(week.first()->text(), QString::fromUtf8("周日"));
		QCOMPARE(week.last()->text(), QString::fromUtf8("周六"));
		QCOMPARE(picker->size(), QSize(377, 323));
	}

	/* --------------------------------------------------------- choosing */

	void choices_data()
	{
		QTest::addColumn<QString>("clicks");
		QTest::addColumn<qint64>("start");
		QTest::addColumn<qint64>("end");
		// Clicked in either order, the earlier day is the start: 5 March 00:00 in Beijing. The end
		// is 11 March 00:00, the midnight after the 10th, 518400000 ms or six days later.
		QTest::newRow("10 then 5") << "10 5" << 1772640000000LL << 1773158400000LL;
		// A single day runs from its own midnight to the next, 86400000 ms.
		QTest::newRow("the same day twice") << "7 7" << 1772812800000LL << 1772899200000LL;
		QTest::newRow("a double click") << "7d" << 1772812800000LL << 1772899200000LL;
		QTest::newRow("one click") << "7" << 1772812800000LL << 1772899200000LL;
		QTest::newRow("a third click clears") << "10 5 8" << 0LL << 0LL;
		QTest::newRow("nothing chosen") << "" << 0LL << 0LL;
	}

	void choices()
	{
		QFETCH(QString, clicks);
		QFETCH(qint64, start);
		QFETCH(qint64, end);
		showMonth(2026, 3);
		// Skipping empty parts makes "" mean no click at all.
		for (const QString &c : clicks.split(' ', Qt::SkipEmptyParts)) {
			if (c.endsWith('d')) {
				// A trailing 'd' asks for a double click; "7d" without its last character gives
				// day 7.
				QTest::mouseDClick(dayCell(c.chopped(1).toInt()), Qt::LeftButton);
				continue;
			}
			click(c.toInt());
		}
		// The spy starts after the clicks, so the one signal it counts comes from the button.
		QSignalSpy spy(picker.data(), &CalendarWidget::selectDayChanged);
		button(QStringLiteral("确定"))->click();
		QCOMPARE(spy.size(), 1);
		QCOMPARE(msOf(spy.at(0)), (QList<qint64>{start, end}));
		QVERIFY(!picker->isVisible());
	}

	void fourthClickStartsANewRange()
	{
		showMonth(2026, 3);
		for (int d : {10, 5, 8})
			click(d);
		// 10 and 5 made a range; the third click drops it and does not start another with 8.
		QVERIFY(marked().isEmpty());
		click(20);
		QCOMPARE(marked(), QList<int>{20});
		/* It waits for its second day. */
		click(22);
		QCOMPARE(marked(), (QList<int>{20, 21, 22}));
	}

	void allDatesRemovesTheChoice()
	{
		showMonth(2026, 3);
		click(3);
		click(9);
		QSignalSpy spy(picker.data(), &CalendarWidget::selectDayChanged);
		button(QStringLiteral("全部"))->click();
		QCOMPARE(spy.size(), 1);
		QCOMPARE(msOf(spy.at(0)), (QList<qint64>{0, 0}));
		QVERIFY(!picker->isVisible());
		QVERIFY(marked().isEmpty());
		// The choice is gone, but the shown month stays where it was.
		QCOMPARE(picker->month(), 3);
	}

	void neighbourCellsTurnTheMonthOnly()
	{
		showMonth(2026, 3);
		click(10);
		click(12);
		QTest::mouseClick(cells().at(0), Qt::LeftButton); /* 22 February */
		QCOMPARE(picker->month(), 2);
		QCOMPARE(monthBox()->currentIndex(), 1);
		QVERIFY(marked().isEmpty());
		QTest::mouseClick(cells().at(41), Qt::LeftButton); /* 7 March */
		QCOMPARE(picker->month(), 3);
		// A third click on a day of the month would have cleared the range. The two clicks on
		// neighbour cells did not, so the marks are back as soon as March is shown.
		QCOMPARE(marked(), (QList<int>{10, 11, 12}));
		QSignalSpy spy(picker.data(), &CalendarWidget::selectDayChanged);
		button(QStringLiteral("确定"))->click();
		QCOMPARE(msOf(spy.at(0)).at(0), QDateTime(QDate(2026, 3, 10), QTime(0, 0)).toMSecsSinceEpoch());
	}

	void rangeAcrossMonthsMarksEachShownPart()
	{
		// January 2026 starts on a Thursday, so the 31st is cell 34 and cell 41 is 7 February. In
		// February's grid cell 41 is 7 March, which is how two clicks on the last cell lead to
		// March.
		showMonth(2026, 1);
		click(31);
		QTest::mouseClick(cells().at(41), Qt::LeftButton); /* into February */
		QTest::mouseClick(cells().at(41), Qt::LeftButton); /* into March */
		QCOMPARE(picker->month(), 3);
		click(5);
		QCOMPARE(marked(), (QList<int>{1, 2, 3, 4, 5}));
		QTest::mouseClick(cells().at(0), Qt::LeftButton); /* back to February */
		// The range runs from 31 January to 5 March, so all of February lies inside it.
		QCOMPARE(marked().size(), 28);
		QTest::mouseClick(cells().at(0), Qt::LeftButton); /* January */
		QCOMPARE(marked(), QList<int>{31});
	}

	void hoverPreviewsTheRange()
	{
		showMonth(2026, 3);
		click(10);
		// With one day chosen, the preview spans from that day to the hovered one in either
		// direction, both ends included.
		hover(dayCell(15), true);
		QCOMPARE(marked(true), (QList<int>{10, 11, 12, 13, 14, 15}));
		hover(dayCell(15), false);
		QVERIFY(marked(true).isEmpty());
		hover(dayCell(4), true);
		QCOMPARE(marked(true), (QList<int>{4, 5, 6, 7, 8, 9, 10}));
		hover(dayCell(4), false);
		/* Neighbour cells never show a hover mark. */
		hover(cells().at(0), true);
		hover(cells().at(41), true);
		for (DayLabel *c : cells())
			QVERIFY(!c->isHovered());

		/* First day in the month before: from the 1st. */
		QTest::mouseClick(cells().at(41), Qt::LeftButton); /* April */
		// March's last cell is 4 April. The first day, 10 March, stays chosen while the month
		// turns.
		QCOMPARE(picker->month(), 4);
		hover(dayCell(4), true);
		QCOMPARE(marked(true), (QList<int>{1, 2, 3, 4}));
		hover(dayCell(4), false);
		/* A hovered day paints as chosen until the pointer leaves. */
		click(4);
		// The 4th completed the range, so no second day is awaited and the hovered day is marked
		// alone.
		hover(dayCell(20), true);
		QCOMPARE(marked(true), QList<int>{20});
		hover(dayCell(20), false);
		QVERIFY(marked(true).isEmpty());
	}

	void yearsOutsideTheBoxStillWork()
	{
		// January 2000 starts on a Saturday, so cell 0 is 26 December 1999, a year the box does
		// not list.
		showMonth(2000, 1);
		QTest::mouseClick(cells().at(0), Qt::LeftButton);
		QCOMPARE(picker->year(), 1999);
		QCOMPARE(picker->month(), 12);
		QCOMPARE(yearBox()->currentText(), QString());
		// 1 December 1999 is a Wednesday, column 3, after 28 to 30 November.
		QCOMPARE(cells().at(3)->day(), 1);
		QCOMPARE(cells().at(3)->type(), 2);
		QCOMPARE(cells().at(2)->day(), 30);
		// Index 2 is March. The year box is blank here, so the picker has to keep 1999 itself when
		// only the month changes.
		monthBox()->setCurrentIndex(2);
		QCOMPARE(picker->year(), 1999);
		QCOMPARE(picker->month(), 3);
		QCOMPARE(cells().at(1)->day(), 1); /* 1 March 1999, a Monday */
		QCOMPARE(cells().at(0)->day(), 28);
	}

	/* The boxes' drop-down lists: short lists of 26 px rows, the shown
	 * value red with white text, the others white with dark text. */
	void boxListsAreShortAndStyled()
	{
		/* The page's own picker, under the window's style sheets. */
		CalendarWidget *p = pagePickerWith(2026, 3, {});
		QVERIFY(p);
		for (QComboBox *box : {yearBox(p), monthBox(p)}) {
			box->showPopup();
			QAbstractItemView *view = box->view();
			QWidget *list = view->window();
			QVERIFY(QTest::qWaitForWindowExposed(list));
			// At most twelve rows, 312 px, however many years the box holds.
			QVERIFY2(list->height() <= 12 * 26, qPrintable(QString::number(list->height())));
			const QModelIndex shown = box->model()->index(box->currentIndex(), 0);
			const QModelIndex other = box->model()->index(box->currentIndex() + 1, 0);
			// Scrolls to the next row and then back, so that both rows are in the viewport when it
			// is grabbed.
			view->scrollTo(other);
			view->scrollTo(shown);
			QCOMPARE(view->visualRect(shown).height(), 26);
			const QImage image = view->viewport()->grab().toImage();
			// The percentage of the row's pixels that pass the test, rounded down, so "> 0" asks
			// for at least one in a hundred. visualRect() and the image both use the viewport's
			// coordinates.
			auto shade = [&](const QModelIndex &index, auto test) {
				const QRect r = view->visualRect(index);
				int n = 0;
				for (int y = r.top(); y <= r.bottom(); ++y)
					for (int x = r.left(); x <= r.right(); ++x)
						n += test(image.pixel(x, y));
				return n * 100 / (r.width() * r.height());
			};
			auto dark = [](QRgb c) { return qGray(c) < 100; };
			QVERIFY(shade(shown, IsRed) > 70);
			QVERIFY(shade(shown, IsWhite) > 0);
			QVERIFY(shade(other, IsWhite) > 70);
			QVERIFY(shade(other, dark) > 0);
			box->hidePopup();
		}
		p->close();
	}

	/* -------------------------------------------------- with the page */

	void pageOpensThePickerBelowItsButton()
	{
		openList();
		CalendarWidget *p = openPagePicker();
		QVERIFY(p);
		QVERIFY(QTest::qWaitForWindowExposed(p));
		QPushButton *b = w->listPage()->findChild<QPushButton *>("classTimeSelete");
		const QPoint at = b->mapToGlobal(QPoint(0, 0));
		// 377 is the picker's width. (377 - 80) / 2 is 148 in whole numbers, so the picker starts
		// 148 px left of the button's left edge and 14 px below its top.
		QCOMPARE(p->pos(), QPoint(at.x() - (377 - 80) / 2, at.y() + 24 - 10));
		QVERIFY(p->windowFlags() & Qt::Popup);
		QVERIFY(p->windowFlags() & Qt::FramelessWindowHint);
		p->close();
	}

	void pageSendsTheChosenDates()
	{
		CalendarWidget *p = pagePickerWith(2026, 3, {5, 10});
		QVERIFY(p);
		// 5 March 00:00 to 11 March 00:00 in Beijing, so the 10th is included in full.
		QCOMPARE(confirmOnPage(p),
			 QString("from=mac1_1_9&u=1001&start_time=1772640000000&end_time=1773158400000&page=1"));
		QCOMPARE(w->listPage()->getStartTime(), 1772640000000ULL);

		/* Reopened: March with 5 to 10; confirmed at once, the same dates. */
		showMonth(2024, 7, p); /* the shown month moves, the filter stays */
		p->close();
		// The page shows the same widget again, turned back from July 2024 to the month of the
		// dates in use.
		QVERIFY(openPagePicker() == p);
		QCOMPARE(p->year(), 2026);
		QCOMPARE(p->month(), 3);
		QList<int> days;
		// Unlike marked(), this looks at all 42 cells, so a marked neighbour cell would fail the
		// comparison too.
		for (DayLabel *c : cells(p))
			if (c->getBSelect())
				days << c->day();
		QCOMPARE(days, (QList<int>{5, 6, 7, 8, 9, 10}));
		QCOMPARE(confirmOnPage(p),
			 QString("from=mac1_1_9&u=1001&start_time=1772640000000&end_time=1773158400000&page=1"));

		/* "全部": no dates at all. */
		QVERIFY(openPagePicker());
		const int before = Requests(ListPath).size();
		button(QStringLiteral("全部"), p)->click();
		QVERIFY(WaitForRequests(ListPath, before + 1));
		waitIdle();
		// Without a choice the two time parameters are left out of the query, not sent as 0.
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&page=1"));
		QCOMPARE(w->listPage()->getEndTime(), 0ULL);
	}

	void searchAndRefreshClearThePicker_data()
	{
		QTest::addColumn<bool>("search");
		QTest::newRow("search") << true;
		QTest::newRow("refresh") << false;
	}

	void searchAndRefreshClearThePicker()
	{
		QFETCH(bool, search);
		CalendarWidget *p = pagePickerWith(2026, 3, {5, 10});
		QVERIFY(p);
		QVERIFY(confirmOnPage(p).contains("start_time="));

		const int before = Requests(ListPath).size();
		if (search) {
			// The search is started from the keyboard, with Return in the box; the refresh case
			// clicks its button.
			QLineEdit *box = w->findChild<QLineEdit *>("lineEdit");
			box->setFocus();
			box->setText("x");
			QTest::keyClick(box, Qt::Key_Return);
		} else {
			QTest::mouseClick(w->listPage()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		}
		QVERIFY(WaitForRequests(ListPath, before + 1));
		waitIdle();
		QVERIFY(!lastQuery().contains("start_time"));

		// Dropping the dates from the query is not enough: the reopened picker must have no day
		// marked either, or confirming it would send the old range again.
		QVERIFY(openPagePicker());
		for (DayLabel *c : cells(p))
			QVERIFY(!c->getBSelect());
		QString sent = confirmOnPage(p);
		QVERIFY2(!sent.contains("start_time") && !sent.contains("end_time"), qPrintable(sent));
	}

	void oneDayFollowsTheLocalClock_data()
	{
		QTest::addColumn<QString>("zone");
		QTest::addColumn<qint64>("length");
		// Clocks in Berlin go forward one hour on 29 March 2026, so that day has 23 hours: 23 x
		// 3600000 = 82800000 ms.
		QTest::newRow("Berlin, the spring change") << "Europe/Berlin" << 82800000LL;
		QTest::newRow("Beijing") << "Asia/Shanghai" << 86400000LL;
	}

	void oneDayFollowsTheLocalClock()
	{
		QFETCH(QString, zone);
		QFETCH(qint64, length);
		// Set before the window opens and kept until the test returns, so the picker and the
		// expected values below use the same zone.
		TimeZone tz(qPrintable(zone));
		CalendarWidget *p = pagePickerWith(2026, 3, {29});
		QVERIFY(p);
		QVERIFY(confirmOnPage(p).contains("start_time="));
		const qint64 start = static_cast<qint64>(w->listPage()->getStartTime());
		// The end has to be the next local midnight; adding a fixed 24 hours to the start would
		// give 01:00 on 30 March in Berlin.
		QCOMPARE(static_cast<qint64>(w->listPage()->getEndTime()) - start, length);
		QCOMPARE(start, QDateTime(QDate(2026, 3, 29), QTime(0, 0)).toMSecsSinceEpoch());
		QVERIFY(lastQuery().contains(QString("start_time=%1&end_time=%2&page=1").arg(start).arg(start + length)));
	}
};

int main(int argc, char **argv)
{
	return RunAccountTest<TestCalendarPicker>(argc, argv, "calendar-picker");
}

#include "test-calendar-picker.moc"
