/* The live room's own window frame: drags by the title bar and the source
 * bar with the companions following, window states, the restore and
 * minimize buttons, minimizing to the tray, and the comment list docked,
 * floating and hidden. On the window host, which owns the X system tray. */

#include "window-host.hpp"
#include "window-drive.hpp"

#include "CommentDialog.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"
#include "video-control.hpp"

#include <QSystemTrayIcon>

using namespace liveroom;

// Drives the live room's window through synthetic mouse drags, button clicks and direct calls,
// then reads back geometry, visibility, icons and the window's own state flags. Each test
// function, and each data row of the drag test, runs between init and cleanup, so it starts with a
// window opened for it alone. The comment list's floating state and its separation flag are
// distinct: the first picks the dialog over the docked widget, the second decides whether that
// dialog follows the window. Geometry that may settle only after further events is polled with the
// QTRY macros.
class TestWindowFrame : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

private slots:
	void init()
	{
		// The class details go into the application's user record before the window opens, so they
		// are already there while it is being built.
		UserInfo_t user = CurrentApp()->getUserInfo();
		user->class_info.type = ClassTypeStandard;
		user->class_info.activity_id = "5001";
		user->class_info.push_url = "rtmp://127.0.0.1:1/live/c5001";
		w = host::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
	}

	void cleanup()
	{
		host::CloseMainWindow();
		w = nullptr;
	}

	/* ---- window frame ---- */

	void dragZonesMoveTheWindowAndItsCompanions_data()
	{
		QTest::addColumn<QString>("zone");
		QTest::addColumn<bool>("moves");
		QTest::newRow("title bar") << "titlewidget" << true;
		QTest::newRow("source bar") << "zaduzeSource" << true;
		QTest::newRow("comment area") << "stackedWidget" << false;
		QTest::newRow("preview") << "preview" << false;
	}

	void dragZonesMoveTheWindowAndItsCompanions()
	{
		QFETCH(QString, zone);
		QFETCH(bool, moves);
		QVERIFY(w->toolBarShown);
		w->onChangeCommentStatus();
		QVERIFY(w->commentFloating);
		// Floating the list also marks its dialog as separated, which would leave it behind during
		// a drag. Clearing the mark makes it a companion again.
		w->commentDialog->setSeparationStatus(false);
		w->move(200, 100);
		QTRY_COMPARE(w->pos(), QPoint(200, 100));

		QWidget *widget = w->findChild<QWidget *>(zone);
		QVERIFY(widget);
		// FreeSpot passes over points covered by children other than labels and returns (-1, -1)
		// when none is left. The preview is pressed at its centre instead, without that search.
		const QPoint spot = zone == "preview" ? QPoint(widget->width() / 2, widget->height() / 2) : FreeSpot(widget);
		QVERIFY(spot.x() >= 0);
		DragBy(w, widget, spot, QPoint(30, 20));
		QVERIFY(!w->dragging);

		// The drag is (30, 20) from (200, 100), so a dragging zone ends at (230, 120) and any
		// other leaves the window where it was.
		const QPoint expected = moves ? QPoint(230, 120) : QPoint(200, 100);
		QCOMPARE(w->pos(), expected);
		if (moves) {
			// An attached dialog sits just outside the window's right edge, with their tops level.
			QCOMPARE(w->commentDialog->pos(), QPoint(230 + w->width(), 120));
			// The tool bar's bottom edge rests on the video control, which is stacked above the
			// source bar at the foot of the central widget.
			QTRY_COMPARE(w->toolBar->pos(), w->mapToGlobal(QPoint(w->ui->centralwidget->x(),
									  w->ui->centralwidget->y() + w->ui->centralwidget->height() -
										  w->ui->zaduzeSource->height() -
										  w->videoControl->height() - w->toolBar->height())));
		}
		w->onChangeCommentStatus();
	}

	void separatedCommentWindowStays()
	{
		w->onChangeCommentStatus();
		QVERIFY(w->commentDialog->isDialogSeparated());
		const QPoint before = w->commentDialog->pos();
		DragBy(w, w->ui->titlewidget, FreeSpot(w->ui->titlewidget), QPoint(25, 15));
		QCOMPARE(w->commentDialog->pos(), before);
		w->onChangeCommentStatus();
	}

	void maximizedWindowDoesNotMove()
	{
		w->ui->pushbt_main_max->click();
		QVERIFY(w->isMaximized() && w->windowMaximized);
		QVERIFY(w->ui->pushbt_main_restore->isVisible() && !w->ui->pushbt_main_max->isVisible());
		const QPoint before = w->pos();
		DragBy(w, w->ui->titlewidget, FreeSpot(w->ui->titlewidget), QPoint(30, 20));
		QCOMPARE(w->pos(), before);
	}

	void restoreGivesTheDefaultPlace()
	{
		w->ui->pushbt_main_max->click();
		w->onChangeCommentStatus();
		// Separation is set on purpose, so that the check after the restore proves the button
		// clears it.
		w->commentDialog->setSeparationStatus(true);
		w->ui->pushbt_main_restore->click();
		/* 1920 x 1080: four fifths wide, a 16:9 preview beside the comments. */
		QTRY_COMPARE(w->size(), QSize(1536, 865));
		// Centred on the screen: (1920 - 1536) / 2 = 192 and (1080 - 865) / 2 = 107 after rounding
		// down.
		QTRY_COMPARE(w->pos(), QPoint(192, 107));
		QVERIFY(!w->ui->pushbt_main_restore->isVisible() && w->ui->pushbt_main_max->isVisible());
		QVERIFY(!w->windowMaximized);
		QVERIFY(!w->commentDialog->isDialogSeparated());
		QCOMPARE(w->commentDialog->pos(), QPoint(192 + 1536, 107));
		/* The next maximize changes the state again. */
		w->ui->pushbt_main_max->click();
		QVERIFY(w->isMaximized());
		w->showNormal();
	}

	void ownMinimizeButtonHidesTheToolBar()
	{
		QVERIFY(w->toolBarShown);
		w->showMinimized();
		// Minimizing by a direct call leaves the tool bar visible; only the window's own button
		// hides it. toolBarShown stays true either way, so it can't be read as the bar's current
		// visibility.
		QVERIFY(w->toolBar->isVisible());
		w->showNormal();
		QTRY_VERIFY(w->toolBar->isVisible());
		w->ui->pushbt_main_mini->click();
		QVERIFY(w->isMinimized());
		QVERIFY(!w->toolBar->isVisible());
		QVERIFY(w->toolBarShown);
		w->showNormal();
	}

	void minimizingGoesToTheTrayWhenAsked()
	{
		w->trayIcon.reset(new QSystemTrayIcon(QIcon(":/res/images/MivIcon.png")));
		w->trayIcon->show();
		config_set_bool(AppGlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray", false);
		w->showMinimized();
		// Qt still counts a minimized window as visible, so isVisible turns false only when the
		// window is really hidden, as it is for the tray.
		QVERIFY(w->isVisible());
		w->showNormal();
		config_set_bool(AppGlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray", true);
		w->showMinimized();
		QTRY_VERIFY(!w->isVisible());
		config_set_bool(AppGlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray", false);
		w->trayIcon.reset();
		w->showNormal();
	}

	/* ---- comment list: docked, floating, hidden ---- */

	void commentListDocksFloatsAndHides()
	{
		// Rendered at fixed sizes because IconImage renders at the button's icon size, and images
		// of different sizes never compare equal.
		const QImage floating = PictureAt(":/res/images/showCommentDialog.png", QSize(29, 35));
		const QImage docked = PictureAt(":/res/images/hideCommentDialog.png", QSize(29, 35));

		w->ui->changeCommentStatus->click();
		QVERIFY(w->commentFloating && w->commentShown);
		QVERIFY(!w->ui->commentWidget->isVisible());
		QVERIFY(w->commentDialog->isVisible());
		// A freshly floated dialog lies inside the window's top right corner, its right edge on
		// the window's, unlike the attached place beyond that edge.
		QCOMPARE(w->commentDialog->pos(), QPoint(w->x() + w->width() - w->commentDialog->width(), w->y()));
		QCOMPARE(IconImage(w->ui->changeCommentStatus), floating);

		w->ui->changeCommentStatus->click();
		QVERIFY(!w->commentFloating);
		QVERIFY(w->ui->commentWidget->isVisible() && !w->commentDialog->isVisible());
		QCOMPARE(IconImage(w->ui->changeCommentStatus), docked);

		/* Hiding the area while the list floats docks it first. */
		w->ui->changeCommentStatus->click();
		w->ui->CommentShowStatus->click();
		QVERIFY(!w->commentShown && !w->commentFloating);
		QVERIFY(!w->ui->commentWidget->isVisible() && !w->commentDialog->isVisible());
		QCOMPARE(IconImage(w->ui->CommentShowStatus), PictureAt(":/res/images/CommentHide.png", QSize(40, 35)));
		/* Floating does nothing while hidden. */
		w->ui->changeCommentStatus->click();
		QVERIFY(!w->commentFloating && !w->commentDialog->isVisible());

		w->ui->CommentShowStatus->click();
		// Showing the area again brings the list back docked, although it was floating when it was
		// hidden.
		QVERIFY(w->commentShown && !w->commentFloating);
		QVERIFY(w->ui->commentWidget->isVisible());
		QCOMPARE(IconImage(w->ui->CommentShowStatus), PictureAt(":/res/images/CommentShow.png", QSize(40, 35)));
	}

	void dockingInAMaximizedWindowTakesTheAvailableArea()
	{
		w->ui->pushbt_main_max->click();
		w->onChangeCommentStatus();
		// The size is changed while the list floats, so the final comparison passes only if
		// docking sizes the window again.
		w->resize(900, 600);
		w->onChangeCommentStatus();
		QTRY_COMPARE(w->size(), LiveRoomAvailableArea().size());
	}
};

MIVORA_WINDOW_TEST_MAIN(TestWindowFrame, host::Options{})

#include "test-window-frame.moc"
