/*
 * Turns the engine's property list of a camera source into rows of a combo box and writes the
 * user's choice back into the source settings. Camera loads the list, fills the box and tells the
 * dialog whether a camera was found. CameraInfo listens to the box, stores the new value and, if
 * the engine reports that the properties changed with it, asks Camera to go through the list
 * again.
 */
#include "device-test-camera.hpp"

#include "device-test-widget.hpp"

#include <QComboBox>
#include <QStandardItemModel>

Camera::Camera(ZIZData settings, void *obj, ReloadFn reload, UpdateFn update, QComboBox *combo_,
	       DeviceTest_widgit *owner_)
	: owner(owner_),
	  boundSettings(settings),
	  boundObject(obj),
	  reloadFn(reload),
	  updateFn(update),
	  combo(combo_)
{
	// Runs at once, so the combo box is filled and the owner may get its verdict before the
	// constructor returns.
	ReloadProperties();
}

Camera::~Camera()
{
	delete listInfo;
	ziz_properties_destroy(propertyList);
}

void Camera::ReloadProperties()
{
	ziz_properties_t *fresh = nullptr;
	if (boundObject) {
		fresh = reloadFn(boundObject);
	} else {
		fresh = reloadFn(const_cast<char *>(typeId.c_str()));
		if (fresh)
			ziz_properties_apply_settings(fresh, boundSettings);
	}
	ziz_properties_destroy(propertyList);
	propertyList = fresh;
	deferUpdates = propertyList && (ziz_properties_get_flags(propertyList) & ZIZ_PROPERTIES_DEFER_UPDATE);
	RefreshProperties();
}

void Camera::AddProperty(ziz_property_t *property)
{
	bool warning = false;
	if (ziz_property_visible(property) && ziz_property_get_type(property) == ZIZ_PROPERTY_LIST)
		AddList(property, warning);
}

void Camera::RefreshProperties()
{
	ziz_property_t *property = propertyList ? ziz_properties_first(propertyList) : nullptr;
	while (property) {
		AddProperty(property);
		ziz_property_next(&property);
	}
	if (updateFn && !deferUpdates)
		updateFn(boundObject, boundSettings);
}

void Camera::AddList(ziz_property_t *property, bool &)
{
	if (!combo || strcmp(ziz_property_name(property), "device") != 0)
		return;

	const size_t count = ziz_property_list_item_count(property);
	const ziz_combo_format format = ziz_property_list_format(property);
	for (size_t i = 0; i < count; i++) {
		const QString name = QString::fromUtf8(ziz_property_list_item_name(property, i));
		// Rows are matched by name, so a refresh adds only new ones.
		if (combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
			continue;
		QVariant data;
		if (format == ZIZ_COMBO_FORMAT_STRING)
			data = QByteArray(ziz_property_list_item_string(property, i));
		else if (format == ZIZ_COMBO_FORMAT_FLOAT)
			data = ziz_property_list_item_float(property, i);
		else if (format == ZIZ_COMBO_FORMAT_INT)
			data = qlonglong(ziz_property_list_item_int(property, i));
		combo->addItem(name, data);
		if (ziz_property_list_item_disabled(property, i)) {
			auto *model = qobject_cast<QStandardItemModel *>(combo->model());
			// Clearing all flags keeps the row visible but not selectable.
			if (QStandardItem *item = model ? model->item(combo->count() - 1) : nullptr)
				item->setFlags(Qt::NoItemFlags);
		}
	}

	// A list of 0 or 1 entries counts as no camera, and its rows give way to a single notice.
	if (count >= 2) {
		owner->setCameraVerdict(true);
		if (!listInfo) {
			// Made once and connected after the first filling, so adding those rows does not reach
			// ControlChanged.
			listInfo = new CameraInfo(this, property, combo);
			connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), listInfo,
				&CameraInfo::ControlChanged);
		}
	} else {
		combo->clear();
		combo->addItem(QString::fromUtf8("未找到摄像设备"));
		owner->setCameraVerdict(false);
	}
}

CameraInfo::CameraInfo(Camera *view_, ziz_property_t *property_, QComboBox *combo_)
	: view(view_), property(property_), combo(combo_)
{
}

void CameraInfo::ControlChanged()
{
	// The new value is stored first, because the check below looks at the settings. The refresh is
	// queued so the box is not changed inside its own signal.
	if (ziz_property_get_type(property) == ZIZ_PROPERTY_LIST)
		ListChanged(ziz_property_name(property));
	if (ziz_property_modified(property, view->settings()))
		QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
}

void CameraInfo::ListChanged(const char *setting)
{
	ziz_data_t *settings = view->settings();
	const ziz_combo_format format = ziz_property_list_format(property);
	QVariant value;
	if (ziz_property_list_type(property) == ZIZ_COMBO_TYPE_EDITABLE) {
		value = combo->currentText().toUtf8();
	} else {
		// With no row selected the setting keeps its value.
		if (combo->currentIndex() < 0)
			return;
		value = combo->currentData(Qt::UserRole);
	}

	if (format == ZIZ_COMBO_FORMAT_STRING) {
		ziz_data_set_string(settings, setting, value.toByteArray().constData());
	} else if (format == ZIZ_COMBO_FORMAT_FLOAT) {
		bool ok = false;
		// A value that is not a number is stored as 0.
		double number = value.toDouble(&ok);
		ziz_data_set_double(settings, setting, ok ? number : 0.0);
	} else if (format == ZIZ_COMBO_FORMAT_INT) {
		bool ok = false;
		qlonglong number = value.toLongLong(&ok);
		ziz_data_set_int(settings, setting, ok ? number : 0);
	}
}
