/* Hand-outs in the live room: the hand-out window, and a converted
 * hand-out presented as the slide layer ("ppt") of the current scene. The
 * page pictures are downloaded into the page folder up to four pages ahead
 * of the page shown; the page buttons turn the pages through the drawing
 * channel, and the layer is told to reload when the picture of the page
 * shown arrives late. Each scene keeps its own presentation (pptNodes).
 *
 * Downloads carry no header and end at the transfer time-out; only http
 * and https addresses are fetched, bodies are capped, and a page file is written only from a 200 reply that
 * decodes as a picture, through a ".part" file renamed into place. GUI
 * thread only. */

#include "window-basic-main.hpp"

#include "UploadHandoutDialog.hpp"
#include "account-requests.hpp"
#include "net-helper.hpp"
#include "page-files.hpp"
#include "paint-settings-channel.hpp"
#include "qt-wrappers.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"

#include <util/base.h>

#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>

#include <ctime>

namespace {

/* A page asked for this long ago (seconds) is asked for again. */
constexpr time_t ReRequestSeconds = 30;
/* Pages fetched ahead of the one shown. */
constexpr int PagesAhead = 4;

/* Set once the download notice was shown, until a picture arrives; set
 * once the write notice was shown, until a page file is written. */
bool downloadNoticeShown = false;
bool writeNoticeShown = false;

QString SceneName(ziz_scene_t *scene)
{
	return QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
}

PptNode *NodeOf(QList<PptNode> &nodes, const QString &sceneName)
{
	for (PptNode &node : nodes)
		if (node.sceneName == sceneName)
			return &node;
	return nullptr;
}

} // namespace

/* ---- the hand-out window ------------------------------------------------------------ */

void ZIZBasic::onSelectPPT()
{
	blog(LOG_INFO, "Open PPT Window");
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	if (ziz_scene_find_source(scene, "ppt"))
		removePPTSource();

	if (handoutDialog) {
		handoutDialog->showNormal();
	} else {
		handoutDialog = new UploadHandoutDialog(nullptr);
		handoutDialog->setContext(this);
		handoutDialog->setAttribute(Qt::WA_DeleteOnClose);
		handoutDialog->setAttribute(Qt::WA_ShowModal);
		handoutDialog->showNormal();
	}

	QScreen *screen = QGuiApplication::primaryScreen();
	const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
	handoutDialog->move(area.width() / 2 - 500, area.height() / 2 - 225);
}

void ZIZBasic::clearUploadHandoutDialog() {}

/* ---- page downloads ------------------------------------------------------------------ */

void ZIZBasic::clearPPTImageReplyMap()
{
	std::map<QNetworkReply *, ImageReplyNode> pending;
	pending.swap(pageReplies);
	for (auto &entry : pending)
		entry.first->deleteLater();
}

/* Asks for one page's picture unless a request for its file younger than
 * the re-request window is still waited for. */
static void RequestPage(ZIZBasic *main, const PPTFileNode &page, int index)
{
	const time_t now = main->pageClock ? main->pageClock() : time(nullptr);
	for (auto it = main->pageReplies.begin(); it != main->pageReplies.end(); ++it) {
		if (it->second.filePath != page.name)
			continue;
		if (now <= it->second.requestTime + ReRequestSeconds)
			return;
		QNetworkReply *stale = it->first;
		main->pageReplies.erase(it);
		stale->deleteLater();
		break;
	}

	const QUrl url(page.url, QUrl::TolerantMode);
	QNetworkReply *reply;
	if (IsFetchableUrl(url)) {
		reply = main->pageManager->get(TimedRequest(url));
		CapReplySize(reply, MaxPagePictureBytes);
	} else {
		reply = RefusedReply(QNetworkRequest(url), main->pageManager);
		QObject::connect(reply, &QNetworkReply::finished, main, [main, reply]() { main->onPPTImageReply(reply); });
	}
	main->pageReplies[reply] = ImageReplyNode{page.name, index, now};

	/* A transfer error (the time-out included) drops the entry; the page
	 * is asked for again on its next visit. A capped body takes the failed-picture path. */
	QObject::connect(reply, &QNetworkReply::errorOccurred, main, [main, reply]() {
		if (WasCapped(reply))
			return;
		auto it = main->pageReplies.find(reply);
		if (it == main->pageReplies.end())
			return;
		main->pageReplies.erase(it);
		reply->deleteLater();
	});
}

void ZIZBasic::loadPages(QList<PPTFileNode> pages, int first, int last)
{
	if (first < 0)
		return;
	for (int i = first; i < last && i < pages.size(); i++)
		if (!QFile::exists(pages[i].name))
			RequestPage(this, pages[i], i);
}

void ZIZBasic::onPPTImageReply(QNetworkReply *reply)
{
	auto it = pageReplies.find(reply);
	if (it == pageReplies.end()) {
		reply->deleteLater();
		return;
	}
	/* Out of the map before any notice opens its own event loop. */
	const ImageReplyNode entry = it->second;
	pageReplies.erase(it);
	reply->deleteLater();

	ZIZScene scene = GetCurrentScene();
	if (!scene || !ziz_scene_find_source(scene, "ppt"))
		return;

	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	const QByteArray body = WasCapped(reply) ? QByteArray() : ReadReply(reply);
	const bool picture = status == 200 && !DecodePagePicture(body).isNull();

	if (!picture) {
		blog(LOG_ERROR, "PPT courseware download failed Image size is zero. stringError:%s",
		     reply->errorString().toUtf8().constData());
		if (!downloadNoticeShown) {
			downloadNoticeShown = true;
			ZIZMessageBox::information(this, QString::fromUtf8("米沃拉"),
						   QString::fromUtf8("ppt加载失败,请重试."));
		}
		ui->loadingLabel->hide();
		return;
	}

	downloadNoticeShown = false;
	QString error;
	if (!WritePageFile(entry.filePath, body, &error)) {
		blog(LOG_ERROR, "PPT courseware picture write local failure file not open. FileOpenError:%s",
		     error.toUtf8().constData());
		if (!writeNoticeShown) {
			writeNoticeShown = true;
			ZIZMessageBox::information(this, QString::fromUtf8("米沃拉"),
						   QString::fromUtf8("ppt写入失败,请提高程序权限."));
		}
		return;
	}
	writeNoticeShown = false;
	ui->loadingLabel->hide();

	PptNode *node = NodeOf(pptNodes, SceneName(scene));
	if (node && entry.pageIndex == node->currentIndex)
		PaintSettingsChannel::Write(scene, PaintWriter::PageArrived, [](ziz_data_t *settings) {
			ziz_data_set_bool(settings, "reload_current_image", true);
		});
}

/* ---- presentation --------------------------------------------------------------------- */

void ZIZBasic::startPPTSource(QList<PPTFileNode> pages)
{
	if (pages.isEmpty())
		return;
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	PptNode node;
	node.sceneName = SceneName(scene);
	node.pages = pages;
	node.currentIndex = 0;

	clearPPTImageReplyMap();

	if (toolBarShown) {
		ui->prevButton->show();
		ui->nextButton->show();
		if (toolBar && toolBar->isToolBarRetracted())
			toolBar->onRetractButtonClicked(false);
	} else {
		switchToolBar(true);
	}
	ui->prevButton->setEnabled(false);
	ui->nextButton->setEnabled(pages.size() != 1);

	ZIZData settings = ZIZDataTake(ziz_data_create());
	ZIZDataArray files = ZIZDataArrayTake(ziz_data_array_create());
	for (PPTFileNode &page : node.pages) {
		page.name = pageFolder + "/" + LocalPageName(page.url);
		ZIZData entry = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(entry, "value", page.name.toUtf8().constData());
		ziz_data_array_push_back(files, entry);
	}
	ziz_data_set_array(settings, "files", files);

	ZIZSource source = ZIZSourceTake(ziz_source_create("multiple_image_source", "ppt", settings, nullptr));
	if (source) {
		ziz_enter_graphics();
		ziz_scene_atomic_update(
			scene,
			[](void *param, ziz_scene_t *target) {
				ziz_scene_add(target, static_cast<ziz_source_t *>(param));
			},
			source.Get());
		ziz_leave_graphics();
		int boundsType = 0;
		ziz_scene_enum_items(scene, CenterAlignSelectedItems2, &boundsType);
	}

	ui->loadingLabel->setVisible(!QFile::exists(node.pages.first().name));
	pptNodes.append(node);
	loadPages(node.pages, 0, PagesAhead);
}

/* Turns the current scene's presentation by one page (`step` -1 or 1). */
static void TurnPage(ZIZBasic *main, int step)
{
	ZIZScene scene = main->GetCurrentScene();
	if (!scene || !ziz_scene_find_source(scene, "ppt"))
		return;
	PptNode *node = NodeOf(main->pptNodes, SceneName(scene));
	if (!node)
		return;
	QPushButton *back = main->ui->prevButton;
	QPushButton *forward = main->ui->nextButton;
	const int last = node->pages.size() - 1;

	if (step < 0 && node->currentIndex == 0) {
		back->setEnabled(false);
		return;
	}
	if (step > 0 && node->currentIndex >= last) {
		forward->setEnabled(false);
		return;
	}
	/* The page the program counts is the layer's: a turn the layer was
	 * not told of (it stayed busy past the channel's bound) changes
	 * nothing, and the lecturer turns again. */
	const char *direction = step < 0 ? "prev" : "next";
	const PaintWriteResult written =
		PaintSettingsChannel::Write(scene, PaintWriter::PageTurn, [direction](ziz_data_t *settings) {
			ziz_data_set_string(settings, "direction", direction);
		});
	if (written != PaintWriteResult::Written)
		return;

	node->currentIndex += step;
	if (step < 0) {
		if (node->currentIndex == 0)
			back->setEnabled(false);
		forward->setEnabled(true);
	} else {
		if (node->currentIndex == last)
			forward->setEnabled(false);
		back->setEnabled(true);
	}

	const PPTFileNode &page = node->pages[node->currentIndex];
	if (QFile::exists(page.name)) {
		main->ui->loadingLabel->hide();
	} else {
		main->ui->loadingLabel->show();
		main->loadPages(node->pages, node->currentIndex, node->currentIndex + 1);
	}
	if (step > 0)
		main->loadPages(node->pages, node->currentIndex + 1, node->currentIndex + 1 + PagesAhead);
}

void ZIZBasic::onPrevPageButtonClicked()
{
	TurnPage(this, -1);
}

void ZIZBasic::onNextPageButtonClicked()
{
	TurnPage(this, 1);
}

void ZIZBasic::removePPTSource()
{
	if (toolBarShown)
		switchToolBar(false);
	ui->prevButton->hide();
	ui->nextButton->hide();
	clearPPTImageReplyMap();

	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;
	if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "ppt"))
		ziz_sceneitem_remove(item);
	const QString name = SceneName(scene);
	for (int i = 0; i < pptNodes.size(); i++) {
		if (pptNodes[i].sceneName == name) {
			pptNodes.removeAt(i);
			break;
		}
	}
	ui->loadingLabel->hide();
}
