#pragma once
/* Private to libziz: the video output's state (the render thread fills
 * it, receivers read frames from it). */
#include "video-io.h"

#include <atomic>
#include <mutex>
#include <vector>

struct video_receiver {
	video_output_callback_t callback;
	video_output_takes_decoded_t takes; /* NULL: always reads the pixels */
	void *param;
};

struct video_output {
	std::mutex receivers_mutex; /* leaf: guards the list */
	/* Held from the render thread's look at the list (which receivers
	 * need the pixels) to the end of their calls. Inside the graphics
	 * context when taken, never the other way round. */
	std::mutex delivery_mutex;
	std::vector<video_receiver> receivers;
	std::atomic<uint32_t> total_frames{0};
	std::atomic<uint32_t> skipped_frames{0};
	std::atomic<int> format{VIDEO_FORMAT_NONE};
	std::atomic<uint32_t> width{0}, height{0};
};
