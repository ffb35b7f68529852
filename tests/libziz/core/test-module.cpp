/* A loadable module for the tests: it answers the procedure
 * "test_module_state", which tells what the engine did with it. */
#include <ziz.h>

#include <string>

static ziz_module_t *self = nullptr;
static bool post_loaded = false;
static std::string data_path;

static void state_proc(void *, calldata_t *cd)
{
	calldata_set_bool(cd, "post_loaded", post_loaded);
	calldata_set_string(cd, "data_path", data_path.c_str());
	char *file = ziz_find_module_file(self, "hello.txt");
	calldata_set_bool(cd, "found_file", file != nullptr);
	bfree(file);
}

static bool load()
{
	self = ziz_current_module();
	data_path = ziz_get_module_data_path(self);
	return proc_handler_add(ziz_get_proc_handler(), "void test_module_state(out bool post_loaded)", state_proc,
				nullptr);
}

static void post_load()
{
	post_loaded = true;
}

static const ziz_module_info info = {"ziz_test_module", "module used by the engine tests", load, post_load,
				     nullptr};

ZIZ_DECLARE_MODULE_ENTRY(&info)
