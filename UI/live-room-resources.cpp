#include "live-room-resources.hpp"

#include <QtGlobal>

static void InitResources()
{
	Q_INIT_RESOURCE(live_room);
	Q_INIT_RESOURCE(live_companions);
}

void InitLiveRoomResources()
{
	static bool done = false;
	if (!done) {
		InitResources();
		done = true;
	}
}
