#pragma once

/* The AAC bitrate map: every bitrate (kb/s) that some registered AAC encoder
 * type offers, mapped to the type that will produce it. Filled once per
 * process, on the first call of any function here, from whichever thread
 * calls first; later calls only read. The ids are borrowed from libziz and
 * live as long as the engine. */

#include <map>

const std::map<int, const char *> &GetAACEncoderBitrateMap();
/* The encoder id mapped to exactly this bitrate, or null. */
const char *GetAACEncoderForBitrate(int bitrate);
/* The bitrate itself when mapped, else the smallest mapped bitrate above it,
 * else the largest below it, else 192; bitrates of 10000 and more never
 * count. */
int FindClosestAvailableAACBitrate(int bitrate);
