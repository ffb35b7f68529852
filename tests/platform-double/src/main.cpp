// platform-double: plays the platform's servers on 127.0.0.1 for tests and
// manual runs. The Qt event loop runs the WebSocket and raw listeners; the
// HTTP and control listeners run on cpp-httplib's threads.
#include "bayeux_server.h"
#include "control.h"
#include "http_listener.h"
#include "platform.h"
#include "raw_listener.h"
#include "record_store.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifndef PD_DATA_DIR
// Without a build-time setting the data folder is looked up relative to the working directory.
#define PD_DATA_DIR "data"
#endif

static void onStopSignal(int)
{
	// Nothing needs tidying: records live in memory and uploads are written
	// whole; end at once even while a delayed reply sleeps.
	_exit(0);
}

static void usage(FILE *out)
{
	fprintf(out, "usage: platform-double [--http-port N] [--foreign-port N] [--raw-port N] [--ws-port N]\n"
		     "                       [--wss-port N] [--control-port N] [--rtmp-port N] [--scenario FILE]\n"
		     "                       [--record-dir DIR] [--host 127.0.0.1] [--print-settings] [--verbose]\n"
		     "Port 0 lets the system choose. Prints \"READY http=... foreign=... raw=... ws=... wss=... "
		     "control=...\"\nonce every listener is up.\n");
}

// Leaves *out untouched on failure. The end pointer catches trailing text: "80x" stops at the "x"
// and is refused, as is 70000 for being above 65535.
static bool parsePort(const char *text, int *out)
{
	char *end = nullptr;
	long v = strtol(text, &end, 10);
	if (!end || *end || v < 0 || v > 65535)
		return false;
	*out = int(v);
	return true;
}

int main(int argc, char **argv)
{
	Ports ports;
	QString scenario, recordDir;
	bool printSettings = false;

	for (int i = 1; i < argc; ++i) {
		const char *a = argv[i];
		// Advances i past the value, so the outer loop does not read it as an option. Exits with
		// status 2 when the command line ends first.
		auto value = [&](const char *name) -> const char * {
			if (i + 1 >= argc) {
				fprintf(stderr, "platform-double: %s needs a value\n", name);
				exit(2);
			}
			return argv[++i];
		};
		struct {
			const char *name;
			int *port;
		} portOptions[] = {{"--http-port", &ports.http}, {"--foreign-port", &ports.foreign},
				   {"--raw-port", &ports.raw},   {"--ws-port", &ports.ws},
				   {"--wss-port", &ports.wss},   {"--control-port", &ports.control},
				   {"--rtmp-port", &ports.rtmp}};
		bool handled = false;
		for (auto &po : portOptions) {
			if (strcmp(a, po.name) == 0) {
				const char *v = value(po.name);
				if (!parsePort(v, po.port)) {
					fprintf(stderr, "platform-double: %s takes a port number, not \"%s\"\n", po.name, v);
					return 2;
				}
				handled = true;
			}
		}
		if (handled)
			continue;
		if (strcmp(a, "--host") == 0) {
			const char *v = value("--host");
			if (strcmp(v, "127.0.0.1") != 0) {
				fprintf(stderr, "platform-double: it listens on 127.0.0.1 only; --host \"%s\" refused\n", v);
				return 2;
			}
		} else if (strcmp(a, "--scenario") == 0) {
			scenario = QString::fromLocal8Bit(value("--scenario"));
		} else if (strcmp(a, "--record-dir") == 0) {
			recordDir = QString::fromLocal8Bit(value("--record-dir"));
		} else if (strcmp(a, "--print-settings") == 0) {
			printSettings = true;
		} else if (strcmp(a, "--verbose") == 0) {
			g_verbose = true;
		} else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
			usage(stdout);
			return 0;
		} else {
			fprintf(stderr, "platform-double: unknown option \"%s\"\n", a);
			usage(stderr);
			return 2;
		}
	}
	// The other ports are bound by this process, so 0 can be replaced by the port the system
	// picked. This one is only written into data, where 0 would be useless.
	if (ports.rtmp == 0) {
		fprintf(stderr, "platform-double: --rtmp-port names nginx's port and cannot be 0\n");
		return 2;
	}

	// Writing to a connection the client has closed would otherwise end the process.
	signal(SIGPIPE, SIG_IGN);
	signal(SIGTERM, onStopSignal);
	signal(SIGINT, onStopSignal);
	msSinceStart(); // the record's clock starts now

	QCoreApplication app(argc, argv);
	const QString dataDir = QString::fromUtf8(PD_DATA_DIR);
	if (!recordDir.isEmpty() && !QDir().mkpath(recordDir)) {
		fprintf(stderr, "platform-double: cannot create the record folder\n");
		return 1;
	}

	RecordStore store;
	Platform platform(&store, dataDir, recordDir, scenario);
	// Loads the catalogue, documents and scenario before any listener opens, so a bad file stops
	// the start.
	QString err = platform.reset();
	if (!err.isEmpty()) {
		fprintf(stderr, "platform-double: %s\n", qPrintable(err));
		return 1;
	}

	// Created on the main thread, whose event loop runs in app.exec below; calls queued to bayeux
	// from other threads execute there.
	BayeuxServer bayeux(&store);
	RawListener raw(&platform);
	HttpListener site(&platform, "platform");
	HttpListener foreign(&platform, "foreign");
	ControlListener control(&platform, &store, &bayeux, &site);

	// Starts as a copy so that the RTMP port, which no listen call fills in, keeps its option
	// value.
	Ports bound = ports;
	QString wssErr;
	bound.http = site.listen(ports.http);
	bound.foreign = foreign.listen(ports.foreign);
	bound.raw = raw.listen(ports.raw);
	bound.ws = bayeux.listenWs(ports.ws);
	bound.wss = bayeux.listenWss(ports.wss, dataDir + "/cert/server.pem", dataDir + "/cert/server.key", &wssErr);
	bound.control = control.listen(ports.control);
	struct {
		const char *name;
		int port, wanted;
	} checks[] = {{"http", bound.http, ports.http}, {"foreign", bound.foreign, ports.foreign},
		      {"raw", bound.raw, ports.raw},    {"ws", bound.ws, ports.ws},
		      {"wss", bound.wss, ports.wss},    {"control", bound.control, ports.control}};
	for (auto &c : checks) {
		if (c.port <= 0) {
			fprintf(stderr, "platform-double: cannot listen on 127.0.0.1:%d for %s%s%s\n", c.wanted, c.name,
				wssErr.isEmpty() ? "" : ": ", qPrintable(wssErr));
			fflush(stderr);
			// _exit skips destructors and does not flush stdio, hence the fflush before it.
			_exit(1);
		}
	}
	// The real ports are known only now. Data text holds placeholders that are filled in when a
	// reply is built, so loading it earlier did no harm.
	platform.setPorts(bound);
	bayeux.setHttpHost(QString("127.0.0.1:%1").arg(bound.http));
	// Called on an HTTP thread when a comment arrives. The queued call copies channel and data, so
	// the HTTP reply does not wait for the WebSocket side and nothing refers to the caller's
	// locals.
	platform.publish = [&bayeux](const QString &channel, const QJsonObject &data) {
		QMetaObject::invokeMethod(&bayeux, [&bayeux, channel, data] { bayeux.publishData(channel, data); },
					  Qt::QueuedConnection);
	};

	if (printSettings)
		fputs(qPrintable(platform.settingsSection()), stdout);
	printf("READY http=%d foreign=%d raw=%d ws=%d wss=%d control=%d\n", bound.http, bound.foreign, bound.raw,
	       bound.ws, bound.wss, bound.control);
	// Output to a pipe is buffered, so without the flush a test waiting for the READY line would
	// hang.
	fflush(stdout);

	int rc = app.exec();
	fflush(stdout);
	fflush(stderr);
	_exit(rc);
}
