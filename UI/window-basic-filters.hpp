#pragma once

/* The filters dialog of one source: the async (audio or asynchronous video)
 * filters and the effect filters in two lists, each with add, remove, up and
 * down; a live preview of the source through its filters; and the selected
 * filter's properties form. Every edit goes straight to the engine, and the
 * lists follow the source's filter signals, so changes made elsewhere show.
 * Non-modal, one at a time, deleted on close.
 *
 * GUI thread, except DrawPreview (graphics thread, reads only `source`) and
 * the engine callbacks (any thread), which only post to the dialog, carrying
 * the filter as a reference so it lives until the posted call runs. The draw
 * callback goes before the source reference, at the close and again at
 * destruction (Escape hides the dialog without a close event). */

#include <ziz.hpp>

#include <QAbstractItemDelegate>
#include <QDialog>

#include <memory>

class QListWidget;
class QListWidgetItem;
class QMenu;
class Ui_ZIZBasicFilters;
class ZIZBasic;
class ZIZPropertiesView;

class ZIZBasicFilters : public QDialog {
	Q_OBJECT

	ZIZBasic *mainWindow;
	std::unique_ptr<Ui_ZIZBasicFilters> ui;
	ZIZSource source;
	ZIZPropertiesView *propertiesView = nullptr;

	ZIZSignal filterAddHandler;
	ZIZSignal filterRemoveHandler;
	ZIZSignal filterReorderHandler;
	ZIZSignal removeHandler;
	ZIZSignal renameHandler;
	ZIZSignal updatePropertiesHandler;

	/* Which list last gained the keyboard focus (true: the async list);
	 * before either had it, the list of the filter shown at opening. */
	bool asyncListFocused = false;
	const int noPreviewTopMargin = 13;

	static void ZIZSourceFilterAdded(void *param, calldata_t *data);
	static void ZIZSourceFilterRemoved(void *param, calldata_t *data);
	static void ZIZSourceReordered(void *param, calldata_t *data);
	static void SourceRemoved(void *param, calldata_t *data);
	static void SourceRenamed(void *param, calldata_t *data);
	static void UpdateProperties(void *param, calldata_t *data);
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

	QListWidget *ListFor(bool async) const;
	/* The filter of the list's current row, or empty. */
	ZIZSource CurrentFilter(bool async) const;
	void UpdatePropertiesView(int row, bool async);
	void ReorderFilter(QListWidget *list, ziz_source_t *filter, int index);
	/* A new "Add" menu of the fitting filter types (the caller owns it), or
	 * null when none fits. */
	QMenu *CreateAddFilterPopupMenu(bool async);
	void AddNewFilter(const char *id);
	void CustomContextMenu(const QPoint &pos, bool async);
	void EditItem(QListWidgetItem *item, bool async);
	void FilterNameEdited(QWidget *editor, QListWidget *list);
	void RemoveDrawCallback();
	void RemoveCurrent(bool async);
	void MoveCurrent(bool async, bool up);

public:
	ZIZBasicFilters(QWidget *parent, ZIZSource source);
	~ZIZBasicFilters() override;

	/* Shows the dialog. */
	void Init();
	ziz_source_t *GetSource() const { return source; }
	Ui_ZIZBasicFilters *Form() const { return ui.get(); }
	ZIZPropertiesView *PropertiesView() const { return propertiesView; }
	bool AsyncListFocused() const { return asyncListFocused; }

protected:
	void closeEvent(QCloseEvent *event) override;

private slots:
	void AddFilter(ZIZSource filter);
	void RemoveFilter(ZIZSource filter);
	void ReorderFilters();
	void RenameAsyncFilter();
	void RenameEffectFilter();
	void ResetFilters();
	void AddFilterFromAction();

	void on_addAsyncFilter_clicked();
	void on_removeAsyncFilter_clicked();
	void on_moveAsyncFilterUp_clicked();
	void on_moveAsyncFilterDown_clicked();
	void on_asyncFilters_currentRowChanged(int row);
	void on_asyncFilters_customContextMenuRequested(const QPoint &pos);
	void on_asyncFilters_GotFocus();

	void on_addEffectFilter_clicked();
	void on_removeEffectFilter_clicked();
	void on_moveEffectFilterUp_clicked();
	void on_moveEffectFilterDown_clicked();
	void on_effectFilters_currentRowChanged(int row);
	void on_effectFilters_customContextMenuRequested(const QPoint &pos);
	void on_effectFilters_GotFocus();

	void on_actionRemoveFilter_triggered();
	void on_actionMoveUp_triggered();
	void on_actionMoveDown_triggered();

	void AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);
	void EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);
};

/* The removal question; true only for its Yes button. */
bool QueryRemove(QWidget *parent, ziz_source_t *filter);
