/* Projector menus and windows. None can be opened in this window yet: the
 * menus list no screens. */

#include "window-basic-main.hpp"

void ZIZBasic::AddProjectorMenuMonitors(QMenu *, QObject *, const char *) {}

void ZIZBasic::OpenPreviewProjector() {}
void ZIZBasic::OpenPreviewWindow() {}
void ZIZBasic::OpenStudioProgramProjector() {}
void ZIZBasic::OpenStudioProgramWindow() {}
