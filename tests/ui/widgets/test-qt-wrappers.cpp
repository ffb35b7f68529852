/* The shared Qt helpers: the standard boxes (cut, captions, text format), the
 * modifier table and the wait-on-a-worker functions. Without an application
 * locale table every caption is its key. */

#include "qt-wrappers.hpp"
#include "modal-driver.hpp"
#include "ui-test-main.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QX11Info>

#include <ziz-display.h>
#include <ziz.h>

#include <functional>

#include <string>

// The standard boxes are driven through ReadAndAnswer(), which copies a box's content into a
// ShownBox and ends it; the worker tests check insideEventLoop and hold the worker back until the
// GUI thread has shown that it still handles events. The slots ending in _data supply rows, and
// cleanup() fails a row whose box was closed by the deadline.
class QtWrappersTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		/* A box that only a deadline closed would fake a "closed" answer. */
		const int timeouts = WhenShownTimeouts();
		// Cleared before the compare, which returns on failure, so that one timeout does not fail
		// the tests after it.
		WhenShownTimeouts() = 0;
		QCOMPARE(timeouts, 0);
	}

	void errorBoxCut_data();
	void errorBoxCut();
	void questionCaptionsAreKeys();
	void questionReturnsPressedOrEscape_data();
	void questionReturnsPressedOrEscape();
	void okBoxes_data();
	void okBoxes();
	void windowRecordFromNativeWindow();
	void modifierTranslation_data();
	void modifierTranslation();
	void deleteLayoutRecursive();
	void sceneReferencesTravelByName();
	void funcSafeBlockRunsOnWorkerWhileGuiRuns();
	void funcSafeBlockMsgBoxWaitsInBox();
	void threadedWithoutBlockingFollowsFlag();
};

// A copy of what a box showed, taken while it was open, since the call under test returns at most
// the answer. The default icon and format match no expected value, so a driver that did not run
// shows up in the compares.
struct ShownBox {
	QString title, text, buttons;
	Qt::TextFormat format = Qt::AutoText;
	QMessageBox::Icon icon = QMessageBox::NoIcon;
};

/* Reads a box, then presses the button with `press` as caption (or Escape). */
static void ReadAndAnswer(ShownBox &out, const QString &press = QString())
{
	// out is captured by reference and must live until the blocking call has returned; press is
	// copied, because the temporary from the default argument is gone when this function returns,
	// before the timer first fires.
	WhenShown<QMessageBox>([&out, press](QMessageBox *box) {
		out.title = box->windowTitle();
		out.text = box->text();
		out.format = box->textFormat();
		out.icon = box->icon();
		QStringList captions;
		for (QAbstractButton *b : box->buttons())
			captions << b->text();
		// Sorted since the order of the buttons depends on the platform's style; the expected
		// lists are sorted the same way.
		captions.sort();
		out.buttons = captions.join(QLatin1Char('|'));
		if (press.isEmpty()) {
			QTest::keyClick(box, Qt::Key_Escape);
			return;
		}
		// A caption that no button carries presses nothing: the box then stays until the deadline
		// and cleanup() fails.
		for (QAbstractButton *b : box->buttons())
			if (b->text() == press)
				b->click();
	});
}

void QtWrappersTest::errorBoxCut_data()
{
	QTest::addColumn<QByteArray>("message");
	QTest::addColumn<QByteArray>("shown");

	QTest::newRow("short") << QByteArray("Failed to find locale") << QByteArray("Failed to find locale");
	// 4095 bytes is the longest message shown whole; one byte more already loses its last byte.
	QTest::newRow("4095 bytes") << QByteArray(4095, 'a') << QByteArray(4095, 'a');
	QTest::newRow("4096 bytes") << QByteArray(4096, 'b') << QByteArray(4095, 'b');
	QTest::newRow("10000 bytes") << QByteArray(10000, 'c') << QByteArray(4095, 'c');
	/* A cut inside a three-byte character drops the whole character. */
	QTest::newRow("cut inside a character") << QByteArray(4094, 'd') + QByteArray("直播")
						<< QByteArray(4094, 'd');
	// 4092 bytes and the three of the first character fill the 4095 exactly, so that character
	// stays and the second goes. In the row before, 4094 bytes leave room for one byte of three,
	// so none of it is kept.
	QTest::newRow("character ends at the limit") << QByteArray(4092, 'e') + QByteArray("直播")
						     << QByteArray(4092, 'e') + QByteArray("直");
	QTest::newRow("markup stays text") << QByteArray("<b>x</b>") << QByteArray("<b>x</b>");
}

void QtWrappersTest::errorBoxCut()
{
	QFETCH(QByteArray, message);
	QFETCH(QByteArray, shown);

	ShownBox box;
	ReadAndAnswer(box, QStringLiteral("OK"));
	ZIZErrorBox(nullptr, "%s", message.constData());

	QCOMPARE(box.text, QString::fromUtf8(shown));
	QCOMPARE(box.title, QStringLiteral("Error.Title"));
	QCOMPARE(box.icon, QMessageBox::Critical);
	QCOMPARE(box.format, Qt::PlainText);
	QCOMPARE(box.buttons, QStringLiteral("OK"));
}

void QtWrappersTest::questionCaptionsAreKeys()
{
	ShownBox box;
	ReadAndAnswer(box, QStringLiteral("Cancel"));
	const auto all = QMessageBox::Ok | QMessageBox::Open | QMessageBox::Save | QMessageBox::Cancel |
			 QMessageBox::Close | QMessageBox::Discard | QMessageBox::Apply | QMessageBox::Reset |
			 QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort | QMessageBox::Retry |
			 QMessageBox::Ignore | QMessageBox::SaveAll;
	QCOMPARE(ZIZMessageBox::question(nullptr, "t", "q", all), QMessageBox::Cancel);

	/* Keys missing from the table show the key; Save All keeps Qt's caption. */
	QMessageBox reference;
	// Asks Qt for its own caption rather than spelling it out, as that text depends on the
	// platform and language in use.
	reference.setStandardButtons(QMessageBox::SaveAll);
	const QString saveAll = reference.button(QMessageBox::SaveAll)->text();
	QStringList expected = {"OK", "Open", "Save", "Cancel", "Close", "Discard", "Apply", "Reset",
				"Yes", "No", "Abort", "Retry", "Ignore", saveAll};
	expected.sort();
	QCOMPARE(box.buttons, expected.join(QLatin1Char('|')));
	QCOMPARE(box.icon, QMessageBox::Question);
}

void QtWrappersTest::questionReturnsPressedOrEscape_data()
{
	QTest::addColumn<QString>("press");
	QTest::addColumn<int>("expected");

	QTest::newRow("yes") << "Yes" << int(QMessageBox::Yes);
	QTest::newRow("no") << "No" << int(QMessageBox::No);
	QTest::newRow("escape") << QString() << int(QMessageBox::No);
}

void QtWrappersTest::questionReturnsPressedOrEscape()
{
	QFETCH(QString, press);
	QFETCH(int, expected);

	ShownBox box;
	ReadAndAnswer(box, press);
	const QString text = QStringLiteral("<i>Remove 'a&b'?</i>");
	// No buttons are passed, so this also fixes the default pair, Yes and No.
	QCOMPARE(int(ZIZMessageBox::question(nullptr, "title", text)), expected);
	QCOMPARE(box.title, QStringLiteral("title"));
	QCOMPARE(box.text, text);
	QCOMPARE(box.format, Qt::PlainText);
	QCOMPARE(box.buttons, QStringLiteral("No|Yes"));
}

void QtWrappersTest::okBoxes_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("icon");
	QTest::addColumn<int>("format");

	QTest::newRow("information") << 0 << int(QMessageBox::Information) << int(Qt::PlainText);
	QTest::newRow("warning") << 1 << int(QMessageBox::Warning) << int(Qt::PlainText);
	// The kind picks the call in okBoxes(); kind 2 passes true as a fourth argument, and only
	// there is the text taken as rich.
	QTest::newRow("warning, rich") << 2 << int(QMessageBox::Warning) << int(Qt::RichText);
	QTest::newRow("critical") << 3 << int(QMessageBox::Critical) << int(Qt::PlainText);
}

void QtWrappersTest::okBoxes()
{
	QFETCH(int, kind);
	QFETCH(int, icon);
	QFETCH(int, format);

	ShownBox box;
	ReadAndAnswer(box, QStringLiteral("OK"));
	const QString text = QStringLiteral("<a href=\"https://example.invalid\">link</a>");
	switch (kind) {
	case 0:
		ZIZMessageBox::information(nullptr, "t", text);
		break;
	case 1:
		ZIZMessageBox::warning(nullptr, "t", text);
		break;
	case 2:
		ZIZMessageBox::warning(nullptr, "t", text, true);
		break;
	default:
		ZIZMessageBox::critical(nullptr, "t", text);
	}
	QCOMPARE(int(box.icon), icon);
	QCOMPARE(int(box.format), format);
	QCOMPARE(box.buttons, QStringLiteral("OK"));
	QCOMPARE(box.text, text);
}

void QtWrappersTest::windowRecordFromNativeWindow()
{
	QWidget window;
	window.resize(64, 48);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));

	// Starts empty, so both fields must have been filled in by the call; the display is compared
	// with the X11 connection, so the test needs an X11 platform.
	gs_window record{0, nullptr};
	QTToGSWindow(window.winId(), record);
	QCOMPARE(WId(record.id), window.winId());
	QVERIFY(record.id != 0);
	QCOMPARE(record.display, static_cast<void *>(QX11Info::connection()));
}

void QtWrappersTest::modifierTranslation_data()
{
	QTest::addColumn<int>("mods");
	QTest::addColumn<uint>("flags");

	QTest::newRow("none") << int(Qt::NoModifier) << 0u;
	QTest::newRow("shift") << int(Qt::ShiftModifier) << 2u;
	QTest::newRow("ctrl") << int(Qt::ControlModifier) << 4u;
	QTest::newRow("alt") << int(Qt::AltModifier) << 8u;
	QTest::newRow("super") << int(Qt::MetaModifier) << 128u;
	QTest::newRow("ctrl+shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << 6u;
	// The four flags add up: 2 + 4 + 8 + 128 = 142.
	QTest::newRow("all four") << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
				  << 142u;
	// Keypad and group switch have no flag, so only the 8 of Alt is left.
	QTest::newRow("keypad, group switch ignored")
		<< int(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::AltModifier) << 8u;
}

void QtWrappersTest::modifierTranslation()
{
	QFETCH(int, mods);
	QFETCH(uint, flags);
	QCOMPARE(TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers(mods)), uint32_t(flags));
}

/* Writes a variant to a stream and reads it back, as a drag or a queued
 * call does; `between` runs after the write. */
static QVariant RoundTrip(const QVariant &value, const std::function<void()> &between = {})
{
	QByteArray bytes;
	{
		QDataStream out(&bytes, QIODevice::WriteOnly);
		out << value;
	}
	// Calling an empty std::function throws, and the default argument is empty.
	if (between)
		between();
	QDataStream in(bytes);
	QVariant back;
	in >> back;
	return back;
}

void QtWrappersTest::sceneReferencesTravelByName()
{
	// Has to come before the first RoundTrip(): a QVariant of a custom type can be streamed only
	// once its stream operators are registered.
	RegisterZIZStreamOperators();
	for (const char *name : {"ZIZScene", "ZIZSceneItem", "std::vector<std::shared_ptr<ZIZSignal>>"})
		QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);

	QVERIFY(ziz_startup("en-US", nullptr, nullptr));
	ziz_scene_t *lesson = ziz_scene_create("课堂 1");
	ziz_scene_t *board = ziz_scene_create("board");
	ziz_sceneitem_t *item = ziz_scene_add(lesson, ziz_scene_get_source(board));
	QVERIFY(item);
	{
		QCOMPARE(RoundTrip(QVariant::fromValue(ZIZScene(lesson))).value<ZIZScene>().Get(), lesson);
		QCOMPARE(RoundTrip(QVariant::fromValue(ZIZSceneItem(item))).value<ZIZSceneItem>().Get(), item);
		QVariant noSignals = RoundTrip(QVariant::fromValue(std::vector<std::shared_ptr<ZIZSignal>>()));
		QCOMPARE(noSignals.userType(), qMetaTypeId<std::vector<std::shared_ptr<ZIZSignal>>>());
		QVERIFY(RoundTrip(QVariant::fromValue(ZIZScene())).value<ZIZScene>().Get() == nullptr);

		/* Names that are gone by the time the stream is read give nothing. */
		QVariant renamed = RoundTrip(QVariant::fromValue(ZIZScene(board)),
					     [&] { ziz_source_set_name(ziz_scene_get_source(board), "whiteboard"); });
		// The stream holds "board", but the scene is called "whiteboard" by the time it is read,
		// so the lookup finds nothing although the scene is still alive.
		QVERIFY(renamed.value<ZIZScene>().Get() == nullptr);
		QVariant removed = RoundTrip(QVariant::fromValue(ZIZSceneItem(item)), [&] { ziz_sceneitem_remove(item); });
		QVERIFY(removed.value<ZIZSceneItem>().Get() == nullptr);
	}
	// The references held by the variants ended with the block above, before the scenes are
	// released and the library is shut down.
	ziz_scene_release(board);
	ziz_scene_release(lesson);
	ziz_shutdown();
}

void QtWrappersTest::deleteLayoutRecursive()
{
	// A null layout is accepted and ignored.
	DeleteLayout(nullptr);

	QWidget host;
	auto *outer = new QVBoxLayout(&host);
	QPointer<QLabel> top = new QLabel("top");
	outer->addWidget(top);
	auto *inner = new QHBoxLayout;
	QPointer<QLabel> left = new QLabel("left");
	QPointer<QLabel> right = new QLabel("right");
	inner->addWidget(left);
	// Stretch and spacing are layout items with neither widget nor layout, so the deletion has to
	// cope with those as well.
	inner->addStretch();
	inner->addWidget(right);
	outer->addLayout(inner);
	outer->addSpacing(10);

	// DeleteLayout() must delete at once, the nested layout and labels included: no event pass
	// runs before the checks, so deferred deletion would fail.
	QPointer<QLayout> outerGuard(outer), innerGuard(inner);
	DeleteLayout(outer);
	QVERIFY(outerGuard.isNull());
	QVERIFY(innerGuard.isNull());
	QVERIFY(top.isNull());
	QVERIFY(left.isNull());
	QVERIFY(right.isNull());
	QVERIFY(!host.layout());
}

void QtWrappersTest::funcSafeBlockRunsOnWorkerWhileGuiRuns()
{
	QThread *thread = CreateQThread([]() {});
	QVERIFY(!thread->isRunning());
	QVERIFY(!thread->isFinished());
	delete thread;

	QThread *gui = QThread::currentThread();
	QThread *ranOn = nullptr;
	int64_t countInside = -1;
	int ticks = 0;
	QTimer tick;
	connect(&tick, &QTimer::timeout, this, [&]() { ticks++; });
	// The worker waits for three ticks, which come only if ExecuteFuncSafeBlock() keeps this
	// thread's event loop turning; a plain join would leave both waiting for each other.
	tick.start(5);

	QCOMPARE(insideEventLoop.load(), int64_t(0));
	ExecuteFuncSafeBlock([&]() {
		ranOn = QThread::currentThread();
		countInside = insideEventLoop.load();
		/* Wait for the GUI thread to prove it keeps handling events. */
		while (ticks < 3)
			QThread::msleep(5);
	});
	QVERIFY(ranOn && ranOn != gui);
	QCOMPARE(countInside, int64_t(1));
	QCOMPARE(insideEventLoop.load(), int64_t(0));
	QVERIFY(ticks >= 3);

	/* A function that returns at once still ends the wait. */
	for (int i = 0; i < 20; i++)
		ExecuteFuncSafeBlock([]() {});
	// Back to 0 after 20 short runs, so every entry was matched by an exit.
	QCOMPARE(insideEventLoop.load(), int64_t(0));
}

void QtWrappersTest::funcSafeBlockMsgBoxWaitsInBox()
{
	std::atomic<bool> release{false};
	ShownBox box;
	bool hasCloseHint = true;
	WhenShown<QMessageBox>([&](QMessageBox *shown) {
		box.title = shown->windowTitle();
		box.text = shown->text();
		box.buttons = QString::number(shown->buttons().size());
		hasCloseHint = shown->windowFlags().testFlag(Qt::WindowCloseButtonHint);
		// The box has no button to press. Letting the worker finish is what ends it; if the box
		// stayed open, the driver would count a timeout.
		release = true;
	});
	int64_t countInside = -1;
	ExecuteFuncSafeBlockMsgBox(
		[&]() {
			countInside = insideEventLoop.load();
			while (!release)
				QThread::msleep(5);
		},
		"Working", "Please wait");
	QCOMPARE(box.title, QStringLiteral("Working"));
	QCOMPARE(box.text, QStringLiteral("Please wait"));
	QCOMPARE(box.buttons, QStringLiteral("0"));
	QVERIFY(!hasCloseHint);
	QCOMPARE(countInside, int64_t(1));
	QCOMPARE(insideEventLoop.load(), int64_t(0));
}

void QtWrappersTest::threadedWithoutBlockingFollowsFlag()
{
	for (bool enabled : {true, false}) {
		EnableThreadedMessageBoxes(enabled);
		std::atomic<bool> release{false};
		bool boxSeen = false;
		// A plain timer instead of WhenShown(), which would count a timeout in the run where no
		// box is expected and so fail cleanup().
		QTimer probe;
		connect(&probe, &QTimer::timeout, this, [&]() {
			for (QWidget *w : QApplication::topLevelWidgets())
				if (qobject_cast<QMessageBox *>(w) && w->isVisible())
					boxSeen = release = true;
		});
		probe.start(5);
		/* Without a box the wait ends on its own; with one, once it is seen. */
		QTimer::singleShot(enabled ? 5000 : 100, this, [&]() { release = true; });
		ExecThreadedWithoutBlocking(
			[&]() {
				while (!release)
					QThread::msleep(5);
			},
			"t", "x");
		QCOMPARE(boxSeen, enabled);
	}
	// The flag outlasts this slot, so it is left off for whatever runs next.
	EnableThreadedMessageBoxes(false);
}

ZIZ_UI_TEST_MAIN(QtWrappersTest)
#include "test-qt-wrappers.moc"
