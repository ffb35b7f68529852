// Connects a client, destroys it and exits at once, as a program that quits
// right after closing its comment connection does. Exit status 0 when the
// client was connected and its destruction left no worker thread behind; a
// leak checker running at exit adds its own failure to that.
//
// exit_child URL [CA-FILE]
#include <Client.h>
#include <SSLDataSource.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

using namespace BayeuxCpp;

namespace {

class CAFile : public SSLDataSource {
public:
	explicit CAFile(const char *path) : path_(path) {}
	REString clientLocalCertificateFilePath() const override { return REString(); }
	REString clientPrivateKeyFilePath() const override { return REString(); }
	REString clientPrivateKeyPassPhrase() const override { return REString(); }
	REString clientCACertificateFilePath() const override { return REString(path_); }

private:
	// Borrowed, not copied: main passes argv[2] or a literal, and both outlive this object.
	const char *path_;
};

class Waiter : public Delegate {
public:
	void onBayeuxTransportConnected(Client *) override {}
	void onBayeuxTransportDisconnected(Client *) override {}
	void onBayeuxClientConnected(Client *) override
	{
		std::lock_guard<std::mutex> guard(mutex);
		connected = true;
		changed.notify_all();
	}
	void onBayeuxClientDisconnected(Client *) override {}
	void onBayeuxClientSubscribedToChannel(Client *, const REString &) override {}
	void onBayeuxClientUnsubscribedFromChannel(Client *, const REString &) override {}
	void onBayeuxClientReceivedMessageFromChannel(Client *, const REVariantMap &, const REString &) override {}
	void onBayeuxClientWillSendMessage(Client *, REVariantMap &) override {}
	void onBayeuxErrorString(Client *, const REString &text) override
	{
		fprintf(stderr, "client error: %s\n", text.UTF8String() ? text.UTF8String() : "");
	}

	std::mutex mutex;
	std::condition_variable changed;
	// Guarded by mutex and never set back to false, so a connection made before main starts
	// waiting still counts.
	bool connected = false;
};

// Goes through this process's threads in /proc and compares their names. Linux keeps 15 characters
// of a thread name, so the text compared with is cut to that length.
int workerThreads()
{
	int n = 0;
	DIR *dir = opendir("/proc/self/task");
	while (dir) {
		dirent *e = readdir(dir);
		if (!e)
			break;
		std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
		std::string name;
		std::getline(comm, name);
		n += name == "BayeuxCpp WebSo";
	}
	if (dir)
		closedir(dir);
	return n;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: %s URL [CA-FILE]\n", argv[0]);
		return 2;
	}
	// This object and waiter live on main's stack until after the client is deleted, because the
	// client is handed pointers to both.
	CAFile ca(argc > 2 ? argv[2] : "");
	Waiter waiter;
	Client *client = new Client();
	client->setUrl(argv[1]);
	client->setDelegate(&waiter);
	if (argc > 2)
		client->setSSLDataSource(&ca);
	if (!client->connect()) {
		fprintf(stderr, "connect refused\n");
		return 3;
	}
	bool connected;
	{
		// The block gives up the mutex before the client is deleted. A worker entering
		// onBayeuxClientConnected needs it, and a destructor that joins that worker would
		// otherwise never return.
		std::unique_lock<std::mutex> guard(waiter.mutex);
		connected = waiter.changed.wait_for(guard, std::chrono::seconds(10), [&] { return waiter.connected; });
	}
	// Deleted whether or not it connected, and before the result is looked at, so the timeout path
	// also goes through the destructor.
	delete client;
	if (!connected) {
		fprintf(stderr, "never connected\n");
		return 4;
	}
	// Counted once, without a grace period: the destructor must have ended the worker by the time
	// it returns.
	const int left = workerThreads();
	if (left != 0) {
		fprintf(stderr, "%d worker threads left after the client's destruction\n", left);
		return 5;
	}
	exit(0);
}
