/* The General, Audio, Video and Advanced pages: what they load from the
 * profile and the global configuration, what they keep consistent while
 * edited, and what they write and apply when saved. A stored value a list
 * no longer offers stays selected through an extra item. GUI thread. */

#include "window-basic-settings.hpp"

#include "platform.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"
#include "ziz-config.hpp"
#include "ziz-locale.hpp"

#include "ui_ZIZBasicSettings.h"

#include <util/base.h>
#include <util/config-file.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>

#include <cmath>
#include <cstring>
#include <strings.h>

// Moves settings between config stores and widgets, in pairs of load and save methods that must
// agree on keys, list positions and item data. Loads raise the shared loading flag while they fill
// widgets, so that slots fired by the filling neither ask questions nor mark a page as changed.
// Edits then pass through slots that keep dependent widgets in step, such as the output sizes that
// follow the canvas size. Saves mostly write just the widgets reported by WidgetChanged, and store
// a value before telling the main window, a projector or the audio engine to pick it up. Audio
// devices take another path: they are read from the live output sources and handed back through
// ResetAudioDevice.
static QString Utf8(const char *text)
{
	// A null pointer becomes an empty string, so results of config and property lookups can be
	// passed in unchecked.
	return QString::fromUtf8(text ? text : "");
}

/* ---- general ---------------------------------------------------------------------- */

static QString DefaultThemeName()
{
	// The label is half translated, so both the load and the save path must call this function to
	// recognise the entry; the stored name is plain "Dark".
	return QString("Dark ") + LocaleQText("Default");
}

// Shows language names but keeps the locale code as item data, which is what SaveGeneralSettings
// stores.
void ZIZBasicSettings::LoadLanguageList()
{
	const char *current = CurrentApp()->GetLocale();
	ui->language->clear();
	try {
		for (const auto &[code, name] : GetLocaleNames()) {
			ui->language->addItem(Utf8(name.c_str()), Utf8(code.c_str()));
			if (code == current)
				ui->language->setCurrentIndex(ui->language->count() - 1);
		}
	} catch (const char *key) {
		/* Without the locale list the dialog still opens. */
		blog(LOG_WARNING, "Settings: the language list is not available (%s)", key);
		// The exception may arrive after some rows were added, so the list is emptied first. The
		// current locale then stands in as both label and data, which lets a save write back a
		// valid code.
		ui->language->clear();
		ui->language->addItem(Utf8(current), Utf8(current));
		return;
	}
	// Sorting comes after the selection was made. The combo box tracks its current row with a
	// persistent index, so the chosen language stays chosen when its row moves.
	ui->language->model()->sort(0);
}

/* Theme names of "*.qss" files in a folder, in listing order. */
static QStringList ThemeNames(const QString &folder)
{
	QStringList names;
	// The name ends at the first dot, so "Blue.qss" gives "Blue" and "Blue.v2.qss" gives "Blue" as
	// well.
	for (const QString &file : QDir(folder).entryList(QStringList{"*.qss"}, QDir::Files))
		names << file.section('.', 0, 0);
	return names;
}

// Lists the themes of the user's config folder first, then those of the data folder, and selects
// the one in use. A data theme whose name the user folder also has is left out, so the name
// appears once.
void ZIZBasicSettings::LoadThemeList()
{
	// Keeps the theme in use at load time in a member, apart from whatever is selected in the list
	// afterwards.
	savedTheme = CurrentApp()->GetTheme();
	ui->theme->clear();

	QSet<QString> userNames;
	char path[512];
	// A result of zero or less means there is no usable path; the list then holds the data
	// folder's themes alone.
	if (GetConfigPath(path, sizeof(path), "rur-evuvid/themes/") > 0) {
		for (const QString &name : ThemeNames(Utf8(path))) {
			userNames.insert(name);
			ui->theme->addItem(name);
		}
	}
	std::string dataPath;
	GetDataFilePath("themes/", dataPath);
	for (QString name : ThemeNames(Utf8(dataPath.c_str()))) {
		// The data folder's "Dark" is listed under the default label even if the user folder has a
		// "Dark" too, since the two labels differ. A data file called "Default" is never listed.
		if (name == "Dark")
			name = DefaultThemeName();
		else if (userNames.contains(name) || name == "Default")
			continue;
		ui->theme->addItem(name);
	}

	// The stored name has to go through the same renaming as the list entries, or the search for
	// "Dark" would miss the default entry.
	QString current = Utf8(savedTheme.c_str());
	if (current == "Dark")
		current = DefaultThemeName();
	const int idx = ui->theme->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (idx != -1)
		ui->theme->setCurrentIndex(idx);
}

void ZIZBasicSettings::LoadRendererList() {}

// Ties a check box to its config key. The box is a pointer to a member of the generated form
// class, so the tables can be static and are resolved against a dialog's own form with
// ui.get()->*box.
struct GlobalBox {
	QCheckBox *Ui_ZIZBasicSettings::*box;
	const char *key;
};

/* The global.ini "BasicWindow" boxes of the general page, in save order. */
static const GlobalBox kSnapBoxes[] = {{&Ui_ZIZBasicSettings::snappingEnabled, "SnappingEnabled"},
				      {&Ui_ZIZBasicSettings::screenSnapping, "ScreenSnapping"},
				      {&Ui_ZIZBasicSettings::centerSnapping, "CenterSnapping"},
				      {&Ui_ZIZBasicSettings::sourceSnapping, "SourceSnapping"}};
static const GlobalBox kOverflowBoxes[] = {{&Ui_ZIZBasicSettings::overflowAlwaysVisible, "OverflowAlwaysVisible"},
					   {&Ui_ZIZBasicSettings::overflowHide, "OverflowHidden"},
					   {&Ui_ZIZBasicSettings::overflowSelectionHide, "OverflowSelectionHidden"},
					   {&Ui_ZIZBasicSettings::doubleClickSwitch, "TransitionOnDoubleClick"}};
// Unlike the boxes in the other tables, these are written on every save of the page, changed or
// not.
static const GlobalBox kAlwaysBoxes[] = {{&Ui_ZIZBasicSettings::warnBeforeStreamStart, "WarnBeforeStartingStream"},
					 {&Ui_ZIZBasicSettings::warnBeforeStreamStop, "WarnBeforeStoppingStream"},
					 {&Ui_ZIZBasicSettings::hideProjectorCursor, "HideProjectorCursor"},
					 {&Ui_ZIZBasicSettings::projectorAlwaysOnTop, "ProjectorAlwaysOnTop"}};
static const GlobalBox kOutputBoxes[] = {{&Ui_ZIZBasicSettings::recordWhenStreaming, "RecordWhenStreaming"},
					 {&Ui_ZIZBasicSettings::keepRecordStreamStops, "KeepRecordingWhenStreamStops"},
					 {&Ui_ZIZBasicSettings::replayWhileStreaming, "ReplayBufferWhileStreaming"},
					 {&Ui_ZIZBasicSettings::keepReplayStreamStops, "KeepReplayBufferStreamStops"},
					 {&Ui_ZIZBasicSettings::systemTrayEnabled, "SysTrayEnabled"},
					 {&Ui_ZIZBasicSettings::systemTrayWhenStarted, "SysTrayWhenStarted"},
					 {&Ui_ZIZBasicSettings::systemTrayAlways, "SysTrayMinimizeToTray"},
					 {&Ui_ZIZBasicSettings::saveProjectors, "SaveProjectors"}};
// A change to one of these also rebuilds the main window's interface through ResetUI.
static const GlobalBox kStudioBoxes[] = {{&Ui_ZIZBasicSettings::studioPortraitLayout, "StudioPortraitLayout"},
					 {&Ui_ZIZBasicSettings::prevProgLabelToggle, "StudioModeLabels"}};
// A change to one of these also refreshes the open multiview projectors, as does a change of the
// multiview layout.
static const GlobalBox kMultiviewBoxes[] = {{&Ui_ZIZBasicSettings::multiviewMouseSwitch, "MultiviewMouseSwitch"},
					    {&Ui_ZIZBasicSettings::multiviewDrawNames, "MultiviewDrawNames"},
					    {&Ui_ZIZBasicSettings::multiviewDrawAreas, "MultiviewDrawAreas"}};

void ZIZBasicSettings::LoadGeneralSettings()
{
	loading = true;
	config_t *global = AppGlobalConfig();
	LoadLanguageList();
	LoadThemeList();

	ui->enableAutoUpdates->setChecked(config_get_bool(global, "General", "EnableAutoUpdates"));
	ui->openStatsOnStartup->setChecked(config_get_bool(mainWindow->Config(), "General", "OpenStatsOnStartup"));
	// Takes a pointer range because the tables differ in length and so in array type.
	auto load = [&](const GlobalBox *begin, const GlobalBox *end) {
		for (const GlobalBox *b = begin; b != end; b++)
			(ui.get()->*(b->box))->setChecked(config_get_bool(global, "BasicWindow", b->key));
	};
	load(std::begin(kAlwaysBoxes), std::end(kAlwaysBoxes));
	load(std::begin(kOutputBoxes), std::end(kOutputBoxes));
	load(std::begin(kSnapBoxes), std::end(kSnapBoxes));
	load(std::begin(kOverflowBoxes), std::end(kOverflowBoxes));
	load(std::begin(kStudioBoxes), std::end(kStudioBoxes));
	load(std::begin(kMultiviewBoxes), std::end(kMultiviewBoxes));
	ui->snapDistance->setValue(config_get_double(global, "BasicWindow", "SnapDistance"));

	ui->multiviewLayout->clear();
	// The position in this array is the number stored under "MultiviewLayout", so 2 means the left
	// vertical layout. Reordering the entries would change the meaning of stored profiles; new
	// ones belong at the end, with the loop bound raised.
	const char *layouts[] = {"Basic.Settings.General.MultiviewLayout.Horizontal.Top",
				 "Basic.Settings.General.MultiviewLayout.Horizontal.Bottom",
				 "Basic.Settings.General.MultiviewLayout.Vertical.Left",
				 "Basic.Settings.General.MultiviewLayout.Vertical.Right",
				 "Basic.Settings.General.MultiviewLayout.Horizontal.Extended.Top"};
	for (int i = 0; i < 5; i++)
		ui->multiviewLayout->addItem(LocaleQText(layouts[i]), i);
	// The stored number can serve directly as a row index because each row's data equals its
	// position.
	ui->multiviewLayout->setCurrentIndex((int)config_get_int(global, "BasicWindow", "MultiviewLayout"));
	loading = false;
}

void ZIZBasicSettings::SaveGeneralSettings()
{
	config_t *global = AppGlobalConfig();
	if (WidgetChanged(ui->language))
		config_set_string(global, "General", "Language",
				  ui->language->currentData().toString().toUtf8().constData());
	if (WidgetChanged(ui->theme)) {
		QString theme = ui->theme->currentText();
		// Reverses the renaming done by LoadThemeList, so that neither the config nor SetTheme
		// sees the translated label.
		if (theme == DefaultThemeName())
			theme = "Dark";
		config_set_string(global, "General", "CurrentTheme", theme.toUtf8().constData());
		CurrentApp()->SetTheme(theme.toStdString());
	}
	if (WidgetChanged(ui->enableAutoUpdates))
		config_set_bool(global, "General", "EnableAutoUpdates", ui->enableAutoUpdates->isChecked());
	if (WidgetChanged(ui->openStatsOnStartup))
		config_set_bool(mainWindow->Config(), "General", "OpenStatsOnStartup",
				ui->openStatsOnStartup->isChecked());

	// With always set, the box is written without asking WidgetChanged.
	auto save = [&](const GlobalBox &b, bool always) {
		QCheckBox *box = ui.get()->*(b.box);
		if (always || WidgetChanged(box))
			config_set_bool(global, "BasicWindow", b.key, box->isChecked());
	};
	for (const GlobalBox &b : kSnapBoxes)
		save(b, false);
	if (WidgetChanged(ui->snapDistance))
		config_set_double(global, "BasicWindow", "SnapDistance", ui->snapDistance->value());
	for (const GlobalBox &b : kOverflowBoxes)
		save(b, false);
	for (const GlobalBox &b : kAlwaysBoxes)
		save(b, true);
	for (const GlobalBox &b : kOutputBoxes)
		save(b, false);
	for (const GlobalBox &b : kStudioBoxes) {
		// The change test is made here because it also decides about ResetUI; save is then told to
		// write without testing again. The value is stored before the reset, and with both boxes
		// changed the reset runs twice.
		if (!WidgetChanged(ui.get()->*(b.box)))
			continue;
		save(b, true);
		mainWindow->ResetUI();
	}
	bool multiview = false;
	for (const GlobalBox &b : kMultiviewBoxes) {
		// The short circuit skips just the test once a change was found. The save stays a separate
		// statement so that later boxes are still written.
		multiview = multiview || WidgetChanged(ui.get()->*(b.box));
		save(b, false);
	}
	if (WidgetChanged(ui->multiviewLayout)) {
		config_set_int(global, "BasicWindow", "MultiviewLayout", ui->multiviewLayout->currentData().toInt());
		multiview = true;
	}
	// Runs once, after all multiview keys are stored, however many of them changed.
	if (multiview)
		ZIZProjector::UpdateMultiviewProjectors();
}

/* ---- audio ------------------------------------------------------------------------ */

static const char *const kChannelSetups[] = {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"};

// True for layouts with more than two channels. It compares the visible item text, so those rows
// must keep these exact, untranslated names. An empty text, as itemText returns for a bad index,
// gives false.
bool IsMultichannelLayout(const QString &text)
{
	for (const char *name : {"2.1", "4.0", "4.1", "5.1", "7.1"})
		if (text == name)
			return true;
	return false;
}

void ZIZBasicSettings::LoadAudioSettings()
{
	config_t *config = mainWindow->Config();
	const uint64_t sampleRate = config_get_uint(config, "Audio", "SampleRate");
	const char *speakers = config_get_string(config, "Audio", "ChannelSetup");
	const double decay = config_get_double(config, "Audio", "MeterDecayRate");
	const uint64_t peakType = config_get_uint(config, "Audio", "PeakMeterType");
	// Raised before the first widget is set, so that selecting a stored surround layout makes
	// SurroundWarning remember the index instead of asking the user.
	loading = true;

	// Any rate other than 48000 is shown as 44.1 kHz.
	const int rateIdx = ui->sampleRate->findText(sampleRate == 48000 ? "48khz" : "44.1khz");
	if (rateIdx != -1)
		ui->sampleRate->setCurrentIndex(rateIdx);

	// Row 1 is Stereo and is the fallback for a missing or unknown name, which is why the loop has
	// no need to compare it.
	int speakerIdx = 1;
	for (int i = 0; i < 7; i++)
		if (speakers && i != 1 && strcmp(speakers, kChannelSetups[i]) == 0)
			speakerIdx = i;
	ui->channelSetup->setCurrentIndex(speakerIdx);

	// The rows stand for 23.53, 11.76 and 8.57 in that order, and SaveAudioSettings writes the
	// same literals. The comparison is exact, so any other stored rate shows as row 0.
	ui->meterDecayRate->setCurrentIndex(decay == 11.76 ? 1 : decay == 8.57 ? 2 : 0);
	ui->peakMeterType->setCurrentIndex((int)peakType);

	LoadAudioDevices();
	loading = false;
}

// Fills one device box and selects the device of the source on output channel index. The entries
// are appended without clearing the box. A null prop leaves just the "disabled" entry, plus an
// unknown device if the channel has one.
void ZIZBasicSettings::LoadListValues(QComboBox *widget, ziz_property_t *prop, int index)
{
	QString deviceId;
	bool haveId = false;
	// Both the source and its settings are references owned here and released below. The device id
	// is copied into a QString before the settings go away.
	if (ziz_source_t *source = ziz_get_output_source(index)) {
		if (ziz_data_t *settings = ziz_source_get_settings(source)) {
			deviceId = Utf8(ziz_data_get_string(settings, "device_id"));
			haveId = true;
			ziz_data_release(settings);
		}
		ziz_source_release(source);
	}

	widget->addItem(LocaleQText("Basic.Settings.Audio.Disabled"), QString("disabled"));
	const size_t count = prop ? ziz_property_list_item_count(prop) : 0;
	for (size_t i = 0; i < count; i++)
		widget->addItem(Utf8(ziz_property_list_item_name(prop, i)), Utf8(ziz_property_list_item_string(prop, i)));

	// No source on the channel means no device is in use, so the selection is left alone; a box
	// that was empty before shows its first entry, "disabled".
	if (!haveId)
		return;
	const int idx = widget->findData(deviceId);
	if (idx != -1) {
		widget->setCurrentIndex(idx);
	} else {
		/* An unplugged device stays chosen. */
		widget->insertItem(0, LocaleQText("Basic.Settings.Audio.UnknownAudioDevice"), deviceId);
		widget->setCurrentIndex(0);
	}
}

void ZIZBasicSettings::LoadAudioDevices()
{
	// The two source types come from the platform's app object. If a type yields no properties its
	// boxes stay unfilled, and SaveAudioSettings later sends an empty id for a box without a
	// current row.
	const char *inputType = CurrentApp()->InputAudioSource();
	const char *outputType = CurrentApp()->OutputAudioSource();
	if (ziz_properties_t *input = ziz_get_source_properties(inputType)) {
		ziz_property_t *devices = ziz_properties_get(input, "device_id");
		QComboBox *boxes[] = {ui->auxAudioDevice1, ui->auxAudioDevice2, ui->auxAudioDevice3, ui->auxAudioDevice4};
		// Output channels 1 and 2 carry desktop audio and 3 to 6 the auxiliary inputs, so box 0
		// maps to channel 3. SaveAudioSettings uses the same numbering.
		for (int i = 0; i < 4; i++)
			LoadListValues(boxes[i], devices, i + 3);
		// The device list belongs to the properties object, so it is destroyed after the last box
		// has copied its names and ids.
		ziz_properties_destroy(input);
	}
	if (ziz_properties_t *output = ziz_get_source_properties(outputType)) {
		ziz_property_t *devices = ziz_properties_get(output, "device_id");
		LoadListValues(ui->desktopAudioDevice1, devices, 1);
		LoadListValues(ui->desktopAudioDevice2, devices, 2);
		ziz_properties_destroy(output);
	}
}

// Asks for confirmation when the layout goes from mono or stereo to a multichannel one. Switching
// between multichannel layouts, say 5.1 to 7.1, or back to stereo passes without a question.
// lastChannelSetupIdx holds the last accepted row.
void ZIZBasicSettings::SurroundWarning(int index)
{
	if (index == -1 || index == lastChannelSetupIdx)
		return;
	if (loading) {
		lastChannelSetupIdx = index;
		return;
	}
	const bool multi = IsMultichannelLayout(ui->channelSetup->itemText(index));
	const bool wasMulti = IsMultichannelLayout(ui->channelSetup->itemText(lastChannelSetupIdx));
	if (multi && !wasMulti) {
		const QString text = LocaleQText("Basic.Settings.ProgramRestart") + "\n\n" +
				     LocaleQText("Basic.Settings.Audio.MultichannelWarning") + "\n\n" +
				     LocaleQText("Basic.Settings.Audio.MultichannelWarning.Confirm");
		const QMessageBox::StandardButton answer =
			ZIZMessageBox::question(this, LocaleQText("Basic.Settings.Audio.MultichannelWarning.Title"), text,
						QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		if (answer == QMessageBox::No) {
			// The box is still announcing its change when this slot runs, so the old row is
			// restored through the event loop, after the other slots have finished. Since
			// lastChannelSetupIdx was not advanced, the restoring change meets the early return at
			// the top and asks nothing.
			QMetaObject::invokeMethod(ui->channelSetup, "setCurrentIndex", Qt::QueuedConnection,
						  Q_ARG(int, lastChannelSetupIdx));
			return;
		}
	}
	lastChannelSetupIdx = index;
}

// Fits the audio bitrate lists of the simple output and the six advanced tracks to the channel
// layout. Multichannel layouts get the full list; mono and stereo are limited to 320.
void ZIZBasicSettings::SpeakerLayoutChanged(int index)
{
	const QString text = ui->channelSetup->itemText(index);
	std::initializer_list<QComboBox *> boxes = {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate,
						    ui->advOutTrack2Bitrate,  ui->advOutTrack3Bitrate,
						    ui->advOutTrack4Bitrate,  ui->advOutTrack5Bitrate,
						    ui->advOutTrack6Bitrate};
	// This branch widens the choices and returns before the writes below, so no bitrate is stored
	// from here.
	if (IsMultichannelLayout(text)) {
		ui->audioMsg_2->setText(LocaleQText("Basic.Settings.Audio.MultichannelWarning.Enabled") + "\n\n" +
					LocaleQText("Basic.Settings.Audio.MultichannelWarning"));
		PopulateAACBitrates(boxes);
		return;
	}
	ui->audioMsg_2->setText(QString());
	RestrictResetBitrates(boxes, 320);
	/* No combo may keep a bitrate the layout does not allow. */
	SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
	QComboBox *tracks[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
			       ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
	for (int i = 0; i < 6; i++) {
		// Keys count from 1: tracks[0] is stored as "Track1Bitrate" and tracks[5] as
		// "Track6Bitrate".
		const std::string key = "Track" + std::to_string(i + 1) + "Bitrate";
		SaveCombo(tracks[i], "AdvOut", key.c_str());
	}
}

void ZIZBasicSettings::SaveAudioSettings()
{
	config_t *config = mainWindow->Config();
	if (WidgetChanged(ui->sampleRate))
		config_set_uint(config, "Audio", "SampleRate", ui->sampleRate->currentText() == "48khz" ? 48000 : 44100);
	if (WidgetChanged(ui->channelSetup)) {
		const int idx = ui->channelSetup->currentIndex();
		// An empty selection has index -1, which must not reach the array; it is stored as
		// "Stereo", matching the fallback used on load.
		config_set_string(config, "Audio", "ChannelSetup", idx >= 0 && idx < 7 ? kChannelSetups[idx] : "Stereo");
	}
	if (WidgetChanged(ui->meterDecayRate)) {
		const int idx = ui->meterDecayRate->currentIndex();
		// Must stay the mirror of the row mapping in LoadAudioSettings. The rate is stored first
		// because the update call below receives no value.
		config_set_double(config, "Audio", "MeterDecayRate", idx == 2 ? 8.57 : idx == 1 ? 11.76 : 23.53);
		mainWindow->UpdateVolumeControlsDecayRate();
	}
	if (WidgetChanged(ui->peakMeterType)) {
		config_set_uint(config, "Audio", "PeakMeterType", ui->peakMeterType->currentIndex());
		mainWindow->UpdateVolumeControlsPeakMeterType();
	}

	struct Channel {
		QComboBox *box;
		bool desktop;
		const char *name;
	};
	const Channel channels[] = {{ui->desktopAudioDevice1, true, "Basic.DesktopDevice1"},
				    {ui->desktopAudioDevice2, true, "Basic.DesktopDevice2"},
				    {ui->auxAudioDevice1, false, "Basic.AuxDevice1"},
				    {ui->auxAudioDevice2, false, "Basic.AuxDevice2"},
				    {ui->auxAudioDevice3, false, "Basic.AuxDevice3"},
				    {ui->auxAudioDevice4, false, "Basic.AuxDevice4"}};
	// Each of the six channels is reset on every save, without a change test. The order of the
	// table matters: i + 1 is the output channel, so auxAudioDevice1 at i = 2 becomes channel 3.
	for (int i = 0; i < 6; i++) {
		const Channel &c = channels[i];
		const QString id = c.box->currentIndex() == -1 ? QString() : c.box->currentData().toString();
		mainWindow->ResetAudioDevice(c.desktop ? CurrentApp()->OutputAudioSource()
						       : CurrentApp()->InputAudioSource(),
					     id.toUtf8().constData(), LocaleText(c.name), i + 1);
	}
	// The device choices were not written to the profile above, so the project is saved once all
	// six channels are set.
	mainWindow->SaveProject();
}

/* ---- video ------------------------------------------------------------------------ */

/* "width x height" with spaces allowed around the parts and a letter x of
 * either case. A digit run that does not fit in 32 bits is invalid. */
bool ConvertResText(const char *res, uint32_t &cx, uint32_t &cy)
{
	// Null is read as an empty text, which fails at the first number.
	const char *p = res ? res : "";
	auto skipSpace = [&]() {
		while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
			p++;
	};
	// Reads one unsigned number after optional spaces. Without a digit it fails and leaves out
	// untouched; a number too large sets out to 0.
	auto number = [&](uint32_t &out) {
		skipSpace();
		if (*p < '0' || *p > '9')
			return false;
		uint64_t value = 0;
		bool fits = true;
		while (*p >= '0' && *p <= '9') {
			// Accumulation stops at the first value above UINT32_MAX, so the 64-bit value cannot
			// wrap however long the run is. The remaining digits are still skipped: "4294967296"
			// fails on its last digit and gives 0.
			if (fits) {
				value = value * 10 + uint64_t(*p - '0');
				fits = value <= UINT32_MAX;
			}
			p++;
		}
		out = fits ? uint32_t(value) : 0;
		return fits;
	};
	if (!number(cx))
		return false;
	skipSpace();
	/* The separator is a word of its own: "x" alone. */
	const char *word = p;
	// Takes the whole run of letters, so "1920xx1080" is refused for its two-letter word instead
	// of being read as a separator plus rubbish.
	while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
		p++;
	if (p - word != 1 || (*word != 'x' && *word != 'X'))
		return false;
	if (!number(cy))
		return false;
	skipSpace();
	// Trailing text makes the result false, as in "1920x1080p", but cx and cy have been written by
	// then. Callers that ignore the result work with those parsed parts.
	return *p == '\0';
}

static QString ResString(uint32_t cx, uint32_t cy)
{
	return QString("%1x%2").arg(cx).arg(cy);
}

/* A resolution text the engine's video reset takes, for the canvas or
 * for the scaled (encoded) size; parsed into cx and cy. */
static bool UsableResolution(const QString &text, bool scaled, uint32_t &cx, uint32_t &cy)
{
	return ConvertResText(text.toUtf8().constData(), cx, cy) && VideoSizeUsable(cx, cy, scaled);
}

// Checks both resolution boxes and shows or clears the message on the video page. The second box
// is not looked at when the first fails; cx and cy serve as scratch here.
static bool ValidResolutions(Ui_ZIZBasicSettings *ui)
{
	uint32_t cx, cy;
	const bool valid = UsableResolution(ui->baseResolution->currentText(), false, cx, cy) &&
			   UsableResolution(ui->outputResolution->currentText(), true, cx, cy);
	ui->videoMsg->setText(valid ? QString() : LocaleQText("Basic.Settings.Video.InvalidResolution"));
	return valid;
}

// An unusable text does not mark the page. A mark from an earlier usable edit remains, which is
// why SaveVideoSettings checks the texts again.
void ZIZBasicSettings::VideoChangedResolution()
{
	if (!loading && ValidResolutions(ui.get()))
		MarkPageChanged(videoChanged);
}

static const double kDownscales[] = {1.0, 1.25, (1.0 / 0.75), 1.5, (1.0 / 0.6), 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

// Rebuilds the output sizes from the canvas size cx by cy, and the three encoder rescale lists
// from the current output size. Both cx and cy must be nonzero for the aspect ratio to mean
// anything.
void ZIZBasicSettings::ResetDownscales(uint32_t cx, uint32_t cy)
{
	QComboBox *rescales[] = {ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale};
	QString kept[3];
	// Clearing the lists would lose what the user typed or chose, so the texts are put aside and
	// restored at the end.
	for (int i = 0; i < 3; i++)
		kept[i] = rescales[i]->currentText();

	uint32_t oldCX = outputCX, oldCY = outputCY;
	QString oldText;
	// No output size is remembered yet, so the canvas size takes its place and its text becomes
	// the output text.
	if (oldCX == 0 || oldCY == 0) {
		oldCX = cx;
		oldCY = cy;
		oldText = ui->baseResolution->currentText();
	} else {
		oldText = ResString(oldCX, oldCY);
	}

	// Filling the box changes its edit text. Unblocked, that would run
	// on_outputResolution_editTextChanged and overwrite the remembered output size.
	ui->outputResolution->blockSignals(true);
	ui->outputResolution->clear();
	for (QComboBox *box : rescales)
		box->clear();

	QString bestText;
	uint32_t bestDistance = UINT32_MAX;
	const uint32_t oldPixels = oldCX * oldCY;
	for (double f : kDownscales) {
		// Output widths are rounded down to a multiple of 4 and heights to a multiple of 2; a
		// canvas 1366 wide is offered as 1364 at factor 1. Rescale sizes need just even numbers on
		// both axes.
		const uint32_t w = uint32_t(double(cx) / f) & 0xFFFFFFFC;
		const uint32_t h = uint32_t(double(cy) / f) & 0xFFFFFFFE;
		const uint32_t rw = uint32_t(double(oldCX) / f) & 0xFFFFFFFE;
		const uint32_t rh = uint32_t(double(oldCY) / f) & 0xFFFFFFFE;
		const QString text = ResString(w, h);
		ui->outputResolution->addItem(text);
		for (QComboBox *box : rescales)
			box->addItem(ResString(rw, rh));
		const uint32_t pixels = w * h;
		// Both values are unsigned, so the smaller is subtracted from the larger. With a 1280x720
		// output (921600 pixels) and a new 1280x1024 canvas, factor 1.25 gives 1024x818 (837632
		// pixels), closer than 1280x1024 or 960x768, and becomes bestText.
		const uint32_t distance = pixels > oldPixels ? pixels - oldPixels : oldPixels - pixels;
		if (distance < bestDistance) {
			bestDistance = distance;
			bestText = text;
		}
	}

	const float baseAspect = float(cx) / float(cy);
	const float oldAspect = float(oldCX) / float(oldCY);
	// With an equal aspect ratio the user's output size is kept; otherwise the size nearest in
	// pixels replaces it. outputCX and outputCY are not updated for that replacement, so returning
	// to the earlier canvas shape brings the earlier output size back.
	const bool sameAspect = std::fabs(baseAspect - oldAspect) <= 0.01f;
	ui->outputResolution->setEditText(sameAspect ? oldText : bestText);
	ui->outputResolution->blockSignals(false);

	if (!sameAspect) {
		// Signals were blocked while the text was replaced, so no slot could note the change; it
		// is recorded by hand.
		ui->outputResolution->setProperty("changed", QVariant(true));
		videoChanged = true;
	}

	for (int i = 0; i < 3; i++)
		rescales[i]->setEditText(kept[i].isEmpty() ? ResString(cx, cy) : kept[i]);
}

void ZIZBasicSettings::LoadResolutionLists()
{
	config_t *config = mainWindow->Config();
	const uint32_t cx = (uint32_t)config_get_uint(config, "Video", "BaseCX");
	const uint32_t cy = (uint32_t)config_get_uint(config, "Video", "BaseCY");
	const uint32_t ocx = (uint32_t)config_get_uint(config, "Video", "OutputCX");
	const uint32_t ocy = (uint32_t)config_get_uint(config, "Video", "OutputCY");

	ui->baseResolution->clear();
	auto addBase = [&](uint32_t w, uint32_t h) {
		const QString text = ResString(w, h);
		// Two screens of one size, or a screen that matches a fixed size below, give a single
		// entry.
		if (ui->baseResolution->findText(text) == -1)
			ui->baseResolution->addItem(text);
	};
	for (QScreen *screen : QGuiApplication::screens())
		addBase(uint32_t(screen->size().width()), uint32_t(screen->size().height()));
	addBase(1920, 1080);
	addBase(1280, 720);

	ui->baseResolution->setEditText(ResString(cx, cy));
	const QString outputText = ResString(ocx, ocy);
	uint32_t pcx = 0, pcy = 0;
	// The remembered output size must be set before ResetDownscales, which compares aspect ratios
	// with it and builds the rescale lists from it. A stored size with a zero side leaves the
	// members as they were.
	if (ConvertResText(outputText.toUtf8().constData(), pcx, pcy) && pcx && pcy) {
		outputCX = pcx;
		outputCY = pcy;
	}
	ResetDownscales(cx, cy);
	// ResetDownscales may have put a nearer size in the box, so the stored one is restored. Its
	// slot returns early because loading is set.
	ui->outputResolution->setEditText(outputText);
}

void ZIZBasicSettings::LoadFPSData()
{
	config_t *config = mainWindow->Config();
	const int common = ui->fpsCommon->findText(Utf8(config_get_string(config, "Video", "FPSCommon")));
	// A rate the list does not know selects row 4.
	ui->fpsCommon->setCurrentIndex(common == -1 ? 4 : common);
	ui->fpsInteger->setValue((int)config_get_int(config, "Video", "FPSInt"));
	ui->fpsNumerator->setValue((int)config_get_int(config, "Video", "FPSNum"));
	ui->fpsDenominator->setValue((int)config_get_int(config, "Video", "FPSDen"));
	uint64_t type = config_get_uint(config, "Video", "FPSType");
	// The three types 0 to 2 are both rows of the selector and pages of the stack below, so the
	// two widgets must get the same index.
	if (type > 2)
		type = 0;
	ui->fpsType->setCurrentIndex((int)type);
	ui->fpsTypes->setCurrentIndex((int)type);
}

void ZIZBasicSettings::LoadDownscaleFilters()
{
	ui->downscaleFilter->clear();
	ui->downscaleFilter->addItem(LocaleQText("Basic.Settings.Video.DownscaleFilter.Bilinear"), QString("bilinear"));
	ui->downscaleFilter->addItem(LocaleQText("Basic.Settings.Video.DownscaleFilter.Bicubic"), QString("bicubic"));
	ui->downscaleFilter->addItem(LocaleQText("Basic.Settings.Video.DownscaleFilter.Lanczos"), QString("lanczos"));
	const char *scale = config_get_string(mainWindow->Config(), "Video", "ScaleType");
	// The indexes follow the order of the addItem calls above. A missing or unknown filter falls
	// back to bicubic; letter case is ignored.
	int idx = 1;
	if (scale && strcasecmp(scale, "bilinear") == 0)
		idx = 0;
	else if (scale && strcasecmp(scale, "lanczos") == 0)
		idx = 2;
	ui->downscaleFilter->setCurrentIndex(idx);
}

void ZIZBasicSettings::LoadVideoSettings()
{
	loading = true;
	if (ziz_video_active()) {
		ui->videoPage->setEnabled(false);
		// The message survives the filling below because the resolution slots return before
		// ValidResolutions while loading is set.
		ui->videoMsg->setText(LocaleQText("Basic.Settings.Video.CurrentlyActive"));
	}
	LoadResolutionLists();
	LoadFPSData();
	LoadDownscaleFilters();
	loading = false;
}

void ZIZBasicSettings::on_baseResolution_editTextChanged(const QString &text)
{
	if (loading || !ValidResolutions(ui.get()))
		return;
	// Both boxes were found usable just above, so the result is not checked and neither number is
	// zero in the division that ResetDownscales makes.
	uint32_t cx = 0, cy = 0;
	ConvertResText(text.toUtf8().constData(), cx, cy);
	ResetDownscales(cx, cy);
}

void ZIZBasicSettings::on_outputResolution_editTextChanged(const QString &text)
{
	if (loading)
		return;
	uint32_t cx = 0, cy = 0;
	ConvertResText(text.toUtf8().constData(), cx, cy);
	// A half-typed text such as "1280x" leaves cy at 0, and the last complete size stays
	// remembered.
	if (cx && cy) {
		outputCX = cx;
		outputCY = cy;
	}
}

void ZIZBasicSettings::SaveVideoSettings()
{
	config_t *config = mainWindow->Config();
	uint32_t cx = 0, cy = 0;
	// An edit that ended in an unusable text leaves the stored size as it was. Width and height
	// are written as a pair, and the two blocks can share cx and cy because each check parses them
	// afresh.
	if (WidgetChanged(ui->baseResolution) && UsableResolution(ui->baseResolution->currentText(), false, cx, cy)) {
		config_set_uint(config, "Video", "BaseCX", cx);
		config_set_uint(config, "Video", "BaseCY", cy);
	}
	if (WidgetChanged(ui->outputResolution) &&
	    UsableResolution(ui->outputResolution->currentText(), true, cx, cy)) {
		config_set_uint(config, "Video", "OutputCX", cx);
		config_set_uint(config, "Video", "OutputCY", cy);
	}
	if (WidgetChanged(ui->fpsType))
		config_set_uint(config, "Video", "FPSType", ui->fpsType->currentIndex());
	SaveCombo(ui->fpsCommon, "Video", "FPSCommon");
	SaveSpinBox(ui->fpsInteger, "Video", "FPSInt");
	SaveSpinBox(ui->fpsNumerator, "Video", "FPSNum");
	SaveSpinBox(ui->fpsDenominator, "Video", "FPSDen");
	// Stores the item data, such as "bicubic", since the label is translated.
	SaveComboData(ui->downscaleFilter, "Video", "ScaleType");
}

/* ---- advanced --------------------------------------------------------------------- */

void ZIZBasicSettings::LoadColorRanges()
{
	// The entries are appended without clearing, and LoadAdvancedSettings selects among them
	// without filling the box, so this has to run earlier and once per dialog.
	ui->colorRange->addItem(LocaleQText("Basic.Settings.Advanced.Video.ColorRange.Partial"), QString("Partial"));
	ui->colorRange->addItem(LocaleQText("Basic.Settings.Advanced.Video.ColorRange.Full"), QString("Full"));
}

void ZIZBasicSettings::FillAudioMonitoringDevices()
{
	ui->monitoringDevice->addItem(LocaleQText("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"),
				      QString("default"));
	// The callback has no captures because it must convert to a plain C function pointer; the box
	// travels through the data argument. Returning true keeps the enumeration going.
	ziz_enum_audio_monitoring_devices(
		[](void *data, const char *name, const char *id) {
			static_cast<QComboBox *>(data)->addItem(Utf8(name), Utf8(id));
			return true;
		},
		ui->monitoringDevice);
}

void ZIZBasicSettings::LoadAdvancedSettings()
{
	config_t *config = mainWindow->Config();
	const char *monitorName = config_get_string(config, "Audio", "MonitoringDeviceName");
	const char *monitorId = config_get_string(config, "Audio", "MonitoringDeviceId");
	const char *filename = config_get_string(config, "Output", "FilenameFormatting");
	const bool overwrite = config_get_bool(config, "Output", "OverwriteIfExists");
	const char *rbPrefix = config_get_string(config, "SimpleOutput", "RecRBPrefix");
	const char *rbSuffix = config_get_string(config, "SimpleOutput", "RecRBSuffix");
	const bool replayBuf = config_get_bool(config, "AdvOut", "RecRB");
	const int rbTime = (int)config_get_int(config, "AdvOut", "RecRBTime");
	const int rbSize = (int)config_get_int(config, "AdvOut", "RecRBSize");
	const bool reconnect = config_get_bool(config, "Output", "Reconnect");
	const int retryDelay = (int)config_get_int(config, "Output", "RetryDelay");
	const int maxRetries = (int)config_get_int(config, "Output", "MaxRetries");
	const int delaySec = (int)config_get_int(config, "Output", "DelaySec");
	const bool preserveDelay = config_get_bool(config, "Output", "DelayPreserve");
	const bool delayEnable = config_get_bool(config, "Output", "DelayEnable");
	const bool autoRemux = config_get_bool(config, "Video", "AutoRemux");
	const char *colorFormat = config_get_string(config, "Video", "ColorFormat");
	const char *colorSpace = config_get_string(config, "Video", "ColorSpace");
	const char *colorRange = config_get_string(config, "Video", "ColorRange");
	const char *bindIP = config_get_string(config, "Output", "BindIP");
	loading = true;

	// The id decides the match. The stored name is used just to label the extra entry when the
	// device is absent.
	if (!SetComboByValue(ui->monitoringDevice, monitorId))
		SetInvalidValue(ui->monitoringDevice, monitorName, monitorId);

	ui->filenameFormatting->setText(Utf8(filename));
	ui->simpleRBPrefix->setText(Utf8(rbPrefix));
	ui->simpleRBSuffix->setText(Utf8(rbSuffix));
	ui->overwriteIfExists->setChecked(overwrite);
	ui->advReplayBuf->setChecked(replayBuf);
	ui->advRBSecMax->setValue(rbTime);
	ui->advRBMegsMax->setValue(rbSize);

	ui->reconnectEnable->setChecked(reconnect);
	ui->reconnectRetryDelay->setValue(retryDelay);
	ui->reconnectMaxRetries->setValue(maxRetries);
	ui->streamDelaySec->setValue(delaySec);
	ui->streamDelayPreserve->setChecked(preserveDelay);
	ui->streamDelayEnable->setChecked(delayEnable);
	ui->autoRemux->setChecked(autoRemux);

	const int formatIdx = ui->colorFormat->findText(Utf8(colorFormat));
	// A format the list lacks leaves the current row alone; no extra entry is made, unlike for the
	// monitoring device and the bind address.
	if (formatIdx != -1)
		ui->colorFormat->setCurrentIndex(formatIdx);
	const int spaceIdx = ui->colorSpace->findText(Utf8(colorSpace));
	if (spaceIdx != -1)
		ui->colorSpace->setCurrentIndex(spaceIdx);
	SetComboByValue(ui->colorRange, colorRange);

	if (!SetComboByValue(ui->bindToIP, bindIP))
		SetInvalidValue(ui->bindToIP, bindIP, bindIP);

	// Color settings cannot be edited while video output is running.
	if (ziz_video_active())
		ui->advancedVideoContainer->setEnabled(false);

	config_t *global = AppGlobalConfig();
	ui->disableOSXVSync->setChecked(config_get_bool(global, "Video", "DisableOSXVSync"));
	ui->resetOSXVSync->setChecked(config_get_bool(global, "Video", "ResetOSXVSyncOnExit"));
	// setChecked does not emit clicked, so on_disableOSXVSync_clicked does not run here and the
	// dependent box has to be enabled or disabled directly.
	ui->resetOSXVSync->setEnabled(ui->disableOSXVSync->isChecked());
	ui->disableFocusHotkeys->setChecked(config_get_bool(global, "General", "DisableHotkeysInFocus"));
	loading = false;
}

void ZIZBasicSettings::SaveAdvancedSettings()
{
	config_t *config = mainWindow->Config();
	config_t *global = AppGlobalConfig();
	// Copied before the id is overwritten below; read later, it would equal the new id and the
	// engine would not be told of the change.
	const QString oldMonitorId = Utf8(config_get_string(config, "Audio", "MonitoringDeviceId"));

	// Written on every save, without a change test.
	config_set_bool(global, "General", "DisableHotkeysInFocus", ui->disableFocusHotkeys->isChecked());
	if (WidgetChanged(ui->disableOSXVSync)) {
		const bool disable = ui->disableOSXVSync->isChecked();
		config_set_bool(global, "Video", "DisableOSXVSync", disable);
		// The stored flag says "disable" while the call takes "enable", hence the negation.
		EnableOSXVSync(!disable);
	}
	if (WidgetChanged(ui->resetOSXVSync))
		config_set_bool(global, "Video", "ResetOSXVSyncOnExit", ui->resetOSXVSync->isChecked());

	SaveCombo(ui->colorFormat, "Video", "ColorFormat");
	SaveCombo(ui->colorSpace, "Video", "ColorSpace");
	// The range and the bind address are stored by item data, while format and color space are
	// stored by their visible text.
	SaveComboData(ui->colorRange, "Video", "ColorRange");
	SaveCombo(ui->monitoringDevice, "Audio", "MonitoringDeviceName");
	SaveComboData(ui->monitoringDevice, "Audio", "MonitoringDeviceId");
	SaveEdit(ui->filenameFormatting, "Output", "FilenameFormatting");
	SaveEdit(ui->simpleRBPrefix, "SimpleOutput", "RecRBPrefix");
	SaveEdit(ui->simpleRBSuffix, "SimpleOutput", "RecRBSuffix");
	SaveCheckBox(ui->overwriteIfExists, "Output", "OverwriteIfExists");
	SaveCheckBox(ui->streamDelayEnable, "Output", "DelayEnable");
	SaveSpinBox(ui->streamDelaySec, "Output", "DelaySec");
	SaveCheckBox(ui->streamDelayPreserve, "Output", "DelayPreserve");
	SaveCheckBox(ui->reconnectEnable, "Output", "Reconnect");
	SaveSpinBox(ui->reconnectRetryDelay, "Output", "RetryDelay");
	SaveSpinBox(ui->reconnectMaxRetries, "Output", "MaxRetries");
	SaveComboData(ui->bindToIP, "Output", "BindIP");
	SaveCheckBox(ui->autoRemux, "Video", "AutoRemux");

	// The engine is switched just when the id differs, so saving other advanced settings does not
	// disturb monitoring.
	const QString id = ui->monitoringDevice->currentData().toString();
	if (id != oldMonitorId) {
		// The byte arrays are named so that the pointers taken from them stay valid for both calls
		// below.
		const QByteArray name = ui->monitoringDevice->currentText().toUtf8();
		const QByteArray idText = id.toUtf8();
		ziz_set_audio_monitoring_device(name.constData(), idText.constData());
		blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", name.constData(), idText.constData());
	}
}

// Any format except NV12 shows the warning, including an empty text.
void ZIZBasicSettings::on_colorFormat_currentIndexChanged(const QString &text)
{
	ui->advancedMsg2->setText(text == "NV12" ? QString() : LocaleQText("Basic.Settings.Advanced.FormatWarning"));
}

// Qt emits textEdited for user input and not for setText, so loading a stored format does not run
// this. For a typed colon the cursor stands right behind it, and backspace removes it.
void ZIZBasicSettings::on_filenameFormatting_textEdited(const QString &text)
{
	/* A colon is no part of a file name here. */
	if (text.contains(':'))
		ui->filenameFormatting->backspace();
}

// Resetting vertical sync on exit can be chosen just while disabling it is checked. The reset box
// keeps its check mark when greyed out.
void ZIZBasicSettings::on_disableOSXVSync_clicked()
{
	if (!loading)
		ui->resetOSXVSync->setEnabled(ui->disableOSXVSync->isChecked());
}
