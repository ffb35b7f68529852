/*
 * Drives projector windows, which show one picture or a multiview grid, and maps mouse clicks on
 * the grid to scenes. The GUI thread builds a window, its guide lines, labels and scene list; the
 * graphics thread then calls ZIZRender or ZIZRenderMultiview for each frame. The grid settings are
 * shared by the multiviews and may change only while `updatingMultiview` is raised under the
 * graphics context. getSourceByPosition repeats the drawing code's cell geometry in window pixels,
 * so a change to a layout has to be made in both places. Showing counts taken on sources are given
 * back on replacement or destruction.
 */
#include "window-projector.hpp"

#include "display-fit.hpp"
#include "hotkey-filter.hpp"
#include "platform.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace {

/* Every windowed and every multiview projector, in creation order. */
QList<ZIZProjector *> windowedProjectors;
// Raw pointers that own nothing: a projector adds itself in its constructor and must take itself
// out in its destructor, or the next rename or update would call a dead window.
QList<ZIZProjector *> multiviewProjectors;

/* Shared by every multiview; written by the last UpdateMultiview while
 * `updatingMultiview` keeps the draw callbacks out. */
std::atomic<bool> updatingMultiview{false};
// Layouts 1 to 4 have their own cases; every other value falls to the default arrangement with the
// scenes along the bottom.
uint8_t multiviewLayout = 0;
bool drawLabel = true;
bool drawSafeArea = true;
bool mouseSwitching = true;
bool transitionOnDoubleClick = false;
// `maxSrcs` is the number of cells the layout draws (24 for layout 4, else 8), `numSrcs` the
// number filled with scenes; the cells between the two are painted black.
size_t maxSrcs = 8;
size_t numSrcs = 0;

// The top byte is the alpha: 0xFF is opaque, while the label background's 0xD9 is 217 of 255,
// about 85 percent, so the picture shines through a little.
constexpr uint32_t kLightGrey = 0xFFD0D0D0;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kProgramRed = 0xFFD00000;
constexpr uint32_t kPreviewGreen = 0xFF00D000;
constexpr uint32_t kLabelBackground = 0xD91F1F1F;

ZIZBasic *Main()
{
	return ZIZBasic::Get();
}

// A free function because the base class needs the flags before any member of the projector is
// initialised.
Qt::WindowFlags ProjectorFlags(int monitor)
{
	Qt::WindowFlags flags = Qt::Window;
	if (monitor >= 0)
		flags |= Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
	return flags;
}

/* A private text source for a multiview label; empty when the text type is
 * not registered. */
ZIZSource CreateLabel(const QString &text, int height)
{
	const QByteArray name = text.toUtf8();
	ZIZData font = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_string(font, "face", "Helvetica");
	ziz_data_set_int(font, "flags", 1);
	// The size follows the canvas, not the window: for a canvas 1080 high the big cells pass 540
	// and get 55, the scene cells pass 360 and get 36. DrawLabel scales the result down.
	ziz_data_set_int(font, "size", int(double(height) / 9.81));

	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_obj(settings, "font", font);
	ziz_data_set_string(settings, "text", (" " + text + " ").toUtf8().constData());
	ziz_data_set_bool(settings, "outline", false);
	return ZIZSource::Adopt(ziz_source_create_private("text_ft2_source", name.constData(), settings));
}

// Records the points into a new vertex buffer that the caller owns and must destroy. Must be
// called inside the graphics context, as CreateGuides does.
gs_vertbuffer_t *LineStrip(std::initializer_list<std::pair<float, float>> points)
{
	gs_render_start(true);
	for (const auto &p : points)
		gs_vertex2f(p.first, p.second);
	return gs_render_save();
}

} // namespace

/* ---- window ------------------------------------------------------------------- */

ZIZProjector::ZIZProjector(QWidget *parent, ziz_source_t *source_, int monitor_, QString title,
			   ProjectorType type_)
	: VIVODAdidavu(parent, ProjectorFlags(monitor_)),
	  source(source_),
	  monitor(monitor_),
	  isWindow(monitor_ < 0),
	  projectorTitle(title),
	  type(type_)
{
	// Projectors made without a source (such as the program output) have nothing to watch and
	// close only by the user or the main window.
	if (source)
		removedSignal.Connect(ziz_source_get_signal_handler(source), "remove", ZIZSourceRemoved, this);

	if (isWindow) {
		setWindowIcon(QIcon::fromTheme("ziz", QIcon(":/res/images/ziz.png")));
		UpdateProjectorTitle(title);
		windowedProjectors.append(this);
		resize(480, 270);
	} else {
		const QList<QScreen *> screens = QGuiApplication::screens();
		if (monitor < screens.size()) {
			/* The screen first: on another X screen a geometry alone
			 * would land on the first one. */
			winId();
			// winId() forces the native window into being; without it windowHandle() could still
			// be null here and the screen would not be set.
			if (QWindow *handle = windowHandle())
				handle->setScreen(screens[monitor]);
			setGeometry(screens[monitor]->geometry());
		}
		// A frameless window has no close button, so the key is the quick way out; windowed
		// projectors get no such action.
		QAction *escape = new QAction(this);
		escape->setShortcut(Qt::Key_Escape);
		addAction(escape);
		connect(escape, &QAction::triggered, this, &ZIZProjector::EscapeTriggered);
	}

	SetAlwaysOnTop(this, config_get_bool(AppGlobalConfig(), "BasicWindow", "ProjectorAlwaysOnTop"));

	// Closing deletes the object, so a projector must be created with new. The second attribute
	// keeps its closing from counting towards Qt's quit on the last closed window.
	setAttribute(Qt::WA_DeleteOnClose, true);
	setAttribute(Qt::WA_QuitOnClose, false);
	InstallShortcutFilter(this);

	// Connected before show(), so a display created by showing the window is caught. The choice of
	// callback by type has to match the one in the destructor, since removal needs the same
	// function and data pointer.
	connect(this, &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *) {
		ziz_display_add_draw_callback(GetDisplay(), type == ProjectorTypeMultiview ? ZIZRenderMultiview : ZIZRender,
					      this);
	});

	// Qt has no per-widget visibility switch for the pointer here, so a fully transparent cursor
	// is set. The multiview keeps its pointer because its cells are clicked.
	if (config_get_bool(AppGlobalConfig(), "BasicWindow", "HideProjectorCursor") && !isWindow &&
	    type != ProjectorTypeMultiview) {
		QPixmap empty(16, 16);
		empty.fill(Qt::transparent);
		setCursor(QCursor(empty));
	}

	if (type == ProjectorTypeMultiview) {
		CreateGuides();
		/* Other multiviews may be drawing: the shared values change
		 * only while they stay out. */
		ziz_enter_graphics();
		// Taking the graphics context waits for a callback that is drawing; the ones after it see
		// the flag and return. The context is released again before the update, which therefore
		// does not block the graphics thread for its whole length.
		updatingMultiview = true;
		ziz_leave_graphics();
		UpdateMultiview();
		ziz_enter_graphics();
		updatingMultiview = false;
		ziz_leave_graphics();
		// Listed only after its own first update, so UpdateMultiviewProjectors finds none but
		// filled multiviews.
		multiviewProjectors.append(this);
	}

	CurrentApp()->PushSleepInhibit();

	if (source)
		ziz_source_inc_showing(source);

	// Set last, because a draw callback may already be registered: until then both callbacks
	// return at once and never see a half-built object.
	ready = true;
	show();
	if (!isWindow)
		activateWindow();
}

ZIZProjector::~ZIZProjector()
{
	// Drawing has to stop before the source, the scene list and the guide buffers go, as the
	// callbacks read all of them. The display is null if it was never created.
	if (ziz_display_t *display = GetDisplay())
		ziz_display_remove_draw_callback(display, type == ProjectorTypeMultiview ? ZIZRenderMultiview : ZIZRender,
						 this);

	// For a preview projector this may be another source than the one given at creation; ZIZRender
	// moves the showing count along with each swap, so this one decrement still balances.
	if (source)
		ziz_source_dec_showing(source);

	if (type == ProjectorTypeMultiview) {
		ReleaseMultiviewScenes();
		DestroyGuides();
		multiviewProjectors.removeAll(this);
	}

	if (isWindow)
		windowedProjectors.removeAll(this);

	CurrentApp()->PopSleepInhibit();
}

ZIZSource ZIZProjector::GetSource()
{
	return source;
}

// Stores the bare name and builds the visible title from it, with a translated prefix for scenes
// and sources. Full-screen projectors keep the name but set no title.
void ZIZProjector::UpdateProjectorTitle(QString name)
{
	projectorTitle = name;
	if (!isWindow)
		return;

	QString title;
	switch (type) {
	case ProjectorTypeScene:
		title = LocaleQText("SceneWindow") + " - " + name;
		break;
	case ProjectorTypeSource:
		title = LocaleQText("SourceWindow") + " - " + name;
		break;
	default:
		title = name;
		break;
	}
	setWindowTitle(title);
}

// Compares the stored names, not the window titles with their prefix. Several windows may carry
// the same name and all of them are changed.
void ZIZProjector::RenameProjector(QString oldName, QString newName)
{
	for (ZIZProjector *projector : windowedProjectors)
		if (projector->projectorTitle == oldName)
			projector->UpdateProjectorTitle(newName);
}

// The deletion is deferred to the event loop because this slot also runs from the context menu,
// while mousePressEvent of the same object is still on the stack.
void ZIZProjector::EscapeTriggered()
{
	deleteLater();
}

// The signal may arrive on any thread, so the slot is queued to the projector's own. It is found
// by its name as a string: renaming EscapeTriggered, or making it no slot, would break this only
// at run time.
void ZIZProjector::ZIZSourceRemoved(void *data, calldata_t *)
{
	QMetaObject::invokeMethod(static_cast<ZIZProjector *>(data), "EscapeTriggered", Qt::QueuedConnection);
}

void ZIZProjector::mousePressEvent(QMouseEvent *event)
{
	VIVODAdidavu::mousePressEvent(event);

	if (event->button() == Qt::RightButton) {
		QMenu popup(this);
		popup.addAction(LocaleQText("Close"), this, SLOT(EscapeTriggered()));
		popup.exec(QCursor::pos());
		return;
	}

	// A left click on a filled cell makes that scene current. Clicks on the big cells, the bars or
	// an empty cell give no scene, and a click on the scene that is already current changes
	// nothing.
	if (type != ProjectorTypeMultiview || event->button() != Qt::LeftButton || !mouseSwitching)
		return;
	ZIZBasic *main = Main();
	ZIZSource scene = CellScene(event);
	if (!main || !scene)
		return;
	ZIZSource current = main->GetCurrentSceneSource();
	if (scene != current.Get())
		main->SetCurrentScene(scene, false, false);
}

// Sends the scene to the program, in studio mode and only if the setting allows it. Qt delivers
// the first press of a double click as an ordinary press, so mousePressEvent has normally made
// this scene current already.
void ZIZProjector::mouseDoubleClickEvent(QMouseEvent *event)
{
	VIVODAdidavu::mouseDoubleClickEvent(event);

	ZIZBasic *main = Main();
	if (type != ProjectorTypeMultiview || event->button() != Qt::LeftButton || !main)
		return;
	if (!mouseSwitching || !transitionOnDoubleClick || !main->previewProgramMode)
		return;
	ZIZSource scene = CellScene(event);
	if (!scene)
		return;
	ZIZSource program = main->GetProgramSource();
	if (scene != program.Get())
		main->TransitionToScene(scene, false, false, false);
}

// A valid cell number is not yet a scene: with three scenes listed, a click on cell 5 passes
// getSourceByPosition but lies beyond the list. A listed scene that has been destroyed also gives
// an empty holder, because the list holds weak references.
ZIZSource ZIZProjector::CellScene(QMouseEvent *event)
{
	const int cell = getSourceByPosition(event->x(), event->y(), width(), height(), canvasRatio);
	if (cell < 0 || size_t(cell) >= multiviewScenes.size())
		return ZIZSource();
	return ZIZSourceTake(ziz_weak_source_get_source(multiviewScenes[size_t(cell)]));
}

/* ---- one picture (graphics thread) ----------------------------------------------- */

void ZIZProjector::ZIZRender(void *data, uint32_t cx, uint32_t cy)
{
	ZIZProjector *window = static_cast<ZIZProjector *>(data);
	if (!window->ready)
		return;

	ZIZSource shown = window->source;
	uint32_t w, h;
	if (shown) {
		// A source may report a size of 0, for instance before its first frame; the minimum of 1
		// keeps the fit from working with an empty picture.
		w = std::max(ziz_source_get_width(shown), 1u);
		h = std::max(ziz_source_get_height(shown), 1u);
	} else {
		ziz_video_info ovi;
		if (!ziz_get_video_info(&ovi))
			return;
		w = ovi.base_width;
		h = ovi.base_height;
	}

	DrawFitted(w, h, cx, cy, [window]() {
		ZIZBasic *main = Main();
		/* In studio mode a preview projector follows the preview scene,
		 * and keeps the last one once studio mode ends. */
		if (window->type == ProjectorTypePreview && main && main->previewProgramMode) {
			// The showing count moves with the picture: the old source loses one before the
			// assignment drops it, the new one gains one. With no current scene the holder becomes
			// empty and the output is drawn instead.
			ZIZScene scene = main->GetCurrentScene();
			ziz_source_t *current = ziz_scene_get_source(scene);
			if (current != window->source.Get()) {
				if (window->source)
					ziz_source_dec_showing(window->source);
				if (current)
					ziz_source_inc_showing(current);
				window->source = current;
			}
		}
		if (window->source)
			ziz_source_video_render(window->source);
		else
			ziz_render_main_texture();
	});
}

/* ---- multiview --------------------------------------------------------------------- */

void ZIZProjector::CreateGuides()
{
	// Guide points are fractions of the canvas (0 to 1) and RenderInto scales them up, so the
	// buffers stay valid when the canvas size changes and are built once per window.
	ziz_enter_graphics();
	solidEffect = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	colorParam = gs_effect_get_param_by_name(solidEffect, "color");

	// Five points, the last equal to the first, close the rectangle. On a 1920 x 1080 canvas the
	// margin 0.035 lies 67.2 and 37.8 units from the edges, the margin 0.05 lies 96 and 54.
	auto box = [](float a) { return LineStrip({{a, a}, {a, 1 - a}, {1 - a, 1 - a}, {1 - a, a}, {a, a}}); };
	actionSafeBox = box(actionSafeMargin);
	graphicsSafeBox = box(graphicsSafeMargin);
	// Gives a 4:3 frame on a 16:9 canvas: the width is 1 - 2 * 0.1625 = 0.675 of 1920, or 1296,
	// the height 0.9 of 1080, or 972, and 1296 / 972 is 4:3.
	const float m = fourByThreeMargin, g = graphicsSafeMargin;
	fourByThreeBox = LineStrip({{m, g}, {1 - m, g}, {1 - m, 1 - g}, {m, 1 - g}, {m, g}});
	leftLine = LineStrip({{0.0f, 0.5f}, {lineLength, 0.5f}});
	topLine = LineStrip({{0.5f, 0.0f}, {0.5f, lineLength}});
	rightLine = LineStrip({{1.0f, 0.5f}, {1.0f - lineLength, 0.5f}});
	ziz_leave_graphics();
}

void ZIZProjector::DestroyGuides()
{
	ziz_enter_graphics();
	for (gs_vertbuffer_t **vb : {&actionSafeBox, &graphicsSafeBox, &fourByThreeBox, &leftLine, &topLine, &rightLine}) {
		gs_vertexbuffer_destroy(*vb);
		*vb = nullptr;
	}
	ziz_leave_graphics();
}

// Gives back the showing count that UpdateMultiview took for each entry. A scene destroyed in the
// meantime yields no reference and is skipped. Must run before the lists are refilled, or the
// counts would leak.
void ZIZProjector::ReleaseMultiviewScenes()
{
	for (ZIZWeakSource &weak : multiviewScenes) {
		ZIZSource scene = ZIZSourceTake(ziz_weak_source_get_source(weak));
		if (scene)
			ziz_source_dec_showing(scene);
	}
	multiviewScenes.clear();
	multiviewLabels.clear();
}

ZIZSource ZIZProjector::MultiviewScene(size_t cell) const
{
	if (cell >= multiviewScenes.size())
		return ZIZSource();
	return ZIZSourceTake(ziz_weak_source_get_source(multiviewScenes[cell]));
}

// Rebuilds the lists, the labels, the cell sizes and the shared settings. The caller must have
// raised `updatingMultiview` first: the vectors are cleared and refilled without a lock while the
// graphics thread would otherwise read them.
void ZIZProjector::UpdateMultiview()
{
	ReleaseMultiviewScenes();

	ziz_video_info ovi;
	// If there is no video yet, the former canvas size stays; at the first call that is zero, and
	// ZIZRenderMultiview then draws nothing.
	if (ziz_get_video_info(&ovi)) {
		canvasCX = float(ovi.base_width);
		canvasCY = float(ovi.base_height);
		canvasRatio = canvasCY > 0.0f ? canvasCX / canvasCY : 1.0f;
	}

	ziz_frontend_source_list scenes = {};
	if (ZIZBasic *main = Main())
		main->ziz_frontend_get_scenes(&scenes);

	const int canvasHeight = int(canvasCY);
	// The order of these two fixes entries 0 and 1, on which the offset 2 + i of the scene labels
	// rests. They are pushed even when empty, so the numbering holds.
	multiviewLabels.push_back(CreateLabel(LocaleQText("StudioMode.Preview"), canvasHeight / 2));
	multiviewLabels.push_back(CreateLabel(LocaleQText("StudioMode.Program"), canvasHeight / 2));

	config_t *global = AppGlobalConfig();
	multiviewLayout = uint8_t(config_get_int(global, "BasicWindow", "MultiviewLayout"));
	drawLabel = config_get_bool(global, "BasicWindow", "MultiviewDrawNames");
	drawSafeArea = config_get_bool(global, "BasicWindow", "MultiviewDrawAreas");
	mouseSwitching = config_get_bool(global, "BasicWindow", "MultiviewMouseSwitch");
	transitionOnDoubleClick = config_get_bool(global, "BasicWindow", "TransitionOnDoubleClick");

	// For a 1920 x 1080 canvas, layout 4 gives big cells of 640 x 360 and scene cells of 320 x
	// 180, six to a row. The others give 960 x 540 and 480 x 270, four to a full row.
	if (multiviewLayout == 4) {
		bigCX = canvasCX / 3;
		bigCY = canvasCY / 3;
		maxSrcs = 24;
	} else {
		bigCX = canvasCX / 2;
		bigCY = canvasCY / 2;
		maxSrcs = 8;
	}
	sceneCX = bigCX / 2;
	sceneCY = bigCY / 2;
	// The border is taken off both sides, so the inner scales differ slightly per axis: 952 / 1920
	// is 0.4958 and 532 / 1080 is 0.4926.
	bigInnerCX = bigCX - borderTwice;
	bigInnerCY = bigCY - borderTwice;
	sceneInnerCX = sceneCX - borderTwice;
	sceneInnerCY = sceneCY - borderTwice;
	bigScaleX = canvasCX > 0 ? bigInnerCX / canvasCX : 0;
	bigScaleY = canvasCY > 0 ? bigInnerCY / canvasCY : 0;
	sceneScaleX = canvasCX > 0 ? sceneInnerCX / canvasCX : 0;
	sceneScaleY = canvasCY > 0 ? sceneInnerCY / canvasCY : 0;

	numSrcs = 0;
	// Hidden scenes use up neither a cell nor a number: of A, B (hidden) and C, the cells 0 and 1
	// show "1 - A" and "2 - C". Scenes beyond the layout's cells are left out.
	for (size_t i = 0; i < scenes.sources.num && numSrcs < maxSrcs; i++) {
		ziz_source_t *scene = scenes.sources.array[i];
		ZIZData privateSettings = ZIZData::Adopt(ziz_source_get_private_settings(scene));
		// Only a default, so a scene on which the choice was never stored counts as shown.
		ziz_data_set_default_bool(privateSettings, "show_in_multiview", true);
		if (!ziz_data_get_bool(privateSettings, "show_in_multiview"))
			continue;

		numSrcs++;
		multiviewScenes.push_back(ZIZWeakSourceTake(ziz_source_get_weak_source(scene)));
		ziz_source_inc_showing(scene);
		const QString text = QString::number(numSrcs) + " - " + QString::fromUtf8(ziz_source_get_name(scene));
		multiviewLabels.push_back(CreateLabel(text, canvasHeight / 3));
	}

	// The enumeration handed over a reference to each scene, so all are released here, the skipped
	// ones too; the list keeps only weak references.
	for (size_t i = 0; i < scenes.sources.num; i++)
		ziz_source_release(scenes.sources.array[i]);
	da_free(scenes.sources);
}

// Raises the flag once around all the windows, since each update rewrites the shared values that
// the other multiviews draw with.
void ZIZProjector::UpdateMultiviewProjectors()
{
	ziz_enter_graphics();
	updatingMultiview = true;
	ziz_leave_graphics();

	for (ZIZProjector *projector : multiviewProjectors)
		projector->UpdateMultiview();

	ziz_enter_graphics();
	updatingMultiview = false;
	ziz_leave_graphics();
}

// Sizes are clamped at 0 because converting a negative float to an unsigned integer is undefined;
// a tiny canvas can make the inner sizes negative. Fractions are dropped.
void ZIZProjector::Fill(float x, float y, float cx, float cy, uint32_t color)
{
	gs_matrix_push();
	gs_matrix_translate3f(x, y, 0.0f);
	gs_effect_set_color(colorParam, color);
	while (gs_effect_loop(solidEffect, "Solid"))
		gs_draw_sprite(nullptr, 0, uint32_t(std::max(cx, 0.0f)), uint32_t(std::max(cy, 0.0f)));
	gs_matrix_pop();
}

// Labels are made at canvas scale and shrunk by the big cells' factor, in the small cells as well.
// The background is filled under the same matrix, so `extra` is in label units and shrinks too.
void ZIZProjector::DrawLabel(ziz_source_t *label, float x, float y, float extra)
{
	if (!label)
		return;
	const float w = float(ziz_source_get_width(label));
	const float h = float(ziz_source_get_height(label));
	gs_matrix_push();
	gs_matrix_translate3f(x, y, 0.0f);
	gs_matrix_scale3f(bigScaleX, bigScaleY, 1.0f);
	Fill(0.0f, 0.0f, w, h + extra, kLabelBackground);
	ziz_source_video_render(label);
	gs_matrix_pop();
}

/* Draws a scene (or the output) into the inner area of a cell: the canvas
 * scaled into the area, clipped by a viewport of it. */
void ZIZProjector::RenderInto(ziz_source_t *scene, bool output, float innerX, float innerY, float innerCX,
			      float innerCY, float scaleX, float scaleY, float scale, int x0, int y0, bool guides)
{
	gs_matrix_push();
	gs_matrix_translate3f(innerX, innerY, 0.0f);
	gs_matrix_scale3f(scaleX, scaleY, 1.0f);
	gs_projection_push();
	gs_viewport_push();
	// The viewport is in window pixels, hence the scale and the offset of the bars. With scale 0.5
	// and no bars, an inner area at 964 and 952 wide starts at pixel 482 and is 476 wide. What a
	// scene draws outside it is cut off.
	gs_set_viewport(int(scale * innerX + float(x0)), int(scale * innerY + float(y0)), int(scale * innerCX),
			int(scale * innerCY));
	gs_ortho(innerX, innerX + innerCX, innerY, innerY + innerCY, -100.0f, 100.0f);

	if (output)
		ziz_render_main_texture();
	else if (scene)
		ziz_source_video_render(scene);

	// Drawn after the picture so that the lines lie on top, still under the cell's matrix, which
	// shrinks the canvas-sized guides along with it.
	if (guides) {
		gs_effect_set_color(colorParam, kLightGrey);
		for (gs_vertbuffer_t *vb : {actionSafeBox, graphicsSafeBox, fourByThreeBox, leftLine, topLine, rightLine}) {
			gs_matrix_push();
			gs_matrix_scale3f(canvasCX, canvasCY, 1.0f);
			gs_load_vertexbuffer(vb);
			while (gs_effect_loop(solidEffect, "Solid"))
				gs_draw(GS_LINESTRIP, 0, 0);
			gs_matrix_pop();
		}
		gs_load_vertexbuffer(nullptr);
	}

	gs_viewport_pop();
	gs_projection_pop();
	gs_matrix_pop();
}

void ZIZProjector::ZIZRenderMultiview(void *data, uint32_t cx, uint32_t cy)
{
	ZIZProjector *window = static_cast<ZIZProjector *>(data);
	if (updatingMultiview || !window->ready)
		return;
	ZIZProjector &w = *window;
	if (w.canvasCX <= 0.0f || w.canvasCY <= 0.0f || !cx || !cy)
		return;

	// Fits the canvas into the window with bars. A 1000 x 1000 window and a 1920 x 1080 canvas
	// give a scale of 0.5208, a drawn height of 562 and y0 = 500 - 281 = 219.
	const double aspect = double(w.canvasCX) / double(w.canvasCY);
	float scale;
	int drawnW, drawnH;
	if (double(cx) / double(cy) <= aspect) {
		scale = float(cx) / w.canvasCX;
		drawnW = int(cx);
		drawnH = int(double(cx) / aspect);
	} else {
		scale = float(cy) / w.canvasCY;
		drawnW = int(aspect * double(cy));
		drawnH = int(cy);
	}
	const int x0 = int(cx) / 2 - drawnW / 2;
	const int y0 = int(cy) / 2 - drawnH / 2;

	ZIZBasic *main = Main();
	// Outside studio mode the current scene is the one on air, so it takes the red frame and
	// `programScene` stays empty; in studio mode it is the preview and takes green.
	ZIZScene previewScene = main ? main->GetCurrentScene() : ZIZScene();
	const bool studioMode = main && main->previewProgramMode;
	ZIZSource programScene = studioMode ? main->GetProgramSource() : ZIZSource();
	ziz_source_t *previewSource = ziz_scene_get_source(previewScene);
	const uint32_t previewFrame = studioMode ? kPreviewGreen : kProgramRed;

	gs_projection_push();
	gs_viewport_push();
	gs_set_viewport(x0, y0, int(w.canvasCX * scale), int(w.canvasCY * scale));
	gs_ortho(0.0f, w.canvasCX, 0.0f, w.canvasCY, -100.0f, 100.0f);

	/* The grey left between the cells forms the frames. */
	w.Fill(0.0f, 0.0f, w.canvasCX, w.canvasCY, kLightGrey);

	// Half the drawn label width, to centre it: labels shrink to about 1/2, or 1/3 in layout 4, so
	// half is 1/4 or 1/6 of their full width. A label 400 wide in a cell of 480 starts at 240 -
	// 100 = 140.
	const float labelShare = multiviewLayout == 4 ? 1.0f / 6.0f : 0.25f;
	auto labelShift = [&](float cellWidth, ziz_source_t *label) {
		const float labelW = label ? float(ziz_source_get_width(label)) : 0.0f;
		return float(int(cellWidth) / 2 - int(labelW * labelShare));
	};

	for (size_t i = 0; i < maxSrcs; i++) {
		float cellX, cellY;
		// Cells are numbered row by row. In layout 4 on a 1920 x 1080 canvas, cell 8 is column 2
		// of row 1: x = 640, y = 180 + 360 = 540.
		switch (multiviewLayout) {
		case 1:
			cellX = float(i % 4) * w.sceneCX;
			cellY = i < 4 ? 0.0f : w.sceneCY;
			break;
		case 2:
			cellX = w.bigCX + (i % 2 ? w.sceneCX : 0.0f);
			cellY = float(i / 2) * w.sceneCY;
			break;
		case 3:
			cellX = i % 2 ? w.sceneCX : 0.0f;
			cellY = float(i / 2) * w.sceneCY;
			break;
		case 4:
			cellX = float(i % 6) * w.sceneCX;
			cellY = float(i / 6) * w.sceneCY + w.bigCY;
			break;
		default:
			cellX = float(i % 4) * w.sceneCX;
			cellY = w.bigCY + (i < 4 ? 0.0f : w.sceneCY);
			break;
		}
		const float innerX = cellX + w.border, innerY = cellY + w.border;

		// `numSrcs` is shared while the list belongs to this window, so both bounds are checked
		// before the list is indexed.
		if (i >= numSrcs || i >= w.multiviewScenes.size()) {
			w.Fill(cellX, cellY, w.sceneCX, w.sceneCY, kLightGrey);
			w.Fill(innerX, innerY, w.sceneInnerCX, w.sceneInnerCY, kBlack);
			continue;
		}

		ZIZSource scene = ZIZSourceTake(ziz_weak_source_get_source(w.multiviewScenes[i]));
		uint32_t frame = kLightGrey;
		if (scene && scene.Get() == previewSource)
			frame = previewFrame;
		// Tested after the preview, so a scene that is both preview and program gets the red
		// frame.
		if (scene && scene.Get() == programScene.Get())
			frame = kProgramRed;
		w.Fill(cellX, cellY, w.sceneCX, w.sceneCY, frame);
		w.Fill(innerX, innerY, w.sceneInnerCX, w.sceneInnerCY, kBlack);
		if (scene)
			w.RenderInto(scene, false, innerX, innerY, w.sceneInnerCX, w.sceneInnerCY, w.sceneScaleX,
				     w.sceneScaleY, scale, x0, y0, false);

		ziz_source_t *label = w.MultiviewLabel(2 + i);
		if (drawLabel && label)
			w.DrawLabel(label, cellX + labelShift(w.sceneCX, label), w.sceneCY * 0.85f + cellY,
				    float(int(cellY * 0.015f)));
	}

	/* The two big cells: origin and label position by layout. */
	struct Big {
		float x, y, labelX, labelY;
	};
	ziz_source_t *previewLabel = w.MultiviewLabel(0);
	ziz_source_t *programLabel = w.MultiviewLabel(1);
	const float previewShift = labelShift(w.bigCX, previewLabel);
	const float programShift = labelShift(w.bigCX, programLabel);
	const float b = w.border, bx = w.bigCX, by = w.bigCY;
	Big preview, program;
	// A label sits 85 percent down its big cell; in the lower row one cell height is added, hence
	// 1.85: 540 * 1.85 = 999 = 540 + 459. Layout 4 shifts its cells by half a width to centre the
	// pair.
	switch (multiviewLayout) {
	case 1:
		preview = {b, by + b, previewShift, by * 1.85f};
		program = {bx + b, by + b, bx + programShift, by * 1.85f};
		break;
	case 2:
		preview = {b, by + b, previewShift, by * 1.85f};
		program = {b, b, programShift, by * 0.85f};
		break;
	case 3:
		preview = {bx + b, by + b, bx + previewShift, by * 1.85f};
		program = {bx + b, b, bx + programShift, by * 0.85f};
		break;
	case 4:
		preview = {bx * 0.5f + b, b, bx * 0.5f + previewShift, by * 0.85f};
		program = {bx * 1.5f + b, b, bx * 1.5f + programShift, by * 0.85f};
		break;
	default:
		preview = {b, b, previewShift, by * 0.85f};
		program = {bx + b, b, bx + programShift, by * 0.85f};
		break;
	}
	const float bigExtra = float(int(bx * 0.015f));

	w.Fill(preview.x, preview.y, w.bigInnerCX, w.bigInnerCY, kBlack);
	// Outside studio mode there is no separate preview, so this cell draws the output as well.
	// Only this cell ever gets the safe-area guides.
	w.RenderInto(previewSource, !studioMode, preview.x, preview.y, w.bigInnerCX, w.bigInnerCY, w.bigScaleX,
		     w.bigScaleY, scale, x0, y0, drawSafeArea);
	if (drawLabel)
		w.DrawLabel(previewLabel, preview.labelX, preview.labelY, bigExtra);

	w.Fill(program.x, program.y, w.bigInnerCX, w.bigInnerCY, kBlack);
	w.RenderInto(nullptr, true, program.x, program.y, w.bigInnerCX, w.bigInnerCY, w.bigScaleX, w.bigScaleY, scale,
		     x0, y0, false);
	if (drawLabel)
		w.DrawLabel(programLabel, program.labelX, program.labelY, bigExtra);

	// The centred pair leaves a strip at each side of the top row. On a 1920 x 1080 canvas they
	// are 312 x 352 and start at x = 4 and x = 4 + 640 * 2.5 = 1604.
	if (multiviewLayout == 4) {
		w.Fill(b, b, w.sceneInnerCX, 2 * w.sceneInnerCY + w.borderTwice, kBlack);
		w.Fill(b + (w.bigInnerCX + w.borderTwice) * 2.5f, b, w.sceneInnerCX, w.borderTwice + 2 * w.sceneInnerCY,
		       kBlack);
	}

	gs_viewport_pop();
	gs_projection_pop();
}

/* ---- cells under the pointer --------------------------------------------------------- */

int getSourceByPosition(int x, int y, int w, int h, float ratio)
{
	if (w <= 0 || h <= 0 || ratio <= 0.0f)
		return -1;

	// Finds the picture between the bars with the same halving as the drawing: 1000 x 1000 at
	// ratio 16:9 gives a height of 562, top 219 and bottom 781.
	int left = 0, right = w, top = 0, bottom = h;
	int contentH = h;
	const bool barsAboveBelow = float(w) / float(h) <= ratio;
	if (barsAboveBelow) {
		contentH = int(float(w) / ratio);
		top = h / 2 - contentH / 2;
		bottom = contentH / 2 + h / 2;
	} else {
		const int contentW = int(float(h) * ratio);
		left = w / 2 - contentW / 2;
		right = contentW / 2 + w / 2;
	}

	/* A zero cell size maps nothing (no division by zero). */
	auto cell = [](int offset, int span, int count) {
		// The division drops a remainder, so the last few pixels may lie past the final cell: a
		// span of 1002 in 4 cells gives size 250, and offset 1001 gives index 4, which is refused.
		const int size = span / count;
		if (size <= 0 || offset < 0)
			return -1;
		const int index = offset / size;
		return index < count ? index : -1;
	};
	auto inside = [&](int minX, int maxX, int minY, int maxY) { return x >= minX && x < maxX && y >= minY && y < maxY; };

	switch (multiviewLayout) {
	case 1: {
		// The scenes fill the upper half. In a 960 x 540 window without bars, the point (500, 200)
		// gives column 500 / 240 = 2 and, as 200 > 135, row 1: cell 6.
		if (!inside(left, right, top, h / 2))
			return -1;
		const int column = cell(x - left, right - left, 4);
		if (column < 0 || (h / 2 - top) / 2 <= 0)
			return -1;
		const int row = y > (h / 2 - top) / 2 + top ? 1 : 0;
		return column + 4 * row;
	}
	case 2:
	case 3: {
		// The scenes fill one half, two columns by four rows. In layout 2 and a 960 x 540 window,
		// (800, 300) gives row 300 / 135 = 2 and, as 800 > 720, column 1: cell 5.
		const bool rightHalf = multiviewLayout == 2;
		const int minX = rightHalf ? w / 2 : left, maxX = rightHalf ? right : w / 2;
		if (!inside(minX, maxX, top, bottom))
			return -1;
		const int row = cell(y - top, bottom - top, 4);
		if (row < 0 || (maxX - minX) / 2 <= 0)
			return -1;
		const int column = x > (maxX - minX) / 2 + minX ? 1 : 0;
		return 2 * row + column;
	}
	case 4: {
		// The grid starts a third of the way down the picture. With bars above and below that is a
		// sixth of its height above the window's middle: 500 - 93 = 407 for the 1000 x 1000
		// window.
		const int gridTop = barsAboveBelow ? h / 2 - contentH / 6 : h / 3;
		if (!inside(left, right, gridTop, bottom))
			return -1;
		const int column = cell(x - left, right - left, 6);
		const int row = cell(y - gridTop, bottom - gridTop, 4);
		if (column < 0 || row < 0)
			return -1;
		return column + 6 * row;
	}
	default: {
		if (!inside(left, right, h / 2, bottom))
			return -1;
		const int column = cell(x - left, right - left, 4);
		if (column < 0 || (bottom - h / 2) / 2 <= 0)
			return -1;
		const int row = y > (bottom - h / 2) / 2 + h / 2 ? 1 : 0;
		return column + 4 * row;
	}
	}
}
