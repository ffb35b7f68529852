/*
 * Gives a slider, a combo box and a spin box the same wheel rule: the base class handles the wheel
 * only while the control has focus.
 */
#include "ignore-scroll-widgets.hpp"

#include <QWheelEvent>

/* An ignored wheel event travels on to the parent, which scrolls. */

SliderIgnoreScroll::SliderIgnoreScroll(QWidget *parent) : QSlider(parent)
{
	setFocusPolicy(Qt::StrongFocus);
}

SliderIgnoreScroll::SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent) : QSlider(parent)
{
	setFocusPolicy(Qt::StrongFocus);
	// A QSlider made with only a parent is vertical, so the orientation is set here.
	setOrientation(orientation);
}

void SliderIgnoreScroll::wheelEvent(QWheelEvent *event)
{
	if (!hasFocus())
		event->ignore();
	else
		QAbstractSlider::wheelEvent(event);
}

ComboBoxIgnoreScroll::ComboBoxIgnoreScroll(QWidget *parent) : QComboBox(parent)
{
	// Under Qt's default WheelFocus, the wheel itself would give focus and defeat the test in
	// wheelEvent.
	setFocusPolicy(Qt::StrongFocus);
}

void ComboBoxIgnoreScroll::wheelEvent(QWheelEvent *event)
{
	if (!hasFocus())
		event->ignore();
	else
		QComboBox::wheelEvent(event);
}

SpinBoxIgnoreScroll::SpinBoxIgnoreScroll(QWidget *parent) : QSpinBox(parent)
{
	setFocusPolicy(Qt::StrongFocus);
}

void SpinBoxIgnoreScroll::wheelEvent(QWheelEvent *event)
{
	if (!hasFocus())
		event->ignore();
	else
		QAbstractSpinBox::wheelEvent(event);
}
