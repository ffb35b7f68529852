#pragma once

/* The settings dialog: seven pages (General, Stream, Output, Audio, Video,
 * Hotkeys, Advanced), of which Output, Audio and Video are shown; the other
 * four are built, loaded and saved all the same. Built, run modally and
 * destroyed at each opening; while it exists the main window's outputs
 * cannot start and no hotkey acts.
 *
 * Its methods are spread over one file per concern:
 *   window-basic-settings.cpp           frame, engine signal hooks, change
 *                                       tracking, saving and closing
 *   window-basic-settings-output.cpp    the Output page in both modes, the
 *                                       encoder files and the AAC lists
 *   window-basic-settings-stream.cpp    the Stream page
 *   window-basic-settings-pages.cpp     General, Audio, Video and Advanced
 *                                       pages
 *   window-basic-settings-hotkeys.cpp   the Hotkeys page (its widgets are
 *                                       hotkey-edit.hpp)
 *
 * Threads: everything runs on the GUI thread; the engine signal callbacks
 * only invoke slots by name. */

#include "ziz-holders.hpp"

#include <libff/ff-util.h>
#include <ziz.hpp>

#include <QDialog>
#include <QIcon>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Auth;
class QAbstractButton;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QSpinBox;
class StoredVideoKeys;
class ZIZBasic;
class ZIZHotkeyWidget;
class ZIZPropertiesView;
class Ui_ZIZBasicSettings;

/* Data of an FFmpeg format entry: FFmpeg's strings and the list element,
 * which the dialog's format list owns. */
struct FormatDesc {
	const char *name = nullptr;
	const char *mimeType = nullptr;
	const ff_format_desc *desc = nullptr;
};
/* Data of an FFmpeg encoder entry; no name and id 0 is "no encoder". */
struct CodecDesc {
	const char *name = nullptr;
	int id = 0;
};
Q_DECLARE_METATYPE(FormatDesc)
Q_DECLARE_METATYPE(CodecDesc)

struct ZIZFFDeleter {
	void operator()(const ff_format_desc *list) const { ff_format_desc_free(list); }
};
using ZIZFFFormatDesc = std::unique_ptr<const ff_format_desc, ZIZFFDeleter>;

/* True when an encoder type with exactly this id is registered; asks the
 * engine anew at every call. */
bool EncoderAvailable(const char *id);
/* Refills each combo with the AAC bitrates the registered encoders offer,
 * keeping the shown text where it is still offered. */
void PopulateAACBitrates(std::initializer_list<QComboBox *> boxes);
/* Cuts each combo after the closest offered bitrate to `maxBitrate`; a combo
 * whose selection went moves to the closest to half of it and is marked
 * "changed". */
void RestrictResetBitrates(std::initializer_list<QComboBox *> boxes, int maxBitrate);
/* The stream-delay memory text for kbit/s over seconds. */
QString MakeMemorySizeString(int bitrate, int seconds);
/* Selects the entry whose data equals `value`; false, nothing changed, when
 * none does. */
bool SetComboByValue(QComboBox *combo, const char *value);
/* Reads "width x height" (spaces around the parts, an x of either case);
 * false for anything else, a number beyond 32 bits included. */
bool ConvertResText(const char *res, uint32_t &cx, uint32_t &cy);
/* True for the speaker layouts beyond stereo, "2.1" to "7.1"; false for
 * "Mono", "Stereo" and anything else. */
bool IsMultichannelLayout(const QString &layout);
/* Puts a stored value the list no longer offers at the top, selected and,
 * in a standard model, neither selectable nor enabled. */
void SetInvalidValue(QComboBox *combo, const char *name, const char *data = nullptr);

class ZIZBasicSettings : public QDialog {
	Q_OBJECT
	Q_PROPERTY(QIcon generalIcon WRITE SetGeneralIcon)
	Q_PROPERTY(QIcon streamIcon WRITE SetStreamIcon)
	Q_PROPERTY(QIcon outputIcon WRITE SetOutputIcon)
	Q_PROPERTY(QIcon audioIcon WRITE SetAudioIcon)
	Q_PROPERTY(QIcon videoIcon WRITE SetVideoIcon)
	Q_PROPERTY(QIcon hotkeysIcon WRITE SetHotkeysIcon)
	Q_PROPERTY(QIcon advancedIcon WRITE SetAdvancedIcon)

public:
	ZIZBasic *mainWindow = nullptr;
	std::unique_ptr<Ui_ZIZBasicSettings> ui;

	/* The stream page's account integration; nothing fills it here. */
	std::shared_ptr<Auth> auth;

	bool generalChanged = false;
	bool stream1Changed = false;
	bool outputsChanged = false;
	bool audioChanged = false;
	bool videoChanged = false;
	bool hotkeysChanged = false;
	bool advancedChanged = false;
	bool loading = true;
	std::string savedTheme;

	/* Output page. */
	int lastRecQualityIdx = 0;
	int lastChannelSetupIdx = 0;
	ZIZFFFormatDesc formats;
	/* Owned by the dialog; deleted and rebuilt with the encoder. */
	ZIZPropertiesView *streamEncoderProps = nullptr;
	ZIZPropertiesView *recordEncoderProps = nullptr;
	QString curPreset, curQSVPreset, curNVENCPreset, curAMDPreset;
	QString curAdvStreamEncoder, curAdvRecordEncoder;
	QPointer<QLabel> advOutRecWarning;
	QPointer<QLabel> simpleOutRecWarning;
	QPointer<QCompleter> filenameCompleter;

	ZIZSignal sourceCreated;
	ZIZSignal channelChanged;
	/* Frontend flag and widget of every listed hotkey, in engine order. */
	std::vector<std::pair<bool, QPointer<ZIZHotkeyWidget>>> hotkeys;
	ZIZSignal hotkeyRegistered;
	ZIZSignal hotkeyUnregistered;

	/* Video page: the last output size read with both numbers set. */
	uint32_t outputCX = 0;
	uint32_t outputCY = 0;
	/* The video keys as the canvas last took them (or as loaded), put
	 * back when the engine refuses a save's video reset. */
	std::unique_ptr<StoredVideoKeys> appliedVideoKeys;
	/* Stream page: the service last chosen in the list. */
	QString chosenServiceName;

	explicit ZIZBasicSettings(QWidget *parent);
	~ZIZBasicSettings() override;

	/* ---- change tracking and saving ---- */
	void HookWidget(QWidget *widget, const char *signal, const char *slot);
	bool WidgetChanged(QWidget *widget) const;
	void SaveCombo(QComboBox *widget, const char *section, const char *value);
	void SaveComboData(QComboBox *widget, const char *section, const char *value);
	void SaveCheckBox(QAbstractButton *widget, const char *section, const char *value, bool invert = false);
	void SaveEdit(QLineEdit *widget, const char *section, const char *value);
	void SaveSpinBox(QSpinBox *widget, const char *section, const char *value);
	void LoadSettings(bool changedOnly);
	void SaveSettings();
	bool QueryChanges();
	bool Changed() const;
	void ClearChanged();
	void EnableApplyButton(bool enable);

	/* ---- general ---- */
	void LoadGeneralSettings();
	void LoadLanguageList();
	void LoadThemeList();
	void LoadRendererList();
	void SaveGeneralSettings();

	/* ---- stream ---- */
	void InitStreamPage();
	void LoadServices(bool showAll);
	void LoadStream1Settings();
	void SaveStream1Settings();
	/* A new service from the fields, named "temp_service"; the returned
	 * holder is its only reference. */
	ZIZService SpawnTempService();
	void OnAuthConnected();
	void OnOAuthStreamKeyConnected();

	/* ---- output ---- */
	void LoadEncoderTypes();
	void LoadColorRanges();
	void LoadFormats();
	void ReloadCodecs(const ff_format_desc *formatDesc);
	void FillSimpleRecordingValues();
	void FillSimpleStreamingValues();
	void FillAudioMonitoringDevices();
	void LoadOutputSettings();
	void LoadSimpleOutputSettings();
	void LoadAdvOutputStreamingSettings();
	void LoadAdvOutputStreamingEncoderProperties();
	void LoadAdvOutputRecordingSettings();
	void LoadAdvOutputRecordingEncoderProperties();
	void LoadAdvOutputFFmpegSettings();
	void LoadAdvOutputAudioSettings();
	void SetAdvOutputFFmpegEnablement(ff_codec_type encoderType, bool enabled, bool enableEncode = false);
	/* A new view the caller owns, over the encoder's defaults and, when
	 * `file` names a profile file, its values. */
	ZIZPropertiesView *CreateEncoderPropertyView(const char *encoder, const char *file, bool changed = false);
	void AttachStreamEncoderView(ZIZPropertiesView *view);
	void AttachRecordEncoderView(ZIZPropertiesView *view);
	void UpdateSimpleOutStreamDelayEstimate();
	void UpdateAdvOutStreamDelayEstimate();
	void SaveFormat(QComboBox *combo);
	void SaveEncoder(QComboBox *combo, const char *section, const char *value);
	void SaveOutputSettings();

	/* ---- audio ---- */
	void LoadAudioSettings();
	void LoadAudioDevices();
	void LoadListValues(QComboBox *widget, ziz_property_t *prop, int index);
	void SaveAudioSettings();

	/* ---- video ---- */
	void LoadVideoSettings();
	void LoadResolutionLists();
	void LoadFPSData();
	void LoadDownscaleFilters();
	void ResetDownscales(uint32_t cx, uint32_t cy);
	void SaveVideoSettings();

	/* ---- hotkeys ---- */
	void LoadHotkeySettings(ziz_hotkey_id ignoreKey = ZIZ_INVALID_HOTKEY_ID);
	void SaveHotkeySettings();

	/* ---- advanced ---- */
	void LoadAdvancedSettings();
	void SaveAdvancedSettings();

protected:
	void closeEvent(QCloseEvent *event) override;

public slots:
	/* Escape and every other reject close the dialog the way its close
	 * button does: with the question when something is unsaved. */
	void reject() override;
	void SetGeneralIcon(const QIcon &icon);
	void SetStreamIcon(const QIcon &icon);
	void SetOutputIcon(const QIcon &icon);
	void SetAudioIcon(const QIcon &icon);
	void SetVideoIcon(const QIcon &icon);
	void SetHotkeysIcon(const QIcon &icon);
	void SetAdvancedIcon(const QIcon &icon);

	void ReloadHotkeys(ziz_hotkey_id ignoreKey = ZIZ_INVALID_HOTKEY_ID);
	void ReloadAudioSources();

	void GeneralChanged();
	void Stream1Changed();
	void OutputsChanged();
	void AudioChanged();
	void AudioChangedRestart();
	void VideoChanged();
	void VideoChangedResolution();
	void VideoChangedRestart();
	void HotkeysChanged();
	void AdvancedChanged();
	void AdvancedChangedRestart();

	/* Output page. */
	void SimpleStreamingEncoderChanged();
	void SimpleRecordingQualityChanged();
	void SimpleRecordingEncoderChanged();
	void SimpleReplayBufferChanged();
	void SimpleRecordingQualityLosslessWarning(int index);
	void UpdateStreamDelayEstimate();
	void UpdateAutomaticReplayBufferCheckboxes();
	void AdvOutRecCheckWarnings();
	void AdvReplayBufferChanged();

	/* Stream page. */
	void UpdateServerList();
	void UpdateKeyLink();

	/* Audio page. */
	void SurroundWarning(int index);
	void SpeakerLayoutChanged(int index);

private slots:
	void on_buttonBox_clicked(QAbstractButton *button);
	void on_theme_activated(int idx);
	void on_listWidget_itemSelectionChanged();

	void on_simpleOutputBrowse_clicked();
	void on_advOutEncoder_currentIndexChanged(int idx);
	void on_advOutRecPathBrowse_clicked();
	void on_advOutFFPathBrowse_clicked();
	void on_advOutRecEncoder_currentIndexChanged(int idx);
	void on_advOutFFIgnoreCompat_stateChanged(int state);
	void on_advOutFFFormat_currentIndexChanged(int idx);
	void on_advOutFFAEncoder_currentIndexChanged(int idx);
	void on_advOutFFVEncoder_currentIndexChanged(int idx);
	void on_advOutFFType_currentIndexChanged(int idx);

	void on_service_currentIndexChanged(int idx);
	void on_useAuth_toggled();
	void on_show_clicked();
	void on_authPwShow_clicked();
	void on_connectAccount_clicked();
	void on_disconnectAccount_clicked();
	void on_useStreamKey_clicked();

	void on_baseResolution_editTextChanged(const QString &text);
	void on_outputResolution_editTextChanged(const QString &text);

	void on_colorFormat_currentIndexChanged(const QString &text);
	void on_filenameFormatting_textEdited(const QString &text);
	void on_disableOSXVSync_clicked();

private:
	void MarkPageChanged(bool &flag);
	void SetListRowIcon(int row, const QIcon &icon);
};
