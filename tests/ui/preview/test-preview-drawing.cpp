/* The preview's drawing input: which source of the scene takes the
 * commands, how the pointer maps into its pixels, the keys each tool writes
 * in order, the commands handed to the paint controller (seen with a signal
 * spy), Ctrl+Z, a target that never takes a command and one without pixels.
 * The targets are colour sources under the annotation layers' names whose
 * settings record every write. */

#include "preview-drive.hpp"

#include "drawing/channel-clock.hpp"
#include "../common/worker-wait.hpp"
#include "paint-controller.hpp"
#include "tool-bar.hpp"

#include <QSignalSpy>
#include <QTimer>

#include <climits>
#include <mutex>

using namespace drive;

namespace {

/* Every write into one source's settings, as "key=value", in order. */
class WriteLog {
	// Held for the whole life of the log, so the settings are still there when the destructor
	// takes the callback off.
	ZIZData settings;
	mutable std::mutex mutex;
	QStringList writes;

	// Runs inside the write itself, on the thread that makes it. The type of the value is chosen
	// by key name: one string key, a list of booleans, and an integer for the rest. A new string
	// or boolean key has to be added here first, or it is read as an integer.
	static void Changed(void *param, ziz_data_t *data, const char *name)
	{
		WriteLog *log = static_cast<WriteLog *>(param);
		QString value;
		const std::string key = name;
		if (key == "create_shape")
			value = QString::fromUtf8(ziz_data_get_string(data, name));
		else if (key == "in_move" || key == "erase_move" || key == "erase_at" || key == "need_update" ||
			 key == "cancel_page" || key == "last_paint_done")
			value = ziz_data_get_bool(data, name) ? "true" : "false";
		else
			value = QString::number(ziz_data_get_int(data, name));
		// Taken after the value has been read, so the lock covers nothing but the append.
		std::lock_guard<std::mutex> lock(log->mutex);
		log->writes << QString::fromStdString(key) + "=" + value;
	}

public:
	// The target is made ready before the callback is added; in the other order
	// "last_paint_done=true" would head each log and break the comparisons of whole lists.
	explicit WriteLog(ziz_sceneitem_t *item)
		: settings(ZIZData::Adopt(ziz_source_get_settings(ziz_sceneitem_get_source(item))))
	{
		ziz_data_set_bool(settings, "last_paint_done", true);
		ziz_data_add_change_callback(settings, Changed, this);
	}
	// Must name the same function and parameter as the registration; otherwise a later write would
	// call Changed with a destroyed log.
	~WriteLog() { ziz_data_remove_change_callback(settings, Changed, this); }

	ziz_data_t *Settings() const { return settings; }
	// Returns a copy made under the lock, so a test can compare it while the worker goes on
	// appending.
	QStringList Writes() const
	{
		std::lock_guard<std::mutex> lock(mutex);
		return writes;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		writes.clear();
	}
};

// The i-th recorded signal has the command as its first argument.
PaintArg ArgAt(const QSignalSpy &spy, int i)
{
	return spy.at(i).at(0).value<PaintArg>();
}

// The position is in canvas units and is converted to the widget's. The button is passed twice: as
// the one that changed and as the one now held.
void Press(QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
	SendMouse(QEvent::MouseButtonPress, CanvasToWidget(float(at.x()), float(at.y())), button, button,
		  Qt::NoModifier);
}

// A move has no changed button, so the held buttons alone tell a drag from a hover; the laser pen
// test sends both kinds.
void Move(QPointF at, Qt::MouseButtons buttons)
{
	SendMouse(QEvent::MouseMove, CanvasToWidget(float(at.x()), float(at.y())), Qt::NoButton, buttons,
		  Qt::NoModifier);
}

// After the release no button is held any more, hence NoButton in second place.
void Release(QPointF at)
{
	SendMouse(QEvent::MouseButtonRelease, CanvasToWidget(float(at.x()), float(at.y())), Qt::LeftButton,
		  Qt::NoButton, Qt::NoModifier);
}

// The writes a press at canvas 200,100 begins with, in order. Width 5 and colour 10, 20, 30 are
// those set in initTestCase, and the position is unscaled because the target is as large as the
// canvas. Changing either place means changing both.
const QStringList kCommonAt200x100 = {"mouse_x=200", "mouse_y=100", "paint_width=5",
				      "red=10",      "green=20",    "blue=30"};

} // namespace

// One main window serves all the tests here, while each test gets a scene of its own. A test adds
// its targets, attaches logs and spies, picks a tool and then sends mouse or key events.
class TestPreviewDrawing : public QObject {
	Q_OBJECT

	ZIZScene scene;

	// Adds the target at the canvas origin, with w and h as its size in pixels. The name matters:
	// it is what makes the preview accept the source as a drawing target, as the "camera" case
	// shows.
	ziz_sceneitem_t *Target(const char *name, int w = 1920, int h = 1080)
	{
		ziz_sceneitem_t *item = AddUnselected(scene, name, w, h, 0, 0, 0xFF202020);
		/* Ready for commands from the start, as the drawing layer is: the
		 * paint worker waits on a target that is not. */
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(ziz_sceneitem_get_source(item)));
		ziz_data_set_bool(settings, "last_paint_done", true);
		return item;
	}

	// Sets the tool directly on the main window, without a click on the tool bar.
	static void Tool(ToolBarItem tool) { Main()->selectedItem = tool; }

private slots:
	void initTestCase()
	{
		QVERIFY(OpenAtHalfScale());
		ZIZBasic *w = Main();
		QVERIFY(w->toolBar);
		// These values reappear in kCommonAt200x100.
		w->paintWidth = 5;
		w->paintColor = QColor(10, 20, 30);
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init()
	{
		scene = MakeCurrentScene("drawing");
		// Log checks such as the one for "create Move" must not be met by a line from an earlier
		// test.
		mw::Log().Clear();
	}

	void cleanup()
	{
		// The window outlives the test, so a tool left selected would carry over into the next
		// one.
		Tool(ToolBarItemNone);
		DropScene(scene);
	}

	// All three kinds of target are present and ready, so the name decides which of them is
	// written to.
	void theWhiteboardComesFirst()
	{
		ziz_sceneitem_t *image = Target("image");
		ziz_sceneitem_t *slides = Target("ppt");
		ziz_sceneitem_t *board = Target("whiteboard");
		WriteLog boardLog(board), slidesLog(slides), imageLog(image);
		Tool(ToolBarItemPen);
		Press({200, 100});
		Release({200, 100});
		// Compares the six common writes alone; what the pen adds after them is checked in
		// penPressThenMoves.
		QCOMPARE(boardLog.Writes().mid(0, 6), kCommonAt200x100);
		QVERIFY(slidesLog.Writes().isEmpty());
		QVERIFY(imageLog.Writes().isEmpty());
	}

	/* The press takes the bottom-most of two slide layers, moves and the
	 * release the top-most. */
	void twoSlideLayers()
	{
		// Items added later lie higher, so the first "ppt" is the bottom one.
		ziz_sceneitem_t *bottom = Target("ppt");
		ziz_sceneitem_t *top = Target("ppt");
		WriteLog bottomLog(bottom), topLog(top);
		Tool(ToolBarItemMove);
		Press({200, 100});
		Move({220, 100}, Qt::LeftButton);
		Release({220, 100});
		// The move tool starts like a shape, with "movement" as its shape, and raises in_move.
		// need_update comes last, after the values it applies to.
		const QStringList pressed = kCommonAt200x100 + QStringList{"create_shape=movement", "in_move=true", "need_update=true"};
		QCOMPARE(bottomLog.Writes(), pressed);
		// The first three writes come from the move, the last three from the release. The release
		// sends no position of its own.
		QCOMPARE(topLog.Writes(), (QStringList{"mouse_x=220", "mouse_y=100", "need_update=true",
						       "erase_move=true", "in_move=false", "need_update=true"}));
		QVERIFY(mw::Log().Contains("ZIZBasicPreview::mousePressEvent, create Move"));
	}

	// "camera" is not the name of a drawing layer. A drawing tool must then do nothing at all,
	// rather than fall back to selecting or dragging the item under the pointer.
	void noTargetWritesSelectsAndMovesNothing()
	{
		ziz_sceneitem_t *other = Target("camera", 400, 300);
		// Watches the commands handed on, while the log watches the settings; a command for no
		// target would show in the spy alone.
		QSignalSpy spy(&Preview()->Controller(), &PaintController::doPaint);
		WriteLog log(other);
		for (ToolBarItem tool : {ToolBarItemPen, ToolBarItemMove, ToolBarItemLaserPen}) {
			Tool(tool);
			Drag({100, 100}, {300, 200}, 3);
		}
		QVERIFY(log.Writes().isEmpty());
		QCOMPARE(spy.count(), 0);
		QVERIFY(!ziz_sceneitem_selected(other));
		QCOMPARE(Pos(other).x, 0.0f);
		QVERIFY(mw::Log().Contains("ZIZBasicPreview::mouseMoveEvent: ppt not found."));
	}

	void mapping_data()
	{
		QTest::addColumn<QSize>("source");
		QTest::addColumn<QSizeF>("bounds");
		QTest::addColumn<QPointF>("canvas");
		QTest::addColumn<QPointF>("expected");
		// Source and bounds have equal sizes, so the point comes back unchanged.
		QTest::newRow("whiteboard") << QSize(1920, 1080) << QSizeF(1920, 1080) << QPointF(960, 540)
					    << QPointF(960, 540);
		// The canvas centre lands on the slide's centre: 960 * 1024 / 1920 = 512 and 540 * 768 /
		// 1080 = 384.
		QTest::newRow("4:3 slide stretched") << QSize(1024, 768) << QSizeF(1920, 1080) << QPointF(960, 540)
						     << QPointF(512, 384);
		// x is 500 * 1600 / 1000 = 800. y is not the 450 that 900 / 1000 would give: 451.2 is 282
		// * 1.6, the same factor as on x, with y counted from 218 down.
		QTest::newRow("square bounds") << QSize(1600, 900) << QSizeF(1000, 1000) << QPointF(500, 500)
					       << QPointF(800, 451.2);
	}

	void mapping()
	{
		QFETCH(QSize, source);
		QFETCH(QSizeF, bounds);
		QFETCH(QPointF, canvas);
		QFETCH(QPointF, expected);
		ziz_sceneitem_t *item = Target("ppt", source.width(), source.height());
		vec2 size;
		vec2_set(&size, float(bounds.width()), float(bounds.height()));
		ziz_sceneitem_set_bounds(item, &size);
		float x = float(canvas.x()), y = float(canvas.y());
		// x and y go in as canvas units and are overwritten with source pixels, so the mapping is
		// tested without a mouse event.
		QVERIFY(ZIZBasicPreview::pptMousePos(item, x, y));
		QVERIFY2(qAbs(x - float(expected.x())) < 0.01f && qAbs(y - float(expected.y())) < 0.01f,
			 qPrintable(QString("%1,%2").arg(x).arg(y)));
	}

	// Three moves, at x 100, 120 and 140, give three commands; the press and the release add none.
	// The last move is made with the button held and still reports pressed as false, and no start
	// point is recorded.
	void laserPenSendsEveryMove()
	{
		Target("whiteboard");
		Tool(ToolBarItemLaserPen);
		QSignalSpy spy(&Preview()->Controller(), &PaintController::doPaint);
		Move({100, 100}, Qt::NoButton);
		Move({120, 100}, Qt::NoButton);
		Press({120, 100});
		Move({140, 100}, Qt::LeftButton);
		Release({140, 100});
		QCOMPARE(spy.count(), 3);
		for (int i = 0; i < spy.count(); i++) {
			const PaintArg arg = ArgAt(spy, i);
			QCOMPARE(arg.tool, int(ToolBarItemLaserPen));
			QVERIFY(!arg.pressed);
			QCOMPARE(arg.x, 100 + 20 * i);
			QCOMPARE(arg.startX, 0);
			QCOMPARE(arg.startY, 0);
		}
	}

	// The press writes to the layer directly. Each move then hands one command to the controller,
	// and the worker writes the queued points as a batch.
	void penPressThenMoves()
	{
		WriteLog log(Target("whiteboard"));
		Tool(ToolBarItemPen);
		QSignalSpy spy(&Preview()->Controller(), &PaintController::doPaint);
		Press({200, 100});
		for (int i = 1; i <= 3; i++)
			Move({200.0 + 10 * i, 100}, Qt::LeftButton);
		Release({230, 100});
		/* The release sends the three queued points as the stroke's last
		 * batch, through the paint worker; its older slots repeat the
		 * oldest point. */
		WaitForWorker(Preview()->Controller().Worker());
		// The batch runs from the newest point to the oldest: 230, 220, 210. It has five slots, so
		// x4 and x5 are filled with 210 again.
		QCOMPARE(log.Writes(), kCommonAt200x100 + QStringList({"create_shape=polyline", "need_update=true",
								    "mouse_x=230", "mouse_y=100", "x2=220", "y2=100",
								    "x3=210", "y3=100", "x4=210", "y4=100", "x5=210",
								    "y5=100", "need_update=true"}));
		QCOMPARE(spy.count(), 3);
		for (int i = 0; i < 3; i++) {
			const PaintArg arg = ArgAt(spy, i);
			QVERIFY(arg.pressed);
			QCOMPARE(arg.tool, int(ToolBarItemPen));
			QCOMPARE(arg.x, 210 + 10 * i);
			QCOMPARE(arg.y, 100);
			// INT_MAX marks the second point as not set; a pen move carries one position.
			QCOMPARE(arg.x2, INT_MAX);
			QCOMPARE(arg.y2, INT_MAX);
			QVERIFY(arg.points.isEmpty());
		}
	}

	void rectangleAndEraserPresses()
	{
		WriteLog log(Target("whiteboard"));
		QSignalSpy spy(&Preview()->Controller(), &PaintController::doPaint);
		Tool(ToolBarItemRectangle);
		Press({200, 100});
		Move({300, 200}, Qt::LeftButton);
		Release({300, 200});
		/* The drag's command comes from the paint worker, after the press. */
		WaitForWorker(Preview()->Controller().Worker());
		// The press writes its own corner, then the worker writes both: the start at 200,100 as
		// mouse_x and mouse_y, the current corner as x2 and y2. The release adds nothing.
		QCOMPARE(log.Writes(), kCommonAt200x100 + QStringList({"create_shape=rectangle", "need_update=true",
								    "mouse_x=200", "mouse_y=100", "x2=300", "y2=200",
								    "need_update=true"}));
		QCOMPARE(spy.count(), 1);
		QCOMPARE(ArgAt(spy, 0).startX, 200);
		QCOMPARE(ArgAt(spy, 0).startY, 100);

		// Without this the rectangle's writes would precede the eraser's in the next comparison.
		log.Clear();
		Tool(ToolBarItemEraser);
		Press({200, 100});
		Release({200, 100});
		// The eraser creates no shape; the press asks for an erase at the common position, and the
		// release writes nothing.
		QCOMPARE(log.Writes(), kCommonAt200x100 + QStringList({"erase_at=true", "need_update=true"}));
	}

	// Undo must not depend on a drawing tool being active. With Shift added, the same key has to
	// leave the settings alone.
	void ctrlZUndoesWhateverTheTool()
	{
		WriteLog log(Target("whiteboard"));
		for (ToolBarItem tool : {ToolBarItemNone, ToolBarItemPen, ToolBarItemMove}) {
			Tool(tool);
			log.Clear();
			QTest::keyClick(Preview(), Qt::Key_Z, Qt::ControlModifier);
			QCOMPARE(log.Writes(), (QStringList{"need_update=true", "cancel_page=true"}));
		}
		log.Clear();
		QTest::keyClick(Preview(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
		QVERIFY(log.Writes().isEmpty());
	}

	/* A layer that never takes the next command: each press gives up after
	 * the GUI writers' bound, counted on the channel's clock, the event loop
	 * keeps running, nothing is written. */
	void aBusyTargetDropsTheCommand()
	{
		ziz_sceneitem_t *board = Target("whiteboard");
		WriteLog log(board);
		// The log's constructor has just marked the target ready, so it is made busy afterwards.
		// This write is itself recorded, hence the Clear that follows.
		ziz_data_set_bool(log.Settings(), "last_paint_done", false);
		log.Clear();
		Tool(ToolBarItemPen);

		int ticks = 0;
		QTimer timer;
		timer.setInterval(10);
		connect(&timer, &QTimer::timeout, [&ticks]() { ticks++; });
		timer.start();
		ChannelClock clock;
		for (int i = 0; i < 3; i++) {
			// Needed before each press: one call covers one message, and the test fails if that
			// message does not come.
			QTest::ignoreMessage(QtDebugMsg, "PaintSettingsChannel: target busy, command dropped");
			const int before = ticks;
			const uint64_t start = clock.Now();
			Press({200, 100});
			Release({200, 100});
			const uint64_t waited = clock.Now() - start;
			// The span covers press and release together, so any wait by the release counts
			// against the upper limit too. Two clock steps are allowed on top of the bound.
			QVERIFY2(waited >= PaintSettingsChannel::kGuiWaitNs &&
					 waited <= PaintSettingsChannel::kGuiWaitNs + 2 * ChannelClock::kStepNs,
				 qPrintable(QString::number(waited / 1000000) + " ms"));
			// Processes events until the timer has fired since this press began.
			QTRY_VERIFY(ticks > before);
		}
		QVERIFY(log.Writes().isEmpty());
	}

	// A width of 0 leaves no pixel for the pointer to map to. Both the direct writes and the
	// commands to the controller must stay away.
	void aTargetWithoutPixelsTakesNothing()
	{
		WriteLog log(Target("whiteboard", 0, 1080));
		QSignalSpy spy(&Preview()->Controller(), &PaintController::doPaint);
		for (ToolBarItem tool : {ToolBarItemPen, ToolBarItemMove, ToolBarItemLaserPen}) {
			Tool(tool);
			Drag({100, 100}, {300, 200}, 3);
		}
		QVERIFY(log.Writes().isEmpty());
		QCOMPARE(spy.count(), 0);
	}
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp.
EDITING_TEST_MAIN(TestPreviewDrawing)

#include "test-preview-drawing.moc"
