#pragma once

/* A widget that reports every mouse release over it as clicked(). GUI
 * thread only. */

#include <QWidget>

class WidgetEvent : public QWidget {
	Q_OBJECT

public:
	explicit WidgetEvent(QWidget *parent = nullptr);

signals:
	void clicked();

protected:
	void mouseReleaseEvent(QMouseEvent *event) override;
};
