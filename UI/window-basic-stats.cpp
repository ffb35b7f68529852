#include "window-basic-stats.hpp"

#include <ziz.h>

uint32_t ZIZBasicStats::firstTotal = 0;
uint32_t ZIZBasicStats::firstLagged = 0;

ZIZBasicStats::ZIZBasicStats(QWidget *parent, bool) : QWidget(parent, Qt::Window) {}

void ZIZBasicStats::InitializeValues()
{
	firstTotal = ziz_get_total_frames();
	firstLagged = ziz_get_lagged_frames();
}
