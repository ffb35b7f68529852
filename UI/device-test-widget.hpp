#pragma once

/* The device test: a modal dialog that shows the camera picture, the
 * microphone's level and the network's state, marks each check with a tick
 * or a red mark, and either lets the lecturer go live (before a live, every
 * failed check is confirmed in its own notice first) or just closes (from
 * the live room's test button).
 *
 * The dialog works on the live objects: the camera it is given (its chosen
 * device is written into that source) and the microphone of output channel
 * 3 (device and volume). Those changes stay after the dialog. On each way
 * out but Escape it stores "user_info"/"TestDevice" from its check box.
 *
 * Threads: everything runs on the GUI thread except DrawPreview (engine
 * graphics thread; reads only cameraSource, which outlives the callback),
 * the volume-meter callback (audio thread; writes only atomics) and the
 * fader callback (the thread that changed the volume; it only posts). The
 * probe thread reports through queued signals. The destructor removes every
 * callback before it releases what the callbacks read. */

#include "device-test-audio.hpp"
#include "ui_deviceTest.h"

#include <ziz.hpp>

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QDialog>
#include <QRect>

#include <atomic>
#include <memory>

class Camera;
class AudioInfo;
class QAudioInput;
class QAudioOutput;
class textNetwork;

/* Where the camera picture goes in a display of cx x cy for a source of
 * width x height (0 counts as 1): the largest rectangle of the source's
 * aspect, centred. */
QRect DeviceTestPreviewRect(uint32_t cx, uint32_t cy, uint32_t width, uint32_t height);

class DeviceTest_widgit : public QDialog {
	Q_OBJECT

public:
	/* `parent` is the main window (the dialog centres on it); `camera` is
	 * an "av_capture_input" source, referenced until the dialog goes;
	 * `fromTestButton` is false before a live. */
	DeviceTest_widgit(QWidget *parent, ZIZSource camera, bool fromTestButton);
	~DeviceTest_widgit() override;

	/* The camera chooser's verdict and icon. */
	void setCameraVerdict(bool ok);

	bool networkPassed() const { return networkOk; }
	bool microphonePassed() const { return micOk; }
	bool cameraPassed() const { return cameraOk; }
	Camera *cameraList() const { return cameraChooser.get(); }
	QAudioOutput *testSoundOutput() const { return audioOutput; }
	Generator *testSound() const { return generator; }
	ziz_fader_t *microphoneFader() const { return fader; }
	ziz_volmeter_t *microphoneMeter() const { return volmeter; }

	/* The level the meter callback derives from channel 0, in 0..1 before
	 * clamping. */
	static float LevelOf(float magnitude, float peak);

	/* Records from the system's default input device into an AudioInfo
	 * whose level refreshDisplay puts into the bar, and shows the input's
	 * volume on the slider. Nothing calls it: the microphone checked is
	 * the engine's channel 3, not a recording of Qt's. */
	void createAudioInput();
	AudioInfo *recordedInput() const { return audioInfo; }

	/* The volume-meter callback: audio thread. */
	static void ZIZVolumeLevel2(void *data, const float magnitude[], const float peak[],
				    const float inputPeak[]);
	/* The fader callback: the thread that changed the volume. */
	static void ZIZVolumeChanged2(void *data, float db);

	Ui_deviceTest ui;

protected:
	void paintEvent(QPaintEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

private slots:
	void slot_NetworkResult(QString text, int loss);
	void slot_NetworkResultError();
	void slot_CloseWidget();
	/* The camera's red mark; nothing connects it. */
	void slot_CameraStatusChanged();
	/* The recorded input's level into the bar (createAudioInput). */
	void refreshDisplay();
	void deviceChangedIn(int index);
	void deviceChangedOut(int index);
	void sliderChanged();
	void mikeSliderChanged(int value);
	void toggleSuspendResume();
	void on_HasAudioTimerEvent();

private:
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
	void storeSetting();
	void setStatusIcon(QLabel *label, bool ok);

	bool loadAllAudioInDevice();
	void initializeAudioIn();
	void initializeAudioOut();
	void createAudioOutput();
	void ZIZAudioDevice(const char *sourceType, const char *deviceId, const char *deviceName, int channel);

	std::unique_ptr<textNetwork> netThread;
	std::unique_ptr<Camera> cameraChooser;
	ZIZSource cameraSource;
	QAudioDeviceInfo outputDevice;
	Generator *generator = nullptr;
	QAudioOutput *audioOutput = nullptr;
	QAudioFormat outputFormat;
	AudioInfo *audioInfo = nullptr;
	QAudioInput *audioInput = nullptr;
	ziz_fader_t *fader = nullptr;
	ziz_volmeter_t *volmeter = nullptr;
	AudioTimer levelTimer;
	std::atomic<bool> soundHeard{false};
	QTimer *micCheckTimer = nullptr;
	std::atomic<bool> micMissing{false};
	bool micOk = false;
	bool cameraOk = false;
	bool networkOk = false;
	bool fromTestButton;
	/* The draw callback was added to the preview's display. */
	bool drawing = false;
};
