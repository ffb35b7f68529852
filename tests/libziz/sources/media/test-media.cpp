/* "vlc_source" driven the way the local-video bar drives it (command keys
 * written true into its own settings, then ziz_source_update; status keys
 * read back from the same object), and "ffmpeg_source" looping a file.
 * Clips are made at run time with the ffmpeg program. */
#include "engine-fixture.hpp"

#include <ziz-audio.h>
#include <ziz-volmeter.h>
#include <ziz-fixtures/pulse.hpp>
#include <ziz-fixtures/util.hpp>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ziz::fixtures;

namespace {

/* Clips of this test process, made once each. */
class Clips {
public:
	static Clips &get()
	{
		static Clips c;
		return c;
	}

	/* 320x240 at 25 fps, 10 s, with a 440 Hz tone. */
	std::string pattern() { return make("pattern.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
							    "lavfi", "-i", "sine=frequency=440", "-t", "10", "-c:v",
							    "libx264", "-c:a", "aac"}); }
	/* 64x64, one second red, then one second blue; no sound. */
	std::string red_blue()
	{
		return make("red-blue.mp4", {"-f", "lavfi", "-i", "color=red:size=64x64:rate=25:duration=1", "-f", "lavfi",
					     "-i", "color=blue:size=64x64:rate=25:duration=1", "-filter_complex",
					     "concat=n=2:v=1:a=0", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
	}
	/* 64x64, one second green; no sound. */
	std::string green()
	{
		return make("green.mp4", {"-f", "lavfi", "-i", "color=green:size=64x64:rate=25:duration=1", "-c:v",
					  "libx264", "-pix_fmt", "yuv420p"});
	}
	std::string garbage()
	{
		std::string path = dir_.file("garbage.mp4");
		writeFile(path, std::string(4096, 'x'));
		return path;
	}
	std::string missing() { return dir_.file("no-such-file.mp4"); }

private:
	std::string make(const std::string &name, std::vector<std::string> args)
	{
		auto it = made_.find(name);
		if (it != made_.end())
			return it->second;
		std::string path = dir_.file(name);
		std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
		argv.insert(argv.end(), args.begin(), args.end());
		argv.push_back(path);
		CommandResult r = runCommand(argv, Millis(60000));
		EXPECT_TRUE(r.ok()) << r.error << r.output;
		made_[name] = path;
		return path;
	}

	TempDir dir_{"media-clips"};
	std::map<std::string, std::string> made_;
};

std::string playlist_json(const std::vector<std::string> &files)
{
	std::string json = "[";
	for (size_t i = 0; i < files.size(); i++)
		json += (i ? ",{\"value\":\"" : "{\"value\":\"") + files[i] + "\",\"selected\":false,\"hidden\":false}";
	return json + "]";
}

/* Differing pixels of two frames, by more than 8 in a channel. */
size_t differing(const TestFrame &a, const TestFrame &b)
{
	if (a.cx != b.cx || a.cy != b.cy)
		return SIZE_MAX;
	size_t n = 0;
	for (uint32_t y = 0; y < a.cy; y++)
		for (uint32_t x = 0; x < a.cx; x++)
			for (int c = 0; c < 3; c++)
				if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 8) {
					n++;
					break;
				}
	return n;
}

class MediaTest : public SceneTest {
protected:
	virtual bool with_audio() const { return false; }

	void SetUp() override
	{
		if (with_audio()) {
			/* Before the engine starts its threads: it reads the
			 * environment the daemon's fixture sets. */
			pulse_ = std::make_unique<PulseAudio>();
			ASSERT_TRUE(pulse_->start()) << pulse_->error();
		}
		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(320, 240, 30);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		if (with_audio()) {
			ziz_audio_info oai = {48000, SPEAKERS_STEREO};
			ASSERT_TRUE(ziz_reset_audio(&oai));
		}
		show_scene("media");
	}

	void TearDown() override
	{
		hide_scene();
		EngineTest::TearDown();
		pulse_.reset();
	}

	/* A source named by its type's display name, as the live room names it,
	 * in the shown scene; owned by the fixture. */
	ziz_source_t *add(const char *id, const std::string &json, ziz_sceneitem_t **item = nullptr)
	{
		ziz_data_t *d = ziz_data_create_from_json(json.c_str());
		ziz_source_t *src = ziz_source_create(id, ziz_source_get_display_name(id), d, nullptr);
		ziz_data_release(d);
		EXPECT_NE(src, nullptr);
		if (!src)
			return nullptr;
		ziz_sceneitem_t *it = keep(src);
		if (item)
			*item = it;
		return src;
	}

	ziz_source_t *add_video(const std::vector<std::string> &files, const char *behavior = "stop_restart",
				ziz_sceneitem_t **item = nullptr)
	{
		return add("vlc_source", std::string("{\"playlist\":") + playlist_json(files) +
						 ",\"loop\":false,\"playback_behavior\":\"" + behavior + "\"}",
			   item);
	}

	/* Writes "playback_settings" and the given keys into the source's own
	 * settings and has it apply them, as the bar does; then waits until the
	 * source consumed every command flag (it sets them false). */
	static void command(ziz_source_t *src, const std::function<void(ziz_data_t *)> &keys)
	{
		ziz_data_t *s = ziz_source_get_settings(src);
		ziz_data_set_bool(s, "playback_settings", true);
		keys(s);
		ziz_source_update(src, s);
		EXPECT_TRUE(wait_until([&] {
			for (const char *flag : {"playback_settings", "pause_paly", "change_position", "update_schedule"})
				if (ziz_data_get_bool(s, flag))
					return false;
			return true;
		})) << "a command flag stayed true";
		ziz_data_release(s);
	}

	struct Status {
		long long time, total, count;
		double position;
		bool playing;
	};

	/* The status keys after an "update_schedule". */
	static Status status(ziz_source_t *src)
	{
		command(src, [](ziz_data_t *s) { ziz_data_set_bool(s, "update_schedule", true); });
		ziz_data_t *s = ziz_source_get_settings(src);
		Status st{ziz_data_get_int(s, "play_time"), ziz_data_get_int(s, "play_total_time"),
			  ziz_data_get_int(s, "playcount"), ziz_data_get_double(s, "play_position"),
			  ziz_data_get_bool(s, "is_paly")};
		ziz_data_release(s);
		return st;
	}

	static bool flag(ziz_source_t *src, const char *name)
	{
		ziz_data_t *s = ziz_source_get_settings(src);
		bool v = ziz_data_get_bool(s, name);
		ziz_data_release(s);
		return v;
	}

	/* "playcount" once the source wrote it; -1 when it never did. */
	static long long playcount(ziz_source_t *src)
	{
		ziz_data_t *s = ziz_source_get_settings(src);
		bool written = wait_until([&] { return ziz_data_has_user_value(s, "playcount"); });
		long long n = written ? ziz_data_get_int(s, "playcount") : -1;
		ziz_data_release(s);
		return n;
	}

	/* Two composed frames `ms` apart. */
	std::pair<TestFrame, TestFrame> frames_apart(int ms)
	{
		EXPECT_TRUE(tap_.wait_frames(2));
		TestFrame a = tap_.last();
		std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		EXPECT_TRUE(tap_.wait_frames(2));
		return {a, tap_.last()};
	}

	std::unique_ptr<PulseAudio> pulse_;
};

class LocalVideo : public MediaTest {
protected:
	bool with_audio() const override { return true; }
};

/* Highest peak a meter reported, in dBFS. */
struct PeakProbe {
	std::atomic<float> peak{-INFINITY};
	static void cb(void *param, const float *, const float peak[MAX_AUDIO_CHANNELS], const float *)
	{
		auto *p = static_cast<PeakProbe *>(param);
		float m = std::max(peak[0], peak[1]);
		if (m > p->peak)
			p->peak = m;
	}
};

TEST_F(LocalVideo, BarCommandsAndStatus)
{
	std::string clip = Clips::get().pattern();
	ziz_source_t *video = nullptr;
	ziz_volmeter_t *meter = ziz_volmeter_create(ZIZ_FADER_LOG);
	PeakProbe probe;

	struct Step {
		const char *what;
		std::function<void()> run;
	};
	const std::vector<Step> steps = {
		{"a playlist of one clip: playcount 1, playing",
		 [&] {
			 video = add_video({clip});
			 ASSERT_NE(video, nullptr);
			 EXPECT_EQ(playcount(video), 1);
			 EXPECT_TRUE(wait_until([&] { return flag(video, "is_paly"); }));
		 }},
		{"the picture moves",
		 [&] {
			 ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(video) == 320; }));
			 auto f = frames_apart(300);
			 EXPECT_GT(differing(f.first, f.second), 100u);
		 }},
		{"its sound reaches a volume meter",
		 [&] {
			 ASSERT_NE(meter, nullptr);
			 ziz_volmeter_add_callback(meter, PeakProbe::cb, &probe);
			 ASSERT_TRUE(ziz_volmeter_attach_source(meter, video));
			 /* The tone is at -18 dBFS. */
			 EXPECT_TRUE(wait_until([&] { return probe.peak > -24.0f; }, 5000)) << "peak " << probe.peak;
		 }},
		{"pause_paly pauses: the status and the picture hold",
		 [&] {
			 command(video, [](ziz_data_t *s) { ziz_data_set_bool(s, "pause_paly", true); });
			 EXPECT_TRUE(wait_until([&] { return !flag(video, "is_paly"); }));
			 Status a = status(video);
			 auto f = frames_apart(300);
			 Status b = status(video);
			 EXPECT_FALSE(b.playing);
			 EXPECT_EQ(a.time, b.time);
			 EXPECT_EQ(differing(f.first, f.second), 0u);
		 }},
		{"a following update_schedule leaves it paused",
		 [&] {
			 std::this_thread::sleep_for(std::chrono::milliseconds(100));
			 EXPECT_FALSE(status(video).playing);
			 EXPECT_FALSE(status(video).playing);
		 }},
		{"pause_paly again plays",
		 [&] {
			 command(video, [](ziz_data_t *s) { ziz_data_set_bool(s, "pause_paly", true); });
			 EXPECT_TRUE(wait_until([&] { return flag(video, "is_paly"); }));
			 ASSERT_TRUE(tap_.wait_frames(2));
			 TestFrame first = tap_.last();
			 size_t moved = 0;
			 EXPECT_TRUE(wait_until([&] {
				 tap_.wait_frames(1);
				 moved = differing(first, tap_.last());
				 return moved > 100u;
			 })) << moved << " pixels changed";
		 }},
		{"change_position 0.5 goes to 5 s",
		 [&] {
			 command(video, [](ziz_data_t *s) {
				 ziz_data_set_bool(s, "change_position", true);
				 ziz_data_set_double(s, "play_position", 0.5);
			 });
			 EXPECT_TRUE(wait_until([&] { return status(video).time >= 4500; }, 2000));
			 Status st = status(video);
			 EXPECT_NEAR(st.time, 5000, 500);
			 EXPECT_NEAR(st.position, 0.5, 0.05);
		 }},
		{"play_total_time is the clip's length; play_time advances; commands keep the playlist",
		 [&] {
			 Status a = status(video);
			 EXPECT_NEAR(a.total, 10000, 100);
			 auto since = std::chrono::steady_clock::now();
			 EXPECT_TRUE(wait_until([&] { return status(video).time > a.time + 300; }));
			 Status b = status(video);
			 /* Not racing ahead of the wall clock. */
			 auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
				 std::chrono::steady_clock::now() - since);
			 EXPECT_LE(b.time - a.time, waited.count() + 300);
			 /* A reload would have gone back to the start. */
			 EXPECT_GT(b.time, 4500);
			 EXPECT_EQ(b.count, 1);
		 }},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		step.run();
		if (HasFatalFailure())
			break;
	}
	ziz_volmeter_destroy(meter);
}

/* Nothing playable: "playcount" 0, so the live room removes the source. */
TEST_F(MediaTest, NothingPlayableCountsZero)
{
	Clips &c = Clips::get();
	struct Row {
		const char *what;
		std::vector<std::string> files;
		long long count;
	};
	const std::vector<Row> rows = {
		{"empty playlist", {}, 0},
		{"a missing file", {c.missing()}, 0},
		{"a file that is no media", {c.garbage()}, 0},
		{"only the playable entries count", {c.garbage(), c.red_blue(), c.missing()}, 1},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		ziz_source_t *src = add_video(row.files);
		ASSERT_NE(src, nullptr);
		EXPECT_EQ(playcount(src), row.count);
		ziz_source_remove(src);
	}
}

/* Hidden and shown again, by the playback behaviour. */
TEST_F(MediaTest, HiddenAndShownAgain)
{
	std::string clip = Clips::get().pattern();
	struct Row {
		const char *behavior;
		bool plays_while_hidden;
		bool from_start;
	};
	const std::vector<Row> rows = {
		{"stop_restart", false, true},
		{"pause_unpause", false, false},
		{"always_play", true, false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.behavior);
		ziz_sceneitem_t *item = nullptr;
		ziz_source_t *src = add_video({clip}, row.behavior, &item);
		ASSERT_NE(src, nullptr);
		ASSERT_TRUE(wait_until([&] { return flag(src, "is_paly"); }));
		command(src, [](ziz_data_t *s) {
			ziz_data_set_bool(s, "change_position", true);
			ziz_data_set_double(s, "play_position", 0.5);
		});
		ASSERT_TRUE(wait_until([&] { return status(src).time >= 4500; }, 30000));

		ziz_sceneitem_set_visible(item, false);
		EXPECT_TRUE(wait_until([&] { return flag(src, "is_paly") == row.plays_while_hidden; }));
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		EXPECT_EQ(status(src).playing, row.plays_while_hidden);

		ziz_sceneitem_set_visible(item, true);
		EXPECT_TRUE(wait_until([&] { return flag(src, "is_paly"); }));
		/* From the start, or on from 4.5 s: a loaded machine may let the
		 * restarted clip play a while before the test reads its time. */
		long long t = status(src).time;
		if (row.from_start)
			EXPECT_LT(t, 4000);
		else
			EXPECT_GE(t, 4500);
		ziz_source_remove(src);
	}
}

/* 0xRRGGBB of the composed frame at (x, y). */
uint32_t rgb_at(const TestFrame &f, uint32_t x, uint32_t y)
{
	const uint8_t *p = f.at(x, y);
	return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

char colour_name(uint32_t rgb)
{
	int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
	if (r > 180 && g < 80 && b < 80)
		return 'R';
	if (b > 180 && r < 80 && g < 80)
		return 'B';
	if (g > 100 && r < 60 && b < 60)
		return 'G';
	return '?';
}

/* The colours the canvas shows at (32, 32), in order, taken from every
 * frame it composes from the trail's making on: a test thread that a
 * loaded machine lets look less often would miss a second of a colour. */
class ColourTrail {
public:
	ColourTrail() { ziz_add_raw_video(&ColourTrail::on_frame, this); }
	~ColourTrail() { ziz_remove_raw_video(&ColourTrail::on_frame, this); }
	/* Once `n` colours have shown (bounded, for a broken test only). */
	std::string wait(size_t n, int timeout_ms = 30000)
	{
		wait_until([&] { return seen().size() >= n; }, timeout_ms);
		return seen();
	}

private:
	std::string seen()
	{
		std::lock_guard<std::mutex> lock(m_);
		return trail_;
	}
	static void on_frame(void *param, struct video_data *frame)
	{
		auto *self = static_cast<ColourTrail *>(param);
		const uint8_t *p = frame->data[0] + 32 * (size_t)frame->linesize[0] + 32 * 4;
		const char c = colour_name((uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
		std::lock_guard<std::mutex> lock(self->m_);
		if (c != '?' && (self->trail_.empty() || self->trail_.back() != c))
			self->trail_ += c;
	}
	std::mutex m_;
	std::string trail_;
};

TEST_F(MediaTest, PlaylistPlaysInOrderAndHoldsAtTheEnd)
{
	Clips &c = Clips::get();
	ColourTrail trail;
	ziz_source_t *src = add_video({c.red_blue(), c.green()});
	ASSERT_NE(src, nullptr);
	EXPECT_EQ(playcount(src), 2);
	EXPECT_EQ(trail.wait(3), "RBG");
	/* Without "loop" it stops on the last picture. */
	EXPECT_TRUE(wait_until([&] { return !flag(src, "is_paly"); }, 3000));
	Status st = status(src);
	EXPECT_FALSE(st.playing);
	EXPECT_EQ(st.time, st.total);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	ASSERT_TRUE(tap_.wait_frames(1));
	EXPECT_EQ(colour_name(rgb_at(tap_.last(), 32, 32)), 'G');
}

TEST_F(MediaTest, FileSourceLoops)
{
	std::string clip = Clips::get().red_blue();
	ColourTrail trail;
	ASSERT_NE(add("ffmpeg_source", "{\"local_file\":\"" + clip + "\",\"looping\":true}"), nullptr);
	/* The colours the file shows, in order, over more than one pass. */
	EXPECT_EQ(trail.wait(4), "RBRB");
}

} // namespace
