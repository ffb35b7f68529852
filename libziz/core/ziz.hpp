#pragma once
/* C++ holders of libziz references for the client: each holder owns one
 * reference (released when it is destroyed or reassigned), copying adds a
 * reference, moving hands it over. Constructing or assigning from a plain
 * pointer treats it as borrowed and adds a reference; <Holder>Take(p)
 * adopts a new reference that the caller got from a create or get call.
 *
 * ZIZSignal is one signal connection that disconnects when destroyed.
 * Holders are not thread-safe: one thread uses a holder at a time, though
 * the objects they hold may be shared. */
#include "ziz.h"
#include "ziz-output.h"
#include "ziz-encoder.h"
#include "ziz-service.h"

#include <utility>

template<typename T, void (*addref)(T), void (*release)(T)> class ZIZRef {
	T val = nullptr;

	void Replace(T v)
	{
		if (v)
			addref(v);
		T old = val;
		val = v;
		if (old)
			release(old);
	}

public:
	/* Tag for adopting a reference the caller already owns. */
	struct TakeOwnership {};

	ZIZRef() = default;
	/* Borrowed pointer: the holder adds its own reference. */
	ZIZRef(T v) : val(v)
	{
		if (val)
			addref(val);
	}
	/* New reference: the holder takes it over. */
	ZIZRef(T v, TakeOwnership) : val(v) {}
	ZIZRef(const ZIZRef &other) : ZIZRef(other.val) {}
	ZIZRef(ZIZRef &&other) noexcept : val(std::exchange(other.val, nullptr)) {}
	~ZIZRef()
	{
		if (val)
			release(val);
	}

	/* Adds a reference to a borrowed pointer. */
	ZIZRef &operator=(T v)
	{
		Replace(v);
		return *this;
	}
	ZIZRef &operator=(const ZIZRef &other)
	{
		Replace(other.val);
		return *this;
	}
	ZIZRef &operator=(ZIZRef &&other) noexcept
	{
		if (this != &other) {
			T old = std::exchange(val, std::exchange(other.val, nullptr));
			if (old)
				release(old);
		}
		return *this;
	}

	operator T() const { return val; }
	T Get() const { return val; }
	bool operator==(T p) const { return val == p; }
	bool operator!=(T p) const { return val != p; }
};

/* ZIZSourceTake(ziz_source_create(...)) and the like adopt a new reference. */
#define ZIZ_DEFINE_HOLDER(Name, Type, AddRef, Release)                   \
	using Name = ZIZRef<Type *, AddRef, Release>;                       \
	inline Name Name##Take(Type *v) { return Name(v, Name::TakeOwnership()); }

ZIZ_DEFINE_HOLDER(ZIZSource, ziz_source_t, ziz_source_addref, ziz_source_release)
ZIZ_DEFINE_HOLDER(ZIZScene, ziz_scene_t, ziz_scene_addref, ziz_scene_release)
ZIZ_DEFINE_HOLDER(ZIZSceneItem, ziz_sceneitem_t, ziz_sceneitem_addref, ziz_sceneitem_release)
ZIZ_DEFINE_HOLDER(ZIZData, ziz_data_t, ziz_data_addref, ziz_data_release)
ZIZ_DEFINE_HOLDER(ZIZDataArray, ziz_data_array_t, ziz_data_array_addref, ziz_data_array_release)
ZIZ_DEFINE_HOLDER(ZIZOutput, ziz_output_t, ziz_output_addref, ziz_output_release)
ZIZ_DEFINE_HOLDER(ZIZEncoder, ziz_encoder_t, ziz_encoder_addref, ziz_encoder_release)
ZIZ_DEFINE_HOLDER(ZIZService, ziz_service_t, ziz_service_addref, ziz_service_release)
ZIZ_DEFINE_HOLDER(ZIZWeakSource, ziz_weak_source_t, ziz_weak_source_addref, ziz_weak_source_release)
ZIZ_DEFINE_HOLDER(ZIZWeakOutput, ziz_weak_output_t, ziz_weak_output_addref, ziz_weak_output_release)
#undef ZIZ_DEFINE_HOLDER

/* One connection of a callback to a signal; disconnects when destroyed or
 * reassigned. The handler is held alive while connected. */
class ZIZSignal {
	signal_handler_t *handler = nullptr;
	const char *signal = nullptr;
	signal_callback_t callback = nullptr;
	void *param = nullptr;

public:
	ZIZSignal() = default;
	/* `signal_` must outlive the connection (a literal). */
	ZIZSignal(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
		: handler(handler_), signal(signal_), callback(callback_), param(param_)
	{
		if (handler) {
			signal_handler_addref(handler);
			signal_handler_connect(handler, signal, callback, param);
		}
	}
	ZIZSignal(const ZIZSignal &) = delete;
	ZIZSignal &operator=(const ZIZSignal &) = delete;
	ZIZSignal(ZIZSignal &&other) noexcept
		: handler(std::exchange(other.handler, nullptr)),
		  signal(other.signal),
		  callback(other.callback),
		  param(other.param)
	{
	}
	ZIZSignal &operator=(ZIZSignal &&other) noexcept
	{
		if (this != &other) {
			Disconnect();
			handler = std::exchange(other.handler, nullptr);
			signal = other.signal;
			callback = other.callback;
			param = other.param;
		}
		return *this;
	}
	~ZIZSignal() { Disconnect(); }

	/* Returns when no call of the callback runs any more (unless called
	 * from inside it). */
	void Disconnect()
	{
		if (!handler)
			return;
		signal_handler_disconnect(handler, signal, callback, param);
		signal_handler_release(handler);
		handler = nullptr;
	}
	bool Connected() const { return handler != nullptr; }
};
