#pragma once

/* A widget that reports every mouse press over it as pressed(). GUI thread
 * only. */

#include <QWidget>

class ClickWidget : public QWidget {
	Q_OBJECT

public:
	explicit ClickWidget(QWidget *parent = nullptr);

signals:
	void pressed();

protected:
	void mousePressEvent(QMouseEvent *event) override;
};
