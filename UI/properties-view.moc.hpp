/*
 * Declares the glue between a settings form and its controls. A WidgetInfo ties one property to
 * the control that edits it and reaches the form through its owner view. The frame-rate widget
 * gathers the child controls, ranges and settings pointer of one composite field. The metatype
 * declarations let rates and mode tags travel inside a QVariant.
 */
#pragma once

/* Private classes of the properties view: the glue object of one field,
 * the composite frame-rate field and the entry dialog of editable lists. */

#include "ignore-scroll-widgets.hpp"
#include "properties-view.hpp"

#include <QDialog>
#include <QMetaType>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;

Q_DECLARE_METATYPE(media_frames_per_second)

/* The data of a mode entry of a frame-rate field: 0 simple, 1 rational,
 * 2 a named option (optionId points into the property list). */
struct frame_rate_tag {
	int tagKind = 0;
	// Borrowed, so a tag must not be used once the property list holding the string is destroyed.
	const char *optionId = nullptr;
};
Q_DECLARE_METATYPE(frame_rate_tag)

struct common_frame_rate {
	const char *caption; /* null for a rate taken from a range end */
	media_frames_per_second frameRate;
};

using frame_rate_range_t = std::pair<media_frames_per_second, media_frames_per_second>;
using frame_rate_ranges_t = std::vector<frame_rate_range_t>;

// Friendship runs both ways with the view: the handlers can reach its private settings and form
// state, and the view can reach the private members here.
class WidgetInfo : public QObject {
	Q_OBJECT

	friend class ZIZPropertiesView;

	// This class releases none of these three pointers; fieldProperty is valid only while the view
	// keeps the property list it came from.
	ZIZPropertiesView *ownerView;
	ziz_property_t *fieldProperty;
	QWidget *fieldWidget;

	void BoolChanged(const char *setting);
	void IntChanged(const char *setting);
	void FloatChanged(const char *setting);
	void TextChanged(const char *setting);
	bool PathChanged(const char *setting);
	void ListChanged(const char *setting);
	bool ColorChanged(const char *setting);
	bool FontChanged(const char *setting);
	void GroupChanged(const char *setting);
	void EditableListChanged();
	void ButtonClicked();
	bool FrameRateChanged(const char *setting);

public:
	WidgetInfo(ZIZPropertiesView *view, ziz_property_t *prop, QWidget *widget)
		: ownerView(view), fieldProperty(prop), fieldWidget(widget)
	{
	}

	ziz_property_t *Property() const { return fieldProperty; }
	QWidget *Widget() const { return fieldWidget; }

public slots:
	void ControlChanged();
	void TogglePasswordText(bool show);

	void EditListAdd();
	void EditListAddText();
	void EditListAddFiles();
	void EditListAddDir();
	void EditListRemove();
	void EditListEdit();
	void EditListUp();
	void EditListDown();
};

class ZIZFrameRatePropertyWidget : public QWidget {
	Q_OBJECT

public:
	frame_rate_ranges_t fpsRanges;
	ComboBoxIgnoreScroll *modeCombo = nullptr;
	QStackedWidget *modePages = nullptr;
	QWidget *infoBox = nullptr;
	QLabel *fpsLabel = nullptr;
	QLabel *intervalLabel = nullptr;
	QLabel *rangeMinLabel = nullptr;
	QLabel *rangeMaxLabel = nullptr;
	ComboBoxIgnoreScroll *commonCombo = nullptr;
	ComboBoxIgnoreScroll *rangeCombo = nullptr;
	SpinBoxIgnoreScroll *numeratorBox = nullptr;
	SpinBoxIgnoreScroll *denominatorBox = nullptr;
	bool syncing = false;
	// This pointer and settings stay null until assigned after construction, because the
	// constructor takes no arguments; the widget frees neither.
	const char *settingName = nullptr;
	ziz_data_t *settings = nullptr;
	QLabel *descriptionLabel = nullptr;

	// Passes no parent, so the widget has no owner until a layout or a parent takes it.
	ZIZFrameRatePropertyWidget() = default;
};

class EditableItemDialog : public QDialog {
	QLineEdit *entryEdit;
	QString fileFilter;
	QString defaultPath;

	// The class has no Q_OBJECT, so this can be connected by member pointer or lambda but not by a
	// SLOT() name.
	void BrowseClicked();

public:
	EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter = nullptr,
			   const char *defaultPath = nullptr);

	QString GetText() const;
};
