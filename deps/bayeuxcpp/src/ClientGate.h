#ifndef BAYEUXCPP_CLIENTGATE_H
#define BAYEUXCPP_CLIENTGATE_H

// Internal: how threads enter a Client. Every delivery, tick and public
// operation registers a frame and takes the client's state lock, which is
// recursive and is released completely while a delegate callback runs.
// The client's destructor waits until the frames of other threads are gone
// and marks the frames of its own thread, so the deliveries up its stack
// return without touching the destroyed client.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace BayeuxCpp {

class Client;
class Transport;

struct ClientFrame {
	std::thread::id thread;
	const Client *client = nullptr;
	// The transport whose event this is; null for a public operation.
	const Transport *source = nullptr;
	bool adopted = false;
	// Set by the client's destructor running on this frame's own thread.
	bool gone = false;
};

class ClientGate {
public:
	ClientGate();

	void enter(ClientFrame *frame);
	void leave(ClientFrame *frame);

	void lock();
	void unlock();
	unsigned int releaseAll();
	void reacquire(unsigned int depth);

	// Waits for the frames of other threads; marks and drops this thread's.
	void retire();

	// The frame a transport registered for the call it is about to make.
	static ClientFrame *takePendingFrame(const Client *client);
	static ClientFrame *exchangePendingFrame(ClientFrame *frame);

private:
	std::mutex _mutex;
	std::condition_variable _changed;
	std::thread::id _owner;
	unsigned int _depth;
	std::vector<ClientFrame *> _frames;
};

} // namespace BayeuxCpp

#endif
