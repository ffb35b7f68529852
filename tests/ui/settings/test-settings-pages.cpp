/* The Audio, Video, Advanced, General and Hotkeys pages of the settings
 * dialog on a real main window with a private PulseAudio: what they show
 * from the stored keys, what they keep consistent, and what they save. */

#include "settings-test-support.hpp"
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "hotkey-edit.hpp"
#include "ui_ZIZBasicSettings.h"
#include "window-basic-settings.hpp"

#include <util/config-file.h>

#include <QStandardItemModel>

#include <thread>

using settings_test::BoxAnswerer;

class TestSettingsPages : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	config_t *Config() { return w->Config(); }
	void Set(const char *section, const char *key, const char *value) { config_set_string(Config(), section, key, value); }

	static QStringList Items(QComboBox *box)
	{
		QStringList out;
		for (int i = 0; i < box->count(); i++)
			out << box->itemText(i);
		return out;
	}

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		w = host::OpenMainWindow();
		QVERIFY(w);
	}

	void init()
	{
		Set("Audio", "ChannelSetup", "Stereo");
		Set("Video", "BaseCX", "1920");
		Set("Video", "BaseCY", "1080");
		Set("Video", "OutputCX", "1280");
		Set("Video", "OutputCY", "720");
	}

	/* ---- audio ---- */

	void sampleRateAndLayoutAtLoad()
	{
		config_set_uint(Config(), "Audio", "SampleRate", 22050);
		Set("Audio", "ChannelSetup", "5.1");
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->sampleRate->currentText(), QString("44.1khz"));
			QCOMPARE(dlg.ui->channelSetup->currentIndex(), 5);
			QVERIFY(boxes.seen.empty());
			QVERIFY(!dlg.ui->audioMsg_2->text().isEmpty());
			QCOMPARE(dlg.ui->simpleOutputABitrate->count(), int(GetAACEncoderBitrateMap().size()));
			QCOMPARE(dlg.lastChannelSetupIdx, 5);
			dlg.ui->sampleRate->setCurrentIndex(1);
			dlg.ui->sampleRate->setCurrentIndex(0);
			QCOMPARE(dlg.ui->audioMsg->text(), LocaleQText("Basic.Settings.ProgramRestart"));
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_uint(Config(), "Audio", "SampleRate"), uint64_t(44100));
		Set("Audio", "ChannelSetup", "Mono");
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->channelSetup->currentIndex(), 0);
			QVERIFY(dlg.ui->audioMsg_2->text().isEmpty());
		}
	}

	void surroundIsAskedAndRefusedThroughAQueuedCall()
	{
		BoxAnswerer boxes;
		ZIZBasicSettings dlg(w);
		QCOMPARE(dlg.ui->channelSetup->currentIndex(), 1);
		boxes.Queue(QMessageBox::No);
		dlg.ui->channelSetup->setCurrentIndex(5);
		QCOMPARE(int(boxes.seen.size()), 1);
		QTRY_COMPARE(dlg.ui->channelSetup->currentIndex(), 1);
		QTest::qWait(20);
		QCOMPARE(int(boxes.seen.size()), 1);
		QVERIFY(dlg.audioChanged);
		QVERIFY(!dlg.ui->audioMsg->text().isEmpty());
		QVERIFY(dlg.ui->audioMsg_2->text().isEmpty());
		/* Between multichannel layouts, and back to stereo: no question. */
		boxes.Queue(QMessageBox::Yes);
		dlg.ui->channelSetup->setCurrentIndex(5);
		dlg.ui->channelSetup->setCurrentIndex(6);
		dlg.ui->channelSetup->setCurrentIndex(1);
		QCOMPARE(int(boxes.seen.size()), 2);
		QVERIFY(dlg.ui->simpleOutputABitrate->itemText(dlg.ui->simpleOutputABitrate->count() - 1).toInt() <= 320);
	}

	void meterDecayKeepsAnUnknownValueUntilTouched()
	{
		config_set_double(Config(), "Audio", "MeterDecayRate", 10.0);
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->meterDecayRate->currentIndex(), 0);
			QMetaObject::invokeMethod(dlg.ui->peakMeterType, "currentIndexChanged", Q_ARG(int, 0));
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_double(Config(), "Audio", "MeterDecayRate"), 10.0);
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->meterDecayRate->setCurrentIndex(1);
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_double(Config(), "Audio", "MeterDecayRate"), 11.76);
	}

	void deviceListsAndAnUnpluggedDevice()
	{
		ZIZBasicSettings dlg(w);
		QComboBox *desktop = dlg.ui->desktopAudioDevice2;
		QCOMPARE(desktop->itemData(0).toString(), QString("disabled"));
		QCOMPARE(desktop->itemText(0), LocaleQText("Basic.Settings.Audio.Disabled"));
		QCOMPARE(desktop->itemData(1).toString(), QString("default"));
		QVERIFY2(desktop->count() >= 4, qPrintable(Items(desktop).join(", ")));
		/* A channel without a source shows the disabled item. */
		QCOMPARE(desktop->currentIndex(), 0);

		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(settings, "device_id", "gone_sink");
		ZIZSource gone = ZIZSourceTake(ziz_source_create(CurrentApp()->OutputAudioSource(), "gone", settings, nullptr));
		ziz_set_output_source(2, gone);
		{
			ZIZBasicSettings d2(w);
			QCOMPARE(d2.ui->desktopAudioDevice2->currentIndex(), 0);
			QCOMPARE(d2.ui->desktopAudioDevice2->itemText(0), LocaleQText("Basic.Settings.Audio.UnknownAudioDevice"));
			QCOMPARE(d2.ui->desktopAudioDevice2->itemData(0).toString(), QString("gone_sink"));
			QMetaObject::invokeMethod(d2.ui->meterDecayRate, "currentIndexChanged", Q_ARG(int, 0));
			d2.SaveSettings();
		}
		ZIZSource kept = ZIZSourceTake(ziz_get_output_source(2));
		QVERIFY(kept);
		ZIZData keptSettings = ZIZDataTake(ziz_source_get_settings(kept));
		QCOMPARE(QString(ziz_data_get_string(keptSettings, "device_id")), QString("gone_sink"));
		{
			ZIZBasicSettings d3(w);
			d3.ui->desktopAudioDevice2->setCurrentIndex(d3.ui->desktopAudioDevice2->findData(QString("disabled")));
			d3.SaveSettings();
		}
		ZIZSource removed = ZIZSourceTake(ziz_get_output_source(2));
		QVERIFY(!removed);
	}

	/* ---- video ---- */

	void resolutionTexts_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("valid");
		QTest::newRow("spaces, capital X") << " 1280 X 720 " << true;
		QTest::newRow("trailing letter") << "1280x720p" << false;
		QTest::newRow("no height") << "1280x" << false;
		QTest::newRow("beyond 64 bits") << "99999999999999999999x1080" << false;
		QTest::newRow("beyond 32 bits") << "4294967296x1080" << false;
		QTest::newRow("32-bit maximum") << "4294967295x1" << true;
		QTest::newRow("zero") << "0x0" << true;
		QTest::newRow("word separator") << "1280 xx 720" << false;
	}

	void resolutionTexts()
	{
		QFETCH(QString, text);
		QFETCH(bool, valid);
		uint32_t cx = 7, cy = 7;
		QCOMPARE(ConvertResText(text.toUtf8().constData(), cx, cy), valid);
	}

	void downscaleLists()
	{
		ZIZBasicSettings dlg(w);
		const QStringList expected = {"1920x1080", "1536x864", "1440x810", "1280x720", "1152x648", "1096x616",
					      "960x540",   "852x480",  "768x432",  "696x392",  "640x360"};
		QCOMPARE(Items(dlg.ui->outputResolution), expected);
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1280x720"));
		QVERIFY(!dlg.videoChanged && !dlg.outputsChanged);

		dlg.ui->baseResolution->setEditText("1600x1200");
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1064x800"));
		QVERIFY(dlg.videoChanged);
		QVERIFY(dlg.ui->outputResolution->property("changed").toBool());
		QVERIFY(dlg.ui->advOutRescale->property("changed").toBool());

		dlg.ui->baseResolution->setEditText("1600x");
		QCOMPARE(dlg.ui->videoMsg->text(), LocaleQText("Basic.Settings.Video.InvalidResolution"));
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1064x800"));
		dlg.ui->baseResolution->setEditText("1600x1200");
		QVERIFY(dlg.ui->videoMsg->text().isEmpty());
	}

	void rescaleListsFollowTheOldOutput()
	{
		Set("Video", "OutputCX", "1920");
		Set("Video", "OutputCY", "1080");
		ZIZBasicSettings dlg(w);
		QStringList rescale = Items(dlg.ui->outputResolution);
		QCOMPARE(rescale.size(), 11);
		rescale[9] = "698x392";
		QCOMPARE(Items(dlg.ui->advOutRescale), rescale);
		QCOMPARE(Items(dlg.ui->advOutFFRescale), rescale);
	}

	void oddBaseAndScreens()
	{
		Set("Video", "BaseCX", "1366");
		Set("Video", "BaseCY", "768");
		ZIZBasicSettings dlg(w);
		QCOMPARE(dlg.ui->outputResolution->itemText(0), QString("1364x768"));
		const QStringList bases = Items(dlg.ui->baseResolution);
		QCOMPARE(bases.count("1920x1080"), 1);
		QVERIFY(bases.contains("1280x720"));
	}

	void frameRateAndFilter()
	{
		Set("Video", "FPSCommon", "23");
		config_set_uint(Config(), "Video", "FPSType", 5);
		Set("Video", "ScaleType", "LANCZOS");
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->fpsCommon->currentText(), QString("29.97"));
			QCOMPARE(dlg.ui->fpsType->currentIndex(), 0);
			QCOMPARE(dlg.ui->fpsTypes->currentIndex(), 0);
			QCOMPARE(dlg.ui->downscaleFilter->currentData().toString(), QString("lanczos"));
			/* Only the type changed: only its key is written. */
			config_remove_value(Config(), "Video", "FPSCommon");
			dlg.ui->fpsType->setCurrentIndex(1);
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_uint(Config(), "Video", "FPSType"), uint64_t(1));
		QVERIFY(!config_has_user_value(Config(), "Video", "FPSCommon"));
		QCOMPARE(QString(config_get_string(Config(), "Video", "ScaleType")), QString("LANCZOS"));
		config_set_uint(Config(), "Video", "FPSType", 1);
	}

	/* ---- advanced ---- */

	void storedValuesTheListsLack()
	{
		Set("Audio", "MonitoringDeviceId", "unplugged_id");
		Set("Audio", "MonitoringDeviceName", "Unplugged Speakers");
		Set("Output", "BindIP", "192.168.1.5");
		Set("Video", "ColorFormat", "I420");
		{
			ZIZBasicSettings dlg(w);
			auto checkInserted = [](QComboBox *box, const QString &text, const QString &data) {
				QCOMPARE(box->currentIndex(), 0);
				QCOMPARE(box->itemText(0), text);
				QCOMPARE(box->itemData(0).toString(), data);
				auto *model = qobject_cast<QStandardItemModel *>(box->model());
				QVERIFY(model && !(model->item(0)->flags() & Qt::ItemIsEnabled));
			};
			checkInserted(dlg.ui->monitoringDevice, "Unplugged Speakers", "unplugged_id");
			checkInserted(dlg.ui->bindToIP, "192.168.1.5", "192.168.1.5");
			QCOMPARE(dlg.ui->colorFormat->currentText(), QString("I420"));
			QCOMPARE(dlg.ui->advancedMsg2->text(), LocaleQText("Basic.Settings.Advanced.FormatWarning"));
			dlg.ui->colorFormat->setCurrentText("NV12");
			QVERIFY(dlg.ui->advancedMsg2->text().isEmpty());
			dlg.SaveSettings();
		}
		QCOMPARE(QString(config_get_string(Config(), "Output", "BindIP")), QString("192.168.1.5"));
		QCOMPARE(QString(config_get_string(Config(), "Video", "ColorFormat")), QString("NV12"));
		Set("Output", "BindIP", "default");
		Set("Audio", "MonitoringDeviceId", "default");
	}

	void monitoringDeviceChangeSavesTheAdvancedPage()
	{
		config_set_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus", false);
		config_remove_value(AppGlobalConfig(), "General", "DisableHotkeysInFocus");
		ZIZBasicSettings dlg(w);
		const int other = dlg.ui->monitoringDevice->count() - 1;
		QVERIFY2(other > 0, "no monitoring device listed");
		const int logged = host::Log::Get().Count("Audio monitoring device:");
		dlg.ui->monitoringDevice->setCurrentIndex(other);
		QVERIFY(dlg.advancedChanged);
		dlg.SaveSettings();
		QCOMPARE(QString(config_get_string(Config(), "Audio", "MonitoringDeviceId")),
			 dlg.ui->monitoringDevice->itemData(other).toString());
		QCOMPARE(host::Log::Get().Count("Audio monitoring device:"), logged + 1);
		QVERIFY(config_has_user_value(AppGlobalConfig(), "General", "DisableHotkeysInFocus"));
		Set("Audio", "MonitoringDeviceId", "default");
	}

	void fileNameFormatRefusesColons()
	{
		Set("Output", "FilenameFormatting", "%hh:%mm");
		ZIZBasicSettings dlg(w);
		dlg.show();
		QCOMPARE(dlg.ui->filenameFormatting->text(), QString("%hh:%mm"));
		dlg.ui->filenameFormatting->setText("abc");
		dlg.ui->filenameFormatting->setCursorPosition(1);
		QTest::keyClicks(dlg.ui->filenameFormatting, ":");
		QCOMPARE(dlg.ui->filenameFormatting->text(), QString("abc"));
		Set("Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
	}

	void verticalSyncBoxes()
	{
		config_set_bool(AppGlobalConfig(), "Video", "DisableOSXVSync", true);
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(dlg.ui->resetOSXVSync->isEnabled());
		dlg.ui->disableOSXVSync->click();
		QVERIFY(!dlg.ui->resetOSXVSync->isEnabled());
		dlg.SaveSettings();
		QVERIFY(!config_get_bool(AppGlobalConfig(), "Video", "DisableOSXVSync"));
		config_set_bool(AppGlobalConfig(), "Video", "DisableOSXVSync", true);
	}

	/* ---- general ---- */

	void languageAndThemeLists()
	{
		ZIZBasicSettings dlg(w);
		const QStringList names = Items(dlg.ui->language);
		QVERIFY(names.size() >= 2);
		QStringList sorted = names;
		sorted.sort();
		QCOMPARE(names, sorted);
		QCOMPARE(dlg.ui->language->currentData().toString(), QString(CurrentApp()->GetLocale()));
		QVERIFY(Items(dlg.ui->theme).contains("System"));
		QCOMPARE(QString::fromStdString(dlg.savedTheme), QString(CurrentApp()->GetTheme()));
	}

	void anyGeneralChangeWritesTheFourAlwaysKeys()
	{
		config_t *g = AppGlobalConfig();
		for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "HideProjectorCursor",
					"ProjectorAlwaysOnTop"})
			config_remove_value(g, "BasicWindow", key);
		ZIZBasicSettings dlg(w);
		dlg.ui->saveProjectors->click();
		QVERIFY(dlg.generalChanged);
		dlg.SaveSettings();
		for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "HideProjectorCursor",
					"ProjectorAlwaysOnTop"})
			QVERIFY2(config_has_user_value(g, "BasicWindow", key), key);
		QVERIFY(!config_has_user_value(g, "BasicWindow", "CenterSnapping"));
	}

	/* ---- hotkeys ---- */

	void frontendHotkeySavedToTheProfile()
	{
		ZIZBasicSettings dlg(w);
		ZIZHotkeyWidget *start = nullptr;
		for (const auto &[frontend, widget] : dlg.hotkeys)
			if (widget && widget->hotkeyName == "ZIZBasic.StartStreaming")
				start = widget;
		QVERIFY(start);
		QCOMPARE(int(start->rowEdits.size()), 1);
		ZIZHotkeyEdit *edit = start->rowEdits[0];
		ziz_key_combination_t combo = {};
		combo.key = ZIZ_KEY_F9;
		combo.modifiers = INTERACT_CONTROL_KEY;
		edit->HandleNewKey(combo);
		QVERIFY(start->Changed());
		QVERIFY(dlg.hotkeysChanged);
		dlg.SaveSettings();
		const QString json = config_get_string(Config(), "Hotkeys", "ZIZBasic.StartStreaming");
		QVERIFY2(json.contains("\"bindings\"") && json.contains("F9"), qPrintable(json));
		QVERIFY(!start->Changed());
	}

	void registerAndUnregisterRebuildThePage()
	{
		ZIZBasicSettings dlg(w);
		const std::string description(81, 'd');
		auto row = [&](ziz_hotkey_id id) -> ZIZHotkeyLabel * {
			for (const auto &[frontend, widget] : dlg.hotkeys)
				if (widget && widget->hotkeyId == id)
					return widget->rowLabel;
			return nullptr;
		};
		ziz_hotkey_id id = ZIZ_INVALID_HOTKEY_ID;
		/* Registered off the GUI thread: the page is rebuilt there. */
		std::thread t([&]() {
			id = ziz_hotkey_register_frontend("Test.Long", description.c_str(),
							  [](void *, ziz_hotkey_id, ziz_hotkey_t *, bool) {}, nullptr);
		});
		t.join();
		QTRY_VERIFY(row(id) != nullptr);
		ZIZHotkeyLabel *label = row(id);
		QCOMPARE(label->text(), QString::fromStdString(std::string(80, 'd')) + "...'");
		QCOMPARE(label->property("fullName").toString(), QString::fromStdString(description));
		ziz_hotkey_unregister(id);
		QVERIFY(row(id) == nullptr);
	}

	void hotkeyWidgetRows()
	{
		ZIZHotkeyWidget widget(ZIZ_INVALID_HOTKEY_ID, "none");
		QCOMPARE(int(widget.rowEdits.size()), 1);
		QVERIFY(!widget.rowRevertButtons[0]->isEnabled());
		QVERIFY(!widget.rowRemoveButtons[0]->isEnabled());

		ziz_key_combination_t saved = {};
		saved.key = ZIZ_KEY_A;
		ZIZHotkeyWidget bound(ZIZ_INVALID_HOTKEY_ID, "bound", {saved});
		ZIZHotkeyEdit *edit = bound.rowEdits[0];
		edit->ClearKey();
		QVERIFY(bound.rowRevertButtons[0]->isEnabled());
		bound.rowRevertButtons[0]->click();
		QCOMPARE(int(edit->shownCombination.key), int(ZIZ_KEY_A));
		QVERIFY(!edit->edited && !bound.rowRevertButtons[0]->isEnabled());
		/* The same combination again emits nothing. */
		int emitted = 0;
		connect(&bound, &ZIZHotkeyWidget::KeyChanged, [&]() { emitted++; });
		edit->HandleNewKey(saved);
		edit->HandleNewKey({});
		QCOMPARE(emitted, 0);

		ZIZHotkeyLabel label;
		label.rowWidget = &bound;
		label.setToolTip("pair tip");
		QPushButton *add = nullptr;
		for (QPushButton *b : bound.findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		QVERIFY(add);
		add->click();
		QCOMPARE(int(bound.rowEdits.size()), 2);
		QCOMPARE(bound.rowEdits[1]->toolTip(), QString("pair tip"));
		QVERIFY(bound.rowRemoveButtons[0]->isEnabled() && bound.rowRemoveButtons[1]->isEnabled());
		bound.rowRemoveButtons[1]->click();
		QVERIFY(!bound.Changed());
		QVERIFY(!bound.rowRemoveButtons[0]->isEnabled());
		add = nullptr;
		for (QPushButton *b : bound.findChildren<QPushButton *>())
			if (b->property("themeID").toString() == "addIconSmall")
				add = b;
		add->click();
		bound.rowRemoveButtons[0]->click();
		QVERIFY(bound.Changed());
	}
};

MIVORA_WINDOW_TEST_MAIN(TestSettingsPages, ([]() {
				host::Options o;
				o.pulse = true;
				return o;
			})())
#include "test-settings-pages.moc"
