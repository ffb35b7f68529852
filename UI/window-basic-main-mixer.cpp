/* Mixer strips of the audio sources, in the live room's volume pop-up.
 * The strips come with the mixer; the window keeps their list. */

#include "window-basic-main.hpp"

#include "volume-control.hpp"

void ZIZBasic::ActivateAudioSource(ZIZSource) {}

void ZIZBasic::DeactivateAudioSource(ZIZSource) {}

void ZIZBasic::ClearVolumeControls()
{
	for (VolControl *vol : volumes)
		delete vol;
	volumes.clear();
}
