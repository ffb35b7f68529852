#pragma once
/* The output types of this module: "rtmp_output", "ffmpeg_muxer" and
 * "replay_buffer". Each registers itself through the output interface. */
#include <ziz.h>
#include <ziz-output.h>
#include <ziz-service.h>
#include <ziz-encoder.h>
#include <util/platform.h>

void outputs_register_rtmp();
void outputs_register_muxers();
