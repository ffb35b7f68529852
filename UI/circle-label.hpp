#pragma once

/* A label that paints its picture stretched over its whole rectangle but
 * visible only inside the circle of its smaller side, at the top-left.
 * Without a picture it is a plain label. GUI thread only. */

#include <QLabel>

class CircleLabel : public QLabel {
	Q_OBJECT

public:
	explicit CircleLabel(QWidget *parent = nullptr);

protected:
	void paintEvent(QPaintEvent *event) override;
};
