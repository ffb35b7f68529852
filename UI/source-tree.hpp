#pragma once

/* The list of the current scene's items. This form keeps the interface
 * the main window calls and shows no rows: the full source tree (rows,
 * drag and drop, visibility and lock boxes) replaces it. GUI thread. */

#include <ziz.hpp>

#include <QAbstractListModel>
#include <QListView>

class SourceTreeModel : public QAbstractListModel {
	Q_OBJECT

public:
	explicit SourceTreeModel(QObject *parent) : QAbstractListModel(parent) {}

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;

	void Add(ziz_sceneitem_t *item);
	void Clear();
	void ReorderItems();
	/* A new reference to the row's item, or an empty holder. */
	ZIZSceneItem Get(int row);
};

class SourceTree : public QListView {
	Q_OBJECT

public:
	/* True only while the tree's own drop moves items. */
	bool ignoreReorder = false;

	explicit SourceTree(QWidget *parent = nullptr);

	SourceTreeModel *GetStm() const { return static_cast<SourceTreeModel *>(model()); }
	void SelectItem(ziz_sceneitem_t *item, bool select);
	void SceneChanged();
};
