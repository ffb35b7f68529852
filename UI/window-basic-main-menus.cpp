/* The menu bar's actions. They come with the menu functions; the settings
 * button reaches the settings dialog through the first of them. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"

#include <QSpinBox>

void ZIZBasic::on_action_Settings_triggered() {}

void ZIZBasic::on_stats_triggered() {}

void ZIZBasic::UpdateTitleBar() {}

int ZIZBasic::GetTransitionDuration()
{
	return ui->transitionDuration->value();
}
