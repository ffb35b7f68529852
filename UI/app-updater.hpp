#pragma once

/* The update layer's entry points. The client never downloads or runs an
 * update itself: both do nothing. */

void trigger_app_update();
void init_app_updater(bool updateToUndeployed);
