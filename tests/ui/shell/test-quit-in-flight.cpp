/* The client quits while its requests are still on the way, after a live
 * with a screen capture: the login dialog's update check, the update
 * layer's feed and the share pop-up's QR picture are all held back by the
 * platform double past the quit. The quit runs as the program's own (no
 * test framework tidies up after it): afterwards the engine holds none of
 * its allocations, and under the address sanitizer the leak check at this
 * process's exit finds nothing of the client. */

#include "../liveroom/liveroom-support.hpp"
#include "../mainwindow/mw-harness.hpp"

#include "app-updater.hpp"
#include "kel-login-dailog.hpp"

#include <ziz-fixtures/nginx-rtmp.hpp>

#include <util/bmem.h>

#include <cstdio>

using namespace liveroom;

#define REQUIRE(condition)                                                         \
	do {                                                                       \
		if (!(condition)) {                                                \
			fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
			return 1;                                                  \
		}                                                                  \
	} while (0)

static int QuitWithRequestsOnTheWay()
{
	PlatformDouble pd;
	REQUIRE(pd.ok());
	ziz::fixtures::NginxRtmp ngx;
	REQUIRE(ngx.start());
	UsePlatform(pd, 60000);
	config_set_string(AppGlobalConfig(), "Platform", "UpdateFeedUrl", (pd.siteUrl() + "/update/feed.xml").c_str());
	for (const char *rule : {"{\"match\":{\"path\":\"/api/v1/system/checkUpdateForMac\"},"
				 "\"reply\":{\"status\":200,\"delay_ms\":30000,\"json\":{\"version_code\":12}}}",
				 "{\"match\":{\"path\":\"/update/feed.xml\"},\"reply\":{\"status\":200,\"delay_ms\":30000}}",
				 "{\"match\":{\"path\":\"/\",\"query_contains\":\"app=qr.get\"},"
				 "\"reply\":{\"status\":200,\"delay_ms\":30000,\"body\":\"x\"}}"})
		REQUIRE(pd.addRule(rule));

	KelLoginDailog *login = new KelLoginDailog(nullptr);
	login->setAttribute(Qt::WA_DeleteOnClose, true);
	login->LoginInit();
	init_app_updater(false);
	trigger_app_update();
	ChooseCourse5001(pd);
	ZIZBasic *w = mw::OpenMainWindow();
	REQUIRE(w);
	REQUIRE(pd.waitHttp("/api/v1/system/checkUpdateForMac", 1, 10000));
	REQUIRE(pd.waitHttp("/update/feed.xml", 1, 10000));
	REQUIRE(pd.waitHttp("/", 1, 10000));

	/* A live with a screen capture in the scene. */
	ZIZScene scene = w->GetCurrentScene();
	ZIZSource screen = ZIZSourceTake(ziz_source_create("display_capture", "screen", nullptr, nullptr));
	REQUIRE(screen && ziz_scene_add(scene, screen));
	screen = nullptr;
	scene = nullptr;
	w->ReLoadService(ngx.streamUrl("c5001"), false);
	w->StartStreaming();
	REQUIRE(QTest::qWaitFor([w]() { return w->liveStarted; }, 30000));
	w->streamStopping = true;
	w->StopStreaming();
	REQUIRE(QTest::qWaitFor([w]() { return !w->liveStarted; }, 30000));
	/* A deployment setting only the shipped file holds. */
	REQUIRE(!PlatformSetting("SystemInstallDir").isEmpty());

	/* As the course list's close button quits: the main window closes with
	 * the quit flag, the event loop ends, and the application goes. */
	QTimer::singleShot(0, [login]() {
		CurrentApp()->ZIZMainClose(true);
		login->close();
		QCoreApplication::exit(0);
	});
	return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
	const int ret = mw::RunWithApp(argc, argv, mw::Options{.logFile = true}, QuitWithRequestsOnTheWay);
	if (ret != 0)
		return ret;
	/* What main logs as "Number of memory leaks" once the application is gone. */
	if (bnum_allocs() != 0) {
		fprintf(stderr, "the engine still holds %ld allocations\n", long(bnum_allocs()));
		return 1;
	}
	return 0;
}
