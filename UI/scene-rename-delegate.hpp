#pragma once

/* The scene list's item delegate. This form edits names the way Qt's own
 * delegate does; the scene list operations bring their rename checks. */

#include <QStyledItemDelegate>

class SceneRenameDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	using QStyledItemDelegate::QStyledItemDelegate;
};
