/* Projectors: a full-screen one per screen (a second replaces the first),
 * windowed ones in reused slots, entries for screens that are gone or
 * past the tenth, entries without a scene, and the screen entries' text.
 * The first run has two X screens; the second eleven, in English. */

#include "action-harness.hpp"

#include "window-projector.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace {
// Returns a finished list and not a live view of the widgets, because cleanup() deletes the
// projectors while going through it.
QList<ZIZProjector *> OpenProjectors()
{
	QList<ZIZProjector *> open;
	for (QWidget *widget : QApplication::topLevelWidgets())
		if (ZIZProjector *projector = qobject_cast<ZIZProjector *>(widget))
			open << projector;
	return open;
}

/* A screen entry as the menus make it, triggered. */
void TriggerScreenEntry(ZIZBasic *w, const char *slot, int monitor)
{
	// The screen number travels as a property of the sender, as the slot takes no arguments. The
	// action can live on the stack because a connection within one thread calls the slot directly,
	// before trigger() returns.
	QAction entry(QStringLiteral("screen"), nullptr);
	entry.setProperty("monitor", monitor);
	QObject::connect(&entry, SIGNAL(triggered()), w, slot);
	entry.trigger();
}
} // namespace

/* A window per test; the projectors go with it. */
class ProjectorTestBase : public QObject {
	Q_OBJECT

protected:
	ZIZBasic *w = nullptr;

private slots:
	// The assignment is meant: it stores the window and fails the test if there is none.
	void init() { QVERIFY(w = actions::OpenWindow()); }
	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		for (ZIZProjector *projector : OpenProjectors())
			delete projector;
	}
};

// These tests need exactly two screens, numbered 0 and 1. They look at the main window's two
// stores: monitorProjectors, indexed by screen, and windowProjectorSlots, which holds the windowed
// projectors.
class TestProjectors : public ProjectorTestBase {
	Q_OBJECT

private slots:

	void anEntryForAScreenThatIsGoneOpensNothing()
	{
		QCOMPARE(QGuiApplication::screens().size(), 2);
		// Number 2 is one past the last screen. The same entry with 1 does open, so the refusal
		// comes from the number and not from the slot.
		TriggerScreenEntry(w, SLOT(OpenPreviewProjector()), 2);
		QVERIFY(OpenProjectors().isEmpty());
		TriggerScreenEntry(w, SLOT(OpenPreviewProjector()), 1);
		QCOMPARE(OpenProjectors().size(), 1);
		QCOMPARE(OpenProjectors()[0]->screen(), QGuiApplication::screens()[1]);
		QCOMPARE(OpenProjectors()[0]->geometry(), QGuiApplication::screens()[1]->geometry());
	}

	void aSecondFullScreenProjectorReplacesTheFirst()
	{
		TriggerScreenEntry(w, SLOT(OpenPreviewProjector()), 0);
		QPointer<ZIZProjector> first = w->monitorProjectors[0];
		QVERIFY(first);
		TriggerScreenEntry(w, SLOT(OpenPreviewProjector()), 0);
		// Checked without waiting: the first projector has to be gone by the time the entry
		// returns, unlike a closed window, which the next test waits for.
		QVERIFY(first.isNull());
		QCOMPARE(OpenProjectors().size(), 1);
		ZIZProjector *second = w->monitorProjectors[0];
		QCOMPARE(second->GetProjectorType(), ProjectorTypePreview);
		QCOMPARE(second->GetMonitor(), 0);
		QCOMPARE(second->geometry(), QGuiApplication::screens()[0]->geometry());
	}

	void aClosedWindowsSlotIsReused()
	{
		QMetaObject::invokeMethod(w, "OpenPreviewWindow", Qt::DirectConnection);
		QMetaObject::invokeMethod(w, "OpenSceneWindow", Qt::DirectConnection);
		QCOMPARE(w->windowProjectorSlots.size(), 2);
		QPointer<ZIZProjector> a = w->windowProjectorSlots[0];
		QPointer<ZIZProjector> b = w->windowProjectorSlots[1];
		QCOMPARE(a->windowTitle(), LocaleQText("PreviewWindow"));
		QCOMPARE(b->windowTitle(), LocaleQText("SceneWindow") + " - " + actions::CurrentSceneName(w));
		QCOMPARE(a->size(), QSize(480, 270));

		a->close();
		// The slot becomes free only when the window is really destroyed, which happens after
		// close() has returned.
		QVERIFY(QTest::qWaitFor([&]() { return a.isNull(); }, 5000));
		QMetaObject::invokeMethod(w, "OpenMultiviewWindow", Qt::DirectConnection);
		// Still two slots: the multiview took the empty slot 0 instead of adding a third, and the
		// scene window stayed in slot 1.
		QCOMPARE(w->windowProjectorSlots.size(), 2);
		QCOMPARE(w->windowProjectorSlots[0]->GetProjectorType(), ProjectorTypeMultiview);
		QCOMPARE(w->windowProjectorSlots[1].data(), b.data());
	}

	void entriesWithoutTheirSourceOpenNothing()
	{
		// Raised just around the change of the current row and lowered again before the entries
		// run, so they are tried in the window's normal state.
		w->sceneChanging = true;
		w->ui->scenes->setCurrentItem(nullptr);
		w->sceneChanging = false;
		QVERIFY(!w->GetCurrentScene());
		// With no current scene there is no selected source either, so the windowed and the
		// full-screen entries for both have nothing to show.
		for (const char *slot : {"OpenSceneWindow", "OpenSourceWindow", "OpenSceneProjector", "OpenSourceProjector"})
			QMetaObject::invokeMethod(w, slot, Qt::DirectConnection);
		QVERIFY(OpenProjectors().isEmpty());
	}
};

/* Eleven X screens, the first 2560x1440. */
class TestElevenScreens : public ProjectorTestBase {
	Q_OBJECT

private slots:

	void theEntriesNameEveryScreen()
	{
		QCOMPARE(QGuiApplication::screens().size(), 11);
		QMenu menu;
		AddProjectorMenuMonitors(&menu, w, SLOT(OpenPreviewProjector()));
		const QList<QAction *> entries = menu.actions();
		QCOMPARE(entries.size(), 11);
		QCOMPARE(entries[0]->text(), QString("Display 1: 2560x1440 @ 0,0"));
		// The text counts from 1 and the property from 0, so "Display 11" carries monitor 10.
		// Separate X screens each have their own origin, hence 0,0 here too.
		QCOMPARE(entries[10]->text(), QString("Display 11: 256x144 @ 0,0"));
		for (int i = 0; i < entries.size(); i++)
			QCOMPARE(entries[i]->property("monitor").toInt(), i);
	}

	void theEleventhScreenIsRefused()
	{
		// There is room for ten full-screen projectors: number 10 is refused with a null result
		// although the screen exists, and number 9 is the last that opens.
		QVERIFY(!w->OpenProjector(nullptr, 10, QString(), ProjectorTypePreview));
		QVERIFY(OpenProjectors().isEmpty());
		QVERIFY(w->OpenProjector(nullptr, 9, QString(), ProjectorTypePreview));
		QCOMPARE(w->monitorProjectors[9]->screen(), QGuiApplication::screens()[9]);
	}
};

// One run covers one set of screens, so the environment variable picks which class runs. Its
// presence alone counts, even with an empty value.
int main(int argc, char **argv)
{
	actions::Options options;
	if (!getenv("PROJECTORS_ELEVEN_SCREENS")) {
		options.extraScreens = {QSize(1280, 720)};
		return actions::RunTests<TestProjectors>(argc, argv, options);
	}
	// The entries are compared with English text, so the language has to be fixed.
	options.language = "en-US";
	options.width = 2560;
	options.height = 1440;
	// Ten extra screens and the first one make the eleven.
	options.extraScreens.assign(10, QSize(256, 144));
	return actions::RunTests<TestElevenScreens>(argc, argv, options);
}

#include "test-projectors.moc"
