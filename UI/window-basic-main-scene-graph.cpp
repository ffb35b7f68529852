/* The engine's scene graph mirrored in the scene list and the source tree.
 * Engine signals may come on any thread; each callback wraps its objects
 * in holders (so a queued call keeps them alive) and invokes a slot that
 * runs on the GUI thread. */

#include "window-basic-main.hpp"

#include "paint-settings-channel.hpp"
#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "volume-control.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <QThread>

// Turns engine signals into slot calls on the window, and answers which scene and item are
// current. InitZIZCallbacks connects the source signals and AddScene those of each scene; the
// slots update the scene list, source tree, volume controls and projectors, and those that change
// the project also request a save. Each scene row carries its scene under Qt::UserRole and that
// scene's signal connections under the next role, so deleting the row lets go of both. The current
// scene is simply the list's current row, while the program scene is a weak reference behind a
// mutex.
static bool OnGuiThread()
{
	return QThread::currentThread() == qApp->thread();
}

void ZIZBasic::InitZIZCallbacks()
{
	profile_start("ZIZBasic::InitZIZCallbacks");

	signal_handler_t *handler = ziz_get_signal_handler();
	// Room for the five connections below, so that adding them does not make the vector move its
	// contents again and again.
	signalHandlers.reserve(signalHandlers.size() + 5);
	signalHandlers.emplace_back(handler, "source_create", ZIZBasic::SourceCreated, this);
	signalHandlers.emplace_back(handler, "source_remove", ZIZBasic::SourceRemoved, this);
	signalHandlers.emplace_back(handler, "source_activate", ZIZBasic::SourceActivated, this);
	signalHandlers.emplace_back(handler, "source_deactivate", ZIZBasic::SourceDeactivated, this);
	signalHandlers.emplace_back(handler, "source_rename", ZIZBasic::SourceRenamed, this);

	profile_end("ZIZBasic::InitZIZCallbacks");
}

/* A scene is in the list before its creation call returns: directly on the
 * GUI thread, else the creating thread waits for the GUI thread. */
void ZIZBasic::SourceCreated(void *data, calldata_t *params)
{
	ziz_source_t *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	// Only scenes get a row. Other sources reach the window through "item_add" once they are
	// placed in a scene.
	if (!ziz_scene_from_source(source))
		return;
	// A blocking queued call from the GUI thread to itself would deadlock, hence the direct call
	// there.
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "AddScene",
				  OnGuiThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection,
				  Q_ARG(ZIZSource, ZIZSource(source)));
}

void ZIZBasic::SourceRemoved(void *data, calldata_t *params)
{
	ziz_source_t *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	if (!ziz_scene_from_source(source))
		return;
	// With no connection type given, Qt runs the slot at once on the GUI thread and queues it from
	// any other; unlike creation, the removing thread does not wait.
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "RemoveScene", Q_ARG(ZIZSource, ZIZSource(source)));
}

void ZIZBasic::SourceActivated(void *data, calldata_t *params)
{
	ziz_source_t *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	// Sources without audio output are passed over here, and by the same test on deactivation.
	if (ziz_source_get_output_flags(source) & ZIZ_SOURCE_AUDIO)
		QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "ActivateAudioSource",
					  Q_ARG(ZIZSource, ZIZSource(source)));
}

void ZIZBasic::SourceDeactivated(void *data, calldata_t *params)
{
	ziz_source_t *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	if (ziz_source_get_output_flags(source) & ZIZ_SOURCE_AUDIO)
		QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "DeactivateAudioSource",
					  Q_ARG(ZIZSource, ZIZSource(source)));
}

void ZIZBasic::SourceRenamed(void *data, calldata_t *params)
{
	ziz_source_t *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	const char *newName = calldata_string(params, "new_name");
	const char *prevName = calldata_string(params, "prev_name");
	// The names become QStrings, which own their text, because a queued slot may run after the
	// signal's parameters are gone.
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "RenameSources", Q_ARG(ZIZSource, ZIZSource(source)),
				  Q_ARG(QString, QString::fromUtf8(newName)), Q_ARG(QString, QString::fromUtf8(prevName)));
	blog(LOG_INFO, "Source '%s' renamed to '%s'", prevName, newName);
}

void ZIZBasic::SceneItemAdded(void *data, calldata_t *params)
{
	ziz_sceneitem_t *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(params, "item"));
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "AddSceneItem", Q_ARG(ZIZSceneItem, ZIZSceneItem(item)));
}

// Shared by the select and deselect callbacks. The scene travels along so that SelectSceneItem can
// ignore items of scenes not on display.
static void InvokeSelect(void *data, calldata_t *params, bool select)
{
	ziz_scene_t *scene = static_cast<ziz_scene_t *>(calldata_ptr(params, "scene"));
	ziz_sceneitem_t *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(params, "item"));
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "SelectSceneItem", Q_ARG(ZIZScene, ZIZScene(scene)),
				  Q_ARG(ZIZSceneItem, ZIZSceneItem(item)), Q_ARG(bool, select));
}

void ZIZBasic::SceneItemSelected(void *data, calldata_t *params)
{
	InvokeSelect(data, params, true);
}

void ZIZBasic::SceneItemDeselected(void *data, calldata_t *params)
{
	InvokeSelect(data, params, false);
}

void ZIZBasic::SceneReordered(void *data, calldata_t *params)
{
	ziz_scene_t *scene = static_cast<ziz_scene_t *>(calldata_ptr(params, "scene"));
	QMetaObject::invokeMethod(static_cast<ZIZBasic *>(data), "ReorderSources", Q_ARG(ZIZScene, ZIZScene(scene)));
}

/* The scene hotkey's data is its source. The hotkey is unregistered before
 * the source's memory goes and never runs during that, so the pointer is
 * valid here; the source may be dying, which the weak step tells. */
static void SelectSceneHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	// The callback comes for the press and the release; only the press switches the scene.
	if (!pressed)
		return;
	ziz_source_t *source = static_cast<ziz_source_t *>(data);
	ZIZWeakSource weak = ZIZWeakSourceTake(ziz_source_get_weak_source(source));
	ZIZSource scene = ZIZSourceTake(ziz_weak_source_get_source(weak));
	ZIZBasic *main = ZIZBasic::Get();
	if (scene && main)
		main->SetCurrentScene(scene, false, false);
}

void ZIZBasic::AddScene(ZIZSource source)
{
	const char *name = ziz_source_get_name(source);
	ziz_scene_t *scene = ziz_scene_from_source(source);

	QListWidgetItem *item = new QListWidgetItem(QString::fromUtf8(name));
	// The row holds its own reference to the scene, which the lookups in GetCurrentScene and
	// RemoveScene read back.
	item->setData(Qt::UserRole, QVariant::fromValue(ZIZScene(scene)));
	ui->scenes->addItem(item);

	// The cast passes the raw source pointer that SelectSceneHotkey casts back; the holder is a
	// parameter and is gone when AddScene returns.
	ziz_hotkey_register_source(source, "ZIZBasic.SelectScene", LocaleText("Basic.Hotkeys.SelectScene"),
				   SelectSceneHotkey, static_cast<ziz_source_t *>(source));

	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	SignalContainer<ZIZScene> container;
	container.ref = scene;
	// Shared pointers, because the container is copied into a QVariant and the copies must refer
	// to the same connection.
	container.handlers.push_back(std::make_shared<ZIZSignal>(handler, "item_add", ZIZBasic::SceneItemAdded, this));
	container.handlers.push_back(
		std::make_shared<ZIZSignal>(handler, "item_select", ZIZBasic::SceneItemSelected, this));
	container.handlers.push_back(
		std::make_shared<ZIZSignal>(handler, "item_deselect", ZIZBasic::SceneItemDeselected, this));
	container.handlers.push_back(std::make_shared<ZIZSignal>(handler, "reorder", ZIZBasic::SceneReordered, this));
	item->setData(Qt::UserRole + 1, QVariant::fromValue(container));

	// A scene may hold items before "item_add" is connected, so these are passed to AddSceneItem
	// by hand.
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *sceneItem, void *param) {
			static_cast<ZIZBasic *>(param)->AddSceneItem(ZIZSceneItem(sceneItem));
			return true;
		},
		this);

	SaveProject();
	// While saves are held back, as during Load, the scene was not added by the user: no log line,
	// and no multiview refresh for each scene.
	if (saveDeferCount == 0) {
		blog(LOG_INFO, "User added scene '%s'", name);
		ZIZProjector::UpdateMultiviewProjectors();
	}
}

void ZIZBasic::RemoveScene(ZIZSource source)
{
	ziz_scene_t *scene = ziz_scene_from_source(source);

	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *item = ui->scenes->item(i);
		if (item->data(Qt::UserRole).value<ZIZScene>() != scene)
			continue;
		// Tested before the delete, since removing the current row makes the list choose another
		// one and the test would no longer fit.
		if (item == ui->scenes->currentItem())
			ui->sources->GetStm()->Clear();
		// Deleting a QListWidgetItem also takes it out of its list. The index is stale afterwards,
		// so the loop ends here.
		delete item;
		break;
	}

	SaveProject();
	if (saveDeferCount == 0) {
		blog(LOG_INFO, "User Removed scene '%s'", ziz_source_get_name(source));
		ZIZProjector::UpdateMultiviewProjectors();
	}
}

/* Selects exactly `newItem` among the scene's items, group members too. */
static bool SelectOne(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	ziz_sceneitem_t *newItem = static_cast<ziz_sceneitem_t *>(param);
	if (ziz_sceneitem_is_group(item))
		ziz_sceneitem_group_enum_items(item, SelectOne, param);
	// Sets the state both ways, so one pass selects the wanted item and deselects the rest. Groups
	// pass the same `param` down, so a member can be the one selected.
	ziz_sceneitem_select(item, item == newItem);
	return true;
}

void ZIZBasic::AddSceneItem(ZIZSceneItem item)
{
	ziz_scene_t *scene = ziz_sceneitem_get_scene(item);
	// The tree shows the current scene only; an item added to another scene is saved but not
	// displayed.
	if (GetCurrentScene() == scene)
		ui->sources->GetStm()->Add(item);

	SaveProject();
	// Items that arrive while saves are held back keep their selection state; one added later
	// becomes the only selected item of its scene.
	if (saveDeferCount != 0)
		return;

	ziz_source_t *source = ziz_sceneitem_get_source(item);
	blog(LOG_INFO, "User added source '%s' (%s) to scene '%s'", ziz_source_get_name(source),
	     ziz_source_get_id(source), ziz_source_get_name(ziz_scene_get_source(scene)));
	SelectOnlySceneItem(scene, item);
}

void SelectOnlySceneItem(ziz_scene_t *scene, ziz_sceneitem_t *item)
{
	ziz_scene_enum_items(scene, SelectOne, item);
}

void ZIZBasic::SelectSceneItem(ZIZScene scene, ZIZSceneItem item, bool select)
{
	// Silences the tree while it copies the engine's selection, so the change is not reported as
	// one made in the tree.
	QSignalBlocker block(ui->sources);
	if (scene == GetCurrentScene())
		ui->sources->SelectItem(item, select);
}

void ZIZBasic::ReorderSources(ZIZScene scene)
{
	// Only a reorder of the displayed scene that the tree does not ask to ignore refreshes the
	// rows and requests a save.
	if (scene != GetCurrentScene() || ui->sources->IgnoreReorder())
		return;
	ui->sources->GetStm()->ReorderItems();
	SaveProject();
}

void ZIZBasic::RenameSources(ZIZSource source, QString newName, QString prevName)
{
	// Rows are matched by their text, which must follow the source names: SaveSceneListOrder
	// writes that text and UpdateSceneSelection searches by it.
	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *item = ui->scenes->item(i);
		if (item->text() == prevName)
			item->setText(newName);
	}
	for (VolControl *vol : volumeControls)
		if (vol->GetName() == prevName)
			vol->SetName(newName);
	ZIZProjector::RenameProjector(prevName, newName);

	SaveProject();
	if (ziz_scene_from_source(source))
		ZIZProjector::UpdateMultiviewProjectors();
}

/* ---- queries ---------------------------------------------------------- */

ZIZScene ZIZBasic::GetCurrentScene()
{
	/* The render thread's draw callbacks ask too: they get the copy the
	 * window publishes, as the paint worker reads it. */
	if (!OnGuiThread())
		return PaintSettingsChannel::PublishedScene();
	// With no current row the result is an empty holder, so callers have to test it.
	QListWidgetItem *item = ui->scenes->currentItem();
	return item ? item->data(Qt::UserRole).value<ZIZScene>() : ZIZScene();
}

ZIZSource ZIZBasic::GetProgramSource()
{
	ZIZWeakSource program;
	{
		std::lock_guard<std::mutex> lock(programSceneMutex);
		// Only the weak reference is copied under the lock. It is turned into a strong one
		// afterwards, and the result is empty if the source is gone by then.
		program = programScene;
	}
	return ZIZSourceTake(ziz_weak_source_get_source(program));
}

void ZIZBasic::SetProgramScene(ziz_source_t *scene)
{
	// A weak reference, so the window does not keep a removed scene alive just because it was the
	// program scene.
	ZIZWeakSource next = ZIZWeakSourceTake(ziz_source_get_weak_source(scene));
	std::lock_guard<std::mutex> lock(programSceneMutex);
	/* The old reference leaves with `next`, after the lock. */
	std::swap(programScene, next);
}

int ZIZBasic::GetTopSelectedSourceItem()
{
	QModelIndexList selected = ui->sources->selectionModel()->selectedIndexes();
	// The first index the selection model reports, or -1 when nothing is selected;
	// GetCurrentSceneItem passes that -1 on to the tree's model.
	return selected.isEmpty() ? -1 : selected[0].row();
}

ZIZSceneItem ZIZBasic::GetCurrentSceneItem()
{
	return ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
}

ZIZSceneItem ZIZBasic::GetSceneItem(QListWidgetItem *item)
{
	return item ? item->data(Qt::UserRole).value<ZIZSceneItem>() : ZIZSceneItem();
}

void ZIZBasic::UpdateSceneSelection(ZIZSource source)
{
	// Does nothing for a null source or one that is not a scene.
	if (!source || !ziz_scene_from_source(source))
		return;

	QList<QListWidgetItem *> items =
		ui->scenes->findItems(QString::fromUtf8(ziz_source_get_name(source)), Qt::MatchExactly);
	if (items.isEmpty())
		return;

	// Raised just around the row change, so code reacting to the list can tell this change from a
	// click by the user.
	sceneChanging = true;
	ui->scenes->setCurrentItem(items.first());
	sceneChanging = false;

	ZIZScene current = GetCurrentScene();
	if (ziz_scene_get_source(current) != source.Get())
		ui->sources->SceneChanged();
}
