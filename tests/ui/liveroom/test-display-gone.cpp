/* The X server goes away under a running client: the process ends by
 * itself, in order, with no abort and no thread left behind. The test runs
 * itself a second time as that client (its main window open on a course,
 * a screen capture in the scene) on an X server and a PulseAudio of its
 * own, then kills the X server and reads how the client ended. */

#include "../common/window-run.hpp"
#include "../mainwindow/mw-harness.hpp"

#include <ziz-fixtures/process.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

/* The client: the main window on a course, a screen capture in its scene,
 * then the event loop until the display breaks. */
int RunClient(int argc, char **argv)
{
	/* As the client's main() does: a write to the dead X connection must
	 * fail, not end the process by a signal before Qt sees the break. */
	signal(SIGPIPE, SIG_IGN);
	ziz::fixtures::TempDir root{"display-gone"};
	winrun::Folders folders;
	/* Every platform address on a closed port: the client reaches nothing. */
	std::string settings = "[user_info]\nTestDevice=true\n[Platform]\n";
	for (const char *key : {"SiteBaseUrl", "ApiBaseUrl", "HtmlPagesUrl", "TeacherWebUrl", "QrServiceUrl",
				"DocServiceUrl", "UpdateFeedUrl", "ProjectSiteUrl"})
		settings += std::string(key) + "=http://127.0.0.1:1\n";
	settings += "BayeuxServerUrl=ws://127.0.0.1:1/bayeux\n";
	if (!winrun::PrepareFolders(root, "zh-CN", settings, winrun::LinkData, folders))
		return 3;
	winrun::AppOptions options;
	options.translator = true;
	/* The engine's own handler: its lines come on the console, for the test. */
	return winrun::RunApp(argc, argv, options, []() {
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		if (!w)
			return 4;
		ZIZScene scene = w->GetCurrentScene();
		ZIZSource screen = ZIZSourceTake(ziz_source_create("display_capture", "screen", nullptr, nullptr));
		if (!scene || !screen || !ziz_scene_add(scene, screen))
			return 5;
		/* Frames of the capture reach the canvas before the display goes. */
		QTest::qWait(500);
		printf("READY\n");
		fflush(stdout);
		return QApplication::exec();
	});
}

} // namespace

TEST(DisplayGone, TheClientEndsInOrder)
{
	ziz::fixtures::Xvfb x;
	ASSERT_TRUE(x.start()) << x.error();
	ziz::fixtures::PulseAudio pulse;
	ASSERT_TRUE(pulse.start()) << pulse.error();

	ziz::fixtures::TempDir dir{"display-gone-run"};
	const std::string out = dir.file("client.txt");
	ziz::fixtures::ChildProcess client;
	ziz::fixtures::ProcessSetup setup;
	setup.argv = {SELF_PATH, "--client"};
	setup.logPath = out;
	ASSERT_TRUE(client.start(setup)) << client.error();
	ASSERT_TRUE(ziz::fixtures::waitFor(
		[&]() { return ziz::fixtures::readFile(out).find("READY") != std::string::npos || !client.running(); },
		ziz::fixtures::Millis(60000)))
		<< ziz::fixtures::tailFile(out, 40);
	ASSERT_TRUE(client.running()) << ziz::fixtures::tailFile(out, 40);

	::kill(x.pid(), SIGKILL);
	ASSERT_TRUE(client.waitExit(ziz::fixtures::Millis(60000))) << ziz::fixtures::tailFile(out, 40);
	const std::string text = ziz::fixtures::readFile(out);
	EXPECT_NE(text.find("The X11 connection broke"), std::string::npos) << ziz::fixtures::tailFile(out, 40);
	EXPECT_EQ(text.find("terminate called"), std::string::npos) << ziz::fixtures::tailFile(out, 40);
	/* The engine was shut down, its threads joined, before the end. */
	EXPECT_NE(text.find("Freeing libziz", text.find("The X11 connection broke")), std::string::npos)
		<< ziz::fixtures::tailFile(out, 40);
	/* An exit of its own, not a signal's. */
	EXPECT_LT(client.exitCode(), 128) << ziz::fixtures::tailFile(out, 40);
}

int main(int argc, char **argv)
{
	if (argc > 1 && std::string(argv[1]) == "--client")
		return RunClient(1, argv);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
