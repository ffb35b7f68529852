#pragma once

/* The scene list's item delegate: the in-place editor starts with its
 * whole text selected, and Escape puts the text back before the editor
 * closes. The window applies a finished edit to the scene itself
 * (ZIZBasic::SceneNameEdited on closeEditor). GUI thread. */

#include <QStyledItemDelegate>

class SceneRenameDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	using QStyledItemDelegate::QStyledItemDelegate;

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void setEditorData(QWidget *editor, const QModelIndex &index) const override;
};
