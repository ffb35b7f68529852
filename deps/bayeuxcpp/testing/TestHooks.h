#ifndef BAYEUXCPP_TESTHOOKS_H
#define BAYEUXCPP_TESTHOOKS_H

// Observation and fault points for the library's own tests. They exist only
// in the tests' build of the library (BAYEUXCPP_TEST_HOOKS); the shipped
// library has neither these functions nor the points they reach.

namespace BayeuxCpp {

class Client;

namespace TestHooks {

// Makes the creation of the next worker threads fail.
void setFailThreadCreation(bool isFail);
bool isFailThreadCreation();

// Holds every worker this long before it writes a message: a slow sender.
void setWriteDelayMs(unsigned int ms);

// WebSocket objects alive, and workers started but not finished.
int liveTransports();
int runningWorkers();

// libwebsockets contexts that exist now, and the most that existed at once
// since the last reset.
int liveContexts();
int peakLiveContexts();
void resetPeakLiveContexts();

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
