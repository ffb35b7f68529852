/*
 * Shows a course link with its QR picture and copies the link on request. Each setup replaces the
 * link, drops the request still running and starts a new one; the finished reply goes through
 * showQr into the label. At most one reply is current, held in qrReply, and only that one may
 * change the picture.
 */
#include "class-list-share-popup-widget.hpp"

#include "account-requests.hpp"
#include "account-resources.hpp"
#include "platform-settings.hpp"
#include "RMessageBox.hpp"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

ClassListSharePopupWidget::ClassListSharePopupWidget(QWidget *parent) : QWidget(parent)
{
	InitAccountResources();
	ui.setupUi(this);
	setAttribute(Qt::WA_StyledBackground, true);
	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
	ui.CopyLink->setCursor(Qt::PointingHandCursor);
	ui.Close->setCursor(Qt::PointingHandCursor);
	connect(ui.CopyLink, &QPushButton::clicked, this, &ClassListSharePopupWidget::onCopyButtonClicked);
	connect(ui.Close, &QPushButton::clicked, this, &QWidget::hide);
}

ClassListSharePopupWidget::~ClassListSharePopupWidget()
{
	// abort() emits finished(), so the reply is disconnected first; otherwise the handler would
	// draw into a pop-up being destroyed. Disconnecting also drops the handlers' deleteLater,
	// hence the call here.
	if (qrReply) {
		qrReply->disconnect(this);
		qrReply->abort();
		qrReply->deleteLater();
	}
}

void ClassListSharePopupWidget::setup(const QString &link, QNetworkAccessManager *manager)
{
	shareLink = link;
	ui.lineEdit->setText(link);
	ui.lineEdit->setCursorPosition(0);

	/* The last course's picture must never show for this one. */
	ui.QRCode->clear();
	if (qrReply) {
		QNetworkReply *old = qrReply;
		qrReply = nullptr;
		old->disconnect(this);
		old->abort();
		old->deleteLater();
	}

	// The link is one parameter value, so its own separators must be encoded: "?id=1&p=2" becomes
	// "%3Fid%3D1%26p%3D2". Left plain, the "&" would end the data parameter early.
	const QByteArray address = QrServiceUrl().toUtf8() + "/?app=qr.get&data=" + QUrl::toPercentEncoding(link) +
				   "&size=4";
	qDebug("SharePopupWidget::setup: %s", address.constData());
	QUrl url = QUrl::fromEncoded(address, QUrl::TolerantMode);
	// Without a manager or a fetchable address the QR area stays empty, but the link can still be
	// copied.
	if (!manager || !IsFetchableUrl(url))
		return;

	QNetworkReply *reply = GetOutsidePicture(manager, url);
	qrReply = reply;
	connect(reply, &QNetworkReply::errorOccurred, this, [reply](QNetworkReply::NetworkError) {
		reply->deleteLater();
	});
	connect(reply, &QNetworkReply::finished, this, [this, reply]() {
		reply->deleteLater();
		// A reply that is no longer current must not reset qrReply or cover the newer picture.
		if (reply != qrReply)
			return;
		qrReply = nullptr;
		showQr(ReadReply(reply));
	});
}

void ClassListSharePopupWidget::showQr(const QByteArray &bytes)
{
	const QPixmap picture = DecodeOutsidePicture(bytes);
	if (picture.isNull()) {
		ui.QRCode->clear();
		return;
	}
	ui.QRCode->setPixmap(picture.scaled(ui.QRCode->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void ClassListSharePopupWidget::onCopyButtonClicked()
{
	QGuiApplication::clipboard()->setText(ui.lineEdit->text());
	TextMessageBox *box = new TextMessageBox(nullptr, QStringLiteral("已成功复制到粘贴版~ "), QStringLiteral("确定"));
	box->exec();
}

void ClassListSharePopupWidget::onWeixinButtonClicked()
{
}

bool ClassListSharePopupWidget::eventFilter(QObject *watched, QEvent *event)
{
	return QWidget::eventFilter(watched, event);
}

void ClassListSharePopupWidget::mouseMoveEvent(QMouseEvent *event)
{
	event->accept();
}

void ClassListSharePopupWidget::paintEvent(QPaintEvent *event)
{
	QWidget::paintEvent(event);
	QPainter painter(this);
	// A 1-pixel outline reaches x + width, so the size is reduced by one: in a 300-wide pop-up the
	// right edge lies in column 299, the last visible one.
	painter.setPen(QPen(QColor(221, 225, 228), 1));
	painter.drawRect(0, 0, width() - 1, height() - 1);
}
