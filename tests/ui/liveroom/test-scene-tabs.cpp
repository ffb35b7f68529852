/* The scene tabs and the source bar: a tab switch and the order of its
 * steps, the page buttons of a scene's hand-out, a tab without its scene,
 * the source shortcuts with their properties dialogs, and the fit of a
 * picture to the canvas. */

#include "../drawing/channel-record.hpp"
#include "../mainwindow/mw-harness.hpp"
#include "../widgets/modal-driver.hpp"

#include <ziz-fixtures/x-client.hpp>

#include "CommentListItem.hpp"
#include "SceneTabBarWidget.hpp"
#include "tab-scene-name.hpp"
#include "tool-bar.hpp"
#include "ui_ToolBar.h"
#include "ui_ZIZBasic.h"
#include "window-basic-properties.hpp"
#include "video-control.hpp"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>

static QString SceneName(ziz_scene_t *scene)
{
	return scene ? QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene))) : QString();
}

/* How far the lightness of the inner rows of `rect` gets from `background`:
 * the strongest stroke of the text there. */
static int TextContrast(const QImage &image, const QRect &rect, const QColor &background)
{
	int most = 0;
	for (int y = rect.top() + 8; y < rect.bottom() - 8; y++)
		for (int x = rect.left() + 4; x < rect.right() - 4; x++)
			most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
	return most;
}

static ziz_sceneitem_t *AddColor(ziz_scene_t *scene, const char *name, int width, int height)
{
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_int(settings, "width", width);
	ziz_data_set_int(settings, "height", height);
	ZIZSource source = ZIZSourceTake(ziz_source_create("color_source", name, settings, nullptr));
	return ziz_scene_add(scene, source);
}

class TestSceneTabs : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	QPushButton *Tab(int n) const
	{
		return w->ui->tabArea->findChild<QPushButton *>(n == 1 ? QString("pushButton")
								      : QString("pushButton_%1").arg(n));
	}
	QWidget *Line(const char *name) const { return w->ui->tabArea->findChild<QWidget *>(name); }
	QString Current() { return SceneName(w->GetCurrentScene()); }
	ZIZScene Scene(int n) { return ZIZScene(ziz_scene_from_source(ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8())))); }

	void ToolBarDown()
	{
		if (w->toolBarShown)
			w->switchToolBar(true);
		QVERIFY(!w->toolBarShown);
	}

private slots:
	void init()
	{
		mw::ChooseCourse();
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		QCOMPARE(Current(), TabSceneName(1));
	}

	void cleanup()
	{
		QVERIFY(mw::CloseMainWindow());
		w = nullptr;
	}

	/* ---- tabs ---- */

	/* What the lecturer sees of the bar: every tab shows the title bar's
	 * own colour behind it, the current tab's text stands out from it, and
	 * the other tabs' grey text too. */
	void tabsReadOverTheTitleBar()
	{
		Tab(3)->click();
		const QImage shot = w->grab().toImage();
		const QPoint bar = w->ui->titlewidget->mapTo(w, QPoint(0, 0));
		/* Left of the tabs, where nothing but the title bar is. */
		const QColor title = shot.pixelColor(w->ui->tabArea->mapTo(w, QPoint(0, 0)) - QPoint(8, -30));
		QVERIFY2(title != Qt::black, qPrintable(title.name()));
		QCOMPARE(shot.pixelColor(bar + QPoint(2, 2)), title);

		for (int n = 1; n <= 4; n++) {
			const QRect tab(Tab(n)->mapTo(w, QPoint(0, 0)), Tab(n)->size());
			QCOMPARE(shot.pixelColor(tab.topLeft() + QPoint(3, 3)), title);
			QCOMPARE(shot.pixelColor(tab.topRight() + QPoint(-3, 3)), title);
			if (n != 3) {
				QVERIFY2(TextContrast(shot, tab, title) >= 80, qPrintable(QString::number(n)));
				continue;
			}
			/* The current tab's text against its own badge, which must
			 * stand out from the bar: only the middle, where the text is. */
			const QColor badge = shot.pixelColor(tab.left() + 8, tab.center().y());
			QVERIFY2(std::abs(badge.lightness() - title.lightness()) >= 40, qPrintable(badge.name()));
			const QRect text(tab.left() + tab.width() / 4, tab.center().y() - 6, tab.width() / 2, 12);
			QVERIFY2(TextContrast(shot, text.adjusted(-4, -8, 4, 8), badge) >= 80, qPrintable(badge.name()));
		}
	}

	/* After the window's start and four tab switches only the windows with
	 * something to show are on the screen: the main window, the drawing
	 * tool bar and the local-video bar the room asked for. */
	void noEmptyWindowAfterTabSwitches()
	{
		for (int n : {2, 3, 4, 1})
			Tab(n)->click();
		QVERIFY(w->toolBarShown && w->toolBar->isVisible());
		w->showVideoControlBar(true);
		QVERIFY(w->videoControlShown && w->videoControl->isVisible());
		QVERIFY(QTest::qWaitForWindowExposed(w->videoControl.get()));
		QVERIFY(QTest::qWaitForWindowExposed(w->toolBar.get()));
		QGuiApplication::sync();
		std::vector<uint32_t> shown;
		for (const ziz::fixtures::x11::TopLevel &top : ziz::fixtures::x11::topLevels())
			shown.push_back(top.id);
		std::sort(shown.begin(), shown.end());
		std::vector<uint32_t> expected{uint32_t(w->winId()), uint32_t(w->toolBar->winId()),
					       uint32_t(w->videoControl->winId())};
		std::sort(expected.begin(), expected.end());
		QCOMPARE(shown, expected);
		/* The bar shows its controls: the white time text over its dark picture. */
		const QImage bar = w->videoControl->grab().toImage();
		QLabel *time = w->videoControl->ui.VideoRunTime;
		const QRect text(time->mapTo(w->videoControl.get(), QPoint(0, 0)), time->size());
		QVERIFY(TextContrast(bar, text, bar.pixelColor(text.topLeft() + QPoint(1, 1))) >= 150);
		w->showVideoControlBar(true);
	}

	/* The comment row's ban button shows the row behind it, and its text. */
	void banButtonReadsOverItsRow()
	{
		CommentListItem row(nullptr);
		row.setCommenBannedPic(false);
		row.resize(280, 80);
		row.show();
		QVERIFY(QTest::qWaitForWindowExposed(&row));
		QToolButton *ban = row.findChild<QToolButton *>("toolButton");
		QCOMPARE(ban->text(), QString::fromUtf8("禁言"));
		const QImage shot = row.grab().toImage();
		const QRect button(ban->mapTo(&row, QPoint(0, 0)), ban->size());
		const QColor back = shot.pixelColor(button.topLeft() + QPoint(-2, 2));
		QCOMPARE(back, QColor(Qt::white));
		QCOMPARE(shot.pixelColor(button.topLeft() + QPoint(1, 1)), back);
		QCOMPARE(shot.pixelColor(button.bottomRight() - QPoint(1, 1)), back);
		QVERIFY(TextContrast(shot, button, back) >= 80);
	}

	void clickingATabMakesItsSceneCurrent()
	{
		QCOMPARE(Tab(1)->text(), QString::fromUtf8("场景1"));
		QCOMPARE(Tab(3)->toolTip(), QString("Alt+3"));
		QVERIFY(!Line("line")->isVisible() && !Line("line_2")->isVisible());

		QSignalSpy changed(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		Tab(3)->click();
		QCOMPARE(changed.size(), 1);
		QCOMPARE(changed[0][0].toInt(), 3);
		QCOMPARE(Current(), TabSceneName(3));
		QVERIFY(!Line("line_3")->isVisible() && !Line("line_4")->isVisible());
		for (const char *name : {"line", "line_2", "line_5"})
			QVERIFY2(Line(name)->isVisible(), name);
		QVERIFY(Tab(3)->styleSheet().contains("CurrentScenePic.png"));
		QVERIFY(!Tab(1)->styleSheet().contains("CurrentScenePic.png"));
		QVERIFY(Tab(1)->styleSheet().contains("#999999"));
	}

	void hotkeyEntryIsAClickAndOtherNumbersDoNothing()
	{
		QSignalSpy changed(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		for (int n : {0, 5, -1})
			w->ui->tabArea->setCurrentScene(n);
		QCOMPARE(changed.size(), 0);
		QCOMPARE(Current(), TabSceneName(1));

		w->ui->tabArea->setCurrentScene(2);
		QCOMPARE(changed.size(), 1);
		QCOMPARE(changed[0][0].toInt(), 2);
		QCOMPARE(Current(), TabSceneName(2));
		QVERIFY(!Line("line_2")->isVisible() && !Line("line_3")->isVisible());
	}

	/* What the switch leaves, as the lecturer meets it: the laser pen
	 * put down, the new scene's whiteboard layer on top and locked, the
	 * drawing tool bar up, no page buttons without a hand-out. */
	void switchRebuildsTheRoomAroundTheNewScene()
	{
		/* A scene without its whiteboard yet: the whiteboard brings the
		 * tool bar up. The laser pen goes down before the switch, so its
		 * pointer is erased on the scene it was shown on. */
		ToolBarDown();
		drawing_test::ChannelRecord firstBoard(ziz_scene_find_source(Scene(1), "whiteboard"));
		w->toolBar->Form()->laserPen->click();
		QCOMPARE(w->selectedItem, ToolBarItemLaserPen);
		firstBoard.Clear();
		QVERIFY(!ziz_scene_find_source(Scene(3), "whiteboard"));
		Tab(3)->click();
		QCOMPARE(Current(), TabSceneName(3));
		QCOMPARE(firstBoard.Writes(), (QStringList{"mouse_x=-50", "mouse_y=-50", "erase_laser_pen=true"}));
		QCOMPARE(w->selectedItem, ToolBarItemNone);
		QVERIFY(!w->toolBar->Form()->laserPen->isChecked());
		QVERIFY(w->toolBarShown && w->toolBar->isVisible());
		ziz_sceneitem_t *whiteboard = ziz_scene_find_source(Scene(3), "whiteboard");
		QVERIFY(whiteboard);
		QVERIFY(ziz_sceneitem_locked(whiteboard) && !ziz_sceneitem_selected(whiteboard));
		QVERIFY(!w->ui->prevButton->isVisible() && !w->ui->nextButton->isVisible());

		/* Back to a scene with its whiteboard: the switch brings the bar
		 * up, and the page buttons it shows go again without a hand-out. */
		ToolBarDown();
		ziz_sceneitem_t *own = ziz_scene_find_source(Scene(1), "whiteboard");
		QVERIFY(own);
		Tab(1)->click();
		QCOMPARE(Current(), TabSceneName(1));
		QVERIFY(w->toolBarShown && w->toolBar->isVisible());
		QCOMPARE(ziz_scene_find_source(Scene(1), "whiteboard"), own);
		QVERIFY(ziz_sceneitem_locked(own));
		QVERIFY(!w->ui->prevButton->isVisible() && !w->ui->nextButton->isVisible());

		/* The current tab again: the whole switch once more. */
		ToolBarDown();
		QSignalSpy changed(w->ui->tabArea, &SceneTabBarWidget::currentChanged);
		Tab(1)->click();
		QCOMPARE(changed.size(), 1);
		QVERIFY(w->toolBarShown);
	}

	void pageButtonsFollowTheHandout_data()
	{
		QTest::addColumn<int>("pages");
		QTest::addColumn<int>("current");
		QTest::addColumn<bool>("previous");
		QTest::addColumn<bool>("next");
		QTest::newRow("first of three") << 3 << 0 << false << true;
		QTest::newRow("middle") << 3 << 1 << true << true;
		QTest::newRow("last of three") << 3 << 2 << true << false;
		QTest::newRow("single page") << 1 << 0 << false << false;
		/* No record of the scene: the buttons keep their state. */
		QTest::newRow("no record") << 0 << 0 << true << true;
	}

	void pageButtonsFollowTheHandout()
	{
		QFETCH(int, pages);
		QFETCH(int, current);
		QFETCH(bool, previous);
		QFETCH(bool, next);
		AddColor(Scene(2), "ppt", 100, 100);
		w->pptNodes.clear();
		const PPTFileNode page{"http://h/p.png", "./temp/p.png"};
		w->pptNodes << PptNode{"other", {page}, 0};
		if (pages)
			w->pptNodes << PptNode{TabSceneName(2), QVector<PPTFileNode>(pages, page).toList(), current};
		w->ui->prevButton->setEnabled(true);
		w->ui->nextButton->setEnabled(true);

		Tab(2)->click();
		QVERIFY(w->ui->prevButton->isVisible() && w->ui->nextButton->isVisible());
		QCOMPARE(w->ui->prevButton->isEnabled(), previous);
		QCOMPARE(w->ui->nextButton->isEnabled(), next);

		Tab(3)->click();
		QVERIFY(!w->ui->prevButton->isVisible() && !w->ui->nextButton->isVisible());
		QVERIFY(w->toolBarShown);
	}

	void tabWithoutItsSceneKeepsTheOldScene()
	{
		ZIZSource fourth = ZIZSourceTake(ziz_get_source_by_name(TabSceneName(4).toUtf8()));
		ziz_source_set_name(fourth, "elsewhere");
		/* The rest of the switch works on the old scene: its local video
		 * brings the bar up. */
		ZIZSource video = ZIZSourceTake(ziz_source_create("vlc_source", ziz_source_get_display_name("vlc_source"),
								  nullptr, nullptr));
		QVERIFY(ziz_scene_add(Scene(1), video));
		QVERIFY(!w->videoControlShown);
		Tab(4)->click();
		QVERIFY(Tab(4)->styleSheet().contains("CurrentScenePic.png"));
		QCOMPARE(Current(), TabSceneName(1));
		QVERIFY(w->videoControlShown);
		ziz_source_remove(video);
		w->showVideoControlBar(true);
		ziz_source_set_name(fourth, TabSceneName(4).toUtf8());
	}

	/* ---- source shortcuts ---- */

	void sourceButtonsOpenTheirPropertiesDialog_data()
	{
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("type");
		QTest::newRow("screen") << "selectMonitor" << "display_capture";
		QTest::newRow("camera") << "selectCamera" << "av_capture_input";
		QTest::newRow("local video") << "selectLocalVideo" << "vlc_source";
	}

	void sourceButtonsOpenTheirPropertiesDialog()
	{
		QFETCH(QString, button);
		QFETCH(QString, type);
		w->toolBar->onRetractButtonClicked(false);
		QVERIFY(w->toolBarShown && !w->toolBar->isToolBarRetracted());
		w->toolBar->Form()->penCheckBox->click();
		QCOMPARE(w->selectedItem, ToolBarItemPen);

		QAbstractButton *shortcut = w->findChild<QAbstractButton *>(button);
		shortcut->click();
		QPointer<QWidget> first = w->propertiesWindow.data();
		auto *dialog = qobject_cast<ZIZBasicProperties *>(first.data());
		QVERIFY(dialog && dialog->isVisible());
		QCOMPARE(dialog->windowModality(), Qt::WindowModal);
		const char *name = ziz_source_get_display_name(type.toUtf8());
		ZIZSource made = ZIZSourceTake(ziz_get_source_by_name(name));
		QVERIFY(made);
		QCOMPARE(QString(ziz_source_get_id(made)), type);
		/* The tool bar folds and its tool goes. */
		QVERIFY(w->toolBar->isToolBarRetracted());
		QCOMPARE(w->selectedItem, ToolBarItemNone);

		/* A second press closes the open dialog first. */
		shortcut->click();
		QTRY_VERIFY(!first);
		QVERIFY(w->propertiesWindow && w->propertiesWindow->isVisible());
		w->propertiesWindow->close();
		QTRY_VERIFY(!w->propertiesWindow);
		QVERIFY(!ziz_scene_find_source(w->GetCurrentScene(), name));
	}

	void secondLocalVideoReplacesTheFirstOnOk()
	{
		const char *name = ziz_source_get_display_name("vlc_source");
		ZIZSource first = ZIZSourceTake(ziz_source_create("vlc_source", name, nullptr, nullptr));
		QVERIFY(ziz_scene_add(w->GetCurrentScene(), first));
		w->showVideoControlBar(true);
		QVERIFY(w->videoControlShown);
		auto button = [this](QDialogButtonBox::StandardButton which) {
			return w->propertiesWindow->findChild<QDialogButtonBox *>()->button(which);
		};

		/* Open and cancelled: the first stays, and its bar. */
		w->ui->selectLocalVideo->click();
		QVERIFY(w->propertiesWindow);
		QVERIFY(!ziz_source_removed(first));
		QVERIFY(w->videoControlShown);
		button(QDialogButtonBox::Cancel)->click();
		QTRY_VERIFY(!w->propertiesWindow);
		QVERIFY(!ziz_source_removed(first));
		QCOMPARE(ziz_sceneitem_get_source(ziz_scene_find_source(w->GetCurrentScene(), name)), first.Get());

		/* OK: the new one takes its place and the first one's bar goes. */
		w->ui->selectLocalVideo->click();
		QVERIFY(w->propertiesWindow);
		button(QDialogButtonBox::Ok)->click();
		QTRY_VERIFY(!w->propertiesWindow);
		QVERIFY(ziz_source_removed(first));
		QVERIFY(!w->videoControlShown);
	}

	void pictureButtonAddsTheChosenPicture()
	{
		ziz::fixtures::TempDir dir("picture");
		const QString file = QString::fromStdString(dir.file("board.png"));
		QImage picture(64, 32, QImage::Format_RGB32);
		picture.fill(Qt::green);
		QVERIFY(picture.save(file));

		QString title, filters;
		WhenShown<QFileDialog>([&](QFileDialog *dialog) {
			title = dialog->windowTitle();
			filters = dialog->nameFilters().join("|");
			dialog->selectFile(file);
			QMetaObject::invokeMethod(dialog, "accept");
		});
		w->ui->selectPic->click();
		QCOMPARE(title, QString::fromUtf8("选择图片 "));
		QCOMPARE(filters, QString::fromUtf8("图片 (*.png *.jpg *.pdf *.bmp *.gif)"));
		ziz_sceneitem_t *item = ziz_scene_find_source(w->GetCurrentScene(), ziz_source_get_display_name("image_source"));
		QVERIFY(item);
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(ziz_sceneitem_get_source(item)));
		QCOMPARE(QString::fromUtf8(ziz_data_get_string(settings, "file")), file);

		/* A cancelled choice adds nothing. */
		WhenShown<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
		w->ui->selectPic->click();
		int pictures = 0;
		ziz_scene_enum_items(
			w->GetCurrentScene(),
			[](ziz_scene_t *, ziz_sceneitem_t *i, void *n) {
				if (strcmp(ziz_source_get_id(ziz_sceneitem_get_source(i)), "image_source") == 0)
					++*static_cast<int *>(n);
				return true;
			},
			&pictures);
		QCOMPARE(pictures, 1);
	}

	/* ---- fit to the canvas ---- */

	void fitToTheCanvas_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<int>("cropLeft");
		QTest::addColumn<QPointF>("pos");
		QTest::addColumn<QPointF>("scale");
		QTest::newRow("square") << 1000 << 1000 << 0 << QPointF(420, 0) << QPointF(1.08, 1.08);
		QTest::newRow("wide") << 2000 << 500 << 0 << QPointF(0, 0) << QPointF(0.96, 0.96);
		QTest::newRow("cropped") << 1000 << 1000 << 100 << QPointF(420, 0) << QPointF(1.2, 1.08);
	}

	void fitToTheCanvas()
	{
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(int, cropLeft);
		QFETCH(QPointF, pos);
		QFETCH(QPointF, scale);
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(int(ovi.base_width), 1920);
		QCOMPARE(int(ovi.base_height), 1080);

		ZIZScene scene = w->GetCurrentScene();
		ziz_sceneitem_t *locked = AddColor(scene, "locked", width, height);
		ziz_sceneitem_t *unselected = AddColor(scene, "unselected", width, height);
		ziz_sceneitem_t *item = AddColor(scene, "picture", width, height);
		ziz_sceneitem_t *later = AddColor(scene, "later", width, height);
		/* The window selects what was added last; choose after it did. */
		QTest::qWait(0);
		w->NotSelectItem();
		ziz_sceneitem_select(locked, true);
		ziz_sceneitem_set_locked(locked, true);
		ziz_sceneitem_crop crop = {cropLeft, 0, 0, 0};
		ziz_sceneitem_set_crop(item, &crop);
		ziz_sceneitem_select(item, true);
		ziz_sceneitem_select(later, true);
		QVERIFY(!ziz_sceneitem_selected(unselected));

		int bounds = 0;
		ziz_scene_enum_items(scene, CenterAlignSelectedItems2, &bounds);
		vec2 p, s;
		ziz_sceneitem_get_pos(item, &p);
		ziz_sceneitem_get_scale(item, &s);
		QVERIFY2(qAbs(p.x - pos.x()) < 0.01 && qAbs(p.y - pos.y()) < 0.01, qPrintable(QString("%1,%2").arg(p.x).arg(p.y)));
		QVERIFY2(qAbs(s.x - scale.x()) < 1e-4 && qAbs(s.y - scale.y()) < 1e-4,
			 qPrintable(QString("%1,%2").arg(s.x).arg(s.y)));
		/* Locked, unselected and later items keep their place. */
		for (ziz_sceneitem_t *other : {locked, unselected, later}) {
			ziz_sceneitem_get_pos(other, &p);
			ziz_sceneitem_get_scale(other, &s);
			QVERIFY(p.x == 0.0f && p.y == 0.0f && s.x == 1.0f && s.y == 1.0f);
		}

		w->NotSelectItem();
		for (ziz_sceneitem_t *any : {locked, item, later})
			QVERIFY(!ziz_sceneitem_selected(any));
	}

	void fitOfAPictureWithoutASizeSetsItsBounds()
	{
		ZIZScene scene = w->GetCurrentScene();
		ZIZSource empty = ZIZSourceTake(ziz_source_create("image_source", "not loaded", nullptr, nullptr));
		ziz_sceneitem_t *item = ziz_scene_add(scene, empty);
		QTest::qWait(0);
		w->NotSelectItem();
		ziz_sceneitem_select(item, true);
		QCOMPARE(ziz_source_get_width(empty), 0u);
		int bounds = int(ZIZ_BOUNDS_SCALE_INNER);
		ziz_scene_enum_items(scene, CenterAlignSelectedItems2, &bounds);
		ziz_transform_info info;
		ziz_sceneitem_get_info(item, &info);
		QCOMPARE(info.pos.x, 0.0f);
		QCOMPARE(info.scale.x, 1.0f);
		QCOMPARE(info.alignment, uint32_t(ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP));
		QCOMPARE(int(info.bounds_type), int(ZIZ_BOUNDS_SCALE_INNER));
		QCOMPARE(info.bounds.x, 1920.0f);
		QCOMPARE(info.bounds.y, 1080.0f);
	}
};

MW_TEST_MAIN(TestSceneTabs)

#include "test-scene-tabs.moc"
