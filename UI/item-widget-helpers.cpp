/*
 * Deletes row widgets while their items are still in the list, because itemWidget finds a widget
 * through its item.
 */
#include "item-widget-helpers.hpp"

#include <QListWidget>

QListWidgetItem *TakeListItem(QListWidget *list, int row)
{
	// A row out of range gives null throughout.
	QListWidgetItem *item = list->item(row);
	if (item)
		delete list->itemWidget(item);
	return list->takeItem(row);
}

void DeleteListItem(QListWidget *list, QListWidgetItem *item)
{
	if (!item)
		return;
	delete list->itemWidget(item);
	delete item;
}

void ClearListItems(QListWidget *list)
{
	list->setCurrentItem(nullptr, QItemSelectionModel::Clear);
	for (int i = 0; i < list->count(); i++)
		delete list->itemWidget(list->item(i));
	list->clear();
}
