#pragma once

#include <QLabel>
#include <QMouseEvent>

/* A label that reports mouse presses as clicks. */
class ClickableLabel : public QLabel {
	Q_OBJECT

public:
	explicit ClickableLabel(QWidget *parent = nullptr) : QLabel(parent) {}

signals:
	void clicked();

protected:
	void mousePressEvent(QMouseEvent *event) override
	{
		emit clicked();
		event->accept();
	}
};
