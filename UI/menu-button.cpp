#include "menu-button.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

/* Width of the drop-down zone at the right-hand end of the button. */
static constexpr int MenuZoneWidth = 15;

MenuButton::MenuButton(QWidget *parent) : QPushButton(parent) {}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
	if (menu()) {
		switch (event->key()) {
		case Qt::Key_Enter:
		case Qt::Key_Return:
			emit clicked();
			return;
		case Qt::Key_Down:
			showMenu();
			return;
		default:
			break;
		}
	}

	QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
	if (!menu()) {
		QAbstractButton::mousePressEvent(event);
		return;
	}

	/* QPushButton would open its menu on any press; only the zone does here,
	 * elsewhere the button just goes down so that the release clicks it. */
	if (width() - event->pos().x() <= MenuZoneWidth)
		showMenu();
	else
		setDown(true);
}
