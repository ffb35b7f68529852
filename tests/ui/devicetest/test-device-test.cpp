/* The device test against the real engine, a private PulseAudio and a fake
 * ping: the ways out and what they store, the notices, the camera list, the
 * microphone's list, level, verdict, slider and channel, the test sound and
 * the network probe. */

#include "../mainwindow/mw-harness.hpp"
#include "../widgets/modal-driver.hpp"
#include "fake-ping.hpp"

#include "device-test-camera.hpp"
#include "device-test-message.hpp"
#include "device-test-widget.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-audio-internal.hpp"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QMessageBox>
#include <QStandardItemModel>

#include <cmath>

/* ---- a camera type with a list of our choosing ------------------------------------ */

struct CameraEntry {
	// The fields point at text they don't own, and the list is read again at each property
	// request, so entries must be string literals or other text that outlives the source.
	const char *name;
	const char *device;
	// Listed but not selectable: get_properties passes it on to ziz_property_list_item_disable.
	bool disabled;
};
// A global because the engine's callbacks are plain function pointers and cannot capture a list.
// Each call to TestCamera replaces it, so a source made earlier shows the new entries when its
// properties are next asked for.
static std::vector<CameraEntry> gCameraEntries;

static void RegisterTestCamera()
{
	ziz_source_info info = {};
	info.id = "test_camera";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "Test Camera"; };
	// The source's private data is one counter on the heap: update increments it and destroy frees
	// it.
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return new int(0); };
	info.destroy = [](void *data) { delete static_cast<int *>(data); };
	info.update = [](void *data, ziz_data_t *) { ++*static_cast<int *>(data); };
	info.get_properties = [](void *) {
		ziz_properties_t *props = ziz_properties_create();
		ziz_property_t *list = ziz_properties_add_list(props, "device", "Device", ZIZ_COMBO_TYPE_LIST,
							       ZIZ_COMBO_FORMAT_STRING);
		for (const CameraEntry &e : gCameraEntries) {
			// The index that the add returns is the one to disable, so the flag lands on the right
			// row.
			size_t i = ziz_property_list_add_string(list, e.name, e.device);
			ziz_property_list_item_disable(list, i, e.disabled);
		}
		return props;
	};
	ziz_register_source(&info);

	/* The same with numbered devices. */
	ziz_source_info numbered = info;
	// A copy, so the first type keeps its own id; the counter callbacks are shared and just the id
	// and the property list differ.
	numbered.id = "test_camera_int";
	numbered.get_properties = [](void *) {
		ziz_properties_t *props = ziz_properties_create();
		ziz_property_t *list = ziz_properties_add_list(props, "device", "Device", ZIZ_COMBO_TYPE_LIST,
							       ZIZ_COMBO_FORMAT_INT);
		// Row 0 plays the placeholder, as the empty string does in the text lists, so the first
		// real device is 7 in row 1.
		ziz_property_list_add_int(list, "placeholder", 0);
		ziz_property_list_add_int(list, "Cam 7", 7);
		ziz_property_list_add_int(list, "Cam 9", 9);
		return props;
	};
	ziz_register_source(&numbered);
}

// Returns a std::string because the settings reference is released on return and a pointer into it
// could not be relied on afterwards.
static std::string Device(ziz_source_t *source)
{
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
	return ziz_data_get_string(settings, "device");
}

// Looks the microphone up in output channel 3, the channel init() hands to ResetAudioDevice. The
// result is null while "disabled" is chosen, and callers test for that. It holds a reference, so
// keep it in a variable while using anything that belongs to the source.
static ZIZSource Microphone()
{
	return ZIZSourceTake(ziz_get_output_source(3));
}

static std::string MicrophoneDevice()
{
	ZIZSource mic = Microphone();
	// With the channel empty there are no settings to read; the marker makes a comparison with a
	// real device id fail with a readable text.
	if (!mic)
		return "<none>";
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(mic));
	return ziz_data_get_string(settings, "device_id");
}

/* Counts the notices that show, and declines each at once. */
class NoticeWatch : public QObject {
public:
	int shown = 0;
	// A filter on the application object sees the events of every widget, so notices the dialog
	// creates by itself are counted too.
	NoticeWatch() { qApp->installEventFilter(this); }
	~NoticeWatch() override { qApp->removeEventFilter(this); }
	bool eventFilter(QObject *obj, QEvent *event) override
	{
		if (auto *notice = qobject_cast<DeciceTestMessage *>(obj); notice && event->type() == QEvent::Show) {
			shown++;
			// The Show event arrives while the notice is still being shown, so the answer waits
			// for the next turn of the event loop. With the notice as context, the timer is
			// dropped if the notice goes first.
			QTimer::singleShot(0, notice, [notice]() { notice->done(0); });
		}
		// False lets the event go on to its receiver; the filter just observes.
		return false;
	}
};

// The cases share one main window, one fake ping, the global configuration and the engine's
// microphone. init() restores the microphone, the stored answer, the ping plan and the opened
// addresses before each case; anything else a case changes, such as the probe host or the volume,
// it must put back itself.
class TestDeviceTest : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	std::unique_ptr<FakePing> ping;
	// Filled by OpenUrl in place of a browser, and emptied before each case.
	QStringList openedUrls;

	// Shows the dialog without exec(), so the case goes on at once and has to wait with QTRY
	// macros for whatever needs the event loop. Destroying the returned pointer closes the dialog.
	// With `fromButton` false it is the check before going live, with its notices and its cancel
	// button.
	std::unique_ptr<DeviceTest_widgit> Open(ZIZSource camera, bool fromButton = false)
	{
		auto dialog = std::make_unique<DeviceTest_widgit>(w, camera, fromButton);
		dialog->show();
		return dialog;
	}

	// The list is replaced before the source exists, so the dialog's first look at the properties
	// sees it. `device` is the choice stored from an earlier session; null leaves the setting
	// absent.
	static ZIZSource TestCamera(std::vector<CameraEntry> entries, const char *device = nullptr)
	{
		gCameraEntries = std::move(entries);
		ZIZData settings = ZIZDataTake(ziz_data_create());
		if (device)
			ziz_data_set_string(settings, "device", device);
		return ZIZSourceTake(ziz_source_create_private("test_camera", "camera", settings));
	}

	// Tells a stored false from nothing stored, which config_get_bool alone cannot: after a
	// confirm with the box unchecked Stored() is true and StoredValue() is false.
	static bool Stored() { return config_has_user_value(AppGlobalConfig(), "user_info", "TestDevice"); }
	static bool StoredValue() { return config_get_bool(AppGlobalConfig(), "user_info", "TestDevice"); }

	// Calls the slot by name as well as moving the combo box, so the choice is applied whichever
	// of the box's signals the dialog listens to.
	static void ChooseMicrophone(DeviceTest_widgit *dialog, const QString &data)
	{
		const int index = dialog->ui.comboBox_mike->findData(data);
		// A failure returns from this helper alone; the calling case is marked as failed but runs
		// on with the old microphone.
		QVERIFY(index >= 0);
		dialog->ui.comboBox_mike->setCurrentIndex(index);
		QMetaObject::invokeMethod(dialog, "deviceChangedIn", Q_ARG(int, index));
	}

	static bool IconIs(QLabel *label, const char *picture) { return label->styleSheet().contains(picture); }

private slots:
	void initTestCase()
	{
		RegisterTestCamera();
		// Comes before any dialog, because a ping started by the program inherits the PATH that
		// this constructor changes.
		ping = std::make_unique<FakePing>();
		config_set_string(AppGlobalConfig(), "Platform", "ProbeHost", "127.0.0.1");
		// Hands these addresses to the OpenUrl slot by name, so a click on a help link is recorded
		// and no browser starts.
		QDesktopServices::setUrlHandler("http", this, "OpenUrl");
		QDesktopServices::setUrlHandler("https", this, "OpenUrl");
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(Microphone());
	}

	void cleanupTestCase()
	{
		QDesktopServices::unsetUrlHandler("http");
		QDesktopServices::unsetUrlHandler("https");
		QVERIFY(mw::CloseMainWindow());
	}

	// Runs before each case, so a case may leave the microphone disabled or the plan changed.
	void init()
	{
		/* A case that chose "disabled" took the microphone away. */
		if (!Microphone())
			w->ResetAudioDevice(CurrentApp()->InputAudioSource(), "default", LocaleText("Basic.AuxDevice1"), 3);
		QVERIFY(Microphone());
		// Without this, an answer stored by the case before would satisfy Stored().
		config_remove_value(AppGlobalConfig(), "user_info", "TestDevice");
		ping->plan({"answer"});
		openedUrls.clear();
		// cleanup() checks this count, so it has to start at zero to speak for one case.
		WhenShownTimeouts() = 0;
	}

	/* A box no case answered. */
	void cleanup() { QCOMPARE(WhenShownTimeouts(), 0); }

	// Qt Test runs just the slots without parameters as cases, so this one is not taken for a
	// test. The full encoding makes the non-ASCII part of a path comparable as percent escapes.
	void OpenUrl(const QUrl &url) { openedUrls << url.toString(QUrl::FullyEncoded); }

	void centredOnItsParentEvenPastTheScreenEdge()
	{
		QWidget parent;
		parent.setGeometry(100, 100, 500, 400);
		DeviceTest_widgit dialog(&parent, TestCamera({}), true);
		// The dialog is larger than its parent, so half the difference is negative: (500 - 943) /
		// 2 = -221 and 100 - 221 = -121 across, (400 - 630) / 2 = -115 and 100 - 115 = -15 down.
		// Nothing moves it back onto the screen.
		QCOMPARE(dialog.geometry(), QRect(-121, -15, 943, 630));
	}

	/* ---- ways out ---- */

	void failedChecksAskOneNoticeEachBeforeALive()
	{
		ping->plan({"fail"});
		gCameraEntries = {{"none", "", false}};
		auto dialog = Open(TestCamera({{"none", "", false}}));
		ChooseMicrophone(dialog.get(), "disabled");
		// The probe count is part of the condition so that a verdict read before the first probe
		// started cannot end the wait.
		QTRY_VERIFY(!dialog->networkPassed() && ping->probes() >= 1);
		QVERIFY(dialog->ui.consummation->isEnabled());
		dialog->ui.auto_checkBox->setChecked(true);

		/* A declined notice keeps the dialog and stores nothing. */
		QStringList asked;
		// Armed before the click, because the answers are read as soon as click() returns.
		WhenShown<DeciceTestMessage>([&asked](DeciceTestMessage *notice) {
			asked << notice->ui.text->text();
			notice->ui.CenceButton->click();
		});
		dialog->ui.consummation->click();
		QCOMPARE(asked.size(), 1);
		QVERIFY(asked[0].startsWith(QString::fromUtf8("您的网络状况较差")));
		QVERIFY(dialog->isVisible());
		QVERIFY(!Stored());

		/* Every notice accepted, in the order network, microphone, camera. */
		asked.clear();
		// Each WhenShown answers one notice, so the handler arms the next one first and then
		// accepts its own; the other way round, the following notice could show with nobody to
		// answer it. The captures by reference hold because all three notices are over when
		// click() returns.
		std::function<void()> acceptNext = [&]() {
			WhenShown<DeciceTestMessage>([&](DeciceTestMessage *notice) {
				asked << notice->ui.text->text();
				// After the first and second notice the size is 1 and 2 and another handler is
				// armed; at 3 none is, so none stays behind waiting.
				if (asked.size() < 3)
					acceptNext();
				notice->ui.BeginLiveBtn->click();
			});
		};
		acceptNext();
		dialog->ui.consummation->click();
		QCOMPARE(asked.size(), 3);
		QVERIFY(asked[1].startsWith(QString::fromUtf8("您的麦克风存在异常")));
		QVERIFY(asked[2].startsWith(QString::fromUtf8("您的摄像头存在异常")));
		QCOMPARE(dialog->result(), int(QDialog::Accepted));
		QVERIFY(!dialog->isVisible());
		QVERIFY(Stored() && StoredValue());
	}

	void passedChecksNeedNoNotice()
	{
		auto dialog = Open(TestCamera({{"placeholder", "", false}, {"Cam A", "cam-a", false}}));
		QTRY_VERIFY(dialog->networkPassed());
		// The microphone's verdict takes about three seconds, as
		// confirmWaitsForTheMicrophoneVerdict measures, so the default wait would be tight.
		QTRY_VERIFY_WITH_TIMEOUT(dialog->microphonePassed(), 6000);
		QVERIFY(dialog->cameraPassed());
		// Declines what it counts, so an unexpected notice fails the case instead of blocking it.
		NoticeWatch notices;
		dialog->ui.consummation->click();
		QCOMPARE(dialog->result(), int(QDialog::Accepted));
		QCOMPARE(notices.shown, 0);
		// Confirming stores the state of the unchecked box, which is a false and not an absent
		// value.
		QVERIFY(Stored() && !StoredValue());
	}

	void cancelAsksFirst()
	{
		auto dialog = Open(TestCamera({}));
		dialog->ui.auto_checkBox->setChecked(true);
		QString question;
		WhenShown<QMessageBox>([&question](QMessageBox *box) {
			// Title and text are joined so that one comparison covers both.
			question = box->windowTitle() + "|" + box->text();
			box->button(QMessageBox::No)->click();
		});
		dialog->ui.leapfrog->click();
		QCOMPARE(question, QString::fromUtf8("消息|确定取消直播?"));
		QVERIFY(dialog->isVisible());
		QVERIFY(!Stored());

		// The first handler was used up by the No, so the second question needs its own.
		WhenShown<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		dialog->ui.leapfrog->click();
		QCOMPARE(dialog->result(), int(QDialog::Rejected));
		QVERIFY(!dialog->isVisible());
		// A confirmed cancel keeps the box's state just as a confirm does, though the result is
		// Rejected.
		QVERIFY(Stored() && StoredValue());
	}

	void closeButtonStoresAndEscapeDoesNot()
	{
		{
			auto dialog = Open(TestCamera({}));
			QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
			int result = -1;
			// Queued before exec(), which does not return until the dialog has ended.
			QTimer::singleShot(0, dialog.get(), [&]() { dialog->ui.close_Button->click(); });
			result = dialog->exec();
			QCOMPARE(result, 0);
			QVERIFY(Stored() && !StoredValue());
		}
		// Clears what the close button stored, or the Escape half would find it.
		config_remove_value(AppGlobalConfig(), "user_info", "TestDevice");
		{
			auto dialog = Open(TestCamera({}));
			dialog->ui.auto_checkBox->setChecked(true);
			/* A real key press through the X server: the dialog must hold
			 * the keyboard. A dialog that never sees it is ended with 5. */
			QTimer::singleShot(0, dialog.get(), [&]() {
				// A failure here leaves just the lambda; the timer below then ends the dialog and
				// the comparison after exec() reports it.
				QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
				dialog->activateWindow();
				QTest::qWaitFor([&]() { return dialog->isActiveWindow(); }, 2000);
				// xdotool types into whichever window holds the keyboard, so the key must wait for
				// the activation above.
				ziz::fixtures::runCommand({"xdotool", "key", "Escape"}, ziz::fixtures::Millis(5000));
			});
			// 5 is neither Rejected (0) nor Accepted (1), so a missed key cannot pass for an
			// Escape.
			QTimer::singleShot(4000, dialog.get(), [&]() { dialog->done(5); });
			QCOMPARE(dialog->exec(), 0);
			QVERIFY(!Stored());
		}
	}

	void fromTheTestButtonItOnlyCloses()
	{
		// With the network failing and the microphone disabled, the check before a live would ask
		// notices; opened from the test button it must ask none.
		ping->plan({"fail"});
		auto dialog = Open(TestCamera({}), true);
		ChooseMicrophone(dialog.get(), "disabled");
		QVERIFY(!dialog->ui.leapfrog->isVisible());
		QVERIFY(dialog->ui.consummation->styleSheet().contains("consummation.png"));
		NoticeWatch notices;
		dialog->ui.consummation->click();
		QCOMPARE(dialog->result(), int(QDialog::Accepted));
		QCOMPARE(notices.shown, 0);
	}

	void testButtonNeverBlocksALaterLive()
	{
		config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", false);
		// Armed first because the slot runs the dialog to its end before it returns.
		WhenShown<DeviceTest_widgit>([](DeviceTest_widgit *dialog) {
			QVERIFY(!dialog->ui.leapfrog->isVisible());
			// Enabled by hand to spare the wait for the microphone's verdict, which this case is
			// not about.
			dialog->ui.consummation->setEnabled(true);
			dialog->ui.consummation->click();
		});
		QMetaObject::invokeMethod(w, "testDevButton_clicked");
		/* Its temporary camera went again, and the start button waits. */
		QVERIFY(!ZIZSourceTake(ziz_get_source_by_name(ziz_source_get_display_name("av_capture_input"))));
		QVERIFY(w->ui->startStreamBtn->isVisible() && w->ui->startStreamBtn->isEnabled());
	}

	void confirmWaitsForTheMicrophoneVerdict()
	{
		QElapsedTimer elapsed;
		// Started before the dialog opens, so the measured time covers its whole wait and the
		// lower bound cannot fail through a late start.
		elapsed.start();
		auto dialog = Open(TestCamera({}));
		QVERIFY(!dialog->ui.consummation->isEnabled());
		QTRY_VERIFY_WITH_TIMEOUT(dialog->ui.consummation->isEnabled(), 6000);
		QVERIFY2(elapsed.elapsed() >= 2900, qPrintable(QString::number(elapsed.elapsed())));
		/* Silence from the null sink still counts as heard. */
		QVERIFY(dialog->microphonePassed());
		QVERIFY(IconIs(dialog->ui.mikeStatus, "success.png"));
		QVERIFY(!dialog->ui.label_mike_title->isVisible());
	}

	/* ---- camera ---- */

	void cameraListDecidesTheVerdict()
	{
		{
			// Held in a variable because the case reads the source's settings after the dialog has
			// changed them.
			ZIZSource camera = TestCamera({{"placeholder", "", false}, {"Cam A", "cam-a", false}});
			auto dialog = Open(camera);
			QCOMPARE(dialog->ui.comboBox_camera->count(), 2);
			QVERIFY(dialog->cameraPassed());
			QVERIFY(IconIs(dialog->ui.cameraStatus, "success.png"));
			QVERIFY(dialog->cameraList()->listControl());
			// Row 0 has an empty device and is passed over, so "cam-a" in row 1 is selected and,
			// as the next check shows, written into the source without any click.
			QCOMPARE(dialog->ui.comboBox_camera->currentIndex(), 1);
			QCOMPARE(Device(camera), std::string("cam-a"));
			/* A refresh with the same entries adds nothing. */
			dialog->cameraList()->RefreshProperties();
			QCOMPARE(dialog->ui.comboBox_camera->count(), 2);
		}
		{
			auto dialog = Open(TestCamera({{"placeholder", "", false}}));
			// The lone placeholder row is not added to but shown with the not-found text, so the
			// count stays 1.
			QCOMPARE(dialog->ui.comboBox_camera->count(), 1);
			QCOMPARE(dialog->ui.comboBox_camera->itemText(0), QString::fromUtf8("未找到摄像设备"));
			QVERIFY(!dialog->cameraPassed());
			QVERIFY(IconIs(dialog->ui.cameraStatus, "error.png"));
			QVERIFY(!dialog->cameraList()->listControl());
		}
		{
			/* The engine's own camera type without a device. */
			ZIZSource camera = ZIZSourceTake(ziz_source_create_private("av_capture_input", "cam", nullptr));
			QVERIFY(camera);
			auto dialog = Open(camera);
			QCOMPARE(dialog->ui.comboBox_camera->itemText(0), QString::fromUtf8("未找到摄像设备"));
			QVERIFY(!dialog->cameraPassed());
		}
	}

	void chosenCameraStaysChosen()
	{
		std::vector<CameraEntry> entries = {
			{"placeholder", "", false}, {"Cam A", "cam-a", false}, {"Cam B", "cam-b", false}, {"Cam C", "cam-c", true}};
		ZIZSource camera = TestCamera(entries, "cam-b");
		auto dialog = Open(camera);
		QCOMPARE(dialog->ui.comboBox_camera->currentText(), QString("Cam B"));
		QCOMPARE(Device(camera), std::string("cam-b"));

		/* A device no longer listed falls back to the first real one. */
		ZIZSource gone = TestCamera(entries, "cam-x");
		// Opened while the first dialog still stands; each must write to its own source.
		auto second = Open(gone);
		QCOMPARE(second->ui.comboBox_camera->currentIndex(), 1);
		QCOMPARE(Device(gone), std::string("cam-a"));

		/* A disabled entry is listed and cannot be chosen. */
		auto *model = qobject_cast<QStandardItemModel *>(dialog->ui.comboBox_camera->model());
		// Row 3 is "Cam C": placeholder 0, "Cam A" 1, "Cam B" 2. No flags at all means neither
		// enabled nor selectable.
		QCOMPARE(model->item(3)->flags(), Qt::NoItemFlags);
		/* A choice goes into the source. */
		dialog->ui.comboBox_camera->setCurrentIndex(1);
		QCOMPARE(Device(camera), std::string("cam-a"));
	}

	void numberedCameraStoresANumber()
	{
		ZIZSource camera = ZIZSourceTake(ziz_source_create_private("test_camera_int", "camera", nullptr));
		auto dialog = Open(camera);
		// Reads the setting as an integer; a number stored as text would not come back as 7 or 9.
		auto device = [&camera]() {
			ZIZData settings = ZIZDataTake(ziz_source_get_settings(camera));
			return ziz_data_get_int(settings, "device");
		};
		QVERIFY(dialog->cameraPassed());
		// The source began without a device, so this 7 was put there by the dialog, which skipped
		// the placeholder's 0.
		QCOMPARE(device(), 7LL);
		dialog->ui.comboBox_camera->setCurrentIndex(2);
		QCOMPARE(device(), 9LL);
		/* The stored number stays chosen at the next opening. */
		dialog.reset();
		auto again = Open(camera);
		QCOMPARE(again->ui.comboBox_camera->currentText(), QString("Cam 9"));
		QCOMPARE(device(), 9LL);
	}

	/* ---- microphone ---- */

	void microphoneListShowsTheLiveDevice()
	{
		auto dialog = Open(TestCamera({}));
		QCOMPARE(dialog->ui.comboBox_mike->itemData(0).toString(), QString("disabled"));
		QCOMPARE(dialog->ui.comboBox_mike->itemText(0), LocaleQText("Basic.Settings.Audio.Disabled"));
		// The selected row carries the id of the device the microphone uses now, not merely the
		// first in the list.
		QCOMPARE(dialog->ui.comboBox_mike->currentData().toString().toStdString(), MicrophoneDevice());
		dialog.reset();

		/* A device the machine no longer has comes first, chosen. */
		ZIZSource mic = Microphone();
		// Kept so that the end of the case can give the microphone its device back; init() does
		// not, since it acts just when the microphone is absent.
		const std::string live = MicrophoneDevice();
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(mic));
		ziz_data_set_string(settings, "device_id", "gone-device");
		ziz_source_update(mic, settings);
		dialog = Open(TestCamera({}));
		QCOMPARE(dialog->ui.comboBox_mike->currentIndex(), 0);
		QCOMPARE(dialog->ui.comboBox_mike->itemText(0), LocaleQText("Basic.Settings.Audio.UnknownAudioDevice"));
		QCOMPARE(dialog->ui.comboBox_mike->itemData(0).toString(), QString("gone-device"));
		// The unknown device pushes "disabled" from row 0 down to row 1.
		QCOMPARE(dialog->ui.comboBox_mike->itemData(1).toString(), QString("disabled"));
		ziz_data_set_string(settings, "device_id", live.c_str());
		ziz_source_update(mic, settings);
	}

	void levelBarFollowsTheMeter()
	{
		auto dialog = Open(TestCamera({}));
		QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
		RenderArea *bar = dialog->ui.canvas;
		/* The microphone's own reports would overwrite the test's. */
		ziz_volmeter_detach_source(dialog->microphoneMeter());
		// Sets the first channel; the initialiser fills the others with 0.
		const float magnitude[MAX_AUDIO_CHANNELS] = {-20.0f};
		const float peak[MAX_AUDIO_CHANNELS] = {-10.0f};
		const float input[MAX_AUDIO_CHANNELS] = {};
		// Calls the meter's callback directly with the dialog as its parameter, so the level is
		// known exactly.
		DeviceTest_widgit::ZIZVolumeLevel2(dialog.get(), magnitude, peak, input);
		QVERIFY(qAbs(bar->currentLevel() - 0.85) < 1e-6);

		/* Cyan shows through the segments up to 178 of 211 pixels. */
		auto lastCyan = [bar]() {
			// Draws the widget into an image and scans its middle row. The result is the last x of
			// pure cyan, or -1 if there is none.
			QImage image = bar->grab().toImage();
			int last = -1;
			for (int x = 0; x < image.width(); x++)
				if (image.pixelColor(x, image.height() / 2) == QColor(Qt::cyan))
					last = x;
			return last;
		};
		// Retried because the bar repaints later than the level changes. The lower bound leaves
		// room for the fill to end in a gap between two segments.
		QTRY_VERIFY(lastCyan() >= 165);
		QVERIFY(lastCyan() < 178);

		const float silence[MAX_AUDIO_CHANNELS] = {-INFINITY, -INFINITY};
		DeviceTest_widgit::ZIZVolumeLevel2(dialog.get(), silence, silence, input);
		QTRY_COMPARE(lastCyan(), -1);
	}

	void disabledMicrophoneFailsAtOnceAndADeviceDecidesAgain()
	{
		auto dialog = Open(TestCamera({}));
		// Read before disabling, since afterwards MicrophoneDevice() has no source to ask and
		// returns its marker.
		const std::string live = MicrophoneDevice();
		ChooseMicrophone(dialog.get(), "disabled");
		QVERIFY(!Microphone());
		QVERIFY(!dialog->microphonePassed());
		// Without a device there is no verdict to wait for, so confirming is possible at once.
		QVERIFY(dialog->ui.consummation->isEnabled());
		QVERIFY(IconIs(dialog->ui.mikeStatus, "error.png"));
		// Gives a meter report still on its way the time to arrive; the level must be 0 even then.
		QTest::qWait(100);
		QCOMPARE(dialog->ui.canvas->currentLevel(), 0.0);

		QElapsedTimer elapsed;
		elapsed.start();
		ChooseMicrophone(dialog.get(), QString::fromStdString(live));
		QVERIFY(Microphone());
		QCOMPARE(MicrophoneDevice(), live);
		// Choosing a device again makes a new source, which must have the same type and name as
		// the one taken away.
		QCOMPARE(QString(ziz_source_get_id(Microphone())), QString("coreaudio_input_capture"));
		QCOMPARE(QString(ziz_source_get_name(Microphone())), LocaleQText("Basic.AuxDevice1"));
		QTRY_VERIFY_WITH_TIMEOUT(dialog->microphonePassed(), 6000);
		// The new device gets the full listening time and does not inherit an earlier verdict.
		QVERIFY2(elapsed.elapsed() >= 2900, qPrintable(QString::number(elapsed.elapsed())));
	}

	void sliderMovesTheLiveVolume()
	{
		auto dialog = Open(TestCamera({}));
		dialog->ui.mike_horizontalSlider->setValue(50);
		// Slider 50 of 100 is a deflection of 0.5. The volume follows its cube: 0.5 * 0.5 * 0.5 =
		// 0.125.
		QVERIFY(qAbs(ziz_fader_get_deflection(dialog->microphoneFader()) - 0.5f) < 1e-4);
		QVERIFY(qAbs(ziz_source_get_volume(Microphone()) - 0.125f) < 1e-4);

		/* A change made elsewhere moves the slider and writes nothing back. */
		dialog->ui.mike_horizontalSlider->setValue(10);
		// The way back: the cube root of 0.125 is 0.5, so the slider must go from 10 to 50.
		ziz_source_set_volume(Microphone(), 0.125f);
		QTRY_COMPARE(dialog->ui.mike_horizontalSlider->value(), 50);
		// Compared exactly, because a slider that wrote its rounded position back could change the
		// value slightly.
		QCOMPARE(ziz_source_get_volume(Microphone()), 0.125f);
		// init() does not reset the volume, so later cases rely on this.
		ziz_source_set_volume(Microphone(), 1.0f);
	}

	void testSoundIsPreparedAndSuspended()
	{
		auto dialog = Open(TestCamera({}));
		QVERIFY(!dialog->ui.mike_Button->isVisible());
		QCOMPARE(dialog->testSound()->buffer.size(), 1279860);
		QAudioOutput *output = dialog->testSoundOutput();
		QVERIFY(output);
		QCOMPARE(output->state(), QAudio::SuspendedState);
		QCOMPARE(output->error(), QAudio::NoError);
	}

	/* ---- network ---- */

	void probeShowsDelayAndLoss()
	{
		// Loss is counted over all probes so far: after four it is 1 of 4, 25%; the fifth fails;
		// after six it is 2 of 6, 33%.
		ping->plan({"answer", "fail", "answer", "answer", "fail", "answer"});
		auto dialog = Open(TestCamera({}));
		// The script counts a probe when it starts, before the dialog has its result, so the wait
		// asks for the text as well.
		QTRY_VERIFY_WITH_TIMEOUT(ping->probes() >= 4 && dialog->ui.netStatusText_2->text().contains("25%"), 8000);
		QCOMPARE(dialog->ui.netStatusText_2->text(), QString::fromUtf8("延时: 32.123 ms\n丢包率: 25%"));
		QVERIFY(dialog->networkPassed());
		QVERIFY(IconIs(dialog->ui.netStatus, "success.png"));

		// A failed probe turns the verdict at once, however many earlier ones were answered.
		QTRY_VERIFY_WITH_TIMEOUT(ping->probes() >= 5 && !dialog->networkPassed(), 4000);
		QCOMPARE(dialog->ui.netStatusText_2->text(), QString::fromUtf8("当前网络未连接"));
		QVERIFY(IconIs(dialog->ui.netStatus, "error.png"));

		// The plan's last line repeats, so a seventh probe would change the share to 2 of 7; the
		// text has to be read soon after the verdict turns.
		QTRY_VERIFY_WITH_TIMEOUT(dialog->networkPassed(), 4000);
		QCOMPARE(dialog->ui.netStatusText_2->text(), QString::fromUtf8("延时: 32.123 ms\n丢包率: 33%"));

		/* One argument list, the options after the host, in the C locale. */
		QVERIFY(QString::fromStdString(ping->args()).startsWith("127.0.0.1 -s 1024 -c 1 -W 2\n"));
		QVERIFY(QString::fromStdString(ping->env()).startsWith("LC_ALL=C\n"));
	}

	void totalLossFails()
	{
		ping->plan({"lost"});
		auto dialog = Open(TestCamera({}));
		// The started probe alone is not enough; the text must also have left its "checking"
		// state.
		QTRY_VERIFY_WITH_TIMEOUT(ping->probes() >= 1 && dialog->ui.netStatusText_2->text() !=
								     QString::fromUtf8("检测中..."),
					 4000);
		QCOMPARE(dialog->ui.netStatusText_2->text(), QString::fromUtf8("当前网络未连接"));
		QVERIFY(!dialog->networkPassed());
	}

	void hostThatCouldBeAnOptionIsNeverProbed_data()
	{
		// One host starts with a dash and would be read as an option, the other contains a blank.
		QTest::addColumn<QString>("host");
		QTest::newRow("option") << "-f x";
		QTest::newRow("blank") << "a b";
	}

	void hostThatCouldBeAnOptionIsNeverProbed()
	{
		QFETCH(QString, host);
		// Set before the dialog opens, so that its first probe already meets this host.
		config_set_string(AppGlobalConfig(), "Platform", "ProbeHost", host.toUtf8().constData());
		auto dialog = Open(TestCamera({}));
		QTRY_COMPARE_WITH_TIMEOUT(dialog->ui.netStatusText_2->text(), QString::fromUtf8("当前网络未连接"), 4000);
		// The message alone does not show that nothing ran, so this leaves time for a ping to
		// start and be counted.
		QTest::qWait(1500);
		QCOMPARE(ping->probes(), 0);
		// init() does not restore the host, and the later network cases need a usable one.
		config_set_string(AppGlobalConfig(), "Platform", "ProbeHost", "127.0.0.1");
	}

	void hangingPingIsKilledAndTheDialogClosesSoon()
	{
		ping->plan({"hang"});
		/* Counted from before the dialog starts its probe. */
		QElapsedTimer elapsed;
		elapsed.start();
		auto dialog = Open(TestCamera({}));
		QTRY_VERIFY_WITH_TIMEOUT(dialog->ui.netStatusText_2->text() == QString::fromUtf8("当前网络未连接"), 6000);
		QVERIFY2(elapsed.elapsed() >= 2900, qPrintable(QString::number(elapsed.elapsed())));
		// The second probe shows that a killed ping does not stop the series.
		QTRY_COMPARE_WITH_TIMEOUT(ping->probes(), 2, 3000);

		/* Closing while a ping hangs returns quickly and leaves no ping. */
		elapsed.restart();
		dialog.reset();
		// Well under the roughly three seconds a hanging ping is given, so closing cannot have
		// waited for that limit.
		QVERIFY2(elapsed.elapsed() < 1500, qPrintable(QString::number(elapsed.elapsed())));
		// The script notes its own id and then replaces itself with sleep by exec, so these ids
		// belong to the hanging processes themselves.
		for (int pid : ping->pids())
			QVERIFY(QTest::qWaitFor([pid]() { return !ziz::fixtures::processAlive(pid); }, 2000));
	}

	/* ---- notice ---- */

	void noticeKinds_data()
	{
		QTest::addColumn<int>("kind");
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("picture");
		QTest::newRow("network") << 1 << QString::fromUtf8("您的网络状况较差，是否确认直播？\n直播过程中，可能出现卡顿、掉线等情况")
					 << "device_test_net.png";
		QTest::newRow("microphone") << 2
					    << QString::fromUtf8("您的麦克风存在异常，是否确认直播？\n直播过程中，学员可能无法听到您的说话声音")
					    << "device_test_mic.png";
		QTest::newRow("camera") << 3 << QString::fromUtf8("您的摄像头存在异常，是否确认直播？\n直播过程中，学员可能无法看到您的摄像头画面")
					<< "device_test_video.png";
		// A kind outside 1 to 3 gets the network picture and just the question, without the second
		// line.
		QTest::newRow("other") << 0 << QString::fromUtf8("您的网络状况较差，是否确认直播？") << "device_test_net.png";
	}

	void noticeKinds()
	{
		QFETCH(int, kind);
		QFETCH(QString, text);
		QFETCH(QString, picture);
		DeciceTestMessage notice(kind, w);
		QCOMPARE(notice.ui.text->text(), text);
		QVERIFY(notice.ui.waring->styleSheet().contains(picture));
		// A style sheet may name a picture that does not exist; a pixmap that fails to load has
		// width 0.
		QVERIFY(QPixmap(":/res/images/" + picture).width() > 0);
	}

	void noticeAnswers()
	{
		/* The help pages' site, as a deployment sets it; only ever opened
		 * in the browser. */
		config_set_string(AppGlobalConfig(), "Platform", "HtmlPagesUrl", "http://127.0.0.1:1/pages");
		// One way to answer a notice and the result exec() must return for it.
		struct Way {
			const char *name;
			std::function<void(DeciceTestMessage *)> act;
			int result;
		};
		const Way ways[] = {
			{"go live", [](DeciceTestMessage *n) { n->ui.BeginLiveBtn->click(); }, 1},
			{"cancel", [](DeciceTestMessage *n) { n->ui.CenceButton->click(); }, 0},
			{"escape",
			 [](DeciceTestMessage *n) {
				 n->activateWindow();
				 // Delivers the key straight to the notice, unlike the xdotool press in the
				 // dialog's Escape case.
				 QTest::keyClick(n, Qt::Key_Escape);
			 },
			 0},
		};
		for (const Way &way : ways) {
			DeciceTestMessage notice(2, w);
			// Fires inside exec()'s event loop. The captures by reference hold because exec()
			// returns before the notice and `way` go out of scope.
			QTimer::singleShot(50, &notice, [&]() {
				QVERIFY(QTest::qWaitForWindowExposed(&notice));
				/* The help link opens the page and the notice stays. */
				notice.ui.toolButton->click();
				QVERIFY(notice.isVisible());
				way.act(&notice);
			});
			QCOMPARE(notice.exec(), way.result);
		}
		// One opened page for each of the three ways, so the link worked each time and no answer
		// opened a page by itself.
		QCOMPARE(openedUrls.size(), 3);
		QCOMPARE(openedUrls[0],
			 QString("http://127.0.0.1:1/pages/document/2020/02/24/%E7%94%B5%E8%84%91%E7%9B%B4%E6%92%AD/index.html"));
	}

	/* ---- teardown ---- */

	/* Each dialog hangs a fader and a meter on the microphone; a closed
	 * one takes both off, so no volume change or meter report after it
	 * went reaches it. */
	void closedDialogLeavesNoCallback()
	{
		// Held for the whole case, because `audio` points into this source and keeps no reference
		// of its own.
		ZIZSource mic = Microphone();
		ziz_source_audio_state *audio = ziz_source_audio(mic);
		QVERIFY(audio);
		// Takes both locks, faders first, since other threads may use the lists while they are
		// counted.
		auto attached = [audio]() {
			std::lock_guard<std::recursive_mutex> faders(audio->faders_mutex);
			std::lock_guard<std::recursive_mutex> meters(audio->meters_mutex);
			return std::make_pair(audio->faders.size(), audio->meters.size());
		};
		// Others may be attached to the microphone too, so the checks compare with this state and
		// not with zero.
		const auto before = attached();
		for (int i = 0; i < 3; i++) {
			auto dialog = Open(TestCamera({}));
			QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
			// Exactly one more of each in every round: had the first dialog left its fader behind,
			// the second round would count two.
			QCOMPARE(attached(), std::make_pair(before.first + 1, before.second + 1));
		}
		QCOMPARE(attached(), before);
		/* The sanitized builds also see a call into a stale dialog. */
		ziz_source_set_volume(mic, 0.5f);
		// Also leaves the microphone at full volume for whatever runs next.
		ziz_source_set_volume(mic, 1.0f);
	}
};

// The microphone and test sound cases need a sound server, hence the PulseAudio option.
MW_TEST_MAIN(TestDeviceTest, .pulse = true)

#include "test-device-test.moc"
