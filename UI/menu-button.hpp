#pragma once

#include <QPushButton>

/* A push button with a drop-down menu: the right-most 15 pixels (and the Down
 * key) open the menu, the rest of the button (and Return/Enter) clicks it. */
class MenuButton : public QPushButton {
	Q_OBJECT

public:
	explicit MenuButton(QWidget *parent = nullptr);

protected:
	void keyPressEvent(QKeyEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
};
