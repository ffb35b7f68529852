/* The multiview on an X server with two heads of 1280 x 720: which scenes
 * get cells and labels, the frames of the current, preview and program
 * scenes and the labels and guides read back from the X server, the cell
 * under every drawn cell's centre in each layout, clicks and double clicks
 * switching scenes, the showing counts across rebuilds, and windows too
 * narrow for a cell. Studio mode is set on the main window directly. */

#include "editing-support/editing-harness.hpp"

#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <QGuiApplication>
#include <QScreen>

using namespace editing;

namespace {

QImage Shot(ZIZProjector *window)
{
	return DisplayShot(window);
}

void SetInt(const char *key, int value)
{
	config_set_int(AppGlobalConfig(), "BasicWindow", key, value);
}

void SetBool(const char *key, bool value)
{
	config_set_bool(AppGlobalConfig(), "BasicWindow", key, value);
}

void ShowInMultiview(ziz_source_t *scene, bool show)
{
	ZIZData settings = ZIZData::Adopt(ziz_source_get_private_settings(scene));
	ziz_data_set_bool(settings, "show_in_multiview", show);
}

/* The scene cell i's origin in canvas units, as the multiview lays it out. */
QPointF CellOrigin(int layout, int i, float bigCX, float bigCY)
{
	const float sceneCX = bigCX / 2, sceneCY = bigCY / 2;
	switch (layout) {
	case 1:
		return QPointF((i % 4) * sceneCX, i < 4 ? 0 : sceneCY);
	case 2:
		return QPointF(bigCX + (i % 2 ? sceneCX : 0), (i / 2) * sceneCY);
	case 3:
		return QPointF(i % 2 ? sceneCX : 0, (i / 2) * sceneCY);
	case 4:
		return QPointF((i % 6) * sceneCX, (i / 6) * sceneCY + bigCY);
	default:
		return QPointF((i % 4) * sceneCX, bigCY + (i < 4 ? 0 : sceneCY));
	}
}

const QColor kRed(0xD0, 0, 0), kGreen(0, 0xD0, 0), kGrey(0xD0, 0xD0, 0xD0);

} // namespace

class TestMultiview : public QObject {
	Q_OBJECT

	std::vector<ZIZScene> scenes;
	std::vector<ZIZSource> defaults;

	ziz_source_t *NewScene(const char *name, uint32_t fill = 0)
	{
		ZIZScene scene = ZIZScene::Adopt(ziz_scene_create(name));
		if (fill)
			AddColor(scene, "fill", 1920, 1080, fill);
		scenes.push_back(scene);
		return ziz_scene_get_source(scene);
	}

	ZIZProjector *OpenFullScreen()
	{
		ZIZProjector *projector = Main()->OpenProjector(nullptr, 1, QString(), ProjectorTypeMultiview);
		return projector;
	}

	/* Device pixel of a canvas point in a full-screen 1280 x 720 multiview. */
	static QPoint Device(float x, float y) { return QPoint(int(x * 2 / 3), int(y * 2 / 3)); }

private slots:
	void initTestCase()
	{
		QCOMPARE(QGuiApplication::screens().size(), 2);
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		/* The default scenes stay out of the grid. */
		ziz_frontend_source_list list = {};
		w->ziz_frontend_get_scenes(&list);
		for (size_t i = 0; i < list.sources.num; i++) {
			ShowInMultiview(list.sources.array[i], false);
			defaults.push_back(ZIZSource::Adopt(list.sources.array[i]));
		}
		da_free(list.sources);
		QVERIFY(!defaults.empty());
	}

	void cleanupTestCase()
	{
		defaults.clear();
		QVERIFY(mw::CloseMainWindow());
	}

	void cleanup()
	{
		for (QWidget *widget : QApplication::topLevelWidgets())
			if (qobject_cast<ZIZProjector *>(widget))
				delete widget;
		Main()->previewProgramMode = false;
		Main()->SetProgramScene(nullptr);
		Main()->SetCurrentScene(defaults.front().Get(), true);
		for (ZIZScene &scene : scenes)
			ziz_source_remove(ziz_scene_get_source(scene));
		scenes.clear();
		for (const char *key : {"MultiviewDrawNames", "MultiviewDrawAreas", "MultiviewMouseSwitch"})
			SetBool(key, true);
		SetBool("TransitionOnDoubleClick", false);
		SetInt("MultiviewLayout", 0);
		QCoreApplication::processEvents();
	}

	void cellsUpToTheLayoutsCount_data()
	{
		QTest::addColumn<int>("layout");
		QTest::addColumn<int>("shown");
		QTest::addColumn<int>("cells");
		QTest::newRow("layout 0, 9 scenes") << 0 << 9 << 8;
		QTest::newRow("layout 4, 25 scenes") << 4 << 25 << 24;
	}

	void cellsUpToTheLayoutsCount()
	{
		QFETCH(int, layout);
		QFETCH(int, shown);
		QFETCH(int, cells);
		SetInt("MultiviewLayout", layout);
		for (int i = 0; i < shown; i++)
			NewScene(qPrintable(QString("grid %1").arg(i)));
		ZIZProjector *projector = OpenFullScreen();
		QCOMPARE(int(projector->MultiviewCellCount()), cells);
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(projector->MultiviewLabel(2))), QString("1 - grid 0"));
	}

	void aHiddenSceneTakesNoCellNorNumber()
	{
		NewScene("A");
		ShowInMultiview(NewScene("B"), false);
		NewScene("C");
		ZIZProjector *projector = OpenFullScreen();
		QCOMPARE(projector->MultiviewCellCount(), size_t(2));
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(projector->MultiviewLabel(2))), QString("1 - A"));
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(projector->MultiviewLabel(3))), QString("2 - C"));
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(projector->MultiviewLabel(0))),
			 LocaleQText("StudioMode.Preview"));
		/* Scenes added later join at the next rebuild. */
		ShowInMultiview(ziz_scene_get_source(scenes[1]), true);
		ZIZProjector::UpdateMultiviewProjectors();
		QCOMPARE(projector->MultiviewCellCount(), size_t(3));
	}

	void framesOfTheCurrentPreviewAndProgramScenes()
	{
		ziz_source_t *a = NewScene("A");
		ziz_source_t *b = NewScene("B");
		NewScene("C");
		Main()->SetCurrentScene(a, true);
		ZIZProjector *projector = OpenFullScreen();
		auto frameOf = [&](int cell) {
			const QPointF origin = CellOrigin(0, cell, 960, 540);
			return QColor(Shot(projector).pixel(Device(float(origin.x()) + 1.5f, float(origin.y()) + 130)));
		};
		QTRY_VERIFY(Near(frameOf(0).rgb(), kRed));
		QVERIFY(Near(frameOf(1).rgb(), kGrey));

		Main()->previewProgramMode = true;
		Main()->SetProgramScene(a);
		Main()->SetCurrentScene(b, false, false);
		QTRY_VERIFY(Near(frameOf(1).rgb(), kGreen));
		QVERIFY(Near(frameOf(0).rgb(), kRed));
		QVERIFY(Near(frameOf(2).rgb(), kGrey));
	}

	void labelsAndGuidesFollowTheirSettings()
	{
		ziz_source_t *a = NewScene("A", 0xFFFFFFFF);
		/* The current scene is black: the guides show on it. */
		ziz_source_t *dark = NewScene("dark");
		Main()->SetCurrentScene(dark, true);
		ZIZProjector *projector = OpenFullScreen();
		(void)a;

		/* Cell 0's label box on its white scene, and the preview's left
		 * guide. */
		auto labelShown = [&](const QImage &image) {
			const int y = Device(0, 540 + 270 * 0.85f + 6).y();
			for (int x = 4; x < 316; x++)
				if (qGray(image.pixel(x, y)) < 128)
					return true;
			return false;
		};
		auto guide = [&](const QImage &image) {
			const QPoint at = Device(40, 4 + 540 * (532.0f / 1080.0f));
			for (int dy = -2; dy <= 2; dy++)
				if (qGray(image.pixel(at.x(), at.y() + dy)) > 120)
					return true;
			return false;
		};
		/* Drawn once cell 0 shows its white scene. */
		const QPoint inside = Device(240, 540 + 60);
		QImage image;
		QTRY_VERIFY(qGray((image = Shot(projector)).pixel(inside)) > 200);
		QVERIFY(labelShown(image));
		QVERIFY(guide(image));

		SetBool("MultiviewDrawNames", false);
		SetBool("MultiviewDrawAreas", false);
		ZIZProjector::UpdateMultiviewProjectors();
		QTRY_VERIFY(!labelShown(image = Shot(projector)));
		QVERIFY(qGray(image.pixel(inside)) > 200);
		QVERIFY(!guide(image));
	}

	/* The centre of every drawn cell maps to it; bars and big cells to
	 * nothing. Windows of the canvas's shape, with bars above and below,
	 * and with bars left and right. */
	void theCellUnderEachCentre()
	{
		NewScene("A");
		ZIZProjector *projector = Main()->OpenProjector(nullptr, -1, QStringLiteral("grid"), ProjectorTypeMultiview);
		const float ratio = 1920.0f / 1080.0f;
		for (int layout = 0; layout <= 4; layout++) {
			SetInt("MultiviewLayout", layout);
			ZIZProjector::UpdateMultiviewProjectors();
			const int count = layout == 4 ? 24 : 8;
			const float bigCX = layout == 4 ? 640 : 960, bigCY = layout == 4 ? 360 : 540;
			for (QSize window : {QSize(1280, 720), QSize(1280, 900), QSize(1600, 720)}) {
				const float scale = std::min(window.width() / 1920.0f, window.height() / 1080.0f);
				const float x0 = window.width() / 2 - int(1920 * scale) / 2;
				const float y0 = window.height() / 2 - int(1080 * scale) / 2;
				auto at = [&](QPointF canvas) {
					return QPoint(int(x0 + float(canvas.x()) * scale), int(y0 + float(canvas.y()) * scale));
				};
				for (int i = 0; i < count; i++) {
					const QPoint c = at(CellOrigin(layout, i, bigCX, bigCY) + QPointF(bigCX / 4, bigCY / 4));
					QVERIFY2(getSourceByPosition(c.x(), c.y(), window.width(), window.height(), ratio) == i,
						 qPrintable(QString("layout %1, window %2x%3, cell %4")
								    .arg(layout)
								    .arg(window.width())
								    .arg(window.height())
								    .arg(i)));
				}
				/* The preview's big cell, and a bar when there is one. */
				const QPointF preview = layout == 4   ? QPointF(640, 180)
							: layout == 0 ? QPointF(480, 270)
							: layout == 1 ? QPointF(480, 810)
							: layout == 2 ? QPointF(480, 810)
								      : QPointF(1440, 810);
				const QPoint p = at(preview);
				QCOMPARE(getSourceByPosition(p.x(), p.y(), window.width(), window.height(), ratio), -1);
				if (window.height() == 900)
					QCOMPARE(getSourceByPosition(640, 5, window.width(), window.height(), ratio), -1);
				if (window.width() == 1600)
					QCOMPARE(getSourceByPosition(5, 360, window.width(), window.height(), ratio), -1);
			}
		}
		delete projector;
	}

	void clicksMakeACellsSceneCurrent()
	{
		ziz_source_t *a = NewScene("A");
		ziz_source_t *b = NewScene("B");
		Main()->SetCurrentScene(a, true);
		ZIZProjector *projector = OpenFullScreen();
		auto click = [&](int cell) {
			const QPointF origin = CellOrigin(0, cell, 960, 540);
			QTest::mouseClick(projector, Qt::LeftButton, Qt::NoModifier,
					  Device(float(origin.x()) + 240, float(origin.y()) + 135));
		};
		auto current = [&]() { return ZIZSource(Main()->GetCurrentSceneSource()).Get(); };

		click(1);
		QCOMPARE(current(), b);
		mw::Log().Clear();
		click(1);
		QVERIFY(!mw::Log().Contains("to scene '"));
		SetBool("MultiviewMouseSwitch", false);
		ZIZProjector::UpdateMultiviewProjectors();
		click(0);
		QCOMPARE(current(), b);
	}

	void aDoubleClickSendsTheSceneToTheProgramInStudioMode()
	{
		ziz_source_t *a = NewScene("A");
		ziz_source_t *b = NewScene("B");
		Main()->SetCurrentScene(a, true);
		SetBool("TransitionOnDoubleClick", true);
		ZIZProjector *projector = OpenFullScreen();
		const QPoint cellB = Device(480 + 240, 540 + 135);

		QTest::mouseDClick(projector, Qt::LeftButton, Qt::NoModifier, cellB);
		QVERIFY(!ZIZSource(Main()->GetProgramSource()));
		/* The click's own scene switch runs its transition first. */
		QTRY_VERIFY(ziz_transition_get_time(ZIZSourceTake(ziz_get_output_source(0))) >= 1.0f);

		Main()->previewProgramMode = true;
		Main()->swapScenesMode = false;
		Main()->sceneDuplicationMode = false;
		QTest::mouseDClick(projector, Qt::LeftButton, Qt::NoModifier, cellB);
		QCOMPARE(ZIZSource(Main()->GetProgramSource()).Get(), b);
		Main()->swapScenesMode = true;
		Main()->sceneDuplicationMode = true;
	}

	void showingWhileListed()
	{
		ziz_source_t *c = NewScene("C");
		QVERIFY(!ziz_source_showing(c));
		QPointer<ZIZProjector> first = OpenFullScreen();
		QPointer<ZIZProjector> second =
			Main()->OpenProjector(nullptr, -1, QStringLiteral("second"), ProjectorTypeMultiview);
		for (int i = 0; i < 3; i++)
			ZIZProjector::UpdateMultiviewProjectors();
		QTRY_VERIFY(ziz_source_showing(c));
		delete first;
		QVERIFY(SomeFrames());
		QVERIFY(ziz_source_showing(c));
		delete second;
		QTRY_VERIFY(!ziz_source_showing(c));
	}

	void aRemovedSceneLeavesNoCellBehind()
	{
		NewScene("A");
		ziz_source_t *gone = NewScene("gone", 0xFFFFFFFF);
		ZIZProjector *projector = OpenFullScreen();
		QCOMPARE(projector->MultiviewCellCount(), size_t(2));
		ziz_source_remove(gone);
		QVERIFY(SomeFrames());
		QTRY_COMPARE(projector->MultiviewCellCount(), size_t(1));
		/* The empty cell: grey frame, black inside. */
		const QImage image = Shot(projector);
		QVERIFY(Near(image.pixel(Device(480 + 1.5f, 540 + 130)), kGrey));
		QVERIFY(Near(image.pixel(Device(480 + 240, 540 + 135)), QColor(0, 0, 0)));
	}

	/* Rebuilds and scene changes while two multiviews draw. */
	void rebuildsWhileDrawing()
	{
		NewScene("steady", 0xFF00FF00);
		QPointer<ZIZProjector> full = OpenFullScreen();
		QPointer<ZIZProjector> windowed =
			Main()->OpenProjector(nullptr, -1, QStringLiteral("windowed"), ProjectorTypeMultiview);
		QVERIFY(QTest::qWaitForWindowExposed(windowed));
		for (int i = 0; i < 30; i++) {
			ziz_source_t *passing = NewScene(qPrintable(QString("passing %1").arg(i)), 0xFFFFFFFF);
			SetInt("MultiviewLayout", i % 5);
			ZIZProjector::UpdateMultiviewProjectors();
			QVERIFY(SomeFrames(1));
			ziz_source_remove(passing);
			scenes.pop_back();
		}
		QVERIFY(full && windowed);
		QCOMPARE(full->MultiviewCellCount(), size_t(1));
	}

	/* The program cut to one scene and another again and again in studio
	 * mode while the multiview draws: each cut gives the program its scene
	 * on the GUI thread, while the render thread reads the program's scene
	 * for its red frame. */
	void programCutsWhileDrawing()
	{
		ziz_source_t *a = NewScene("A");
		ziz_source_t *b = NewScene("B");
		ziz_source_t *c = NewScene("C");
		Main()->SetCurrentScene(c, true);
		ZIZProjector *projector = OpenFullScreen();
		QVERIFY(QTest::qWaitForWindowExposed(projector));
		Main()->SetPreviewProgramMode(true);
		/* Cuts without a pause while the render thread draws 60 frames,
		 * so that they fall at every point of its frames. */
		ziz_source_t *last = nullptr;
		const uint32_t start = ziz_get_total_frames();
		for (int i = 0; ziz_get_total_frames() - start < 60; i++) {
			last = i % 2 ? a : b;
			Main()->TransitionToScene(ZIZSource(last), true);
		}
		/* The last cut's scene is framed red, the other grey, the preview,
		 * c, green. */
		auto frameOf = [&](int cell) {
			const QPointF origin = CellOrigin(0, cell, 960, 540);
			return QColor(Shot(projector).pixel(Device(float(origin.x()) + 1.5f, float(origin.y()) + 130)));
		};
		const int programCell = last == a ? 0 : 1;
		QTRY_VERIFY(Near(frameOf(programCell).rgb(), kRed));
		QVERIFY(Near(frameOf(1 - programCell).rgb(), kGrey));
		QVERIFY(Near(frameOf(2).rgb(), kGreen));
		Main()->SetPreviewProgramMode(false);
	}

	void aWindowTooNarrowForACell()
	{
		NewScene("A");
		for (int layout = 0; layout <= 4; layout++) {
			SetInt("MultiviewLayout", layout);
			ZIZProjector *projector =
				Main()->OpenProjector(nullptr, -1, QStringLiteral("narrow"), ProjectorTypeMultiview);
			for (int x = 0; x < 3; x++)
				QCOMPARE(getSourceByPosition(x, 360, 3, 720, 1920.0f / 1080.0f), -1);
			projector->resize(3, 400);
			QTRY_VERIFY(projector->width() <= 40);
			QTest::mouseClick(projector, Qt::LeftButton, Qt::NoModifier, QPoint(1, 300));
			QTest::mouseDClick(projector, Qt::LeftButton, Qt::NoModifier, QPoint(1, 300));
			delete projector;
		}
	}
};

EDITING_TEST_MAIN(TestMultiview, 1280, 720, false, false, 0, "", true)

#include "test-multiview.moc"
