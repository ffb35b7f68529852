#pragma once

/* The filter every main window, dialog and projector installs so that its key
 * presses and its middle and extra mouse buttons reach libziz's hotkeys.
 * GUI thread only. */

#include "ziz-event-filter.hpp"

/* Returns a new filter without parent; the caller installs and owns it. */
ZIZEventFilter *CreateShortcutFilter();

/* A new filter owned by `owner` and installed on it: a window that comes and
 * goes takes its filter along. */
ZIZEventFilter *InstallShortcutFilter(QObject *owner);
