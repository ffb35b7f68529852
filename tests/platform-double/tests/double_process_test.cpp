// The double as a process: READY line, settings, host refusal, SIGTERM.
#include "double_test_util.h"

#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {
// Runs the double as a separate program and also compares two doubles living side by side.
// runProgram forks and executes it, gathers both output streams through pipes, and asks it to stop
// once its READY line is complete. The result holds the collected text and the exit code, which
// stays -1 if the pipes could not be made or a signal ended the process. The tests then judge the
// program by that output and code alone.
struct ProgramRun {
	std::string out, err;
	int exitCode = -1;
};

// Runs the program; once stdout holds READY (or it ends), sends SIGTERM and
// collects the exit code. The bound only keeps a broken build from hanging.
ProgramRun runProgram(std::vector<std::string> args)
{
	ProgramRun run;
	int out[2], err[2];
	if (pipe(out) != 0 || pipe(err) != 0)
		return run;
	args.insert(args.begin(), PlatformDouble::programPath());
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		close(out[0]);
		close(err[0]);
		// The pointers refer to the strings in args, which stay alive until execv replaces the
		// process. execv needs the closing null pointer to find the end of the list.
		std::vector<char *> argv;
		for (auto &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		// Reached only if execv fails. _exit skips the exit handlers and buffers inherited from
		// the test process.
		_exit(127);
	}
	// The parent must give up its write ends, or reading would never reach end of file after the
	// child exits.
	close(out[1]);
	close(err[1]);
	bool termSent = false, outOpen = true, errOpen = true;
	// With a silent child, 300 polls of 100 ms make about 30 seconds; output makes the polls
	// return sooner.
	for (int spins = 0; spins < 300 && (outOpen || errOpen); ++spins) {
		pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
		poll(p, 2, 100);
		char buf[4096];
		// A hang-up is read as well, because only a read that returns 0 marks the stream as
		// closed.
		if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
			ssize_t n = read(out[0], buf, sizeof buf);
			if (n <= 0)
				outOpen = false;
			else
				run.out.append(buf, size_t(n));
		}
		if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
			ssize_t n = read(err[0], buf, sizeof buf);
			if (n <= 0)
				errOpen = false;
			else
				run.err.append(buf, size_t(n));
		}
		// The line may arrive in pieces, so the signal waits for the newline after READY.
		if (!termSent && run.out.find("READY ") != std::string::npos &&
		    run.out.find('\n', run.out.find("READY ")) != std::string::npos) {
			kill(pid, SIGTERM);
			termSent = true;
		}
	}
	// A stream still open here means that the child has not finished, and without the kill waitpid
	// could block for good.
	if (outOpen || errOpen)
		kill(pid, SIGKILL);
	int status = 0;
	waitpid(pid, &status, 0);
	run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	close(out[0]);
	close(err[0]);
	return run;
}

// Port 0 lets the system choose free ports, so runs do not collide.
const std::vector<std::string> kPortsZero = {"--http-port", "0", "--foreign-port", "0", "--raw-port", "0",
					     "--ws-port", "0", "--wss-port", "0", "--control-port", "0"};
} // namespace

TEST(DoubleProcess, TwoDoublesHaveTheirOwnPortsAndRecords)
{
	PlatformDouble a, b;
	ASSERT_TRUE(a.ok()) << a.error();
	ASSERT_TRUE(b.ok()) << b.error();
	// The set drops duplicates: two doubles with six ports each give 12 entries only if no port is
	// shared.
	std::set<int> ports;
	for (const PlatformDouble *pd : {&a, &b})
		for (int p : {pd->httpPort(), pd->foreignPort(), pd->rawPort(), pd->wsPort(), pd->wssPort(),
			      pd->controlPort()})
			ports.insert(p);
	EXPECT_EQ(ports.size(), 12u);

	httplib::Client c("127.0.0.1", a.httpPort());
	ASSERT_TRUE(c.Get("/img/only-a.png"));
	EXPECT_EQ(jsonObject(a.requests())["requests"].toArray().size(), 1);
	EXPECT_EQ(jsonObject(b.requests())["requests"].toArray().size(), 0);

	// The override replaces the default SiteBaseUrl, while the other settings keep their own
	// values.
	std::string section = a.platformSection({{"SiteBaseUrl", a.rawUrl()}});
	EXPECT_EQ(section.rfind("[Platform]\n", 0), 0u);
	EXPECT_NE(section.find("SiteBaseUrl=" + a.rawUrl() + "\n"), std::string::npos);
	EXPECT_NE(section.find("BayeuxServerUrl=ws://127.0.0.1:" + std::to_string(a.wsPort()) + "/bayeux\n"),
		  std::string::npos);
}

TEST(DoubleProcess, PrintSettingsThenStopsOnSigterm)
{
	std::vector<std::string> args = kPortsZero;
	args.push_back("--print-settings");
	ProgramRun run = runProgram(args);
	EXPECT_EQ(run.exitCode, 0) << run.err;
	EXPECT_EQ(run.out.rfind("[Platform]\n", 0), 0u) << run.out;
	// The newline put before each key makes it match only at the start of a line.
	for (const char *key : {"SiteBaseUrl=http://127.0.0.1:", "ApiBaseUrl=http://127.0.0.1:", "HtmlPagesUrl=",
				"TeacherWebUrl=", "QrServiceUrl=", "DocServiceUrl=", "BayeuxServerUrl=ws://127.0.0.1:",
				"UpdateFeedUrl=", "ProbeHost=127.0.0.1"})
		EXPECT_NE(run.out.find(std::string("\n") + key), std::string::npos) << key;
	EXPECT_NE(run.out.find("\nREADY http="), std::string::npos);
}

TEST(DoubleProcess, RefusesAnyHostButLoopback)
{
	// Even "localhost" is refused, as only the literal address is accepted. The program must end
	// by itself with code 2, since without a READY line no SIGTERM is sent.
	for (const char *host : {"0.0.0.0", "192.168.1.5", "localhost"}) {
		std::vector<std::string> args = kPortsZero;
		args.insert(args.end(), {"--host", host});
		ProgramRun run = runProgram(args);
		EXPECT_EQ(run.exitCode, 2) << host;
		EXPECT_NE(run.err.find("127.0.0.1"), std::string::npos) << host << ": " << run.err;
		EXPECT_EQ(run.out.find("READY"), std::string::npos) << host;
	}
}
