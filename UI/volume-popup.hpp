#pragma once

/* The live room's volume pop-up: the mixer strips of the audio sources,
 * one under another in a scroll area. Its own mouse handling only drags it
 * and hides it on a press outside; the strips act on their sources. Lives
 * as long as the main window, which only shows and hides it. GUI thread. */

#include <QPoint>
#include <QWidget>

class QVBoxLayout;
class VScrollArea;

class MyVolumeWidget : public QWidget {
	Q_OBJECT

public:
	explicit MyVolumeWidget(QWidget *parent = nullptr);

	/* Where the main window puts the strips. */
	QVBoxLayout *stripLayout() const { return verticalLayout_18; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	QVBoxLayout *verticalLayout_4;
	VScrollArea *scrollArea;
	QWidget *volumeWidgets;
	QVBoxLayout *verticalLayout_18;
	QPoint pressPoint;
};
