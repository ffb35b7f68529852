#pragma once

/* The list of the current scene's items: row 0 is the top of the scene,
 * an expanded group's members follow its row. The model keeps one item
 * reference per row; every row shows a SourceTreeItem widget that follows
 * its item through engine signals. The view mirrors its selection into the
 * engine, reorders by internal drag and drop (into and out of groups) and
 * writes the new order in one atomic scene update.
 *
 * GUI thread. The row widgets' engine callbacks come on any thread and
 * only hand their work to the GUI thread by slot name. */

#include <ziz.hpp>

#include <QAbstractListModel>
#include <QCheckBox>
#include <QListView>
#include <QPointer>
#include <QStaticText>
#include <QSvgRenderer>
#include <QVector>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class SourceTree;
class SourceTreeModel;

/* Check boxes without behaviour of their own, told apart by class name so
 * a theme can style each kind. */
class VisibilityCheckBox : public QCheckBox {
	Q_OBJECT
public:
	using QCheckBox::QCheckBox;
};

class LockedCheckBox : public QCheckBox {
	Q_OBJECT
public:
	using QCheckBox::QCheckBox;
};

class SourceTreeSubItemCheckBox : public QCheckBox {
	Q_OBJECT
public:
	using QCheckBox::QCheckBox;
};

/* One row: indent or expand box, name (or its editor), visibility and lock
 * boxes, over the item's colour. */
class SourceTreeItem : public QWidget {
	Q_OBJECT

	friend class SourceTree;
	friend class SourceTreeModel;

public:
	enum class Kind { Unset, Item, Group, Member };

private:
	Kind rowKind = Kind::Unset;
	QSpacerItem *indentSpacer = nullptr;
	SourceTreeSubItemCheckBox *expandBox = nullptr;
	QHBoxLayout *rowLayout = nullptr;
	QLabel *nameLabel = nullptr;
	QLineEdit *nameEditor = nullptr;
	VisibilityCheckBox *visibleBox = nullptr;
	LockedCheckBox *lockBox = nullptr;
	SourceTree *view;
	ZIZSceneItem sceneItem;

	ZIZSignal sceneRemovedConn;
	ZIZSignal itemRemovedConn;
	ZIZSignal groupReorderConn;
	ZIZSignal deselectConn;
	ZIZSignal visibleConn;
	ZIZSignal renamedConn;
	ZIZSignal sourceRemovedConn;

	static void ItemRemovedCallback(void *data, calldata_t *cd);
	static void ItemVisibleCallback(void *data, calldata_t *cd);
	static void GroupReorderCallback(void *data, calldata_t *cd);
	static void ItemDeselectCallback(void *data, calldata_t *cd);
	static void RenamedCallback(void *data, calldata_t *cd);
	static void SourceRemovedCallback(void *data, calldata_t *cd);

	void ApplyBackground();

public:
	SourceTreeItem(SourceTree *tree, ZIZSceneItem item);

	void Update(bool force);
	void ReconnectSignals();
	void DisconnectSignals();
	bool IsEditing() const { return nameEditor != nullptr; }
	Kind RowKind() const { return rowKind; }
	/* Borrowed; null once the item or its source went away. */
	ziz_sceneitem_t *SceneItem() const { return sceneItem; }

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

public slots:
	void Clear();
	void EnterEditMode();
	void ExitEditMode(bool save);
	void VisibilityChanged(bool visible);
	void Renamed(const QString &name);
	void ExpandClicked(bool checked);
	void Deselect();
};

class SourceTreeModel : public QAbstractListModel {
	Q_OBJECT

	friend class SourceTree;
	friend class SourceTreeItem;

	SourceTree *view;
	QVector<ZIZSceneItem> sceneItems;
	bool groupsPresent = false;

	/* The first row holding the item, or -1. */
	int RowOf(ziz_sceneitem_t *item) const;

public:
	explicit SourceTreeModel(SourceTree *view);

	void SceneChanged();
	/* A non-group item becomes row 0; a group reloads the list. */
	void Add(ziz_sceneitem_t *item);
	void Remove(ziz_sceneitem_t *item);
	void Clear();
	/* A new reference to the row's item; an empty holder outside the rows. */
	ZIZSceneItem Get(int row) const;
	void ReorderItems();
	void ExpandGroup(ziz_sceneitem_t *group);
	void CollapseGroup(ziz_sceneitem_t *group);
	void UpdateGroupState(bool update);
	bool GroupsPresent() const { return groupsPresent; }
	QString GetNewGroupName();
	void AddGroup();
	void GroupSelectedItems(QModelIndexList &indices);
	void UngroupSelectedGroups(QModelIndexList &indices);

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	Qt::DropActions supportedDropActions() const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;
};

class SourceTree : public QListView {
	Q_OBJECT

	friend class SourceTreeModel;
	friend class SourceTreeItem;

	bool reorderSuppressed = false;
	bool noSourcesTextReady = false;
	QStaticText noSourcesText;
	QSvgRenderer noSourcesIcon;
	QString noSourcesPicture;

	void ResetWidgets();
	void UpdateWidget(const QModelIndex &index, ziz_sceneitem_t *item);
	void UpdateWidgets(bool force = false);
	SourceTreeItem *GetItemWidget(int row) const;

private slots:
	void UpdateNoSourcesMessage();

public:
	explicit SourceTree(QWidget *parent = nullptr);

	SourceTreeModel *GetStm() const { return static_cast<SourceTreeModel *>(model()); }
	/* True only while a drop writes its order into the scene. */
	bool IgnoreReorder() const { return reorderSuppressed; }
	/* The empty-list picture in use (resource or data file path). */
	QString NoSourcesPicture() const { return noSourcesPicture; }

	void SceneChanged();
	void SelectItem(ziz_sceneitem_t *item, bool select);
	bool MultipleBaseSelected() const;
	bool GroupsSelected() const;
	bool GroupedItemsSelected() const;

	/* What a drop of this view's own selected rows does: `dropRow` is the
	 * row under the drop position (-1 for none) and `indicator` where the
	 * drop indicator stood (on the viewport counts as below). False when the drop is not honoured (the list
	 * view's standard handling then runs, which changes nothing). */
	enum class DropPlace { Above, On, Below };
	bool MoveSelectedRows(int dropRow, DropPlace indicator);

public slots:
	void ReorderItems();
	void Remove(ZIZSceneItem item);
	void GroupSelectedItems();
	void UngroupSelectedGroups();
	void AddGroup();
	void Edit(int row);

protected:
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void leaveEvent(QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
