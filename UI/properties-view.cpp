/*
 * Turns a list of typed properties into a form of controls and carries the user's edits back into
 * one shared settings object. RefreshProperties walks the list and AddProperty picks a builder by
 * type, which fills a control from the settings and ties it to a WidgetInfo. An edit arrives in
 * WidgetInfo::ControlChanged, which stores the value, runs the update callback unless updates are
 * deferred, and signals Changed. If the property then reports that the list was modified, a
 * rebuild of the whole form is queued on the event loop.
 */
#include "properties-view.moc.hpp"

#include "double-slider.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Null becomes an empty text, so the results of the property getters can be passed in without a
// check.
static inline QString QTStr(const char *text)
{
	return QString::fromUtf8(text ? text : "");
}

static QWidget *MainWindowWidget()
{
	return ZIZBasic::Get();
}

/* ======================================================================== */
/* Frame                                                                    */
/* ======================================================================== */

ZIZPropertiesView::ZIZPropertiesView(ZIZData settings_, void *object, PropertiesReloadCallback reload,
				     PropertiesUpdateCallback update, bool, int labelMinWidth_)
	: VScrollArea(nullptr),
	  settings(std::move(settings_)),
	  boundObject(object),
	  reloadFunc(reload),
	  updateFunc(update),
	  labelMinWidth(labelMinWidth_)
{
	// The form is built inside the constructor, so the settings passed in must already hold the
	// values to show.
	Init();
}

// The view for a type instead of an object: the reload callback gets the type id, and no update
// callback is passed, so edits reach the settings and the Changed signal but no object.
ZIZPropertiesView::ZIZPropertiesView(ZIZData settings_, const char *type, PropertiesReloadCallback reload,
				     int labelMinWidth_)
	: VScrollArea(nullptr),
	  settings(std::move(settings_)),
	  typeId(type ? type : ""),
	  reloadFunc(reload),
	  labelMinWidth(labelMinWidth_)
{
	Init();
}

// Since this runs during construction, the first PropertiesRefreshed goes out before a caller has
// had a chance to connect to it. The horizontal bar can stay off because the form is resized to
// the width of the viewport.
void ZIZPropertiesView::Init()
{
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setFrameShape(QFrame::NoFrame);
	ReloadProperties();
}

/* The glue objects point into the list: they go first, the last first. */
ZIZPropertiesView::~ZIZPropertiesView()
{
	while (!widgetInfos.empty())
		widgetInfos.pop_back();
	settings = ZIZData();
	propertyList.reset();
}

// Fetches a new property list and rebuilds the form from it. A bound object is handed to the
// callback as it is; without one, the callback knows only the type id, and the current settings
// are applied to the list afterwards.
void ZIZPropertiesView::ReloadProperties()
{
	if (boundObject) {
		propertyList.reset(reloadFunc(boundObject));
	} else {
		// The callback has one pointer parameter that serves both kinds of view, hence the cast
		// from the constant text.
		propertyList.reset(reloadFunc(const_cast<char *>(typeId.c_str())));
		ziz_properties_apply_settings(propertyList.get(), settings);
	}
	// Read again with each new list. While it is set, ControlChanged still stores values and
	// signals Changed but leaves out the update callback, and RunUpdate has to deliver the
	// settings.
	deferUpdates = (ziz_properties_get_flags(propertyList.get()) & ZIZ_PROPERTIES_DEFER_UPDATE) != 0;
	RefreshProperties();
}

// Rebuilds the form from the list already held, without asking the callback for a new one. The old
// scroll position and the focus of the control that caused the rebuild are carried over, so the
// user can go on where he was.
void ZIZPropertiesView::RefreshProperties()
{
	int h, v;
	GetScrollPos(h, v);

	while (!widgetInfos.empty())
		widgetInfos.pop_back();
	// takeWidget hands the old form over to this method, and deleteLater keeps it until control is
	// back in the event loop, so a control is not destroyed while one of its own signals is being
	// handled.
	if (QWidget *old = takeWidget())
		old->deleteLater();

	formWidget = new QWidget();
	QFormLayout *layout = new QFormLayout;
	layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	layout->setLabelAlignment(Qt::AlignRight);
	formWidget->setLayout(layout);

	ziz_property_t *property = ziz_properties_first(propertyList.get());
	const bool empty = property == nullptr;
	while (property) {
		AddProperty(property, layout);
		ziz_property_next(&property);
	}

	setWidgetResizable(true);
	setWidget(formWidget);
	/* The scroll ranges follow the new form only once it is laid out. */
	layout->activate();
	// A scroll bar clamps a new value to its present range. Were the form still without its
	// height, a saved position of 300 against a maximum of 0 would come back as 0.
	formWidget->resize(viewport()->width(), formWidget->sizeHint().height());
	SetScrollPos(h, v);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

	// AddProperty has compared the name by now, so it is used up here and a later rebuild does not
	// take the focus again. If the property has gone from the form, focusWidget is null and the
	// focus is left alone.
	focusName.clear();
	if (focusWidget) {
		focusWidget->setFocus(Qt::OtherFocusReason);
		focusWidget = nullptr;
	}

	// This depends on the list having no first property. A list whose properties are merely
	// invisible gives an empty form without this text.
	if (empty)
		layout->addWidget(new QLabel(LocaleQText("Basic.PropertiesWindow.NoProperties")));

	emit PropertiesRefreshed();
	blog(LOG_INFO, "ZIZPropertiesView::RefreshProperties() is use");
}

void ZIZPropertiesView::SignalChanged()
{
	emit Changed();
}

// Runs the update callback without looking at deferUpdates, which makes it the way to apply edits
// that ControlChanged has held back.
void ZIZPropertiesView::RunUpdate()
{
	if (updateFunc)
		updateFunc(boundObject, settings);
}

void ZIZPropertiesView::GetScrollPos(int &horizontal, int &vertical)
{
	horizontal = horizontalScrollBar() ? horizontalScrollBar()->value() : 0;
	vertical = verticalScrollBar() ? verticalScrollBar()->value() : 0;
}

void ZIZPropertiesView::SetScrollPos(int horizontal, int vertical)
{
	if (QScrollBar *bar = horizontalScrollBar())
		bar->setValue(horizontal);
	if (QScrollBar *bar = verticalScrollBar())
		bar->setValue(vertical);
}

// The signal goes out before the base class handles the event, so listeners run before its own
// adjustments.
void ZIZPropertiesView::resizeEvent(QResizeEvent *event)
{
	emit PropertiesResized();
	VScrollArea::resizeEvent(event);
}

// For builders with a single control and a single signal. The caller must have set the initial
// value already, because from the connect on a change counts as an edit. The signal is given as
// SIGNAL() text, so a wrong signature shows up at run time as a failed connection, not when
// compiling. The row itself is added by AddProperty from the returned widget.
QWidget *ZIZPropertiesView::NewWidget(ziz_property_t *prop, QWidget *widget, const char *signal)
{
	WidgetInfo *info = new WidgetInfo(this, prop, widget);
	connect(widget, signal, info, SLOT(ControlChanged()));
	widgetInfos.emplace_back(info);
	widget->setToolTip(QTStr(ziz_property_long_description(prop)));
	return widget;
}

// Adds one property to the given layout. Builders come in two kinds: those that return a widget
// leave the row to the code at the end, the others add their own row and hand back its label, so
// that the colour, width and enabled state set below reach it too. An invisible property gets no
// row and appears when a later rebuild finds it visible.
void ZIZPropertiesView::AddProperty(ziz_property_t *property, QFormLayout *layout)
{
	const char *name = ziz_property_name(property);
	const ziz_property_type type = ziz_property_get_type(property);
	if (!ziz_property_visible(property))
		return;

	QLabel *label = nullptr;
	QWidget *widget = nullptr;
	bool warning = false;

	switch (type) {
	case ZIZ_PROPERTY_BOOL:
		widget = AddCheckbox(property);
		break;
	case ZIZ_PROPERTY_INT:
		AddInt(property, layout, &label);
		break;
	case ZIZ_PROPERTY_FLOAT:
		AddFloat(property, layout, &label);
		break;
	case ZIZ_PROPERTY_TEXT:
		widget = AddText(property, layout, label);
		break;
	case ZIZ_PROPERTY_PATH:
		AddPath(property, layout, &label);
		break;
	case ZIZ_PROPERTY_LIST:
		widget = AddList(property, warning);
		break;
	case ZIZ_PROPERTY_COLOR:
		AddColor(property, layout, label);
		break;
	case ZIZ_PROPERTY_FONT:
		AddFont(property, layout, label);
		break;
	case ZIZ_PROPERTY_BUTTON:
		widget = AddButton(property);
		break;
	case ZIZ_PROPERTY_EDITABLE_LIST:
		AddEditableList(property, layout, label);
		break;
	case ZIZ_PROPERTY_FRAME_RATE:
		AddFrameRate(property, warning, layout, label);
		break;
	case ZIZ_PROPERTY_GROUP:
		// A group spans both columns, has its title in the box and handles its own enabled state,
		// so none of the label code below applies.
		AddGroup(property, layout);
		return;
	default:
		return;
	}

	const bool enabled = ziz_property_enabled(property);
	if (widget && !enabled)
		widget->setEnabled(false);

	// Check boxes and buttons carry the description as their own text. For them the label stays
	// null, and the row has just the control.
	if (!label && type != ZIZ_PROPERTY_BOOL && type != ZIZ_PROPERTY_BUTTON)
		label = new QLabel(QTStr(ziz_property_description(property)));

	if (label) {
		// A warning comes from a list whose stored item is disabled or from a frame rate that
		// matches none of the choices offered.
		if (warning)
			label->setStyleSheet("QLabel { color: red; }");
		// A minimum width of 0 leaves width and alignment of the labels to the form layout.
		if (labelMinWidth) {
			label->setMinimumWidth(labelMinWidth);
			label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
		}
		if (!enabled)
			label->setEnabled(false);
	}

	// Nothing returned means that the builder has added its row already.
	if (!widget)
		return;
	layout->addRow(label, widget);
	// The name was left by ControlChanged before it queued the rebuild; RefreshProperties sets the
	// focus once the form is in place.
	if (!focusName.empty() && focusName == name)
		focusWidget = widget;
}

/* ---- the common change path ---------------------------------------------- */

void WidgetInfo::ControlChanged()
{
	const char *setting = ziz_property_name(fieldProperty);
	ziz_data_t *settings = ownerView->settings;

	// A case that returns instead of breaking ends the edit here: a cancelled dialog or an
	// unwritten frame rate must not run the update callback or signal Changed.
	switch (ziz_property_get_type(fieldProperty)) {
	case ZIZ_PROPERTY_INVALID:
		return;
	case ZIZ_PROPERTY_BOOL:
		BoolChanged(setting);
		break;
	case ZIZ_PROPERTY_INT:
		IntChanged(setting);
		break;
	case ZIZ_PROPERTY_FLOAT:
		FloatChanged(setting);
		break;
	case ZIZ_PROPERTY_TEXT:
		TextChanged(setting);
		break;
	case ZIZ_PROPERTY_PATH:
		if (!PathChanged(setting))
			return;
		break;
	case ZIZ_PROPERTY_LIST:
		ListChanged(setting);
		break;
	case ZIZ_PROPERTY_COLOR:
		if (!ColorChanged(setting))
			return;
		break;
	case ZIZ_PROPERTY_BUTTON:
		// A click stores no value, and the property's own callback says whether the form needs a
		// rebuild.
		ButtonClicked();
		return;
	case ZIZ_PROPERTY_FONT:
		if (!FontChanged(setting))
			return;
		break;
	case ZIZ_PROPERTY_EDITABLE_LIST:
		// EditableListChanged has written the array before it calls this method, so there is
		// nothing left to read from the control.
		break;
	case ZIZ_PROPERTY_FRAME_RATE:
		if (!FrameRateChanged(setting))
			return;
		break;
	case ZIZ_PROPERTY_GROUP:
		GroupChanged(setting);
		break;
	}

	// The object is updated before Changed is signalled, so with updates not deferred a listener
	// finds it already working with the new settings.
	if (ownerView->updateFunc && !ownerView->deferUpdates)
		ownerView->updateFunc(ownerView->boundObject, settings);
	ownerView->SignalChanged();

	// The rebuild deletes this WidgetInfo and replaces the control whose signal is being handled.
	// A direct call would pull both away under the running code, so it is queued and starts after
	// this method has returned.
	if (ziz_property_modified(fieldProperty, settings)) {
		ownerView->focusName = setting;
		QMetaObject::invokeMethod(ownerView, "RefreshProperties", Qt::QueuedConnection);
	}
}

void WidgetInfo::BoolChanged(const char *setting)
{
	ziz_data_set_bool(ownerView->settings, setting, static_cast<QCheckBox *>(fieldWidget)->isChecked());
}

void WidgetInfo::IntChanged(const char *setting)
{
	ziz_data_set_int(ownerView->settings, setting, static_cast<QSpinBox *>(fieldWidget)->value());
}

void WidgetInfo::FloatChanged(const char *setting)
{
	ziz_data_set_double(ownerView->settings, setting, static_cast<QDoubleSpinBox *>(fieldWidget)->value());
}

void WidgetInfo::GroupChanged(const char *setting)
{
	QGroupBox *box = static_cast<QGroupBox *>(fieldWidget);
	// A box that cannot be checked has no state of its own to store, so it counts as on.
	ziz_data_set_bool(ownerView->settings, setting, box->isCheckable() ? box->isChecked() : true);
}

/* ======================================================================== */
/* Simple fields                                                            */
/* ======================================================================== */

QWidget *ZIZPropertiesView::AddCheckbox(ziz_property_t *prop)
{
	QCheckBox *box = new QCheckBox(QTStr(ziz_property_description(prop)));
	// Set before NewWidget connects the signal, so showing the stored value does not count as an
	// edit. The other builders keep the same order.
	box->setChecked(ziz_data_get_bool(settings, ziz_property_name(prop)));
	return NewWidget(prop, box, SIGNAL(stateChanged(int)));
}

static QLabel *DescriptionLabel(ziz_property_t *prop)
{
	return new QLabel(QTStr(ziz_property_description(prop)));
}

void ZIZPropertiesView::AddInt(ziz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	const int minVal = ziz_property_int_min(prop);
	const int maxVal = ziz_property_int_max(prop);
	/* The stored value may be wider than the box: show it clamped and
	 * write only what the user sets. */
	const long long stored = std::clamp<long long>(ziz_data_get_int(settings, ziz_property_name(prop)), minVal, maxVal);

	SpinBoxIgnoreScroll *spin = new SpinBoxIgnoreScroll();
	spin->setEnabled(ziz_property_enabled(prop));
	// The range has to come before the value. A new spin box runs from 0 to 99 and would cut a
	// stored 250 down to 99.
	spin->setMinimum(minVal);
	spin->setMaximum(maxVal);
	spin->setSingleStep(ziz_property_int_step(prop));
	// With a range of 0 to 100 and a stored 5000 the box shows 100, while the settings keep 5000
	// until the user changes it. The cast loses nothing, since both bounds are int.
	spin->setValue(int(stored));
	spin->setToolTip(QTStr(ziz_property_long_description(prop)));
	spin->setSuffix(QTStr(ziz_property_int_suffix(prop)));

	// The glue belongs to the spin box alone; a slider reaches the settings through it.
	WidgetInfo *info = new WidgetInfo(this, prop, spin);
	widgetInfos.emplace_back(info);

	QHBoxLayout *row = new QHBoxLayout();
	if (ziz_property_int_type(prop) == ZIZ_NUMBER_SLIDER) {
		SliderIgnoreScroll *slider = new SliderIgnoreScroll(Qt::Horizontal);
		slider->setMinimum(minVal);
		slider->setMaximum(maxVal);
		slider->setPageStep(ziz_property_int_step(prop));
		slider->setValue(int(stored));
		// Slider and box drive each other without running in circles, because setting a value that
		// is already there emits nothing. Dragging the slider to 40 sets the box to 40, the box
		// sets the slider to 40 again, and that is the end of it. The user's move therefore
		// reaches ControlChanged once, through the box.
		connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
		connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
		row->addWidget(slider);
	}
	connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), info, &WidgetInfo::ControlChanged);
	row->addWidget(spin);

	*label = DescriptionLabel(prop);
	layout->addRow(*label, row);
}

/* Enough decimals to show the step, between 2 and 6. */
static int DecimalsForStep(double step)
{
	// Looks for the first number of decimals at which the step becomes whole. A step of 0.01 gives
	// 1 at two decimals, so 2; a step of 0.125 gives 12.5 and then 125, so 3; a third never gets
	// there and ends at 6.
	for (int d = 2; d < 6; d++) {
		const double scaled = step * std::pow(10.0, d);
		// Binary fractions rarely come out whole: 0.07 times 100 is slightly above 7. The
		// tolerance grows with the scaled value but does not drop below one millionth.
		if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled)))
			return d;
	}
	return 6;
}

void ZIZPropertiesView::AddFloat(ziz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	const double minVal = ziz_property_float_min(prop);
	const double maxVal = ziz_property_float_max(prop);
	const double step = ziz_property_float_step(prop);
	const double stored = ziz_data_get_double(settings, ziz_property_name(prop));

	QDoubleSpinBox *spin = new QDoubleSpinBox();
	spin->setEnabled(ziz_property_enabled(prop));
	// Goes before range and value, because the box rounds what it is given to its present
	// decimals. With the default of two, a stored 0.126 would turn into 0.13.
	spin->setDecimals(DecimalsForStep(step));
	spin->setMinimum(minVal);
	spin->setMaximum(maxVal);
	spin->setSingleStep(step);
	spin->setValue(stored);
	spin->setToolTip(QTStr(ziz_property_long_description(prop)));
	spin->setSuffix(QTStr(ziz_property_float_suffix(prop)));

	WidgetInfo *info = new WidgetInfo(this, prop, spin);
	widgetInfos.emplace_back(info);

	QHBoxLayout *row = new QHBoxLayout();
	if (ziz_property_float_type(prop) == ZIZ_NUMBER_SLIDER) {
		DoubleSlider *slider = new DoubleSlider();
		slider->setOrientation(Qt::Horizontal);
		slider->setDoubleConstraints(minVal, maxVal, step, stored);
		// Linked both ways like the pair in AddInt, and here too the box alone is connected to the
		// glue.
		connect(slider, &DoubleSlider::doubleValChanged, spin, &QDoubleSpinBox::setValue);
		connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), slider, &DoubleSlider::setDoubleVal);
		row->addWidget(slider);
	}
	connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), info, &WidgetInfo::ControlChanged);
	row->addWidget(spin);

	*label = DescriptionLabel(prop);
	layout->addRow(*label, row);
}

// Multi-line and plain texts are returned for AddProperty to place. A password needs a second
// control, so that branch builds its own row, sets the label and returns null.
QWidget *ZIZPropertiesView::AddText(ziz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	const char *name = ziz_property_name(prop);
	const QString value = QTStr(ziz_data_get_string(settings, name));
	const ziz_text_type type = ziz_property_text_type(prop);

	if (type == ZIZ_TEXT_MULTILINE) {
		QPlainTextEdit *edit = new QPlainTextEdit(value);
		// A plain text edit has no signal for typing alone, so a text set by code would count as
		// an edit as well.
		return NewWidget(prop, edit, SIGNAL(textChanged()));
	}
	if (type != ZIZ_TEXT_PASSWORD) {
		QLineEdit *edit = new QLineEdit(value);
		edit->setToolTip(QTStr(ziz_property_long_description(prop)));
		// textEdited reports the user's typing and stays silent when code calls setText.
		return NewWidget(prop, edit, SIGNAL(textEdited(const QString &)));
	}

	QHBoxLayout *row = new QHBoxLayout();
	QLineEdit *edit = new QLineEdit(value);
	edit->setEchoMode(QLineEdit::Password);
	QPushButton *show = new QPushButton(LocaleQText("Show"));
	show->setCheckable(true);
	row->addWidget(edit);
	row->addWidget(show);

	WidgetInfo *info = new WidgetInfo(this, prop, edit);
	connect(show, &QAbstractButton::toggled, info, &WidgetInfo::TogglePasswordText);
	// The button is also the context of the connection, so the lambda goes away together with the
	// button it captures.
	connect(show, &QAbstractButton::toggled, show,
		[show](bool shown) { show->setText(LocaleQText(shown ? "Hide" : "Show")); });

	/* A disabled password stays masked and cannot be revealed or edited. */
	if (!ziz_property_enabled(prop)) {
		edit->setEnabled(false);
		show->setEnabled(false);
	}

	label = DescriptionLabel(prop);
	layout->addRow(label, row);

	edit->setToolTip(QTStr(ziz_property_long_description(prop)));
	connect(edit, &QLineEdit::textEdited, info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);
	return nullptr;
}

void WidgetInfo::TogglePasswordText(bool show)
{
	static_cast<QLineEdit *>(fieldWidget)->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

void WidgetInfo::TextChanged(const char *setting)
{
	// The cast must follow the choice made in AddText: the multi-line type has a QPlainTextEdit
	// behind it, the other types a QLineEdit. Neither cast is checked at run time.
	QString text;
	if (ziz_property_text_type(fieldProperty) == ZIZ_TEXT_MULTILINE)
		text = static_cast<QPlainTextEdit *>(fieldWidget)->toPlainText();
	else
		text = static_cast<QLineEdit *>(fieldWidget)->text();
	ziz_data_set_string(ownerView->settings, setting, text.toUtf8().constData());
}

void ZIZPropertiesView::AddPath(ziz_property_t *prop, QFormLayout *layout, QLabel **label)
{
	QHBoxLayout *row = new QHBoxLayout();
	QLineEdit *edit = new QLineEdit(QTStr(ziz_data_get_string(settings, ziz_property_name(prop))));
	QPushButton *browse = new QPushButton(LocaleQText("Browse"));
	browse->setProperty("themeID", "settingsButtons");
	if (!ziz_property_enabled(prop)) {
		edit->setEnabled(false);
		browse->setEnabled(false);
	}
	// The path can be changed through the dialog alone, which is why the glue listens to the
	// button and not to the field.
	edit->setReadOnly(true);
	edit->setToolTip(QTStr(ziz_property_long_description(prop)));
	row->addWidget(edit);
	row->addWidget(browse);

	WidgetInfo *info = new WidgetInfo(this, prop, edit);
	connect(browse, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);

	*label = DescriptionLabel(prop);
	layout->addRow(*label, row);
}

// Runs the dialog that fits the kind of path and returns false when nothing was chosen, so
// ControlChanged stops there. On success field and settings receive the same path. The dialog
// opens at the property's default path, not at the path now shown.
bool WidgetInfo::PathChanged(const char *setting)
{
	const QString caption = QTStr(ziz_property_description(fieldProperty));
	const QString start = QTStr(ziz_property_path_default_path(fieldProperty));
	const QString filter = QTStr(ziz_property_path_filter(fieldProperty));
	QString path;

	switch (ziz_property_path_type(fieldProperty)) {
	case ZIZ_PATH_FILE:
		path = QFileDialog::getOpenFileName(ownerView, caption, start, filter, nullptr,
						    QFileDialog::DontUseNativeDialog);
		break;
	case ZIZ_PATH_FILE_SAVE:
		path = QFileDialog::getSaveFileName(ownerView, caption, start, filter, nullptr,
						    QFileDialog::DontUseNativeDialog);
		break;
	case ZIZ_PATH_DIRECTORY:
		path = QFileDialog::getExistingDirectory(ownerView, caption, start,
							 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
								 QFileDialog::DontUseNativeDialog);
		break;
	default:
		return false;
	}

	if (path.isEmpty())
		return false;
	static_cast<QLineEdit *>(fieldWidget)->setText(path);
	ziz_data_set_string(ownerView->settings, setting, path.toUtf8().constData());
	return true;
}

/* Swatch look of a colour: its ARGB name on the palette Qt derives from it. */
static void ShowSwatch(QLabel *swatch, QColor color)
{
	// The colour was passed by value, so the caller's alpha is untouched. The swatch is opaque and
	// its text starts with "ff": pure red reads "#ffff0000".
	color.setAlpha(255);
	QPalette palette(color);
	swatch->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	swatch->setText(color.name(QColor::HexArgb));
	swatch->setPalette(palette);
	// The text colour is the one the palette derived to go with this background, so the name stays
	// readable on dark and light colours.
	swatch->setStyleSheet(QString("background-color :%1; color: %2;")
				      .arg(palette.color(QPalette::Window).name(QColor::HexArgb))
				      .arg(palette.color(QPalette::WindowText).name(QColor::HexArgb)));
	swatch->setAutoFillBackground(true);
	swatch->setAlignment(Qt::AlignCenter);
}

static QColor DecodeColor(long long value)
{
	// Red sits in the lowest byte, then green, blue and alpha: 0xFF0080FF is red 255, green 128,
	// blue 0, alpha 255. Keeping the low 32 bits also copes with a value stored as a negative
	// number; -16777216 is 0xFF000000, opaque black.
	const uint32_t v = uint32_t(value);
	return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int((v >> 24) & 0xFF));
}

void ZIZPropertiesView::AddColor(ziz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	QColor color = DecodeColor(ziz_data_get_int(settings, ziz_property_name(prop)));

	QPushButton *button = new QPushButton;
	QLabel *swatch = new QLabel;
	button->setProperty("themeID", "settingsButtons");
	button->setText(LocaleQText("Basic.PropertiesWindow.SelectColor"));
	button->setToolTip(QTStr(ziz_property_long_description(prop)));
	if (!ziz_property_enabled(prop)) {
		button->setEnabled(false);
		swatch->setEnabled(false);
	}
	ShowSwatch(swatch, color);
	swatch->setToolTip(QTStr(ziz_property_long_description(prop)));

	QHBoxLayout *row = new QHBoxLayout;
	row->setContentsMargins(0, 0, 0, 0);
	row->addWidget(swatch);
	row->addWidget(button);

	// The click comes from the button, but the glue holds the swatch, because ColorChanged
	// repaints that and casts the held widget to QLabel.
	WidgetInfo *info = new WidgetInfo(this, prop, swatch);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);

	label = DescriptionLabel(prop);
	layout->addRow(label, row);
}

bool WidgetInfo::ColorChanged(const char *setting)
{
	QColor color = DecodeColor(ziz_data_get_int(ownerView->settings, setting));
	color = QColorDialog::getColor(color, ownerView, QTStr(ziz_property_description(fieldProperty)),
				       QColorDialog::DontUseNativeDialog);
	// The dialog returns an invalid colour when it is cancelled.
	if (!color.isValid())
		return false;
	// What is stored from here is opaque, whatever alpha the old value had.
	color.setAlpha(255);

	ShowSwatch(static_cast<QLabel *>(fieldWidget), color);
	// The reverse of DecodeColor. The parts are widened before the shift, as 255 shifted by 24
	// does not fit an int. Red 255, green 128, blue 0 and alpha 255 give 255 + 32768 + 0 +
	// 4278190080 = 4278223103.
	const long long value = (long long)color.red() + ((long long)color.green() << 8) +
				((long long)color.blue() << 16) + ((long long)color.alpha() << 24);
	ziz_data_set_int(ownerView->settings, setting, value);
	return true;
}

// Lays the stored fields over the font passed in; what the object lacks stays as the caller had
// it. The style is taken only together with a face, and a size of 0 counts as not set.
void ZIZPropertiesView::MakeQFont(ziz_data_t *fontObj, QFont &font, bool limitSize)
{
	const char *face = ziz_data_get_string(fontObj, "face");
	const char *style = ziz_data_get_string(fontObj, "style");
	int size = int(ziz_data_get_int(fontObj, "size"));
	const uint32_t flags = uint32_t(ziz_data_get_int(fontObj, "flags"));

	if (face && *face) {
		font.setFamily(QTStr(face));
		font.setStyleName(QTStr(style));
	}
	if (size) {
		// For samples in the form: the size is held to 28 or to the font's own size if that is
		// larger. With a label font of 9 points, a stored 72 shows as 28 and a stored 12 stays 12.
		if (limitSize)
			size = std::min(size, std::max(font.pointSize(), 28));
		font.setPointSize(size);
	}
	// The flags are a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out, the same bits
	// FontChanged writes. A clear bit does not switch anything off that the font already had.
	if (flags & 1)
		font.setWeight(QFont::Bold);
	if (flags & 2)
		font.setItalic(true);
	if (flags & 4)
		font.setUnderline(true);
	if (flags & 8)
		font.setStrikeOut(true);
}

void ZIZPropertiesView::AddFont(ziz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	ZIZData fontObj = ZIZData::Adopt(ziz_data_get_obj(settings, ziz_property_name(prop)));
	const char *face = ziz_data_get_string(fontObj, "face");
	const char *style = ziz_data_get_string(fontObj, "style");

	QPushButton *button = new QPushButton;
	QLabel *sample = new QLabel;
	button->setProperty("themeID", "settingsButtons");
	button->setText(LocaleQText("Basic.PropertiesWindow.SelectFont"));
	button->setToolTip(QTStr(ziz_property_long_description(prop)));
	if (!ziz_property_enabled(prop)) {
		button->setEnabled(false);
		sample->setEnabled(false);
	}

	// Starting from the label's own font keeps the look of the form for fields that are not
	// stored. The size limit stops a large font from blowing up the row.
	QFont font = sample->font();
	MakeQFont(fontObj, font, true);

	sample->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	sample->setFont(font);
	sample->setText(QString("%1 %2").arg(QTStr(face), QTStr(style)));
	sample->setAlignment(Qt::AlignCenter);
	sample->setToolTip(QTStr(ziz_property_long_description(prop)));

	QHBoxLayout *row = new QHBoxLayout;
	row->setContentsMargins(0, 0, 0, 0);
	row->addWidget(sample);
	row->addWidget(button);

	WidgetInfo *info = new WidgetInfo(this, prop, sample);
	connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);

	label = DescriptionLabel(prop);
	layout->addRow(label, row);
}

bool WidgetInfo::FontChanged(const char *setting)
{
	ZIZData stored = ZIZData::Adopt(ziz_data_get_obj(ownerView->settings, setting));
	QFont initial;
	// Without a stored object the dialog starts from the application's default font. The size is
	// not limited here, because the dialog has to offer the real one.
	if (stored)
		ZIZPropertiesView::MakeQFont(stored, initial, false);

	bool ok = false;
	QFont font = QFontDialog::getFont(&ok, initial, ownerView, "Pick a Font", QFontDialog::DontUseNativeDialog);
	if (!ok)
		return false;

	// A new object replaces the stored one as a whole, so keys other than the four written here do
	// not survive a change of font.
	ZIZData fontObj = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_string(fontObj, "face", font.family().toUtf8().constData());
	ziz_data_set_string(fontObj, "style", font.styleName().toUtf8().constData());
	ziz_data_set_int(fontObj, "size", font.pointSize());
	// On a scale where Normal is 50, a Medium of 57 is not yet bold and a DemiBold of 63 is.
	// Oblique counts as italic. A bold underlined font gives 1 + 4 = 5.
	const int flags = (font.weight() > QFont::Normal + 7 ? 1 : 0) | (font.style() != QFont::StyleNormal ? 2 : 0) |
			  (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0);
	ziz_data_set_int(fontObj, "flags", flags);

	QLabel *sample = static_cast<QLabel *>(fieldWidget);
	QFont shown;
	// The sample is made from the new object the same way AddFont makes it, with the size limited,
	// while the settings keep the full size.
	ZIZPropertiesView::MakeQFont(fontObj, shown, true);
	sample->setFont(shown);
	sample->setText(QString("%1 %2").arg(font.family(), font.styleName()));

	ziz_data_set_obj(ownerView->settings, setting, fontObj);
	return true;
}

QWidget *ZIZPropertiesView::AddButton(ziz_property_t *prop)
{
	QPushButton *button = new QPushButton(QTStr(ziz_property_description(prop)));
	button->setProperty("themeID", "settingsButtons");
	button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	return NewWidget(prop, button, SIGNAL(clicked()));
}

// Runs the property's own callback with the bound object. Settings are not touched, and neither
// the update callback nor Changed follows. A true result asks for a rebuild, queued because the
// button clicked is part of the form to be replaced.
void WidgetInfo::ButtonClicked()
{
	if (ziz_property_button_clicked(fieldProperty, ownerView->boundObject))
		QMetaObject::invokeMethod(ownerView, "RefreshProperties", Qt::QueuedConnection);
}

// Members go through AddProperty again with the inner layout, so groups can be nested. Their
// values lie in the same settings object under their own names, not below the group.
void ZIZPropertiesView::AddGroup(ziz_property_t *prop, QFormLayout *layout)
{
	const char *name = ziz_property_name(prop);
	const bool value = ziz_data_get_bool(settings, name);
	const bool checkable = ziz_property_group_type(prop) == ZIZ_GROUP_CHECKABLE;

	QGroupBox *box = new QGroupBox(QTStr(ziz_property_description(prop)));
	box->setCheckable(checkable);
	// A box without a check mark is treated as on. For a checkable one, Qt itself disables the
	// members while it is unchecked.
	box->setChecked(value || !checkable);
	box->setAccessibleName("group");
	box->setEnabled(ziz_property_enabled(prop));

	QFormLayout *inner = new QFormLayout();
	inner->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	box->setLayout(inner);

	ziz_property_t *member = ziz_properties_first(ziz_property_group_content(prop));
	while (member) {
		AddProperty(member, inner);
		ziz_property_next(&member);
	}

	// Writing to the row just past the last one appends it, and the spanning role gives the box
	// both columns.
	layout->setWidget(layout->rowCount(), QFormLayout::SpanningRole, box);

	WidgetInfo *info = new WidgetInfo(this, prop, box);
	connect(box, &QGroupBox::toggled, info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);
}

/* ======================================================================== */
/* Lists and editable lists                                                 */
/* ======================================================================== */

static QVariant ListItemValue(ziz_property_t *prop, ziz_combo_format format, size_t idx)
{
	// Gives an item its value in the type of the list's format. Strings stay bytes, so they are
	// compared and written back without a conversion; a null string becomes an empty array.
	switch (format) {
	case ZIZ_COMBO_FORMAT_INT:
		return QVariant::fromValue<long long>(ziz_property_list_item_int(prop, idx));
	case ZIZ_COMBO_FORMAT_FLOAT:
		return QVariant::fromValue<double>(ziz_property_list_item_float(prop, idx));
	case ZIZ_COMBO_FORMAT_STRING:
		return QByteArray(ziz_property_list_item_string(prop, idx));
	default:
		return QVariant();
	}
}

/* The first item whose value equals `value` (strings byte for byte). */
static int FindListValue(QComboBox *combo, ziz_combo_format format, const QVariant &value)
{
	for (int i = 0; i < combo->count(); i++) {
		const QVariant data = combo->itemData(i);
		switch (format) {
		case ZIZ_COMBO_FORMAT_INT:
			if (data.toLongLong() == value.toLongLong())
				return i;
			break;
		case ZIZ_COMBO_FORMAT_FLOAT:
			// An exact comparison suits values that ListChanged copied from an item. A number from
			// elsewhere that differs in its last digit counts as not found.
			if (data.toDouble() == value.toDouble())
				return i;
			break;
		case ZIZ_COMBO_FORMAT_STRING:
			if (data.toByteArray() == value.toByteArray())
				return i;
			break;
		default:
			return -1;
		}
	}
	return -1;
}

// Uses the same variant types as ListItemValue, so that FindListValue can compare like with like.
// The flag picks the automatically selected value instead of the stored one.
static QVariant StoredListValue(ziz_data_t *settings, const char *name, ziz_combo_format format, bool autoselect)
{
	switch (format) {
	case ZIZ_COMBO_FORMAT_INT:
		return QVariant::fromValue<long long>(autoselect ? ziz_data_get_autoselect_int(settings, name)
								 : ziz_data_get_int(settings, name));
	case ZIZ_COMBO_FORMAT_FLOAT:
		return QVariant::fromValue<double>(autoselect ? ziz_data_get_autoselect_double(settings, name)
							      : ziz_data_get_double(settings, name));
	case ZIZ_COMBO_FORMAT_STRING:
		return QByteArray(autoselect ? ziz_data_get_autoselect_string(settings, name)
					     : ziz_data_get_string(settings, name));
	default:
		return QVariant();
	}
}

// An editable text list shows the stored text as it is, listed or not. A fixed list must find the
// stored value among its items; if it is missing, the item shown is written to the settings. The
// warning is raised when the stored item is present but disabled.
QWidget *ZIZPropertiesView::AddList(ziz_property_t *prop, bool &warning)
{
	const char *name = ziz_property_name(prop);
	const ziz_combo_type type = ziz_property_list_type(prop);
	const ziz_combo_format format = ziz_property_list_format(prop);
	ComboBoxIgnoreScroll *combo = new ComboBoxIgnoreScroll();

	const size_t count = ziz_property_list_item_count(prop);
	for (size_t i = 0; i < count; i++) {
		const QString itemName = QTStr(ziz_property_list_item_name(prop, i));
		combo->addItem(itemName, ListItemValue(prop, format, i));
		if (!ziz_property_list_item_disabled(prop, i))
			continue;
		/* The first item of that name is the one disabled. */
		const int idx = combo->findText(itemName, Qt::MatchExactly | Qt::MatchCaseSensitive);
		// Clearing the flags greys the item out and keeps the user from picking it. The same empty
		// flags are what the warning test further down looks for.
		if (QStandardItemModel *model = qobject_cast<QStandardItemModel *>(combo->model()))
			if (QStandardItem *item = model->item(idx))
				item->setFlags(Qt::NoItemFlags);
	}

	if (type == ZIZ_COMBO_TYPE_EDITABLE)
		combo->setEditable(true);
	combo->setMaxVisibleItems(40);
	combo->setToolTip(QTStr(ziz_property_long_description(prop)));

	if (type == ZIZ_COMBO_TYPE_EDITABLE && format == ZIZ_COMBO_FORMAT_STRING) {
		combo->setEditText(QTStr(ziz_data_get_string(settings, name)));
		return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString &)));
	}

	const int storedIndex = FindListValue(combo, format, StoredListValue(settings, name, format, false));

	if (type == ZIZ_COMBO_TYPE_EDITABLE)
		return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString &)));

	// When the value was not found the index is left alone: a fixed combo box with items already
	// shows its first one.
	if (storedIndex != -1)
		combo->setCurrentIndex(storedIndex);

	if (ziz_data_has_autoselect_value(settings, name)) {
		const int autoIndex = FindListValue(combo, format, StoredListValue(settings, name, format, true));
		// When the automatic choice differs from the stored one, the stored item's text names
		// both. The item's data stay as they are, so ListChanged still writes the original value.
		if (autoIndex != -1 && autoIndex != storedIndex && storedIndex != -1)
			combo->setItemText(storedIndex, LocaleQText("Basic.PropertiesWindow.AutoSelectFormat")
								.arg(combo->itemText(storedIndex), combo->itemText(autoIndex)));
	}

	if (storedIndex != -1) {
		QStandardItemModel *model = qobject_cast<QStandardItemModel *>(combo->model());
		QStandardItem *item = model ? model->item(storedIndex) : nullptr;
		warning = item && item->flags() == Qt::NoItemFlags;
	}

	// Made by hand instead of through NewWidget, because the object is needed right below. With
	// the stored value missing, ControlChanged runs during the build, so the update callback,
	// Changed and a queued rebuild can come from merely opening the form.
	WidgetInfo *info = new WidgetInfo(this, prop, combo);
	connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), info, &WidgetInfo::ControlChanged);
	widgetInfos.emplace_back(info);

	/* The item shown is what the settings hold from now on. */
	if (storedIndex == -1)
		info->ControlChanged();

	return combo;
}

void WidgetInfo::ListChanged(const char *setting)
{
	QComboBox *combo = static_cast<QComboBox *>(fieldWidget);
	const ziz_combo_format format = ziz_property_list_format(fieldProperty);
	QVariant value;

	// The typed text is what counts in an editable list, even if it matches no item. For the
	// number formats it is converted below, and a text that is not a number becomes 0.
	if (ziz_property_list_type(fieldProperty) == ZIZ_COMBO_TYPE_EDITABLE) {
		value = combo->currentText().toUtf8();
	} else {
		const int index = combo->currentIndex();
		// Nothing is selected, as in an empty list, so the stored value is kept.
		if (index == -1)
			return;
		value = combo->itemData(index);
	}

	switch (format) {
	case ZIZ_COMBO_FORMAT_STRING:
		ziz_data_set_string(ownerView->settings, setting, value.toByteArray().constData());
		break;
	case ZIZ_COMBO_FORMAT_FLOAT:
		ziz_data_set_double(ownerView->settings, setting, value.toDouble());
		break;
	case ZIZ_COMBO_FORMAT_INT:
		ziz_data_set_int(ownerView->settings, setting, value.toLongLong());
		break;
	default:
		break;
	}
}

// Makes one small icon button of an editable list. It has no text: the icon is left to the theme,
// which finds the button by its themeID property.
static void NewButton(QLayout *layout, WidgetInfo *info, const char *themeIcon, void (WidgetInfo::*method)())
{
	QPushButton *button = new QPushButton();
	button->setProperty("themeID", themeIcon);
	button->setFlat(true);
	button->setMaximumSize(22, 22);
	button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	QObject::connect(button, &QPushButton::clicked, info, method);
	layout->addWidget(button);
}

void ZIZPropertiesView::AddEditableList(ziz_property_t *prop, QFormLayout *layout, QLabel *&label)
{
	ZIZDataArray array = ZIZDataArray::Adopt(ziz_data_get_array(settings, ziz_property_name(prop)));
	QListWidget *list = new QListWidget();
	const size_t count = ziz_data_array_count(array);

	if (!ziz_property_enabled(prop))
		list->setEnabled(false);
	// Without sorting, the item just added stands at row i, which the lookup in the loop below
	// counts on. It also leaves the order to the user's up and down buttons.
	list->setSortingEnabled(false);
	list->setSelectionMode(QAbstractItemView::ExtendedSelection);
	list->setToolTip(QTStr(ziz_property_long_description(prop)));

	for (size_t i = 0; i < count; i++) {
		ZIZData entry = ZIZData::Adopt(ziz_data_array_item(array, i));
		list->addItem(QTStr(ziz_data_get_string(entry, "value")));
		QListWidgetItem *item = list->item(int(i));
		// Selection is stored with the entry, so the rebuilt list after an edit comes back with
		// the same rows selected.
		item->setSelected(ziz_data_get_bool(entry, "selected"));
		item->setHidden(ziz_data_get_bool(entry, "hidden"));
	}

	WidgetInfo *info = new WidgetInfo(this, prop, list);

	QVBoxLayout *buttons = new QVBoxLayout();
	// The glue is connected to these buttons and not to the list, so a mere change of selection is
	// stored with the next edit and not at once.
	NewButton(buttons, info, "addIconSmall", &WidgetInfo::EditListAdd);
	NewButton(buttons, info, "removeIconSmall", &WidgetInfo::EditListRemove);
	NewButton(buttons, info, "configIconSmall", &WidgetInfo::EditListEdit);
	NewButton(buttons, info, "upArrowIconSmall", &WidgetInfo::EditListUp);
	NewButton(buttons, info, "downArrowIconSmall", &WidgetInfo::EditListDown);
	buttons->addStretch(0);

	QHBoxLayout *row = new QHBoxLayout();
	row->addWidget(list);
	row->addLayout(buttons);

	widgetInfos.emplace_back(info);
	label = DescriptionLabel(prop);
	layout->addRow(label, row);
}

void WidgetInfo::EditableListChanged()
{
	const char *setting = ziz_property_name(fieldProperty);
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	// The array is written anew from the rows, which makes the list widget the one source of order
	// and content. It has to be in the settings before ControlChanged runs, because that method
	// passes the settings on without reading this control.
	ZIZDataArray array = ZIZDataArray::Adopt(ziz_data_array_create());

	for (int i = 0; i < list->count(); i++) {
		QListWidgetItem *item = list->item(i);
		ZIZData entry = ZIZData::Adopt(ziz_data_create());
		ziz_data_set_string(entry, "value", item->text().toUtf8().constData());
		ziz_data_set_bool(entry, "selected", item->isSelected());
		ziz_data_set_bool(entry, "hidden", item->isHidden());
		ziz_data_array_push_back(array, entry);
	}

	ziz_data_set_array(ownerView->settings, setting, array);
	ControlChanged();
}

// A list of plain strings has one way to add and goes straight to the text dialog. The other types
// offer files or a folder in a menu, and a web address where the type allows it, typed in the same
// text dialog.
void WidgetInfo::EditListAdd()
{
	const ziz_editable_list_type type = ziz_property_editable_list_type(fieldProperty);
	if (type == ZIZ_EDITABLE_LIST_TYPE_STRINGS) {
		EditListAddText();
		return;
	}

	QMenu popup(ownerView->window());
	QAction *files = popup.addAction(LocaleQText("Basic.PropertiesWindow.AddFiles"));
	connect(files, &QAction::triggered, this, &WidgetInfo::EditListAddFiles);
	QAction *dir = popup.addAction(LocaleQText("Basic.PropertiesWindow.AddDir"));
	connect(dir, &QAction::triggered, this, &WidgetInfo::EditListAddDir);
	if (type == ZIZ_EDITABLE_LIST_TYPE_FILES_AND_URLS) {
		QAction *url = popup.addAction(LocaleQText("Basic.PropertiesWindow.AddURL"));
		connect(url, &QAction::triggered, this, &WidgetInfo::EditListAddText);
	}
	// Blocks until the menu closes, which lets the menu live on the stack; the chosen action runs
	// its method while this call is still in progress.
	popup.exec(QCursor::pos());
}

void WidgetInfo::EditListAddText()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	const QString description = QTStr(ziz_property_description(fieldProperty));

	EditableItemDialog dialog(list->window(), QString(), false);
	dialog.setWindowTitle(LocaleQText("Basic.PropertiesWindow.AddEditableListEntry").arg(description));
	if (dialog.exec() != QDialog::Accepted)
		return;
	const QString text = dialog.GetText();
	// An accepted but empty text adds no row and signals nothing.
	if (text.isEmpty())
		return;
	list->addItem(text);
	EditableListChanged();
}

void WidgetInfo::EditListAddFiles()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	const QString description = QTStr(ziz_property_description(fieldProperty));
	const QStringList files = QFileDialog::getOpenFileNames(
		MainWindowWidget(), LocaleQText("Basic.PropertiesWindow.AddEditableListFiles").arg(description),
		QTStr(ziz_property_editable_list_default_path(fieldProperty)),
		QTStr(ziz_property_editable_list_filter(fieldProperty)), nullptr, QFileDialog::DontUseNativeDialog);
	if (files.isEmpty())
		return;
	// Several files become several rows but a single change, so the update callback does not run
	// once per file.
	list->addItems(files);
	EditableListChanged();
}

void WidgetInfo::EditListAddDir()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	const QString description = QTStr(ziz_property_description(fieldProperty));
	const QString dir = QFileDialog::getExistingDirectory(
		MainWindowWidget(), LocaleQText("Basic.PropertiesWindow.AddEditableListDir").arg(description),
		QTStr(ziz_property_editable_list_default_path(fieldProperty)),
		QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
	if (dir.isEmpty())
		return;
	list->addItem(dir);
	EditableListChanged();
}

void WidgetInfo::EditListRemove()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	// selectedItems returns a list of its own, so deleting while walking it is fine, and deleting
	// an item takes it out of the widget. The array is written even if nothing was selected.
	for (QListWidgetItem *item : list->selectedItems())
		delete item;
	EditableListChanged();
}

// Edits one entry, the first selected one Qt reports, however many are selected. Cancelling or an
// empty result leaves the row and the settings alone.
void WidgetInfo::EditListEdit()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	const QList<QListWidgetItem *> selected = list->selectedItems();
	if (selected.isEmpty())
		return;
	QListWidgetItem *item = selected.first();
	const ziz_editable_list_type type = ziz_property_editable_list_type(fieldProperty);
	const char *filter = ziz_property_editable_list_filter(fieldProperty);

	if (type == ZIZ_EDITABLE_LIST_TYPE_FILES) {
		QString path;
		// An entry that is an existing folder is replaced through a folder dialog, other entries
		// through a file dialog. Lists of this type offer no typing.
		if (QFileInfo(item->text()).isDir())
			path = QFileDialog::getExistingDirectory(MainWindowWidget(), LocaleQText("Browse"), item->text(),
								 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
									 QFileDialog::DontUseNativeDialog);
		else
			path = QFileDialog::getOpenFileName(MainWindowWidget(), LocaleQText("Browse"), item->text(),
							    QTStr(filter), nullptr, QFileDialog::DontUseNativeDialog);
		if (path.isEmpty())
			return;
		item->setText(path);
		EditableListChanged();
		return;
	}

	// The types left here can be typed; the Browse button is added unless the list holds plain
	// strings.
	EditableItemDialog dialog(list->window(), item->text(), type != ZIZ_EDITABLE_LIST_TYPE_STRINGS, filter);
	dialog.setWindowTitle(LocaleQText("Basic.PropertiesWindow.EditEditableListEntry")
				      .arg(QTStr(ziz_property_description(fieldProperty))));
	if (dialog.exec() != QDialog::Accepted)
		return;
	const QString text = dialog.GetText();
	if (text.isEmpty())
		return;
	item->setText(text);
	EditableListChanged();
}

// Moves the selected rows up by one, from the top down. lastRow is where the previous selected row
// ended, and a row right below it stays, so a selected block at the top keeps its order. With B
// and D selected, A B C D becomes B A D C; with A and B selected, nothing moves.
void WidgetInfo::EditListUp()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	int lastRow = -1;
	for (int row = 0; row < list->count(); row++) {
		QListWidgetItem *item = list->item(row);
		if (!item->isSelected())
			continue;
		if (row == lastRow + 1) {
			lastRow = row;
			continue;
		}
		list->takeItem(row);
		list->insertItem(row - 1, item);
		// Taking an item out loses its selection, so it is set again; otherwise a second click
		// would not move it further.
		item->setSelected(true);
		lastRow = row - 1;
	}
	EditableListChanged();
}

// The mirror of EditListUp, walking from the bottom so that a moved row is not met twice. lastRow
// starts one past the end. With A and C selected, A B C becomes B A C: C is already at the end and
// A moves below B.
void WidgetInfo::EditListDown()
{
	QListWidget *list = static_cast<QListWidget *>(fieldWidget);
	int lastRow = list->count();
	for (int row = lastRow - 1; row >= 0; row--) {
		QListWidgetItem *item = list->item(row);
		if (!item->isSelected())
			continue;
		if (row + 1 == lastRow) {
			lastRow = row;
			continue;
		}
		list->takeItem(row);
		list->insertItem(row + 1, item);
		item->setSelected(true);
		lastRow = row + 1;
	}
	EditableListChanged();
}

// A single text field with OK and Cancel and, on request, a Browse button. Filter and default path
// may be null and then become empty texts. Nothing is stored here: the caller reads GetText after
// the dialog was accepted.
EditableItemDialog::EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter,
				       const char *defaultPath_)
	: QDialog(parent), fileFilter(QTStr(filter)), defaultPath(QTStr(defaultPath_))
{
	QHBoxLayout *top = new QHBoxLayout();
	entryEdit = new QLineEdit(text);
	top->addWidget(entryEdit, 0, Qt::AlignVCenter);
	if (browse) {
		QPushButton *browseButton = new QPushButton(LocaleQText("Browse"));
		browseButton->setProperty("themeID", "settingsButtons");
		top->addWidget(browseButton, 0, Qt::AlignVCenter);
		connect(browseButton, &QPushButton::clicked, this, &EditableItemDialog::BrowseClicked);
	}

	QDialogButtonBox *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
	buttons->setCenterButtons(true);
	connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

	QVBoxLayout *main = new QVBoxLayout();
	main->addLayout(top);
	main->addWidget(buttons);
	setLayout(main);
	resize(QSize(400, 80));
}

QString EditableItemDialog::GetText() const
{
	return entryEdit->text();
}

void EditableItemDialog::BrowseClicked()
{
	// Browsing starts in the folder of the present entry, so "/videos/a.mp4" opens "/videos". The
	// chosen path replaces the text in the field, and a cancelled dialog leaves it.
	QString start = QFileInfo(entryEdit->text()).absoluteDir().path();
	if (start.isEmpty())
		start = defaultPath;
	const QString path = QFileDialog::getOpenFileName(MainWindowWidget(), LocaleQText("Browse"), start, fileFilter,
							  nullptr, QFileDialog::DontUseNativeDialog);
	if (!path.isEmpty())
		entryEdit->setText(path);
}

/* ======================================================================== */
/* Frame rates                                                              */
/* ======================================================================== */

static const common_frame_rate kCommonFps[] = {
	{"60", {60, 1}},       {"59.94", {60000, 1001}}, {"50", {50, 1}},
	{"48", {48, 1}},       {"30", {30, 1}},          {"29.97", {30000, 1001}},
	{"25", {25, 1}},       {"24", {24, 1}},          {"23.976", {24000, 1001}},
};

static double FpsValue(const media_frames_per_second &f)
{
	return double(f.numerator) / double(f.denominator);
}

// Seconds per frame. The division is done in doubles, so a rate of 0/0 yields a not-a-number
// instead of a trap, and InRange then answers false, as comparisons with it fail.
static double FpsInterval(const media_frames_per_second &f)
{
	return double(f.denominator) / double(f.numerator);
}

// Compares the fractions as written, so 60/2 and 30/1 are different rates here.
static bool SameRate(const media_frames_per_second &a, const media_frames_per_second &b)
{
	return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A range runs from its lowest rate to its highest, so as intervals the second bound is the
// shorter one. For 15/1 to 30/1 the limits are about 0.0333 and 0.0667 seconds, and 24/1 with
// 0.0417 lies inside. Both bounds belong to the range.
static bool InRange(const frame_rate_range_t &range, const media_frames_per_second &rate)
{
	const double interval = FpsInterval(rate);
	return FpsInterval(range.second) <= interval && interval <= FpsInterval(range.first);
}

static bool InAnyRange(const frame_rate_ranges_t &ranges, const media_frames_per_second &rate)
{
	return std::any_of(ranges.begin(), ranges.end(), [&rate](const frame_rate_range_t &r) { return InRange(r, rate); });
}

// Adds the bounds of the ranges to a list that must be sorted from fast to slow, and keeps it
// sorted. A bound of 45 lands between 60 and 30. One closer than 0.01 to a present rate is
// dropped, yet 29.97 and 30 stay apart. Without a caption, the form shows the number.
static void AddFPSRanges(std::vector<common_frame_rate> &rates, const frame_rate_ranges_t &ranges)
{
	auto insert = [&rates](const media_frames_per_second &rate) {
		const double value = FpsValue(rate);
		for (auto it = rates.begin(); it != rates.end(); ++it) {
			const double existing = FpsValue(it->frameRate);
			if (std::fabs(existing - value) < 0.01)
				return;
			if (existing < value) {
				rates.insert(it, common_frame_rate{nullptr, rate});
				return;
			}
		}
		rates.push_back(common_frame_rate{nullptr, rate});
	};
	for (const frame_rate_range_t &range : ranges) {
		insert(range.first);
		insert(range.second);
	}
}

// Collects the rates for the simple page: the common ones that fit a range, then the bounds of the
// ranges. No ranges give an empty list.
static std::vector<common_frame_rate> OfferedRates(const frame_rate_ranges_t &ranges)
{
	std::vector<common_frame_rate> rates;
	if (ranges.empty())
		return rates;

	for (const common_frame_rate &common : kCommonFps) {
		if (InAnyRange(ranges, common.frameRate)) {
			rates.push_back(common);
			continue;
		}
		const double interval = FpsInterval(common.frameRate);
		// A common rate may miss a range by rounding alone. If the upper bound is 2997/100, then
		// 30000/1001 lies just above it, but the intervals differ by far less than the tolerance.
		// The bound's own fraction is then offered under the caption "29.97".
		const double tolerance = interval * 0.00001;
		const media_frames_per_second *candidate = nullptr;
		for (const frame_rate_range_t &range : ranges) {
			if (std::fabs(FpsInterval(range.second) - interval) < tolerance)
				candidate = &range.second;
			else if (std::fabs(FpsInterval(range.first) - interval) < tolerance)
				candidate = &range.first;
		}
		if (candidate)
			rates.push_back(common_frame_rate{common.caption, *candidate});
	}
	AddFPSRanges(rates, ranges);
	return rates;
}

static QString RateText(double value)
{
	// Six significant digits without trailing zeros: 24000/1001 reads "23.976" and 60/1 reads
	// "60".
	return QString::number(value, 'g', 6);
}

static const char *const kRedLabel = "QLabel { color: red; }";

static void UpdateFPSLabels(ZIZFrameRatePropertyWidget *w)
{
	// Refreshes the information beside the controls. The bounds of the chosen range are shown in
	// rational mode, while rate and interval come from the settings and not from the controls, so
	// it must run after a new rate is written.
	const frame_rate_tag tag = w->modeCombo->currentData().value<frame_rate_tag>();
	bool ok = false;
	// With no range in the box the conversion fails, and ok keeps the index from being used.
	const uint32_t rangeIdx = w->rangeCombo->currentData().toUInt(&ok);
	if (tag.tagKind == 1 && ok && rangeIdx < w->fpsRanges.size()) {
		const frame_rate_range_t &range = w->fpsRanges[rangeIdx];
		w->rangeMinLabel->setText(
			QString("Min FPS: %1/%2").arg(range.first.numerator).arg(range.first.denominator));
		w->rangeMaxLabel->setText(
			QString("Max FPS: %1/%2").arg(range.second.numerator).arg(range.second.denominator));
		w->rangeMinLabel->show();
		w->rangeMaxLabel->show();
	} else {
		w->rangeMinLabel->hide();
		w->rangeMaxLabel->hide();
	}

	ziz_data_item_t *item = ziz_data_item_byname(w->settings, w->settingName);
	media_frames_per_second rate = {0, 0};
	const char *option = nullptr;
	bool hasRate = false;
	if (item) {
		// An automatically selected rate is preferred to the stored one. The option name is asked
		// for separately, since an option may be stored without a rate.
		hasRate = ziz_data_item_get_autoselect_frames_per_second(item, &rate, nullptr) ||
			  ziz_data_item_get_frames_per_second(item, &rate, nullptr);
		ziz_data_item_get_frames_per_second(item, nullptr, &option);
	}

	if (hasRate) {
		w->fpsLabel->show();
		w->intervalLabel->show();
		// A rate that comes with a named option is accepted as it is; a bare rate has to lie in
		// one of the ranges, or the description turns red.
		const bool valid = option || InAnyRange(w->fpsRanges, rate);
		w->descriptionLabel->setStyleSheet(valid ? "" : kRedLabel);
		w->fpsLabel->setText(QString("FPS: %1").arg(RateText(FpsValue(rate))));
		w->intervalLabel->setText(
			QString("Frame Interval: %1\u00a0ms").arg(RateText(FpsInterval(rate) * 1000.0)));
	} else {
		w->fpsLabel->hide();
		w->intervalLabel->hide();
		if (!option)
			w->descriptionLabel->setStyleSheet(kRedLabel);
	}
	ziz_data_item_release(&item);
}

// Builds three pages behind a mode box: simple, rational and named option. The first page shown is
// settled in this order: a stored option that exists, a stored rate among the common ones, a
// stored rate inside a range. If none applies the label is marked as a warning.
void ZIZPropertiesView::AddFrameRate(ziz_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label)
{
	const char *name = ziz_property_name(prop);
	ziz_data_item_t *item = ziz_data_item_byname(settings, name);
	const char *optionStored = nullptr;
	media_frames_per_second stored = {0, 0};
	const bool hasRate = item && ziz_data_item_get_frames_per_second(item, &stored, &optionStored);
	if (item && !hasRate)
		ziz_data_item_get_frames_per_second(item, nullptr, &optionStored);

	ZIZFrameRatePropertyWidget *widget = new ZIZFrameRatePropertyWidget();
	// The widget keeps its own copy of the ranges, because the rows of the range box are used
	// later as indexes into it.
	for (size_t i = 0; i < ziz_property_frame_rate_fps_ranges_count(prop); i++)
		widget->fpsRanges.emplace_back(ziz_property_frame_rate_fps_range_min(prop, i),
					       ziz_property_frame_rate_fps_range_max(prop, i));
	const frame_rate_ranges_t &ranges = widget->fpsRanges;

	QHBoxLayout *box = new QHBoxLayout(widget);
	box->setContentsMargins(0, 0, 0, 0);

	/* Mode. */
	ComboBoxIgnoreScroll *modeCombo = new ComboBoxIgnoreScroll();
	widget->modeCombo = modeCombo;
	// The first member of the tag is the kind of mode and equals the page number: 0 simple, 1
	// rational, 2 option. Just the options carry a name.
	modeCombo->addItem(LocaleQText("Basic.PropertiesView.FPS.Simple"), QVariant::fromValue(frame_rate_tag{0, nullptr}));
	modeCombo->addItem(LocaleQText("Basic.PropertiesView.FPS.Rational"),
			   QVariant::fromValue(frame_rate_tag{1, nullptr}));
	modeCombo->setToolTip(QTStr(ziz_property_long_description(prop)));

	bool optionFound = false;
	const size_t optionCount = ziz_property_frame_rate_options_count(prop);
	// The separator takes a row as well: the modes are rows 0 and 1, the separator is row 2, and
	// options start at row 3.
	if (optionCount)
		modeCombo->insertSeparator(modeCombo->count());
	for (size_t i = 0; i < optionCount; i++) {
		const char *optionName = ziz_property_frame_rate_option_name(prop, i);
		modeCombo->addItem(QTStr(ziz_property_frame_rate_option_description(prop, i)),
				   QVariant::fromValue(frame_rate_tag{2, optionName}));
		if (optionStored && optionName && strcmp(optionStored, optionName) == 0) {
			modeCombo->setCurrentIndex(modeCombo->count() - 1);
			optionFound = true;
		}
	}
	box->addWidget(modeCombo, 0, Qt::AlignTop);

	QStackedWidget *pages = new QStackedWidget();
	widget->modePages = pages;
	bool pageChosen = false;

	/* Simple page. */
	QWidget *simple = new QWidget();
	simple->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	QVBoxLayout *simpleLayout = new QVBoxLayout(simple);
	simpleLayout->setContentsMargins(0, 0, 0, 0);
	ComboBoxIgnoreScroll *commonCombo = new ComboBoxIgnoreScroll();
	widget->commonCombo = commonCombo;
	// Row 0 is the blank choice with the rate 0/0. It stands for no common rate, and
	// FrameRateChanged returns to it when the typed fraction is none of those below.
	commonCombo->addItem("", QVariant::fromValue(media_frames_per_second{0, 0}));
	bool rateFound = false;
	for (const common_frame_rate &rate : OfferedRates(ranges)) {
		const QString text = rate.caption ? QString(rate.caption) : RateText(FpsValue(rate.frameRate));
		commonCombo->addItem(text, QVariant::fromValue(rate.frameRate));
		if (hasRate && SameRate(rate.frameRate, stored)) {
			commonCombo->setCurrentIndex(commonCombo->count() - 1);
			rateFound = true;
		}
	}
	simpleLayout->addWidget(commonCombo, 0, Qt::AlignTop);
	pages->addWidget(simple);
	if (!optionFound && rateFound) {
		pages->setCurrentIndex(0);
		modeCombo->setCurrentIndex(0);
		pageChosen = true;
	}

	/* Rational page. */
	QWidget *rational = new QWidget();
	rational->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	QFormLayout *rationalLayout = new QFormLayout(rational);
	rationalLayout->setContentsMargins(0, 0, 0, 0);
	rationalLayout->setSpacing(4);
	ComboBoxIgnoreScroll *rangeCombo = new ComboBoxIgnoreScroll();
	widget->rangeCombo = rangeCombo;
	bool inRange = false;
	for (size_t i = 0; i < ranges.size(); i++) {
		rangeCombo->addItem(
			QString("%1 - %2").arg(RateText(FpsValue(ranges[i].first)), RateText(FpsValue(ranges[i].second))),
			QVariant::fromValue(uint32_t(i)));
		if (hasRate && InRange(ranges[i], stored)) {
			rangeCombo->setCurrentIndex(int(i));
			inRange = true;
		}
	}
	rationalLayout->addRow(LocaleQText("Basic.PropertiesView.FPS.ValidFPSRanges"), rangeCombo);

	SpinBoxIgnoreScroll *numerator = new SpinBoxIgnoreScroll();
	SpinBoxIgnoreScroll *denominator = new SpinBoxIgnoreScroll();
	widget->numeratorBox = numerator;
	widget->denominatorBox = denominator;
	// The stored parts are unsigned 32-bit numbers and the box holds int, so larger values are cut
	// to the largest int below.
	for (SpinBoxIgnoreScroll *spin : {numerator, denominator})
		spin->setRange(0, INT_MAX);
	if (hasRate) {
		numerator->setValue(int(std::min<uint32_t>(stored.numerator, INT_MAX)));
		denominator->setValue(int(std::min<uint32_t>(stored.denominator, INT_MAX)));
	}
	rationalLayout->addRow(LocaleQText("Basic.Settings.Video.Numerator"), numerator);
	rationalLayout->addRow(LocaleQText("Basic.Settings.Video.Denominator"), denominator);
	pages->addWidget(rational);
	if (!pageChosen && inRange) {
		pages->setCurrentIndex(1);
		modeCombo->setCurrentIndex(1);
		pageChosen = true;
	}

	/* Options page. */
	pages->addWidget(new QWidget());
	if (optionFound) {
		pages->setCurrentIndex(2);
	} else if (!pageChosen) {
		// A rate that fits nowhere opens the rational page, where its two numbers can be seen;
		// without a rate the simple page opens on its blank row.
		const int page = hasRate ? 1 : 0;
		pages->setCurrentIndex(page);
		modeCombo->setCurrentIndex(page);
		warning = true;
	}
	box->addWidget(pages, 0, Qt::AlignTop);

	/* Information. */
	QWidget *info = new QWidget();
	widget->infoBox = info;
	info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	QVBoxLayout *infoLayout = new QVBoxLayout(info);
	infoLayout->setContentsMargins(0, 0, 0, 0);
	widget->fpsLabel = new QLabel();
	widget->intervalLabel = new QLabel();
	widget->rangeMinLabel = new QLabel();
	widget->rangeMaxLabel = new QLabel();
	for (QLabel *l : {widget->fpsLabel, widget->intervalLabel, widget->rangeMinLabel, widget->rangeMaxLabel})
		infoLayout->addWidget(l);
	for (QLabel *l : {widget->rangeMinLabel, widget->rangeMaxLabel}) {
		l->hide();
		l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
	}
	box->addWidget(info, 0, Qt::AlignTop);

	WidgetInfo *glue = new WidgetInfo(this, prop, widget);
	widget->setToolTip(QTStr(ziz_property_long_description(prop)));
	// UpdateFPSLabels reads the settings through these two members and colours descriptionLabel,
	// so they have to be set before the call below.
	widget->settingName = name;
	widget->settings = settings;
	const bool enabled = ziz_property_enabled(prop);
	for (QWidget *control : std::initializer_list<QWidget *>{modeCombo, commonCombo, rangeCombo, numerator, denominator})
		control->setEnabled(enabled);

	widget->descriptionLabel = DescriptionLabel(prop);
	label = widget->descriptionLabel;
	layout->addRow(label, widget);
	widgetInfos.emplace_back(glue);

	UpdateFPSLabels(widget);
	pages->setToolTip(QTStr(ziz_property_long_description(prop)));
	modeCombo->setToolTip(QTStr(ziz_property_long_description(prop)));

	// Connected last, so the selections made while building do not count as edits. Options start
	// at row 3 but share page 2, hence the limit.
	connect(modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), widget, [=](int index) {
		pages->setCurrentIndex(std::min(index, 2));
		// The page follows the mode in either case, but while FrameRateChanged adjusts the
		// controls no second edit may start from here.
		if (widget->syncing)
			return;
		// Called here as well because a switch of mode may write nothing, and FrameRateChanged
		// refreshes the labels just after a write.
		UpdateFPSLabels(widget);
		glue->ControlChanged();
	});
	connect(commonCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), widget, [=](int) {
		if (!widget->syncing)
			glue->ControlChanged();
	});
	// The range is a help for the user and is not stored, so choosing one updates the labels and
	// goes no further.
	connect(rangeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), widget, [=](int) {
		if (!widget->syncing)
			UpdateFPSLabels(widget);
	});
	for (SpinBoxIgnoreScroll *spin : {numerator, denominator})
		connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), widget, [=](int) {
			if (!widget->syncing)
				glue->ControlChanged();
		});

	ziz_data_item_release(&item);
}

// Writes the rate of the current mode and brings the controls of the other pages into line. The
// result says whether something was written; on false, ControlChanged neither updates the object
// nor signals.
bool WidgetInfo::FrameRateChanged(const char *setting)
{
	ZIZFrameRatePropertyWidget *w = qobject_cast<ZIZFrameRatePropertyWidget *>(fieldWidget);
	if (!w)
		return false;
	const QVariant tagData = w->modeCombo->currentData();
	if (!tagData.canConvert<frame_rate_tag>())
		return false;
	const frame_rate_tag tag = tagData.value<frame_rate_tag>();

	// Setting the other controls fires their signals, which would enter this method again. The
	// flag makes their handlers return early, and the destructor clears it on whichever way the
	// method is left.
	struct Syncing {
		ZIZFrameRatePropertyWidget *w;
		explicit Syncing(ZIZFrameRatePropertyWidget *w_) : w(w_) { w->syncing = true; }
		~Syncing() { w->syncing = false; }
	} syncing(w);

	ziz_data_t *settings = ownerView->settings;
	// Creates an entry under this name when the user has none yet, so that the lookup below has an
	// item to write to.
	if (!ziz_data_has_user_value(settings, setting))
		ziz_data_set_obj(settings, setting, nullptr);
	ziz_data_item_t *item = ziz_data_item_byname(settings, setting);
	const char *storedOption = nullptr;
	media_frames_per_second stored = {0, 0};
	const bool hasStored = ziz_data_item_get_frames_per_second(item, &stored, &storedOption);

	bool written = false;
	switch (tag.tagKind) {
	case 0: {
		const QVariant data = w->commonCombo->currentData();
		if (!data.canConvert<media_frames_per_second>())
			break;
		const media_frames_per_second rate = data.value<media_frames_per_second>();
		// The same rate again is no change. If an option is stored, the rate is written even when
		// the numbers agree, because it has to replace the option.
		if (hasStored && !storedOption && SameRate(rate, stored))
			break;
		ziz_data_item_set_frames_per_second(&item, rate, nullptr);
		written = true;
		// Carries the choice over to the rational page: "59.94" selects the first range that
		// contains it and puts 60000 and 1001 into the boxes. The blank row sets both to 0.
		if (rate.numerator && rate.denominator) {
			for (int i = 0; i < w->rangeCombo->count(); i++) {
				if (InRange(w->fpsRanges[size_t(i)], rate)) {
					w->rangeCombo->setCurrentIndex(i);
					break;
				}
			}
			w->numeratorBox->setValue(int(std::min<uint32_t>(rate.numerator, INT_MAX)));
			w->denominatorBox->setValue(int(std::min<uint32_t>(rate.denominator, INT_MAX)));
		} else {
			w->numeratorBox->setValue(0);
			w->denominatorBox->setValue(0);
		}
		break;
	}
	case 1: {
		const media_frames_per_second rate = {uint32_t(w->numeratorBox->value()),
						      uint32_t(w->denominatorBox->value())};
		// A pair of zeros is not compared with the stored rate but goes on to be written, which is
		// how the rational page clears a rate.
		if (hasStored && !storedOption && rate.numerator && rate.denominator && SameRate(rate, stored))
			break;
		/* A rate with exactly one zero is no rate: nothing is written. */
		if ((rate.numerator == 0) != (rate.denominator == 0)) {
			w->descriptionLabel->setStyleSheet(kRedLabel);
			break;
		}
		ziz_data_item_set_frames_per_second(&item, rate, nullptr);
		written = true;
		// Row 0 is the blank choice, so the search starts at 1. A typed 30/1 selects "30" if it is
		// offered, while 31/1 finds no match and selects the blank row.
		int common = 0;
		if (rate.numerator && rate.denominator) {
			for (int i = 1; i < w->commonCombo->count(); i++) {
				if (SameRate(w->commonCombo->itemData(i).value<media_frames_per_second>(), rate)) {
					common = i;
					break;
				}
			}
		}
		w->commonCombo->setCurrentIndex(common);
		break;
	}
	case 2:
		if (tag.optionId && storedOption && strcmp(tag.optionId, storedOption) == 0)
			break;
		// An option is stored by its name with an empty rate of 0/0, and the other pages keep what
		// they show.
		ziz_data_item_set_frames_per_second(&item, media_frames_per_second{0, 0}, tag.optionId);
		written = true;
		break;
	default:
		break;
	}

	if (written)
		UpdateFPSLabels(w);
	ziz_data_item_release(&item);
	return written;
}
