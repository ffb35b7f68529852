#pragma once

/* The face of the course list that the application object sees. GUI thread
 * only. */

#include <QWidget>

class ActivityDialog : public QWidget {
	Q_OBJECT

public:
	explicit ActivityDialog(QWidget *parent = nullptr) : QWidget(parent) {}
	~ActivityDialog() override = default;

	/* Requests the avatar and the first page of courses; replies come later on
	 * the GUI thread. */
	virtual void ActivityInit() = 0;
	/* Reloads the list as its refresh button does. */
	virtual void refreshActivityList() = 0;
};
