/*
 * Wraps a heap-allocated recursive pthread mutex. _mutex is set only after initialisation has
 * fully succeeded, so a non-null pointer can be locked and must be destroyed.
 */
#include "REMutex.h"

#include <stdlib.h>

namespace BayeuxCpp {

bool remutex_init_recursive_private(pthread_mutex_t *mutex)
{
	pthread_mutexattr_t attr;
	if (pthread_mutexattr_init(&attr) != 0)
		return false;
	// When the type cannot be set no mutex is made, so a non-recursive one never results.
	bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
		  pthread_mutex_init(mutex, &attr) == 0;
	pthread_mutexattr_destroy(&attr);
	return ok;
}

REMutex::REMutex() : _mutex(nullptr)
{
	pthread_mutex_t *mutex = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
	if (!mutex)
		return;
	if (!remutex_init_recursive_private(mutex)) {
		free(mutex);
		return;
	}
	_mutex = mutex;
}

REMutex::~REMutex()
{
	if (_mutex) {
		pthread_mutex_destroy(_mutex);
		free(_mutex);
		_mutex = nullptr;
	}
}

int REMutex::lock()
{
	return _mutex ? pthread_mutex_lock(_mutex) : 0;
}

int REMutex::unlock()
{
	return _mutex ? pthread_mutex_unlock(_mutex) : 0;
}

} // namespace BayeuxCpp
