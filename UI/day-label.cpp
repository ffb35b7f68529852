/*
 * Paints one day number and reports presses on it with the cell's type and day. Setters store
 * state and ask for a repaint; paintEvent then picks disc, ring or plain text from that state,
 * where hover and selection win over the type.
 */
#include "day-label.hpp"

#include <QPainter>

static const QColor Red(0xFA, 0x5D, 0x5C);
static const QColor Grey(0xca, 0xdf, 0xff);
static const QColor Blue(0x23, 0x60, 0xbc);

DayLabel::DayLabel(QWidget *parent) : QLabel(parent)
{
	// An unset property would read as 0, a day of the previous month.
	setProperty("type", 2);
}

void DayLabel::showDay(int day, const QString &)
{
	dayNumber = day;
	dayText = QString::number(day);
	update();
}

void DayLabel::setColor(int type)
{
	if (property("type").toInt() == type)
		return;
	setProperty("type", type);
	update();
}

void DayLabel::setSelected(bool on)
{
	if (selected == on)
		return;
	selected = on;
	update();
}

void DayLabel::setHovered(bool on)
{
	if (hovered == on)
		return;
	hovered = on;
	update();
}

/* A double click comes here a second time through the base handling: two
 * clicks on one day. */
void DayLabel::mousePressEvent(QMouseEvent *event)
{
	emit signalClicked(type(), dayNumber);
	QLabel::mousePressEvent(event);
}

void DayLabel::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing, true);
	painter.setFont(font());
	const int cx = (width() - 1) / 2;
	const int cy = (height() - 1) / 2;
	// QRect's corner points are inclusive: a cell 40 wide gives cx 19 and a box from 7 to 30, 24
	// pixels across.
	const QRect circle(QPoint(cx - 12, cy - 12), QPoint(cx + 11, cy + 11));
	const int kind = type();

	QColor text;
	if (hovered || selected) {
		painter.setPen(QPen(Red, 1));
		painter.setBrush(Red);
		painter.drawEllipse(circle);
		text = Qt::white;
	} else if (kind == 5) {
		painter.setPen(QPen(Red, 1));
		painter.setBrush(Qt::NoBrush);
		painter.drawEllipse(circle);
		text = Grey;
	} else if (kind == 0 || kind == 1) {
		text = Grey;
	} else if (kind == 3) {
		text = Red;
	} else {
		text = Blue;
	}
	painter.setPen(text);
	painter.drawText(rect(), Qt::AlignCenter, dayText);
}
