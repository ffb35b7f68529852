#pragma once
/* A running engine for object and canvas tests: started, built-in modules
 * loaded, a canvas reset, and a raw-frame tap that keeps the newest frames.
 * Shut down at the end; allocations must come back to where they were. */
#include "../common/engine-helpers.hpp"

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
		ziz_source_t *fade = ::show_on_program(ziz_scene_get_source(scene));
		EXPECT_NE(fade, nullptr);
		return fade;
	}

	long allocs_before_ = 0;
};

/* An engine whose canvas the subclass resets itself, with one scene shown
 * on the program and watched by a frame tap. The subclass calls
 * show_scene() once its canvas is set and hide_scene() before
 * EngineTest::TearDown(); sources given to keep() go with the scene. */
class SceneTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }

	void show_scene(const char *name)
	{
		scene_ = ziz_scene_create(name);
		fade_ = show_on_program(scene_);
		ASSERT_TRUE(tap_.connect());
	}

	void hide_scene()
	{
		tap_.disconnect();
		for (ziz_source_t *s : sources_) {
			ziz_source_remove(s);
			ziz_source_release(s);
		}
		sources_.clear();
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_);
		ziz_scene_release(scene_);
	}

	/* Takes `src` (a new reference) into the shown scene; the scene item. */
	ziz_sceneitem_t *keep(ziz_source_t *src)
	{
		sources_.push_back(src);
		return ziz_scene_add(scene_, src);
	}

	ziz_scene_t *scene_ = nullptr;
	ziz_source_t *fade_ = nullptr;
	std::vector<ziz_source_t *> sources_;
	FrameTap tap_;
};
