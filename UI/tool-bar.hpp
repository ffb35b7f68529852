#pragma once

/* The drawing tool bar in the least form the live room needs: a frameless
 * tool window beside the main window that can be collapsed and reset, and
 * the undo the preview's Ctrl+Z calls. Its tools come with the drawing
 * functions; until then each other operation notes its call in the main
 * window's standInCalls. GUI thread. */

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
	/* Undo on the current scene's annotation target: once the target takes
	 * commands (a bounded wait), "need_update" and "cancel_page" are set.
	 * The argument is not used. */
	void onCancelButtonClicked(bool checked);

private:
	ZIZBasic *main;
	bool retracted = false;
};
