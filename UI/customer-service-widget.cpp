/*
 * Fills the page from its form and shows the site's host, without scheme or path, in label_3.
 */
#include "customer-service-widget.hpp"

#include "account-resources.hpp"
#include "platform-settings.hpp"

#include <QUrl>

CustomerServiceWidget::CustomerServiceWidget(QWidget *parent) : QWidget(parent)
{
	InitAccountResources();
	ui.setupUi(this);
	setAttribute(Qt::WA_StyledBackground, true);
	ui.widget_2->setMouseTracking(true);
	ui.label_3->setText(QUrl(SiteBaseUrl()).host());
}
