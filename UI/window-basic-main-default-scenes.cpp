/* The canvas every scene-collection load starts from: the four scenes of
 * the live room's tabs, the whiteboard on the first, and the global audio
 * devices on output channels 1 to 6. */

#include "window-basic-main.hpp"

#include "item-widget-helpers.hpp"
#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QComboBox>
#include <QSpinBox>

#include <cstring>
#include <map>
#include <string>

void ZIZBasic::ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc, int channel)
{
	const bool disable = deviceId && strcmp(deviceId, "disabled") == 0;
	ZIZSource source = ZIZSourceTake(ziz_get_output_source(uint32_t(channel)));

	if (source) {
		if (disable) {
			ziz_set_output_source(uint32_t(channel), nullptr);
			return;
		}
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
		if (strcmp(ziz_data_get_string(settings, "device_id"), deviceId) != 0) {
			ZIZData update = ZIZDataTake(ziz_data_create());
			ziz_data_set_string(update, "device_id", deviceId);
			ziz_source_update(source, update);
		}
		return;
	}

	if (disable)
		return;
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(settings, "device_id", deviceId);
	source = ZIZSourceTake(ziz_source_create(sourceId, deviceDesc, settings, nullptr));
	ziz_set_output_source(uint32_t(channel), source);
}

/* A device type is present when it offers at least one device. */
static bool HasDevices(const char *sourceId)
{
	ziz_properties_t *props = ziz_get_source_properties(sourceId);
	if (!props)
		return false;
	ziz_property_t *devices = ziz_properties_get(props, "device_id");
	bool present = devices && ziz_property_list_item_count(devices) > 0;
	ziz_properties_destroy(props);
	return present;
}

void ZIZBasic::CreateFirstRunSources()
{
	ZIZApp *app = CurrentApp();
	if (HasDevices(app->OutputAudioSource()))
		ResetAudioDevice(app->OutputAudioSource(), "default", LocaleText("Basic.DesktopDevice1"), 1);
	if (HasDevices(app->InputAudioSource()))
		ResetAudioDevice(app->InputAudioSource(), "default", LocaleText("Basic.AuxDevice1"), 3);
}

void ZIZBasic::ClearSceneData()
{
	saveDeferCount++;

	CloseDialogs();
	ClearVolumeControls();
	ClearListItems(ui->scenes);
	ui->sources->GetStm()->Clear();
	ClearQuickTransitions();
	transitionSignals.clear();
	ui->transitions->clear();
	/* The box held its reference. */
	fadeTransition = nullptr;

	for (uint32_t channel = 0; channel <= 6; channel++)
		ziz_set_output_source(channel, nullptr);

	lastScene = nullptr;
	swapScene = nullptr;
	SetProgramScene(nullptr);

	ziz_enum_all_sources(
		[](void *, ziz_source_t *source) {
			ziz_source_remove(source);
			return true;
		},
		nullptr);

	saveDeferCount--;

	blog(LOG_INFO, "All scene data cleared");
	blog(LOG_INFO, "------------------------------------------------");
}

void ZIZBasic::CreateDefaultScene(bool firstStart)
{
	ClearSceneData();
	InitDefaultTransitions();
	CreateDefaultQuickTransitions();
	ui->transitionDuration->setValue(300);
	SetTransition(fadeTransition);

	const QString tabSceneName = LocaleQText("Basic.Main.DefaultSceneName.Text");

	if (firstStart)
		CreateFirstRunSources();

	/* Each creation lists the scene at once; the list keeps it alive. */
	for (int n = 4; n >= 1; n--) {
		QByteArray name = (tabSceneName.contains("%1") ? tabSceneName.arg(n) : tabSceneName).toUtf8();
		ziz_scene_release(ziz_scene_create(name.constData()));
	}

	ZIZSource first;
	if (QListWidgetItem *item = ui->scenes->item(ui->scenes->count() - 1))
		first = ziz_scene_get_source(item->data(Qt::UserRole).value<ZIZScene>());
	SetCurrentScene(first, true, false);

	addWhiteboardSource();

	/* In studio mode the switch above only made the first scene the
	 * preview: the program, and so the stream, must not stay empty. It
	 * shows the scene itself, not a copy of the still empty scene, so
	 * what the lecturer adds goes out before the first transition. */
	if (previewProgramMode)
		ProgramTakesCurrentScene(false);
}

/* Reports in the log which saved devices this machine still offers; it
 * changes nothing. */
void ZIZBasic::LoadAllAudioDevice(ziz_data_t *data)
{
	std::map<std::string, std::string> names;
	for (const char *type : {CurrentApp()->InputAudioSource(), CurrentApp()->OutputAudioSource()}) {
		ziz_properties_t *props = ziz_get_source_properties(type);
		ziz_property_t *devices = props ? ziz_properties_get(props, "device_id") : nullptr;
		size_t count = devices ? ziz_property_list_item_count(devices) : 0;
		for (size_t i = 0; i < count; i++) {
			const char *id = ziz_property_list_item_string(devices, i);
			const char *name = ziz_property_list_item_name(devices, i);
			if (id)
				names.emplace(id, name ? name : "");
		}
		ziz_properties_destroy(props);
	}

	for (int i = 0; i < 6; i++) {
		const int channel = i + 1;
		ZIZData entry = ZIZDataTake(ziz_data_get_obj(data, LocaleText(kAudioChannelKeys[i])));
		if (!entry) {
			blog(LOG_INFO, "PeintAudioDevices channel:%d name:Disabled", channel);
			continue;
		}
		ZIZData settings = ZIZDataTake(ziz_data_get_obj(entry, "settings"));
		if (!settings || !ziz_data_has_user_value(settings, "device_id")) {
			blog(LOG_WARNING, "PeintAudioDevices channel:%d Get Ziz Source Setting Data Error", channel);
			continue;
		}
		auto found = names.find(ziz_data_get_string(settings, "device_id"));
		if (found != names.end())
			blog(LOG_INFO, "PeintAudioDevices channel:%d name:%s", channel, found->second.c_str());
		else
			blog(LOG_INFO,
			     "PeintAudioDevices channel:%d  Not find the previously saved audio device,The current is "
			     "Disabled",
			     channel);
	}
}
