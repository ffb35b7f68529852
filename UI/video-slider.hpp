#pragma once

/* The local-video bar's seek slider: a left press anywhere on it seeks
 * there at once, without dragging, and the press then goes on to the
 * slider's own handling. GUI thread only. */

#include <QSlider>

class VideoSlider : public QSlider {
	Q_OBJECT

public:
	explicit VideoSlider(QWidget *parent = nullptr);

	/* The value a press at `x` (slider coordinates) seeks to. */
	int ValueAt(double x) const;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
};
