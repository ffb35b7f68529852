#pragma once

/* For lists whose rows carry widgets set with setItemWidget: the row widgets are
 * not owned by the items, so they are deleted here together with the items. */

class QListWidget;
class QListWidgetItem;

/* Deletes the row's widget and takes its item out; the caller owns the item. */
QListWidgetItem *TakeListItem(QListWidget *list, int row);
/* Deletes the item's widget and the item itself; a null item is ignored. */
void DeleteListItem(QListWidget *list, QListWidgetItem *item);
/* Clears the current item, deletes every row widget, then empties the list. */
void ClearListItems(QListWidget *list);
