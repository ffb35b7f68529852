/* The settings dialog's frame: construction in its fixed order, the engine
 * signal hooks, the page list's icons, the change tracking of every page,
 * saving, reloading and closing. GUI thread. */

#include "window-basic-settings.hpp"

#include "hotkey-filter.hpp"
#include "properties-view.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include "ui_ZIZBasicSettings.h"

#include <util/base.h>
#include <util/config-file.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QStandardItemModel>

#include <string>

/* ---- small list helpers shared by the pages -------------------------------------- */

bool SetComboByValue(QComboBox *combo, const char *value)
{
	// Searches the item data, not the visible text. When nothing matches, the selection is left
	// alone and the caller has to deal with the unknown value, for example through
	// SetInvalidValue.
	const int idx = combo->findData(QString::fromUtf8(value ? value : ""));
	if (idx == -1)
		return false;
	combo->setCurrentIndex(idx);
	return true;
}

// Shows a value that the list does not offer. It goes in at the top without item flags, so it is
// displayed as the current entry but cannot be picked again once the user has chosen another. Its
// data stays readable through currentData().
void SetInvalidValue(QComboBox *combo, const char *name, const char *data)
{
	combo->insertItem(0, QString::fromUtf8(name ? name : ""), QString::fromUtf8(data ? data : ""));
	if (auto *model = qobject_cast<QStandardItemModel *>(combo->model())) {
		if (QStandardItem *item = model->item(0)) {
			item->setFlags(Qt::NoItemFlags);
			combo->setCurrentIndex(0);
		}
	}
}

/* ---- engine signal hooks (any thread) --------------------------------------------- */

static void ReloadAudioSourcesHook(void *data, calldata_t *params)
{
	auto *source = static_cast<ziz_source_t *>(calldata_ptr(params, "source"));
	// Sources without audio do not concern the device lists, and a signal may carry no source at
	// all.
	if (!source || !(ziz_source_get_output_flags(source) & ZIZ_SOURCE_AUDIO))
		return;
	// Queued even on the GUI thread, so the slot runs after the engine's signal has returned. The
	// source pointer is not passed along, as it might no longer be valid by then.
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "ReloadAudioSources", Qt::QueuedConnection);
}

static void HotkeyRegisteredHook(void *data, calldata_t *)
{
	/* Direct on the GUI thread, queued from any other. */
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "ReloadHotkeys");
}

static void HotkeyUnregisteredHook(void *data, calldata_t *params)
{
	auto *key = static_cast<ziz_hotkey_t *>(calldata_ptr(params, "key"));
	if (!key)
		return;
	// The id is copied out now because the call may be queued, and the key may be gone when it
	// runs. ReloadHotkeys passes the id on as the one to ignore.
	ziz_hotkey_id id = ziz_hotkey_get_id(key);
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "ReloadHotkeys", Q_ARG(ziz_hotkey_id, id));
}

/* ---- construction ----------------------------------------------------------------- */

static void InitSettingsResources()
{
	/* The library is static: its resources register on first use. */
	Q_INIT_RESOURCE(settings);
}

// Builds the dialog in a fixed order: the form, the change hooks, the removal of unused controls,
// the lists, the slots that link controls, then the stored values. Moving a step can make it work
// on missing widgets or empty lists. What is switched here in the main window and the application
// is switched back by the destructor.
ZIZBasicSettings::ZIZBasicSettings(QWidget *parent)
	: QDialog(parent), mainWindow(qobject_cast<ZIZBasic *>(parent)), ui(new Ui_ZIZBasicSettings)
{
	InitSettingsResources();
	// A queued invokeMethod can only copy argument types known by name. Without this the id sent
	// by HotkeyUnregisteredHook from another thread would not arrive.
	qRegisterMetaType<ziz_hotkey_id>("ziz_hotkey_id");
	qRegisterMetaType<FormatDesc>("FormatDesc");
	qRegisterMetaType<CodecDesc>("CodecDesc");

	EnableThreadedMessageBoxes(true);
	ui->setupUi(this);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	// Counted rather than set as a flag, so that several holders can overlap. The destructor takes
	// this one back.
	if (mainWindow)
		mainWindow->outputsDisabledCount++;

	PopulateAACBitrates({ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
			     ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
			     ui->advOutTrack6Bitrate});
	ui->listWidget->setAttribute(Qt::WA_MacShowFocusRect, false);

	/* Every value widget, page by page, marks its page. */
	const char *const general = SLOT(GeneralChanged());
	const char *const stream1 = SLOT(Stream1Changed());
	const char *const outputs = SLOT(OutputsChanged());
	const char *const audioRestart = SLOT(AudioChangedRestart());
	const char *const audio = SLOT(AudioChanged());
	const char *const videoRes = SLOT(VideoChangedResolution());
	const char *const video = SLOT(VideoChanged());
	const char *const advRestart = SLOT(AdvancedChangedRestart());
	const char *const advanced = SLOT(AdvancedChanged());
	Ui_ZIZBasicSettings &u = *ui;
	// Pairs each change slot with the widgets that report to it. A new setting must be listed
	// here: the save helpers skip a widget whose "changed" mark was not set, so an unlisted one
	// would be shown but not stored.
	const std::vector<std::pair<const char *, std::vector<QWidget *>>> hooks = {
		{general,
		 {u.language,
		  u.theme,
		  u.enableAutoUpdates,
		  u.openStatsOnStartup,
		  u.warnBeforeStreamStart,
		  u.warnBeforeStreamStop,
		  u.hideProjectorCursor,
		  u.projectorAlwaysOnTop,
		  u.recordWhenStreaming,
		  u.keepRecordStreamStops,
		  u.replayWhileStreaming,
		  u.keepReplayStreamStops,
		  u.systemTrayEnabled,
		  u.systemTrayWhenStarted,
		  u.systemTrayAlways,
		  u.saveProjectors,
		  u.snappingEnabled,
		  u.screenSnapping,
		  u.centerSnapping,
		  u.sourceSnapping,
		  u.snapDistance,
		  u.overflowHide,
		  u.overflowAlwaysVisible,
		  u.overflowSelectionHide,
		  u.doubleClickSwitch,
		  u.studioPortraitLayout,
		  u.prevProgLabelToggle,
		  u.multiviewMouseSwitch,
		  u.multiviewDrawNames,
		  u.multiviewDrawAreas,
		  u.multiviewLayout}},
		{stream1,
		 {u.service, u.server, u.customServer, u.key, u.bandwidthTestEnable, u.useAuth, u.authUsername,
		  u.authPw}},
		{outputs,
		 {u.outputMode,
		  u.simpleOutputPath,
		  u.simpleNoSpace,
		  u.simpleOutRecFormat,
		  u.simpleOutputVBitrate,
		  u.simpleOutStrEncoder,
		  u.simpleOutputABitrate,
		  u.simpleOutAdvanced,
		  u.simpleOutEnforce,
		  u.simpleOutPreset,
		  u.simpleOutCustom,
		  u.simpleOutRecQuality,
		  u.simpleOutRecEncoder,
		  u.simpleOutMuxCustom,
		  u.simpleReplayBuf,
		  u.simpleRBSecMax,
		  u.simpleRBMegsMax,
		  u.advOutEncoder,
		  u.advOutUseRescale,
		  u.advOutRescale,
		  u.advOutTrack1,
		  u.advOutTrack2,
		  u.advOutTrack3,
		  u.advOutTrack4,
		  u.advOutTrack5,
		  u.advOutTrack6,
		  u.advOutApplyService,
		  u.advOutRecType,
		  u.advOutRecPath,
		  u.advOutNoSpace,
		  u.advOutRecFormat,
		  u.advOutRecEncoder,
		  u.advOutRecUseRescale,
		  u.advOutRecRescale,
		  u.advOutMuxCustom,
		  u.advOutRecTrack1,
		  u.advOutRecTrack2,
		  u.advOutRecTrack3,
		  u.advOutRecTrack4,
		  u.advOutRecTrack5,
		  u.advOutRecTrack6,
		  u.advOutFFType,
		  u.advOutFFRecPath,
		  u.advOutFFNoSpace,
		  u.advOutFFURL,
		  u.advOutFFFormat,
		  u.advOutFFMCfg,
		  u.advOutFFVBitrate,
		  u.advOutFFVGOPSize,
		  u.advOutFFUseRescale,
		  u.advOutFFIgnoreCompat,
		  u.advOutFFRescale,
		  u.advOutFFVEncoder,
		  u.advOutFFVCfg,
		  u.advOutFFABitrate,
		  u.advOutFFTrack1,
		  u.advOutFFTrack2,
		  u.advOutFFTrack3,
		  u.advOutFFTrack4,
		  u.advOutFFTrack5,
		  u.advOutFFTrack6,
		  u.advOutFFAEncoder,
		  u.advOutFFACfg,
		  u.advOutTrack1Bitrate,
		  u.advOutTrack1Name,
		  u.advOutTrack2Bitrate,
		  u.advOutTrack2Name,
		  u.advOutTrack3Bitrate,
		  u.advOutTrack3Name,
		  u.advOutTrack4Bitrate,
		  u.advOutTrack4Name,
		  u.advOutTrack5Bitrate,
		  u.advOutTrack5Name,
		  u.advOutTrack6Bitrate,
		  u.advOutTrack6Name,
		  u.advReplayBuf,
		  u.advRBSecMax,
		  u.advRBMegsMax}},
		{audioRestart, {u.channelSetup, u.sampleRate}},
		{audio,
		 {u.meterDecayRate, u.peakMeterType, u.desktopAudioDevice1, u.desktopAudioDevice2, u.auxAudioDevice1,
		  u.auxAudioDevice2, u.auxAudioDevice3, u.auxAudioDevice4}},
		{videoRes, {u.baseResolution, u.outputResolution}},
		{video, {u.downscaleFilter, u.fpsType, u.fpsCommon, u.fpsInteger, u.fpsNumerator, u.fpsDenominator}},
		{advRestart, {u.renderer, u.adapter}},
		{advanced,
		 {u.colorFormat,
		  u.colorSpace,
		  u.colorRange,
		  u.disableOSXVSync,
		  u.resetOSXVSync,
		  u.monitoringDevice,
		  u.filenameFormatting,
		  u.overwriteIfExists,
		  u.simpleRBPrefix,
		  u.simpleRBSuffix,
		  u.streamDelayEnable,
		  u.streamDelaySec,
		  u.streamDelayPreserve,
		  u.reconnectEnable,
		  u.reconnectRetryDelay,
		  u.reconnectMaxRetries,
		  u.processPriority,
		  u.bindToIP,
		  u.enableNewSocketLoop,
		  u.enableLowLatencyMode,
		  u.disableFocusHotkeys,
		  u.autoRemux}},
	};
	for (const auto &[slot, widgets] : hooks) {
		for (QWidget *w : widgets) {
			// Picks the signal by widget class. Check boxes and radio buttons use clicked, which
			// setChecked() does not emit. The others also report changes made by code, which is
			// why the change slots test loading. An editable combo box is followed by its text,
			// since typing 1280x720 need not change the index. A class without a branch here
			// leaves the signal null and is not connected.
			const char *signal = nullptr;
			if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
				signal = SIGNAL(clicked(bool));
			else if (auto *combo = qobject_cast<QComboBox *>(w))
				signal = combo->isEditable() ? SIGNAL(editTextChanged(const QString &))
							     : SIGNAL(currentIndexChanged(int));
			else if (qobject_cast<QLineEdit *>(w))
				signal = SIGNAL(textChanged(const QString &));
			else if (qobject_cast<QSpinBox *>(w))
				signal = SIGNAL(valueChanged(int));
			else if (qobject_cast<QDoubleSpinBox *>(w))
				signal = SIGNAL(valueChanged(double));
			HookWidget(w, signal, slot);
		}
	}

	ui->simpleOutputVBitrate->setSingleStep(50);
	ui->simpleOutputVBitrate->setSuffix(" Kbps");
	ui->advOutFFVBitrate->setSingleStep(50);
	ui->advOutFFVBitrate->setSuffix(" Kbps");
	ui->advOutFFABitrate->setSuffix(" Kbps");

	/* Controls this build has no use for. */
	auto drop = [](auto *&widget) {
		delete widget;
		widget = nullptr;
	};
	drop(u.rendererLabel);
	drop(u.renderer);
	drop(u.adapterLabel);
	drop(u.adapter);
	drop(u.processPriorityLabel);
	drop(u.processPriority);
	drop(u.advancedGeneralGroupBox);
	drop(u.enableNewSocketLoop);
	drop(u.enableLowLatencyMode);
	drop(u.browserHWAccel);
	drop(u.sourcesGroup);
	drop(u.disableAudioDucking);

	connect(ui->streamDelaySec, SIGNAL(valueChanged(int)), this, SLOT(UpdateStreamDelayEstimate()));
	connect(ui->outputMode, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateStreamDelayEstimate()));
	connect(ui->simpleOutputVBitrate, SIGNAL(valueChanged(int)), this, SLOT(UpdateStreamDelayEstimate()));
	for (QComboBox *box : {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
			       ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
			       ui->advOutTrack6Bitrate})
		connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateStreamDelayEstimate()));

	EnableApplyButton(false);

	ff_init();
	InstallShortcutFilter(this);

	LoadEncoderTypes();
	LoadColorRanges();
	LoadFormats();

	// From here until the destructor disconnects them, the hooks can be called from engine
	// threads. They cast the data pointer straight to QObject, which is valid because QObject is
	// the first base of QDialog's own base, QWidget, and so shares the dialog's address.
	signal_handler_t *handler = ziz_get_signal_handler();
	sourceCreated.Connect(handler, "source_create", ReloadAudioSourcesHook, this);
	channelChanged.Connect(handler, "channel_change", ReloadAudioSourcesHook, this);
	hotkeyRegistered.Connect(handler, "hotkey_register", HotkeyRegisteredHook, this);
	hotkeyUnregistered.Connect(handler, "hotkey_unregister", HotkeyUnregisteredHook, this);

	// The lists are filled before the slots below are connected, so filling does not run them, and
	// before LoadSettings, so that stored values can be found in them.
	FillSimpleRecordingValues();
	FillSimpleStreamingValues();
	FillAudioMonitoringDevices();

	// Connected ahead of LoadSettings on purpose: values set by loading then run these slots too,
	// and the dependent controls follow. Slots on the same signal run in the order they are
	// connected.
	connect(ui->channelSetup, SIGNAL(currentIndexChanged(int)), this, SLOT(SurroundWarning(int)));
	connect(ui->channelSetup, SIGNAL(currentIndexChanged(int)), this, SLOT(SpeakerLayoutChanged(int)));
	connect(ui->simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingQualityChanged()));
	connect(ui->simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this,
		SLOT(SimpleRecordingQualityLosslessWarning(int)));
	connect(ui->simpleOutRecFormat, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutStrEncoder, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleStreamingEncoderChanged()));
	connect(ui->simpleOutStrEncoder, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutRecEncoder, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutputABitrate, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutputVBitrate, SIGNAL(valueChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutAdvanced, SIGNAL(toggled(bool)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleOutEnforce, SIGNAL(toggled(bool)), this, SLOT(SimpleRecordingEncoderChanged()));
	connect(ui->simpleReplayBuf, SIGNAL(toggled(bool)), this, SLOT(SimpleReplayBufferChanged()));
	connect(ui->simpleOutputVBitrate, SIGNAL(valueChanged(int)), this, SLOT(SimpleReplayBufferChanged()));
	connect(ui->simpleRBSecMax, SIGNAL(valueChanged(int)), this, SLOT(SimpleReplayBufferChanged()));
	connect(ui->simpleOutputABitrate, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleReplayBufferChanged()));
	// toggled, unlike the clicked signal used for change tracking, also fires when code sets the
	// box, so the replay buffer state follows a load as well. The casts give the braced list one
	// element type.
	for (QWidget *w : {static_cast<QWidget *>(ui->advReplayBuf), static_cast<QWidget *>(ui->advOutRecTrack1),
			   static_cast<QWidget *>(ui->advOutRecTrack2), static_cast<QWidget *>(ui->advOutRecTrack3),
			   static_cast<QWidget *>(ui->advOutRecTrack4), static_cast<QWidget *>(ui->advOutRecTrack5),
			   static_cast<QWidget *>(ui->advOutRecTrack6)})
		connect(w, SIGNAL(toggled(bool)), this, SLOT(AdvReplayBufferChanged()));
	for (QComboBox *w : {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
			     ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate, ui->advOutRecType,
			     ui->advOutRecEncoder})
		connect(w, SIGNAL(currentIndexChanged(int)), this, SLOT(AdvReplayBufferChanged()));
	connect(ui->advRBSecMax, SIGNAL(valueChanged(int)), this, SLOT(AdvReplayBufferChanged()));
	connect(ui->listWidget, SIGNAL(currentRowChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));

	// The addresses come from the output plug-in's own property list, with the name as label and
	// the address as data. If the property is missing, the count is 0 and nothing is added. The
	// strings are copied before the properties are destroyed.
	if (ziz_properties_t *props = ziz_get_output_properties("rtmp_output")) {
		ziz_property_t *p = ziz_properties_get(props, "bind_ip");
		const size_t count = p ? ziz_property_list_item_count(p) : 0;
		for (size_t i = 0; i < count; i++)
			ui->bindToIP->addItem(QString::fromUtf8(ziz_property_list_item_name(p, i)),
					      QString::fromUtf8(ziz_property_list_item_string(p, i)));
		ziz_properties_destroy(props);
	}

	// Has to come before LoadSettings: LoadStream1Settings looks the stored service up in the list
	// filled here and counts on Custom being at index 0.
	InitStreamPage();
	LoadSettings(false);
	// Remembers the video values the dialog starts from. SaveSettings puts them back if the engine
	// refuses new ones.
	appliedVideoKeys = std::make_unique<StoredVideoKeys>(mainWindow->Config());

	// Connected after loading, so the stored values do not set off a check for each control. The
	// direct call below then checks the loaded state once.
	for (QCheckBox *box : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
			       ui->advOutRecTrack5, ui->advOutRecTrack6})
		connect(box, SIGNAL(clicked()), this, SLOT(AdvOutRecCheckWarnings()));
	connect(ui->advOutRecFormat, SIGNAL(currentIndexChanged(int)), this, SLOT(AdvOutRecCheckWarnings()));
	AdvOutRecCheckWarnings();

	for (QDialogButtonBox::StandardButton b : {QDialogButtonBox::Apply, QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
		ui->buttonBox->button(b)->setIcon(QIcon());

	// Called directly because loading a value equal to the one already shown emits no signal, and
	// the dependent controls would keep the form's initial state.
	SimpleRecordingQualityChanged();
	UpdateAutomaticReplayBufferCheckboxes();

	/* Only Output, Audio and Video are offered. */
	for (int row : {0, 5, 6, 1}) {
		ui->listWidget->setRowHidden(row, true);
		ui->settingsPages->widget(row)->setVisible(false);
	}
	// Row 2 is selected explicitly, so that the dialog does not open on a hidden page.
	ui->listWidget->setCurrentRow(2);
	ui->settingsPages->setCurrentIndex(2);

	CurrentApp()->EnableInFocusHotkeys(false);
	/* A hotkey must not stop the live or start anything behind the dialog,
	 * nor fire while a binding is being typed. */
	CurrentApp()->HoldHotkeys(true);
	// The output mode is shown but cannot be switched, so the page stays with the mode that was
	// loaded.
	ui->outputMode->setEnabled(false);

	// A disabled tab would still take up space in the bar; the style sheet shrinks it to zero
	// width. The tabs are not removed, so the indexes of the others do not shift.
	ui->advOutTabs->setTabEnabled(1, false);
	ui->advOutTabs->setTabEnabled(3, false);
	ui->advOutTabs->setStyleSheet("QTabBar::tab:disabled {width: 0; color: transparent; outline:0px}");
}

// Undoes what the constructor switched on outside the dialog: the main window's count, the hotkey
// hold and the threaded message boxes.
ZIZBasicSettings::~ZIZBasicSettings()
{
	// Read from the configuration instead of being remembered from the constructor, so a value
	// saved while the dialog was open applies as it closes.
	const bool disableHotkeysInFocus = config_get_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus");
	delete filenameCompleter;
	if (mainWindow && mainWindow->outputsDisabledCount > 0)
		mainWindow->outputsDisabledCount--;
	CurrentApp()->EnableInFocusHotkeys(!disableHotkeysInFocus);
	CurrentApp()->HoldHotkeys(false);
	EnableThreadedMessageBoxes(false);

	/* No engine callback may reach a half-destroyed dialog. */
	sourceCreated.Disconnect();
	channelChanged.Disconnect();
	hotkeyRegistered.Disconnect();
	hotkeyUnregistered.Disconnect();
}

/* ---- page list icons -------------------------------------------------------------- */

void ZIZBasicSettings::SetListRowIcon(int row, const QIcon &icon)
{
	// item() returns null for a row outside the list, and the icon is then ignored.
	if (QListWidgetItem *item = ui->listWidget->item(row))
		item->setIcon(icon);
}

void ZIZBasicSettings::SetGeneralIcon(const QIcon &icon)
{
	SetListRowIcon(0, icon);
}

void ZIZBasicSettings::SetStreamIcon(const QIcon &icon)
{
	SetListRowIcon(1, icon);
}

void ZIZBasicSettings::SetOutputIcon(const QIcon &icon)
{
	SetListRowIcon(2, icon);
}

void ZIZBasicSettings::SetAudioIcon(const QIcon &icon)
{
	SetListRowIcon(3, icon);
}

void ZIZBasicSettings::SetVideoIcon(const QIcon &icon)
{
	SetListRowIcon(4, icon);
}

void ZIZBasicSettings::SetHotkeysIcon(const QIcon &icon)
{
	SetListRowIcon(5, icon);
}

void ZIZBasicSettings::SetAdvancedIcon(const QIcon &icon)
{
	SetListRowIcon(6, icon);
}

void ZIZBasicSettings::ReloadHotkeys(ziz_hotkey_id ignoreKey)
{
	LoadHotkeySettings(ignoreKey);
}

void ZIZBasicSettings::ReloadAudioSources() {}

void ZIZBasicSettings::on_listWidget_itemSelectionChanged() {}

/* ---- change tracking -------------------------------------------------------------- */

void ZIZBasicSettings::HookWidget(QWidget *widget, const char *signal, const char *slot)
{
	// Connects the widget to its page's slot and starts it as unchanged. MarkPageChanged later
	// sets the same property on the sender, and the save helpers read it through WidgetChanged.
	QObject::connect(widget, signal, this, slot);
	widget->setProperty("changed", QVariant(false));
}

bool ZIZBasicSettings::WidgetChanged(QWidget *widget) const
{
	return widget && widget->property("changed").toBool();
}

void ZIZBasicSettings::EnableApplyButton(bool enable)
{
	ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(enable);
}

bool ZIZBasicSettings::Changed() const
{
	return generalChanged || stream1Changed || outputsChanged || audioChanged || videoChanged || hotkeysChanged ||
	       advancedChanged;
}

// Clears the page flags but not the widgets' own marks. Those matter only when their page is
// saved, so a widget edited once is written again with the page's next save.
void ZIZBasicSettings::ClearChanged()
{
	generalChanged = stream1Changed = outputsChanged = audioChanged = videoChanged = hotkeysChanged =
		advancedChanged = false;
	EnableApplyButton(false);
}

// Marks the page, the widget that sent the signal and the Apply button. sender() is null when a
// slot is called as a plain method; the page is then marked but no widget is, and helpers such as
// SaveEdit would write nothing.
void ZIZBasicSettings::MarkPageChanged(bool &flag)
{
	flag = true;
	if (QObject *from = sender())
		from->setProperty("changed", QVariant(true));
	EnableApplyButton(true);
}

void ZIZBasicSettings::GeneralChanged()
{
	// The same test guards the other change slots: while a page is being filled, the signals come
	// from stored values and not from the user.
	if (!loading)
		MarkPageChanged(generalChanged);
}

void ZIZBasicSettings::Stream1Changed()
{
	if (!loading)
		MarkPageChanged(stream1Changed);
}

void ZIZBasicSettings::OutputsChanged()
{
	if (!loading)
		MarkPageChanged(outputsChanged);
}

void ZIZBasicSettings::AudioChanged()
{
	if (!loading)
		MarkPageChanged(audioChanged);
}

void ZIZBasicSettings::AudioChangedRestart()
{
	// The restart variants also show a notice on the page, so the loading test has to come first,
	// or merely opening the dialog could display it.
	if (loading)
		return;
	audioChanged = true;
	ui->audioMsg->setText(LocaleQText("Basic.Settings.ProgramRestart"));
	MarkPageChanged(audioChanged);
}

void ZIZBasicSettings::VideoChanged()
{
	if (!loading)
		MarkPageChanged(videoChanged);
}

void ZIZBasicSettings::VideoChangedRestart()
{
	if (loading)
		return;
	videoChanged = true;
	ui->videoMsg->setText(LocaleQText("Basic.Settings.ProgramRestart"));
	MarkPageChanged(videoChanged);
}

void ZIZBasicSettings::AdvancedChanged()
{
	if (!loading)
		MarkPageChanged(advancedChanged);
}

void ZIZBasicSettings::AdvancedChangedRestart()
{
	if (loading)
		return;
	advancedChanged = true;
	ui->advancedMsg->setText(LocaleQText("Basic.Settings.ProgramRestart"));
	MarkPageChanged(advancedChanged);
}

/* ---- save functions --------------------------------------------------------------- */

void ZIZBasicSettings::SaveCombo(QComboBox *widget, const char *section, const char *value)
{
	// Stores the visible text, which suits lists whose text is the value itself. Where the label
	// is translated or differs from the stored value, SaveComboData is the one to use.
	if (WidgetChanged(widget))
		config_set_string(mainWindow->Config(), section, value, widget->currentText().toUtf8().constData());
}

void ZIZBasicSettings::SaveComboData(QComboBox *widget, const char *section, const char *value)
{
	if (!WidgetChanged(widget))
		return;
	// With nothing selected an empty string is written, replacing the old value.
	const QString text = widget->currentIndex() == -1 ? QString() : widget->currentData().toString();
	config_set_string(mainWindow->Config(), section, value, text.toUtf8().constData());
}

// With invert set, the stored value is the opposite of the box, for settings worded the other way
// round: checked gives true != true, so false is stored.
void ZIZBasicSettings::SaveCheckBox(QAbstractButton *widget, const char *section, const char *value, bool invert)
{
	if (WidgetChanged(widget))
		config_set_bool(mainWindow->Config(), section, value, widget->isChecked() != invert);
}

void ZIZBasicSettings::SaveEdit(QLineEdit *widget, const char *section, const char *value)
{
	if (WidgetChanged(widget))
		config_set_string(mainWindow->Config(), section, value, widget->text().toUtf8().constData());
}

void ZIZBasicSettings::SaveSpinBox(QSpinBox *widget, const char *section, const char *value)
{
	if (WidgetChanged(widget))
		config_set_int(mainWindow->Config(), section, value, widget->value());
}

/* ---- loading and saving as a whole ------------------------------------------------ */

void ZIZBasicSettings::LoadSettings(bool changedOnly)
{
	// With changedOnly set, only marked pages are read again, which is how QueryChanges discards
	// edits. The flags must therefore still be set at that point.
	if (!changedOnly || generalChanged)
		LoadGeneralSettings();
	if (!changedOnly || stream1Changed)
		LoadStream1Settings();
	if (!changedOnly || outputsChanged)
		LoadOutputSettings();
	if (!changedOnly || audioChanged)
		LoadAudioSettings();
	if (!changedOnly || videoChanged)
		LoadVideoSettings();
	if (!changedOnly || hotkeysChanged)
		LoadHotkeySettings();
	if (!changedOnly || advancedChanged)
		LoadAdvancedSettings();
}

// Each marked page first writes its values to the configuration in memory; the video reset then
// tests them, and only after that are the files written. The page flags are read up to the end and
// left set, so the callers run ClearChanged afterwards.
void ZIZBasicSettings::SaveSettings()
{
	if (generalChanged)
		SaveGeneralSettings();
	if (stream1Changed)
		SaveStream1Settings();
	if (outputsChanged)
		SaveOutputSettings();
	if (audioChanged)
		SaveAudioSettings();
	if (videoChanged)
		SaveVideoSettings();
	if (hotkeysChanged)
		SaveHotkeySettings();
	if (advancedChanged)
		SaveAdvancedSettings();

	// The Advanced page counts too, as it holds the colour format, space and range.
	if (videoChanged || advancedChanged) {
		/* -4: an output runs; the saved values take effect at the next
		 * reset. Any other refusal must not reach the file, or the next
		 * start would meet it again. */
		const int code = mainWindow->ResetVideo();
		if (code != 0 && code != -4) {
			// With a code of -1, for example, the last accepted values go back into the
			// configuration before it is written below, the page is reloaded to show them, and the
			// user is told the code. With 0 or -4 the new values become the ones to fall back on.
			appliedVideoKeys->Restore(mainWindow->Config());
			LoadVideoSettings();
			ZIZMessageBox::information(
				this, LocaleQText("Basic.Settings.Video"),
				LocaleQText("Basic.Settings.Video.ResetFailed").arg(QString::number(code)));
		} else {
			*appliedVideoKeys = StoredVideoKeys(mainWindow->Config());
		}
	}

	// Writes to a temporary file first and then puts it in place of the old one, so an interrupted
	// write does not leave a half-written configuration. The null argument means that no backup is
	// kept.
	config_save_safe(mainWindow->Config(), "tmp", nullptr);
	config_save_safe(AppGlobalConfig(), "tmp", nullptr);
	mainWindow->SaveProject();

	const std::pair<bool, const char *> pages[] = {
		{generalChanged, "general"}, {stream1Changed, "stream 1"}, {outputsChanged, "outputs"},
		{audioChanged, "audio"},     {videoChanged, "video"},      {hotkeysChanged, "hotkeys"},
		{advancedChanged, "advanced"}};
	// Joins the names of the marked pages for the log: outputs and video give "outputs, video".
	// With no page marked, nothing is logged.
	std::string words;
	for (const auto &[dirty, word] : pages) {
		if (!dirty)
			continue;
		if (!words.empty())
			words += ", ";
		words += word;
	}
	if (!words.empty()) {
		blog(LOG_INFO, "Settings changed (%s)", words.c_str());
		blog(LOG_INFO, "------------------------------------------------");
	}
}

// Returns false only for Cancel, which means that the dialog must stay open. Yes saves; any other
// answer reloads the marked pages from the configuration.
bool ZIZBasicSettings::QueryChanges()
{
	const QMessageBox::StandardButton button = ZIZMessageBox::question(
		this, LocaleQText("Basic.Settings.ConfirmTitle"), LocaleQText("Basic.Settings.Confirm"),
		QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
	if (button == QMessageBox::Cancel)
		return false;
	if (button == QMessageBox::Yes)
		SaveSettings();
	else
		LoadSettings(true);
	// Must follow the branch above, because both SaveSettings and LoadSettings(true) use the flags
	// to choose their pages.
	ClearChanged();
	return true;
}

void ZIZBasicSettings::closeEvent(QCloseEvent *event)
{
	// The question is asked only when a page is marked, as && stops at the first false.
	const bool refused = Changed() && !QueryChanges();
	blog(LOG_INFO, "Close Setting Window");
	if (refused) {
		event->ignore();
		return;
	}
	/* QDialog's own close event would call reject(), which comes here. */
	if (isVisible())
		QDialog::reject();
	event->accept();
}

void ZIZBasicSettings::reject()
{
	// Routes Escape and other rejections through closeEvent, so that unsaved changes are asked
	// about. closeEvent in turn names QDialog::reject() explicitly, since a plain reject() would
	// come back here.
	close();
}

void ZIZBasicSettings::on_buttonBox_clicked(QAbstractButton *button)
{
	// OK has the accept role, Apply the apply role and Cancel the reject role. OK saves and
	// closes, Apply saves and stays open.
	const QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);
	if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::ApplyRole) {
		SaveSettings();
		ClearChanged();
	}
	// A picked theme is applied at once by on_theme_activated, so Cancel has to switch back to the
	// saved one.
	if (role == QDialogButtonBox::RejectRole)
		CurrentApp()->SetTheme(savedTheme);
	if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole) {
		// With the flags cleared, closeEvent finds nothing pending and asks no question. For
		// Cancel this drops the edits, which had not been written to the configuration yet.
		ClearChanged();
		close();
	}
}

// Applies the theme immediately as a preview; storing it is left to the General page's save.
void ZIZBasicSettings::on_theme_activated(int idx)
{
	const QString text = ui->theme->itemText(idx);
	const QString defaultName = QString("Dark ") + LocaleQText("Default");
	// The default theme is listed under a label made of "Dark " and a translated word, which is
	// not a theme name, so that label is mapped back to "Dark". Any other entry is used as it
	// stands.
	const QString name = text == defaultName ? QString("Dark") : text;
	CurrentApp()->SetTheme(name.toStdString());
}
