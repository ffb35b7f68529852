#pragma once

/* Runs the real client from a run folder of its own (the binary linked in,
 * the data files copied) with a private HOME and configuration folder, under
 * a locale of the test's choosing (Chinese unless `locale` is changed), not
 * the caller's. The copied platform file names a tripwire for every address
 * (ziz-fixtures/platform-guard.hpp): a client that reaches one fails the
 * test when the run ends. */

#include <ziz-fixtures/platform-guard.hpp>
#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class ClientRun {
public:
	ziz::fixtures::PlatformGuard guard;
	ziz::fixtures::TempDir dir{"shell"};
	std::string runDir, binDir, dataDir, home, config;
	ziz::fixtures::ChildProcess proc;
	std::string outPath;
	/* The client's locale; the shipped default language is Chinese. */
	std::string locale = "zh_CN.UTF-8";
	/* Why start() failed. */
	std::string error;

	explicit ClientRun(const std::vector<std::string> &dropData = {})
	{
		runDir = dir.mkdir("run");
		binDir = dir.mkdir("run/bin");
		dataDir = runDir + "/data/rur-evuvid";
		fs::create_directories(dataDir);
		fs::copy(MIVORA_DATA_DIR, dataDir, fs::copy_options::recursive);
		for (const std::string &f : dropData)
			fs::remove(dataDir + "/" + f);
		/* The login window asks the platform's site for an update at
		 * every start: it finds nothing there. */
		if (!guard.start())
			ADD_FAILURE() << guard.error();
		else if (fs::exists(dataDir + "/platform.ini"))
			guard.writeShippedFile(dataDir + "/platform.ini", {"SiteBaseUrl"});
		fs::create_symlink(MIVORA_BIN, binDir + "/mivora");
		home = dir.mkdir("home");
		config = home + "/cfg";
		outPath = dir.file("out.txt");
	}

	~ClientRun()
	{
		proc.stop();
		std::string report = guard.report();
		if (!report.empty())
			ADD_FAILURE() << report << "\n" << output();
	}

	/* False with `error` when the locale is missing or the process cannot start. */
	bool start(const std::vector<std::string> &args, ziz::fixtures::EnvChanges env = {})
	{
		error = ziz::fixtures::missingLocale(locale);
		if (!error.empty())
			return false;
		ziz::fixtures::ProcessSetup spec;
		spec.argv = {binDir + "/mivora"};
		spec.argv.insert(spec.argv.end(), args.begin(), args.end());
		spec.env = ziz::fixtures::localeEnv(locale);
		spec.env.insert({{"HOME", home}, {"XDG_CONFIG_HOME", config}, {"QT_QPA_PLATFORM", std::nullopt}});
		for (auto &e : env)
			spec.env[e.first] = e.second;
		spec.logPath = outPath;
		spec.workDir = home;
		if (!proc.start(spec))
			error = proc.error();
		return error.empty();
	}

	/* Exit code, or -1 when it did not end in time. */
	int waitExit(int ms = 20000) { return proc.waitExit(ziz::fixtures::Millis(ms)) ? proc.exitCode() : -1; }

	/* Asks the window of this title to close until the process ends (a close
	 * that arrives while the window is still being set up can be lost).
	 * Returns the exit code, or -1. */
	int closeUntilExit(const std::string &title, int ms = 20000);

	std::string output() const { return ziz::fixtures::readFile(outPath); }
	std::string cfg(const std::string &rel) const { return config + "/" + rel; }

	/* The text of the newest log file. */
	std::string logText() const
	{
		std::string newest;
		std::error_code ec;
		for (auto &e : fs::directory_iterator(cfg("mivora/logs"), ec))
			if (e.path().filename().string() > newest)
				newest = e.path().filename().string();
		return newest.empty() ? std::string() : ziz::fixtures::readFile(cfg("mivora/logs/" + newest));
	}
};

inline std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream ss(text);
	std::string line;
	while (std::getline(ss, line))
		lines.push_back(line);
	return lines;
}

inline bool Contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

#include "x-windows.hpp"

inline int ClientRun::closeUntilExit(const std::string &title, int ms)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (std::chrono::steady_clock::now() < deadline) {
		if (uint32_t id = xwin::WaitFor(title, 1000))
			xwin::SendClose(id);
		if (proc.waitExit(ziz::fixtures::Millis(1000)))
			return proc.exitCode();
	}
	return -1;
}
