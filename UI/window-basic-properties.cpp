/*
 * Lets the user edit one source in a dialog with a live preview above its property controls, and
 * settles what becomes of the source on closing. The constructor keeps a copy of the settings,
 * connects to the source's signals and picks the preview: the source itself, a private clone of a
 * transition running between two made-up scenes, or none. Every close passes through closeEvent,
 * which runs Cleanup once; okPressed and sourceExisted then decide whether a new source is put in
 * the current scene or restored and removed. Init has to supply sourceExisted before that can
 * happen.
 */
#include "window-basic-properties.hpp"

#include "display-fit.hpp"
#include "hotkey-filter.hpp"
#include "properties-view.hpp"
#include "qt-display.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <graphics/graphics.h>
#include <util/config-file.h>

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

static bool IsVlcSource(ziz_source_t *source)
{
	const char *id = ziz_source_get_id(source);
	return id && strcmp(id, "vlc_source") == 0;
}

static QString TitleFor(const char *name)
{
	return LocaleQText("Basic.PropertiesWindow").arg(QString::fromUtf8(name));
}

/* A label over a coloured background filling the canvas: one side of the
 * transition preview. A type the engine lacks is left out. */
static void CreateTransitionScene(ziz_source_t *sceneSource, const char *label, uint32_t color)
{
	ziz_scene_t *scene = ziz_scene_from_source(sceneSource);
	const uint32_t width = ziz_source_get_width(sceneSource);
	const uint32_t height = ziz_source_get_height(sceneSource);

	ZIZData background = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(background, "width", width);
	ziz_data_set_int(background, "height", height);
	ziz_data_set_int(background, "color", color);
	ZIZSource colorSource = ZIZSource::Adopt(ziz_source_create_private("color_source", "background", background));
	if (colorSource)
		ziz_scene_add(scene, colorSource);

	ZIZData font = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_string(font, "face", "Helvetica");
	ziz_data_set_int(font, "flags", 1);
	// The font follows the canvas height up to 300: a height of 240 gives 240, one of 1080 gives
	// 300. The bounds below do the final fitting.
	ziz_data_set_int(font, "size", std::min<uint32_t>(height, 300));

	ZIZData text = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_string(text, "text", (std::string(" ") + label + " ").c_str());
	ziz_data_set_obj(text, "font", font);
	ziz_data_set_bool(text, "outline", false);
	ZIZSource textSource = ZIZSource::Adopt(ziz_source_create_private("text_ft2_source", label, text));
	if (!textSource)
		return;
	ziz_sceneitem_t *item = ziz_scene_add(scene, textSource);
	if (!item)
		return;
	vec2 bounds;
	// The label is fitted, proportions kept, into the full width and 80% of the height: 1920 x 864
	// on a 1920 x 1080 canvas.
	vec2_set(&bounds, float(width), float(height) * 0.8f);
	ziz_sceneitem_set_bounds(item, &bounds);
	ziz_sceneitem_set_bounds_type(item, ZIZ_BOUNDS_SCALE_INNER);
}

ZIZBasicProperties::ZIZBasicProperties(QWidget *parent, ZIZSource source_, bool existed)
	: QDialog(parent),
	  previewDisplay(new VIVODAdidavu(this)),
	  mainWindow(qobject_cast<ZIZBasic *>(parent)),
	  source(std::move(source_))
{
	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	removeHandler.Connect(handler, "remove", SourceRemoved, this);
	renameHandler.Connect(handler, "rename", SourceRenamed, this);

	openingSettings = ZIZData::Adopt(ziz_data_create());
	buttonBox = new QDialogButtonBox(this);
	forwardNext = true;

	const int cx = int(config_get_int(AppGlobalConfig(), "PropertiesWindow", "cx"));
	const int cy = int(config_get_int(AppGlobalConfig(), "PropertiesWindow", "cy"));

	buttonBox->setObjectName("buttonBox");
	buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
				      QDialogButtonBox::RestoreDefaults);
	buttonBox->button(QDialogButtonBox::Ok)->setText(LocaleQText("OK"));
	buttonBox->button(QDialogButtonBox::Cancel)->setText(LocaleQText("Cancel"));
	buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(LocaleQText("Defaults"));

	// Both stored sides must exceed 400; 800 x 400 is turned down as a whole and the dialog opens
	// at 720 x 580.
	if (cx > 400 && cy > 400)
		resize(cx, cy);
	else
		resize(720, 580);

	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	// This binds on_buttonBox_clicked by name, so the object name has to be set beforehand. If the
	// slot or the object name changes alone, the buttons stop responding without a build error.
	QMetaObject::connectSlotsByName(this);

	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
	// The values go into a separate object because editing changes the source's own settings.
	// CheckSettings compares against this copy and Cleanup restores from it.
	ziz_data_apply(openingSettings, settings);

	propertiesView = new ZIZPropertiesView(settings, source.Get(), PropertiesOfSource, UpdateSource, existed, 0);
	propertiesView->setMinimumHeight(150);
	previewDisplay->setMinimumSize(20, 150);
	previewDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

	previewSplitter = new QSplitter(Qt::Vertical, this);
	previewSplitter->addWidget(previewDisplay);
	previewSplitter->addWidget(propertiesView);
	previewSplitter->setChildrenCollapsible(false);
	previewSplitter->setStretchFactor(0, 3);
	previewSplitter->setStretchFactor(1, 1);

	setLayout(new QVBoxLayout(this));
	layout()->addWidget(previewSplitter);

	const bool transition = ziz_source_get_type(source) == ZIZ_SOURCE_TYPE_TRANSITION;
	if (transition) {
		AddPreviewButton();
		// The button sits in the view's inner widget, whose content a refresh renews, so it is
		// added again each time.
		connect(propertiesView, &ZIZPropertiesView::PropertiesRefreshed, this,
			&ZIZBasicProperties::AddPreviewButton);
	}

	layout()->addWidget(buttonBox);
	layout()->setAlignment(buttonBox, Qt::AlignBottom);
	propertiesView->show();
	InstallShortcutFilter(this);

	setWindowTitle(TitleFor(ziz_source_get_name(source)));
	// Keeps the source running as shown while the dialog is open, even if no scene displays it
	// yet. The destructor gives this back.
	ziz_source_inc_showing(source);
	// Connected later than the other two signals because its callback goes through propertiesView,
	// which has to exist by then.
	updatePropertiesHandler.Connect(handler, "update_properties", UpdateProperties, this);

	const uint32_t caps = ziz_source_get_output_flags(source);
	const ziz_source_type type = ziz_source_get_type(source);
	if ((caps & ZIZ_SOURCE_VIDEO) && (type == ZIZ_SOURCE_TYPE_INPUT || type == ZIZ_SOURCE_TYPE_SCENE)) {
		// The draw callback can be attached only once the widget has a display, hence the wait for
		// DisplayCreated.
		connect(previewDisplay.data(), &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *display) {
			ziz_display_add_draw_callback(display->GetDisplay(), ZIZBasicProperties::DrawPreview, this);
		});
		previewDisplay->show();
	} else if (transition) {
		transitionSceneA = ZIZSource::Adopt(ziz_source_create_private("scene", "sourceA", nullptr));
		transitionSceneB = ZIZSource::Adopt(ziz_source_create_private("scene", "sourceB", nullptr));
		CreateTransitionScene(transitionSceneA, "A", 0xFFB26F52);
		CreateTransitionScene(transitionSceneB, "B", 0xFF6FB252);

		// The preview plays on a private clone, so trying a transition does not set off the one
		// being edited. Its active count is given back in the destructor.
		transitionCopy = ZIZSource::Adopt(ziz_source_create_private(ziz_source_get_id(source), "clone", settings));
		ziz_source_inc_active(transitionCopy);
		ziz_transition_set(transitionCopy, transitionSceneA);

		connect(propertiesView, &ZIZPropertiesView::Changed, this, &ZIZBasicProperties::ResetTransitionPreview);
		connect(previewDisplay.data(), &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *display) {
			ziz_display_add_draw_callback(display->GetDisplay(), ZIZBasicProperties::DrawTransitionPreview,
						      this);
		});
		previewDisplay->show();
	} else {
		previewDisplay->hide();
	}
}

ZIZBasicProperties::~ZIZBasicProperties()
{
	// The callbacks hold a bare pointer to this dialog and draw from its sources, so they go
	// before anything is released.
	RemoveDrawCallbacks();
	if (transitionCopy)
		ziz_source_dec_active(transitionCopy);
	ziz_source_dec_showing(source);
	if (ZIZBasic *main = ZIZBasic::Get())
		main->SaveProject();
}

void ZIZBasicProperties::Init(bool existed)
{
	sourceExisted = existed;
	show();
}

void ZIZBasicProperties::RemoveDrawCallbacks()
{
	if (!previewDisplay || !previewDisplay->GetDisplay())
		return;
	// At most one of the two was added, depending on the source type; removing both spares the
	// callers that question. Cleanup calls this, and the destructor does so again for a dialog
	// deleted without being closed.
	ziz_display_remove_draw_callback(previewDisplay->GetDisplay(), DrawPreview, this);
	ziz_display_remove_draw_callback(previewDisplay->GetDisplay(), DrawTransitionPreview, this);
}

void ZIZBasicProperties::SourceRemoved(void *data, calldata_t *)
{
	// Source signals may come from another thread. invokeMethod runs the slot directly on the GUI
	// thread and queues it from elsewhere, so widgets are touched only there.
	QMetaObject::invokeMethod(static_cast<ZIZBasicProperties *>(data), "close");
}

void ZIZBasicProperties::SourceRenamed(void *data, calldata_t *params)
{
	// The name is copied into a QString before the call is queued, so it does not depend on
	// `params` living on.
	QMetaObject::invokeMethod(static_cast<ZIZBasicProperties *>(data), "setWindowTitle",
				  Q_ARG(QString, TitleFor(calldata_string(params, "new_name"))));
}

void ZIZBasicProperties::UpdateProperties(void *data, calldata_t *)
{
	QMetaObject::invokeMethod(static_cast<ZIZBasicProperties *>(data)->propertiesView, "ReloadProperties");
}

void ZIZBasicProperties::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	ZIZBasicProperties *window = static_cast<ZIZBasicProperties *>(data);
	if (window->source)
		DrawSourceFitted(window->source, cx, cy);
}

void ZIZBasicProperties::DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy)
{
	ZIZBasicProperties *window = static_cast<ZIZBasicProperties *>(data);
	// The size comes from the edited transition, while the picture comes from the clone.
	if (window->source && window->transitionCopy)
		DrawFitted(ziz_source_get_width(window->source), ziz_source_get_height(window->source), cx, cy,
			   [window]() { ziz_source_video_render(window->transitionCopy); });
}

void ZIZBasicProperties::ResetTransitionPreview()
{
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
	ziz_source_update(transitionCopy, settings);
	// Brings the clone back to rest on scene A with the new settings, even in the middle of a run.
	// forwardNext is reset with it, so the next click plays A to B.
	ziz_transition_clear(transitionCopy);
	ziz_transition_set(transitionCopy, transitionSceneA);
	ziz_transition_force_stop(transitionCopy);
	forwardNext = true;
}

void ZIZBasicProperties::AddPreviewButton()
{
	QPushButton *button = new QPushButton(LocaleQText("PreviewTransition"), this);
	propertiesView->widget()->layout()->addWidget(button);
	button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	connect(button, &QPushButton::clicked, this, [this]() {
		// Clicks alternate: the first plays A to B, the second B to A. Setting the start scene
		// each time gives a click during a run a definite side to begin from.
		ziz_source_t *start = forwardNext ? transitionSceneA : transitionSceneB;
		ziz_source_t *end = forwardNext ? transitionSceneB : transitionSceneA;
		ziz_transition_set(transitionCopy, start);
		const int duration = mainWindow ? mainWindow->GetTransitionDuration() : 300;
		ziz_transition_start(transitionCopy, ZIZ_TRANSITION_MODE_AUTO, uint32_t(duration), end);
		forwardNext = !forwardNext;
	});
}

void ZIZBasicProperties::on_buttonBox_clicked(QAbstractButton *button)
{
	const QDialogButtonBox::ButtonRole role = buttonBox->buttonRole(button);
	if (role == QDialogButtonBox::AcceptRole) {
		// okPressed must be set first: close() runs closeEvent and Cleanup before it returns, and
		// Cleanup reads the flag. The members can still be used afterwards, since delete-on-close
		// waits for the event loop. Deferred edits reach the source only through RunUpdate.
		okPressed = true;
		close();
		if (propertiesView->UpdatesDeferred())
			propertiesView->RunUpdate();
	} else if (role == QDialogButtonBox::RejectRole) {
		close();
	} else {
		return;
	}

	if (IsVlcSource(source))
		emit sig_showVideoControlBar(false);
}

static void AddToScene(void *data, ziz_scene_t *scene)
{
	ziz_scene_add(scene, static_cast<ziz_source_t *>(data));
}

void ZIZBasicProperties::Cleanup()
{
	config_t *global = AppGlobalConfig();
	config_set_int(global, "PropertiesWindow", "cx", width());
	config_set_int(global, "PropertiesWindow", "cy", height());

	RemoveDrawCallbacks();

	// Only a source created for this dialog is placed or removed here; one that existed before
	// takes neither branch.
	if (okPressed && !sourceExisted) {
		emit placingSource();
		ZIZScene scene = mainWindow ? mainWindow->GetCurrentScene() : ZIZScene();
		if (source && scene) {
			ziz_enter_graphics();
			ziz_scene_atomic_update(scene, AddToScene, source.Get());
			ziz_leave_graphics();
			// Runs after the insertion so that the walk includes the new item.
			ziz_scene_enum_items(scene, ChangeSelectedItems, nullptr);
		}
	} else if (!okPressed && !sourceExisted) {
		const char *id = ziz_source_get_id(source);
		if (mainWindow && id && strcmp(id, "monitor_capture") == 0)
			mainWindow->CloseRegionFrame(source);

		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		// Applying only adds or overwrites keys, so the object is emptied first. With {a: 1} at
		// opening and {a: 2, b: 3} now, applying alone would leave b behind.
		ziz_data_clear(settings);
		if (propertiesView->UpdatesDeferred())
			ziz_data_apply(settings, openingSettings);
		else
			ziz_source_update(source, openingSettings);
		ziz_source_remove(source);
	}

	// The result is 0 for OK and Cancel alike; okPressed holds the difference.
	done(0);
}

void ZIZBasicProperties::closeEvent(QCloseEvent *event)
{
	if (!cleanedUp) {
		// Set before Cleanup, which may remove the source and so cause SourceRemoved to ask for
		// another close. A second pass would place or remove the source twice.
		cleanedUp = true;
		Cleanup();
	}
	QDialog::closeEvent(event);
}

/* Escape does nothing: only the buttons and the close button end the dialog. */
void ZIZBasicProperties::reject() {}

int ZIZBasicProperties::CheckSettings()
{
	ZIZData current = ZIZData::Adopt(ziz_source_get_settings(source));
	// Both sides are compared as JSON text, and a null text counts as empty. The result is 1 for
	// changed settings and 0 otherwise.
	const std::string now = ziz_data_get_json(current) ? ziz_data_get_json(current) : "";
	const std::string then = ziz_data_get_json(openingSettings) ? ziz_data_get_json(openingSettings) : "";
	return now != then ? 1 : 0;
}

bool ZIZBasicProperties::ConfirmQuit()
{
	const QMessageBox::StandardButton button = ZIZMessageBox::question(
		this, LocaleQText("Basic.PropertiesWindow.ConfirmTitle"), LocaleQText("Basic.PropertiesWindow.Confirm"),
		QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
	// Nothing is closed here. Save sets okPressed so that a later close counts as OK, while
	// Discard leaves the flag alone; Cancel or dismissing the box returns false.
	switch (button) {
	case QMessageBox::Save:
		okPressed = true;
		return true;
	case QMessageBox::Discard:
		return true;
	default:
		return false;
	}
}

/* ---- the main window's side --------------------------------------------------- */

void ZIZBasic::CreatePropertiesWindow(ziz_source_t *source, bool sourceExisted)
{
	// The previous dialog finishes its Cleanup here, before propertiesWindow points to the new
	// one.
	if (propertiesWindow)
		propertiesWindow->close();

	ZIZBasicProperties *dialog = new ZIZBasicProperties(this, ZIZSource(source), sourceExisted);
	propertiesWindow = dialog;
	// Has to come before Init, which shows the dialog: Qt ignores a modality change on a visible
	// window until it is hidden and shown again.
	dialog->setWindowModality(Qt::WindowModal);
	dialog->Init(sourceExisted);
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
	connect(dialog, &ZIZBasicProperties::sig_showVideoControlBar, this, &ZIZBasic::showVideoControlBar);
}
