/* Studio mode on a real main window: entering and leaving, what the
 * program (output channel 0) and the preview show, the options column and
 * its settings menu, the program view's fitting, and a window that starts
 * in the mode. The composed canvas is read frame by frame. */

#include "action-harness.hpp"
#include "qt-display.hpp"
#include "transitions/transition-support.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QWidgetAction>

using namespace actions;
using namespace trtest;

namespace {

// Scene 1 is filled red and scene 2 blue, so one pixel from the centre of the canvas tells which
// scene is on the output, while ShowsScene() tells whether it is there as itself or as a copy.
// Regular() puts the window back into a known state before each test. The low byte of these values
// is red and the third byte blue: 0xFF0000FF is opaque red.
const uint32_t kRed = 0xFF0000FF;
const uint32_t kBlue = 0xFFFF0000;
const uint32_t kGreen = 0xFF00FF00;

/* Counts the starts of whatever transition is on channel 0 when made. */
class Starts {
public:
	// Holds the transition for the life of the counter, so the destructor disconnects from the
	// same object even if channel 0 has changed since. Make it before the action under test, as
	// earlier starts are not counted.
	Starts() : transition(ZIZSourceTake(ziz_get_output_source(0)))
	{
		signal_handler_connect(ziz_source_get_signal_handler(transition), "transition_start", &Starts::On, this);
	}
	~Starts()
	{
		// The callback and the pointer must match those given at connection; otherwise the signal
		// would keep calling into a destroyed counter.
		signal_handler_disconnect(ziz_source_get_signal_handler(transition), "transition_start", &Starts::On,
					  this);
	}
	int Count() const { return count; }

private:
	static void On(void *param, calldata_t *) { static_cast<Starts *>(param)->count++; }
	ZIZSource transition;
	// Atomic, so that a start signalled on another thread can be counted while the test reads
	// Count().
	std::atomic<int> count{0};
};

// Looks the scene up by name on each call, so it finds the new object after the scenes have been
// rebuilt.
ZIZSource SceneSource(int n)
{
	return ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8().constData()));
}

QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

/* The program side is the scene itself, or a private copy of it. */
bool ShowsScene(ziz_source_t *scene, bool duplicate)
{
	ZIZSource side = ProgramSide();
	// An empty output, or one that holds something other than a scene, fails here whichever form
	// is expected.
	if (!side || !ziz_scene_from_source(side))
		return false;
	if (!duplicate)
		return side == scene;
	// A copy carries the scene's name, yet looking that name up must still find the original. This
	// shows that the copy is private and does not shadow the listed scene.
	ZIZSource listed = ZIZSourceTake(ziz_get_source_by_name(ziz_source_get_name(side)));
	return side != scene && NameOf(side) == NameOf(scene) && listed == scene;
}

// Finds the quick transition buttons by their "id" property. Widgets without it read as 0 and are
// skipped, as are layout items that hold no widget, so an id of 0 would not be counted.
QList<QWidget *> QuickButtons(QWidget *options)
{
	QList<QWidget *> buttons;
	if (!options)
		return buttons;
	for (int i = 0; i < options->layout()->count(); i++)
		if (QWidget *w = options->layout()->itemAt(i)->widget(); w && w->property("id").toInt() != 0)
			buttons << w;
	return buttons;
}

// Searches all descendants and returns the first match, or null if there is none. The options
// column must exist, so studio mode has to be on.
QPushButton *ThemedButton(QWidget *options, const char *themeID)
{
	for (QPushButton *b : options->findChildren<QPushButton *>())
		if (b->property("themeID").toString() == themeID)
			return b;
	return nullptr;
}

} // namespace

// Qt Test runs the slots in the order they are declared, with init() before each test and each
// data row. The last test closes the shared window and stores a new one in w, which
// cleanupTestCase() then closes.
class TestStudioMode : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	// Has to be called again whenever the scenes are rebuilt, since the colours belong to the
	// scene objects and not to their names.
	void FillTabScenes()
	{
		FillScene(ziz_scene_from_source(SceneSource(1)), kRed, "red");
		FillScene(ziz_scene_from_source(SceneSource(2)), kBlue, "blue");
	}

	/* Regular mode with scene 1 cut in, the defaults of the three switches. */
	void Regular()
	{
		// Leaving the mode comes first: a scene change made in the mode lands in the preview, so
		// scene 1 might not reach the output.
		w->SetPreviewProgramMode(false);
		w->sceneDuplicationMode = true;
		w->swapScenesMode = true;
		w->editPropertiesMode = false;
		w->ui->transitionDuration->setValue(300);
		w->SetCurrentScene(SceneSource(1), true, false);
	}

private slots:
	void initTestCase()
	{
		w = OpenWindow();
		QVERIFY(w);
		FillTabScenes();
	}

	void init() { Regular(); }

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void entryCutsTheCurrentSceneIntoTheProgram_data()
	{
		QTest::addColumn<bool>("duplicate");
		QTest::newRow("duplication on") << true;
		QTest::newRow("duplication off") << false;
	}

	void entryCutsTheCurrentSceneIntoTheProgram()
	{
		QFETCH(bool, duplicate);
		w->sceneDuplicationMode = duplicate;
		CentreLog frames;
		// Waits until the picture is red before the mode is entered, so that a frame of another
		// colour later on can be blamed on the entry.
		QVERIFY(frames.Settles(IsRed));
		// Hooks the transition that is on channel 0 before the switch; the entry must not start
		// it.
		Starts starts;
		// The log adds up over the whole run, so the checks compare against a count taken
		// beforehand.
		const int entries = mw::Log().Count("Switched to Preview/Program mode");

		// The list length is compared after the switch to show that a private copy does not turn
		// up as an additional scene.
		const int listed = w->ui->scenes->count();
		w->SetPreviewProgramMode(true);
		QVERIFY(w->previewProgramMode);
		QVERIFY(w->ui->modeSwitch->isChecked());
		QVERIFY(ShowsScene(SceneSource(1), duplicate));
		QCOMPARE(w->ui->scenes->count(), listed);
		// Even when the output shows a copy, programScene refers to the original scene, not to the
		// copy.
		QCOMPARE(ZIZSourceTake(ziz_weak_source_get_source(w->programScene)).Get(), SceneSource(1).Get());
		QCOMPARE(ZIZSourceTake(ziz_weak_source_get_source(w->lastScene)).Get(), SceneSource(1).Get());
		QVERIFY(w->programDisplay && w->programOptions && w->programLabel && w->transitionButton);
		/* A cut: the picture never leaves the red scene. */
		QTest::qWait(300);
		QCOMPARE(starts.Count(), 0);
		for (const Pixel &p : frames.Frames())
			QVERIFY(IsRed(p));

		// Entering twice must do nothing the second time: the same program view, still two
		// displays in the window (preview and program), and one new log line. The guarded pointer
		// turns null if the view is destroyed, so a rebuilt view fails the comparison.
		QPointer<VIVODAdidavu> view = w->programDisplay;
		w->SetPreviewProgramMode(true);
		QCOMPARE(w->programDisplay.data(), view.data());
		QCOMPARE(w->findChildren<VIVODAdidavu *>().size(), 2);
		QCOMPARE(mw::Log().Count("Switched to Preview/Program mode"), entries + 1);
		const std::vector<std::string> lines = mw::Log().Lines();
		const int at = mw::Log().Find("Switched to Preview/Program mode", 0);
		// Checked before indexing, because the matching entry could be the last one in the log.
		QVERIFY(at >= 0 && size_t(at + 1) < lines.size());
		QCOMPARE(lines[size_t(at + 1)], "300 " + std::string(48, '-'));
	}

	/* The preview takes the scene; the Transition button sends it with the
	 * list's fade; swapping brings the old program scene back. */
	void sceneChangesStayInThePreviewUntilTheTransition()
	{
		w->SetPreviewProgramMode(true);
		CentreLog frames;
		QVERIFY(frames.Settles(IsRed));

		w->SetCurrentScene(SceneSource(2), false, false);
		QCOMPARE(CurrentSceneName(w), TabSceneName(2));
		QVERIFY(ShowsScene(SceneSource(1), true));
		// Something that must not happen cannot be polled for, so this waits a fixed time to let a
		// mistaken transition show, then looks at the recorded frames.
		QTest::qWait(400);
		for (const Pixel &p : frames.Frames())
			QVERIFY(IsRed(p));

		Starts starts;
		w->transitionButton->click();
		QTRY_COMPARE_WITH_TIMEOUT(starts.Count(), 1, 3000);
		QVERIFY(frames.Settles(IsBlue));
		QTRY_VERIFY(ShowsScene(SceneSource(2), true));
		// Before the click the program had scene 1 and the preview scene 2. After it they have
		// changed places, so the current scene, which is the preview's, is scene 1 again. The swap
		// may come after the picture has settled, hence the polling.
		QTRY_COMPARE_WITH_TIMEOUT(CurrentSceneName(w), TabSceneName(1), 3000);
		QVERIFY(w->transitionButton->isEnabled());
		// The options column must be usable again once the transition is over, not just the
		// Transition button.
		for (QWidget *child : w->programOptions->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
			QVERIFY(child->isEnabled());

		/* Swap off: the preview keeps the scene it had. */
		w->swapScenesMode = false;
		// The preview now holds scene 1 and the program scene 2. Sending scene 1 without a swap
		// leaves it on both sides; with a swap the preview would have gone to scene 2.
		w->TransitionClicked();
		QVERIFY(frames.Settles(IsRed));
		QTest::qWait(200);
		QCOMPARE(CurrentSceneName(w), TabSceneName(1));
	}

	void settingsMenuSwitchesAndRecutsTheProgram()
	{
		w->SetPreviewProgramMode(true);
		QVERIFY(ShowsScene(SceneSource(1), true));
		QPushButton *config = ThemedButton(w->programOptions, "configIconSmall");
		QVERIFY(config);

		// The recorder notes the entries of each menu that opens and picks the one named in
		// trigger. The trigger has to be set before the click that opens the menu.
		MenuRecorder menus;
		menus.trigger = LocaleQText("QuickTransitions.DuplicateScene");
		config->click();
		QCOMPARE(menus.menus.size(), 1);
		QCOMPARE(menus.menus[0], (QStringList{LocaleQText("QuickTransitions.DuplicateScene"),
						      LocaleQText("QuickTransitions.EditProperties"),
						      LocaleQText("QuickTransitions.SwapScenes")}));
		QVERIFY(menus.disabled[0].isEmpty());
		QVERIFY(!w->sceneDuplicationMode);
		// The switch acts at once: the copy on the output is replaced by the scene itself, without
		// waiting for a transition.
		QVERIFY(ShowsScene(SceneSource(1), false));

		/* Without duplication the second switch is off limits. */
		menus.trigger.clear();
		// With an empty trigger the menu is only recorded and nothing is picked, so the switches
		// stay as they are.
		config->click();
		QCOMPARE(menus.disabled.last(), QStringList{LocaleQText("QuickTransitions.EditProperties")});

		menus.trigger = LocaleQText("QuickTransitions.DuplicateScene");
		config->click();
		QVERIFY(w->sceneDuplicationMode);
		QVERIFY(ShowsScene(SceneSource(1), true));

		menus.trigger = LocaleQText("QuickTransitions.SwapScenes");
		config->click();
		QVERIFY(!w->swapScenesMode);
	}

	void studioModeAlwaysShowsThePreview()
	{
		// Turns the preview off in regular mode. Studio mode has to show it regardless, and
		// leaving the mode has to hide it again.
		w->previewDisplayEnabled = false;
		QMetaObject::invokeMethod(w, "EnablePreviewDisplay", Q_ARG(bool, false));
		w->SetPreviewProgramMode(true);
		QVERIFY(w->ui->preview->isVisible());
		QVERIFY(ziz_display_enabled(w->ui->preview->GetDisplay()));
		w->SetPreviewProgramMode(false);
		QVERIFY(!w->ui->preview->isVisible());
		QVERIFY(!ziz_display_enabled(w->ui->preview->GetDisplay()));
		// Regular() does not reset the preview display, so it is turned back on here for the tests
		// that follow.
		w->previewDisplayEnabled = true;
		QMetaObject::invokeMethod(w, "EnablePreviewDisplay", Q_ARG(bool, true));
	}

	void leavingKeepsTheProgramOnTheOutput_data()
	{
		QTest::addColumn<bool>("programDeleted");
		QTest::newRow("program scene alive") << false;
		QTest::newRow("program scene deleted") << true;
	}

	void leavingKeepsTheProgramOnTheOutput()
	{
		QFETCH(bool, programDeleted);
		ZIZSource program = SceneSource(1);
		if (programDeleted) {
			// A scene of its own is used for the deletion, so the two tab scenes survive for the
			// later tests.
			ZIZScene extra = ZIZSceneTake(ziz_scene_create("studio extra"));
			FillScene(extra, kGreen, "green");
			program = ziz_scene_get_source(extra);
			w->SetCurrentScene(program, true, false);
		}
		// The list is emptied first so that the three entries added below are the only ones to
		// count. They are added after entering the mode, when the options column exists to receive
		// their buttons.
		w->ClearQuickTransitions();
		w->SetPreviewProgramMode(true);
		for (int i = 0; i < 3; i++) {
			const int id = w->nextQuickTransitionId++;
			w->quickTransitions.emplace_back(ZIZSource(w->fadeTransition), 300, id);
			w->AddQuickTransitionId(id);
		}
		QCOMPARE(QuickButtons(w->programOptions).size(), 3);
		// Gives the preview a different scene from the program, so the result shows which of the
		// two was kept.
		w->SetCurrentScene(SceneSource(2), false, false);

		if (programDeleted) {
			ziz_source_remove(program);
			// This reference must go as well, or the weak reference in programScene would still
			// resolve. The check then polls until the other holders have let go.
			program = nullptr;
			QTRY_VERIFY(!ZIZSourceTake(ziz_weak_source_get_source(w->programScene)));
		}

		CentreLog frames;
		const int leaves = mw::Log().Count("Switched to regular Preview mode");
		w->SetPreviewProgramMode(false);
		QVERIFY(!w->previewProgramMode);
		QVERIFY(!w->ui->modeSwitch->isChecked());
		QVERIFY(!w->programOptions && !w->programDisplay && !w->programLabel && !w->programWidget);
		// The quick transitions stay in the list after the options column is gone, so their button
		// pointers must be null rather than point at deleted widgets.
		for (const QuickTransition &qt : w->quickTransitions)
			QVERIFY(!qt.button);
		QVERIFY(!ZIZSourceTake(ziz_weak_source_get_source(w->lastScene)));
		QVERIFY(!ZIZSourceTake(ziz_weak_source_get_source(w->programScene)));
		QCOMPARE(mw::Log().Count("Switched to regular Preview mode"), leaves + 1);
		const int at = mw::Log().Find("Switched to regular Preview mode", 0);
		QCOMPARE(mw::Log().Lines()[size_t(at + 1)], "300 " + std::string(48, '-'));

		// With the program scene deleted, the preview's scene 2 goes to the output. Otherwise
		// scene 1 becomes the current scene again. Either way the output ends up with the listed
		// scene itself, not a copy.
		if (programDeleted) {
			QCOMPARE(CurrentSceneName(w), TabSceneName(2));
			QVERIFY(ProgramSide() == SceneSource(2));
			QVERIFY(frames.Settles(IsBlue));
		} else {
			QCOMPARE(CurrentSceneName(w), TabSceneName(1));
			QVERIFY(ProgramSide() == SceneSource(1));
			QVERIFY(frames.Settles(IsRed));
		}
		w->ClearQuickTransitions();
	}

	void labelAndLayoutFollowTheirSettings()
	{
		config_t *global = AppGlobalConfig();
		config_set_bool(global, "BasicWindow", "StudioModeLabels", false);
		config_set_bool(global, "BasicWindow", "StudioPortraitLayout", true);
		w->SetPreviewProgramMode(true);
		QVERIFY(w->programLabel->isHidden());
		// ResetUI() must not bring back a label that the setting hides.
		w->ResetUI();
		QVERIFY(w->programLabel->isHidden());
		QCOMPARE(w->ui->previewLayout->direction(), QBoxLayout::TopToBottom);
		QCOMPARE(w->programLabel->text(), LocaleQText("StudioMode.Program"));
		QCOMPARE(w->programLabel->property("themeID").toString(), QString("previewProgramLabels"));

		// The settings are changed outside the mode, so that the next entry builds the program
		// side with the new values.
		w->SetPreviewProgramMode(false);
		config_set_bool(global, "BasicWindow", "StudioModeLabels", true);
		config_set_bool(global, "BasicWindow", "StudioPortraitLayout", false);
		w->SetPreviewProgramMode(true);
		QVERIFY(!w->programLabel->isHidden());
		QCOMPARE(w->ui->previewLayout->direction(), QBoxLayout::LeftToRight);
		QCOMPARE(w->ui->previewLayout->indexOf(w->programOptions), w->ui->previewLayout->indexOf(w->ui->preview) + 1);
		QCOMPARE(w->ui->previewLayout->indexOf(w->programWidget), w->ui->previewLayout->indexOf(w->programOptions) + 1);
	}

	/* 820 x 380 pixels for a 1920 x 1080 canvas: a third, centred across. */
	void programViewFitsTheCanvas()
	{
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(ovi.base_width, 1920u);
		QCOMPARE(ovi.base_height, 1080u);
		w->SetPreviewProgramMode(true);
		// A fixed size keeps the layout from stretching the view. Both the size and the display
		// are polled for, since neither has to be ready at once.
		w->programDisplay->setFixedSize(820, 380);
		QTRY_VERIFY(w->programDisplay->GetPixelSize() == QSize(820, 380));
		QTRY_VERIFY(w->programDisplay->GetDisplay());
		w->ResizeProgram(ovi.base_width, ovi.base_height);

		ZIZBasic::ProgramRect rect;
		float scale = 0;
		// The comma expression reads the placement anew on each poll; otherwise the same stale
		// rectangle would be tested until the time ran out.
		QTRY_VERIFY_WITH_TIMEOUT((w->GetProgramPlacement(rect, scale), rect.cx == 640), 3000);
		// At a third, 1920 x 1080 becomes 640 x 360. Across, (820 - 640) / 2 = 90 pixels are left
		// on each side; down, (380 - 360) / 2 = 10.
		QCOMPARE(rect.x, 90);
		QCOMPARE(rect.y, 10);
		QCOMPARE(rect.cy, 360);
		QCOMPARE(scale, 1.0f / 3.0f);

		/* Resizes while the graphics thread draws: the placement stays one
		 * of the fitted ones. */
		for (int i = 0; i < 200; i++) {
			// The two widths change which side limits the fit. At 420 it is the width, as 420 /
			// 1920 = 0.22 is below 380 / 1080 = 0.35; at 820 the width would allow 0.43, so the
			// height limits it.
			w->programDisplay->setFixedSize(i % 2 ? 820 : 420, 380);
			QCoreApplication::processEvents();
			w->ResizeProgram(ovi.base_width, ovi.base_height);
		}
		w->programDisplay->setFixedSize(820, 380);
		QTRY_VERIFY(w->programDisplay->GetPixelSize() == QSize(820, 380));
		w->ResizeProgram(ovi.base_width, ovi.base_height);
		QTRY_VERIFY_WITH_TIMEOUT((w->GetProgramPlacement(rect, scale), rect.cx == 640 && rect.x == 90), 3000);
	}

	/* A collection loaded in the mode rebuilds the scenes: the program
	 * takes the new first scene itself, with duplication on, so what is
	 * added to the new scene is on the output at once. */
	void newScenesInStudioModeReachTheProgram()
	{
		w->SetPreviewProgramMode(true);
		QVERIFY(w->sceneDuplicationMode);
		w->CreateDefaultScene(false);
		QVERIFY(w->previewProgramMode);
		QCOMPARE(CurrentSceneName(w), TabSceneName(1));
		// Expects the scene itself although duplication is on, unlike an ordinary entry into the
		// mode.
		QVERIFY(ShowsScene(SceneSource(1), false));
		QCOMPARE(ZIZSourceTake(ziz_weak_source_get_source(w->programScene)).Get(), SceneSource(1).Get());
		CentreLog frames;
		FillTabScenes();
		QVERIFY(frames.Settles(IsRed));
	}

	/* A window that starts in the mode (the option or the saved setting):
	 * the program carries the first scene itself until the first
	 * transition, whatever duplication says, the tabs only change the
	 * preview, and the default quick transitions get no buttons. The
	 * transition then follows duplication. */
	void aWindowStartingInStudioModeStreamsItsScene_data()
	{
		QTest::addColumn<bool>("option");
		QTest::addColumn<bool>("duplicate");
		QTest::newRow("option, default duplication") << true << true;
		QTest::newRow("setting, no duplication") << false << false;
	}

	void aWindowStartingInStudioModeStreamsItsScene()
	{
		// The window has to be closed before the settings are changed, so that the new one starts
		// with them.
		QVERIFY(mw::CloseMainWindow());
		config_t *global = AppGlobalConfig();
		QFETCH(bool, option);
		QFETCH(bool, duplicate);
		// Removing the value lets the default apply, which this row expects to be on.
		if (duplicate)
			config_remove_value(global, "BasicWindow", "SceneDuplicationMode");
		else
			config_set_bool(global, "BasicWindow", "SceneDuplicationMode", false);
		// Exactly one of the two ways in is active in each row, so neither can hide a failure of
		// the other.
		config_set_bool(global, "BasicWindow", "PreviewProgramMode", !option);
		opt_studio_mode = option;

		w = OpenWindow();
		QVERIFY(w);
		// The option counts for one start only: opening the window has cleared it.
		QVERIFY(!opt_studio_mode);
		QVERIFY(w->previewProgramMode);
		QCOMPARE(w->sceneDuplicationMode, duplicate);
		QCOMPARE(CurrentSceneName(w), TabSceneName(1));
		QVERIFY(ShowsScene(SceneSource(1), false));
		QCOMPARE(ZIZSourceTake(ziz_weak_source_get_source(w->lastScene)).Get(), SceneSource(1).Get());
		// The two default entries are in the list even though the options column shows no buttons
		// for them.
		QCOMPARE(w->quickTransitions.size(), size_t(2));
		QVERIFY(QuickButtons(w->programOptions).isEmpty());

		FillTabScenes();
		w->ui->tabArea->setCurrentScene(2);
		QTRY_COMPARE(CurrentSceneName(w), TabSceneName(2));
		QVERIFY(ShowsScene(SceneSource(1), false));

		/* The colours added after the start are on the output. */
		CentreLog frames;
		QVERIFY(frames.Settles(IsRed));
		w->TransitionClicked();
		QVERIFY(frames.Settles(IsBlue));
		QTRY_VERIFY(ShowsScene(SceneSource(2), duplicate));

		w->SetPreviewProgramMode(false);
		// Regular() resets the switch in the window but not the stored setting, so that is put
		// back here.
		config_set_bool(global, "BasicWindow", "SceneDuplicationMode", true);
	}
};

ACTIONS_TEST_MAIN(TestStudioMode)

#include "test-studio-mode.moc"
