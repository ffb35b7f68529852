/* The hand-out window as the lecturer meets it, against the platform
 * double: its look when it opens, the list and its further pages, an
 * upload through the file dialog to a finished conversion, a cancel, the
 * preview's pages and late pictures, removal with its confirmation, the
 * presentation into the real main window, names shown as text, dragging,
 * and a close while the conversion is followed. */

#include "handout-support.hpp"
#include "images.h"

#include "../widgets/modal-driver.hpp"

#include "HandoutItem.hpp"
#include "ui_HandoutItem.h"

#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrlQuery>

using namespace handouts;

namespace {

QString U(const char *utf8)
{
	return QString::fromUtf8(utf8);
}

/* `n` converted documents of `pages` pages each, "doc1.pdf" first. */
std::string Documents(int n, int pages = 3)
{
	// `n` = 0 gives "[]", since the loop adds nothing and the comma goes in front of an entry only
	// from the second on. The number in "document_no", "id" and the name is the same, so row i of
	// a list in this order is document D(i+1).
	std::string json = "[";
	for (int i = 1; i <= n; i++)
		json += std::string(i > 1 ? "," : "") + "{\"document_no\":\"D" + std::to_string(i) + "\",\"id\":" +
			std::to_string(i) + ",\"original_name\":\"doc" + std::to_string(i) + ".pdf\",\"pages\":" +
			std::to_string(pages) + "}";
	return json + "]";
}

// The names come from the row widgets, not from the list items' own text. The cast is used
// unchecked, so this expects a HandoutItem on each row.
QStringList RowNames(UploadHandoutDialog *d)
{
	QStringList names;
	for (int i = 0; i < d->ui->listWidget->count(); i++)
		names << qobject_cast<HandoutItem *>(d->ui->listWidget->itemWidget(d->ui->listWidget->item(i)))->fileName();
	return names;
}

// Looks the row up afresh on each call. A removal shifts the rows below it, so the same `i` can
// mean another document afterwards, and a kept pointer may outlive its row.
HandoutItem *Row(UploadHandoutDialog *d, int i)
{
	return qobject_cast<HandoutItem *>(d->ui->listWidget->itemWidget(d->ui->listWidget->item(i)));
}

// The click goes to the viewport, because visualItemRect() gives viewport coordinates and an item
// view takes its mouse events there. The row must be scrolled into view, or the point falls
// outside.
void ClickRow(UploadHandoutDialog *d, int i)
{
	QListWidget *list = d->ui->listWidget;
	QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
			  list->visualItemRect(list->item(i)).topLeft() + QPoint(60, 10));
}

QColor Centre(const QLabel *label)
{
	// With no picture set the copied pixmap is null and the result is an invalid colour, which
	// equals no page's colour. Callers can therefore poll this until the picture has arrived.
	const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
	return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

/* A left click through the X server at `at` of `widget`. */
bool XClick(QWidget *widget, QPoint at)
{
	// execute() blocks until xdotool has ended, but the click itself reaches the widget only when
	// the event loop next runs, so a caller has to spin before it checks the effect. False means
	// that xdotool could not be started or failed.
	const QPoint global = widget->mapToGlobal(at);
	return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
							     QString::number(global.y()), QStringLiteral("click"),
							     QStringLiteral("1")}) == 0;
}

/* The middle of what `label` draws in the link blue, rgb(74, 149, 241);
 * (-1, -1) when it draws none. */
QPoint LinkInLabel(QLabel *label)
{
	const QImage shot = label->grab().toImage();
	// Uniting one-pixel rectangles grows the box around the matches: blue at (10, 5) and (30, 9)
	// gives 10..30 by 5..9 and the middle (20, 7). Two separate links in one label would give a
	// point between them.
	QRect found;
	for (int y = 0; y < shot.height(); y++)
		for (int x = 0; x < shot.width(); x++) {
			const QColor c = shot.pixelColor(x, y);
			// The bounds leave room around the link colour for the blended pixels at the edges of
			// the letters; 74, 149 and 241 lie well inside them.
			if (c.blue() > 200 && c.red() < 140 && c.green() > 110 && c.green() < 190)
				found |= QRect(x, y, 1, 1);
		}
	return found.isEmpty() ? QPoint(-1, -1) : found.center();
}

const QColor SelectedRow("#e6d6d6");

/* The colour behind row `i`, left of its icon. */
QColor RowBackground(UploadHandoutDialog *d, int i)
{
	QListWidget *list = d->ui->listWidget;
	const QRect rect = list->visualItemRect(list->item(i));
	// The grab covers the visible viewport only, so row `i` has to be in view; a point outside the
	// image gives an invalid colour, which would pass a "not selected" check for the wrong reason.
	return list->viewport()->grab().toImage().pixelColor(rect.left() + 4, rect.center().y());
}

} // namespace

// Drives the real hand-out window against one platform double that lives for the whole run, while
// the double's state, the sign-in, the service settings and the notice recorder are set afresh
// before each test. A test usually scripts the double first, then opens the window, notes the last
// request number and acts, so that only the requests its own action caused are counted. Replies
// arrive through the event loop, so their effects are waited for with Spin, whereas what must
// happen at once is checked directly after the click.
class TestHandoutDialog : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	std::unique_ptr<Notices> notices;
	std::unique_ptr<ziz::fixtures::TempDir> files;
	// Becomes null by itself when the window deletes itself on close, so a test may close it and
	// cleanup() can still delete `d`.
	QPointer<UploadHandoutDialog> d;

	/* Opens the window and waits for its first list. */
	UploadHandoutDialog *open()
	{
		d = OpenDialog(ZIZBasic::Get());
		d->show();
		// QVERIFY returns without a value and so cannot be used in a function that returns a
		// pointer. A failure here is only logged, and the test goes on to its own checks.
		if (!QTest::qWaitForWindowExposed(d) || !Spin([&] { return d->ui->loadingWidget_2->isHidden(); }))
			qWarning("the window or its list did not come");
		return d;
	}

	// In this helper and the next, a failed QVERIFY marks the test as failed but returns from the
	// helper only; the calling test carries on.
	void documents(const std::string &json) { QVERIFY(pd->setDocuments(json)); }
	void rule(const std::string &r) { QVERIFY2(pd->addRule(r), r.c_str()); }

	QJsonArray listRequests(long long since)
	{
		// The path must match exactly, so ".../D1/status" and ".../D2/delete" are left out. The
		// method is not compared, and an upload posts to this same path, so it would be counted
		// too.
		return Requests(*pd, since, "/api/v1/documents");
	}

	QString file(const QString &name, qint64 size = 64)
	{
		// The content is `size` times the letter x whatever the extension says. A second call with
		// the same name overwrites the first file, and the QFile closes it on return.
		const QString path = QString::fromStdString(files->path()) + "/" + name;
		QFile f(path);
		f.open(QIODevice::WriteOnly);
		f.write(QByteArray(int(size), 'x'));
		return path;
	}

private slots:
	void initTestCase()
	{
		// The double has to exist before the first data function runs, since the failed-list rows
		// put its foreign address into their replies; Qt Test calls this function ahead of those.
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		files = std::make_unique<ziz::fixtures::TempDir>("handout-dialog");
	}

	void init()
	{
		QVERIFY(pd->reset());
		SignIn();
		UseService(*pd);
		notices = std::make_unique<Notices>();
		// Cleared last, so the log checks of a test do not meet entries from the test before or
		// from the set-up.
		mw::Log().Clear();
	}

	void cleanup()
	{
		// The window goes before the recorder, so a box that shows while it is being destroyed
		// would still be closed. The check stands last because a failing QCOMPARE returns at once
		// and would skip the steps after it.
		delete d;
		notices.reset();
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* ---- opening ---- */

	void opensWithItsLookAndWaitsForTheList()
	{
		documents("[]");
		// The list is held back for 3 seconds so that the checks below meet the window while it is
		// still waiting. Spin's 10 seconds leave room for the reply.
		rule(Rule("GET", "/api/v1/documents", JsonReply(R"({"documents":[]})", 3000)));
		d = OpenDialog();
		d->show();
		QVERIFY(QTest::qWaitForWindowExposed(d));
		QCOMPARE(d->size(), QSize(805, 454));
		QCOMPARE(d->windowTitle(), QString("PPT"));
		QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
		QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
		QCOMPARE(d->ui->listLabel->text(), U("还未添加过课件"));
		QCOMPARE(d->ui->tittleLabel->text(), U("上传课件"));
		QCOMPARE(d->ui->progressBarMiddleButton->text(), QString("0%"));
		QVERIFY(d->ui->progressBarMiddleButton->isVisible());
		QVERIFY(d->ui->loadingWidget_2->isVisible());
		QVERIFY(d->ui->presentationButton1->isVisible());
		QVERIFY(!d->ui->presentationButton2->isVisible());
		QVERIFY(!d->ui->prevButton->isEnabled() && !d->ui->nextButton->isEnabled());

		/* What the lecturer sees: the red title bar, the grey preview. */
		const QImage shot = d->grab().toImage();
		QCOMPARE(shot.pixelColor(d->ui->tittleWidget->geometry().center() + QPoint(60, 0)), QColor("#FA5D5C"));
		const QPoint preview = d->ui->previewWidget->mapTo(d, QPoint(200, 10));
		QCOMPARE(shot.pixelColor(preview), QColor("#EAEAEA"));

		QVERIFY(Spin([&] { return d->ui->loadingWidget_2->isHidden(); }));
		QVERIFY(d->ui->progressBarMiddleButton->isHidden());
		QCOMPARE(d->ui->listLabel->text(), U("还未添加过课件"));
		QCOMPARE(d->ui->listWidget->count(), 0);
	}

	/* ---- the list ---- */

	void scrollingToTheEndAsksForAFullPagesNext_data()
	{
		QTest::addColumn<int>("documents");
		QTest::addColumn<QStringList>("asked");
		// A list page holds ten. With 10 documents the first page is full, so page 2 is asked; it
		// comes back empty and the second round asks nothing. With 9 the first page is already
		// short. With 20 the first round fetches page 2, also full, and the second round asks for
		// page 3.
		QTest::newRow("10") << 10 << QStringList{"2"};
		QTest::newRow("9") << 9 << QStringList{};
		QTest::newRow("20") << 20 << QStringList{"2", "3"};
	}

	void scrollingToTheEndAsksForAFullPagesNext()
	{
		QFETCH(int, documents);
		QFETCH(QStringList, asked);
		// `this->` is needed because the fetched number hides the method of the same name.
		this->documents(Documents(documents));
		/* Further pages take a while, so a second scroll meets one that
		 * is still on its way. */
		rule(R"({"match":{"method":"GET","path":"/api/v1/documents","query_contains":"page=2"},)"
		     R"("reply":{"status":200,"json":{"documents":[)" +
		     [&] {
			     // Rows 11 to 20 at most: 20 documents give doc11 to doc20, while 9 and 10 give an
			     // empty array.
			     std::string rows;
			     for (int i = 11; i <= std::min(documents, 20); i++)
				     rows += std::string(i > 11 ? "," : "") + "{\"id\":" + std::to_string(i) +
					     ",\"document_no\":\"D" + std::to_string(i) + "\",\"original_name\":\"doc" +
					     std::to_string(i) + ".pdf\",\"url\":\"\"}";
			     return rows;
		     }() + R"(]},"delay_ms":400}})");
		open();
		// Taken after the window has its first list, so the request for page 1 is not among those
		// counted.
		const long long since = LastSeq(*pd);
		QScrollBar *bar = d->ui->listWidget->verticalScrollBar();
		QStringList pages;
		for (int round = 0; round < 2; round++) {
			// A scroll bar reports a value only when it changes. The step back by one is what
			// makes the return to the end a new scroll, and in the second round, where the bar may
			// already stand at its end, it is the only thing that does.
			bar->setValue(bar->maximum());
			/* Again while the page is on its way: nothing more. */
			bar->setValue(bar->maximum() - 1);
			bar->setValue(bar->maximum());
			QVERIFY(Spin([&] { return d->ui->listWidget->isEnabled(); }));
			QVERIFY(Spin([&] { return d->ui->loadingWidget_2->isHidden(); }));
		}
		// Gives a surplus request time to reach the double before the requests are counted.
		QTest::qWait(100);
		for (const QJsonValue &r : listRequests(since))
			pages << QUrlQuery(r.toObject()["query"].toString()).queryItemValue("page");
		QCOMPARE(pages, asked);

		/* Every document once, in the service's order. */
		QStringList expected;
		for (int i = 1; i <= documents; i++)
			expected << QString("doc%1.pdf").arg(i);
		QCOMPARE(RowNames(d), expected);
		QCOMPARE(d->ui->listLabel->text(), U("已添加课件 "));
	}

	/* ---- a list that failed ---- */

	void aFailedListSaysSoAndItsRetryLoadsIt_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<bool>("failed");
		const QByteArray full = R"({"documents":[{"id":1,"document_no":"D1","original_name":"a.pdf"}]})";
		QTest::newRow("html with 200")
			<< QString::fromStdString(BodyReply("<html><body>sign in</body></html>", "text/html")) << true;
		// The body is a good list of one document, so the status alone makes this a failure; a
		// window that went by the body would show a row.
		QTest::newRow("500 with a list") << QString::fromStdString(JsonReply(full.toStdString(), 0, 500)) << true;
		// The padding alone has the size of the cap, so the JSON around it takes the reply over.
		// It is still valid JSON with an empty list, which without the cap would read as "no
		// hand-outs yet".
		QTest::newRow("over the cap")
			<< QString::fromStdString(BodyReply("{\"documents\":[],\"pad\":\"" +
								   QByteArray(int(MaxJsonReplyBytes), 'p') + "\"}",
							   "application/json"))
			<< true;
		QTest::newRow("redirect to another host")
			<< QString::fromStdString("{\"status\":302,\"headers\":{\"Location\":\"" + pd->foreignUrl() +
						  "/api/v1/documents?user_id=1001&&page=1&from=pc\"},\"body\":\"\"}")
			<< true;
		QTest::newRow("cut off") << QString::fromStdString("{\"status\":200,\"body\":\"{}\",\"cut\":true}") << true;
		// The counterpart to the failures: a good reply without documents must not offer a retry.
		QTest::newRow("empty list") << QString::fromStdString(JsonReply(R"({"documents":[]})")) << false;
	}

	void aFailedListSaysSoAndItsRetryLoadsIt()
	{
		QFETCH(QString, reply);
		QFETCH(bool, failed);
		documents(Documents(2));
		// The rule answers once. The retry therefore gets the double's own reply with the two
		// documents.
		rule(Rule("GET", "/api/v1/documents", reply.toStdString(), 1));
		open();
		QCOMPARE(d->ui->listWidget->count(), 0);
		QVERIFY(d->ui->loadingWidget_2->isHidden());
		QVERIFY(notices->texts.isEmpty());
		QLabel *label = d->ui->listLabel;
		if (!failed) {
			QCOMPARE(label->text(), U("还未添加过课件"));
			QCOMPARE(LinkInLabel(label), QPoint(-1, -1));
			return;
		}
		QVERIFY2(label->text().startsWith(U("课件列表加载失败")), qPrintable(label->text()));
		QVERIFY(!label->text().contains(U("还未添加过课件")));

		/* The lecturer clicks the blue link. */
		const QPoint link = LinkInLabel(label);
		QVERIFY2(link != QPoint(-1, -1), "the retry link is not drawn");
		// Taken before the click, so that the count below proves that one click asks for the list
		// exactly once.
		const long long since = LastSeq(*pd);
		QVERIFY(XClick(label, link));
		QVERIFY(Spin([&] { return RowNames(d) == QStringList({"doc1.pdf", "doc2.pdf"}); }));
		QCOMPARE(label->text(), U("已添加课件 "));
		QCOMPARE(listRequests(since).size(), 1);
		QVERIFY(notices->texts.isEmpty());
	}

	/* ---- uploading ---- */

	void uploadThroughTheFileDialogToAPreviewedDocument()
	{
		documents("[]");
		/* The list before the page list, so row 0 is current. */
		QByteArray pageList;
		// The page list is plain text with one picture address per line; its three lines are what
		// makes the counter read "1/3".
		for (int k = 1; k <= 3; k++)
			pageList += QByteArray::fromStdString(pd->foreignUrl()) + "/docs/D1/p" + QByteArray::number(k) + ".png\n";
		rule(Rule("GET", "/docs/D1/pages.txt", BodyReply(pageList, "text/plain", 1500)));
		// The reply waits 400 ms after the file has been sent, which keeps the strip at 100% long
		// enough for the 5 ms watcher below to see it.
		rule(Rule("POST", "/api/v1/documents", "{\"status\":200,\"json\":{\"result\":\"ok\",\"document_no\":\"D1\"},"
						       "\"delay_ms\":400}"));
		open();
		/* The double's own reply to the upload records the document. */
		QVERIFY(pd->setDocuments(R"([{"document_no":"D1","id":1,"original_name":"notes.pdf","status":"0","pages":3}])"));
		const QString path = file("notes.pdf", 256 * 1024);
		QString title, filters;
		// Registered before the click, because the file dialog is modal and click() does not
		// return until it has closed.
		WhenShown<QFileDialog>([&](QFileDialog *dialog) {
			title = dialog->windowTitle();
			filters = dialog->nameFilters().join("|");
			dialog->selectFile(path);
			// QFileDialog::accept() is protected, so it is called by name through the meta-object.
			QMetaObject::invokeMethod(dialog, "accept");
		});
		QStringList seen;
		// Keeps a state only when it differs from the last one, as "text|percentage"; the part
		// after the bar is empty while the percentage is hidden.
		auto note = [&] {
			const QString state = StripText(d) + "|" +
					      (d->ui->progressBarMiddleButton->isHidden()
						       ? QString()
						       : d->ui->progressBarMiddleButton->text());
			if (seen.isEmpty() || seen.last() != state)
				seen << state;
		};
		QTimer watcher;
		connect(&watcher, &QTimer::timeout, note);
		watcher.start(5);
		d->ui->progressBarLeftButton->click();
		QVERIFY(Spin([&] { return d->ui->pageLabel->text() == U("1/3 页"); }, 20000));
		watcher.stop();
		note();

		QCOMPARE(title, U("选择课件 "));
		QCOMPARE(filters, U("课件 (*.ppt *.pptx *.pdf)"));
		const QString uploading = U("上传中...");
		const QString converting = U("正在转码中 ");
		// The strip is sampled, so a short state can be missed. That is why only these states and
		// the order of 25% before 50% are checked, not the whole sequence.
		QVERIFY2(seen.contains(uploading + "|100%"), qPrintable(seen.join(", ")));
		QVERIFY2(seen.contains(converting + "|25%"), qPrintable(seen.join(", ")));
		QVERIFY2(seen.contains(converting + "|50%"), qPrintable(seen.join(", ")));
		QVERIFY2(seen.indexOf(converting + "|25%") < seen.indexOf(converting + "|50%"), qPrintable(seen.join(", ")));
		QVERIFY(StripIdle(d));
		QCOMPARE(RowNames(d), QStringList{"notes.pdf"});
		QCOMPARE(d->ui->listWidget->currentRow(), 0);
		QVERIFY(d->ui->presentationButton2->isVisible());
		QVERIFY(!d->ui->prevButton->isEnabled());
		QVERIFY(d->ui->nextButton->isEnabled());
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(1)); }));
	}

	void anUploadedDocumentIsSelectedAndInView_data()
	{
		QTest::addColumn<int>("before");
		QTest::addColumn<QString>("late");
		/* Which reply comes last after the conversion: the page list or
		 * the reloaded list. */
		QTest::newRow("the only one, pages last") << 0 << "pages";
		QTest::newRow("below nine, list last") << 9 << "list";
		// With ten to a list page the thirteenth document is on page 2, so its row 12 exists only
		// after that page has been loaded as well.
		QTest::newRow("on the second list page") << 12 << "pages";
	}

	void anUploadedDocumentIsSelectedAndInView()
	{
		QFETCH(int, before);
		QFETCH(QString, late);
		/* The pointer off the list: a row under it has its own colour. */
		QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), "0", "0"}) == 0);
		documents(Documents(before));
		open();
		// The double numbers an upload after the documents it holds: with nine there, the new one
		// is D10 and stands last, in row 9. The checks on the row and its number below rest on
		// this.
		const QString number = QString("D%1").arg(before + 1);
		// The delaying rule is added only now, after open(), so it slows the replies that follow
		// the conversion and not the first list.
		if (late == "pages") {
			QByteArray list;
			for (int k = 1; k <= 3; k++)
				list += QByteArray::fromStdString(pd->foreignUrl()) + "/docs/" + number.toUtf8() + "/p" +
					QByteArray::number(k) + ".png\n";
			rule(Rule("GET", ("/docs/" + number + "/pages.txt").toStdString(), BodyReply(list, "text/plain", 1500)));
		} else {
			std::string rows;
			// Builds the reloaded first page by hand with the new document in its place: for nine
			// before, doc1.pdf to doc9.pdf and then new.pdf.
			for (int i = 1; i <= std::min(before + 1, 10); i++)
				rows += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"document_no\":\"D" +
					std::to_string(i) + "\",\"original_name\":\"" +
					(i == before + 1 ? std::string("new.pdf") : "doc" + std::to_string(i) + ".pdf") + "\"}";
			rule(R"({"match":{"method":"GET","path":"/api/v1/documents","query_contains":"page=1"},)"
			     R"("reply":{"status":200,"json":{"documents":[)" + rows + R"(]},"delay_ms":1500}})");
		}
		d->startUpload(file("new.pdf"));
		QListWidget *list = d->ui->listWidget;
		QVERIFY(Spin([&] { return RowNames(d).contains("new.pdf") && d->ui->pageLabel->text() == U("1/3 页"); },
			     20000));
		const int row = RowNames(d).indexOf("new.pdf");
		QCOMPARE(row, before);
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(1)); }));
		QCOMPARE(Row(d, row)->documentNo(), number);
		// The picture's colour depends on the page number alone and would be the same for another
		// document, so the address has to tell whose page is shown.
		QVERIFY(d->pageNodes.first().url.contains("/docs/" + number + "/"));

		/* The preview's document is the current row, shown as chosen and in
		 * view; no other row looks chosen. */
		QCOMPARE(list->currentRow(), row);
		QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->item(row)});
		/* In view top to bottom (rows are a few pixels wider than a
		 * viewport beside its scroll bar). */
		const QRect shown = list->visualItemRect(list->item(row));
		// bottom() is the last pixel inside the rectangle, hence the strict comparison: in a
		// viewport 300 pixels high a row may end at 299.
		QVERIFY2(shown.top() >= 0 && shown.bottom() < list->viewport()->height(),
			 qPrintable(QString("row at %1..%2").arg(shown.top()).arg(shown.bottom())));
		QCOMPARE(RowBackground(d, row), SelectedRow);
		if (row > 0) {
			// Row 0 may have been scrolled out when the new row was brought into view, and its
			// colour can only be read while it is visible.
			list->scrollToTop();
			QVERIFY(RowBackground(d, 0) != SelectedRow);
		}
	}

	void cancellingAnUploadEndsItAtOnce()
	{
		rule(Rule("POST", "/api/v1/documents", JsonReply(R"({"result":"ok","document_no":"D1"})", 3000)));
		open();
		const long long since = LastSeq(*pd);
		d->startUpload(file("late.pdf"));
		QVERIFY(d->ui->progressBarCancleButton->isVisible());
		// Waits until the double has the upload, so the cancel meets a request whose reply is
		// still outstanding and not one that was never sent.
		QVERIFY(Spin([&] { return !Requests(*pd, since, "/api/v1/documents").isEmpty(); }));
		d->ui->progressBarCancleButton->click();
		// Checked without running the event loop in between: the strip must be at rest as soon as
		// the click returns.
		QVERIFY(StripIdle(d));

		/* A list asked after the cancel and answered after the upload's
		 * reply would have come. */
		rule(Rule("GET", "/api/v1/documents", JsonReply(R"({"documents":[]})", 3500)));
		d->refreshPPTList();
		QVERIFY(Spin([&] { return d->ui->loadingWidget_2->isHidden(); }));
		QVERIFY(StripIdle(d));
		QVERIFY(notices->texts.isEmpty());
		// A late upload reply that was still acted on would start the conversion and ask for its
		// status.
		QVERIFY(RequestsEndingWith(*pd, "/status", since).isEmpty());
	}

	/* ---- the preview ---- */

	void previewPagesAndTheirArrows_data()
	{
		QTest::addColumn<int>("pages");
		QTest::addColumn<int>("nexts");
		QTest::addColumn<QString>("counter");
		QTest::addColumn<bool>("previous");
		QTest::addColumn<bool>("next");
		QTest::newRow("one page") << 1 << 1 << U("1/1 页") << false << false;
		QTest::newRow("three, at once") << 3 << 0 << U("1/3 页") << false << true;
		QTest::newRow("three, two nexts") << 3 << 2 << U("3/3 页") << true << false;
		// The third click meets a disabled button, and click() does nothing on one, so the counter
		// stays on the last page.
		QTest::newRow("three, three nexts") << 3 << 3 << U("3/3 页") << true << false;
	}

	void previewPagesAndTheirArrows()
	{
		QFETCH(int, pages);
		QFETCH(int, nexts);
		QFETCH(QString, counter);
		QFETCH(bool, previous);
		QFETCH(bool, next);
		documents(Documents(1, pages));
		open();
		ClickRow(d, 0);
		QVERIFY(Spin([&] { return d->ui->pageLabel->text() == QString("1/%1 页").arg(pages); }));
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(1)); }));
		for (int i = 0; i < nexts; i++)
			d->ui->nextButton->click();
		QCOMPARE(d->ui->pageLabel->text(), counter);
		QCOMPARE(d->ui->prevButton->isEnabled(), previous);
		QCOMPARE(d->ui->nextButton->isEnabled(), next);
		// Clicks past the end do not count: three on three pages give min(3, 2) + 1 = 3, and one
		// on a single page gives min(1, 0) + 1 = 1.
		const int shown = std::min(nexts, pages - 1) + 1;
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(shown)); }));
		if (shown > 1) {
			d->ui->prevButton->click();
			QCOMPARE(d->ui->pageLabel->text(), QString("%1/%2 页").arg(shown - 1).arg(pages));
			QVERIFY(d->ui->nextButton->isEnabled());
		}
	}

	void aDocumentWithoutPagesFetchesNoPicture()
	{
		documents(Documents(1));
		rule(Rule("GET", "/docs/D1/pages.txt", BodyReply(QByteArray())));
		open();
		const long long since = LastSeq(*pd);
		ClickRow(d, 0);
		// The counter starts at 1 even when there are no pages, and the loading sign stays because
		// no picture will replace it.
		QVERIFY(Spin([&] { return d->ui->pageLabel->text() == U("1/0 页"); }));
		QVERIFY(!d->ui->prevButton->isEnabled() && !d->ui->nextButton->isEnabled());
		QVERIFY(d->ui->loadingWidget->isVisible());
		QTest::qWait(100);
		QCOMPARE(RequestsEndingWith(*pd, ".png", since).size(), 0);
	}

	void aLatePictureNeverShowsUnderAnotherPage()
	{
		documents(Documents(1, 3));
		rule(Rule("GET", "/docs/D1/p2.png", BodyReply(pageImagePng(2), "image/png", 1000)));
		open();
		ClickRow(d, 0);
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(1)); }));
		const long long since = LastSeq(*pd);
		// Both clicks come without the event loop running between them, so page 3 is current
		// before page 2's delayed picture can arrive.
		d->ui->nextButton->click();
		d->ui->nextButton->click();
		QCOMPARE(d->ui->pageLabel->text(), U("3/3 页"));
		QVERIFY(Spin([&] { return Centre(d->ui->previewLabel) == QColor(pageColour(3)); }));
		/* Page 2's reply comes after page 3's and is dropped. */
		QVERIFY(Spin([&] { return RequestsEndingWith(*pd, "p2.png", since).size() == 1; }));
		// Waits until no request is open. Checking the colour sooner would prove nothing, as page
		// 2's reply might still be on its way.
		QVERIFY(Spin([&] { return d->client->pendingCount() == 0; }));
		QCOMPARE(Centre(d->ui->previewLabel), QColor(pageColour(3)));
		QVERIFY(d->ui->loadingWidget->isHidden());
	}

	/* ---- removal ---- */

	void removalAsksFirstAndTakesOnlyItsRow()
	{
		documents(Documents(3));
		open();
		QCOMPARE(RowNames(d), (QStringList{"doc1.pdf", "doc2.pdf", "doc3.pdf"}));
		const long long since = LastSeq(*pd);

		// The recorder now dismisses the question by its close button, which must count as a no.
		// It closes the box from a timer while the click is still inside it, so the result can be
		// checked on the next lines.
		notices->ok = false;
		Row(d, 1)->ui->removeButton->click();
		QCOMPARE(notices->texts, QStringList{U("确认要从课件库中删除？删除后不可恢复，请慎重选择！")});
		QCOMPARE(RowNames(d), (QStringList{"doc1.pdf", "doc2.pdf", "doc3.pdf"}));

		notices->ok = true;
		Row(d, 1)->ui->removeButton->click();
		// The row goes at once, before the service has answered; the reload that follows must
		// leave the same two rows.
		QCOMPARE(RowNames(d), (QStringList{"doc1.pdf", "doc3.pdf"}));
		/* The service's "ok" reloads the list, which no longer holds it. */
		QVERIFY(Spin([&] { return !listRequests(since).isEmpty() && d->ui->loadingWidget_2->isHidden() &&
					  RowNames(d) == QStringList({"doc1.pdf", "doc3.pdf"}); }));
		// Exactly one removal for D2 and one in total: `since` was taken before the dismissed
		// question, so a request sent in spite of it would show here.
		QCOMPARE(Requests(*pd, since, "/api/v1/documents/D2/delete").size(), 1);
		QVERIFY(RequestsEndingWith(*pd, "/delete", since).size() == 1);

		/* Refused: the message, and the row back from the list. */
		rule(Rule("POST", "/api/v1/documents/D3/delete", JsonReply(R"({"result":"fail"})")));
		notices->texts.clear();
		// Row 1 is doc3.pdf by now, because doc2.pdf has gone.
		Row(d, 1)->ui->removeButton->click();
		QCOMPARE(RowNames(d), QStringList{"doc1.pdf"});
		QVERIFY(Spin([&] { return notices->texts.contains(U("删除失败")); }));
		QVERIFY(Spin([&] { return RowNames(d) == QStringList({"doc1.pdf", "doc3.pdf"}); }));
	}

	void removingTheLastRowPutsTheInactiveButtonBack()
	{
		documents(Documents(1));
		open();
		ClickRow(d, 0);
		QVERIFY(Spin([&] { return d->ui->presentationButton2->isVisible(); }));
		Row(d, 0)->ui->removeButton->click();
		QCOMPARE(d->ui->listWidget->count(), 0);
		QVERIFY(d->ui->presentationButton1->isVisible());
		QVERIFY(!d->ui->presentationButton2->isVisible());
		QVERIFY(d->ui->pageLabel->text().isEmpty());
		QVERIFY(!d->ui->prevButton->isEnabled() && !d->ui->nextButton->isEnabled());
	}

	/* ---- presentation ---- */

	void presentingHandsACopyOfThePagesToTheMainWindow()
	{
		mw::ChooseCourse();
		// Opened before the hand-out window, since open() passes the current main window on as its
		// context.
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		documents(Documents(2, 4));
		open();
		ClickRow(d, 1);
		QVERIFY(Spin([&] { return d->ui->pageLabel->text() == U("1/4 页"); }));
		// Copied before the click, because presenting closes the window and its own list goes with
		// it.
		const QList<PPTFileNode> pages = d->pageNodes;
		QSignalSpy destroyed(d, &QObject::destroyed);
		d->ui->presentationButton2->click();
		// The window may be destroyed during the click itself. The spy has then counted the signal
		// already, and a wait for another would run into its time-out.
		QVERIFY(destroyed.count() == 1 || destroyed.wait(5000));
		QVERIFY(mw::Log().Contains("ppt Demonstration Click"));
		QVERIFY(mw::Log().Contains("ppt Window Close"));

		QVERIFY(!w->pptNodes.isEmpty());
		const PptNode &node = w->pptNodes.last();
		QCOMPARE(node.pages.size(), pages.size());
		for (int i = 0; i < pages.size(); i++)
			QCOMPARE(node.pages[i].url, pages[i].url);
		QVERIFY(ziz_scene_find_source(w->GetCurrentScene(), "ppt"));
		// The main window stays open until cleanupTestCase(), so the source is taken out again for
		// the tests that follow.
		w->removePPTSource();
	}

	void presentingWithoutACurrentRowOnlyLogs()
	{
		documents(Documents(2));
		open();
		ClickRow(d, 0);
		QVERIFY(Spin([&] { return d->ui->presentationButton2->isVisible(); }));
		// Takes the current row away while the active button is still showing, the one state in
		// which it can be clicked with nothing to present.
		d->ui->listWidget->setCurrentRow(-1);
		mw::Log().Clear();
		d->ui->presentationButton2->click();
		QVERIFY(d);
		QVERIFY(d->isVisible());
		QCOMPARE(mw::Log().Count("ppt Demonstration Click"), 1);
		QVERIFY(!mw::Log().Contains("ppt Window Close"));
	}

	/* ---- text, dragging, closing ---- */

	void aNameShowsAsWrittenNeverAsMarkup()
	{
		documents(R"([{"document_no":"D1","id":1,"original_name":"<b>x</b>"}])");
		open();
		QLabel *name = Row(d, 0)->ui->filenameLabel;
		QCOMPARE(name->text(), QString("<b>x</b>"));
		QCOMPARE(name->textFormat(), Qt::PlainText);
		/* Eight characters wide on the screen, not one bold "x". */
		const QImage shot = d->grab(QRect(name->mapTo(d, QPoint(0, 0)), name->size())).toImage();
		// Finds the rightmost dark pixel. The eight characters as written reach past the width of
		// four "x", which a single bold one would not.
		int right = 0;
		for (int x = 0; x < shot.width(); x++)
			for (int y = 0; y < shot.height(); y++)
				if (shot.pixelColor(x, y).lightness() < 160)
					right = std::max(right, x);
		QVERIFY2(right > name->fontMetrics().horizontalAdvance("xxxx"), qPrintable(QString::number(right)));
	}

	void onlyTheTopBandDragsTheWindow()
	{
		open();
		d->move(100, 100);
		// The window system may carry out a move later, so the position is waited for before it
		// serves as the starting point.
		QVERIFY(Spin([&] { return d->pos() == QPoint(100, 100); }));
		const QPoint start = d->pos();

		/* Pressed 130 pixels down, on the frame left of the list. */
		QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, QPoint(5, 130));
		// Built by hand so that the move carries the left button as held down, as a real drag
		// does.
		QMouseEvent below(QEvent::MouseMove, QPoint(45, 170), d->mapToGlobal(QPoint(45, 170)), Qt::NoButton,
				  Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(d, &below);
		QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, QPoint(45, 170));
		QCOMPARE(d->pos(), start);

		QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
		QMouseEvent across(QEvent::MouseMove, QPoint(340, 50), d->mapToGlobal(QPoint(340, 50)), Qt::NoButton,
				   Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(d, &across);
		QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, QPoint(340, 50));
		// The window follows the pointer's way exactly: from (300, 20) to (340, 50) is 40 to the
		// right and 30 down.
		QVERIFY(Spin([&] { return d->pos() == start + QPoint(40, 30); }));
	}

	void closingWhileConvertingAsksNothingMore()
	{
		rule(Rule("GET", "/api/v1/documents/D1/status", JsonReply(R"({"status":"0","progress":0.25})", 700)));
		open();
		// Puts the window straight into the converting state and asks for the status once, without
		// an upload. The 700 ms reply is then still pending when the window closes.
		d->documentNo = "D1";
		d->converting = true;
		d->checkUploadTimeout();
		QVERIFY(Spin([&] { return !RequestsEndingWith(*pd, "/D1/status").isEmpty(); }));
		QSignalSpy destroyed(d, &QObject::destroyed);
		d->ui->closeButton->click();
		QVERIFY(destroyed.count() == 1 || destroyed.wait(5000));
		// Taken after the window is gone, so the requests it rightly made before closing are not
		// counted.
		const long long closedAt = LastSeq(*pd);
		/* Past the pending reply and the next tick. */
		QTest::qWait(2300);
		QVERIFY(Requests(*pd, closedAt).isEmpty());
		QVERIFY(mw::Log().Contains("ppt Window Close"));
	}
};

MW_TEST_MAIN(TestHandoutDialog)
#include "test-handout-dialog.moc"
