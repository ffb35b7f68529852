/*
 * Runs the filters window of one source: a list of audio and async filters, a list of effect
 * filters, and a properties form for the selected one. Adding, removing and moving do not touch
 * the lists directly: they call the engine, whose signals come back through static callbacks to
 * AddFilter, RemoveFilter and ReorderFilters. List items carry their filter under Qt::UserRole,
 * which is how a row leads back to its source. Row changes and focus changes rebuild the form
 * through UpdatePropertiesView.
 */
#include "window-basic-filters.hpp"

#include "display-fit.hpp"
#include "hotkey-filter.hpp"
#include "item-widget-helpers.hpp"
#include "properties-view.hpp"
#include "qt-wrappers.hpp"
#include "ui_ZIZBasicFilters.h"
#include "visibility-item-widget.hpp"
#include "window-basic-main.hpp"
#include "window-namedialog.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kAudioOrAsync = ZIZ_SOURCE_AUDIO | ZIZ_SOURCE_ASYNC;

/* Audio filters list with the async ones: the effect list is hidden for a
 * source without video, where they would never show. */
bool IsAsync(ziz_source_t *filter)
{
	// Either bit is enough: a filter with only the audio flag goes to the async list, one with
	// only the video flag to the effect list.
	return (ziz_source_get_output_flags(filter) & kAudioOrAsync) != 0;
}

ZIZSource FilterOf(QListWidgetItem *item)
{
	// A null item gives an empty source, so currentItem() of an empty list can be passed straight
	// in.
	return item ? item->data(Qt::UserRole).value<ZIZSource>() : ZIZSource();
}

QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

} // namespace

ZIZBasicFilters::ZIZBasicFilters(QWidget *parent, ZIZSource source_)
	: QDialog(parent), mainWindow(qobject_cast<ZIZBasic *>(parent)), ui(new Ui_ZIZBasicFilters), source(source_)
{
	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	filterAddHandler.Connect(handler, "filter_add", ZIZSourceFilterAdded, this);
	filterRemoveHandler.Connect(handler, "filter_remove", ZIZSourceFilterRemoved, this);
	filterReorderHandler.Connect(handler, "reorder_filters", ZIZSourceReordered, this);
	removeHandler.Connect(handler, "remove", SourceRemoved, this);
	renameHandler.Connect(handler, "rename", SourceRenamed, this);

	// setupUi also connects the slots named after an object and its signal, so filling the lists
	// below already reaches UpdatePropertiesView through the row-changed slots.
	ui->setupUi(this);

	ClearListItems(ui->asyncFilters);
	ClearListItems(ui->effectFilters);
	// The enumeration callback has no captures, so its state travels through the void pointer.
	// AddFilter makes each filter current in turn, hence the last one enumerated owns the form: an
	// audio filter followed by an effect leaves asyncListFocused false, as does a source with no
	// filters.
	struct Fill {
		ZIZBasicFilters *window;
		ZIZSource last;
	} fill{this, ZIZSource()};
	ziz_source_enum_filters(
		source,
		[](ziz_source_t *, ziz_source_t *filter, void *param) {
			Fill *f = static_cast<Fill *>(param);
			f->window->AddFilter(ZIZSource(filter));
			f->last = filter;
		},
		&fill);
	/* The list whose filter the form shows is the one Defaults acts on
	 * until a list has had the focus. */
	asyncListFocused = fill.last && IsAsync(fill.last);
	if (mainWindow)
		mainWindow->SaveProject();

	// The delegates must be in place before the closeEditor connections below, which attach to
	// whatever itemDelegate() returns at that moment.
	ui->asyncFilters->setItemDelegate(new VisibilityItemDelegate(ui->asyncFilters));
	ui->effectFilters->setItemDelegate(new VisibilityItemDelegate(ui->effectFilters));

	setWindowTitle(LocaleQText("Basic.Filters.Title").replace("%1", NameOf(source)));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	ui->actionRemoveFilter->setShortcut(QKeySequence(Qt::Key_Delete));
	// A shortcut works only once its action belongs to a widget. The action handlers then choose
	// the list by keyboard focus.
	addAction(ui->actionRemoveFilter);
	addAction(ui->actionMoveUp);
	addAction(ui->actionMoveDown);
	InstallShortcutFilter(this);

	connect(ui->asyncFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
		&ZIZBasicFilters::AsyncFilterNameEdited);
	connect(ui->effectFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
		&ZIZBasicFilters::EffectFilterNameEdited);

	QPushButton *closeButton = ui->buttonBox->button(QDialogButtonBox::Close);
	closeButton->setText(LocaleQText("Close"));
	closeButton->setDefault(true);
	connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
	QPushButton *resetButton = ui->buttonBox->button(QDialogButtonBox::Reset);
	resetButton->setText(LocaleQText("Defaults"));
	connect(resetButton, &QPushButton::clicked, this, &ZIZBasicFilters::ResetFilters);

	// An audio-only source shows just the first list, labelled as audio filters, and no preview. A
	// video-only source shows just the effect list and the preview. A source with audio and video
	// but no async flag shows both lists, the first again labelled as audio filters.
	const uint32_t caps = ziz_source_get_output_flags(source);
	const bool audio = caps & ZIZ_SOURCE_AUDIO, async = caps & ZIZ_SOURCE_ASYNC, video = caps & ZIZ_SOURCE_VIDEO;
	if (!audio && !async) {
		ui->asyncWidget->setVisible(false);
		ui->separatorLine->setVisible(false);
	}
	if (!video) {
		ui->effectWidget->setVisible(false);
		ui->separatorLine->setVisible(false);
	}
	if (!video || (audio && !async))
		ui->asyncLabel->setText(LocaleQText("Basic.Filters.AudioFilters"));

	if (video) {
		ui->rightLayout->setContentsMargins(0, 0, 0, 0);
		ui->preview->show();
		const ziz_source_type type = ziz_source_get_type(source);
		// The callback is registered when the preview reports its display, since GetDisplay() can
		// still be null here. Other source types show the preview area without a draw callback.
		if (type == ZIZ_SOURCE_TYPE_INPUT || type == ZIZ_SOURCE_TYPE_SCENE)
			connect(ui->preview, &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *display) {
				ziz_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
			});
	} else {
		ui->rightLayout->setContentsMargins(0, noPreviewTopMargin, 0, 0);
		ui->rightContainerLayout->insertStretch(1);
		ui->preview->hide();
	}
}

ZIZBasicFilters::~ZIZBasicFilters()
{
	/* Before the source goes: Escape hid the dialog without a close. */
	RemoveDrawCallback();
	updatePropertiesHandler.Disconnect();
	ClearListItems(ui->asyncFilters);
	ClearListItems(ui->effectFilters);
	filterAddHandler.Disconnect();
	filterRemoveHandler.Disconnect();
	filterReorderHandler.Disconnect();
	removeHandler.Disconnect();
	renameHandler.Disconnect();
}

void ZIZBasicFilters::Init()
{
	show();
}

void ZIZBasicFilters::RemoveDrawCallback()
{
	// DrawPreview reads this window's source, so the callback has to be gone before the window is.
	// A normal close and the destructor both come through here, so a second call must remain
	// harmless.
	if (ziz_display_t *display = ui->preview->GetDisplay())
		ziz_display_remove_draw_callback(display, DrawPreview, this);
}

void ZIZBasicFilters::closeEvent(QCloseEvent *event)
{
	// The base class runs first because it may refuse the close; the window then stays open and
	// still needs its draw callback.
	QDialog::closeEvent(event);
	if (!event->isAccepted())
		return;
	RemoveDrawCallback();
	if (mainWindow)
		mainWindow->SaveProject();
}

QListWidget *ZIZBasicFilters::ListFor(bool async) const
{
	return async ? ui->asyncFilters : ui->effectFilters;
}

ZIZSource ZIZBasicFilters::CurrentFilter(bool async) const
{
	return FilterOf(ListFor(async)->currentItem());
}

/* ---- engine signals (any thread) ---------------------------------------------- */

void ZIZBasicFilters::ZIZSourceFilterAdded(void *param, calldata_t *data)
{
	ziz_source_t *filter = static_cast<ziz_source_t *>(calldata_ptr(data, "filter"));
	// Like the other callbacks here, this one finds its slot by name at run time, so a renamed
	// slot shows up only as a failed call. From another thread the call is queued with its own
	// ZIZSource.
	QMetaObject::invokeMethod(static_cast<ZIZBasicFilters *>(param), "AddFilter",
				  Q_ARG(ZIZSource, ZIZSource(filter)));
}

void ZIZBasicFilters::ZIZSourceFilterRemoved(void *param, calldata_t *data)
{
	ziz_source_t *filter = static_cast<ziz_source_t *>(calldata_ptr(data, "filter"));
	QMetaObject::invokeMethod(static_cast<ZIZBasicFilters *>(param), "RemoveFilter",
				  Q_ARG(ZIZSource, ZIZSource(filter)));
}

void ZIZBasicFilters::ZIZSourceReordered(void *param, calldata_t *)
{
	QMetaObject::invokeMethod(static_cast<ZIZBasicFilters *>(param), "ReorderFilters");
}

void ZIZBasicFilters::SourceRemoved(void *param, calldata_t *)
{
	// Going through close() rather than hiding the window makes closeEvent run, which removes the
	// draw callback and saves the project.
	QMetaObject::invokeMethod(static_cast<ZIZBasicFilters *>(param), "close");
}

void ZIZBasicFilters::SourceRenamed(void *param, calldata_t *data)
{
	// The title is built before posting, so the queued call carries its own string instead of a
	// pointer into the calldata.
	const QString title =
		LocaleQText("Basic.Filters.Title").replace("%1", QString::fromUtf8(calldata_string(data, "new_name")));
	QMetaObject::invokeMethod(static_cast<ZIZBasicFilters *>(param), "setWindowTitle", Q_ARG(QString, title));
}

void ZIZBasicFilters::UpdateProperties(void *param, calldata_t *)
{
	ZIZBasicFilters *window = static_cast<ZIZBasicFilters *>(param);
	if (window->propertiesView)
		QMetaObject::invokeMethod(window->propertiesView, "ReloadProperties");
}

void ZIZBasicFilters::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	ZIZBasicFilters *window = static_cast<ZIZBasicFilters *>(data);
	if (window->source)
		DrawSourceFitted(window->source, cx, cy);
}

/* ---- the lists ---------------------------------------------------------------------- */

void ZIZBasicFilters::AddFilter(ZIZSource filter)
{
	QListWidget *list = ListFor(IsAsync(filter));
	QListWidgetItem *item = new QListWidgetItem();
	item->setFlags(item->flags() | Qt::ItemIsEditable);
	// The filter must be stored before the item becomes current: setCurrentItem emits
	// currentRowChanged, whose slot reads it back to build the form.
	item->setData(Qt::UserRole, QVariant::fromValue(filter));
	list->addItem(item);
	list->setCurrentItem(item);
	SetupVisibilityItem(list, item, filter);
}

void ZIZBasicFilters::RemoveFilter(ZIZSource filter)
{
	QListWidget *list = ListFor(IsAsync(filter));
	for (int i = 0; i < list->count(); i++) {
		QListWidgetItem *item = list->item(i);
		// The match is by source pointer, so the name plays no part. The loop stops after the
		// deletion, as the rows behind it have shifted.
		if (FilterOf(item) == filter.Get()) {
			DeleteListItem(list, item);
			break;
		}
	}

	const char *filterName = ziz_source_get_name(filter);
	const char *sourceName = ziz_source_get_name(source);
	// If either name is null, both the log line and the save are skipped; the row is gone all the
	// same.
	if (filterName && sourceName) {
		blog(LOG_INFO, "User removed filter '%s' (%s) from source '%s'", filterName, ziz_source_get_id(filter),
		     sourceName);
		if (mainWindow)
			mainWindow->SaveProject();
	}
}

void ZIZBasicFilters::ReorderFilters()
{
	// The engine has one order for all filters while each list counts its own rows. For async A,
	// effect X, async B, effect Y, the calls place A at 0 and B at 1 in one list, X at 0 and Y at
	// 1 in the other.
	struct Counters {
		ZIZBasicFilters *window;
		int async = 0, effect = 0;
	} counters{this};
	ziz_source_enum_filters(
		source,
		[](ziz_source_t *, ziz_source_t *filter, void *param) {
			Counters *c = static_cast<Counters *>(param);
			const bool async = IsAsync(filter);
			int &index = async ? c->async : c->effect;
			c->window->ReorderFilter(c->window->ListFor(async), filter, index++);
		},
		&counters);
}

void ZIZBasicFilters::ReorderFilter(QListWidget *list, ziz_source_t *filter, int index)
{
	int row = -1;
	for (int i = 0; i < list->count(); i++)
		if (FilterOf(list->item(i)) == filter)
			row = i;
	// A filter without a row is left alone. Since indexes arrive in ascending order, the rows
	// above are already right: for B, A, C with the engine at A, B, C, A moves from 1 to 0, and B
	// and C then need no move.
	if (row < 0 || row == index)
		return;

	// Read before the item is taken out, because that can change the current row; the selection is
	// put back on the moved item below.
	const int current = list->currentRow();
	QListWidgetItem *item = TakeListItem(list, row);
	list->insertItem(index, item);
	// A row widget does not travel with a taken item, so it has to be set up again.
	SetupVisibilityItem(list, item, filter);
	if (row == current)
		list->setCurrentRow(index);
}

void ZIZBasicFilters::UpdatePropertiesView(int row, bool async)
{
	// The old filter's signal is cut before its form goes. deleteLater keeps the form alive until
	// control is back in the event loop, in case one of its own calls led here; the pointer is
	// cleared at once, so the early returns below leave no form.
	if (propertiesView) {
		updatePropertiesHandler.Disconnect();
		ui->rightLayout->removeWidget(propertiesView);
		propertiesView->deleteLater();
		propertiesView = nullptr;
	}

	// The row is -1 when the list has no current item.
	if (row < 0)
		return;
	ZIZSource filter = FilterOf(ListFor(async)->item(row));
	if (!filter)
		return;

	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(filter));
	propertiesView = new ZIZPropertiesView(settings, filter.Get(), PropertiesOfSource, UpdateSource, true, 0);
	updatePropertiesHandler.Connect(ziz_source_get_signal_handler(filter), "update_properties", UpdateProperties,
					this);
	propertiesView->setMaximumHeight(250);
	propertiesView->setMinimumHeight(150);
	ui->rightLayout->addWidget(propertiesView);
	propertiesView->show();
}

void ZIZBasicFilters::on_asyncFilters_currentRowChanged(int row)
{
	UpdatePropertiesView(row, true);
}

void ZIZBasicFilters::on_effectFilters_currentRowChanged(int row)
{
	UpdatePropertiesView(row, false);
}

void ZIZBasicFilters::on_asyncFilters_GotFocus()
{
	// Returning to a list whose current row did not change emits no row signal, so the form is
	// rebuilt here; otherwise it would still show the other list's filter.
	UpdatePropertiesView(ui->asyncFilters->currentRow(), true);
	asyncListFocused = true;
}

void ZIZBasicFilters::on_effectFilters_GotFocus()
{
	UpdatePropertiesView(ui->effectFilters->currentRow(), false);
	asyncListFocused = false;
}

/* ---- adding -------------------------------------------------------------------------- */

QMenu *ZIZBasicFilters::CreateAddFilterPopupMenu(bool async)
{
	/* By display name, byte-wise; a new pair before the first that is
	 * greater or equal. */
	std::vector<std::pair<std::string, std::string>> types; /* display name, id */
	const char *id = nullptr;
	for (size_t i = 0; ziz_enum_filter_types(i, &id); i++) {
		const uint32_t flags = ziz_get_source_output_flags(id);
		if (flags & (ZIZ_SOURCE_DEPRECATED | ZIZ_SOURCE_CAP_DISABLED))
			continue;
		const char *display = ziz_source_get_display_name(id);
		// Without a display name the id stands in. The byte-wise order puts capitals first: "Zoom"
		// comes before "blur".
		const std::string name = display ? display : id;
		auto at = types.begin();
		while (at != types.end() && strcmp(at->first.c_str(), name.c_str()) < 0)
			++at;
		types.insert(at, {name, id});
	}

	const uint32_t sourceFlags = ziz_source_get_output_flags(source);
	QMenu *popup = new QMenu(LocaleQText("Add"), this);
	bool any = false;
	for (const auto &type : types) {
		const uint32_t flags = ziz_get_source_output_flags(type.second.c_str());
		// For the async list, filter and source must both have an audio or async flag, and a
		// source without video refuses filters that have the video flag. An audio-only source thus
		// takes an audio filter but not an async video one. For the effect list only the filter's
		// own flags count.
		bool fits;
		if (async)
			fits = (flags & kAudioOrAsync) && (sourceFlags & kAudioOrAsync) &&
			       !(!(sourceFlags & ZIZ_SOURCE_VIDEO) && (flags & ZIZ_SOURCE_VIDEO));
		else
			fits = !(flags & kAudioOrAsync);
		if (!fits)
			continue;
		QAction *action = popup->addAction(QString::fromUtf8(type.first.c_str()));
		// The id rides along as the action's data, because the text shown is only the display
		// name.
		action->setData(QString::fromUtf8(type.second.c_str()));
		connect(action, &QAction::triggered, this, &ZIZBasicFilters::AddFilterFromAction);
		any = true;
	}

	// Null means no type fits, so callers must test for it before showing the menu.
	if (!any) {
		delete popup;
		return nullptr;
	}
	return popup;
}

void ZIZBasicFilters::on_addAsyncFilter_clicked()
{
	if (QMenu *popup = CreateAddFilterPopupMenu(true)) {
		// exec returns only after the chosen action's slot has run, so the menu can be deleted
		// right behind it.
		popup->exec(QCursor::pos());
		delete popup;
	}
}

void ZIZBasicFilters::on_addEffectFilter_clicked()
{
	if (QMenu *popup = CreateAddFilterPopupMenu(false)) {
		popup->exec(QCursor::pos());
		delete popup;
	}
}

void ZIZBasicFilters::AddFilterFromAction()
{
	// sender() is set only while a signal is being delivered to this slot; a direct call gets null
	// and does nothing.
	QAction *action = qobject_cast<QAction *>(sender());
	if (!action)
		return;
	// The temporary byte array lives until the end of this statement, so the id pointer holds
	// throughout AddNewFilter, dialogs included.
	AddNewFilter(action->data().toString().toUtf8().constData());
}

void ZIZBasicFilters::AddNewFilter(const char *id)
{
	if (!id || !*id)
		return;

	const char *display = ziz_source_get_display_name(id);
	const QString displayName = QString::fromUtf8(display ? display : id);
	std::string name;
	// Asks again until the name is neither empty nor taken by another filter of this source;
	// cancelling the dialog leaves without creating anything.
	for (;;) {
		if (!NameDialog::AskForName(this, LocaleQText("Basic.Filters.AddFilter.Title"),
					    LocaleQText("Basic.FIlters.AddFilter.Text"), name, displayName, 256))
			return;
		if (name.empty()) {
			ZIZMessageBox::warning(this, LocaleQText("NoNameEntered.Title"), LocaleQText("NoNameEntered.Text"));
			continue;
		}
		ZIZSource existing = ZIZSource::Adopt(ziz_source_get_filter_by_name(source, name.c_str()));
		if (existing) {
			ZIZMessageBox::warning(this, LocaleQText("NameExists.Title"), LocaleQText("NameExists.Text"));
			continue;
		}
		break;
	}

	ZIZSource filter = ZIZSource::Adopt(ziz_source_create(id, name.c_str(), nullptr, nullptr));
	if (!filter)
		return;
	blog(LOG_INFO, "User added filter '%s' (%s) to source '%s'", name.c_str(), id, ziz_source_get_name(source));
	// No row is added here: the filter_add signal does that through AddFilter, so inserting one as
	// well would show the filter twice.
	ziz_source_filter_add(source, filter);
}

/* ---- removing and moving ------------------------------------------------------------ */

bool QueryRemove(QWidget *parent, ziz_source_t *filter)
{
	QMessageBox box(parent);
	box.setIcon(QMessageBox::Question);
	box.setWindowTitle(LocaleQText("ConfirmRemove.Title"));
	box.setText(LocaleQText("ConfirmRemove.Text").replace("$1", NameOf(filter)));
	QPushButton *yes = box.addButton(LocaleQText("Yes"), QMessageBox::YesRole);
	box.addButton(LocaleQText("No"), QMessageBox::NoRole);
	box.exec();
	// Anything but the Yes button, Escape included, counts as no.
	return box.clickedButton() == yes;
}

void ZIZBasicFilters::RemoveCurrent(bool async)
{
	// Held by value because the question box runs the event loop, during which RemoveFilter may
	// delete the list item.
	ZIZSource filter = CurrentFilter(async);
	if (filter && QueryRemove(this, filter))
		ziz_source_filter_remove(source, filter);
}

/* The lists run in the engine's order, first applied at the top, while the
 * engine's "up" is towards the last applied: a row goes up by the engine's
 * "down". */
void ZIZBasicFilters::MoveCurrent(bool async, bool up)
{
	// With rows A, B, C, moving B up sends the engine's "down"; the rows become B, A, C only when
	// the reorder signal reaches ReorderFilters.
	if (ZIZSource filter = CurrentFilter(async))
		ziz_source_filter_set_order(source, filter, up ? ZIZ_ORDER_MOVE_DOWN : ZIZ_ORDER_MOVE_UP);
}

void ZIZBasicFilters::on_removeAsyncFilter_clicked()
{
	RemoveCurrent(true);
}

void ZIZBasicFilters::on_removeEffectFilter_clicked()
{
	RemoveCurrent(false);
}

void ZIZBasicFilters::on_moveAsyncFilterUp_clicked()
{
	MoveCurrent(true, true);
}

void ZIZBasicFilters::on_moveAsyncFilterDown_clicked()
{
	MoveCurrent(true, false);
}

void ZIZBasicFilters::on_moveEffectFilterUp_clicked()
{
	MoveCurrent(false, true);
}

void ZIZBasicFilters::on_moveEffectFilterDown_clicked()
{
	MoveCurrent(false, false);
}

void ZIZBasicFilters::on_actionRemoveFilter_triggered()
{
	// With the focus in neither list, for example in the properties form, Delete removes no
	// filter.
	if (ui->asyncFilters->hasFocus())
		RemoveCurrent(true);
	else if (ui->effectFilters->hasFocus())
		RemoveCurrent(false);
}

void ZIZBasicFilters::on_actionMoveUp_triggered()
{
	if (ui->asyncFilters->hasFocus())
		MoveCurrent(true, true);
	else if (ui->effectFilters->hasFocus())
		MoveCurrent(false, true);
}

void ZIZBasicFilters::on_actionMoveDown_triggered()
{
	if (ui->asyncFilters->hasFocus())
		MoveCurrent(true, false);
	else if (ui->effectFilters->hasFocus())
		MoveCurrent(false, false);
}

/* ---- context menu and renaming ------------------------------------------------------ */

void ZIZBasicFilters::CustomContextMenu(const QPoint &pos, bool async)
{
	QListWidgetItem *item = ListFor(async)->itemAt(pos);

	QMenu popup(window());
	if (QMenu *addMenu = CreateAddFilterPopupMenu(async))
		popup.addMenu(addMenu);

	// The item under the pointer only decides whether Rename and Remove appear; both act on the
	// list's current item.
	if (item) {
		popup.addSeparator();
		popup.addAction(LocaleQText("Rename"), this, async ? SLOT(RenameAsyncFilter()) : SLOT(RenameEffectFilter()));
		popup.addAction(LocaleQText("Remove"), this,
				async ? SLOT(on_removeAsyncFilter_clicked()) : SLOT(on_removeEffectFilter_clicked()));
	}
	popup.exec(QCursor::pos());
}

void ZIZBasicFilters::on_asyncFilters_customContextMenuRequested(const QPoint &pos)
{
	CustomContextMenu(pos, true);
}

void ZIZBasicFilters::on_effectFilters_customContextMenuRequested(const QPoint &pos)
{
	CustomContextMenu(pos, false);
}

void ZIZBasicFilters::RenameAsyncFilter()
{
	if (QListWidgetItem *item = ui->asyncFilters->currentItem())
		EditItem(item, true);
}

void ZIZBasicFilters::RenameEffectFilter()
{
	if (QListWidgetItem *item = ui->effectFilters->currentItem())
		EditItem(item, false);
}

void ZIZBasicFilters::EditItem(QListWidgetItem *item, bool async)
{
	QListWidget *list = ListFor(async);
	const Qt::ItemFlags flags = item->flags();
	// The editor starts from the item's text, which is otherwise blank because the row widget
	// shows the name. That widget is taken off to make room for the editor, and FilterNameEdited
	// sets it up again.
	item->setText(NameOf(FilterOf(item)));
	item->setFlags(flags | Qt::ItemIsEditable);
	list->removeItemWidget(item);
	list->editItem(item);
	// The editable flag matters only at the moment editItem opens the editor, so the old flags can
	// return at once.
	item->setFlags(flags);
}

void ZIZBasicFilters::AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
	FilterNameEdited(editor, ui->asyncFilters);
}

void ZIZBasicFilters::EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
	FilterNameEdited(editor, ui->effectFilters);
}

void ZIZBasicFilters::FilterNameEdited(QWidget *editor, QListWidget *list)
{
	QListWidgetItem *item = list->currentItem();
	ZIZSource filter = FilterOf(item);
	QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
	if (!filter || !edit)
		return;

	// Trimmed first, so " Blur " becomes "Blur" and a name of spaces alone counts as empty.
	const std::string name = edit->text().trimmed().toUtf8().constData();
	const char *previous = ziz_source_get_name(filter);
	if (!previous)
		previous = "";
	const QString previousName = QString::fromUtf8(previous);
	ZIZSource existing = ZIZSource::Adopt(ziz_source_get_filter_by_name(source, name.c_str()));

	// Tested before the name clash, since the lookup of an unchanged name may find this very
	// filter.
	if (name == previous) {
		item->setText(previousName);
	} else if (existing && existing != filter.Get()) {
		item->setText(previousName);
		ZIZMessageBox::information(window(), LocaleQText("NameExists.Title"), LocaleQText("NameExists.Text"));
	} else if (name.empty()) {
		item->setText(previousName);
		ZIZMessageBox::information(window(), LocaleQText("NoNameEntered.Title"), LocaleQText("NoNameEntered.Text"));
	} else {
		// Logged before the rename, because previous points at the engine's own string, which
		// set_name may replace.
		blog(LOG_INFO, "User renamed filter '%s' on source '%s' to '%s'", previous, ziz_source_get_name(source),
		     name.c_str());
		item->setText(QString::fromUtf8(name.c_str()));
		ziz_source_set_name(filter, name.c_str());
	}

	// All four outcomes meet here: the item's text is blanked and the row widget rebuilt, which
	// ends the state EditItem set up.
	item->setText(QString());
	SetupVisibilityItem(list, item, filter);
}

/* ---- defaults ------------------------------------------------------------------------ */

void ZIZBasicFilters::ResetFilters()
{
	// The remembered list is used rather than the focused one, because clicking the button can
	// take the focus away from both lists.
	ZIZSource filter = CurrentFilter(asyncListFocused);
	if (!filter)
		return;

	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(filter));
	ziz_data_clear(settings);
	if (!propertiesView) {
		ziz_source_update(filter, nullptr);
		return;
	}
	// When the form defers its updates, the filter is not updated from here; the form is refreshed
	// in either case, so that it shows the cleared settings.
	if (!propertiesView->UpdatesDeferred())
		ziz_source_update(filter, nullptr);
	propertiesView->RefreshProperties();
}
