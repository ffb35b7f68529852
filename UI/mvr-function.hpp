#pragma once

/* A function with no arguments and no result, carried from a window's
 * dispatch signal to its handle slot (connected queued), so that it runs in
 * a later pass of the event loop. */

#include "qt-wrappers.hpp"

using mvrfunction = VoidFunc;
