/* The shortcut filter under a real X server: presses and clicks made with
 * xdotool reach the filter through Qt, and what it injects into the hotkey
 * core is recorded by a stand-in for ziz_hotkey_inject_event. */
#include "hotkey-filter.hpp"

#include <ziz-hotkey.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <ziz-fixtures/xvfb.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
struct Injected {
	uint32_t modifiers;
	int key;
	bool pressed;
};
std::vector<Injected> injected;
} // namespace

/* Stands in for the engine's call: the executable's definition wins over the
 * shared library's for the client code linked into this test. */
extern "C" void ziz_hotkey_inject_event(ziz_key_combination_t hotkey, bool pressed)
{
	injected.push_back({hotkey.modifiers, (int)hotkey.key, pressed});
}

/* The filtered window; counts the clicks that reach it. */
class ClickCounter : public QDialog {
public:
	int presses = 0;

protected:
	void mousePressEvent(QMouseEvent *e) override
	{
		presses++;
		QDialog::mousePressEvent(e);
	}
};

static bool xdotool(const QStringList &args)
{
	return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

class ShortcutFilterTest : public QObject {
	Q_OBJECT

	ClickCounter *dialog = nullptr;
	QPushButton *button = nullptr;
	ZIZEventFilter *filter = nullptr;
	int accepted = 0;

	/* X hands a client its input in order: once a key tapped after the
	 * test's input has been injected, the filter has seen everything
	 * before it. The tap's own two injections are taken off again. A key
	 * and not a click: a click soon after another makes a double click. */
	static bool inputHandled()
	{
		const size_t before = injected.size();
		const int f12 = (int)ziz_key_from_virtual_key(0xffc9 /* XK_F12 */);
		if (!xdotool({"key", "F12"}))
			return false;
		const bool seen = QTest::qWaitFor(
			[&] { return injected.size() >= before + 2 && injected.back().key == f12 && !injected.back().pressed; },
			10000);
		if (seen)
			injected.resize(injected.size() - 2);
		return seen;
	}

private slots:
	void init()
	{
		injected.clear();
		accepted = 0;
		dialog = new ClickCounter;
		dialog->setGeometry(100, 100, 300, 200);
		button = new QPushButton(QStringLiteral("OK"), dialog);
		button->setGeometry(10, 10, 60, 30);
		button->setDefault(true);
		button->setFocus();
		connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
		connect(dialog, &QDialog::accepted, [this] { accepted++; });
		filter = CreateShortcutFilter();
		dialog->installEventFilter(filter);
		dialog->show();
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		dialog->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(dialog));
		// Over the window itself, away from the button.
		const QPoint c = dialog->mapToGlobal(dialog->rect().center());
		QVERIFY(xdotool({"mousemove", QString::number(c.x()), QString::number(c.y())}));
		QVERIFY(inputHandled());
		injected.clear();
	}

	void cleanup()
	{
		delete dialog;
		delete filter;
		dialog = nullptr;
	}

	void leftClickPasses()
	{
		QVERIFY(xdotool({"click", "1"}));
		QVERIFY(inputHandled());
		QCOMPARE(dialog->presses, 1);
		QVERIFY(injected.empty());
	}

	void rightClickPasses()
	{
		QVERIFY(xdotool({"click", "3"}));
		QVERIFY(inputHandled());
		QCOMPARE(dialog->presses, 1);
		QVERIFY(injected.empty());
	}

	void middleAndExtraButtonsAreInjectedAndConsumed_data()
	{
		QTest::addColumn<QString>("xButton");
		QTest::addColumn<int>("key");
		QTest::newRow("middle") << "2" << 435;
		QTest::newRow("extra 1") << "8" << 436;
		QTest::newRow("extra 2") << "9" << 437;
	}
	void middleAndExtraButtonsAreInjectedAndConsumed()
	{
		QFETCH(QString, xButton);
		QFETCH(int, key);
		QVERIFY(xdotool({"click", xButton}));
		QVERIFY(inputHandled());
		QCOMPARE(dialog->presses, 0);
		QCOMPARE((int)injected.size(), 2);
		QCOMPARE(injected[0].key, key);
		QVERIFY(injected[0].pressed);
		QCOMPARE(injected[1].key, key);
		QVERIFY(!injected[1].pressed);
	}

	void returnStillAcceptsAndItsReleaseIsInjected()
	{
		QVERIFY(xdotool({"key", "Return"}));
		/* The accepted dialog is gone, so no click can follow: the release
		 * is the last event, and an injected press would come before it. */
		QTRY_VERIFY(!injected.empty() && !injected.back().pressed);
		QCOMPARE(accepted, 1);
		QCOMPARE((int)injected.size(), 1);
		QVERIFY(!injected[0].pressed);
		QCOMPARE(injected[0].key, (int)ziz_key_from_virtual_key(0xff0d /* XK_Return */));
	}

	void shiftAloneInjectsTheFlag()
	{
		QVERIFY(xdotool({"key", "shift"}));
		QVERIFY(inputHandled());
		QVERIFY(!injected.empty());
		QCOMPARE(injected[0].key, (int)ZIZ_KEY_NONE);
		QVERIFY(injected[0].pressed);
		QVERIFY(injected[0].modifiers & INTERACT_SHIFT_KEY);
	}

	void capsLockReleaseIsInjectedAsAPress()
	{
		QVERIFY(xdotool({"key", "Caps_Lock"}));
		// Put the lock back so later rows type normally.
		QVERIFY(xdotool({"key", "Caps_Lock"}));
		QVERIFY(inputHandled());
		QVERIFY(injected.size() >= 2);
		for (const Injected &i : injected) {
			QCOMPARE(i.key, (int)ziz_key_from_virtual_key(0xffe5 /* XK_Caps_Lock */));
			QVERIFY(i.pressed);
		}
	}

	void ctrlShiftGivesSix()
	{
		QVERIFY(xdotool({"key", "ctrl+shift+a"}));
		QVERIFY(inputHandled());
		bool seen = false;
		for (const Injected &i : injected)
			if (i.key == (int)ZIZ_KEY_A && i.pressed) {
				QCOMPARE(i.modifiers, 6u);
				seen = true;
			}
		QVERIFY(seen);
	}
};

int main(int argc, char **argv)
{
	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	QApplication app(argc, argv);
	ShortcutFilterTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "test-shortcut-filter.moc"
