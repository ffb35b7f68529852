/* Source actions and the preview's source menu. They come with the source
 * functions; until then the preview has no menu and the arrow keys move
 * nothing. */

#include "window-basic-main.hpp"

QMenu *ZIZBasic::CreateSourcePopupMenu(int, bool)
{
	return nullptr;
}

void ZIZBasic::NudgeUp() {}
void ZIZBasic::NudgeDown() {}
void ZIZBasic::NudgeLeft() {}
void ZIZBasic::NudgeRight() {}
