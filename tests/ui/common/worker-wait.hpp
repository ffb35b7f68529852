#pragma once

/* Waits until a worker thread has handled everything posted to `worker`
 * before this call (GUI thread; the worker runs an event loop). Qt's own
 * blocking call hands back through a semaphore on a futex the thread
 * sanitizer cannot see, and its worker reads the caller's stack: what the
 * worker did would seem to race with what the caller does next. Here the
 * way back is a mutex and condition variable of our own, and the call
 * posted carries nothing of ours for the worker to read. Header only. */

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace worker_wait {

struct Tickets {
	std::mutex mutex;
	std::condition_variable handled;
	uint64_t posted = 0, done = 0;
};

inline Tickets &Shared()
{
	static Tickets tickets;
	return tickets;
}

} // namespace worker_wait

inline void WaitForWorker(QObject *worker)
{
	worker_wait::Tickets &t = worker_wait::Shared();
	uint64_t ticket;
	{
		std::lock_guard<std::mutex> lock(t.mutex);
		ticket = ++t.posted;
	}
	QMetaObject::invokeMethod(
		worker,
		[]() {
			worker_wait::Tickets &t = worker_wait::Shared();
			std::lock_guard<std::mutex> lock(t.mutex);
			++t.done;
			t.handled.notify_all();
		},
		Qt::QueuedConnection);
	std::unique_lock<std::mutex> lock(t.mutex);
	t.handled.wait(lock, [&]() { return t.done >= ticket; });
}
