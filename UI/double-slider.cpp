/*
 * Translates between a double range and the slider's integer positions, in both directions.
 */
#include "double-slider.hpp"

#include <cmath>

DoubleSlider::DoubleSlider(QWidget *parent) : SliderIgnoreScroll(parent)
{
	connect(this, &DoubleSlider::valueChanged, this, &DoubleSlider::intValChanged);
}

void DoubleSlider::setDoubleConstraints(double min, double max, double step, double value)
{
	minVal = min;
	maxVal = max;
	minStep = step;

	setMinimum(0);
	setMaximum(static_cast<int>((max - min) / step));
	setSingleStep(1);
	setDoubleVal(value);
}

void DoubleSlider::intValChanged(int position)
{
	/* In this order, so a position maps to the same double every time. */
	emit doubleValChanged((minVal / minStep + position) * minStep);
}

void DoubleSlider::setDoubleVal(double value)
{
	// Rounds to the nearest position: with minimum 0 and step 0.5, 1.3 is 2.6 steps and lands on
	// 3. The step is a divisor, so setDoubleConstraints() must come first.
	setValue(static_cast<int>(std::lround((value - minVal) / minStep)));
}
