/* The drawing channel and the paint worker against the real engine: which
 * source each writer reaches, the pen batches of five, rectangles, the laser
 * pen and the eraser's drags, a target that goes away or never answers, the
 * one channel lock between the worker and a GUI-thread writer, and a
 * controller destroyed while its worker waits. Targets are colour sources
 * under the layers' names whose settings record every write; the lock test
 * uses the real whiteboard layer. */

#include "channel-record.hpp"
#include "qt-messages.hpp"
#include "../common/worker-wait.hpp"

#include "../../libziz/video/engine-fixture.hpp"

#include "paint-controller.hpp"
#include "paint-settings-channel.hpp"
#include "tool-bar-item.hpp"
#include "window-basic-main.hpp"

#include <ziz-scene.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPoint>
#include <QThread>

#include <atomic>
#include <climits>
#include <map>
#include <memory>

using drawing_test::ChannelRecord;
using drawing_test::QtMessages;

namespace {

const QString kNotFound = "PaintObject::processPaint: ppt not found.";
const QString kDropped = "PaintSettingsChannel: target busy, command dropped";

PaintArg Arg(int tool, bool pressed, int x, int y, int startX = 0, int startY = 0)
{
	PaintArg arg;
	arg.tool = tool;
	arg.pressed = pressed;
	arg.x = x;
	arg.y = y;
	arg.startX = startX;
	arg.startY = startY;
	return arg;
}

QStringList PenBatch(QPoint m1, QPoint m2, QPoint m3, QPoint m4, QPoint m5)
{
	auto xy = [](const char *x, const char *y, QPoint p) {
		return QStringList{QString("%1=%2").arg(x).arg(p.x()), QString("%1=%2").arg(y).arg(p.y())};
	};
	return xy("mouse_x", "mouse_y", m5) + xy("x2", "y2", m4) + xy("x3", "y3", m3) + xy("x4", "y4", m2) +
	       xy("x5", "y5", m1) + QStringList{"need_update=true"};
}

class PaintWorkerTest : public EngineTest {
protected:
	void SetUp() override
	{
		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		scene = ziz_scene_create("drawing");
		PaintSettingsChannel::PublishScene(scene);
		QtMessages::Get().Clear();
	}

	void TearDown() override
	{
		controller.reset();
		records.clear();
		PaintSettingsChannel::PublishScene(nullptr);
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_scene_release(other);
		ziz_scene_release(scene);
		EngineTest::TearDown();
	}

	/* A colour source named `name` on top of `into` (the test's scene by
	 * default), recorded. */
	ChannelRecord &Target(const char *name, ziz_scene_t *into = nullptr, bool ready = true)
	{
		ziz_source_t *source = make_color(name, 0xff808080, 100, 100);
		ziz_sceneitem_t *item = ziz_scene_add(into ? into : scene, source);
		ziz_source_release(source);
		records.push_back(std::make_unique<ChannelRecord>(item, ready));
		return *records.back();
	}

	PaintController &Controller()
	{
		if (!controller)
			controller = std::make_unique<PaintController>();
		return *controller;
	}

	void Send(const PaintArg &arg) { emit Controller().doPaint(arg); }

	/* Returns once the worker has handled everything sent before. */
	void Flush()
	{
		WaitForWorker(Controller().Worker());
	}

	static PaintWriteResult Mark(ziz_scene_t *in, PaintWriter writer)
	{
		return PaintSettingsChannel::Write(in, writer, [](ziz_data_t *settings) {
			ziz_data_set_bool(settings, "need_update", true);
		});
	}

	ziz_scene_t *scene = nullptr;
	ziz_scene_t *other = nullptr;
	ziz_source_t *fade = nullptr;
	std::vector<std::unique_ptr<ChannelRecord>> records;
	std::unique_ptr<PaintController> controller;
};

} // namespace

/* ---- the channel: targets and waits -------------------------------------------------- */

TEST_F(PaintWorkerTest, EachWriterReachesItsTarget)
{
	struct Row {
		const char *label;
		std::vector<const char *> items; /* bottom first */
		std::map<PaintWriter, int> target; /* index into items; -1: none */
	};
	using W = PaintWriter;
	const std::vector<Row> rows = {
		{"whiteboard beats the slides",
		 {"image", "ppt", "whiteboard"},
		 {{W::PreviewPress, 2}, {W::PreviewDrag, 2}, {W::Undo, 2}, {W::Worker, 2}, {W::Board, 2},
		  {W::PageTurn, 1}, {W::PageArrived, 1}}},
		{"two slide layers: presses and the board the bottom one",
		 {"ppt", "ppt"},
		 {{W::PreviewPress, 0}, {W::PreviewDrag, 1}, {W::Undo, 1}, {W::Worker, 1}, {W::Board, 0},
		  {W::PageTurn, 0}, {W::PageArrived, 0}}},
		{"only pictures: the top one, never for the board",
		 {"image", "image"},
		 {{W::PreviewPress, 1}, {W::PreviewDrag, 1}, {W::Undo, 1}, {W::Worker, 1}, {W::Board, -1},
		  {W::PageTurn, -1}, {W::PageArrived, -1}}},
		{"no target", {"camera"}, {{W::PreviewPress, -1}, {W::Undo, -1}, {W::Worker, -1}, {W::Board, -1}}},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.label);
		ziz_scene_t *s = ziz_scene_create(row.label);
		std::vector<ChannelRecord *> items;
		for (const char *name : row.items)
			items.push_back(&Target(name, s));
		for (const auto &[writer, index] : row.target) {
			SCOPED_TRACE(int(writer));
			for (ChannelRecord *r : items)
				r->Clear();
			const PaintWriteResult result = Mark(s, writer);
			EXPECT_EQ(result, index < 0 ? PaintWriteResult::NoTarget : PaintWriteResult::Written);
			for (size_t i = 0; i < items.size(); i++)
				EXPECT_EQ(items[i]->Writes(), int(i) == index ? QStringList{"need_update=true"} : QStringList());
		}
		records.clear();
		ziz_scene_release(s);
	}
	EXPECT_EQ(Mark(nullptr, PaintWriter::Undo), PaintWriteResult::NoScene);
}

/* A GUI writer's bound includes the channel lock: while the worker waits on
 * a layer that never answers, a GUI command to another, ready layer is
 * dropped within its own bound instead of waiting with it (its drop comes
 * while the worker, which began waiting first, still waits); once the
 * worker gives up, GUI commands go through again. */
TEST_F(PaintWorkerTest, GuiBoundIncludesTheChannelLock)
{
	ChannelRecord &stuck = Target("whiteboard", nullptr, false);
	other = ziz_scene_create("other");
	ChannelRecord &ready = Target("whiteboard", other);

	Send(Arg(ToolBarItemLaserPen, false, 10, 10));
	/* The worker holds the channel from its first wait on. */
	ASSERT_TRUE(wait_until([&]() { return Mark(other, PaintWriter::Undo) == PaintWriteResult::Busy; }, 1000));
	ready.Clear();
	QtMessages::Get().Clear();
	EXPECT_EQ(Mark(other, PaintWriter::Undo), PaintWriteResult::Busy);
	EXPECT_EQ(QtMessages::Get().Count(kDropped), 1);
	EXPECT_TRUE(ready.Empty());

	/* The worker gives up after its own bound: its drop and ours. */
	Flush();
	EXPECT_EQ(QtMessages::Get().Count(kDropped), 2);
	EXPECT_TRUE(stuck.Empty());
	EXPECT_EQ(Mark(other, PaintWriter::Undo), PaintWriteResult::Written);
	EXPECT_EQ(ready.Writes(), QStringList{"need_update=true"});
}

/* ---- the dispatcher and the worker ---------------------------------------------------------- */

TEST_F(PaintWorkerTest, PenMovesGoInBatchesOfFive)
{
	ChannelRecord &board = Target("whiteboard");
	std::vector<QPoint> m;
	for (int i = 1; i <= 10; i++)
		m.push_back(QPoint(100 + i, 200 + 2 * i));
	for (int i = 0; i < 4; i++)
		Send(Arg(ToolBarItemPen, true, m[i].x(), m[i].y()));
	Flush();
	EXPECT_TRUE(board.Empty()) << board.Writes().join(' ').toStdString();

	Send(Arg(ToolBarItemPen, true, m[4].x(), m[4].y()));
	Flush();
	EXPECT_EQ(board.Writes(), PenBatch(m[0], m[1], m[2], m[3], m[4]));

	for (int i = 5; i < 9; i++)
		Send(Arg(ToolBarItemPen, true, m[i].x(), m[i].y()));
	Flush();
	EXPECT_EQ(board.Writes().size(), 11);
	Send(Arg(ToolBarItemPen, true, m[9].x(), m[9].y()));
	Flush();
	EXPECT_EQ(board.Writes().mid(11), PenBatch(m[5], m[6], m[7], m[8], m[9]));
}

/* The release sends the points queued since the last batch as one more
 * batch, its older slots repeating the oldest of them, so every stroke
 * reaches its last point. Points are numbered by move, 1 first. */
TEST_F(PaintWorkerTest, StrokeEndWritesTheQueuedTail)
{
	ChannelRecord &board = Target("whiteboard");
	auto p = [](int move) { return QPoint(10 * move, 7 + move); };
	struct Row {
		int moves;
		QStringList writes;
	};
	const std::vector<Row> rows = {
		{1, PenBatch(p(1), p(1), p(1), p(1), p(1))},
		{3, PenBatch(p(1), p(1), p(1), p(2), p(3))},
		{4, PenBatch(p(1), p(1), p(2), p(3), p(4))},
		{5, PenBatch(p(1), p(2), p(3), p(4), p(5))},
		{6, PenBatch(p(1), p(2), p(3), p(4), p(5)) + PenBatch(p(6), p(6), p(6), p(6), p(6))},
		{7, PenBatch(p(1), p(2), p(3), p(4), p(5)) + PenBatch(p(6), p(6), p(6), p(6), p(7))},
		{10, PenBatch(p(1), p(2), p(3), p(4), p(5)) + PenBatch(p(6), p(7), p(8), p(9), p(10))},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.moves);
		board.Clear();
		Controller().resetPointList();
		for (int i = 1; i <= row.moves; i++)
			Send(Arg(ToolBarItemPen, true, p(i).x(), p(i).y()));
		Controller().endStroke();
		EXPECT_EQ(Controller().PendingPenPoints(), 0);
		/* A second release has nothing left to send. */
		Controller().endStroke();
		Flush();
		EXPECT_EQ(board.Writes(), row.writes);
	}

	/* A stroke whose release never came: the next press forgets its tail
	 * rather than join it to the new stroke. */
	board.Clear();
	for (int i = 1; i <= 2; i++)
		Send(Arg(ToolBarItemPen, true, p(i).x(), p(i).y()));
	Controller().resetPointList();
	Controller().endStroke();
	Flush();
	EXPECT_TRUE(board.Empty()) << board.Writes().join(' ').toStdString();
}

TEST_F(PaintWorkerTest, RectangleDragsWriteNormalisedCorners)
{
	ChannelRecord &board = Target("whiteboard");
	const QPoint start(500, 400);
	const QPoint pointers[] = {{300, 100}, {700, 100}, {300, 600}, {700, 600}};
	for (QPoint p : pointers)
		Send(Arg(ToolBarItemRectangle, true, p.x(), p.y(), start.x(), start.y()));
	Flush();
	QStringList expected;
	for (QPoint p : pointers)
		expected << QString("mouse_x=%1").arg(std::min(p.x(), start.x()))
			 << QString("mouse_y=%1").arg(std::min(p.y(), start.y()))
			 << QString("x2=%1").arg(std::max(p.x(), start.x()))
			 << QString("y2=%1").arg(std::max(p.y(), start.y())) << "need_update=true";
	EXPECT_EQ(board.Writes(), expected);
	/* Up and to the left: the pointer is the minimum corner, the start the maximum. */
	EXPECT_EQ(board.Writes().mid(0, 4), (QStringList{"mouse_x=300", "mouse_y=100", "x2=500", "y2=400"}));
}

TEST_F(PaintWorkerTest, WhatReachesTheWorker)
{
	ChannelRecord &board = Target("whiteboard");
	struct Row {
		const char *label;
		PaintArg arg;
		QStringList writes;
	};
	const std::vector<Row> rows = {
		{"laser pen, no button", Arg(ToolBarItemLaserPen, false, 640, 200),
		 {"mouse_x=640", "mouse_y=200", "need_update=true"}},
		{"laser pen, button held", Arg(ToolBarItemLaserPen, true, 641, 201),
		 {"mouse_x=641", "mouse_y=201", "need_update=true"}},
		{"eraser drag", Arg(ToolBarItemEraser, true, 5, 5), {}},
		{"move tool drag (written by the preview)", Arg(ToolBarItemMove, true, 5, 5), {}},
		{"no tool", Arg(ToolBarItemNone, true, 5, 5), {}},
		{"rectangle without a button", Arg(ToolBarItemRectangle, false, 5, 5), {}},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.label);
		board.Clear();
		Send(row.arg);
		Flush();
		EXPECT_EQ(board.Writes(), row.writes);
	}
}

/* The eraser's drags reach the worker, which waits for the layer and then
 * writes nothing: a layer that never answers shows the wait as a drop. */
TEST_F(PaintWorkerTest, EraserDragWaitsAndWritesNothing)
{
	ChannelRecord &board = Target("whiteboard", nullptr, false);
	Send(Arg(ToolBarItemEraser, true, 30, 40));
	Flush();
	EXPECT_EQ(QtMessages::Get().Count(kDropped), 1);
	EXPECT_TRUE(board.Empty());
}

TEST_F(PaintWorkerTest, NoTargetLogsAndWritesNothing)
{
	ChannelRecord &camera = Target("camera");
	Send(Arg(ToolBarItemLaserPen, false, 1, 1));
	for (int i = 0; i < 5; i++)
		Send(Arg(ToolBarItemPen, true, i, i));
	Flush();
	EXPECT_EQ(QtMessages::Get().Count(kNotFound), 2);
	EXPECT_TRUE(camera.Empty());

	/* No current scene: nothing, silently. */
	QtMessages::Get().Clear();
	PaintSettingsChannel::PublishScene(nullptr);
	Send(Arg(ToolBarItemLaserPen, false, 1, 1));
	Flush();
	EXPECT_EQ(QtMessages::Get().Count(kNotFound), 0);
}

/* Mid-stroke the slides go and the lecturer switches scenes while a
 * thousand moves wait behind a busy layer: the worker keeps its own
 * reference to the target it was writing, then finds none. */
TEST_F(PaintWorkerTest, TargetRemovedAndScenesSwitchedMidStroke)
{
	ziz_source_t *slides = make_color("ppt", 0xff808080, 100, 100);
	ziz_sceneitem_t *item = ziz_scene_add(scene, slides);
	auto record = std::make_unique<ChannelRecord>(slides, false);
	for (int i = 0; i < 1000; i++)
		Send(Arg(ToolBarItemLaserPen, false, i, i));

	ziz_sceneitem_remove(item);
	ziz_source_remove(slides);
	ziz_source_release(slides);
	other = ziz_scene_create("next scene");
	PaintSettingsChannel::PublishScene(other);
	record->SetReady(true);
	Flush();

	EXPECT_GT(QtMessages::Get().Count(kNotFound), 0);
	EXPECT_LE(record->Count("need_update=true"), 1);
	record.reset();
}

/* Commands still waiting when the controller goes are dropped, and the
 * worker leaves its wait at once: the destructor does not wait out the
 * worker's own bound (which would log the worker's drop). */
TEST_F(PaintWorkerTest, DestroyedControllerStopsAWaitingWorker)
{
	ChannelRecord &board = Target("whiteboard", nullptr, false);
	for (int i = 0; i < 50; i++)
		Send(Arg(ToolBarItemLaserPen, false, i, i));
	controller.reset();
	board.SetReady(true);
	EXPECT_TRUE(board.Empty());
	EXPECT_EQ(QtMessages::Get().Count(kDropped), 0);
}

/* Undo pressed on the GUI thread while the worker writes pen batches into
 * the real whiteboard layer, whose queue fills and holds the worker until
 * the next frame: every undo is written, and every command's keys stay
 * together. */
TEST_F(PaintWorkerTest, UndoDuringPenBatchesKeepsCommandsWhole)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_array_t *files = ziz_data_array_create();
	ziz_data_t *entry = ziz_data_create();
	ziz_data_set_string(entry, "value", "");
	ziz_data_array_push_back(files, entry);
	ziz_data_set_array(s, "files", files);
	ziz_data_set_bool(s, "layer", true);
	ziz_source_t *layer = ziz_source_create("multiple_image_source", "whiteboard", s, nullptr);
	ziz_data_release(entry);
	ziz_data_array_release(files);
	ziz_data_release(s);
	ASSERT_NE(layer, nullptr);
	ziz_scene_add(scene, layer);
	auto record = std::make_unique<ChannelRecord>(layer, false);
	ziz_source_release(layer);
	fade = show_on_program(scene);

	std::atomic<int> written{0};
	record->onWrite = [&written](const QString &write) {
		if (write.startsWith("x5="))
			written++;
	};
	for (int i = 0; i < 2500; i++)
		Send(Arg(ToolBarItemPen, true, i % 1280, i % 720));
	/* One undo after every tenth batch the worker writes, while it goes on
	 * with the rest. */
	const int undos = 50;
	int accepted = 0;
	for (int k = 0; k < undos; k++) {
		while (written < 10 * k)
			QThread::yieldCurrentThread();
		const PaintWriteResult r = PaintSettingsChannel::Write(scene, PaintWriter::Undo, [](ziz_data_t *settings) {
			ziz_data_set_bool(settings, "need_update", true);
			ziz_data_set_bool(settings, "cancel_page", true);
		});
		accepted += r == PaintWriteResult::Written;
	}
	Flush();
	record->onWrite = nullptr;

	const QStringList pen = {"mouse_x", "mouse_y", "x2", "y2", "x3", "y3",
				 "x4",      "y4",      "x5", "y5", "need_update"};
	const QStringList undo = {"need_update", "cancel_page"};
	const QStringList keys = record->Keys();
	int batches = 0, undone = 0;
	for (int i = 0; i < keys.size();) {
		if (keys.mid(i, pen.size()) == pen) {
			batches++;
			i += pen.size();
		} else if (keys.mid(i, undo.size()) == undo) {
			undone++;
			i += undo.size();
		} else {
			ADD_FAILURE() << "keys interleaved at " << i << ": "
				      << keys.mid(std::max(0, i - 4), 16).join(' ').toStdString();
			break;
		}
	}
	EXPECT_EQ(batches, 500);
	EXPECT_EQ(accepted, undos);
	EXPECT_EQ(undone, undos);
	EXPECT_EQ(QtMessages::Get().Count(kDropped), 0);
	record.reset();
}

/* ---- the whiteboard's fit ---------------------------------------------------------------------- */

class WhiteboardFitTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }
};

/* The first selected, unlocked item takes the canvas as its bounds; a
 * canvas that reports no size gives 1920 x 1080. */
TEST_F(WhiteboardFitTest, BoundsAreTheCanvas)
{
	ziz_scene_t *scene = ziz_scene_create("fit");
	ziz_source_t *locked = make_color("locked", 0xff000000, 10, 10);
	ziz_source_t *layer = make_color("whiteboard", 0xff000000, 10, 10);
	ziz_sceneitem_t *lockedItem = ziz_scene_add(scene, locked);
	ziz_sceneitem_t *item = ziz_scene_add(scene, layer);
	ziz_sceneitem_select(lockedItem, true);
	ziz_sceneitem_set_locked(lockedItem, true);

	const std::pair<uint32_t, uint32_t> canvases[] = {{0, 0}, {1280, 720}};
	for (auto [cx, cy] : canvases) {
		SCOPED_TRACE(cx);
		if (cx) {
			ziz_video_info ovi = make_video_info(cx, cy);
			ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		}
		ziz_sceneitem_select(item, true);
		int boundsType = ZIZ_BOUNDS_SCALE_INNER;
		ziz_scene_enum_items(scene, CenterAlignSelectedItems1, &boundsType);
		ziz_transform_info info;
		ziz_sceneitem_get_info(item, &info);
		EXPECT_EQ(info.bounds.x, cx ? 1280.0f : 1920.0f);
		EXPECT_EQ(info.bounds.y, cy ? 720.0f : 1080.0f);
		EXPECT_EQ(info.bounds_type, ZIZ_BOUNDS_SCALE_INNER);
		EXPECT_EQ(info.bounds_alignment, uint32_t(ZIZ_ALIGN_CENTER));
		EXPECT_EQ(info.alignment, uint32_t(ZIZ_ALIGN_LEFT | ZIZ_ALIGN_TOP));
		ziz_transform_info untouched;
		ziz_sceneitem_get_info(lockedItem, &untouched);
		EXPECT_EQ(untouched.bounds_type, ZIZ_BOUNDS_NONE);
	}
	ziz_source_release(locked);
	ziz_source_release(layer);
	ziz_scene_release(scene);
}

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QtMessages::Get().Install();
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
