#pragma once
/* One muxer timeline for the tracks of a connection or a file.
 *
 * The output core hands packets in dts order, every encoder lined up on one
 * clock. A muxer wants more: its stream begins at 0, no dts is negative
 * (with B-frames the first video dts lies before its pts), pts is never
 * below dts and dts rises within each track. The first packet mapped, the
 * earliest of all tracks, is time 0 for every track, so the tracks keep
 * their distance; what rounding to the muxer's time base would still push
 * below 0 or back in time is clamped.
 *
 * Not locked: used by the one thread that writes its muxer. */
#include <ziz-encoder.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

class packet_timeline {
public:
	/* A new connection or file: the next packet mapped becomes 0. */
	void reset();
	/* `p`'s pts and dts in `dst` on this timeline; `track` is the muxer's
	 * stream index (0..kTracks-1). */
	void map(const encoder_packet &p, int track, AVRational dst, int64_t *pts, int64_t *dts);

	static constexpr int kTracks = 8;

private:
	bool have_origin_ = false;
	int64_t origin_dts_ = 0;
	AVRational origin_tb_{1, 1};
	bool have_last_[kTracks] = {};
	int64_t last_dts_[kTracks] = {};
};
