/* The shared small widgets: the wheel goes to the scroll area unless the
 * control has focus, the double slider's mapping, the menu button's zone and
 * the list helpers that own row widgets. */

#include "double-slider.hpp"
#include "focus-list.hpp"
#include "ignore-scroll-widgets.hpp"
#include "item-widget-helpers.hpp"
#include "menu-button.hpp"
#include "scroll-areas.hpp"
#include "slider-absoluteset-style.hpp"
#include "ui-test-main.hpp"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

// Drives small Qt controls with real and synthetic input and checks which widget reacts, what
// value it ends on and which row widgets survive. The scroll and menu-zone cases are data-driven:
// a slot ending in _data fills a table, and QTest runs the slot of the same name once per row.
// Slots share no members, so each builds its own widgets and shows them before sending mouse or
// key input. Wheel turns go through WheelDown and the X server, while clicks and keys come from
// QTest. Where a result arrives through the event loop, QTRY_ checks poll for it.
class SmallWidgetsTest : public QObject {
	Q_OBJECT

private slots:
	void wheelScrollsAreaUnlessFocused_data();
	void wheelScrollsAreaUnlessFocused();
	void doubleSliderMapping();
	void menuButtonZone_data();
	void menuButtonZone();
	void menuButtonKeys();
	void focusListReportsFocus();
	void scrollAreasFollowVisibleSize();
	void absoluteSetStyle();
	void listHelpers();
};

using ControlFactory = std::function<QWidget *(QWidget *)>;
using ValueOf = std::function<int(QWidget *)>;
// Lets the two std::function types travel through QTest's data table, which stores cells by meta
// type, and come back out in QFETCH.
Q_DECLARE_METATYPE(ControlFactory)
Q_DECLARE_METATYPE(ValueOf)

void SmallWidgetsTest::wheelScrollsAreaUnlessFocused_data()
{
	QTest::addColumn<ControlFactory>("make");
	QTest::addColumn<ValueOf>("value");

	// Each row pairs a factory with a reader that casts back to the type the factory built, so the
	// two must be changed together. Start values sit mid-range, leaving room for a wheel step in
	// either direction.
	QTest::newRow("slider") << ControlFactory([](QWidget *p) {
		auto *s = new SliderIgnoreScroll(Qt::Horizontal, p);
		s->setRange(0, 100);
		s->setValue(50);
		return s;
	}) << ValueOf([](QWidget *w) { return static_cast<QSlider *>(w)->value(); });
	// The reader returns the integer position, not the double, so the before and after comparison
	// is exact.
	QTest::newRow("double slider") << ControlFactory([](QWidget *p) {
		auto *s = new DoubleSlider(p);
		s->setOrientation(Qt::Horizontal);
		s->setDoubleConstraints(0.0, 10.0, 0.5, 5.0);
		return s;
	}) << ValueOf([](QWidget *w) { return static_cast<QSlider *>(w)->value(); });
	QTest::newRow("combo box") << ControlFactory([](QWidget *p) {
		auto *c = new ComboBoxIgnoreScroll(p);
		c->addItems({"a", "b", "c", "d", "e"});
		c->setCurrentIndex(2);
		return c;
	}) << ValueOf([](QWidget *w) { return static_cast<QComboBox *>(w)->currentIndex(); });
	QTest::newRow("spin box") << ControlFactory([](QWidget *p) {
		auto *s = new SpinBoxIgnoreScroll(p);
		s->setRange(0, 100);
		s->setValue(50);
		return s;
	}) << ValueOf([](QWidget *w) { return static_cast<QSpinBox *>(w)->value(); });
}

/* A real wheel turn through the X server: Qt lets only such spontaneous
 * events travel on to the parent when a control ignores them. */
static bool WheelDown(QWidget *target)
{
	const QPoint at = target->mapToGlobal(target->rect().center());
	// Button 5 is wheel down in X. The call blocks until xdotool exits; a failed start or a crash
	// gives a negative result, so both count as false.
	return QProcess::execute(QStringLiteral("xdotool"),
				 {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
				  QStringLiteral("click"), QStringLiteral("5")}) == 0;
}

void SmallWidgetsTest::wheelScrollsAreaUnlessFocused()
{
	QFETCH(ControlFactory, make);
	QFETCH(ValueOf, value);

	QWidget window;
	auto *layout = new QVBoxLayout(&window);
	auto *area = new QScrollArea(&window);
	layout->addWidget(area);
	auto *content = new QWidget;
	auto *contentLayout = new QVBoxLayout(content);
	auto *other = new QLabel(QStringLiteral("focus holder"), content);
	other->setFocusPolicy(Qt::StrongFocus);
	contentLayout->addWidget(other);
	// The small gap keeps the control inside the first visible part, where the pointer can reach
	// it; the 2000 px below make the content taller than the area, so the bar has room to move.
	contentLayout->addSpacing(150);
	QWidget *control = make(content);
	contentLayout->addWidget(control);
	contentLayout->addSpacing(2000);
	area->setWidget(content);
	window.resize(300, 400);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	/* No window manager hands out focus here: make the window active directly. */
	QApplication::setActiveWindow(&window);
	other->setFocus();
	QVERIFY(other->hasFocus());
	QVERIFY(!control->hasFocus());

	const int start = value(control);
	QScrollBar *bar = area->verticalScrollBar();
	QCOMPARE(bar->value(), 0);

	QVERIFY(WheelDown(control));
	QTRY_VERIFY(bar->value() > 0);
	// Checked only after the bar has moved, so the wheel event has already been handled and an
	// unchanged value means something.
	QCOMPARE(value(control), start);
	QVERIFY(!control->hasFocus());

	/* Once it has focus (a click or Tab gives it), the wheel is its own. */
	const int scrolled = bar->value();
	// The bar has moved the control by now; WheelDown works out the pointer position afresh on
	// each call.
	control->setFocus(Qt::MouseFocusReason);
	QVERIFY(control->hasFocus());
	const int focusedStart = value(control);
	QVERIFY(WheelDown(control));
	QTRY_VERIFY(value(control) != focusedStart);
	QCOMPARE(bar->value(), scrolled);
}

void SmallWidgetsTest::doubleSliderMapping()
{
	DoubleSlider slider;
	QSignalSpy spy(&slider, &DoubleSlider::doubleValChanged);

	// Positions count steps from the minimum: 1 / 0.3 = 3.33 gives a maximum of 3, and 0.5 / 0.3 =
	// 1.67 rounds to position 2.
	slider.setDoubleConstraints(0, 1, 0.3, 0.5);
	QCOMPARE(slider.minimum(), 0);
	QCOMPARE(slider.maximum(), 3);
	QCOMPARE(slider.singleStep(), 1);
	QCOMPARE(slider.value(), 2);

	spy.clear();
	slider.setValue(3);
	QCOMPARE(spy.count(), 1);
	const double emitted = spy.at(0).at(0).toDouble();
	QCOMPARE(emitted, 0.8999999999999999);
	// QCOMPARE on doubles is fuzzy and would accept 0.9 too. This exact check pins the emitted
	// value to plain 3 * 0.3, without tidying.
	QVERIFY(emitted != 0.9);

	/* Halves round away from zero; values outside the range clamp. */
	const struct {
		// Rounding applies to the offset from min: -2.5 in -5..5 is offset 2.5, hence position 3.
		// Likewise 0.24 in -1..1 is 1.24 / 0.5 = 2.48, hence 2.
		double min, max, step, value;
		int position;
	} cases[] = {
		{0, 10, 1, 2.5, 3},
		{-5, 5, 1, -2.5, 3},
		{-1, 1, 0.5, 0.24, 2},
		{0, 1, 0.3, 7.0, 3},
		{0, 1, 0.3, -7.0, 0},
	};
	for (const auto &c : cases) {
		slider.setDoubleConstraints(c.min, c.max, c.step, c.value);
		QCOMPARE(slider.value(), c.position);
	}

	slider.setDoubleConstraints(-1, 1, 0.5, 0);
	spy.clear();
	// Starts from position 2, so this is a real change: (0.5 + 1) / 0.5 = 3, and the signal
	// carries -1 + 3 * 0.5 = 0.5.
	slider.setDoubleVal(0.5);
	QCOMPARE(slider.value(), 3);
	QCOMPARE(spy.count(), 1);
	QCOMPARE(spy.at(0).at(0).toDouble(), 0.5);
}

/* An open menu runs its own loop: this looks for it from a timer, notes
 * that it opened and closes it. */
struct MenuWatcher {
	bool opened = false;
	QTimer timer;
	explicit MenuWatcher(QMenu *menu)
	{
		// The lambda holds a bare menu pointer, so the menu must outlive the watcher; the tests
		// declare the menu first for that. The flag stays set after the menu closes.
		QObject::connect(&timer, &QTimer::timeout, [this, menu]() {
			if (menu->isVisible()) {
				opened = true;
				menu->close();
			}
		});
		timer.start(10);
	}
};

void SmallWidgetsTest::menuButtonZone_data()
{
	QTest::addColumn<int>("fromRightEdge");
	QTest::addColumn<bool>("menuOpens");

	QTest::newRow("10 px") << 10 << true;
	QTest::newRow("15 px") << 15 << true;
	QTest::newRow("20 px") << 20 << false;
}

void SmallWidgetsTest::menuButtonZone()
{
	QFETCH(int, fromRightEdge);
	QFETCH(bool, menuOpens);

	QWidget window;
	// Declared after its parent window, so it is destroyed first and the window does not try to
	// delete a stack object.
	MenuButton button(&window);
	button.setGeometry(10, 10, 120, 30);
	QMenu menu;
	menu.addAction(QStringLiteral("Cut"));
	button.setMenu(&menu);
	window.resize(200, 100);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));

	QSignalSpy clicked(&button, &QPushButton::clicked);
	MenuWatcher watcher(&menu);
	// Backstop: closes the menu after five seconds if the watcher has not, so a nested menu loop
	// cannot hang the run.
	QTimer::singleShot(5000, &menu, &QMenu::close);

	const QPoint at(button.width() - fromRightEdge, button.height() / 2);
	QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, at);
	QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, at);
	/* One of the two follows the press; once it has, the other would
	 * have too (a shown menu is visible at once). */
	QTRY_VERIFY(watcher.opened || menu.isVisible() || clicked.count() > 0);
	// If the wait above ended on a visible menu, the watcher may not have ticked yet. It sets its
	// flag before closing, so a hidden menu means the flag is final.
	QTRY_VERIFY(!menu.isVisible());

	QCOMPARE(watcher.opened, menuOpens);
	QCOMPARE(clicked.count(), menuOpens ? 0 : 1);
}

void SmallWidgetsTest::menuButtonKeys()
{
	MenuButton button;
	QMenu menu;
	menu.addAction(QStringLiteral("Cut"));
	button.setMenu(&menu);
	button.show();
	QVERIFY(QTest::qWaitForWindowExposed(&button));

	QSignalSpy clicked(&button, &QPushButton::clicked);
	QTest::keyClick(&button, Qt::Key_Return);
	QTest::keyClick(&button, Qt::Key_Enter);
	QCOMPARE(clicked.count(), 2);

	MenuWatcher watcher(&menu);
	QTest::keyClick(&button, Qt::Key_Down);
	QTRY_VERIFY(watcher.opened);
	QCOMPARE(clicked.count(), 2);

	/* Without a menu it is a plain push button. */
	MenuButton plain;
	plain.resize(100, 30);
	QSignalSpy plainClicked(&plain, &QPushButton::clicked);
	// 5 px from the right edge, a spot within the strip that opens the menu when one is set.
	QTest::mouseClick(&plain, Qt::LeftButton, Qt::NoModifier, QPoint(95, 15));
	QCOMPARE(plainClicked.count(), 1);
}

void SmallWidgetsTest::focusListReportsFocus()
{
	QWidget window;
	auto *layout = new QVBoxLayout(&window);
	auto *first = new QListWidget(&window);
	auto *list = new FocusList(&window);
	layout->addWidget(first);
	layout->addWidget(list);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	QApplication::setActiveWindow(&window);
	// Focus starts elsewhere, because a widget that already has it gets no new focus event.
	first->setFocus();

	QSignalSpy spy(list, &FocusList::GotFocus);
	list->setFocus(Qt::MouseFocusReason);
	QCOMPARE(spy.count(), 1);
	QVERIFY(list->hasFocus());
}

void SmallWidgetsTest::scrollAreasFollowVisibleSize()
{
	VScrollArea vertical;
	auto *inner = new QWidget;
	inner->setMinimumSize(10, 10);
	vertical.setWidget(inner);
	vertical.resize(240, 160);
	vertical.show();
	QVERIFY(QTest::qWaitForWindowExposed(&vertical));
	/* The last resize it sees is its viewport's: the visible width. */
	QCOMPARE(inner->maximumWidth(), vertical.viewport()->width());
	vertical.resize(300, 160);
	QTRY_COMPARE(inner->maximumWidth(), vertical.viewport()->width());
	// Rules out a limit left over from the first size, whose viewport was at most 240 wide.
	QVERIFY(inner->maximumWidth() > 240);

	HScrollArea horizontal;
	auto *innerH = new QWidget;
	horizontal.setWidget(innerH);
	horizontal.resize(240, 160);
	horizontal.show();
	QVERIFY(QTest::qWaitForWindowExposed(&horizontal));
	QCOMPARE(innerH->maximumHeight(), horizontal.viewport()->height());

	/* No inner widget: nothing to limit, and nothing breaks. */
	VScrollArea empty;
	empty.resize(100, 100);
	empty.show();
	QVERIFY(QTest::qWaitForWindowExposed(&empty));
}

void SmallWidgetsTest::absoluteSetStyle()
{
	SliderAbsoluteSetStyle style(QStringLiteral("Fusion"));
	QCOMPARE(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons),
		 static_cast<int>(Qt::LeftButton | Qt::MiddleButton));
	QCOMPARE(style.styleHint(QStyle::SH_Slider_PageSetButtons),
		 style.baseStyle()->styleHint(QStyle::SH_Slider_PageSetButtons));

	/* A left click jumps the slider to the pointer instead of paging. */
	QSlider slider(Qt::Horizontal);
	// setStyle takes no ownership; the style is declared before the slider and so outlives it.
	slider.setStyle(&style);
	slider.setRange(0, 100);
	slider.resize(200, 30);
	slider.show();
	QVERIFY(QTest::qWaitForWindowExposed(&slider));
	QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 15));
	// x = 150 of 200 maps to roughly 75, whereas one default page step from 0 would reach only 10.
	QVERIFY(slider.value() > 60);
}

void SmallWidgetsTest::listHelpers()
{
	QListWidget list;
	// QPointer turns null when its label is deleted, which is how the checks below see that a row
	// widget is gone.
	QPointer<QLabel> widgets[3];
	for (int i = 0; i < 3; i++) {
		auto *item = new QListWidgetItem(QString::number(i), &list);
		widgets[i] = new QLabel(QString::number(i));
		list.setItemWidget(item, widgets[i]);
	}
	new QListWidgetItem(QStringLiteral("no widget"), &list);

	DeleteListItem(&list, nullptr);
	QCOMPARE(list.count(), 4);

	QListWidgetItem *taken = TakeListItem(&list, 3);
	QVERIFY(taken);
	QCOMPARE(taken->text(), QStringLiteral("no widget"));
	QCOMPARE(list.count(), 3);
	// A taken item belongs to the caller.
	delete taken;

	taken = TakeListItem(&list, 0);
	QCOMPARE(taken->text(), QStringLiteral("0"));
	// No event loop runs in between, so the label must be deleted during the take itself, not
	// later.
	QVERIFY(widgets[0].isNull());
	delete taken;

	// With rows 3 and 0 gone, row 0 is now the item labelled 1.
	DeleteListItem(&list, list.item(0));
	QVERIFY(widgets[1].isNull());
	QCOMPARE(list.count(), 1);

	QVERIFY(!TakeListItem(&list, 7));

	// Gives the list a current item, so the last check shows that clearing drops it too.
	list.setCurrentRow(0);
	ClearListItems(&list);
	QCOMPARE(list.count(), 0);
	QVERIFY(widgets[2].isNull());
	QVERIFY(!list.currentItem());
}

// Expands to main(), which starts the X server and selects the xcb platform before QApplication is
// built, since that is when Qt connects to a display.
ZIZ_UI_TEST_MAIN(SmallWidgetsTest)
#include "test-small-widgets.moc"
