/* The platform's confirmation boxes: what their answers return, that nothing
 * hangs whatever ends them, and that a TextMessageBox is gone after exec(). */

#include "RMessageBox.hpp"
#include "modal-driver.hpp"
#include "ui-test-main.hpp"
#include "wm-close.hpp"

#include <QComboBox>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <ziz-fixtures/util.hpp>
#include <ziz.h>
#include <ziz-source-info.h>

#include <vector>

// Slots that block in a box arm WhenShown first: its timer fires inside the box's own event loop,
// reads what is shown into locals and presses a button, and the checks follow once the blocking
// call has returned. cleanup() runs after every data row, so a timeout fails the row it belongs
// to.
class ConfirmBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		/* A box that only a deadline closed would fake a "closed" answer. */
		const int timeouts = WhenShownTimeouts();
		// Reset before the compare: QCOMPARE leaves the function on failure, and a count left over
		// would fail the next row too.
		WhenShownTimeouts() = 0;
		QCOMPARE(timeouts, 0);
	}

	void rmessageboxAnswers_data();
	void rmessageboxAnswers();
	void rmessageboxWindowManagerCloseGivesZero();
	void rmessageboxParentDestroyedWhileWaiting();
	void rmessageboxLayout();
	void rmessageboxDrag();

	void selectBoxAnswers_data();
	void selectBoxAnswers();
	void monitorBoxWritesTheChosenScreen_data();
	void monitorBoxWritesTheChosenScreen();

	void downloadBoxEnds_data();
	void downloadBoxEnds();

	void textBoxExec_data();
	void textBoxExec();
	void textBoxParentIsChildWidget();
	void textBoxDragOnlyOutsideButtonRow();
};

enum class Press { Ok, Cancel, Close };

Q_DECLARE_METATYPE(Press)

void ConfirmBoxesTest::rmessageboxAnswers_data()
{
	QTest::addColumn<bool>("showCancel");
	QTest::addColumn<Press>("press");
	QTest::addColumn<int>("expected");

	// Confirm is 1, cancel 2 and the close cross 0; the cross has a row with and without the
	// cancel button because its answer must not depend on it.
	QTest::newRow("confirm") << false << Press::Ok << 1;
	QTest::newRow("cancel") << true << Press::Cancel << 2;
	QTest::newRow("close cross") << false << Press::Close << 0;
	QTest::newRow("close cross with cancel") << true << Press::Close << 0;
}

void ConfirmBoxesTest::rmessageboxAnswers()
{
	QFETCH(bool, showCancel);
	QFETCH(Press, press);
	QFETCH(int, expected);

	// Starts as the opposite of what is expected, so the compare passes only if the driver ran and
	// read the button: with showCancel true it starts false.
	bool cancelVisible = !showCancel;
	WhenShown<RMessageBox>([&](RMessageBox *box) {
		cancelVisible = box->findChild<QPushButton *>("cancleButton")->isVisible();
		const char *name = press == Press::Ok ? "okButton" : press == Press::Cancel ? "cancleButton" : "closeButton";
		QTest::mouseClick(box->findChild<QAbstractButton *>(name), Qt::LeftButton);
	});

	QPointer<RMessageBox> seen;
	const int result = RMessageBox::message(nullptr, QStringLiteral("提示"), QStringLiteral("text"), showCancel);
	QCOMPARE(result, expected);
	QCOMPARE(cancelVisible, showCancel);

	/* The box is scheduled for deletion and goes with the next event pass. */
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	for (QWidget *w : QApplication::allWidgets())
		QVERIFY(!qobject_cast<RMessageBox *>(w));
}

void ConfirmBoxesTest::rmessageboxWindowManagerCloseGivesZero()
{
	// Stays false unless the window was exposed and SendWindowManagerClose() reported success; the
	// 0 alone would not show that the close request ended the box.
	bool sent = false;
	WhenShown<RMessageBox>([&](RMessageBox *box) {
		/* A window manager only ever asks a mapped window to close. */
		if (QTest::qWaitForWindowExposed(box))
			sent = SendWindowManagerClose(box);
	});

	// The cancel button is on so that the two answers can be told apart: a close treated as cancel
	// would give 2 instead of 0.
	const int result = RMessageBox::message(nullptr, QString(), QStringLiteral("text"), true);
	QVERIFY(sent);
	QCOMPARE(result, 0);
}

void ConfirmBoxesTest::rmessageboxParentDestroyedWhileWaiting()
{
	// On the heap because the driver deletes it while message() is still waiting; a stack object
	// would be destroyed a second time at the end of the slot.
	QWidget *parent = new QWidget;
	parent->resize(400, 300);
	parent->show();

	WhenShown<RMessageBox>([&](RMessageBox *) { delete parent; });
	// If the box goes with its parent, the driver's QPointer turns null, which counts as ended, so
	// no timeout is recorded.
	QCOMPARE(RMessageBox::message(parent, QStringLiteral("t"), QStringLiteral("text"), false), 0);
}

void ConfirmBoxesTest::rmessageboxLayout()
{
	QSize shortSize, longSize;
	QString shownTitle, shownText;
	Qt::TextFormat format = Qt::AutoText;

	WhenShown<RMessageBox>([&](RMessageBox *box) {
		shortSize = box->size();
		shownTitle = box->findChild<QLabel *>("tittleLabel")->text();
		format = box->findChild<QLabel *>("messageLabel")->textFormat();
		QTest::mouseClick(box->findChild<QAbstractButton *>("okButton"), Qt::LeftButton);
	});
	// Markup as text: a label set to plain text shows the tags as typed, where AutoText would take
	// them as rich text.
	RMessageBox::message(nullptr, QString(), QStringLiteral("<b>x</b>"), false);

	const QString longText(200, QChar(0x76f4));
	WhenShown<RMessageBox>([&](RMessageBox *box) {
		longSize = box->size();
		shownText = box->findChild<QLabel *>("messageLabel")->text();
		QTest::mouseClick(box->findChild<QAbstractButton *>("okButton"), Qt::LeftButton);
	});
	RMessageBox::message(nullptr, QStringLiteral("标题"), longText, false);

	QVERIFY(shownTitle.isEmpty());
	QCOMPARE(format, Qt::PlainText);
	QVERIFY(shortSize.width() >= 261 && shortSize.height() >= 120);
	QVERIFY(longSize.width() > 261);
	QCOMPARE(shownText, longText);
}

void ConfirmBoxesTest::rmessageboxDrag()
{
	QPoint before, after;
	WhenShown<RMessageBox>([&](RMessageBox *box) {
		box->move(100, 100);
		before = box->pos();
		QWidget *title = box->findChild<QWidget *>("tittleWidget");
		// The press sets the grip at (40, 10); the move goes to (60, 25) in the same coordinates,
		// so the box has to follow by (20, 15).
		QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
		// Built by hand to carry what a drag carries: no button changed, the left one held. The
		// global point is worked out before the box moves, as mapToGlobal() depends on its
		// position.
		QMouseEvent move(QEvent::MouseMove, QPointF(60, 25), QPointF(box->mapToGlobal(QPoint(60, 25))),
				 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(box, &move);
		after = box->pos();
		QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(60, 25));
		Q_UNUSED(title);
		QTest::mouseClick(box->findChild<QAbstractButton *>("closeButton"), Qt::LeftButton);
	});
	RMessageBox::message(nullptr, QString(), QStringLiteral("drag"), false);
	QCOMPARE(after - before, QPoint(20, 15));
}

static const char *PressedName(Press press)
{
	return press == Press::Ok ? "okButton" : press == Press::Cancel ? "cancleButton" : "closeButton";
}

/* The three ways a box with confirm and cancel ends, and its answer. */
static void AnswerRows()
{
	// addColumn() and newRow() work on the table of the data slot now running, so this helper can
	// fill the rows of any _data slot that calls it. Values must be streamed in the order of the
	// columns.
	QTest::addColumn<Press>("press");
	QTest::addColumn<int>("expected");
	QTest::newRow("confirm") << Press::Ok << 1;
	QTest::newRow("cancel") << Press::Cancel << 2;
	QTest::newRow("close cross") << Press::Close << 0;
}

void ConfirmBoxesTest::selectBoxAnswers_data()
{
	AnswerRows();
}

void ConfirmBoxesTest::selectBoxAnswers()
{
	QFETCH(Press, press);
	QFETCH(int, expected);

	QString title, hint, confirm, cancel;
	WhenShown<RSelectMessageBox>([&](RSelectMessageBox *box) {
		title = box->findChild<QLabel *>("tittleLabel")->text();
		hint = box->findChild<QLabel *>("messageLabel")->text();
		confirm = box->findChild<QPushButton *>("okButton")->text();
		cancel = box->findChild<QPushButton *>("cancleButton")->text();
		QTest::mouseClick(box->findChild<QAbstractButton *>(PressedName(press)), Qt::LeftButton);
	});
	QCOMPARE(RSelectMessageBox::message(nullptr, QStringLiteral("提示"), QStringLiteral("重试"),
					    QStringLiteral("退出")),
		 expected);
	QCOMPARE(title, QStringLiteral("提示"));
	QCOMPARE(hint, QStringLiteral("如遇问题，请禁用其余显卡，只保留核心显卡后再试"));
	QCOMPARE(confirm, QStringLiteral("重试"));
	QCOMPARE(cancel, QStringLiteral("退出"));
}

/* A screen-capture stand-in: a "monitor" list of three screens, and the
 * settings each update handed it. */
namespace {
std::vector<long long> updates;

ziz_properties_t *MonitorProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *list =
		ziz_properties_add_list(props, "monitor", "Monitor", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
	// The values 0, 10 and 20 differ from the indexes 0, 1 and 2, so a box that stored the index
	// instead of the value would fail the test.
	for (int i = 0; i < 3; i++)
		ziz_property_list_add_int(list, QStringLiteral("屏幕 %1").arg(i + 1).toUtf8().constData(), i * 10);
	return props;
}

void RegisterMonitorType()
{
	ziz_source_info info = {};
	info.id = "test_monitor_capture";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "screen"; };
	info.create = [](ziz_data_t *, ziz_source_t *source) -> void * { return source; };
	info.destroy = [](void *) {};
	info.get_properties = MonitorProperties;
	info.update = [](void *, ziz_data_t *settings) { updates.push_back(ziz_data_get_int(settings, "monitor")); };
	ziz_register_source(&info);
}
} // namespace

void ConfirmBoxesTest::monitorBoxWritesTheChosenScreen_data()
{
	AnswerRows();
}

void ConfirmBoxesTest::monitorBoxWritesTheChosenScreen()
{
	QFETCH(Press, press);
	QFETCH(int, expected);

	QVERIFY(ziz_startup("en-US", nullptr, nullptr));
	RegisterMonitorType();
	ziz_data_t *settings = ziz_data_create();
	// The value 10 belongs to the second entry, so the box should open on index 1; one Down then
	// leads to index 2 with the value 20.
	ziz_data_set_int(settings, "monitor", 10);
	ziz_source_t *source = ziz_source_create("test_monitor_capture", "region", settings, nullptr);
	QVERIFY(source);
	// Drops whatever creating the source reported, so that only updates made from here on are
	// counted.
	updates.clear();

	QString title;
	QStringList entries;
	int shownIndex = -1;
	WhenShown<RSelectMonitorBox>([&](RSelectMonitorBox *box) {
		title = box->findChild<QLabel *>("tittleLabel")->text();
		for (int i = 0; i < box->monitorBox->count(); i++)
			entries << box->monitorBox->itemText(i);
		shownIndex = box->monitorBox->currentIndex();
		/* The user picks the third screen. */
		box->monitorBox->setFocus();
		QTest::keyClick(box->monitorBox, Qt::Key_Down);
		QTest::mouseClick(box->findChild<QAbstractButton *>(PressedName(press)), Qt::LeftButton);
	});
	QCOMPARE(RSelectMonitorBox::message(nullptr, settings, source), expected);

	QCOMPARE(title, QStringLiteral("全局分享设置"));
	QCOMPARE(entries, QStringList({"屏幕 1", "屏幕 2", "屏幕 3"}));
	QCOMPARE(shownIndex, 1);
	// The same 20 is expected for confirm, cancel and the close cross: the pressed button changes
	// only the answer, not the stored choice.
	QCOMPARE(ziz_data_get_int(settings, "monitor"), 20);
	// One entry exactly: a second update on confirm, or one for the screen already set, would make
	// the vector longer.
	QCOMPARE(updates, std::vector<long long>{20});

	ziz_source_release(source);
	ziz_data_release(settings);
	ziz_shutdown();
}

/* Serves one HTTP reply that announces `total` bytes and sends `sent` of
 * them, then keeps the connection open. */
class StallingServer : public QTcpServer {
public:
	QByteArray sentBody;
	StallingServer(int total, int sent) : sentBody(sent, 'x')
	{
		// No port is given, so the system picks a free one; the test reads it back through
		// serverPort().
		listen(QHostAddress::LocalHost);
		connect(this, &QTcpServer::newConnection, this, [this, total]() {
			QTcpSocket *s = nextPendingConnection();
			connect(s, &QTcpSocket::readyRead, s, [s, total, this]() {
				s->readAll();
				// With total 100000 and 4000 sent, 96000 bytes stay owing, so the download cannot
				// finish by itself and the box is still loading when a button is pressed.
				s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(total) + "\r\n\r\n" +
					 sentBody);
			});
		});
	}
};

void ConfirmBoxesTest::downloadBoxEnds_data()
{
	// The word picks the URL as well as the button: two rows load local files and end without a
	// press, two load from the server and are ended by hand.
	QTest::addColumn<QString>("how");
	QTest::addColumn<int>("expected");
	QTest::newRow("finished") << "finished" << 1;
	QTest::newRow("cancelled while loading") << "cancel" << 0;
	QTest::newRow("closed while loading") << "close" << 0;
	QTest::newRow("failed") << "failed" << 0;
}

void ConfirmBoxesTest::downloadBoxEnds()
{
	QFETCH(QString, how);
	QFETCH(int, expected);

	ziz::fixtures::TempDir dir{"download"};
	const QString target = QString::fromStdString(dir.file("setup.pkg"));
	QByteArray payload;
	for (int i = 0; i < 300000; i++)
		payload += char('a' + i % 26);
	const std::string source = dir.file("source.bin");
	QVERIFY(ziz::fixtures::writeFile(source, payload.toStdString()));
	StallingServer server(100000, 4000);

	QNetworkAccessManager manager;
	QUrl url = how == "finished"  ? QUrl::fromLocalFile(QString::fromStdString(source))
		   : how == "failed" ? QUrl::fromLocalFile(QString::fromStdString(dir.file("missing.bin")))
				     : QUrl(QStringLiteral("http://127.0.0.1:%1/setup.pkg").arg(server.serverPort()));
	QNetworkReply *reply = manager.get(QNetworkRequest(url));

	// On the heap because the box is deleted by the end of exec(), as the guard checks; the
	// pointer must not be used after that.
	auto *box = new PlannedSpeedMessageBox(nullptr, QStringLiteral("取消"), reply, target);
	QPointer<PlannedSpeedMessageBox> guard(box);
	QCOMPARE(box->cancelButton->text(), QStringLiteral("取消"));
	QCOMPARE(box->downloadLabel->text(), QStringLiteral("正在下载..."));
	if (how == "cancel" || how == "close") {
		/* Pressed while the server still owes most of the file. */
		const char *name = how == "cancel" ? "cancelButton" : "closeButton";
		WhenShown<PlannedSpeedMessageBox>([name](PlannedSpeedMessageBox *shown) {
			QTest::mouseClick(shown->findChild<QAbstractButton *>(name), Qt::LeftButton);
		});
	}
	QCOMPARE(box->exec(), expected);
	QVERIFY(guard.isNull());

	const QByteArray written = QByteArray::fromStdString(ziz::fixtures::readFile(target.toStdString()));
	if (how == "finished") {
		QCOMPARE(written, payload);
	} else if (how != "failed") {
		// The box has to abort the transfer, not merely hide: an aborted reply reports this error.
		QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
		// Any part of the 4000 bytes may have been written by then, even none, as long as what is
		// there is a true beginning of them.
		QVERIFY(server.sentBody.startsWith(written));
	}
	delete reply;
}

void ConfirmBoxesTest::textBoxExec_data()
{
	QTest::addColumn<bool>("twoButtons");
	QTest::addColumn<QString>("press");
	QTest::addColumn<int>("expected");

	QTest::newRow("one button: ok") << false << "okButton" << 1;
	QTest::newRow("one button: close") << false << "closeButton" << 0;
	QTest::newRow("two buttons: ok") << true << "okButton" << 1;
	QTest::newRow("two buttons: no") << true << "noButton" << 0;
	QTest::newRow("two buttons: close") << true << "closeButton" << 0;
}

void ConfirmBoxesTest::textBoxExec()
{
	QFETCH(bool, twoButtons);
	QFETCH(QString, press);
	QFETCH(int, expected);

	const QString text = QStringLiteral("<a href=\"x\">此操作将永久删除课程</a>");
	TextMessageBox *box = twoButtons ? new TextMessageBox(nullptr, text, QStringLiteral("确定"), QStringLiteral("取消"))
					 : new TextMessageBox(nullptr, text, QStringLiteral("确定"));
	QPointer<TextMessageBox> guard(box);
	bool destroyed = false;
	connect(box, &QObject::destroyed, this, [&]() { destroyed = true; });

	QCOMPARE(box->okButton->text(), QStringLiteral("确定"));
	QCOMPARE(box->noButton != nullptr, twoButtons);
	/* Shown as typed, never as markup. */
	QCOMPARE(box->textBox->toPlainText(), text);
	QVERIFY(box->windowFlags().testFlag(Qt::FramelessWindowHint));
	QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	QVERIFY(box->isWindow());

	WhenShown<TextMessageBox>([&](TextMessageBox *shown) {
		QTest::mouseClick(shown->findChild<QAbstractButton *>(press), Qt::LeftButton);
	});
	// The box must be deleted before exec() returns: no events are processed between this line and
	// the checks, so a deletion left to the next event pass would fail them.
	const int result = box->exec();

	QCOMPARE(result, expected);
	QVERIFY(guard.isNull());
	QVERIFY(destroyed);
}

void ConfirmBoxesTest::textBoxParentIsChildWidget()
{
	QWidget parent;
	parent.resize(600, 400);
	parent.show();

	auto *box = new TextMessageBox(&parent, QStringLiteral("请在网页中完成创建过程"), QStringLiteral("确定"));
	QPointer<TextMessageBox> guard(box);
	// With a parent the box is a plain child widget, not a window, so its position counts from the
	// parent's corner; exec() must still wait for an answer.
	QVERIFY(!box->isWindow());
	box->move(110, 115);

	QPoint shownAt;
	WhenShown<TextMessageBox>([&](TextMessageBox *shown) {
		shownAt = shown->pos();
		QTest::mouseClick(shown->okButton, Qt::LeftButton);
	});
	QCOMPARE(box->exec(), 1);
	QCOMPARE(shownAt, QPoint(110, 115));
	QVERIFY(guard.isNull());
}

void ConfirmBoxesTest::textBoxDragOnlyOutsideButtonRow()
{
	struct Case {
		// Where the left button goes down, in box coordinates; the pointer then moves by (25, 12)
		// in both cases, so the expected shift is either all of that or nothing.
		QPoint press;
		QPoint expectedShift;
	} cases[] = {
		{QPoint(200, 10), QPoint(25, 12)}, /* title strip beside the close cross */
		{QPoint(200, 130), QPoint(0, 0)},  /* button row */
	};

	for (const Case &c : cases) {
		auto *box = new TextMessageBox(nullptr, QStringLiteral("drag"), QStringLiteral("确定"));
		box->show();
		box->move(200, 200);
		QVERIFY(QTest::qWaitForWindowExposed(box));
		const QPoint before = box->pos();

		QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, c.press);
		const QPoint to = c.press + QPoint(25, 12);
		QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(box->mapToGlobal(to)), Qt::NoButton,
				 Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(box, &move);
		QCOMPARE(box->pos() - before, c.expectedShift);
		QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, to);

		QPointer<TextMessageBox> guard(box);
		box->close();
		// A deletion scheduled by close() is carried out only when deferred deletes are processed,
		// which this forces.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(guard.isNull());
	}
}

ZIZ_UI_TEST_MAIN(ConfirmBoxesTest)
#include "test-confirm-boxes.moc"
