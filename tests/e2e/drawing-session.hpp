#pragma once
/* The live client on a 1280 x 720 canvas at 20 frames a second, drawing on
 * its preview with the mouse, and the frames nginx recorded, decoded: what
 * the end-to-end checks of drawing and slides share. */

#include "client-session.hpp"

#include <QImage>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

constexpr int kCanvasW = 1280, kCanvasH = 720;

/* A decoded frame, RGB. */
struct Frame {
	std::vector<uint8_t> rgb;
	const uint8_t *at(int x, int y) const { return rgb.data() + (size_t(y) * kCanvasW + size_t(x)) * 3; }
};

struct Box {
	int x0, y0, x1, y1;
};

/* The frames of a recording at 10 a second, RGB at the canvas size; with
 * `last`, only that many of the newest (a recording still being written
 * ends where nginx has got to). */
inline std::vector<Frame> Decode(const std::string &file, size_t last = 0)
{
	std::vector<Frame> frames;
	const std::string command = "ffmpeg -v quiet -i '" + file +
				    "' -vf fps=10 -f rawvideo -pix_fmt rgb24 -s 1280x720 pipe:1";
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return frames;
	const size_t size = size_t(kCanvasW) * kCanvasH * 3;
	for (;;) {
		Frame f;
		f.rgb.resize(size);
		if (fread(f.rgb.data(), 1, size, pipe) != size)
			break;
		if (last && frames.size() == last)
			frames.erase(frames.begin());
		frames.push_back(std::move(f));
	}
	pclose(pipe);
	return frames;
}

/* The first frame from `from` on for which `shown` holds, or -1. */
inline int First(const std::vector<Frame> &frames, int from, const std::function<bool(const Frame &)> &shown)
{
	for (int i = std::max(from, 0); i < int(frames.size()); i++)
		if (shown(frames[i]))
			return i;
	return -1;
}

class DrawingCheck : public ClientSession {
protected:
	explicit DrawingCheck(bool twoHeads = false) : ClientSession(twoHeads) {}

	std::string ExtraGlobalIni() const override { return "[Basic]\nProfile=e2e\nProfileDir=e2e\n"; }

	void PrepareConfig(const std::string &mivora) override
	{
		/* The profile's canvas: 1280 x 720, streamed unscaled, 20 a second. */
		ASSERT_FALSE(home.mkdir(".config/mivora/basic").empty());
		ASSERT_FALSE(home.mkdir(".config/mivora/basic/profiles").empty());
		ASSERT_FALSE(home.mkdir(".config/mivora/basic/profiles/e2e").empty());
		ASSERT_TRUE(writeFile(mivora + "/basic/profiles/e2e/basic.ini",
				      "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n"
				      "FPSType=0\nFPSCommon=20\n"));
	}

	/* The screen point of a canvas point: the preview draws the canvas
	 * fitted into its area less a 10 px border, centred. */
	std::pair<int, int> Screen(int cx, int cy)
	{
		const int w = preview.w - 20, h = preview.h - 20;
		double scale;
		int fw, fh;
		if (double(w) / h > double(kCanvasW) / kCanvasH) {
			scale = double(h) / kCanvasH;
			fw = int(double(kCanvasW) / kCanvasH * h);
			fh = h;
		} else {
			scale = double(w) / kCanvasW;
			fw = w;
			fh = int(double(w) / (double(kCanvasW) / kCanvasH));
		}
		const int ox = w / 2 - fw / 2 + 10, oy = h / 2 - fh / 2 + 10;
		return {preview.x + ox + int(std::lround(cx * scale)), preview.y + oy + int(std::lround(cy * scale))};
	}

	/* Each event is followed by a short pause: `gap` seconds, as xdotool
	 * takes it. */
	void MoveArgs(std::vector<std::string> &args, int cx, int cy, const char *gap = "0.015")
	{
		const auto [x, y] = Screen(cx, cy);
		args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", gap});
	}

	/* A press at the first point, moves through the rest, a release. */
	void DragArgs(std::vector<std::string> &args, const std::vector<std::pair<int, int>> &points,
		      const char *gap = "0.015")
	{
		MoveArgs(args, points[0].first, points[0].second, gap);
		args.insert(args.end(), {"mousedown", "1", "sleep", gap});
		for (size_t i = 1; i < points.size(); i++)
			MoveArgs(args, points[i].first, points[i].second, gap);
		args.insert(args.end(), {"mouseup", "1", "sleep", gap});
	}

	/* A horizontal stroke: a press at x0, then a move every `step` up to x1. */
	std::vector<std::pair<int, int>> Stroke(int x0, int x1, int y, int step)
	{
		std::vector<std::pair<int, int>> points;
		for (int x = x0; x <= x1; x += step)
			points.push_back({x, y});
		return points;
	}

	std::vector<std::pair<int, int>> RectDrag(const Box &b, int moves)
	{
		std::vector<std::pair<int, int>> points{{b.x0, b.y0}};
		for (int i = 1; i <= moves; i++)
			points.push_back({b.x0 + (b.x1 - b.x0) * i / moves, b.y0 + (b.y1 - b.y0) * i / moves});
		return points;
	}

	::testing::AssertionResult Drag(const std::vector<std::pair<int, int>> &points)
	{
		std::vector<std::string> args;
		DragArgs(args, points);
		return xdotoolChain(args) ? ::testing::AssertionSuccess()
					  : ::testing::AssertionFailure() << "xdotool could not drag";
	}

	/* Chooses a tool on the drawing tool bar; the pen and rectangle open
	 * the width and colour pop-up, which Escape closes again. */
	::testing::AssertionResult Tool(const char *box, bool popup)
	{
		::testing::AssertionResult clicked = Click(Named(box));
		if (!clicked || !popup)
			return clicked;
		if (!probe.waitVisible(OfClass("ToolBarPropertyWidget"), kStep))
			return ::testing::AssertionFailure() << "no pop-up after " << box;
		return ClosePopup();
	}

	::testing::AssertionResult Gone(const char *cls)
	{
		const bool gone = waitFor(
			[&]() {
				for (const Widget &w : probe.find(OfClass(cls)))
					if (w.visible)
						return false;
				return true;
			},
			kStep);
		return gone ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << cls << " stays";
	}

	::testing::AssertionResult ClosePopup()
	{
		pressKey("Escape");
		return Gone("ToolBarPropertyWidget");
	}

	/* Signs in, enters the course and notes where the preview is. */
	void EnterTheRoom()
	{
		ASSERT_NO_FATAL_FAILURE(EnterTheCourse());
		std::optional<Widget> shown =
			probe.waitVisible(Named("preview"), kStep, [](const Widget &w) { return w.exposed; });
		ASSERT_TRUE(shown) << "no preview";
		preview = *shown;
	}

	/* A full-canvas grey picture over the whiteboard, as the lecturer adds one. */
	void AddGreyPicture()
	{
		QImage grey(kCanvasW, kCanvasH, QImage::Format_RGB32);
		grey.fill(QColor(128, 128, 128));
		const std::string picture = home.file("grey.png");
		ASSERT_TRUE(grey.save(QString::fromStdString(picture)));
		ASSERT_TRUE(Click(Named("selectPic")));
		ASSERT_TRUE(ClickAndType("fileNameEdit", picture));
		ASSERT_TRUE(pressKey("Return"));
		ASSERT_TRUE(Gone("QFileDialog"));
	}

	void GoLive()
	{
		ASSERT_TRUE(Click(Named("startStreamBtn")));
		ASSERT_TRUE(probe.waitVisible(Named("stopStreamBtn"), kStep));
		ASSERT_TRUE(WaitLiveRecording()) << "nginx never recorded both video and audio";
	}

	/* The pen in width 3 and green, from the tool bar and its pop-up; with
	 * `closePopup` false the pop-up is left open, as the lecturer leaves it. */
	void ChooseGreenPen(bool closePopup = true)
	{
		/* The bar comes up folded to its handle with the first whiteboard. */
		if (!probe.waitVisible(Named("penCheckBox"), Millis(0)))
			ASSERT_TRUE(Click(Named("retractcheckBox")));
		ASSERT_TRUE(probe.waitVisible(Named("penCheckBox"), kStep));
		ASSERT_TRUE(Click(Named("penCheckBox")));
		ASSERT_TRUE(Click(Named("width3")));
		ASSERT_TRUE(Click(Named("colorButton")));
		std::optional<Widget> dialog = probe.waitVisible(OfClass("QColorDialog", true), kStep);
		ASSERT_TRUE(dialog) << "no colour dialog";
		const Widget *html = nullptr;
		for (const Widget &w : dialog->below)
			if (w.cls == "QLineEdit" && w.name.isEmpty() && w.visible)
				html = &w;
		ASSERT_TRUE(html) << "the colour dialog has no HTML field";
		ASSERT_TRUE(clickAt(html->cx(), html->cy()));
		ASSERT_TRUE(xdotoolChain({"key", "ctrl+a", "type", "#00ff00"}));
		ASSERT_TRUE(pressKey("Return"));
		ASSERT_TRUE(Gone("QColorDialog"));
		ASSERT_TRUE(probe.waitVisible(OfClass("ToolBarPropertyWidget"), kStep));
		if (closePopup)
			ASSERT_TRUE(ClosePopup());
	}

	/* Waits until the newest frames nginx has recorded show `state`: the
	 * stream runs behind the canvas, and a stop drops what it still holds. */
	::testing::AssertionResult WaitRecorded(const std::function<bool(const Frame &)> &state)
	{
		const bool shown = waitFor(
			[&]() {
				std::vector<std::string> files = ngx->recordings();
				if (files.size() != 1)
					return false;
				const std::vector<Frame> newest = Decode(files[0], 1);
				return !newest.empty() && state(newest.back());
			},
			kStep, Millis(500));
		return shown ? ::testing::AssertionSuccess()
			     : ::testing::AssertionFailure() << "the recording never caught up with the canvas";
	}

	/* Stops the live, answering Yes, and decodes what nginx recorded. */
	void StopAndDecode()
	{
		std::optional<Widget> stop = probe.waitVisible(Named("stopStreamBtn"), kStep);
		ASSERT_TRUE(stop);
		ASSERT_TRUE(ClickAndAnswerYes(*stop)) << "no stop question";
		ASSERT_TRUE(probe.waitVisible(Named("startStreamBtn"), kStep)) << "the start button never came back";
		std::vector<std::string> files = ngx->recordings();
		ASSERT_EQ(files.size(), 1u);
		frames = Decode(files[0]);
		ASSERT_GT(frames.size(), 30u) << "too short a recording";
	}

	Widget preview;
	std::vector<Frame> frames;
};

} // namespace e2e
