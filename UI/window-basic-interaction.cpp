#include "window-basic-interaction.hpp"

#include "ziz-app.hpp"

ZIZBasicInteraction::ZIZBasicInteraction(QWidget *parent, ZIZSource source_) : QDialog(parent), source(source_)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(LocaleQText("Basic.InteractionWindow").arg(QString::fromUtf8(ziz_source_get_name(source))));
	resize(640, 360);
}

void ZIZBasicInteraction::Init()
{
	show();
}
