/*
 * Lists a user's courseware documents, previews their pages, uploads new ones and hands the chosen
 * document's pages to the main window. Requests go out through client; loadFirstPage() and
 * appendListPage() then turn documents into rows, getImageList() fills the page lists and
 * showImage() draws a picture. focusOnNewPPT() has to empty the page state before another
 * document's pages are read. The row of a converted document is searched for by
 * followDocumentRow(), which runs again whenever rows or pages are added and asks for further list
 * pages itself. listPage, the row count and followedDocumentNo steer that search, so they must
 * change together.
 */
#include "UploadHandoutDialog.hpp"

#include "HandoutItem.hpp"
#include "RMessageBox.hpp"
#include "json-ppt-parser.hpp"
#include "net-helper.hpp"
#include "ui_MivMessageBox.h"
#include "ui_UploadHandoutDialog.h"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QCloseEvent>
#include <QFileDialog>
#include <QMouseEvent>
#include <QMovie>
#include <QScrollBar>
#include <QTimer>

static void InitHandoutResources()
{
	// The flag has no lock, so this is for the GUI thread only, where widgets are constructed
	// anyway.
	static bool done = false;
	if (done)
		return;
	done = true;
	/* The page arrows are the main window's, the loading animation the
	 * course list's. */
	Q_INIT_RESOURCE(handouts);
	Q_INIT_RESOURCE(main_window);
	Q_INIT_RESOURCE(account_widgets);
}

/* The window is dragged only by its top band. */
static constexpr int DragBandHeight = 120;
// Counted from the last check, as checkUploadTimeout() restarts the timer each time.
static constexpr int PollIntervalMs = 2000;
// Used to tell whether the list may go on: with listPage 2, exactly 20 rows mean that both pages
// were full, while 17 rows mean that the end was reached.
static constexpr int RowsPerListPage = 10;
/* List pages a converted document's row is looked for on; past them the
 * document stays unselected. */
static constexpr int MaxFollowedListPages = 50;

UploadHandoutDialog::UploadHandoutDialog(QWidget *parent)
	: QWidget(parent), ui(std::make_unique<Ui_UploadHandoutDialogClass>())
{
	// Has to come before setupUi() and the pixmaps below, which look their pictures up by resource
	// path.
	InitHandoutResources();
	ui->setupUi(this);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	pptIcon = QPixmap(QStringLiteral(":/res/images/upd_ppt.png"));
	pdfIcon = QPixmap(QStringLiteral(":/res/images/upd_pdf.png"));
	qDebug("UploadHandoutDialog::UploadHandoutDialog.");

	ui->presentationButton2->hide();
	// One movie drives both labels, so they show the same frame and a single start() is enough.
	loadingMovie = new QMovie(QStringLiteral(":/res/images/loading.gif"), QByteArray(), this);
	for (QLabel *gif : {ui->loadingGif, ui->loadingGif_2}) {
		gif->setFixedSize(60, 60);
		gif->setScaledContents(true);
		gif->setMovie(loadingMovie);
	}
	ui->loadingGif->setStyleSheet(QStringLiteral("background:transparent"));
	loadingMovie->start();

	ui->loadingWidget->hide();
	ui->loadingWidget_2->hide();
	ui->progressBarCancleButton->hide();
	ui->progressBarMiddleButton->hide();
	ui->prevButton->setEnabled(false);
	ui->nextButton->setEnabled(false);

	pollTimer = new QTimer(this);

	connect(this, &UploadHandoutDialog::deleteItemEvent, this, &UploadHandoutDialog::deleteItem);
	connect(ui->listWidget, &QListWidget::itemClicked, this, &UploadHandoutDialog::onItemClicked);
	connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
	connect(ui->minButton, &QPushButton::clicked, this, &QWidget::showMinimized);
	connect(ui->presentationButton2, &QPushButton::clicked, this, &UploadHandoutDialog::onPresentationButtonClicked);
	connect(ui->progressBarLeftButton, &QPushButton::clicked, this,
		&UploadHandoutDialog::onProgressBarLeftButtonClicked);
	connect(ui->prevButton, &QPushButton::clicked, this, &UploadHandoutDialog::prevPage);
	connect(ui->nextButton, &QPushButton::clicked, this, &UploadHandoutDialog::nextPage);
	connect(ui->progressBarCancleButton, &QPushButton::clicked, this, &UploadHandoutDialog::cancelUpload);
	connect(pollTimer, &QTimer::timeout, this, &UploadHandoutDialog::checkUploadTimeout);
	// Reaching the bottom of the list is what asks for the next page.
	connect(ui->listWidget->verticalScrollBar(), &QScrollBar::valueChanged, this, &UploadHandoutDialog::loadMore);
	// The only link this label gets is the retry link set by showListFailed().
	connect(ui->listLabel, &QLabel::linkActivated, this, &UploadHandoutDialog::refreshPPTList);

	client = new NetWorkManager(this);
	// Has no parent widget, so the unique_ptr is its sole owner.
	noticeBox = std::make_unique<MivMessageBox>(nullptr, QString());

	setProgressBarValue(0);
	UserInfo *user = CurrentApp()->GetUserInfo();
	// Stays 0 when there is no user. Later pages and refreshes use this stored id, so one list is
	// not mixed from two users.
	listUserId = user ? user->user_id : 0;
	client->getPPtList(listUserId, 1);
}

UploadHandoutDialog::~UploadHandoutDialog()
{
	pollTimer->stop();
	// Deleted by hand because Qt would delete this child only in the base class destructor, after
	// ui and the other members are already gone.
	delete client;
	client = nullptr;
}

void UploadHandoutDialog::setContext(ZIZBasic *main_)
{
	// Borrowed, and may stay null: both places that use it check first.
	main = main_;
}

/* ---- notices ------------------------------------------------------------------ */

bool UploadHandoutDialog::runNotice(const QString &text)
{
	// A notice can be asked for while another is still waiting in exec(), since that runs a nested
	// event loop. The second one then gets a box of its own, so the text and answer of the first
	// stay untouched.
	std::unique_ptr<MivMessageBox> extra;
	MivMessageBox *box = noticeBox.get();
	if (box->isVisible()) {
		extra = std::make_unique<MivMessageBox>(nullptr, QString());
		box = extra.get();
	}
	box->setText(text);
	bool ok = false;
	/* The box answers alike for every button: the OK button tells. */
	QMetaObject::Connection watch = connect(box->ui->okButton, &QPushButton::clicked, [&ok]() { ok = true; });
	// The dialog, and noticeBox with it, may be destroyed while exec() waits. From here on only
	// locals are used, so returning is still possible then.
	QPointer<MivMessageBox> alive(box);
	box->exec();
	// noticeBox is used again for later notices, and the lambda holds a reference to this call's
	// local ok. Left connected, the next click would write to a dead stack slot.
	if (alive)
		disconnect(watch);
	return ok;
}

void UploadHandoutDialog::showMessage(QString text)
{
	runNotice(text);
}

/* ---- rows ------------------------------------------------------------------------ */

QWidget *UploadHandoutDialog::makeRow(QListWidgetItem *item, const QString &name, const QString &documentNo,
				      const QString &url)
{
	auto *row = new HandoutItem(ui->listWidget);
	// The item must already be in the list, as a widget can only be set for an item that has a
	// position there. Both callers insert it first.
	ui->listWidget->setItemWidget(item, row);
	row->setItem(pptIcon, name, this, item, documentNo, url);
	// The width is taken once, when the row is made, and the 5 pixels keep the row narrower than
	// the list.
	item->setSizeHint(QSize(ui->listWidget->width() - 5, 45));
	return row;
}

void UploadHandoutDialog::addItem(FileType, const QString &name, const QString &documentNo, const QString &url)
{
	auto *item = new QListWidgetItem();
	ui->listWidget->insertItem(0, item);
	makeRow(item, name, documentNo, url);
}

void UploadHandoutDialog::pushBackItem(FileType, const QString &name, const QString &documentNo, const QString &url)
{
	auto *item = new QListWidgetItem(ui->listWidget);
	makeRow(item, name, documentNo, url);
}

void UploadHandoutDialog::clearListWidget()
{
	listPage = 1;
	documentList.clear();
	// takeItem() gives up ownership of the item, so each one has to be deleted here.
	while (ui->listWidget->count() > 0)
		delete ui->listWidget->takeItem(0);
}

void UploadHandoutDialog::resetSelectedItem()
{
	ui->listWidget->setCurrentRow(-1);
	ui->presentationButton1->show();
	ui->presentationButton2->hide();
	ui->prevButton->setEnabled(false);
	ui->nextButton->setEnabled(false);
	ui->pageLabel->clear();
}

void UploadHandoutDialog::setListLabel(const QString &text)
{
	// Undoes the rich text format that showListFailed() may have left, so that markup in the text
	// is shown literally.
	ui->listLabel->setTextFormat(Qt::PlainText);
	ui->listLabel->setText(text);
}

void UploadHandoutDialog::showListFailed()
{
	ui->listLabel->setTextFormat(Qt::RichText);
	ui->listLabel->setText(QString::fromUtf8("课件列表加载失败，<a href=\"retry\" style=\"color:#4A95F1;\">重试</a>"));
}

void UploadHandoutDialog::loadFirstPage()
{
	listPage = 1;
	if (documentList.empty()) {
		/* Also after a failed list: this one came back empty. */
		setListLabel(QString::fromUtf8("还未添加过课件"));
		return;
	}
	// For a reply of A, B, C the list holds C, B, A: C goes in first, B above it and A on top,
	// which gives A, B, C again.
	setListLabel(QString::fromUtf8("已添加课件 "));
	/* Each row goes to the top: walking the reversed list puts them in
	 * the reply's order. */
	for (const ppt_list &doc : documentList)
		addItem(FileTypePPT, doc.original_name, doc.document_no, doc.url);
	followDocumentRow();
}

void UploadHandoutDialog::appendListPage(std::list<ppt_list> &documents)
{
	// listPage was already raised for this request, so an empty page also ends the loading: 20
	// rows with listPage 3 no longer match the 30 that loadMore() and followDocumentRow() expect.
	if (documents.empty())
		return;
	setListLabel(QString::fromUtf8("已添加课件 "));
	for (const ppt_list &doc : documents)
		pushBackItem(FileTypePPT, doc.original_name, doc.document_no, doc.url);
	followDocumentRow();
}

void UploadHandoutDialog::followDocumentRow()
{
	// A row the user clicked is left alone. Otherwise the search runs only while a document number
	// is set, which focusOnNewPPT() does when called with keep false.
	if (keepSelection || followedDocumentNo.isEmpty())
		return;
	QListWidget *list = ui->listWidget;
	for (int i = 0; i < list->count(); i++) {
		auto *row = qobject_cast<HandoutItem *>(list->itemWidget(list->item(i)));
		if (row && row->documentNo() == followedDocumentNo) {
			list->setCurrentRow(i);
			list->scrollToItem(list->item(i));
			return;
		}
	}
	/* No other row may look chosen: presenting takes the preview's pages. */
	list->setCurrentRow(-1);
	// Current row and selection are separate in Qt: onPresentationButtonClicked() reads the
	// current item, while the highlight comes from the selection. Both have to go.
	list->clearSelection();
	/* A full page so far: the document may be on the next one. */
	if (list->count() == listPage * RowsPerListPage && listPage < MaxFollowedListPages) {
		// The search goes on when appendListPage() calls this method again. With 10 rows and
		// listPage 1, page 2 is asked for; page 50 is the last one requested this way.
		listPage++;
		list->setEnabled(false);
		client->appendPPTList(listUserId, listPage);
	}
}

void UploadHandoutDialog::loadMore(int value)
{
	if (value != ui->listWidget->verticalScrollBar()->maximum())
		return;
	/* A full page of rows so far: the service may have another. */
	if (ui->listWidget->count() != listPage * RowsPerListPage)
		return;
	// Raised before the reply arrives, which also blocks a double request: with 10 rows and
	// listPage now 2, another scroll to the bottom compares 10 with 20 and returns.
	// followDocumentRow() makes the same test, so the two don't ask for the same page.
	listPage++;
	ui->listWidget->setEnabled(false);
	client->appendPPTList(listUserId, listPage);
}

void UploadHandoutDialog::deleteItem(QListWidgetItem *item)
{
	auto *row = qobject_cast<HandoutItem *>(ui->listWidget->itemWidget(item));
	if (!row)
		return;
	qDebug("UploadHandoutDialog::deleteItem, fileID:%s.", row->documentNo().toUtf8().constData());
	// The document number is read from the row's widget, so this must precede the removal. The row
	// then goes at once, without waiting for the service's answer.
	client->deletePPT(row->documentNo());
	delete ui->listWidget->takeItem(ui->listWidget->row(item));
	if (ui->listWidget->count() == 0) {
		ui->presentationButton1->show();
		ui->presentationButton2->hide();
	}
	// Done whichever row was deleted. When the current row is removed Qt makes a neighbour
	// current, and that one could then be presented with the deleted document's pages.
	resetSelectedItem();
}

/* ---- pages ----------------------------------------------------------------------- */

void UploadHandoutDialog::onItemClicked(QListWidgetItem *item)
{
	auto *row = qobject_cast<HandoutItem *>(ui->listWidget->itemWidget(item));
	if (!row)
		return;
	// Clears the old picture but also hides the loading animation, so the animation can only be
	// shown after this call.
	showImage(QPixmap());
	ui->loadingWidget->show();
	focusOnNewPPT(row->url(), true);
	blog(LOG_INFO, "Click ppt Courseware");
}

void UploadHandoutDialog::focusOnNewPPT(QString url, bool keep)
{
	ui->presentationButton1->hide();
	ui->presentationButton2->show();
	pageUrls.clear();
	pageIndex = 0;
	pageNumber = 1;
	// getImageList() appends to both page lists, so leftovers would put the former document's
	// pages in front of the new ones.
	pageNodes.clear();
	keepSelection = keep;
	// With keep set, the user's own choice stands and any search for a converted document ends;
	// otherwise documentNo becomes the row to look for.
	followedDocumentNo = keep ? QString() : documentNo;
	/* Pictures of the document shown before must not land under this
	 * one's counter. */
	client->abortAllImageReply();
	client->getImageUrl(url);
}

void UploadHandoutDialog::getImageList(QString text)
{
	for (const QString &line : text.split(QLatin1Char('\n')))
		qDebug("UploadHandoutDialog::getImageList: %s.", line.toUtf8().constData());
	for (const PPTFileNode &page : handout_reply::ReadPageList(text)) {
		// Both lists grow together, so an index means the same page in each: pageUrls serves the
		// preview, pageNodes the presentation.
		pageUrls.append(page.url);
		pageNodes.append(page);
	}
	previewImage();
}

void UploadHandoutDialog::showPageCounter()
{
	ui->pageLabel->setText(QString("%1/%2").arg(pageNumber).arg(pageUrls.size()) + QString::fromUtf8(" 页"));
}

void UploadHandoutDialog::previewImage()
{
	showPageCounter();
	ui->prevButton->setEnabled(false);
	// Pages and list rows arrive independently, so the row is looked for here as well as after
	// each list page.
	followDocumentRow();
	ui->nextButton->setEnabled(pageUrls.size() >= 2);
	if (!pageUrls.isEmpty())
		client->getImage(pageUrls.first(), 0);
}

void UploadHandoutDialog::turnTo(int index)
{
	// Moves the shown number by the same step as the index, keeping it one higher: going from
	// index 2 to 3 turns page number 3 into 4. The index isn't checked here; nextPage() and
	// prevPage() do that.
	pageNumber += index - pageIndex;
	pageIndex = index;
	ui->prevButton->setEnabled(pageIndex > 0);
	ui->nextButton->setEnabled(pageIndex < pageUrls.size() - 1);
	ui->loadingWidget->show();
	client->getImage(pageUrls[pageIndex], pageIndex);
	showPageCounter();
}

void UploadHandoutDialog::nextPage()
{
	// With 5 pages the last index is 4, where this returns.
	if (pageUrls.size() < 2 || pageIndex >= pageUrls.size() - 1)
		return;
	turnTo(pageIndex + 1);
}

void UploadHandoutDialog::prevPage()
{
	if (pageIndex <= 0)
		return;
	turnTo(pageIndex - 1);
}

void UploadHandoutDialog::showImage(QPixmap picture)
{
	ui->loadingWidget->hide();
	QLabel *label = ui->previewLabel;
	if (picture.isNull()) {
		label->setPixmap(QPixmap());
		return;
	}
	// A picture more than twice the label's size in either direction is first halved cheaply,
	// leaving the slow smooth scaling about a quarter of the pixels. For a 600x400 label,
	// 2000x1500 becomes 1000x750 and then 533x400.
	if (picture.height() / 2 > label->height() || picture.width() / 2 > label->width())
		picture = picture.scaled(picture.width() / 2, picture.height() / 2, Qt::KeepAspectRatio,
					 Qt::FastTransformation);
	label->setAlignment(Qt::AlignCenter);
	// Fits the label in both directions, so a small picture is enlarged too.
	label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

/* ---- upload and conversion ---------------------------------------------------------- */

void UploadHandoutDialog::onProgressBarLeftButtonClicked()
{
	blog(LOG_INFO, "ppt Upload Click");
	const QString path = QFileDialog::getOpenFileName(this, QString::fromUtf8("选择课件 "), QStringLiteral("."),
							  QString::fromUtf8("课件 (*.ppt *.pptx *.pdf)"));
	qDebug("UploadHandoutDialog::onProgressBarLeftButtonClicked, path:%s", path.toUtf8().constData());
	// The path is empty when the file chooser was cancelled.
	if (path.isEmpty())
		return;
	startUpload(path);
}

void UploadHandoutDialog::startUpload(const QString &path)
{
	ui->progressBarCancleButton->show();
	ui->progressBarRightButton->hide();
	ui->progressBarLeftButton->setText(QString::fromUtf8("上传中..."));
	// Stays disabled through upload and conversion until refreshUpload(), so a second upload can't
	// be started meanwhile.
	ui->progressBarLeftButton->setEnabled(false);
	if (!client->uploadPPT(path)) {
		// The strip is restored before the notice, because showMessage() returns only once the
		// notice is closed.
		refreshUpload();
		showMessage(QString::fromUtf8("无法读取课件文件"));
	}
}

void UploadHandoutDialog::setProgressBarValue(int value)
{
	ui->progressBarMiddleButton->setText(QString::number(value) + "%");
	ui->progressBarMiddleButton->show();
	ui->progressBar->setValue(value);
	/* The buttons lie over the bar. */
	ui->progressBar->raise();
	ui->progressBarMiddleButton->raise();
	ui->progressBarRightButton->raise();
	ui->progressBarCancleButton->raise();
	ui->progressBarLeftButton->raise();
}

void UploadHandoutDialog::refreshUpload()
{
	/* A strip at rest follows no conversion. */
	pollTimer->stop();
	ui->progressBarCancleButton->hide();
	ui->progressBarRightButton->show();
	setProgressBarValue(0);
	ui->progressBarLeftButton->setText(QString::fromUtf8("上传课件 "));
	// Has to follow setProgressBarValue(), which shows this percentage label again.
	ui->progressBarMiddleButton->hide();
	ui->progressBarLeftButton->setEnabled(true);
}

void UploadHandoutDialog::changeToencode()
{
	ui->progressBarLeftButton->setText(QString::fromUtf8("正在转码中 "));
	// Only the upload can be cancelled from the strip; once conversion begins the button is gone,
	// and the percentage starts again from 0.
	ui->progressBarCancleButton->hide();
	setProgressBarValue(0);
}

void UploadHandoutDialog::cancelUpload()
{
	refreshUpload();
	// Makes checkUploadTimeout() stop the timer instead of asking for the status again.
	converting = false;
	client->cancelUpload();
}

void UploadHandoutDialog::checkUploadTimeout()
{
	if (!converting) {
		pollTimer->stop();
		return;
	}
	/* One status request at a time; a stale one is dropped and asked
	 * again. */
	if (!client->statusPending())
		client->updateStatus(documentNo);
	// Restarting sets the full interval whatever the timer was started with, so the next check
	// comes 2000 ms after this one.
	pollTimer->start(PollIntervalMs);
}

void UploadHandoutDialog::refreshPPTList()
{
	listPage = 1;
	clearListWidget();
	/* A further page dropped with the old list gives the list back. */
	ui->listWidget->setEnabled(true);
	client->getPPtList(listUserId, 1);
	pageUrls.clear();
	pageNodes.clear();
	// Ends the search for a converted document, so the fresh list doesn't select a row whose pages
	// were just dropped.
	followedDocumentNo.clear();
	showImage(QPixmap());
}

/* ---- presentation and window ------------------------------------------------------------ */

void UploadHandoutDialog::onPresentationButtonClicked()
{
	QListWidgetItem *current = ui->listWidget->currentItem();
	auto *row = current ? qobject_cast<HandoutItem *>(ui->listWidget->itemWidget(current)) : nullptr;
	if (row) {
		qDebug("UploadHandoutDialog::onPresentationButtonClicked, path:%s",
		       row->fileName().toUtf8().constData());
		client->abortAllImageReply();
		// A copy, cheap because QList shares its data, so the pages handed over stay the same even
		// if pageNodes changes during the call.
		const QList<PPTFileNode> pages = pageNodes;
		if (main)
			main->startPPTSource(pages);
		// Runs closeEvent() before returning, which tells the main window that the dialog is done.
		// Nothing after it uses a member.
		close();
	}
	blog(LOG_INFO, "ppt Demonstration Click");
}

void UploadHandoutDialog::mousePressEvent(QMouseEvent *event)
{
	// Relative to the window's top left corner, which is also what move() positions as there is no
	// frame. A press at (50, 30) later dragged to screen point (400, 300) puts the window at (350,
	// 270).
	dragPosition = event->pos();
	pressed = true;
}

void UploadHandoutDialog::mouseReleaseEvent(QMouseEvent *)
{
	pressed = false;
}

void UploadHandoutDialog::mouseMoveEvent(QMouseEvent *event)
{
	if (!pressed || event->pos().y() >= DragBandHeight)
		return;
	move(event->globalPos() - dragPosition);
}

void UploadHandoutDialog::closeEvent(QCloseEvent *event)
{
	blog(LOG_INFO, "ppt Window Close");
	qDebug("UploadHandoutDialog::closeEvent.");
	/* A closed window asks nothing more of the service. */
	converting = false;
	pollTimer->stop();
	// Comes after polling has been stopped, so no timer tick can add a new status request behind
	// it.
	client->clearReplyMap();
	if (main)
		main->clearUploadHandoutDialog();
	event->accept();
}
