#pragma once

/* The platform guard (ziz-fixtures/platform-guard.hpp) for a test that runs
 * the application object in its own process. Every harness that creates
 * the application starts a guard first, calls GuardPlatform() right after
 * AppInit() and returns GuardedResult() at the end: the addresses a test
 * does not give (a platform double's, a closed port) are the tripwire's,
 * and a client that reaches one fails the run. Header only, so harnesses
 * that link no support library can use it. */

#include "ziz-app.hpp"

#include <ziz-fixtures/platform-guard.hpp>

#include <util/config-file.h>

#include <cstdio>

namespace winrun {

/* Starts the guard; false, with the reason on stderr, when it cannot. */
inline bool StartPlatformGuard(ziz::fixtures::PlatformGuard &guard)
{
	if (guard.start())
		return true;
	fprintf(stderr, "%s\n", guard.error().c_str());
	return false;
}

/* Each [Platform] key the global configuration does not set itself names
 * the guard's tripwire, or its closed port for the `closed` keys (those the
 * client is to reach and find nothing at). Call after AppInit(), before
 * anything asks for an address; what a test sets later wins. */
inline void GuardPlatform(const ziz::fixtures::PlatformGuard &guard, const std::set<std::string> &closed = {})
{
	config_t *global = AppGlobalConfig();
	for (const auto &kv : guard.settings(closed))
		if (!config_has_user_value(global, "Platform", kv.first.c_str()))
			config_set_string(global, "Platform", kv.first.c_str(), kv.second.c_str());
}

/* `ret`, or 1 (after the report on stderr) when the client reached the
 * tripwire. Call once the application object is gone. */
inline int GuardedResult(const ziz::fixtures::PlatformGuard &guard, int ret)
{
	const std::string report = guard.report();
	if (report.empty())
		return ret;
	fprintf(stderr, "FAIL: %s\n", report.c_str());
	return ret ? ret : 1;
}

} // namespace winrun
