#include "window-basic-adv-audio.hpp"

#include "ziz-app.hpp"

ZIZBasicAdvAudio::ZIZBasicAdvAudio(QWidget *parent) : QDialog(parent)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(LocaleQText("Basic.AdvAudio"));
	resize(800, 300);
}
