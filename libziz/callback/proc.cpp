/*
 * Keeps a map from procedure name to callback and runs the callback when that name is called. The
 * mutex guards the map; a call copies the entry under the lock and runs the copy after releasing
 * it.
 */
#include "proc.h"
#include "decl.hpp"
#include "../util/base.h"

#include <map>
#include <mutex>
#include <string>

using namespace ziz_callback;

namespace {
struct proc_info {
	std::string decl;
	proc_handler_proc_t proc;
	void *data;
};
} // namespace

struct proc_handler {
	std::mutex mutex;
	std::map<std::string, proc_info> procs;
};

proc_handler_t *proc_handler_create(void)
{
	return bnew<proc_handler>();
}

void proc_handler_destroy(proc_handler_t *handler)
{
	bdelete(handler);
}

bool proc_handler_add(proc_handler_t *handler, const char *decl, proc_handler_proc_t proc, void *data)
{
	if (!handler || !proc)
		return false;
	std::string name = parse_decl_name(decl);
	if (name.empty()) {
		blog(LOG_ERROR, "proc_handler_add: invalid declaration '%s'", decl ? decl : "");
		return false;
	}
	std::lock_guard<std::mutex> lock(handler->mutex);
	// decl is non-null here, because parse_decl_name returns an empty name for null.
	handler->procs[name] = proc_info{decl, proc, data};
	return true;
}

bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params)
{
	if (!handler || !name)
		return false;
	proc_info info;
	{
		std::lock_guard<std::mutex> lock(handler->mutex);
		auto it = handler->procs.find(name);
		if (it == handler->procs.end())
			return false;
		// Copied, since another thread may replace the entry while the procedure runs.
		info = it->second;
	}
	/* Called unlocked: a procedure may call or add procedures itself. */
	calldata_t empty;
	calldata_init(&empty);
	// Results written into the substitute are dropped with it.
	info.proc(info.data, params ? params : &empty);
	calldata_free(&empty);
	return true;
}
