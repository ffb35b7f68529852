/* What an encoder is fed while one video fills the canvas and the video's
 * colours are not the canvas's (an HD file on the 601 canvas, a full-range
 * picture on a limited canvas): the same as converting the picture to the
 * canvas's BGRA and that to the encoder's format, as a composed canvas is,
 * within rounding. A fixed picture of smooth colours, on both canvases and
 * both ranges, into an NV12 and an I420 encoder at once. */
#include "engine-fixture.hpp"
#include "../common/probe-encoder.hpp"

#include <ziz-encoder.h>
#include <ziz-source-info.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int CX = 1280, CY = 720;

/* Y, then U, then V, each plane packed without padding (4:2:0). */
using Planes = std::vector<uint8_t>;

/* An encoder of the probe type keeping the planes of the last frame. */
struct Probe {
	const char *id;
	enum video_format format;
	std::mutex m;
	Planes last;
	probe_encoder::frame_fn on_frame = [this](const struct encoder_frame *f) {
		Planes p = probe_encoder::planes_420(f, CX, CY, format == VIDEO_FORMAT_NV12);
		std::lock_guard<std::mutex> lock(m);
		last = std::move(p);
	};

	ziz_encoder_t *create_encoder()
	{
		probe_encoder::register_type(id);
		return probe_encoder::create(id, &on_frame, format);
	}
};

/* A source that shows whatever decoded picture the test hands it. */
void register_picture_source()
{
	struct ziz_source_info info = {};
	info.id = "test_fixed_picture";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_ASYNC_VIDEO;
	info.get_name = [](void *) -> const char * { return "Fixed picture"; };
	info.create = [](ziz_data_t *, ziz_source_t *s) -> void * { return s; };
	info.destroy = [](void *) {};
	ziz_register_source(&info);
}

/* Smooth colours well inside the gamut, in the file's matrix and range:
 * ramps across and down and a slow wave, as a lecture video's picture. */
AVFrame *make_picture(AVColorSpace tag, bool full)
{
	AVFrame *f = av_frame_alloc();
	f->format = AV_PIX_FMT_YUV420P;
	f->width = CX;
	f->height = CY;
	f->colorspace = tag;
	f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
	if (av_frame_get_buffer(f, 32) < 0) {
		av_frame_free(&f);
		return nullptr;
	}
	/* Untagged HD is shown as BT.709. */
	const bool is_709 = tag == AVCOL_SPC_BT709 || tag == AVCOL_SPC_UNSPECIFIED;
	const double kr = is_709 ? 0.2126 : 0.299, kb = is_709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
	const double ys = full ? 255 : 219, yo = full ? 0 : 16, cs = full ? 255 : 224;
	auto rgb = [](int x, int y, double out[3]) {
		out[0] = 40 + 170.0 * x / CX;
		out[1] = 40 + 170.0 * y / CY;
		out[2] = 125 + 85 * std::sin(2 * M_PI * (x + y) / 900.0);
	};
	for (int y = 0; y < CY; y++)
		for (int x = 0; x < CX; x++) {
			double c[3];
			rgb(x, y, c);
			const double luma = (kr * c[0] + kg * c[1] + kb * c[2]) / 255;
			f->data[0][(size_t)y * f->linesize[0] + x] = (uint8_t)std::lround(yo + ys * luma);
		}
	for (int y = 0; y < CY / 2; y++)
		for (int x = 0; x < CX / 2; x++) {
			double c[3];
			rgb(2 * x, 2 * y, c);
			const double luma = (kr * c[0] + kg * c[1] + kb * c[2]) / 255;
			const double u = (c[2] / 255 - luma) / (2 * (1 - kb)), v = (c[0] / 255 - luma) / (2 * (1 - kr));
			f->data[1][(size_t)y * f->linesize[1] + x] = (uint8_t)std::lround(128 + cs * u);
			f->data[2][(size_t)y * f->linesize[2] + x] = (uint8_t)std::lround(128 + cs * v);
		}
	return f;
}

int sws_space(AVColorSpace tag)
{
	return tag == AVCOL_SPC_BT709 || tag == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

/* The round trip of a composed canvas: the picture to BGRA as the canvas
 * draws it, that to the encoder's format as the canvas is converted. */
Planes through_canvas(const AVFrame *pic, int canvas_space, bool canvas_full, AVPixelFormat out)
{
	std::vector<uint8_t> bgra((size_t)CX * CY * 4);
	SwsContext *in = sws_getContext(CX, CY, AV_PIX_FMT_YUV420P, CX, CY, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
					nullptr, nullptr);
	sws_setColorspaceDetails(in, sws_getCoefficients(sws_space((AVColorSpace)pic->colorspace)),
				 pic->color_range == AVCOL_RANGE_JPEG, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
				 1 << 16, 1 << 16);
	uint8_t *dst[4] = {bgra.data()};
	int dst_ls[4] = {CX * 4};
	sws_scale(in, pic->data, pic->linesize, 0, CY, dst, dst_ls);
	sws_freeContext(in);

	SwsContext *to = sws_getContext(CX, CY, AV_PIX_FMT_BGRA, CX, CY, out, SWS_BICUBIC, nullptr, nullptr, nullptr);
	sws_setColorspaceDetails(to, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(canvas_space),
				 canvas_full, 0, 1 << 16, 1 << 16);
	Planes p((size_t)CX * CY * 3 / 2);
	std::vector<uint8_t> uv(out == AV_PIX_FMT_NV12 ? (size_t)CX * CY / 2 : 0);
	uint8_t *planes[4] = {p.data(), p.data() + (size_t)CX * CY, p.data() + (size_t)CX * CY * 5 / 4};
	int ls[4] = {CX, CX / 2, CX / 2};
	if (out == AV_PIX_FMT_NV12) {
		planes[1] = uv.data();
		ls[1] = CX;
	}
	const uint8_t *src[4] = {bgra.data()};
	const int src_ls[4] = {CX * 4};
	sws_scale(to, src, src_ls, 0, CY, planes, ls);
	sws_freeContext(to);
	if (out == AV_PIX_FMT_NV12)
		for (size_t i = 0; i < (size_t)CX * CY / 4; i++) {
			p[(size_t)CX * CY + i] = uv[2 * i];
			p[(size_t)CX * CY * 5 / 4 + i] = uv[2 * i + 1];
		}
	return p;
}

int largest_difference(const Planes &a, const Planes &b)
{
	if (a.size() != b.size())
		return 256;
	int most = 0;
	for (size_t i = 0; i < a.size(); i++)
		most = std::max(most, std::abs(a[i] - b[i]));
	return most;
}

struct Canvas {
	enum video_colorspace space;
	enum video_range_type range;
};

void PrintTo(const Canvas &c, std::ostream *os)
{
	*os << (c.space == VIDEO_CS_601 ? "601" : "709") << (c.range == VIDEO_RANGE_FULL ? " full" : " limited");
}

class EncoderColoursTest : public EngineTest, public ::testing::WithParamInterface<Canvas> {
protected:
	bool reset_at_start() const override { return false; }
};

TEST_P(EncoderColoursTest, AFullCanvasVideoIsFedAsTheComposedCanvasWouldBe)
{
	const Canvas canvas = GetParam();
	ziz_video_info ovi = make_video_info(CX, CY);
	ovi.colorspace = canvas.space;
	ovi.range = canvas.range;
	ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
	register_picture_source();
	Probe nv12{"test_colour_probe_nv12", VIDEO_FORMAT_NV12}, i420{"test_colour_probe_i420", VIDEO_FORMAT_I420};
	Probe *probes[] = {&nv12, &i420};

	ziz_source_t *video = ziz_source_create("test_fixed_picture", "picture", nullptr, nullptr);
	ziz_scene_t *scene = ziz_scene_create("video");
	ziz_scene_add(scene, video);
	ziz_source_t *fade = show_on_program(scene);
	std::vector<ziz_encoder_t *> encoders;
	for (Probe *p : probes) {
		ziz_encoder_t *e = p->create_encoder();
		ASSERT_TRUE(ziz_encoder_connect_packets(e, probe_encoder::ignore_packet, nullptr, nullptr));
		encoders.push_back(e);
	}

	const int canvas_space = canvas.space == VIDEO_CS_601 ? SWS_CS_ITU601 : SWS_CS_ITU709;
	const bool canvas_full = canvas.range == VIDEO_RANGE_FULL;
	struct {
		const char *what;
		AVColorSpace tag;
		bool full;
	} pictures[] = {
		{"untagged HD, limited", AVCOL_SPC_UNSPECIFIED, false},
		{"BT.601, full range", AVCOL_SPC_SMPTE170M, true},
	};
	for (const auto &pic : pictures) {
		SCOPED_TRACE(pic.what);
		AVFrame *f = make_picture(pic.tag, pic.full);
		ASSERT_NE(f, nullptr);
		ziz_source_output_decoded_video(video, f);
		/* The encoders get the picture once the frames queued before it
		 * are through; a busy machine holds more of them. */
		for (Probe *p : probes) {
			SCOPED_TRACE(p->id);
			const Planes want =
				through_canvas(f, canvas_space, canvas_full,
					       p->format == VIDEO_FORMAT_NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P);
			int difference = 256;
			wait_until(
				[&] {
					std::lock_guard<std::mutex> lock(p->m);
					difference = largest_difference(p->last, want);
					return difference <= 2;
				},
				10000);
			EXPECT_LE(difference, 2);
		}
		av_frame_free(&f);
	}

	for (ziz_encoder_t *e : encoders) {
		ziz_encoder_disconnect_packets(e, probe_encoder::ignore_packet, nullptr, nullptr);
		ziz_encoder_release(e);
	}
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(video);
	ziz_scene_release(scene);
}

INSTANTIATE_TEST_SUITE_P(Canvases, EncoderColoursTest,
			 ::testing::Values(Canvas{VIDEO_CS_601, VIDEO_RANGE_PARTIAL}, Canvas{VIDEO_CS_601, VIDEO_RANGE_FULL},
					   Canvas{VIDEO_CS_709, VIDEO_RANGE_PARTIAL}, Canvas{VIDEO_CS_709, VIDEO_RANGE_FULL}),
			 [](const ::testing::TestParamInfo<Canvas> &i) {
				 return std::string(i.param.space == VIDEO_CS_601 ? "Bt601" : "Bt709") +
					(i.param.range == VIDEO_RANGE_FULL ? "Full" : "Limited");
			 });

} // namespace
