#ifndef BAYEUXCPP_TESTHOOKS_H
#define BAYEUXCPP_TESTHOOKS_H

// Observation and fault points for the library's own tests. Nothing in the
// product calls these.

namespace BayeuxCpp {

class Client;

namespace TestHooks {

// Makes the creation of the next worker threads fail.
void setFailThreadCreation(bool isFail);
bool isFailThreadCreation();

// WebSocket objects alive, and workers started but not finished.
int liveTransports();
int runningWorkers();
// Workers joined so far (by a later worker or at shutdown).
unsigned int joinedWorkers();
bool hasStoredWorker();
// What the library does at exit: waits up to 2 s for running workers,
// then joins the stored one.
void shutdownWorkers();

// Called from Client::update with the tick's second, on the worker.
typedef void (*UpdateObserver)(Client *client, unsigned int now);
void setUpdateObserver(UpdateObserver observer);
UpdateObserver updateObserver();

// The process-wide publish id counter.
unsigned int peekNextMessageId();
void setNextMessageId(unsigned int value);

// The localisation store of the error texts.
void setLocalizedText(const char *english, const char *localized);
void clearLocalizedTexts();

} // namespace TestHooks
} // namespace BayeuxCpp

#endif
