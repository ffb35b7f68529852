/* A hand-out presented in the real main window on a 1280 x 720 canvas,
 * with the engine's slide layer and the platform double's page pictures:
 * the layer and its files, the downloads ahead and their re-request
 * window, page turns and reloads on the layer's settings, the notices of
 * failed downloads and writes, what becomes a page file, reuse of files,
 * the hand-out button, two scenes presenting, and the removal from the
 * source list. */

#include "handout-support.hpp"
#include "../common/shown-checks.hpp"
#include "drawing/channel-record.hpp"
#include "images.h"

#include "SceneTabBarWidget.hpp"
#include "page-files.hpp"
#include "tab-scene-name.hpp"
#include "ui_ZIZBasic.h"

#include <ziz-fixtures/util.hpp>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <atomic>


using namespace handouts;
using drawing_test::ChannelRecord;

namespace {

// The notices compared below are Chinese literals, so their UTF-8 bytes are decoded explicitly
// before they are matched with the window's text.
QString U(const char *utf8)
{
	return QString::fromUtf8(utf8);
}

} // namespace

// One main window and one platform double serve all the cases, so init() and cleanup() carry the
// isolation: they take down the layer, the page files, the clock offset and the notices. The cases
// drive the window by its buttons or slots and then read its own state, pptNodes for the
// presentations and pageReplies for the running downloads.
class TestSlides : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	// Made anew for each case, so the counts of notices start from zero.
	std::unique_ptr<Notices> notices;
	ZIZBasic *w = nullptr;
	// The window reads its page clock as clockBase + clockOffset. Time therefore stands still
	// within a case until the case moves clockOffset, and the thirty-second window can be crossed
	// without waiting.
	time_t clockBase = 0;
	time_t clockOffset = 0;

	QString foreign() const { return QString::fromStdString(pd->foreignUrl()); }

	/* Where document `doc` of the running case keeps its pages: a request
	 * a case before dropped, and the double got late, is never counted. */
	static QString docPath(const QString &doc)
	{
		// In aSinglePageLeavesBothButtonsOff(), "D1" gives
		// "/docs/aSinglePageLeavesBothButtonsOff-D1". An empty `doc` gives the prefix that the
		// documents of the case share, which pageRequests() filters by.
		return "/docs/" + QString::fromLatin1(QTest::currentTestFunction()) + "-" + doc;
	}

	/* `n` pages of document `doc` on the page host. */
	QList<PPTFileNode> pages(const QString &doc, int n) const
	{
		// Page numbers start at 1 and list indices at 0: list[0] is p1.png. The checks on
		// currentIndex and on file ranges use the index, the checks on requests the number.
		QList<PPTFileNode> list;
		for (int k = 1; k <= n; k++)
			list.append({foreign() + docPath(doc) + QString("/p%1.png").arg(k), QString("p%1.png").arg(k)});
		return list;
	}
	// Relative to the working directory, and the same string that the layer's "files" setting
	// holds, so it serves both to find a file and to compare settings.
	static QString localFile(const PPTFileNode &page) { return "./temp/" + LocalPageName(page.url); }
	/* The pages as a presentation holds them: named by their files. */
	static QList<PPTFileNode> asPresented(QList<PPTFileNode> list)
	{
		// startPPTSource() is given the plain list, but the cases that call loadPages() directly
		// pass this form. The list comes by value, so the caller's own keeps its names.
		for (PPTFileNode &page : list)
			page.name = localFile(page);
		return list;
	}

	void rule(const std::string &r) { QVERIFY2(pd->addRule(r), r.c_str()); }
	/* The page picture held back `ms` before it is sent. */
	void holdPage(const QString &doc, int k, int ms, int colour = 0)
	{
		// Without a `colour` the picture is that of number `k`, so pageColour(k) tells later which
		// page is on the canvas or in a file.
		rule(Rule("GET", (docPath(doc) + QString("/p%1.png").arg(k)).toStdString(),
			  BodyReply(pageImagePng(colour ? colour : k), "image/png", ms)));
	}

	/* The page pictures the running case asked for, by file name. */
	QStringList pageRequests(long long since = 0)
	{
		// Repeats stay in the list, so count("p2.png") tells how often a page was asked for. Just
		// the last path segment is kept: p1.png of D1 and p1.png of D2 look the same here.
		QStringList list;
		const QString mine = docPath(QString());
		for (const QJsonValue &r : Requests(*pd, since)) {
			const QString path = r.toObject()["path"].toString();
			if (path.startsWith(mine) && path.endsWith(".png"))
				list << path.section('/', -1);
		}
		return list;
	}

	ZIZScene scene() { return w->GetCurrentScene(); }
	// Looks in the current scene alone and gives null when nothing is presented there.
	ziz_sceneitem_t *slides() { return ziz_scene_find_source(scene(), "ppt"); }
	PptNode *node()
	{
		// Presentations are matched to scenes by name. The result points into w->pptNodes, so
		// fetch it again after a start or a removal instead of keeping it.
		const QString name = QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene())));
		for (PptNode &n : w->pptNodes)
			if (n.sceneName == name)
				return &n;
		return nullptr;
	}
	QPushButton *tab(int n) const
	{
		// The first tab's object name carries no number: tab(1) is "pushButton", tab(2) is
		// "pushButton_2".
		return w->ui->tabArea->findChild<QPushButton *>(n == 1 ? QString("pushButton") : QString("pushButton_%1").arg(n));
	}

	void clearPageFolder()
	{
		// Hidden files go too, because onlyWholePicturesBecomePageFiles() lists them and expects a
		// single file in the folder.
		QDir folder("./temp");
		for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
			folder.remove(name);
	}

	bool filesExist(const QList<PPTFileNode> &list, int first, int last)
	{
		// The range is half open: filesExist(list, 0, 4) asks for p1.png to p4.png.
		for (int i = first; i < last; i++)
			if (!QFile::exists(localFile(list[i])))
				return false;
		return true;
	}

	/* A picture arrives: the download notice is armed whatever ran before. */
	void armDownloadNotice()
	{
		// The window outlives the cases, so a streak of failures from an earlier one could still
		// keep the notice silent. A picture that arrives ends the streak, and the removal leaves
		// the scene empty for the case itself.
		const QList<PPTFileNode> good = pages("D7", 1);
		w->startPPTSource(good);
		QVERIFY(Spin([&] { return QFile::exists(localFile(good[0])); }));
		w->removePPTSource();
	}

private slots:
	void initTestCase()
	{
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		// The profile and its basic.ini must be in place before the window opens. The check of
		// base_width afterwards proves that the 1280 x 720 canvas was taken from them.
		config_set_string(AppGlobalConfig(), "Basic", "ProfileDir", "slides");
		const std::string folder = mw::ConfigPath("mivora/basic/profiles/slides");
		ziz::fixtures::runCommand({"mkdir", "-p", folder});
		ziz::fixtures::writeFile(folder + "/basic.ini",
					 "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n");
		mw::ChooseCourse();
		SignIn();
		UseService(*pd);
		w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		ziz_video_info ovi = {};
		QVERIFY(ziz_get_video_info(&ovi));
		QCOMPARE(ovi.base_width, 1280u);
		clockBase = time(nullptr);
		w->pageClock = [this]() { return clockBase + clockOffset; };
	}

	void init()
	{
		QVERIFY(pd->reset());
		notices = std::make_unique<Notices>();
		// slides() sees the current scene alone, so the first tab is chosen before looking for a
		// leftover layer; a case that failed midway may have ended on another tab.
		if (QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene()))) != TabSceneName(1))
			tab(1)->click();
		if (slides())
			w->removePPTSource();
		// A page whose file exists is not downloaded again, so files left from an earlier run
		// would hide the requests a case counts.
		clearPageFolder();
		clockOffset = 0;
		// Puts the usual service settings back after the case that shortens the time-out to 500
		// ms.
		UseService(*pd);
		// Last, so that messages from the clearing up above are not counted by the case.
		mw::Log().Clear();
	}

	void cleanup()
	{
		if (slides())
			w->removePPTSource();
		notices.reset();
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	/* ---- starting ---- */

	void presentingBuildsTheLayerAndFetchesFourPagesAhead()
	{
		const QList<PPTFileNode> twelve = pages("D1", 12);
		w->startPPTSource(twelve);
		ziz_sceneitem_t *item = slides();
		QVERIFY(item);
		ziz_source_t *source = ziz_sceneitem_get_source(item);
		QCOMPARE(QString(ziz_source_get_id(source)), QString("multiple_image_source"));
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		ZIZDataArray files = ZIZDataArray::Adopt(ziz_data_get_array(settings, "files"));
		QCOMPARE(int(ziz_data_array_count(files)), 12);
		for (int i = 0; i < 12; i++) {
			ZIZData entry = ZIZData::Adopt(ziz_data_array_item(files, size_t(i)));
			const QString value = QString::fromUtf8(ziz_data_get_string(entry, "value"));
			QCOMPARE(value, localFile(twelve[i]));
			// The path is 7 + 64 + 4 = 75 characters: the folder, a name of fixed length, and the
			// extension.
			QVERIFY(value.endsWith(".png") && value.size() == int(strlen("./temp/")) + 64 + 4);
		}
		vec2 pos, scale;
		ziz_sceneitem_get_pos(item, &pos);
		ziz_sceneitem_get_scale(item, &scale);
		QCOMPARE(QPointF(pos.x, pos.y), QPointF(0, 0));
		QCOMPARE(QPointF(scale.x, scale.y), QPointF(1, 1));

		QVERIFY(w->ui->prevButton->isVisible() && w->ui->nextButton->isVisible());
		QVERIFY(!w->ui->prevButton->isEnabled());
		QVERIFY(w->ui->nextButton->isEnabled());
		QVERIFY(w->toolBarShown);
		QVERIFY(node() && node()->currentIndex == 0 && node()->pages.size() == 12);

		QVERIFY(Spin([&] { return filesExist(twelve, 0, 4); }));
		// The four files alone would not rule out a fifth request; the pause gives one time to
		// reach the double. The list is sorted because downloads that run together may arrive in
		// another order.
		QTest::qWait(200);
		QStringList asked = pageRequests();
		asked.sort();
		QCOMPARE(asked, (QStringList{"p1.png", "p2.png", "p3.png", "p4.png"}));
		/* Downloads carry no header of the client's. */
		for (const QJsonValue &r : Requests(*pd))
			QVERIFY(!HasHeader(r.toObject(), "Authorization"));
		QVERIFY(w->ui->loadingLabel->isHidden());
	}

	void aSinglePageLeavesBothButtonsOff()
	{
		w->startPPTSource(pages("D1", 1));
		QVERIFY(slides());
		QVERIFY(w->ui->prevButton->isVisible());
		QVERIFY(!w->ui->prevButton->isEnabled());
		QVERIFY(!w->ui->nextButton->isEnabled());
	}

	/* ---- turning ---- */

	void turningForwardFetchesTheMissingPagesAhead()
	{
		const QList<PPTFileNode> list = pages("D1", 12);
		w->startPPTSource(list);
		ChannelRecord writes(ziz_sceneitem_get_source(slides()));
		QVERIFY(Spin([&] { return filesExist(list, 0, 4); }));
		/* The first page's arrival asked for its reload. */
		QVERIFY(Spin([&] { return writes.Writes() == QStringList{"reload_current_image=true"}; }));
		// The reload is waited for and cleared first. Arriving later, it would mix with the one
		// write expected from the click.
		writes.Clear();
		w->ui->nextButton->click();
		QCOMPARE(node()->currentIndex, 1);
		QCOMPARE(writes.Writes(), QStringList{"direction=next"});
		QVERIFY(w->ui->prevButton->isEnabled() && w->ui->nextButton->isEnabled());
		// At the start p1 is shown and p1 to p4 are fetched. One turn shows p2 and adds just p5
		// and p6, so the four pages after the shown one are there.
		QVERIFY(Spin([&] { return filesExist(list, 0, 6); }));
		QTest::qWait(200);
		QStringList asked = pageRequests();
		asked.sort();
		QCOMPARE(asked, (QStringList{"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png"}));
	}

	void theEndsOnlyDisableTheirButton()
	{
		w->startPPTSource(pages("D1", 2));
		ChannelRecord writes(ziz_sceneitem_get_source(slides()));
		// A disabled button delivers no click, so it is enabled by hand and the slot called
		// directly. The slot has to notice the end itself: it disables the button, keeps the index
		// and writes nothing to the layer.
		w->ui->prevButton->setEnabled(true);
		w->onPrevPageButtonClicked();
		QVERIFY(!w->ui->prevButton->isEnabled());
		QCOMPARE(node()->currentIndex, 0);
		QVERIFY(writes.Writes().isEmpty());

		w->ui->nextButton->click();
		QCOMPARE(node()->currentIndex, 1);
		QVERIFY(!w->ui->nextButton->isEnabled());
		writes.Clear();
		w->ui->nextButton->setEnabled(true);
		w->onNextPageButtonClicked();
		QVERIFY(!w->ui->nextButton->isEnabled());
		QCOMPARE(node()->currentIndex, 1);
		QVERIFY(writes.Writes().isEmpty());

		w->ui->prevButton->click();
		QCOMPARE(writes.Writes(), QStringList{"direction=prev"});
		QCOMPARE(node()->currentIndex, 0);
		QVERIFY(!w->ui->prevButton->isEnabled() && w->ui->nextButton->isEnabled());
	}

	void aTurnTheLayerNeverTookChangesNothing()
	{
		w->startPPTSource(pages("D1", 3));
		ChannelRecord writes(ziz_sceneitem_get_source(slides()));
		writes.SetReady(false);
		w->ui->nextButton->click();
		QCOMPARE(node()->currentIndex, 0);
		QVERIFY(!w->ui->prevButton->isEnabled() && w->ui->nextButton->isEnabled());
		// Checked with contains() and not for equality, since an arriving first page may write its
		// reload even while the layer takes no commands.
		QVERIFY(!writes.Writes().contains("direction=next"));

		/* Once it takes commands again the same click turns. */
		writes.SetReady(true);
		w->ui->nextButton->click();
		QCOMPARE(node()->currentIndex, 1);
		QVERIFY(writes.Writes().contains("direction=next"));
	}

	void aPendingPageIsAskedAgainOnlyAfterThirtySeconds()
	{
		// Held far longer than the case needs, so p2 stays pending while p1 and p3 arrive.
		holdPage("D1", 2, 60000);
		const QList<PPTFileNode> list = pages("D1", 3);
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return QFile::exists(localFile(list[0])) && QFile::exists(localFile(list[2])); }));
		QCOMPARE(pageRequests().count("p2.png"), 1);
		QNetworkReply *first = nullptr;
		for (auto &entry : w->pageReplies)
			if (entry.second.filePath == localFile(list[1]))
				first = entry.first;
		QVERIFY(first);
		// Becomes null when the reply is deleted, which shows at the end that the second request
		// replaced the first instead of running beside it.
		QPointer<QNetworkReply> held(first);

		// 20 s after the request is inside the window: neither turn may ask again, though the page
		// visited is still missing.
		clockOffset = 20;
		w->ui->nextButton->click();
		QVERIFY(w->ui->loadingLabel->isVisible());
		w->ui->prevButton->click();
		QTest::qWait(200);
		QCOMPARE(pageRequests().count("p2.png"), 1);
		QVERIFY(held);

		// 31 s after the first request but only 11 s after the last visit. A second request now
		// proves that the window runs from the request and that visits do not extend it.
		clockOffset = 31;
		w->ui->nextButton->click();
		QVERIFY(Spin([&] { return pageRequests().count("p2.png") == 2; }));
		QVERIFY(Spin([&] { return held.isNull(); }));
	}

	void theShownPageReloadsWhenItsPictureArrives()
	{
		holdPage("D1", 1, 800);
		const QList<PPTFileNode> list = pages("D1", 3);
		w->startPPTSource(list);
		QVERIFY(w->ui->loadingLabel->isVisible());
		ChannelRecord writes(ziz_sceneitem_get_source(slides()));
		/* The layer is busy: a reload does not wait for it. */
		writes.SetReady(false);
		bool firstPageThere = false;
		// Looks at the moment of the write: the file has to be there before the layer is told to
		// reload, or the layer would read a missing file.
		writes.onWrite = [&](const QString &) { firstPageThere = QFile::exists(localFile(list[0])); };
		QVERIFY(Spin([&] { return filesExist(list, 0, 3) && w->pageReplies.empty(); }));
		/* Pages 2 and 3 only became files; the first one's arrival
		 * asked for the reload. */
		QCOMPARE(writes.Writes(), QStringList{"reload_current_image=true"});
		QVERIFY(firstPageThere);
		QVERIFY(w->ui->loadingLabel->isHidden());
		writes.SetReady(true);
	}

	void aLatePageShowsWithoutAFailedRead()
	{
		CentreTap tap;
		// The delay gives the layer time to be drawn while the file is still missing, which is
		// when a failed read would be logged.
		holdPage("D1", 1, 600);
		w->startPPTSource(pages("D1", 2));
		QVERIFY(w->ui->loadingLabel->isVisible());
		/* The page reached the canvas: every read the layer made before it
		 * has been taken in. */
		QVERIFY(Spin([&] { return tap.Centre() == QColor(pageColour(1)); }));
		QVERIFY2(!mw::Log().Contains("cannot be read"), mw::Log().All().c_str());
	}

	/* ---- failures ---- */

	void aPageServerThatNeverAnswersEndsAtTheTimeOut()
	{
		// 500 ms against a page held for 60 s: the time-out ends the request for p1, while p2
		// arrives normally.
		UseService(*pd, std::string(), 500);
		holdPage("D1", 1, 60000);
		const QList<PPTFileNode> list = pages("D1", 2);
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return QFile::exists(localFile(list[1])); }));
		QCOMPARE(pageRequests().count("p1.png"), 1);
		/* Ended as a transfer error: no notice, no page file. */
		QVERIFY(Spin([&] { return w->pageReplies.empty(); }));
		QVERIFY(notices->texts.isEmpty());
		QVERIFY(!QFile::exists(localFile(list[0])));
		/* Its next visit asks at once, inside the re-request window. */
		w->loadPages(asPresented(list), 0, 1);
		// clockOffset is still 0, so no time has passed on the page clock. The second request
		// shows that an ended download no longer counts as pending.
		QVERIFY(Spin([&] { return pageRequests().count("p1.png") == 2; }));
	}

	void failedDownloadsShowOneNoticeUntilAPictureComes()
	{
		armDownloadNotice();

		rule(Rule("GET", (docPath("D1") + "/*").toStdString(), BodyReply("<html>not a page</html>", "text/html")));
		const QList<PPTFileNode> list = pages("D1", 10);
		w->startPPTSource(list);
		// The start asks for indices 0 to 3 and this call for 4 to 9: 4 + 6 = 10 failures, which
		// together may show one notice.
		w->loadPages(asPresented(list), 4, 10);
		QVERIFY(Spin([&] { return mw::Log().Count("PPT courseware download failed") == 10; }));
		QCOMPARE(notices->count(U("ppt加载失败,请重试.")), 1);
		QVERIFY(w->ui->loadingLabel->isHidden());

		/* One picture re-arms it. */
		const QList<PPTFileNode> other = pages("D2", 1);
		// D2 lies outside the rule for D1, so its picture arrives and ends the streak; the next
		// failure of D1 then makes the count 2.
		w->loadPages(asPresented(other), 0, 1);
		QVERIFY(Spin([&] { return QFile::exists(localFile(other[0])); }));
		w->loadPages(asPresented(list), 0, 1);
		QVERIFY(Spin([&] { return notices->count(U("ppt加载失败,请重试.")) == 2; }));
	}

	void anUnwritableFolderWarnsOncePerStreak()
	{
		/* A file where the folder was: nobody writes into it. */
		QVERIFY(QDir(".").rename("temp", "temp.kept"));
		QFile blocker("temp");
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		const QList<PPTFileNode> list = pages("D1", 4);
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return mw::Log().Count("PPT courseware picture write local failure") == 4; }));
		QCOMPARE(notices->count(U("ppt写入失败,请提高程序权限.")), 1);
		QVERIFY(mw::Log().Contains("FileOpenError:"));

		// The blocking file has to go first, since the folder cannot be renamed to a name that is
		// taken.
		QVERIFY(QFile::remove("temp"));
		QVERIFY(QDir(".").rename("temp.kept", "temp"));
		/* A written page ends the streak; the next failure tells again. */
		w->loadPages(asPresented(list), 0, 1);
		QVERIFY(Spin([&] { return QFile::exists(localFile(list[0])); }));
		QVERIFY(QDir(".").rename("temp", "temp.kept"));
		// Blocked a second time. Only index 1 is asked for next, because index 0 has its file by
		// now.
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		w->loadPages(asPresented(list), 1, 2);
		QVERIFY(Spin([&] { return notices->count(U("ppt写入失败,请提高程序权限.")) == 2; }));
		QVERIFY(QFile::remove("temp"));
		QVERIFY(QDir(".").rename("temp.kept", "temp"));
	}

	void onlyWholePicturesBecomePageFiles()
	{
		rule(Rule("GET", (docPath("D1") + "/p1.png").toStdString(), BodyReply("<!doctype html><p>sign in</p>", "text/html")));
		// The first 300 bytes of a real PNG begin with a valid signature, so looking at the start
		// of the data is not enough to turn this one down.
		rule(Rule("GET", (docPath("D1") + "/p2.png").toStdString(), "{\"status\":200,\"base64\":\"" +
							    pageImagePng(2).left(300).toBase64().toStdString() +
							    "\",\"cut\":true}"));
		const QList<PPTFileNode> list = pages("D1", 3);
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return QFile::exists(localFile(list[2])); }));
		QVERIFY(Spin([&] { return w->pageReplies.empty(); }));
		// Hidden files are listed as well, so a partly written file left behind would show.
		const QStringList left = QDir("./temp").entryList(QDir::Files | QDir::Hidden);
		QCOMPARE(left, QStringList{LocalPageName(list[2].url)});
	}

	void otherSchemesAreNeverFetched()
	{
		armDownloadNotice();
		// Removes the page that arming the notice has just stored; the folder is expected to be
		// empty at the end.
		clearPageFolder();
		ziz::fixtures::TempDir elsewhere{"slides-file"};
		// A real, readable picture, so that its scheme is the one reason left for refusing it.
		const QString png = QString::fromStdString(elsewhere.path()) + "/page.png";
		QImage picture(64, 64, QImage::Format_RGB32);
		picture.fill(Qt::blue);
		QVERIFY(picture.save(png));
		// Arming the notice made a request of its own; only those after this point count.
		const long long since = LastSeq(*pd);
		const QList<PPTFileNode> list = {{QUrl::fromLocalFile(png).toString(), "page.png"}, {"qrc:/x.png", "x.png"}};
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return mw::Log().Count("PPT courseware download failed") == 2; }));
		QCOMPARE(notices->count(U("ppt加载失败,请重试.")), 1);
		QVERIFY(w->pageReplies.empty());
		QVERIFY(QDir("./temp").entryList(QDir::Files).isEmpty());
		QVERIFY(Requests(*pd, since).isEmpty());
	}

	/* ---- files ---- */

	void aHandoutShownBeforeNeedsNoDownload()
	{
		const QList<PPTFileNode> list = pages("D1", 3);
		w->startPPTSource(list);
		QVERIFY(Spin([&] { return filesExist(list, 0, 3); }));
		w->removePPTSource();
		const long long since = LastSeq(*pd);
		w->startPPTSource(list);
		QVERIFY(w->ui->loadingLabel->isHidden());
		// Read straight after the start: with the files there, no download is even begun. The
		// pause and the request count below confirm it from the double's side.
		QVERIFY(w->pageReplies.empty());
		QTest::qWait(200);
		QVERIFY(pageRequests(since).isEmpty());
	}

	void pagesSharingALastSegmentKeepTheirOwnFiles()
	{
		/* Another hand-out whose first page also ends in "/p1.png". */
		rule(Rule("GET", "/other/p1.png", BodyReply(pageImagePng(3), "image/png")));
		const QList<PPTFileNode> first = pages("D1", 1);
		const QList<PPTFileNode> second = {{foreign() + "/other/p1.png", "p1.png"}};
		w->startPPTSource(first);
		QVERIFY(Spin([&] { return QFile::exists(localFile(first[0])); }));
		w->removePPTSource();
		w->startPPTSource(second);
		QVERIFY(Spin([&] { return QFile::exists(localFile(second[0])); }));
		QVERIFY(localFile(first[0]) != localFile(second[0]));
		// The colours show that each file holds its own document's picture, not merely that two
		// names exist.
		QCOMPARE(QImage(localFile(first[0])).pixelColor(10, 10), QColor(pageColour(1)));
		QCOMPARE(QImage(localFile(second[0])).pixelColor(10, 10), QColor(pageColour(3)));
	}

	/* ---- the hand-out button and scenes ---- */

	void theHandoutButtonTakesThePresentationDownFirst()
	{
		// Keeps one download running, so that the click has something to drop.
		holdPage("D1", 2, 5000);
		w->startPPTSource(pages("D1", 3));
		QVERIFY(!w->pageReplies.empty());
		// The fields start at the values that fail the checks, so a dialog that was never seen
		// cannot pass.
		struct Seen {
			bool shown = false, layer = true, node = true, downloads = true;
		} seen;
		std::function<void()> look = [&] {
			seen.shown = true;
			seen.layer = slides() != nullptr;
			seen.node = node() != nullptr;
			seen.downloads = !w->pageReplies.empty();
		};
		class ShowWatch : public QObject {
		public:
			std::function<void()> onShow;
			bool eventFilter(QObject *obj, QEvent *event) override
			{
				// A filter on the application sees the Show event before the dialog does, so the
				// look is taken as the dialog appears and not after the click has returned. It
				// returns false to let the event through.
				if (event->type() == QEvent::Show && qobject_cast<UploadHandoutDialog *>(obj) && onShow)
					onShow();
				return false;
			}
		} watch;
		watch.onShow = look;
		qApp->installEventFilter(&watch);
		w->ui->selectPPT->click();
		qApp->removeEventFilter(&watch);

		QVERIFY(seen.shown);
		QVERIFY(!seen.layer && !seen.node && !seen.downloads);
		QVERIFY(w->ui->prevButton->isHidden() && w->ui->nextButton->isHidden());
		QPointer<UploadHandoutDialog> dialog = w->handoutDialog;
		QVERIFY(dialog && dialog->isVisible());
		QVERIFY(dialog->testAttribute(Qt::WA_ShowModal) && dialog->testAttribute(Qt::WA_DeleteOnClose));
		const QRect screen = QGuiApplication::primaryScreen()->geometry();
		// On a 1920 x 1080 screen this is 960 - 500 = 460 and 540 - 225 = 315.
		const QPoint place(screen.width() / 2 - 500, screen.height() / 2 - 225);
		QCOMPARE(dialog->pos(), place);

		// Moved away first: being back at its place after the second call shows that the open
		// dialog was placed again and not merely left alone.
		dialog->move(20, 20);
		QVERIFY(Spin([&] { return dialog->pos() == QPoint(20, 20); }));
		w->onSelectPPT();
		QCOMPARE(w->handoutDialog.data(), dialog.data());
		QCOMPARE(dialog->pos(), place);
		int windows = 0;
		for (QWidget *top : QApplication::topLevelWidgets())
			windows += qobject_cast<UploadHandoutDialog *>(top) != nullptr;
		QCOMPARE(windows, 1);
		dialog->close();
		// A dialog with WA_DeleteOnClose is deleted through the event loop, so the pointers turn
		// null only after events have run.
		QVERIFY(Spin([&] { return dialog.isNull() && w->handoutDialog.isNull(); }));
	}

	void eachSceneKeepsItsOwnPresentation()
	{
		// p3 stays pending, so the change of tab happens with a download of the first scene still
		// running.
		holdPage("D1", 3, 5000);
		const QList<PPTFileNode> first = pages("D1", 3);
		w->startPPTSource(first);
		QVERIFY(Spin([&] { return filesExist(first, 0, 2); }));
		w->ui->nextButton->click();
		QVERIFY(!w->pageReplies.empty());

		tab(2)->click();
		QVERIFY(w->ui->prevButton->isHidden() && w->ui->nextButton->isHidden());
		const QList<PPTFileNode> second = pages("D2", 2);
		w->startPPTSource(second);
		// Any reply for a page of D1 here would mean that leaving the first scene had not dropped
		// its downloads.
		for (auto &entry : w->pageReplies)
			QVERIFY2(entry.second.filePath == localFile(second[0]) || entry.second.filePath == localFile(second[1]),
				 qPrintable(entry.second.filePath));
		QCOMPARE(w->pptNodes.size(), 2);

		tab(1)->click();
		QVERIFY(slides());
		// Index 1 of three pages has a neighbour on both sides, so both buttons are on; the second
		// scene, at index 0 of two, has only the next one on.
		QVERIFY(node() && node()->currentIndex == 1);
		QVERIFY(w->ui->prevButton->isVisible() && w->ui->nextButton->isVisible());
		QVERIFY(w->ui->prevButton->isEnabled() && w->ui->nextButton->isEnabled());

		tab(2)->click();
		QVERIFY(w->ui->prevButton->isVisible());
		QVERIFY(!w->ui->prevButton->isEnabled() && w->ui->nextButton->isEnabled());
		// Taken down while its tab is current, because cleanup() looks just at the scene shown at
		// the end, which is the first.
		w->removePPTSource();
		tab(1)->click();
	}

	void removingTheLayerFromTheSourceList()
	{
		holdPage("D1", 2, 5000);
		w->startPPTSource(pages("D1", 3));
		ziz_sceneitem_t *item = slides();
		QVERIFY(item);
		// Clears the selection first, so that the layer is the one item the remove action finds
		// selected.
		w->NotSelectItem();
		ziz_sceneitem_select(item, true);
		// Shown by hand, so that finding it hidden at the end is the removal's doing.
		w->ui->loadingLabel->show();
		// Answers the confirmation box, which would otherwise decide whether the layer goes.
		notices->answer = QMessageBox::Yes;
		w->ui->actionRemoveSource->trigger();
		QCOMPARE(notices->texts.size(), 1);
		QVERIFY2(notices->texts[0].contains(U("课件")), qPrintable(notices->texts[0]));
		QVERIFY(!slides());
		QVERIFY(!node());
		QVERIFY(w->pageReplies.empty());
		QVERIFY(w->ui->prevButton->isHidden() && w->ui->nextButton->isHidden());
		QVERIFY(w->ui->loadingLabel->isHidden());
	}
};

MW_TEST_MAIN(TestSlides)
#include "test-slides.moc"
