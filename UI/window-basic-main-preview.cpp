/* The canvas in the preview widget: placement and scale, the per-frame
 * draw callback (graphics thread), the display switch and the menus of the
 * preview area. The placement is written on the GUI thread and read on the
 * graphics thread through atomics; a frame during a resize may use the
 * previous placement. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "ziz-app.hpp"

#include <util/profiler.h>

#include <QCursor>
#include <QMenu>
#include <QToolBar>

#include <cmath>

// Runs inside ziz_enter_graphics because the GUI thread does not own the graphics context. The
// five points walk the unit square and return to the start. Drawn as a triangle strip by
// DrawBackdrop they still cover it: points 1-2-3 give one half and 3-4-5 the other.
void ZIZBasic::InitPrimitives()
{
	profile_start("ZIZBasic::InitPrimitives");
	ziz_enter_graphics();

	gs_render_start(true);
	gs_vertex2f(0.0f, 0.0f);
	gs_vertex2f(0.0f, 1.0f);
	gs_vertex2f(1.0f, 1.0f);
	gs_vertex2f(1.0f, 0.0f);
	gs_vertex2f(0.0f, 0.0f);
	boxVertices = gs_render_save();

	ziz_leave_graphics();
	profile_end("ZIZBasic::InitPrimitives");
}

// Computes where the canvas (cx by cy) lies in the widget, in device pixels. The 20 pixels taken
// off here come back as a margin of 10 on each side at the end. Example: canvas 1000 x 500 in a
// widget of 820 x 620 leaves 800 x 600, so the scale is 0.8, the picture 800 x 400 and the corner
// (10, 110).
void ZIZBasic::ResizePreview(uint32_t cx, uint32_t cy)
{
	if (cx == 0 || cy == 0)
		return;

	ZIZBasicPreview *preview = ui->preview;
	QSize pixels = preview->GetPixelSize();
	const int targetW = pixels.width() - 20;
	const int targetH = pixels.height() - 20;
	int x, y;

	// Fixed scaling centres the canvas at the user's zoom and then adds the scroll offset. The
	// corner may be negative: 1000 pixels in a target of 800 start at -100 before the scroll and
	// the margin, so the canvas runs off both sides.
	if (preview->IsFixedScaling()) {
		const float scale = preview->GetScalingAmount();
		previewScale = scale;
		x = int((float(targetW) - float(cx) * scale) * 0.5f);
		y = int((float(targetH) - float(cy) * scale) * 0.5f);
		x = int(float(x) + preview->GetScrollX());
		y = int(float(y) + preview->GetScrollY());
	} else {
		const double targetAspect = double(targetW) / double(targetH);
		const double baseAspect = double(cx) / double(cy);
		int fittedW, fittedH;
		// The target is wider in shape than the canvas, so the height is the limit and bars remain
		// left and right. Otherwise the width is the limit, also when both shapes are equal.
		if (targetAspect > baseAspect) {
			previewScale = float(targetH) / float(cy);
			fittedW = int(baseAspect * double(targetH));
			fittedH = targetH;
		} else {
			previewScale = float(targetW) / float(cx);
			fittedW = targetW;
			fittedH = int(double(targetW) / baseAspect);
		}
		x = targetW / 2 - fittedW / 2;
		y = targetH / 2 - fittedH / 2;
	}

	// Only the corner is stored here; RenderMain fills in cx and cy from the scale.
	previewRect.x = x + 10;
	previewRect.y = y + 10;
}

// Fills the canvas area with black so that transparent parts of a scene do not show what lies
// behind. Needs the canvas projection RenderMain has set, since the unit square is scaled to
// canvas units.
void ZIZBasic::DrawBackdrop(float cx, float cy)
{
	if (!boxVertices)
		return;

	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");

	vec4 black;
	vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
	gs_effect_set_vec4(color, &black);

	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);
	gs_matrix_push();
	gs_matrix_identity();
	gs_matrix_scale3f(cx, cy, 1.0f);
	gs_load_vertexbuffer(boxVertices);
	gs_draw(GS_TRISTRIP, 0, 0);
	gs_matrix_pop();
	gs_technique_end_pass(tech);
	gs_technique_end(tech);

	gs_load_vertexbuffer(nullptr);
}

// Draw callback; `data` is the window. Three passes share one frame: the overflow in widget
// pixels, the picture in canvas units, then the editing marks in widget pixels again. The early
// return comes before the pushes, so the viewport and projection stacks stay balanced.
void ZIZBasic::RenderMain(void *data, uint32_t, uint32_t)
{
	ZIZBasic *window = static_cast<ZIZBasic *>(data);
	ZIZBasicPreview *preview = window->ui->preview;

	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi))
		return;

	// Read once into locals: a resize on the GUI thread in mid-frame must not give the later
	// passes another placement than the first.
	const float scale = window->previewScale;
	const int x = window->previewRect.x;
	const int y = window->previewRect.y;
	const int cx = int(float(ovi.base_width) * scale);
	const int cy = int(float(ovi.base_height) * scale);
	window->previewRect.cx = cx;
	window->previewRect.cy = cy;

	gs_viewport_push();
	gs_projection_push();

	uint32_t width = 0, height = 0;
	ziz_display_size(preview->GetDisplay(), &width, &height);
	const float right = float(width) - float(x);
	const float bottom = float(height) - float(y);

	// Puts the origin at the canvas corner while one unit stays one widget pixel. With x = 10 and
	// a width of 820 the range is -10 to 810.
	gs_ortho(-float(x), right, -float(y), bottom, -100.0f, 100.0f);
	preview->DrawOverflow();

	// From here to the next gs_ortho, coordinates are canvas pixels, squeezed into the placed
	// rectangle by the viewport.
	gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
	gs_set_viewport(x, y, cx, cy);

	window->DrawBackdrop(float(ovi.base_width), float(ovi.base_height));

	// In this mode the preview draws the current scene itself; otherwise it shows the finished
	// main texture.
	if (window->previewProgramMode) {
		ZIZScene scene = window->GetCurrentScene();
		if (ziz_source_t *source = ziz_scene_get_source(scene))
			ziz_source_video_render(source);
	} else {
		ziz_render_main_texture();
	}
	gs_load_vertexbuffer(nullptr);

	// The same widget-pixel space as for the overflow, with the viewport opened to the whole
	// display so that editing marks may reach outside the canvas.
	gs_ortho(-float(x), right, -float(y), bottom, -100.0f, 100.0f);
	gs_set_viewport(0, 0, int(width), int(height));
	preview->DrawSceneEditing();

	gs_projection_pop();
	gs_viewport_pop();
}

/* ---- display switch ------------------------------------------------------- */

void ZIZBasic::EnablePreviewDisplay(bool enable)
{
	// The display may not exist yet; the widget and its label are switched all the same.
	if (ziz_display_t *display = ui->preview->GetDisplay())
		ziz_display_set_enabled(display, enable);
	ui->preview->setVisible(enable);
	ui->previewDisabledLabel->setVisible(!enable);
}

void ZIZBasic::TogglePreview()
{
	previewDisplayEnabled = !previewDisplayEnabled;
	EnablePreviewDisplay(previewDisplayEnabled);
}

// Does nothing in preview-program mode, where neither this nor DisablePreview may change the
// stored flag.
void ZIZBasic::EnablePreview()
{
	if (previewProgramMode)
		return;
	previewDisplayEnabled = true;
	EnablePreviewDisplay(true);
}

void ZIZBasic::DisablePreview()
{
	if (previewProgramMode)
		return;
	previewDisplayEnabled = false;
	EnablePreviewDisplay(false);
}

void ZIZBasic::ResetUI()
{
	const bool portrait = config_get_bool(AppGlobalConfig(), "BasicWindow", "StudioPortraitLayout");
	ui->previewLayout->setDirection(portrait ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
	if (programLabel && !config_get_bool(AppGlobalConfig(), "BasicWindow", "StudioModeLabels"))
		programLabel->hide();
}

/* ---- context menus ----------------------------------------------------------- */

void ZIZBasic::on_preview_customContextMenuRequested(const QPoint &)
{
	QMenu *menu = CreateSourcePopupMenu(GetTopSelectedSourceItem(), false);
	if (!menu)
		return;
	// exec blocks until the menu closes, so the menu can be deleted right after it.
	menu->exec(QCursor::pos());
	delete menu;
}

void ZIZBasic::on_program_customContextMenuRequested(const QPoint &)
{
	QMenu popup(this);
	// A child of the popup on the stack, so it is freed with it.
	QMenu *projectors = new QMenu(LocaleQText("StudioProgramProjector"), &popup);
	AddProjectorMenuMonitors(projectors, this, SLOT(OpenStudioProgramProjector()));
	popup.addMenu(projectors);
	popup.addAction(LocaleQText("StudioProgramWindow"), this, SLOT(OpenStudioProgramWindow()));
	popup.exec(QCursor::pos());
}

void ZIZBasic::on_previewDisabledLabel_customContextMenuRequested(const QPoint &)
{
	QMenu popup(this);

	QAction *enable = popup.addAction(LocaleQText("Basic.Main.PreviewConextMenu.Enable"), this,
					  SLOT(TogglePreview()));
	enable->setCheckable(true);
	ziz_display_t *display = ui->preview->GetDisplay();
	// setChecked emits toggled, while addAction connected triggered; setting the mark therefore
	// does not call TogglePreview.
	enable->setChecked(display && ziz_display_enabled(display));

	/* The submenu lives between uses; the previous one goes. */
	delete previewProjectorMenu;
	previewProjectorMenu = new QMenu(LocaleQText("PreviewProjector"), this);
	AddProjectorMenuMonitors(previewProjectorMenu, this, SLOT(OpenPreviewProjector()));
	popup.addMenu(previewProjectorMenu);
	popup.addAction(LocaleQText("PreviewWindow"), this, SLOT(OpenPreviewWindow()));

	popup.exec(QCursor::pos());
}

/* ---- preview scaling ------------------------------------------------------------ */

void ZIZBasic::on_scalingMenu_aboutToShow()
{
	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi))
		return;

	ui->actionScaleCanvas->setText(LocaleQText("Basic.MainMenu.Edit.Scale.Canvas")
					       .arg(QString::number(ovi.base_width), QString::number(ovi.base_height)));
	ui->actionScaleOutput->setText(
		LocaleQText("Basic.MainMenu.Edit.Scale.Output")
			.arg(QString::number(ovi.output_width), QString::number(ovi.output_height)));
	// With equal sizes this entry would repeat the canvas entry, so it is hidden.
	ui->actionScaleOutput->setVisible(ovi.output_width != ovi.base_width ||
					  ovi.output_height != ovi.base_height);
	UpdatePreviewScalingMenu();
}

void ZIZBasic::UpdatePreviewScalingMenu()
{
	ZIZBasicPreview *preview = ui->preview;
	if (!preview->IsFixedScaling()) {
		ui->actionScaleWindow->setChecked(true);
		ui->actionScaleCanvas->setChecked(false);
		ui->actionScaleOutput->setChecked(false);
		return;
	}

	ziz_video_info ovi;
	const float amount = preview->GetScalingAmount();
	const bool videoInfo = ziz_get_video_info(&ovi);
	ui->actionScaleWindow->setChecked(false);
	// The exact float comparisons work for the output entry because on_actionScaleOutput_triggered
	// stores the same quotient of the same two widths. At a zoom that matches neither, both stay
	// unchecked.
	ui->actionScaleCanvas->setChecked(amount == 1.0f);
	ui->actionScaleOutput->setChecked(videoInfo && ovi.base_width &&
					  float(ovi.output_width) / float(ovi.base_width) == amount);
}

// The setters come before the signal in all three scale slots, so that whoever handles
// DisplayResized finds the new mode and amount.
void ZIZBasic::on_actionScaleWindow_triggered()
{
	ui->preview->SetFixedScaling(false);
	ui->preview->ResetScrollingOffset();
	emit ui->preview->DisplayResized();
}

void ZIZBasic::on_actionScaleCanvas_triggered()
{
	ui->preview->SetFixedScaling(true);
	ui->preview->SetScalingLevel(0);
	emit ui->preview->DisplayResized();
}

void ZIZBasic::on_actionScaleOutput_triggered()
{
	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi) || !ovi.base_width)
		return;

	const float scale = float(ovi.output_width) / float(ovi.base_width);
	ui->preview->SetFixedScaling(true);
	/* The zoom steps by 1.125; ln 1.125 = 0.11778303. */
	ui->preview->SetScalingLevel(int32_t(std::round(std::log(scale) / 0.11778303)));
	// The level is a whole number and only comes near the scale: 1280 / 1920 = 0.667 gives -3.44,
	// rounded to -3, which stands for about 0.702. The exact amount is therefore set after it.
	ui->preview->SetScalingAmount(scale);
	emit ui->preview->DisplayResized();
}

/* ---- view toggles ------------------------------------------------------------------ */

void ZIZBasic::on_actionLockPreview_triggered()
{
	ui->preview->SetLocked(!ui->preview->Locked());
	// Read back from the preview, so the check mark follows the actual lock state.
	ui->actionLockPreview->setChecked(ui->preview->Locked());
}

void ZIZBasic::on_lockUI_toggled(bool) {}

void ZIZBasic::on_toggleListboxToolbars_toggled(bool visible)
{
	ui->sourcesToolbar->setVisible(visible);
	ui->scenesToolbar->setVisible(visible);
	config_set_bool(AppGlobalConfig(), "BasicWindow", "ShowListboxToolbars", visible);
}

void ZIZBasic::on_toggleStatusBar_toggled(bool visible)
{
	ui->statusbar->setVisible(visible);
	config_set_bool(AppGlobalConfig(), "BasicWindow", "ShowStatusBar", visible);
}
