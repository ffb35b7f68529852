#pragma once
/* A test-only video encoder type, registered through the module interface
 * as a module would, that hands every frame it is given to the test and
 * answers each with a tiny keyframe packet. No test framework here. */
#include <ziz.h>
#include <ziz-encoder.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace probe_encoder {

/* Called on the encoder thread with each frame. */
using frame_fn = std::function<void(const struct encoder_frame *frame)>;

inline void ignore_packet(void *, struct encoder_packet *) {}

/* Registers the type `id` (a literal: it must outlive the engine run). */
inline void register_type(const char *id)
{
	struct ziz_encoder_info info = {};
	info.id = id;
	info.type = ZIZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = [](void *) -> const char * { return "Frame probe"; };
	/* The instance is the callback the settings name. */
	info.create = [](ziz_data_t *settings, ziz_encoder_t *) -> void * {
		return reinterpret_cast<frame_fn *>((intptr_t)ziz_data_get_int(settings, "probe"));
	};
	info.destroy = [](void *) {};
	info.encode = [](void *data, struct encoder_frame *f, struct encoder_packet *pkt, bool *received) {
		(*static_cast<frame_fn *>(data))(f);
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

/* A new encoder of the type `id` (registered), fed `format` from the
 * engine's video and calling `on_frame`, which must outlive it; NULL when
 * it cannot be made. Release with ziz_encoder_release. */
inline ziz_encoder_t *create(const char *id, frame_fn *on_frame, enum video_format format)
{
	ziz_data_t *settings = ziz_data_create();
	ziz_data_set_int(settings, "probe", (long long)(intptr_t)on_frame);
	ziz_encoder_t *e = ziz_video_encoder_create(id, id, settings, nullptr);
	ziz_data_release(settings);
	if (e) {
		ziz_encoder_set_preferred_video_format(e, format);
		ziz_encoder_set_video(e, ziz_get_video());
	}
	return e;
}

/* A 4:2:0 frame of cx × cy as Y, then U, then V, each packed without
 * padding; `interleaved` for NV12's one chroma plane. */
inline std::vector<uint8_t> planes_420(const struct encoder_frame *f, int cx, int cy, bool interleaved)
{
	std::vector<uint8_t> p((size_t)cx * cy * 3 / 2);
	uint8_t *y = p.data(), *u = y + (size_t)cx * cy, *v = u + (size_t)cx * cy / 4;
	for (int row = 0; row < cy; row++)
		for (int x = 0; x < cx; x++)
			y[(size_t)row * cx + x] = f->data[0][(size_t)row * f->linesize[0] + x];
	for (int row = 0; row < cy / 2; row++)
		for (int x = 0; x < cx / 2; x++) {
			const size_t at = (size_t)row * cx / 2 + x;
			if (interleaved) {
				u[at] = f->data[1][(size_t)row * f->linesize[1] + 2 * x];
				v[at] = f->data[1][(size_t)row * f->linesize[1] + 2 * x + 1];
			} else {
				u[at] = f->data[1][(size_t)row * f->linesize[1] + x];
				v[at] = f->data[2][(size_t)row * f->linesize[2] + x];
			}
		}
	return p;
}

} // namespace probe_encoder
