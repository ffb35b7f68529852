#ifndef BAYEUXCPP_WORKERGROUP_H
#define BAYEUXCPP_WORKERGROUP_H

// Internal: the worker threads of one client's transports.
//
// A client makes a new transport, and so a new worker, for every connect;
// the old worker may still be closing its connection. The group keeps two
// promises for that client:
// - one libwebsockets context at a time: a worker makes its context only
//   once the previous worker's context is destroyed (two contexts alive at
//   once keep TLS state that the library never frees);
// - no worker outlives the client: the client's destructor joins them, so
//   no thread, context or TLS state is left for the process's exit.
//
// Shared by the client and its transports (a transport may outlive its
// client by the end of its worker). Any thread.

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace BayeuxCpp {

class WorkerGroup {
public:
	WorkerGroup();
	~WorkerGroup();

	// Worker: waits until no other context of the group exists, then holds
	// the right to one until releaseContext. False, without that right, once
	// isGivenUp answers true (checked again at every wake()).
	bool acquireContext(const std::function<bool()> &isGivenUp);
	void releaseContext();
	// Makes waiting workers check isGivenUp again.
	void wake();

	// A started worker; workers that have ended meanwhile are joined.
	void addThread(pthread_t thread);

	// Client destructor: joins every worker of the group. A worker calling
	// it (the client destroyed from inside one of its callbacks) is
	// detached instead; it ends on its own once the callback returns.
	void joinAll();

private:
	WorkerGroup(const WorkerGroup &);
	WorkerGroup &operator=(const WorkerGroup &);

	std::mutex _mutex;
	std::condition_variable _contextFree;
	bool _isContextInUse;
	std::vector<pthread_t> _threads;
};

} // namespace BayeuxCpp

#endif
