/*
 * Lets the user edit the bindings of a hotkey and hands them to the engine. A key or mouse press
 * in an edit goes through HandleNewKey, which stores the shown combination and emits KeyChanged;
 * the row's buttons and the widget follow that signal. Save collects the shown combinations that
 * are not empty, marks them as saved and loads them into the engine. In the other direction, an
 * engine notification invokes a slot, which rebuilds the rows from a fresh snapshot unless the
 * widget is loading its own bindings.
 */
#include "hotkey-edit.hpp"

#include "qt-wrappers.hpp"
#include "ziz-app.hpp"

#include <util/dstr.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <X11/keysym.h>

static bool SameCombination(ziz_key_combination_t a, ziz_key_combination_t b)
{
	return a.modifiers == b.modifiers && a.key == b.key;
}

HotkeyBindings CollectHotkeyBindings()
{
	HotkeyBindings bindings;
	ziz_enum_hotkey_bindings(
		[](void *data, size_t, ziz_hotkey_binding_t *binding) {
			(*static_cast<HotkeyBindings *>(data))[ziz_hotkey_binding_get_hotkey_id(binding)].push_back(
				ziz_hotkey_binding_get_key_combination(binding));
			return true;
		},
		&bindings);
	return bindings;
}

/* ---- the edit --------------------------------------------------------------------- */

ZIZHotkeyEdit::ZIZHotkeyEdit(ziz_key_combination_t saved, QWidget *parent)
	: QLineEdit(parent), savedCombination(saved), shownCombination(saved)
{
	// With input methods off, presses arrive as plain key events instead of being composed into
	// text.
	setAttribute(Qt::WA_InputMethodEnabled, false);
	setAttribute(Qt::WA_MacShowFocusRect, true);
	setReadOnly(true);
	InitSignalHandler();
	emit KeyChanged(shownCombination);
	RenderKey();
}

void ZIZHotkeyEdit::InitSignalHandler()
{
	layoutChangeSignal.Connect(
		ziz_get_signal_handler(), "hotkey_layout_change",
		[](void *data, calldata_t *) {
			// The slot is looked up by this string at run time, so renaming it compiles but breaks
			// the call. From another thread the call is queued to the edit's own.
			QMetaObject::invokeMethod(static_cast<ZIZHotkeyEdit *>(data), "ReloadKeyLayout");
		},
		this);
}

void ZIZHotkeyEdit::keyPressEvent(QKeyEvent *event)
{
	if (event->isAutoRepeat())
		return;
	ziz_key_combination_t combo = {};
	switch (event->key()) {
	case Qt::Key_Shift:
	case Qt::Key_Control:
	case Qt::Key_Meta:
	case Qt::Key_Alt:
		// A modifier pressed by itself has no key; only the modifiers field carries it.
		combo.key = ZIZ_KEY_NONE;
		break;
	case Qt::Key_CapsLock:
		combo.key = ziz_key_from_virtual_key(XK_Caps_Lock);
		break;
	default:
		combo.key = ziz_key_from_virtual_key(int(event->nativeVirtualKey()));
	}
	combo.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	HandleNewKey(combo);
}

void ZIZHotkeyEdit::keyReleaseEvent(QKeyEvent *event)
{
	/* Caps Lock may reach a program as a release alone. */
	if (event->isAutoRepeat() || event->key() != Qt::Key_CapsLock)
		return;
	// If the press was seen too, this yields the same combination again and HandleNewKey drops it.
	ziz_key_combination_t combo = {};
	combo.key = ziz_key_from_virtual_key(XK_Caps_Lock);
	combo.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	HandleNewKey(combo);
}

void ZIZHotkeyEdit::mousePressEvent(QMouseEvent *event)
{
	ziz_key_combination_t combo = {};
	const Qt::MouseButton button = event->button();
	if (button == Qt::MiddleButton) {
		combo.key = ZIZ_KEY_MOUSE3;
	} else {
		int extra = 0;
		// Extra buttons are single bits, each twice the one before. ExtraButton3 is ExtraButton1
		// shifted by 2, so n is 3 and the key is ZIZ_KEY_MOUSE3 + 3; this relies on the mouse keys
		// being consecutive.
		for (int n = 1; n <= 24; n++)
			if (button == Qt::MouseButton(uint(Qt::ExtraButton1) << (n - 1)))
				extra = n;
		if (!extra)
			return; /* none, left, right: never a binding */
		combo.key = ziz_key_t(int(ZIZ_KEY_MOUSE3) + extra);
	}
	combo.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	HandleNewKey(combo);
}

void ZIZHotkeyEdit::HandleNewKey(ziz_key_combination_t combination)
{
	// Repeats must not mark the edit as changed, and an empty combination can only be set through
	// ClearKey.
	if (SameCombination(combination, shownCombination) || ziz_key_combination_is_empty(combination))
		return;
	// Both fields are set before the signal, because a listener may ask the widget for Changed or
	// GetCombinations at once.
	shownCombination = combination;
	edited = true;
	emit KeyChanged(combination);
	RenderKey();
}

void ZIZHotkeyEdit::RenderKey()
{
	struct dstr text = {};
	ziz_key_combination_to_str(shownCombination, &text);
	setText(QString::fromUtf8(text.array ? text.array : ""));
	dstr_free(&text);
}

// Goes back to the combination last saved; the emitted signal also turns the row's revert button
// off.
void ZIZHotkeyEdit::ResetKey()
{
	shownCombination = savedCombination;
	edited = false;
	emit KeyChanged(shownCombination);
	RenderKey();
}

void ZIZHotkeyEdit::ClearKey()
{
	shownCombination = {};
	edited = true;
	emit KeyChanged(shownCombination);
	RenderKey();
}

void ZIZHotkeyEdit::ReloadKeyLayout()
{
	// The combination itself stays; only its text is made again for the new layout.
	RenderKey();
}

/* ---- the label -------------------------------------------------------------------- */

static void SetPairHover(QWidget *w, bool highlight)
{
	// Qt does not re-evaluate style sheet rules when a property changes; unpolish and polish make
	// it do so.
	w->setProperty("hotkeyPairHover", highlight);
	w->style()->unpolish(w);
	w->style()->polish(w);
	w->update();
}

void ZIZHotkeyLabel::highlightPair(bool highlight)
{
	if (!partnerLabel)
		return;
	SetPairHover(partnerLabel, highlight);
	SetPairHover(this, highlight);
}

void ZIZHotkeyLabel::enterEvent(QEvent *event)
{
	if (!partnerLabel)
		return;
	event->accept();
	highlightPair(true);
}

void ZIZHotkeyLabel::leaveEvent(QEvent *event)
{
	if (!partnerLabel)
		return;
	event->accept();
	highlightPair(false);
}

// Hides QWidget::setToolTip, which is not virtual: a call through a QWidget pointer reaches the
// label alone.
void ZIZHotkeyLabel::setToolTip(const QString &toolTip)
{
	QLabel::setToolTip(toolTip);
	if (!rowWidget)
		return;
	rowWidget->rowToolTip = toolTip;
	for (auto &edit : rowWidget->rowEdits)
		if (edit)
			edit->setToolTip(toolTip);
}

/* ---- the widget ------------------------------------------------------------------- */

ZIZHotkeyWidget::ZIZHotkeyWidget(ziz_hotkey_id id, std::string name, const std::vector<ziz_key_combination_t> &combos,
				 QWidget *parent)
	: QWidget(parent), hotkeyId(id), hotkeyName(std::move(name))
{
	bindingsChangedSignal.Connect(ziz_get_signal_handler(), "hotkey_bindings_changed", BindingsChanged, this);
	layout = new QVBoxLayout(this);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	SetKeyCombinations(combos);
}

ZIZHotkeyWidget::~ZIZHotkeyWidget()
{
	// Cut before the members are destroyed, since BindingsChanged gets this widget as a bare
	// pointer.
	bindingsChangedSignal.Disconnect();
}

// Appends to the rows already there, so a caller who wants to replace them must remove them first.
// An empty list still gives one blank row to type into.
void ZIZHotkeyWidget::SetKeyCombinations(const std::vector<ziz_key_combination_t> &combos)
{
	if (combos.empty())
		AddEdit({});
	for (ziz_key_combination_t combo : combos)
		AddEdit(combo);
}

bool ZIZHotkeyWidget::Changed() const
{
	// A removed row leaves no edit behind that could report the change.
	if (rowRemoved)
		return true;
	for (const auto &edit : rowEdits)
		if (edit && edit->edited)
			return true;
	return false;
}

// Makes the shown combinations the saved ones. No KeyChanged is emitted, so the revert buttons are
// disabled by hand.
void ZIZHotkeyWidget::Apply()
{
	for (auto &edit : rowEdits) {
		edit->savedCombination = edit->shownCombination;
		edit->edited = false;
	}
	for (auto &revert : rowRevertButtons)
		revert->setEnabled(false);
	rowRemoved = false;
}

void ZIZHotkeyWidget::GetCombinations(std::vector<ziz_key_combination_t> &combos) const
{
	combos.clear();
	for (const auto &edit : rowEdits)
		if (edit && !ziz_key_combination_is_empty(edit->shownCombination))
			combos.push_back(edit->shownCombination);
}

void ZIZHotkeyWidget::Save()
{
	std::vector<ziz_key_combination_t> combos;
	Save(combos);
}

// Blank rows are left out of combos but stay on screen: rows F1, blank, F2 load two bindings.
void ZIZHotkeyWidget::Save(std::vector<ziz_key_combination_t> &combos)
{
	GetCombinations(combos);
	Apply();
	struct Update {
		ZIZHotkeyWidget *widget;
		std::vector<ziz_key_combination_t> *combos;
	} update{this, &combos};
	ziz_hotkey_update_atomic(
		[](void *data) {
			auto *u = static_cast<Update *>(data);
			// A notification raised during the load on this thread runs HandleChangedBindings at
			// once, while the flag is set. Without the flag, the rows would be deleted and built
			// again.
			u->widget->ignoreBindingsChange = true;
			ziz_hotkey_load_bindings(u->widget->hotkeyId, u->combos->data(), u->combos->size());
			u->widget->ignoreBindingsChange = false;
		},
		&update);
}

static QPushButton *RowButton(const char *themeID, const char *toolTipKey)
{
	auto *button = new QPushButton;
	button->setProperty("themeID", themeID);
	if (toolTipKey)
		button->setToolTip(LocaleQText(toolTipKey));
	button->setFixedSize(24, 24);
	button->setFlat(true);
	return button;
}

// Adds a row before position idx, or at the end when idx is negative or not below the row count.
void ZIZHotkeyWidget::AddEdit(ziz_key_combination_t combo, int idx)
{
	auto *edit = new ZIZHotkeyEdit(combo);
	edit->setToolTip(rowToolTip);

	QPushButton *revert = RowButton("revertIcon", "Revert");
	revert->setEnabled(false);
	QPushButton *clear = RowButton("trashIcon", "Clear");
	clear->setEnabled(!ziz_key_combination_is_empty(combo));
	// With F1 saved, typing F2 enables both buttons; reverting disables revert and leaves clear
	// enabled.
	connect(edit, &ZIZHotkeyEdit::KeyChanged, clear, [=](ziz_key_combination_t shown) {
		clear->setEnabled(!ziz_key_combination_is_empty(shown));
		revert->setEnabled(!SameCombination(shown, edit->savedCombination));
	});

	QPushButton *add = RowButton("addIconSmall", nullptr);
	QPushButton *remove = RowButton("removeIconSmall", nullptr);
	// The new row is not in the vectors yet, so empty means it will be the only one, which may not
	// be removed.
	remove->setEnabled(!rowRemoveButtons.empty());

	// Rows shift as others come and go, so the index is looked up at the click. Add in row 0 of 3
	// inserts at 1; in row 2 it gives 3, which appends. A missing button gives -1, which
	// RemoveEdit rejects as out of range once cast to size_t.
	auto rowOf = [this](QPushButton *button) {
		for (size_t i = 0; i < rowRemoveButtons.size(); i++)
			if (rowRemoveButtons[i] == button)
				return int(i);
		return -1;
	};
	connect(add, &QPushButton::clicked, this, [=]() { AddEdit({}, rowOf(remove) + 1); });
	connect(remove, &QPushButton::clicked, this, [=]() { RemoveEdit(size_t(rowOf(remove))); });

	auto *row = new QHBoxLayout;
	row->setContentsMargins(0, 4, 0, 0);
	row->addWidget(edit);
	row->addWidget(revert);
	row->addWidget(clear);
	row->addWidget(add);
	row->addWidget(remove);

	// The former only row gets company and may now be removed.
	if (rowRemoveButtons.size() == 1)
		rowRemoveButtons.front()->setEnabled(true);

	if (idx < 0 || size_t(idx) >= rowEdits.size()) {
		rowRevertButtons.emplace_back(revert);
		rowRemoveButtons.emplace_back(remove);
		rowEdits.emplace_back(edit);
		layout->addLayout(row);
	} else {
		rowRevertButtons.emplace(rowRevertButtons.begin() + idx, revert);
		rowRemoveButtons.emplace(rowRemoveButtons.begin() + idx, remove);
		rowEdits.emplace(rowEdits.begin() + idx, edit);
		layout->insertLayout(idx, row);
	}

	connect(revert, &QPushButton::clicked, edit, &ZIZHotkeyEdit::ResetKey);
	connect(clear, &QPushButton::clicked, edit, &ZIZHotkeyEdit::ClearKey);
	// Connected after the lambda that updates the buttons; Qt runs slots in connection order, so
	// listeners find the buttons up to date.
	connect(edit, &ZIZHotkeyEdit::KeyChanged, this, [this](ziz_key_combination_t) { emit KeyChanged(); });
}

// signal is false when the rows are rebuilt from the engine, which is no edit by the user.
void ZIZHotkeyWidget::RemoveEdit(size_t idx, bool signal)
{
	if (idx >= rowEdits.size())
		return;
	if (signal && rowEdits[idx] && !ziz_key_combination_is_empty(rowEdits[idx]->savedCombination)) {
		rowRemoved = true;
		emit KeyChanged();
	}
	// The three vectors and the layout share one index, so the row must leave them together.
	rowRevertButtons.erase(rowRevertButtons.begin() + idx);
	rowRemoveButtons.erase(rowRemoveButtons.begin() + idx);
	rowEdits.erase(rowEdits.begin() + idx);

	/* The row's item is its layout; deleting it takes its widgets along. */
	QLayoutItem *item = layout->takeAt(int(idx));
	DeleteLayout(item ? item->layout() : nullptr);

	if (rowRemoveButtons.size() == 1)
		rowRemoveButtons.front()->setEnabled(false);
}

void ZIZHotkeyWidget::BindingsChanged(void *data, calldata_t *param)
{
	auto *key = static_cast<ziz_hotkey_t *>(calldata_ptr(param, "key"));
	if (!key)
		return;
	// Only the id travels on, because a queued call may run after the engine's hotkey is gone.
	QMetaObject::invokeMethod(static_cast<ZIZHotkeyWidget *>(data), "HandleChangedBindings",
				  Q_ARG(ziz_hotkey_id, ziz_hotkey_get_id(key)));
}

void ZIZHotkeyWidget::HandleChangedBindings(ziz_hotkey_id id)
{
	if (ignoreBindingsChange || id != hotkeyId)
		return;
	const HotkeyBindings bindings = CollectHotkeyBindings();
	const auto own = bindings.find(hotkeyId);
	// Unsaved edits go with the old rows; the engine's bindings win.
	while (!rowEdits.empty())
		RemoveEdit(rowEdits.size() - 1, false);
	// A hotkey without bindings has no entry in the map and ends up with one blank row.
	SetKeyCombinations(own == bindings.end() ? std::vector<ziz_key_combination_t>() : own->second);
}

void ZIZHotkeyWidget::enterEvent(QEvent *event)
{
	if (!rowLabel)
		return;
	event->accept();
	// Hovering anywhere over the rows lights the name label and its partner, as hovering over the
	// label does.
	rowLabel->highlightPair(true);
}

void ZIZHotkeyWidget::leaveEvent(QEvent *event)
{
	if (!rowLabel)
		return;
	event->accept();
	rowLabel->highlightPair(false);
}
