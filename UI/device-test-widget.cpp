/*
 * Runs the checks behind one dialog and keeps a verdict for each. The constructor starts the probe
 * thread, marks the camera as showing and fills the device lists; results then arrive in slots
 * that set text, icon and verdict together. slot_CloseWidget() reads the verdicts before a live
 * and ends in accept() or reject(). The preview takes a separate path: the display calls
 * DrawPreview with the dialog as its data, so the destructor must remove that callback before the
 * camera goes.
 */
#include "device-test-widget.hpp"

#include "device-test-camera.hpp"
#include "device-test-message.hpp"
#include "device-test-network.hpp"
#include "live-room-resources.hpp"
#include "qt-wrappers.hpp"
#include "ziz-app.hpp"

#include <QAudioInput>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QPainter>

#include <cmath>

QRect DeviceTestPreviewRect(uint32_t cx, uint32_t cy, uint32_t width, uint32_t height)
{
	const double w = width ? double(width) : 1.0;
	const double h = height ? double(height) : 1.0;
	const double windowAspect = double(cx) / double(cy ? cy : 1);
	const double sourceAspect = w / h;

	double scale;
	int drawnW, drawnH;
	// The display is wider than the source, so the height limits the scale. A 200 x 200 source in
	// 800 x 400 gets scale 2, is drawn 400 x 400 and starts at x = 400 - 200 = 200, y = 0.
	if (windowAspect > sourceAspect) {
		scale = double(cy) / h;
		drawnW = int(sourceAspect * double(cy));
		drawnH = int(cy);
	} else {
		scale = double(cx) / w;
		drawnW = int(cx);
		drawnH = int(double(cx) / sourceAspect);
	}
	const int x = int(cx) / 2 - drawnW / 2;
	const int y = int(cy) / 2 - drawnH / 2;
	return QRect(x, y, int(scale * w), int(scale * h));
}

void DeviceTest_widgit::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	auto *self = static_cast<DeviceTest_widgit *>(data);
	ziz_source_t *source = self->cameraSource;
	if (!source)
		return;
	const uint32_t width = ziz_source_get_width(source);
	const uint32_t height = ziz_source_get_height(source);
	const QRect place = DeviceTestPreviewRect(cx, cy, width, height);

	// The projection counts in source pixels and the viewport says where they land, so the source
	// renders at its own size and the mapping does the scaling. The pops restore what the display
	// had set, in reverse order of the pushes.
	gs_viewport_push();
	gs_projection_push();
	gs_ortho(0.0f, float(width ? width : 1), 0.0f, float(height ? height : 1), -100.0f, 100.0f);
	gs_set_viewport(place.x(), place.y(), place.width(), place.height());
	ziz_source_video_render(source);
	gs_projection_pop();
	gs_viewport_pop();
}

/* The camera list's item of the source's current "device", in the list's
 * own format; -1 when the setting is empty or not listed. */
static int ChosenCameraIndex(QComboBox *combo, ziz_data_t *settings)
{
	const QByteArray text = ziz_data_get_string(settings, "device");
	/* A number reads 0 when unset: only a stored one counts. */
	const bool numberSet = ziz_data_has_user_value(settings, "device");
	for (int i = 0; i < combo->count(); i++) {
		// The type of the item's data tells how the list stores its values, so the setting is read
		// with the matching getter. An item with no data, or data of another type, cannot match.
		const QVariant data = combo->itemData(i);
		bool same = false;
		if (data.type() == QVariant::ByteArray)
			same = !text.isEmpty() && data.toByteArray() == text;
		else if (data.type() == QVariant::LongLong)
			same = numberSet && data.toLongLong() == ziz_data_get_int(settings, "device");
		else if (data.type() == QVariant::Double)
			same = numberSet && data.toDouble() == ziz_data_get_double(settings, "device");
		if (same)
			return i;
	}
	return -1;
}

DeviceTest_widgit::DeviceTest_widgit(QWidget *parent, ZIZSource camera, bool fromButton)
	: QDialog(parent), cameraSource(camera), fromTestButton(fromButton)
{
	InitLiveRoomResources();
	fader = ziz_fader_create(ZIZ_FADER_CUBIC);
	volmeter = ziz_volmeter_create(ZIZ_FADER_LOG);

	ui.setupUi(this);
	/* A dialog window keeps the keyboard (Escape) where a tool tip would
	 * not; frameless as designed. */
	setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
	for (QWidget *button : {(QWidget *)ui.close_Button, (QWidget *)ui.consummation, (QWidget *)ui.leapfrog,
				(QWidget *)ui.mike_Button})
		button->setCursor(Qt::PointingHandCursor);

	// Centres by half the spare space: a parent at x = 100 and 1943 wide puts the dialog at 100 +
	// 500 = 600. The parent is dereferenced, so it must not be null.
	setGeometry(parent->x() + (parent->width() - 943) / 2, parent->y() + (parent->height() - 630) / 2, 943, 630);

	const QString consummationSheet = "QPushButton{\n    border-image: url(%1);\n    border: none;\n}";
	if (fromTestButton) {
		ui.leapfrog->hide();
		ui.consummation->setStyleSheet(consummationSheet.arg(":/res/images/consummation.png"));
	} else {
		ui.consummation->setStyleSheet(consummationSheet.arg(":/res/images/beginstream.png"));
	}
	ui.consummation->setEnabled(false);
	ui.label_mike_title->hide();

	connect(ui.close_Button, &QPushButton::clicked, this, &QWidget::close);
	connect(ui.leapfrog, &QPushButton::clicked, this, &DeviceTest_widgit::slot_CloseWidget);
	connect(ui.consummation, &QPushButton::clicked, this, &DeviceTest_widgit::slot_CloseWidget);

	netThread.reset(new textNetwork(nullptr));
	connect(netThread.get(), &textNetwork::sig_NetworkResult, this, &DeviceTest_widgit::slot_NetworkResult);
	connect(netThread.get(), &textNetwork::sig_NetworkResultError, this,
		&DeviceTest_widgit::slot_NetworkResultError);
	// Started after both connections, so the first probe cannot report before a slot listens.
	netThread->start(QThread::InheritPriority);

	// Paired with the ziz_source_dec_showing() in the destructor, under the same condition.
	if (cameraSource)
		ziz_source_inc_showing(cameraSource);
	// The draw callback waits for the display to exist; the drawing flag tells the destructor that
	// there is one to remove.
	connect(ui.view, &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *view) {
		ziz_display_add_draw_callback(view->GetDisplay(), DrawPreview, this);
		drawing = true;
	});

	if (cameraSource) {
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(cameraSource));
		// The chooser takes plain function pointers, so the lambdas capture nothing and get the
		// source through obj.
		cameraChooser.reset(new Camera(
			settings, cameraSource.Get(),
			[](void *obj) { return ziz_source_properties(static_cast<ziz_source_t *>(obj)); },
			[](void *obj, ziz_data_t *s) { ziz_source_update(static_cast<ziz_source_t *>(obj), s); },
			ui.comboBox_camera, this));

		/* The lecturer's camera stays chosen; a new source gets the first
		 * device after the placeholder. */
		if (ui.comboBox_camera->count() > 1) {
			const int index = ChosenCameraIndex(ui.comboBox_camera, settings);
			ui.comboBox_camera->setCurrentIndex(index >= 0 ? index : 1);
		}
	} else {
		setCameraVerdict(false);
	}

	if (!loadAllAudioInDevice())
		ui.comboBox_mike->addItem(QString::fromUtf8("未找到麦克风设备"));
	// activated comes only from the user's own choice, so filling the list from code does not
	// switch the device.
	connect(ui.comboBox_mike, QOverload<int>::of(&QComboBox::activated), this,
		&DeviceTest_widgit::deviceChangedIn);

	qRegisterMetaType<QAudioDeviceInfo>("QAudioDeviceInfo");
	const QList<QAudioDeviceInfo> outputs = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
	for (const QAudioDeviceInfo &device : outputs)
		ui.comboBox_mike_out->addItem(device.deviceName(), QVariant::fromValue(device));
	if (!outputs.isEmpty()) {
		ui.comboBox_mike_out->setCurrentIndex(0);
		outputDevice = outputs.first();
	} else {
		outputDevice = QAudioDeviceInfo::defaultOutputDevice();
		ui.comboBox_mike_out->addItem(QString::fromUtf8("未找到音响设备"));
	}
	connect(ui.comboBox_mike_out, QOverload<int>::of(&QComboBox::activated), this,
		&DeviceTest_widgit::deviceChangedOut);
	connect(ui.mike_Button, &QPushButton::clicked, this, &DeviceTest_widgit::toggleSuspendResume);

	initializeAudioIn();
	initializeAudioOut();

	ui.auto_checkBox->setChecked(config_get_bool(AppGlobalConfig(), "user_info", "TestDevice"));

	ui.mikeStatus_out->hide();
	ui.label_3->hide();
	ui.comboBox_mike_out->hide();
	ui.mike_Button->hide();
}

DeviceTest_widgit::~DeviceTest_widgit()
{
	if (drawing && ui.view->GetDisplay())
		ziz_display_remove_draw_callback(ui.view->GetDisplay(), DrawPreview, this);
	ziz_fader_remove_callback(fader, ZIZVolumeChanged2, this);
	ziz_fader_destroy(fader);
	ziz_volmeter_remove_callback(volmeter, ZIZVolumeLevel2, this);
	ziz_volmeter_destroy(volmeter);
	// The chooser holds the source as a bare pointer, so it goes while cameraSource still keeps
	// its reference.
	cameraChooser.reset();

	// Only stop() ends the probe loop: quit() acts on an event loop, and run() has none. Without
	// it wait() would not return.
	netThread->stop();
	netThread->quit();
	netThread->wait();
	netThread.reset();

	if (audioInput) {
		audioInput->stop();
		delete audioInput;
		audioInput = nullptr;
	}
	if (audioOutput) {
		audioOutput->stop();
		delete audioOutput;
		audioOutput = nullptr;
	}
	delete generator;
	generator = nullptr;

	// The showing count is given back before the reference is released on the next step.
	if (cameraSource)
		ziz_source_dec_showing(cameraSource);
	cameraSource = nullptr;
}

void DeviceTest_widgit::slot_CameraStatusChanged()
{
	setStatusIcon(ui.cameraStatus, false);
}

void DeviceTest_widgit::setStatusIcon(QLabel *label, bool ok)
{
	// The rule selects by object name, so a label needs one to get its icon.
	label->setStyleSheet(QString("QLabel#%1{\n"
				     "    background-image: url(%2);\n"
				     "    background-color: transparent;\n"
				     "    background-repeat: no-repeat;\n"
				     "    background-position: center;\n"
				     "}")
				     .arg(label->objectName(), ok ? ":/res/images/success.png" : ":/res/images/error.png"));
}

void DeviceTest_widgit::setCameraVerdict(bool ok)
{
	cameraOk = ok;
	setStatusIcon(ui.cameraStatus, ok);
}

void DeviceTest_widgit::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.fillRect(QRect(5, 5, width() - 10, height() - 10), Qt::white);
	// Five outlines grow outwards from the white body by one pixel each and fade on the way: alpha
	// 150, 100, 79, 63, 50.
	for (int i = 0; i < 5; i++) {
		QColor shade(150, 150, 150);
		shade.setAlpha(int(150 - 50 * std::sqrt(double(i))));
		painter.setPen(shade);
		painter.setBrush(Qt::NoBrush);
		painter.drawRect(5 - i, 5 - i, width() - 10 + 2 * i, height() - 10 + 2 * i);
	}
}

void DeviceTest_widgit::storeSetting()
{
	config_set_bool(AppGlobalConfig(), "user_info", "TestDevice", ui.auto_checkBox->isChecked());
}

void DeviceTest_widgit::slot_CloseWidget()
{
	if (sender() == ui.leapfrog) {
		if (ZIZMessageBox::question(this, QString::fromUtf8("消息"), QString::fromUtf8("确定取消直播?"),
					    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
			reject();
			storeSetting();
		}
		return;
	}

	if (!fromTestButton) {
		// In the order of the notice kinds 1 to 3. This is a copy: each notice runs its own event
		// loop, in which a probe result can still change networkOk, and the pass keeps to the
		// verdicts at the click.
		const bool verdicts[] = {networkOk, micOk, cameraOk};
		for (int kind = 1; kind <= 3; kind++) {
			if (verdicts[kind - 1])
				continue;
			DeciceTestMessage notice(kind, this);
			// One cancel leaves the test open, with nothing stored and the remaining notices not
			// shown.
			if (notice.exec() == 0)
				return;
		}
	}
	accept();
	// accept() hides the dialog without a close event, so closeEvent() does not store the check
	// box for this path.
	storeSetting();
}

void DeviceTest_widgit::closeEvent(QCloseEvent *event)
{
	storeSetting();
	// QWidget's handler is called, not QDialog's, so reject() does not run; the window closes and
	// exec() returns its initial result, 0.
	QWidget::closeEvent(event);
}

void DeviceTest_widgit::slot_NetworkResult(QString text, int loss)
{
	// The delay text ends in a line break, which puts the loss on a second line. The loss is only
	// shown: one answered probe passes the check even if most before it failed, and one failed
	// probe withdraws the pass.
	ui.netStatusText_2->setText(QString::fromUtf8("延时: ") + ProbeDelayText(text) + QString::fromUtf8("丢包率: ") +
				    QString::number(loss) + "%");
	setStatusIcon(ui.netStatus, true);
	networkOk = true;
}

void DeviceTest_widgit::slot_NetworkResultError()
{
	ui.netStatusText_2->setText(QString::fromUtf8("当前网络未连接"));
	setStatusIcon(ui.netStatus, false);
	networkOk = false;
}
