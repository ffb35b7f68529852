/* Engine start-up, shut-down and module loading. */
#include <ziz.h>
#include <util/profiler.h>
#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

/* Collects formatted log lines for the duration of a test. */
class LogCapture {
public:
	// Swaps in its own handler and keeps the old one for the destructor to put back. The handler
	// gets `this`, so the object must stay where it is while it is in place.
	LogCapture()
	{
		base_get_log_handler(&old_handler_, &old_param_);
		base_set_log_handler(&LogCapture::handler, this);
	}
	~LogCapture() { base_set_log_handler(old_handler_, old_param_); }

	// Returns a copy, so callers can search it without holding the lock while new lines arrive.
	std::vector<std::string> lines()
	{
		std::lock_guard<std::mutex> l(m_);
		return lines_;
	}
	void clear()
	{
		std::lock_guard<std::mutex> l(m_);
		lines_.clear();
	}
	// Counts lines, not occurrences: a line that holds the text twice counts once. An empty log
	// gives 0.
	size_t count_containing(const std::string &text)
	{
		size_t n = 0;
		for (const std::string &line : lines())
			n += line.find(text) != std::string::npos;
		return n;
	}

private:
	// Formats into a local buffer before taking the lock, so the lock covers only the append. Text
	// beyond 4095 bytes is cut off.
	static void handler(int, const char *format, va_list args, void *param)
	{
		char buf[4096];
		vsnprintf(buf, sizeof(buf), format, args);
		auto *self = static_cast<LogCapture *>(param);
		std::lock_guard<std::mutex> l(self->m_);
		self->lines_.emplace_back(buf);
	}

	log_handler_t old_handler_ = nullptr;
	void *old_param_ = nullptr;
	std::mutex m_;
	std::vector<std::string> lines_;
};

// False when the source cannot be opened, and also when it is empty, since inserting no characters
// marks the output stream as failed.
bool copy_file(const std::string &from, const std::string &to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary);
	out << in.rdbuf();
	return in.good() && out.good();
}

// The stream is a temporary and is closed at the end of the statement, so the text is in the file
// when this returns.
void write_file(const std::string &path, const std::string &text)
{
	std::ofstream(path) << text;
}

TEST(Startup, ShutdownFreesEverythingAndASecondStartupFailsCleanly)
{
	ziz::fixtures::TempDir dir("startup");
	ASSERT_TRUE(dir.ok());
	const char *argv[] = {"mivora", "--verbose"};
	ziz_set_cmdline_args(2, argv);

	// The test owns this store. It is freed only after the shut-down, since the engine was given
	// it, and before the allocation count is checked.
	profiler_name_store_t *store = profiler_name_store_create();
	ASSERT_TRUE(ziz_startup("zh-CN", dir.path().c_str(), store));
	EXPECT_TRUE(ziz_initialized());
	EXPECT_STREQ(ziz_get_locale(), "zh-CN");
	EXPECT_NE(ziz_get_signal_handler(), nullptr);
	EXPECT_NE(ziz_get_proc_handler(), nullptr);
	EXPECT_EQ(ziz_get_cmdline_args().argc, 2);

	// The refused second start must leave the running engine as it was, so the locale is still the
	// first one.
	EXPECT_FALSE(ziz_startup("en-US", nullptr, nullptr));
	EXPECT_TRUE(ziz_initialized());
	EXPECT_STREQ(ziz_get_locale(), "zh-CN");

	/* Something in every table, so shut-down has to free it. */
	ziz_hotkey_id id = ziz_hotkey_register_frontend("Test.Key", "Test key", nullptr, nullptr);
	ziz_key_combination_t combo = {INTERACT_ALT_KEY, ZIZ_KEY_1};
	ziz_hotkey_load_bindings(id, &combo, 1);
	ziz_hotkey_pair_register_frontend("A", "A", "B", "B", nullptr, nullptr, nullptr, nullptr);

	ziz_shutdown();
	EXPECT_FALSE(ziz_initialized());
	EXPECT_EQ(ziz_get_signal_handler(), nullptr);
	profiler_name_store_free(store);
	EXPECT_EQ(bnum_allocs(), 0);

	/* The engine can start again after a shut-down. */
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_shutdown();
	EXPECT_EQ(bnum_allocs(), 0);
}

TEST(Modules, LoadOnlyFromTheGivenPathsAndSkipForeignFiles)
{
	ziz::fixtures::TempDir dir("modules");
	ASSERT_TRUE(dir.ok());
	/* Placeholder form: plugins/<name>/bin/<name>.so with plugins/<name>/data. */
	const std::string good_bin = dir.mkdir("plugins/ziz_test_module/bin");
	const std::string good_data = dir.mkdir("plugins/ziz_test_module/data");
	ASSERT_TRUE(copy_file(ZIZ_TEST_MODULE, good_bin + "/ziz_test_module.so"));
	write_file(good_data + "/hello.txt", "hello");
	const std::string junk_bin = dir.mkdir("plugins/junk/bin");
	// Two kinds of bad candidate: this one is not a shared object at all, while nomod.so is a
	// valid one that lacks the module entry.
	write_file(junk_bin + "/junk.so", "not an ELF file");
	write_file(junk_bin + "/README.txt", "text");
	const std::string nomod_bin = dir.mkdir("plugins/nomod/bin");
	ASSERT_TRUE(copy_file(ZIZ_TEST_NOT_A_MODULE, nomod_bin + "/nomod.so"));

	/* Copies in the working folder and in a folder nobody named must stay unused. */
	const std::string cwd = dir.mkdir("cwd");
	const std::string other = dir.mkdir("other/bin");
	ASSERT_TRUE(copy_file(ZIZ_TEST_MODULE, cwd + "/ziz_test_module.so"));
	ASSERT_TRUE(copy_file(ZIZ_TEST_MODULE, other + "/ziz_test_module.so"));
	char old_cwd[4096];
	ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
	// From here a relative lookup would find the copy in the working folder. The old folder is
	// restored at the end, before the temporary one is removed.
	ASSERT_EQ(chdir(cwd.c_str()), 0);

	// Set up before the start, so lines written while starting and loading are caught too.
	LogCapture log;
	ASSERT_TRUE(ziz_startup("zh-CN", dir.file("config").c_str(), nullptr));
	// The folder's name takes the place of %module%: the folder ziz_test_module gives
	// plugins/ziz_test_module/bin and plugins/ziz_test_module/data.
	const std::string root = dir.path() + "/plugins/%module%";
	ziz_add_module_path((root + "/bin").c_str(), (root + "/data").c_str());
	ziz_load_all_modules();

	ziz_module_t *mod = ziz_get_module("ziz_test_module");
	ASSERT_NE(mod, nullptr);
	EXPECT_EQ(std::string(ziz_get_module_binary_path(mod)), good_bin + "/ziz_test_module.so");
	EXPECT_EQ(std::string(ziz_get_module_data_path(mod)), good_data);
	EXPECT_EQ(ziz_get_module("junk"), nullptr);
	EXPECT_EQ(ziz_get_module("nomod"), nullptr);
	EXPECT_GE(log.count_containing("junk.so"), 1u);
	EXPECT_GE(log.count_containing("nomod.so"), 1u);
	// Neither folder may be named in any log line, which would show that the engine had tried
	// something there.
	EXPECT_EQ(log.count_containing(cwd), 0u);
	EXPECT_EQ(log.count_containing(other), 0u);

	// The same call data serves both procedure calls, the second overwriting the results of the
	// first. It is freed before the allocation count is checked.
	calldata_t cd;
	calldata_init(&cd);
	ASSERT_TRUE(proc_handler_call(ziz_get_proc_handler(), "test_module_state", &cd));
	// Loading all modules runs only their load step; the post-load step waits for the separate
	// call below.
	EXPECT_FALSE(calldata_bool(&cd, "post_loaded"));
	EXPECT_STREQ(calldata_string(&cd, "data_path"), good_data.c_str());
	EXPECT_TRUE(calldata_bool(&cd, "found_file"));
	ziz_post_load_modules();
	ASSERT_TRUE(proc_handler_call(ziz_get_proc_handler(), "test_module_state", &cd));
	EXPECT_TRUE(calldata_bool(&cd, "post_loaded"));
	calldata_free(&cd);

	/* One line per loaded module, naming it. */
	std::vector<std::string> names;
	ziz_enum_modules(
		[](void *param, ziz_module_t *m) {
			static_cast<std::vector<std::string> *>(param)->push_back(ziz_get_module_name(m));
			return true;
		},
		&names);
	// Loading may already have logged these names, so only the lines of the next call are counted.
	// The blanks around each name keep it from matching inside a longer one.
	log.clear();
	ziz_log_loaded_modules();
	for (const std::string &name : names)
		EXPECT_EQ(log.count_containing(" " + name + " "), 1u) << name;

	ziz_shutdown();
	EXPECT_EQ(chdir(old_cwd), 0);
	EXPECT_EQ(bnum_allocs(), 0);
}

TEST(Modules, LoadingBeforeStartupIsRefused)
{
	LogCapture log;
	ziz_load_all_modules();
	EXPECT_EQ(ziz_get_module("ziz_test_module"), nullptr);
	// Exactly one line from the two calls above: the load is reported once, and the lookup of a
	// module does not add a second report.
	EXPECT_EQ(log.count_containing("not started"), 1u);
}

} // namespace
