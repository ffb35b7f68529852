/* The platform's confirmation boxes: what their answers return, that nothing
 * hangs whatever ends them, and that a TextMessageBox is gone after exec(). */

#include "RMessageBox.hpp"
#include "modal-driver.hpp"
#include "ui-test-main.hpp"
#include "wm-close.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

class ConfirmBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		/* A box that only a deadline closed would fake a "closed" answer. */
		const int timeouts = WhenShownTimeouts();
		WhenShownTimeouts() = 0;
		QCOMPARE(timeouts, 0);
	}

	void rmessageboxAnswers_data();
	void rmessageboxAnswers();
	void rmessageboxWindowManagerCloseGivesZero();
	void rmessageboxParentDestroyedWhileWaiting();
	void rmessageboxLayout();
	void rmessageboxDrag();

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
	bool sent = false;
	WhenShown<RMessageBox>([&](RMessageBox *box) {
		/* A window manager only ever asks a mapped window to close. */
		if (QTest::qWaitForWindowExposed(box))
			sent = SendWindowManagerClose(box);
	});

	const int result = RMessageBox::message(nullptr, QString(), QStringLiteral("text"), true);
	QVERIFY(sent);
	QCOMPARE(result, 0);
}

void ConfirmBoxesTest::rmessageboxParentDestroyedWhileWaiting()
{
	QWidget *parent = new QWidget;
	parent->resize(400, 300);
	parent->show();

	WhenShown<RMessageBox>([&](RMessageBox *) { delete parent; });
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
		QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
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
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(guard.isNull());
	}
}

ZIZ_UI_TEST_MAIN(ConfirmBoxesTest)
#include "test-confirm-boxes.moc"
