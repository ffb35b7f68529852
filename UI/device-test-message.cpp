/*
 * Shows one notice for a failed check and turns the lecturer's click into the dialog's result. The
 * constructor takes the sentence and the picture from a table by kind. Both answer buttons end in
 * one slot, which tells them apart by sender() and finishes with 0 or 1, the value exec() hands
 * back. The help button opens a page through the desktop's own handler and leaves the dialog open.
 */
#include "device-test-message.hpp"

#include "platform-settings.hpp"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

QUrl LiveHelpPageUrl()
{
	/* The scheme is the setting's own: https where the client ships. */
	return QUrl(HtmlPagesUrl() + "/document/2020/02/24/" + QString::fromUtf8("电脑直播") + "/index.html",
		    QUrl::TolerantMode);
}

struct NoticeKind {
	const char *text;
	const char *picture;
};

// Indexed by kind - 1, so entry 0 is kind 1; a new order here would pair a failed check with the
// wrong sentence.
static const NoticeKind kNoticeKinds[] = {
	{"您的网络状况较差，是否确认直播？\n直播过程中，可能出现卡顿、掉线等情况", ":/res/images/device_test_net.png"},
	{"您的麦克风存在异常，是否确认直播？\n直播过程中，学员可能无法听到您的说话声音",
	 ":/res/images/device_test_mic.png"},
	{"您的摄像头存在异常，是否确认直播？\n直播过程中，学员可能无法看到您的摄像头画面",
	 ":/res/images/device_test_video.png"},
};

DeciceTestMessage::DeciceTestMessage(int kind, QWidget *parent) : QDialog(parent)
{
	ui.setupUi(this);
	setAttribute(Qt::WA_TranslucentBackground);
	ui.toolButton->setCursor(Qt::PointingHandCursor);

	if (kind >= 1 && kind <= 3) {
		const NoticeKind &k = kNoticeKinds[kind - 1];
		ui.text->setText(QString::fromUtf8(k.text));
		ui.waring->setStyleSheet(QString("QLabel#waring {\n"
						 "    background-image: url(%1);\n"
						 "    background-repeat: no-repeat;\n"
						 "    background-color: transparent;\n"
						 "    background-size: cover;\n"
						 "    background-position: center;\n"
						 "}")
						 .arg(k.picture));
	}

	/* A frameless dialog on top: it keeps the keyboard, so Escape works. */
	setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

	connect(ui.CenceButton, &QPushButton::clicked, this, &DeciceTestMessage::onCloseClicked);
	connect(ui.BeginLiveBtn, &QPushButton::clicked, this, &DeciceTestMessage::onCloseClicked);
	connect(ui.toolButton, &QToolButton::clicked, this, &DeciceTestMessage::onOpenProblemList);
}

void DeciceTestMessage::onCloseClicked()
{
	if (sender() == ui.CenceButton)
		done(0);
	else if (sender() == ui.BeginLiveBtn)
		done(1);
}

void DeciceTestMessage::onOpenProblemList()
{
	QDesktopServices::openUrl(LiveHelpPageUrl());
}

// The window is translucent, so outside the 15-pixel corners of this panel whatever lies behind
// the dialog shows through.
void DeciceTestMessage::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	painter.setBrush(QColor(250, 250, 250));
	painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 15, 15, Qt::AbsoluteSize);
}
