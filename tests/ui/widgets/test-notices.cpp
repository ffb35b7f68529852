/* The notices: a MivMessageBox only ever closes, and the poor-network bubble
 * hides itself a fixed time after it was last shown. */

#include "RMessageBox.hpp"
#include "modal-driver.hpp"
#include "ui-test-main.hpp"

#include <QBitmap>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

class NoticesTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		/* A box that only a deadline closed would fake a "closed" answer. */
		const int timeouts = WhenShownTimeouts();
		WhenShownTimeouts() = 0;
		QCOMPARE(timeouts, 0);
	}

	void mivBoxEveryButtonEndsExecWithZero_data();
	void mivBoxEveryButtonEndsExecWithZero();
	void mivBoxSetTextKeepsVisibility();
	void mivBoxDeleteOnCloseIsGone();
	void mivBoxButtonRowDoesNotDrag();

	void tipsWindowAndMask();
	void tipsHideTimerRestartsOnEveryShow();
	void tipsTimerHidesAndStops();
	void tipsClickHidesAtOnce();
};

void NoticesTest::mivBoxEveryButtonEndsExecWithZero_data()
{
	QTest::addColumn<QString>("button");
	QTest::addColumn<bool>("linkMicDialog");
	for (bool linkMic : {false, true}) {
		const char *kind = linkMic ? "link-mic dialog" : "notice";
		QTest::addRow("%s: ok", kind) << "okButton" << linkMic;
		QTest::addRow("%s: no", kind) << "noButton" << linkMic;
		QTest::addRow("%s: close", kind) << "closeButton" << linkMic;
	}
}

/* The link-mic type dialog is the notice's form and behaviour under its own
 * class: the same rows hold for both. */
void NoticesTest::mivBoxEveryButtonEndsExecWithZero()
{
	QFETCH(QString, button);
	QFETCH(bool, linkMicDialog);

	const QString text = QStringLiteral("确认要从课件库中删除？");
	std::unique_ptr<MivMessageBox> box(linkMicDialog ? new MivLinkMicTypeDialog(nullptr, text)
							 : new MivMessageBox(nullptr, text));
	QCOMPARE(qobject_cast<MivLinkMicTypeDialog *>(box.get()) != nullptr, linkMicDialog);
	QVERIFY(box->isWindow());
	QVERIFY(box->windowFlags().testFlag(Qt::FramelessWindowHint));
	QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	QCOMPARE(box->ui->textBox->toPlainText(), text);
	bool okClicked = false;
	connect(box->ui->okButton, &QPushButton::clicked, this, [&]() { okClicked = true; });

	WhenShown<MivMessageBox>([&](MivMessageBox *shown) {
		QTest::mouseClick(shown->findChild<QAbstractButton *>(button), Qt::LeftButton);
	});
	QCOMPARE(box->exec(), 0);
	QVERIFY(box->isHidden());
	QCOMPARE(okClicked, button == QLatin1String("okButton"));
}

void NoticesTest::mivBoxSetTextKeepsVisibility()
{
	MivMessageBox box(nullptr, QStringLiteral("当前直播连接质量不佳"));
	box.hide();
	box.setText(QStringLiteral("<b>已断开连接。</b> 重新连接..."));
	QVERIFY(box.isHidden());
	QCOMPARE(box.ui->textBox->toPlainText(), QStringLiteral("<b>已断开连接。</b> 重新连接..."));

	box.show();
	box.setText(QStringLiteral("连接断开,重新连接 3 秒(尝试 1 次)"));
	QVERIFY(box.isVisible());
	QCOMPARE(box.ui->textBox->toPlainText(), QStringLiteral("连接断开,重新连接 3 秒(尝试 1 次)"));
}

void NoticesTest::mivBoxDeleteOnCloseIsGone()
{
	auto *box = new MivMessageBox(nullptr, QStringLiteral("sign-in failed"));
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->ui->noButton->hide();
	box->ui->okButton->setGeometry(280, 0, 90, 30);
	box->show();
	QPointer<MivMessageBox> guard(box);

	QTest::mouseClick(box->ui->okButton, Qt::LeftButton);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(guard.isNull());
}

void NoticesTest::mivBoxButtonRowDoesNotDrag()
{
	MivMessageBox box(nullptr, QString());
	box.show();
	box.move(150, 150);
	QVERIFY(QTest::qWaitForWindowExposed(&box));

	const struct {
		QPoint press;
		QPoint shift;
	} cases[] = {{QPoint(100, 15), QPoint(30, 20)}, {QPoint(100, 121), QPoint(0, 0)}};

	for (const auto &c : cases) {
		const QPoint before = box.pos();
		QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, c.press);
		const QPoint to = c.press + QPoint(30, 20);
		QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(box.mapToGlobal(to)), Qt::NoButton,
				 Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(&box, &move);
		QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, to);
		QCOMPARE(box.pos() - before, c.shift);
	}
}

void NoticesTest::tipsWindowAndMask()
{
	QWidget mainWindow;
	NetworkTipsWidget tips(&mainWindow);
	tips.hide();

	QVERIFY(tips.isWindow());
	QCOMPARE(tips.windowFlags() & Qt::WindowType_Mask, Qt::ToolTip);
	QVERIFY(tips.windowFlags().testFlag(Qt::FramelessWindowHint));
	QCOMPARE(tips.size(), QSize(236, 107));

	/* Clipped to the bubble: its corners and the sides of the pointer are out. */
	const QRegion mask = tips.mask();
	QVERIFY(!mask.isEmpty());
	QVERIFY(mask.contains(QPoint(118, 50)));
	QVERIFY(mask.contains(QPoint(118, 100)));
	QVERIFY(!mask.contains(QPoint(0, 0)));
	QVERIFY(!mask.contains(QPoint(10, 104)));

	QLabel *label = tips.findChild<QLabel *>();
	QVERIFY(label);
	QCOMPARE(label->text(), QStringLiteral("当前网络环境较差，可能会影响直\n播效果"));
	QCOMPARE(label->textFormat(), Qt::PlainText);
}

void NoticesTest::tipsHideTimerRestartsOnEveryShow()
{
	NetworkTipsWidget tips(nullptr);
	QTimer *timer = tips.findChild<QTimer *>();
	QVERIFY(timer);
	QVERIFY(!timer->isActive());

	tips.showEvent();
	QVERIFY(tips.isVisible());
	QVERIFY(timer->isActive());
	QCOMPARE(timer->interval(), 5000);

	/* Run down by more than a coarse timer's 5 % slack, so a restart is visible. */
	QTRY_VERIFY(timer->remainingTime() < 5000 - 600);
	const int remainingBefore = timer->remainingTime();
	tips.showEvent();
	/* The second call starts the full wait again. */
	QVERIFY(timer->isActive());
	QCOMPARE(timer->interval(), 5000);
	QVERIFY(timer->remainingTime() > remainingBefore);
	QVERIFY(tips.isVisible());
}

void NoticesTest::tipsTimerHidesAndStops()
{
	NetworkTipsWidget tips(nullptr);
	QTimer *timer = tips.findChild<QTimer *>();
	tips.showEvent();
	QVERIFY(tips.isVisible());

	/* What the expiry does, without waiting the full five seconds. */
	QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
	QVERIFY(tips.isHidden());
	QVERIFY(!timer->isActive());
}

void NoticesTest::tipsClickHidesAtOnce()
{
	NetworkTipsWidget tips(nullptr);
	QTimer *timer = tips.findChild<QTimer *>();
	tips.showEvent();
	QVERIFY(QTest::qWaitForWindowExposed(&tips));

	/* Run down by more than a coarse timer's 5 % slack, so a restart is visible. */
	QTRY_VERIFY(timer->remainingTime() < 5000 - 600);
	const int remainingBefore = timer->remainingTime();

	QTest::mouseClick(&tips, Qt::LeftButton, Qt::NoModifier, QPoint(118, 50));
	QVERIFY(tips.isHidden());
	/* The timer runs on; its expiry just hides again. */
	QVERIFY(timer->isActive());

	tips.showEvent();
	QVERIFY(tips.isVisible());
	QCOMPARE(timer->interval(), 5000);
	QVERIFY(timer->remainingTime() > remainingBefore);
}

ZIZ_UI_TEST_MAIN(NoticesTest)
#include "test-notices.moc"
