#include "WorkerGroup.h"

namespace BayeuxCpp {

WorkerGroup::WorkerGroup() : _isContextInUse(false) {}

WorkerGroup::~WorkerGroup() {}

bool WorkerGroup::acquireContext(const std::function<bool()> &isGivenUp)
{
	std::unique_lock<std::mutex> guard(_mutex);
	_contextFree.wait(guard, [this, &isGivenUp] { return !_isContextInUse || isGivenUp(); });
	if (_isContextInUse)
		return false;
	_isContextInUse = true;
	return true;
}

void WorkerGroup::releaseContext()
{
	{
		std::lock_guard<std::mutex> guard(_mutex);
		_isContextInUse = false;
	}
	_contextFree.notify_all();
}

void WorkerGroup::wake()
{
	// Taken so that a waiter between its check and its sleep cannot miss it.
	{
		std::lock_guard<std::mutex> guard(_mutex);
	}
	_contextFree.notify_all();
}

void WorkerGroup::addThread(pthread_t thread)
{
	const pthread_t self = pthread_self();
	std::lock_guard<std::mutex> guard(_mutex);
	// Reaps without waiting, so a client that reconnects all day keeps only
	// the workers still running.
	for (auto i = _threads.begin(); i != _threads.end();) {
		if (!pthread_equal(*i, self) && pthread_tryjoin_np(*i, nullptr) == 0)
			i = _threads.erase(i);
		else
			++i;
	}
	_threads.push_back(thread);
}

void WorkerGroup::joinAll()
{
	std::vector<pthread_t> threads;
	{
		std::lock_guard<std::mutex> guard(_mutex);
		threads.swap(_threads);
	}
	const pthread_t self = pthread_self();
	for (pthread_t thread : threads) {
		if (pthread_equal(thread, self))
			pthread_detach(thread);
		else
			pthread_join(thread, nullptr);
	}
}

} // namespace BayeuxCpp
