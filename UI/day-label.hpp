#pragma once

/* One day cell of the date picker's month grid. Its dynamic property "type"
 * tells what it stands for (0 previous month, 1 next month, 2 weekday of the
 * shown month, 3 weekend day, 5 today); it paints its day number in the
 * type's colour, or white on a red disc while hovered or selected. Hovering
 * is set by the picker. GUI thread only. */

#include <QLabel>
#include <QVariant>

class DayLabel : public QLabel {
	Q_OBJECT

public:
	explicit DayLabel(QWidget *parent = nullptr);

	/* Sets the day number and the painted text (the text argument is not
	 * used: the cell paints the number). */
	void showDay(int day, const QString &unused = QString());
	void setColor(int type);
	void setSelected(bool on);
	void setHovered(bool on);
	bool getBSelect() const { return selected; }
	bool isHovered() const { return hovered; }
	int day() const { return dayNumber; }
	int type() const { return property("type").toInt(); }

signals:
	void signalClicked(int type, int day);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	int dayNumber = 0;
	bool hovered = false;
	bool selected = false;
	QString dayText;
};
