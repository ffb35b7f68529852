#pragma once

/* The transform dialog: the exact position, rotation, size, alignment,
 * bounds and crop of one scene item, typed by number. It follows the first
 * selected item of the scene current when it opens, then the selection,
 * and shows changes made elsewhere (a drag in the preview) as they happen.
 * Non-modal, at most one, deleted on close; the caller shows it.
 *
 * GUI thread, except the engine callbacks (any thread), which only compare
 * pointers and hand the work to the GUI thread by slot name. */

#include <ziz.hpp>

#include <QDialog>

#include <memory>

class QWidget;
class Ui_ZIZBasicTransform;
class ZIZBasic;

class ZIZBasicTransform : public QDialog {
	Q_OBJECT

	std::unique_ptr<Ui_ZIZBasicTransform> ui;
	ZIZBasic *main;
	ZIZSceneItem item;
	ZIZSignal channelChangeSignal;
	ZIZSignal itemTransformSignal;
	ZIZSignal itemRemoveSignal;
	ZIZSignal itemSelectSignal;
	ZIZSignal itemDeselectSignal;
	/* The dialog writes the item: its own transform signal is dropped. */
	bool applyingChange = false;
	/* The controls are being filled: their changes write nothing back. */
	bool refreshingControls = false;

	void HookWidget(QWidget *widget, const char *signal, const char *slot);
	void EnableBoundsFields(bool bounded);

	static void ZIZChannelChanged(void *param, calldata_t *data);
	static void ZIZSceneItemTransform(void *param, calldata_t *data);
	static void ZIZSceneItemRemoved(void *param, calldata_t *data);
	static void ZIZSceneItemSelect(void *param, calldata_t *data);
	static void ZIZSceneItemDeselect(void *param, calldata_t *data);

private slots:
	void RefreshControls();
	void SetItemQt(ZIZSceneItem newItem);
	void OnBoundsType(int index);
	void OnControlChanged();
	void OnCropChanged();
	void on_resetButton_clicked();

public:
	explicit ZIZBasicTransform(ZIZBasic *parent);
	~ZIZBasicTransform() override;

	/* Any thread. */
	void SetScene(ziz_scene_t *scene);
	void SetItem(ziz_sceneitem_t *newItem);

	/* Borrowed; null while the dialog shows no item. */
	ziz_sceneitem_t *GetItem() const { return item; }
	Ui_ZIZBasicTransform *Form() const { return ui.get(); }
};
