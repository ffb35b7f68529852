#pragma once

#include <QScrollArea>

/* Keeps its inner widget no wider than the visible area (scrolls vertically only). */
class VScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit VScrollArea(QWidget *parent = nullptr) : QScrollArea(parent) {}

protected:
	void resizeEvent(QResizeEvent *event) override;
};

/* Keeps its inner widget no taller than the visible area (scrolls horizontally only). */
class HScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit HScrollArea(QWidget *parent = nullptr) : QScrollArea(parent) {}

protected:
	void resizeEvent(QResizeEvent *event) override;
};
