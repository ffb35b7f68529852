/* Studio mode: a preview scene beside the program. The program view and
 * its options column come with the full studio mode; this window keeps
 * the mode's flag, which the preview drawing and switches read. GUI
 * thread. */

#include "window-basic-main.hpp"

void ZIZBasic::SetPreviewProgramMode(bool enabled)
{
	previewProgramMode = enabled;
}

void ZIZBasic::ResizeProgram(uint32_t, uint32_t) {}

void ZIZBasic::on_modeSwitch_clicked()
{
	SetPreviewProgramMode(!previewProgramMode);
}
