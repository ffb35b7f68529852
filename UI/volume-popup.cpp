/*
 * Builds a fixed-size frameless pop-up around a vertical scroll area and handles its presses and
 * drags. The constructor nests an outer layout, the scroll area and an inner widget, whose
 * zero-spacing layout stripLayout() hands out. A drag needs both handlers in turn: the press
 * stores its position inside the pop-up, and later moves subtract it from the cursor's screen
 * position.
 */
#include "volume-popup.hpp"

#include "scroll-areas.hpp"

#include <QMouseEvent>
#include <QVBoxLayout>

static constexpr int PopupWidth = 240;
static constexpr int PopupHeight = 320;

MyVolumeWidget::MyVolumeWidget(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
	setObjectName("MyVolumeWidget");
	resize(PopupWidth, PopupHeight);
	/* No selector: the grey goes to the strips inside too. */
	setStyleSheet("background:rgb(240,240,240)");

	verticalLayout_4 = new QVBoxLayout(this);
	verticalLayout_4->setObjectName("verticalLayout_4");
	verticalLayout_4->setContentsMargins(0, 0, 0, 0);

	scrollArea = new VScrollArea(this);
	scrollArea->setObjectName("scrollArea");
	scrollArea->setMinimumWidth(220);
	scrollArea->setMaximumSize(PopupWidth, PopupHeight);
	scrollArea->resize(PopupWidth, PopupHeight);
	scrollArea->setFrameShape(QFrame::StyledPanel);
	scrollArea->setFrameShadow(QFrame::Sunken);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setWidgetResizable(true);

	volumeWidgets = new QWidget();
	volumeWidgets->setObjectName("volumeWidgets");
	// Maximum caps the inner widget at its size hint; without it the resizable scroll area would
	// stretch a few strips over the full height.
	volumeWidgets->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
	verticalLayout_18 = new QVBoxLayout(volumeWidgets);
	verticalLayout_18->setObjectName("verticalLayout_18");
	verticalLayout_18->setSpacing(0);
	verticalLayout_18->setContentsMargins(0, 0, 0, 0);
	scrollArea->setWidget(volumeWidgets);

	verticalLayout_4->addWidget(scrollArea);
}

void MyVolumeWidget::mousePressEvent(QMouseEvent *event)
{
	pressPoint = event->localPos().toPoint();
	qDebug("MyVolumeWidget::mousePressEvent %d %d", pressPoint.x(), pressPoint.y());
	// A Qt::Popup window also gets presses made outside it, with positions beyond its bounds: one
	// at (-5, 40) hides it.
	const bool inside = pressPoint.x() >= 0 && pressPoint.x() <= PopupWidth && pressPoint.y() >= 0 &&
			    pressPoint.y() <= PopupHeight;
	if (!inside)
		hide();
}

void MyVolumeWidget::mouseMoveEvent(QMouseEvent *event)
{
	if (event->localPos().toPoint().y() > PopupHeight - 1)
		return;
	// Pressed at (20, 30) with the cursor now at (500, 400), the window's corner goes to (480,
	// 370).
	move(event->screenPos().toPoint() - pressPoint);
}
