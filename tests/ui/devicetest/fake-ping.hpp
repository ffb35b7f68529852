#pragma once

/* A stand-in for the system's ping, first on PATH: for probe n it prints
 * the n-th line of a plan (the last line repeats) as iputils would, and
 * notes its arguments and its LC_ALL. Plan lines: "answer" (one reply,
 * time=32.123 ms), "lost" (the statistics line of a total loss, no reply),
 * "fail" (an error, no statistics) and "hang" (never ends). */

#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

class FakePing {
public:
	ziz::fixtures::TempDir dir{"fake-ping"};

	FakePing()
	{
		ziz::fixtures::writeFile(dir.file("ping"), R"(#!/bin/sh
d="$FAKE_PING_DIR"
n=$(cat "$d/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$d/count"
echo "$*" >> "$d/args"
echo "LC_ALL=$LC_ALL" >> "$d/env"
echo "$$" >> "$d/pids"
kind=$(sed -n "${n}p" "$d/plan")
[ -n "$kind" ] || kind=$(tail -n 1 "$d/plan")
h="$1"
case "$kind" in
answer)
	printf 'PING %s (%s) 1024(1052) bytes of data.\n1032 bytes from %s: icmp_seq=1 ttl=64 time=32.123 ms\n\n--- %s ping statistics ---\n1 packets transmitted, 1 received, 0%% packet loss, time 0ms\nrtt min/avg/max/mdev = 32.123/32.123/32.123/0.000 ms\n' "$h" "$h" "$h" "$h"
	;;
lost)
	printf 'PING %s (%s) 1024(1052) bytes of data.\n\n--- %s ping statistics ---\n1 packets transmitted, 0 received, 100%% packet loss, time 0ms\n\n' "$h" "$h" "$h"
	exit 1
	;;
hang)
	exec sleep 600
	;;
*)
	echo "ping: connect: Network is unreachable" >&2
	exit 2
	;;
esac
)");
		chmod(dir.file("ping").c_str(), 0755);
		setenv("FAKE_PING_DIR", dir.path().c_str(), 1);
		const char *path = getenv("PATH");
		setenv("PATH", (dir.path() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
		plan({"answer"});
	}

	/* A new plan; the probe count starts again at 1. */
	void plan(const std::vector<std::string> &kinds)
	{
		std::string text;
		for (const std::string &k : kinds)
			text += k + "\n";
		ziz::fixtures::writeFile(dir.file("plan"), text);
		std::remove(dir.file("count").c_str());
		std::remove(dir.file("args").c_str());
		std::remove(dir.file("env").c_str());
		std::remove(dir.file("pids").c_str());
	}

	int probes() const { return std::atoi(ziz::fixtures::readFile(dir.file("count")).c_str()); }
	std::string args() const { return ziz::fixtures::readFile(dir.file("args")); }
	std::string env() const { return ziz::fixtures::readFile(dir.file("env")); }
	/* The process ids of the probes so far. */
	std::vector<int> pids() const
	{
		std::vector<int> ids;
		const std::string text = ziz::fixtures::readFile(dir.file("pids"));
		for (size_t at = 0; at < text.size();) {
			size_t end = text.find('\n', at);
			ids.push_back(std::atoi(text.substr(at, end - at).c_str()));
			at = end == std::string::npos ? text.size() : end + 1;
		}
		return ids;
	}
};
