#pragma once

/* The device test's camera half: Camera fills the dialog's camera list from
 * the "device" list property of the camera source, decides the camera
 * verdict (a list of at least two entries: the placeholder and a device),
 * and its CameraInfo writes the chosen entry back into the source's settings
 * and updates the source. The source is the live one, so a choice made here
 * stays in force after the dialog.
 *
 * A reduced property view: only list properties, and only "device". GUI
 * thread only; the refresh after a choice is queued. */

#include <ziz.hpp>

#include <QObject>
#include <QPointer>

#include <string>

class CameraInfo;
class DeviceTest_widgit;
class QComboBox;

class Camera : public QObject {
	Q_OBJECT

public:
	using ReloadFn = ziz_properties_t *(*)(void *obj);
	using UpdateFn = void (*)(void *obj, ziz_data_t *settings);

	/* `obj` is the source handed to the two functions; `combo` and `owner`
	 * are borrowed and outlive the chooser. Fills the list at once. */
	Camera(ZIZData settings, void *obj, ReloadFn reloadFn, UpdateFn updateFn, QComboBox *combo,
	       DeviceTest_widgit *owner);
	~Camera() override;

	void AddList(ziz_property_t *property, bool &warning);
	/* AddList for a visible list property; the refresh walks the list
	 * through it. */
	void AddProperty(ziz_property_t *property);

	CameraInfo *listControl() const { return listInfo; }
	ziz_data_t *settings() const { return boundSettings; }

signals:
	/* A full property view's signals; this chooser never emits them. */
	void PropertiesResized();
	void Changed();
	void CameraStatusChanged();

public slots:
	void ReloadProperties();
	void RefreshProperties();

private:
	DeviceTest_widgit *owner;
	ziz_properties_t *propertyList = nullptr;
	ZIZData boundSettings;
	void *boundObject;
	std::string typeId;
	ReloadFn reloadFn;
	UpdateFn updateFn;
	bool deferUpdates = false;
	QPointer<QComboBox> combo;
	CameraInfo *listInfo = nullptr;
};

class CameraInfo : public QObject {
	Q_OBJECT

public:
	CameraInfo(Camera *view, ziz_property_t *property, QComboBox *combo);

	/* Writes the current entry into the settings under `setting`. */
	void ListChanged(const char *setting);

public slots:
	void ControlChanged();

private:
	Camera *view;
	ziz_property_t *property;
	QComboBox *combo;
};
