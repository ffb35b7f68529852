#pragma once

/* Controls that leave the mouse wheel to the surrounding scroll area unless they
 * have keyboard focus, so scrolling a form never changes a value by accident. */

#include <QComboBox>
#include <QSlider>
#include <QSpinBox>

class SliderIgnoreScroll : public QSlider {
	Q_OBJECT

public:
	explicit SliderIgnoreScroll(QWidget *parent = nullptr);
	SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
	void wheelEvent(QWheelEvent *event) override;
};

class ComboBoxIgnoreScroll : public QComboBox {
	Q_OBJECT

public:
	explicit ComboBoxIgnoreScroll(QWidget *parent = nullptr);

protected:
	void wheelEvent(QWheelEvent *event) override;
};

class SpinBoxIgnoreScroll : public QSpinBox {
	Q_OBJECT

public:
	explicit SpinBoxIgnoreScroll(QWidget *parent = nullptr);

protected:
	void wheelEvent(QWheelEvent *event) override;
};
