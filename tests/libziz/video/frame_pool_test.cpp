/* What an encoder is handed from the canvas: a frame converted from the
 * composed canvas (colours of a known picture in its planes), no skipped
 * frame while the encoder stalls for one 130 ms burst, and the decoded
 * picture itself while the canvas shows nothing but one video at full
 * size: YUV as it is, opaque BGRA converted to what the canvas gives. */
#include "engine-fixture.hpp"
#include "../common/probe-encoder.hpp"

#include <ziz-encoder.h>
#include <ziz-fixtures/util.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

struct Probe {
	std::atomic<int> frames{0};
	std::atomic<int> stall_at{-1}; /* frame that sleeps 130 ms */
	std::mutex m;
	int y = -1, u = -1, v = -1; /* centre sample of the last frame */
	std::vector<uint8_t> last; /* the last frame's planes, I420 at 320 × 180 */
	std::vector<std::vector<uint8_t>> seen; /* every different frame, in order */

	probe_encoder::frame_fn on_frame = [this](const struct encoder_frame *f) {
		int n = frames++;
		if (n == stall_at)
			std::this_thread::sleep_for(std::chrono::milliseconds(130));
		/* I420 at 320 × 180: the centre of each plane. */
		std::lock_guard<std::mutex> lock(m);
		y = f->data[0][90 * f->linesize[0] + 160];
		u = f->data[1][45 * f->linesize[1] + 80];
		v = f->data[2][45 * f->linesize[2] + 80];
		last = probe_encoder::planes_420(f, 320, 180, false);
		if (std::find(seen.begin(), seen.end(), last) == seen.end())
			seen.push_back(last);
	};

	ziz_encoder_t *create_encoder()
	{
		probe_encoder::register_type("test_frame_probe");
		return probe_encoder::create("test_frame_probe", &on_frame, VIDEO_FORMAT_I420);
	}
};

void on_packet(void *param, struct encoder_packet *)
{
	static_cast<std::atomic<int> *>(param)->fetch_add(1);
}

/* Counts an encoder's packets while connected. It leaves before it goes,
 * on every way out of a test (a failed assertion included), so the
 * encoder's thread never reaches it, nor the probe, once they are gone. */
struct PacketCount {
	std::atomic<int> packets{0};
	ziz_encoder_t *encoder = nullptr;
	bool connect(ziz_encoder_t *e)
	{
		encoder = ziz_encoder_connect_packets(e, on_packet, nullptr, &packets) ? e : nullptr;
		return encoder != nullptr;
	}
	void disconnect()
	{
		if (encoder)
			ziz_encoder_disconnect_packets(encoder, on_packet, nullptr, &packets);
		encoder = nullptr;
	}
	~PacketCount() { disconnect(); }
	operator int() const { return packets; }
};

using FramePoolTest = EngineTest;

TEST_F(FramePoolTest, EncoderGetsTheConvertedCanvasAndABurstSkipsNothing)
{
	Probe p;

	/* Opaque mid red on the whole 320 × 180 canvas (0xAABBGGRR). */
	ziz_scene_t *scene = ziz_scene_create("red");
	ziz_source_t *red = make_color("red", 0xFF0000C0, 320, 180);
	ziz_scene_add(scene, red);
	ziz_source_t *fade = show_on_program(scene);

	ziz_encoder_t *e = p.create_encoder();
	PacketCount packets;
	video_t *video = ziz_get_video();
	const uint32_t skipped0 = video_output_get_skipped_frames(video);
	ASSERT_TRUE(packets.connect(e));
	ASSERT_TRUE(wait_until([&] { return packets >= 5; }));
	p.stall_at = p.frames + 1;
	ASSERT_TRUE(wait_until([&] { return packets >= p.stall_at + 10; }));
	packets.disconnect();

	EXPECT_EQ(video_output_get_skipped_frames(video) - skipped0, 0u) << "a 130 ms stall skipped frames";
	/* BT.601 limited range of (192, 0, 0): Y 16 + 0.257·192, U 128 − 0.148·192,
	 * V 128 + 0.439·192. */
	std::lock_guard<std::mutex> lock(p.m);
	EXPECT_NEAR(p.y, 65, 2);
	EXPECT_NEAR(p.u, 100, 2);
	EXPECT_NEAR(p.v, 212, 2);

	ziz_encoder_release(e);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(red);
	ziz_scene_release(scene);
}

/* A 2 s clip of the test pattern, 320 × 180 at 30 fps, uncompressed. */
std::string make_clip(const ziz::fixtures::TempDir &dir, const char *pix_fmt)
{
	const std::string clip = dir.file(std::string("clip-") + pix_fmt + ".nut");
	auto made = ziz::fixtures::runCommand(
		{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30",
		 "-t", "2", "-c:v", "rawvideo", "-pix_fmt", pix_fmt, "-color_range", "tv", "-colorspace", "smpte170m",
		 clip},
		std::chrono::milliseconds(30000));
	EXPECT_TRUE(made.ok()) << made.error << made.output;
	return clip;
}

ziz_source_t *make_video(const std::string &clip)
{
	ziz_data_t *fs = ziz_data_create();
	ziz_data_set_string(fs, "local_file", clip.c_str());
	ziz_data_set_bool(fs, "looping", true);
	ziz_source_t *video = ziz_source_create("ffmpeg_source", "clip", fs, nullptr);
	ziz_data_release(fs);
	return video;
}

/* The clip's frames, I420 at 320 × 180, as the encoder would see them
 * taken as they are. */
TEST_F(FramePoolTest, AFullCanvasVideoIsEncodedFromItsDecodedPictures)
{
	Probe p;

	ziz::fixtures::TempDir dir("frame-pool");
	ASSERT_TRUE(dir.ok()) << dir.error();
	const std::string clip = make_clip(dir, "yuv420p"), raw = dir.file("clip.yuv");
	ASSERT_FALSE(HasFailure());
	auto made = ziz::fixtures::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-f",
					       "rawvideo", raw},
					      std::chrono::milliseconds(30000));
	ASSERT_TRUE(made.ok()) << made.error << made.output;
	std::ifstream in(raw, std::ios::binary);
	const std::vector<uint8_t> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t frame_bytes = 320 * 180 * 3 / 2;
	ASSERT_GE(frames.size(), frame_bytes * 30);
	auto is_a_clip_frame = [&](const std::vector<uint8_t> &f) {
		for (size_t at = 0; f.size() == frame_bytes && at + frame_bytes <= frames.size(); at += frame_bytes)
			if (std::equal(f.begin(), f.end(), frames.begin() + (ptrdiff_t)at))
				return true;
		return false;
	};

	ziz_source_t *video = make_video(clip);
	ziz_scene_t *scene = ziz_scene_create("video");
	ziz_scene_add(scene, video);
	ziz_source_t *fade = show_on_program(scene);

	ziz_encoder_t *e = p.create_encoder();
	PacketCount packets;
	ASSERT_TRUE(packets.connect(e));
	auto last_frame = [&] {
		int seen = packets;
		EXPECT_TRUE(wait_until([&] { return packets >= seen + 3; }));
		std::lock_guard<std::mutex> lock(p.m);
		return p.last;
	};
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(video) == 320; }));
	EXPECT_TRUE(is_a_clip_frame(last_frame())) << "the video alone: its decoded picture, not the canvas";

	/* Anything over it: the composed canvas again. */
	ziz_source_t *veil = make_color("veil", 0x80FFFFFF, 320, 180);
	ziz_scene_add(scene, veil);
	EXPECT_FALSE(is_a_clip_frame(last_frame())) << "a veil over the video must be encoded too";

	packets.disconnect();
	ziz_encoder_release(e);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(veil);
	ziz_source_release(video);
	ziz_scene_release(scene);
}

/* An opaque BGRA video alone is converted from its own pictures, which
 * must give the encoder exactly what converting the canvas gives. */
TEST_F(FramePoolTest, ABgraVideoAloneIsEncodedAsItsCanvasWouldBe)
{
	Probe p;
	ziz::fixtures::TempDir dir("frame-pool");
	ASSERT_TRUE(dir.ok()) << dir.error();
	const std::string clip = make_clip(dir, "bgra");
	ASSERT_FALSE(HasFailure());
	ziz_source_t *video = make_video(clip);
	ziz_scene_t *scene = ziz_scene_create("video");
	ziz_scene_add(scene, video);
	ziz_source_t *fade = show_on_program(scene);
	ASSERT_TRUE(wait_until([&] { return ziz_source_get_width(video) == 320; }));

	ziz_encoder_t *e = p.create_encoder();
	PacketCount packets;
	ASSERT_TRUE(packets.connect(e));
	/* Every frame of the looping clip, from its pictures. */
	auto seen = [&] {
		std::lock_guard<std::mutex> lock(p.m);
		return p.seen;
	};
	/* A bound for a broken test only: a loaded machine decodes slowly. */
	ASSERT_TRUE(wait_until([&] { return seen().size() >= 60; }, 60000));
	const size_t alone = seen().size();

	/* A dot nobody sees over it: the canvas is converted instead. */
	ziz_source_t *veil = make_color("veil", 0x00FFFFFF, 1, 1);
	ziz_scene_add(scene, veil);
	const int from = packets + 3;
	ASSERT_TRUE(wait_until([&] { return packets >= from + 30; }));
	EXPECT_EQ(seen().size(), alone) << "frames from the canvas that the pictures did not give";

	packets.disconnect();
	ziz_encoder_release(e);
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_remove(veil);
	ziz_source_release(veil);
	ziz_source_release(video);
	ziz_scene_release(scene);
}

} // namespace
