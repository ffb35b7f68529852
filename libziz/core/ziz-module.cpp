/*
 * Loads modules from the built-in table and from shared libraries in the added folders, answers
 * lookups about them and unloads them. Both kinds supply a ziz_module_info, which is wrapped in a
 * ziz_module and passed to finish_load, where the load callback decides whether it joins the
 * shared list. Folders must be added before ziz_load_all_modules, which takes built-ins first, so
 * a library bearing a loaded built-in's name is skipped. Post-load callbacks run in a separate
 * pass, when the modules loaded so far can find each other. ziz_modules_free empties the list and
 * unloads in reverse order.
 */
#include "ziz-internal.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern "C" {
/* The generated table of built-in modules (ziz-builtin-modules.c). */
extern const ziz_builtin_module_fn ziz_builtin_modules[];
}

struct ziz_module {
	std::string name;
	std::string description;
	std::string bin_path; /* empty for built-in modules */
	std::string data_path;
	// Borrowed from the module itself, so for a library it is valid only while the handle is open;
	// name and description are copies.
	const ziz_module_info *info = nullptr;
	void *handle = nullptr; /* dlopen handle; NULL for built-in modules */
	bool post_loaded = false;
};

/* Modules are loaded, listed and unloaded on the client's GUI thread; the
 * mutex guards the lists against lookups from other threads
 * (ziz_get_module). Module callbacks run without it. */
static std::recursive_mutex modules_mutex;
static std::vector<ziz_module *> modules;
static std::vector<std::pair<std::string, std::string>> module_paths;
// Set only around the load and post_load callbacks, and per thread, so other threads see NULL
// meanwhile.
static thread_local ziz_module *current_module = nullptr;

static const char module_placeholder[] = "%module%";

static bool is_dir(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool is_file(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string replace_placeholder(const std::string &path, const std::string &name)
{
	std::string out = path;
	size_t pos;
	// Replaces each occurrence, so "/d/%module%/x" with "foo" becomes "/d/foo/x". The sizeof
	// counts the closing NUL, hence the minus one.
	while ((pos = out.find(module_placeholder)) != std::string::npos)
		out.replace(pos, sizeof(module_placeholder) - 1, name);
	return out;
}

/* Names in a folder, sorted so loading order does not depend on the file system. */
static std::vector<std::string> list_dir(const std::string &path, bool dirs)
{
	std::vector<std::string> names;
	DIR *dir = opendir(path.c_str());
	// A folder that is missing or unreadable counts as empty.
	if (!dir)
		return names;
	while (struct dirent *ent = readdir(dir)) {
		if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
			continue;
		std::string full = path + "/" + ent->d_name;
		// Uses stat rather than d_type, so a symbolic link is judged by its target.
		if (dirs ? is_dir(full) : is_file(full))
			names.emplace_back(ent->d_name);
	}
	closedir(dir);
	std::sort(names.begin(), names.end());
	return names;
}

/* Built-in module data is installed beside libziz: <lib>/../data/rur-evuvid/plugins/<name>. */
static std::string builtin_data_path(const std::string &name)
{
	Dl_info info;
	// Asks the loader which file holds this very function, which gives the library's own path
	// wherever it is installed.
	if (!dladdr((void *)&builtin_data_path, &info) || !info.dli_fname)
		return std::string();
	std::string lib = info.dli_fname;
	size_t slash = lib.rfind('/');
	std::string lib_dir = slash == std::string::npos ? std::string(".") : lib.substr(0, slash);
	return lib_dir + "/../data/rur-evuvid/plugins/" + name;
}

// The caller must hold modules_mutex.
static ziz_module *find_module_locked(const char *name)
{
	for (ziz_module *m : modules) {
		if (m->name == name)
			return m;
	}
	return nullptr;
}

/* Runs the module's load; on success the module joins the list. */
static bool finish_load(ziz_module *mod)
{
	bool ok = true;
	// Lets the load callback reach its own module through ziz_current_module(); ziz_get_module()
	// can't find it yet, as it is listed only after success.
	current_module = mod;
	if (mod->info->load)
		ok = mod->info->load();
	current_module = nullptr;
	if (!ok) {
		blog(LOG_WARNING, "Module '%s' failed to load", mod->name.c_str());
		// The module stays with the caller, which has to free it.
		return false;
	}
	std::lock_guard<std::recursive_mutex> lock(modules_mutex);
	modules.push_back(mod);
	return true;
}

static void load_builtin_modules()
{
	// The table ends with a NULL entry.
	for (const ziz_builtin_module_fn *fn = ziz_builtin_modules; *fn; fn++) {
		const ziz_module_info *info = (*fn)();
		if (!info || !info->name)
			continue;
		{
			std::lock_guard<std::recursive_mutex> lock(modules_mutex);
			if (find_module_locked(info->name))
				continue;
		}
		ziz_module *mod = ziz_bnew<ziz_module>();
		mod->name = info->name;
		mod->description = info->description ? info->description : "";
		mod->data_path = builtin_data_path(mod->name);
		mod->info = info;
		if (!finish_load(mod))
			ziz_bdelete(mod);
	}
}

static void load_module_file(const std::string &file, const std::string &data_path)
{
	// RTLD_NOW makes a library with unresolved functions fail here instead of in the middle of a
	// later call; RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
	void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle) {
		const char *err = dlerror();
		blog(LOG_WARNING, "Skipping '%s': not a loadable module (%s)", file.c_str(), err ? err : "");
		return;
	}
	auto entry = (ziz_builtin_module_fn)dlsym(handle, ZIZ_MODULE_ENTRY_NAME);
	const ziz_module_info *info = entry ? entry() : nullptr;
	if (!info || !info->name || !*info->name) {
		blog(LOG_WARNING, "Skipping '%s': no module entry", file.c_str());
		dlclose(handle);
		return;
	}
	{
		std::lock_guard<std::recursive_mutex> lock(modules_mutex);
		if (find_module_locked(info->name)) {
			// info->name lives inside the library, so it is logged before dlclose.
			blog(LOG_INFO, "Skipping '%s': module '%s' is already loaded", file.c_str(), info->name);
			dlclose(handle);
			return;
		}
	}

	ziz_module *mod = ziz_bnew<ziz_module>();
	mod->name = info->name;
	mod->description = info->description ? info->description : "";
	mod->bin_path = file;
	mod->data_path = data_path;
	mod->info = info;
	mod->handle = handle;
	if (!finish_load(mod)) {
		dlclose(handle);
		ziz_bdelete(mod);
	}
}

static bool ends_with(const std::string &s, const char *suffix)
{
	size_t n = strlen(suffix);
	// Strictly longer, so a file named just ".so" is refused and the stem in load_modules_in is
	// never empty.
	return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

/* Every "*.so" in `bin_dir` is tried; other files are reported and left alone.
 * `folder_name` names the module folder in the placeholder form, else "". */
static void load_modules_in(const std::string &bin_dir, const std::string &data, const std::string &folder_name)
{
	for (const std::string &file : list_dir(bin_dir, false)) {
		if (!ends_with(file, ".so")) {
			blog(LOG_INFO, "Skipping '%s/%s': not a module", bin_dir.c_str(), file.c_str());
			continue;
		}
		std::string stem = file.substr(0, file.size() - 3);
		// Without a module folder the file's stem fills the placeholder: "foo.so" turns data
		// "/d/%module%" into "/d/foo".
		std::string data_path = replace_placeholder(data, folder_name.empty() ? stem : folder_name);
		load_module_file(bin_dir + "/" + file, data_path);
	}
}

static void load_path_pair(const std::string &bin, const std::string &data)
{
	size_t pos = bin.find(module_placeholder);
	if (pos == std::string::npos) {
		load_modules_in(bin, data, std::string());
		return;
	}

	/* "<root>/%module%<rest>": every folder in <root> is one module. */
	if (pos == 0 || bin[pos - 1] != '/') {
		blog(LOG_WARNING, "Module path '%s': %s must be a whole folder name", bin.c_str(), module_placeholder);
		return;
	}
	// For "/p/%module%/bin" the placeholder is at 3 and root is "/p"; a folder "foo" there gives
	// "/p/foo/bin".
	std::string root = bin.substr(0, pos - 1);
	for (const std::string &folder : list_dir(root, true)) {
		std::string bin_dir = replace_placeholder(bin, folder);
		// Folders lacking the rest of the path are passed over silently.
		if (is_dir(bin_dir))
			load_modules_in(bin_dir, data, folder);
	}
}

void ziz_add_module_path(const char *bin, const char *data)
{
	if (!bin || !*bin || !data || !*data)
		return;
	std::lock_guard<std::recursive_mutex> lock(modules_mutex);
	module_paths.emplace_back(bin, data);
}

void ziz_load_all_modules(void)
{
	if (!ziz_initialized()) {
		blog(LOG_ERROR, "ziz_load_all_modules: libziz is not started");
		return;
	}
	load_builtin_modules();

	std::vector<std::pair<std::string, std::string>> paths;
	{
		std::lock_guard<std::recursive_mutex> lock(modules_mutex);
		// Works on a copy so that module callbacks run without the mutex.
		paths = module_paths;
	}
	for (const auto &p : paths)
		load_path_pair(p.first, p.second);
}

void ziz_log_loaded_modules(void)
{
	std::lock_guard<std::recursive_mutex> lock(modules_mutex);
	blog(LOG_INFO, "Loaded modules:");
	for (ziz_module *m : modules)
		blog(LOG_INFO, "    %s (%s)", m->name.c_str(), m->handle ? m->bin_path.c_str() : "built-in");
}

void ziz_post_load_modules(void)
{
	std::vector<ziz_module *> list;
	{
		std::lock_guard<std::recursive_mutex> lock(modules_mutex);
		list = modules;
	}
	for (ziz_module *m : list) {
		if (m->post_loaded)
			continue;
		// Set before the callback, so a repeated or nested call doesn't run it twice.
		m->post_loaded = true;
		if (m->info->post_load) {
			current_module = m;
			m->info->post_load();
			current_module = nullptr;
		}
	}
}

void ziz_modules_free()
{
	std::vector<ziz_module *> list;
	{
		std::lock_guard<std::recursive_mutex> lock(modules_mutex);
		// From here lookups find no module, even from within the unload callbacks.
		list.swap(modules);
		module_paths.clear();
	}
	// Last loaded goes first, so a module may still use earlier ones while unloading. The unload
	// callback is library code and has to finish before dlclose.
	for (auto it = list.rbegin(); it != list.rend(); ++it) {
		ziz_module *m = *it;
		if (m->info->unload)
			m->info->unload();
		if (m->handle)
			dlclose(m->handle);
		ziz_bdelete(m);
	}
}

ziz_module_t *ziz_current_module(void)
{
	return current_module;
}

// The result is borrowed and lasts until ziz_modules_free.
ziz_module_t *ziz_get_module(const char *name)
{
	if (!name)
		return nullptr;
	std::lock_guard<std::recursive_mutex> lock(modules_mutex);
	return find_module_locked(name);
}

void ziz_enum_modules(ziz_enum_module_func func, void *param)
{
	if (!func)
		return;
	std::lock_guard<std::recursive_mutex> lock(modules_mutex);
	// The callback runs with the mutex held. It may look modules up on this thread, but must not
	// load any, as growing the list would invalidate this loop.
	for (ziz_module *m : modules) {
		if (!func(param, m))
			break;
	}
}

const char *ziz_get_module_name(const ziz_module_t *module)
{
	return module ? module->name.c_str() : NULL;
}

const char *ziz_get_module_description(const ziz_module_t *module)
{
	return module ? module->description.c_str() : NULL;
}

const char *ziz_get_module_binary_path(const ziz_module_t *module)
{
	// NULL for built-in modules, not an empty string.
	return module && module->handle ? module->bin_path.c_str() : NULL;
}

const char *ziz_get_module_data_path(const ziz_module_t *module)
{
	return module ? module->data_path.c_str() : NULL;
}

char *ziz_find_module_file(const ziz_module_t *module, const char *file)
{
	if (!module || !file || module->data_path.empty())
		return NULL;
	std::string path = module->data_path + "/" + file;
	// Folders are accepted as well as files. The caller frees the result with bfree.
	return (is_file(path) || is_dir(path)) ? bstrdup(path.c_str()) : NULL;
}

char *ziz_module_get_config_path(const ziz_module_t *module, const char *file)
{
	ziz_core *c = ziz_core_get();
	if (!module || !c || c->module_config_path.empty())
		return NULL;
	// Only builds the path, without checking that it exists: "/c", module "m" and file "a.json"
	// give "/c/m/a.json". A NULL or empty file gives the module's folder "/c/m".
	std::string path = c->module_config_path + "/" + module->name;
	if (file && *file)
		path += std::string("/") + file;
	return bstrdup(path.c_str());
}
