/* The tray icon and showing or hiding the window. The tray menu comes with
 * the tray functions; until then the window is shown and hidden plainly. */

#include "window-basic-main.hpp"

void ZIZBasic::SetShowing(bool showing)
{
	if (showing) {
		show();
		raise();
		activateWindow();
	} else {
		hide();
	}
}

void ZIZBasic::DeferredSysTrayLoad(int) {}
