/*
 * Shows the upgrade page and runs one update check per click. on_detectUpdate sends the request
 * through the course window's network manager, waits in a local event loop, has the finished reply
 * judged, and then shows a message or leaves the rest to the update layer. setMainDialog has to
 * come first, since without a window a click does nothing.
 */
#include "upgrade-widget.hpp"

#include "account-requests.hpp"
#include "account-resources.hpp"
#include "activity-list-dialog.hpp"
#include "platform-settings.hpp"
#include "RMessageBox.hpp"
#include "sign-in-rules.hpp"
#include "update-check.hpp"

#include <QEventLoop>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>

upgradeWidget::upgradeWidget(QWidget *parent) : QWidget(parent)
{
	InitAccountResources();
	ui.setupUi(this);
	setAttribute(Qt::WA_StyledBackground, true);
	ui.widget_2->setMouseTracking(true);
	ui.update_pushButton->setCursor(Qt::PointingHandCursor);
	background = QPixmap(QStringLiteral(":res/images/background_update.png"));
	connect(ui.update_pushButton, &QPushButton::clicked, this, &upgradeWidget::on_detectUpdate);
	ui.label_2->setText(QStringLiteral("当前版本:") + QString::fromLatin1(ClientVersion));
	ui.label_3->setText(QUrl(SiteBaseUrl()).host());
}

void upgradeWidget::on_detectUpdate()
{
	if (!mainDialog)
		return;
	// Clicks are still delivered while the local loop runs; the disabled button keeps a second
	// check from starting inside the first.
	ui.update_pushButton->setEnabled(false);
	QPointer<upgradeWidget> self(this);
	QPointer<QNetworkReply> reply = SendUpdateCheck(mainDialog->networkManager());
	QEventLoop wait;
	connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
	// The second way out of the wait: a reply destroyed before it finishes would otherwise leave
	// the loop running.
	connect(reply, &QObject::destroyed, &wait, &QEventLoop::quit);
	wait.exec();
	/* The window (and its manager with the reply) may have gone meanwhile. */
	if (!self || !reply)
		return;
	const UpdateCheckOutcome outcome = HandleUpdateCheckReply(reply, &updateLink);
	// The reply is released only after its body has been read. Past the next line no member is
	// used, so the page may go away while a message is open.
	reply->deleteLater();
	ui.update_pushButton->setEnabled(true);

	switch (outcome) {
	case UpdateCheckOutcome::NoAnswer:
		(new TextMessageBox(nullptr, QStringLiteral("获取版本信息失败,请重试"), QStringLiteral("确定")))->exec();
		break;
	case UpdateCheckOutcome::Latest:
		(new TextMessageBox(nullptr, QStringLiteral("您的客户端已是最新版本"), QStringLiteral("确定")))->exec();
		break;
	case UpdateCheckOutcome::HandedOver:
		break;
	}
}

void upgradeWidget::paintEvent(QPaintEvent *event)
{
	QWidget::paintEvent(event);
	if (background.isNull())
		return;
	QPainter painter(this);
	const int w = width();
	// Keeps the picture's proportions of 1020 to 206: a page 510 wide gets a banner 103 high.
	const int h = static_cast<int>(w / 1020.0 * 206);
	painter.drawPixmap(QRect(0, 0, w, h), background);
}
