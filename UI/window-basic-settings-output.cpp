/* The Output page: the mode, the simple sub-page with its warnings and
 * estimates, the advanced Streaming, Recording, Audio and Replay Buffer
 * tabs, the FFmpeg output lists and the encoder settings files
 * "streamEncoder.json" and "recordEncoder.json". GUI thread. */

#include "window-basic-settings.hpp"

#include "audio-encoders.hpp"
#include "properties-view.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include "ui_ZIZBasicSettings.h"

#include <util/config-file.h>

#include <QCompleter>
#include <QFileDialog>
#include <QStandardItemModel>

#include <cinttypes>
#include <cstring>
#include <strings.h>

// Turns null into an empty string, so config and engine results can be passed on without a check
// at each call.
static QString Utf8(const char *text)
{
	return QString::fromUtf8(text ? text : "");
}

/* ---- encoders and AAC lists ------------------------------------------------------- */

bool EncoderAvailable(const char *id)
{
	if (!id)
		return false;
	const char *type;
	for (size_t i = 0; ziz_enum_encoder_types(i, &type); i++)
		if (type && strcmp(type, id) == 0)
			return true;
	return false;
}

// Refills the boxes from the bitrate map, with the encoder behind a bitrate as its tooltip. The
// selection is carried over by text, because the index of a bitrate can differ in the new list.
void PopulateAACBitrates(std::initializer_list<QComboBox *> boxes)
{
	const auto &map = GetAACEncoderBitrateMap();
	// Without any AAC encoder the boxes keep what they have instead of being emptied.
	if (map.empty())
		return;

	std::vector<std::pair<QString, QString>> pairs;
	for (const auto &[bitrate, id] : map)
		pairs.emplace_back(QString::number(bitrate), Utf8(ziz_encoder_get_display_name(id)));

	for (QComboBox *box : boxes) {
		const QString current = box->currentText();
		box->clear();
		for (const auto &[text, encoder] : pairs) {
			box->addItem(text);
			box->setItemData(box->count() - 1, encoder, Qt::ToolTipRole);
		}
		// If the former bitrate is gone, the box stays on the entry Qt selected when the list was
		// refilled.
		const int idx = box->findText(current);
		if (idx != -1)
			box->setCurrentIndex(idx);
	}
}

// Cuts the lists off above the available bitrate closest to maxBitrate. This removes from the end,
// so the entries must be in ascending order. A choice above the cut falls back to about half the
// maximum: with 320, a box on 512 ends at the bitrate closest to 160, while one on 192 keeps its
// choice.
void RestrictResetBitrates(std::initializer_list<QComboBox *> boxes, int maxBitrate)
{
	for (QComboBox *box : boxes) {
		// Read before entries are removed, since removing the selected one makes Qt move the
		// selection.
		const int previous = box->currentIndex();
		const int top = box->findText(QString::number(FindClosestAvailableAACBitrate(maxBitrate)));
		while (box->count() > top + 1)
			box->removeItem(box->count() - 1);
		if (top < previous) {
			box->setCurrentIndex(box->findText(QString::number(FindClosestAvailableAACBitrate(maxBitrate / 2))));
			/* Saved at the next save of its page, so no combo keeps a
			 * bitrate the layout does not allow. */
			box->setProperty("changed", QVariant(true));
		} else {
			box->setCurrentIndex(previous);
		}
	}
}

// Kilobits per second times seconds, divided by 8 for kilobytes and by 1000 for megabytes, rounded
// down: 2660 kbit/s over 20 s is 53200 / 8000, shown as 6.
QString MakeMemorySizeString(int bitrate, int seconds)
{
	const int megabytes = bitrate * seconds / 8000;
	return LocaleQText("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(QString::number(megabytes));
}

/* ---- filling the lists (construction) --------------------------------------------- */

static void AddEntry(QComboBox *box, const char *key, const char *data)
{
	box->addItem(LocaleQText(key), QString(data));
}

// Offers a hardware encoder only if the engine has its type. The short tokens are stored in the
// profile and are what SimpleStreamingEncoderChanged compares against, so they must stay the same
// in all these places.
static void AddHardwareEntries(QComboBox *box)
{
	if (EncoderAvailable("ziz_qsv11"))
		AddEntry(box, "Basic.Settings.Output.Simple.Encoder.Hardware.QSV", "qsv");
	if (EncoderAvailable("ffmpeg_nvenc"))
		AddEntry(box, "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC", "nvenc");
	if (EncoderAvailable("amd_amf_h264"))
		AddEntry(box, "Basic.Settings.Output.Simple.Encoder.Hardware.AMD", "amd");
}

// The software entry has to stay first: SelectByData falls back to index 0, so a profile that
// names hardware missing on this machine ends up on x264.
void ZIZBasicSettings::FillSimpleStreamingValues()
{
	AddEntry(ui->simpleOutStrEncoder, "Basic.Settings.Output.Simple.Encoder.Software", "x264");
	AddHardwareEntries(ui->simpleOutStrEncoder);
}

// The first entry of both lists is again the fallback for an unknown saved value: "Stream" for the
// quality and "x264" for the encoder.
void ZIZBasicSettings::FillSimpleRecordingValues()
{
	AddEntry(ui->simpleOutRecQuality, "Basic.Settings.Output.Simple.RecordingQuality.Stream", "Stream");
	AddEntry(ui->simpleOutRecQuality, "Basic.Settings.Output.Simple.RecordingQuality.Small", "Small");
	AddEntry(ui->simpleOutRecQuality, "Basic.Settings.Output.Simple.RecordingQuality.HQ", "HQ");
	AddEntry(ui->simpleOutRecQuality, "Basic.Settings.Output.Simple.RecordingQuality.Lossless", "Lossless");
	AddEntry(ui->simpleOutRecEncoder, "Basic.Settings.Output.Simple.Encoder.Software", "x264");
	AddEntry(ui->simpleOutRecEncoder, "Basic.Settings.Output.Simple.Encoder.SoftwareLowCPU", "x264_lowcpu");
	AddHardwareEntries(ui->simpleOutRecEncoder);
}

// Fills both advanced encoder lists. The recording list takes any video encoder, the streaming
// list just those with the h264 codec.
void ZIZBasicSettings::LoadEncoderTypes()
{
	// Index 0 has to remain this entry: the index slot of the list treats 0 and below as having no
	// recording encoder of its own.
	ui->advOutRecEncoder->addItem(LocaleQText("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"),
				      QString("none"));
	const char *type;
	for (size_t i = 0; ziz_enum_encoder_types(i, &type); i++) {
		// Deprecated encoders are not offered anew. If the profile still names one, the load
		// methods insert it themselves.
		if (ziz_get_encoder_type(type) != ZIZ_ENCODER_VIDEO ||
		    (ziz_get_encoder_caps(type) & ZIZ_ENCODER_CAP_DEPRECATED))
			continue;
		const QString name = Utf8(ziz_encoder_get_display_name(type));
		const char *codec = ziz_get_encoder_codec(type);
		if (codec && strcmp(codec, "h264") == 0)
			ui->advOutEncoder->addItem(name, Utf8(type));
		ui->advOutRecEncoder->addItem(name, Utf8(type));
	}
}

void ZIZBasicSettings::LoadFormats()
{
	// Filling and sorting would otherwise run the format slot, which rebuilds the codec lists.
	QSignalBlocker block(ui->advOutFFFormat);
	// Owns the format list. The FormatDesc in an entry points into it, so it must live as long as
	// the entries are used.
	formats.reset(ff_format_supported());

	for (const ff_format_desc *f = formats.get(); f; f = ff_format_desc_next(f)) {
		const bool audio = ff_format_desc_has_audio(f);
		const bool video = ff_format_desc_has_video(f);
		if (!audio && !video)
			continue;
		QString text = Utf8(ff_format_desc_name(f));
		// A format that carries just one kind of stream says which one in brackets.
		if (audio != video)
			text += QString(" (%1)").arg(LocaleQText(audio ? "Basic.Settings.Output.Adv.FFmpeg.FormatAudio"
								       : "Basic.Settings.Output.Adv.FFmpeg.FormatVideo"));
		FormatDesc desc{ff_format_desc_name(f), ff_format_desc_mime_type(f), f};
		ui->advOutFFFormat->addItem(text, QVariant::fromValue(desc));
	}
	// Sorted before the default entry goes in, so that entry stays at index 0. It carries no
	// FormatDesc, and that is how the slot and SaveFormat recognise it.
	ui->advOutFFFormat->model()->sort(0);
	ui->advOutFFFormat->insertItem(0, LocaleQText("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
}

/* ---- simple mode ------------------------------------------------------------------ */

static void SelectByData(QComboBox *box, const char *value)
{
	// An unknown or missing value selects the first entry, so the order in which the lists are
	// filled sets the fallback.
	const int idx = box->findData(Utf8(value));
	box->setCurrentIndex(idx == -1 ? 0 : idx);
}

// Loads both modes whichever is active, so switching the mode shows loaded values. The loading
// flag stays up throughout: it stops the encoder slots from building views of their own and the
// lossless question from being asked.
void ZIZBasicSettings::LoadOutputSettings()
{
	loading = true;

	const char *mode = config_get_string(mainWindow->Config(), "Output", "Mode");
	// Anything other than "Advanced", in any letter case, means simple mode, including a missing
	// value.
	const int modeIdx = mode && strcasecmp(mode, "Advanced") == 0 ? 1 : 0;
	ui->outputMode->setCurrentIndex(modeIdx);
	/* The form starts at the advanced sub-page with the combo at 0, so an
	 * unchanged index alone would not switch it. */
	ui->outputModePages->setCurrentIndex(modeIdx);

	LoadSimpleOutputSettings();
	LoadAdvOutputStreamingSettings();
	LoadAdvOutputStreamingEncoderProperties();
	LoadAdvOutputRecordingSettings();
	LoadAdvOutputRecordingEncoderProperties();
	LoadAdvOutputFFmpegSettings();
	LoadAdvOutputAudioSettings();

	// With video active, the mode, recording, replay buffer and track controls are locked. This
	// method does not unlock them again.
	if (ziz_video_active()) {
		for (QWidget *w : {static_cast<QWidget *>(ui->outputMode), static_cast<QWidget *>(ui->outputModeLabel),
				   static_cast<QWidget *>(ui->simpleRecordingGroupBox),
				   static_cast<QWidget *>(ui->replayBufferGroupBox), ui->advOutTopContainer,
				   ui->advOutRecTopContainer, ui->advOutRecTypeContainer, ui->advOutputAudioTracksTab,
				   static_cast<QWidget *>(ui->advNetworkGroupBox)})
			w->setEnabled(false);
	}

	loading = false;
}

// Puts the simple mode's saved values into the form. The order matters: the remembered presets
// come before the encoder is selected, and the bitrate list is cut before the saved bitrate is
// looked up in it.
void ZIZBasicSettings::LoadSimpleOutputSettings()
{
	config_t *config = mainWindow->Config();
	const char *path = config_get_string(config, "SimpleOutput", "FilePath");
	const bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
	const char *format = config_get_string(config, "SimpleOutput", "RecFormat");
	const int videoBitrate = (int)config_get_uint(config, "SimpleOutput", "VBitrate");
	const char *streamEnc = config_get_string(config, "SimpleOutput", "StreamEncoder");
	const int audioBitrate = (int)config_get_uint(config, "SimpleOutput", "ABitrate");
	const bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
	const bool enforce = config_get_bool(config, "SimpleOutput", "EnforceBitrate");
	const char *custom = config_get_string(config, "SimpleOutput", "x264Settings");
	const char *recQual = config_get_string(config, "SimpleOutput", "RecQuality");
	const char *recEnc = config_get_string(config, "SimpleOutput", "RecEncoder");
	const char *muxCustom = config_get_string(config, "SimpleOutput", "MuxerCustom");
	const bool replayBuf = config_get_bool(config, "SimpleOutput", "RecRB");
	const int rbTime = (int)config_get_int(config, "SimpleOutput", "RecRBTime");
	const int rbSize = (int)config_get_int(config, "SimpleOutput", "RecRBSize");

	// SimpleStreamingEncoderChanged chooses from these, and selecting the encoder below may
	// already run it. There is one per encoder family, so switching between them does not lose a
	// saved preset.
	curPreset = Utf8(config_get_string(config, "SimpleOutput", "Preset"));
	curQSVPreset = Utf8(config_get_string(config, "SimpleOutput", "QSVPreset"));
	curNVENCPreset = Utf8(config_get_string(config, "SimpleOutput", "NVENCPreset"));
	curAMDPreset = Utf8(config_get_string(config, "SimpleOutput", "AMDPreset"));

	// A saved bitrate that no encoder offers is shown as the closest one available.
	const int shownAudioBitrate = FindClosestAvailableAACBitrate(audioBitrate);

	ui->simpleOutputPath->setText(Utf8(path));
	ui->simpleNoSpace->setChecked(noSpace);
	ui->simpleOutputVBitrate->setValue(videoBitrate);
	ui->simpleOutRecFormat->setCurrentIndex(ui->simpleOutRecFormat->findText(Utf8(format)));

	// Layouts that are not multichannel are limited to 320 kbit/s.
	if (!IsMultichannelLayout(Utf8(config_get_string(config, "Audio", "ChannelSetup"))))
		RestrictResetBitrates({ui->simpleOutputABitrate}, 320);

	// Not found if the limit above removed it; the box then keeps the value RestrictResetBitrates
	// chose.
	const int abIdx = ui->simpleOutputABitrate->findText(QString::number(shownAudioBitrate));
	if (abIdx != -1)
		ui->simpleOutputABitrate->setCurrentIndex(abIdx);

	ui->simpleOutAdvanced->setChecked(advanced);
	ui->simpleOutEnforce->setChecked(enforce);
	ui->simpleOutCustom->setText(Utf8(custom));

	SelectByData(ui->simpleOutRecQuality, recQual);
	SelectByData(ui->simpleOutStrEncoder, streamEnc);
	SelectByData(ui->simpleOutRecEncoder, recEnc);

	ui->simpleOutMuxCustom->setText(Utf8(muxCustom));
	ui->simpleReplayBuf->setChecked(replayBuf);
	ui->simpleRBSecMax->setValue(rbTime);
	ui->simpleRBMegsMax->setValue(rbSize);

	// Called directly because selecting the index a combo already has emits no signal, and the
	// preset list would stay unfilled.
	SimpleStreamingEncoderChanged();
}

// The entry's stored token rather than its translated text; empty when nothing is selected.
static QString Token(QComboBox *box)
{
	return box->currentData().toString();
}

// Rebuilds the preset list for the chosen encoder and selects the remembered preset of that
// family, or a fixed fallback if the list does not have it. Any token other than the three
// hardware ones gets the x264 presets.
void ZIZBasicSettings::SimpleStreamingEncoderChanged()
{
	const QString encoder = Token(ui->simpleOutStrEncoder);
	QString preferred, fallback;
	ui->simpleOutPreset->clear();

	if (encoder == "qsv") {
		for (const char *p : {"speed", "balanced", "quality"})
			ui->simpleOutPreset->addItem(p, QString(p));
		preferred = curQSVPreset;
		fallback = "balanced";
	} else if (encoder == "nvenc") {
		// These presets are read from the encoder's own property list. If it has no properties,
		// the list stays empty and nothing is selected.
		if (ziz_properties_t *props = ziz_get_encoder_properties("ffmpeg_nvenc")) {
			ziz_property_t *p = ziz_properties_get(props, "preset");
			const size_t count = p ? ziz_property_list_item_count(p) : 0;
			for (size_t i = 0; i < count; i++) {
				const char *name = ziz_property_list_item_name(p, i);
				const char *value = ziz_property_list_item_string(p, i);
				// The comparison covers the first 8 characters, so "lossless" and any preset
				// starting with it are left out, along with "bd".
				if (!value || strcmp(value, "bd") == 0 || strncmp(value, "lossless", 8) == 0)
					continue;
				ui->simpleOutPreset->addItem(Utf8(name), Utf8(value));
			}
			// Names and values belong to the properties, so they are copied into the combo before
			// this.
			ziz_properties_destroy(props);
		}
		preferred = curNVENCPreset;
		fallback = "default";
	} else if (encoder == "amd") {
		ui->simpleOutPreset->addItem("Speed", QString("speed"));
		ui->simpleOutPreset->addItem("Balanced", QString("balanced"));
		ui->simpleOutPreset->addItem("Quality", QString("quality"));
		preferred = curAMDPreset;
		fallback = "balanced";
	} else {
		for (const char *p : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower"})
			ui->simpleOutPreset->addItem(p, QString(p));
		preferred = curPreset;
		fallback = "veryfast";
	}

	int idx = ui->simpleOutPreset->findData(preferred);
	if (idx == -1)
		idx = ui->simpleOutPreset->findData(fallback);
	ui->simpleOutPreset->setCurrentIndex(idx);
}

// Shows the recording controls that the chosen quality uses, then refreshes the warnings and the
// replay buffer, which both depend on the quality. "Stream" keeps the format choice but hides the
// encoder; "Lossless" hides both.
void ZIZBasicSettings::SimpleRecordingQualityChanged()
{
	const QString quality = Token(ui->simpleOutRecQuality);
	const bool stream = quality == "Stream";
	const bool lossless = quality == "Lossless";
	ui->simpleOutRecEncoder->setVisible(!stream && !lossless);
	ui->simpleOutRecEncoderLabel->setVisible(!stream && !lossless);
	ui->simpleOutRecFormat->setVisible(!lossless);
	ui->simpleOutRecFormatLabel->setVisible(!lossless);
	SimpleRecordingEncoderChanged();
	SimpleReplayBufferChanged();
}

// Puts a blank line between paragraphs but none before the first, so callers need not know whether
// a warning was already added.
static void AppendParagraph(QString &text, const QString &paragraph)
{
	if (!text.isEmpty())
		text += "\n\n";
	text += paragraph;
}

/* The remux box's text follows the recording format of either mode. */
static void SetAutoRemuxText(QCheckBox *box, const QString &format)
{
	QString text = LocaleQText("Basic.Settings.Advanced.AutoRemux");
	if (format == "mp4" || format == "mov")
		text += " " + LocaleQText("Basic.Settings.Advanced.AutoRemux.MP4");
	box->setText(text);
}

// Gathers the warnings that apply to the current simple settings into one label, built anew at
// each call. The service is not asked for its limits directly: it is given the chosen bitrates and
// what it lowers them to is read back.
void ZIZBasicSettings::SimpleRecordingEncoderChanged()
{
	const QString quality = Token(ui->simpleOutRecQuality);
	const bool advanced = ui->simpleOutAdvanced->isChecked();
	const bool enforce = ui->simpleOutEnforce->isChecked();

	// While the stream page has unsaved changes, a temporary service stands for what is entered
	// there; otherwise the current one is asked.
	ZIZService service = stream1Changed ? SpawnTempService() : ZIZService(mainWindow->GetService());

	// Removed before the texts are collected, so no old warning remains when there is nothing left
	// to warn about.
	delete simpleOutRecWarning;
	QString warning;

	// With advanced on and enforcing off, the service's limits are not applied, so exceeding them
	// is not worth a warning.
	if ((!advanced || enforce) && service) {
		ZIZData video = ZIZDataTake(ziz_data_create());
		ZIZData audio = ZIZDataTake(ziz_data_create());
		const int vbitrate = ui->simpleOutputVBitrate->value();
		const int abitrate = ui->simpleOutputABitrate->currentText().toInt();
		ziz_data_set_int(video, "bitrate", vbitrate);
		ziz_data_set_int(audio, "bitrate", abitrate);
		ziz_service_apply_encoder_settings(service, video, audio);
		const int vlimit = (int)ziz_data_get_int(video, "bitrate");
		const int alimit = (int)ziz_data_get_int(audio, "bitrate");
		// If 8000 was chosen and the service lowers it to 6000, the warning names 6000. A service
		// that leaves the value alone causes none.
		if (vbitrate > vlimit)
			warning = LocaleQText("Basic.Settings.Output.Simple.Warn.VideoBitrate").arg(vlimit);
		if (abitrate > alimit)
			AppendParagraph(warning,
					LocaleQText("Basic.Settings.Output.Simple.Warn.AudioBitrate").arg(alimit));
	}

	const QString recEncoder = Token(ui->simpleOutRecEncoder);
	if (quality == "Lossless") {
		AppendParagraph(warning, LocaleQText("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
						 LocaleQText("Basic.Settings.Output.Simple.Warn.Encoder"));
	} else if (quality != "Stream" && (recEncoder == "x264" || recEncoder == "x264_lowcpu") &&
		   Token(ui->simpleOutStrEncoder) == "x264") {
		// Both encoders run in software here, so recording adds a second x264 encode next to the
		// stream's.
		AppendParagraph(warning, LocaleQText("Basic.Settings.Output.Simple.Warn.Encoder"));
	}

	const QString format = ui->simpleOutRecFormat->currentText();
	if (format == "mp4" || format == "mov")
		AppendParagraph(warning, LocaleQText("OutputWarnings.MP4Recording"));
	// Both modes write to this one box, so its text follows whichever recording format was checked
	// last.
	SetAutoRemuxText(ui->autoRemux, format);

	if (!warning.isEmpty()) {
		auto *label = new QLabel(warning, this);
		label->setObjectName("warningLabel");
		label->setWordWrap(true);
		simpleOutRecWarning = label;
		ui->simpleOutInfoLayout->addWidget(label);
	}
}

// With "Stream" quality the bitrate is known, so the memory use is estimated and the size limit
// hidden. Other qualities have no fixed bitrate here, so the limit is shown instead.
void ZIZBasicSettings::SimpleReplayBufferChanged()
{
	const QString quality = Token(ui->simpleOutRecQuality);
	const bool replayBuf = ui->simpleReplayBuf->isChecked();
	const bool stream = quality == "Stream";
	const bool lossless = quality == "Lossless";

	ui->simpleRBMegsMax->setVisible(!stream);
	ui->simpleRBMegsMaxLabel->setVisible(!stream);

	if (stream) {
		const int64_t kbits = ui->simpleOutputVBitrate->value() + ui->simpleOutputABitrate->currentText().toInt();
		// Kilobits per second times 125 gives bytes per second, and 1048576 bytes make a megabyte:
		// 20 s at 2660 kbit/s is 6650000 bytes, shown as 6. The product is 64-bit so that long
		// buffers do not overflow.
		int64_t memMB = int64_t(ui->simpleRBSecMax->value()) * kbits * 125 / 1048576;
		// Short buffers would round down to 0.
		if (memMB < 1)
			memMB = 1;
		ui->simpleRBEstimate->setText(
			LocaleQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg(QString::number(memMB)));
	} else {
		ui->simpleRBEstimate->setText(LocaleQText("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
	}

	// Lossless recording has no replay buffer. The box is hidden but keeps its tick, so it is back
	// as it was when another quality is chosen.
	ui->replayBufferGroupBox->setVisible(replayBuf && !lossless);
	ui->simpleReplayBuf->setVisible(!lossless);
	UpdateAutomaticReplayBufferCheckboxes();
}

// Asks for confirmation when the user picks lossless. lastRecQualityIdx holds the last accepted
// choice and is where a "No" returns to.
void ZIZBasicSettings::SimpleRecordingQualityLosslessWarning(int index)
{
	// Also ends the round started by a "No": the queued change arrives with the accepted index and
	// must not be handled as a new choice.
	if (index == -1 || index == lastRecQualityIdx)
		return;
	const QString quality = ui->simpleOutRecQuality->itemData(index).toString();
	// Loading a profile that is already lossless is accepted without a question.
	if (loading || quality != "Lossless") {
		lastRecQualityIdx = index;
		return;
	}

	const QString text = LocaleQText("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
			     LocaleQText("Basic.Settings.Output.Simple.Warn.Lossless.Msg");
	const QMessageBox::StandardButton answer =
		ZIZMessageBox::question(this, LocaleQText("Basic.Settings.Output.Simple.Warn.Lossless.Title"), text,
					QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer == QMessageBox::No)
		/* Not inside this change's own delivery. */
		QMetaObject::invokeMethod(ui->simpleOutRecQuality, "setCurrentIndex", Qt::QueuedConnection,
					  Q_ARG(int, lastRecQualityIdx));
	else
		lastRecQualityIdx = index;
}

// Refreshes the estimate of the mode that is shown; both modes write to the same label.
void ZIZBasicSettings::UpdateStreamDelayEstimate()
{
	if (ui->outputMode->currentIndex() != 0)
		UpdateAdvOutStreamDelayEstimate();
	else
		UpdateSimpleOutStreamDelayEstimate();
	UpdateAutomaticReplayBufferCheckboxes();
}

// Video and audio bitrate together, since the delayed data contains both.
void ZIZBasicSettings::UpdateSimpleOutStreamDelayEstimate()
{
	const int bitrate = ui->simpleOutputVBitrate->value() + ui->simpleOutputABitrate->currentText().toInt();
	ui->streamDelayInfo->setText(MakeMemorySizeString(bitrate, ui->streamDelaySec->value()));
}

// The automatic replay options make sense just when the replay buffer of the selected mode is on,
// and keeping it after the stream additionally needs the first option ticked. Disabling a box
// leaves its tick alone.
void ZIZBasicSettings::UpdateAutomaticReplayBufferCheckboxes()
{
	bool state = false;
	switch (ui->outputMode->currentIndex()) {
	case 0:
		state = ui->simpleReplayBuf->isChecked();
		break;
	case 1:
		state = ui->advReplayBuf->isChecked();
		break;
	}
	ui->replayWhileStreaming->setEnabled(state);
	ui->keepReplayStreamStops->setEnabled(state && ui->replayWhileStreaming->isChecked());
}

static void BrowseFolder(QWidget *parent, QLineEdit *edit)
{
	const QString dir = QFileDialog::getExistingDirectory(
		parent, LocaleQText("Basic.Settings.Output.SelectDirectory"), edit->text(),
		QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	// An empty result means the dialog was cancelled, and the old path stays.
	if (!dir.isEmpty())
		edit->setText(dir);
}

void ZIZBasicSettings::on_simpleOutputBrowse_clicked()
{
	BrowseFolder(this, ui->simpleOutputPath);
}

/* ---- advanced streaming ----------------------------------------------------------- */

static ziz_properties_t *EncoderProperties(void *type)
{
	// The properties view hands the encoder id back as an untyped pointer; this adapter restores
	// its type.
	return ziz_get_encoder_properties(static_cast<const char *>(type));
}

// Builds the form for an encoder: its defaults first, then the saved file on top, so keys missing
// in the file keep their default. A null file gives the plain defaults. Pass changed as true when
// the user picked the encoder, because SaveEncoderFile writes nothing for a view without that
// mark.
ZIZPropertiesView *ZIZBasicSettings::CreateEncoderPropertyView(const char *encoder, const char *file, bool changed)
{
	ZIZData settings = ZIZDataTake(ziz_encoder_defaults(encoder));
	char path[512];
	// A profile path that cannot be built is treated like a missing file.
	if (settings && file && mainWindow->GetProfilePath(path, sizeof(path), file) > 0) {
		ZIZData data = ZIZDataTake(ziz_data_create_from_json_file_safe(path, "bak"));
		if (data)
			ziz_data_apply(settings, data);
	}

	auto *view = new ZIZPropertiesView(settings, encoder, EncoderProperties, 170);
	view->setFrameShape(QFrame::StyledPanel);
	view->setProperty("changed", QVariant(changed));
	connect(view, SIGNAL(Changed()), this, SLOT(OutputsChanged()));
	return view;
}

// Makes the view the current one and deletes the one before it. The two connections are needed
// because the bitrate in this form feeds the delay estimate and, when recording uses the stream
// encoder, the replay buffer estimate.
void ZIZBasicSettings::AttachStreamEncoderView(ZIZPropertiesView *view)
{
	delete streamEncoderProps;
	streamEncoderProps = view;
	ui->advOutputStreamTab->layout()->addWidget(view);
	connect(view, SIGNAL(Changed()), this, SLOT(UpdateStreamDelayEstimate()));
	connect(view, SIGNAL(Changed()), this, SLOT(AdvReplayBufferChanged()));
}

// Null just removes the old view, which is the state for recording with the stream encoder.
void ZIZBasicSettings::AttachRecordEncoderView(ZIZPropertiesView *view)
{
	delete recordEncoderProps;
	recordEncoderProps = view;
	if (!view)
		return;
	ui->advOutRecStandard->layout()->addWidget(view);
	connect(view, SIGNAL(Changed()), this, SLOT(AdvReplayBufferChanged()));
}

void ZIZBasicSettings::LoadAdvOutputStreamingSettings()
{
	config_t *config = mainWindow->Config();
	const bool rescale = config_get_bool(config, "AdvOut", "Rescale");
	const char *rescaleRes = config_get_string(config, "AdvOut", "RescaleRes");
	const int trackIndex = (int)config_get_int(config, "AdvOut", "TrackIndex");
	const bool applyService = config_get_bool(config, "AdvOut", "ApplyServiceSettings");

	ui->advOutApplyService->setChecked(applyService);
	ui->advOutUseRescale->setChecked(rescale);
	ui->advOutRescale->setEnabled(rescale);
	ui->advOutRescale->setCurrentText(Utf8(rescaleRes));

	const QStringList words = LocaleQText("FilenameFormatting.completer").split('\n');
	// The page can be loaded again, and completers are children of the dialog, so the former one
	// would otherwise stay around until the dialog closes.
	delete filenameCompleter;
	auto *completer = new QCompleter(words, this);
	completer->setCaseSensitivity(Qt::CaseSensitive);
	completer->setFilterMode(Qt::MatchContains);
	filenameCompleter = completer;
	ui->filenameFormatting->setCompleter(completer);
	ui->filenameFormatting->setToolTip(LocaleQText("FilenameFormatting.TT"));

	QRadioButton *tracks[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
				  ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
	// Track numbers count from 1. A value outside 1 to 6 leaves the radio buttons as they are,
	// where indexing would run past the array.
	if (trackIndex >= 1 && trackIndex <= 6)
		tracks[trackIndex - 1]->setChecked(true);
}

// Builds the streaming encoder's form from its file, then selects the encoder in the list. The
// selection may run the index slot, which builds no second view while loading is set.
void ZIZBasicSettings::LoadAdvOutputStreamingEncoderProperties()
{
	const char *type = config_get_string(mainWindow->Config(), "AdvOut", "Encoder");
	const QString id = Utf8(type);

	delete streamEncoderProps;
	// AttachStreamEncoderView deletes whatever this pointer holds, so it must not still refer to
	// the view just deleted.
	streamEncoderProps = nullptr;
	AttachStreamEncoderView(CreateEncoderPropertyView(id.toUtf8().constData(), "streamEncoder.json"));
	// Remembers which encoder streamEncoder.json belongs to; the index slot compares against it
	// before it reads the file.
	curAdvStreamEncoder = id;

	// A saved encoder that is now deprecated is missing from the list, so it is added and selected
	// to keep the profile's choice visible.
	if (!SetComboByValue(ui->advOutEncoder, id.toUtf8().constData()) &&
	    (ziz_get_encoder_caps(id.toUtf8().constData()) & ZIZ_ENCODER_CAP_DEPRECATED)) {
		ui->advOutEncoder->insertItem(0, Utf8(ziz_encoder_get_display_name(id.toUtf8().constData())), id);
		ui->advOutEncoder->setCurrentIndex(0);
	}

	UpdateStreamDelayEstimate();
}

// Swaps the settings form when the user picks another encoder. While loading, just the rescale
// controls are adjusted, because the load method builds the view itself.
void ZIZBasicSettings::on_advOutEncoder_currentIndexChanged(int)
{
	const QString id = ui->advOutEncoder->currentIndex() == -1 ? QString() : Token(ui->advOutEncoder);
	const QByteArray type = id.toUtf8();

	if (!loading) {
		const bool sameEncoder = id == curAdvStreamEncoder;
		/* Another encoder starts from its defaults; the file belongs to
		 * the saved one. */
		AttachStreamEncoderView(
			CreateEncoderPropertyView(type.constData(), sameEncoder ? "streamEncoder.json" : nullptr, true));
	}

	// An encoder that takes textures directly is offered no rescaling. The box is unticked as well
	// as hidden, so a tick the user can no longer see does not remain set.
	const bool texture = (ziz_get_encoder_caps(type.constData()) & ZIZ_ENCODER_CAP_PASS_TEXTURE) != 0;
	if (texture)
		ui->advOutUseRescale->setChecked(false);
	ui->advOutUseRescale->setVisible(!texture);
	ui->advOutRescale->setVisible(!texture);
}

// Takes the track number as stored in the profile, from 1 to 6, and gives null for anything else.
static QComboBox *TrackBitrate(Ui_ZIZBasicSettings *ui, int track)
{
	QComboBox *boxes[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
			      ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
	return track >= 1 && track <= 6 ? boxes[track - 1] : nullptr;
}

// Loads the names and bitrates of the six tracks. The saved bitrates are read first and selected
// after the lists have been cut to what the channel layout allows.
void ZIZBasicSettings::LoadAdvOutputAudioSettings()
{
	config_t *config = mainWindow->Config();
	QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
			      ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};
	int bitrates[6];
	for (int i = 0; i < 6; i++) {
		// The keys count from 1: index 0 reads "Track1Bitrate".
		const std::string key = "Track" + std::to_string(i + 1) + "Bitrate";
		bitrates[i] = FindClosestAvailableAACBitrate((int)config_get_uint(config, "AdvOut", key.c_str()));
	}

	if (!IsMultichannelLayout(Utf8(config_get_string(config, "Audio", "ChannelSetup"))))
		RestrictResetBitrates({ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
				       ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate},
				      320);

	for (int i = 0; i < 6; i++) {
		QComboBox *box = TrackBitrate(ui.get(), i + 1);
		// A bitrate above the limit is no longer in the list; the box then keeps the fallback set
		// by RestrictResetBitrates.
		const int idx = box->findText(QString::number(bitrates[i]));
		if (idx != -1)
			box->setCurrentIndex(idx);
		const std::string key = "Track" + std::to_string(i + 1) + "Name";
		names[i]->setText(Utf8(config_get_string(config, "AdvOut", key.c_str())));
	}
}

void ZIZBasicSettings::UpdateAdvOutStreamDelayEstimate()
{
	// There is no bitrate to read until an encoder form exists.
	if (!streamEncoderProps)
		return;
	const int trackIndex = (int)config_get_int(mainWindow->Config(), "AdvOut", "TrackIndex");
	QComboBox *track = TrackBitrate(ui.get(), trackIndex);
	// A track number outside 1 to 6 counts as no audio bitrate.
	const int audioBitrate = track ? track->currentText().toInt() : 0;
	ziz_data_t *settings = streamEncoderProps->GetSettings();
	const int videoBitrate = settings ? (int)ziz_data_get_int(settings, "bitrate") : 0;
	ui->streamDelayInfo->setText(MakeMemorySizeString(videoBitrate + audioBitrate, ui->streamDelaySec->value()));
}

/* ---- advanced recording ----------------------------------------------------------- */

static QCheckBox *const *RecTracks(Ui_ZIZBasicSettings *ui, QCheckBox *(&out)[6])
{
	// Copies the boxes into the caller's array and returns that array, so the call can be nested
	// inside CheckTracks or TrackMask. The parameter is a reference to an array of six, so another
	// size does not compile.
	QCheckBox *boxes[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
			      ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
	std::copy(std::begin(boxes), std::end(boxes), out);
	return out;
}

// The same arrangement as RecTracks, for the FFmpeg output's own set of tracks.
static QCheckBox *const *FFTracks(Ui_ZIZBasicSettings *ui, QCheckBox *(&out)[6])
{
	QCheckBox *boxes[] = {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
			      ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6};
	std::copy(std::begin(boxes), std::end(boxes), out);
	return out;
}

// Bit 0 stands for track 1: a mask of 5, binary 101, ticks tracks 1 and 3 and unticks the rest.
static void CheckTracks(QCheckBox *const *boxes, int64_t mask)
{
	for (int i = 0; i < 6; i++)
		boxes[i]->setChecked((mask & (int64_t(1) << i)) != 0);
}

// The reverse of CheckTracks: tracks 2 and 3 ticked give 2 + 4 = 6, and none ticked gives 0.
static int64_t TrackMask(QCheckBox *const *boxes)
{
	int64_t mask = 0;
	for (int i = 0; i < 6; i++)
		if (boxes[i]->isChecked())
			mask |= int64_t(1) << i;
	return mask;
}

void ZIZBasicSettings::LoadAdvOutputRecordingSettings()
{
	config_t *config = mainWindow->Config();
	const char *type = config_get_string(config, "AdvOut", "RecType");
	const char *format = config_get_string(config, "AdvOut", "RecFormat");
	const char *path = config_get_string(config, "AdvOut", "RecFilePath");
	const bool noSpace = config_get_bool(config, "AdvOut", "RecFileNameWithoutSpace");
	const bool rescale = config_get_bool(config, "AdvOut", "RecRescale");
	const char *rescaleRes = config_get_string(config, "AdvOut", "RecRescaleRes");
	const char *muxCustom = config_get_string(config, "AdvOut", "RecMuxerCustom");
	const int64_t tracks = config_get_int(config, "AdvOut", "RecTracks");

	// The page index that SaveOutputSettings writes back: 1 for "FFmpeg", 0 for "Standard" and for
	// anything unknown.
	ui->advOutRecType->setCurrentIndex(type && strcasecmp(type, "FFmpeg") == 0 ? 1 : 0);
	ui->advOutRecPath->setText(Utf8(path));
	ui->advOutNoSpace->setChecked(noSpace);
	ui->advOutRecUseRescale->setChecked(rescale);
	ui->advOutRecRescale->setCurrentText(Utf8(rescaleRes));
	ui->advOutMuxCustom->setText(Utf8(muxCustom));
	// A format that is not in the list leaves the combo without a selection.
	ui->advOutRecFormat->setCurrentIndex(ui->advOutRecFormat->findText(Utf8(format)));

	QCheckBox *boxes[6];
	CheckTracks(RecTracks(ui.get(), boxes), tracks);
}

// Like the streaming counterpart, but "none" in any letter case means that recording shares the
// stream encoder and has no form of its own.
void ZIZBasicSettings::LoadAdvOutputRecordingEncoderProperties()
{
	const QString id = Utf8(config_get_string(mainWindow->Config(), "AdvOut", "RecEncoder"));
	const QByteArray type = id.toUtf8();

	AttachRecordEncoderView(nullptr);
	if (id.compare("none", Qt::CaseInsensitive) != 0)
		AttachRecordEncoderView(CreateEncoderPropertyView(type.constData(), "recordEncoder.json"));
	curAdvRecordEncoder = id;

	// A deprecated encoder goes in at 1 rather than 0, because index 0 has to remain the entry for
	// using the stream encoder.
	if (!SetComboByValue(ui->advOutRecEncoder, type.constData()) &&
	    (ziz_get_encoder_caps(type.constData()) & ZIZ_ENCODER_CAP_DEPRECATED)) {
		ui->advOutRecEncoder->insertItem(1, Utf8(ziz_encoder_get_display_name(type.constData())), id);
		ui->advOutRecEncoder->setCurrentIndex(1);
	}
}

// Replaces the recording form after a choice by the user and adjusts the rescale controls.
void ZIZBasicSettings::on_advOutRecEncoder_currentIndexChanged(int idx)
{
	// Done before the index is looked at, so that choosing the stream encoder leaves no form
	// behind. While loading, the view belongs to LoadAdvOutputRecordingEncoderProperties.
	if (!loading)
		AttachRecordEncoderView(nullptr);

	// Recording the stream encoder's output leaves nothing to rescale. Covers an empty selection,
	// index -1, too.
	if (idx <= 0) {
		ui->advOutRecUseRescale->setChecked(false);
		ui->advOutRecUseRescale->setVisible(false);
		ui->advOutRecRescaleContainer->setVisible(false);
		return;
	}

	const QString id = Token(ui->advOutRecEncoder);
	const QByteArray type = id.toUtf8();
	if (!loading) {
		// The file fits just the encoder it was saved for; any other choice starts from defaults.
		const bool sameEncoder = id == curAdvRecordEncoder;
		AttachRecordEncoderView(
			CreateEncoderPropertyView(type.constData(), sameEncoder ? "recordEncoder.json" : nullptr, true));
	}

	// The same rule as for streaming: no rescaling for encoders that take textures.
	const bool texture = (ziz_get_encoder_caps(type.constData()) & ZIZ_ENCODER_CAP_PASS_TEXTURE) != 0;
	if (texture)
		ui->advOutRecUseRescale->setChecked(false);
	ui->advOutRecUseRescale->setVisible(!texture);
	ui->advOutRecRescaleContainer->setVisible(!texture);
}

// Shows one label for the standard recording settings: an error if no track is ticked, otherwise
// the collected warnings, if there are any.
void ZIZBasicSettings::AdvOutRecCheckWarnings()
{
	QCheckBox *boxes[6];
	RecTracks(ui.get(), boxes);
	int checked = 0;
	for (QCheckBox *box : boxes)
		checked += box->isChecked() ? 1 : 0;

	QString error, warning;
	if (checked == 0)
		error = LocaleQText("OutputWarnings.NoTracksSelected");
	else if (checked > 1)
		warning = LocaleQText("OutputWarnings.MultiTrackRecording");

	const QString format = ui->advOutRecFormat->currentText();
	if (format == "mp4" || format == "mov")
		AppendParagraph(warning, LocaleQText("OutputWarnings.MP4Recording"));
	SetAutoRemuxText(ui->autoRemux, format);

	delete advOutRecWarning;
	if (error.isEmpty() && warning.isEmpty())
		return;
	// An error takes the place of the warnings, so with no track ticked the mp4 note is not shown.
	auto *label = new QLabel(error.isEmpty() ? warning : error, this);
	label->setObjectName(error.isEmpty() ? "warningLabel" : "errorLabel");
	label->setWordWrap(true);
	advOutRecWarning = label;
	// The cast is unchecked, so the container in the form must keep a form layout.
	static_cast<QFormLayout *>(ui->advOutRecTopContainer->layout())->addRow(label);
}

void ZIZBasicSettings::on_advOutRecPathBrowse_clicked()
{
	BrowseFolder(this, ui->advOutRecPath);
}

void ZIZBasicSettings::on_advOutFFPathBrowse_clicked()
{
	BrowseFolder(this, ui->advOutFFRecPath);
}

/* ---- FFmpeg output ---------------------------------------------------------------- */

static bool SameText(const char *a, const char *b)
{
	// Null and empty count as equal, so an unset config value matches an entry whose name is null.
	return strcmp(a ? a : "", b ? b : "") == 0;
}

// Finds an entry by codec id and name together. The id alone is not enough, since several encoders
// can produce the same codec. Gives -1 if there is none.
static int FindEncoder(QComboBox *combo, const char *name, int id)
{
	for (int i = 0; i < combo->count(); i++) {
		const QVariant data = combo->itemData(i);
		// Entries that hold something other than a CodecDesc are passed over.
		if (!data.canConvert<CodecDesc>() || data.userType() != qMetaTypeId<CodecDesc>())
			continue;
		const CodecDesc desc = data.value<CodecDesc>();
		if (desc.id == id && SameText(desc.name, name))
			return i;
	}
	return -1;
}

static void AddCodec(QComboBox *combo, const ff_codec_desc *codec)
{
	QString text = Utf8(ff_codec_desc_name(codec));
	// An alias also shows the name it stands for in brackets.
	if (ff_codec_desc_is_alias(codec))
		text += QString(" (%1)").arg(Utf8(ff_codec_desc_base_name(codec)));
	combo->addItem(text, QVariant::fromValue(CodecDesc{ff_codec_desc_name(codec), ff_codec_desc_id(codec)}));
}

// Marks the format's default codec as such. It replaces the plain entry instead of adding a second
// one, and keeps the same name and id, so FindEncoder still finds it.
static void AddDefaultCodec(QComboBox *combo, const ff_format_desc *format, ff_codec_type type)
{
	int id = 0;
	if (type == FF_CODEC_AUDIO)
		id = ff_format_desc_audio(format);
	else if (type == FF_CODEC_VIDEO)
		id = ff_format_desc_video(format);
	// An id of 0 means the format names no default of this kind.
	const char *name = id ? ff_format_desc_get_default_name(format, type) : nullptr;

	const int existing = FindEncoder(combo, name, id);
	if (existing != -1)
		combo->removeItem(existing);
	combo->addItem(QString("%1 (%2)").arg(Utf8(name), LocaleQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault")),
		       QVariant::fromValue(CodecDesc{name, id}));
}

// Refills both codec lists for a format. Signals are blocked while this happens, so the encoder
// slots do not run on half-filled lists; selecting an encoder is left to the caller.
void ZIZBasicSettings::ReloadCodecs(const ff_format_desc *formatDesc)
{
	QSignalBlocker blockAudio(ui->advOutFFAEncoder);
	QSignalBlocker blockVideo(ui->advOutFFVEncoder);
	ui->advOutFFAEncoder->clear();
	ui->advOutFFVEncoder->clear();
	// Without a format, both lists stay empty.
	if (!formatDesc)
		return;

	// With the box ticked, codecs are listed even if they do not fit the format.
	const ff_codec_desc *codecs = ff_codec_supported(formatDesc, ui->advOutFFIgnoreCompat->isChecked());
	for (const ff_codec_desc *c = codecs; c; c = ff_codec_desc_next(c)) {
		switch (ff_codec_desc_type(c)) {
		case FF_CODEC_AUDIO:
			AddCodec(ui->advOutFFAEncoder, c);
			break;
		case FF_CODEC_VIDEO:
			AddCodec(ui->advOutFFVEncoder, c);
			break;
		default:
			break;
		}
	}
	if (ff_format_desc_has_audio(formatDesc))
		AddDefaultCodec(ui->advOutFFAEncoder, formatDesc, FF_CODEC_AUDIO);
	if (ff_format_desc_has_video(formatDesc))
		AddDefaultCodec(ui->advOutFFVEncoder, formatDesc, FF_CODEC_VIDEO);

	// Sorted before the disable entry is inserted, which keeps that entry on top.
	ui->advOutFFAEncoder->model()->sort(0);
	ui->advOutFFVEncoder->model()->sort(0);
	const QString disable = LocaleQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable");
	// An empty CodecDesc stands for "off": EncoderEntryOn reads it that way, and SaveEncoder
	// stores id 0 with no name.
	ui->advOutFFAEncoder->insertItem(0, disable, QVariant::fromValue(CodecDesc{}));
	ui->advOutFFVEncoder->insertItem(0, disable, QVariant::fromValue(CodecDesc{}));
	ff_codec_desc_free(codecs);
}

// Restores the FFmpeg page. The format and the compatibility box must be set before the encoders,
// because changing either refills the codec lists and selects the format's defaults.
void ZIZBasicSettings::LoadAdvOutputFFmpegSettings()
{
	config_t *config = mainWindow->Config();
	const bool toFile = config_get_bool(config, "AdvOut", "FFOutputToFile");
	const char *path = config_get_string(config, "AdvOut", "FFFilePath");
	const bool noSpace = config_get_bool(config, "AdvOut", "FFFileNameWithoutSpace");
	const char *url = config_get_string(config, "AdvOut", "FFURL");
	const char *format = config_get_string(config, "AdvOut", "FFFormat");
	const char *mimeType = config_get_string(config, "AdvOut", "FFFormatMimeType");
	const char *muxCustom = config_get_string(config, "AdvOut", "FFMCustom");
	const int videoBitrate = (int)config_get_int(config, "AdvOut", "FFVBitrate");
	const int gopSize = (int)config_get_int(config, "AdvOut", "FFVGOPSize");
	const bool rescale = config_get_bool(config, "AdvOut", "FFRescale");
	const bool codecCompat = config_get_bool(config, "AdvOut", "FFIgnoreCompat");
	const char *rescaleRes = config_get_string(config, "AdvOut", "FFRescaleRes");
	const char *vEncoder = config_get_string(config, "AdvOut", "FFVEncoder");
	const int vEncoderId = (int)config_get_int(config, "AdvOut", "FFVEncoderId");
	const char *vEncCustom = config_get_string(config, "AdvOut", "FFVCustom");
	const int audioBitrate = (int)config_get_int(config, "AdvOut", "FFABitrate");
	const int64_t audioMixes = config_get_int(config, "AdvOut", "FFAudioMixes");
	const char *aEncoder = config_get_string(config, "AdvOut", "FFAEncoder");
	const int aEncoderId = (int)config_get_int(config, "AdvOut", "FFAEncoderId");
	const char *aEncCustom = config_get_string(config, "AdvOut", "FFACustom");

	ui->advOutFFType->setCurrentIndex(toFile ? 0 : 1);
	ui->advOutFFRecPath->setText(Utf8(path));
	ui->advOutFFNoSpace->setChecked(noSpace);
	ui->advOutFFURL->setText(Utf8(url));

	// Index 0 is the default entry, so the search starts at 1 and a format that is not found ends
	// at 0.
	int formatIdx = 0;
	for (int i = 1; i < ui->advOutFFFormat->count(); i++) {
		const QVariant data = ui->advOutFFFormat->itemData(i);
		if (data.userType() != qMetaTypeId<FormatDesc>())
			continue;
		const FormatDesc desc = data.value<FormatDesc>();
		// Both name and MIME type have to match for an entry to count as the saved format.
		if (SameText(desc.name, format) && SameText(desc.mimeType, mimeType)) {
			formatIdx = i;
			break;
		}
	}
	ui->advOutFFFormat->setCurrentIndex(formatIdx);

	ui->advOutFFMCfg->setText(Utf8(muxCustom));
	ui->advOutFFVBitrate->setValue(videoBitrate);
	ui->advOutFFVGOPSize->setValue(gopSize);
	ui->advOutFFUseRescale->setChecked(rescale);
	ui->advOutFFIgnoreCompat->setChecked(codecCompat);
	ui->advOutFFRescale->setEnabled(rescale);
	ui->advOutFFRescale->setCurrentText(Utf8(rescaleRes));

	// An encoder that is not listed leaves the selection made when the format was set.
	const int vIdx = FindEncoder(ui->advOutFFVEncoder, vEncoder, vEncoderId);
	if (vIdx != -1)
		ui->advOutFFVEncoder->setCurrentIndex(vIdx);
	ui->advOutFFVCfg->setText(Utf8(vEncCustom));
	ui->advOutFFABitrate->setValue(audioBitrate);
	const int aIdx = FindEncoder(ui->advOutFFAEncoder, aEncoder, aEncoderId);
	if (aIdx != -1)
		ui->advOutFFAEncoder->setCurrentIndex(aIdx);
	ui->advOutFFACfg->setText(Utf8(aEncCustom));

	QCheckBox *boxes[6];
	CheckTracks(FFTracks(ui.get(), boxes), audioMixes);
}

// Switches the controls of one kind of stream. enableEncode keeps the encoder list usable while
// the rest is off, so that a user who disabled the encoder can pick one again.
void ZIZBasicSettings::SetAdvOutputFFmpegEnablement(ff_codec_type encoderType, bool enabled, bool enableEncode)
{
	const bool rescale = config_get_bool(mainWindow->Config(), "AdvOut", "FFRescale");
	switch (encoderType) {
	case FF_CODEC_VIDEO:
		ui->advOutFFVBitrate->setEnabled(enabled);
		ui->advOutFFVGOPSize->setEnabled(enabled);
		ui->advOutFFUseRescale->setEnabled(enabled);
		ui->advOutFFRescale->setEnabled(enabled && rescale);
		ui->advOutFFVEncoder->setEnabled(enabled || enableEncode);
		ui->advOutFFVCfg->setEnabled(enabled);
		break;
	case FF_CODEC_AUDIO: {
		ui->advOutFFABitrate->setEnabled(enabled);
		ui->advOutFFAEncoder->setEnabled(enabled || enableEncode);
		ui->advOutFFACfg->setEnabled(enabled);
		QCheckBox *boxes[6];
		FFTracks(ui.get(), boxes);
		for (QCheckBox *box : boxes)
			box->setEnabled(enabled);
		break;
	}
	default:
		break;
	}
}

// Follows a new format: enables the controls for the streams it can carry, refills the codec lists
// and selects the format's default encoders.
void ZIZBasicSettings::on_advOutFFFormat_currentIndexChanged(int idx)
{
	const QVariant data = ui->advOutFFFormat->itemData(idx);
	// The default entry holds no format, so there are no codecs to offer.
	if (data.userType() != qMetaTypeId<FormatDesc>()) {
		ReloadCodecs(nullptr);
		ui->advOutFFFormatDesc->setText(LocaleQText("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
		return;
	}

	const ff_format_desc *format = data.value<FormatDesc>().desc;
	SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, ff_format_desc_has_audio(format));
	const bool video = ff_format_desc_has_video(format);
	ui->advOutFFVBitrate->setEnabled(video);
	ui->advOutFFVGOPSize->setEnabled(video);
	ui->advOutFFUseRescale->setEnabled(video);
	ui->advOutFFVEncoder->setEnabled(video);
	ui->advOutFFVCfg->setEnabled(video);
	ui->advOutFFRescale->setEnabled(video && config_get_bool(mainWindow->Config(), "AdvOut", "FFRescale"));

	ReloadCodecs(format);
	ui->advOutFFFormatDesc->setText(Utf8(ff_format_desc_long_name(format)));

	// Has to follow ReloadCodecs, which has just replaced the entries and marked the defaults
	// searched for here.
	const int aIdx = FindEncoder(ui->advOutFFAEncoder, ff_format_desc_get_default_name(format, FF_CODEC_AUDIO),
				     ff_format_desc_audio(format));
	if (aIdx != -1)
		ui->advOutFFAEncoder->setCurrentIndex(aIdx);
	const int vIdx = FindEncoder(ui->advOutFFVEncoder, ff_format_desc_get_default_name(format, FF_CODEC_VIDEO),
				     ff_format_desc_video(format));
	if (vIdx != -1)
		ui->advOutFFVEncoder->setCurrentIndex(vIdx);
}

void ZIZBasicSettings::on_advOutFFIgnoreCompat_stateChanged(int)
{
	// The compatibility setting changes which codecs are listed, so the format slot runs again for
	// the same format. The encoders return to that format's defaults.
	on_advOutFFFormat_currentIndexChanged(ui->advOutFFFormat->currentIndex());
}

// False just for the disable entry, or for one that has neither a name nor an id.
static bool EncoderEntryOn(const QVariant &data)
{
	const CodecDesc desc = data.value<CodecDesc>();
	return desc.name != nullptr || desc.id != 0;
}

void ZIZBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int idx)
{
	const QVariant data = ui->advOutFFAEncoder->itemData(idx);
	// Passing true keeps the list enabled after the disable entry is chosen.
	if (data.userType() == qMetaTypeId<CodecDesc>())
		SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, EncoderEntryOn(data), true);
}

void ZIZBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int idx)
{
	const QVariant data = ui->advOutFFVEncoder->itemData(idx);
	if (data.userType() != qMetaTypeId<CodecDesc>())
		return;
	const bool on = EncoderEntryOn(data);
	ui->advOutFFVBitrate->setEnabled(on);
	ui->advOutFFVGOPSize->setEnabled(on);
	ui->advOutFFUseRescale->setEnabled(on);
	ui->advOutFFVCfg->setEnabled(on);
	ui->advOutFFRescale->setEnabled(on && config_get_bool(mainWindow->Config(), "AdvOut", "FFRescale"));
	// The list stays usable even for the disable entry; otherwise there would be no way back.
	ui->advOutFFVEncoder->setEnabled(true);
}

void ZIZBasicSettings::on_advOutFFType_currentIndexChanged(int idx)
{
	// Index 0 is output to a file; with a URL there is no file name for the option to act on.
	ui->advOutFFNoSpace->setHidden(idx != 0);
}

/* ---- replay buffer ---------------------------------------------------------------- */

void ZIZBasicSettings::AdvReplayBufferChanged()
{
	// Recording either has its own encoder or shares the stream's, and the bitrate and rate
	// control are read from the matching form.
	const bool ownEncoder =
		ui->advOutRecEncoder->currentText() != LocaleQText("Basic.Settings.Output.Adv.Recording.UseStreamEncoder");
	ZIZPropertiesView *view = ownEncoder ? recordEncoderProps : streamEncoderProps;
	if (!view)
		return;
	ziz_data_t *settings = view->GetSettings();
	const int videoBitrate = settings ? (int)ziz_data_get_int(settings, "bitrate") : 0;
	const char *rc = settings ? ziz_data_get_string(settings, "rate_control") : nullptr;
	const QString rateControl = Utf8(rc);
	// The replay buffer is not offered with lossless rate control or with the FFmpeg recording
	// type, which is index 1.
	const bool possible = rateControl != "lossless" && ui->advOutRecType->currentIndex() != 1;

	QCheckBox *boxes[6];
	RecTracks(ui.get(), boxes);
	// Each ticked recording track adds its own bitrate: two tracks at 160 count as 320.
	int audioBitrate = 0;
	for (int i = 0; i < 6; i++)
		if (boxes[i]->isChecked())
			audioBitrate += TrackBitrate(ui.get(), i + 1)->currentText().toInt();

	// The same formula as in simple mode: 30 s at 6000 + 320 kbit/s is 23700000 bytes, shown as
	// 22.
	int64_t memMB = int64_t(ui->advRBSecMax->value()) * (videoBitrate + audioBitrate) * 125 / 1048576;
	if (memMB < 1)
		memMB = 1;

	// The estimate needs a rate control that aims at a bitrate, and a bitrate other than 0. In
	// other cases the user sets a size limit instead.
	const bool estimable = (rateControl.compare("CBR", Qt::CaseInsensitive) == 0 ||
				rateControl.compare("VBR", Qt::CaseInsensitive) == 0 ||
				rateControl.compare("ABR", Qt::CaseInsensitive) == 0) &&
			       videoBitrate != 0;
	ui->advRBMegsMax->setVisible(!estimable);
	ui->advRBMegsMaxLabel->setVisible(!estimable);
	ui->advRBEstimate->setText(
		estimable ? LocaleQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg(QString::number(memMB))
			  : LocaleQText("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));

	// The group needs both the tick and a possible buffer. When it is not possible, the box is
	// greyed out but keeps its tick.
	ui->advReplayBufferGroupBox->setVisible(ui->advReplayBuf->isChecked() && possible);
	ui->advReplayBuf->setEnabled(possible);
	UpdateAutomaticReplayBufferCheckboxes();
}

/* ---- saving ----------------------------------------------------------------------- */

void ZIZBasicSettings::SaveFormat(QComboBox *combo)
{
	config_t *config = mainWindow->Config();
	const QVariant data = combo->currentData();
	// The default entry clears the format, so the next load matches no entry and returns to index
	// 0.
	if (data.userType() != qMetaTypeId<FormatDesc>()) {
		config_set_string(config, "AdvOut", "FFFormat", nullptr);
		config_set_string(config, "AdvOut", "FFFormatMimeType", nullptr);
		config_remove_value(config, "AdvOut", "FFExtension");
		return;
	}
	const FormatDesc desc = data.value<FormatDesc>();
	config_set_string(config, "AdvOut", "FFFormat", desc.name);
	config_set_string(config, "AdvOut", "FFFormatMimeType", desc.mimeType);
	// A format can list several extensions separated by commas; the first one is used, so
	// "mp4,m4v" stores "mp4".
	const QString extensions = Utf8(ff_format_desc_extensions(desc.desc));
	config_set_string(config, "AdvOut", "FFExtension", extensions.section(',', 0, 0).toUtf8().constData());
}

// Stores an encoder under two keys, the name under value and the id under value plus "Id":
// "FFVEncoder" and "FFVEncoderId". FindEncoder needs both to find the entry again.
void ZIZBasicSettings::SaveEncoder(QComboBox *combo, const char *section, const char *value)
{
	config_t *config = mainWindow->Config();
	const QVariant data = combo->currentData();
	// No selection is stored like the disable entry.
	const CodecDesc desc = data.userType() == qMetaTypeId<CodecDesc>() ? data.value<CodecDesc>() : CodecDesc{};
	const std::string idKey = std::string(value) + "Id";
	config_set_int(config, section, idKey.c_str(), desc.id);
	config_set_string(config, section, value, desc.id != 0 ? desc.name : nullptr);
}

static void SaveEncoderFile(ZIZBasic *main, ZIZPropertiesView *view, const char *file)
{
	// Writes just forms marked as changed, so an untouched encoder file is left as it is. A
	// missing form, as when recording shares the stream encoder, is skipped.
	if (!view || !view->property("changed").toBool())
		return;
	char path[512];
	if (main->GetProfilePath(path, sizeof(path), file) <= 0)
		return;
	// Written through a temporary file with the former one kept as "bak", the backup suffix
	// CreateEncoderPropertyView passes when it reads the file.
	if (ziz_data_t *settings = view->GetSettings())
		ziz_data_save_json_safe(settings, path, "tmp", "bak");
}

// Writes the pages of both modes, whichever is active, then the encoder files, and last asks the
// main window to take over the result. The config has to be complete by that call.
void ZIZBasicSettings::SaveOutputSettings()
{
	config_t *config = mainWindow->Config();
	config_set_string(config, "Output", "Mode", ui->outputMode->currentIndex() == 1 ? "Advanced" : "Simple");

	const QString encoder = Token(ui->simpleOutStrEncoder);
	// The preset combo shows one encoder family at a time, so its value goes to that family's key
	// and the presets of the others remain saved.
	const char *presetKey = encoder == "qsv"     ? "QSVPreset"
				: encoder == "nvenc" ? "NVENCPreset"
				: encoder == "amd"   ? "AMDPreset"
						     : "Preset";

	SaveSpinBox(ui->simpleOutputVBitrate, "SimpleOutput", "VBitrate");
	SaveComboData(ui->simpleOutStrEncoder, "SimpleOutput", "StreamEncoder");
	SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
	SaveEdit(ui->simpleOutputPath, "SimpleOutput", "FilePath");
	SaveCheckBox(ui->simpleNoSpace, "SimpleOutput", "FileNameWithoutSpace");
	SaveCombo(ui->simpleOutRecFormat, "SimpleOutput", "RecFormat");
	SaveCheckBox(ui->simpleOutAdvanced, "SimpleOutput", "UseAdvanced");
	SaveCheckBox(ui->simpleOutEnforce, "SimpleOutput", "EnforceBitrate");
	SaveComboData(ui->simpleOutPreset, "SimpleOutput", presetKey);
	SaveEdit(ui->simpleOutCustom, "SimpleOutput", "x264Settings");
	SaveComboData(ui->simpleOutRecQuality, "SimpleOutput", "RecQuality");
	SaveComboData(ui->simpleOutRecEncoder, "SimpleOutput", "RecEncoder");
	SaveEdit(ui->simpleOutMuxCustom, "SimpleOutput", "MuxerCustom");
	SaveCheckBox(ui->simpleReplayBuf, "SimpleOutput", "RecRB");
	SaveSpinBox(ui->simpleRBSecMax, "SimpleOutput", "RecRBTime");
	SaveSpinBox(ui->simpleRBMegsMax, "SimpleOutput", "RecRBSize");

	// From this save on, streamEncoder.json belongs to this encoder, so picking it again later
	// reads the file instead of the defaults.
	curAdvStreamEncoder = ui->advOutEncoder->currentIndex() == -1 ? QString() : Token(ui->advOutEncoder);

	SaveCheckBox(ui->advOutApplyService, "AdvOut", "ApplyServiceSettings");
	SaveComboData(ui->advOutEncoder, "AdvOut", "Encoder");
	SaveCheckBox(ui->advOutUseRescale, "AdvOut", "Rescale");
	SaveCombo(ui->advOutRescale, "AdvOut", "RescaleRes");

	QRadioButton *tracks[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
				  ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
	for (int i = 0; i < 6; i++) {
		// Stored counting from 1, as the load method expects. If no button is ticked, the saved
		// track stays.
		if (tracks[i]->isChecked()) {
			config_set_int(config, "AdvOut", "TrackIndex", i + 1);
			break;
		}
	}

	config_set_string(config, "AdvOut", "RecType", ui->advOutRecType->currentIndex() == 1 ? "FFmpeg" : "Standard");
	// The recording counterpart: recordEncoder.json now goes with this encoder.
	curAdvRecordEncoder = ui->advOutRecEncoder->currentIndex() == -1 ? QString() : Token(ui->advOutRecEncoder);

	SaveEdit(ui->advOutRecPath, "AdvOut", "RecFilePath");
	SaveCheckBox(ui->advOutNoSpace, "AdvOut", "RecFileNameWithoutSpace");
	SaveCombo(ui->advOutRecFormat, "AdvOut", "RecFormat");
	SaveComboData(ui->advOutRecEncoder, "AdvOut", "RecEncoder");
	SaveCheckBox(ui->advOutRecUseRescale, "AdvOut", "RecRescale");
	SaveCombo(ui->advOutRecRescale, "AdvOut", "RecRescaleRes");
	SaveEdit(ui->advOutMuxCustom, "AdvOut", "RecMuxerCustom");

	QCheckBox *boxes[6];
	config_set_int(config, "AdvOut", "RecTracks", TrackMask(RecTracks(ui.get(), boxes)));

	config_set_bool(config, "AdvOut", "FFOutputToFile", ui->advOutFFType->currentIndex() == 0);
	SaveEdit(ui->advOutFFRecPath, "AdvOut", "FFFilePath");
	SaveCheckBox(ui->advOutFFNoSpace, "AdvOut", "FFFileNameWithoutSpace");
	SaveEdit(ui->advOutFFURL, "AdvOut", "FFURL");
	SaveFormat(ui->advOutFFFormat);
	SaveEdit(ui->advOutFFMCfg, "AdvOut", "FFMCustom");
	SaveSpinBox(ui->advOutFFVBitrate, "AdvOut", "FFVBitrate");
	SaveSpinBox(ui->advOutFFVGOPSize, "AdvOut", "FFVGOPSize");
	SaveCheckBox(ui->advOutFFUseRescale, "AdvOut", "FFRescale");
	SaveCheckBox(ui->advOutFFIgnoreCompat, "AdvOut", "FFIgnoreCompat");
	SaveCombo(ui->advOutFFRescale, "AdvOut", "FFRescaleRes");
	SaveEncoder(ui->advOutFFVEncoder, "AdvOut", "FFVEncoder");
	SaveEdit(ui->advOutFFVCfg, "AdvOut", "FFVCustom");
	SaveSpinBox(ui->advOutFFABitrate, "AdvOut", "FFABitrate");
	SaveEncoder(ui->advOutFFAEncoder, "AdvOut", "FFAEncoder");
	SaveEdit(ui->advOutFFACfg, "AdvOut", "FFACustom");
	// The array is filled again here, this time with the FFmpeg boxes, so the recording mask above
	// must already be stored.
	config_set_int(config, "AdvOut", "FFAudioMixes", TrackMask(FFTracks(ui.get(), boxes)));

	QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
			      ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};
	for (int i = 0; i < 6; i++) {
		const std::string key = "Track" + std::to_string(i + 1) + "Bitrate";
		SaveCombo(TrackBitrate(ui.get(), i + 1), "AdvOut", key.c_str());
	}
	for (int i = 0; i < 6; i++) {
		const std::string key = "Track" + std::to_string(i + 1) + "Name";
		SaveEdit(names[i], "AdvOut", key.c_str());
	}

	SaveCheckBox(ui->advReplayBuf, "AdvOut", "RecRB");
	SaveSpinBox(ui->advRBSecMax, "AdvOut", "RecRBTime");
	SaveSpinBox(ui->advRBMegsMax, "AdvOut", "RecRBSize");

	// Written apart from the config, because an encoder's settings are kept as JSON files in the
	// profile folder.
	SaveEncoderFile(mainWindow, streamEncoderProps, "streamEncoder.json");
	SaveEncoderFile(mainWindow, recordEncoderProps, "recordEncoder.json");

	/* Saved either way; a change the running live cannot take must not
	 * pass for applied. */
	if (!mainWindow->ResetOutputs())
		ZIZMessageBox::information(this, LocaleQText("Basic.Settings.Output"),
					   LocaleQText("Basic.Settings.Output.AppliesAtNextLive"));
}
