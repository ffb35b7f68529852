/*
 * Provides the list row for a source or a scene item: its check boxes write to the library, and
 * its name and visibility follow the library's signals. A source row listens to "enable", while a
 * scene item row listens to "item_visible" and adds a lock box. Callbacks that carry a new state
 * reach the widgets through invokeMethod, which queues the call when it comes from another thread.
 * While painting, the delegate looks up the row's widget and gives it the text colour for the
 * selection state.
 */
#include "visibility-item-widget.hpp"

#include "source-tree.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

// Leaves item empty, which is how the other methods tell a source row from a scene item row.
VisibilityItemWidget::VisibilityItemWidget(ziz_source_t *source_) : source(source_)
{
	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	enabledConn.Connect(handler, "enable", ZIZSourceEnabled, this);
	renamedConn.Connect(handler, "rename", ZIZSourceRenamed, this);

	visibleBox = new VisibilityCheckBox();
	visibleBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	visibleBox->setChecked(ziz_source_enabled(source));

	nameLabel = new QLabel(QString::fromUtf8(ziz_source_get_name(source)));
	nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

	QHBoxLayout *layout = new QHBoxLayout();
	layout->addWidget(visibleBox);
	layout->addWidget(nameLabel);
	layout->setContentsMargins(5, 2, 5, 2);
	setLayout(layout);
	setStyleSheet("background-color: rgba(255, 255, 255, 0);");

	// clicked is emitted for the user's clicks but not for setChecked, so a state that arrives by
	// signal is not written back to the library.
	connect(visibleBox, &QCheckBox::clicked, this, &VisibilityItemWidget::VisibilityClicked);
}

VisibilityItemWidget::VisibilityItemWidget(ziz_sceneitem_t *item_)
	: item(item_), source(ziz_sceneitem_get_source(item_))
{
	renamedConn.Connect(ziz_source_get_signal_handler(source), "rename", ZIZSourceRenamed, this);

	visibleBox = new VisibilityCheckBox();
	visibleBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	visibleBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
	visibleBox->setChecked(ziz_sceneitem_visible(item));

	lockBox = new LockedCheckBox();
	lockBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	lockBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
	lockBox->setChecked(ziz_sceneitem_locked(item));

	nameLabel = new QLabel(QString::fromUtf8(ziz_source_get_name(source)));

	QHBoxLayout *layout = new QHBoxLayout();
	layout->addWidget(visibleBox);
	layout->addWidget(lockBox);
	layout->addWidget(nameLabel);
	layout->setContentsMargins(5, 2, 5, 2);
	layout->setSpacing(2);
	setLayout(layout);
	setStyleSheet("background-color: rgba(255, 255, 255, 0);");

	// These signals belong to the whole scene, not to one item, so the item callbacks compare
	// pointers to find out whether their own row is meant.
	signal_handler_t *scene = ziz_source_get_signal_handler(ziz_scene_get_source(ziz_sceneitem_get_scene(item)));
	signal_handler_connect(scene, "remove", ZIZSceneRemove, this);
	signal_handler_connect(scene, "item_remove", ZIZSceneItemRemove, this);
	signal_handler_connect(scene, "item_visible", ZIZSceneItemVisible, this);

	connect(visibleBox, &QCheckBox::clicked, this, &VisibilityItemWidget::VisibilityClicked);
	connect(lockBox, &QCheckBox::clicked, this, &VisibilityItemWidget::LockClicked);
}

VisibilityItemWidget::~VisibilityItemWidget()
{
	// The scene's connections hold a bare pointer to this widget; one left in place would call
	// into a deleted object.
	DisconnectItemSignals();
}

void VisibilityItemWidget::DisconnectItemSignals()
{
	// Source rows have no scene connections. The flag makes a second call harmless, so after a
	// removal signal the destructor does not look the scene up again.
	if (!item || sceneSignalsDropped)
		return;
	signal_handler_t *scene = ziz_source_get_signal_handler(ziz_scene_get_source(ziz_sceneitem_get_scene(item)));
	signal_handler_disconnect(scene, "remove", ZIZSceneRemove, this);
	signal_handler_disconnect(scene, "item_remove", ZIZSceneItemRemove, this);
	signal_handler_disconnect(scene, "item_visible", ZIZSceneItemVisible, this);
	sceneSignalsDropped = true;
}

void VisibilityItemWidget::ZIZSourceEnabled(void *param, calldata_t *data)
{
	// The slot is found by its name at run time, so renaming it or changing its argument type
	// breaks the call without a compile error. The bool is read here because a queued call may run
	// after the callback's data has gone.
	QMetaObject::invokeMethod(static_cast<VisibilityItemWidget *>(param), "SourceEnabled",
				  Q_ARG(bool, calldata_bool(data, "enabled")));
}

void VisibilityItemWidget::ZIZSourceRenamed(void *param, calldata_t *data)
{
	// Building the QString here copies the name; a queued call that carried only the char pointer
	// could find its text already freed.
	QMetaObject::invokeMethod(static_cast<VisibilityItemWidget *>(param), "SourceRenamed",
				  Q_ARG(QString, QString::fromUtf8(calldata_string(data, "new_name"))));
}

void VisibilityItemWidget::ZIZSceneRemove(void *param, calldata_t *)
{
	static_cast<VisibilityItemWidget *>(param)->DisconnectItemSignals();
}

void VisibilityItemWidget::ZIZSceneItemRemove(void *param, calldata_t *data)
{
	VisibilityItemWidget *widget = static_cast<VisibilityItemWidget *>(param);
	// The removal of another item in the same scene leaves this row connected.
	if (calldata_ptr(data, "item") == widget->item.Get())
		widget->DisconnectItemSignals();
}

void VisibilityItemWidget::ZIZSceneItemVisible(void *param, calldata_t *data)
{
	VisibilityItemWidget *widget = static_cast<VisibilityItemWidget *>(param);
	if (calldata_ptr(data, "item") == widget->item.Get())
		QMetaObject::invokeMethod(widget, "SourceEnabled", Q_ARG(bool, calldata_bool(data, "visible")));
}

/* Kept for the lock box; nothing connects it, so the box does not follow
 * lock changes made elsewhere. */
void VisibilityItemWidget::ZIZSceneItemLocked(void *param, calldata_t *data)
{
	VisibilityItemWidget *widget = static_cast<VisibilityItemWidget *>(param);
	if (calldata_ptr(data, "item") == widget->item.Get())
		QMetaObject::invokeMethod(widget, "SourceLocked", Q_ARG(bool, calldata_bool(data, "locked")));
}

void VisibilityItemWidget::VisibilityClicked(bool visible)
{
	// A scene item row changes the item's visibility within its scene; a source row changes the
	// enabled flag of the source itself.
	if (item)
		ziz_sceneitem_set_visible(item, visible);
	else
		ziz_source_set_enabled(source, visible);
}

void VisibilityItemWidget::LockClicked(bool locked)
{
	if (item)
		ziz_sceneitem_set_locked(item, locked);
}

void VisibilityItemWidget::SourceEnabled(bool enabled)
{
	// After the user's own click the library's signal reports the state the box already shows, and
	// nothing is done.
	if (visibleBox->isChecked() != enabled)
		visibleBox->setChecked(enabled);
}

void VisibilityItemWidget::SourceRenamed(const QString &name)
{
	if (nameLabel->text() != name)
		nameLabel->setText(name);
}

void VisibilityItemWidget::SourceLocked(bool locked)
{
	// Source rows have no lock box, hence the null test.
	if (lockBox && lockBox->isChecked() != locked)
		lockBox->setChecked(locked);
}

void VisibilityItemWidget::SetColor(const QColor &color, bool active, bool selected)
{
	// This runs from the delegate's paint, and setting a palette or style sheet requests another
	// repaint. Returning early on an unchanged state stops that from repeating without end.
	if (active == paintedActive && selected == paintedSelected)
		return;

	QPalette pal = visibleBox->palette();
	pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(color));
	visibleBox->setPalette(pal);
	// The colour is written as "#rrggbb", so white becomes "color: #ffffff;" and an alpha value is
	// dropped.
	nameLabel->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexRgb)));

	paintedActive = active;
	paintedSelected = selected;
}

void VisibilityItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
				   const QModelIndex &index) const
{
	QStyledItemDelegate::paint(painter, option, index);

	// The delegate has to be created with the QListWidget as its parent; with another parent only
	// the standard painting above takes place.
	QListWidget *list = qobject_cast<QListWidget *>(parent());
	if (!list)
		return;
	QListWidgetItem *entry = list->item(index.row());
	VisibilityItemWidget *widget = entry ? qobject_cast<VisibilityItemWidget *>(list->itemWidget(entry)) : nullptr;
	if (!widget)
		return;

	const bool active = option.state & QStyle::State_Active;
	const bool selected = option.state & QStyle::State_Selected;
	const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
	// The highlight colour needs both states: a selected row in an inactive window gets the
	// inactive group's normal text colour.
	const QPalette::ColorRole role = selected && active ? QPalette::HighlightedText : QPalette::WindowText;
	widget->SetColor(list->palette().color(group, role), active, selected);
}

void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, ziz_source_t *source)
{
	VisibilityItemWidget *widget = new VisibilityItemWidget(source);
	// The list sizes a row by its item's hint, not by the widget placed on it, so without this the
	// row would be measured from the item's own content.
	item->setSizeHint(widget->sizeHint());
	// From here the list owns the widget and deletes it along with the row.
	list->setItemWidget(item, widget);
}

void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, ziz_sceneitem_t *sceneItem)
{
	// The item must belong to a scene at this point, because the constructor connects to the scene
	// it finds through the item.
	VisibilityItemWidget *widget = new VisibilityItemWidget(sceneItem);
	item->setSizeHint(widget->sizeHint());
	list->setItemWidget(item, widget);
}
