/* The video output: receivers of composed frames and their counters. */
#include "video-io-internal.hpp"

#include <algorithm>

// Keeps the list of frame receivers and answers queries about the video output's counters, format
// and size. The counters, format and size are atomics read without a lock, so values read one
// after another may come from different moments. The list is guarded by receivers_mutex, and
// disconnecting also waits on delivery_mutex.
uint32_t video_output_get_total_frames(const video_t *video)
{
	return video ? video->total_frames.load() : 0;
}

uint32_t video_output_get_skipped_frames(const video_t *video)
{
	return video ? video->skipped_frames.load() : 0;
}

void video_output_add_skipped_frames(video_t *video, uint32_t count)
{
	if (video)
		video->skipped_frames += count;
}

enum video_format video_output_get_format(const video_t *video)
{
	return video ? (enum video_format)video->format.load() : VIDEO_FORMAT_NONE;
}

uint32_t video_output_get_width(const video_t *video)
{
	return video ? video->width.load() : 0;
}

uint32_t video_output_get_height(const video_t *video)
{
	return video ? video->height.load() : 0;
}

// The callback and param together identify a receiver; takes plays no part.
static bool same_receiver(const video_receiver &r, video_output_callback_t callback, void *param)
{
	return r.callback == callback && r.param == param;
}

// Connecting a known pair again returns true but changes nothing, so the first takes stays in
// force.
bool video_output_connect_decoded(video_t *video, video_output_callback_t callback,
				  video_output_takes_decoded_t takes, void *param)
{
	if (!video || !callback)
		return false;
	std::lock_guard<std::mutex> lock(video->receivers_mutex);
	if (std::none_of(video->receivers.begin(), video->receivers.end(),
			 [&](const video_receiver &r) { return same_receiver(r, callback, param); }))
		video->receivers.push_back({callback, takes, param});
	return true;
}

bool video_output_connect(video_t *video, video_output_callback_t callback, void *param)
{
	return video_output_connect_decoded(video, callback, nullptr, param);
}

// The list lock is released before the wait, because a delivery holds delivery_mutex while it
// looks at the list and taking them in the opposite order could deadlock. delivery_mutex is not
// recursive, so a receiver must not disconnect from inside its own callback. An unknown pair
// returns without waiting.
void video_output_disconnect(video_t *video, video_output_callback_t callback, void *param)
{
	if (!video || !callback)
		return;
	{
		std::lock_guard<std::mutex> lock(video->receivers_mutex);
		auto it = std::find_if(video->receivers.begin(), video->receivers.end(),
				       [&](const video_receiver &r) { return same_receiver(r, callback, param); });
		if (it == video->receivers.end())
			return;
		video->receivers.erase(it);
	}
	/* Wait out a delivery that may still be calling it. */
	std::lock_guard<std::mutex> wait(video->delivery_mutex);
}

bool video_output_active(const video_t *video)
{
	if (!video)
		return false;
	// Locking modifies the mutex, hence the cast on a const output.
	std::lock_guard<std::mutex> lock(const_cast<video_t *>(video)->receivers_mutex);
	return !video->receivers.empty();
}

const char *get_video_format_name(enum video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
		return "I420";
	case VIDEO_FORMAT_NV12:
		return "NV12";
	case VIDEO_FORMAT_YVYU:
		return "YVYU";
	case VIDEO_FORMAT_YUY2:
		return "YUY2";
	case VIDEO_FORMAT_UYVY:
		return "UYVY";
	case VIDEO_FORMAT_RGBA:
		return "RGBA";
	case VIDEO_FORMAT_BGRA:
		return "BGRA";
	case VIDEO_FORMAT_BGRX:
		return "BGRX";
	case VIDEO_FORMAT_Y800:
		return "Y800";
	case VIDEO_FORMAT_I444:
		return "I444";
	case VIDEO_FORMAT_NONE:
		break;
	}
	// Values outside the enum end up here too, so the result is never null.
	return "None";
}
