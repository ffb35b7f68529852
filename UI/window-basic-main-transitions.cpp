/* Transitions and scene switching, in the form the window needs: the
 * built-in transitions in the transitions box, the list's transition on
 * output channel 0, and scene changes through it. Per-scene overrides come
 * with the full transition functions. GUI thread. */

#include "window-basic-main.hpp"

#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

void ZIZBasic::InitDefaultTransitions()
{
	std::vector<ZIZSource> created;
	const char *id;
	for (size_t i = 0; ziz_enum_transition_types(i, &id); i++) {
		if (ziz_is_source_configurable(id))
			continue;
		ZIZSource tr = ZIZSourceTake(ziz_source_create_private(id, ziz_source_get_display_name(id), nullptr));
		if (!tr)
			continue;
		if (strcmp(id, "fade_transition") == 0)
			fadeTransition = tr;
		created.push_back(tr);
	}
	for (ZIZSource &tr : created)
		ui->transitions->addItem(QString::fromUtf8(ziz_source_get_name(tr)), QVariant::fromValue(tr));
}

void ZIZBasic::SetTransition(ZIZSource transition)
{
	ZIZSource old = ZIZSourceTake(ziz_get_output_source(0));
	if (!old) {
		ziz_set_output_source(0, transition);
	} else if (!transition) {
		ziz_set_output_source(0, nullptr);
	} else {
		ziz_transition_swap_begin(transition, old);
		for (int i = 0; i < ui->transitions->count(); i++) {
			if (ui->transitions->itemData(i).value<ZIZSource>() == transition.Get()) {
				QSignalBlocker block(ui->transitions);
				ui->transitions->setCurrentIndex(i);
				break;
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

void ZIZBasic::TransitionToScene(ZIZSource scene, bool force, bool, bool)
{
	ZIZSource transition = ZIZSourceTake(ziz_get_output_source(0));
	if (!transition || !scene)
		return;
	if (force)
		ziz_transition_set(transition, scene);
	else
		ziz_transition_start(transition, ZIZ_TRANSITION_MODE_AUTO, uint32_t(ui->transitionDuration->value()), scene);
}

void ZIZBasic::TransitionToScene(ZIZScene scene, bool force, bool direct)
{
	TransitionToScene(ZIZSource(ziz_scene_get_source(scene)), force, direct, false);
}

void ZIZBasic::SetCurrentScene(ZIZSource scene, bool force, bool direct)
{
	if (!previewProgramMode)
		TransitionToScene(scene, force, direct);

	ZIZScene current = GetCurrentScene();
	if (ziz_scene_get_source(current) != scene.Get()) {
		for (int i = 0; i < ui->scenes->count(); i++) {
			QListWidgetItem *item = ui->scenes->item(i);
			if (ziz_scene_get_source(item->data(Qt::UserRole).value<ZIZScene>()) == scene.Get()) {
				QSignalBlocker block(ui->scenes);
				ui->scenes->setCurrentItem(item);
				break;
			}
		}
		ui->sources->SceneChanged();
	}
	UpdateSceneSelection(scene);

	const bool userSwitch = !force && saveDeferCount == 0;
	blog(LOG_INFO, "%s to scene '%s'", userSwitch ? "User switched" : "Switched", ziz_source_get_name(scene));
}

void ZIZBasic::SetCurrentScene(ziz_scene_t *scene, bool force, bool direct)
{
	SetCurrentScene(ZIZSource(ziz_scene_get_source(scene)), force, direct);
}

void ZIZBasic::TransitionClicked()
{
	if (previewProgramMode)
		TransitionToScene(ZIZSource(ziz_scene_get_source(GetCurrentScene())), false, false);
}

void ZIZBasic::TransitionStopped() {}

void ZIZBasic::TransitionFullyStopped() {}

ZIZSource ZIZBasic::GetCurrentTransition()
{
	return ui->transitions->currentData().value<ZIZSource>();
}

ziz_source_t *ZIZBasic::FindTransition(const char *name)
{
	for (int i = 0; i < ui->transitions->count(); i++) {
		ziz_source_t *tr = ui->transitions->itemData(i).value<ZIZSource>();
		if (strcmp(ziz_source_get_name(tr), name) == 0)
			return tr;
	}
	return nullptr;
}

void ZIZBasic::on_transitions_currentIndexChanged(int)
{
	SetTransition(ui->transitions->currentData().value<ZIZSource>());
}
