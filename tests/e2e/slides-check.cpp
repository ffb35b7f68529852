/* A hand-out reaches the viewers: the real client, live to nginx on a
 * 1280 x 720 canvas, uploads a PDF to the platform double through the
 * hand-out window, presents its 12 pages (one colour a page), turns them
 * with the page buttons and draws on the slide, and the frames decoded from
 * nginx's recording show each step. Every input is X events; the probe only
 * tells where things are. */

#include "drawing-session.hpp"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdlib>

using namespace e2e;

namespace {

/* Twelve colours far apart, none of them the pen's green: page k shows
 * kPageColours[k - 1]. */
const uint8_t kPageColours[12][3] = {
	{220, 40, 40},  {40, 80, 220},   {230, 200, 30}, {160, 40, 180}, {30, 190, 200}, {240, 130, 20},
	{120, 120, 120}, {250, 250, 250}, {20, 20, 20},  {140, 90, 40},  {240, 150, 200}, {60, 60, 140},
};

/* Page k's picture as the double serves it: 1280 x 720 of its colour. */
QByteArray PagePng(int page)
{
	const uint8_t *c = kPageColours[page - 1];
	QImage image(kCanvasW, kCanvasH, QImage::Format_RGB32);
	image.fill(QColor(c[0], c[1], c[2]));
	QByteArray png;
	QBuffer buffer(&png);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return png;
}

bool PageColour(const uint8_t *p, int page)
{
	const uint8_t *c = kPageColours[page - 1];
	for (int i = 0; i < 3; i++)
		if (std::abs(int(p[i]) - int(c[i])) > 24)
			return false;
	return true;
}

/* The page fills the canvas: its colour wherever the tool bar and the
 * stroke leave it bare. */
bool PageShown(const Frame &f, int page)
{
	for (const auto &at : {std::pair<int, int>{640, 100}, {1100, 200}, {900, 600}, {300, 150}})
		if (!PageColour(f.at(at.first, at.second), page))
			return false;
	return true;
}

bool Green(const uint8_t *p)
{
	return p[1] > 170 && p[0] < 100 && p[2] < 100;
}

/* The pen line along y = 360 over the page, which shows 40 px above and
 * below it. */
bool StrokeOverPage(const Frame &f, int page)
{
	for (int x = 200; x <= 1080; x += 40) {
		bool green = false;
		for (int d = -4; d <= 4 && !green; d++)
			green = Green(f.at(x, 360 + d));
		if (!green || !PageColour(f.at(x, 320), page) || !PageColour(f.at(x, 400), page))
			return false;
	}
	return true;
}

} // namespace

class SlidesCheck : public DrawingCheck {
protected:
	/* The PDF the lecturer uploads: the double converts it into 12 pages
	 * on its page host. */
	void ScriptTheService()
	{
		ASSERT_TRUE(pd->setDocuments("[]"));
		std::string pages;
		for (int k = 1; k <= 12; k++) {
			const std::string path = "/docs/D1/p" + std::to_string(k) + ".png";
			pages += pd->foreignUrl() + path + "\n";
			ASSERT_TRUE(pd->addRule("{\"match\":{\"method\":\"GET\",\"path\":\"" + path + "\"},\"reply\":"
						"{\"status\":200,\"base64\":\"" + PagePng(k).toBase64().toStdString() +
						"\",\"headers\":{\"Content-Type\":\"image/png\"}}}"));
		}
		const std::string body = QByteArray::fromStdString(pages).toBase64().toStdString();
		/* After the list reloads, so the new row is current. */
		ASSERT_TRUE(pd->addRule("{\"match\":{\"method\":\"GET\",\"path\":\"/docs/D1/pages.txt\"},\"reply\":"
					"{\"status\":200,\"base64\":\"" + body +
					"\",\"headers\":{\"Content-Type\":\"text/plain\"},\"delay_ms\":1000}}"));
	}

	void UploadThroughTheWindow()
	{
		const std::string pdf = home.file("handout.pdf");
		ASSERT_TRUE(writeFile(pdf, "%PDF-1.4\n% twelve pages\n"));
		ASSERT_TRUE(Click(Named("selectPPT")));
		ASSERT_TRUE(probe.waitVisible(OfClass("UploadHandoutDialog"), kStep, [](const Widget &w) { return w.exposed; }));
		ASSERT_TRUE(Click(Named("progressBarLeftButton")));
		ASSERT_TRUE(ClickAndType("fileNameEdit", pdf));
		ASSERT_TRUE(pressKey("Return"));
		ASSERT_TRUE(Gone("QFileDialog"));
		ASSERT_EQ(WaitHttp(*pd, "POST", "/api/v1/documents").size(), 1);
		/* The conversion is followed to its end: 25 %, 50 %, then done. */
		ASSERT_EQ(WaitHttp(*pd, "GET", "/api/v1/documents/D1/status", 3).size(), 3);
		ASSERT_TRUE(probe.waitVisible(Named("pageLabel"), kStep, [](const Widget &w) {
			return w.text == QString::fromUtf8("1/12 页");
		})) << "the converted hand-out's pages never showed";
		std::optional<Widget> row = probe.waitVisible(OfClass("HandoutItem", true), kStep, [](const Widget &r) {
			return r.exposed && r.shows("handout.pdf");
		});
		ASSERT_TRUE(row) << "no row of the uploaded hand-out";
	}

	void Present()
	{
		ASSERT_TRUE(Click(Named("presentationButton2")));
		ASSERT_TRUE(Gone("UploadHandoutDialog"));
		std::optional<Widget> next = probe.waitVisible(Named("nextButton"), kStep, [](const Widget &w) {
			return w.exposed && w.enabled;
		});
		ASSERT_TRUE(next) << "the page buttons never came";
		nextButton = *next;
		std::optional<Widget> prev = probe.waitVisible(Named("prevButton"), kStep);
		ASSERT_TRUE(prev);
		prevButton = *prev;
		ASSERT_FALSE(prevButton.enabled);
	}

	bool BothPageButtonsEnabled()
	{
		return waitFor(
			[&]() {
				std::vector<Widget> p = probe.find(Named("prevButton"));
				std::vector<Widget> n = probe.find(Named("nextButton"));
				return p.size() == 1 && n.size() == 1 && p[0].enabled && n[0].enabled;
			},
			kStep);
	}

	Widget nextButton, prevButton;
};

TEST_F(SlidesCheck, AnUploadedHandoutIsPresentedTurnedAndDrawnOn)
{
	ASSERT_NO_FATAL_FAILURE(ScriptTheService());
	ASSERT_NO_FATAL_FAILURE(EnterTheRoom());
	ASSERT_NO_FATAL_FAILURE(GoLive());
	ASSERT_NO_FATAL_FAILURE(UploadThroughTheWindow());
	ASSERT_NO_FATAL_FAILURE(Present());
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return PageShown(f, 1); })) << "page 1 never reached the stream";

	/* Ten clicks inside a second: every one turns the layer. */
	std::vector<std::string> clicks;
	for (int i = 0; i < 10; i++)
		clicks.insert(clicks.end(), {"mousemove", std::to_string(nextButton.cx()), std::to_string(nextButton.cy()),
					     "click", "1", "sleep", "0.05"});
	ASSERT_TRUE(xdotoolChain(clicks));
	ASSERT_TRUE(BothPageButtonsEnabled()) << "a turn reached an end of the hand-out";
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return PageShown(f, 11); })) << "page 11 never showed";

	/* The pen over the slide. */
	ASSERT_NO_FATAL_FAILURE(ChooseGreenPen());
	ASSERT_TRUE(Drag(Stroke(200, 1080, 360, 10)));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return StrokeOverPage(f, 11); }))
		<< "the stroke never showed over page 11";

	/* Back one page: page 10, the tool put down first. */
	ASSERT_TRUE(Click(Named("mouseArrowCheckBox")));
	ASSERT_TRUE(clickAt(prevButton.cx(), prevButton.cy()));
	ASSERT_TRUE(WaitRecorded([](const Frame &f) { return PageShown(f, 10); })) << "page 10 never showed";

	ASSERT_NO_FATAL_FAILURE(StopAndDecode());
	const int first = First(frames, 0, [](const Frame &f) { return PageShown(f, 1); });
	const int eleventh = First(frames, first, [](const Frame &f) { return PageShown(f, 11); });
	const int drawn = First(frames, eleventh, [](const Frame &f) { return StrokeOverPage(f, 11); });
	const int tenth = First(frames, drawn, [](const Frame &f) { return PageShown(f, 10); });
	ASSERT_GE(first, 0);
	ASSERT_GT(eleventh, first);
	ASSERT_GT(drawn, eleventh);
	ASSERT_GT(tenth, drawn);
}
