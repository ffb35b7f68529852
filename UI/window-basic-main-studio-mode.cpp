/* Studio mode: the preview prepares the current scene of the list while
 * the program, output channel 0 and so the stream, stays put until a
 * transition sends the preview there. The program view and the options
 * column live only while the mode is on. GUI thread, except RenderProgram
 * (graphics thread). */

#include "window-basic-main.hpp"

#include "qt-display.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

// Switches studio mode on and off and draws the program beside the preview. SetPreviewProgramMode
// builds the program view and the options column, or puts the program's scene back into the
// preview and deletes them. ProgramTakesCurrentScene puts the current scene, or a duplicate of it,
// into the transition on channel 0 and records it as both lastScene and programScene. The view's
// placement is shared between threads under programMutex: ResizeProgram sets scale and position on
// the GUI thread, and RenderProgram adds the size and draws on the graphics thread.
static const char kDashes[] = "------------------------------------------------";

void ZIZBasic::SetStudioPreviewScene(ziz_source_t *scene)
{
	ZIZSource previous = ZIZSourceTake(ziz_weak_source_get_source(lastScene));
	if (previous == scene)
		return;
	// The new scene is counted before the old one is let go, so a source used by both never drops
	// to zero in between. lastScene names the scene that holds this count, and each increment must
	// meet one decrement.
	if (scene)
		ziz_source_inc_showing(scene);
	if (previous)
		ziz_source_dec_showing(previous);
	lastScene = ZIZWeakSourceTake(ziz_source_get_weak_source(scene));
}

void ZIZBasic::ProgramTakesCurrentScene(bool duplicateScene)
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	ziz_source_t *source = ziz_scene_get_source(scene);

	/* The transition keeps what it shows; the duplicate's last holder is
	 * the transition once this returns. */
	ZIZScene duplicate;
	// A duplicate keeps later moves in the preview off the program. PRIVATE_REFS still shares the
	// sources, so changed properties do reach it; PRIVATE_COPY copies the sources as well. Without
	// a duplicate both views show the same scene.
	if (duplicateScene)
		duplicate = ZIZSceneTake(ziz_scene_duplicate(
			scene, nullptr, editPropertiesMode ? ZIZ_SCENE_DUP_PRIVATE_COPY : ZIZ_SCENE_DUP_PRIVATE_REFS));

	ZIZSource transition = ZIZSourceTake(ziz_get_output_source(0));
	ziz_transition_set(transition, duplicate ? ziz_scene_get_source(duplicate) : source);

	SetStudioPreviewScene(source);
	// Records the scene from the list and not the duplicate, so leaving the mode or cutting again
	// can find it.
	SetProgramScene(source);
}

void ZIZBasic::SetPreviewProgramMode(bool enabled)
{
	if (enabled == previewProgramMode)
		return;

	ui->modeSwitch->setChecked(enabled);
	// Changed before the widgets are touched: the quick-transition functions below test this flag
	// and so leave the column alone while it is being deleted.
	previewProgramMode.exchange(enabled);

	if (enabled) {
		/* Studio mode always shows the preview. */
		if (!previewDisplayEnabled)
			EnablePreviewDisplay(true);

		CreateProgramDisplay();
		CreateProgramOptions();

		ProgramTakesCurrentScene(sceneDuplicationMode);
		// Comes after CreateProgramOptions because the quick-transition buttons sit in that
		// column.
		RefreshQuickTransitions();

		programLabel = new QLabel(LocaleQText("StudioMode.Program"));
		programLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
		programLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
		programLabel->setProperty("themeID", "previewProgramLabels");
		programLabel->setVisible(config_get_bool(AppGlobalConfig(), "BasicWindow", "StudioModeLabels"));

		programWidget = new QWidget();
		programLayout = new QVBoxLayout(programWidget);
		programLayout->setContentsMargins(0, 0, 0, 0);
		programLayout->setSpacing(0);
		programLayout->addWidget(programLabel);
		programLayout->addWidget(programDisplay);

		ui->previewLayout->addWidget(programOptions);
		ui->previewLayout->setAlignment(programOptions, Qt::AlignCenter);
		ui->previewLayout->addWidget(programWidget);

		blog(LOG_INFO, "Switched to Preview/Program mode");
		blog(LOG_INFO, "%s", kDashes);
	} else {
		ZIZSource program = ZIZSourceTake(ziz_weak_source_get_source(programScene));
		ZIZSource shown;
		if (program) {
			// The scene on air wins over the one being prepared. With A in the program and B in
			// the preview, leaving the mode selects A, and the stream does not jump to B. If A no
			// longer exists, the current scene goes on air.
			SetCurrentScene(program, true, false);
			shown = program;
		} else {
			shown = GetCurrentSceneSource();
		}
		TransitionToScene(shown, true);

		delete programOptions;
		// The display and the label are children of programWidget. Deleting them first takes them
		// out of it, so they are not freed twice.
		delete programDisplay;
		delete programLabel;
		delete programWidget;

		// Must run while lastScene is still set, or the showing count taken for that scene would
		// never be given back.
		SetStudioPreviewScene(nullptr);
		lastScene = nullptr;
		SetProgramScene(nullptr);
		swapScene = nullptr;

		// The buttons were deleted together with the options column, so these pointers must not be
		// used again.
		for (QuickTransition &qt : quickTransitions)
			qt.button = nullptr;

		// The preview was switched on just for studio mode, and goes off again if the setting says
		// so.
		if (!previewDisplayEnabled)
			EnablePreviewDisplay(false);

		blog(LOG_INFO, "Switched to regular Preview mode");
		blog(LOG_INFO, "%s", kDashes);
	}

	ResetUI();
	UpdateTitleBar();
}

void ZIZBasic::on_modeSwitch_clicked()
{
	/* The lecturer chose the mode: the close stores it. */
	studioModeFromOption = false;
	// Decides by the mode itself, not by the button, whose checked state a click may already have
	// flipped. SetPreviewProgramMode then brings the button into line.
	SetPreviewProgramMode(!previewProgramMode);
}

/* ---- program view ------------------------------------------------------- */

static void ResizeProgramToCanvas(ZIZBasic *main)
{
	ziz_video_info ovi;
	if (ziz_get_video_info(&ovi))
		main->ResizeProgram(ovi.base_width, ovi.base_height);
}

void ZIZBasic::CreateProgramDisplay()
{
	// Made without a parent; it gets one when SetPreviewProgramMode adds it to programLayout.
	programDisplay = new VIVODAdidavu();
	programDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	programDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(programDisplay.data(), &QWidget::customContextMenuRequested, this,
		&ZIZBasic::on_program_customContextMenuRequested);
	connect(programDisplay.data(), &VIVODAdidavu::DisplayResized, this, [this]() { ResizeProgramToCanvas(this); });
	// The draw callback needs the graphics display, so it is registered only when the view reports
	// that this has been created.
	connect(programDisplay.data(), &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *view) {
		ziz_display_add_draw_callback(view->GetDisplay(), ZIZBasic::RenderProgram, this);
		ResizeProgramToCanvas(this);
	});
}

void ZIZBasic::GetProgramPlacement(ProgramRect &rect, float &scale) const
{
	std::lock_guard<std::mutex> lock(programMutex);
	// cx and cy are written by RenderProgram, so until the next frame they can lag behind a new
	// scale.
	rect = programRect;
	scale = programScale;
}

void ZIZBasic::ResizeProgram(uint32_t cx, uint32_t cy)
{
	if (!programDisplay || cx == 0 || cy == 0)
		return;

	const QSize pixels = programDisplay->GetPixelSize();
	// Leaves a margin of 10 pixels on each side, added back in x and y below. A 2000x1000 canvas
	// in a 1020x820 view has 1000x800 to fill: scale 0.5, drawn 1000x500, at x = 10 and y = 400 -
	// 250 + 10 = 160.
	const int w = std::max(pixels.width() - 20, 0);
	const int h = std::max(pixels.height() - 20, 0);
	const double baseAspect = double(cx) / double(cy);

	float scale;
	int drawnW, drawnH;
	// The test for h comes first to avoid a division by zero; a view without height takes the
	// width branch.
	if (h > 0 && double(w) / double(h) > baseAspect) {
		scale = float(h) / float(cy);
		drawnW = int(baseAspect * double(h));
		drawnH = h;
	} else {
		scale = float(w) / float(cx);
		drawnW = w;
		drawnH = int(double(w) / baseAspect);
	}

	std::lock_guard<std::mutex> lock(programMutex);
	programScale = scale;
	programRect.x = w / 2 - drawnW / 2 + 10;
	programRect.y = h / 2 - drawnH / 2 + 10;
}

void ZIZBasic::RenderProgram(void *data, uint32_t, uint32_t)
{
	ZIZBasic *window = static_cast<ZIZBasic *>(data);

	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi))
		return;

	ProgramRect rect;
	{
		std::lock_guard<std::mutex> lock(window->programMutex);
		window->programRect.cx = int(float(ovi.base_width) * window->programScale);
		window->programRect.cy = int(float(ovi.base_height) * window->programScale);
		// Copied so that the lock is free again before drawing, and a resize does not wait for the
		// frame.
		rect = window->programRect;
	}

	gs_viewport_push();
	gs_projection_push();
	// Drawing uses canvas units, and the viewport alone shrinks the result to the view.
	gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
	gs_set_viewport(rect.x, rect.y, rect.cx, rect.cy);

	window->DrawBackdrop(float(ovi.base_width), float(ovi.base_height));
	ziz_render_main_texture();
	gs_load_vertexbuffer(nullptr);

	gs_projection_pop();
	gs_viewport_pop();
}

/* ---- options column ---------------------------------------------------- */

static QPushButton *SmallIconButton(const char *themeID)
{
	QPushButton *button = new QPushButton();
	button->setFlat(true);
	button->setMaximumSize(22, 22);
	button->setProperty("themeID", themeID);
	return button;
}

/* The mode's three switches; the two that change what a duplicate is cut
 * the program over at once. */
static void RunStudioSettingsMenu(ZIZBasic *main)
{
	QMenu menu(main);
	auto addToggle = [&menu](const char *text, const char *tip, bool checked, bool enabled) {
		QAction *action = menu.addAction(LocaleQText(text));
		action->setToolTip(LocaleQText(tip));
		action->setCheckable(true);
		action->setChecked(checked);
		action->setEnabled(enabled);
		return action;
	};
	auto recutProgram = [main]() {
		// Sends the same scene to the program again so that its duplicate is remade under the new
		// setting. If the scene is gone, nothing is cut.
		ZIZSource program = ZIZSourceTake(ziz_weak_source_get_source(main->programScene));
		if (program)
			main->TransitionToScene(program, true);
	};

	QAction *duplicate = addToggle("QuickTransitions.DuplicateScene", "QuickTransitions.DuplicateSceneTT",
				       main->sceneDuplicationMode, true);
	QObject::connect(duplicate, &QAction::triggered, main, [main, recutProgram]() {
		main->sceneDuplicationMode = !main->sceneDuplicationMode;
		recutProgram();
	});
	// Can be chosen only while duplication is on, since ProgramTakesCurrentScene looks at
	// editPropertiesMode only when it makes a duplicate.
	QAction *editProperties = addToggle("QuickTransitions.EditProperties", "QuickTransitions.EditPropertiesTT",
					    main->editPropertiesMode, main->sceneDuplicationMode);
	QObject::connect(editProperties, &QAction::triggered, main, [main, recutProgram]() {
		main->editPropertiesMode = !main->editPropertiesMode;
		recutProgram();
	});
	QAction *swap = addToggle("QuickTransitions.SwapScenes", "QuickTransitions.SwapScenesTT", main->swapScenesMode,
				  true);
	QObject::connect(swap, &QAction::triggered, main, [main]() { main->swapScenesMode = !main->swapScenesMode; });

	// A QMenu does not show its actions' tool tips by default, so they are put up by hand.
	QObject::connect(&menu, &QMenu::hovered, &menu, [&menu](QAction *action) {
		QToolTip::showText(QCursor::pos(), action->toolTip(), &menu, menu.actionGeometry(action));
	});
	menu.exec(QCursor::pos());
}

void ZIZBasic::CreateProgramOptions()
{
	programOptions = new QWidget();
	QVBoxLayout *layout = new QVBoxLayout(programOptions);
	layout->setSpacing(4);

	QPushButton *configTransitions = SmallIconButton("configIconSmall");
	QPushButton *addQuickTransition = SmallIconButton("addIconSmall");

	QHBoxLayout *mainButtonLayout = new QHBoxLayout();
	mainButtonLayout->setSpacing(2);
	transitionButton = new QPushButton(LocaleQText("Transition"));
	mainButtonLayout->addWidget(transitionButton);
	mainButtonLayout->addWidget(configTransitions);

	QHBoxLayout *quickTransitionsRow = new QHBoxLayout();
	quickTransitionsRow->setSpacing(2);
	quickTransitionsRow->addWidget(new QLabel(LocaleQText("QuickTransitions")));
	quickTransitionsRow->addWidget(addQuickTransition);

	/* The quick-transition buttons go between the second row and the
	 * closing stretch (AddQuickTransitionId). */
	layout->addStretch(0);
	layout->addLayout(mainButtonLayout);
	layout->addLayout(quickTransitionsRow);
	layout->addStretch(0);

	connect(transitionButton.data(), &QAbstractButton::clicked, this, &ZIZBasic::TransitionClicked);
	connect(addQuickTransition, &QAbstractButton::clicked, this, [this]() {
		QMenu *menu = CreateTransitionMenu(this, nullptr);
		menu->exec(QCursor::pos());
		delete menu;
	});
	connect(configTransitions, &QAbstractButton::clicked, this, [this]() { RunStudioSettingsMenu(this); });
}

static void SetOptionsEnabled(QWidget *options, bool enabled)
{
	if (!options)
		return;
	// Direct children are enough: widgets in the nested rows have the column itself as parent,
	// because layouts are not widgets.
	for (QWidget *widget : options->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
		widget->setEnabled(enabled);
}

void ZIZBasic::EnableQuickTransitionWidgets()
{
	if (previewProgramMode)
		SetOptionsEnabled(programOptions, true);
}

void ZIZBasic::DisableQuickTransitionWidgets()
{
	if (previewProgramMode)
		SetOptionsEnabled(programOptions, false);
}
