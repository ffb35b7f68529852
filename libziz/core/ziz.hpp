#pragma once
/* C++ holders of the engine's reference-counted objects.
 *
 * A holder owns one reference. Built from a raw pointer it takes a
 * reference of its own (the pointer stays the caller's); Adopt(), or the
 * holder's <Holder>Take(p), takes over a reference the caller already owns
 * (what the create calls return).
 * Copies add a reference, moves hand it over, destruction releases it.
 * Holders are as thread-safe as the engine's reference counts: one holder
 * must not be written by two threads at once. */
#include "ziz.h"
#include "ziz-output.h"
#include "ziz-service.h"
#include "ziz-encoder.h"

#include <utility>

template<typename T, void (*AddRef)(T *), void (*Release)(T *)> class ZIZRef {
	T *val = nullptr;

public:
	/* Tag for adopting a reference the caller already owns. */
	struct TakeOwnership {};

	ZIZRef() = default;
	ZIZRef(T *v) : val(v)
	{
		if (val)
			AddRef(val);
	}
	ZIZRef(T *v, TakeOwnership) : val(v) {}
	ZIZRef(const ZIZRef &other) : ZIZRef(other.val) {}
	ZIZRef(ZIZRef &&other) noexcept : val(std::exchange(other.val, nullptr)) {}
	~ZIZRef() { Release(val); }

	ZIZRef &operator=(const ZIZRef &other)
	{
		if (other.val != val) {
			T *old = val;
			val = other.val;
			if (val)
				AddRef(val);
			Release(old);
		}
		return *this;
	}
	ZIZRef &operator=(ZIZRef &&other) noexcept
	{
		if (this != &other) {
			T *old = std::exchange(val, std::exchange(other.val, nullptr));
			Release(old);
		}
		return *this;
	}
	ZIZRef &operator=(T *v) { return *this = ZIZRef(v); }

	/* Takes over a reference the caller owns (a new reference). */
	static ZIZRef Adopt(T *v)
	{
		ZIZRef ref;
		ref.val = v;
		return ref;
	}
	/* Hands the reference to the caller, who releases it. */
	T *Detach() { return std::exchange(val, nullptr); }

	T *Get() const { return val; }
	operator T *() const { return val; }
	bool operator==(T *p) const { return val == p; }
	bool operator!=(T *p) const { return val != p; }
};

/* The engine's release calls accept NULL; these adapters let the holders
 * use the same signature for every type. */
namespace ziz_holder_detail {
inline void SourceAddRef(ziz_source_t *s) { ziz_source_addref(s); }
inline void SourceRelease(ziz_source_t *s) { ziz_source_release(s); }
inline void SceneAddRef(ziz_scene_t *s) { ziz_scene_addref(s); }
inline void SceneRelease(ziz_scene_t *s) { ziz_scene_release(s); }
inline void ItemAddRef(ziz_sceneitem_t *i) { ziz_sceneitem_addref(i); }
inline void ItemRelease(ziz_sceneitem_t *i) { ziz_sceneitem_release(i); }
inline void DataAddRef(ziz_data_t *d) { ziz_data_addref(d); }
inline void DataRelease(ziz_data_t *d) { ziz_data_release(d); }
inline void ArrayAddRef(ziz_data_array_t *a) { ziz_data_array_addref(a); }
inline void ArrayRelease(ziz_data_array_t *a) { ziz_data_array_release(a); }
inline void OutputAddRef(ziz_output_t *o) { ziz_output_addref(o); }
inline void OutputRelease(ziz_output_t *o) { ziz_output_release(o); }
inline void EncoderAddRef(ziz_encoder_t *e) { ziz_encoder_addref(e); }
inline void EncoderRelease(ziz_encoder_t *e) { ziz_encoder_release(e); }
inline void ServiceAddRef(ziz_service_t *s) { ziz_service_addref(s); }
inline void ServiceRelease(ziz_service_t *s) { ziz_service_release(s); }
inline void WeakSourceAddRef(ziz_weak_source_t *w) { ziz_weak_source_addref(w); }
inline void WeakSourceRelease(ziz_weak_source_t *w) { ziz_weak_source_release(w); }
inline void WeakOutputAddRef(ziz_weak_output_t *w) { ziz_weak_output_addref(w); }
inline void WeakOutputRelease(ziz_weak_output_t *w) { ziz_weak_output_release(w); }
} // namespace ziz_holder_detail

using ZIZSource = ZIZRef<ziz_source_t, ziz_holder_detail::SourceAddRef, ziz_holder_detail::SourceRelease>;
using ZIZScene = ZIZRef<ziz_scene_t, ziz_holder_detail::SceneAddRef, ziz_holder_detail::SceneRelease>;
using ZIZSceneItem = ZIZRef<ziz_sceneitem_t, ziz_holder_detail::ItemAddRef, ziz_holder_detail::ItemRelease>;
using ZIZData = ZIZRef<ziz_data_t, ziz_holder_detail::DataAddRef, ziz_holder_detail::DataRelease>;
using ZIZDataArray =
	ZIZRef<ziz_data_array_t, ziz_holder_detail::ArrayAddRef, ziz_holder_detail::ArrayRelease>;
using ZIZOutput = ZIZRef<ziz_output_t, ziz_holder_detail::OutputAddRef, ziz_holder_detail::OutputRelease>;
using ZIZEncoder = ZIZRef<ziz_encoder_t, ziz_holder_detail::EncoderAddRef, ziz_holder_detail::EncoderRelease>;
using ZIZService = ZIZRef<ziz_service_t, ziz_holder_detail::ServiceAddRef, ziz_holder_detail::ServiceRelease>;
using ZIZWeakSource =
	ZIZRef<ziz_weak_source_t, ziz_holder_detail::WeakSourceAddRef, ziz_holder_detail::WeakSourceRelease>;
using ZIZWeakOutput =
	ZIZRef<ziz_weak_output_t, ziz_holder_detail::WeakOutputAddRef, ziz_holder_detail::WeakOutputRelease>;

/* ZIZSourceTake(ziz_source_create(...)) and the like adopt a new reference. */
#define ZIZ_DEFINE_TAKE(Name)                                                  \
	inline Name Name##Take(decltype(std::declval<Name>().Get()) v) { return Name::Adopt(v); }
ZIZ_DEFINE_TAKE(ZIZSource)
ZIZ_DEFINE_TAKE(ZIZScene)
ZIZ_DEFINE_TAKE(ZIZSceneItem)
ZIZ_DEFINE_TAKE(ZIZData)
ZIZ_DEFINE_TAKE(ZIZDataArray)
ZIZ_DEFINE_TAKE(ZIZOutput)
ZIZ_DEFINE_TAKE(ZIZEncoder)
ZIZ_DEFINE_TAKE(ZIZService)
ZIZ_DEFINE_TAKE(ZIZWeakSource)
ZIZ_DEFINE_TAKE(ZIZWeakOutput)
#undef ZIZ_DEFINE_TAKE

/* Sole owner of a display: destroying the holder destroys the display,
 * which waits until none of its draw callbacks runs. */
class ZIZDisplay {
	ziz_display_t *display = nullptr;

public:
	ZIZDisplay() = default;
	explicit ZIZDisplay(ziz_display_t *d) : display(d) {}
	ZIZDisplay(const ZIZDisplay &) = delete;
	ZIZDisplay &operator=(const ZIZDisplay &) = delete;
	ZIZDisplay(ZIZDisplay &&other) noexcept : display(std::exchange(other.display, nullptr)) {}
	ZIZDisplay &operator=(ZIZDisplay &&other) noexcept
	{
		if (this != &other)
			reset(std::exchange(other.display, nullptr));
		return *this;
	}
	~ZIZDisplay() { ziz_display_destroy(display); }

	void reset(ziz_display_t *d = nullptr)
	{
		ziz_display_t *old = std::exchange(display, d);
		ziz_display_destroy(old);
	}
	ziz_display_t *Get() const { return display; }
	operator ziz_display_t *() const { return display; }
};

/* One signal connection: connected on construction (or Connect), gone on
 * Disconnect or destruction. It keeps its own reference to the handler, so
 * disconnecting after the handler's owner died is safe. Not copyable. */
class ZIZSignal {
	signal_handler_t *handler = nullptr;
	const char *signal = nullptr; /* must outlive the connection: pass a literal */
	signal_callback_t callback = nullptr;
	void *param = nullptr;

public:
	ZIZSignal() = default;
	ZIZSignal(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
	{
		Connect(handler_, signal_, callback_, param_);
	}
	ZIZSignal(const ZIZSignal &) = delete;
	ZIZSignal &operator=(const ZIZSignal &) = delete;
	ZIZSignal(ZIZSignal &&other) noexcept
		: handler(std::exchange(other.handler, nullptr)),
		  signal(std::exchange(other.signal, nullptr)),
		  callback(std::exchange(other.callback, nullptr)),
		  param(std::exchange(other.param, nullptr))
	{
	}
	ZIZSignal &operator=(ZIZSignal &&other) noexcept
	{
		if (this != &other) {
			Disconnect();
			handler = std::exchange(other.handler, nullptr);
			signal = std::exchange(other.signal, nullptr);
			callback = std::exchange(other.callback, nullptr);
			param = std::exchange(other.param, nullptr);
		}
		return *this;
	}
	~ZIZSignal() { Disconnect(); }

	void Connect(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
	{
		Disconnect();
		if (!handler_)
			return;
		signal_handler_addref(handler_);
		handler = handler_;
		signal = signal_;
		callback = callback_;
		param = param_;
		signal_handler_connect(handler, signal, callback, param);
	}
	/* Once this returns the callback is not running and never runs again
	 * (except when called from inside the callback itself). */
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
