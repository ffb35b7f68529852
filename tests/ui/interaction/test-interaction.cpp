/* The interaction dialog on a source that records every interaction call:
 * a click at the picture's centre (also at a pixel ratio of 2), presses and
 * wheel turns over the bars, leaving, an unknown button, keys with their
 * flags and native fields, Escape with the display's focus, the stored
 * size, and Escape followed by the source's removal. */

#include "action-harness.hpp"
#include "editing-support/dialog-drive.hpp"
#include "editing-support/dialog-test-types.hpp"

#include "ui_ZIZBasicInteraction.h"
#include "window-basic-interaction.hpp"

#include <QKeyEvent>
#include <QWheelEvent>

namespace {

// Looks the dialog up afresh on each call instead of keeping a pointer, so a closed or deleted
// dialog shows as null. cleanup() relies on that to tell whether there is still one to delete.
ZIZBasicInteraction *Dialog()
{
	return qobject_cast<ZIZBasicInteraction *>(ZIZBasic::Get()->interactionWindow.data());
}

// Dereferences Dialog() unchecked, so this and the helpers built on it may be called only while a
// dialog is open.
QWidget *Display()
{
	return Dialog()->Form()->preview;
}

// sendEvent delivers before it returns, so the event can live on the caller's stack and its effect
// can be checked on the next line.
bool Send(QEvent &event)
{
	return QApplication::sendEvent(Display(), &event);
}

// `at` is in the display's own coordinates. `buttons` is the state after the event, as Qt reports
// it: a press includes its button, a release no longer does. The result is the event's accepted
// flag, not what sendEvent returned.
bool SendMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
	       Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
	QMouseEvent event(type, at, Display()->mapToGlobal(at), button, buttons, modifiers);
	Send(event);
	return event.isAccepted();
}

// Copies the matching calls in the order they were recorded, so index 0 is the earliest. The copy
// does not grow with later events; ask again after sending more.
std::vector<InteractionCall> CallsOf(const char *kind)
{
	std::vector<InteractionCall> calls;
	for (const InteractionCall &call : InteractionCalls().Calls())
		if (call.kind == kind)
			calls.push_back(call);
	return calls;
}

} // namespace

class TestInteraction : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	// Kept between Open() and cleanup(), which removes it from the program after the dialog is
	// gone.
	ZIZSource source;

	// The size given here decides where the bars lie: the default 400 x 300 is a 4:3 picture,
	// while 800 x 300 is wide enough to leave bars above and below. Returns null if the window is
	// not exposed in time, so callers verify the result before using Display().
	ZIZBasicInteraction *Open(int width = 400, int height = 300)
	{
		ZIZData settings = ZIZData::Adopt(ziz_data_create());
		ziz_data_set_int(settings, "width", width);
		ziz_data_set_int(settings, "height", height);
		source = ZIZSource::Adopt(ziz_source_create(kInteractiveTestSourceId, "operated", settings, nullptr));
		w->CreateInteractionWindow(source);
		if (!QTest::qWaitForWindowExposed(Dialog()))
			return nullptr;
		// Drops whatever opening the window recorded, so the tests can count calls and index them
		// from their own first event.
		InteractionCalls().Clear();
		return Dialog();
	}

	/* The display's centre, and a point in the bar above a wide picture. */
	static QPoint Centre() { return QPoint(Display()->width() / 2, Display()->height() / 2); }
	static QPoint InTheBar() { return QPoint(Display()->width() / 2, 2); }

private slots:
	void initTestCase()
	{
		// The source type must be known before Open() creates a source with its id.
		RegisterDialogTestTypes();
		// The single `=` is meant: it stores the window and checks it for null in one step.
		QVERIFY(w = actions::OpenWindow());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	// Qt runs this after each test function and each data row, also after a failed one, so nothing
	// here may assume that the dialog or the source exists.
	void cleanup()
	{
		if (Dialog())
			delete Dialog();
		if (source)
			ziz_source_remove(source);
		source = ZIZSource();
		// Zero means no stored size. Without this reset the 700 x 520 that theStoredSize() leaves
		// behind would set the size of the next dialog.
		config_set_int(AppGlobalConfig(), "InteractionWindow", "cx", 0);
		config_set_int(AppGlobalConfig(), "InteractionWindow", "cy", 0);
	}

	void aClickAtThePicturesCentreReachesTheSourcesCentre()
	{
		QVERIFY(Open());
		// Makes sure there are bars at the sides, so the mapping has an offset to take off. On a
		// 664 x 400 display, for example, the picture is 533 wide with 65 on each side: x = 332
		// gives (332 - 65) * 400 / 533 = 200, whereas ignoring the bar would give 249.
		QVERIFY(Display()->width() * 3 > Display()->height() * 4);
		QVERIFY(SendMouse(QEvent::MouseButtonPress, Centre(), Qt::LeftButton, Qt::LeftButton));
		SendMouse(QEvent::MouseButtonRelease, Centre(), Qt::LeftButton, Qt::NoButton);
		const auto clicks = CallsOf("click");
		QCOMPARE(clicks.size(), size_t(2));
		// One pixel of tolerance covers the halving of an odd display size and the rounding of the
		// scale.
		QVERIFY2(qAbs(clicks[0].x - 200) <= 1 && qAbs(clicks[0].y - 150) <= 1,
			 qPrintable(QString("%1,%2 at ratio %3")
					    .arg(clicks[0].x)
					    .arg(clicks[0].y)
					    .arg(Display()->devicePixelRatioF())));
		QCOMPARE(clicks[0].button, int(MOUSE_LEFT));
		QVERIFY(!clicks[0].up && clicks[1].up);
		QCOMPARE(clicks[0].clicks, 1u);
		QCOMPARE(clicks[0].modifiers, uint32_t(INTERACT_MOUSE_LEFT));
	}

	void pressesAndWheelOverTheBars()
	{
		QVERIFY(Open(800, 300));
		// A press over a bar is not passed on, but a release there is: a source that saw the press
		// inside the picture must also learn that the button went up.
		SendMouse(QEvent::MouseButtonPress, InTheBar(), Qt::LeftButton, Qt::LeftButton);
		QVERIFY(CallsOf("click").empty());
		SendMouse(QEvent::MouseButtonRelease, InTheBar(), Qt::LeftButton, Qt::NoButton);
		QCOMPARE(CallsOf("click").size(), size_t(1));
		QVERIFY(CallsOf("click")[0].up);

		// Both turns must be handled by the display, yet only the one at the centre may reach the
		// source. The angle of 120, one notch of a common wheel, arrives unscaled in dy.
		for (QPoint at : {InTheBar(), Centre()}) {
			QWheelEvent wheel(at, Display()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
					  Qt::ControlModifier, Qt::NoScrollPhase, false);
			QVERIFY(Send(wheel));
		}
		const auto wheels = CallsOf("wheel");
		QCOMPARE(wheels.size(), size_t(1));
		QCOMPARE(wheels[0].dy, 120);
		QCOMPARE(wheels[0].dx, 0);
		QCOMPARE(wheels[0].modifiers, uint32_t(INTERACT_CONTROL_KEY));
	}

	void movingOutAndLeaving()
	{
		QVERIFY(Open(800, 300));
		// The three moves differ in kind: inside the picture with the left button held, over the
		// bar, which counts as leaving, and the real Leave event, which has no position and is
		// reported at 0,0.
		SendMouse(QEvent::MouseMove, Centre(), Qt::NoButton, Qt::LeftButton);
		SendMouse(QEvent::MouseMove, InTheBar(), Qt::NoButton, Qt::NoButton);
		QEvent leave(QEvent::Leave);
		QVERIFY(Send(leave));
		const auto moves = CallsOf("move");
		QCOMPARE(moves.size(), size_t(3));
		QVERIFY(!moves[0].leave);
		QCOMPARE(moves[0].modifiers, uint32_t(INTERACT_MOUSE_LEFT));
		QVERIFY(moves[1].leave);
		QVERIFY(moves[2].leave);
		QCOMPARE(moves[2].x, 0);
		QCOMPARE(moves[2].y, 0);
	}

	void anUnknownButtonIsLeftToTheDisplay()
	{
		QVERIFY(Open());
		mw::Log().Clear();
		QMouseEvent back(QEvent::MouseButtonPress, Centre(), Display()->mapToGlobal(Centre()), Qt::BackButton,
				 Qt::BackButton, Qt::NoModifier);
		// The handler is called directly because its own return value is what matters: false means
		// the event was not taken.
		ZIZBasicInteraction *dialog = Dialog();
		QMouseEvent *event = &back;
		QVERIFY(!dialog->HandleMouseClickEvent(event));
		QVERIFY(CallsOf("click").empty());
		QVERIFY(mw::Log().Contains(QString("unknown button type %1").arg(int(Qt::BackButton)).toStdString()));
	}

	void keysCarryTheirFlagsAndNativeFields_data()
	{
		QTest::addColumn<int>("modifiers");
		QTest::addColumn<uint32_t>("flags");
		// Each row runs the test once with a freshly opened dialog. The flags are compared for
		// equality, so a flag too many fails as well as a missing one.
		QTest::newRow("Ctrl") << int(Qt::ControlModifier) << uint32_t(INTERACT_CONTROL_KEY);
		QTest::newRow("Super") << int(Qt::MetaModifier) << uint32_t(INTERACT_COMMAND_KEY);
		QTest::newRow("Shift+Alt") << int(Qt::ShiftModifier | Qt::AltModifier)
					   << uint32_t(INTERACT_SHIFT_KEY | INTERACT_ALT_KEY);
		QTest::newRow("keypad") << int(Qt::KeypadModifier) << uint32_t(INTERACT_IS_KEY_PAD);
	}

	void keysCarryTheirFlagsAndNativeFields()
	{
		QFETCH(int, modifiers);
		QFETCH(uint32_t, flags);
		QVERIFY(Open());
		// The three native values 38, 0x61 and 0x14 are all different, so fields swapped on their
		// way to the source would be noticed.
		QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::KeyboardModifiers(modifiers), 38, 0x61, 0x14,
				QStringLiteral("a"));
		QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::KeyboardModifiers(modifiers), 38, 0x61, 0x14,
				  QStringLiteral("a"));
		QVERIFY(Send(press));
		QVERIFY(Send(release));
		const auto keys = CallsOf("key");
		QCOMPARE(keys.size(), size_t(2));
		QCOMPARE(keys[0].modifiers, flags);
		QCOMPARE(keys[0].text, std::string("a"));
		QCOMPARE(keys[0].nativeScancode, 38u);
		QCOMPARE(keys[0].nativeVkey, 0x61u);
		QCOMPARE(keys[0].nativeModifiers, 0x14u);
		QVERIFY(!keys[0].up && keys[1].up);
	}

	void escapeWithTheDisplaysFocusGoesToTheSource()
	{
		ZIZBasicInteraction *dialog = Open();
		QVERIFY(dialog);
		dialog->activateWindow();
		// A widget gets the keyboard focus only in the active window, so activation has to be
		// waited for before setFocus() can show an effect.
		QVERIFY(QTest::qWaitForWindowActive(dialog));
		Display()->setFocus();
		QTRY_VERIFY(Display()->hasFocus());
		QVERIFY(!CallsOf("focus").empty());
		QVERIFY(CallsOf("focus").back().focus);
		// keyClick sends a press and a release, hence two key calls. A QDialog closes on Escape by
		// default, so its staying visible shows that the display kept the key.
		QTest::keyClick(Display(), Qt::Key_Escape);
		QVERIFY(dialog->isVisible());
		QCOMPARE(CallsOf("key").size(), size_t(2));
	}

	void theStoredSize_data()
	{
		QTest::addColumn<QSize>("stored");
		QTest::addColumn<QSize>("opened");
		// A width of 400 is below the form's 664, and then the whole stored size is dropped: the
		// height becomes 500 although 600 would have been enough.
		QTest::newRow("400 x 600: the form's") << QSize(400, 600) << QSize(664, 500);
		QTest::newRow("800 x 600") << QSize(800, 600) << QSize(800, 600);
	}

	void theStoredSize()
	{
		QFETCH(QSize, stored);
		QFETCH(QSize, opened);
		// Written before Open(), because the dialog takes its size from the configuration while it
		// is being opened.
		config_set_int(AppGlobalConfig(), "InteractionWindow", "cx", stored.width());
		config_set_int(AppGlobalConfig(), "InteractionWindow", "cy", stored.height());
		ZIZBasicInteraction *dialog = Open();
		QCOMPARE(dialog->size(), opened);
		// A size that differs from both rows, so the values read back below can only come from
		// this dialog's closing.
		dialog->resize(700, 520);
		QPointer<ZIZBasicInteraction> guard = dialog;
		dialog->close();
		// Closing also deletes the dialog, possibly only on a later turn of the event loop, so the
		// test waits for the guard to become null before it reads the configuration.
		QTRY_VERIFY(guard.isNull());
		QCOMPARE(config_get_int(AppGlobalConfig(), "InteractionWindow", "cx"), 700);
		QCOMPARE(config_get_int(AppGlobalConfig(), "InteractionWindow", "cy"), 520);
	}

	void escapeThenTheSourceGoes()
	{
		ZIZBasicInteraction *dialog = Open();
		QVERIFY(dialog);
		// cleanup() looks up the dialog again, so it copes with one that has already gone by then.
		QVERIFY(EscapeThenRemoveSource(dialog, dialog->Form()->preview, source));
	}
};

int main(int argc, char **argv)
{
	return actions::RunTests<TestInteraction>(argc, argv, actions::Options());
}

#include "test-interaction.moc"
