#pragma once

/* The course list. This form keeps the user record's pointer and loads
 * nothing yet. GUI thread only. */

#include "activity-dialog.hpp"
#include "user-info.hpp"

class ActivityListDialog : public ActivityDialog {
	Q_OBJECT

	UserInfo_t userInfo = nullptr;

public:
	explicit ActivityListDialog(QWidget *parent = nullptr);

	void ActivityInit() override;
	void refreshActivityList() override;
};
