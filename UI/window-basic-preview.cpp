#include "window-basic-preview.hpp"

#include "window-basic-main.hpp"
#include "ui_ZIZBasic.h"

#include <cmath>

ZIZBasicPreview::ZIZBasicPreview(QWidget *parent, Qt::WindowFlags flags) : VIVODAdidavu(parent, flags)
{
	setAttribute(Qt::WA_MouseTracking);
}

ZIZBasicPreview *ZIZBasicPreview::Get()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main && main->ui ? main->ui->preview : nullptr;
}

void ZIZBasicPreview::SetScalingLevel(int32_t level)
{
	float amount = std::pow(1.125f, float(level));
	scalingLevel = level;
	SetScalingAmount(amount);
}

void ZIZBasicPreview::SetScalingAmount(float amount)
{
	if (scalingAmount != 0.0f) {
		scrollX *= amount / scalingAmount;
		scrollY *= amount / scalingAmount;
	}
	scalingAmount = amount;
}

void ZIZBasicPreview::ResetScrollingOffset()
{
	scrollX = 0.0f;
	scrollY = 0.0f;
}

void ZIZBasicPreview::DrawOverflow() {}

void ZIZBasicPreview::DrawSceneEditing() {}
