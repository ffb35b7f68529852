/* "ffmpeg_output": the raw canvas and mix encoded and muxed by FFmpeg, as
 * the lossless recording mode uses it; checked with ffprobe. */
#include "encoder-fixture.hpp"
#include "../common/shell-output.hpp"

#include <ziz-output.h>
#include <ziz-fixtures/util.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace enc_test;
namespace fs = std::filesystem;

namespace {

struct StopWatch {
	std::mutex m;
	std::condition_variable cv;
	bool stopped = false;
	long long code = 1;

	static void on_stop(void *param, calldata_t *cd)
	{
		auto *self = static_cast<StopWatch *>(param);
		std::lock_guard<std::mutex> lock(self->m);
		self->stopped = true;
		self->code = calldata_int(cd, "code");
		self->cv.notify_all();
	}
	bool wait(int ms)
	{
		std::unique_lock<std::mutex> lock(m);
		return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped; });
	}
};

class RawOutputTest : public EncoderEngine {
protected:
	void SetUp() override
	{
		EncoderEngine::SetUp();
		ASSERT_TRUE(tmp_.ok()) << tmp_.error();
		dir_ = tmp_.path();
	}

	/* Records for `ms` and returns the stop code (1 when none came). */
	long long record(ziz_data_t *settings, int ms, bool force = false, bool captures = true)
	{
		ziz_output_t *out = ziz_output_create("ffmpeg_output", "raw", settings, nullptr);
		EXPECT_NE(out, nullptr);
		if (!out)
			return 1;
		EXPECT_EQ(ziz_output_get_flags(out) & ZIZ_OUTPUT_ENCODED, 0u);
		StopWatch sw;
		signal_handler_connect(ziz_output_get_signal_handler(out), "stop", &StopWatch::on_stop, &sw);
		ziz_output_set_media(out, ziz_get_video(), ziz_get_audio());
		ziz_output_set_mixers(out, 1);
		if (ziz_output_start(out)) {
			/* The writer opens the file and then begins capture. */
			if (captures)
				EXPECT_TRUE(wait_until([] { return ziz_video_active(); }, 3000));
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
			if (force)
				ziz_output_force_stop(out);
			else
				ziz_output_stop(out);
			EXPECT_TRUE(sw.wait(10000)) << "no stop signal";
		}
		signal_handler_disconnect(ziz_output_get_signal_handler(out), "stop", &StopWatch::on_stop, &sw);
		ziz_output_release(out);
		return sw.code;
	}

	std::string probe(const std::string &path, const char *entries)
	{
		return shell_output("ffprobe -v error -show_entries " + std::string(entries) + " -of csv=p=0 '" + path +
			   "' 2>&1");
	}

	/* Time of the end of the stream's last packet, in seconds. */
	double end_time(const std::string &path, const char *stream)
	{
		std::string out = shell_output("ffprobe -v error -select_streams " + std::string(stream) +
				      " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "' 2>&1");
		double end = 0;
		for (size_t pos = 0; pos < out.size();) {
			size_t nl = out.find('\n', pos);
			std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
			const size_t c = line.find(',');
			if (c != std::string::npos)
				end = std::max(end, atof(line.c_str()) + atof(line.c_str() + c + 1));
			if (nl == std::string::npos)
				break;
			pos = nl + 1;
		}
		return end;
	}

	ziz::fixtures::TempDir tmp_{"rawout"};
	std::string dir_;
};

/* The lossless set of the simple output mode. Stopped normally and force
 * stopped, the file is complete. */
TEST_F(RawOutputTest, LosslessAviIsUtvideoAndPcm)
{
	for (bool force : {false, true}) {
		const std::string path = dir_ + (force ? "/forced.avi" : "/lossless.avi");
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_string(s, "url", path.c_str());
		ziz_data_set_string(s, "format_name", "avi");
		ziz_data_set_string(s, "video_encoder", "utvideo");
		ziz_data_set_string(s, "audio_encoder", "pcm_s16le");
		EXPECT_EQ(record(s, 2000, force), 0) << (force ? "force stop" : "stop");
		ziz_data_release(s);

		ASSERT_TRUE(fs::exists(path));
		std::string streams = probe(path, "stream=codec_type,codec_name,width,height,sample_rate,channels");
		EXPECT_NE(streams.find("utvideo,video,640,360"), std::string::npos) << streams;
		EXPECT_NE(streams.find("pcm_s16le,audio,44100,2"), std::string::npos) << streams;

		/* Both streams hold about the time recorded. */
		EXPECT_NEAR(end_time(path, "v:0"), 2.0, 0.8);
		EXPECT_NEAR(end_time(path, "a:0"), 2.0, 0.8);

		/* It decodes to the end. */
		std::string errors = shell_output("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
		EXPECT_TRUE(errors.empty()) << errors;
	}
}

/* Scaled frames and a path in a folder that does not exist. */
TEST_F(RawOutputTest, ScaleAndBadPath)
{
	const std::string path = dir_ + "/scaled.mkv";
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "url", path.c_str());
	ziz_data_set_string(s, "video_encoder", "utvideo");
	ziz_data_set_string(s, "audio_encoder", "pcm_s16le");
	ziz_data_set_int(s, "scale_width", 320);
	ziz_data_set_int(s, "scale_height", 180);
	EXPECT_EQ(record(s, 800), 0);
	std::string streams = probe(path, "stream=codec_name,width,height");
	EXPECT_NE(streams.find("utvideo,320,180"), std::string::npos) << streams;

	ziz_data_set_string(s, "url", (dir_ + "/missing/folder/x.avi").c_str());
	EXPECT_EQ(record(s, 300, false, false), ZIZ_OUTPUT_BAD_PATH);
	ziz_data_release(s);
	EXPECT_FALSE(ziz_video_active());
}

} // namespace
