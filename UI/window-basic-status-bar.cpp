#include "window-basic-status-bar.hpp"

#include "window-basic-main.hpp"

#include <ziz.h>

#include <QLabel>

ZIZBasicStatusBar::ZIZBasicStatusBar(QWidget *parent) : QStatusBar(parent)
{
	setMinimumHeight(30);
	setStyleSheet("background-color: #ffffff;QStatusBar::item{border: 0px}");
	cpuUsage = new QLabel(this);
	cpuUsage->setText("CPU: 0.0%, 0.00 fps");
	addPermanentWidget(cpuUsage);
}

void ZIZBasicStatusBar::UpdateCPUUsage()
{
	ZIZBasic *main = qobject_cast<ZIZBasic *>(parent());
	if (!main || !main->cpuUsageInfo)
		return;
	double usage = os_cpu_usage_info_query(main->cpuUsageInfo);
	cpuUsage->setText(QString("CPU: %1%, %2 fps")
				  .arg(QString::number(usage, 'f', 1))
				  .arg(QString::number(ziz_get_active_fps(), 'f', 2)));
}

void ZIZBasicStatusBar::StreamStarted(ziz_output *output)
{
	streamOutput = output;
	active = true;
}

void ZIZBasicStatusBar::StreamStopped()
{
	streamOutput = nullptr;
	Deactivate();
}

void ZIZBasicStatusBar::RecordingStarted(ziz_output *output)
{
	recordOutput = output;
	active = true;
}

void ZIZBasicStatusBar::RecordingStopped()
{
	recordOutput = nullptr;
	Deactivate();
}

void ZIZBasicStatusBar::StreamDelayStarting(int)
{
	active = true;
}

void ZIZBasicStatusBar::StreamDelayStopping(int) {}

void ZIZBasicStatusBar::UpdateStreamTime() {}

void ZIZBasicStatusBar::Deactivate()
{
	if (streamOutput || recordOutput)
		return;
	active = false;
	ZIZBasic *main = qobject_cast<ZIZBasic *>(parent());
	if (main)
		if (QLabel *time = main->findChild<QLabel *>("LiveTime_Label"))
			time->setText("00:00:00");
}
