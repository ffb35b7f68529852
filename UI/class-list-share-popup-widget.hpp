#pragma once

/* How a course is shared: a QR picture of its public link and the link with
 * a copy button. A frameless pop-up that closes on a click outside it. The
 * QR picture comes from the QR service through the caller's network access
 * manager; a new setup clears the old picture and drops older replies. GUI
 * thread only. */

#include "ui_ClassListShare.h"

#include <QPointer>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

class ClassListSharePopupWidget : public QWidget {
	Q_OBJECT

public:
	explicit ClassListSharePopupWidget(QWidget *parent = nullptr);
	~ClassListSharePopupWidget() override;

	/* Shows `link` and asks for its QR picture; the caller places and shows
	 * the pop-up. `manager` is borrowed. */
	void setup(const QString &link, QNetworkAccessManager *manager);
	const QString &link() const { return shareLink; }

public slots:
	void onCopyButtonClicked();
	void onWeixinButtonClicked();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	void showQr(const QByteArray &bytes);

	Ui_ClassListShare ui;
	QString shareLink;
	QPointer<QNetworkReply> qrReply;
};
