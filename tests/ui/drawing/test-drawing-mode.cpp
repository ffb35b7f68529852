/* The whiteboard layer of every shown scene and the drawing mode of the
 * real main window: the layer a scene gets on its first visit and the lock
 * it gets back on every visit, the tool bar's place while the window moves,
 * resizes and is restored, the mode going off with the laser pen chosen, the
 * course list hiding the bar, and a close while the layer never answers.
 * With DRAWING_NO_LAYER_TYPE set the engine's layer type cannot make a
 * source (ctest runs only that case so). */

#include "drawing-support.hpp"

#include "SceneTabBarWidget.hpp"
#include "paint-settings-channel.hpp"
#include "tab-scene-name.hpp"
#include "video-control.hpp"

#include <QMouseEvent>

using namespace drawing_test;

namespace {

bool NoLayerRun()
{
	return qEnvironmentVariableIsSet("DRAWING_NO_LAYER_TYPE");
}

/* A layer type that makes no source, registered before the engine's own. */
void RegisterRefusingLayerType()
{
	ziz_source_info info = {};
	info.id = "multiple_image_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "refusing layer"; };
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return nullptr; };
	ziz_register_source(&info);
}

ZIZScene TabScene(int n)
{
	ZIZSource source = ZIZSourceTake(ziz_get_source_by_name(TabSceneName(n).toUtf8().constData()));
	return ZIZScene(ziz_scene_from_source(source));
}

QPushButton *Tab(int n)
{
	return Main()->ui->tabArea->findChild<QPushButton *>(n == 1 ? QString("pushButton")
								 : QString("pushButton_%1").arg(n));
}

int ItemCount(ziz_scene_t *scene)
{
	int count = 0;
	ziz_scene_enum_items(
		scene, [](ziz_scene_t *, ziz_sceneitem_t *, void *n) { return ++*static_cast<int *>(n), true; }, &count);
	return count;
}

/* Where the bar belongs: the central area's left edge, right above the
 * video bar, which is above the live tool bar. */
QPoint BarPlace()
{
	ZIZBasic *w = Main();
	QWidget *central = w->ui->centralwidget;
	return w->mapToGlobal(QPoint(central->x(), central->y() + central->height() - w->ui->zaduzeSource->height() -
							   w->videoControl->height() - Bar()->height()));
}

void SendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
	ZIZBasic *w = Main();
	QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(w, &event);
}

} // namespace

class TestDrawingMode : public QObject {
	Q_OBJECT

public:
	TestDrawingMode()
	{
		if (NoLayerRun())
			RegisterRefusingLayerType();
	}

private slots:
	void initTestCase()
	{
		QVERIFY(OpenRoom());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		if (!NoLayerRun())
			ResetBar();
	}

	/* The first scene has its layer from the start, and the drawing mode
	 * came up with the bar folded to its handle. */
	void openingGivesTheFirstSceneItsWhiteboard()
	{
		ZIZScene first = Main()->GetCurrentScene();
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(first))), TabSceneName(1));
		ziz_sceneitem_t *board = Board(first);
		QVERIFY(board);
		QVERIFY(ziz_sceneitem_locked(board) && !ziz_sceneitem_selected(board));
		/* Fitted although the window selects nothing while it sets up. */
		ziz_transform_info info;
		ziz_sceneitem_get_info(board, &info);
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(int(info.bounds_type), int(ZIZ_BOUNDS_SCALE_INNER));
		QCOMPARE(info.bounds.x, float(ovi.base_width));
		QCOMPARE(info.bounds.y, float(ovi.base_height));
		QCOMPARE(PaintSettingsChannel::PublishedScene().Get(), first.Get());
	}

	void firstVisitCreatesTheLayer()
	{
		/* Mode off with the bar unfolded, and a scene without its layer. */
		Main()->switchToolBar(true);
		QVERIFY(!Main()->toolBarShown && !Bar()->isToolBarRetracted());
		ZIZScene third = TabScene(3);
		if (ziz_sceneitem_t *old = Board(third))
			ziz_sceneitem_remove(old);
		const int items = ItemCount(third);

		Tab(3)->click();
		QCOMPARE(Main()->GetCurrentScene().Get(), third.Get());
		/* The paint worker's copy of the current scene follows. */
		QCOMPARE(PaintSettingsChannel::PublishedScene().Get(), third.Get());
		ziz_sceneitem_t *board = Board(third);
		QVERIFY(board);
		QCOMPARE(ItemCount(third), items + 1);
		ziz_source_t *source = ziz_sceneitem_get_source(board);
		QCOMPARE(QString(ziz_source_get_id(source)), QString("multiple_image_source"));
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		QVERIFY(ziz_data_get_bool(settings, "layer"));
		ZIZDataArray files = ZIZDataArray::Adopt(ziz_data_get_array(settings, "files"));
		QCOMPARE(int(ziz_data_array_count(files)), 1);
		ZIZData entry = ZIZData::Adopt(ziz_data_array_item(files, 0));
		QVERIFY(ziz_data_has_user_value(entry, "value"));
		QCOMPARE(QString(ziz_data_get_string(entry, "value")), QString());

		ziz_transform_info info;
		ziz_sceneitem_get_info(board, &info);
		QCOMPARE(info.pos.x, 0.0f);
		QCOMPARE(info.pos.y, 0.0f);
		QCOMPARE(info.rot, 0.0f);
		QCOMPARE(info.scale.x, 1.0f);
		QCOMPARE(info.scale.y, 1.0f);
		QCOMPARE(info.alignment, uint32_t(ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP));
		QCOMPARE(int(info.bounds_type), int(ZIZ_BOUNDS_SCALE_INNER));
		QCOMPARE(info.bounds_alignment, uint32_t(ZIZ_ALIGN_CENTER));
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(info.bounds.x, float(ovi.base_width));
		QCOMPARE(info.bounds.y, float(ovi.base_height));
		QVERIFY(ziz_sceneitem_locked(board) && !ziz_sceneitem_selected(board));

		QVERIFY(Main()->toolBarShown && Bar()->isVisible());
		QVERIFY(Bar()->isToolBarRetracted());
		QVERIFY(!Main()->ui->prevButton->isVisible() && !Main()->ui->nextButton->isVisible());
	}

	/* The lecturer unlocked and selected the layer: the next visit locks
	 * and deselects it again, and adds no second one. */
	void revisitLocksTheLayerAgain()
	{
		Tab(2)->click();
		ziz_sceneitem_t *board = Board(TabScene(2));
		QVERIFY(board);
		Tab(1)->click();
		ziz_sceneitem_set_locked(board, false);
		ziz_sceneitem_select(board, true);
		const int items = ItemCount(TabScene(2));
		Tab(2)->click();
		QCOMPARE(ItemCount(TabScene(2)), items);
		QCOMPARE(Board(TabScene(2)), board);
		QVERIFY(ziz_sceneitem_locked(board) && !ziz_sceneitem_selected(board));
	}

	/* While the mode is on, the bar follows the window: dragged by its
	 * title, resized, restored. */
	void barFollowsTheWindow()
	{
		QVERIFY(Main()->toolBarShown);
		QTRY_COMPARE(Bar()->pos(), BarPlace());

		const QPoint title = Main()->ui->titlewidget->mapTo(Main(), QPoint(40, 5));
		SendMouse(QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton);
		SendMouse(QEvent::MouseMove, title + QPoint(-30, 25), Qt::NoButton, Qt::LeftButton);
		SendMouse(QEvent::MouseButtonRelease, title + QPoint(-30, 25), Qt::LeftButton, Qt::NoButton);
		QTRY_COMPARE(Bar()->pos(), BarPlace());

		Main()->resize(Main()->width() - 80, Main()->height() - 50);
		QTRY_COMPARE(Bar()->pos(), BarPlace());

		Bar()->hide();
		Main()->onRestoreButtonClicked();
		QVERIFY(Bar()->isVisible());
		QTRY_COMPARE(Bar()->pos(), BarPlace());
	}

	void modeOffWithTheLaserPen()
	{
		ChannelRecord board(Board(Main()->GetCurrentScene()));
		Main()->ui->prevButton->show();
		Main()->ui->nextButton->show();
		BarForm()->laserPen->click();
		board.Clear();

		Main()->switchToolBar(true);
		QCOMPARE(board.Writes(), LaserErase());
		QVERIFY(!Main()->toolBarShown);
		QVERIFY(Bar()->isVisible());
		QCOMPARE(Main()->selectedItem, ToolBarItemNone);
		QVERIFY(!BarForm()->laserPen->isChecked());
		QVERIFY(!Main()->ui->prevButton->isVisible() && !Main()->ui->nextButton->isVisible());
	}

	/* The course list becoming active hides the bar and nothing else. */
	void hideToolWidgetKeepsTheDrawingState()
	{
		BarForm()->penCheckBox->click();
		Main()->onHideToolWidget();
		QVERIFY(!Bar()->isVisible());
		QVERIFY(Main()->toolBarShown);
		QCOMPARE(Main()->selectedItem, ToolBarItemPen);
		QVERIFY(BarForm()->penCheckBox->isChecked());
	}

	/* The engine cannot make the layer: no layer, nothing else changes. */
	void noLayerType()
	{
		if (!NoLayerRun())
			QSKIP("needs the run with the refusing layer type");
		ZIZScene first = Main()->GetCurrentScene();
		QVERIFY(first);
		QVERIFY(!Board(first));
		const int items = ItemCount(TabScene(3));
		Tab(3)->click();
		QCOMPARE(Main()->GetCurrentScene().Get(), TabScene(3).Get());
		QVERIFY(!Board(TabScene(3)));
		QCOMPARE(ItemCount(TabScene(3)), items);
		Main()->addWhiteboardSource();
		QCOMPARE(ItemCount(TabScene(3)), items);
	}

	/* Last: the window closes while the paint worker waits on a layer that
	 * never answers, and the close does not wait out the worker: one wait
	 * after another for the 20 commands would outlast the close's own
	 * bound, which says so. */
	void closeWhileTheLayerNeverAnswers()
	{
		ChannelRecord board(Board(Main()->GetCurrentScene()), false);
		board.SetReady(false);
		PaintController &controller = Main()->ui->preview->Controller();
		for (int i = 0; i < 20; i++) {
			PaintArg arg;
			arg.tool = ToolBarItemLaserPen;
			arg.x = arg.y = i;
			emit controller.doPaint(arg);
		}
		QtMessages::Get().Clear();
		QVERIFY(mw::CloseMainWindow());
		QCOMPARE(QtMessages::Get().Count("PaintController: the paint worker did not stop within 3 s"), 0);
		QVERIFY(board.Empty());
	}
};

MW_TEST_MAIN(TestDrawingMode)

#include "test-drawing-mode.moc"
