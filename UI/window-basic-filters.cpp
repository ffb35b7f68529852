#include "window-basic-filters.hpp"

#include "ziz-app.hpp"

ZIZBasicFilters::ZIZBasicFilters(QWidget *parent, ZIZSource source_) : QDialog(parent), source(source_)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(LocaleQText("Basic.Filters.Title").arg(QString::fromUtf8(ziz_source_get_name(source))));
	resize(720, 480);
}

void ZIZBasicFilters::Init()
{
	show();
}
