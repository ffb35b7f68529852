#pragma once

/* The hand-out window: the lecturer's documents in the document service,
 * ten a list page; the upload of a PowerPoint or PDF file with its progress
 * strip and the conversion poll (a status request every 2000 ms, never two
 * at once); a page-by-page preview; removal after a confirmation; and the
 * presentation, which hands the chosen document's pages to the main window.
 *
 * It talks to the service only through its client (net-helper.hpp), whose
 * parser (json-ppt-parser.hpp) reads the replies and drives the members and
 * operations below. Top-level, frameless and on top; the main window makes
 * it application-modal and deleted on close. GUI thread only. */

#include "handout-records.hpp"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <list>
#include <memory>

class MivMessageBox;
class NetWorkManager;
class QListWidgetItem;
class QMovie;
class QTimer;
class Ui_UploadHandoutDialogClass;
class ZIZBasic;

class UploadHandoutDialog : public QWidget {
	Q_OBJECT

public:
	/* The icon of a row; every row is made with FileTypePPT. */
	enum FileType { FileTypePPT = 1, FileTypePDF = 2 };

	explicit UploadHandoutDialog(QWidget *parent = nullptr);
	~UploadHandoutDialog() override;

	/* The main window the presentation goes to; not owned. */
	void setContext(ZIZBasic *main);

	std::unique_ptr<Ui_UploadHandoutDialogClass> ui;
	/* Owned; deleted first, so no reply reaches a half-gone dialog. */
	NetWorkManager *client = nullptr;

	/* The upload being converted, and whether its status is polled. */
	QString documentNo;
	bool converting = false;
	/* Status replies in a row that said nothing about the document. */
	int failedPolls = 0;
	/* The owner whose list is asked for. */
	int listUserId = 0;
	/* The first list page's documents, last first. */
	std::list<ppt_list> documentList;
	/* List pages asked for so far. */
	int listPage = 1;
	/* The focused document's pages. */
	QStringList pageUrls;
	QList<PPTFileNode> pageNodes;
	int pageIndex = 0;
	int pageNumber = 1;
	/* A row click asked for the pages (the row stays current), not a
	 * finished conversion (its row becomes current once listed). */
	bool keepSelection = false;
	/* The converted document the preview shows, whose row is made
	 * current; empty when a click chose the preview. */
	QString followedDocumentNo;

	/* Runs the notice box with `text` until it closes; true when its OK
	 * button closed it. A box already open (a confirmation waiting) keeps
	 * its text: a second one opens for this. */
	bool runNotice(const QString &text);
	/* The upload of a chosen file (the left strip button after its file
	 * dialog). */
	void startUpload(const QString &path);

signals:
	void deleteItemEvent(QListWidgetItem *item);

public slots:
	void addItem(FileType type, const QString &name, const QString &documentNo, const QString &url);
	void pushBackItem(FileType type, const QString &name, const QString &documentNo, const QString &url);
	void clearListWidget();
	void resetSelectedItem();
	void loadFirstPage();
	void appendListPage(std::list<ppt_list> &documents);
	void loadMore(int value);
	/* The list could not be read: says so, with a link that asks again. */
	void showListFailed();

	void onItemClicked(QListWidgetItem *item);
	void focusOnNewPPT(QString url, bool keep);
	void getImageList(QString text);
	void previewImage();
	void prevPage();
	void nextPage();
	void showImage(QPixmap picture);

	void onProgressBarLeftButtonClicked();
	void setProgressBarValue(int value);
	void changeToencode();
	void refreshUpload();
	void cancelUpload();
	void checkUploadTimeout();
	void refreshPPTList();

	void onPresentationButtonClicked();
	void showMessage(QString text);
	void deleteItem(QListWidgetItem *item);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

private:
	QWidget *makeRow(QListWidgetItem *item, const QString &name, const QString &documentNo, const QString &url);
	void showPageCounter();
	void setListLabel(const QString &text);
	/* Makes the followed document's row current and scrolls to it; asks
	 * for the next list page while it is not listed yet. */
	void followDocumentRow();
	/* Turns the preview to `index` and asks for its picture. */
	void turnTo(int index);

	QPointer<ZIZBasic> main;
	QPoint dragPosition;
	bool pressed = false;
	QPixmap pptIcon;
	QPixmap pdfIcon;
	QMovie *loadingMovie = nullptr;
	QTimer *pollTimer = nullptr;
	std::unique_ptr<MivMessageBox> noticeBox;
};
