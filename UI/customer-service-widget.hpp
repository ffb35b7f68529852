#pragma once

/* The course list window's customer-service page: the two service contacts
 * with their QR pictures and hours, and where earnings are withdrawn. Static
 * content; it sends nothing and changes nothing. GUI thread only. */

#include "ui_CustomerServiceWidget.h"

#include <QWidget>

class CustomerServiceWidget : public QWidget {
	Q_OBJECT

public:
	explicit CustomerServiceWidget(QWidget *parent = nullptr);

private:
	Ui_CustomerServiceWidget ui;
};
