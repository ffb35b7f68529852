#include "ziz-internal.hpp"
#include "ziz-source-internal.hpp"
#include "ziz-output-internal.hpp"
#include "ziz-encoder-internal.hpp"

#include <mutex>
#include <string>
#include <vector>

/* Start-up and shut-down run on one thread (the client's GUI thread); the
 * mutex only keeps a second, racing start-up from half-starting. */
static std::mutex startup_mutex;
static ziz_core *core = nullptr;

/* The command line outlives start-up and shut-down, so it is kept in plain
 * process memory, not counted as an engine allocation. */
static std::mutex cmdline_mutex;
static std::vector<std::string> cmdline_strings;
static std::vector<const char *> cmdline_ptrs;

/* Signals of the engine itself; object signals are declared by their owners. */
static const char *core_signals[] = {
	"void hotkey_layout_change()",
	"void hotkey_register(ptr key)",
	"void hotkey_unregister(ptr key)",
	"void hotkey_bindings_changed(ptr key)",
	NULL,
};

ziz_core *ziz_core_get()
{
	return core;
}

void ziz_set_cmdline_args(int argc, const char *const *argv)
{
	std::lock_guard<std::mutex> lock(cmdline_mutex);
	cmdline_strings.clear();
	for (int i = 0; i < argc && argv; i++)
		cmdline_strings.emplace_back(argv[i] ? argv[i] : "");
	cmdline_ptrs.clear();
	for (const std::string &s : cmdline_strings)
		cmdline_ptrs.push_back(s.c_str());
	cmdline_ptrs.push_back(nullptr);
}

struct ziz_cmdline_args ziz_get_cmdline_args(void)
{
	std::lock_guard<std::mutex> lock(cmdline_mutex);
	struct ziz_cmdline_args args;
	args.argc = (int)cmdline_strings.size();
	args.argv = cmdline_ptrs.empty() ? nullptr : cmdline_ptrs.data();
	return args;
}

bool ziz_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store)
{
	std::lock_guard<std::mutex> lock(startup_mutex);
	if (core) {
		blog(LOG_ERROR, "Tried to call ziz_startup more than once");
		return false;
	}

	blog(LOG_INFO, "Initializing libziz, locale: %s", locale ? locale : "");

	ziz_core *c = ziz_bnew<ziz_core>();
	c->locale = locale ? locale : "";
	c->module_config_path = module_config_path ? module_config_path : "";
	c->name_store = store;
	c->signals = signal_handler_create();
	c->procs = proc_handler_create();
	signal_handler_add_array(c->signals, core_signals);
	core = c;

	if (!ziz_hotkeys_init()) {
		blog(LOG_ERROR, "ziz_startup: hotkeys could not be started");
		core = nullptr;
		signal_handler_destroy(c->signals);
		proc_handler_destroy(c->procs);
		ziz_bdelete(c);
		return false;
	}
	/* Object model and canvas: type registry, lists, render thread. */
	ziz_video_core_init();
	return true;
}

void ziz_shutdown(void)
{
	std::lock_guard<std::mutex> lock(startup_mutex);
	if (!core)
		return;

	blog(LOG_INFO, "Freeing libziz");

	/* The audio thread stops first: it holds sources for its ticks. */
	ziz_audio_core_free();
	/* The render thread and the channels go before the types' code does. */
	ziz_video_core_free();
	/* Modules first: their unload may still unregister hotkeys. */
	ziz_modules_free();
	/* Encoder types registered by modules (or by the caller). */
	ziz_encoders_free();
	/* Output and service types likewise. */
	ziz_output_types_free();
	ziz_service_types_free();
	ziz_hotkeys_free();

	ziz_core *c = core;
	core = nullptr;
	signal_handler_destroy(c->signals);
	proc_handler_destroy(c->procs);
	ziz_bdelete(c);
}

bool ziz_initialized(void)
{
	return core != nullptr;
}

const char *ziz_get_locale(void)
{
	return core ? core->locale.c_str() : "";
}

profiler_name_store_t *ziz_get_profiler_name_store(void)
{
	return core ? core->name_store : nullptr;
}

signal_handler_t *ziz_get_signal_handler(void)
{
	return core ? core->signals : nullptr;
}

proc_handler_t *ziz_get_proc_handler(void)
{
	return core ? core->procs : nullptr;
}
