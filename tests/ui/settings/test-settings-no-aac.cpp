/* The settings dialog when no AAC encoder offers a bitrate: the seven audio
 * bitrate lists keep the form's items with "192" current, and every closest
 * bitrate is 192. The bitrate map fills once per process, so this process
 * asks for it before the window's modules register their encoders; the
 * window's outputs are a double without encoders, since the real handlers
 * need an AAC encoder to exist. */

#include "settings-test-support.hpp"
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "ui_ZIZBasicSettings.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-settings.hpp"

#include <util/config-file.h>

using settings_test::Items;

namespace {

class NoEncodersHandler : public BasicOutputHandler {
public:
	using BasicOutputHandler::BasicOutputHandler;
	bool StartStreaming(ziz_service_t *) override { return false; }
	bool StartRecording() override { return false; }
	void StopStreaming(bool) override {}
	void StopRecording(bool) override {}
	bool StreamingActive() const override { return false; }
	bool RecordingActive() const override { return false; }
	bool Update() override { return true; }
};

} // namespace

class TestSettingsNoAac : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

private slots:
	void initTestCase()
	{
		QVERIFY(GetAACEncoderBitrateMap().empty());
		ZIZBasic::OutputHandlerFactory() = [](ZIZBasic *main, bool) { return new NoEncodersHandler(main); };
		/* A layout that keeps the lists whole. */
		QVERIFY(host::WriteProfile(host::BaseProfile({{"Audio", "ChannelSetup", "5.1"}})));
		w = host::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(EncoderAvailable("ffmpeg_aac"));
		QVERIFY(GetAACEncoderBitrateMap().empty());
	}

	void theFormsListsStay()
	{
		QDialog plain;
		Ui_ZIZBasicSettings form;
		form.setupUi(&plain);
		const QStringList formItems = Items(form.simpleOutputABitrate);
		QCOMPARE(formItems.size(), 11);

		ZIZBasicSettings dlg(w);
		for (QComboBox *box : {dlg.ui->simpleOutputABitrate, dlg.ui->advOutTrack1Bitrate, dlg.ui->advOutTrack2Bitrate,
				       dlg.ui->advOutTrack3Bitrate, dlg.ui->advOutTrack4Bitrate, dlg.ui->advOutTrack5Bitrate,
				       dlg.ui->advOutTrack6Bitrate}) {
			QCOMPARE(Items(box), formItems);
			QCOMPARE(box->currentText(), QString("192"));
		}
		for (int asked : {32, 160, 192, 320, 9000})
			QCOMPARE(FindClosestAvailableAACBitrate(asked), 192);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestSettingsNoAac, host::Options())
#include "test-settings-no-aac.moc"
