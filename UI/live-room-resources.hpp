#pragma once

/* The live room's pictures (its companion windows' too) and test sound are
 * compiled into the static UI library; whoever shows them first registers
 * them. GUI thread. */
void InitLiveRoomResources();
