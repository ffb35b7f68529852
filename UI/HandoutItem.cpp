#include "HandoutItem.hpp"

#include "UploadHandoutDialog.hpp"
#include "ui_HandoutItem.h"
#include "ui_UploadHandoutDialog.h"

#include <QPointer>

HandoutItem::HandoutItem(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_HandoutItem>())
{
	ui->setupUi(this);
	/* The service's names are shown as they are, never as markup. */
	ui->filenameLabel->setTextFormat(Qt::PlainText);
	ui->removeButton->setCursor(Qt::PointingHandCursor);
	connect(ui->removeButton, &QPushButton::clicked, this, &HandoutItem::onRemoveButtonClicked);
}

HandoutItem::~HandoutItem() = default;

void HandoutItem::setItem(QPixmap &icon, const QString &name_, UploadHandoutDialog *dialog_, QListWidgetItem *item_,
			  const QString &documentNo, const QString &url)
{
	dialog = dialog_;
	item = item_;
	document = documentNo;
	pageListUrl = url;
	name = name_;
	ui->filenameLabel->setText(name_);
	ui->iconButton->setIcon(QIcon(icon));
	ui->iconButton->setIconSize(QSize(20, 20));
}

void HandoutItem::onRemoveButtonClicked()
{
	if (!dialog)
		return;
	QPointer<HandoutItem> alive(this);
	const bool confirmed =
		dialog->runNotice(QString::fromUtf8("确认要从课件库中删除？删除后不可恢复，请慎重选择！"));
	if (alive && confirmed)
		RemoveButtonClicked();
}

void HandoutItem::RemoveButtonClicked()
{
	/* The list may have been reloaded while the confirmation was open:
	 * the row is looked up again rather than trusted. */
	QListWidget *list = dialog->ui->listWidget;
	for (int row = 0; row < list->count(); row++) {
		QListWidgetItem *candidate = list->item(row);
		if (list->itemWidget(candidate) == this) {
			emit dialog->deleteItemEvent(candidate);
			return;
		}
	}
}
