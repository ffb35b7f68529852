/* The lecturer's canvas end to end, on an X server of two heads of
 * 1280 x 720 with real X input (xdotool): a red item dragged in the preview
 * (at a scale of 0.5) to 19 canvas units from the left edge snaps to it and
 * is cropped by 200 source pixels with Alt on its right handle; a
 * full-screen program projector on the second head shows both items where
 * the fit rule puts them; a stream to nginx carries the moved, cropped red
 * item in its frames; Escape closes the projector. */

#include "preview-drive.hpp"

#include "window-projector.hpp"

#include <ziz-fixtures/nginx-rtmp.hpp>
#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

using namespace drive;
using namespace ziz::fixtures;

namespace {

bool Xdotool(const QStringList &args)
{
	return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

QString Arg(int v)
{
	return QString::number(v);
}

/* A canvas point of the preview on the X screen. */
QPoint OnScreen(float x, float y)
{
	return Preview()->mapToGlobal(CanvasToWidget(x, y));
}

/* A real drag: press, one move, release; `alt` held from the press. */
bool XDrag(QPoint from, QPoint to, bool alt)
{
	QStringList args{"mousemove", Arg(from.x()), Arg(from.y())};
	if (alt)
		args << "keydown" << "alt";
	args << "mousedown" << "1" << "mousemove" << Arg(to.x()) << Arg(to.y()) << "mouseup" << "1";
	if (alt)
		args << "keyup" << "alt";
	return Xdotool(args);
}

bool IsRed(QRgb p)
{
	return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

bool IsBlue(QRgb p)
{
	return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}

/* Whether the picture holds `colour` over the rectangle (a, b) of its own
 * pixels, scaled from canvas units, up to `slack` pixels at each edge: a
 * point `slack` inside each edge has the colour, one `slack` outside has
 * not. */
bool ColourOver(const QImage &image, QRectF canvasRect, float scale, int slack, bool (*colour)(QRgb))
{
	const QRectF r(canvasRect.x() * scale, canvasRect.y() * scale, canvasRect.width() * scale,
		       canvasRect.height() * scale);
	const int midX = int(r.center().x()), midY = int(r.center().y());
	auto at = [&](double x, double y) {
		const QPoint p{int(x), int(y)};
		return image.rect().contains(p) && colour(image.pixel(p));
	};
	auto outside = [&](double x, double y) {
		const QPoint p{int(x), int(y)};
		return !image.rect().contains(p) || !colour(image.pixel(p));
	};
	return at(r.left() + slack, midY) && at(r.right() - slack, midY) && at(midX, r.top() + slack) &&
	       at(midX, r.bottom() - slack) && outside(r.right() + slack, midY) && outside(midX, r.top() - slack) &&
	       outside(midX, r.bottom() + slack) && (r.left() < 1 || outside(r.left() - slack, midY));
}

} // namespace

class TestLectureCanvas : public QObject {
	Q_OBJECT

	std::unique_ptr<NginxRtmp> ngx;
	TempDir temp{"lecture-canvas"};

private slots:
	void initTestCase()
	{
		QCOMPARE(QGuiApplication::screens().size(), 2);
		ngx = std::make_unique<NginxRtmp>();
		QVERIFY2(ngx->start(), ngx->error().c_str());
	}

	void cleanupTestCase()
	{
		QVERIFY(mw::CloseMainWindow());
		ngx.reset();
	}

	void dragCropProjectAndStream()
	{
		mw::ChooseCourse(QString::fromStdString(ngx->streamUrl("canvas") + "?token=t"));
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		w->setGeometry(0, 0, 1280, 720);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		/* A 1920 x 1080 canvas streamed at 1280 x 720 (the profile takes
		 * the screen's size at first). */
		config_set_uint(w->Config(), "Video", "BaseCX", 1920);
		config_set_uint(w->Config(), "Video", "BaseCY", 1080);
		config_set_uint(w->Config(), "Video", "OutputCX", 1280);
		config_set_uint(w->Config(), "Video", "OutputCY", 720);
		QCOMPARE(w->ResetVideo(), 0);
		w->ResetOutputs();
		const bool half = HoldPreviewAtHalfScale();
		QVERIFY2(half, qPrintable(QString("preview %1x%2, scale %3, window %4x%5")
					      .arg(Preview()->width())
					      .arg(Preview()->height())
					      .arg(Main()->previewScale.load())
					      .arg(w->width())
					      .arg(w->height())));
		QTRY_VERIFY(Preview()->GetDisplay());

		ZIZScene scene = MakeCurrentScene("lecture canvas");
		ziz_sceneitem_t *red = AddColor(scene, "red", 400, 300, 0xFF0000FF, 101, 400);
		ziz_sceneitem_t *blue = AddColor(scene, "blue", 300, 200, 0xFFFF0000, 1200, 500);
		ziz_sceneitem_select(blue, false);
		ziz_sceneitem_select(red, true);

		/* 82 units left: 19 from the edge, within the snap. */
		QVERIFY(XDrag(OnScreen(200, 500), OnScreen(118, 500), false));
		QTRY_COMPARE(Pos(red).x, 0.0f);
		QCOMPARE(Pos(red).y, 400.0f);

		/* The right handle, 200 units (= source pixels) in, Alt held. */
		QVERIFY(XDrag(OnScreen(400, 550), OnScreen(200, 550), true));
		QTRY_COMPARE(Crop(red).right, 200);
		QCOMPARE(Pos(red).x, 0.0f);

		QPointer<ZIZProjector> projector = w->OpenProjector(nullptr, 1, QString(), ProjectorTypeProgram);
		QVERIFY(projector);
		QCOMPARE(projector->geometry(), QRect(1280, 0, 1280, 720));
		QVERIFY(QTest::qWaitForWindowExposed(projector));
		const float headScale = 1280.0f / 1920.0f;
		auto head = [&]() { return ServerImage(projector->winId(), 1280, 720); };
		QTRY_VERIFY(ColourOver(head(), QRectF(0, 400, 200, 300), headScale, 2, IsRed));
		QVERIFY(ColourOver(head(), QRectF(1200, 500, 300, 200), headScale, 2, IsBlue));

		/* Three seconds of stream, by the output's own frame count. */
		mw::BoxRecorder boxes;
		w->StartStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(w->liveStarted || !boxes.boxes.isEmpty(), 20000);
		QVERIFY2(boxes.boxes.isEmpty(), boxes.boxes.isEmpty() ? "" : qPrintable(boxes.boxes[0].text));
		ziz_output_t *output = w->outputHandler->streamOutput;
		ziz_video_info ovi;
		QVERIFY(ziz_get_video_info(&ovi) && ovi.fps_den);
		const double fps = double(ovi.fps_num) / double(ovi.fps_den);
		QTRY_VERIFY_WITH_TIMEOUT(ziz_output_get_total_frames(output) >= int(3 * fps), 30000);
		w->StopStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(!w->StreamingActive(), 20000);

		const std::vector<std::string> files = ngx->recordings();
		QCOMPARE(files.size(), size_t(1));
		CommandResult size = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
						 "stream=width,height", "-of", "csv=p=0", files[0]},
						Millis(30000));
		QCOMPARE(size.exitCode, 0);
		const QStringList wh = QString::fromStdString(size.output).trimmed().split(',');
		QCOMPARE(wh.size(), 2);
		const int width = wh[0].toInt(), height = wh[1].toInt();
		QVERIFY(width > 0 && height > 0);

		const std::string frame = temp.path() + "/frame.rgb";
		CommandResult decode = runCommand({"ffmpeg", "-v", "error", "-ss", "1", "-i", files[0], "-frames:v", "1",
						   "-f", "rawvideo", "-pix_fmt", "rgb32", "-y", frame},
						  Millis(30000));
		QCOMPARE(decode.exitCode, 0);
		const std::string pixels = readFile(frame);
		QCOMPARE(int(pixels.size()), width * height * 4);
		const QImage picture(reinterpret_cast<const uchar *>(pixels.data()), width, height, width * 4,
				     QImage::Format_RGB32);
		QVERIFY(ColourOver(picture, QRectF(0, 400, 200, 300), float(width) / 1920.0f, 2, IsRed));

		/* Escape, typed on the X server, closes the full-screen projector. */
		projector->activateWindow();
		QTRY_VERIFY(QGuiApplication::focusWindow() == projector->windowHandle());
		QVERIFY(Xdotool({"key", "Escape"}));
		QTRY_VERIFY(projector.isNull());

		DropScene(scene);
	}
};

EDITING_TEST_MAIN(TestLectureCanvas, 1280, 720, true, false, 0, "", true)

#include "test-lecture-canvas.moc"
