#pragma once

/* One row of the hand-out window's list: the document's icon and name and
 * its remove button. The row keeps the document's number (for removal) and
 * its page list's address (for the preview). Lives in the dialog's list as
 * the item's widget; GUI thread only. */

#include <QPixmap>
#include <QWidget>

#include <memory>

class QListWidgetItem;
class Ui_HandoutItem;
class UploadHandoutDialog;

class HandoutItem : public QWidget {
	Q_OBJECT

public:
	explicit HandoutItem(QWidget *parent = nullptr);
	~HandoutItem() override;

	/* `dialog` and `item` are not owned. */
	void setItem(QPixmap &icon, const QString &name, UploadHandoutDialog *dialog, QListWidgetItem *item,
		     const QString &documentNo, const QString &url);

	QString documentNo() const { return document; }
	QString url() const { return pageListUrl; }
	QString fileName() const { return name; }

	std::unique_ptr<Ui_HandoutItem> ui;

public slots:
	/* Asks for a confirmation; only its OK button removes the row. */
	void onRemoveButtonClicked();

private slots:
	void RemoveButtonClicked();

private:
	UploadHandoutDialog *dialog = nullptr;
	QListWidgetItem *item = nullptr;
	QString document;
	QString pageListUrl;
	QString name;
};
