/* The client from its start to a visible login window, on a private X server
 * with a fresh configuration folder each round: milliseconds to the window
 * and the peak resident memory (VmHWM) at that moment. Rounds alternate the
 * client as built (no GL integration for its windows) with the client given
 * QT_XCB_GL_INTEGRATION=xcb_glx, the way it started before.
 *   startup_bench [rounds per mode, default 10] */
#include "x-windows.hpp"

#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Round {
	double ms = -1;
	long hwmKiB = -1;
};

long PeakKiB(int pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stol(line.substr(6));
	return -1;
}

Round RunOnce(const std::optional<std::string> &glIntegration)
{
	ziz::fixtures::TempDir home{"startup-bench"};
	ziz::fixtures::ProcessSetup spec;
	spec.argv = {MIVORA_BIN};
	spec.env = {{"HOME", home.path()},
		    {"XDG_CONFIG_HOME", home.path() + "/cfg"},
		    {"QT_QPA_PLATFORM", std::nullopt},
		    {"QT_XCB_GL_INTEGRATION", glIntegration}};
	spec.workDir = home.path();
	ziz::fixtures::ChildProcess proc;
	Round round;
	const auto start = std::chrono::steady_clock::now();
	if (!proc.start(spec))
		return round;
	uint32_t window = 0;
	while (!window && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
		for (const xwin::Window &w : xwin::Visible())
			if (w.title == "米沃拉")
				window = w.id;
		if (!window)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	if (window) {
		round.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		round.hwmKiB = PeakKiB(proc.pid());
		xwin::SendClose(window);
	}
	proc.waitExit(ziz::fixtures::Millis(10000));
	return round;
}

template<typename T> T Median(std::vector<T> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? T() : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
	const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
	double load[3] = {0, 0, 0};
	getloadavg(load, 3);
	printf("cores %u, load %.2f %.2f %.2f\n", std::thread::hardware_concurrency(), load[0], load[1], load[2]);

	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	struct Mode {
		const char *name;
		std::optional<std::string> env;
		std::vector<double> ms;
		std::vector<long> kib;
	} modes[] = {{"no GL integration", std::nullopt, {}, {}}, {"GLX integration", std::string("xcb_glx"), {}, {}}};

	for (int r = 0; r < rounds; r++) {
		for (Mode &m : modes) {
			Round round = RunOnce(m.env);
			printf("round %d  %-18s %7.1f ms  %6.1f MiB\n", r + 1, m.name, round.ms, round.hwmKiB / 1024.0);
			if (round.ms >= 0) {
				m.ms.push_back(round.ms);
				m.kib.push_back(round.hwmKiB);
			}
		}
	}
	for (Mode &m : modes)
		printf("median %-18s %7.1f ms  %6.1f MiB  (%zu rounds)\n", m.name, Median(m.ms), Median(m.kib) / 1024.0,
		       m.ms.size());
	return 0;
}
