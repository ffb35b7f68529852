/* The graphics context: the one lock over the drawing state and every
 * object a frame may draw. */
#include "graphics.h"

#include "../util/base.h"

#include <mutex>

static std::recursive_mutex graphics_mutex;
/* Counted per thread so an unpaired leave is caught instead of unlocking
 * a mutex this thread does not hold. */
static thread_local int graphics_depth = 0;

void ziz_enter_graphics(void)
{
	graphics_mutex.lock();
	graphics_depth++;
}

void ziz_leave_graphics(void)
{
	if (graphics_depth == 0) {
		blog(LOG_ERROR, "ziz_leave_graphics without ziz_enter_graphics on this thread");
		return;
	}
	graphics_depth--;
	graphics_mutex.unlock();
}
