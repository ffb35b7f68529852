/*
 * Runs one libwebsockets client connection on a dedicated thread that deletes the object when it
 * ends. connectToServer copies the client's settings and starts that thread; workMethod waits for
 * the group's context slot, opens the connection, services it until _isWorking drops to 0, cleans
 * up and then reports the outcome. Senders append to _writeQueue under _mutex and cancel the
 * service wait, which makes the worker ask for a writable callback; each such callback sends one
 * message. Callbacks from the library can arrive while the worker already holds _mutex, so the
 * code relies on that mutex being lockable again by its holder.
 */
#include "WebSocket.h"
#include "Client.h"
#include "SSLDataSource.h"
#include "WorkerGroup.h"

#ifdef BAYEUXCPP_TEST_HOOKS
#include "TestHooks.h"
#endif

#include <pthread.h>
#include <string.h>
#include <sys/time.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace BayeuxCpp {

namespace {

// First 15 bytes of "BayeuxCpp WebSocket workThread": Linux allows no more.
const char kWorkerThreadName[] = "BayeuxCpp WebSo";

#ifdef BAYEUXCPP_TEST_HOOKS
std::atomic<bool> gFailThreadCreation(false);
std::atomic<int> gLiveTransports(0);
std::atomic<int> gRunningWorkers(0);
std::atomic<int> gLiveContexts(0);
std::atomic<int> gPeakLiveContexts(0);
std::atomic<unsigned int> gWriteDelayMs(0);

bool isThreadCreationFailing()
{
	return gFailThreadCreation.load();
}

void delayWrite()
{
	if (const unsigned int ms = gWriteDelayMs.load())
		std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void countTransports(int change)
{
	gLiveTransports += change;
}

void countWorkers(int change)
{
	gRunningWorkers += change;
}

void countContexts(int change)
{
	// The result of the atomic addition, so it is this thread's own count even when other workers
	// change the counter at the same time.
	const int now = gLiveContexts += change;
	// A failed exchange reloads peak, so the loop retries only while this count is still the
	// higher one. With a peak of 1, a count of 2 is stored; falling back to 1 leaves the peak at
	// 2.
	int peak = gPeakLiveContexts.load();
	while (now > peak && !gPeakLiveContexts.compare_exchange_weak(peak, now)) {
	}
}
#else
bool isThreadCreationFailing()
{
	return false;
}
void delayWrite() {}
void countTransports(int) {}
void countWorkers(int) {}
void countContexts(int) {}
#endif

// The library's log level is process-wide, while workers of several clients may start together;
// the flag lets one of them set it.
std::once_flag gLogLevelOnce;

// Delay in microseconds for the next tick. At 250000 microseconds into a second it is 750000 +
// 20000 = 770000; at 999999 it is 20001, so the timer is never set to zero.
lws_usec_t usecUntilNextSecond()
{
	struct timeval now;
	gettimeofday(&now, nullptr);
	// A little past the boundary, so the new second has begun for time().
	return (1000000 - now.tv_usec) + 20000;
}

// Builds a new string from the characters and length, so the worker's copy does not depend on how
// REString's own copying works.
REString privateCopy(const REString &s)
{
	return REString(s.UTF8String(), s.length());
}

// The context settings take null for "not set"; an empty string would be passed on as a file name.
// The pointer borrows from s, which must outlive its use.
const char *textOrNull(const REString &s)
{
	return s.isNotEmpty() ? s.UTF8String() : nullptr;
}

// Holds the mutex for a scope, so each early return below releases it.
class Locker {
public:
	explicit Locker(REMutex &m) : _m(m) { _m.lock(); }
	~Locker() { _m.unlock(); }

private:
	REMutex &_m;
};

} // namespace

// The session size makes the library allocate one echoSessionData per connection and pass it to
// the callback as user. The entry with null fields ends the table.
const struct lws_protocols WebSocket::protocols[] = {
	{"default", &WebSocket::callbackEcho, sizeof(WebSocket::echoSessionData), 0, 0, nullptr, 0},
	{nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// ---- WriteBuffer ----------------------------------------------------------------

WebSocket::WriteBuffer::WriteBuffer(const void *data, unsigned int size, int protocol)
	: REBuffer(data, size), _protocol(protocol)
{
}

WebSocket::WriteBuffer::~WriteBuffer() {}

// ---- WebSocket ----------------------------------------------------------------------

WebSocket::WebSocket(ClientMethodWrapper *clientMethodWrapper)
	: Transport(clientMethodWrapper),
	  _context(nullptr),
	  _connection(nullptr),
	  _textReceiveBuffer(nullptr),
	  _binaryReceiveBuffer(nullptr),
	  _isWorking(0),
	  _isEstablished(false),
	  _isConnectFailed(false),
	  _isDisconnectedReported(false),
	  _isStoppedByClient(false),
	  _port(0),
	  _isUseSSL(false),
	  _isUsingIPV6(false),
	  _hasSSLDataSource(false)
{
	memset(&_tickTimer, 0, sizeof(_tickTimer));
	// tickCallback receives only the timer's address and finds the transport through this pointer.
	_tickTimer.owner = this;
	countTransports(1);
}

// After cleanup the queue is empty and the buffers are null, so this repeats harmlessly. It does
// the freeing for a transport whose worker never started or left before reaching cleanup.
WebSocket::~WebSocket()
{
	freeWriteQueue();
	delete _textReceiveBuffer;
	delete _binaryReceiveBuffer;
	countTransports(-1);
}

REString WebSocket::transportName()
{
	return REString("websocket");
}

REString WebSocket::name() const
{
	return transportName();
}

bool WebSocket::sendData(const unsigned char *data, unsigned int dataSize)
{
	// A null pointer or a zero size stops here with false, so no empty message enters the queue.
	return data && dataSize && addWriteBufferData(data, dataSize, LWS_WRITE_BINARY);
}

bool WebSocket::sendText(const char *text, unsigned int textSize)
{
	return text && textSize && addWriteBufferData(text, textSize, LWS_WRITE_TEXT);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Copies the message, so the caller may reuse its memory on return. A size of 4096 is accepted and
// 4097 refused, which keeps every queued message within the session buffer that onCallbackWritable
// copies into.
bool WebSocket::addWriteBufferData(const void *data, unsigned int dataSize, int protocol)
{
	if (dataSize > kMaxSendSize) {
		// The localised text keeps the English placeholders (%u, %i).
		const REString text = Error::localizedStringForErrorCode(Error::TransportSendLengthError);
		raiseError(Error::TransportSendLengthError,
			   REString::createWithFormat(text.UTF8String(), dataSize, static_cast<int>(kMaxSendSize)), false,
			   __FILE__, __LINE__);
		return false;
	}
	WriteBuffer *buffer = new (std::nothrow) WriteBuffer(data, dataSize, protocol);
	bool queued = false;
	// A size that differs from the request means that the bytes could not be copied; such a buffer
	// is treated like a failed allocation.
	if (buffer && buffer->size() == dataSize) {
		// The message is counted under the same lock that takeFirstWriteBuffer needs, so the
		// worker cannot report it handed over before it was counted. The lock also keeps cleanup
		// from destroying the context during the wake-up. Without a context the message just waits
		// in the queue.
		Locker guard(_mutex);
		queued = _writeQueue.add(buffer);
		if (queued)
			sendProgress()->queued();
		if (queued && _context)
			lws_cancel_service(_context);
	}
	if (!queued) {
		delete buffer;
		raiseError(Error::InternalApplicationError,
			   Error::localizedStringForErrorCode(Error::InternalApplicationError), false, __FILE__, __LINE__);
	}
	return queued;
}
#pragma GCC diagnostic pop

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void WebSocket::raiseConnectFailed(int line)
{
	// The localised text keeps the English placeholders (%s, %i).
	const REString text = Error::localizedStringForErrorCode(Error::TransportConnectToHostError);
	raiseError(Error::TransportConnectToHostError,
		   REString::createWithFormat(text.UTF8String(), _host.UTF8String() ? _host.UTF8String() : "", _port), true,
		   __FILE__, line);
}
#pragma GCC diagnostic pop

// Reports on the calling thread. With withURL, the user info is copied, extended by the address
// and put into a rebuilt error with the same domain and code.
void WebSocket::raiseError(int code, const REString &description, bool withURL, const char *file, int line)
{
	Error error = Error::make(kErrorDomainTransport, code, file, line, description);
	if (withURL) {
		REVariantMap userInfo = error.userInfo();
		userInfo[kErrorURLKey] = _url;
		error = Error(error.domain(), code, userInfo);
	}
	onError(error);
}

// Returns true at once when already connected, without a second worker. Otherwise true means only
// that the worker started; whether the connection succeeds is reported later through events.
bool WebSocket::connectToServer()
{
	if (isConnected())
		return true;
	Client *bound = client();
	if (!bound)
		return false;
	// Called from the client's own operation: its state is read here, once,
	// so the worker never reads the client.
	_url = bound->url();
	_host = bound->host();
	_path = bound->path();
	_port = bound->port();
	_isUseSSL = bound->isUseSSL();
	_isUsingIPV6 = bound->isUsingIPV6();
	_workers = Client::workersOf(bound);
	SSLDataSource *source = bound->sslDataSource();
	_hasSSLDataSource = source != nullptr;
	if (source) {
		_certificatePath = privateCopy(source->clientLocalCertificateFilePath());
		_privateKeyPath = privateCopy(source->clientPrivateKeyFilePath());
		_privateKeyPassPhrase = privateCopy(source->clientPrivateKeyPassPhrase());
		_caCertificatePath = privateCopy(source->clientCACertificateFilePath());
	}
	return createWorkThread();
}

void WebSocket::disconnectFromServer()
{
	// The flag is set before the wake-ups, or a woken worker could check the old value and sleep
	// again. Here _mutex is held while the group's mutex is taken; the worker's give-up check runs
	// under the group's mutex and reads just an atomic, so the two locks are not taken in opposite
	// orders.
	Locker guard(_mutex);
	_isWorking = 0;
	_isStoppedByClient = true;
	if (_context)
		lws_cancel_service(_context);
	// A worker still waiting for its turn to make a context gives up.
	if (_workers)
		_workers->wake();
}

bool WebSocket::createWorkThread()
{
	// Held here: a worker that ends at once may free this object before
	// pthread_create returns.
	const std::shared_ptr<WorkerGroup> workers = _workers;
	if (isThreadCreationFailing() || !workers)
		return false;
	pthread_attr_t attr;
	if (pthread_attr_init(&attr) != 0)
		return false;
	pthread_t thread;
	// Joinable, because the WorkerGroup later joins the thread.
	bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE) == 0 &&
		  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) == 0;
	if (ok) {
		// Counted before the thread exists, since a worker that ends quickly may subtract itself
		// before pthread_create returns. A failed start takes the count back.
		countWorkers(1);
		// From a successful start on, this object may already be deleted; the rest of the method
		// uses only locals.
		ok = pthread_create(&thread, &attr, &WebSocket::workThreadFunc, this) == 0;
		if (ok)
			workers->addThread(thread);
		else
			countWorkers(-1);
	}
	pthread_attr_destroy(&attr);
	return ok;
}

void *WebSocket::workThreadFunc(void *webSocket)
{
	WebSocket *self = static_cast<WebSocket *>(webSocket);
	pthread_setname_np(pthread_self(), kWorkerThreadName);
	self->workMethod();
	// Must precede the delete, while the object is still whole. After the delete only the global
	// counter is touched.
	self->onTransportWillSelfDestruct();
	delete self;
	countWorkers(-1);
	return nullptr;
}

bool WebSocket::isRunning()
{
	Locker guard(_mutex);
	return _isWorking && _context;
}

void WebSocket::workMethod()
{
	std::call_once(gLogLevelOnce, [] { lws_set_log_level(LLL_ERR, nullptr); });
	// A transport stopped before its turn came opens nothing and reports
	// nothing: it was given up.
	if (!_workers->acquireContext([this] { return _isStoppedByClient.load(); }))
		return;
	{
		// Context creation and the stop check share one lock. A stop therefore comes either
		// before, and no context is made, or after, and finds a context to wake.
		Locker guard(_mutex);
		_isWorking = 0;
		if (!_isStoppedByClient)
			createWebSocketContext();
	}
	if (!_context) {
		// cleanup is not reached on this path, so the slot is given back here; otherwise the
		// client's next worker would wait for it.
		_workers->releaseContext();
		if (!_isStoppedByClient)
			raiseError(Error::InternalApplicationError,
				   Error::localizedStringForErrorCode(Error::InternalApplicationError), false, __FILE__,
				   __LINE__);
		return;
	}

	bool isStarted;
	{
		Locker guard(_mutex);
		lws_sul_schedule(_context, 0, &_tickTimer.sul, &WebSocket::tickCallback, usecUntilNextSecond());
		// Set before the connect call, so a failure reported inside it is
		// seen. A transport stopped before this point opens no connection.
		_isWorking = _isStoppedByClient ? 0 : 1;
		_connection = _isWorking ? createWebSocketConnection() : nullptr;
		// A handle alone is not proof of success: the connection error callback may already have
		// run inside the connect call.
		isStarted = _connection && !_isConnectFailed;
	}
	if (!isStarted) {
		// Cleanup comes before the report, so a client that reconnects from the error event finds
		// the slot free.
		cleanup();
		if (!_isStoppedByClient)
			raiseConnectFailed(__LINE__);
		return;
	}

	// The service call sleeps until an event: a sender or a stop wakes it
	// with lws_cancel_service, the tick timer once per second.
	while (isRunning()) {
		if (lws_service(_context, 0) < 0)
			break;
	}

	cleanup();

	// An established connection ends with one disconnect event, whoever ended it. One that never
	// got that far raises a connect error, unless the client stopped it, in which case nothing is
	// reported.
	if (_isEstablished) {
		if (!_isDisconnectedReported) {
			_isDisconnectedReported = true;
			onDisconnected();
		}
	} else if (!_isStoppedByClient) {
		raiseConnectFailed(__LINE__);
	}
}

void WebSocket::cleanup()
{
	{
		Locker guard(_mutex);
		// Cleared before the context is destroyed, so the callbacks that the destruction triggers
		// are turned away at the top of onCallback. The slot is released only after the
		// destruction, which keeps a second context from existing beside this one.
		_isWorking = 0;
		if (_context) {
			lws_context_destroy(_context);
			countContexts(-1);
		}
		_context = nullptr;
		_connection = nullptr;
		freeWriteQueue();
		delete _textReceiveBuffer;
		_textReceiveBuffer = nullptr;
		delete _binaryReceiveBuffer;
		_binaryReceiveBuffer = nullptr;
	}
	_workers->releaseContext();
}

// The caller must hold _mutex or be the last user of the object. Ending the progress also releases
// those waiting for messages that will no longer go out.
void WebSocket::freeWriteQueue()
{
	for (REList<WriteBuffer *>::Iterator i = _writeQueue.begin(); i != _writeQueue.end(); ++i)
		delete *i;
	_writeQueue.clear();
	sendProgress()->ended();
}

bool WebSocket::createWebSocketContext()
{
	struct lws_context_creation_info info;
	memset(&info, 0, sizeof(info));
	info.port = CONTEXT_PORT_NO_LISTEN;
	info.iface = nullptr;
	info.protocols = protocols;
	info.extensions = nullptr;
	info.gid = -1;
	info.uid = -1;
	// callbackEcho gets this pointer back from the context to find the transport.
	info.user = this;
	// The Origin header carries "origin" as given, without a scheme added.
	info.options = LWS_SERVER_OPTION_JUST_USE_RAW_ORIGIN;
	if (!_isUsingIPV6)
		info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
	// TLS only for "wss://" addresses: its set-up reads the whole system CA
	// store for every context. Verification stays fully on.
	if (_isUseSSL)
		info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
	if (_isUseSSL && _hasSSLDataSource) {
		info.client_ssl_cert_filepath = textOrNull(_certificatePath);
		info.client_ssl_private_key_filepath = textOrNull(_privateKeyPath);
		info.client_ssl_private_key_password = textOrNull(_privateKeyPassPhrase);
		info.client_ssl_ca_filepath = textOrNull(_caCertificatePath);
	}
	_context = lws_create_context(&info);
	if (_context)
		countContexts(1);
	return _context != nullptr;
}

struct lws *WebSocket::createWebSocketConnection()
{
	struct lws_client_connect_info info;
	memset(&info, 0, sizeof(info));
	info.context = _context;
	info.address = _host.UTF8String() ? _host.UTF8String() : "";
	info.port = _port;
	// Only the TLS flag is set; none of the flags that relax certificate checks is added.
	info.ssl_connection = _isUseSSL ? LCCSCF_USE_SSL : 0;
	info.path = _path.UTF8String() ? _path.UTF8String() : "/";
	info.host = info.address;
	info.origin = "origin";
	info.protocol = nullptr;
	info.ietf_version_or_minus_one = -1;
	// The library stores the handle here early, so callbacks made before the connect call returns
	// can already be matched against _connection.
	info.pwsi = &_connection;
	return lws_client_connect_via_info(&info);
}

void WebSocket::tickCallback(lws_sorted_usec_list_t *sul)
{
	// The cast is valid because sul is the first member of TickTimer; it must stay first.
	WebSocket *self = reinterpret_cast<TickTimer *>(sul)->owner;
	{
		// A scheduled timer fires once, so it is armed again for each second, but not after a
		// stop. This happens before tick, which runs without the lock and may lead the client to
		// stop this transport.
		Locker guard(self->_mutex);
		if (self->_context && self->_isWorking)
			lws_sul_schedule(self->_context, 0, sul, &WebSocket::tickCallback, usecUntilNextSecond());
	}
	self->tick();
}

// Passes ownership of the buffer to the caller, who must also report it as handed. Empty buffers
// are dropped and reported here, or the pending count would not reach zero.
WebSocket::WriteBuffer *WebSocket::takeFirstWriteBuffer()
{
	Locker guard(_mutex);
	while (REList<WriteBuffer *>::Node *node = _writeQueue.firstNode()) {
		WriteBuffer *buffer = node->value;
		_writeQueue.removeNode(node);
		if (buffer && buffer->size() > 0)
			return buffer;
		delete buffer;
		sendProgress()->handed();
	}
	return nullptr;
}

int WebSocket::callbackEcho(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in, size_t len)
{
	// Some callbacks come without a connection or before the context has its user pointer; 0 lets
	// the library carry on.
	struct lws_context *context = wsi ? lws_get_context(wsi) : nullptr;
	WebSocket *self = context ? static_cast<WebSocket *>(lws_context_user(context)) : nullptr;
	if (!self)
		return 0;
	return self->onCallback(wsi, reason, user, in, len);
}

int WebSocket::onCallback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in, size_t len)
{
	{
		// Once _isWorking is 0, every later event is ignored. The lock is released before the
		// dispatch, so it is not held here while events are delivered to the client.
		Locker guard(_mutex);
		if (!_isWorking)
			return 0;
	}
	switch (reason) {
	case LWS_CALLBACK_CLIENT_ESTABLISHED:
		if (wsi == _connection)
			onCallbackEstablished();
		return 0;
	case LWS_CALLBACK_CLIENT_RECEIVE:
		// Also with no bytes: an empty fragment may be the one that ends
		// the message.
		if (wsi == _connection && (in || !len))
			return onCallbackReceive(wsi, in, len);
		return 0;
	case LWS_CALLBACK_CLIENT_WRITEABLE:
		if (wsi == _connection)
			return onCallbackWritable(wsi, static_cast<echoSessionData *>(user));
		return 0;
	// Only records the failure and ends the loop; workMethod raises the error after cleanup.
	case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
		Locker guard(_mutex);
		if (!_isEstablished)
			_isConnectFailed = true;
		_isWorking = 0;
		return 0;
	}
	case LWS_CALLBACK_CLIENT_CLOSED:
		if (wsi == _connection)
			onCallbackConnectionDestroyed(false);
		return 0;
	case LWS_CALLBACK_WSI_DESTROY:
		if (wsi == _connection)
			onCallbackConnectionDestroyed(true);
		return 0;
	// Answers lws_cancel_service on the worker thread, where a writable callback may be requested.
	// Senders on other threads reach the connection through this step.
	case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
		Locker guard(_mutex);
		if (_isWorking && _connection && _isEstablished && _writeQueue.isNotEmpty())
			lws_callback_on_writable(_connection);
		return 0;
	}
	default:
		return 0;
	}
}

void WebSocket::onCallbackEstablished()
{
	{
		Locker guard(_mutex);
		_isEstablished = true;
	}
	onConnected();
	// Messages queued before the connection was established got no writable request from the
	// wake-up event, so one is made here. The state is checked again because the client may have
	// stopped the transport inside onConnected.
	Locker guard(_mutex);
	if (_isWorking && _connection && _writeQueue.isNotEmpty())
		lws_callback_on_writable(_connection);
}

void WebSocket::onCallbackConnectionDestroyed(bool isDestroyed)
{
	// Only ends the loop: the end is reported after the context is gone.
	Locker guard(_mutex);
	_isWorking = 0;
	if (isDestroyed)
		_connection = nullptr;
}

int WebSocket::onCallbackReceive(struct lws *wsi, void *in, size_t len)
{
	// Text and binary data are gathered in separate buffers; the reference lets the code below
	// reset whichever member is in use.
	const bool isBinary = lws_frame_is_binary(wsi) != 0;
	REBuffer *&buffer = isBinary ? _binaryReceiveBuffer : _textReceiveBuffer;
	const size_t held = buffer ? buffer->size() : 0;
	// Checked before appending, so the limit holds for the whole message and not just for one
	// piece. With 1048000 bytes held, 576 more are accepted and 577 close the connection.
	if (held + len > kMaxReceiveSize) {
		delete buffer;
		buffer = nullptr;
		raiseError(Error::InternalApplicationError,
			   Error::localizedStringForErrorCode(Error::InternalApplicationError), false, __FILE__, __LINE__);
		return -1; // closes the connection; its end is reported as usual
	}
	if (len > 0) {
		if (!buffer)
			buffer = new (std::nothrow) REBuffer();
		if (!buffer || !buffer->append(in, static_cast<unsigned int>(len))) {
			delete buffer;
			buffer = nullptr;
			raiseError(Error::InternalApplicationError,
				   Error::localizedStringForErrorCode(Error::InternalApplicationError), false, __FILE__,
				   __LINE__);
			return -1;
		}
	}
	// A message is complete only when its current frame has no payload left and that frame is the
	// final one. A large frame may arrive in several calls, and a message may span several frames.
	if (lws_remaining_packet_payload(wsi) != 0 || !lws_is_final_fragment(wsi))
		return 0;

	// Taken out first: the delivery may stop this transport.
	REBuffer *message = buffer;
	buffer = nullptr;
	// A message without a byte carries nothing to deliver.
	if (!message)
		return 0;
	if (isBinary) {
		onDataReceived(static_cast<const unsigned char *>(message->buffer()), message->size());
	} else {
		// onTextReceived takes a C string without a length, so a terminating zero is added first.
		// If that fails, the text is not delivered.
		const char zero = 0;
		if (message->append(&zero, 1))
			onTextReceived(static_cast<const char *>(message->buffer()));
	}
	delete message;
	return 0;
}

int WebSocket::onCallbackWritable(struct lws *wsi, echoSessionData *data)
{
	if (!data)
		return 0;
	WriteBuffer *buffer = takeFirstWriteBuffer();
	if (!buffer)
		return 0;
	const unsigned int length = buffer->size();
	const int protocol = buffer->protocol();
	// The library writes the frame header into the LWS_PRE bytes in front of the payload, so the
	// message must start after them.
	memcpy(data->buf + LWS_PRE, buffer->buffer(), length);
	data->len = length;
	delete buffer;

	delayWrite();
	const int written = lws_write(wsi, data->buf + LWS_PRE, data->len, static_cast<enum lws_write_protocol>(protocol));
	// Handed over, or given up with the connection the short write closes.
	sendProgress()->handed();
	// A short write cannot be resumed because the buffer is already deleted; returning -1 closes
	// the connection.
	if (written < static_cast<int>(data->len)) {
		lws_callback_on_writable(wsi);
		return -1;
	}
	// One message is sent per writable callback, so another callback is requested while the queue
	// holds more.
	Locker guard(_mutex);
	if (_writeQueue.isNotEmpty())
		lws_callback_on_writable(wsi);
	return 0;
}

// ---- test hooks -----------------------------------------------------------------

#ifdef BAYEUXCPP_TEST_HOOKS
namespace TestHooks {

void setWriteDelayMs(unsigned int ms)
{
	gWriteDelayMs = ms;
}

void setFailThreadCreation(bool isFail)
{
	gFailThreadCreation = isFail;
}

bool isFailThreadCreation()
{
	return gFailThreadCreation.load();
}

int liveTransports()
{
	return gLiveTransports.load();
}

int runningWorkers()
{
	return gRunningWorkers.load();
}

int liveContexts()
{
	return gLiveContexts.load();
}

int peakLiveContexts()
{
	return gPeakLiveContexts.load();
}

void resetPeakLiveContexts()
{
	// Restarts from the current number of contexts, not from zero, so contexts already alive still
	// count towards the new peak.
	gPeakLiveContexts = gLiveContexts.load();
}

} // namespace TestHooks
#endif

} // namespace BayeuxCpp
