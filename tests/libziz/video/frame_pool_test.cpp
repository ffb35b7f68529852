/* What an encoder is handed from the canvas: a frame converted from the
 * composed canvas (colours of a known picture in its planes), and no skipped
 * frame while the encoder stalls for one 130 ms burst. */
#include "engine-fixture.hpp"

#include <ziz-encoder.h>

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
	int width = 0;
};
Probe *probe = nullptr;

void register_probe_encoder()
{
	struct ziz_encoder_info info = {};
	info.id = "test_frame_probe";
	info.type = ZIZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = [](void *) -> const char * { return "Frame probe"; };
	info.create = [](ziz_data_t *, ziz_encoder_t *) -> void * { return probe; };
	info.destroy = [](void *) {};
	info.get_video_info = [](void *, struct video_scale_info *s) { s->format = VIDEO_FORMAT_I420; };
	info.encode = [](void *data, struct encoder_frame *f, struct encoder_packet *pkt, bool *received) {
		auto *p = static_cast<Probe *>(data);
		int n = p->frames++;
		if (n == p->stall_at)
			std::this_thread::sleep_for(std::chrono::milliseconds(130));
		{
			/* I420 at 320 × 180: the centre of each plane. */
			std::lock_guard<std::mutex> lock(p->m);
			p->y = f->data[0][90 * f->linesize[0] + 160];
			p->u = f->data[1][45 * f->linesize[1] + 80];
			p->v = f->data[2][45 * f->linesize[2] + 80];
		}
		static uint8_t payload[5] = {0, 0, 0, 1, 0x65};
		pkt->data = payload;
		pkt->size = sizeof(payload);
		pkt->pts = pkt->dts = f->pts;
		pkt->keyframe = true;
		*received = true;
		return true;
	};
	ziz_register_encoder(&info);
}

void on_packet(void *param, struct encoder_packet *)
{
	static_cast<std::atomic<int> *>(param)->fetch_add(1);
}

using FramePoolTest = EngineTest;

TEST_F(FramePoolTest, EncoderGetsTheConvertedCanvasAndABurstSkipsNothing)
{
	Probe p;
	probe = &p;
	register_probe_encoder();

	/* Opaque mid red on the whole 320 × 180 canvas (0xAABBGGRR). */
	ziz_scene_t *scene = ziz_scene_create("red");
	ziz_source_t *red = make_color("red", 0xFF0000C0, 320, 180);
	ziz_scene_add(scene, red);
	ziz_source_t *fade = show_on_program(scene);

	ziz_encoder_t *e = ziz_video_encoder_create("test_frame_probe", "probe", nullptr, nullptr);
	ziz_encoder_set_video(e, ziz_get_video());
	std::atomic<int> packets{0};
	video_t *video = ziz_get_video();
	const uint32_t skipped0 = video_output_get_skipped_frames(video);
	ASSERT_TRUE(ziz_encoder_connect_packets(e, on_packet, nullptr, &packets));
	ASSERT_TRUE(wait_until([&] { return packets >= 5; }));
	p.stall_at = p.frames + 1;
	ASSERT_TRUE(wait_until([&] { return packets >= p.stall_at + 10; }));
	ziz_encoder_disconnect_packets(e, on_packet, nullptr, &packets);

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
	probe = nullptr;
}

} // namespace
