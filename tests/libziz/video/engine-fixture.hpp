#pragma once
/* A running engine for object and canvas tests: started, built-in modules
 * loaded, a canvas reset, and a raw-frame tap that keeps the newest frames.
 * Shut down at the end; allocations must come back to where they were. */
#include <ziz.h>
#include <ziz-display.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

struct TestFrame {
	std::vector<uint8_t> pixels; /* premultiplied BGRA */
	uint32_t linesize = 0;
	uint32_t cx = 0, cy = 0;
	uint64_t timestamp = 0;

	/* B, G, R, A of the pixel at (x, y). */
	const uint8_t *at(uint32_t x, uint32_t y) const { return pixels.data() + (size_t)y * linesize + x * 4; }
};

/* Collects frames from the raw tap; a bounded wait for a count. */
class FrameTap {
public:
	bool connect() { return ziz_add_raw_video(&FrameTap::on_frame, this); }
	void disconnect() { ziz_remove_raw_video(&FrameTap::on_frame, this); }

	/* Waits for `n` frames after now; false on time-out. */
	bool wait_frames(size_t n, int timeout_ms = 5000)
	{
		std::unique_lock<std::mutex> lock(m_);
		size_t target = count_ + n;
		return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ >= target; });
	}
	TestFrame last()
	{
		std::lock_guard<std::mutex> lock(m_);
		return last_;
	}
	void keep_all(bool keep)
	{
		std::lock_guard<std::mutex> lock(m_);
		keep_all_ = keep;
		all_.clear();
	}
	std::vector<TestFrame> all()
	{
		std::lock_guard<std::mutex> lock(m_);
		return all_;
	}

private:
	static void on_frame(void *param, struct video_data *frame)
	{
		auto *self = static_cast<FrameTap *>(param);
		video_t *video = ziz_get_video();
		TestFrame f;
		f.cx = video_output_get_width(video);
		f.cy = video_output_get_height(video);
		f.linesize = frame->linesize[0];
		f.timestamp = frame->timestamp;
		f.pixels.assign(frame->data[0], frame->data[0] + (size_t)f.linesize * f.cy);
		std::lock_guard<std::mutex> lock(self->m_);
		if (self->keep_all_)
			self->all_.push_back(f);
		self->last_ = std::move(f);
		self->count_++;
		self->cv_.notify_all();
	}

	std::mutex m_;
	std::condition_variable cv_;
	size_t count_ = 0;
	TestFrame last_;
	bool keep_all_ = false;
	std::vector<TestFrame> all_;
};

/* Polls `pred` until it holds or `timeout_ms` passed. */
template<typename Pred> bool wait_until(Pred pred, int timeout_ms = 5000)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

inline ziz_video_info make_video_info(uint32_t cx, uint32_t cy, uint32_t fps = 30)
{
	ziz_video_info ovi{};
	ovi.graphics_module = "ruriva-opengl.so";
	ovi.fps_num = fps;
	ovi.fps_den = 1;
	ovi.base_width = cx;
	ovi.base_height = cy;
	ovi.output_width = cx;
	ovi.output_height = cy;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_601;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZIZ_SCALE_BICUBIC;
	ovi.gpu_conversion = true;
	return ovi;
}

class EngineTest : public ::testing::Test {
protected:
	/* Subclasses may skip the reset to test the state before it. */
	virtual bool reset_at_start() const { return true; }

	void SetUp() override
	{
		allocs_before_ = bnum_allocs();
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
		if (reset_at_start()) {
			ziz_video_info ovi = make_video_info(320, 180);
			ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		}
	}

	void TearDown() override
	{
		ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), allocs_before_) << "engine allocations leaked";
	}

	/* A transition on channel 0 showing `scene`'s source. */
	ziz_source_t *show_on_program(ziz_scene_t *scene)
	{
		ziz_source_t *fade = ziz_source_create_private("fade_transition", "Fade", nullptr);
		EXPECT_NE(fade, nullptr);
		ziz_transition_set(fade, ziz_scene_get_source(scene));
		ziz_set_output_source(0, fade);
		return fade;
	}

	/* A colour source (0xAABBGGRR) of cx × cy; new reference. */
	static ziz_source_t *make_color(const char *name, uint32_t abgr, int cx, int cy)
	{
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_int(s, "color", abgr);
		ziz_data_set_int(s, "width", cx);
		ziz_data_set_int(s, "height", cy);
		ziz_source_t *src = ziz_source_create("color_source", name, s, nullptr);
		ziz_data_release(s);
		return src;
	}

	long allocs_before_ = 0;
};
