#pragma once

/* A form generated from an engine property list and bound to one settings
 * object. Every change of a field is written into the settings at once,
 * then the owner's update function runs (unless the list defers updates)
 * and Changed() is emitted; a property whose modified callback asks for it
 * makes the form rebuild itself on a later pass of the event loop, so a
 * field is never destroyed inside its own signal.
 *
 * The view owns its property list and the glue objects of the current
 * form; both are replaced together. GUI thread only. */

#include "scroll-areas.hpp"

#include <ziz.hpp>

#include <memory>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class WidgetInfo;


using PropertiesReloadCallback = ziz_properties_t *(*)(void *obj);
using PropertiesUpdateCallback = void (*)(void *obj, ziz_data_t *settings);

/* The callbacks of a form over a source's (or a filter's) own settings:
 * `obj` is the ziz_source_t. */
inline ziz_properties_t *PropertiesOfSource(void *obj)
{
	return ziz_source_properties(static_cast<ziz_source_t *>(obj));
}
inline void UpdateSource(void *obj, ziz_data_t *settings)
{
	ziz_source_update(static_cast<ziz_source_t *>(obj), settings);
}

class ZIZPropertiesView : public VScrollArea {
	Q_OBJECT

	friend class WidgetInfo;

	struct PropertiesDeleter {
		void operator()(ziz_properties_t *props) const { ziz_properties_destroy(props); }
	};

	QWidget *formWidget = nullptr;
	std::unique_ptr<ziz_properties_t, PropertiesDeleter> propertyList;
	ZIZData settings;
	void *boundObject = nullptr;
	std::string typeId;
	PropertiesReloadCallback reloadFunc;
	PropertiesUpdateCallback updateFunc = nullptr;
	int labelMinWidth = 0;
	std::vector<std::unique_ptr<WidgetInfo>> widgetInfos;
	std::string focusName;
	QWidget *focusWidget = nullptr;
	bool deferUpdates = false;

	QWidget *NewWidget(ziz_property_t *prop, QWidget *widget, const char *signal);

	QWidget *AddCheckbox(ziz_property_t *prop);
	QWidget *AddText(ziz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddPath(ziz_property_t *prop, QFormLayout *layout, QLabel **label);
	void AddInt(ziz_property_t *prop, QFormLayout *layout, QLabel **label);
	void AddFloat(ziz_property_t *prop, QFormLayout *layout, QLabel **label);
	QWidget *AddList(ziz_property_t *prop, bool &warning);
	void AddEditableList(ziz_property_t *prop, QFormLayout *layout, QLabel *&label);
	QWidget *AddButton(ziz_property_t *prop);
	void AddColor(ziz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddFont(ziz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddFrameRate(ziz_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label);
	void AddGroup(ziz_property_t *prop, QFormLayout *layout);

	void AddProperty(ziz_property_t *prop, QFormLayout *layout);

	void Init();

public:
	ZIZPropertiesView(ZIZData settings, void *object, PropertiesReloadCallback reload,
			  PropertiesUpdateCallback update, bool flag = false, int labelMinWidth = 0);
	ZIZPropertiesView(ZIZData settings, const char *typeId, PropertiesReloadCallback reload,
			  int labelMinWidth = 0);
	~ZIZPropertiesView() override;

	bool UpdatesDeferred() const { return deferUpdates; }
	void RunUpdate();
	void GetScrollPos(int &horizontal, int &vertical);
	void SetScrollPos(int horizontal, int vertical);

	/* Borrowed; the settings the fields write. */
	ziz_data_t *GetSettings() const { return settings; }
	/* The glue objects of the current form (tests and owners inspect them). */
	size_t WidgetInfoCount() const { return widgetInfos.size(); }
	const WidgetInfo *GetWidgetInfo(size_t i) const { return widgetInfos[i].get(); }
	QWidget *FormWidget() const { return formWidget; }

	/* Applies a stored font object; `limitSize` caps the point size at
	 * the larger of the font's own size and 28. */
	static void MakeQFont(ziz_data_t *fontObj, QFont &font, bool limitSize = false);

public slots:
	void ReloadProperties();
	void RefreshProperties();
	void SignalChanged();

signals:
	void PropertiesResized();
	void Changed();
	void PropertiesRefreshed();

protected:
	void resizeEvent(QResizeEvent *event) override;
};
