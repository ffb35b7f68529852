/*
 * Shifts packet times by the first packet's dts, then clamps them per track; the state lasts until
 * reset().
 */
#include "packet-timeline.hpp"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

void packet_timeline::reset()
{
	have_origin_ = false;
	for (int i = 0; i < kTracks; i++)
		have_last_[i] = false;
}

static AVRational packet_time_base(const encoder_packet &p)
{
	return AVRational{p.timebase_num > 0 ? p.timebase_num : 1, p.timebase_den > 0 ? p.timebase_den : 1};
}

static int64_t rescale(int64_t t, AVRational from, AVRational to)
{
	// PASS_MINMAX hands INT64_MIN and INT64_MAX through unscaled, which covers AV_NOPTS_VALUE.
	return av_rescale_q_rnd(t, from, to, (enum AVRounding)(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

void packet_timeline::map(const encoder_packet &p, int track, AVRational dst, int64_t *pts, int64_t *dts)
{
	AVRational tb = packet_time_base(p);
	if (!have_origin_) {
		have_origin_ = true;
		origin_dts_ = p.dts;
		origin_tb_ = tb;
	}
	/* Both rounded alike, so the origin packet lands on exactly 0. */
	int64_t origin = rescale(origin_dts_, origin_tb_, dst);
	// From 1/30 to 1/1000 with origin dts -2: the origin is -67, dts -1 becomes -33, so d is 34.
	int64_t d = rescale(p.dts, tb, dst) - origin;
	int64_t s = rescale(p.pts, tb, dst) - origin;

	d = std::max<int64_t>(d, 0);
	if (track >= 0 && track < kTracks) {
		// A dts that rounds to the previous 34 becomes 35.
		if (have_last_[track])
			d = std::max(d, last_dts_[track] + 1);
		have_last_[track] = true;
		last_dts_[track] = d;
	}
	*dts = d;
	*pts = std::max(s, d);
}
