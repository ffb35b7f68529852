#pragma once

#include "ignore-scroll-widgets.hpp"

/* A slider over doubles: integer positions 0..N stand for min + position * step. */
class DoubleSlider : public SliderIgnoreScroll {
	Q_OBJECT

public:
	explicit DoubleSlider(QWidget *parent = nullptr);

	void setDoubleConstraints(double min, double max, double step, double value);

signals:
	void doubleValChanged(double value);

public slots:
	void intValChanged(int position);
	void setDoubleVal(double value);

private:
	double minVal = 0.0;
	double maxVal = 0.0;
	double minStep = 0.0;
};
