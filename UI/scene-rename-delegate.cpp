/*
 * Adjusts the in-place line editor at two moments, when it is filled and when Escape is pressed,
 * and leaves the rest to the base delegate.
 */
#include "scene-rename-delegate.hpp"

#include <QKeyEvent>
#include <QLineEdit>

bool SceneRenameDelegate::eventFilter(QObject *object, QEvent *event)
{
	if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
		if (QLineEdit *edit = qobject_cast<QLineEdit *>(object)) {
			// Must precede the base filter, whose Escape handling closes the editor.
			while (edit->isUndoAvailable())
				edit->undo();
		}
	}
	return QStyledItemDelegate::eventFilter(object, event);
}

void SceneRenameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	QStyledItemDelegate::setEditorData(editor, index);
	if (QLineEdit *edit = qobject_cast<QLineEdit *>(editor))
		edit->selectAll();
}
