#pragma once

/* The live room's pictures (its companion windows' too) and test sound are
 * compiled into the static UI library; whoever shows them first registers
 * them. GUI thread. */
void InitLiveRoomResources();

/* The same for the link-mic windows, which also show the account windows'
 * mask, the comment panel's default avatar and the shell's close buttons. */
void InitLinkMicResources();
