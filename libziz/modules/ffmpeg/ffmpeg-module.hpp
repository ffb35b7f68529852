#pragma once
/* The "ffmpeg" module: types built on FFmpeg's libraries. */
#include <ziz.h>
#include <ziz-encoder.h>

#include <string>
#include <vector>

void ffmpeg_register_aac();
void ffmpeg_register_output();
