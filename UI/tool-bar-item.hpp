#pragma once

/* The drawing tool chosen in the drawing tool bar, kept in the main window's
 * selectedItem; none draws nothing. 4 and 5 are never chosen. */
enum ToolBarItem : int {
	ToolBarItemNone = 0,
	ToolBarItemLaserPen = 1,
	ToolBarItemMove = 2,
	ToolBarItemPen = 3,
	ToolBarItemRectangle = 6,
	ToolBarItemEraser = 7,
};
