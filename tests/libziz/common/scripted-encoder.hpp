#pragma once
/* A test-only video encoder type, registered through the module interface,
 * whose pace and failure the test sets: each frame becomes a tiny H.264-like
 * packet (a keyframe every tenth frame or when asked), after `sleep_ms`, and
 * from frame `fail_after` on (when >= 0) encoding fails; with `refuse_open`
 * the encoder cannot open at all. While held (hold() until release()) every
 * encode waits, as an encoder that cannot keep up at all. One instance at a
 * time. */
#include <ziz-encoder.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace scripted_encoder {

inline std::atomic<int> sleep_ms{0};
inline std::atomic<int> fail_after{-1};
inline std::atomic<int> frames{0};
inline std::atomic<bool> refuse_open{false};

inline std::mutex gate_mutex;
inline std::condition_variable gate_cv;
inline bool held = false;

inline void hold()
{
	std::lock_guard<std::mutex> lock(gate_mutex);
	held = true;
}
inline void release()
{
	{
		std::lock_guard<std::mutex> lock(gate_mutex);
		held = false;
	}
	gate_cv.notify_all();
}
inline uint8_t payload[8] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};

inline const char *name(void *)
{
	return "Scripted test encoder";
}
inline void *create(ziz_data_t *, ziz_encoder_t *)
{
	frames = 0;
	return refuse_open ? nullptr : &frames;
}
inline void destroy(void *) {}
inline bool encode(void *, struct encoder_frame *frame, struct encoder_packet *pkt, bool *received)
{
	{
		std::unique_lock<std::mutex> lock(gate_mutex);
		gate_cv.wait(lock, [] { return !held; });
	}
	const int n = frames++;
	if (fail_after >= 0 && n >= fail_after)
		return false;
	if (sleep_ms)
		std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
	pkt->data = payload;
	pkt->size = sizeof(payload);
	pkt->pts = pkt->dts = frame->pts;
	pkt->keyframe = frame->force_keyframe || n % 10 == 0;
	*received = true;
	return true;
}

/* `id` must outlive the engine run (a literal). */
inline void register_type(const char *id)
{
	struct ziz_encoder_info info = {};
	info.id = id;
	info.type = ZIZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = name;
	info.create = create;
	info.destroy = destroy;
	info.encode = encode;
	ziz_register_encoder(&info);
}

} // namespace scripted_encoder
