#pragma once

/* The drawing tool bar in the least form the live room needs: a frameless
 * tool window beside the main window that can be collapsed and reset. Its
 * tools come with the drawing functions; until then each operation names
 * its call through the main window's NoteStandInCall. GUI thread. */

#include <QWidget>

class ZIZBasic;

class ToolBar : public QWidget {
	Q_OBJECT

public:
	ToolBar(QWidget *parent, ZIZBasic *main);

	/* Unchooses the tool: the main window's selectedItem becomes none. */
	void resetToolBar();
	bool isToolBarRetracted() const { return retracted; }

public slots:
	void onRetractButtonClicked(bool retract);

private:
	ZIZBasic *main;
	bool retracted = false;
};
