#pragma once
/* Private to libziz: the video output's state (the render thread fills
 * it, receivers read frames from it). */
#include "video-io.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct video_output {
	std::mutex receivers_mutex; /* leaf: guards the list */
	std::mutex delivery_mutex;  /* held while receivers run */
	std::vector<std::pair<video_output_callback_t, void *>> receivers;
	std::atomic<uint32_t> total_frames{0};
	std::atomic<uint32_t> skipped_frames{0};
	std::atomic<int> format{VIDEO_FORMAT_NONE};
	std::atomic<uint32_t> width{0}, height{0};
};
