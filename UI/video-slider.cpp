/*
 * Turns a left press into an immediate seek by letting the slider filter its own events before its
 * mouse handler gets them.
 */
#include "video-slider.hpp"

#include <QMouseEvent>

VideoSlider::VideoSlider(QWidget *parent) : QSlider(parent)
{
	installEventFilter(this);
}

int VideoSlider::ValueAt(double x) const
{
	if (width() <= 0)
		return minimum();
	// With the range 0 to 1000 and a width of 200, x = 50 gives 250; fractions are cut off.
	return int(double(qRound(x)) / double(width()) * double(maximum() - minimum()) + double(minimum()));
}

bool VideoSlider::eventFilter(QObject *watched, QEvent *event)
{
	if (watched == this && event->type() == QEvent::MouseButtonPress) {
		auto *press = static_cast<QMouseEvent *>(event);
		if (press->button() == Qt::LeftButton) {
			const int value = ValueAt(press->localPos().x());
			if (value != sliderPosition()) {
				setValue(value);
				// Emitted by hand because setValue does not emit sliderMoved while the handle is
				// not held down.
				emit sliderMoved(value);
			}
		}
	}
	/* Never consumed: the slider's own press handling follows. */
	return QSlider::eventFilter(watched, event);
}
