/* The drawing tool bar on the real main window under Xvfb: its look and
 * size, the handle, each tool with the preview's cursor and the pop-up, the
 * laser pointer's erase before the next tool, clear and undo, the width
 * boxes and the colour dialogs, the canvas colour in the composed frame, and
 * a layer that never takes a command. With DRAWING_COMPOSITOR set the run
 * starts xcompmgr first (ctest runs only the paint check so). */

#include "channel-clock.hpp"
#include "drawing-support.hpp"

#include "../common/shown-checks.hpp"
#include "../common/worker-wait.hpp"
#include "../widgets/modal-driver.hpp"
#include "preview/preview-drive.hpp"

#include "popup-shape.hpp"

#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>

#include <QColorDialog>
#include <QProcess>

#include <atomic>
#include <climits>
#include <cmath>

using namespace drawing_test;

namespace {

bool CompositorRun()
{
	return qEnvironmentVariableIsSet("DRAWING_COMPOSITOR");
}

/* Returns once the paint worker has handled what the preview sent. */
void FlushWorker()
{
	WaitForWorker(Main()->ui->preview->Controller().Worker());
}

QRgb PixelOf(QWidget *widget, QPoint at)
{
	return widget->grab().toImage().pixel(at);
}

/* Real X input; our event loop runs meanwhile, as it does while a person
 * moves the mouse. */
bool Xdotool(const QStringList &args)
{
	QProcess xdotool;
	xdotool.start(QStringLiteral("xdotool"), args);
	if (!xdotool.waitForStarted())
		return false;
	if (!QTest::qWaitFor([&]() { return xdotool.state() == QProcess::NotRunning; }, 30000)) {
		xdotool.kill();
		xdotool.waitForFinished();
		return false;
	}
	return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

void MoveArgs(QStringList &args, QPoint global)
{
	args << "mousemove" << QString::number(global.x()) << QString::number(global.y()) << "sleep" << "0.02";
}

/* The newest value written under `key`, or INT_MIN. */
int Last(const ChannelRecord &record, const QString &key)
{
	const QStringList writes = record.Writes();
	for (int i = writes.size() - 1; i >= 0; i--)
		if (writes[i].section('=', 0, 0) == key)
			return writes[i].section('=', 1).toInt();
	return INT_MIN;
}

} // namespace

class TestToolBar : public QObject {
	Q_OBJECT

	ZIZScene scene;
	std::unique_ptr<ChannelRecord> board;
	ziz::fixtures::ChildProcess compositor;

	QCheckBox *Box(QCheckBox *Ui_ToolBarClass::*box) { return BarForm()->*box; }

public:
	TestToolBar()
	{
		/* Before the main window exists: the bar looks for a compositor
		 * when it is made. */
		if (!CompositorRun())
			return;
		ziz::fixtures::ProcessSetup setup;
		setup.argv = {"xcompmgr"};
		if (!compositor.start(setup))
			qFatal("xcompmgr does not start: %s", compositor.error().c_str());
		/* Qt learns of the new selection owner from its event queue. */
		if (!QTest::qWaitFor([]() { return CompositorRunning(); }, 10000))
			qFatal("xcompmgr never took the compositing selection");
	}

private slots:
	void initTestCase()
	{
		QVERIFY(OpenRoom());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		scene = MakeBoardScene("drawing");
		QVERIFY(Board(scene));
		ResetBar();
		board = std::make_unique<ChannelRecord>(Board(scene), false);
		QtMessages::Get().Clear();
	}

	void cleanup()
	{
		ResetBar();
		board.reset();
		editing::DropScene(scene);
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	/* ---- look ---- */

	void constructionShowsTheBar()
	{
		ToolBar fresh(Main(), Main());
		QCOMPARE(fresh.size(), QSize(305, 42));
		QVERIFY(fresh.windowFlags() & Qt::Tool);
		QVERIFY(fresh.windowFlags() & Qt::FramelessWindowHint);
		QVERIFY(fresh.testAttribute(Qt::WA_TranslucentBackground));
		QVERIFY(!fresh.isVisible());
		Ui_ToolBarClass *f = fresh.Form();
		QVERIFY(f->textCheckBox->isHidden() && f->arrowCheckBox->isHidden());
		for (QCheckBox *box : {f->mouseArrowCheckBox, f->laserPen, f->moveCheckBox, f->penCheckBox,
				       f->rectCheckBox, f->backCheckBox, f->eraseCheckBox, f->cancelcheckBox,
				       f->clearcheckBox, f->retractcheckBox}) {
			QVERIFY2(!box->isHidden(), qPrintable(box->objectName()));
			QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
		}
		QCOMPARE(f->cancelcheckBox->toolTip(), QString("Ctrl+Z"));
		QCOMPARE(fresh.PropertyWidget()->size(), QSize(131, 46));
		QVERIFY(fresh.PropertyWidget()->windowFlags() & Qt::Popup);
		QVERIFY(fresh.PropertyWidget()->Form()->width2->isChecked());

		/* What the lecturer sees: a white bar; a chosen tool on grey
		 * with its border. */
		f->penCheckBox->setChecked(true);
		fresh.show();
		QVERIFY(QTest::qWaitForWindowExposed(&fresh));
		const QImage shown = fresh.grab().toImage();
		const QPoint pen = f->penCheckBox->mapTo(&fresh, QPoint(0, 0));
		QVERIFY(editing::Near(shown.pixel(pen + QPoint(2, 2)), QColor(205, 200, 200)));
		QVERIFY(editing::Near(shown.pixel(pen + QPoint(0, 20)), QColor(192, 187, 187)));
		const QPoint move = f->moveCheckBox->mapTo(&fresh, QPoint(0, 0));
		QVERIFY(editing::Near(shown.pixel(move + QPoint(2, 2)), Qt::white));
	}

	/* ---- the handle ---- */

	void handleFoldsAndUnfoldsKeepingTheTool()
	{
		BarForm()->penCheckBox->click();
		BarForm()->retractcheckBox->click();
		QVERIFY(Bar()->isToolBarRetracted());
		for (QCheckBox *box : FoldingBoxes())
			QVERIFY2(box->isHidden(), qPrintable(box->objectName()));
		QCOMPARE(Bar()->size(), QSize(22, 42));
		QCOMPARE(Main()->selectedItem, ToolBarItemPen);

		BarForm()->retractcheckBox->click();
		QVERIFY(!Bar()->isToolBarRetracted());
		for (QCheckBox *box : FoldingBoxes())
			QVERIFY2(!box->isHidden(), qPrintable(box->objectName()));
		QCOMPARE(Bar()->size(), QSize(305, 42));
		QCOMPARE(Main()->selectedItem, ToolBarItemPen);
		QVERIFY(BarForm()->penCheckBox->isChecked());
	}

	/* ---- tools ---- */

	void penClickedTwice()
	{
		QCheckBox *pen = BarForm()->penCheckBox;
		pen->click();
		QCOMPARE(int(Main()->selectedItem), 3);
		QVERIFY(PreviewCursorIs(":/res/images/tb_pen_cursor.png"));
		QVERIFY(Popup()->isVisible());
		const QPoint box = pen->mapToGlobal(QPoint(0, 0));
		const QPoint expected(box.x() + pen->width() / 2 - Popup()->width() / 2, box.y() - Popup()->height());
		QCOMPARE(Popup()->pos(), expected);

		pen->click();
		QCOMPARE(Main()->selectedItem, ToolBarItemNone);
		QVERIFY(PreviewCursorIs(nullptr));
		QVERIFY(Popup()->isVisible());
		QCOMPARE(Popup()->pos(), expected);
	}

	void toolsSetTheirCursorAndPopUp_data()
	{
		QTest::addColumn<QString>("box");
		QTest::addColumn<int>("tool");
		QTest::addColumn<QString>("cursor");
		QTest::addColumn<int>("popup"); /* 1 shown, 0 hidden, -1 as it was */
		QTest::newRow("laser pen") << "laserPen" << 1 << ":/res/images/tb_laser_pen_cursor.png" << 0;
		QTest::newRow("move") << "moveCheckBox" << 2 << ":/res/images/tb_move_cursor.png" << 0;
		QTest::newRow("pen") << "penCheckBox" << 3 << ":/res/images/tb_pen_cursor.png" << 1;
		QTest::newRow("rectangle") << "rectCheckBox" << 6 << ":/res/images/tb_cross_cursor.png" << 1;
		QTest::newRow("eraser") << "eraseCheckBox" << 7 << ":/res/images/tb_erase_cursor.png" << -1;
	}

	void toolsSetTheirCursorAndPopUp()
	{
		QFETCH(QString, box);
		QFETCH(int, tool);
		QFETCH(QString, cursor);
		QFETCH(int, popup);
		QCheckBox *clicked = Bar()->findChild<QCheckBox *>(box);
		for (bool popupBefore : {false, true}) {
			ResetBar();
			if (popupBefore)
				Popup()->show();
			clicked->click();
			QCOMPARE(int(Main()->selectedItem), tool);
			QVERIFY(PreviewCursorIs(cursor.toUtf8().constData()));
			QCOMPARE(Popup()->isVisible(), popup < 0 ? popupBefore : popup == 1);
		}
		/* The arrow puts any tool down. */
		BarForm()->mouseArrowCheckBox->click();
		QCOMPARE(Main()->selectedItem, ToolBarItemNone);
		QVERIFY(!clicked->isChecked());
		QVERIFY(PreviewCursorIs(nullptr));
	}

	/* The laser pointer is erased before the next tool is chosen, and when
	 * the laser pen itself is clicked again. */
	void laserPenIsErasedBeforeTheNextTool()
	{
		int toolAtErase = -1;
		board->onWrite = [&](const QString &write) {
			if (write == "erase_laser_pen=true")
				toolAtErase = Main()->selectedItem;
		};
		BarForm()->laserPen->click();
		QCOMPARE(board->Writes(), LaserCreate());
		BarForm()->penCheckBox->click();
		QCOMPARE(board->Writes(), LaserCreate() + LaserErase());
		QCOMPARE(toolAtErase, int(ToolBarItemLaserPen));
		QCOMPARE(Main()->selectedItem, ToolBarItemPen);
		QVERIFY(!BarForm()->laserPen->isChecked());

		board->Clear();
		BarForm()->laserPen->click();
		BarForm()->laserPen->click();
		QCOMPARE(board->Writes(), LaserCreate() + LaserErase());
		QCOMPARE(Main()->selectedItem, ToolBarItemNone);
		board->onWrite = nullptr;
	}

	void clearPutsTheLaserPenDownFirst()
	{
		BarForm()->laserPen->click();
		board->Clear();
		BarForm()->clearcheckBox->click();
		QVERIFY(!BarForm()->laserPen->isChecked());
		QCOMPARE(Main()->selectedItem, ToolBarItemNone);
		QVERIFY(PreviewCursorIs(nullptr));
		QCOMPARE(board->Writes(), LaserErase() + Clear());

		/* Another tool stays chosen through a clear. */
		BarForm()->rectCheckBox->click();
		board->Clear();
		BarForm()->clearcheckBox->click();
		QCOMPARE(board->Writes(), Clear());
		QCOMPARE(Main()->selectedItem, ToolBarItemRectangle);
	}

	/* Undo needs neither a tool nor a shown bar. */
	void undoFromTheButtonAndWithTheBarHidden()
	{
		BarForm()->cancelcheckBox->click();
		QCOMPARE(board->Writes(), Undo());
		board->Clear();
		Bar()->hide();
		Bar()->onCancelButtonClicked();
		QCOMPARE(board->Writes(), Undo());
		board->Clear();
		QTest::keyClick(Main()->ui->preview, Qt::Key_Z, Qt::ControlModifier);
		QCOMPARE(board->Writes(), Undo());
		Bar()->show();
	}

	/* ---- targets ---- */

	/* The whiteboard takes every drawing even below the slides: the pen
	 * stroke's press and batches, undo and clear. */
	void whiteboardTakesAllDrawing()
	{
		ChannelRecord slides(editing::AddColor(scene, "ppt", 1920, 1080, 0xff404040));
		BarForm()->penCheckBox->click();
		drive::Drag({200, 300}, {600, 300}, 10);
		FlushWorker();
		BarForm()->cancelcheckBox->click();
		BarForm()->clearcheckBox->click();
		QVERIFY(slides.Empty());
		const QStringList keys = board->Keys();
		QCOMPARE(keys.count("create_shape"), 1);
		QCOMPARE(keys.count("x5"), 2);
		QCOMPARE(board->Writes().mid(board->Writes().size() - 4), Undo() + Clear());
	}

	/* A picture named "image" takes the pen and undo, never clear or the
	 * laser pointer. */
	void imageOnlyScene()
	{
		editing::DropScene(scene);
		board.reset();
		scene = editing::MakeCurrentScene("pictures");
		ChannelRecord image(editing::AddColor(scene, "image", 1920, 1080, 0xff404040));
		BarForm()->penCheckBox->click();
		drive::Drag({200, 300}, {600, 300}, 5);
		FlushWorker();
		QCOMPARE(image.Keys().count("x5"), 1);
		image.Clear();
		BarForm()->cancelcheckBox->click();
		QCOMPARE(image.Writes(), Undo());
		image.Clear();
		BarForm()->clearcheckBox->click();
		BarForm()->laserPen->click();
		BarForm()->laserPen->click();
		QVERIFY(image.Empty());
	}

	/* ---- the pop-up ---- */

	/* Choosing the pen or the rectangle opens the pop-up; the lecturer's
	 * first drag over the preview closes it and draws, to its last point.
	 * Real X input throughout: the pop-up holds the pointer while open. */
	void firstDragAfterChoosingDraws_data()
	{
		QTest::addColumn<QString>("box");
		QTest::addColumn<QString>("shape");
		/* The key that carries the drag's end: the pen's newest point,
		 * the rectangle's maximum corner. */
		QTest::addColumn<QString>("endKey");
		QTest::newRow("pen") << "penCheckBox" << "polyline" << "mouse_x";
		QTest::newRow("rectangle") << "rectCheckBox" << "rectangle" << "x2";
	}

	void firstDragAfterChoosingDraws()
	{
		QFETCH(QString, box);
		QFETCH(QString, shape);
		QFETCH(QString, endKey);
		QCheckBox *tool = Bar()->findChild<QCheckBox *>(box);
		QStringList choose;
		MoveArgs(choose, tool->mapToGlobal(tool->rect().center()));
		choose << "click" << "1";
		QVERIFY(Xdotool(choose));
		QTRY_VERIFY(Popup()->isVisible());
		QVERIFY(QTest::qWaitForWindowExposed(Popup()));
		QVERIFY(tool->isChecked());
		board->Clear();

		/* Canvas (400, 300) to (700, 300) in seven moves; the whiteboard's
		 * pixels are the canvas's. */
		ZIZBasicPreview *preview = Main()->ui->preview;
		auto at = [&](int x) { return preview->mapToGlobal(editing::CanvasToWidget(float(x), 300.0f)); };
		QStringList drag;
		MoveArgs(drag, at(400));
		drag << "mousedown" << "1" << "sleep" << "0.02";
		for (int i = 1; i <= 7; i++)
			MoveArgs(drag, at(400 + 300 * i / 7));
		drag << "mouseup" << "1";
		QVERIFY(Xdotool(drag));

		/* A widget unit is more than one canvas pixel. */
		const int slack = int(std::ceil(2.0f / Main()->previewScale)) + 1;
		QTRY_VERIFY(!Popup()->isVisible());
		QTRY_VERIFY2(std::abs(Last(*board, endKey) - 700) <= slack, qPrintable(board->Writes().join(' ')));
		FlushWorker();
		const QStringList writes = board->Writes();
		const int start = writes.indexOf("create_shape=" + shape);
		QVERIFY2(start >= 6, qPrintable(writes.join(' ')));
		QCOMPARE(writes[start - 6].section('=', 0, 0), QString("mouse_x"));
		QVERIFY2(std::abs(writes[start - 6].section('=', 1).toInt() - 400) <= slack, qPrintable(writes[start - 6]));
		QCOMPARE(writes.count("create_shape=" + shape), 1);
		QCOMPARE(Main()->selectedItem, ToolBarItem(shape == "polyline" ? ToolBarItemPen : ToolBarItemRectangle));
	}

	void widthBoxes()
	{
		Bar()->setPaintWidth(2);
		Popup()->setPaintWidth(3);
		QVERIFY(PopupForm()->width3->isChecked() && !PopupForm()->width2->isChecked());
		QCOMPARE(Main()->paintWidth, 3);

		/* The checked box clicked again stays checked and sets its width again. */
		Main()->paintWidth = 1;
		PopupForm()->width3->click();
		QVERIFY(PopupForm()->width3->isChecked());
		QCOMPARE(Main()->paintWidth, 3);

		PopupForm()->width1->click();
		QVERIFY(PopupForm()->width1->isChecked() && !PopupForm()->width3->isChecked());
		QCOMPARE(Main()->paintWidth, 1);

		Popup()->setPaintWidth(0);
		QVERIFY(PopupForm()->width2->isChecked());
		QVERIFY(!PopupForm()->width1->isChecked() && !PopupForm()->width3->isChecked());
		QCOMPARE(Main()->paintWidth, 2);

		/* The chosen width shows on grey. */
		Popup()->show();
		QVERIFY(QTest::qWaitForWindowExposed(Popup()));
		QWidget *box = PopupForm()->width2;
		QVERIFY(editing::Near(PixelOf(Popup(), box->mapTo(Popup(), QPoint(2, 2))), QColor(205, 200, 200)));
	}

	void colourButton()
	{
		const QColor before(250, 93, 92);
		Main()->paintColor = before;
		Popup()->show();
		QColor offered;
		WhenShown<QColorDialog>([&](QColorDialog *dialog) {
			offered = dialog->currentColor();
			dialog->reject();
		});
		PopupForm()->colorButton->click();
		QCOMPARE(offered, before);
		QCOMPARE(Main()->paintColor, before);
		QVERIFY(Popup()->isVisible());

		WhenShown<QColorDialog>([](QColorDialog *dialog) {
			dialog->setCurrentColor(QColor(0, 255, 0));
			dialog->accept();
		});
		PopupForm()->colorButton->click();
		QCOMPARE(Main()->paintColor, QColor(0, 255, 0));
		QTRY_VERIFY(Popup()->isVisible());
		QVERIFY(QTest::qWaitForWindowExposed(Popup()));
		QWidget *button = PopupForm()->colorButton;
		const QPoint inside = button->mapTo(Popup(), QPoint(button->width() / 2, button->height() / 2));
		QVERIFY(editing::Near(PixelOf(Popup(), inside), QColor(0, 255, 0)));
	}

	/* The canvas colour goes to the engine only: the composed frame of a
	 * scene holding only its whiteboard shows it, and the dialog starts
	 * from white every time. */
	void backgroundColourReachesTheCanvas()
	{
		CentreTap tap;
		QColor offered;
		WhenShown<QColorDialog>([&](QColorDialog *dialog) {
			offered = dialog->currentColor();
			dialog->setCurrentColor(QColor(0, 0, 255));
			dialog->accept();
		});
		BarForm()->backCheckBox->click();
		QCOMPARE(offered, QColor(Qt::white));
		QTRY_VERIFY_WITH_TIMEOUT(editing::Near(tap.Centre().rgb(), QColor(0, 0, 255), 3), 10000);

		WhenShown<QColorDialog>([&](QColorDialog *dialog) {
			offered = dialog->currentColor();
			dialog->reject();
		});
		BarForm()->backCheckBox->click();
		QCOMPARE(offered, QColor(Qt::white));
		QTest::qWait(0);
		QVERIFY(editing::Near(tap.Centre().rgb(), QColor(0, 0, 255), 3));
		ziz_set_clear_color(0, 0, 0, 1.0f);
		BarForm()->backCheckBox->setChecked(false);
	}

	/* A layer that never takes the next command: each GUI writer gives up
	 * within its bound and writes nothing, and the event loop keeps
	 * running. */
	void busyLayerDropsGuiCommands()
	{
		board->SetReady(false);
		int ticks = 0;
		QTimer timer;
		timer.setInterval(10);
		connect(&timer, &QTimer::timeout, [&ticks]() { ticks++; });
		timer.start();
		const QList<QPair<QString, std::function<void()>>> writers = {
			{"undo", []() { BarForm()->cancelcheckBox->click(); }},
			{"clear", []() { BarForm()->clearcheckBox->click(); }},
			{"laser pen", []() { BarForm()->laserPen->click(); }},
		};
		/* Each wait counted on the channel's clock: the GUI writers' bound,
		 * and the deadline's reading. */
		ChannelClock clock;
		for (const auto &writer : writers) {
			ResetBar();
			QtMessages::Get().Clear();
			const int before = ticks;
			const uint64_t start = clock.Now();
			writer.second();
			const uint64_t waited = clock.Now() - start;
			QVERIFY2(waited >= PaintSettingsChannel::kGuiWaitNs &&
					 waited <= PaintSettingsChannel::kGuiWaitNs + ChannelClock::kStepNs,
				 qPrintable(writer.first + ": " + QString::number(waited / 1000000) + " ms"));
			QCOMPARE(QtMessages::Get().Count(kDropped), 1);
			QTRY_VERIFY(ticks > before);
		}
		QVERIFY(board->Empty());
		board->SetReady(true);
	}

	/* ---- paint with and without a compositing manager ---- */

	void paintFollowsTheCompositor()
	{
		const bool translucent = CompositorRun();
		QCOMPARE(Bar()->Translucent(), translucent);
		QVERIFY(QTest::qWaitForWindowExposed(Bar()));
		Popup()->show();
		QVERIFY(QTest::qWaitForWindowExposed(Popup()));
		/* The pictures' rounded corners: see-through with a compositor,
		 * white over the desktop without (never black). */
		for (QWidget *window : {static_cast<QWidget *>(Bar()), static_cast<QWidget *>(Popup())}) {
			const QRgb corner = PixelOf(window, QPoint(0, 0));
			if (translucent) {
				QCOMPARE(qAlpha(corner), 0);
			} else {
				QCOMPARE(qAlpha(corner), 255);
				QVERIFY(editing::Near(corner, Qt::white));
				const QImage server = editing::ServerImage(window->winId(), window->width(), window->height());
				QVERIFY(!server.isNull());
				QVERIFY(editing::Near(server.pixel(0, 0), Qt::white));
			}
			/* The picture itself is opaque inside. */
			QVERIFY(editing::Near(PixelOf(window, QPoint(window->width() / 2, 3)), Qt::white));
		}
	}
};

MW_TEST_MAIN(TestToolBar)

#include "test-tool-bar.moc"
