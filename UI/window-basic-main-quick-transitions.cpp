/* Quick transitions: a transition of the list and a duration under an id,
 * a hotkey and, in studio mode, a button of the options column; and the
 * saved forms of the quick transitions and of the configurable
 * transitions. Everything finds a record by its id, never by its place.
 * GUI thread. */

#include "window-basic-main.hpp"

#include "menu-button.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QSpinBox>
#include <QWidgetAction>

#include <cstdint>

// Carries the id itself inside the callback pointer. Nothing is allocated and the pointer must
// never be dereferenced; DataId turns it back into the number.
static void *IdData(int id)
{
	return reinterpret_cast<void *>(intptr_t(id));
}

static int DataId(void *data)
{
	return int(reinterpret_cast<intptr_t>(data));
}

// The rename callback receives the id and not the record's address, because records change place
// when an earlier one is erased from the list.
QuickTransition::QuickTransition(ziz_source_t *source_, int duration_, int id_)
	: source(source_),
	  duration(duration_),
	  id(id_),
	  renameSignal(std::make_shared<ZIZSignal>(ziz_source_get_signal_handler(source_), "rename",
						   &QuickTransition::SourceRenamed, IdData(id_)))
{
}

static QString HotkeyDescription(ZIZBasic *main, QuickTransition *qt)
{
	return LocaleQText("QuickTransitions.HotkeyName").arg(main->MakeQuickTransitionText(qt));
}

// Passes the work to the main window's thread, and looks the record up only there. If the quick
// transition was removed in the meantime, the lookup gives null and nothing happens.
void QuickTransition::SourceRenamed(void *data, calldata_t *)
{
	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return;
	const int id = DataId(data);
	QMetaObject::invokeMethod(main, [main, id]() {
		QuickTransition *qt = main->GetQuickTransition(id);
		if (qt)
			ziz_hotkey_set_description(qt->hotkey, HotkeyDescription(main, qt).toUtf8().constData());
	});
}

/* The hotkey thread or the GUI thread (routed): only queues the trigger. */
static void QuickTransitionHotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	// A hotkey reports press and release; acting on both would trigger the transition twice.
	if (!pressed)
		return;
	ZIZApp *app = CurrentApp();
	QObject *main = app ? app->GetMainWindow() : nullptr;
	// The slot is called by its name as a string, so renaming TriggerQuickTransition or changing
	// its parameter breaks this at run time, not when compiling.
	if (main)
		QMetaObject::invokeMethod(main, "TriggerQuickTransition", Qt::QueuedConnection,
					  Q_ARG(int, DataId(data)));
}

QString ZIZBasic::MakeQuickTransitionText(QuickTransition *qt)
{
	QString text = QString::fromUtf8(ziz_source_get_name(qt->source));
	// A transition of fixed length shows its name alone; others add the duration, as in "Fade
	// (300ms)".
	if (!ziz_transition_fixed(qt->source))
		text += QString::fromUtf8(" (%1ms)").arg(qt->duration);
	return text;
}

void ZIZBasic::CreateDefaultQuickTransitions()
{
	/* The first two transitions of the list, where the list has them. */
	for (int i = 0; i < 2 && i < ui->transitions->count(); i++) {
		ZIZSource transition = ui->transitions->itemData(i).value<ZIZSource>();
		if (transition)
			quickTransitions.emplace_back(transition, 300, nextQuickTransitionId++);
	}
}

void ZIZBasic::AddQuickTransitionHotkey(QuickTransition *qt)
{
	// The id is part of the registered name, for example "ZIZBasic.QuickTransition.4". It is saved
	// with the record, so the same name is registered again after loading.
	const QByteArray name = QString("ZIZBasic.QuickTransition.%1").arg(qt->id).toUtf8();
	const QByteArray description = HotkeyDescription(this, qt).toUtf8();
	qt->hotkey = ziz_hotkey_register_frontend(name.constData(), description.constData(), QuickTransitionHotkey,
						  IdData(qt->id));
}

void ZIZBasic::RemoveQuickTransitionHotkey(QuickTransition *qt)
{
	ziz_hotkey_unregister(qt->hotkey);
	// Marks the handle as gone, so the record no longer refers to an unregistered hotkey.
	qt->hotkey = ZIZ_INVALID_HOTKEY_ID;
}

QuickTransition *ZIZBasic::GetQuickTransition(int id)
{
	// The pointer is good only until the list is next changed, so look it up again by id after
	// adding or removing records.
	int idx = GetQuickTransitionIdx(id);
	return idx == -1 ? nullptr : &quickTransitions[size_t(idx)];
}

int ZIZBasic::GetQuickTransitionIdx(int id)
{
	for (size_t i = 0; i < quickTransitions.size(); i++)
		if (quickTransitions[i].id == id)
			return int(i);
	return -1;
}

void ZIZBasic::TriggerQuickTransition(int id)
{
	QuickTransition *qt = GetQuickTransition(id);
	// Hotkeys stay registered outside studio mode, and the queued call may arrive after the record
	// was removed; both cases end here.
	if (!qt || !previewProgramMode)
		return;

	// A copy of its own, so the comparison and the switch below use the same source whatever the
	// calls in between do to the record.
	ZIZSource transition = qt->source;
	/* The list keeps the duration afterwards; above the spin box's
	 * maximum it runs at the maximum. */
	ui->transitionDuration->setValue(qt->duration);
	if (GetCurrentTransition() != transition)
		SetTransition(transition);

	TransitionToScene(GetCurrentSceneSource(), false, false, true);
}

void ZIZBasic::QuickTransitionClicked()
{
	TriggerQuickTransition(sender()->property("id").toInt());
}

// Builds the button for a record that already exists. It does not look for an earlier button of
// the same id, so a full refresh has to clear the column first, as RebuildQuickTransitionButtons
// does.
void ZIZBasic::AddQuickTransitionId(int id)
{
	QuickTransition *qt = GetQuickTransition(id);
	if (!qt || !programOptions)
		return;
	QVBoxLayout *layout = qobject_cast<QVBoxLayout *>(programOptions->layout());
	if (!layout)
		return;

	MenuButton *button = new MenuButton(programOptions);
	button->setProperty("id", id);
	button->setText(MakeQuickTransitionText(qt));
	button->setMenu(CreateTransitionMenu(button, qt));
	connect(button, &QAbstractButton::clicked, this, &ZIZBasic::QuickTransitionClicked);
	qt->button = button;

	/* Below the buttons already there, before the closing stretch. */
	int idx = 3;
	// The first three items of the column are skipped, then the search stops at the first item
	// without an "id"; a stretch has no widget and stops it too. With buttons at 3 and 4 and the
	// stretch at 5, the new button goes in at 5 and pushes the stretch to 6.
	for (; idx < layout->count(); idx++) {
		QWidget *widget = layout->itemAt(idx)->widget();
		if (!widget || !widget->property("id").isValid())
			break;
	}
	layout->insertWidget(idx, button);
}

void ZIZBasic::RefreshQuickTransitions()
{
	if (!previewProgramMode)
		return;
	for (size_t i = 0; i < quickTransitions.size(); i++)
		AddQuickTransitionId(quickTransitions[i].id);
}

/* Deletes the widgets of the options column that carry a non-zero "id":
 * the quick-transition buttons. */
static void DeleteQuickTransitionButtons(QWidget *options)
{
	QLayout *layout = options ? options->layout() : nullptr;
	if (!layout)
		return;
	for (int idx = 0; idx < layout->count();) {
		QWidget *widget = layout->itemAt(idx)->widget();
		// A widget without the property also gives 0, which is why 0 cannot serve as an id.
		if (widget && widget->property("id").toInt() != 0) {
			delete widget;
			// Deleting the widget takes its item out of the layout, so the next item now sits at
			// the same idx; stepping on would skip it.
			continue;
		}
		idx++;
	}
}

void ZIZBasic::ClearQuickTransitionWidgets()
{
	if (previewProgramMode)
		DeleteQuickTransitionButtons(programOptions);
}

void ZIZBasic::RebuildQuickTransitionButtons()
{
	// Must come before the refresh, which only adds buttons and would otherwise double them. The
	// records and their hotkeys are untouched.
	ClearQuickTransitionWidgets();
	RefreshQuickTransitions();
}

void ZIZBasic::ClearQuickTransitions()
{
	// The handles live in the records, so the hotkeys are unregistered before the list is emptied.
	for (QuickTransition &qt : quickTransitions)
		ziz_hotkey_unregister(qt.hotkey);
	quickTransitions.clear();
	// Called directly and not through ClearQuickTransitionWidgets, so the buttons go even when
	// studio mode is off.
	DeleteQuickTransitionButtons(programOptions);
}

/* ---- a button's menu, and the add menu ---------------------------------- */

QMenu *ZIZBasic::CreateTransitionMenu(QWidget *parent, QuickTransition *qt)
{
	QMenu *menu = new QMenu(parent);

	if (qt) {
		QAction *remove = menu->addAction(LocaleQText("Remove"));
		remove->setProperty("id", qt->id);
		connect(remove, &QAction::triggered, this, &ZIZBasic::QuickTransitionRemoveClicked);
		menu->addSeparator();
	}

	// The range is set before any value: a new spin box stops at 99, which would cut the 300
	// below.
	QSpinBox *duration = new QSpinBox(menu);
	duration->setMinimum(50);
	duration->setSuffix("ms");
	duration->setMaximum(20000);
	duration->setSingleStep(50);

	for (int i = 0; i < ui->transitions->count(); i++) {
		ZIZSource transition = ui->transitions->itemData(i).value<ZIZSource>();
		QAction *action = menu->addAction(QString::fromUtf8(ziz_source_get_name(transition)));
		// The entry keeps a position in the list, and the source is fetched from there on the
		// click. The menu therefore matches only while the list keeps its order; rebuilding the
		// buttons gives them new menus.
		action->setProperty("transition_index", i);
		if (qt) {
			action->setProperty("id", qt->id);
			connect(action, &QAction::triggered, this, &ZIZBasic::QuickTransitionChange);
		} else {
			// The spin box itself is handed over, so AddQuickTransition reads the value shown at
			// the click, not the one at the time the menu was built.
			action->setProperty("duration", QVariant::fromValue<QWidget *>(duration));
			connect(action, &QAction::triggered, this, &ZIZBasic::AddQuickTransition);
		}
	}

	if (qt) {
		duration->setProperty("id", qt->id);
		// Set before connecting, so filling the box does not write back to the record. A loaded
		// duration of 25000 shows as 20000, yet the record keeps 25000 until the user edits it.
		duration->setValue(qt->duration);
		connect(duration, QOverload<int>::of(&QSpinBox::valueChanged), this,
			&ZIZBasic::QuickTransitionChangeDuration);
	} else {
		duration->setValue(300);
	}

	menu->addSeparator();
	QWidgetAction *durationAction = new QWidgetAction(menu);
	// The action takes ownership of the spin box here.
	durationAction->setDefaultWidget(duration);
	menu->addAction(durationAction);
	return menu;
}

void ZIZBasic::QuickTransitionRemoveClicked()
{
	int idx = GetQuickTransitionIdx(sender()->property("id").toInt());
	if (idx == -1)
		return;
	QuickTransition &qt = quickTransitions[size_t(idx)];
	// The triggering entry sits in the menu this button owns, so deleting the button at once would
	// destroy the sender inside its own signal. deleteLater waits for the event loop.
	if (qt.button)
		qt.button->deleteLater();
	ziz_hotkey_unregister(qt.hotkey);
	// Last, because qt refers into the list and is not valid after the erase.
	quickTransitions.erase(quickTransitions.begin() + idx);
}

void ZIZBasic::QuickTransitionChange()
{
	QuickTransition *qt = GetQuickTransition(sender()->property("id").toInt());
	ZIZSource transition =
		ui->transitions->itemData(sender()->property("transition_index").toInt()).value<ZIZSource>();
	if (!qt || !transition)
		return;
	// Id and hotkey stay the same; the key starts the new transition because
	// TriggerQuickTransition reads the source when it runs.
	qt->source = transition;
	if (qt->button)
		qt->button->setText(MakeQuickTransitionText(qt));
}

void ZIZBasic::QuickTransitionChangeDuration(int value)
{
	QuickTransition *qt = GetQuickTransition(sender()->property("id").toInt());
	if (!qt)
		return;
	qt->duration = value;
	if (qt->button)
		qt->button->setText(MakeQuickTransitionText(qt));
}

void ZIZBasic::AddQuickTransition()
{
	ZIZSource transition =
		ui->transitions->itemData(sender()->property("transition_index").toInt()).value<ZIZSource>();
	// The property holds a plain QWidget pointer; if the cast fails, the duration falls back to
	// 300.
	QSpinBox *duration = qobject_cast<QSpinBox *>(sender()->property("duration").value<QWidget *>());
	if (!transition)
		return;

	// Taken only after the transition is known to exist, so a failed add uses up no id.
	const int id = nextQuickTransitionId++;
	quickTransitions.emplace_back(transition, duration ? duration->value() : 300, id);
	// Makes no button while there is no options column; the record is kept, and
	// RefreshQuickTransitions adds the button in studio mode.
	AddQuickTransitionId(id);
	AddQuickTransitionHotkey(GetQuickTransition(id));
}

/* ---- saved forms ------------------------------------------------------------ */

ziz_data_array_t *ZIZBasic::SaveQuickTransitions()
{
	ziz_data_array_t *array = ziz_data_array_create();
	for (QuickTransition &qt : quickTransitions) {
		ZIZData entry = ZIZDataTake(ziz_data_create());
		ZIZDataArray hotkeys = ZIZDataArrayTake(ziz_hotkey_save(qt.hotkey));
		// An entry gets a hotkeys array even when there are no bindings to save.
		if (!hotkeys)
			hotkeys = ZIZDataArrayTake(ziz_data_array_create());
		ziz_data_set_string(entry, "name", ziz_source_get_name(qt.source));
		ziz_data_set_int(entry, "duration", qt.duration);
		ziz_data_set_array(entry, "hotkeys", hotkeys);
		ziz_data_set_int(entry, "id", qt.id);
		ziz_data_array_push_back(array, entry);
	}
	return array;
}

ziz_data_array_t *ZIZBasic::SaveTransitions()
{
	ziz_data_array_t *array = ziz_data_array_create();
	for (int i = 0; i < ui->transitions->count(); i++) {
		ziz_source_t *tr = ui->transitions->itemData(i).value<ZIZSource>();
		// Only configurable transitions are written, since LoadTransitions creates a new source
		// for each entry it reads.
		if (!tr || !ziz_source_configurable(tr))
			continue;
		ZIZData entry = ZIZDataTake(ziz_data_create());
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(tr));
		ziz_data_set_string(entry, "name", ziz_source_get_name(tr));
		ziz_data_set_string(entry, "id", ziz_obj_get_id(tr));
		ziz_data_set_obj(entry, "settings", settings);
		ziz_data_array_push_back(array, entry);
	}
	return array;
}

// Adds to the list without emptying it and restarts the id counter, so ClearQuickTransitions has
// to run first or ids could repeat. Transitions are found by name, so the saved ones must be
// loaded before this.
void ZIZBasic::LoadQuickTransitions(ziz_data_array_t *array)
{
	nextQuickTransitionId = 1;
	const size_t count = ziz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZIZData entry = ZIZDataTake(ziz_data_array_item(array, i));
		ZIZDataArray hotkeys = ZIZDataArrayTake(ziz_data_get_array(entry, "hotkeys"));
		const char *name = ziz_data_get_string(entry, "name");
		const int duration = int(ziz_data_get_int(entry, "duration"));
		const int id = int(ziz_data_get_int(entry, "id"));
		// An id of 0 would look the same as a missing property, and its button would never be
		// cleared.
		if (id == 0)
			continue;
		ziz_source_t *transition = FindTransition(name);
		if (!transition)
			continue;

		quickTransitions.emplace_back(transition, duration, id);
		// Keeps new ids above all loaded ones: with saved ids 4 and 2 the counter goes from 1 to 5
		// and stays there.
		if (id >= nextQuickTransitionId)
			nextQuickTransitionId = id + 1;
		QuickTransition *qt = &quickTransitions.back();
		AddQuickTransitionHotkey(qt);
		// The bindings need a registered handle, so loading them follows the registration.
		ziz_hotkey_load(qt->hotkey, hotkeys);
	}
}

void ZIZBasic::LoadTransitions(ziz_data_array_t *array)
{
	const size_t count = ziz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZIZData entry = ZIZDataTake(ziz_data_array_item(array, i));
		ZIZData settings = ZIZDataTake(ziz_data_get_obj(entry, "settings"));
		ZIZSource transition = ZIZSourceTake(ziz_source_create_private(
			ziz_data_get_string(entry, "id"), ziz_data_get_string(entry, "name"), settings));
		// An entry whose source cannot be created properly is dropped, and the rest still load.
		if (ziz_obj_invalid(transition))
			continue;
		AppendTransition(transition);
		// The selection moves to the end of the list with each loaded entry, so a caller that
		// wants another transition current has to select it after this call.
		ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
	}
}
