/*
 * Shows the current scene's items as a list with one widget per row, topmost item first, and
 * carries changes both ways between list and engine. SourceTreeModel holds the row order,
 * SourceTree looks after row widgets, selection and drops, and SourceTreeItem draws one row and
 * listens to its item's signals, mostly passing them on through invokeMethod. The model's
 * sceneItems is the shared state: a change to it sits between the matching begin and end calls,
 * and row widgets are created or refreshed afterwards. The reorderSuppressed flag keeps the list
 * from reacting to an order it is writing itself.
 */
#include "source-tree.hpp"

#include "platform.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "window-basic-preview.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QStyleOption>

#include <algorithm>

// Matches the bgColor property that a row sets on itself in ApplyBackground. The numbers here are
// the stored preset less one, so preset 2 picks rule 1 and preset 9 picks rule 8.
static const char *const kTreeStyleSheet =
	"*[bgColor=\"1\"]{background-color:rgba(255,68,68,33%);}"
	"*[bgColor=\"2\"]{background-color:rgba(255,255,68,33%);}"
	"*[bgColor=\"3\"]{background-color:rgba(68,255,68,33%);}"
	"*[bgColor=\"4\"]{background-color:rgba(68,255,255,33%);}"
	"*[bgColor=\"5\"]{background-color:rgba(68,68,255,33%);}"
	"*[bgColor=\"6\"]{background-color:rgba(255,68,255,33%);}"
	"*[bgColor=\"7\"]{background-color:rgba(68,68,68,33%);}"
	"*[bgColor=\"8\"]{background-color:rgba(255,255,255,33%);}";

// Yields an empty scene when there is no main window, so callers test the result before
// enumerating it.
static ZIZScene CurrentScene()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main ? main->GetCurrentScene() : ZIZScene();
}

// Reads the same private setting that ExpandClicked writes. It decides whether a group's members
// have rows at all, so list building, drops and order writing must all agree on it.
static bool Collapsed(ziz_sceneitem_t *group)
{
	ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(group));
	return ziz_data_get_bool(priv, "collapsed");
}

/* Takes the entry at `from` out and inserts it at `to` of the shortened list. */
static void MoveItem(QVector<ZIZSceneItem> &items, int from, int to)
{
	// The copy is taken before the removal, which would otherwise destroy the entry. With [A, B,
	// C, D], from 0 and to 2, the list shrinks to [B, C, D] and becomes [B, C, A, D].
	ZIZSceneItem item = items[from];
	items.remove(from);
	items.insert(to, item);
}

/* Builds the rows top to bottom: the engine walks bottom first, so every
 * item goes to the front, an expanded group's members just before it. */
static bool enumItem(ziz_scene_t *, ziz_sceneitem_t *item, void *ptr)
{
	QVector<ZIZSceneItem> &items = *static_cast<QVector<ZIZSceneItem> *>(ptr);
	// The recursion shares the one list. For an engine order of B, group G holding x and y, then
	// T, the list grows as [B], [x, B], [y, x, B], [G, y, x, B] and ends as [T, G, y, x, B].
	if (ziz_sceneitem_is_group(item) && !Collapsed(item))
		ziz_scene_enum_items(ziz_sceneitem_group_get_scene(item), enumItem, ptr);
	items.insert(0, ZIZSceneItem(item));
	return true;
}

/* ======================================================================== */
/* Rows                                                                     */
/* ======================================================================== */

SourceTreeItem::SourceTreeItem(SourceTree *tree, ZIZSceneItem item) : view(tree), sceneItem(std::move(item))
{
	setAttribute(Qt::WA_TranslucentBackground);
	setMouseTracking(true);

	ApplyBackground();

	ziz_source_t *source = ziz_sceneitem_get_source(sceneItem);

	visibleBox = new VisibilityCheckBox();
	visibleBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	visibleBox->setFixedSize(16, 16);
	visibleBox->setChecked(ziz_sceneitem_visible(sceneItem));
	visibleBox->setStyleSheet("background: none");

	lockBox = new LockedCheckBox();
	lockBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	lockBox->setFixedSize(16, 16);
	lockBox->setChecked(ziz_sceneitem_locked(sceneItem));
	lockBox->setStyleSheet("background: none");

	nameLabel = new QLabel(QString::fromUtf8(ziz_source_get_name(source)));
	nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	nameLabel->setAttribute(Qt::WA_TranslucentBackground);

	visibleBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
	lockBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);

	rowLayout = new QHBoxLayout();
	rowLayout->setContentsMargins(1, 1, 1, 1);
	rowLayout->setSpacing(2);
	rowLayout->addWidget(nameLabel);
	rowLayout->addWidget(visibleBox);
	rowLayout->addWidget(lockBox);
	rowLayout->addSpacing(16);

	// Puts the expander or the indent at layout index 0, ahead of the name. The child widgets have
	// no parent until setLayout hands them to this row.
	Update(false);
	setLayout(rowLayout);

	// Uses clicked, which Qt emits for user action but not for setChecked. VisibilityChanged can
	// therefore update the box from an engine signal without sending the value back to the engine.
	connect(visibleBox, &QCheckBox::clicked, this, [this](bool checked) {
		QSignalBlocker block(this);
		ziz_sceneitem_set_visible(sceneItem, checked);
	});
	connect(lockBox, &QCheckBox::clicked, this, [this](bool checked) {
		QSignalBlocker block(this);
		ziz_sceneitem_set_locked(sceneItem, checked);
	});
}

/* The colour text comes from a file: only a colour Qt parses reaches the
 * style sheet, written in its own normalised form. */
void SourceTreeItem::ApplyBackground()
{
	ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(sceneItem));
	const long long preset = ziz_data_get_int(priv, "color-preset");

	if (preset == 1) {
		QColor color(QString::fromUtf8(ziz_data_get_string(priv, "color")));
		if (!color.isValid()) {
			setStyleSheet("background: none");
		} else if (color.alpha() == 255) {
			setStyleSheet("background: " + color.name(QColor::HexRgb));
		} else {
			setStyleSheet(QString("background: rgba(%1, %2, %3, %4)")
					      .arg(color.red())
					      .arg(color.green())
					      .arg(color.blue())
					      .arg(color.alpha()));
		}
	} else if (preset > 1) {
		// The row's own sheet is emptied so that the tree's bgColor rules can apply. Preset 4, for
		// instance, becomes bgColor 3.
		setStyleSheet("");
		setProperty("bgColor", int(preset - 1));
	} else {
		setStyleSheet("background: none");
	}
}

// Works out whether the row is a group, a member of a group or a plain item, and rebuilds the
// leading widget and the signal connections to suit. Without force an unchanged kind ends the call
// early. Force is needed when an item may have moved to another scene while keeping its kind, as
// when it goes from one group to another.
void SourceTreeItem::Update(bool force)
{
	ZIZScene scene = CurrentScene();
	Kind kind;
	if (ziz_sceneitem_is_group(sceneItem))
		kind = Kind::Group;
	else if (ziz_sceneitem_get_scene(sceneItem) != scene.Get())
		kind = Kind::Member;
	else
		kind = Kind::Item;

	if (!force && kind == rowKind)
		return;

	ReconnectSignals();

	// The leftovers of the previous kind go first, while rowKind still names that kind. Removing a
	// spacer from a layout does not free it, hence the explicit delete.
	if (indentSpacer) {
		rowLayout->removeItem(indentSpacer);
		delete indentSpacer;
		indentSpacer = nullptr;
	}
	if (rowKind == Kind::Group && expandBox) {
		rowLayout->removeWidget(expandBox);
		expandBox->deleteLater();
		expandBox = nullptr;
	}

	rowKind = kind;
	switch (kind) {
	case Kind::Group:
		expandBox = new SourceTreeSubItemCheckBox();
		expandBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
		expandBox->setMaximumSize(10, 16);
		expandBox->setMinimumSize(10, 0);
		expandBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
		rowLayout->insertWidget(0, expandBox);
		{
			// The stored state is set with signals blocked and before the connection is made, so
			// building the row does not run ExpandClicked, which would insert or remove rows.
			QSignalBlocker block(expandBox);
			expandBox->setChecked(sceneItem && Collapsed(sceneItem));
		}
		connect(expandBox, &QCheckBox::toggled, this, &SourceTreeItem::ExpandClicked);
		break;
	case Kind::Member:
		indentSpacer = new QSpacerItem(16, 1);
		rowLayout->insertItem(0, indentSpacer);
		break;
	default:
		indentSpacer = new QSpacerItem(3, 1);
		rowLayout->insertItem(0, indentSpacer);
		break;
	}
}

// Drops the old connections first because the item may now belong to a different scene. Scene
// events come from the scene that directly holds the item, which for a group member is the group's
// inner scene, while rename and removal of the source come from the source's own handler.
void SourceTreeItem::ReconnectSignals()
{
	if (!sceneItem)
		return;
	DisconnectSignals();

	ziz_scene_t *scene = ziz_sceneitem_get_scene(sceneItem);
	signal_handler_t *sceneSignals = ziz_source_get_signal_handler(ziz_scene_get_source(scene));
	sceneRemovedConn.Connect(sceneSignals, "remove", ItemRemovedCallback, this);
	itemRemovedConn.Connect(sceneSignals, "item_remove", ItemRemovedCallback, this);
	visibleConn.Connect(sceneSignals, "item_visible", ItemVisibleCallback, this);

	if (ziz_sceneitem_is_group(sceneItem)) {
		ziz_source_t *group = ziz_sceneitem_get_source(sceneItem);
		groupReorderConn.Connect(ziz_source_get_signal_handler(group), "reorder", GroupReorderCallback, this);
	}
	// Only rows whose item lies outside the current scene, such as group members, listen for
	// deselection here.
	if (scene != CurrentScene().Get())
		deselectConn.Connect(sceneSignals, "item_deselect", ItemDeselectCallback, this);

	signal_handler_t *sourceSignals = ziz_source_get_signal_handler(ziz_sceneitem_get_source(sceneItem));
	renamedConn.Connect(sourceSignals, "rename", RenamedCallback, this);
	sourceRemovedConn.Connect(sourceSignals, "remove", SourceRemovedCallback, this);
}

/* The group's reorder connection stays until the next reconnect. */
void SourceTreeItem::DisconnectSignals()
{
	sceneRemovedConn.Disconnect();
	itemRemovedConn.Disconnect();
	deselectConn.Disconnect();
	visibleConn.Disconnect();
	renamedConn.Disconnect();
	sourceRemovedConn.Disconnect();
}

// Serves two signals. The scene's item_remove names an item, and only the row showing that item
// reacts, by having the view drop the row and then clearing itself. A signal that carries no item,
// as the scene's own removal is handled here, just clears the row.
void SourceTreeItem::ItemRemovedCallback(void *data, calldata_t *cd)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	ziz_sceneitem_t *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(cd, "item"));
	if (item && item == row->sceneItem.Get()) {
		// The item travels as a ZIZSceneItem value, so a call queued from another thread carries
		// its own copy of the argument.
		QMetaObject::invokeMethod(row->view, "Remove", Q_ARG(ZIZSceneItem, ZIZSceneItem(item)));
		QMetaObject::invokeMethod(row, "Clear");
	} else if (!item) {
		QMetaObject::invokeMethod(row, "Clear");
	}
}

void SourceTreeItem::ItemVisibleCallback(void *data, calldata_t *cd)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	ziz_sceneitem_t *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(cd, "item"));
	if (item == row->sceneItem.Get())
		QMetaObject::invokeMethod(row, "VisibilityChanged", Q_ARG(bool, calldata_bool(cd, "visible")));
}

void SourceTreeItem::GroupReorderCallback(void *data, calldata_t *)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	QMetaObject::invokeMethod(row->view, "ReorderItems");
}

void SourceTreeItem::ItemDeselectCallback(void *data, calldata_t *cd)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	ziz_sceneitem_t *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(cd, "item"));
	if (item == row->sceneItem.Get())
		QMetaObject::invokeMethod(row, "Deselect");
}

void SourceTreeItem::RenamedCallback(void *data, calldata_t *cd)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	QMetaObject::invokeMethod(row, "Renamed", Q_ARG(QString, QString::fromUtf8(calldata_string(cd, "new_name"))));
}

/* Sources are removed only by actions on the GUI thread, so this runs there. */
void SourceTreeItem::SourceRemovedCallback(void *data, calldata_t *)
{
	SourceTreeItem *row = static_cast<SourceTreeItem *>(data);
	row->DisconnectSignals();
	row->sceneItem = ZIZSceneItem();
}

// Leaves the row widget in place but without an item. Methods that can still run afterwards, such
// as ExpandClicked and ExitEditMode, test sceneItem for this reason.
void SourceTreeItem::Clear()
{
	DisconnectSignals();
	sceneItem = ZIZSceneItem();
}

void SourceTreeItem::VisibilityChanged(bool visible)
{
	visibleBox->setChecked(visible);
}

void SourceTreeItem::Renamed(const QString &name)
{
	nameLabel->setText(name);
}

// Goes through the view's selection model, so the highlight follows a deselection made elsewhere,
// for example in the preview.
void SourceTreeItem::Deselect()
{
	view->SelectItem(sceneItem, false);
}

// Stores the new state before touching the rows, so that any later rebuild through enumItem lists
// the same rows as this toggle leaves behind.
void SourceTreeItem::ExpandClicked(bool checked)
{
	if (!sceneItem)
		return;
	ZIZData priv = ZIZData::Adopt(ziz_sceneitem_get_private_settings(sceneItem));
	ziz_data_set_bool(priv, "collapsed", checked);
	if (checked)
		view->GetStm()->CollapseGroup(sceneItem);
	else
		view->GetStm()->ExpandGroup(sceneItem);
}

// Swaps the label for a line edit at layout index 1, since index 0 holds the expander or indent.
// The focus policy and focus proxy must be set before the view's edit call, which gives focus to
// the row widget and through the proxy to the editor.
void SourceTreeItem::EnterEditMode()
{
	setFocusPolicy(Qt::StrongFocus);
	rowLayout->removeWidget(nameLabel);
	nameEditor = new QLineEdit(nameLabel->text());
	nameEditor->setStyleSheet("background: none");
	nameEditor->selectAll();
	nameEditor->installEventFilter(this);
	rowLayout->insertWidget(1, nameEditor);
	setFocusProxy(nameEditor);
}

// Puts the label back first and only then validates, so every refusal leaves the row showing the
// old name. A second call finds no editor and returns, which matters because the Enter key and the
// resulting loss of focus can each queue one.
void SourceTreeItem::ExitEditMode(bool save)
{
	if (!nameEditor)
		return;

	// Copied out now because the editor is deleted a few lines below.
	const std::string newName = nameEditor->text().toStdString();

	setFocusProxy(nullptr);
	rowLayout->removeWidget(nameEditor);
	delete nameEditor;
	nameEditor = nullptr;
	setFocusPolicy(Qt::NoFocus);
	rowLayout->insertWidget(1, nameLabel);

	if (!save || !sceneItem)
		return;

	ZIZBasic *main = ZIZBasic::Get();
	ziz_source_t *source = ziz_sceneitem_get_source(sceneItem);

	if (newName.empty()) {
		ZIZMessageBox::information(main, LocaleQText("NoNameEntered.Title"), LocaleQText("NoNameEntered.Text"));
		return;
	}
	if (newName == ziz_source_get_name(source))
		return;

	// Source names are looked up across the engine rather than in this scene, so a name used
	// elsewhere is refused too. Adopt takes over the reference that the lookup returned.
	ZIZSource existing = ZIZSource::Adopt(ziz_get_source_by_name(newName.c_str()));
	if (existing) {
		ZIZMessageBox::information(main, LocaleQText("NameExists.Title"), LocaleQText("NameExists.Text"));
		return;
	}

	QSignalBlocker block(this);
	ziz_source_set_name(source, newName.c_str());
	nameLabel->setText(QString::fromStdString(newName));
}

// Ends editing on Enter, Return, Tab or loss of focus with a save, and on Escape without one. The
// calls are queued because ExitEditMode deletes the editor, which is still in the middle of
// handling this very event.
bool SourceTreeItem::eventFilter(QObject *object, QEvent *event)
{
	if (object != nameEditor)
		return false;

	if (event->type() == QEvent::FocusOut) {
		QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
		return true;
	}
	if (event->type() == QEvent::KeyPress) {
		switch (static_cast<QKeyEvent *>(event)->key()) {
		case Qt::Key_Escape:
			QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, false));
			return true;
		case Qt::Key_Tab:
		case Qt::Key_Backtab:
		case Qt::Key_Enter:
		case Qt::Key_Return:
			QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
			return true;
		default:
			break;
		}
	}
	return false;
}

void SourceTreeItem::mouseDoubleClickEvent(QMouseEvent *event)
{
	QWidget::mouseDoubleClickEvent(event);

	// For a group the double click flips the expander, whose toggled signal then runs
	// ExpandClicked. Other rows open the source's properties.
	if (expandBox) {
		expandBox->setChecked(!expandBox->isChecked());
		return;
	}
	ZIZBasic *main = ZIZBasic::Get();
	ziz_source_t *source = ziz_sceneitem_get_source(sceneItem);
	if (main && source)
		main->CreatePropertiesWindow(source, true);
}

// A plain QWidget subclass does not paint style sheet backgrounds by itself. Drawing PE_Widget is
// what makes the colours from ApplyBackground visible.
void SourceTreeItem::paintEvent(QPaintEvent *event)
{
	QStyleOption option;
	option.initFrom(this);
	QPainter painter(this);
	style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
	QWidget::paintEvent(event);
}

/* ======================================================================== */
/* Model                                                                    */
/* ======================================================================== */

SourceTreeModel::SourceTreeModel(SourceTree *tree) : QAbstractListModel(tree), view(tree) {}

// Linear search that returns -1 when the item has no row, which is normal for members of a
// collapsed group.
int SourceTreeModel::RowOf(ziz_sceneitem_t *item) const
{
	for (int i = 0; i < sceneItems.count(); i++)
		if (sceneItems[i] == item)
			return i;
	return -1;
}

// Full reload, and the fallback whenever a smaller update cannot be trusted to fit. A model reset
// discards the view's row widgets and selection, so widgets are rebuilt next and the selection is
// then restored from the engine's own flags.
void SourceTreeModel::SceneChanged()
{
	ZIZScene scene = CurrentScene();

	beginResetModel();
	sceneItems.clear();
	if (scene)
		ziz_scene_enum_items(scene, enumItem, &sceneItems);
	endResetModel();

	// No refresh is requested because ResetWidgets creates new widgets for the rows right after.
	UpdateGroupState(false);
	view->ResetWidgets();

	for (int i = 0; i < sceneItems.count(); i++) {
		QItemSelectionModel::SelectionFlag flag = ziz_sceneitem_selected(sceneItems[i])
								  ? QItemSelectionModel::Select
								  : QItemSelectionModel::Deselect;
		view->selectionModel()->select(createIndex(i, 0, nullptr), flag);
	}
}

// A plain item becomes row 0, the top of the list. A group goes through a reload instead, since it
// may bring member rows with it.
void SourceTreeModel::Add(ziz_sceneitem_t *item)
{
	if (ziz_sceneitem_is_group(item)) {
		SceneChanged();
		return;
	}
	beginInsertRows(QModelIndex(), 0, 0);
	sceneItems.insert(0, ZIZSceneItem(item));
	endInsertRows();
	view->UpdateWidget(createIndex(0, 0, nullptr), item);
}

// Removing a group takes its visible members along; they directly follow it and share its inner
// scene. In [A, G, m1, m2, B], removing G gives first 1 and last 3, so three rows go. A collapsed
// group has no member rows and only its own row goes. An item without a row is ignored.
void SourceTreeModel::Remove(ziz_sceneitem_t *item)
{
	const int first = RowOf(item);
	if (first == -1)
		return;

	int last = first;
	const bool isGroup = ziz_sceneitem_is_group(item);
	if (isGroup) {
		ziz_scene_t *inner = ziz_sceneitem_group_get_scene(item);
		for (int i = first + 1; i < sceneItems.count(); i++) {
			if (ziz_sceneitem_get_scene(sceneItems[i]) != inner)
				break;
			last = i;
		}
	}

	beginRemoveRows(QModelIndex(), first, last);
	sceneItems.remove(first, last - first + 1);
	endRemoveRows();

	if (isGroup)
		UpdateGroupState(true);
}

void SourceTreeModel::Clear()
{
	beginResetModel();
	sceneItems.clear();
	endResetModel();
	groupsPresent = false;
}

ZIZSceneItem SourceTreeModel::Get(int row) const
{
	if (row < 0 || row >= sceneItems.count())
		return ZIZSceneItem();
	return sceneItems[row];
}

// Turns the engine's new order into row moves, so widgets and selection stay attached to their
// rows. It reloads instead if the count differs or an item cannot be found in the new order.
void SourceTreeModel::ReorderItems()
{
	ZIZScene scene = CurrentScene();
	QVector<ZIZSceneItem> newItems;
	if (scene)
		ziz_scene_enum_items(scene, enumItem, &newItems);

	if (newItems.count() != sceneItems.count()) {
		SceneChanged();
		return;
	}

	for (;;) {
		int oldIdx = -1;
		for (int i = 0; i < sceneItems.count(); i++) {
			if (sceneItems[i] != newItems[i].Get()) {
				oldIdx = i;
				break;
			}
		}
		if (oldIdx == -1)
			return;

		int newIdx = -1;
		for (int i = oldIdx + 1; i < newItems.count(); i++) {
			if (newItems[i] == sceneItems[oldIdx].Get()) {
				newIdx = i;
				break;
			}
		}
		if (newIdx == -1) {
			SceneChanged();
			return;
		}

		// Grows the move to the longest run that stays together. From [A, B, C, D] to [C, D, A,
		// B], A is first found at 2, B follows it in both lists, and two rows move at once.
		int count = 1;
		while (newIdx + count < newItems.count() && oldIdx + count < sceneItems.count() &&
		       sceneItems[oldIdx + count] == newItems[newIdx + count].Get())
			count++;

		// beginMoveRows wants the destination as counted before the rows leave, while MoveItem
		// wants it in the shortened list, hence one less. In the example above the destination is
		// 4 and index 0 is moved to 3 twice: [B, C, D, A], then [C, D, A, B].
		const int destination = newIdx + count;
		beginMoveRows(QModelIndex(), oldIdx, oldIdx + count - 1, QModelIndex(), destination);
		for (int i = 0; i < count; i++) {
			const int to = destination > oldIdx ? destination - 1 : destination;
			MoveItem(sceneItems, oldIdx, to);
		}
		endMoveRows();
	}
}

// Inserts the members right below the group, in the top to bottom order that enumItem builds. A
// group at row 2 with three members fills rows 3 to 5. An empty group returns early, because
// beginInsertRows must not be given an empty range.
void SourceTreeModel::ExpandGroup(ziz_sceneitem_t *group)
{
	const int row = RowOf(group);
	if (row == -1)
		return;

	QVector<ZIZSceneItem> members;
	ziz_scene_enum_items(ziz_sceneitem_group_get_scene(group), enumItem, &members);
	if (members.isEmpty())
		return;

	beginInsertRows(QModelIndex(), row + 1, row + members.count());
	for (int i = 0; i < members.count(); i++)
		sceneItems.insert(row + 1 + i, members[i]);
	endInsertRows();

	// The new rows have no widgets yet and get them here, while existing rows keep theirs.
	view->UpdateWidgets(false);
}

// Relies on a group's members occupying consecutive rows: everything from the first to the last
// match is removed as one range.
void SourceTreeModel::CollapseGroup(ziz_sceneitem_t *group)
{
	ziz_scene_t *inner = ziz_sceneitem_group_get_scene(group);
	int first = -1, last = -1;
	for (int i = 0; i < sceneItems.count(); i++) {
		if (ziz_sceneitem_get_scene(sceneItems[i]) != inner)
			continue;
		if (first == -1)
			first = i;
		last = i;
	}
	if (first == -1)
		return;

	beginRemoveRows(QModelIndex(), first, last);
	sceneItems.remove(first, last - first + 1);
	endRemoveRows();
}

// Recomputes whether the list holds a group. Existing rows are refreshed only if that answer
// changed and the caller asked for it; callers about to rebuild the widgets pass false.
void SourceTreeModel::UpdateGroupState(bool update)
{
	bool present = false;
	for (const ZIZSceneItem &item : sceneItems) {
		if (ziz_sceneitem_is_group(item)) {
			present = true;
			break;
		}
	}
	if (present == groupsPresent)
		return;
	groupsPresent = present;
	if (update)
		view->UpdateWidgets(true);
}

// Tries the plain name first and then numbered ones starting at 2, returning the first that no
// source uses.
QString SourceTreeModel::GetNewGroupName()
{
	QString name = LocaleQText("Group");
	for (int n = 2;; n++) {
		ZIZSource taken = ZIZSource::Adopt(ziz_get_source_by_name(name.toUtf8().constData()));
		if (!taken)
			return name;
		name = LocaleQText("Basic.Main.Group").arg(QString::number(n));
	}
}

void SourceTreeModel::AddGroup()
{
	ZIZScene scene = CurrentScene();
	if (!scene)
		return;
	const QString name = GetNewGroupName();
	ziz_sceneitem_t *group = ziz_scene_add_group(scene, name.toUtf8().constData());
	if (!group)
		return;

	/* The main window hears of the new item too and may have reloaded
	 * the list already: the group gets one row either way. */
	if (RowOf(group) == -1) {
		beginInsertRows(QModelIndex(), 0, 0);
		sceneItems.insert(0, ZIZSceneItem(group));
		endInsertRows();
		view->UpdateWidget(createIndex(0, 0, nullptr), group);
	}
	UpdateGroupState(true);
	// Queued so that the row and its widget are in place before the name editor opens.
	QMetaObject::invokeMethod(view, "Edit", Qt::QueuedConnection, Q_ARG(int, 0));
}

// Needs the indices sorted from top to bottom, which the view's method of the same name does. The
// engine builds the group first; the rows are then changed by hand to match it, and a failed
// insertion leaves them untouched.
void SourceTreeModel::GroupSelectedItems(QModelIndexList &indices)
{
	if (indices.isEmpty())
		return;
	ZIZScene scene = CurrentScene();
	if (!scene)
		return;

	const QString name = GetNewGroupName();
	std::vector<ziz_sceneitem_t *> order;
	order.reserve(size_t(indices.count()));
	// Walks backwards because the engine takes items bottom first while rows run top first.
	for (int i = indices.count() - 1; i >= 0; i--)
		order.push_back(sceneItems[indices[i].row()]);

	/* The scene reports its new order; these rows follow it below. */
	view->reorderSuppressed = true;
	ziz_sceneitem_t *group =
		ziz_scene_insert_group(scene, name.toUtf8().constData(), order.data(), order.size());
	view->reorderSuppressed = false;
	if (!group)
		return;

	for (ziz_sceneitem_t *item : order)
		ziz_sceneitem_select(item, false);

	// The group takes the row of the topmost selected item and the selected rows are drawn up
	// beneath it. With [A, B, C, D] and B and D selected, G goes in at 1, giving [A, G, B, C, D].
	// B already sits at its target 2, and D moves from 4 to 3: [A, G, B, D, C].
	const int groupRow = indices[0].row();
	beginInsertRows(QModelIndex(), groupRow, groupRow);
	sceneItems.insert(groupRow, ZIZSceneItem(group));
	endInsertRows();

	for (int i = 0; i < indices.count(); i++) {
		const int target = groupRow + i + 1;
		// One is added for the group row just inserted. Moves only go upwards, so the rows of the
		// selected items still to come do not shift.
		const int source = indices[i].row() + 1;
		if (source == target)
			continue;
		beginMoveRows(QModelIndex(), source, source, QModelIndex(), target);
		MoveItem(sceneItems, source, target);
		endMoveRows();
	}

	// Set directly because the forced refresh that follows is needed in any case: it creates the
	// group's widget and turns the moved rows into member rows.
	groupsPresent = true;
	view->UpdateWidgets(true);
	ziz_sceneitem_select(group, true);
	QMetaObject::invokeMethod(view, "Edit", Qt::QueuedConnection, Q_ARG(int, groupRow));
}

// A reload at the end replaces the row bookkeeping, as both the group rows and the members' scenes
// have changed.
void SourceTreeModel::UngroupSelectedGroups(QModelIndexList &indices)
{
	if (indices.isEmpty())
		return;
	for (int i = indices.count() - 1; i >= 0; i--)
		ziz_sceneitem_group_ungroup(sceneItems[indices[i].row()]);
	SceneChanged();
}

int SourceTreeModel::rowCount(const QModelIndex &parent) const
{
	return parent.isValid() ? 0 : sceneItems.count();
}

// Supplies text for accessibility tools only; what is seen on screen comes from the row widgets.
QVariant SourceTreeModel::data(const QModelIndex &index, int role) const
{
	if (role == Qt::AccessibleTextRole && index.isValid() && index.row() < sceneItems.count()) {
		ziz_source_t *source = ziz_sceneitem_get_source(sceneItems[index.row()]);
		return QString::fromUtf8(ziz_source_get_name(source));
	}
	return QVariant();
}

Qt::DropActions SourceTreeModel::supportedDropActions() const
{
	return QAbstractItemModel::supportedDropActions() | Qt::MoveAction;
}

// Drops are accepted on the empty area and on group rows. Dropping between rows depends on the
// former, because Qt asks the parent, here the invalid root index, in that case.
Qt::ItemFlags SourceTreeModel::flags(const QModelIndex &index) const
{
	if (!index.isValid())
		return QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;

	Qt::ItemFlags result = QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
	if (index.row() < sceneItems.count() && ziz_sceneitem_is_group(sceneItems[index.row()]))
		result |= Qt::ItemIsDropEnabled;
	return result;
}

/* ======================================================================== */
/* View                                                                     */
/* ======================================================================== */

static void InitSourceTreeResources()
{
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(source_tree);
		done = true;
	}
}

SourceTree::SourceTree(QWidget *parent) : QListView(parent)
{
	InitSourceTreeResources();

	SourceTreeModel *stm = new SourceTreeModel(this);
	setModel(stm);
	setStyleSheet(kTreeStyleSheet);
	setMouseTracking(true);

	UpdateNoSourcesMessage();
	if (ZIZApp *app = qobject_cast<ZIZApp *>(qApp))
		connect(app, &ZIZApp::StyleChanged, this, &SourceTree::UpdateNoSourcesMessage);
}

// Picks the picture by the red part of the text colour: black text gives 0.0 and selects the
// built-in image, white text gives 1.0 and selects the dark theme's file. Also runs on each style
// change.
void SourceTree::UpdateNoSourcesMessage()
{
	const QColor text = palette().text().color();
	if (text.redF() < 0.5) {
		noSourcesPicture = ":res/images/no_sources.svg";
	} else {
		std::string path;
		GetDataFilePath("themes/Dark/no_sources.svg", path);
		noSourcesPicture = QString::fromStdString(path);
	}
	noSourcesIcon.load(noSourcesPicture);

	QTextOption option(Qt::AlignHCenter);
	option.setWrapMode(QTextOption::WordWrap);
	noSourcesText.setTextOption(option);
	noSourcesText.setText(LocaleQText("NoSources.Label").replace("\n", "<br/>"));
	// Makes the next paint lay the text out again, since the font may have changed with the style.
	noSourcesTextReady = false;
	viewport()->update();
}

void SourceTree::paintEvent(QPaintEvent *event)
{
	SourceTreeModel *stm = GetStm();
	if (!stm || stm->rowCount() != 0) {
		QListView::paintEvent(event);
		return;
	}

	QPainter painter(viewport());
	if (!noSourcesTextReady) {
		noSourcesText.prepare(QTransform(), painter.font());
		noSourcesTextReady = true;
	}

	const QRectF viewBox = noSourcesIcon.viewBoxF();
	const QSizeF textSize = noSourcesText.size();
	const qreal w = width();
	const qreal h = height();
	// Centres text and picture as one block. With a height of 400, text of 40 and a picture of 80,
	// the text starts at 140 and the picture at 180, ending at 260 with 140 left below.
	const qreal textY = h / 2 - (viewBox.height() + textSize.height()) / 2;

	painter.drawStaticText(int(w / 2 - textSize.width() / 2), int(textY), noSourcesText);
	noSourcesIcon.render(&painter, QRectF(w / 2 - viewBox.width() / 2, textY + textSize.height(),
					      viewBox.width(), viewBox.height()));
}

// Returns null for a row that has no widget yet, which UpdateWidgets uses to find the rows it must
// fill.
SourceTreeItem *SourceTree::GetItemWidget(int row) const
{
	return qobject_cast<SourceTreeItem *>(indexWidget(GetStm()->createIndex(row, 0, nullptr)));
}

void SourceTree::ResetWidgets()
{
	SourceTreeModel *stm = GetStm();
	stm->UpdateGroupState(false);
	for (int i = 0; i < stm->sceneItems.count(); i++)
		UpdateWidget(stm->createIndex(i, 0, nullptr), stm->sceneItems[i]);
}

// setIndexWidget takes ownership of the new widget and deletes the one previously set for that
// row.
void SourceTree::UpdateWidget(const QModelIndex &index, ziz_sceneitem_t *item)
{
	setIndexWidget(index, new SourceTreeItem(this, ZIZSceneItem(item)));
}

// Fills rows without a widget and lets the others update themselves; force passes through to the
// row's Update and makes it reconnect.
void SourceTree::UpdateWidgets(bool force)
{
	SourceTreeModel *stm = GetStm();
	for (int i = 0; i < stm->sceneItems.count(); i++) {
		SourceTreeItem *row = GetItemWidget(i);
		if (!row)
			UpdateWidget(stm->createIndex(i, 0, nullptr), stm->sceneItems[i]);
		else
			row->Update(force);
	}
}

void SourceTree::SceneChanged()
{
	GetStm()->SceneChanged();
}

// Items without a row are skipped. A real change reaches selectionChanged, which writes it to the
// engine.
void SourceTree::SelectItem(ziz_sceneitem_t *item, bool select)
{
	SourceTreeModel *stm = GetStm();
	const int row = stm->RowOf(item);
	if (row != -1)
		selectionModel()->select(stm->createIndex(row, 0, nullptr),
					 select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

/* A group's reorder during our own drop is the order we are writing; the
 * rows already show it (a reload then would lose the drop's last step). */
void SourceTree::ReorderItems()
{
	if (reorderSuppressed)
		return;
	GetStm()->ReorderItems();
}

// The item is taken by value and is still used for the log after its row is gone. While
// saveDeferCount is not zero the removal is not logged.
void SourceTree::Remove(ZIZSceneItem item)
{
	GetStm()->Remove(item);
	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return;
	main->SaveProject();
	if (main->saveDeferCount != 0)
		return;

	ziz_source_t *source = ziz_sceneitem_get_source(item);
	ziz_scene_t *scene = ziz_sceneitem_get_scene(item);
	blog(LOG_INFO, "User Removed source '%s' (%s) from scene '%s'", ziz_source_get_name(source),
	     ziz_source_get_id(source), ziz_source_get_name(ziz_scene_get_source(scene)));
}

// selectedIndexes promises no order, but the model's grouping arithmetic needs ascending rows.
void SourceTree::GroupSelectedItems()
{
	QModelIndexList indices = selectionModel()->selectedIndexes();
	std::sort(indices.begin(), indices.end());
	GetStm()->GroupSelectedItems(indices);
}

void SourceTree::UngroupSelectedGroups()
{
	QModelIndexList indices = selectionModel()->selectedIndexes();
	GetStm()->UngroupSelectedGroups(indices);
}

void SourceTree::AddGroup()
{
	GetStm()->AddGroup();
}

void SourceTree::Edit(int row)
{
	SourceTreeModel *stm = GetStm();
	if (row < 0 || row >= stm->sceneItems.count())
		return;
	QModelIndex index = stm->createIndex(row, 0, nullptr);
	SourceTreeItem *widget = GetItemWidget(row);
	if (!widget || widget->IsEditing())
		return;
	// The row must be in edit mode before edit is called: Qt then finds a row widget that accepts
	// focus and focuses it instead of creating a delegate editor.
	widget->EnterEditMode();
	edit(index);
}

// True when every selected row is a plain item directly in the current scene. A single row is
// enough, and one group or group member makes it false.
bool SourceTree::MultipleBaseSelected() const
{
	ZIZScene scene = CurrentScene();
	QModelIndexList selected = selectionModel()->selectedIndexes();
	if (selected.isEmpty())
		return false;
	for (const QModelIndex &index : selected) {
		ZIZSceneItem item = GetStm()->Get(index.row());
		if (ziz_sceneitem_is_group(item) || ziz_sceneitem_get_scene(item) != scene.Get())
			return false;
	}
	return true;
}

bool SourceTree::GroupsSelected() const
{
	QModelIndexList selected = selectionModel()->selectedIndexes();
	if (selected.isEmpty())
		return false;
	for (const QModelIndex &index : selected)
		if (!ziz_sceneitem_is_group(GetStm()->Get(index.row())))
			return false;
	return true;
}

// Unlike the two checks above, one matching row is enough: any selected item that lives outside
// the current scene, that is, inside a group.
bool SourceTree::GroupedItemsSelected() const
{
	ZIZScene scene = CurrentScene();
	for (const QModelIndex &index : selectionModel()->selectedIndexes())
		if (ziz_sceneitem_get_scene(GetStm()->Get(index.row())) != scene.Get())
			return true;
	return false;
}

// Mirrors the view's selection into the engine. If the engine reports a deselection back,
// SelectItem asks for a state the row already has, so the exchange ends there.
void SourceTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
	{
		QSignalBlocker block(this);
		SourceTreeModel *stm = GetStm();
		for (const QModelIndex &index : selected.indexes())
			ziz_sceneitem_select(stm->Get(index.row()), true);
		for (const QModelIndex &index : deselected.indexes())
			ziz_sceneitem_select(stm->Get(index.row()), false);
	}
	QListView::selectionChanged(selected, deselected);
}

void SourceTree::mouseDoubleClickEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton)
		QListView::mouseDoubleClickEvent(event);
}

void SourceTree::mouseMoveEvent(QMouseEvent *event)
{
	QWidget *child = childAt(event->pos());
	SourceTreeItem *row = qobject_cast<SourceTreeItem *>(child);
	if (ZIZBasicPreview *preview = ZIZBasicPreview::Get())
		preview->hoveredListItem = row ? row->SceneItem() : nullptr;
	QListView::mouseMoveEvent(event);
}

void SourceTree::leaveEvent(QEvent *event)
{
	// Without this the preview would keep the last hovered item after the pointer has left the
	// list.
	if (ZIZBasicPreview *preview = ZIZBasicPreview::Get())
		preview->hoveredListItem = nullptr;
	QWidget::leaveEvent(event);
}

/* ---- drag and drop ---------------------------------------------------------- */

namespace {
// Input for WriteOrder. The rows are borrowed, not copied, and already stand in their new order.
// The range first to last is inclusive and marks the dropped rows; it is empty when last is below
// first.
struct OrderUpdate {
	const QVector<ZIZSceneItem> *rows;
	ziz_sceneitem_t *dropGroup;
	bool groupsMoved;
	int first;
	int last;
};
} // namespace

/* Writes the rows' order, bottom first, with every group followed by its
 * members; members of a collapsed group have no rows and are taken from
 * the group, below anything just dropped into it. */
static void WriteOrder(void *param, ziz_scene_t *scene)
{
	const OrderUpdate *update = static_cast<const OrderUpdate *>(param);
	const QVector<ZIZSceneItem> &rows = *update->rows;
	std::vector<ziz_sceneitem_order_info> order;

	auto flush = [&order](ziz_sceneitem_t *group) {
		if (Collapsed(group)) {
			std::vector<ziz_sceneitem_t *> members;
			ziz_sceneitem_group_enum_items(
				group,
				[](ziz_scene_t *, ziz_sceneitem_t *item, void *ptr) {
					static_cast<std::vector<ziz_sceneitem_t *> *>(ptr)->push_back(item);
					return true;
				},
				&members);
			// The members come bottom first, and inserting them at 0, 1 and so on keeps that order
			// ahead of what is already there. With members x and y and a dropped d, [d] becomes
			// [x, y, d], and the group is then put in front.
			for (size_t i = 0; i < members.size(); i++)
				order.insert(order.begin() + long(i), ziz_sceneitem_order_info{group, members[i]});
		}
		order.insert(order.begin(), ziz_sceneitem_order_info{nullptr, group});
	};

	// Each row goes to the front, and a group is held back until its last member has been seen.
	// Rows [A, G, m1, m2, B] give [A], [m1, A], [m2, m1, A], then [G, m2, m1, A] when B ends the
	// group, and finally [B, G, m2, m1, A].
	ziz_sceneitem_t *lastGroup = nullptr;
	for (int i = 0; i < rows.count(); i++) {
		ziz_sceneitem_t *item = rows[i];
		if (ziz_sceneitem_is_group(item)) {
			if (lastGroup)
				flush(lastGroup);
			lastGroup = item;
			continue;
		}

		ziz_sceneitem_t *group;
		// The engine still has the old membership at this point, so dropped rows take the target
		// group from the drop. When groups are moved no membership changes and the engine's answer
		// holds for every row.
		if (!update->groupsMoved && i >= update->first && i <= update->last)
			group = update->dropGroup;
		else
			group = ziz_sceneitem_get_group(scene, item);

		if (lastGroup && lastGroup != group)
			flush(lastGroup);
		lastGroup = group;
		order.insert(order.begin(), ziz_sceneitem_order_info{group, item});
	}
	if (lastGroup)
		flush(lastGroup);

	ziz_scene_reorder_items2(scene, order.data(), order.size());
}

// Moves the selected rows to the drop place, writes the result to the engine and refreshes the row
// widgets. Returns false, with nothing moved, if the list is empty or a group would land inside a
// group.
bool SourceTree::MoveSelectedRows(int row, DropPlace indicator)
{
	SourceTreeModel *stm = GetStm();
	ZIZScene scene = CurrentScene();
	QModelIndexList indices = selectionModel()->selectedIndexes();
	QVector<ZIZSceneItem> &items = stm->sceneItems;

	// A drop on the empty area goes below the last row and outside any group, even if that last
	// row is a group member.
	const bool noRowUnder = row < 0;
	if (noRowUnder) {
		if (items.isEmpty())
			return false;
		row = items.count() - 1;
		indicator = DropPlace::Below;
	}

	ziz_sceneitem_t *dropItem = items[row];
	ziz_sceneitem_t *dropGroup = nullptr;
	if (!noRowUnder) {
		// Dropping on or below a group's row, or anywhere beside a member, aims into that group.
		// Above the group's own row means outside it.
		dropGroup = ziz_sceneitem_is_group(dropItem) ? dropItem : ziz_sceneitem_get_group(scene, dropItem);
		if (dropGroup && indicator == DropPlace::Above && ziz_sceneitem_is_group(dropItem))
			dropGroup = nullptr;
	}
	bool collapsedDrop = dropGroup && Collapsed(dropGroup);

	// From here on row is the insertion point, not the row under the pointer: below row 3 becomes
	// 4, and a value equal to the count appends.
	if (indicator != DropPlace::Above)
		row++;
	if (row < 0 || row > items.count())
		return false;

	bool groupsMoved = false;
	for (const QModelIndex &index : indices) {
		if (ziz_sceneitem_is_group(items[index.row()])) {
			groupsMoved = true;
			break;
		}
	}

	ziz_sceneitem_t *itemBelow = row == items.count() ? nullptr : items[row].Get();
	// At the end of a group the drop is read as just after it, because the row below is no longer
	// a member, so moved groups stay at top level. If the row below does belong to the target
	// group, the place is truly inside it.
	if (groupsMoved) {
		if (!itemBelow || ziz_sceneitem_get_group(scene, itemBelow) != dropGroup) {
			dropGroup = nullptr;
			collapsedDrop = false;
		} else if (dropGroup) {
			return false; /* groups never go into groups */
		}
	}

	// Selected members are taken out of the move, and each moved group then brings all its visible
	// members. In [A, G, m1, m2, B] with G and m2 selected, the set shrinks to G and grows to G,
	// m1, m2.
	if (groupsMoved) {
		std::sort(indices.begin(), indices.end());
		for (int i = indices.count() - 1; i >= 0; i--) {
			ziz_sceneitem_t *item = items[indices[i].row()];
			if (ziz_sceneitem_get_scene(item) != scene.Get())
				indices.removeAt(i);
		}
		// Goes backwards so that inserting members after position i leaves the positions still to
		// be visited unchanged.
		for (int i = indices.count() - 1; i >= 0; i--) {
			ziz_sceneitem_t *item = items[indices[i].row()];
			if (!ziz_sceneitem_is_group(item))
				continue;
			ziz_scene_t *inner = ziz_sceneitem_group_get_scene(item);
			int insertAt = i + 1;
			for (int j = indices[i].row() + 1; j < items.count(); j++) {
				if (ziz_sceneitem_get_scene(items[j]) != inner)
					break;
				indices.insert(insertAt++, stm->createIndex(j, 0, nullptr));
			}
		}
	}

	// Persistent indexes follow their rows through the moves below; plain row numbers would be
	// stale after the first one.
	QList<QPersistentModelIndex> persistent;
	for (const QModelIndex &index : indices)
		persistent.append(QPersistentModelIndex(index));
	std::sort(persistent.begin(), persistent.end());

	// Each row is placed right after the previous one. With [A, B, C, D], A and C selected and row
	// 4, A moves from 0 to 3, giving [B, C, D, A]. C, now at 1, also moves to 3, giving [B, D, A,
	// C].
	int r = row;
	for (const QPersistentModelIndex &index : persistent) {
		const int from = index.row();
		const int to = r > from ? r - 1 : r;
		// A row already in place is skipped, since beginMoveRows rejects a move onto itself.
		if (to != from) {
			stm->beginMoveRows(QModelIndex(), from, from, QModelIndex(), r);
			MoveItem(items, from, to);
			stm->endMoveRows();
		}
		r = index.row() + 1;
	}

	// The moved rows now stand together, so the first and last describe them all; in the example
	// above these are 2 and 3. An empty selection yields an empty range.
	std::sort(persistent.begin(), persistent.end());
	const int first = persistent.isEmpty() ? row : persistent.first().row();
	const int last = persistent.isEmpty() ? row - 1 : persistent.last().row();

	OrderUpdate update{&items, dropGroup, groupsMoved, first, last};
	reorderSuppressed = true;
	ziz_scene_atomic_update(scene, WriteOrder, &update);
	reorderSuppressed = false;

	// Members of a collapsed group have no rows, so the dropped ones vanish from the list. This
	// has to wait until WriteOrder has read them from it.
	if (collapsedDrop && first <= last) {
		stm->beginRemoveRows(QModelIndex(), first, last);
		items.remove(first, last - first + 1);
		stm->endRemoveRows();
	}

	// Forced, because a row can change groups and remain a member: its kind is the same, but its
	// signals must now come from another scene.
	UpdateWidgets(true);
	return true;
}

// Handles only drags that began in this list. An invalid index, meaning no row under the pointer,
// is passed on as -1.
void SourceTree::dropEvent(QDropEvent *event)
{
	if (event->source() != this) {
		QListView::dropEvent(event);
		return;
	}

	const QModelIndex under = indexAt(event->pos());
	DropPlace place = DropPlace::Below;
	if (dropIndicatorPosition() == QAbstractItemView::AboveItem)
		place = DropPlace::Above;
	else if (dropIndicatorPosition() == QAbstractItemView::OnItem)
		place = DropPlace::On;
	if (!MoveSelectedRows(under.isValid() ? under.row() : -1, place)) {
		QListView::dropEvent(event);
		return;
	}

	// The rows are already where they belong. Reporting a copy keeps Qt from treating the drag as
	// a move, after which the view would try to remove the dragged rows.
	event->accept();
	event->setDropAction(Qt::CopyAction);
	QListView::dropEvent(event);
}
