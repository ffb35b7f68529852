#include "source-tree.hpp"

int SourceTreeModel::rowCount(const QModelIndex &) const
{
	return 0;
}

QVariant SourceTreeModel::data(const QModelIndex &, int) const
{
	return QVariant();
}

void SourceTreeModel::Add(ziz_sceneitem_t *) {}

void SourceTreeModel::Clear()
{
	beginResetModel();
	endResetModel();
}

void SourceTreeModel::ReorderItems() {}

ZIZSceneItem SourceTreeModel::Get(int)
{
	return ZIZSceneItem();
}

SourceTree::SourceTree(QWidget *parent) : QListView(parent)
{
	setModel(new SourceTreeModel(this));
	setMouseTracking(true);
}

void SourceTree::SelectItem(ziz_sceneitem_t *, bool) {}

void SourceTree::SceneChanged() {}
