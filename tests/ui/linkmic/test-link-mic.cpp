/* The link-mic windows, constructed by the test (the program never makes
 * them): the wait list with its rows and avatars from the platform double,
 * the live-mode dialog, the co-host window over a preview rectangle; and
 * that the live room makes none of them. */

#include "../common/shown-checks.hpp"
#include "../liveroom/liveroom-support.hpp"
#include "../liveroom/window-drive.hpp"

#include "background-widget.hpp"
#include "item-wait-line.hpp"
#include "select-live-mode-dialog.hpp"
#include "wait-line-list.hpp"

#include <QSignalSpy>

using namespace liveroom;

namespace {

// A linkType of 0 makes a video row and 1 an audio row, as the labels checked in the wait list
// test show.
ItemInfo Viewer(const char *id, const QString &nickname, const QString &avatar, int linkType = 0)
{
	ItemInfo info;
	info.userId = id;
	info.nickname = nickname;
	info.avatar = avatar;
	info.linkType = linkType;
	return info;
}

// Takes the first argument of each emission, in order. The signal watched must therefore have at
// least one argument that converts to an int.
QList<int> Numbers(const QSignalSpy &spy)
{
	QList<int> numbers;
	for (const QList<QVariant> &call : spy)
		numbers << call[0].toInt();
	return numbers;
}

/* The paths of the double's recorded requests under "/img/". */
QStringList PictureRequests(const PlatformDouble &pd)
{
	QStringList paths;
	for (const QJsonValue &request : Requests(pd, ""))
		if (request["path"].toString().startsWith("/img/"))
			paths << request["path"].toString();
	return paths;
}

} // namespace

class TestLinkMic : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;

	// Usable only once initTestCase() has started the double, whose address it reads.
	QString Avatar(const char *name) const { return QString::fromStdString(pd->siteUrl()) + "/img/" + name; }

private slots:
	void initTestCase()
	{
		// One double serves all the tests, so its request records add up over the whole run. It
		// has to be running before UsePlatform() copies its addresses into the configuration.
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		UsePlatform(*pd);
	}

	/* ---- wait list ---- */

	void waitListRowsAndTheirAvatars()
	{
		WaitLineList list;
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		QCOMPARE(list.size(), QSize(293, 357));
		QSignalSpy numbers(&list, &WaitLineList::waitNumber);
		const QImage fallback = QPixmap(":/res/images/default_avatar.png").toImage();
		// Two null images compare equal, so without this check a missing resource would let the
		// avatar comparisons below pass for nothing.
		QVERIFY(!fallback.isNull());

		list.addItem(Viewer("7", QString::fromUtf8("学员七"), Avatar("avatar-7.png")));
		list.addItem(Viewer("8", QString::fromUtf8("学员八"), Avatar("avatar-8.png"), 1));
		// The same id under another nickname: the id alone decides, so neither a row nor a signal
		// comes of it, and the numbers stay 1, 2.
		list.addItem(Viewer("7", QString::fromUtf8("又是七"), Avatar("avatar-7.png")));
		QCOMPARE(Numbers(numbers), QList<int>({1, 2}));
		QCOMPARE(list.count(), 2);
		for (int i = 0; i < 2; i++)
			QCOMPARE(list.ui.memberList->item(i)->sizeHint(), QSize(300, 50));
		ItemWaitLine *seven = list.row(0);
		// Guarded, because reset() further down is expected to delete this row. The plain pointer
		// to row 7 must not be used after deleteItem("7").
		QPointer<ItemWaitLine> eight = list.row(1);
		QCOMPARE(seven->userID(), QByteArray("7"));
		QCOMPARE(seven->ui.i_nickname->text(), QString::fromUtf8("学员七"));
		QCOMPARE(seven->ui.i_contype->text(), QString::fromUtf8("视频连麦"));
		QCOMPARE(eight->ui.i_contype->text(), QString::fromUtf8("音频连麦"));
		// The test has not run the event loop since adding the rows, so the default picture is
		// still in place.
		QCOMPARE(seven->avatar().toImage(), fallback);

		/* Row 7 goes before its picture comes: the reply touches nothing. */
		numbers.clear();
		list.deleteItem("7");
		// The signal carries the number of rows left, not the id or the index of the one removed.
		QCOMPARE(Numbers(numbers), QList<int>({1}));
		QCOMPARE(list.count(), 1);
		QCOMPARE(list.ui.memberList->count(), 1);
		QCOMPARE(list.row(0), eight.data());
		QVERIFY(pd->waitHttp("/img/avatar-7.png", 1, 5000));
		QVERIFY(pd->waitHttp("/img/avatar-8.png", 1, 5000));
		// With its row gone, this log line is the only trace of the late reply for row 7. The text
		// has to match the program's message letter for letter.
		QTRY_VERIFY(mw::Log().Contains("ItemWaitLine widget is NULL, Even wheat setPixmap errror"));
		QTRY_VERIFY(eight->avatar().toImage() != fallback);
		QStringList fetched = PictureRequests(*pd);
		// The two downloads run independently and may reach the double in either order.
		fetched.sort();
		QCOMPARE(fetched, QStringList({"/img/avatar-7.png", "/img/avatar-8.png"}));

		/* Only web addresses are fetched. */
		list.addItem(Viewer("9", QString::fromUtf8("学员九"), "file:///etc/hostname"));
		list.addItem(Viewer("10", QString::fromUtf8("学员十"), "ftp://127.0.0.1/a.png"));
		QCOMPARE(list.count(), 3);
		QCOMPARE(list.row(1)->avatar().toImage(), fallback);
		QCOMPARE(list.row(2)->avatar().toImage(), fallback);

		numbers.clear();
		list.reset();
		QCOMPARE(Numbers(numbers), QList<int>({0}));
		QCOMPARE(list.count(), 0);
		QCOMPARE(list.ui.memberList->count(), 0);
		QVERIFY(!eight);
		/* Nothing more was asked of the network. */
		QTest::qWait(0);
		// Still the two requests from the start of the test: neither the rows with other schemes
		// nor the reset added one.
		QCOMPARE(PictureRequests(*pd).size(), 2);
	}

	void waitListCloseAndDrag()
	{
		WaitLineList list;
		list.move(200, 150);
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		QCOMPARE(list.ui.hideBtn->text(), QString::fromUtf8("关闭"));
		QCOMPARE(list.ui.tag_req->text(), QString::fromUtf8("申请连麦"));
		const QPoint before = list.pos();
		// The drag starts on the header, and the whole window has to follow by the same offset. It
		// is measured from `before` rather than from 200,150, since a window manager may place the
		// window elsewhere.
		DragBy(&list, list.ui.header_widget, QPoint(100, 10), QPoint(40, 30));
		QCOMPARE(list.pos(), before + QPoint(40, 30));
		list.ui.hideBtn->click();
		QVERIFY(!list.isVisible());
	}

	/* ---- live-mode dialog ---- */

	void liveModeDialog()
	{
		// exec() blocks in an event loop of its own, so the clicks are queued first and run from
		// that loop. `before` is optional and runs while the dialog is showing; the click on `end`
		// then closes it, and its result is returned.
		auto run = [](SelectLiveModeDialog &dialog, QAbstractButton *end,
			      const std::function<void()> &before = nullptr) {
			QTimer::singleShot(0, &dialog, [&dialog, end, before]() {
				if (before)
					before();
				end->click();
			});
			return dialog.exec();
		};
		{
			SelectLiveModeDialog dialog;
			QCOMPARE(dialog.size(), QSize(453, 325));
			// Beginning without choosing a mode gives 1, the same dialog with TXLiveBtn chosen
			// gives 2, and the close button gives 0.
			QCOMPARE(run(dialog, dialog.ui.BeginLiveBtn), 1);
		}
		{
			SelectLiveModeDialog dialog;
			QImage shot;
			QString notice;
			const int result = run(dialog, dialog.ui.BeginLiveBtn, [&]() {
				dialog.ui.TXLiveBtn->click();
				// Has to be read inside the callback: once exec() has returned the dialog is
				// hidden, and isVisible() would be false for all its children.
				notice = dialog.ui.label_3->isVisible() ? dialog.ui.label_3->text() : QString();
				shot = dialog.grab().toImage();
			});
			QCOMPARE(result, 2);
			QVERIFY(notice.startsWith(QString::fromUtf8("1、请您与学员连麦时，务必使用耳机")));
			QVERIFY(notice.contains(QString::fromUtf8("\n2、连麦模式下，仅支持暂停直播5分钟内续拍")));
			QVERIFY(ShowsPicture(shot, &dialog, dialog.ui.TXLiveBtn, ":/res/images/TXLiveSelect.png"));
			QVERIFY(ShowsPicture(shot, &dialog, dialog.ui.AliyunLiveBtn, ":/res/images/AliyunLive.png"));
		}
		{
			SelectLiveModeDialog dialog;
			bool noticeShown = false;
			// Starts out as a text the label never has, so the empty string compared below must
			// really have been read from it.
			QString notice = "unset";
			QImage shot;
			const int result = run(dialog, dialog.ui.closeButton, [&]() {
				// Choosing one mode and then the other shows that the choice is exclusive: the
				// first button goes back to its plain picture, and the notice stays visible but
				// loses its text.
				dialog.ui.TXLiveBtn->click();
				dialog.ui.AliyunLiveBtn->click();
				noticeShown = dialog.ui.label_3->isVisible();
				notice = dialog.ui.label_3->text();
				shot = dialog.grab().toImage();
			});
			QCOMPARE(result, 0);
			QVERIFY(noticeShown);
			QCOMPARE(notice, QString());
			QVERIFY(ShowsPicture(shot, &dialog, dialog.ui.AliyunLiveBtn, ":/res/images/AliyunLiveSelect.png"));
			QVERIFY(ShowsPicture(shot, &dialog, dialog.ui.TXLiveBtn, ":/res/images/TXLive.png"));
		}
	}

	/* ---- co-host window ---- */

	void coHostWindowMovesAndResizesWithinThePreview()
	{
		QWidget preview;
		preview.resize(640, 360);
		// Owned by the preview, its parent, which deletes it at the end of the test.
		auto *window = new BackgroundWidget(&preview);
		window->setGeometry(0, 0, 160, 90);
		preview.show();
		QVERIFY(QTest::qWaitForWindowExposed(&preview));
		QSignalSpy moved(window, &BackgroundWidget::sig_mergeChangeViewPosStream);
		QSignalSpy sized(window, &BackgroundWidget::sig_mergeChangeViewSizeStream);
		QSignalSpy changed(window, &BackgroundWidget::sig_ChangeLinkMicWidget);

		DragBy(window, window, QPoint(80, 45), QPoint(320, 180));
		QCOMPARE(window->pos(), QPoint(320, 180));
		QCOMPARE(moved.size(), 1);
		// The signal's second argument is in twice the preview's coordinates: 320,180 is reported
		// as 640,360.
		QCOMPARE(moved[0][1].toPoint(), QPoint(640, 360));

		/* Kept inside the preview. */
		DragBy(window, window, QPoint(80, 45), QPoint(500, 500));
		// The drag alone would lead to 820,680. The window is held at 640 - 160 = 480 and 360 - 90
		// = 270, so its far corner just touches the preview's.
		QCOMPARE(window->pos(), QPoint(480, 270));
		QCOMPARE(moved.last()[1].toPoint(), QPoint(960, 540));

		/* Without a companion the edges only move it. */
		window->move(100, 100);
		// A move without a button comes first, so that the window can notice the edge before the
		// press. x = 158 is two pixels inside the right edge of a window 160 wide.
		SendMouse(window, QEvent::MouseMove, QPoint(158, 45), Qt::NoButton);
		DragBy(window, window, QPoint(158, 45), QPoint(10, 0));
		QCOMPARE(window->geometry(), QRect(110, 100, 160, 90));
		QCOMPARE(sized.size(), 0);

		/* With one, the right edge resizes it. */
		QWidget companion(&preview);
		companion.setGeometry(0, 0, 20, 20);
		window->setCompanions(&companion);
		SendMouse(window, QEvent::MouseMove, QPoint(158, 45), Qt::NoButton);
		QCOMPARE(window->cursor().shape(), Qt::SizeHorCursor);
		DragBy(window, window, QPoint(158, 45), QPoint(10, 0));
		// The left edge stays and the width grows by the drag, 160 + 10 = 170. The size is
		// reported doubled as well, 340 x 180.
		QCOMPARE(window->geometry(), QRect(110, 100, 170, 90));
		QVERIFY(changed.size() >= 1);
		QCOMPARE(sized.size(), 1);
		QCOMPARE(sized[0][1].toSize(), QSize(340, 180));

		/* A small change is no new size. */
		const int changes = changed.size();
		// The right edge has moved to 170, so the press now starts at 168. Four pixels do resize
		// the window to 174 and emit the change signal, but they are too few for the size signal.
		DragBy(window, window, QPoint(168, 45), QPoint(4, 0));
		QCOMPARE(window->width(), 174);
		QVERIFY(changed.size() > changes);
		QCOMPARE(sized.size(), 1);

		/* The companion shows while the pointer is over the window. */
		companion.hide();
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(window, &enter);
		QVERIFY(companion.isVisible());
		QEvent leave(QEvent::Leave);
		QApplication::sendEvent(window, &leave);
		QVERIFY(!companion.isVisible());
	}

	/* ---- the live room makes none of them ---- */

	void liveRoomMakesNoneOfThem()
	{
		// The course is given the link-mic type, so the check covers the kind of class these
		// windows are about and not just the standard one.
		ChooseCourse5001(*pd, ClassTypeLinkMic);
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		// allWidgets() also lists hidden widgets and those without a parent, so a window that was
		// made but never shown would be found too.
		for (QWidget *widget : QApplication::allWidgets()) {
			QVERIFY(!qobject_cast<WaitLineList *>(widget));
			QVERIFY(!qobject_cast<ItemWaitLine *>(widget));
			QVERIFY(!qobject_cast<BackgroundWidget *>(widget));
			QVERIFY(!qobject_cast<SelectLiveModeDialog *>(widget));
		}
		QVERIFY(!w->waitListWidget && !w->waitListShown);
		QVERIFY(mw::CloseMainWindow());
	}
};

MW_TEST_MAIN(TestLinkMic)

#include "test-link-mic.moc"
