#pragma once

/* Keys and clicks as a person gives them: through the X server (XTEST, by
 * the xdotool program), never as events sent to an object. GUI thread; the
 * call returns once xdotool has ended. Header only. */

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace x_input {

/* Runs xdotool with `args`; true when it succeeded. */
inline bool Xdotool(const QStringList &args)
{
	return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

/* Moves the pointer to `spot` of `widget` and clicks the left button. */
inline bool RealClick(QWidget *widget, QPoint spot)
{
	const QPoint at = widget->mapToGlobal(spot);
	return Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}) && Xdotool({"click", "1"});
}

inline bool RealClick(QWidget *widget)
{
	return RealClick(widget, widget->rect().center());
}

} // namespace x_input
