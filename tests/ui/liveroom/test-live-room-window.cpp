/* The live room's window: what the set-up leaves, the course header and
 * share pop-up of a second course, the pop-ups at the pointer, the volume
 * pop-up, the web pages and the companions. */

#include "liveroom-support.hpp"
#include "window-drive.hpp"

#include "CommentDialog.hpp"
#include "class-list-share-popup-widget.hpp"
#include "miv-live-room.hpp"
#include "page-button.hpp"
#include "tab-scene-name.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"
#include "volume-popup.hpp"
#include "video-control.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace liveroom;

// Runs the live room's real main window against a local double of the platform and checks what its
// widgets, bars and pop-ups do. The double and the http and https handlers are set up once for the
// whole run, while each test gets a window of its own: init() opens it on course 5001 and
// cleanup() closes it. Web pages the window opens end up in `opened` instead of a browser. The
// tests reach into the window's members and call its handlers directly, so they depend on its
// internal names as well as its looks.
class TestLiveRoomWindow : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	ZIZBasic *w = nullptr;
	QStringList opened;

	// The course comes first, because the window's share link and web addresses carry its number.
	// A failed check returns only from this function, so nothing that needs the window should
	// follow the call in init().
	void Open()
	{
		ChooseCourse5001(*pd);
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
	}

private slots:
	// QDesktopServices finds this by name, so it has to stay a slot. Its parameter keeps Qt Test
	// from running it as a test. The fully encoded form keeps percent escapes as they are for the
	// comparison.
	void OpenUrl(const QUrl &url) { opened << url.toString(QUrl::FullyEncoded); }

	void initTestCase()
	{
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		UsePlatform(*pd);
		QDesktopServices::setUrlHandler("http", this, "OpenUrl");
		QDesktopServices::setUrlHandler("https", this, "OpenUrl");
	}

	void cleanupTestCase()
	{
		// The handlers point at this object, so they are taken out before it goes.
		QDesktopServices::unsetUrlHandler("http");
		QDesktopServices::unsetUrlHandler("https");
	}

	void init()
	{
		opened.clear();
		Open();
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
	}

	/* ---- set-up and course header ---- */

	void setUpLeavesTheIdleRoom()
	{
		QVERIFY(w->ui->startStreamBtn->isVisible() && w->ui->startStreamBtn->isEnabled());
		QVERIFY(!w->ui->perpareStreamBtn->isVisible());
		QVERIFY(!w->ui->stopStreamBtn->isVisible());
		QVERIFY(!w->ui->pushbt_main_restore->isVisible());
		QVERIFY(w->ui->pushbt_main_max->isVisible());
		QVERIFY(!w->ui->menubar->isVisible());
		QVERIFY(!w->ui->prevButton->isVisible() && !w->ui->nextButton->isVisible());
		QVERIFY(!w->ui->loadingLabel->isVisible());
		QVERIFY(!w->ui->LiveListBtn->isVisible() && !w->ui->WaitLabel->isVisible());
		QCOMPARE(w->ui->startStreamBtn->cursor().shape(), Qt::PointingHandCursor);
		QVERIFY(QDir("./temp").exists());
		QCOMPARE(w->pageFolder, QString("./temp"));
		/* The first scene's whiteboard brought the drawing tool bar up. */
		QVERIFY(w->toolBarShown && w->toolBar->isVisible());
		QVERIFY(!w->videoControlShown && !w->windowMaximized);
		QCOMPARE(w->paintColor, QColor(250, 93, 92));
		QCOMPARE(w->paintWidth, 2);

		/* The comment list is docked into the comment area, the panel's
		 * window waits at the main window's right edge. */
		QVERIFY(w->commentShown && !w->commentFloating);
		QVERIFY(w->ui->commentWidget->isVisible());
		// The panel's pages live in the main window's stack while the dialog itself stays hidden.
		// The banned list is in the same stack, just not the current page.
		QCOMPARE(w->ui->stackedWidget->currentWidget(), w->commentDialog->viewerPage());
		QVERIFY(w->ui->stackedWidget->indexOf(w->commentDialog->bannedListWidget()) >= 0);
		QVERIFY(!w->commentDialog->isVisible());
		QCOMPARE(w->commentDialog->pos(), QPoint(w->x() + w->width(), w->y()));
		QCOMPARE(IconImage(w->ui->CommentShowStatus), PictureAt(":/res/images/CommentShow.png", QSize(40, 35)));
	}

	void defaultPlaceFollowsTheScreen_data()
	{
		QTest::addColumn<QRect>("area");
		QTest::addColumn<bool>("fit");
		QTest::addColumn<QRect>("place");
		// Four fifths of the width, centred with halves rounded down: 1440 gives 1152, x = (1440 -
		// 1152) / 2 = 144 and y = (900 - 649) / 2 = 125.
		QTest::newRow("1440x900") << QRect(0, 0, 1440, 900) << true << QRect(144, 125, 1152, 649);
		// Four fifths of 1024 would be 819, so the small size of 960x543 is expected instead,
		// centred at (1024 - 960) / 2 = 32 and (768 - 543) / 2 = 112.
		QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << true << QRect(32, 112, 960, 543);
		// Here four fifths is exactly 960, yet the height is the proportional 541 and not the
		// small size's 543. This row pins the border between the two rules.
		QTest::newRow("1200 wide") << QRect(0, 0, 1200, 700) << true << QRect(120, 79, 960, 541);
		/* Smaller than the small size: the first placing fits it in, a
		 * restore keeps the full size at the origin. */
		QTest::newRow("800x480 opened") << QRect(0, 0, 800, 480) << true << QRect(0, 0, 800, 480);
		QTest::newRow("800x480 restored") << QRect(0, 0, 800, 480) << false << QRect(0, 0, 960, 543);
		/* An area with a panel at its top: still counted from the origin. */
		QTest::newRow("offset area") << QRect(0, 40, 1440, 860) << true << QRect(144, 105, 1152, 649);
	}

	// The function takes the area as an argument, so these cases don't depend on the size of the
	// screen the tests run on.
	void defaultPlaceFollowsTheScreen()
	{
		QFETCH(QRect, area);
		QFETCH(bool, fit);
		QFETCH(QRect, place);
		QCOMPARE(LiveRoomDefaultGeometry(area, fit), place);
	}

	void secondCourseReplacesHeaderAndSharePopup()
	{
		// A guarded pointer, which turns null when the pop-up is destroyed. That is how the test
		// sees below that the old one is really gone and not merely hidden.
		QPointer<ClassListSharePopupWidget> first = w->sharePopup.data();
		QVERIFY(first);
		QCOMPARE(first->link(), QString::fromStdString(pd->siteUrl() + "/s/5001"));

		UserInfo_t user = CurrentApp()->getUserInfo();
		QPixmap cover(200, 100);
		cover.fill(Qt::red);
		user->class_info.cover = cover;
		// Sixty extra letters make the title too long for its label, so it has to be cut with an
		// ellipsis while its beginning stays readable.
		user->class_info.title = QString::fromUtf8("线性代数") + QString(60, QChar('x'));
		user->class_info.start_time = "2025-02-03 10:00";
		user->nickname = QString::fromUtf8("李老师");
		user->share_info.share_url = QString::fromStdString(pd->siteUrl() + "/s/5002");
		// Runs the set-up again while the window is open. The same window must take over the new
		// course, not a second one.
		CurrentApp()->MainInit();
		QCOMPARE(ZIZBasic::Get(), w);
		QVERIFY(QTest::qWaitForWindowExposed(w));

		// The 200x100 cover is scaled down to 80x40 and keeps its two to one shape.
		QCOMPARE(w->ui->label_titlebar_portrait->pixmap()->size(), QSize(80, 40));
		QVERIFY(w->ui->classnamelabel->text().endsWith(QChar(0x2026)));
		QVERIFY(w->ui->classnamelabel->text().startsWith(QString::fromUtf8("线性代数")));
		QVERIFY(w->ui->classnamelabel->fontMetrics().horizontalAdvance(w->ui->classnamelabel->text()) <
			w->ui->classnamelabel->width());
		QCOMPARE(w->ui->classtimelabel->text(), QString("2025-02-03 10:00"));
		QCOMPARE(w->ui->label_titlebar_nick->text(), QString::fromUtf8("李老师"));
		QTRY_VERIFY(!first);
		QVERIFY(w->sharePopup);
		QCOMPARE(w->sharePopup->link(), QString::fromStdString(pd->siteUrl() + "/s/5002"));
		QVERIFY(!w->sharePopup->isVisible());
		/* Its QR picture is asked for the new link. */
		QTRY_VERIFY_WITH_TIMEOUT(Requests(*pd, "/").size() >= 2, 5000);
		// The share link travels inside the query, so its slashes arrive as %2F.
		QVERIFY(Requests(*pd, "/").last().toObject()["query"].toString().contains("%2Fs%2F5002"));
	}

	/* ---- pop-ups ---- */

	void popupStandsAboveThePointer()
	{
		QCursor::setPos(800, 700);
		// The window system may move the pointer a little later, and the pop-up's place is worked
		// out from it, so wait until it has arrived.
		QTRY_COMPARE(QCursor::pos(), QPoint(800, 700));
		QWidget popup(nullptr, Qt::Popup);
		popup.resize(300, 200);
		QPushButton button;
		button.resize(60, 40);
		ZIZBasic::ShowPopupAtPointer(&popup, &button);
		// Centred on the pointer and raised by its own height and the button's: 800 - 300 / 2 =
		// 650 and 700 - 200 - 40 = 460.
		QCOMPARE(popup.pos(), QPoint(650, 460));
		popup.hide();

		w->ui->ShareButton->click();
		QVERIFY(w->sharePopup->isVisible());
		QCOMPARE(w->sharePopup->pos(), QPoint(800 - w->sharePopup->width() / 2,
						      700 - w->sharePopup->height() - w->ui->ShareButton->height()));
		w->sharePopup->hide();
	}

	void volumePopupHidesDragsAndStaysOne()
	{
		MyVolumeWidget *popup = w->volumeWidget;
		QVERIFY(popup);
		QCOMPARE(popup->size(), QSize(240, 320));
		QVERIFY(popup->findChild<QScrollArea *>("scrollArea"));
		QCOMPARE(popup->stripLayout()->parentWidget()->objectName(), QString("volumeWidgets"));
		// A second call must keep the existing pop-up: same pointer, and still one child of that
		// type.
		w->InitHoverVolWidget();
		QCOMPARE(w->volumeWidget.data(), popup);
		QCOMPARE(w->findChildren<MyVolumeWidget *>().size(), 1);

		QCursor::setPos(700, 800);
		QTRY_COMPARE(QCursor::pos(), QPoint(700, 800));
		w->ui->volCtrlBtn->click();
		QVERIFY(QTest::qWaitForWindowExposed(popup));
		QCOMPARE(popup->pos(), QPoint(700 - 120, 800 - 320 - w->ui->volCtrlBtn->height()));

		/* A press on its edge keeps it; beside it hides it. */
		SendMouse(popup, QEvent::MouseButtonPress, QPoint(240, 320), Qt::LeftButton);
		// The pop-up is 240x320, so (240, 320) is already one past its last pixel and still counts
		// as inside. The loop below shows that 241 doesn't.
		QVERIFY(popup->isVisible());
		/* Dragging: the pressed spot stays under the pointer. */
		SendMouse(popup, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
		const QPoint start = popup->pos();
		QMouseEvent move(QEvent::MouseMove, QPoint(50, 30), start + QPoint(50, 30), Qt::NoButton, Qt::LeftButton,
				 Qt::NoModifier);
		QApplication::sendEvent(popup, &move);
		// The press was at (10, 10) and the pointer is now at (50, 30) from the old corner, so the
		// pop-up moves by the difference, (40, 20).
		QCOMPARE(popup->pos(), start + QPoint(40, 20));
		// A move at the bottom edge, y = 320, must not drag: the pop-up stays where the last move
		// left it.
		QMouseEvent low(QEvent::MouseMove, QPoint(50, 320), popup->pos() + QPoint(50, 320), Qt::NoButton,
				Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(popup, &low);
		QCOMPARE(popup->pos(), start + QPoint(40, 20));

		for (QPoint outside : {QPoint(241, 10), QPoint(-1, 10)}) {
			// The press of the round before hid the pop-up, so each round shows it again.
			popup->show();
			SendMouse(popup, QEvent::MouseButtonPress, outside, Qt::LeftButton);
			QVERIFY(!popup->isVisible());
		}
	}

	/* ---- web pages ---- */

	void linksOpenInTheBrowser()
	{
		w->ui->webGotoShopping->click();
		w->ui->webGotoCoupon->click();
		w->ui->problemButton->click();
		const QString teacher = QString::fromStdString(pd->teacherWebUrl());
		QCOMPARE(opened, QStringList({teacher + "/#/livecart?aid=5001&access_token=T0K3N-1001&openmode=pc",
					      teacher + "/#/liveShop?aid=5001&access_token=T0K3N-1001&openmode=pc",
					      QString::fromStdString(pd->htmlPagesUrl()) +
						      "/document/2020/02/24/%E7%94%B5%E8%84%91%E7%9B%B4%E6%92%AD/index.html"}));
	}

	/* ---- companions ---- */

	void courseListHidesTheBarsAndKeepsTheirFlags()
	{
		QVERIFY(w->toolBarShown);
		w->showVideoControlBar(true);
		QVERIFY(w->toolBar->isVisible() && w->videoControl->isVisible());
		CurrentApp()->ZIZMainHideTool();
		QVERIFY(!w->toolBar->isVisible() && !w->videoControl->isVisible());
		// The flags keep which bars were up while both are hidden, and the activation below brings
		// them back.
		QVERIFY(w->toolBarShown && w->videoControlShown);
		/* Back with the window's activation. */
		w->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(w));
		// Called by hand, so the check doesn't hang on when Qt reports the change itself.
		w->ApplicationStateChanged(Qt::ApplicationActive);
		QVERIFY(w->toolBar->isVisible() && w->videoControl->isVisible());
		/* They leave with the application. */
		w->ApplicationStateChanged(Qt::ApplicationInactive);
		QVERIFY(!w->toolBar->isVisible() && !w->videoControl->isVisible());
		w->ApplicationStateChanged(Qt::ApplicationActive);
		w->showVideoControlBar(true);
	}

	void toolBarFollowsTheWindow()
	{
		/* Down and up again: down, the bar stays where it was; up, it is
		 * placed under the preview. */
		const bool shown = w->toolBar->isVisible();
		// The call switches between down and up, so the same argument takes the bar down here and
		// brings it back below.
		w->switchToolBar(true);
		QVERIFY(!w->toolBarShown);
		QCOMPARE(w->toolBar->isVisible(), shown);
		QVERIFY(!w->ui->prevButton->isVisible());
		w->switchToolBar(true);
		QVERIFY(w->toolBarShown && w->toolBar->isVisible());
		QWidget *central = w->ui->centralwidget;
		// Worked out anew at each call, so it follows the resize below. The bar lines up with the
		// central widget's left edge, above the source strip and the video bar, whose height is
		// left free even while it is hidden.
		auto place = [&]() {
			return w->mapToGlobal(QPoint(central->x(), central->y() + central->height() -
								   w->ui->zaduzeSource->height() - w->videoControl->height() -
								   w->toolBar->height()));
		};
		QTRY_COMPARE(w->toolBar->pos(), place());
		w->resize(w->width() - 100, w->height() - 60);
		QTRY_COMPARE(w->toolBar->pos(), place());
	}

	/* ---- members nothing in the room calls ---- */

	void waitCountNamesTheWaitingViewers()
	{
		w->onUpdateWaitData(3);
		QCOMPARE(w->ui->WaitLabel->text(), QString::fromUtf8("3人等待连麦"));
		// With nobody waiting the wording changes too, not only the number.
		w->onUpdateWaitData(0);
		QCOMPARE(w->ui->WaitLabel->text(), QString::fromUtf8("0人申请连麦"));
	}

	void addedTabScenesCountUpAndBecomeCurrent()
	{
		const int listed = w->ui->scenes->count();
		ZIZScene before = w->GetCurrentScene();
		/* The four tabs' numbers are taken: the count goes on past them. */
		for (int n = 5; n <= 6; n++) {
			w->tabAddSceneBtn_clicked();
			ZIZScene current = w->GetCurrentScene();
			QVERIFY(current.Get() != before.Get());
			QCOMPARE(QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(current))), TabSceneName(n));
			// Moves the comparison on, so the second round checks against scene 5 and not the
			// scene the test began with.
			before = current;
		}
		QCOMPARE(w->ui->scenes->count(), listed + 2);
		/* Its neighbour looks its scene up by an empty name: nothing goes. */
		w->CurrentTabSceneRemove(1);
		QCOMPARE(w->ui->scenes->count(), listed + 2);
	}

	void outputDeviceRecordKeepsTheChannelsDevice()
	{
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(settings, "device_id", "sink-7");
		ZIZSource source = ZIZSourceTake(ziz_source_create("color_source", "device stand-in", settings, nullptr));
		ziz_set_output_source(5, source);
		w->getOutputSettings(5);
		// Channel 6 has no source set by this test and must not leave a record, hence the single
		// entry expected below.
		w->getOutputSettings(6);
		// Emptied before the checks, as a failing one returns at once and would leave the source
		// on the channel.
		ziz_set_output_source(5, nullptr);
		// The size is checked before the lookups, since indexing a standard map adds a missing
		// key.
		QCOMPARE(w->outputDeviceRecords.size(), size_t(1));
		QVERIFY(w->outputDeviceRecords[5].stored);
		QCOMPARE(w->outputDeviceRecords[5].deviceId, std::string("sink-7"));
	}

	void liveRoomObjectRunsDispatchedWorkLater()
	{
		MivLiveRoom room(w);
		QCOMPARE(room.mainWindow(), w);
		int ran = 0;
		emit room.dispatch([&ran]() { ran++; });
		// The work must not run inside the emit. It waits for the event loop, which the next line
		// keeps turning.
		QCOMPARE(ran, 0);
		QTRY_COMPARE(ran, 1);
	}

	void pageButtonPaintsItsPictureOverItsFace()
	{
		QTemporaryDir dir;
		QImage picture(10, 10, QImage::Format_RGB32);
		picture.fill(QColor(250, 93, 92));
		const QString path = dir.filePath("page.png");
		QVERIFY(picture.save(path));
		PageButton button;
		button.setBackgroundPath(path);
		button.setCustomStyleSheet("border: none;");
		QCOMPARE(button.size(), QSize(50, 50));
		QCOMPARE(button.styleSheet(), QString("border: none;"));
		const QImage shot = button.grab().toImage();
		// The picture is 10x10 and the button 50x50. Drawn once at its own size from the corner it
		// would reach only the first of these points.
		for (const QPoint &at : {QPoint(0, 0), QPoint(25, 25), QPoint(49, 49)})
			QCOMPARE(shot.pixelColor(at), QColor(250, 93, 92));
	}

	void commentAreaShowsOrDocksAndHides()
	{
		// From docked to floating: the dialog comes up as a window of its own. Hiding the area
		// then has to end the floating as well, and showing it again brings back the docked area.
		w->onChangeCommentStatus();
		QVERIFY(w->commentFloating && w->commentDialog->isVisible());
		w->changeCommentShowStatus(false);
		QVERIFY(!w->commentFloating && !w->commentDialog->isVisible());
		QVERIFY(!w->ui->commentWidget->isVisible());
		w->changeCommentShowStatus(true);
		QVERIFY(w->ui->commentWidget->isVisible());
	}

};

MW_TEST_MAIN(TestLiveRoomWindow)

#include "test-live-room-window.moc"
