#pragma once

/* The status filter pop-up of the course list page: four rows ("全部",
 * "预告", "结束", "进行中") with a check mark on the page's status. A choice
 * of another status reloads page 1; the pop-up stays open until a click
 * outside it. Made only by the page. GUI thread only. */

#include "class-item-data.hpp"
#include "miv-popup-widget.hpp"

#include "ui_PopupWidget.h"

#include <QPixmap>

class classListWidget;

class ClassStatusSeleteWidget : public MivPopupWidget {
	Q_OBJECT

public:
	explicit ClassStatusSeleteWidget(QWidget *parent = nullptr);

	/* Exactly one check mark, on the row of `status`; values outside the
	 * enumeration change nothing. */
	void setSeleteStatusPic(ClassStatus status);
	/* The check mark of the page's status, then shown. */
	void showPopupWidget();

	/* Any of the four buttons (the sender tells which). */
	void on_pushButtonClicke();

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	Ui_PopupWidget ui;
	classListWidget *listPage = nullptr;
	QPixmap backgroundPixmap;
};
