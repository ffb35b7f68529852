#pragma once

/* Driving and reading the live room's window in tests: mouse events as the
 * window system delivers them, sent straight to a widget (a press that an
 * inner widget does not take goes on to its parents, as a real one does),
 * and button pictures. */

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace liveroom {

inline QImage IconImage(const QAbstractButton *button)
{
	return button->icon().pixmap(button->iconSize()).toImage();
}

inline QImage PictureAt(const char *path, QSize size)
{
	return QIcon(path).pixmap(size).toImage();
}

inline void SendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton)
{
	QMouseEvent event(type, local, target->mapToGlobal(local),
			  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
	QApplication::sendEvent(target, &event);
}

/* A press at `spot` of `widget`, a move of the pointer by `delta` over
 * `window` and a release there. */
inline void DragBy(QWidget *window, QWidget *widget, QPoint spot, QPoint delta)
{
	SendMouse(widget, QEvent::MouseButtonPress, spot);
	const QPoint global = widget->mapToGlobal(spot) + delta;
	QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
			 Qt::NoModifier);
	QApplication::sendEvent(window, &move);
	QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(global), global, Qt::LeftButton,
			    Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(window, &release);
}

/* A point of `widget` where no child takes a press. */
inline QPoint FreeSpot(QWidget *widget)
{
	for (int y = 2; y < widget->height(); y += 3)
		for (int x = 2; x < widget->width(); x += 3) {
			QWidget *child = widget->childAt(x, y);
			if (!child || child->inherits("QLabel"))
				return QPoint(x, y);
		}
	return QPoint(-1, -1);
}

} // namespace liveroom
