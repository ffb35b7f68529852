#pragma once

/* Owners of single libziz handles. Each releases its handle when destroyed
 * and is never copied; moving hands the handle over. */

#include <util/config-file.h>
#include <util/text-lookup.h>

#include <utility>

class ConfigFile {
	config_t *config = nullptr;

public:
	ConfigFile() = default;
	ConfigFile(const ConfigFile &) = delete;
	ConfigFile &operator=(const ConfigFile &) = delete;
	ConfigFile(ConfigFile &&other) noexcept : config(std::exchange(other.config, nullptr)) {}
	ConfigFile &operator=(ConfigFile &&other) noexcept
	{
		if (this != &other) {
			Close();
			config = std::exchange(other.config, nullptr);
		}
		return *this;
	}
	~ConfigFile() { Close(); }

	/* Returns a CONFIG_* code; on failure the holder stays closed. */
	int Open(const char *file, config_open_type openType)
	{
		Close();
		return config_open(&config, file, openType);
	}
	int Save() { return config_save(config); }
	int SaveSafe(const char *tempExt, const char *backupExt = nullptr)
	{
		return config_save_safe(config, tempExt, backupExt);
	}
	/* Closes without saving: every change is saved by the code that makes it. */
	void Close()
	{
		config_close(config);
		config = nullptr;
	}

	operator config_t *() const { return config; }
};

class TextLookup {
	lookup_t *lookup = nullptr;

public:
	TextLookup() = default;
	explicit TextLookup(lookup_t *l) : lookup(l) {}
	TextLookup(const TextLookup &) = delete;
	TextLookup &operator=(const TextLookup &) = delete;
	~TextLookup() { text_lookup_destroy(lookup); }

	TextLookup &operator=(lookup_t *l)
	{
		if (l != lookup) {
			text_lookup_destroy(lookup);
			lookup = l;
		}
		return *this;
	}

	operator lookup_t *() const { return lookup; }
};

/* Stands for the running libziz instance: destroying it shuts libziz down. */
class ZIZContext {
	bool started = false;

public:
	ZIZContext() = default;
	ZIZContext(const ZIZContext &) = delete;
	ZIZContext &operator=(const ZIZContext &) = delete;
	~ZIZContext();

	/* Returns whether libziz started; a holder starts it at most once. */
	bool Startup(const char *locale, const char *moduleConfigPath, struct profiler_name_store *store);
	/* Shuts libziz down now; the destructor then has nothing left. */
	void Shutdown();
	bool Started() const { return started; }
};
