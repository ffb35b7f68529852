/*
 * Passes connection events on to the client bound to the transport. Each event is wrapped in a
 * Responce on the stack and goes through deliver() to callClient(), which looks up the client
 * under _bindingMutex, enters its gate and calls it without the lock. Once deleteTransport() has
 * removed the binding, later events are dropped. SendProgress counts queued messages so that
 * another thread can wait for them to be handed on.
 */
#include "Transport.h"
#include "Client.h"
#include "ClientGate.h"
#include "RETime.h"
#include "Responce.h"
#include "WebSocket.h"

#include <chrono>

namespace BayeuxCpp {

void SendProgress::queued()
{
	std::lock_guard<std::mutex> guard(_mutex);
	++_pending;
}

void SendProgress::handed()
{
	std::lock_guard<std::mutex> guard(_mutex);
	if (_pending > 0)
		--_pending;
	if (_pending == 0)
		_changed.notify_all();
}

// Wakes waiters even with messages still pending, so they need not sit out their timeout once
// nothing more will be handed on.
void SendProgress::ended()
{
	std::lock_guard<std::mutex> guard(_mutex);
	_isEnded = true;
	_changed.notify_all();
}

// Returns at once when nothing is pending. False means messages were left, either at the timeout
// or because ended() came first.
bool SendProgress::waitUntilHanded(unsigned int timeoutMs)
{
	std::unique_lock<std::mutex> lock(_mutex);
	_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return _pending == 0 || _isEnded; });
	return _pending == 0;
}

Transport *Transport::createNewTransport(ClientMethodWrapper *clientMethodWrapper)
{
	if (!clientMethodWrapper)
		return nullptr;
	return new (std::nothrow) WebSocket(clientMethodWrapper);
}

// Does not delete the transport itself: it unbinds the client and then asks the connection to
// stop.
void Transport::deleteTransport(Transport *transport)
{
	if (!transport)
		return;
	// The stop runs under the binding lock too: a worker whose connection
	// has just ended cannot then free the object in the middle of it (its
	// last event checks the binding under this lock first).
	std::lock_guard<std::mutex> guard(transport->_bindingMutex);
	delete transport->_clientMethodWrapper;
	transport->_clientMethodWrapper = nullptr;
	// _bindingMutex is held here and is not recursive, so the stop must not call client() or
	// deliver an event on this thread; either would lock it again.
	transport->disconnectFromServer();
}

REStringList Transport::availableConnectionTypes()
{
	REStringList types;
	types += WebSocket::transportName();
	return types;
}

bool Transport::isSupportsIPV6()
{
	return false;
}

bool Transport::isSupportsSSLConnection()
{
	return true;
}

Transport::Transport(ClientMethodWrapper *clientMethodWrapper)
	: _clientMethodWrapper(clientMethodWrapper),
	  _lastTickTime(RETime::seconds()),
	  _isConnected(false),
	  _isSelfDestructing(false),
	  _sendProgress(std::make_shared<SendProgress>())
{
}

Transport::~Transport()
{
	std::lock_guard<std::mutex> guard(_bindingMutex);
	delete _clientMethodWrapper;
	_clientMethodWrapper = nullptr;
}

Client *Transport::client() const
{
	std::lock_guard<std::mutex> guard(_bindingMutex);
	return _clientMethodWrapper ? _clientMethodWrapper->object() : nullptr;
}

Delegate *Transport::delegate() const
{
	Client *c = client();
	return c ? c->delegate() : nullptr;
}

SSLDataSource *Transport::sslDataSource() const
{
	Client *c = client();
	return c ? c->sslDataSource() : nullptr;
}

bool Transport::isUsingIPV6() const
{
	Client *c = client();
	return c ? c->isUsingIPV6() : false;
}

// Runs call on the bound client, or does nothing when there is none. The call is made without
// _bindingMutex, because the client may come back into client() or deleteTransport(), which lock
// it.
template <typename Call> void Transport::callClient(Call call)
{
	ClientFrame frame;
	frame.thread = std::this_thread::get_id();
	frame.source = this;
	Client *bound = nullptr;
	void (Client::*method)(Responce *) = nullptr;
	{
		std::lock_guard<std::mutex> guard(_bindingMutex);
		if (!_clientMethodWrapper)
			return;
		bound = _clientMethodWrapper->object();
		method = _clientMethodWrapper->method();
		frame.client = bound;
		// Entered while the lock is still held, so that the binding cannot be removed between the
		// lookup and the entry.
		Client::gateOf(bound)->enter(&frame);
	}
	ClientFrame *previous = ClientGate::exchangePendingFrame(&frame);
	call(bound, method);
	// Puts back the frame that was pending before, so nested calls unwind in order.
	ClientGate::exchangePendingFrame(previous);
	// The client is touched again only if neither flag was set during the call.
	if (!frame.adopted && !frame.gone)
		Client::gateOf(bound)->leave(&frame);
}

void Transport::deliver(Responce *responce)
{
	callClient([responce](Client *bound, void (Client::*method)(Responce *)) { (bound->*method)(responce); });
}

// Lets through at most one update for each new second, even with several threads. With last at 100
// and two threads reading 101, one exchange succeeds and calls update(101), and the other fails
// and returns. If the clock is set back, no update runs until it passes the stored second.
void Transport::tick()
{
	const unsigned int now = RETime::seconds();
	unsigned int last = _lastTickTime.load();
	if (now <= last || !_lastTickTime.compare_exchange_strong(last, now))
		return;
	callClient([now](Client *bound, void (Client::*)(Responce *)) { bound->update(now); });
}

void Transport::onConnected()
{
	// Set before the delivery, so the client already finds the new state inside its callback.
	_isConnected = true;
	Responce responce(Responce::ResponceTypeTransportConnected);
	deliver(&responce);
}

void Transport::onDisconnected()
{
	_isConnected = false;
	Responce responce(Responce::ResponceTypeTransportDisconnected);
	deliver(&responce);
}

void Transport::onTextReceived(const char *text)
{
	// Lives on this stack frame and is freed on return, so the client may use the pointer only
	// during the call.
	Responce responce(Responce::ResponceTypeTransportMessage);
	responce.setMessageText(text);
	deliver(&responce);
}

void Transport::onDataReceived(const unsigned char *data, unsigned long dataSize)
{
	Responce responce(Responce::ResponceTypeTransportMessage);
	responce.setMessageData(data, dataSize);
	deliver(&responce);
}

void Transport::onError(const Error &error)
{
	Responce responce(Responce::ResponceTypeTransportError);
	responce.setError(error);
	deliver(&responce);
}

void Transport::onTransportWillSelfDestruct()
{
	// Set even when no client is bound and the event itself is dropped.
	_isSelfDestructing = true;
	Responce responce(Responce::ResponceTypeTransportWillSelfDestruct);
	deliver(&responce);
}

} // namespace BayeuxCpp
