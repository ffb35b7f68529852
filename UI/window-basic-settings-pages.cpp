/* The General, Audio, Video, Hotkeys and Advanced pages. Their widgets are
 * hooked and their change slots run; loading and saving them is not built
 * yet, so they keep the form's state and write nothing. GUI thread. */

#include "window-basic-settings.hpp"

#include "ui_ZIZBasicSettings.h"

void ZIZBasicSettings::LoadGeneralSettings() {}
void ZIZBasicSettings::LoadLanguageList() {}
void ZIZBasicSettings::LoadThemeList() {}
void ZIZBasicSettings::LoadRendererList() {}
void ZIZBasicSettings::SaveGeneralSettings() {}

void ZIZBasicSettings::LoadAudioSettings() {}
void ZIZBasicSettings::LoadAudioDevices() {}
void ZIZBasicSettings::LoadListValues(QComboBox *, ziz_property_t *, int) {}
void ZIZBasicSettings::SaveAudioSettings() {}
void ZIZBasicSettings::SurroundWarning(int) {}
void ZIZBasicSettings::SpeakerLayoutChanged(int) {}

void ZIZBasicSettings::LoadVideoSettings() {}
void ZIZBasicSettings::LoadResolutionLists() {}
void ZIZBasicSettings::LoadFPSData() {}
void ZIZBasicSettings::LoadDownscaleFilters() {}
void ZIZBasicSettings::ResetDownscales(uint32_t, uint32_t) {}
void ZIZBasicSettings::SaveVideoSettings() {}
void ZIZBasicSettings::on_baseResolution_editTextChanged(const QString &) {}
void ZIZBasicSettings::on_outputResolution_editTextChanged(const QString &) {}
void ZIZBasicSettings::VideoChangedResolution()
{
	if (!loading)
		VideoChanged();
}

void ZIZBasicSettings::LoadHotkeySettings(ziz_hotkey_id) {}
void ZIZBasicSettings::SaveHotkeySettings() {}
void ZIZBasicSettings::HotkeysChanged()
{
	if (!loading)
		hotkeysChanged = false;
}

void ZIZBasicSettings::LoadColorRanges() {}
void ZIZBasicSettings::FillAudioMonitoringDevices() {}
void ZIZBasicSettings::LoadAdvancedSettings() {}
void ZIZBasicSettings::SaveAdvancedSettings() {}
void ZIZBasicSettings::on_colorFormat_currentIndexChanged(const QString &) {}
void ZIZBasicSettings::on_filenameFormatting_textEdited(const QString &) {}
void ZIZBasicSettings::on_disableOSXVSync_clicked() {}
