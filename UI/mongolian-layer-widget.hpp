#pragma once

/* The picture that announces a started live: a frameless, translucent tool
 * window over the main window that the main window fades out and closes.
 * GUI thread. */

#include <QPixmap>
#include <QWidget>

class ZIZBasic;

class MongolianLayerWidget : public QWidget {
	Q_OBJECT

public:
	/* The picture is scaled once to `size`, ignoring its aspect. */
	MongolianLayerWidget(QWidget *parent, ZIZBasic *main, QPixmap picture, QSize size);

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	ZIZBasic *main;
	QPixmap picture;
};
