/* A background log upload still waiting for the server when the client ends:
 * the application's end cuts it off and waits for its thread, so nothing is
 * left to write to the log once it closes. (The thread's run is over when
 * the application is gone; the system may take a moment more to remove the
 * thread itself, while the stalled server would hold it for a minute.) */

#include "../common/guarded-platform.hpp"
#include "log-upload.hpp"
#include "platform-settings.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <dirent.h>
#include <unistd.h>

#include <memory>

/* Threads of this process whose name starts so (Qt names a thread after its
 * class; the kernel keeps 15 characters). */
static int ThreadsNamed(const std::string &prefix)
{
	int count = 0;
	DIR *dir = opendir("/proc/self/task");
	if (!dir)
		return -1;
	while (dirent *e = readdir(dir)) {
		if (e->d_name[0] == '.')
			continue;
		std::string comm = ziz::fixtures::readFile(std::string("/proc/self/task/") + e->d_name + "/comm");
		count += comm.rfind(prefix, 0) == 0;
	}
	closedir(dir);
	return count;
}

TEST(UploadAtExit, StalledUploadIsCutOffBeforeTheLogCloses)
{
	ziz::fixtures::TempDir cfg{"upload-exit-cfg"};
	ziz::fixtures::ScopedEnv env;
	env.set("XDG_CONFIG_HOME", cfg.path());
	/* The minimal platform: the offscreen one never frees its screen
	 * objects, which the leak check would report whatever the client does. */
	env.set("QT_QPA_PLATFORM", "minimal");
	ASSERT_EQ(chdir(MIVORA_RUN_BIN), 0);
	curl_global_init(CURL_GLOBAL_ALL);

	ziz::fixtures::PlatformGuard guard;
	ASSERT_TRUE(guard.start()) << guard.error();
	PlatformDouble pd;
	ASSERT_TRUE(pd.ok()) << pd.error();
	/* The server takes the request and stays silent far beyond the test. */
	ASSERT_TRUE(pd.addRule(
		R"({"match":{"path":"/api/v1/system/upload/appLog"},"reply":{"status":200,"json":{"result":"ok"},"delay_ms":60000}})"));

	LogFileStream stream;
	std::string logPath;
	profiler_name_store_t *store = profiler_name_store_create();
	{
		int argc = 1;
		char name[] = "test-upload-exit";
		char *argv[] = {name, nullptr};
		auto app = std::make_unique<ZIZApp>(argc, argv, store);
		app->AppInit();
		winrun::GuardPlatform(guard);
		ASSERT_TRUE(create_log_file(stream));
		logPath = stream.Path();
		config_set_string(AppGlobalConfig(), "Platform", "ApiBaseUrl", pd.apiUrl().c_str());

		UploadLogNow("mivora/logs", GetCurrentLogName(), false);
		ASSERT_TRUE(pd.waitHttp("/api/v1/system/upload/appLog", 1, 30000));
		EXPECT_EQ(ThreadsNamed("RemoteTextThr"), 1);
		app.reset();
	}
	auto threadGone = [] { return ThreadsNamed("RemoteTextThr") == 0; };
	EXPECT_TRUE(ziz::fixtures::waitFor(threadGone, ziz::fixtures::Millis(10000)))
		<< "an upload thread outlived the application";
	EXPECT_EQ(guard.report(), "");

	remove_log_handler();
	stream.Close();
	profiler_name_store_free(store);
	/* The cut-off was logged while the log was still open. */
	EXPECT_NE(ziz::fixtures::readFile(logPath).find("WARNING: Log Upload error"), std::string::npos);
}
