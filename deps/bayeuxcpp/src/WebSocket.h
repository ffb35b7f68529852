#ifndef BAYEUXCPP_WEBSOCKET_H
#define BAYEUXCPP_WEBSOCKET_H

#include "REBuffer.h"
#include "REList.h"
#include "REMutex.h"
#include "Transport.h"

#include <libwebsockets.h>

#include <atomic>
#include <memory>

namespace BayeuxCpp {

class WorkerGroup;

// One WebSocket connection serviced by its own worker thread, which frees
// the object when it ends. Sending queues the message under the mutex and
// wakes the worker; only the worker touches libwebsockets otherwise.
//
// The worker belongs to its client's WorkerGroup: it makes its context only
// after the client's previous one is destroyed, and the client joins it at
// its destruction. The end of the connection is reported once the context
// is gone, so a delegate that reconnects from that callback never makes a
// second context beside it.
class WebSocket : public Transport {
public:
	// One outgoing message: a copy of its bytes and the write protocol.
	class WriteBuffer : public REBuffer {
	public:
		WriteBuffer(const void *data, unsigned int size, int protocol);
		virtual ~WriteBuffer();
		int protocol() const { return _protocol; }

	private:
		int _protocol;
	};

	// Per-connection data that libwebsockets allocates.
	struct echoSessionData {
		unsigned char buf[LWS_PRE + 4096];
		unsigned int len;
	};

	enum { kMaxSendSize = 4096 };
	// A received message larger than this is dropped and the connection closed.
	enum { kMaxReceiveSize = 1024 * 1024 };

	explicit WebSocket(ClientMethodWrapper *clientMethodWrapper);
	// Runs on the worker at its end, or at once for a worker that never started.
	virtual ~WebSocket();

	static REString transportName();
	virtual REString name() const;

	// Any thread; never waits for the connection or for the worker.
	virtual bool sendData(const unsigned char *data, unsigned int dataSize);
	virtual bool sendText(const char *text, unsigned int textSize);
	virtual bool connectToServer();
	virtual void disconnectFromServer();

	static int callbackEcho(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in, size_t len);
	static void *workThreadFunc(void *webSocket);

private:
	struct TickTimer {
		lws_sorted_usec_list_t sul;
		WebSocket *owner;
	};

	static const struct lws_protocols protocols[];
	static void tickCallback(lws_sorted_usec_list_t *sul);

	bool createWorkThread();
	void workMethod();
	void cleanup();
	bool createWebSocketContext();
	struct lws *createWebSocketConnection();
	bool addWriteBufferData(const void *data, unsigned int dataSize, int protocol);
	WriteBuffer *takeFirstWriteBuffer();
	void freeWriteQueue();
	bool isRunning();
	int onCallback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in, size_t len);
	void onCallbackEstablished();
	void onCallbackConnectionDestroyed(bool isDestroyed);
	int onCallbackReceive(struct lws *wsi, void *in, size_t len);
	int onCallbackWritable(struct lws *wsi, echoSessionData *data);
	void raiseConnectFailed(int line);
	void raiseError(int code, const REString &description, bool withURL, const char *file, int line);

	REList<WriteBuffer *> _writeQueue;
	REMutex _mutex;
	std::shared_ptr<WorkerGroup> _workers;
	struct lws_context *_context;
	struct lws *_connection;
	REBuffer *_textReceiveBuffer;
	REBuffer *_binaryReceiveBuffer;
	int _isWorking;

	// Connection state, owned by the worker once it runs (under the mutex).
	bool _isEstablished;
	bool _isConnectFailed;
	bool _isDisconnectedReported;
	// Set by disconnectFromServer; read by a worker waiting for its turn
	// to make a context, which holds no mutex of this object.
	std::atomic<bool> _isStoppedByClient;
	TickTimer _tickTimer;

	// The client's address, taken when the connection is started.
	REString _url;
	REString _host;
	REString _path;
	REString _certificatePath;
	REString _privateKeyPath;
	REString _privateKeyPassPhrase;
	REString _caCertificatePath;
	int _port;
	bool _isUseSSL;
	bool _isUsingIPV6;
	bool _hasSSLDataSource;
};

} // namespace BayeuxCpp

#endif
