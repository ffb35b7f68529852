#pragma once

/* A list row of a visibility box and a name: for a source (the box enables
 * or disables it, the name follows renames) or, with no caller in this
 * build, for a scene item (visibility and lock boxes). The delegate
 * recolours each row to the list's selection colours.
 *
 * Engine callbacks come on any thread and hand their values to the GUI
 * thread by slot name; the scene-item form drops its scene callbacks on
 * the signal's thread. */

#include <ziz.hpp>

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class VisibilityCheckBox;
class LockedCheckBox;

class VisibilityItemWidget : public QWidget {
	Q_OBJECT

	ZIZSceneItem item;
	ZIZSource source;
	QLabel *nameLabel = nullptr;
	VisibilityCheckBox *visibleBox = nullptr;
	LockedCheckBox *lockBox = nullptr;
	ZIZSignal enabledConn;
	ZIZSignal renamedConn;
	bool sceneSignalsDropped = false;
	bool paintedActive = false;
	bool paintedSelected = false;

	static void ZIZSourceEnabled(void *param, calldata_t *data);
	static void ZIZSourceRenamed(void *param, calldata_t *data);
	static void ZIZSceneRemove(void *param, calldata_t *data);
	static void ZIZSceneItemRemove(void *param, calldata_t *data);
	static void ZIZSceneItemVisible(void *param, calldata_t *data);
	static void ZIZSceneItemLocked(void *param, calldata_t *data);

	void DisconnectItemSignals();

private slots:
	void VisibilityClicked(bool visible);
	void LockClicked(bool locked);
	void SourceEnabled(bool enabled);
	void SourceRenamed(const QString &name);
	void SourceLocked(bool locked);

public:
	explicit VisibilityItemWidget(ziz_source_t *source);
	explicit VisibilityItemWidget(ziz_sceneitem_t *item);
	~VisibilityItemWidget() override;

	void SetColor(const QColor &color, bool active, bool selected);
};

class VisibilityItemDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit VisibilityItemDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, ziz_source_t *source);
void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, ziz_sceneitem_t *sceneItem);
