/*
 * Registers the compiled-in resource sets on demand; a static flag in each entry point lets only
 * its first call do the work.
 */
#include "live-room-resources.hpp"

#include "account-resources.hpp"

#include <QtGlobal>

static void InitResources()
{
	Q_INIT_RESOURCE(live_room);
	Q_INIT_RESOURCE(live_companions);
}

static void InitLinkMicOnly()
{
	Q_INIT_RESOURCE(comment_panel);
}

void InitLiveRoomResources()
{
	static bool done = false;
	if (!done) {
		InitResources();
		done = true;
	}
}

void InitLinkMicResources()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	InitLiveRoomResources();
	InitAccountResources();
	InitLinkMicOnly();
}
