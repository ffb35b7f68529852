/* Operations on the sources of the current scene: the source menu with its
 * Add submenu, removal with its question (which also guards the scene
 * list), the order entries, the filters, interaction and properties
 * dialogs, and copying filters between sources. The preview's right-click
 * menu, Backspace in the preview and the Edit menu reach them; the source
 * list and its tool bar sit in a hidden dock. GUI thread. */

#include "window-basic-main.hpp"

#include "qt-wrappers.hpp"
#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-filters.hpp"
#include "window-basic-interaction.hpp"
#include "ziz-app.hpp"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

/* ---- the source menu ------------------------------------------------------ */

static ZIZSource SourceOfRow(ZIZBasic *main, int row)
{
	ZIZSceneItem item = main->ui->sources->GetStm()->Get(row);
	// The getter lends its pointer, so ZIZSource is built directly and adds a reference of its
	// own. ZIZSourceTake is for calls that hand a reference over, and would release one too many
	// here.
	return ZIZSource(ziz_sceneitem_get_source(item));
}

static ZIZSource TopSelectedSource(ZIZBasic *main)
{
	return SourceOfRow(main, main->GetTopSelectedSourceItem());
}

QMenu *ZIZBasic::CreateSourcePopupMenu(int idx, bool)
{
	QMenu *popup = new QMenu(this);

	if (QMenu *add = CreateAddSourcePopupMenu()) {
		// The plain setParent clears a widget's window flags, and the submenu would no longer be a
		// popup window. The new parent also ties its life to this menu, which the caller deletes.
		add->setParent(popup, add->windowFlags());
		popup->addMenu(add);
	}

	if (idx != -1) {
		ZIZSource source = SourceOfRow(this, idx);

		popup->addAction(LocaleQText("Remove"), this, SLOT(on_actionRemoveSource_triggered()));
		popup->addSeparator();
		// The order and transform menus belong to the window's ui. QMenu::addMenu takes no
		// ownership, so they outlive this popup and can be added to the next one.
		popup->addMenu(ui->orderMenu);
		popup->addMenu(ui->transformMenu);
		popup->addSeparator();

		/* The hand-out and whiteboard layers have neither. */
		if (source && strcmp(ziz_source_get_id(source), "multiple_image_source") != 0) {
			popup->addAction(LocaleQText("Filters"), this, SLOT(OpenFilters()));
			popup->addAction(LocaleQText("Properties"), this, SLOT(on_actionSourceProperties_triggered()));
		}
	}

	return popup;
}

QMenu *ZIZBasic::CreateAddSourcePopupMenu()
{
	QMenu *popup = new QMenu(LocaleQText("Add"), this);
	bool found = false;

	const char *id;
	for (size_t i = 0; ziz_enum_input_types(i, &id); i++) {
		const char *displayName = ziz_source_get_display_name(id);
		const uint32_t flags = ziz_get_source_output_flags(id);
		if (!displayName || strcmp(displayName, "PPT") == 0 || (flags & ZIZ_SOURCE_CAP_DISABLED))
			continue;
		// Set before the deprecated types are skipped: if there are only deprecated inputs, the
		// result is an empty menu and not null.
		found = true;
		if (flags & ZIZ_SOURCE_DEPRECATED)
			continue;

		const QString text = QString::fromUtf8(displayName);
		QAction *action = new QAction(text, popup);
		// The type id travels in the action's data, and AddSourceFromAction reads it back on a
		// click. The shown text is only the display name and could not identify the type.
		action->setData(QByteArray(id));
		connect(action, &QAction::triggered, this, &ZIZBasic::AddSourceFromAction);

		/* By UTF-16 code unit: "Video" before "image"; a newcomer goes
		 * before an equal text. */
		QAction *before = nullptr;
		for (QAction *existing : popup->actions()) {
			if (existing->text() >= text) {
				before = existing;
				break;
			}
		}
		// With no later text found, `before` is null and the action goes to the end. Adding
		// "Picture" to "Camera", "Video" stops at "Video" and gives "Camera", "Picture", "Video".
		// Inserting does not make the menu the owner; the parent given to the action does.
		popup->insertAction(before, action);
	}

	if (!found) {
		delete popup;
		return nullptr;
	}
	return popup;
}

void ZIZBasic::AddSourceFromAction()
{
	// sender() is set only while a signal is being delivered, so a direct call of this slot finds
	// no action and does nothing.
	QAction *action = qobject_cast<QAction *>(sender());
	// The id points into a temporary byte array that lives until AddSource returns. Code that
	// needs the id for longer must copy it.
	if (action)
		AddSource(action->data().toByteArray().constData());
}

void ZIZBasic::AddSource(const char *id)
{
	// The hand-out and whiteboard type cannot be added by hand. The type "scene" passes here and
	// is turned away in AddSourceWithProperty.
	if (!id || !*id || strcmp(id, "multiple_image_source") == 0)
		return;
	AddSourceWithProperty(id);
}

void ZIZBasic::AddSourcePopupMenu(const QPoint &pos)
{
	if (!GetCurrentScene()) {
		ZIZMessageBox::information(this, LocaleQText("Basic.Main.AddSourceHelp.Title"),
					   LocaleQText("Basic.Main.AddSourceHelp.Text"));
		return;
	}
	// The menu's parent is the main window, so without this owner each opening would leave one
	// more menu behind until the window closes. exec returns once the menu is closed, and it can
	// be freed then.
	std::unique_ptr<QMenu> popup(CreateAddSourcePopupMenu());
	if (popup)
		popup->exec(pos);
}

void ZIZBasic::on_actionAddSource_triggered()
{
	AddSourcePopupMenu(QCursor::pos());
}

void ZIZBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
	if (ui->scenes->count() == 0)
		return;
	const QModelIndex index = ui->sources->indexAt(pos);
	// A click on the empty part of the list has no valid index. It becomes -1, and the menu then
	// holds just the Add submenu.
	std::unique_ptr<QMenu> popup(CreateSourcePopupMenu(index.isValid() ? index.row() : -1, false));
	popup->exec(QCursor::pos());
}

/* ---- removal -------------------------------------------------------------------- */

/* A question with the locale's Yes and No; true only for its Yes button. */
static bool AskYesNo(QWidget *parent, const QString &title, const QString &text)
{
	QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
	// The text can contain a source's name, which anyone may type. As plain text, a name with tags
	// in it is shown letter by letter instead of being taken for rich text.
	box.setTextFormat(Qt::PlainText);
	QPushButton *yes = box.addButton(LocaleQText("Yes"), QMessageBox::YesRole);
	box.addButton(LocaleQText("No"), QMessageBox::NoRole);
	box.exec();
	return box.clickedButton() == yes;
}

/* The selected items of the scene, bottom first; groups that are not
 * selected themselves are searched for selected members. */
static bool CollectSelected(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	auto *items = static_cast<std::vector<ZIZSceneItem> *>(param);
	// A selected group is taken whole and not searched, so its members do not appear in the list a
	// second time beside it.
	if (ziz_sceneitem_selected(item))
		items->emplace_back(item);
	else if (ziz_sceneitem_is_group(item))
		ziz_sceneitem_group_enum_items(item, CollectSelected, param);
	return true;
}

bool ZIZBasic::QueryRemoveSource(ziz_source_t *source)
{
	// Scenes are sources too, and ziz_scene_from_source is null for the other kinds. This stops
	// the last scene from being removed but lets its items go.
	if (ziz_scene_from_source(source) && ui->scenes->count() == 1) {
		ZIZMessageBox::information(this, LocaleQText("FinalScene.Title"), LocaleQText("FinalScene.Text"));
		return false;
	}

	/* The platform's own layers are named by what they are, not by their
	 * internal names. */
	const char *name = ziz_source_get_name(source);
	// A null name becomes an empty string here, so the comparisons below are still valid.
	QString word = QString::fromUtf8(name);
	if (word == "image" || word == "local_image")
		word = QString::fromUtf8("图片");
	else if (word == "ppt")
		word = QString::fromUtf8("课件");
	else if (word == "global_monitor" || word == "region_monitor")
		word = QString::fromUtf8("屏幕分享");

	QString text = LocaleQText("ConfirmRemove.Text");
	text.replace(QStringLiteral("$1"), word);
	return AskYesNo(this, LocaleQText("ConfirmRemove.Title"), text);
}

/* What goes with a source besides its item: the hand-out's page buttons
 * and pages, the local video's bar, the screen capture's region frame. */
static void BeforeSourceRemoval(ZIZBasic *main, ziz_source_t *source)
{
	const char *id = ziz_source_get_id(source);
	const char *name = ziz_source_get_name(source);

	if (strcmp(id, "multiple_image_source") == 0) {
		// The type is shared by several layers. Only the one named "ppt" has page buttons and
		// pages, so removing another such layer must leave them alone.
		if (!name || strcmp(name, "ppt") != 0)
			return;
		main->ui->prevButton->hide();
		main->ui->nextButton->hide();
		main->clearPPTImageReplyMap();
		main->ui->loadingLabel->hide();

		ZIZScene scene = main->GetCurrentScene();
		// Pages are recorded per scene name, so only the current scene's entry goes. The loop must
		// stop after removeAt, since the later entries have moved down by one.
		const QString sceneName = QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
		for (int i = 0; i < main->pptNodes.size(); i++) {
			if (main->pptNodes[i].sceneName == sceneName) {
				main->pptNodes.removeAt(i);
				break;
			}
		}
	} else if (strcmp(id, "vlc_source") == 0) {
		// showVideoControlBar(true) flips the bar, so an unguarded call would bring up a hidden
		// one. When two videos are removed together, the first call clears the flag and the second
		// is skipped.
		if (main->videoControlShown)
			main->showVideoControlBar(true);
	} else if (strcmp(id, "monitor_capture") == 0) {
		/* Through the window's registry: the frame may have closed itself. */
		main->CloseRegionFrame(source);
	}
}

void ZIZBasic::on_actionRemoveSource_triggered()
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	// Collected first and removed later, so the scene's list does not change while it is being
	// walked. Each entry holds a reference, which keeps the item valid while the question is open
	// and events go on running.
	std::vector<ZIZSceneItem> items;
	ziz_scene_enum_items(scene, CollectSelected, &items);
	if (items.empty())
		return;

	if (items.size() == 1) {
		ziz_source_t *source = ziz_sceneitem_get_source(items[0]);
		if (source && QueryRemoveSource(source)) {
			BeforeSourceRemoval(this, source);
			// A single removal takes the item out of this scene only; the same source stays in
			// other scenes that show it.
			ziz_sceneitem_remove(items[0]);
		}
		return;
	}

	const QString text = LocaleQText("ConfirmRemove.TextMultiple").arg(QString::number(items.size()));
	if (!AskYesNo(this, LocaleQText("ConfirmRemove.Title"), text))
		return;

	/* Several at once: the sources go, from every scene that shows them. */
	for (ZIZSceneItem &item : items) {
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		if (!source)
			continue;
		BeforeSourceRemoval(this, source);
		ziz_source_remove(source);
	}
}

void ZIZBasic::RemoveSelectedSceneItem()
{
	// Holds the item across the question, during which something else may remove it from the
	// scene. Only the top selected row is taken, however many are selected.
	ZIZSceneItem item = ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	if (source && QueryRemoveSource(source))
		ziz_sceneitem_remove(item);
}

/* ---- dialogs --------------------------------------------------------------------- */

void ZIZBasic::CreateFiltersWindow(ziz_source_t *source)
{
	// One filters dialog at a time: opening it for another source closes the one before.
	if (filtersWindow)
		filtersWindow->close();

	ZIZBasicFilters *dialog = new ZIZBasicFilters(this, ZIZSource(source));
	filtersWindow = dialog;
	dialog->Init();
	// The dialog frees itself when it closes, so nothing here deletes it. CreateInteractionWindow
	// follows the same pattern.
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void ZIZBasic::CreateInteractionWindow(ziz_source_t *source)
{
	if (interactionWindow)
		interactionWindow->close();

	ZIZBasicInteraction *dialog = new ZIZBasicInteraction(this, ZIZSource(source));
	interactionWindow = dialog;
	dialog->Init();
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void ZIZBasic::OpenFilters()
{
	if (ZIZSource source = TopSelectedSource(this))
		CreateFiltersWindow(source);
}

void ZIZBasic::OpenSceneFilters()
{
	// A scene is itself a source, so the same dialog serves for filters on the whole scene.
	if (ZIZSource source = GetCurrentSceneSource())
		CreateFiltersWindow(source);
}

void ZIZBasic::on_actionInteract_triggered()
{
	if (ZIZSource source = TopSelectedSource(this))
		CreateInteractionWindow(source);
}

void ZIZBasic::on_actionSourceProperties_triggered()
{
	// Passes true for a source that already exists, where AddSourceWithProperty passes false for
	// one it has just created.
	if (ZIZSource source = TopSelectedSource(this))
		CreatePropertiesWindow(source, true);
}

/* ---- order ----------------------------------------------------------------------- */

static void MoveTopSelected(ZIZBasic *main, ziz_order_movement movement)
{
	// All the order entries come through here. With several items selected only the top one moves,
	// and with no item nothing happens.
	ZIZSceneItem item = main->ui->sources->GetStm()->Get(main->GetTopSelectedSourceItem());
	if (item)
		ziz_sceneitem_set_order(item, movement);
}

void ZIZBasic::on_actionMoveUp_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_UP);
}

void ZIZBasic::on_actionMoveDown_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_DOWN);
}

void ZIZBasic::on_actionMoveToTop_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_TOP);
}

void ZIZBasic::on_actionMoveToBottom_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_BOTTOM);
}

void ZIZBasic::on_actionSourceUp_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_UP);
}

void ZIZBasic::on_actionSourceDown_triggered()
{
	MoveTopSelected(this, ZIZ_ORDER_MOVE_DOWN);
}

/* ---- filter copies ----------------------------------------------------------------- */

/* Copies the filters of the source last copied onto `target`; nothing when
 * that name no longer resolves or names the target itself. */
static void PasteFiltersOnto(const QString &copiedName, ziz_source_t *target)
{
	// The name is looked up at the time of pasting, so the filters are those the source has now,
	// not those it had when copied. Keeping a name also means that a copy does not hold the source
	// alive.
	ZIZSource copied = ZIZSourceTake(ziz_get_source_by_name(copiedName.toUtf8().constData()));
	if (target && copied && copied.Get() != target)
		ziz_source_copy_filters(target, copied);
}

void ZIZBasic::on_actionCopyFilters_triggered()
{
	ZIZSource source = TopSelectedSource(this);
	if (!source)
		return;
	copiedFiltersSourceName = QString::fromUtf8(ziz_source_get_name(source));
	ui->actionPasteFilters->setEnabled(true);
}

void ZIZBasic::on_actionPasteFilters_triggered()
{
	// The temporary ZIZSource lives to the end of the statement, so the raw pointer it gives stays
	// valid during the call.
	PasteFiltersOnto(copiedFiltersSourceName, TopSelectedSource(this));
}

void ZIZBasic::SceneCopyFilters()
{
	// Shares its one name with on_actionCopyFilters_triggered: the later copy wins, and a scene's
	// filters can be pasted onto a source or the other way round.
	if (ZIZSource source = GetCurrentSceneSource())
		copiedFiltersSourceName = QString::fromUtf8(ziz_source_get_name(source));
}

void ZIZBasic::ScenePasteFilters()
{
	PasteFiltersOnto(copiedFiltersSourceName, GetCurrentSceneSource());
}

/* ---- entries no control reaches ----------------------------------------------------- */

void ZIZBasic::on_scenes_itemDoubleClicked(QListWidgetItem *)
{
	// The clicked entry is ignored and the current scene is used instead.
	if (previewProgramMode && config_get_bool(AppGlobalConfig(), "BasicWindow", "TransitionOnDoubleClick"))
		SetCurrentScene(GetCurrentSceneSource(), false, true);
}

SourceTreeItem *ZIZBasic::GetItemWidgetFromSceneItem(ziz_sceneitem_t *item)
{
	const int64_t id = ziz_sceneitem_get_id(item);
	SourceTreeModel *model = ui->sources->GetStm();
	// The loop has no row count: past the last row the view has no widget, the cast gives null and
	// the search ends. Every row before the wanted one must therefore have its widget.
	for (int row = 0;; row++) {
		SourceTreeItem *widget =
			qobject_cast<SourceTreeItem *>(ui->sources->indexWidget(model->index(row)));
		if (!widget)
			return nullptr;
		if (ziz_sceneitem_get_id(widget->SceneItem()) == id)
			return widget;
	}
}

void ZIZBasic::AddDeinterlacingMenu(QMenu *menu, ziz_source_t *source)
{
	static const std::pair<const char *, int> modes[] = {
		{"Disable", ZIZ_DEINTERLACE_MODE_DISABLE},
		{"Deinterlacing.Discard", ZIZ_DEINTERLACE_MODE_DISCARD},
		{"Deinterlacing.Retro", ZIZ_DEINTERLACE_MODE_RETRO},
		{"Deinterlacing.Blend", ZIZ_DEINTERLACE_MODE_BLEND},
		{"Deinterlacing.Blend2x", ZIZ_DEINTERLACE_MODE_BLEND_2X},
		{"Deinterlacing.Linear", ZIZ_DEINTERLACE_MODE_LINEAR},
		{"Deinterlacing.Linear2x", ZIZ_DEINTERLACE_MODE_LINEAR_2X},
		{"Deinterlacing.Yadif", ZIZ_DEINTERLACE_MODE_YADIF},
		{"Deinterlacing.Yadif2x", ZIZ_DEINTERLACE_MODE_YADIF_2X},
	};
	static const std::pair<const char *, int> orders[] = {
		{"Deinterlacing.TopFieldFirst", ZIZ_DEINTERLACE_FIELD_ORDER_TOP},
		{"Deinterlacing.BottomFieldFirst", ZIZ_DEINTERLACE_FIELD_ORDER_BOTTOM},
	};

	const int mode = ziz_source_get_deinterlace_mode(source);
	for (const auto &entry : modes) {
		QAction *action = menu->addAction(LocaleQText(entry.first), this, SLOT(SetDeinterlacingMode()));
		// SetDeinterlacingMode reads this property back through sender(), so the name must match
		// there. The field orders below use "order" in the same way.
		action->setProperty("mode", entry.second);
		action->setCheckable(true);
		// The slot hangs on the triggered signal, which setChecked does not emit, so marking the
		// current mode does not set it again.
		action->setChecked(mode == entry.second);
	}
	menu->addSeparator();
	const int order = ziz_source_get_deinterlace_field_order(source);
	for (const auto &entry : orders) {
		QAction *action = menu->addAction(LocaleQText(entry.first), this, SLOT(SetDeinterlacingOrder()));
		action->setProperty("order", entry.second);
		action->setCheckable(true);
		action->setChecked(order == entry.second);
	}
}

void ZIZBasic::AddScaleFilteringMenu(QMenu *menu, ziz_sceneitem_t *item)
{
	static const std::pair<const char *, int> filters[] = {
		{"Disable", ZIZ_SCALE_DISABLE},   {"ScaleFiltering.Point", ZIZ_SCALE_POINT},
		{"ScaleFiltering.Bilinear", ZIZ_SCALE_BILINEAR}, {"ScaleFiltering.Bicubic", ZIZ_SCALE_BICUBIC},
		{"ScaleFiltering.Lanczos", ZIZ_SCALE_LANCZOS}, {"ScaleFiltering.Area", ZIZ_SCALE_AREA},
	};
	// The scale filter belongs to the scene item and not to its source, so two items showing one
	// source can differ. The deinterlacing settings above belong to the source and apply wherever
	// it is shown.
	const int current = ziz_sceneitem_get_scale_filter(item);
	for (const auto &entry : filters) {
		QAction *action = menu->addAction(LocaleQText(entry.first), this, SLOT(SetScaleFilter()));
		action->setProperty("mode", entry.second);
		action->setCheckable(true);
		action->setChecked(current == entry.second);
	}
}

void ZIZBasic::SetDeinterlacingMode()
{
	QAction *action = qobject_cast<QAction *>(sender());
	// The target is looked up again at the click and is not the source the menu was built for. The
	// check marks fit only if that menu was made for the top selected source.
	if (ZIZSource source = TopSelectedSource(this); source && action)
		ziz_source_set_deinterlace_mode(source, (ziz_deinterlace_mode)action->property("mode").toInt());
}

void ZIZBasic::SetDeinterlacingOrder()
{
	QAction *action = qobject_cast<QAction *>(sender());
	if (ZIZSource source = TopSelectedSource(this); source && action)
		ziz_source_set_deinterlace_field_order(
			source, (ziz_deinterlace_field_order)action->property("order").toInt());
}

void ZIZBasic::SetScaleFilter()
{
	QAction *action = qobject_cast<QAction *>(sender());
	// Same lookup at the click as in the deinterlacing slots, but the item itself is needed here.
	ZIZSceneItem item = ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
	if (item && action)
		ziz_sceneitem_set_scale_filter(item, (ziz_scale_type)action->property("mode").toInt());
}

void ZIZBasic::EditSceneItemName() {}
void ZIZBasic::on_actionCopySource_triggered() {}
void ZIZBasic::on_actionPasteRef_triggered() {}
void ZIZBasic::on_actionPasteDup_triggered() {}
