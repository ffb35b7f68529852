/*
 * Runs a frameless rounded dialog whose two mode buttons set a stored mode and whose start button
 * returns it through done(). Choosing a mode also swaps both button pictures and updates the hint
 * label, while the window shape is recomputed on each resize.
 */
#include "select-live-mode-dialog.hpp"

#include "live-room-resources.hpp"
#include "popup-shape.hpp"


SelectLiveModeDialog::SelectLiveModeDialog(QWidget *parent) : QDialog(parent)
{
	InitLinkMicResources();
	ui.setupUi(this);
	setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	ShapeRoundedWindow(this, 15);
	for (QPushButton *button : {ui.closeButton, ui.AliyunLiveBtn, ui.TXLiveBtn, ui.BeginLiveBtn})
		button->setCursor(Qt::PointingHandCursor);
	// The hint stays hidden until a mode button is clicked.
	ui.label_3->hide();

	connect(ui.closeButton, &QPushButton::clicked, this, &SelectLiveModeDialog::onCloseClicked);
	connect(ui.AliyunLiveBtn, &QPushButton::clicked, this, &SelectLiveModeDialog::onLiveModeClicked);
	connect(ui.TXLiveBtn, &QPushButton::clicked, this, &SelectLiveModeDialog::onLiveModeClicked);
	// Reads mode at the click, so starting without a choice returns the initial 1.
	connect(ui.BeginLiveBtn, &QPushButton::clicked, this, [this]() { done(mode); });
}

void SelectLiveModeDialog::onCloseClicked()
{
	done(0);
}

void SelectLiveModeDialog::onLiveModeClicked()
{
	// One slot serves both buttons; a sender other than TXLiveBtn selects mode 1.
	if (sender() == ui.TXLiveBtn) {
		mode = 2;
		ui.label_3->setText(QString::fromUtf8("1、请您与学员连麦时，务必使用耳机，否则可能产生回音\n"
						      "2、连麦模式下，仅支持暂停直播5分钟内续拍，否则会覆盖原视频"));
	} else {
		mode = 1;
		ui.label_3->setText(QString());
	}
	ui.label_3->show();
	SwitchLiveModeBtnPic();
}

void SelectLiveModeDialog::SwitchLiveModeBtnPic()
{
	const bool first = mode == 1;
	ui.AliyunLiveBtn->setStyleSheet(QString("border-image: url(:/res/images/%1);")
						.arg(first ? "AliyunLiveSelect.png" : "AliyunLive.png"));
	ui.TXLiveBtn->setStyleSheet(
		QString("border-image: url(:/res/images/%1);").arg(first ? "TXLive.png" : "TXLiveSelect.png"));
}

void SelectLiveModeDialog::resizeEvent(QResizeEvent *event)
{
	QDialog::resizeEvent(event);
	// The rounded shape depends on the size, so it must be renewed here.
	ShapeRoundedWindow(this, 15);
}

void SelectLiveModeDialog::paintEvent(QPaintEvent *)
{
	PaintRoundedWindow(this, QColor(250, 250, 250), 15);
}
