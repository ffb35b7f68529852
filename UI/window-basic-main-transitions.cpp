/* The main window's transitions: output channel 0 always holds a transition
 * source, and every change of the shown scene is a request to it. GUI
 * thread; the transitions' stop signals reach it queued. */

#include "window-basic-main.hpp"

#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <QListWidget>
#include <QComboBox>
#include <QMenu>
#include <QWidgetAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>
#include <vector>

namespace {

void TransitionVideoStopped(void *data, calldata_t *)
{
	// The slot is looked up by its name at run time, so a renamed TransitionStopped still compiles
	// but is no longer called.
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "TransitionStopped", Qt::QueuedConnection);
}

void TransitionFullyStoppedCb(void *data, calldata_t *)
{
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "TransitionFullyStopped", Qt::QueuedConnection);
}


/* Puts `transition` on channel 0 without a flicker of the shown picture. */
void SwapInTransition(ziz_source_t *transition, ziz_source_t *old)
{
	// The old transition is still used after it has left the channel, so the caller must hold a
	// reference to it across all three calls.
	ziz_transition_swap_begin(transition, old);
	ziz_set_output_source(0, transition);
	ziz_transition_swap_end(transition, old);
}

} // namespace

/* The holders disconnect when the transitions are cleared or the window
 * goes; a transition may outlive both on channel 0. */
void ZIZBasic::ConnectTransitionSignals(ziz_source_t *transition)
{
	signal_handler_t *sh = ziz_source_get_signal_handler(transition);
	// The two signals drive different steps: the end of the video brings the swapped scene into
	// the preview, the full stop puts the selected transition back after an override.
	transitionSignals.emplace_back(sh, "transition_video_stop", TransitionVideoStopped, this);
	transitionSignals.emplace_back(sh, "transition_stop", TransitionFullyStoppedCb, this);
}

void ZIZBasic::InitDefaultTransitions()
{
	std::vector<ZIZSource> transitions;
	const char *id = nullptr;

	// Only types without settings are made here; the configurable ones are skipped and enter the
	// list through AppendTransition.
	for (size_t idx = 0; ziz_enum_transition_types(idx, &id); idx++) {
		if (ziz_is_source_configurable(id))
			continue;

		const char *name = ziz_source_get_display_name(id);
		ZIZSource tr = ZIZSourceTake(ziz_source_create_private(id, name, nullptr));
		if (!tr)
			continue;
		ConnectTransitionSignals(tr);
		if (strcmp(id, "fade_transition") == 0)
			fadeTransition = tr;
		transitions.push_back(tr);
	}

	/* Without a fade the stream would stay black: the first built-in
	 * transition stands in for it. */
	if (!fadeTransition && !transitions.empty())
		fadeTransition = transitions.front();

	// The first entry added to an empty combo box becomes current, which can already lead into
	// SetTransition; by now the signals are connected and the fade is chosen.
	for (ZIZSource &tr : transitions)
		ui->transitions->addItem(QString::fromUtf8(ziz_source_get_name(tr)), QVariant::fromValue(tr));
}

void ZIZBasic::AppendTransition(ziz_source_t *transition)
{
	ConnectTransitionSignals(transition);
	ui->transitions->addItem(QString::fromUtf8(ziz_source_get_name(transition)),
				 QVariant::fromValue(ZIZSource(transition)));
}

// Compares the whole name, case included, and returns the first match or null. The pointer carries
// no reference of its own: the list entry keeps the source alive, so a caller that needs it longer
// must take one.
ziz_source_t *ZIZBasic::FindTransition(const char *name)
{
	for (int i = 0; i < ui->transitions->count(); i++) {
		ZIZSource tr = ui->transitions->itemData(i).value<ZIZSource>();
		if (tr && strcmp(ziz_source_get_name(tr), name) == 0)
			return tr;
	}
	return nullptr;
}

ZIZSource ZIZBasic::GetCurrentTransition()
{
	return ui->transitions->currentData().value<ZIZSource>();
}

void ZIZBasic::SetTransition(ZIZSource transition)
{
	ZIZSource old = ZIZSourceTake(ziz_get_output_source(0));

	// With an empty channel there is no old transition to take the picture over from, so the swap
	// calls are left out.
	if (!old) {
		ziz_set_output_source(0, transition);
	} else if (!transition) {
		ziz_set_output_source(0, nullptr);
	} else {
		ziz_transition_swap_begin(transition, old);
		// A caller may pass a transition that is not the selected one. The list then follows with
		// its signals blocked, since the index change would otherwise enter SetTransition again in
		// the middle of the swap. One that is not listed still goes on the channel.
		if (ui->transitions->currentData().value<ZIZSource>() != transition) {
			int idx = ui->transitions->findData(QVariant::fromValue(transition), Qt::UserRole,
							    Qt::MatchExactly);
			if (idx != -1) {
				QSignalBlocker blocker(ui->transitions);
				ui->transitions->setCurrentIndex(idx);
			}
		}
		ziz_set_output_source(0, transition);
		ziz_transition_swap_end(transition, old);
	}

	const bool fixed = transition && ziz_transition_fixed(transition);
	ui->transitionDurationLabel->setVisible(!fixed);
	ui->transitionDuration->setVisible(!fixed);

	const bool configurable = transition && ziz_source_configurable(transition);
	ui->transitionRemove->setEnabled(configurable);
	ui->transitionProps->setEnabled(configurable);
}

void ZIZBasic::on_transitions_currentIndexChanged(int)
{
	// Without a current entry the data is a null source, and SetTransition then clears the
	// channel.
	SetTransition(ui->transitions->currentData().value<ZIZSource>());
}

void ZIZBasic::TransitionToScene(ZIZScene scene, bool force, bool direct)
{
	TransitionToScene(ZIZSource(ziz_scene_get_source(scene)), force, direct, false);
}

// Sends a scene to channel 0. With force it is set at once, without a timed transition; direct
// leaves out the scene swap of studio mode; quickTransition ignores the scene's own transition. A
// source that is not a scene changes nothing.
void ZIZBasic::TransitionToScene(ZIZSource source, bool force, bool direct, bool quickTransition)
{
	ziz_scene_t *scene = ziz_scene_from_source(source);
	if (!scene)
		return;

	const bool studio = previewProgramMode;
	ZIZSource transition = ZIZSourceTake(ziz_get_output_source(0));

	/* A running transition is never interrupted in studio mode; the
	 * refused one changes nothing, the program scene and swap included. */
	if (studio && ziz_transition_get_time(transition) < 1.0f)
		return;

	// Declared outside the block because scene and source become plain pointers into the
	// duplicate, which has to live until the transition has been given it.
	ZIZScene duplicate;
	if (studio) {
		// Read before SetProgramScene replaces it. Example: with A in the program and B in the
		// preview, B goes out and A is kept in swapScene, so that TransitionStopped can show A in
		// the preview.
		ZIZWeakSource lastProgramScene = programScene;
		SetProgramScene(source);

		if (swapScenesMode && !force && !direct) {
			ZIZSource oldProgram = ZIZSourceTake(ziz_weak_source_get_source(lastProgramScene));
			if (!sceneDuplicationMode && oldProgram == source)
				return;

			ZIZScene current = GetCurrentScene();
			if (oldProgram && oldProgram != ziz_scene_get_source(current))
				swapScene = lastProgramScene;
		}

		if (sceneDuplicationMode) {
			duplicate = ZIZSceneTake(ziz_scene_duplicate(
				scene, nullptr, editPropertiesMode ? ZIZ_SCENE_DUP_PRIVATE_COPY : ZIZ_SCENE_DUP_PRIVATE_REFS));
			// From here on the duplicate is what gets shown, while SetProgramScene was given the
			// original scene.
			scene = duplicate;
			source = ziz_scene_get_source(scene);
		}
	}

	if (force) {
		ziz_transition_set(transition, source);
		return;
	}

	ZIZData data = ZIZDataTake(ziz_source_get_private_settings(source));
	const char *trOverrideName = ziz_data_get_string(data, "transition");
	int duration = ui->transitionDuration->value();

	if (trOverrideName && *trOverrideName && !quickTransition) {
		// A name no longer in the list gives null; the transition on the channel and the duration
		// from the window's control then stay in use.
		ziz_source_t *trOverride = FindTransition(trOverrideName);
		if (trOverride) {
			// The default counts only if the scene stores no duration: with 700 in the window's
			// control and nothing stored, the override runs for 300.
			ziz_data_set_default_int(data, "transition_duration", 300);
			duration = (int)ziz_data_get_int(data, "transition_duration");
			if (trOverride != transition) {
				SwapInTransition(trOverride, transition);
				transition = trOverride;
			}
			transitionOverridden = true;
		}
	}

	// A refused start goes straight to the step that otherwise follows the stop signal, so an
	// override swapped in above does not stay on the channel.
	if (!ziz_transition_start(transition, ZIZ_TRANSITION_MODE_AUTO, (uint32_t)duration, source))
		TransitionFullyStopped();
}

void ZIZBasic::SetCurrentScene(ziz_scene_t *scene, bool force, bool direct)
{
	SetCurrentScene(ZIZSource(ziz_scene_get_source(scene)), force, direct);
}

void ZIZBasic::SetCurrentScene(ZIZSource scene, bool force, bool direct)
{
	// Without studio mode a normal switch goes to the output; in studio mode only a direct one
	// does. The other two combinations change the preview scene alone.
	if (!previewProgramMode && !direct) {
		TransitionToScene(scene, force, false, false);
	} else if (previewProgramMode && direct) {
		TransitionToScene(scene, force, true, false);
	} else {
		SetStudioPreviewScene(scene);
	}

	ZIZScene current = GetCurrentScene();
	if (ziz_scene_get_source(current) != scene) {
		for (int i = 0; i < ui->scenes->count(); i++) {
			QListWidgetItem *item = ui->scenes->item(i);
			ZIZScene itemScene = item->data(Qt::UserRole).value<ZIZScene>();
			if (ziz_scene_get_source(itemScene) == scene) {
				{
					// Blocked so that selecting the row does not count as another scene switch;
					// the source list therefore has to be told by hand below.
					QSignalBlocker blocker(ui->scenes);
					ui->scenes->setCurrentItem(item);
				}
				ui->sources->SceneChanged();
				break;
			}
		}
	}

	UpdateSceneSelection(scene);

	const bool userSwitched = !force && !saveDeferCount;
	blog(LOG_INFO, "%s to scene '%s'", userSwitched ? "User switched" : "Switched", ziz_source_get_name(scene));
}

void ZIZBasic::TransitionClicked()
{
	// Outside studio mode the current scene is already the one sent out, so a click does nothing.
	if (previewProgramMode)
		TransitionToScene(GetCurrentScene(), false, false);
}

void ZIZBasic::TransitionStopped()
{
	if (swapScenesMode) {
		// The reference is weak: a scene deleted during the transition gives null and the preview
		// stays. In studio mode this call only changes the preview, so it starts no further
		// transition.
		ZIZSource scene = ZIZSourceTake(ziz_weak_source_get_source(swapScene));
		if (scene)
			SetCurrentScene(scene, false, false);
		if (transitionButton)
			transitionButton->setEnabled(true);
		if (previewProgramMode)
			EnableQuickTransitionWidgets();
	}
	// Cleared in every case, so a later stop does not bring the same scene back again.
	swapScene = nullptr;
}

void ZIZBasic::TransitionFullyStopped()
{
	if (!transitionOverridden)
		return;

	// Read only now, so a selection made in the list while the override was running is the one
	// that goes on the channel.
	ZIZSource transition = ui->transitions->currentData().value<ZIZSource>();
	ZIZSource current = ZIZSourceTake(ziz_get_output_source(0));
	if (transition && transition != current)
		SwapInTransition(transition, current);
	transitionOverridden = false;
}

/* Both entries write the scene current when they are used, not the one the
 * menu was built for: the menu may outlive a scene switch. */
QMenu *ZIZBasic::CreatePerSceneTransitionMenu()
{
	ZIZSource scene = GetCurrentSceneSource();
	ZIZData data = ZIZDataTake(ziz_source_get_private_settings(scene));
	// Must match the default in TransitionToScene, or the menu would show another duration than
	// the one used.
	ziz_data_set_default_int(data, "transition_duration", 300);
	const QString override = QString::fromUtf8(ziz_data_get_string(data, "transition"));
	const int duration = (int)ziz_data_get_int(data, "transition_duration");

	QMenu *menu = new QMenu(LocaleQText("TransitionOverride"));

	QSpinBox *box = new QSpinBox(menu);
	box->setMinimum(50);
	box->setMaximum(20000);
	box->setSingleStep(50);
	box->setSuffix("ms");
	box->setValue(duration);
	// Connected after the value is set, so merely building the menu stores nothing. A stored 20 is
	// shown as 50, the minimum, and stays 20 until the user changes the box.
	connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
		ZIZData current = ZIZDataTake(ziz_source_get_private_settings(GetCurrentSceneSource()));
		ziz_data_set_int(current, "transition_duration", value);
	});

	// Index -1 is the entry for no override. Its name stays empty, so it is checked when the scene
	// stores none, and choosing it stores an empty string, which TransitionToScene treats as no
	// override.
	for (int i = -1; i < ui->transitions->count(); i++) {
		QString name;
		if (i >= 0) {
			ZIZSource tr = ui->transitions->itemData(i).value<ZIZSource>();
			name = QString::fromUtf8(ziz_source_get_name(tr));
		}
		QAction *action = menu->addAction(name.isEmpty() ? LocaleQText("None") : name);
		action->setCheckable(true);
		action->setChecked(name == override);
		action->setProperty("transition_index", i);
		connect(action, &QAction::triggered, this, [this, i]() {
			QString chosen;
			if (i >= 0 && i < ui->transitions->count()) {
				ZIZSource tr = ui->transitions->itemData(i).value<ZIZSource>();
				chosen = QString::fromUtf8(ziz_source_get_name(tr));
			}
			ZIZData current = ZIZDataTake(ziz_source_get_private_settings(GetCurrentSceneSource()));
			ziz_data_set_string(current, "transition", chosen.toUtf8().constData());
		});
	}

	menu->addSeparator();
	QWidgetAction *durationAction = new QWidgetAction(menu);
	// The action takes ownership of the box, and the menu owns the action. The menu itself has no
	// parent, so the caller must delete it.
	durationAction->setDefaultWidget(box);
	menu->addAction(durationAction);
	return menu;
}
