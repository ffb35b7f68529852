#include "activity-list-dialog.hpp"

#include "ziz-app.hpp"

ActivityListDialog::ActivityListDialog(QWidget *parent) : ActivityDialog(parent)
{
	setObjectName("ActivityListDialog");
	setWindowTitle(QStringLiteral("米沃拉"));
	userInfo = CurrentApp()->getUserInfo();
	resize(960, 640);
}

void ActivityListDialog::ActivityInit()
{
}

void ActivityListDialog::refreshActivityList()
{
}
