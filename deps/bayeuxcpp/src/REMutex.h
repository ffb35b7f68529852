#ifndef BAYEUXCPP_REMUTEX_H
#define BAYEUXCPP_REMUTEX_H

#include <pthread.h>

namespace BayeuxCpp {

// A recursive system mutex: the thread that holds it may take it again.
// When making it failed it is inert: lock and unlock report success.
class REMutex {
public:
	REMutex();
	~REMutex();

	int lock();
	int unlock();

private:
	REMutex(const REMutex &);
	REMutex &operator=(const REMutex &);

	pthread_mutex_t *_mutex;
};

bool remutex_init_recursive_private(pthread_mutex_t *mutex);

} // namespace BayeuxCpp

#endif
